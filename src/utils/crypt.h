#pragma once
// The text cipher: AES in CFB mode with 8-bit segments, the object's salt as the
// initialisation vector of every call, Base64 on the cipher side and UTF-8 on the plain side.

#include <string>
#include <string_view>

#include "platform/errors.h"

namespace morvi::crypt {

// The cipher's invalid-value error; callers may catch it as the ValueError it is.
class Error : public ValueError {
 public:
  using ValueError::ValueError;
};

class Crypt {
 public:
  // The build's salt (config::get().cipher_salt).
  Crypt();
  // Any text is accepted here; a salt that is not 16 bytes long fails every call instead.
  explicit Crypt(std::string salt);

  // Both throw Error with a text of their own for a key or salt of the wrong length,
  // and with the text of the failure for a malformed Base64 or UTF-8 text (the key and both
  // texts are checked). When both the key and the salt have wrong lengths, the key's text
  // wins: the key is checked first.
  std::string encrypt(std::string_view str_to_enc, std::string_view str_key) const;
  std::string decrypt(std::string_view enc_str, std::string_view str_key) const;

  const std::string salt;  // UTF-8 bytes of the salt text
  const std::string enc_dec_method = "utf-8";
};

namespace detail {

// A key that is not 16, 24 or 32 bytes long; an initialisation vector that is not 16.
class KeyLengthError : public Error {
 public:
  using Error::Error;
};
class IvLengthError : public Error {
 public:
  using Error::Error;
};

// One run of AES-CFB-8 over `data` from the initialisation vector `iv`; the key length
// picks AES-128, -192 or -256. The output has the length of the input.
std::string cfb8_bytes(std::string_view key, std::string_view iv, std::string_view data,
                       bool encrypt);

// RFC 4648 Base64, standard alphabet, padded, no line breaks.
std::string base64_encode(std::string_view bytes);

// Lenient Base64: characters outside the alphabet are discarded before the padding is
// judged; decoding ends at the pad characters that complete a group, and whatever follows
// them is ignored. A last group that is incomplete throws ValueError.
std::string base64_decode(std::string_view text);

}  // namespace detail
}  // namespace morvi::crypt
