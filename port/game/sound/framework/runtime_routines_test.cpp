/*
 * Calls the routines through their guest addresses with GuestCall, so the binding of each address
 * is tested along with the result. Inputs are laid out in guest memory by the image builder, and
 * results are read back byte by byte for comparison with host vectors. Bytes beside the written
 * range are checked in several places to catch a write that goes too far.
 */
#include "port/game/sound/framework/runtime_routines.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace a = orv::addr;

class RuntimeRoutinesTest : public orv::testing::GuestTest {
 protected:
  std::vector<u8> Bytes(u32 at, u32 n) {
    std::vector<u8> out(n);
    for (u32 i = 0; i < n; ++i) {
      out[i] = Load<u8>(at + i);
    }
    return out;
  }
  u32 Fill(std::vector<u8> bytes) { return image_.Bytes(bytes.data(), static_cast<u32>(bytes.size())); }
  orv::testing::ImageBuilder image_;
};

TEST_F(RuntimeRoutinesTest, TheMemoryForwardersAreReachedThroughTheirAddresses) {
  const u32 block = Fill({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(GuestCall<u32>(a::kRuntimeZero, block + 1, 3u), block + 1);
  EXPECT_EQ(Bytes(block, 6), (std::vector<u8>{1, 0, 0, 0, 5, 6}));

  const u32 text = Fill({'x', 'A', 'y', 'A'});
  // 0x141 is cut to 0x41, 'A', which first occurs at offset 1. The second 'A' at offset 3 shows
  // that the first match is the one answered.
  EXPECT_EQ(GuestCall<u32>(a::kRuntimeFindByte, text, 0x141u, 4u), text + 1) << "the low 8 bits are searched";
  EXPECT_EQ(GuestCall<u32>(a::kRuntimeFindByte, text, 0x41u, 1u), 0u) << "not within the count";

  const u32 source = Fill({9, 8, 7});
  const u32 dest = image_.Reserve(4, 4);
  EXPECT_EQ(GuestCall<u32>(a::kRuntimeCopy, dest, source, 3u), dest);
  EXPECT_EQ(Bytes(dest, 3), (std::vector<u8>{9, 8, 7}));
}

// With offsets 4 and 0 the ranges share 8 bytes, so a plain ascending copy would read bytes it had
// already overwritten.
TEST_F(RuntimeRoutinesTest, TwelveBytesMoveCorrectlyOverOverlappingRanges) {
  struct Case {
    const char* what;
    u32 dest_offset;
    u32 source_offset;
  };
  for (const Case& c : {Case{"forward", 4, 0}, Case{"backward", 0, 4}, Case{"same", 2, 2}}) {
    SCOPED_TRACE(c.what);
    std::vector<u8> bytes(20);
    for (u8 i = 0; i < 20; ++i) {
      bytes[i] = static_cast<u8>(i + 1);
    }
    const u32 block = Fill(bytes);
    GuestCall<u32>(a::kRuntimeMove12, block + c.dest_offset, block + c.source_offset);
    // The expected block is built from the untouched host copy, so overlap in guest memory cannot
    // affect it.
    std::vector<u8> expected = bytes;
    for (u32 i = 0; i < 12; ++i) {
      expected[c.dest_offset + i] = bytes[c.source_offset + i];
    }
    EXPECT_EQ(Bytes(block, 20), expected);
  }
}

TEST_F(RuntimeRoutinesTest, StringRoutinesCopyMeasureAndCompareUnsignedBytes) {
  const u32 ab = image_.Text("ab");
  const u32 abc = image_.Text("abc");
  const u32 high = Fill({'a', 0xE9, 0});
  // The last row tells unsigned from signed bytes: 0xE9 - 'b' is 233 - 98 = 135, while a signed
  // reading would give a negative answer.
  const struct {
    u32 a, b;
    s32 answer;
  } compares[] = {
      {abc, abc, 0},
      {ab, abc, -'c'},
      {abc, ab, 'c'},
      {high, ab, 0xE9 - 'b'},
  };
  for (const auto& c : compares) {
    EXPECT_EQ(static_cast<s32>(GuestCall<u32>(a::kRuntimeStringCompare, c.a, c.b)), c.answer);
  }
  EXPECT_EQ(GuestCall<u32>(a::kRuntimeStringLength, abc), 3u);
  // Five filler bytes for a four-byte copy: the last must still be 0x55 afterwards.
  const u32 dest = Fill({0x55, 0x55, 0x55, 0x55, 0x55});
  EXPECT_EQ(GuestCall<u32>(a::kRuntimeStringCopy, dest, abc), dest);
  EXPECT_EQ(Bytes(dest, 5), (std::vector<u8>{'a', 'b', 'c', 0, 0x55})) << "up to and including the terminator";
  EXPECT_EQ(GuestCall<u32>(a::kRuntimeCopyString, dest, ab, 4u), dest);
  EXPECT_EQ(Bytes(dest, 5), (std::vector<u8>{'a', 'b', 0, 0, 0x55})) << "padded to the count";
}

TEST_F(RuntimeRoutinesTest, RandomStaysInTheRunTimesRangeAndTheDefaultsAnswerZero) {
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_LE(GuestCall<u32>(a::kRuntimeRandom), 32767u);
  }
  // The object address is only passed along; the default operations do not read it.
  for (u32 op : {a::kFrameworkDefaultOperationA, a::kFrameworkDefaultOperationB, a::kFrameworkDefaultOperationC}) {
    EXPECT_EQ(GuestCall<u32>(op, 0x90000000u), 0u);
  }
}

// Both ranges start 16 bytes below the end of the address space and ask for 32. The search finds
// nothing even though it looks for 0, and the clear still answers its destination.
TEST_F(RuntimeRoutinesTest, RangesPastTheAddressSpaceAreLeftAlone) {
  EXPECT_EQ(GuestCall<u32>(a::kRuntimeFindByte, 0xFFFFFFF0u, 0u, 0x20u), 0u);
  EXPECT_EQ(GuestCall<u32>(a::kRuntimeZero, 0xFFFFFFF0u, 0x20u), 0xFFFFFFF0u);
}

}  // namespace
