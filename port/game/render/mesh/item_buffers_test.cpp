/*
 * Tests the item visitors on hand-built guest memory: the two counters first, then the builder
 * over a real allocation. The fixture lays out items and their records, hands the builder an entry
 * array filled with a marker byte, and reads the entries back. The GPU recorder supplies the order
 * of the runtime calls and can make a buffer creation fail, which is how the tests tell a complete
 * entry from one left without a buffer.
 */
#include "port/game/render/mesh/item_buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class ItemVisitorTest : public orv::testing::GuestTest {
 protected:
  ImageBuilder image_;
};

TEST_F(ItemVisitorTest, CountersCountEveryItemOrOnlyThoseWithABufferWord) {
  const u32 counter = image_.Words({0});
  const u32 visitor = image_.Words({0, counter});
  // Makes an item with only the words the counters read: the record address at +152 and, when
  // there is a record, its word +20.
  auto item_with = [&](bool record, u32 word20) {
    const u32 item = image_.Reserve(kItemRecordOffset + 4, 8);
    u32 rec = 0;
    if (record) {
      rec = image_.Reserve(24, 8);
      Store<u32>(rec + kItemRecordBufferWord, word20);
    }
    Store<u32>(item + kItemRecordOffset, rec);
    return item;
  };
  // The first and last items qualify; the second has a zero word and the third has no record.
  const u32 items[] = {item_with(true, 3), item_with(true, 0), item_with(false, 0), item_with(true, 1)};
  for (u32 item : items) {
    EXPECT_EQ(BufferedItemCounter::Visit(visitor, item), 1u);
  }
  EXPECT_EQ(Load<u32>(counter), 2u) << "two items have a record with a buffer word";
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(ItemCounter::Visit(visitor), 1u);
  }
  // The plain counter looks at no item and adds to the same word, so 2 + 4 = 6.
  EXPECT_EQ(Load<u32>(counter), 6u);
}

// Items whose mesh records (+152) ask for per-instance buffers, and the
// builder's visitor over an entry array of allocator A.
class ItemBufferBuilderTest : public ItemVisitorTest {
 protected:
  // A mesh record {stride +8, vertex data size +12, parameter count +20}
  // and an item holding it.
  u32 Item(u32 stride, u32 size, u32 parameters) {
    const u32 record = image_.Reserve(80, 16);
    Store<u32>(record + 8, stride);
    Store<u32>(record + 12, size);
    Store<u32>(record + kItemRecordBufferWord, parameters);
    const u32 item = image_.Reserve(176, 16);
    Store<u32>(item + kItemRecordOffset, record);
    return item;
  }
  // Makes room for `entries` entries and a visitor whose count starts at 0. It must run before
  // Count, Entry or a visit, which use the addresses it stores.
  void Builder(u32 entries) {
    entries_ = AllocateMemory(entries * sizeof(ItemBufferEntry));
    // The marker 0xEE makes an untouched entry differ from one the builder cleared.
    std::memset(Translate<u8>(entries_), 0xEE, entries * sizeof(ItemBufferEntry));
    visitor_ = image_.Words({0, entries_, 0});
  }
  u32 Count() const { return Translate<ItemBufferBuilder>(visitor_)->count; }
  const ItemBufferEntry& Entry(u32 i) const {
    return *Translate<ItemBufferEntry>(entries_ + i * u32{sizeof(ItemBufferEntry)});
  }
  // Names of the recorded GPU calls in order, without the releases, so that a test can compare the
  // whole sequence.
  static std::vector<std::string> BufferCalls() {
    std::vector<std::string> names;
    for (const std::string& name : GpuRecorder::Get().names()) {
      if (name != "GpuResource::Release") {
        names.push_back(name);
      }
    }
    return names;
  }
  u32 entries_ = 0;
  u32 visitor_ = 0;
};

