#pragma once

// What the title's in-process tests share: the system object the game runs
// against, the canvas the front end draws on, and the title itself run in
// process from its game folder with a scripted pad.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/system/input_system.h"
#include "port/generated/default/orvendrake_pch.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_pad_source.h"

struct GameApp;

namespace orv::title::testing {

// Runs a shell command: answers what it wrote to its output, and its wait
// status in `status` (-1 when it could not be started).
std::string RunCommand(const std::string& command, int* status);
// Any of these in a debug-level log of the program is a fault on the way.
inline constexpr const char* kFaultMarks[] = {"[error]", "[critical]", "[warning]", "trap", "script: "};
// The log's lines that carry a fault mark.
std::vector<std::string> FaultLines(const std::string& log);

// Turns the graphics runtime's host back end on with its own context on
// Mesa's software rasterizer (one rasterizer thread, the title's shader
// cache folder), before TitleTest::SetUp makes the device. Answers why
// when no OpenGL 4.5 context can be had.
std::optional<std::string> EnableHostBackend(bool check_state_calls = false);
// Where EnableHostBackend answered why not: fails the test under CI (the
// variable CI set), skips it elsewhere, saying why. The SetUp returns then.
void SkipWithoutHostBackend(const std::string& why);

// A system object in the test image whose frame is always due (17 ms a
// step), whose clock reads 0, that never quits and whose screen is
// 1280 × 720; its other operations do nothing.
u32 MakeSystemObject(orv::testing::ImageBuilder& image);

// A game object on `system` in the test image, past its Init, with the
// default canvas at 1280 × 720 drawn at half that and the title image's
// viewport record; answers its address.
u32 StartGameApp(orv::testing::ImageBuilder& image, u32 system);

// The title in process: its front end's bundle, its match's files and its
// sounds in a game folder, the static initialisers run, the graphics device and the
// draw queue's resources made as start-up makes them, pad 0 read through
// the game's input manager from a scripted pad, the title's native tables
// loaded and a game object past its Init.
class TitleTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // What a fixture built on top lets go of in the tear-down, after the game
  // has shut down and before guest memory does.
  virtual void ReleaseServices() {}

  u32 State() const;
  // The match mode, child of the game state.
  u32 Match() const;
  // The front end as the title runs it, with the title's natives: with the
  // start-up script that starts it and answers its question (and the
  // quitting script, which counts no frames here).
  void SpawnFrontEnd();
  // One frame with pad 0 holding the buttons: the update, then the frame
  // start's call on the controller. Like RunFullFrame, it starts once the
  // background work of the frames before has ended.
  void Frame(u16 buttons);
  // Frames until the controller is attached; false past the limit.
  bool FramesUntilAttached(u16 buttons, u32 limit);
  bool EndAsked() const;
  // Frames through the front end until the match plays: Start attaches
  // the match and readies it, the confirm button at the go starts play.
  // Each frame is `frame` with the buttons held, RunFullFrame when none.
  void PlayUntilPlaying(const std::function<void(u16)>& frame = {});
  // The texture of the match's sprite sheet's page, 0 while the sheet is
  // not loaded.
  static u32 SheetPage();
  // One frame as the frame loop runs it with pad 0 holding the buttons: the
  // update, the full render path (its frame start moves the match on, its
  // frame draw renders the match) and the actions. It starts once the
  // background work of the frames before has ended (SettleBackgroundWork),
  // so that every run meets the same timing: the work a frame hands out
  // may end within it or later, never past the next frame's start.
  void RunFullFrame(u16 buttons);
  // The system object's frame as the program's: two output targets the
  // final pass composites into, the scene's frame states (which name the
  // current target the frame's output), and the end of frame that presents
  // the current target and switches to the other (EndFrame).
  void UseTheProgramsFrameEnd();
  // The frame loop's end of frame, after RunFullFrame.
  void EndFrame();
  // Waits until the work the game has handed to other threads has ended:
  // the file layer's reads and every shader worker's requests (builds, the
  // flush of a replaced shader set, the start-up cache load). The game does
  // not tie their ends to its frames: one may end a frame earlier or later,
  // and a worker's frees and allocations land between the main thread's.
  // A test that compares frames, counts blocks or looks for calls waits for
  // them first; the frames above do.
  static void SettleBackgroundWork();

  orv::testing::ImageBuilder image_;
  std::unique_ptr<orv::testing::ScopedFileRoots> roots_;
  orv::testing::ScriptedPadSource* pads_ = nullptr;
  std::unique_ptr<tol::input::InputSystem> input_;
  u32 system_ = 0;
  u32 app_address_ = 0;
  GameApp* app_ = nullptr;
};

}  // namespace orv::title::testing
