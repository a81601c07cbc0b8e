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
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/host/cvar.h"
#include "kit/host/windowed_app_context.h"
#include "port/app/orvendrake_app.h"
#include "tools/title/title_folder.h"

namespace {

using tol::u32;

constexpr u32 kFrames = 20000;

// The title's folders for a long run and a run of one frame, written once.
struct TitleFolders {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("orv-frame-bench-" + std::to_string(::getpid()));
  bool ok = true;
  TitleFolders() {
    std::filesystem::remove_all(root);
    std::string error;
    for (u32 frames : {kFrames, 1u}) {
      if (!orv::title::WriteGameFolder(Game(frames), frames, error)) {
        fmt::print(stderr, "frame bench: {}\n", error);
        ok = false;
      }
    }
  }
  ~TitleFolders() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path Game(u32 frames) const { return root / fmt::format("game{}", frames); }
};

const TitleFolders& Folders() {
  static const TitleFolders folders;
  return folders;
}

// One whole run of the program on the title; answers its exit code.
int RunTitle(u32 frames) {
  // The program's runtime brings its own address space; the other
  // benchmarks' stay as they are, out of its way.
  tol::memory::SetCurrent(nullptr);
  tol::cvar::ResetForTesting();
  ::setenv("SDL_VIDEODRIVER", "dummy", 0);
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  tol::cvar::SetFlag("game_data_root", Folders().Game(frames).string());
  tol::cvar::SetFlag("user_data_root", (Folders().root / "user").string());
  tol::cvar::SetFlag("present_pacing", "false");
  tol::cvar::SetFlag("log_level", "error");
  int code = 1;
  {
    tol::ui::SDLWindowedAppContext context;
    if (!context.Initialize()) {
      return 1;
    }
    auto app = CreateOrvendrakeApp(context);
    if (app->OnInitialize()) {
      code = context.RunMainMessageLoop();
    }
    context.ExecutePendingFunctionsFromUIThread(false);
    app->OnDestroy();
  }
  tol::cvar::ResetForTesting();
  return code;
}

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
BENCHMARK(EmptyFrameLoop);

static const BenchRatio kFrameRatio("TitleFrameLoop/iterations:3/manual_time", "EmptyFrameLoop");
static const BenchRate kTitleRate("TitleFrameLoop/iterations:3/manual_time", "frames per second");
static const BenchRate kEmptyRate("EmptyFrameLoop", "frames per second");
