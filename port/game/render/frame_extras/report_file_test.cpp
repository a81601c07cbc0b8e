// The report's formatting and its buffered file writer, written through the
// run time's streams into a temporary user-data folder.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "port/game/render/frame_extras/report_file.h"
#include "port/game/render/frame_extras/report_format.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedFileRoots;

// Copies the guest text up to its terminator, so a later call that reuses the memory does not
// change the result.
std::string Text(u32 address) { return Translate<const char>(address); }

class ReportFormatTest : public orv::testing::GuestTest {};

// The cases sit on both sides of the first comma and check that a minus sign does not count as a
// digit: -123456 must not become \"-,123,456\".
TEST_F(ReportFormatTest, NumbersGetACommaBetweenGroupsOfThree) {
  struct Case {
    u32 value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {4294967295u, "-1"},  // the game's integer format is signed
      {static_cast<u32>(-123456), "-123,456"},
      {static_cast<u32>(-1234), "-1,234"},
      {0x80000000u, "-2,147,483,648"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(FormatWithThousands(c.value)), c.text) << c.value;
  }
}

// The slots are shared by all calls, so this test compares addresses relative to its own first
// call and does not assume which slot that was.
TEST_F(ReportFormatTest, NumberTextsStayValidForFourCallsAndTheFifthReusesTheFirstSlot) {
  const u32 first = FormatWithThousands(1);
  const u32 second = FormatWithThousands(22);
  FormatWithThousands(333);
  FormatWithThousands(4444);
  EXPECT_EQ(Text(first), "1");
  EXPECT_EQ(Text(second), "22");
  const u32 fifth = FormatWithThousands(55555);
  // Texts are aligned to the end of their slot. \"1\" starts 1 character before the terminator and
  // \"55,555\" starts 6 before it, so the same slot gives an address 5 lower.
  EXPECT_EQ(fifth, first - 5) << "the fifth call writes the first slot again, from its end";
  EXPECT_EQ(Text(fifth), "55,555");
  EXPECT_EQ(Text(second), "22");
}

