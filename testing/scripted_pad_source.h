#pragma once

// A pad source for tests: readings set by hand, vibration requests recorded
// (the latest 256: the game asks for its pads' vibration every frame).

#include <array>
#include <deque>
#include <mutex>
#include <vector>

#include "kit/system/input_system.h"

namespace orv::testing {

class ScriptedPadSource final : public tol::input::PadSource {
 public:
  static constexpr size_t kKeptVibrations = 256;
  struct Vibration {
    tol::u32 pad;
    tol::u16 left;
    tol::u16 right;
  };
  void Connect(tol::u32 pad, tol::input::PadCapabilities caps = {});
  void Disconnect(tol::u32 pad);
  void Set(tol::u32 pad, const tol::input::PadState& state);
  std::vector<Vibration> vibrations() const;

  bool GetState(tol::u32 pad, tol::input::PadState& state) override;
  bool GetCapabilities(tol::u32 pad, tol::input::PadCapabilities& caps) override;
  bool SetVibration(tol::u32 pad, tol::u16 left_speed, tol::u16 right_speed) override;

 private:
  mutable std::mutex lock_;
  std::array<bool, tol::input::kMaxPads> connected_{};
  std::array<tol::input::PadState, tol::input::kMaxPads> states_{};
  std::array<tol::input::PadCapabilities, tol::input::kMaxPads> caps_{};
  std::deque<Vibration> vibrations_;
};

}  // namespace orv::testing
