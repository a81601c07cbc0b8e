#pragma once

// A pad source that plays a fixed script instead of reading controllers, so
// that a headless run can be driven the same way every time. The script
// names the buttons pad 0 holds and over which of its readings:
//
//   start@30-35,a@90-91      Start held from the 30th to the 35th reading
//   idle                     pad 0 connected, never pressing anything
//
// Readings of pad 0 are counted from 1; other pads are absent.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/system/input_system.h"

namespace tol::input {

struct PadScriptStep {
  u16 buttons = 0;
  u32 first = 0;  // reading numbers, inclusive
  u32 last = 0;
};

// The steps of a script, or nothing when it is malformed (`error` says why).
std::optional<std::vector<PadScriptStep>> ParsePadScript(std::string_view text, std::string& error);

class ScriptedPadSource final : public PadSource {
 public:
  explicit ScriptedPadSource(std::vector<PadScriptStep> steps) : steps_(std::move(steps)) {}
  bool GetState(u32 pad, PadState& state) override;
  bool GetCapabilities(u32 pad, PadCapabilities& caps) override;
  bool SetVibration(u32 pad, u16 left_speed, u16 right_speed) override;
  // A headless run has a window that never gets the focus, and the
  // script alone plays pad 0.
  bool HeldByPerson() const override { return false; }
  u32 readings() const { return readings_; }

 private:
  std::vector<PadScriptStep> steps_;
  u32 readings_ = 0;
};

}  // namespace tol::input
