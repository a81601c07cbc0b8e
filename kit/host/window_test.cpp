/*
 * Checks how the window size flags become a logical size and which warnings are logged on the way.
 * A WarningCapture hooks a sink into the logging for as long as it lives, so a test counts just
 * the warnings from that span. The flags are global state, which is why the fixture resets them on
 * both sides of a test.
 */
#include "kit/host/window.h"

#include <gtest/gtest.h>

#include "kit/host/cvar.h"
#include "kit/host/log_capture_sink.h"
#include "kit/host/logging.h"

namespace {

namespace cvar = tol::cvar;

// The warnings logged while it lives.
class WarningCapture {
 public:
  WarningCapture() : sink_(std::make_shared<LogCaptureSink>()) { tol::AddSink(sink_); }
  ~WarningCapture() { tol::RemoveSink(sink_); }
  std::vector<std::string> Warnings() const {
    // The ring's lock is held for the whole walk, since other threads may log meanwhile; the
    // caller gets copies and needs no lock.
    std::lock_guard guard(sink_->ring_lock);
    std::vector<std::string> out;
    for (size_t i = 0; i < sink_->count; ++i) {
      if (sink_->Oldest(i).level == spdlog::level::warn) {
        out.push_back(sink_->Oldest(i).message);
      }
    }
    return out;
  }

 private:
  std::shared_ptr<LogCaptureSink> sink_;
};

class WindowSizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cvar::ResetForTesting();
    tol::GetKitLogCategory();  // the category exists before the capture
  }
  void TearDown() override { cvar::ResetForTesting(); }
};

// Each row sets the three size flags from their defaults; a size that is
// not taken leaves the default (0) in its place and says why.
TEST_F(WindowSizeTest, SizesOutsideTheLimitAreIgnoredWithAWarning) {
  struct Row {
    const char* name;
    const char* resolution;
    const char* width;
    const char* height;
    tol::u32 expected_width, expected_height;
    std::string warning;  // empty: none
  };
  const Row rows[] = {
      {"resolution", "1600x900", "0", "0", 1600, 900, ""},
      {"width and height over resolution", "1600x900", "800", "600", 800, 600, ""},
      {"largest size", "16384x16384", "0", "0", 16384, 16384, ""},
      {"resolution too wide", "16385x900", "0", "0", 0, 0,
       "resolution '16385x900' is not WIDTHxHEIGHT with both sizes from 0 to 16384; ignored"},
      {"resolution without a height", "1600", "0", "0", 0, 0, "resolution '1600' is not WIDTHxHEIGHT"},
      {"width too large", "", "20000", "0", 0, 0, "window_width '20000' is not a size from 1 to 16384; ignored"},
      {"negative height", "", "0", "-5", 0, 0, "window_height '-5' is not a size from 1 to 16384; ignored"},
      {"a refused width keeps the resolution's", "1600x900", "99999", "0", 1600, 900, "window_width '99999'"},
  };
  for (const Row& row : rows) {
    // SetUp runs once for the test, not once per row, so the loop resets the flags itself.
    cvar::ResetForTesting();
    ASSERT_TRUE(cvar::SetFlag("resolution", row.resolution)) << row.name;
    ASSERT_TRUE(cvar::SetFlag("window_width", row.width)) << row.name;
    ASSERT_TRUE(cvar::SetFlag("window_height", row.height)) << row.name;
    // Made inside the loop, so one row's warnings are not counted in the next.
    WarningCapture capture;
    tol::u32 width = 0;
    tol::u32 height = 0;
    tol::ui::Window::ResolveConfiguredLogicalSize(width, height);
    EXPECT_EQ(width, row.expected_width) << row.name;
    EXPECT_EQ(height, row.expected_height) << row.name;
    std::vector<std::string> warnings = capture.Warnings();
    if (row.warning.empty()) {
      // The message after << is built only when the check fails, so front() is not reached on an
      // empty list.
      EXPECT_TRUE(warnings.empty()) << row.name << ": " << warnings.front();
    } else {
      // A fatal check, because the next line indexes the first warning.
      ASSERT_EQ(warnings.size(), 1u) << row.name;
      // A part of the message is enough: "window_width '99999'" matches whatever follows it.
      EXPECT_NE(warnings[0].find(row.warning), std::string::npos) << row.name << ": " << warnings[0];
    }
  }
}

// The size is resolved on every change of any size flag: a refused text is
// reported when it is set, not again on each later resolution.
TEST_F(WindowSizeTest, ARefusedSizeIsReportedOncePerText) {
  WarningCapture capture;
  tol::u32 width = 0;
  tol::u32 height = 0;
  // 70000 is above the limit of 16384, yet setting the flag succeeds: the text is stored, and the
  // refusal shows only as a warning.
  ASSERT_TRUE(cvar::SetFlag("resolution", "70000x70000"));
  tol::ui::Window::ResolveConfiguredLogicalSize(width, height);
  tol::ui::Window::ResolveConfiguredLogicalSize(width, height);
  EXPECT_EQ(capture.Warnings().size(), 1u);
  // One digit differs and the size is still refused, so the count, kept since the start of the
  // test, goes from 1 to 2.
  ASSERT_TRUE(cvar::SetFlag("resolution", "70001x70000"));
  tol::ui::Window::ResolveConfiguredLogicalSize(width, height);
  EXPECT_EQ(capture.Warnings().size(), 2u) << "a new text is reported";
}

}  // namespace
