// The overlay dialogs drawn in real frames of the drawer.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>
#include <imgui_internal.h>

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

// The settings tests reach this flag by its name, and its category "Test" is the [Test] table it
// is saved under.
cvar::Flag<s32> dialog_test_number("dialog_test_number", 3, "A number for the settings test", "Test");

// Makes a sink already filled through a real logger. Records 0, 3, 6 and so on are warnings and
// the rest debug, and the pattern "%v" keeps just the message text. The logger ends with this
// function while its records stay in the sink.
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
  // One record more than the ring holds, so record 0, itself a warning, is overwritten. Of the 683
  // multiples of 3 from 0 to 2046, 682 are left.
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

// Runs a check inside the drawer's frame, where the font measures text.
class ProbeDialog final : public ImGuiDialog {
 public:
  ProbeDialog(ImGuiDrawer* drawer, std::function<void()> probe) : ImGuiDialog(drawer), probe_(std::move(probe)) {}
  void Draw(ImGuiIO&) override { probe_(); }

 private:
  std::function<void()> probe_;
};

// Texts wider than the window are cut at its edge with "...", never inside
// a character; what fits is left whole.
TEST_F(DrawerTest, TextsWiderThanTheirWindowAreCutWithAnEllipsis) {
  // Counted so that the test fails if the probe was never drawn and its checks never ran.
  int checked = 0;
  ProbeDialog probe(drawer_.get(), [&] {
    const float a = ImGui::CalcTextSize("a").x;
    const float dots = ImGui::CalcTextSize("...").x;
    const std::string long_line(200, 'a');
    // In the two-byte row the width leaves room for four letters and one more pixel, so the next
    // character does not fit and the cut must fall before its first byte. The literal is split
    // because the letters after \xA9 would otherwise be read as more hex digits.
    const struct {
      const char* name;
      std::string text;
      float width;
      std::string expected;
    } rows[] = {
        {"fits", "short", ImGui::CalcTextSize("short").x, "short"},
        {"cut", long_line, dots + 10 * a, std::string(10, 'a') + "..."},
        {"cut before a two-byte character",
         "aaaa\xC3\xA9\xC3\xA9\xC3\xA9"
         "aaaa",
         dots + 4 * a + 1.0f, "aaaa..."},
        {"only room for the dots", long_line, dots, "..."},
        {"narrower than the dots", long_line, 1.0f, "..."},
        {"empty", "", 0.0f, ""},
    };
    for (const auto& row : rows) {
      const std::string fitted = FitWithEllipsis(row.text, row.width);
      EXPECT_EQ(fitted, row.expected) << row.name;
      // A width below that of the dots cannot be kept to, since the dots are still given.
      if (row.width >= dots) {
        EXPECT_LE(ImGui::CalcTextSize(fitted.c_str()).x, row.width) << row.name << ": within the edge";
      }
      ++checked;
    }
  });
  Frame();
  EXPECT_EQ(checked, 6);
}

// The console's long lines and the settings' long path stay inside their
// windows: what they lay out is no wider than the window shows (cut there,
// or wrapped), so nothing runs on unseen past the edge.
TEST_F(DrawerTest, TheConsoleAndTheSettingsKeepLongTextsInsideTheirWindows) {
  auto sink = std::make_shared<LogCaptureSink>();
  sink->set_pattern("%v");
  auto logger = std::make_shared<spdlog::logger>("long_lines", sink);
  logger->warn("{}", std::string(600, 'x'));
  ConsoleDialog console(drawer_.get(), sink);
  SettingsDialog settings(drawer_.get(), std::filesystem::path("/a/very") / std::string(300, 'd') / "orvendrake.toml");
  settings.Apply("dialog_test_number", std::string(300, '9'));
  // ImGui works out a window's content size in Begin from the frame before, so a single frame
  // would leave nothing to measure.
  for (int i = 0; i < 3; ++i) {
    Frame();
  }
  // The window lookup below searches ImGui's current context, which must be the drawer's.
  ImGui::SetCurrentContext(drawer_->context());
  const struct {
    const char* window;
    bool child;  // the lines are in the window's child
  } rows[] = {{"Console", true}, {"Settings", false}};
  for (const auto& row : rows) {
    ImGuiWindow* window = ImGui::FindWindowByName(row.window);
    ASSERT_NE(window, nullptr) << row.window;
    if (row.child) {
      ASSERT_FALSE(window->DC.ChildWindows.empty()) << row.window;
      // The console's lines are laid out in its child, so the outer window's content size would
      // say nothing about them.
      window = window->DC.ChildWindows[0];
    }
    EXPECT_LE(window->ContentSize.x, window->InnerRect.GetWidth()) << row.window << ": laid out past the edge";
  }
}

