/*
 * Calls _wassert with wide texts placed in guest memory and reads the captured log for its two
 * traps, the report first and the type-22 trap after it. It also checks that the call returns with
 * the stack pointer and the argument registers as they were.
 */
#include "port/generated/default/guest_assert.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ScopedLogCapture;

class GuestAssertTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // ppc_trap writes a service trap's text only when this category logs at debug level. At info
    // the first expected message would be missing.
    tol::SetCategoryLevel("cpu", spdlog::level::trace);
  }
  void TearDown() override {
    tol::SetCategoryLevel("cpu", spdlog::level::info);
    GuestTest::TearDown();
  }
  // A wide text of the image: big-endian UTF-16 with its zero.
  u32 Wide(const std::u16string& text) {
    const u32 address = image_.Reserve(2 * static_cast<u32>(text.size()) + 2, 2);
    // Runs one past the last character to store the zero, which the extra 2 bytes above make room
    // for.
    for (u32 i = 0; i <= text.size(); ++i) Store<u16>(address + 2 * i, i < text.size() ? text[i] : 0);
    return address;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(GuestAssertTest, TheReportGoesThroughTheServiceTrapThenTheAssertionTrapAndReturns) {
  struct Row {
    std::u16string expression;
    std::u16string file;
    u32 line;
    std::string report;
  };
  // In the last row the 18-character prefix leaves room for 521 of the 600 letters, so the file
  // and line are cut away entirely.
  const Row rows[] = {
      {u"id < 74", u"vs_gen.cpp", 412, "Assertion failed: id < 74, file vs_gen.cpp, line 412"},
      {u"caf\u00E9", u"", 0, "Assertion failed: caf?, file , line 0"},
      // Texts past the buffer are cut to its 539 characters.
      {std::u16string(600, u'x'), u"f", 1,
       ("Assertion failed: " + std::string(600, 'x')).substr(0, kAssertionReportSize - 1)},
  };
  for (const Row& row : rows) {
    ScopedLogCapture capture;
    // Markers for the two registers that _wassert borrows to pass the text's address and length.
    context().r[3].u64 = 0x1111;
    context().r[4].u64 = 0x2222;
    const u64 r1 = context().r[1].u64;
    _wassert(Wide(row.expression), Wide(row.file), row.line);
    const std::vector<std::string> messages = capture.Messages();
    ASSERT_EQ(messages.size(), 2u) << row.report;
    EXPECT_EQ(messages[0], "(service trap) " + row.report);
    EXPECT_EQ(messages[1], "tw/td trap hit (type 22)");
    EXPECT_EQ(context().r[1].u64, r1) << "the stack is given back";
    EXPECT_EQ(context().r[3].u64, 0x1111u);
    EXPECT_EQ(context().r[4].u64, 0x2222u);
  }
  EXPECT_NE(tol::runtime::LookupFunction(0x823B5EE0), nullptr) << "reached by its guest address";
}

}  // namespace
