#include "utils/crypt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/config.h"
#include "platform/errors.h"
#include "platform/unicode.h"
#include "support/scoped_env.h"

namespace morvi::crypt {
namespace {

std::string unhex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// The message of the ValueError that `call` throws; fails the test when it throws none, or
// another kind.
template <typename Call>
std::string value_error_text(Call call) {
  try {
    call();
  } catch (const UnicodeError& e) {
    ADD_FAILURE() << "a UnicodeError passed through: " << e.what();
    return e.what();
  } catch (const ValueError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no ValueError";
  return "";
}

const std::string kSalt = "0123456789abcdef";
const std::string kKey16 = "sixteen-char-key";
const std::string kKey24 = "twenty-four-character-ky";
const std::string kKey32 = "thirty-two-characters-long-key!!";

// NIST SP 800-38A, F.3.7 to F.3.12: CFB8-AES128/192/256, encryption and decryption.
TEST(Cfb8Bytes, ReproducesTheNistExamples) {
  const std::string iv = unhex("000102030405060708090a0b0c0d0e0f");
  const std::string plain = unhex("6bc1bee22e409f96e93d7e117393172aae2d");
  struct Case {
    const char* name;
    const char* key;
    const char* cipher;
  };
  for (const Case& c : std::vector<Case>{
           {"AES128", "2b7e151628aed2a6abf7158809cf4f3c", "3b79424c9c0dd436bace9e0ed4586a4f32b9"},
           {"AES192", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
            "cda2521ef0a905ca44cd057cbf0d47a0678a"},
           {"AES256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
            "dc1f1a8520a64db55fcc8ac554844e889700"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::cfb8_bytes(unhex(c.key), iv, plain, true), unhex(c.cipher));
    EXPECT_EQ(detail::cfb8_bytes(unhex(c.key), iv, unhex(c.cipher), false), plain);
  }
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {"", ""},
           {"f", "Zg=="},
           {"fo", "Zm8="},
           {"foo", "Zm9v"},
           {"foob", "Zm9vYg=="},
           {"fooba", "Zm9vYmE="},
           {"foobar", "Zm9vYmFy"},
           {"\xfb\xff\xbf", "+/+/"},
           {std::string("\0\0\0\0", 4), "AAAAAA=="},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(detail::base64_encode(c.bytes), c.text);
    EXPECT_EQ(detail::base64_decode(c.text), c.bytes);
  }
}

TEST(Base64, DiscardsCharactersOutsideTheAlphabetBeforeJudgingThePadding) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  for (const Case& c : std::vector<Case>{
           {"Zm9v\nYmFy\n", "foobar"},
           {" Z m 9 v Y g = = ", "foob"},
           {"Zm9v\r\nYg=\r\n=", "foob"},
           {"*Zm9v!YmE=", "fooba"},
           {"Zm9vYg==", "foob"},
           {"Zm9vYg==Zm9v", "foob"},  // decoding ends with the padded group
           {"Zg=\xc3\xa9=", "f"},
           {"\n \t", ""},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(detail::base64_decode(c.text), c.bytes);
  }
}

TEST(Base64, FailsOnAnIncompleteLastGroup) {
  const std::string one_over =
      "Invalid Base64 text: 5 data characters, one more than a multiple of four";
  const std::string padding = "Invalid Base64 text: incorrect padding";
  struct Case {
    std::string text;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"Zm9vY", one_over},
           {"Zm9v Y\n", one_over},
           {"Zm9vY===", one_over},
           {"Zm9vYg", padding},
           {"Zm9vYmE", padding},
           {"Zm9vYg=", padding},
           {"Zm9vYg=\n", padding},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(value_error_text([&] { detail::base64_decode(c.text); }), c.error);
  }
}

TEST(Crypt, TakesTheBuildSaltByDefault) {
  EXPECT_EQ(Crypt().salt, config::get().cipher_salt);
  test::ScopedEnv salt("MORVI_CIPHER_SALT", "fedcba9876543210");
  Crypt crypt;
  EXPECT_EQ(crypt.salt, "fedcba9876543210");
  EXPECT_EQ(crypt.enc_dec_method, "utf-8");
  EXPECT_EQ(Crypt("short").salt, "short");
}

// The salt is the initialisation vector, and the cipher side is Base64 of the CFB-8 bytes.
// The vector is openssl's: printf '%s' TEXT | openssl enc -aes-128-cfb8 -K (the key in hex)
// -iv (the salt in hex) | base64.
TEST(Crypt, EnciphersWithTheSaltAsInitialisationVector) {
  const std::string text = "{\"skills\": [\"email__reply\"]}";
  const std::string cipher = "oy56HGUolH/7eRclH/bjLUOmJ9JThDandBKKcQ==";
  EXPECT_EQ(Crypt("0123456789abcdef").encrypt(text, "sixteen-char-key"), cipher);
  EXPECT_EQ(Crypt("0123456789abcdef").decrypt(cipher, "sixteen-char-key"), text);
}

TEST(Crypt, RoundTripsTextsWithEveryKeyLength) {
  const std::vector<std::string> texts = {
      "",
      "a",
      "ab",
      "abc",
      "hello, world",
      "Gr\xc3\xbc\xc3\x9f"
      "e, \xe4\xb8\x96\xe7\x95\x8c \xf0\x9f\x99\x82",
      std::string(1000, 'x') + "\n" + std::string(333, 'y'),
  };
  Crypt crypt(kSalt);
  for (const std::string& key : {kKey16, kKey24, kKey32}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(key + " / " + text.substr(0, 20));
      std::string cipher = crypt.encrypt(text, key);
      EXPECT_EQ(cipher.size(), 4 * ((text.size() + 2) / 3));
      EXPECT_EQ(crypt.decrypt(cipher, key), text);
    }
  }
}

TEST(Crypt, IsDeterministicAndKeepsSharedPrefixes) {
  Crypt crypt(kSalt);
  const std::string a = "shared prefix: first ending";
  const std::string b = "shared prefix: second ending";
  EXPECT_EQ(crypt.encrypt(a, kKey16), crypt.encrypt(a, kKey16));
  std::string ca = detail::base64_decode(crypt.encrypt(a, kKey16));
  std::string cb = detail::base64_decode(crypt.encrypt(b, kKey16));
  const size_t k = std::string("shared prefix: ").size();
  EXPECT_EQ(ca.substr(0, k), cb.substr(0, k));
  EXPECT_NE(ca[k], cb[k]);
}

TEST(Crypt, IgnoresLineBreaksAndBlanksInTheCipherText) {
  Crypt crypt(kSalt);
  const std::string text = "a text long enough to need several lines of Base64";
  std::string cipher = crypt.encrypt(text, kKey16);
  std::string spread;
  for (size_t i = 0; i < cipher.size(); ++i) {
    spread += cipher[i];
    spread += i % 4 == 3 ? "\r\n" : " ";
  }
  EXPECT_EQ(crypt.decrypt(spread, kKey16), text);
}

TEST(Crypt, ReportsEachFailureWithItsText) {
  const std::string enc_key = "Encryption Error: Encryption key must be 16, 24, or 32 characters";
  const std::string dec_key =
      "Decryption Error: Encryption key must be either 16, 24, or 32 characters long";
  const std::string enc_salt = "Encryption Error: SALT must be 16 characters long";
  const std::string dec_salt = "Decryption Error: SALT must be 16 characters long";
  const std::string non_ascii_key =
      "\xc3\xa9"
      "fifteen-chars!!";  // 16 characters, 17 bytes
  const std::string bad_utf8 = "\xff";
  const std::string utf8_error = "not valid UTF-8: byte 0xff in position 0: invalid start byte";
  struct Case {
    const char* name;
    std::string salt;
    bool encrypt;
    std::string text;
    std::string key;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"15-char key", kSalt, true, "plain", std::string(15, 'k'), enc_key},
           {"17-char key", kSalt, true, "plain", std::string(17, 'k'), enc_key},
           {"15-char key", kSalt, false, "Zm9v", std::string(15, 'k'), dec_key},
           {"17-char key", kSalt, false, "Zm9v", std::string(17, 'k'), dec_key},
           {"short key, malformed cipher text", kSalt, false, "Zm9vY", std::string(15, 'k'),
            dec_key},
           {"long key, malformed plain text", kSalt, true, bad_utf8, std::string(17, 'k'), enc_key},
           {"non-ASCII key", kSalt, true, "plain", non_ascii_key, enc_key},
           {"non-ASCII key", kSalt, false, "Zm9v", non_ascii_key, dec_key},
           {"15-char salt", "fifteen-chars!!", true, "plain", kKey16, enc_salt},
           {"15-char salt", "fifteen-chars!!", false, "Zm9v", kKey16, dec_salt},
           {"15-char salt, malformed cipher text", "fifteen-chars!!", false, "Zm9vY", kKey16,
            dec_salt},
           {"key and salt both wrong", "short", true, "plain", "short", enc_key},
           {"key and salt both wrong", "short", false, "Zm9v", "short", dec_key},
           {"one character too many", kSalt, false, "Zm9vY", kKey16,
            "Invalid Base64 text: 5 data characters, one more than a multiple of four"},
           {"missing padding", kSalt, false, "Zm9vYg", kKey16,
            "Invalid Base64 text: incorrect padding"},
           {"plain text not UTF-8", kSalt, true, bad_utf8, kKey16, utf8_error},
           {"key not UTF-8", kSalt, true, "plain", "\xff" + std::string(15, 'k'), utf8_error},
           {"key not UTF-8", kSalt, false, "Zm9v", "\xff" + std::string(15, 'k'), utf8_error},
           {"cipher text not UTF-8", kSalt, false, bad_utf8 + "Zm9v", kKey16, utf8_error},
           {"cipher text not UTF-8 outside the alphabet", kSalt, false, "Zm9v\xe9", kKey16,
            "not valid UTF-8: byte 0xe9 in position 4: unexpected end of data"},
           {"short key, cipher text not UTF-8", kSalt, false, bad_utf8, std::string(15, 'k'),
            dec_key},
       }) {
    SCOPED_TRACE(std::string(c.name) + (c.encrypt ? " (encrypt)" : " (decrypt)"));
    Crypt crypt(c.salt);  // built without complaint, whatever the salt
    EXPECT_EQ(value_error_text(
                  [&] { c.encrypt ? crypt.encrypt(c.text, c.key) : crypt.decrypt(c.text, c.key); }),
              c.error);
  }
}

