// The synthetic title's frame loop, headless with present pacing off, on
// the whole program in this process: the title's folder as orv-make-title
// writes it, the application booting it, the game's main running frames
// until the start-up script ends the game. The time of a run of one frame
// is taken off that of a long run, so the figure is the frame loop's alone
// (start-up and teardown cancel out); frames per second is the
// items_per_second counter. Against it, an empty loop of the same shape:
// the frame count, the update, one render path, the actions, the end of
// frame and the quit test, each a call that does nothing. The ratio is the
// figure to watch as later subsystems fill the frame.
//
// Beside the front end's, the match's frame: the same program on the same
// title, with a pad script that starts the match and its play. The match
// logs its phase changes; the frames between play's start and its result
// (the time limit, about a second) and the time they took are the figure,
// so the front end's frames and start-up stay out of it. Whatever the match
// draws through is what the title's frames reach today: the program's own
// render path, with the draw device start-up sets and the frame renderer's
// passes as the program runs them. The draws of the run's last frame (in
// the match, past its result), as the run's end line counts them, are a
// counter; a run whose last frame drew nothing fails, as its frames would
// not be the whole frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include <fmt/format.h>
#include <unistd.h>

#include "bench/ratio.h"
#include "bench/title_run.h"
#include "kit/core/guest_memory.h"
#include "kit/core/kept_results.h"
#include "kit/host/cvar.h"
#include "kit/host/logging.h"
#include "kit/host/windowed_app_context.h"
#include "port/app/orvendrake_app.h"
#include "port/game/render/layers/view_globals.h"
#include "tools/title/match_title.h"
#include "tools/title/title_folder.h"

namespace {

using tol::u32;
using namespace title_run;

double SecondsOf(u32 frames, int* code) {
  const auto start = std::chrono::steady_clock::now();
  *code = RunTitle(frames);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void TitleFrameLoop(benchmark::State& state) {
  if (!Folders().ok) {
    state.SkipWithError("the title's folder could not be written");
    return;
  }
  for (auto _ : state) {
    int long_code = 0;
    int short_code = 0;
    const double whole = SecondsOf(kFrames, &long_code);
    const double start_up = SecondsOf(1, &short_code);
    if (long_code != 0 || short_code != 0) {
      state.SkipWithError("the title did not end with main's answer 0");
      return;
    }
    state.SetIterationTime(std::max(whole - start_up, 1e-9));
  }
  state.SetItemsProcessed(state.iterations() * (kFrames - 1));
}

void MatchFrameLoop(benchmark::State& state) {
  if (!Folders().ok) {
    state.SkipWithError("the title's folder could not be written");
    return;
  }
  u32 played = 0;
  u32 draws = 0;
  std::vector<tol::debug::KeptResultCount> kept;
  for (auto _ : state) {
    auto watch = std::make_shared<MatchWatch>();
    const int code = RunTitle(kMatchFrames, MatchPadScript().c_str(), watch);
    if (code != 0) {
      state.SkipWithError("the title did not end with main's answer 0");
      return;
    }
    if (!watch->fault.empty()) {
      state.SkipWithError(("the run logged: " + watch->fault).c_str());
      return;
    }
    if (!watch->last_frame_draws.has_value() || *watch->last_frame_draws == 0) {
      state.SkipWithError("the run's last frame drew nothing: the match's render path did not reach the runtime");
      return;
    }
    draws = *watch->last_frame_draws;
    if (!watch->start.seen || !watch->end.seen || watch->end.frame <= watch->start.frame) {
      state.SkipWithError("the match did not play to its result within the frame limit");
      return;
    }
    played += watch->end.frame - watch->start.frame;
    kept = watch->kept;
    state.SetIterationTime(std::max(std::chrono::duration<double>(watch->end.at - watch->start.at).count(), 1e-9));
  }
  state.SetItemsProcessed(played);
  state.counters["frames played"] = static_cast<double>(played) / static_cast<double>(state.iterations());
  state.counters["draws in the last frame"] = draws;
  // Each kept result's hit share over the last run's play, and its look-ups
  // a frame (a result never asked shows none).
  for (const tol::debug::KeptResultCount& c : kept) {
    if (const u64 lookups = c.hits + c.misses; lookups != 0) {
      state.counters["kept " + c.name] = static_cast<double>(c.hits) / static_cast<double>(lookups);
      state.counters["kept " + c.name + " look-ups"] =
          static_cast<double>(lookups) / static_cast<double>(played / state.iterations());
    }
  }
}

// The frame loop's shape with nothing in it; the calls go through pointers
// the compiler cannot see through, as the game's go through its tables.
void Nothing(u32* frames) { benchmark::DoNotOptimize(*frames); }
u32 Quit(const u32* frames) { return *frames >= kFrames ? 1 : 0; }
void (*volatile g_step)(u32*) = &Nothing;
u32 (*volatile g_quit)(const u32*) = &Quit;

void EmptyFrameLoop(benchmark::State& state) {
  for (auto _ : state) {
    u32 frames = 1;  // as the long run less the one-frame run
    if (g_quit(&frames) == 0) {
      do {
        frames = frames + 1;
        g_step(&frames);  // the update
        g_step(&frames);  // one render path
        g_step(&frames);  // the actions
        g_step(&frames);  // the end of frame
      } while (g_quit(&frames) == 0);
    }
    benchmark::DoNotOptimize(frames);
  }
  state.SetItemsProcessed(state.iterations() * (kFrames - 1));
}

}  // namespace

BENCHMARK(TitleFrameLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(MatchFrameLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(EmptyFrameLoop);

static const BenchRatio kFrameRatio("TitleFrameLoop/iterations:3/manual_time", "EmptyFrameLoop");
static const BenchRate kTitleRate("TitleFrameLoop/iterations:3/manual_time", "frames per second");
static const BenchRate kMatchRate("MatchFrameLoop/iterations:3/manual_time", "match frames per second");
static const BenchRate kEmptyRate("EmptyFrameLoop", "frames per second");
