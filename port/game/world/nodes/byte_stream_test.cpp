/*
 * Exercises the byte stream on hand-built byte sequences, checking the returned values together
 * with the cursor, count and flag left behind. Reader tests fill the stream's fields directly over
 * image bytes and so bypass opening, while the opening tests build a framed file and go through
 * OpenFramed, which allocates a copy. Several outputs are pre-filled with a marker so that a
 * missing store or an overrun shows. Tests that watch memory compare a count taken before the call
 * with one taken after it.
 */
#include "port/game/world/nodes/byte_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/world/nodes/node_memory.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class ByteStreamTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The opening, string and freeing tests allocate guest memory, so the allocators are set up
    // before a test body runs.
    InitGlobalAllocators();
  }
  static u32 UsedBlocks() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s.usedBlocks;
  }
  // A stream over the given bytes.
  u32 Stream(const std::vector<u8>& bytes) {
    // An empty vector may have a null data pointer, so four reserved bytes stand in to give the
    // stream an address.
    u32 data = bytes.empty() ? image_.Reserve(4, 4) : image_.Bytes(bytes.data(), static_cast<u32>(bytes.size()));
    u32 stream = image_.Reserve(sizeof(ByteStream), 4);
    ByteStream& s = *Translate<ByteStream>(stream);
    // This is image data rather than a heap block, so the field has to be replaced before such a
    // stream goes to FreeBuffer.
    s.buffer = data;
    s.cursor = data;
    s.remaining = static_cast<u32>(bytes.size());
    s.failed = 0;
    return stream;
  }
  const ByteStream& At(u32 stream) { return *Translate<ByteStream>(stream); }

  ImageBuilder image_;
};

// Map files store their numbers least significant byte first.
TEST_F(ByteStreamTest, NumbersAreReadLittleEndian) {
  // The second number, 00 00 00 01, would come out as 1 if the bytes were not reversed. The ten
  // bytes are exactly 4 + 4 + 2, so the stream ends empty without having failed.
  u32 stream = Stream({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x34, 0x12});
  u32 out = image_.Words({0, 0, 0});
  EXPECT_EQ(ByteStream::ReadU32(stream, out), 1u);
  EXPECT_EQ(Load<u32>(out), 1u);
  EXPECT_EQ(ByteStream::ReadU32(stream, out + 4), 1u);
  EXPECT_EQ(Load<u32>(out + 4), 0x01000000u);
  EXPECT_EQ(ByteStream::ReadU16(stream, out + 8), 1u);
  EXPECT_EQ(Load<u16>(out + 8), 0x1234u);
  EXPECT_EQ(ByteStream::IsEmpty(stream), 1u);
  EXPECT_EQ(ByteStream::HasFailed(stream), 0u);
}

TEST_F(ByteStreamTest, AnArrayReversesEachElement) {
  // Reversal has to stay inside each element: reversing all eight bytes as one run would make the
  // first word 0x08070605. The ninth byte shows that the read stops after two elements.
  u32 stream = Stream({1, 2, 3, 4, 5, 6, 7, 8, 9});
  u32 out = image_.Words({0, 0});
  EXPECT_EQ(ByteStream::ReadU32Array(stream, out, 2), 1u);
  EXPECT_EQ(Load<u32>(out), 0x04030201u);
  EXPECT_EQ(Load<u32>(out + 4), 0x08070605u);
  EXPECT_EQ(At(stream).remaining, 1u);
  EXPECT_EQ(ByteStream::IsEmpty(stream), 0u);
}

