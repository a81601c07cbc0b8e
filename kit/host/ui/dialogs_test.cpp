// The overlay dialogs drawn in real frames of the drawer.
#include <gtest/gtest.h>

#include "kit/host/cvar.h"
#include "kit/host/logging.h"
#include "kit/host/ui/achievement_toast_dialog.h"
#include "kit/host/ui/achievements_overlay_dialog.h"
#include "kit/host/ui/console_dialog.h"
#include "kit/host/ui/debug_overlay_dialog.h"
#include "kit/host/ui/settings_dialog.h"
#include "kit/host/ui/ui_test_support.h"

namespace tol::ui {
namespace {

using testing::DrawerTest;

cvar::Flag<s32> dialog_test_number("dialog_test_number", 3, "A number for the settings test", "Test");

std::shared_ptr<LogCaptureSink> SinkWith(int records) {
  auto sink = std::make_shared<LogCaptureSink>();
  sink->set_pattern("%v");
  auto logger = std::make_shared<spdlog::logger>("console_test", sink);
  logger->set_level(spdlog::level::trace);
  for (int i = 0; i < records; ++i) {
    logger->log(i % 3 == 0 ? spdlog::level::warn : spdlog::level::debug, "record {}", i);
  }
  return sink;
}

TEST_F(DrawerTest, ConsoleShowsTheWrappedRingFilteredByLevel) {
  ConsoleDialog console(drawer_.get(), SinkWith(2049));
  auto all = console.VisibleEntries();
  ASSERT_EQ(all.size(), 2048u);
  Frame();
  console.set_min_level(spdlog::level::warn);
  auto warnings = console.VisibleEntries();
  EXPECT_EQ(warnings.size(), 682u) << "records 3, 6, ... 2046 of the kept 1 to 2048";
  Frame();
}

TEST_F(DrawerTest, ConsoleWithoutASinkStillDraws) {
  ConsoleDialog console(drawer_.get(), nullptr);
  EXPECT_TRUE(console.VisibleEntries().empty());
  Frame();
}

TEST_F(DrawerTest, SettingsChangeFlagsAndSayWhenATextIsRefused) {
  SettingsDialog settings(drawer_.get(), "/somewhere/orvendrake.toml");
  Frame();
  EXPECT_TRUE(settings.Apply("dialog_test_number", "12"));
  EXPECT_EQ(dialog_test_number.value(), 12);
  EXPECT_EQ(settings.status(), "dialog_test_number = 12");
  EXPECT_FALSE(settings.Apply("dialog_test_number", "twelve"));
  EXPECT_EQ(dialog_test_number.value(), 12);
  EXPECT_EQ(settings.status(), "dialog_test_number: 'twelve' was not taken");
  EXPECT_FALSE(settings.Apply("no_such_flag", "1"));
  Frame();
}

TEST_F(DrawerTest, DebugOverlayDrawsWithAndWithoutStatistics) {
  DebugOverlayDialog overlay(drawer_.get(), nullptr);
  Frame();
  int asked = 0;
  overlay.SetFrameStatsProvider([&] {
    ++asked;
    return FrameStats{59.9, 16.7, 1234};
  });
  Frame();
  EXPECT_EQ(asked, 1) << "asked once per frame";
}

TEST_F(DrawerTest, AchievementsOverlayAsksItsListerEachFrame) {
  int asked = 0;
  AchievementsOverlayDialog overlay(drawer_.get(), nullptr, nullptr, nullptr, [&] {
    ++asked;
    return std::vector<AchievementInfo>{{1, "First", "Do it", true}, {2, "Second", "", false}};
  });
  Frame();
  Frame();
  EXPECT_EQ(asked, 2);
  AchievementsOverlayDialog empty(drawer_.get(), nullptr, nullptr, nullptr);
  EXPECT_TRUE(empty.Entries().empty()) << "no lister: \"No achievements\"";
  Frame();
}

TEST_F(DrawerTest, ToastShowsEachNoticeForItsTimeInTurn) {
  s64 now = 0;
  AchievementToastDialog toast(drawer_.get(), nullptr, nullptr, [&] { return now; });
  Frame();
  toast.Notify({"First", "One"});
  toast.Notify({"Second", ""});
  Frame();  // the first starts showing
  now += 3'900'000'000;
  Frame();
  EXPECT_EQ(toast.pending(), 2u);
  now += 200'000'000;
  Frame();
  EXPECT_EQ(toast.pending(), 1u) << "the first went after its time";
  Frame();
  now += 4'000'000'000;
  Frame();
  EXPECT_EQ(toast.pending(), 0u);
}

}  // namespace
}  // namespace tol::ui
