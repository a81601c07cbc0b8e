// Runs the benchmarks in rounds, then reports each declared pair as a ratio
// of times (reference / subject): 1.0 means the subject costs the same as its
// reference.
//
// A round runs every selected benchmark once, in the order they are
// declared, so that a pair's two sides run one after the other in every
// round; a pair's figure is the median of its rounds' ratios, with the
// spread of the rounds about it. `--orv_rounds=N` sets the number of rounds
// (5 by default; one round prints a single figure with no spread).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/ratio.h"

namespace {

std::vector<std::pair<const char*, const char*>>& Ratios() {
  static std::vector<std::pair<const char*, const char*>> ratios;
  return ratios;
}

std::vector<std::pair<const char*, const char*>>& Rates() {
  static std::vector<std::pair<const char*, const char*>> rates;
  return rates;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "0.712 (median of 5, -3.1 % to +4.0 %)": the extremes of the rounds
// relative to their median.
std::string Figure(const std::vector<double>& values, const char* format) {
  const double median = Median(values);
  std::string text = fmt::format(fmt::runtime(format), median);
  if (values.size() > 1 && median != 0) {
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    text += fmt::format(" (median of {}, {:+.1f} % to {:+.1f} %)", values.size(), 100 * (*lo / median - 1),
                        100 * (*hi / median - 1));
  }
  return text;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) {
        continue;
      }
      // In seconds: the pairs' members may report in different units. On
      // a loaded machine a benchmark's wall time counts the turns other
      // processes took its core, which differ from one run to the next:
      // the thread's CPU time is compared, unless the benchmark asks for
      // real time because its work runs on other threads as well.
      const double time = run.run_name.time_type.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
      times_[run.run_name.str()].push_back(time / benchmark::GetTimeUnitMultiplier(run.time_unit));
      if (auto rate = run.counters.find("items_per_second"); rate != run.counters.end()) {
        rates_[run.run_name.str()].push_back(rate->second.value);
      }
    }
  }

  // The pairs and rates, after the last round.
  void PrintFigures() const {
    for (const auto& [subject, reference] : Ratios()) {
      auto g = times_.find(subject);
      auto r = times_.find(reference);
      if (g == times_.end() || r == times_.end()) {
        continue;
      }
      // Round by round: the n-th run of each side.
      std::vector<double> ratios;
      for (size_t i = 0; i < g->second.size() && i < r->second.size(); ++i) {
        if (g->second[i] > 0) {
          ratios.push_back(r->second[i] / g->second[i]);
        }
      }
      if (!ratios.empty()) {
        fmt::print("ratio {} vs {}: {}\n", subject, reference, Figure(ratios, "{:.3g}"));
      }
    }
    for (const auto& [subject, what] : Rates()) {
      if (auto r = rates_.find(subject); r != rates_.end() && !r->second.empty()) {
        fmt::print("{} {}: {}\n", what, subject, Figure(r->second, "{:.0f}"));
      }
    }
    std::fflush(stdout);
  }

 private:
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, std::vector<double>> rates_;
};

// Takes `--orv_rounds=N` out of the arguments; 5 when absent.
int TakeRounds(int& argc, char** argv) {
  constexpr char kFlag[] = "--orv_rounds=";
  int rounds = 5;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kFlag, sizeof(kFlag) - 1) == 0) {
      rounds = std::max(1, std::atoi(argv[i] + sizeof(kFlag) - 1));
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  // A listing is said once.
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--benchmark_list_tests", 22) == 0) {
      return 1;
    }
  }
  return rounds;
}

}  // namespace

BenchRatio::BenchRatio(const char* subject, const char* reference) { Ratios().emplace_back(subject, reference); }
BenchRate::BenchRate(const char* subject, const char* what) { Rates().emplace_back(subject, what); }

int main(int argc, char** argv) {
  const int rounds = TakeRounds(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  for (int round = 0; round < rounds; ++round) {
    if (rounds > 1) {
      fmt::print("round {} of {}\n", round + 1, rounds);
      std::fflush(stdout);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  reporter.PrintFigures();
  benchmark::Shutdown();
  return 0;
}