TEST_F(ByteStreamTest, AShortReadZeroFillsFailsAndEmptiesTheStream) {
  struct Case {
    const char* name;
    u32 (*read)(u32 stream, u32 out);
  };
  const Case cases[] = {
      {"u32", [](u32 s, u32 o) { return ByteStream::ReadU32(s, o); }},
      {"array of two", [](u32 s, u32 o) { return ByteStream::ReadU32Array(s, o, 2); }},
  };
  for (const Case& c : cases) {
    // Three bytes are too few both for one number (4) and for the array (8).
    u32 stream = Stream({0xAA, 0xBB, 0xCC});
    // The third word lies just past the array's eight bytes and acts as a guard against an
    // oversized zero fill.
    u32 out = image_.Words({0xFFFFFFFF, 0xFFFFFFFF, 0x5A5A5A5A});
    EXPECT_EQ(c.read(stream, out), 0u) << c.name;
    EXPECT_EQ(Load<u32>(out), 0u) << c.name;
    EXPECT_EQ(ByteStream::HasFailed(stream), 1u) << c.name;
    EXPECT_EQ(ByteStream::IsEmpty(stream), 1u) << c.name;
    EXPECT_EQ(Load<u32>(out + 8), 0x5A5A5A5Au) << c.name << ": nothing past the destination";
  }
  // Once failed, a number read fails even with bytes left.
  u32 stream = Stream({1, 2, 3, 4, 5});
  // Five bytes would satisfy the read, so the refusal can come from the flag alone.
  Translate<ByteStream>(stream)->failed = 1;
  u32 out = image_.Words({7});
  EXPECT_EQ(ByteStream::ReadU32(stream, out), 0u);
  EXPECT_EQ(Load<u32>(out), 0u);
}

TEST_F(ByteStreamTest, ABoolIsOneForAnyNonZeroByteAndZeroAtTheEnd) {
  u32 stream = Stream({0x00, 0x7F});
  u32 out = image_.Reserve(4, 4);
  // 9 is neither possible answer, so a store that did not happen would show.
  Store<u8>(out, 9);
  EXPECT_EQ(ByteStream::ReadBool(stream, out), 1u);
  EXPECT_EQ(Load<u8>(out), 0);
  EXPECT_EQ(ByteStream::ReadBool(stream, out), 1u);
  EXPECT_EQ(Load<u8>(out), 1);
  EXPECT_EQ(ByteStream::ReadBool(stream, out), 0u) << "at the end";
  EXPECT_EQ(Load<u8>(out), 0);
  EXPECT_EQ(ByteStream::HasFailed(stream), 1u);
}

TEST_F(ByteStreamTest, AConstructedStreamHasNothingAndHasFailed) {
  // Construct runs over a filled stream, so the zeros checked below must be its own stores.
  u32 stream = Stream({1, 2, 3});
  Translate<ByteStream>(stream)->context = 9;
  EXPECT_EQ(ByteStream::Construct(stream), stream);
  const ByteStream& s = At(stream);
  EXPECT_EQ(s.context, 0u);
  EXPECT_EQ(s.buffer, 0u);
  EXPECT_EQ(s.cursor, 0u);
  EXPECT_EQ(s.remaining, 0u);
  EXPECT_EQ(s.failed, 1);
}

TEST_F(ByteStreamTest, SkippingAllThatRemainsSucceedsOneMoreFailsAndEmpties) {
  struct Case {
    const char* name;
    u32 extra;  // bytes asked for beyond what remains
    u32 answer;
    u32 remaining;
    u8 failed;
  };
  const Case cases[] = {
      {"all that remains", 0, 1, 0, 0},
      {"one byte more", 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    u32 stream = Stream({1, 2, 3, 4, 5});
    // Reading one byte first moves the cursor off the start and leaves 4 of 5 bytes, so the two
    // cases skip 4 and 5.
    ByteStream::ReadByte(stream, image_.Reserve(4, 4));
    const u32 cursor = At(stream).cursor;
    EXPECT_EQ(ByteStream::Skip(stream, 4 + c.extra), c.answer) << c.name;
    EXPECT_EQ(At(stream).remaining, c.remaining) << c.name;
    EXPECT_EQ(At(stream).failed, c.failed) << c.name;
    if (c.answer != 0) {
      EXPECT_EQ(At(stream).cursor, cursor + 4) << c.name;
    }
  }
}

TEST_F(ByteStreamTest, FreeingTheBufferTwiceFreesItOnce) {
  u32 stream = Stream({});
  // Taken before the allocation, so an equal count after the first release means the block was
  // given back.
  const u32 before = UsedBlocks();
  const u32 buffer = AllocateMemory(32);
  ASSERT_NE(buffer, 0u);
  Translate<ByteStream>(stream)->buffer = buffer;
  ByteStream::FreeBuffer(stream);
  EXPECT_EQ(At(stream).buffer, 0u);
  EXPECT_EQ(UsedBlocks(), before);
  ByteStream::FreeBuffer(stream);
  EXPECT_EQ(UsedBlocks(), before) << "the second release freed something";
}

// The frame: "TurD", the payload length, the payload, "EOFM", nothing more.
std::vector<u8> Frame(const std::vector<u8>& payload, u32 length, const std::vector<u8>& after = {}) {
  std::vector<u8> out = {'T', 'u', 'r', 'D'};
  for (int i = 0; i < 4; ++i) {
    // The length goes out low byte first, 3 as 03 00 00 00. It is independent of the payload's
    // real size so that a case can state a wrong one.
    out.push_back(static_cast<u8>(length >> (8 * i)));
  }
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), {'E', 'O', 'F', 'M'});
  out.insert(out.end(), after.begin(), after.end());
  return out;
}

