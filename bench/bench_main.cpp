// Runs the benchmarks, then reports each declared pair as a ratio of times
// (reference / subject): 1.0 means the subject costs the same as its reference.
#include <benchmark/benchmark.h>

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

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions, the median stands for the whole series.
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        // In seconds: the pairs' members may report in different units. On
        // a loaded machine a benchmark's wall time counts the turns other
        // processes took its core, which differ from one run to the next:
        // the thread's CPU time is compared, unless the benchmark asks for
        // real time because its work runs on other threads as well.
        double time = run.run_name.time_type.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
        times_[run.run_name.str()] = time / benchmark::GetTimeUnitMultiplier(run.time_unit);
        if (auto rate = run.counters.find("items_per_second"); rate != run.counters.end()) {
          rates_[run.run_name.str()] = rate->second.value;
        }
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [subject, reference] : Ratios()) {
      auto g = times_.find(subject);
      auto r = times_.find(reference);
      if (g != times_.end() && r != times_.end() && g->second > 0) {
        fmt::print("ratio {} vs {}: {:.3g}\n", subject, reference, r->second / g->second);
      }
    }
    for (const auto& [subject, what] : Rates()) {
      if (auto r = rates_.find(subject); r != rates_.end()) {
        fmt::print("{} {}: {:.0f}\n", what, subject, r->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> rates_;
};

}  // namespace

BenchRatio::BenchRatio(const char* subject, const char* reference) { Ratios().emplace_back(subject, reference); }
BenchRate::BenchRate(const char* subject, const char* what) { Rates().emplace_back(subject, what); }

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
