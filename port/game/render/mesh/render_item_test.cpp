/*
 * Builds mesh records in guest memory, hands them to RenderItem::AllocateData and compares the
 * size of the block that comes back, read through LoadedBlockSize. One table holds records that
 * get a block; the other holds records that must be refused with 0 and a logged warning.
 */
#include "port/game/render/mesh/render_item.h"

#include <gtest/gtest.h>

#include "port/game/core/memory/loaded_block.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ScopedLogCapture;

class RenderItemTest : public orv::testing::GuestTest {
 protected:
  // A mesh record with its stride (+8), vertex data size (+12) and
  // parameter count (+20).
  u32 Record(u32 stride, u32 size, u32 parameters) {
    // Only the three words AllocateData reads are stored here.
    const u32 record = image_.Reserve(80, 16);
    Store<u32>(record + 8, stride);
    Store<u32>(record + 12, size);
    Store<u32>(record + 20, parameters);
    return record;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(RenderItemTest, TheBlockHoldsEightBytesPerVertexAndParameterSlot) {
  const struct {
    const char* what;
    // The wanted bytes are size / stride, times parameters + 1, times 8: 12005 / 12 drops to 1000,
    // and 1000 x 2 x 8 = 16000.
    u32 stride, size, parameters, bytes;
  } rows[] = {
      // Sizes past the allocator's small-block pools, whose blocks are
      // whole bins.
      {"a thousand and twenty-four vertices, no parameters", 4, 4096, 0, 8192},
      {"a partial vertex is dropped", 12, 12 * 1000 + 5, 1, 16000},
      {"three parameters", 8, 8 * 512, 3, 16384},
  };
  for (const auto& row : rows) {
    const u32 block = RenderItem::AllocateData(Record(row.stride, row.size, row.parameters));
    ASSERT_NE(block, 0u) << row.what;
    u32 size = 0;
    ASSERT_TRUE(LoadedBlockSize(block, &size)) << row.what;
    EXPECT_EQ(size, row.bytes) << row.what;
  }
}

TEST_F(RenderItemTest, ARecordWhoseBlockWouldWrapGetsNone) {
  const struct {
    const char* what;
    // The last row is 8388609 vertices x 8 = 67108872 bytes, just 8 past the limit.
    u32 stride, size, parameters;
  } rows[] = {
      // 32-bit arithmetic would ask for 0 bytes here.
      {"a product that wraps to zero", 1, 0x80000000, 1},
      {"a parameter count that wraps the slot count", 1, 16, 0xFFFFFFFF},
      {"a block past the limit", 1, kMaxItemDataBytes / 8 + 1, 0},
  };
  for (const auto& row : rows) {
    // A new capture per row keeps an earlier row's warning from passing this one.
    ScopedLogCapture log;
    EXPECT_EQ(RenderItem::AllocateData(Record(row.stride, row.size, row.parameters)), 0u) << row.what;
    EXPECT_TRUE(log.Contains("item data block")) << row.what;
  }
}

}  // namespace
