/*
 * Writes blocks from small payloads and checks them in two ways. Write lays out source, header and
 * request in guest memory and runs the writer; Verify then recomputes both sums from the finished
 * block. The edge cases compare the stored sums with fixed numbers instead.
 */
#include "port/game/core/records/checksummed_block.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class ChecksummedBlockTest : public orv::testing::GuestTest {
 protected:
  // A block whose payload lies right behind its header, written from the
  // given bytes; answers the header's address.
  u32 Write(const std::vector<u8>& payload) {
    std::vector<u8> bytes = payload;
    bytes.push_back(0xEE);  // a byte past the payload that must not be copied
    u32 source = image_.Bytes(bytes.data(), static_cast<u32>(bytes.size()));
    // Four spare bytes keep the byte after the payload inside the reservation, where the test
    // looks for a stray 0xEE.
    u32 header = image_.Reserve(sizeof(ChecksummedBlockHeader) + static_cast<u32>(payload.size()) + 4, 4);
    // 0xAAAA and 0xBBBB fill the two unused words. The destination is header + 16, so the words
    // after the header are the payload.
    u32 request = image_.Words({static_cast<u32>(payload.size()), 0xAAAA, 0xBBBB, header,
                                header + static_cast<u32>(sizeof(ChecksummedBlockHeader)), source});
    WriteChecksummedBlock(request);
    return header;
  }

  // Checks a block the way a reader would: both sums again from the header.
  static bool Verify(u32 header) {
    const ChecksummedBlockHeader& h = *Translate<ChecksummedBlockHeader>(header);
    u32 words = h.payloadLength / 4;
    u32 payload = 0;
    for (u32 i = 0; i < words; ++i) payload += Load<u32>(header + 16 + i * 4);
    // Leaves out totalChecksum itself, and wraps modulo 2^32 just as the writer's sum does.
    u32 total = h.type + h.payloadChecksum + h.payloadLength + payload;
    return h.type == kChecksummedBlockType && h.payloadChecksum == payload && h.totalChecksum == total;
  }

  ImageBuilder image_;
};

TEST_F(ChecksummedBlockTest, BlocksRoundTripThroughAReader) {
  // Lengths 0, 3, 8 and 9: no word, a partial word alone, whole words, and whole words with one
  // byte left over.
  const std::vector<std::vector<u8>> payloads = {
      {},
      {1, 2, 3},
      {0, 0, 0, 1, 0, 0, 0, 2},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 9},
  };
  for (const auto& payload : payloads) {
    u32 header = Write(payload);
    EXPECT_TRUE(Verify(header)) << payload.size() << " bytes";
    for (size_t i = 0; i < payload.size(); ++i) {
      EXPECT_EQ(Load<u8>(header + 16 + static_cast<u32>(i)), payload[i]) << "byte " << i;
    }
    EXPECT_NE(Load<u8>(header + 16 + static_cast<u32>(payload.size())), 0xEE) << "only the length is copied";
  }
}

TEST_F(ChecksummedBlockTest, ChecksumsOfTheEdgeCases) {
  const ChecksummedBlockHeader& empty = *Translate<ChecksummedBlockHeader>(Write({}));
  EXPECT_EQ(empty.payloadChecksum, 0u);
  // Only the type adds to the total here: 19 + 0 + 0.
  EXPECT_EQ(empty.totalChecksum, 19u);

  const ChecksummedBlockHeader& three = *Translate<ChecksummedBlockHeader>(Write({7, 7, 7}));
  EXPECT_EQ(three.payloadLength, 3u);
  EXPECT_EQ(three.payloadChecksum, 0u) << "a partial word counts for nothing";
  // Type 19 plus length 3; the three 7s are not in it.
  EXPECT_EQ(three.totalChecksum, 22u);

  // 0xFFFFFFFF + 0x00000002 wraps to 1.
  const ChecksummedBlockHeader& wrap = *Translate<ChecksummedBlockHeader>(Write({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2}));
  EXPECT_EQ(wrap.payloadChecksum, 1u);
  // Type, payload checksum, length and the payload words' own sum, 29 in all.
  EXPECT_EQ(wrap.totalChecksum, 19u + 1u + 8u + 1u);
}

}  // namespace
