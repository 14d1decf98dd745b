#include "platform/toolkit/icns.h"

#include <cstdint>

#include "platform/errors.h"

namespace morvi::icns {
namespace {

constexpr std::string_view png_signature("\x89PNG\r\n\x1a\n", 8);

uint32_t be32(std::string_view bytes, size_t at) {
  auto b = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i]));
  };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Width times height from the IHDR chunk that opens every PNG; 0 when it is cut short.
uint64_t png_pixels(std::string_view png) {
  constexpr size_t ihdr_end = 8 + 8 + 8;  // signature, chunk length and type, width, height
  if (png.size() < ihdr_end || png.substr(12, 4) != "IHDR") return 0;
  return uint64_t{be32(png, 16)} * be32(png, 20);
}

}  // namespace

std::string largest_png(std::string_view file) {
  if (file.size() < 8 || file.substr(0, 4) != "icns") throw ValueError("not an icns file");
  const size_t end = be32(file, 4);
  if (end < 8 || end > file.size()) throw ValueError("truncated icns file");

  std::string_view best;
  uint64_t best_pixels = 0;
  for (size_t at = 8; at < end;) {
    if (end - at < 8) throw ValueError("truncated icns entry");
    const size_t length = be32(file, at + 4);
    if (length < 8 || length > end - at) throw ValueError("truncated icns entry");
    std::string_view data = file.substr(at + 8, length - 8);
    if (data.substr(0, png_signature.size()) == png_signature) {
      const uint64_t pixels = png_pixels(data);
      if (best.empty() || pixels > best_pixels ||
          (pixels == best_pixels && data.size() > best.size())) {
        best = data;
        best_pixels = pixels;
      }
    }
    at += length;
  }
  if (best.empty()) throw ValueError("no PNG image in icns file");
  return std::string(best);
}

}  // namespace morvi::icns
