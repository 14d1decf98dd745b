#pragma once
// Runs the registered benchmarks and keeps the median wall time of each, so a program can
// print how it fares against its baseline. Nothing here judges: figures are printed only.

#include <map>
#include <string>
#include <vector>

namespace morvi::bench {

// Median real time in seconds, by benchmark function name (as given to BENCHMARK).
std::map<std::string, double> run_benchmarks(int argc, char** argv);

// The middle value, or the mean of the two middle ones; -1 when there are none, which the
// print calls report as not measured.
double median(std::vector<double> values);

// "<what>: <ratio>x the baseline's throughput (target >= <target>x)", the ratio being
// baseline time over our time.
void print_ratio(const std::string& what, double ours_seconds, double baseline_seconds,
                 double target);

// "<what>: <ratio>x the baseline's time (target <= <target>x)", the ratio being our time
// over the baseline's: for a latency, where less is better.
void print_time_ratio(const std::string& what, double ours_seconds, double baseline_seconds,
                      double target);

// The same for any cost where less is better ("resident memory", "context switches"):
// "<what>: <ratio>x the baseline's <measure> (target <= <target>x)".
void print_cost_ratio(const std::string& what, double ours, double baseline,
                      const std::string& measure, double target);

}  // namespace morvi::bench
