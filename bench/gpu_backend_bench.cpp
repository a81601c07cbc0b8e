// The match's frames drawn on the host GPU: the synthetic title run whole
// in this process with the pad script that starts the match, as the frame
// benchmark runs it, with the graphics runtime's host back end armed (its
// own context on the game's thread, Mesa's software rasterizer with two
// threads), and against it the same run with the back end off, whose wall
// time per frame is the game's frame alone. The figures are processor time
// per frame on the game's thread:
// - the GPU's work that the software rasterizer does on the calling thread
//   (a GPU would do it on its own), by kind: clears, copies (resolves, the
//   presented frame's copy), draws (vertex shading and binning, with the
//   driver's checks of the state drawn with);
// - the rest of the frame: the game and the runtime, outside the back end;
// - the back end's own: the game thread's all told, less those two. That is
//   our code and the GL driver's for the state, uploads and hand-overs we
//   ask of it, and whatever else drawing costs the game's thread.
// Each repetition runs the title twice with the back end on: once counting
// shares (a clock read, a system call of about a microsecond, at each
// back-end entry and around each GL call of the GPU's work), which gives
// the GPU's work and the rest; once counting only the totals at each
// present, which gives the game thread's all told without the cost of the
// share counts in it. The ratio of the back end's own to the rest has the
// goal 0.5, at most 1.0. The process's other threads (the rasterizer's
// among them) are reported apart.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "bench/title_run.h"
#include "platform/gpu/gl/host_backend.h"

namespace {

using namespace title_run;

// Enough frames for the front end, the start of the match and its play.
constexpr u32 kHostFrames = 1500;

const std::filesystem::path& HostFolder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path path = Folders().root / fmt::format("game{}", kHostFrames);
    std::string error;
    if (!orv::title::WriteGameFolder(path, kHostFrames, error)) {
      fmt::print(stderr, "gpu backend bench: {}\n", error);
      return std::filesystem::path{};
    }
    return path;
  }();
  return folder;
}

// One read of the calling thread's processor clock, as the back end's
// counts make it.
double ClockReadSeconds() {
  constexpr int kReads = 100000;
  timespec t{};
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kReads; ++i) clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  benchmark::DoNotOptimize(t);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kReads;
}

int RunMatch(std::optional<GpuHostTiming> backend, GpuHostBackendStatus* status, double* seconds) {
  const std::filesystem::path folder = HostFolder();
  if (folder.empty()) return 1;
  if (backend) {
    GpuHostBackendOptions options;
    options.rasterizer_threads = 2;
    options.shader_cache = Folders().root / "mesa-shader-cache";
    options.timing = *backend;
    GpuHostBackendArm(options);
  }
  auto watch = std::make_shared<MatchWatch>();
  const auto start = std::chrono::steady_clock::now();
  const int code = RunTitleIn(folder, MatchPadScript().c_str(), watch);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (backend) {
    *status = GpuHostBackendReport();
    GpuHostBackendDisable();
  }
  if (!watch->fault.empty()) {
    fmt::print(stderr, "gpu backend bench: the run logged: {}\n", watch->fault);
    return 1;
  }
  return code;
}

void MatchFramesHostBackend(benchmark::State& state) {
  GpuHostBackendStatus shares;
  GpuHostBackendStatus totals;
  for (auto _ : state) {
    double shares_seconds = 0;
    double seconds = 0;
    if (RunMatch(GpuHostTiming::kShares, &shares, &shares_seconds) != 0 ||
        RunMatch(GpuHostTiming::kTotals, &totals, &seconds) != 0) {
      state.SkipWithError("the title did not end with main's answer 0, or logged a fault");
      return;
    }
    if (shares.presents == 0 || totals.presents == 0) {
      state.SkipWithError(("the back end presented nothing: " + GpuHostBackendFailure()).c_str());
      return;
    }
    state.SetIterationTime(seconds);
  }
  const double frames = static_cast<double>(shares.presents);
  const double clears = shares.gpu_clear_cpu_seconds / frames;
  const double copies = shares.gpu_copy_cpu_seconds / frames;
  const double draws = shares.gpu_draw_cpu_seconds / frames;
  const double gpu_work = clears + copies + draws;
  const double rest = (shares.game_thread_cpu_seconds - shares.backend_cpu_seconds) / frames;
  const double whole = totals.game_thread_cpu_seconds / static_cast<double>(totals.presents);
  const double own = whole - gpu_work - rest;
  state.counters["frames"] = frames;
  state.counters["host draws a frame"] = static_cast<double>(shares.draws) / frames;
  state.counters["GPU clears ms"] = clears * 1e3;
  state.counters["GPU copies ms"] = copies * 1e3;
  state.counters["GPU draws ms"] = draws * 1e3;
  state.counters["rest of frame ms"] = rest * 1e3;
  state.counters["game thread ms"] = whole * 1e3;
  state.counters["back end own ms"] = own * 1e3;
  state.counters["own / rest"] = rest > 0 ? own / rest : 0;
  // The back end's own as the share counts have it, their clock reads in it.
  state.counters["own counted ms"] = (shares.backend_cpu_seconds / frames - gpu_work) * 1e3;
  state.counters["clock reads a frame"] = static_cast<double>(shares.clock_reads) / frames;
  state.counters["clock read us"] = ClockReadSeconds() * 1e6;
  state.counters["other threads ms"] =
      totals.other_threads_cpu_seconds / static_cast<double>(totals.presents) * 1e3;
  tol::u64 skipped = 0;
  for (const auto& [cause, count] : shares.skips) skipped += count;
  state.counters["skips a frame"] = static_cast<double>(skipped) / frames;
}

void MatchFramesBackendOff(benchmark::State& state) {
  double seconds = 0;
  GpuHostBackendStatus unused;
  for (auto _ : state) {
    if (RunMatch(std::nullopt, &unused, &seconds) != 0) {
      state.SkipWithError("the title did not end with main's answer 0, or logged a fault");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["frame ms"] = seconds / kHostFrames * 1e3;
}

}  // namespace

BENCHMARK(MatchFramesHostBackend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(MatchFramesBackendOff)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
