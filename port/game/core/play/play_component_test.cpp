/*
 * Runs the play component's operations on a scene record reserved in the test image. The memory
 * tests compare the allocator's used bytes before and after, so a leaked set or buffer shows even
 * when the fields look right. The keyed-record search runs on a hand-made table, and the scene
 * resource test reads the reference count in the resource manager's entry.
 */
#include "port/game/core/play/play_component.h"

#include <gtest/gtest.h>

#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class PlayComponentTest : public orv::testing::GuestTest {
 protected:
  GameModeScene& Component() { return *Translate<GameModeScene>(component_); }
  // Allocator A's figure is the one compared, as the component's sets and part buffer are expected
  // to show up in it.
  u32 UsedBytes() {
    HeapStatistics s{};
    Translate<GlobalAllocatorA>(GetGlobalAllocatorA())->GetStatistics(&s);
    return s.usedBytes;
  }

  orv::testing::ImageBuilder image_;
  // Initialised from image_, so it must stay declared after it.
  u32 component_ = image_.Reserve(sizeof(GameModeScene), 16);
};

TEST_F(PlayComponentTest, FindKeyedRecordSearchesTheFortyTwoRecordsInOrder) {
  // Three words, 42 records, then one record more that must not be searched.
  const u32 object = image_.Reserve(kKeyedRecordsOffset + 43 * sizeof(KeyedRecord));
  auto record = [&](u32 i) { return object + kKeyedRecordsOffset + i * sizeof(KeyedRecord); };
  // Record i gets key 0x1000 + i, so a key tells which record should be found; the 43rd gets
  // 0x102A, which must not be found.
  for (u32 i = 0; i < 43; ++i) {
    Store<u32>(record(i) + 4, 0x1000 + i);
  }
  Store<u32>(record(30) + 4, 0x1005);  // a later record with the same key
  // 0xBEEF is put at the key's offset within the object and in a record's first word, so a search
  // that starts too early or compares the wrong word would find it.
  Store<u32>(object + 4, 0xBEEF);      // the object's own words are not records
  Store<u32>(record(7), 0xBEEF);       // nor are the records' other words

  EXPECT_EQ(FindKeyedRecord(object, 0x1000), record(0));
  EXPECT_EQ(FindKeyedRecord(object, 0x1005), record(5)) << "the first match wins";
  EXPECT_EQ(FindKeyedRecord(object, 0x1000 + 41), record(41)) << "the last record is searched";
  EXPECT_EQ(FindKeyedRecord(object, 0x1000 + 42), 0u) << "a 43rd record is not";
  EXPECT_EQ(FindKeyedRecord(object, 0xBEEF), 0u);
  EXPECT_EQ(GetFixedClassId(), 0x97BBDFFFu);
}

TEST_F(PlayComponentTest, RenderTargetsAreMadeAsAPairAndGivenBackBeforeTheNext) {
  auto* p = Translate<GpuPresentParameters>(image_.Reserve(sizeof(GpuPresentParameters)));
  p->backBufferWidth = 1280;
  p->backBufferHeight = 720;
  // Creating the sets makes surfaces, so the device has to exist first. The baseline is read after
  // this, which keeps the device's own memory out of the comparison.
  ASSERT_EQ(GpuCreateDevice(0, 1, 0, 3, p, &*DeviceInstance()), kGpuOk);
  const u32 before = UsedBytes();

  // Nothing to release is no fault.
  PlayComponent::ReleaseRenderTargets(component_);
  EXPECT_EQ(Component().targetA | Component().targetB, 0u);

  PlayComponent::CreateRenderTargets(component_, 640, 360);
  GameModeScene& c = Component();
  ASSERT_NE(c.targetA, 0u);
  ASSERT_NE(c.targetB, 0u);
  EXPECT_NE(c.targetA, c.targetB);
  EXPECT_EQ(c.targetsCreated, 1u);
  EXPECT_EQ(c.targetFloat, game_mode::kNeutral);
  // Both sets are checked against the same size, since the pair is made from one width and height.
  for (u32 set : {c.targetA.value(), c.targetB.value()}) {
    const RenderTargetSet& s = *Translate<RenderTargetSet>(set);
    EXPECT_EQ(s.width, 640u);
    EXPECT_EQ(s.height, 360u);
    EXPECT_NE(s.colourSurface, 0u);
    EXPECT_NE(s.depthSurface, 0u);
    EXPECT_EQ(s.resolveDepth, 1u);
  }
  const u32 with_one_pair = UsedBytes();
  EXPECT_GT(with_one_pair, before);

  // A second pair replaces the first: no more memory in use than one pair.
  PlayComponent::CreateRenderTargets(component_, 320, 180);
  ASSERT_NE(c.targetA, 0u);
  EXPECT_EQ(Translate<RenderTargetSet>(c.targetA)->width, 320u);
  EXPECT_EQ(UsedBytes(), with_one_pair);

  PlayComponent::ReleaseRenderTargets(component_);
  EXPECT_EQ(c.targetA | c.targetB, 0u);
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(PlayComponentTest, TeardownGivesBackThePartBufferAndClearsThePartTable) {
  const u32 before = UsedBytes();
  GameModeScene& c = Component();
  // Comes from the real allocator, because the teardown frees it and the byte count must return to
  // its starting value.
  c.partBinder = AllocateMemory(64);
  ASSERT_NE(c.partBinder, 0u);
  for (u32 i = 0; i < kModelPartCount; ++i) {
    c.partHandles[i] = 0x100 + i;
  }
  // Set only to show that the teardown leaves fields outside the part buffer and table alone.
  c.targetsCreated = 1;
  PlayComponent::ResetForTeardown(component_);
  EXPECT_EQ(c.partBinder, 0u);
  for (u32 i = 0; i < kModelPartCount; ++i) {
    EXPECT_EQ(c.partHandles[i], 0u) << i;
  }
  EXPECT_EQ(c.targetsCreated, 1u) << "the rest of the component stays";
  EXPECT_EQ(UsedBytes(), before);
  // Without a buffer only the table is cleared.
  c.partHandles[3] = 7;
  PlayComponent::ResetForTeardown(component_);
  EXPECT_EQ(c.partHandles[3], 0u);
}

TEST_F(PlayComponentTest, TheSceneResourceIsHeldOnceUnderTheSceneName) {
  const u32 layer = FileSystem::Create();
  ASSERT_NE(layer, 0u);
  // The layer must be set up before the acquire below, which registers its entry there.
  FileSystem::Init(layer);
  const u32 name = image_.Text("game:\\stage2.scn");
  Component().sceneNameCopy = name;
  const u32 key = ResourceManager::KeyOf(name);

  PlayComponent::AcquireSceneResource(component_);
  const u32 entry = ResourceManager::FindEntry(layer, key);
  ASSERT_NE(entry, 0u);
  EXPECT_EQ(Translate<ResourceEntry>(entry)->kind, 1u);
  EXPECT_EQ(Translate<ResourceEntry>(entry)->refCount, 1u);
  // The second acquire finds the existing entry and raises its count to 2, and one release brings
  // it back to 1. The entry address is thus still good after both calls.
  PlayComponent::AcquireSceneResource(component_);
  EXPECT_EQ(Translate<ResourceEntry>(entry)->refCount, 2u);
  PlayComponent::ReleaseSceneResource(component_);
  EXPECT_EQ(Translate<ResourceEntry>(entry)->refCount, 1u);
  FileSystem::Destroy();
}

}  // namespace
