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
    for (const auto& [name, times] : samples_) result[name] = median(times);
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

bool measured(const std::string& what, double ours, double baseline) {
  if (ours > 0 && baseline > 0) return true;
  std::printf("%s: not measured\n", what.c_str());
  return false;
}

}  // namespace

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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
  print_cost_ratio(what, ours_seconds, baseline_seconds, "time", target);
}

void print_cost_ratio(const std::string& what, double ours, double baseline,
                      const std::string& measure, double target) {
  if (!measured(what, ours, baseline)) return;
  print_figure(what, ours / baseline, measure.c_str(), true, target);
}

}  // namespace morvi::bench
