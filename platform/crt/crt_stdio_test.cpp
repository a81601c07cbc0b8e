#include "platform/crt/crt_stdio.h"

#include <gtest/gtest.h>

namespace {

TEST(CrtStdioTest, PrintfWritesTheTextToStandardOutput) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(crt::printf("node 3\n"), 7);
  EXPECT_EQ(crt::printf(""), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "node 3\n");
}

}  // namespace
