// Runs the benchmarks, then reports each declared pair as a ratio of times
// (reference / subject): 1.0 means the subject costs the same as its
// reference.
//
// A pair's two sides run in turn, `--orv_rounds=N` times (5 by default),
// the subject first in even rounds and the reference first in odd ones:
// the pair's figure is the median of its rounds' ratios, with the spread
// of the rounds about it.
// Running a pair's rounds together keeps other benchmarks' set-ups (which
// give the kit's state a fresh address space) from coming between them.
// A benchmark that is in no pair runs once, or N times when its rate is
// declared; one round prints single figures with no spread.
//
// Both sides of a pair are built alike: the same compiler options and the
// same processor copies. Where the game code a yardstick faces has copies
// for processor features chosen when the program loads (the fused
// multiply-add and AVX2 clones of port/game/core/maths/cpu_clones.h, or a
// body built for a feature and picked by a processor check), the
// yardstick's timed body has the same copies, chosen the same way, with
// its helpers inlined into each (flatten); where the game code has one
// copy, so has the yardstick. On any machine both sides then run one
// instruction set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/ratio.h"

namespace benchmark {
// The library's switch for listing the selected benchmarks' names (to the
// display reporter's stream) instead of running them.
extern bool FLAGS_benchmark_list_tests;
}  // namespace benchmark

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

// A benchmark name as a filter that selects it alone.
std::string Exactly(const std::string& name) {
  std::string spec = "^";
  for (char c : name) {
    if (std::strchr(".[]()*+?{}|^$\\", c) != nullptr) {
      spec += '\\';
    }
    spec += c;
  }
  return spec + "$";
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(size_t name_width) : name_width_(name_width) {}

  // The machine's description once; every run's names in one column.
  bool ReportContext(const Context& context) override {
    if (!described_) {
      described_ = true;
      ConsoleReporter::ReportContext(context);
    }
    name_field_width_ = name_width_;
    return true;
  }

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
      last_time_[run.run_name.str()] = time / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (auto rate = run.counters.find("items_per_second"); rate != run.counters.end()) {
        rates_[run.run_name.str()].push_back(rate->second.value);
      }
    }
  }

  // The time of the named benchmark's last run, taken; 0 when it did not
  // run or failed.
  double TakeTime(const std::string& name) {
    const auto it = last_time_.find(name);
    if (it == last_time_.end()) {
      return 0;
    }
    const double time = it->second;
    last_time_.erase(it);
    return time;
  }
  const std::vector<double>* RateSamples(const std::string& name) const {
    const auto it = rates_.find(name);
    return it == rates_.end() ? nullptr : &it->second;
  }

 private:
  size_t name_width_;
  bool described_ = false;
  std::map<std::string, double> last_time_;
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
  return rounds;
}

// The names of the benchmarks the filter selects, in the order they run.
std::vector<std::string> SelectedNames() {
  std::ostringstream listing;
  benchmark::ConsoleReporter lister;
  lister.SetOutputStream(&listing);
  lister.SetErrorStream(&listing);
  const bool listing_asked = benchmark::FLAGS_benchmark_list_tests;
  benchmark::FLAGS_benchmark_list_tests = true;
  benchmark::RunSpecifiedBenchmarks(&lister);
  benchmark::FLAGS_benchmark_list_tests = listing_asked;
  std::vector<std::string> names;
  std::istringstream lines(listing.str());
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) {
      names.push_back(line);
    }
  }
  return names;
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
  if (benchmark::FLAGS_benchmark_list_tests) {
    benchmark::RunSpecifiedBenchmarks();
    return 0;
  }
  const std::vector<std::string> names = SelectedNames();
  const std::set<std::string> selected(names.begin(), names.end());
  size_t width = 10;
  for (const std::string& name : names) {
    width = std::max(width, name.size());
  }
  std::set<std::string> rated;
  for (const auto& [subject, what] : Rates()) {
    rated.insert(subject);
  }
  RatioReporter reporter(width);
  auto run = [&reporter](const std::string& name) {
    benchmark::RunSpecifiedBenchmarks(&reporter, Exactly(name));
    return reporter.TakeTime(name);
  };

  // The pairs, each side in turn for every round.
  std::set<std::string> ran;
  std::vector<std::pair<size_t, std::vector<double>>> ratios;
  for (size_t p = 0; p < Ratios().size(); ++p) {
    const std::string subject = Ratios()[p].first;
    const std::string reference = Ratios()[p].second;
    if (selected.count(subject) == 0 || selected.count(reference) == 0) {
      continue;
    }
    std::vector<double> samples;
    for (int round = 0; round < rounds; ++round) {
      // Each side goes first in every other round, so what the first run
      // of a turn pays (a core waking up, caches left by the set-up of the
      // benchmark before) falls on both alike.
      double s = 0;
      double r = 0;
      if (round % 2 == 0) {
        s = run(subject);
        r = run(reference);
      } else {
        r = run(reference);
        s = run(subject);
      }
      if (s > 0 && r > 0) {
        samples.push_back(r / s);
      }
    }
    ran.insert(subject);
    ran.insert(reference);
    ratios.emplace_back(p, std::move(samples));
  }
  // The rest once, or for each round where its rate is reported.
  for (const std::string& name : names) {
    if (ran.count(name) != 0) {
      continue;
    }
    for (int round = 0; round < (rated.count(name) != 0 ? rounds : 1); ++round) {
      run(name);
    }
  }

  for (const auto& [p, samples] : ratios) {
    if (!samples.empty()) {
      fmt::print("ratio {} vs {}: {}\n", Ratios()[p].first, Ratios()[p].second, Figure(samples, "{:.3g}"));
    }
  }
  for (const auto& [subject, what] : Rates()) {
    if (const std::vector<double>* samples = reporter.RateSamples(subject); samples != nullptr && !samples->empty()) {
      fmt::print("{} {}: {}\n", what, subject, Figure(*samples, "{:.0f}"));
    }
  }
  benchmark::Shutdown();
  return 0;
}
