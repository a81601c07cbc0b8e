/*
 * Checks the script parser and the pad source that plays its steps. Play joins the two: it parses
 * a script, reads pad 0 a number of times and returns the buttons seen at each reading. The last
 * test puts the source behind an InputSystem whose window reports no focus.
 */
#include "kit/system/pad_script.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using tol::input::PadState;
using tol::input::ParsePadScript;
using tol::input::ScriptedPadSource;
namespace buttons = tol::input::buttons;

TEST(PadScriptTest, MalformedScriptsAreRefusedWithAReason) {
  const char* const kBad[] = {"",          "start",     "start@",     "start@5",  "start@5-",   "start@-5",
                              "start@0-3", "start@9-3", "start@1-2,", "jump@1-2", "start@1x-2", "start@1-2,b"};
  for (const char* text : kBad) {
    std::string error;
    EXPECT_FALSE(ParsePadScript(text, error).has_value()) << '"' << text << '"';
    EXPECT_FALSE(error.empty()) << '"' << text << '"';
  }
}

// Which buttons pad 0 holds at each reading, for a script.
std::vector<tol::u16> Play(const char* text, tol::u32 readings) {
  std::string error;
  auto steps = ParsePadScript(text, error);
  EXPECT_TRUE(steps.has_value()) << text << ": " << error;
  // A script that failed to parse is played as an empty one, so the test reports the failure and
  // goes on without reading an empty optional.
  ScriptedPadSource source(steps.value_or(std::vector<tol::input::PadScriptStep>{}));
  std::vector<tol::u16> held;
  for (tol::u32 i = 0; i < readings; ++i) {
    PadState state;
    // Starts with every bit set, so a reading that left old buttons in place would show up in the
    // result.
    state.buttons = 0xFFFF;
    EXPECT_TRUE(source.GetState(0, state));
    held.push_back(state.buttons);
  }
  return held;
}

TEST(PadScriptTest, PadZeroHoldsTheScriptedButtonsOverTheirReadings) {
  // In the overlapping case below, reading 1 holds both buttons and readings 2 to 4 hold only `a`.
  const tol::u16 s = buttons::kStart, a = buttons::kA;
  const struct {
    const char* text;
    std::vector<tol::u16> held;
  } kCases[] = {
      {"idle", {0, 0, 0, 0, 0}},
      {"start@2-3", {0, s, s, 0, 0}},
      {"start@1-1,a@1-4", {tol::u16(s | a), a, a, a, 0}},
      {"a@5-5", {0, 0, 0, 0, a}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Play(c.text, 5), c.held) << c.text;
  }
}

TEST(PadScriptTest, OnlyPadZeroIsThereAndOtherPadsDoNotCountAsReadings) {
  std::string error;
  ScriptedPadSource source(*ParsePadScript("start@1-1", error));
  PadState state;
  tol::input::PadCapabilities caps;
  // These reads must leave the count at 0; otherwise the step for reading 1 would have passed
  // before pad 0 is first read.
  for (tol::u32 pad = 1; pad < tol::input::kMaxPads; ++pad) {
    EXPECT_FALSE(source.GetState(pad, state)) << pad;
    EXPECT_FALSE(source.GetCapabilities(pad, caps)) << pad;
  }
  EXPECT_TRUE(source.GetCapabilities(0, caps));
  ASSERT_TRUE(source.GetState(0, state));
  EXPECT_EQ(state.buttons, buttons::kStart) << "the first reading of pad 0 is reading 1";
  EXPECT_EQ(source.readings(), 1u);
}

// A headless run's window never has the focus; the scripted pad must still
// reach the game, while a source a person holds is blanked.
TEST(PadScriptTest, TheScriptedPadReadsThroughAnUnfocusedWindow) {
  std::string error;
  tol::input::InputSystem system(std::make_unique<ScriptedPadSource>(*ParsePadScript("start@1-2", error)));
  system.SetActiveCallback([] { return false; });
  PadState state;
  ASSERT_TRUE(system.GetState(0, state));
  EXPECT_EQ(state.buttons, buttons::kStart);
  EXPECT_FALSE(system.GetState(1, state));
}

}  // namespace
