#include "kit/host/ui/key_binds.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "kit/host/cvar.h"

namespace tol::ui {
namespace {

cvar::Flag<std::string> bind_test_flag("bind_test", "F5", "Test bind", "Key binds");
KeyFlag bind_hold_flag("bind_hold_test", "Space", "Test hold bind", "Pad keys", BindKind::kHold);
KeyFlag bind_press_flag("bind_press_test", "F6", "Test press bind", "Key binds", BindKind::kPress);

TEST(KeyNamesTest, KitNamesInAnyCaseThenSdlNames) {
  struct Row {
    const char* name;
    std::optional<int> code;
  };
  const Row rows[] = {
      {"F3", SDLK_F3},
      {"f4", SDLK_F4},
      {"F7", SDLK_F7},
      {"Backtick", SDLK_BACKQUOTE},
      {"backtick", SDLK_BACKQUOTE},
      {"PageUp", SDLK_PAGEUP},
      {"A", SDLK_a},
      {"`", SDLK_BACKQUOTE},
      {"LeftShift", SDLK_LSHIFT},
      {"rightshift", SDLK_RSHIFT},
      {"LeftCtrl", SDLK_LCTRL},
      {"RightCtrl", SDLK_RCTRL},
      {"LeftAlt", SDLK_LALT},
      {"RightAlt", SDLK_RALT},
      {"Left Shift", SDLK_LSHIFT},  // SDL's own name
      {"Enter", SDLK_RETURN},
      {"Space", SDLK_SPACE},
      {"", std::nullopt},
      {"NoSuchKey", std::nullopt},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(KeyCodeFromName(r.name), r.code) << "'" << r.name << "'";
  }
}

class KeyBindTest : public ::testing::Test {
 protected:
  void SetUp() override { cvar::ResetForTesting(); }
  void TearDown() override {
    for (const char* name : {"bind_test", "bind_other", "bind_hold_test", "bind_press_test", "bind_hold_other"}) {
      UnregisterBind(name);
    }
    cvar::ResetForTesting();
  }
  // A hold bind that records what it is told.
  static bool Hold(const std::string& name, const std::string& key, std::vector<bool>& told,
                   std::string* clash = nullptr) {
    return RegisterHoldBind(
        name, key, "Hold", [&told](bool down) { told.push_back(down); }, clash);
  }
  static bool Press(int code, bool down = true, bool repeat = false) {
    KeyEvent event;
    event.key_code = code;
    event.down = down;
    event.repeat = repeat;
    return ProcessKeyEvent(event);
  }
};

TEST_F(KeyBindTest, OnlyAFreshKeyDownRunsTheAction) {
  int runs = 0;
  RegisterBind("bind_other", "F9", "Other", [&] { ++runs; });
  EXPECT_FALSE(Press(SDLK_F9, false)) << "key up";
  EXPECT_FALSE(Press(SDLK_F9, true, true)) << "auto-repeat";
  EXPECT_FALSE(Press(SDLK_F10)) << "another key";
  EXPECT_TRUE(Press(SDLK_F9));
  EXPECT_EQ(runs, 1);
  UnregisterBind("bind_other");
  EXPECT_FALSE(Press(SDLK_F9));
  EXPECT_EQ(runs, 1);
}

TEST_F(KeyBindTest, RegisteringAgainReplacesTheBind) {
  int first = 0;
  int second = 0;
  RegisterBind("bind_other", "F9", "Other", [&] { ++first; });
  RegisterBind("bind_other", "F10", "Other", [&] { ++second; });
  EXPECT_FALSE(Press(SDLK_F9));
  EXPECT_TRUE(Press(SDLK_F10));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  ASSERT_EQ(ListBinds().size(), 1u);
}

TEST_F(KeyBindTest, TheFlagOfTheBindsNameChoosesAndChangesItsKey) {
  int runs = 0;
  ASSERT_TRUE(cvar::SetFlag("bind_test", "F6", cvar::Source::kCommandLine));
  RegisterBind("bind_test", "F5", "Test bind", [&] { ++runs; });
  EXPECT_FALSE(Press(SDLK_F5)) << "the flag's key, not the default";
  EXPECT_TRUE(Press(SDLK_F6));

  ASSERT_TRUE(cvar::SetFlag("bind_test", "F8", cvar::Source::kCommandLine));
  EXPECT_FALSE(Press(SDLK_F6));
  EXPECT_TRUE(Press(SDLK_F8)) << "rebound when the flag changed";

  ASSERT_TRUE(cvar::SetFlag("bind_test", "Bogus", cvar::Source::kCommandLine));
  EXPECT_TRUE(Press(SDLK_F5)) << "a name of no key falls back to the default";

  ASSERT_TRUE(cvar::SetFlag("bind_test", "", cvar::Source::kCommandLine));
  EXPECT_FALSE(Press(SDLK_F5)) << "empty leaves the bind without a key";
  EXPECT_EQ(runs, 3);
}

TEST_F(KeyBindTest, AnActionMayDropItsOwnBind) {
  int runs = 0;
  RegisterBind("bind_other", "F9", "Other", [&] {
    ++runs;
    UnregisterBind("bind_other");
  });
  EXPECT_TRUE(Press(SDLK_F9));
  EXPECT_FALSE(Press(SDLK_F9));
  EXPECT_EQ(runs, 1);
}

TEST_F(KeyBindTest, AHoldBindHearsItsKeyGoDownAndComeUp) {
  std::vector<bool> told;
  ASSERT_TRUE(Hold("bind_hold_other", "W", told));
  EXPECT_FALSE(Press(SDLK_s)) << "another key";
  EXPECT_TRUE(Press(SDLK_w));
  EXPECT_TRUE(Press(SDLK_w, true, true)) << "a repeat is the bind's key, and changes nothing";
  EXPECT_TRUE(Press(SDLK_w, false));
  EXPECT_TRUE(Press(SDLK_w, false)) << "a second key-up changes nothing";
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST_F(KeyBindTest, HoldBindsLetGoOfAKeyTheyCanNoLongerHearComeUp) {
  std::vector<bool> held;
  std::vector<bool> other;
  ASSERT_TRUE(Hold("bind_hold_test", "Space", held));
  ASSERT_TRUE(Hold("bind_hold_other", "W", other));
  ASSERT_TRUE(Press(SDLK_SPACE));
  ASSERT_TRUE(Press(SDLK_w));

  // The window lost the keyboard: every held key is let go of, once.
  ReleaseHeldBinds();
  ReleaseHeldBinds();
  EXPECT_EQ(held, (std::vector<bool>{true, false}));
  EXPECT_EQ(other, (std::vector<bool>{true, false}));
  EXPECT_TRUE(Press(SDLK_SPACE, false));
  EXPECT_EQ(held.size(), 2u) << "the late key-up of a released key tells nothing";

  // The key changes while it is down: the old key is let go of, and its
  // key-up no longer reaches the bind.
  ASSERT_TRUE(Press(SDLK_SPACE));
  ASSERT_TRUE(cvar::SetFlag("bind_hold_test", "G"));
  EXPECT_EQ(held, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(Press(SDLK_SPACE, false));
  EXPECT_TRUE(Press(SDLK_g));
  EXPECT_EQ(held.back(), true);

  // Dropped while down: let go of.
  UnregisterBind("bind_hold_test");
  EXPECT_EQ(held, (std::vector<bool>{true, false, true, false, true, false}));
  EXPECT_FALSE(Press(SDLK_g, false));
}

TEST_F(KeyBindTest, OneKeyMayHoldSeveralControlsAndNeverBothKinds) {
  std::vector<bool> a;
  std::vector<bool> b;
  ASSERT_TRUE(Hold("bind_hold_test", "Space", a));
  ASSERT_TRUE(Hold("bind_hold_other", "Space", b));
  EXPECT_TRUE(Press(SDLK_SPACE));
  EXPECT_EQ(a, std::vector<bool>{true});
  EXPECT_EQ(b, std::vector<bool>{true});

  int runs = 0;
  std::string clash;
  EXPECT_FALSE(RegisterBind(
      "bind_other", "Space", "Other", [&] { ++runs; }, &clash));
  EXPECT_EQ(clash, "bind_hold_other");
  EXPECT_EQ(ListBinds().size(), 2u) << "nothing registered";
  EXPECT_TRUE(Press(SDLK_SPACE, false));
  EXPECT_EQ(runs, 0);

  // The other way round, and through the key the flag gives.
  ASSERT_TRUE(RegisterBind("bind_other", "F9", "Other", [&] { ++runs; }));
  std::vector<bool> c;
  ASSERT_TRUE(cvar::SetFlag("bind_test", "F9"));
  clash.clear();
  EXPECT_FALSE(Hold("bind_test", "F5", c, &clash)) << "the flag's key is checked, not the default";
  EXPECT_EQ(clash, "bind_other");
  ASSERT_TRUE(cvar::SetFlag("bind_test", "F10"));
  EXPECT_TRUE(Hold("bind_test", "F5", c));

  // A plain flag (no key flag) set to the other kind's key: the bind keeps
  // its key.
  ASSERT_TRUE(cvar::SetFlag("bind_test", "F9"));
  EXPECT_TRUE(Press(SDLK_F9));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(c.empty());
  EXPECT_TRUE(Press(SDLK_F10));
  EXPECT_TRUE(Press(SDLK_F10, false));
  EXPECT_EQ(c, (std::vector<bool>{true, false}));
}

// A key flag refuses a key that a bind of the other kind has, whichever
// kind the flag is of; the flag and the bind keep what they had.
TEST_F(KeyBindTest, AKeyFlagRefusesTheOtherKindsKeys) {
  int runs = 0;
  std::vector<bool> told;
  ASSERT_TRUE(RegisterBind("bind_press_test", "F6", "Press", [&] { ++runs; }));
  ASSERT_TRUE(Hold("bind_hold_test", "Space", told));
  ASSERT_TRUE(RegisterBind("bind_other", "F9", "Other", [&] { ++runs; }));
  struct Row {
    const char* flag;
    const char* text;
    bool taken;
    const char* value_after;
  };
  const Row rows[] = {
      {"bind_hold_test", "F6", false, "Space"},  // the press bind's key
      {"bind_hold_test", "f9", false, "Space"},  // any spelling of it
      {"bind_press_test", "Space", false, "F6"},
      {"bind_press_test", "F9", true, "F9"},  // two press binds: the first one runs, as before
      {"bind_press_test", "F6", true, "F6"},
      {"bind_hold_test", "Enter", true, "Enter"},
      {"bind_hold_test", "", true, ""},             // no key clashes with nothing
      {"bind_press_test", "Bogus", true, "Bogus"},  // falls back to F6, free
      {"bind_hold_test", "Space", true, "Space"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(cvar::SetFlag(r.flag, r.text), r.taken) << r.flag << " = '" << r.text << "'";
    EXPECT_EQ(cvar::GetFlag(r.flag).value_or("?"), r.value_after) << r.flag << " = '" << r.text << "'";
  }
  EXPECT_TRUE(Press(SDLK_SPACE));
  EXPECT_EQ(told, std::vector<bool>{true});
  EXPECT_TRUE(Press(SDLK_F6));
  EXPECT_EQ(runs, 1);

  // A flag whose bind is not registered is still checked against those
  // that are; once the other kind's bind is gone, the key is free.
  UnregisterBind("bind_hold_test");
  EXPECT_TRUE(cvar::SetFlag("bind_press_test", "Space"));
  EXPECT_FALSE(cvar::SetFlag("bind_hold_test", "Space")) << "the press bind has Space now";
}

}  // namespace
}  // namespace tol::ui
