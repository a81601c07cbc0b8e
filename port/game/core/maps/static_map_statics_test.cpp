/*
 * Runs the static maps' initialisers through their guest addresses, checks that each map starts
 * empty with its head as root, adds elements to three of them and runs the exit routines.
 * Allocator A's used-block count ties the steps together: it must grow by one head per map and end
 * where it began.
 */
#include <gtest/gtest.h>

#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/statics/static_initialisers.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using StaticMapStaticsTest = orv::testing::GuestTest;

u32 UsedBlocksOfA() {
  HeapStatistics s{};
  AllocatorA().GetStatistics(&s);
  return s.usedBlocks;
}

TEST_F(StaticMapStaticsTest, MapsAreEmptyBeforeMainAndGoneAfterTheExitRoutines) {
  // Taken before any initialiser runs, so the last comparison covers the head nodes as well as the
  // elements.
  u32 baseline = UsedBlocksOfA();
  // The maps' own initialisers, as the image's table reaches them; other
  // initialisers fill some of the maps before main.
  for (u32 initialiser : {0x824DEEE8u, 0x824DEF78u, 0x824DF0D8u, 0x824DF1C8u, 0x824DF1F8u, 0x824DFFB0u, 0x824E00B8u}) {
    GuestCall(initialiser);
  }
  for (u32 map : {AssetChunkRegistry::kAddress, SceneChunkHandlerMap::kAddress, ObjectTypeRegistryA::kAddress,
                  ObjectTypeRegistryB::kAddress, ObjectTypeRegistryC::kAddress, GlobalIdMap::kAddress,
                  VertexLayoutMap::kAddress}) {
    const OrderedMapObject& m = *Translate<OrderedMapObject>(map);
    EXPECT_EQ(m.count, 0u) << std::hex << map;
    ASSERT_NE(m.head, 0u) << std::hex << map;
    EXPECT_EQ(Load<u32>(m.head + 4), m.head) << "an empty map's root is its head";
  }
  EXPECT_EQ(UsedBlocksOfA(), baseline + 7) << "one head node per map";
  // Elements the game added while it ran go with their maps.
  orv::testing::ImageBuilder image;
  // One result record serves all three inserts, since the test never reads it.
  u32 result = image.Reserve(8, 4);
  AssetChunkRegistry::InsertValue(result, image.Words({0x4B46524D, 1}));
  ObjectTypeRegistryA::InsertNode(result, ObjectTypeRegistryA::Map().AllocateNode(7, 8));
  // This map's nodes carry two mapped words, so the value is three words: key 3, then 4 and 5.
  GlobalIdMap::Insert(result, image.Words({3, 4, 5}));
  RunExitRoutines();
  EXPECT_EQ(UsedBlocksOfA(), baseline);
}

}  // namespace
