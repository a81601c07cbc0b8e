#include "port/game/world/nodes/byte_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class ByteStreamTest : public orv::testing::GuestTest {
 protected:
  // A stream over the given bytes.
  u32 Stream(const std::vector<u8>& bytes) {
    u32 data = image_.Bytes(bytes.data(), static_cast<u32>(bytes.size()));
    u32 stream = image_.Reserve(sizeof(ByteStream), 4);
    ByteStream& s = *Translate<ByteStream>(stream);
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
    u32 stream = Stream({0xAA, 0xBB, 0xCC});
    u32 out = image_.Words({0xFFFFFFFF, 0xFFFFFFFF, 0x5A5A5A5A});
    EXPECT_EQ(c.read(stream, out), 0u) << c.name;
    EXPECT_EQ(Load<u32>(out), 0u) << c.name;
    EXPECT_EQ(ByteStream::HasFailed(stream), 1u) << c.name;
    EXPECT_EQ(ByteStream::IsEmpty(stream), 1u) << c.name;
    EXPECT_EQ(Load<u32>(out + 8), 0x5A5A5A5Au) << c.name << ": nothing past the destination";
  }
  // Once failed, a number read fails even with bytes left.
  u32 stream = Stream({1, 2, 3, 4, 5});
  Translate<ByteStream>(stream)->failed = 1;
  u32 out = image_.Words({7});
  EXPECT_EQ(ByteStream::ReadU32(stream, out), 0u);
  EXPECT_EQ(Load<u32>(out), 0u);
}

TEST_F(ByteStreamTest, ABoolIsOneForAnyNonZeroByteAndZeroAtTheEnd) {
  u32 stream = Stream({0x00, 0x7F});
  u32 out = image_.Reserve(4, 4);
  Store<u8>(out, 9);
  EXPECT_EQ(ByteStream::ReadBool(stream, out), 1u);
  EXPECT_EQ(Load<u8>(out), 0);
  EXPECT_EQ(ByteStream::ReadBool(stream, out), 1u);
  EXPECT_EQ(Load<u8>(out), 1);
  EXPECT_EQ(ByteStream::ReadBool(stream, out), 0u) << "at the end";
  EXPECT_EQ(Load<u8>(out), 0);
  EXPECT_EQ(ByteStream::HasFailed(stream), 1u);
}

}  // namespace
