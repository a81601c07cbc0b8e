/*
 * Checks the collector's starting state and what each of its class-table slots accepts. Items are
 * offered by a virtual call, so the table's order is tested along with the filters, and the pool's
 * used count shows whether an item was taken.
 */
#include "port/game/render/camera/render_item_collector.h"

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class RenderItemCollectorTest : public orv::testing::GuestTest {
 protected:
  u32 NewCollector() {
    const u32 c = image_.Reserve(sizeof(RenderItemCollector));
    // The fill makes the memory non-zero beforehand, so the zeros checked later must come from
    // Construct.
    tol::memory::Fill(c, 0xA5, sizeof(RenderItemCollector));
    return RenderItemCollector::Construct(c);
  }
  static const RenderItemPool& PoolOf(u32 c) { return Translate<RenderItemCollector>(c)->pool; }
  // Calls through the collector's class table, as the walks do.
  static u32 Offer(u32 c, u32 slot, u32 item) { return GuestVirtualCall<u32>(c, slot, item, 0u); }
  orv::testing::ImageBuilder image_;
};

TEST_F(RenderItemCollectorTest, ConstructionGivesAThousandItemPoolAndTheCollectorsClass) {
  const u32 c = NewCollector();
  const RenderItemCollector& r = *Translate<RenderItemCollector>(c);
  EXPECT_EQ(r.classTable.value(), RenderItemCollector::ClassTable());
  EXPECT_EQ(r.word.value(), 0u);
  // Init leaves the capacity at 0 when its allocation fails, so this also shows that the records
  // were allocated.
  EXPECT_EQ(r.pool.capacity.value(), RenderItemCollector::kCapacity);
  EXPECT_EQ(r.pool.used.value(), 0u);
  EXPECT_EQ(r.pool.head.value(), 0u);
}

TEST_F(RenderItemCollectorTest, EachEntryTakesOnlyTheItemsItsTestAcceptsAndAnswersZero) {
  const u32 flagged = image_.Words({0, 0x04000000});
  // Every bit below the flag is set: 0x03FFFFFF & 0x04000000 is 0, so other flags alone do not
  // qualify an item.
  const u32 plain = image_.Words({0, 0x03FFFFFF});
  struct Case {
    const char* what;
    u32 slot;
    u32 word0, word4, material;
    u32 taken;
  } cases[] = {
      {"both words", RenderItemCollector::kSlotAddItem, 1, 2, 0, 1},
      {"word 0 zero", RenderItemCollector::kSlotAddItem, 0, 2, 0, 0},
      {"word 4 zero", RenderItemCollector::kSlotAddItem, 1, 0, 0, 0},
      {"flagged material", RenderItemCollector::kSlotAddVariantItem, 0, 0, flagged, 1},
      {"material without the flag", RenderItemCollector::kSlotAddVariantItem, 1, 2, plain, 0},
      {"no material", RenderItemCollector::kSlotAddVariantItem, 1, 2, 0, 0},
      {"the entry without action", RenderItemCollector::kSlotSkip, 1, 2, flagged, 0},
  };
  for (const Case& k : cases) {
    // A new collector for each case keeps the used count at 0 or 1, independent of earlier cases.
    const u32 c = NewCollector();
    const u32 item = image_.Reserve(176);
    Store<u32>(item, k.word0);
    Store<u32>(item + 4, k.word4);
    // Add reads this word as the sort key.
    Store<u32>(item + 8, 0);
    Store<u32>(item + 136, k.material);
    // The answer is 0 for taken and refused items alike, so only the count below tells them apart.
    EXPECT_EQ(Offer(c, k.slot, item), 0u) << k.what;
    EXPECT_EQ(PoolOf(c).used.value(), k.taken) << k.what;
  }
}

}  // namespace