// With the wrong key the bytes are either not UTF-8, which fails with the decoder's text, or
// a wrong text, which comes back without an error.
TEST(Crypt, WrongKeyFailsOnUtf8OrGivesAWrongText) {
  Crypt crypt(kSalt);
  const std::string text = "The skill hierarchy, as JSON text, long enough for stray bytes.";
  const std::string cipher = crypt.encrypt(text, kKey16);
  const std::string wrong_key = "another-key-16ch";
  std::string wrong_bytes =
      detail::cfb8_bytes(wrong_key, kSalt, detail::base64_decode(cipher), false);
  ASSERT_FALSE(unicode::is_valid_utf8(wrong_bytes));
  std::string decoder_text;
  try {
    unicode::decode_utf8(wrong_bytes);
  } catch (const UnicodeError& e) {
    decoder_text = e.what();
  }
  EXPECT_EQ(value_error_text([&] { crypt.decrypt(cipher, wrong_key); }), decoder_text);

  // A one-byte text: some wrong key gives an ASCII byte, which is a text.
  const std::string short_cipher = crypt.encrypt("A", kKey16);
  bool found = false;
  for (int i = 0; i < 100 && !found; ++i) {
    std::string key = "wrong-key-" + std::to_string(100000 + i);
    std::string bytes = detail::cfb8_bytes(key, kSalt, detail::base64_decode(short_cipher), false);
    if (static_cast<unsigned char>(bytes[0]) < 0x80 && bytes != "A") {
      EXPECT_EQ(crypt.decrypt(short_cipher, key), bytes);
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace morvi::crypt
