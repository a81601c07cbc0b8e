// The idle front end's frame piece by piece on the host GPU
// (FrontEndFramePasses, below), and the match's frames drawn on the host
// GPU: the synthetic title run whole
// in this process with the pad script that starts the match, as the frame
// benchmark runs it, with the graphics runtime's host back end armed (its
// own context on its submission thread, Mesa's software rasterizer with two
// threads), and against it the same run with the back end off, whose wall
// time per frame is the game's frame alone. The figures are processor time
// per frame:
// - the GPU's work that the software rasterizer does on the calling thread
//   (the submission thread; a GPU would do it on its own), by kind: clears,
//   copies (resolves, the presented frame's copy), draws (vertex shading and
//   binning, with the driver's checks of the state drawn with);
// - the back end's own: each back-end entry's time less the GPU's work in
//   it; that is our code and the GL driver's for the state, uploads and
//   hand-overs we ask of it, on the submission thread;
// - the rest of the frame: the game's thread all told (the game, the
//   runtime, and the back end's copies of what each call reads, with the
//   hand-over of the frame at its present);
// and the ratio of the back end's own to it (goal 0.5, at most 1.0).
// Counting reads the submission thread's processor clock at each entry and
// around each GL call of the GPU's work, a system call here: an interval
// between two reads holds one read's cost (half of each), so the counts
// hold one read's cost per entry and per GPU work call more than the work
// itself (the entry's, outside the GPU's work), and the GPU's work one per
// call. The figures have them taken out, at the cost of an empty interval
// measured here; the raw counts are reported beside. The rest of the frame
// with the back end on is several times the whole frame with it off (the
// other run's "frame ms"): a cost of drawing that these figures put on
// neither side, reported so. The submission thread all told and the
// process's other threads (the rasterizer's among them) are reported apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/title_run.h"
#include "platform/gpu/gl/host_backend.h"

