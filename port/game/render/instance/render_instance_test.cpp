#include "port/game/render/instance/render_instance.h"

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/render/mesh/mesh_definition.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

class RenderInstanceTest : public orv::testing::GuestTest {
 protected:
  u32 ZeroedBlock(u32 size) {
    const u32 block = AllocateMemory(size);
    for (u32 i = 0; i < size; i += 4) {
      Store<u32>(block + i, 0);
    }
    return block;
  }
  static u32 UsedBlocks() {
    HeapStatistics statistics{};
    AllocatorA().GetStatistics(&statistics);
    return statistics.usedBlocks;
  }
  ImageBuilder image_;
};

TEST_F(RenderInstanceTest, FixupRelocatesEveryListedMeshDefinition) {
  const u32 base = ZeroedBlock(0x800);
  Store<u32>(base + kResourceMeshDefinitionCountOffset, 3);
  Store<u32>(base + kResourceMeshDefinitionArrayOffset, base + 0x40);
  const u32 definitions[3] = {base + 0x100, 0, base + 0x300};  // an empty slot is skipped
  for (u32 i = 0; i < 3; ++i) {
    Store<u32>(base + 0x40 + 4 * i, definitions[i]);
  }
  Translate<MeshDefinition>(base + 0x100)->word224 = 0x10;
  Translate<MeshDefinition>(base + 0x300)->word224 = 0x20;
  RenderResource::FixupAfterLoad(base, base);
  EXPECT_EQ(Translate<MeshDefinition>(base + 0x100)->word224, base + 0x10);
  EXPECT_EQ(Translate<MeshDefinition>(base + 0x300)->word224, base + 0x20);

  Store<u32>(base + kResourceMeshDefinitionCountOffset, 0x40000000);
  ScopedLogCapture log;
  RenderResource::FixupAfterLoad(base, base);
  EXPECT_TRUE(log.Contains("reach outside its allocation"));
  EXPECT_EQ(Translate<MeshDefinition>(base + 0x100)->word224, base + 0x10) << "relocated once only";
}

TEST_F(RenderInstanceTest, InstancesAreChainedFromTheLastMade) {
  const u32 list = ZeroedBlock(32);
  Store<u32>(list, 3);
  Store<u32>(list + 4, list + 8);
  const u32 definitions[3] = {0xD0000001, 0xD0000002, 0xD0000003};
  for (u32 i = 0; i < 3; ++i) {
    Store<u32>(list + 8 + 4 * i, definitions[i]);
  }
  const u32 used = UsedBlocks();
  u32 instance = InstanceList::CreateInstances(list);
  for (u32 i = 3; i-- > 0;) {
    ASSERT_NE(instance, 0u) << "instance " << i;
    EXPECT_EQ(Load<u32>(instance + kRenderInstanceDefinitionOffset), definitions[i]);
    const u32 next = Load<u32>(instance + kRenderInstanceNextOffset);
    FreeMemory(instance);
    instance = next;
  }
  EXPECT_EQ(instance, 0u);
  EXPECT_EQ(UsedBlocks(), used);

  Store<u32>(list, 0x10000000);
  ScopedLogCapture log;
  EXPECT_EQ(InstanceList::CreateInstances(list), 0u) << "a count past the list's block";
  EXPECT_EQ(InstanceList::CreateInstances(0), 0u);
}

TEST_F(RenderInstanceTest, ARenderObjectFreesItselfOnlyWhenAsked) {
  const u32 used = UsedBlocks();
  const u32 object = RenderInstance::Construct(AllocateMemory(kRenderObjectSize));
  EXPECT_EQ(Load<u32>(object), kRenderObjectClassTable);
  tol::system::ScopedCallLog calls;
  GuestVirtualCall<void>(object, render_object_slot::kUpdate);
  GuestVirtualCall<void>(object, render_object_slot::kDestroy, 0u);
  EXPECT_GT(UsedBlocks(), used);
  GuestVirtualCall<void>(object, render_object_slot::kDestroy, 1u);
  EXPECT_EQ(UsedBlocks(), used);
  EXPECT_EQ(calls.Only({"RenderObject::Update", "RenderObject::Destroy"}),
            (std::vector<std::string>{"RenderObject::Update", "RenderObject::Destroy", "RenderObject::Destroy"}));
}

}  // namespace
