/*
 * Checks the match mode's resource handling on a bare record that is never run through
 * MatchMode::Construct, so each test fills in the fields it needs. The render-target and sprite
 * tests compare the heap's used bytes before and after, which shows a block that was not given
 * back even when the pointer to it was cleared. The scene test follows the reference count in the
 * resource manager instead, and the keyed-record search runs on a plain block of words.
 */
#include "port/game/world/match/play_component.h"

#include <gtest/gtest.h>

#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class PlayComponentTest : public orv::testing::GuestTest {
 protected:
  MatchMode& Component() { return MatchMode::At(component_); }
  // Reads the total of global allocator A, so a test has to take its baseline before the first
  // allocation it wants to measure.
  u32 UsedBytes() {
    HeapStatistics s{};
    Translate<GlobalAllocatorA>(GetGlobalAllocatorA())->GetStatistics(&s);
    return s.usedBytes;
  }

  orv::testing::ImageBuilder image_;
  // Members are initialised in the order they are declared, so image_ must stay above this line,
  // which reserves from it.
  u32 component_ = image_.Reserve(sizeof(MatchMode), 16);
};

TEST_F(PlayComponentTest, FindKeyedRecordSearchesTheFortyTwoRecordsInOrder) {
  // Three words, 42 records, then one record more that must not be searched.
  const u32 object = image_.Reserve(kKeyedRecordsOffset + 43 * sizeof(KeyedRecord));
  // Record i starts at object + 12 + 20 * i, so record 1 is at object + 32; its key is the second
  // word, at +4.
  auto record = [&](u32 i) { return object + kKeyedRecordsOffset + i * sizeof(KeyedRecord); };
  for (u32 i = 0; i < 43; ++i) {
    Store<u32>(record(i) + 4, 0x1000 + i);
  }
  // Replaces key 0x101E, so 0x1005 is now in records 5 and 30 and the search order decides the
  // answer.
  Store<u32>(record(30) + 4, 0x1005);  // a later record with the same key
  Store<u32>(object + 4, 0xBEEF);      // the object's own words are not records
  Store<u32>(record(7), 0xBEEF);       // nor are the records' other words

  EXPECT_EQ(FindKeyedRecord(object, 0x1000), record(0));
  EXPECT_EQ(FindKeyedRecord(object, 0x1005), record(5)) << "the first match wins";
  EXPECT_EQ(FindKeyedRecord(object, 0x1000 + 41), record(41)) << "the last record is searched";
  // Key 0x102A is really present, in the record at index 42, so only the limit of 42 records makes
  // the answer 0.
  EXPECT_EQ(FindKeyedRecord(object, 0x1000 + 42), 0u) << "a 43rd record is not";
  EXPECT_EQ(FindKeyedRecord(object, 0xBEEF), 0u);
  EXPECT_EQ(GetFixedClassId(), 0x97BBDFFFu);
}

