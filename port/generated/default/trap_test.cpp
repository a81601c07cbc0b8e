/*
 * Drives ppc_trap directly: each test puts a text address in r3 and a length in r4, passes a trap
 * type, and compares the lines that ScopedLogCapture collected. The log level of the "cpu"
 * category is shared by the tests, so the fixture sets it before each one and puts it back
 * afterwards. The last tests reach the trap through GuestCheck and check the fatal path, where the
 * process ends.
 */
#include <gtest/gtest.h>

#include "port/generated/default/orvendrake_pch.h"
#include "testing/guest_test.h"

namespace {

using orv::testing::ScopedLogCapture;

class TrapTest : public orv::testing::GuestTest {
 protected:
  // Trace lets the debug lines of types 20 and 26 through; at info they would be filtered and the
  // captures would stay empty.
  void SetUp() override {
    GuestTest::SetUp();
    tol::SetCategoryLevel("cpu", spdlog::level::trace);
  }
  void TearDown() override {
    tol::SetCategoryLevel("cpu", spdlog::level::info);
    GuestTest::TearDown();
  }
};

TEST_F(TrapTest, EachTrapTypeLogsItsLineAndReturns) {
  tol::memory::Write(0x40000000, "hello", 5);
  struct Row {
    u16 type;
    const char* message;  // empty: nothing is logged
    spdlog::level::level_enum level;
  };
  const Row rows[] = {
      {0, "tw/td trap hit (type 0)", spdlog::level::warn},
      {22, "tw/td trap hit (type 22)", spdlog::level::warn},
      {20, "(service trap) hello", spdlog::level::debug},
      {26, "(service trap) hello", spdlog::level::debug},
      {25, "", spdlog::level::off},
      {7, "Unknown trap type 7", spdlog::level::warn},
  };
  for (const Row& row : rows) {
    // A new capture for each row, so the message count below belongs to this trap type alone.
    ScopedLogCapture capture;
    context().r[3].u64 = 0x40000000;
    context().r[4].u64 = 5;
    ppc_trap(context(), tol::memory::Base(), row.type);
    auto messages = capture.Messages();
    // Type 25 stays silent, so the row ends here, before messages[0] and Levels()[0] are read.
    if (row.message[0] == '\0') {
      EXPECT_TRUE(messages.empty()) << "type " << row.type;
      continue;
    }
    // ASSERT stops the test, since the indexing below needs one entry.
    ASSERT_EQ(messages.size(), 1u) << "type " << row.type;
    EXPECT_EQ(messages[0], row.message);
    EXPECT_EQ(capture.Levels()[0], row.level) << "type " << row.type;
  }
}

TEST_F(TrapTest, LevelsAboveTheTrapsFilterThemOut) {
  tol::SetCategoryLevel("cpu", spdlog::level::err);
  ScopedLogCapture capture;
  ppc_trap(context(), tol::memory::Base(), 22);
  ppc_trap(context(), tol::memory::Base(), 99);
  tol::SetCategoryLevel("cpu", spdlog::level::info);
  ppc_trap(context(), tol::memory::Base(), 20);  // debug: filtered at info
  EXPECT_TRUE(capture.Messages().empty());
}

TEST_F(TrapTest, ServiceTrapLengthIsTheLow16BitsOfR4) {
  tol::memory::Write(0x40000000, "abcdefgh", 8);
  ScopedLogCapture capture;
  context().r[3].u64 = 0x40000000;
  // 0x10005 & 0xFFFF is 5, so five of the eight bytes are logged.
  context().r[4].u64 = 0x10005;
  ppc_trap(context(), tol::memory::Base(), 20);
  EXPECT_EQ(capture.Messages().at(0), "(service trap) abcde");
}

TEST_F(TrapTest, ServiceTrapTextAboveTheHighRangeIsRead4096BytesFurther) {
  // The plain sum of base and address holds other bytes than the shifted view.
  std::memcpy(tol::memory::Base() + 0xE0000000ull, "wrong", 5);
  std::memcpy(tol::memory::Base() + 0xE0001000ull, "right", 5);
  ScopedLogCapture capture;
  context().r[3].u64 = 0xE0000000;
  context().r[4].u64 = 5;
  ppc_trap(context(), tol::memory::Base(), 26);
  EXPECT_EQ(capture.Messages().at(0), "(service trap) right");
}

TEST_F(TrapTest, ServiceTrapTextIsEscapedAndKeptInsideGuestMemory) {
  // Four bytes: the newline and 0x1B each become four characters such as \x0A, while the letters
  // pass unchanged.
  tol::memory::Write(0x40000000, "a\nb\x1b", 4);
  // A text at the very top of the address space with a length past its end.
  std::memcpy(tol::memory::TranslateRaw(0xFFFFFFFE), "zz", 2);
  ScopedLogCapture capture;
  context().r[3].u64 = 0x40000000;
  context().r[4].u64 = 4;
  ppc_trap(context(), tol::memory::Base(), 20);
  context().r[3].u64 = 0xFFFFFFFE;
  context().r[4].u64 = 0xFFFF;
  ppc_trap(context(), tol::memory::Base(), 20);
  auto messages = capture.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "(service trap) a\\x0Ab\\x1B");
  // 17 is the 15 characters of "(service trap) " plus the two of "zz"; the bytes after them are
  // not fixed, so only the total size is bounded.
  EXPECT_EQ(messages[1].substr(0, 17), "(service trap) zz");
  // Clamped at the end of the address space: 0xF002 bytes, each at most 4 characters.
  EXPECT_LE(messages[1].size(), 15u + 4u * 0xF002u);
}

TEST_F(TrapTest, GameAssertionIsTrapType22AndContinues) {
  ScopedLogCapture capture;
  EXPECT_FALSE(GuestCheck(1 + 1 == 3));
  EXPECT_TRUE(GuestCheck(true));
  // One line for two checks: the failed one traps and returns false, and the true one logs
  // nothing.
  EXPECT_EQ(capture.Messages(), (std::vector<std::string>{"tw/td trap hit (type 22)"}));
}

TEST_F(TrapTest, UnresolvedTargetEndsTheProcessAfterLogging) {
  // The threadsafe style starts the test binary afresh for the dying child instead of continuing
  // from a bare fork, which matters when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(ReportUnresolvedTarget(false, 0x82110000, 0x82440000),
               "\\[FATAL\\] Unresolved branch from 0x82110000 to 0x82440000");
  EXPECT_DEATH(GuestCall<void>(0x82450000), "\\[FATAL\\] Unresolved call from 0x00000000 to 0x82450000");
}

}  // namespace