// Reads in binary so that the comparison is byte for byte. A file that cannot be opened gives an
// empty string.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A change made in the overlay holds at the next start: it is in the file.
TEST_F(DrawerTest, SettingsChangeFlagsSaveThemAndSayWhenATextIsRefused) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("settings_dialog_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::path config = dir / "orvendrake.toml";
  // The stream closes at the end of the statement, so the file is complete before the dialog reads
  // or changes it.
  std::ofstream(config) << "# my settings\n[Test]\n";
  SettingsDialog settings(drawer_.get(), config);
  Frame();
  EXPECT_TRUE(settings.Apply("dialog_test_number", "12"));
  EXPECT_EQ(dialog_test_number.value(), 12);
  EXPECT_EQ(settings.status(), "dialog_test_number = 12, saved");
  // The comment line survives and the new key lands under the existing table, so saving edits the
  // file rather than writing it afresh.
  EXPECT_EQ(FileText(config), "# my settings\n[Test]\ndialog_test_number = 12\n");

  // A text that is no number must leave three things as they were: the flag's value, the file, and
  // the earlier result in both.
  EXPECT_FALSE(settings.Apply("dialog_test_number", "twelve"));
  EXPECT_EQ(dialog_test_number.value(), 12);
  EXPECT_EQ(settings.status(), "dialog_test_number: 'twelve' was not taken");
  EXPECT_EQ(FileText(config), "# my settings\n[Test]\ndialog_test_number = 12\n") << "a refused text is not saved";
  EXPECT_FALSE(settings.Apply("no_such_flag", "1"));
  Frame();

  // The reset comes before the load so that the 12 checked next is the file's and not what Apply
  // left behind.
  cvar::ResetForTesting();
  ASSERT_TRUE(cvar::LoadConfig(config));
  EXPECT_EQ(dialog_test_number.value(), 12) << "the next start reads it";
  std::filesystem::remove_all(dir);
}

TEST_F(DrawerTest, SettingsThatCannotBeSavedStillApplyForThisRun) {
  SettingsDialog settings(drawer_.get(), "/nonexistent/folder/orvendrake.toml");
  // Apply answers whether the flag took the text, not whether it was saved; the status tells of
  // the failed save.
  EXPECT_TRUE(settings.Apply("dialog_test_number", "7"));
  EXPECT_EQ(dialog_test_number.value(), 7);
  // rfind with position 0 tests for a prefix, as the rest of the message is left open.
  EXPECT_EQ(settings.status().rfind("dialog_test_number = 7 for this run; not saved: cannot create", 0), 0u)
      << settings.status();
  Frame();
}

TEST_F(DrawerTest, DebugOverlayDrawsWithAndWithoutStatistics) {
  // A null provider becomes an empty function, which the overlay must draw around.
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
  // Checked here because the first overlay still exists at the last Frame below, which asks its
  // lister once more.
  EXPECT_EQ(asked, 2);
  AchievementsOverlayDialog empty(drawer_.get(), nullptr, nullptr, nullptr);
  EXPECT_TRUE(empty.Entries().empty()) << "no lister: \"No achievements\"";
  Frame();
}

TEST_F(DrawerTest, ToastShowsEachNoticeForItsTimeInTurn) {
  // The test owns the clock, so no real time passes. It starts at 0, which must count as a valid
  // start time and not as "not started".
  s64 now = 0;
  AchievementToastDialog toast(drawer_.get(), nullptr, nullptr, [&] { return now; });
  Frame();
  toast.Notify({"First", "One"});
  toast.Notify({"Second", ""});
  Frame();  // the first starts showing
  // At 3.9 s the first notice is still within its 4 s, so both are pending.
  now += 3'900'000'000;
  Frame();
  EXPECT_EQ(toast.pending(), 2u);
  now += 200'000'000;
  Frame();
  EXPECT_EQ(toast.pending(), 1u) << "the first went after its time";
  // This frame starts the second notice at 4.1 s. Without it the time would begin at the Frame
  // after the next step, and the notice would still be pending at the end.
  Frame();
  // Now 8.1 s, exactly 4 s after the second one's start: the limit itself already ends a notice.
  now += 4'000'000'000;
  Frame();
  EXPECT_EQ(toast.pending(), 0u);
}

}  // namespace
}  // namespace tol::ui
