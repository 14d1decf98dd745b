#include "ratio.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace morvi::bench {
namespace {

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal; a log of bench/run stays plain text.
  MedianReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Iteration) {
        samples_[run.run_name.function_name].push_back(seconds);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::map<std::string, double> medians() {
    std::map<std::string, double> result;
    for (auto& [name, times] : samples_) {
      std::sort(times.begin(), times.end());
      size_t n = times.size();
      result[name] = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }
    return result;
  }

 private:
  std::map<std::string, std::vector<double>> samples_;
};

void print_figure(const std::string& what, double ratio, const char* measure, bool at_most,
                  double target) {
  const char* verdict = "";
  if (at_most && ratio > target) verdict = "  ABOVE TARGET";
  if (!at_most && ratio < target) verdict = "  BELOW TARGET";
  std::printf("%s: %.2fx the baseline's %s (target %s %.2fx)%s\n", what.c_str(), ratio, measure,
              at_most ? "<=" : ">=", target, verdict);
}

bool measured(const std::string& what, double ours_seconds, double baseline_seconds) {
  if (ours_seconds > 0 && baseline_seconds > 0) return true;
  std::printf("%s: not measured\n", what.c_str());
  return false;
}

}  // namespace

std::map<std::string, double> run_benchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.medians();
}

void print_ratio(const std::string& what, double ours_seconds, double baseline_seconds,
                 double target) {
  if (!measured(what, ours_seconds, baseline_seconds)) return;
  print_figure(what, baseline_seconds / ours_seconds, "throughput", false, target);
}

void print_time_ratio(const std::string& what, double ours_seconds, double baseline_seconds,
                      double target) {
  if (!measured(what, ours_seconds, baseline_seconds)) return;
  print_figure(what, ours_seconds / baseline_seconds, "time", true, target);
}

}  // namespace morvi::bench
