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

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions, the median stands for the whole series.
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [subject, reference] : Ratios()) {
      auto g = times_.find(subject);
      auto r = times_.find(reference);
      if (g != times_.end() && r != times_.end() && g->second > 0) {
        fmt::print("ratio {} vs {}: {:.3f}\n", subject, reference, r->second / g->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

BenchRatio::BenchRatio(const char* subject, const char* reference) { Ratios().emplace_back(subject, reference); }

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
