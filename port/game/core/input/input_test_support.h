#pragma once

#include <memory>
#include <vector>

#include "kit/system/input_system.h"
#include "port/game/core/input/gamepad_controller.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_pad_source.h"

namespace input_test {

// Fresh guest memory, a scripted pad source behind the system's pad exports,
// and helpers that build controllers the way the game does.
class InputTest : public orv::testing::GuestTest {
 public:
  struct Output {
    u32 controller;
    s32 code;
    f32 level;
  };
  // SetOutput calls made on controllers from NewController().
  static std::vector<Output>& outputs();

 protected:
  void SetUp() override;
  void TearDown() override;

  // A gamepad controller for a pad position, in memory from allocator A.
  GamepadController& NewPad(u32 pad_index);
  // A base controller with its buffers, the pad's channel map and flags, and
  // a class table whose outputs are recorded (see outputs()).
  InputController& NewController();
  // A manager constructed in memory from allocator A.
  InputManager& NewManager();

  // Word `index` of the current live buffer.
  static f32 Live(const InputController& c, u32 index);
  // What the game reads for a logical channel: the read buffer while held, else 0.0.
  static f32 View(const InputController& c, u32 channel);
  static void SetLive(InputController& c, u32 index, f32 value);

  orv::testing::ScriptedPadSource* pads_ = nullptr;
  std::unique_ptr<tol::input::InputSystem> system_;
  orv::testing::ImageBuilder image_;
  u32 recording_table_ = 0;
};

}  // namespace input_test
