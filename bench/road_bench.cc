// The request road's own cost: skill_core for a skill of the default row (Right, Return,
// paste, Return) against the HTTPS fixture answering at once, timed against what the road
// cannot avoid, measured in the same run: its fixed pauses (0.5 s after the copy shortcut,
// 0.5 s after the paste shortcut, 0.2 s after each of three taps) and one round trip of the
// same request body to the same fixture. Needs an X display (bench/run provides one).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "Morvi/road_fixture.h"
#include "platform/clock.h"
#include "platform/config.h"
#include "platform/http.h"
#include "platform/x11/clipboard.h"
#include "ratio.h"

namespace {

using morvi::test::Road;

const std::string kText = "The quarterly numbers are up, and the team would like to know why.";
const morvi::Json kSkill = {{"sid", "summarize__text"}, {"name", "Summarize"}};
constexpr double kPauses = 0.5 + 0.2 + 0.2 + 0.5 + 0.2;

void BM_skill_core(benchmark::State& state) {
  Road road({.journal = false});
  road.reply("Numbers rose by ten percent.");
  for (auto _ : state) {
    morvi::clipboard::put_text(kText);
    road.app().skill_core(kSkill["sid"].get<std::string>(), kSkill["name"].get<std::string>());
  }
  if (static_cast<int64_t>(road.posted().size()) != state.iterations()) {
    state.SkipWithError("a request went missing");
  }
}

void BM_pauses_and_round_trip(benchmark::State& state) {
  Road road({.journal = false});
  road.reply("Numbers rose by ten percent.");
  const std::string body = morvi::devinfo::collect_user_request_data(
                               kText, "summarize__text", morvi::test::sample_user_data())
                               .dump();
  const std::string url = morvi::config::get().server_url + "run_skills";
  for (auto _ : state) {
    morvi::clock::sleep_seconds(kPauses);
    auto reply = morvi::http::post(url, body, {{"Content-Type", "application/json"}},
                                   morvi::config::get().run_timeout);
    benchmark::DoNotOptimize(reply.json());
  }
}

BENCHMARK(BM_skill_core)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime();
BENCHMARK(BM_pauses_and_round_trip)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  auto medians = morvi::bench::run_benchmarks(argc, argv);
  morvi::bench::print_time_ratio("skill_core, default row, vs its pauses + the backend round trip",
                                 medians["BM_skill_core"], medians["BM_pauses_and_round_trip"],
                                 1.01);
  return 0;
}
