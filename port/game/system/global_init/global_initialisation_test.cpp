/*
 * Builds the global objects, checks that each static map is empty, then destroys them and compares
 * the allocator's block counts.
 */
#include "port/game/system/global_init/global_initialisation.h"

#include <gtest/gtest.h>

#include "port/game/core/containers/static_maps.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"

namespace {

class GlobalInitialisationTest : public orv::testing::GuestTest {};

TEST_F(GlobalInitialisationTest, StaticMapsAreEmptyBeforeMainAndGoneAfterExit) {
  RunGlobalInitialisers();
  for (u32 map : {IntMap::kAddress, SceneChunkHandlerMap::kAddress, ObjectTypeRegistryA::kAddress,
                  ObjectTypeRegistryB::kAddress, ObjectTypeRegistryC::kAddress, GlobalIdMap::kAddress,
                  VertexLayoutMap::kAddress}) {
    const OrderedMapObject& m = *Translate<OrderedMapObject>(map);
    EXPECT_EQ(m.count, 0u) << std::hex << map;
    EXPECT_NE(m.head, 0u) << std::hex << map;
    // The word at +4 of the head node is the root link.
    EXPECT_EQ(Load<u32>(m.head + 4), m.head) << "an empty map's root is its head";
  }
  // Taken after construction, so the difference covers the destructors alone.
  HeapStatistics before{};
  AllocatorA().GetStatistics(&before);
  RunGlobalDestructors();
  HeapStatistics after{};
  AllocatorA().GetStatistics(&after);
  // Seven maps are listed above, and each gives back one head node.
  EXPECT_EQ(after.usedBlocks, before.usedBlocks - 7) << "every head node went back";
}

}  // namespace