TEST_F(ItemBufferBuilderTest, AnEntryHoldsTheItemItsDataAZeroedBufferAndItsLayout) {
  Builder(1);
  const u32 item = Item(24, 24000, 2);  // a thousand vertices, past the small-block pools
  EXPECT_EQ(ItemBufferBuilder::Visit(visitor_, item), 1u);
  ASSERT_EQ(Count(), 1u);
  const ItemBufferEntry& e = Entry(0);
  EXPECT_EQ(e.item, item);
  u32 data_size = 0;
  ASSERT_TRUE(LoadedBlockSize(e.data, &data_size));
  EXPECT_EQ(data_size, 1000u * 3u * 8u) << "the item's data block";
  ASSERT_NE(e.buffer, 0u);
  const GpuBuffer& buffer = *Translate<GpuBuffer>(e.buffer);
  // 24000 bytes at stride 24 are 1000 vertices, whatever the mesh's own stride was.
  EXPECT_EQ(buffer.fetch1, 1000u * 12u) << "twelve bytes per vertex";
  const u32 data = buffer.fetch0 & ~3u;
  for (u32 i = 0; i < 12000; i += 4) {
    ASSERT_EQ(Load<u32>(data + i), 0u) << "buffer byte " << i;
  }
  // The physical address is the low 29 bits of the data address, to which the GPU base is added.
  EXPECT_EQ(e.gpuAddress, (data & 0x1FFFFFFF) + 0x40000000);
  EXPECT_EQ(e.formatWord, ItemBufferBuilder::kFormatWord);
  ASSERT_NE(e.vertexLayout, 0u);
  const std::vector<GpuVertexElement> elements = GpuRecorder::Get().vertex_layout_elements(e.vertexLayout);
  ASSERT_EQ(elements.size(), 1u) << "one element, then the end record";
  EXPECT_EQ(elements[0].type, ItemBufferBuilder::kElementType);
  EXPECT_EQ(elements[0].stream, 0u);
  EXPECT_EQ(e.elements[1].stream, kGpuVertexElementEndStream);
  EXPECT_EQ(BufferCalls(), (std::vector<std::string>{"GpuCreateBuffer", "GpuLockedUpdate64", "GpuUnlockResourceRange",
                                                     "GpuCreateVertexLayout"}))
      << "the data is written between the lock and its end";
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuCreateBuffer")[0].args, (std::vector<u64>{12000, 0, 0}));
}

TEST_F(ItemBufferBuilderTest, ItemsWithoutABufferWordGetNoEntry) {
  Builder(1);
  const u32 no_record = image_.Reserve(176, 16);
  // The two ways to be passed over: an item with no record, and one whose record has 0 in its word
  // +20.
  for (const u32 item : {no_record, Item(24, 240, 0)}) {
    EXPECT_EQ(ItemBufferBuilder::Visit(visitor_, item), 1u);
  }
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Entry(0).item, 0xEEEEEEEEu) << "the entry is untouched";
  EXPECT_TRUE(BufferCalls().empty());
}

TEST_F(ItemBufferBuilderTest, AFailedBufferStoresNoneWritesNoDataAndLaterEntriesKeepTheirIndex) {
  Builder(2);
  const u32 first = Item(12, 120, 1);
  const u32 second = Item(12, 48, 1);
  // Only the next creation fails, so the second visit gets its buffer as usual.
  GpuRecorder::Get().FailNextCreation(kGpuResourceVertexBuffer);
  EXPECT_EQ(ItemBufferBuilder::Visit(visitor_, first), 1u);
  EXPECT_EQ(BufferCalls(), std::vector<std::string>{"GpuCreateBuffer"}) << "no lock of a buffer that is not there";
  EXPECT_EQ(ItemBufferBuilder::Visit(visitor_, second), 1u);
  ASSERT_EQ(Count(), 2u) << "the failed entry still counts";
  EXPECT_EQ(Entry(0).item, first);
  EXPECT_NE(Entry(0).data, 0u) << "the item's data block does not depend on the buffer";
  EXPECT_EQ(Entry(0).buffer, 0u);
  EXPECT_EQ(Entry(0).gpuAddress, 0u);
  EXPECT_EQ(Entry(0).vertexLayout, 0u);
  EXPECT_EQ(Entry(1).item, second);
  ASSERT_NE(Entry(1).buffer, 0u);
  // 48 bytes at stride 12 are 4 vertices, and 4 × 12 is 48 again.
  EXPECT_EQ(Translate<GpuBuffer>(Entry(1).buffer)->fetch1, 48u);
}

TEST_F(ItemBufferBuilderTest, AnEntryPastItsArrayIsRefused) {
  Builder(1);
  HoldingAllocation block;
  ASSERT_TRUE(FindHoldingAllocation(entries_, &block));
  // The allocation may be larger than the one entry asked for, and the builder's check is against
  // the block's end. The test therefore fills as many whole entries as the block has room for
  // before it tries one more.
  const u32 room = static_cast<u32>((block.end() - entries_) / sizeof(ItemBufferEntry));
  for (u32 i = 0; i < room; ++i) {
    ItemBufferBuilder::Visit(visitor_, Item(12, 12, 1));
  }
  ASSERT_EQ(Count(), room);
  // Capture starts after the entries that fit, so the trap message can only come from the refused
  // visit.
  orv::testing::ScopedLogCapture capture;
  // A refused entry still answers 1, so the walk over the items goes on.
  EXPECT_EQ(ItemBufferBuilder::Visit(visitor_, Item(12, 12, 1)), 1u);
  EXPECT_EQ(Count(), room) << "nothing is written past the array's block";
  EXPECT_TRUE(capture.Contains("tw/td trap hit (type 22)"));
}

}  // namespace