// The formatted text \"n=42!\" has 5 characters, so size 6 is the smallest that holds it with its
// terminator. The same buffer serves every case, and the byte at the answered length must be 0
// each time.
TEST_F(ReportFormatTest, BoundedFormattingTruncatesAndAlwaysTerminates) {
  ImageBuilder image;
  const u32 buffer = image.Text("0123456789ABCDEF");
  struct Case {
    u32 size;
    u32 value;
    u32 answer;
    const char* text;
  };
  const Case cases[] = {
      {16, 42, 5, "n=42!"}, {6, 42, 5, "n=42!"},  // exactly fits
      {5, 42, 4, "n=42"},                         // one too long
      {3, 12345, 2, "n="},  {1, 7, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(FormatBounded(buffer, c.size, "n=%u!", c.value), c.answer);
    EXPECT_EQ(Text(buffer), c.text);
    EXPECT_EQ(Load<u8>(buffer + c.answer), 0u);
  }
  // The last case above left an empty text in the buffer, and size 0 must leave it that way.
  EXPECT_EQ(FormatBounded(buffer, 0, "n=%u!", 1u), 0u) << "no room, nothing written";
  EXPECT_EQ(Text(buffer), "");

  const u32 bytes = image.Text("abcd");
  // Length 4 in a 4-byte buffer leaves no room for a terminator, so the last character is given up
  // for it. The second call has length 2 and must change nothing, which is why \"abc\" is still
  // there.
  EXPECT_EQ(TerminateTruncated(bytes, 4, 4), 3u);
  EXPECT_EQ(Text(bytes), "abc");
  EXPECT_EQ(TerminateTruncated(bytes, 4, 2), 2u);
  EXPECT_EQ(Text(bytes), "abc");
}

// Gives each test a constructed but closed file and its own folder. Tests call Open themselves, so
// they can also check what a closed file does.
class ReportFileTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    // Two zero words are the 8 bytes of a ReportFile, placed in guest memory because its address
    // must be translatable.
    file_ = Translate<ReportFile>(image_.Words({0, 0}));
    ReportFile::Construct(file_);
  }
  void TearDown() override {
    roots_.reset();
    GuestTest::TearDown();
  }
  void Open() { ASSERT_EQ(ReportFile::Open(file_, image_.Text("devkit:\\r.txt")), 1u); }
  // Closes before reading, because buffered text reaches the file only then. The binary mode keeps
  // 0 bytes and line ends as they were written.
  std::string Closed() {
    ReportFile::Close(file_);
    std::ifstream in(roots_->user() / "reports" / "r.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
  ReportFile* file_ = nullptr;
};

TEST_F(ReportFileTest, ABufferThatWouldFillIsWrittenOutBeforeTheNextText) {
  Open();
  ReportFile::WriteText(file_, image_.Text(std::string(4000, 'a')));
  EXPECT_EQ(ReportBufferCount(), 4000u);
  ReportFile::WriteText(file_, image_.Text(std::string(100, 'b')));
  // 4000 + 100 passes 4096, so the first text is flushed and only the second remains counted.
  EXPECT_EQ(ReportBufferCount(), 100u);
  // A raw write lands between the two only if the 4000 bytes went first.
  ReportFile::WriteCString(file_, image_.Text("|"));
  EXPECT_EQ(Closed(), std::string(4000, 'a') + std::string("|\0", 2) + std::string(100, 'b'));
  EXPECT_EQ(file_->stream, 0u);
  EXPECT_EQ(ReportBufferCount(), 0u);
}

TEST_F(ReportFileTest, ATextTooLongForTheBufferFollowsItStraightThrough) {
  Open();
  ReportFile::WriteText(file_, image_.Text("head "));
  ReportFile::WriteText(file_, image_.Text(std::string(5000, 'x')));
  // The long text forces \"head \" out and then bypasses the buffer, so nothing is left pending.
  // The number that follows is buffered and comes out on Close.
  EXPECT_EQ(ReportBufferCount(), 0u);
  ReportFile::WriteNumber(file_, static_cast<u32>(-12));
  EXPECT_EQ(Closed(), "head " + std::string(5000, 'x') + "-12");
}

TEST_F(ReportFileTest, RawWritesReachTheStreamBeforeBufferedText) {
  Open();
  ReportFile::WriteText(file_, image_.Text("abc"));
  ReportFile::WriteU32(file_, 0x11223344);
  ReportFile::WriteCString(file_, 0);
  // Four bytes of the number, low byte first, then the lone terminator of the null text, then
  // \"abc\", which waited in the buffer until Close: 8 bytes in all. The explicit length keeps the
  // 0 in the middle.
  EXPECT_EQ(Closed(), std::string("\x44\x33\x22\x11\0abc", 8));
}

TEST_F(ReportFileTest, NoTextAndNoStreamWriteNothing) {
  // Construct left the stream at 0, so each of these writers must return before it touches the
  // buffer or the stream.
  ReportFile::WriteText(file_, image_.Text("closed"));
  ReportFile::WriteNumber(file_, 5);
  ReportFile::WriteU32(file_, 5);
  ReportFile::WriteCString(file_, image_.Text("closed"));
  EXPECT_EQ(ReportBufferCount(), 0u) << "a closed stream takes nothing";
  ReportFile::Close(file_);
  Open();
  ReportFile::WriteText(file_, 0);
  EXPECT_EQ(ReportBufferCount(), 0u);
  ReportFile::WriteText(file_, image_.Text("kept"));
  EXPECT_EQ(Closed(), "kept");
  ReportFile::DestructBase(file_);
  EXPECT_EQ(file_->classTable, ReportFile::BaseClassTable());
  // A path that climbs out of its root with \"..\" must fail to open and leave the stream at 0.
  EXPECT_EQ(ReportFile::Open(file_, image_.Text("devkit:\\..\\r.txt")), 0u);
  EXPECT_EQ(file_->stream, 0u);
}

}  // namespace
