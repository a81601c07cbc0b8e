#include "kit/host/ui/key_binds.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "kit/host/cvar.h"

namespace tol::ui {
namespace {

cvar::Flag<std::string> bind_test_flag("bind_test", "F5", "Test bind", "Key binds");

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
    UnregisterBind("bind_test");
    UnregisterBind("bind_other");
    cvar::ResetForTesting();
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

}  // namespace
}  // namespace tol::ui
