// The match's memory over a long run: the synthetic title run whole in this
// process, unpaced, with the pad script that starts the match and its play,
// presented through a GPU system as the program's flag chooses ("sdl" by
// default; ORV_MATCH_MEMORY_GPU=gl for the host GPU, which wants a
// rasterizer and takes hours for the whole run on a software one). The
// match stays past its result until the title ends the run, as a user's
// match does until Start. At the match's 1,000th frame and at its last
// measured one (the 100,000th, or ORV_MATCH_MEMORY_FRAMES) a thread beside
// the game reads the resident size and the host heap in use; the figures
// are those and their growth between the two. Not a timed test: memory a
// run holds does not depend on the machine's load, but its frames are many.
// scripts/measure-match-memory.sh runs it alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "bench/title_run.h"
#include "kit/core/byte_order.h"
#include "kit/core/process_memory.h"

namespace {

using namespace title_run;

constexpr u32 kEarlyFrame = 1000;
constexpr u32 kDefaultLastFrame = 100000;

// The frames the run's title folder allows past the match's last measured
// frame: the front end's frames before the match are many when unpaced
// frames are cheap (a game step, which reads the pad, comes once in 17 ms),
// few on the host GPU.
u32 FramesBeforeTheMatch(const std::string& plugin) { return plugin == "gl" ? 2000 : 40000; }

std::string Plugin() {
  const char* value = std::getenv("ORV_MATCH_MEMORY_GPU");
  return value != nullptr && *value != '\0' ? value : "sdl";
}

u32 LastFrame() {
  const char* value = std::getenv("ORV_MATCH_MEMORY_FRAMES");
  const unsigned long frames = value != nullptr ? std::strtoul(value, nullptr, 10) : 0;
  return frames > kEarlyFrame && frames < 10'000'000 ? static_cast<u32>(frames) : kDefaultLastFrame;
}

struct Sample {
  u32 frame = 0;
  u64 resident_kib = 0;
  u64 heap_bytes = 0;
};

// The frames the game has begun, read beside the game's thread, which
// counts them.
u32 FramesSoFar() {
  return tol::ByteSwap(std::atomic_ref<u32>(*reinterpret_cast<u32*>(&FramesRun())).load(std::memory_order_relaxed));
}

// Waits beside the run for the match, then for each of its two frames, and
// samples there; stops when the run ends first (the frame count lies in the
// game's address space, which goes with the run).
class Sampler {
 public:
  Sampler(const MatchWatch& watch, u32 last) : watch_(watch), last_(last), thread_([this] { Run(); }) {}
  ~Sampler() { Stop(); }
  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;

  bool complete() const { return taken_ == 2; }
  const Sample& early() const { return samples_[0]; }
  const Sample& late() const { return samples_[1]; }

 private:
  void Run() {
    u32 entered = 0;
    auto stop = [this] { return done_ || watch_.ended.load(std::memory_order_acquire); };
    while (!stop() && (entered = watch_.entered.load(std::memory_order_acquire)) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const u32 match_frame : {kEarlyFrame, last_}) {
      // The frames are tens of microseconds apart unpaced: a short sleep
      // while far off, a yield near the frame.
      while (!stop() && FramesSoFar() < entered + match_frame) {
        if (entered + match_frame - FramesSoFar() > 200) {
          std::this_thread::sleep_for(std::chrono::microseconds(500));
        } else {
          std::this_thread::yield();
        }
      }
      if (stop()) return;
      samples_[taken_] = {FramesSoFar() - entered, tol::ResidentKilobytes(), tol::HostHeapBytesInUse()};
      ++taken_;
    }
  }

  const MatchWatch& watch_;
  const u32 last_;
  Sample samples_[2];
  std::atomic<int> taken_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

void MatchMemory(benchmark::State& state) {
  const std::string plugin = Plugin();
  const u32 last = LastFrame();
  const std::filesystem::path folder = Folders().root / fmt::format("game-memory-{}", plugin);
  std::string error;
  if (!Folders().ok || !orv::title::WriteGameFolder(folder, last + FramesBeforeTheMatch(plugin), error)) {
    state.SkipWithError(("the title's folder could not be written: " + error).c_str());
    return;
  }
  // The host GPU's context wants a window SDL can make off screen.
  const char* video = std::getenv("SDL_VIDEODRIVER");
  const std::string saved_video = video != nullptr ? video : "";
  if (plugin == "gl") ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  Sample early;
  Sample late;
  bool measured = false;
  for (auto _ : state) {
    auto watch = std::make_shared<MatchWatch>();
    int code = 1;
    bool complete = false;
    const auto start = std::chrono::steady_clock::now();
    {
      Sampler sampler(*watch, last);
      code = RunTitleIn(folder, MatchPadScript().c_str(), watch, plugin.c_str());
      sampler.Stop();
      complete = sampler.complete();
      early = sampler.early();
      late = sampler.late();
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (code != 0 || !watch->fault.empty()) {
      state.SkipWithError(("the title did not end cleanly: " + watch->fault).c_str());
      break;
    }
    if (!complete) {
      state.SkipWithError("the run ended before the match's last measured frame");
      break;
    }
    measured = true;
  }
  if (plugin == "gl") {
    if (saved_video.empty()) {
      ::unsetenv("SDL_VIDEODRIVER");
    } else {
      ::setenv("SDL_VIDEODRIVER", saved_video.c_str(), 1);
    }
  }
  if (!measured) return;
  const auto kib = [](u64 bytes) { return static_cast<double>(bytes) / 1024.0; };
  // One line to read after the table, as the measuring script reads it.
  fmt::print(
      "match memory ({}): resident {} KiB at match frame {}, {} KiB at {} ({:+} KiB); "
      "host heap {:.1f} KiB, {:.1f} KiB ({:+.1f} KiB)\n",
      plugin, early.resident_kib, early.frame, late.resident_kib, late.frame,
      static_cast<long long>(late.resident_kib) - static_cast<long long>(early.resident_kib), kib(early.heap_bytes),
      kib(late.heap_bytes), kib(late.heap_bytes) - kib(early.heap_bytes));
  state.SetLabel(fmt::format("{}, match frames {} and {}", plugin, early.frame, late.frame));
  state.counters["resident KiB early"] = static_cast<double>(early.resident_kib);
  state.counters["resident KiB late"] = static_cast<double>(late.resident_kib);
  state.counters["resident growth KiB"] =
      static_cast<double>(late.resident_kib) - static_cast<double>(early.resident_kib);
  state.counters["heap KiB early"] = kib(early.heap_bytes);
  state.counters["heap KiB late"] = kib(late.heap_bytes);
  state.counters["heap growth KiB"] = kib(late.heap_bytes) - kib(early.heap_bytes);
}

}  // namespace

BENCHMARK(MatchMemory)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
