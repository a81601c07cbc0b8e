#pragma once

// The synthetic title run whole in this process, as the benchmarks of its
// frames run it: its folders written once, a run with or without a pad
// script, and a watch on the run's log for the match's play.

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

#include "kit/core/guest_memory.h"
#include "kit/core/kept_results.h"
#include "kit/host/cvar.h"
#include "kit/host/logging.h"
#include "kit/host/windowed_app_context.h"
#include "port/app/orvendrake_app.h"
#include "port/game/world/frame/frame_globals.h"
#include "tools/title/match_title.h"
#include "tools/title/title_folder.h"

namespace title_run {

using tol::u32;

constexpr u32 kFrames = 20000;
// The match run's frame limit: past the end of play on a fast machine, and
// short enough that the frames after it cost little.
constexpr u32 kMatchFrames = 200000;

// The title's folders for a long run and a run of one frame, written once.
struct TitleFolders {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("orv-frame-bench-" + std::to_string(::getpid()));
  bool ok = true;
  TitleFolders() {
    std::filesystem::remove_all(root);
    std::string error;
    for (u32 frames : {kFrames, 1u, kMatchFrames}) {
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

inline const TitleFolders& Folders() {
  static const TitleFolders folders;
  return folders;
}

// Watches a run's log: the time and the frame count when play starts and
// when it ends, and whether anything went wrong (a warning or worse); the
// kept results' look-ups are counted over play.
class MatchWatch final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  struct Mark {
    bool seen = false;
    std::chrono::steady_clock::time_point at;
    u32 frame = 0;
  };
  Mark start, end;
  // The frame the match was entered on (its first phase change), 0 until
  // then; read by other threads while the run goes on.
  std::atomic<u32> entered{0};
  // Set at the run's end line, before the game's address space goes.
  std::atomic<bool> ended{false};
  std::string fault;
  // The draws of the run's last frame, from its end line.
  std::optional<u32> last_frame_draws;
  // The kept results' counts over play.
  std::vector<tol::debug::KeptResultCount> kept;

 protected:
  static std::string PhaseLine(size_t step) {
    namespace mt = orv::title::match;
    return fmt::format("Match phase {} -> {}", mt::kPhases[step - 1], mt::kPhases[step]);
  }

  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::string_view text(msg.payload.data(), msg.payload.size());
    if (msg.level >= spdlog::level::warn && fault.empty()) {
      fault = std::string(text);
    }
    // The phase lines come from the game's thread within a frame, so the
    // frame count is the one the game is at.
    if (text.starts_with("Run ends after ")) {
      ended.store(true, std::memory_order_release);
      const size_t at = text.find(" draws in the last frame");
      const size_t from = at == std::string_view::npos ? at : text.rfind(' ', at - 1);
      if (from != std::string_view::npos) {
        last_frame_draws =
            static_cast<u32>(std::strtoul(std::string(text.substr(from + 1, at - from - 1)).c_str(), nullptr, 10));
      }
    }
    if (text == entered_ && entered.load(std::memory_order_relaxed) == 0) {
      entered.store(FramesRun(), std::memory_order_release);
    }
    Mark* mark = text == play_starts_ ? &start : text == play_ends_ ? &end : nullptr;
    if (mark != nullptr && !mark->seen) {
      mark->seen = true;
      mark->at = std::chrono::steady_clock::now();
      mark->frame = FramesRun();
      // The kept results' look-ups are counted over play.
      if (mark == &start) {
        tol::debug::CountKeptResults(true);
      } else {
        kept = tol::debug::KeptResultCounts();
        tol::debug::CountKeptResults(false);
      }
    }
  }
  void flush_() override {}

 private:
  // The match's phase changes into and out of play, as it logs them: the
  // confirm button starts play and the time limit gives a result.
  const std::string entered_ = PhaseLine(1);
  const std::string play_starts_ = PhaseLine(3);
  const std::string play_ends_ = PhaseLine(4);
};

// One whole run of the program on the title; answers its exit code. With a
// pad script, pad 0 plays it; with a watch, the game's own category logs
// its debug lines to the watch from the start of the frame loop on; with a
// GPU system ("sdl", "gl") the window is presented through it, as the
// program's flag of that name chooses (none by default).
inline int RunTitleIn(const std::filesystem::path& game, const char* pad_script = nullptr,
                      const std::shared_ptr<MatchWatch>& watch = nullptr, const char* gpu_plugin = nullptr) {
  // The program's runtime brings its own address space; the other
  // benchmarks' stay as they are, out of its way.
  tol::memory::SetCurrent(nullptr);
  tol::cvar::ResetForTesting();
  ::setenv("SDL_VIDEODRIVER", "dummy", 0);
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  tol::cvar::SetFlag("game_data_root", game.string());
  tol::cvar::SetFlag("user_data_root", (Folders().root / "user").string());
  tol::cvar::SetFlag("present_pacing", "false");
  tol::cvar::SetFlag("log_level", "error");
  if (pad_script != nullptr) {
    tol::cvar::SetFlag("pad_script", pad_script);
  }
  if (gpu_plugin != nullptr) {
    tol::cvar::SetFlag("gpu_plugin", gpu_plugin);
  }
  int code = 1;
  {
    tol::ui::SDLWindowedAppContext context;
    if (!context.Initialize()) {
      return 1;
    }
    auto app = CreateOrvendrakeApp(context);
    if (app->OnInitialize()) {
      if (watch) {
        tol::SetCategoryLevel("core", spdlog::level::debug);
        tol::AddSink(watch);
      }
      code = context.RunMainMessageLoop();
    }
    context.ExecutePendingFunctionsFromUIThread(false);
    app->OnDestroy();
  }
  if (watch) {
    tol::RemoveSink(watch);
    tol::SetCategoryLevel("core", spdlog::level::err);
  }
  tol::cvar::ResetForTesting();
  return code;
}

inline int RunTitle(u32 frames, const char* pad_script = nullptr, const std::shared_ptr<MatchWatch>& watch = nullptr) {
  return RunTitleIn(Folders().Game(frames), pad_script, watch);
}

// The title's pad script for the match without its last hold (the Start
// that finishes the match): Start in the front end, which starts the match,
// and the confirm button at the go; the match then stays past its result
// until the frame limit.
inline const std::string& MatchPadScript() {
  static const std::string script = [] {
    const std::string whole = orv::title::match::kPadScript;
    return whole.substr(0, whole.rfind(','));
  }();
  return script;
}

}  // namespace title_run
