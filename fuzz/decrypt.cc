// The text cipher's reading side on any text with a fixed key: it deciphers to UTF-8 or
// refuses with ValueError, and what it deciphers enciphers back to the same plain text.
// Base64 alone: any bytes survive encoding and decoding.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/unicode.h"
#include "utils/crypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvi;
  static const crypt::Crypt cipher("fuzz-salt-iv-16!");
  static const std::string key = "fuzz-key-16-char";
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (crypt::detail::base64_decode(crypt::detail::base64_encode(text)) != text) __builtin_trap();

  try {
    std::string plain = cipher.decrypt(text, key);
    if (!unicode::is_valid_utf8(plain)) __builtin_trap();
    if (cipher.decrypt(cipher.encrypt(plain, key), key) != plain) __builtin_trap();
  } catch (const ValueError&) {
  }
  return 0;
}
