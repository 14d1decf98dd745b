// Ten skill runs in a row through the HTTPS client, against the same ten requests made by a
// plain libcurl client that keeps one handle, and so its connection, from run to run; and,
// to show what keeping buys, the same requests made with a new handle each, as a client
// that keeps nothing does (a new connection, a full TLS handshake and the trust store read
// again for every request). All trust the system's store plus the fixture's certificate,
// the store an installed Morvi reads.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/config.h"
#include "platform/http.h"
#include "ratio.h"
#include "support/https_server.h"

namespace {

using morvi::test::HttpsServer;

constexpr int kRuns = 10;
const std::string kRequest =
    R"({"sid":"summarize__text","query":"The quarterly numbers are up.","user_info":{}})";
const std::string kReply = R"({"response":"Numbers rose by ten percent."})";

HttpsServer* server = nullptr;

std::string run_url() { return server->url() + "run_skills"; }

size_t keep(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// One run as the baseline makes it: the options the HTTPS client sets, nothing more.
void baseline_run(CURL* curl, curl_slist* headers) {
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, run_url().c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CAINFO, morvi::config::get().ca_bundle.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 60000L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kRequest.size()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kRequest.data());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(curl) != CURLE_OK || body != kReply) std::abort();
}

curl_slist* json_headers() {
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  return curl_slist_append(headers, "Expect:");
}

void BM_ten_runs_morvi(benchmark::State& state) {
  const morvi::http::Headers headers = {{"Content-Type", "application/json"}};
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      if (morvi::http::post(run_url(), kRequest, headers, 60).body != kReply) std::abort();
    }
  }
}

void BM_ten_runs_kept_connection_baseline(benchmark::State& state) {
  curl_slist* headers = json_headers();
  CURL* curl = curl_easy_init();
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) baseline_run(curl, headers);
  }
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
}

void BM_ten_runs_new_handle_each(benchmark::State& state) {
  curl_slist* headers = json_headers();
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      CURL* curl = curl_easy_init();
      baseline_run(curl, headers);
      curl_easy_cleanup(curl);
    }
  }
  curl_slist_free_all(headers);
}

BENCHMARK(BM_ten_runs_morvi)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ten_runs_kept_connection_baseline)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ten_runs_new_handle_each)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  HttpsServer fixture;
  server = &fixture;
  morvi::test::ScopedEnv trusted("MORVI_CA_BUNDLE", fixture.system_store_bundle());
  fixture.on("POST", "/run_skills",
             {.status = 200, .body = kReply, .content_type = "application/json"});
  auto medians = morvi::bench::run_benchmarks(argc, argv);
  morvi::bench::print_time_ratio("ten skill runs vs a libcurl client that keeps its connection",
                                 medians["BM_ten_runs_morvi"],
                                 medians["BM_ten_runs_kept_connection_baseline"], 1.3);
  std::printf(
      "ten skill runs with a new handle each (a client that keeps nothing): %.2fx the "
      "same baseline's time\n",
      medians["BM_ten_runs_new_handle_each"] / medians["BM_ten_runs_kept_connection_baseline"]);
  return 0;
}
