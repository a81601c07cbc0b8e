/*
 * Filters the draw items offered through a guest class table and puts the accepted ones in the
 * collector's own pool. Construct must run first, as it sets both the table and the pool. The
 * argument passed with an item goes on to the pool as a matrix address, where 0 selects the
 * identity.
 */
#include "port/game/render/camera/render_item_collector.h"

#include "port/game/core/memory/guest_class_table.h"

namespace {

// Where a draw item keeps its material, and where a material its flags.
constexpr u32 kItemMaterial = 136;
constexpr u32 kMaterialFlags = 4;

const GuestClassTable<4> g_base_table("Render-item visitor class", {GUEST_CLASS_ENTRY(RenderItemCollector::Skip),
                                                                    GUEST_CLASS_ENTRY(RenderItemCollector::Skip),
                                                                    GUEST_CLASS_ENTRY(RenderItemCollector::Skip),
                                                                    GUEST_CLASS_ENTRY(RenderItemCollector::Skip)});
// The order is fixed by the slot constants, which are byte offsets: slot 4 is the second entry,
// slot 8 the third.
const GuestClassTable<4> g_table("Render-item collector class", {GUEST_CLASS_ENTRY(RenderItemCollector::Skip),
                                                                 GUEST_CLASS_ENTRY(RenderItemCollector::AddItem),
                                                                 GUEST_CLASS_ENTRY(RenderItemCollector::AddVariantItem),
                                                                 GUEST_CLASS_ENTRY(RenderItemCollector::Skip)});

u32 PoolOf(u32 collector) { return collector + offsetof(RenderItemCollector, pool); }

}  // namespace

u32 RenderItemCollector::ClassTable() { return g_table.address(); }
u32 RenderItemCollector::BaseClassTable() { return g_base_table.address(); }

u32 RenderItemCollector::Construct(u32 collector) {
  RenderItemCollector& c = *Translate<RenderItemCollector>(collector);
  c.classTable = BaseClassTable();
  c.word = 0;
  // Init overwrites the pool's fields without freeing an earlier record array, so a live collector
  // must not be constructed again.
  RenderItemPool::Init(PoolOf(collector), kCapacity);
  c.classTable = ClassTable();
  return collector;
}

u32 RenderItemCollector::AddItem(u32 collector, u32 item, u32 argument) {
  // Add stores word +0 as the callback and word +4 as its argument, so neither may be zero here.
  if (Load<u32>(item + 4) != 0 && Load<u32>(item) != 0) {
    RenderItemPool::Add(PoolOf(collector), item, argument);
  }
  return 0;
}

u32 RenderItemCollector::AddVariantItem(u32 collector, u32 item, u32 argument) {
  // An item without a material has no flags to ask.
  const u32 material = Load<u32>(item + kItemMaterial);
  if (material != 0 && (Load<u32>(material + kMaterialFlags) & kVariantMaterialFlag) != 0) {
    // The item itself becomes the record's mesh batch. A full pool drops it, and the answer is
    // still 0.
    RenderItemPool::AddVariant2(PoolOf(collector), item, argument);
  }
  return 0;
}

u32 RenderItemCollector::Skip(u32 /*collector*/, u32 /*item*/, u32 /*argument*/) { return 0; }
