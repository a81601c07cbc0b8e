#include "port/game/core/memory/heap_links.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace {

struct LineCase {
  bool used;
  u32 address;
  u32 size;
};

// The hand-written block lines read exactly as the formatted ones do, at
// the edges of every field: a size wider than its nine columns, the largest
// words, zero.
TEST(BlockReportLineTest, ReadsAsTheFormattedLine) {
  const LineCase cases[] = {
      {true, 0, 0},
      {false, 0x82000040, 32},
      {true, 0xFFFFFFFF, 999999999},
      {false, 0x0000ABCD, 1000000000},
      {true, 0x12345678, 0xFFFFFFFF},
      {false, 0xDEADBEEF, 7},
  };
  const u32 serials[] = {0, 1, 4095, 0xFFFFFFFF};
  for (const LineCase& c : cases) {
    const char* word = c.used ? "used" : "free";
    char line[kReportLineSize];
    EXPECT_EQ(std::string(BlockReportLine(line, c.used, c.address, c.size)),
              fmt::format("{} {:08X} {:>9} bytes", word, c.address, c.size));
    for (u32 serial : serials) {
      EXPECT_EQ(std::string(BlockReportLine(line, c.used, c.address, c.size, serial)),
                fmt::format("{} {:08X} {:>9} bytes serial {}", word, c.address, c.size, serial));
    }
  }
}

}  // namespace
