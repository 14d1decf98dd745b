#include "utils/squeeze.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"

namespace morvi::squeeze {
namespace {

// Pieces are blocks of a fixed size rather than lines: splitting at newlines would change
// no byte of the result, but a file without newlines would become one piece its own size.
constexpr size_t kPieceSize = 256 * 1024;
constexpr int kGzipWindowBits = 16 + MAX_WBITS;  // gzip wrapper only, never raw or zlib

[[noreturn]] void fail_errno(const std::string& path) {
  throw std::system_error(errno, std::generic_category(), path);
}

// A file of one path, closed on every path; each failure is a system_error naming it.
class File {
 public:
  static File open_for_reading(const std::string& path) {
    File file(path, ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (::fstat(file.fd_.get(), &st) != 0) fail_errno(path);
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      fail_errno(path);
    }
    return file;
  }

  // Up to `size` bytes; 0 at the end of the file.
  size_t read(unsigned char* buffer, size_t size) {
    ssize_t n = fd_.read_some(buffer, size);
    if (n < 0) fail_errno(path_);
    return static_cast<size_t>(n);
  }

  void close() {
    if (!fd_.close()) fail_errno(path_);
  }

 private:
  File(std::string path, int fd) : path_(std::move(path)), fd_(fd) {
    if (!fd_.is_open()) fail_errno(path_);
  }

  std::string path_;
  files::Fd fd_;
};

[[noreturn]] void fail_zlib(const std::string& what, const z_stream& zs, int rc) {
  throw Error(what + ": " + (zs.msg ? zs.msg : zError(rc)));
}

// The output streams into a replacement of its path, which goes in the path's place only
// when it is whole: a link planted there is never written through, and a failed copy
// leaves no partial output. It is not flushed to disk: the input can make it again.
class Output {
 public:
  explicit Output(const std::string& path) : replacement_(path) {}
  void write_all(const unsigned char* data, size_t size) {
    replacement_.write({reinterpret_cast<const char*>(data), size});
  }
  void close() { replacement_.commit(files::Replacement::Flush::no); }

 private:
  files::Replacement replacement_;
};

// Opens the input, then the output, streams one into the other, closes the output, then the
// input, and only then removes the input.
template <typename Stream>
std::string transform(const std::string& input_path, const std::string& output_path,
                      Stream stream) {
  File input = File::open_for_reading(input_path);
  Output output(output_path);
  stream(input, output);
  output.close();
  input.close();
  if (::unlink(input_path.c_str()) != 0) fail_errno(input_path);
  return output_path;
}

void deflate_stream(const std::string& input_path, File& input, Output& output) {
  z_stream zs{};
  int rc =
      deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) fail_zlib("cannot pack " + input_path, zs, rc);
  std::unique_ptr<z_stream, int (*)(z_stream*)> end(&zs, deflateEnd);
  std::vector<unsigned char> in(kPieceSize), out(kPieceSize);
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    size_t n = input.read(in.data(), in.size());
    flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    zs.next_in = in.data();
    zs.avail_in = static_cast<uInt>(n);
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) fail_zlib("cannot pack " + input_path, zs, rc);
      output.write_all(out.data(), out.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  }
}

void inflate_stream(const std::string& input_path, File& input, Output& output) {
  const std::string what = "cannot unpack " + input_path;
  z_stream zs{};
  int rc = inflateInit2(&zs, kGzipWindowBits);
  if (rc != Z_OK) fail_zlib(what, zs, rc);
  std::unique_ptr<z_stream, int (*)(z_stream*)> end(&zs, inflateEnd);
  std::vector<unsigned char> in(kPieceSize), out(kPieceSize);
  size_t unpacked = 0;        // bytes written so far
  bool started = false;       // some input has been read
  bool member_ended = false;  // the last inflate ended a member
  bool output_full = false;   // the last inflate filled the buffer: more may be pending
  for (;;) {
    if (zs.avail_in == 0 && !output_full) {
      size_t n = input.read(in.data(), in.size());
      if (n == 0) break;
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(n);
    }
    if (member_ended) {
      // More bytes after a whole member: they must be the next member.
      inflateReset(&zs);
      member_ended = false;
    }
    started = true;
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = out.size() - zs.avail_out;
    if (produced > kMaxUnpackedSize - unpacked) {
      throw Error(what + ": it unpacks to more than " + std::to_string(kMaxUnpackedSize >> 20) +
                  " MiB");
    }
    unpacked += produced;
    output.write_all(out.data(), produced);
    output_full = zs.avail_out == 0;
    if (rc == Z_STREAM_END) {
      member_ended = true;
      output_full = false;
    } else if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
      output_full = false;  // nothing was pending after all: it needs more input
    } else if (rc != Z_OK) {
      fail_zlib(what, zs, rc);
    }
  }
  if (!started) throw Error(what + ": the file is empty, not gzip data");
  if (!member_ended) throw Error(what + ": unexpected end of gzip data");
}

}  // namespace

std::optional<std::string> drop_last_extension(std::string_view path) {
  size_t component = path.rfind('/');
  component = component == std::string_view::npos ? 0 : component + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < component) return std::nullopt;
  std::string_view before = path.substr(component, dot - component);
  if (before.find_first_not_of('.') == std::string_view::npos) return std::nullopt;
  return std::string(path.substr(0, dot));
}

std::string compress_file_with_gzip(const std::string& input_file) {
  return transform(input_file, input_file + ".gz",
                   [&](File& input, Output& output) { deflate_stream(input_file, input, output); });
}

std::string decompress_file_with_gzip(const std::string& input_file) {
  std::optional<std::string> output_file = drop_last_extension(input_file);
  if (!output_file) {
    throw Error("cannot unpack " + input_file + ": its name has no extension to drop");
  }
  return transform(input_file, *output_file,
                   [&](File& input, Output& output) { inflate_stream(input_file, input, output); });
}

}  // namespace morvi::squeeze