TEST_F(PlayComponentTest, RenderTargetsAreMadeAsAPairAndGivenBackBeforeTheNext) {
  *DeviceInstance() = orv::testing::CreateTestGpuDevice(image_);
  ASSERT_NE(DeviceInstance()->value(), 0u);
  // Taken after the device is created, so that whatever the device allocates is not counted
  // against the targets.
  const u32 before = UsedBytes();

  // Nothing to release is no fault.
  MatchMode::ReleaseRenderTargets(component_);
  // The OR is 0 only when both handles are 0.
  EXPECT_EQ(Component().frameTarget | Component().backgroundTarget, 0u);

  MatchMode::CreateRenderTargets(component_, 640, 360);
  // The record stays at the same address throughout, so this reference shows the new handles after
  // each later call.
  MatchMode& c = Component();
  ASSERT_NE(c.frameTarget, 0u);
  ASSERT_NE(c.backgroundTarget, 0u);
  EXPECT_NE(c.frameTarget, c.backgroundTarget);
  EXPECT_EQ(c.backgroundDirty, 1u) << "the targets ask for a background redraw";
  EXPECT_EQ(c.targetFloat, 0.0f);
  for (u32 set : {c.frameTarget.value(), c.backgroundTarget.value()}) {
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
  MatchMode::CreateRenderTargets(component_, 320, 180);
  ASSERT_NE(c.frameTarget, 0u);
  EXPECT_EQ(Translate<RenderTargetSet>(c.frameTarget)->width, 320u);
  // Equal although the second pair has half the width and height: the count depends on the number
  // of sets, not on their size. A first pair left behind would make it larger.
  EXPECT_EQ(UsedBytes(), with_one_pair);

  MatchMode::ReleaseRenderTargets(component_);
  EXPECT_EQ(c.frameTarget | c.backgroundTarget, 0u);
  EXPECT_EQ(UsedBytes(), before);

  // The viewport set-up makes its pair through the same body.
  c.backgroundDirty = 0;
  // The flag was cleared just above, so finding it at 1 afterwards shows that this path sets it
  // too.
  MatchMode::SetupViewport(component_);
  ASSERT_NE(c.frameTarget, 0u);
  ASSERT_NE(c.backgroundTarget, 0u);
  EXPECT_EQ(Translate<RenderTargetSet>(c.backgroundTarget)->width, game_mode::kTargetWidth);
  EXPECT_EQ(c.backgroundDirty, 1u);
  EXPECT_EQ(c.viewportSize[0], static_cast<f32>(game_mode::kTargetWidth));
  MatchMode::ReleaseRenderTargets(component_);
}

TEST_F(PlayComponentTest, TeardownGivesBackTheSpriteBankWithItsContentAndClearsTheSprites) {
  // The baseline precedes the bank, so both the bank and the block its construction allocates must
  // be returned to match it.
  const u32 before = UsedBytes();
  MatchMode& c = Component();
  c.spriteBank = AllocateMemory(SpriteBank::kSize);
  ASSERT_NE(c.spriteBank, 0u);
  SpriteBank::Construct(c.spriteBank);
  ASSERT_NE(Translate<SpriteBank>(c.spriteBank)->firstBlock, 0u) << "the bank holds a record block of its own";
  for (u32 i = 0; i < kSpriteCount; ++i) {
    // Arbitrary non-zero values that point to no sprite; teardown is expected to zero the entries.
    c.sprites[i] = 0x100 + i;
  }
  c.backgroundDirty = 1;
  MatchMode::ResetForTeardown(component_);
  EXPECT_EQ(c.spriteBank, 0u);
  for (u32 i = 0; i < kSpriteCount; ++i) {
    EXPECT_EQ(c.sprites[i], 0u) << i;
  }
  EXPECT_EQ(c.backgroundDirty, 1u) << "the rest of the component stays";
  EXPECT_EQ(UsedBytes(), before) << "the bank and its pages are back";
  // Without a bank only the table is cleared.
  c.sprites[3] = 7;
  // The bank handle is already 0 from the first teardown, so this also covers calling it twice.
  MatchMode::ResetForTeardown(component_);
  EXPECT_EQ(c.sprites[3], 0u);
}

TEST_F(PlayComponentTest, TheSceneResourceIsHeldOnceUnderTheSceneName) {
  // Acquire does nothing while there is no file layer, so one has to exist before the scene
  // resource is asked for.
  const u32 layer = FileSystem::Create();
  ASSERT_NE(layer, 0u);
  FileSystem::Init(layer);
  const u32 name = image_.Text("game:\\stage2.scn");
  Component().sceneNameCopy = name;
  const u32 key = ResourceManager::KeyOf(name);

  MatchMode::AcquireSceneResource(component_);
  const u32 entry = ResourceManager::FindEntry(layer, key);
  ASSERT_NE(entry, 0u);
  // Kind 1 is what AcquireSceneResource passes for a scene.
  EXPECT_EQ(Translate<ResourceEntry>(entry)->kind, 1u);
  EXPECT_EQ(Translate<ResourceEntry>(entry)->refCount, 1u);
  MatchMode::AcquireSceneResource(component_);
  // The second request finds the same entry and raises its count instead of adding another.
  EXPECT_EQ(Translate<ResourceEntry>(entry)->refCount, 2u);
  MatchMode::ReleaseSceneResource(component_);
  EXPECT_EQ(Translate<ResourceEntry>(entry)->refCount, 1u);
  // One reference is still held here, as two acquires were met by one release.
  FileSystem::Destroy();
}

}  // namespace
