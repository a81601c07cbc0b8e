#include "port/game/net/storage/record_checksum.h"

#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/records/checksummed_block.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class RecordChecksumTest : public orv::testing::GuestTest {
 protected:
  // A holder whose fourth word points at the record.
  u32 Holder(u32 record) { return image_.Words({0, 0, 0, record}); }

  ImageBuilder image_;
};

TEST_F(RecordChecksumTest, SumsTheHeaderWordsAndTheWholePayloadWords) {
  struct Case {
    const char* name;
    std::vector<u32> words;  // from word 0
    u32 sum;
  };
  const std::vector<Case> cases = {
      {"no payload: words 1 to 3 alone", {0xDEAD, 19, 5, 0, 0x1000}, 24},
      {"six payload bytes count one word", {0, 19, 0, 6, 100, 0x2000}, 125},
      {"the sum wraps", {0, 19, 0, 4, 0xFFFFFFF0}, 7},
      {"word 0 takes no part", {0xFFFFFFFF, 1, 2, 8, 3, 4, 0x3000}, 18},
  };
  for (const Case& c : cases) {
    u32 record = image_.Reserve(static_cast<u32>(c.words.size() * 4), 4);
    for (size_t i = 0; i < c.words.size(); ++i) {
      Store<u32>(record + static_cast<u32>(i * 4), c.words[i]);
    }
    EXPECT_EQ(ComputeRecordChecksum(Holder(record)), c.sum) << c.name;
  }
}

// A block written by the checksummed-block writer is a valid record: its
// first word is the record checksum, and damage to a payload word shows.
TEST_F(RecordChecksumTest, ABlockFromTheChecksummedBlockWriterVerifies) {
  for (u32 length : {0u, 4u, 10u, 64u}) {
    std::vector<u8> payload(length + 1);  // never empty, so its data is an address even for no payload
    for (u32 i = 0; i < length; ++i) {
      payload[i] = static_cast<u8>(0x9B * i + 7);
    }
    u32 source = image_.Bytes(payload.data(), length);
    u32 header = image_.Reserve(sizeof(ChecksummedBlockHeader) + length + 4, 4);
    u32 request = image_.Words({length, 0, 0, header, header + 16, source});
    WriteChecksummedBlock(request);
    u32 holder = Holder(header);
    EXPECT_EQ(ComputeRecordChecksum(holder), Load<u32>(header)) << length << " payload bytes";
    EXPECT_EQ(Load<u32>(header + 4), 19u);
    if (length >= 4) {
      Store<u8>(header + 16, Load<u8>(header + 16) ^ 0x40);
      EXPECT_NE(ComputeRecordChecksum(holder), Load<u32>(header)) << length << " payload bytes, one damaged";
    }
  }
}

}  // namespace