TEST_F(ByteStreamTest, OpeningChecksTheFrameExactly) {
  struct Case {
    const char* name;
    std::vector<u8> file;
    u32 answer;
    // Expected once the file has at least 12 bytes, even if the frame is then refused; it covers
    // both the request count and the kept buffer.
    bool allocates;
    u32 remaining;
  };
  std::vector<u8> bad_tag = Frame({7}, 1);
  bad_tag[0] = 't';
  std::vector<u8> bad_end = Frame({7}, 1);
  bad_end.back() = 'm';
  // With a length one short, the word read as the end tag is 3, 'E', 'O', 'F' and does not match.
  // A length of 4 exceeds the 15 - 12 = 3 payload bytes the file has room for. The huge length
  // would look small if 12 were added to it, since the sum wraps to 4.
  const Case cases[] = {
      {"empty file", {}, 0, false, 0},
      {"eleven bytes", {'T', 'u', 'r', 'D', 0, 0, 0, 0, 'E', 'O', 'F'}, 0, false, 0},
      {"twelve bytes, no payload", Frame({}, 0), 1, true, 0},
      {"a payload of three", Frame({1, 2, 3}, 3), 1, true, 3},
      {"one byte after the end tag", Frame({1, 2, 3}, 3, {0}), 0, true, 0},
      {"a length one short", Frame({1, 2, 3}, 2), 0, true, 0},
      {"a length past the end", Frame({1, 2, 3}, 4), 0, true, 0},
      {"a huge length", Frame({1, 2, 3}, 0xFFFFFFF8), 0, true, 0},
      {"a wrong start tag", bad_tag, 0, true, 0},
      {"a wrong end tag", bad_end, 0, true, 0},
  };
  for (const Case& c : cases) {
    u32 stream = image_.Reserve(sizeof(ByteStream), 4);
    // Construct leaves the flag at 1 and the buffer at 0, so a successful case shows that
    // OpenFramed clears the flag itself, and a file that is too short still has no buffer.
    ByteStream::Construct(stream);
    const u32 file =
        c.file.empty() ? image_.Reserve(4, 4) : image_.Bytes(c.file.data(), static_cast<u32>(c.file.size()));
    const u32 requests = node_memory_testing::RequestCount();
    EXPECT_EQ(ByteStream::OpenFramed(stream, file, static_cast<u32>(c.file.size()), 0x1234), c.answer) << c.name;
    EXPECT_EQ(node_memory_testing::RequestCount() - requests, c.allocates ? 1u : 0u) << c.name;
    const ByteStream& s = At(stream);
    // The context is stored ahead of the checks, so refused files keep it too.
    EXPECT_EQ(s.context, 0x1234u) << c.name;
    EXPECT_EQ(s.failed, c.answer == 0 ? 1 : 0) << c.name;
    EXPECT_EQ(s.remaining, c.remaining) << c.name;
    EXPECT_EQ(s.buffer != 0, c.allocates) << c.name << ": a copy is kept for FreeBuffer";
    if (c.answer != 0) {
      EXPECT_EQ(s.cursor, s.buffer + 8) << c.name;
      EXPECT_NE(s.buffer, file) << c.name << ": the stream reads its own copy";
    }
    // Refused frames hold a copy as well, so the release is not limited to successes; it does
    // nothing when the buffer is 0.
    ByteStream::FreeBuffer(stream);
  }
}

