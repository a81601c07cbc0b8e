/*
 * Checks the capture sink through a real spdlog logger: the wrap of the ring, the stored fields
 * and the effect of the logger's level. Tests hold ring_lock while they read, as the sink asks of
 * its readers.
 */
#include "kit/host/log_capture_sink.h"

#include <gtest/gtest.h>
#include <spdlog/logger.h>

namespace {

struct Fixture {
  std::shared_ptr<LogCaptureSink> sink = std::make_shared<LogCaptureSink>();
  spdlog::logger logger{"capture", sink};
  // A logger starts at info; trace lets the tests decide what is dropped.
  Fixture() { logger.set_level(spdlog::level::trace); }
};

// Record 2049 lands in slot 0, where record 1 was. That leaves next at 1 and count at 2048, while
// total goes on to 2049.
TEST(LogCaptureSinkTest, KeepsTheLast2048RecordsOnceFull) {
  Fixture f;
  f.sink->set_pattern("%v");
  for (int i = 1; i <= 2049; ++i) {
    f.logger.info("record {}", i);
  }
  std::lock_guard guard(f.sink->ring_lock);
  EXPECT_EQ(f.sink->count, 2048u);
  EXPECT_EQ(f.sink->total, 2049u);
  EXPECT_EQ(f.sink->Oldest(0).message, "record 2") << "the first record was overwritten";
  EXPECT_EQ(f.sink->Recent(0).message, "record 2049");
  EXPECT_EQ(f.sink->next, 1u);
}

TEST(LogCaptureSinkTest, StoresLevelTextAndTrimmedLine) {
  struct Row {
    const char* name;
    const char* pattern;
    const char* expected_line;
  };
  // The formatter's own end of line is "\n"; patterns add more breaks.
  const Row rows[] = {
      {"plain", "<%v>", "<text>"},
      {"two CRLF pairs", "<%v>\r\n\r\n", "<text>"},
      {"only line breaks", "\r\n", ""},
  };
  for (const Row& row : rows) {
    Fixture f;
    f.sink->set_pattern(row.pattern);
    f.logger.warn("text");
    // Declared after the fixture, the guard is destroyed first and unlocks the mutex while the
    // sink still exists.
    std::lock_guard guard(f.sink->ring_lock);
    ASSERT_EQ(f.sink->count, 1u) << row.name;
    EXPECT_EQ(f.sink->Recent(0).line, row.expected_line) << row.name;
    EXPECT_EQ(f.sink->Recent(0).message, "text") << row.name;
    EXPECT_EQ(f.sink->Recent(0).level, spdlog::level::warn) << row.name;
  }
}

TEST(LogCaptureSinkTest, FilteredRecordsAreNotCaptured) {
  Fixture f;
  f.logger.set_level(spdlog::level::warn);
  f.logger.info("dropped");
  std::lock_guard guard(f.sink->ring_lock);
  EXPECT_EQ(f.sink->total, 0u);
  // The entry still has its default level.
  EXPECT_EQ(f.sink->entries[0].level, spdlog::level::info);
}

}  // namespace
