// decrypt of 1 MiB of cipher bytes (their Base64 text, about 1.33 MiB) against raw OpenSSL on
// the same text: EVP_DecodeBlock, then EVP AES-128-CFB-8 decryption. The baseline checks
// nothing beyond what OpenSSL does; decrypt adds its lenient Base64 rules and the strict
// UTF-8 check of the result.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

#include "ratio.h"
#include "utils/crypt.h"

namespace {

const std::string kKey = "bench-key-16char";
const std::string kSalt = "bench-salt-16chr";

// JSON-like text with some characters outside ASCII, as a skill hierarchy reads.
std::string plain_text(size_t size) {
  static const char* words[] = {
      "\"skill\"", "\"email__reply\"", "\"title\"", "Grüße", "{", "}",
      ":",         "\"摘要\"",         "[",         "]",     ",", "\"hotkey\""};
  std::mt19937 random(1);
  std::string text;
  for (;;) {
    std::string word = std::string(words[random() % 12]) + ' ';
    if (text.size() + word.size() > size) break;
    text += word;
  }
  text.resize(size, ' ');
  return text;
}

const std::string& cipher_text() {
  static const std::string text = morvi::crypt::Crypt(kSalt).encrypt(plain_text(1024 * 1024), kKey);
  return text;
}

void BM_decrypt(benchmark::State& state) {
  const morvi::crypt::Crypt crypt(kSalt);
  const std::string& text = cipher_text();
  for (auto _ : state) {
    std::string plain = crypt.decrypt(text, kKey);
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 1024);
}

void BM_openssl_baseline(benchmark::State& state) {
  const std::string& text = cipher_text();
  size_t pads = 0;
  while (pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
  for (auto _ : state) {
    std::string bytes(text.size() / 4 * 3, '\0');
    auto* buffer = reinterpret_cast<unsigned char*>(bytes.data());
    int size = EVP_DecodeBlock(buffer, reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<int>(text.size()));
    if (size < 0) throw std::runtime_error("EVP_DecodeBlock failed");
    bytes.resize(static_cast<size_t>(size) - pads);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex2(ctx, EVP_aes_128_cfb8(),
                        reinterpret_cast<const unsigned char*>(kKey.data()),
                        reinterpret_cast<const unsigned char*>(kSalt.data()), nullptr);
    int written = 0;
    EVP_DecryptUpdate(ctx, buffer, &written, buffer, static_cast<int>(bytes.size()));
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 1024);
}

BENCHMARK(BM_decrypt)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_openssl_baseline)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  auto medians = morvi::bench::run_benchmarks(argc, argv);
  morvi::bench::print_ratio("decrypt 1 MiB vs OpenSSL Base64 + AES-128-CFB-8",
                            medians["BM_decrypt"], medians["BM_openssl_baseline"], 0.9);
  return 0;
}