TEST_F(ByteStreamTest, AFileWhoseCopyCannotBeHadFailsToOpen) {
  const std::vector<u8> bytes = Frame({1}, 1);
  u32 stream = image_.Reserve(sizeof(ByteStream), 4);
  ByteStream::Construct(stream);
  node_memory_testing::RefuseRequest(1);
  // Thirteen bytes are a valid frame with a one-byte payload, so the failure comes from the
  // refused allocation and not from the size check.
  EXPECT_EQ(ByteStream::OpenFramed(stream, image_.Bytes(bytes.data(), 13), 13, 0), 0u);
  EXPECT_EQ(At(stream).buffer, 0u);
  EXPECT_EQ(At(stream).failed, 1);
  EXPECT_EQ(At(stream).remaining, 0u);
}

TEST_F(ByteStreamTest, RawBytesAreCopiedAsTheyStand) {
  u32 stream = Stream({1, 2, 3, 4, 5});
  u32 out = image_.Words({0xFFFFFFFF, 0xFFFFFFFF});
  EXPECT_EQ(ByteStream::ReadRaw(stream, out, 3), 1u);
  // Guest words load with the most significant byte first, so 1, 2, 3 fill the top and the low
  // 0xFF is the fourth byte, left untouched.
  EXPECT_EQ(Load<u32>(out), 0x010203FFu);
  EXPECT_EQ(ByteStream::ReadRaw(stream, out + 4, 3), 0u) << "two bytes remain";
  EXPECT_EQ(Load<u32>(out + 4), 0x000000FFu) << "the three destination bytes are zero-filled";
  EXPECT_EQ(At(stream).failed, 1);
  EXPECT_EQ(At(stream).remaining, 0u);
}

TEST_F(ByteStreamTest, StringsCarryABase128LengthAndGetATerminator) {
  struct Case {
    const char* name;
    std::vector<u8> bytes;
    u8 absent_when_empty;
    u32 answer;
    bool has_string;
    std::string text;
    u32 remaining;  // bytes left after the read
  };
  std::vector<u8> long_string = {0x80, 0x01};
  // The 128 characters match the length encoded by 0x80 0x01, and the '!' after them must remain
  // unread.
  long_string.insert(long_string.end(), 128, 'x');
  long_string.push_back('!');
  std::vector<u8> longest_single = {0x7F};
  longest_single.insert(longest_single.end(), 127, 'y');
  // The failing cases differ in what they consume: five length bytes are all read, leaving the
  // 'a', while a length of 4 with three bytes behind it uses up the length byte alone. A zero
  // length that is kept still yields a string, holding just the terminator.
  const Case cases[] = {
      {"three bytes", {3, 'a', 'b', 'c', 'd'}, 1, 1, true, "abc", 1},
      {"0x80 0x01 is 128", long_string, 1, 1, true, std::string(128, 'x'), 1},
      {"0x7F is 127", longest_single, 1, 1, true, std::string(127, 'y'), 0},
      {"zero length, absent when empty", {0, 'a'}, 1, 1, false, "", 1},
      {"zero length, kept", {0, 'a'}, 0, 1, true, "", 1},
      {"five length bytes", {0x80, 0x80, 0x80, 0x80, 0x01, 'a'}, 1, 0, false, "", 1},
      {"longer than what remains", {4, 'a', 'b', 'c'}, 1, 0, false, "", 3},
      {"no length byte", {}, 1, 0, false, "", 0},
  };
  for (const Case& c : cases) {
    u32 stream = Stream(c.bytes);
    // The marker makes sure that absent and failed strings really store 0.
    u32 out = image_.Words({0xDEADBEEF});
    EXPECT_EQ(ByteStream::ReadString(stream, out, c.absent_when_empty), c.answer) << c.name;
    EXPECT_EQ(At(stream).remaining, c.remaining) << c.name;
    EXPECT_EQ(At(stream).failed, c.answer == 0 ? 1 : 0) << c.name;
    const u32 text = Load<u32>(out);
    ASSERT_EQ(text != 0, c.has_string) << c.name;
    if (text != 0) {
      // Building the string from a pointer stops at the first zero byte, so this comparison also
      // depends on the terminator.
      EXPECT_EQ(std::string(Translate<char>(text)), c.text) << c.name;
      // The copy is separate from the stream's buffer, so the test frees it itself.
      FreeMemory(text);
    }
  }
}

}  // namespace
