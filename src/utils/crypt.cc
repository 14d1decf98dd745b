#include "utils/crypt.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>

#include "platform/config.h"
#include "platform/unicode.h"

namespace morvi::crypt {
namespace detail {
namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// A CFB-8 cipher state keyed and set to its initialisation vector; lengths are checked here.
class Cfb8 {
 public:
  Cfb8(std::string_view key, std::string_view iv, bool encrypt) : ctx_(EVP_CIPHER_CTX_new()) {
    const EVP_CIPHER* cipher = nullptr;
    switch (key.size()) {
      case 16:
        cipher = EVP_aes_128_cfb8();
        break;
      case 24:
        cipher = EVP_aes_192_cfb8();
        break;
      case 32:
        cipher = EVP_aes_256_cfb8();
        break;
      default:
        throw KeyLengthError("Incorrect AES key length (" + std::to_string(key.size()) + " bytes)");
    }
    if (iv.size() != 16) {
      throw IvLengthError("Incorrect IV length (" + std::to_string(iv.size()) +
                          " bytes, it must be 16)");
    }
    if (!ctx_) throw std::bad_alloc();
    if (EVP_CipherInit_ex2(ctx_.get(), cipher, reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0,
                           nullptr) != 1) {
      throw std::runtime_error("AES-CFB-8 cipher cannot be set up");
    }
  }

  // `in` and `out` may be the same buffer.
  void run(const char* in, char* out, size_t size) {
    constexpr size_t kMaxPiece = size_t{1} << 30;  // EVP counts in int
    while (size > 0) {
      size_t piece = size < kMaxPiece ? size : kMaxPiece;
      int written = 0;
      if (EVP_CipherUpdate(ctx_.get(), reinterpret_cast<unsigned char*>(out), &written,
                           reinterpret_cast<const unsigned char*>(in),
                           static_cast<int>(piece)) != 1 ||
          static_cast<size_t>(written) != piece) {
        throw std::runtime_error("AES-CFB-8 cipher failed");
      }
      in += piece;
      out += piece;
      size -= piece;
    }
  }

 private:
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx_;
};

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kPad = 64;
constexpr uint8_t kSkip = 65;

constexpr std::array<uint8_t, 256> make_decode_table() {
  std::array<uint8_t, 256> table{};
  table.fill(kSkip);
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
  table['='] = kPad;
  return table;
}
constexpr std::array<uint8_t, 256> kDecode = make_decode_table();

}  // namespace

std::string cfb8_bytes(std::string_view key, std::string_view iv, std::string_view data,
                       bool encrypt) {
  Cfb8 cipher(key, iv, encrypt);
  std::string out(data.size(), '\0');
  cipher.run(data.data(), out.data(), data.size());
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string text((bytes.size() + 2) / 3 * 4, '\0');
  constexpr size_t kMaxPiece = size_t{3} << 28;  // a multiple of 3 that EVP counts in int
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  auto* out = reinterpret_cast<unsigned char*>(text.data());
  for (size_t done = 0; done < bytes.size();) {
    size_t piece = std::min(bytes.size() - done, kMaxPiece);
    out += EVP_EncodeBlock(out, in + done, static_cast<int>(piece));
    done += piece;
  }
  return text;
}

// Hand-written: OpenSSL's decoders refuse characters outside the alphabet that this format
// discards before it judges the padding.
// An "=" counts as a pad character only where the group already holds two or three data
// characters; elsewhere it is discarded like any character outside the alphabet.
std::string base64_decode(std::string_view text) {
  std::string bytes;
  bytes.resize(text.size() / 4 * 3 + 3);
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  char* out = bytes.data();
  uint32_t group = 0;
  int held = 0;  // data characters in the current group
  int pads = 0;
  size_t i = 0;
  while (i < size) {
    if (held == 0) {
      // Whole groups of data characters, the common case, four at a time.
      while (i + 4 <= size) {
        uint8_t a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]],
                d = kDecode[in[i + 3]];
        if ((a | b | c | d) >= 64) break;
        uint32_t g = uint32_t{a} << 18 | uint32_t{b} << 12 | uint32_t{c} << 6 | d;
        out[0] = static_cast<char>(g >> 16);
        out[1] = static_cast<char>(g >> 8);
        out[2] = static_cast<char>(g);
        out += 3;
        i += 4;
      }
      if (i == size) break;
    }
    uint8_t v = kDecode[in[i++]];
    if (v < 64) {
      group = group << 6 | v;
      pads = 0;
      if (++held == 4) {
        out[0] = static_cast<char>(group >> 16);
        out[1] = static_cast<char>(group >> 8);
        out[2] = static_cast<char>(group);
        out += 3;
        held = 0;
        group = 0;
      }
    } else if (v == kPad && held >= 2 && held + ++pads == 4) {
      group <<= 6 * (4 - held);
      *out++ = static_cast<char>(group >> 16);
      if (held == 3) *out++ = static_cast<char>(group >> 8);
      held = 0;
      break;
    }
  }
  if (held == 1) {
    size_t data = 0;
    for (size_t k = 0; k < size; ++k) data += kDecode[in[k]] < 64;
    throw ValueError("Invalid Base64 text: " + std::to_string(data) +
                     " data characters, one more than a multiple of four");
  }
  if (held > 1) throw ValueError("Invalid Base64 text: incorrect padding");
  bytes.resize(static_cast<size_t>(out - bytes.data()));
  return bytes;
}

}  // namespace detail

namespace {

struct Texts {
  const char* salt;
  const char* key;
};
constexpr Texts kEncryptTexts{"Encryption Error: SALT must be 16 characters long",
                              "Encryption Error: Encryption key must be 16, 24, or 32 characters"};
constexpr Texts kDecryptTexts{
    "Decryption Error: SALT must be 16 characters long",
    "Decryption Error: Encryption key must be either 16, 24, or 32 characters long"};

// Every invalid-value failure of a call becomes the method's own Error.
template <typename Steps>
std::string guarded(const Texts& texts, Steps steps) {
  try {
    return steps();
  } catch (const detail::KeyLengthError&) {
    throw Error(texts.key);
  } catch (const detail::IvLengthError&) {
    throw Error(texts.salt);
  } catch (const ValueError& e) {
    throw Error(e.what());
  }
}

}  // namespace

Crypt::Crypt() : Crypt(config::get().cipher_salt) {}

Crypt::Crypt(std::string salt) : salt(std::move(salt)) {}

std::string Crypt::encrypt(std::string_view str_to_enc, std::string_view str_key) const {
  return guarded(kEncryptTexts, [&] {
    unicode::check_utf8(str_key);
    detail::Cfb8 cipher(str_key, salt, true);
    unicode::check_utf8(str_to_enc);
    std::string bytes(str_to_enc);
    cipher.run(bytes.data(), bytes.data(), bytes.size());
    return detail::base64_encode(bytes);
  });
}

std::string Crypt::decrypt(std::string_view enc_str, std::string_view str_key) const {
  return guarded(kDecryptTexts, [&] {
    unicode::check_utf8(str_key);
    detail::Cfb8 cipher(str_key, salt, false);
    unicode::check_utf8(enc_str);
    std::string bytes = detail::base64_decode(enc_str);
    cipher.run(bytes.data(), bytes.data(), bytes.size());
    unicode::check_utf8(bytes);
    return bytes;
  });
}

}  // namespace morvi::crypt
