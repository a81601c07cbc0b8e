#pragma once

// What the system object's tests share: fresh guest memory, scripted pads,
// the kit's settings back at their defaults afterwards, and a started
// system object when a test needs one.

#include <memory>

#include "kit/system/input_system.h"
#include "kit/system/video_mode.h"
#include "platform/gpu/gpu_recorder.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/system/services/system_operations.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_pad_source.h"

namespace system_test {

class SystemTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The user manager as main makes it.
  void CreateUserManager();
  // A system object started by StartupInit (the user manager first).
  SystemServices& StartSystem();
  // A game object as main fills it, published in GameAppInstance.
  GameApp& CreateGame(SystemServices& system);

  static GpuRecorder& gpu() { return GpuRecorder::Get(); }

  orv::testing::ScriptedPadSource* pads_ = nullptr;
  std::unique_ptr<tol::input::InputSystem> input_;
  orv::testing::ImageBuilder image_;
};

// A system clock that tests set: installed into a copy of the system
// object's class table, slot GetTimeMs.
void UseTestClock(SystemServices& system, orv::testing::ImageBuilder& image);
extern u32 g_test_clock_ms;

}  // namespace system_test