namespace {

using namespace title_run;

// Enough frames for the front end, the start of the match and its play.
constexpr u32 kHostFrames = 1500;

// A game folder of the title that ends after `frames` frames, written
// once; empty when it cannot be.
std::filesystem::path GameFolder(u32 frames) {
  static std::map<u32, std::filesystem::path> folders;
  if (const auto found = folders.find(frames); found != folders.end()) return found->second;
  std::filesystem::path path = Folders().root / fmt::format("game{}", frames);
  std::string error;
  if (!orv::title::WriteGameFolder(path, frames, error)) {
    fmt::print(stderr, "gpu backend bench: {}\n", error);
    path.clear();
  }
  return folders[frames] = path;
}

// The interval two consecutive reads of the calling thread's processor
// clock measure, as the back end's counts read it: the median of many.
double EmptyIntervalSeconds() {
  constexpr int kPairs = 20001;
  std::vector<double> intervals(kPairs);
  for (double& interval : intervals) {
    timespec a{};
    timespec b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    interval = static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
  }
  std::nth_element(intervals.begin(), intervals.begin() + kPairs / 2, intervals.end());
  return intervals[kPairs / 2];
}

int RunMatch(bool backend, GpuHostBackendStatus* status, double* seconds) {
  const std::filesystem::path folder = GameFolder(kHostFrames);
  if (folder.empty()) return 1;
  if (backend) {
    GpuHostBackendOptions options;
    options.rasterizer_threads = 2;
    options.shader_cache = Folders().root / "mesa-shader-cache";
    options.count_processor_time = true;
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
  for (auto _ : state) {
    double seconds = 0;
    if (RunMatch(true, &shares, &seconds) != 0) {
      state.SkipWithError("the title did not end with main's answer 0, or logged a fault");
      return;
    }
    if (shares.presents == 0) {
      state.SkipWithError(("the back end presented nothing: " + GpuHostBackendFailure()).c_str());
      return;
    }
    state.SetIterationTime(seconds);
  }
  const double frames = static_cast<double>(shares.presents);
  const double interval = EmptyIntervalSeconds();
  const auto per_frame = [&](double seconds, tol::u64 calls) {
    return (seconds - static_cast<double>(calls) * interval) / frames;
  };
  const double clears = per_frame(shares.gpu_clear_cpu_seconds, shares.timed_clears);
  const double copies = per_frame(shares.gpu_copy_cpu_seconds, shares.timed_copies);
  const double draws = per_frame(shares.gpu_draw_cpu_seconds, shares.timed_draws);
  const double gpu_work = clears + copies + draws;
  const double entries = static_cast<double>(shares.timed_entries) / frames;
  const double gpu_calls = static_cast<double>(shares.timed_clears + shares.timed_copies + shares.timed_draws) / frames;
  const double gpu_counted =
      (shares.gpu_clear_cpu_seconds + shares.gpu_copy_cpu_seconds + shares.gpu_draw_cpu_seconds) / frames;
  const double own_counted = shares.backend_cpu_seconds / frames - gpu_counted;
  // The game's thread reads no clock: its time is the rest as it stands.
  const double rest_counted = shares.game_thread_cpu_seconds / frames;
  const double own = own_counted - (entries + gpu_calls) * interval;
  const double rest = rest_counted;
  state.counters["frames"] = frames;
  state.counters["host draws a frame"] = static_cast<double>(shares.draws) / frames;
  state.counters["GPU clears ms"] = clears * 1e3;
  state.counters["GPU copies ms"] = copies * 1e3;
  state.counters["GPU draws ms"] = draws * 1e3;
  state.counters["back end own ms"] = own * 1e3;
  state.counters["rest of frame ms"] = rest * 1e3;
  state.counters["own / rest"] = rest > 0 ? own / rest : 0;
  state.counters["own counted ms"] = own_counted * 1e3;
  state.counters["rest counted ms"] = rest_counted * 1e3;
  state.counters["entries a frame"] = entries;
  state.counters["GPU work calls a frame"] = gpu_calls;
  state.counters["empty interval us"] = interval * 1e6;
  state.counters["GPU work ms"] = gpu_work * 1e3;
  state.counters["submission thread ms"] = shares.submission_thread_cpu_seconds / frames * 1e3;
  state.counters["other threads ms"] = shares.other_threads_cpu_seconds / frames * 1e3;
  tol::u64 skipped = 0;
  for (const auto& [cause, count] : shares.skips) skipped += count;
  state.counters["skips a frame"] = static_cast<double>(skipped) / frames;
}

void MatchFramesBackendOff(benchmark::State& state) {
  double seconds = 0;
  GpuHostBackendStatus unused;
  for (auto _ : state) {
    if (RunMatch(false, &unused, &seconds) != 0) {
      state.SkipWithError("the title did not end with main's answer 0, or logged a fault");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["frame ms"] = seconds / kHostFrames * 1e3;
}

// The idle front end's frame, piece by piece: the title left in its front
// end with no pad, its frames drawn with each piece of the GPU's work timed
// alone and the same pixels timed as a plain textured copy, side by side
// in one run. Printed as a table (pixels, copy-equivalent time, measured
// time; timer queries, and the submission thread's processor time, which
// with LP_NUM_THREADS=0 holds the rasterizer's work); the counters give the
// frame's sums and their ratio (goal 1.2, at most 1.5). The rasterizer's
// thread count is fixed when the driver first loads in the process: run it
// alone (--benchmark_filter=FrontEndFramePasses), with LP_NUM_THREADS=0
// for processor times that the machine's load does not move.
constexpr u32 kFrontEndFrames = 240;

void FrontEndFramePasses(benchmark::State& state) {
  GpuHostBackendStatus status;
  for (auto _ : state) {
    if (GameFolder(kFrontEndFrames).empty()) {
      state.SkipWithError("the title's folder could not be written");
      return;
    }
    GpuHostBackendOptions options;
    options.rasterizer_threads = 0;
    options.shader_cache = Folders().root / "mesa-shader-cache";
    options.time_passes = true;
    GpuHostBackendArm(options);
    auto watch = std::make_shared<MatchWatch>();
    const auto start = std::chrono::steady_clock::now();
    const int code = RunTitleIn(GameFolder(kFrontEndFrames), nullptr, watch);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    status = GpuHostBackendReport();
    GpuHostBackendDisable();
    if (code != 0 || !watch->fault.empty()) {
      state.SkipWithError(("the title did not end with main's answer 0, or logged: " + watch->fault).c_str());
      return;
    }
  }
  if (status.passes.empty()) {
    state.SkipWithError(("no frame was timed: " + GpuHostBackendFailure()).c_str());
    return;
  }
  // Per row: its pixels, what a plain copy of them costs, what it cost.
  // The frame is every row; the reference is its passes' copies.
  double copy = 0, copy_cpu = 0, measured = 0, measured_cpu = 0, written_copy_cpu = 0, pixels = 0;
  fmt::print(
      "The idle front end's frame on {}, the mean of its last {} frames (pixels: a pass's area, a "
      "clear's or copy's written; copy: a plain textured copy of those pixels):\n",
      status.renderer, status.timed_pass_frames);
  fmt::print("{:>3}  {:<52} {:>6} {:>9} {:>9} {:>10} {:>10} {:>10} {:>10}\n", "", "pass, clear or copy", "draws",
             "pixels", "written", "copy ms", "query ms", "copy cpu", "cpu ms");
  for (size_t i = 0; i < status.passes.size(); ++i) {
    const GpuHostPassTiming& p = status.passes[i];
    fmt::print("{:>3}  {:<52} {:>6} {:>9.0f} {:>9.0f} {:>10.3f} {:>10.3f} {:>10.3f} {:>10.3f}\n", i + 1, p.what,
               p.draws, p.pixels, p.written, p.copy_seconds * 1e3, p.seconds * 1e3, p.copy_cpu_seconds * 1e3,
               p.cpu_seconds * 1e3);
    measured += p.seconds;
    measured_cpu += p.cpu_seconds;
    if (p.pass) {
      pixels += p.pixels;
      copy += p.copy_seconds;
      copy_cpu += p.copy_cpu_seconds;
      // The same pass against only the pixels it wrote.
      written_copy_cpu += p.pixels > 0 ? p.copy_cpu_seconds * p.written / p.pixels : 0.0;
    }
  }
  fmt::print("     {:<52} {:>6} {:>9.0f} {:>9} {:>10.3f} {:>10.3f} {:>10.3f} {:>10.3f}\n", "frame (passes' pixels)", "",
             pixels, "", copy * 1e3, measured * 1e3, copy_cpu * 1e3, measured_cpu * 1e3);
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  // Mesa's software rasterizer on one thread answers a timer query of a
  // draw made after all before it finished, as the plain copies are made,
  // with next to nothing: the queries' ratio is then none.
  const std::string by_queries =
      copy > measured * 0.01 ? fmt::format("{:.2f}", ratio(measured, copy)) : "none (the copies' queries read 0)";
  fmt::print(
      "frame / its passes' copy-equivalent: {:.2f} by processor time, {} by the queries; "
      "against the pixels the passes wrote: {:.2f}\n",
      ratio(measured_cpu, copy_cpu), by_queries, ratio(measured_cpu, written_copy_cpu));
  state.counters["rows"] = static_cast<double>(status.passes.size());
  state.counters["passes' pixels"] = pixels;
  state.counters["frame ms"] = measured * 1e3;
  state.counters["frame cpu ms"] = measured_cpu * 1e3;
  state.counters["passes' copy ms"] = copy * 1e3;
  state.counters["passes' copy cpu ms"] = copy_cpu * 1e3;
  state.counters["frame / copy"] = ratio(measured, copy);
  state.counters["frame / copy cpu"] = ratio(measured_cpu, copy_cpu);
  state.counters["frame / written copy cpu"] = ratio(measured_cpu, written_copy_cpu);
}

}  // namespace

BENCHMARK(FrontEndFramePasses)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(MatchFramesHostBackend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(MatchFramesBackendOff)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
