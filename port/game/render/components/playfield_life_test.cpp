// The playfield mode's construction and destruction with the objects all
// modes share, and its capture target.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/gpu_recorder.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/camera/camera.h"
#include "port/game/render/components/model_slot.h"
#include "port/game/render/components/object_sounds.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/objects/game_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using P = PlayfieldMode;

std::vector<u32>* g_deleted = nullptr;
u32 DeleteRecorded(u32 object, u32 flags) {
  g_deleted->push_back(object);
  if ((flags & 1) != 0) {
    FreeMemory(object);
  }
  return object;
}

u32 ScreenWidth(u32) { return 320; }
u32 ScreenHeight(u32) { return 192; }
void Nothing(u32) {}

class PlayfieldLifeTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_deleted = &deleted_;
    GpuRecorder::Get().SetRecording(true);
    std::vector<u32> slots(system_slot::kGetScreenHeight / 4 + 1, ImageBuilder::Bind(GuestEntry<&Nothing>));
    slots[system_slot::kGetScreenWidth / 4] = ImageBuilder::Bind(GuestEntry<&ScreenWidth>);
    slots[system_slot::kGetScreenHeight / 4] = ImageBuilder::Bind(GuestEntry<&ScreenHeight>);
    SystemServicesInstance() = image_.Object(image_.DispatchTable(slots), kSystemServicesBaseSize);
  }
  void TearDown() override {
    SystemServicesInstance() = 0;
    GpuRecorder::Get().SetRecording(false);
    GuestTest::TearDown();
  }
  static u32 UsedBlocks() {
    HeapStatistics s{};
    AllocatorA().heap.GetStatistics(&s);
    return s.usedBlocks;
  }
  static u32 Made(const char* name) { return static_cast<u32>(GpuRecorder::Get().CallsNamed(name).size()); }

  // An object from the heap whose deletion is recorded, linked at the head
  // of the lists when given.
  u32 Recorded(u32 size, ObjectLists* lists = nullptr) {
    if (table_ == 0) {
      std::vector<u32> slots(4, ImageBuilder::Bind(GuestEntry<&Nothing>));
      slots[0] = ImageBuilder::Bind(GuestEntry<&DeleteRecorded>);
      table_ = image_.DispatchTable(slots);
    }
    const u32 object = AllocateMemory(size);
    tol::memory::Fill(object, 0, size);
    Store<u32>(object, table_);
    if (lists != nullptr) {
      Store<u32>(object + 40, lists->models);
      lists->models = object;
    }
    return object;
  }

  ImageBuilder image_;
  std::vector<u32> deleted_;
  u32 table_ = 0;
};

TEST_F(PlayfieldLifeTest, ModesShareTheShadersAndEachReplacesThePool) {
  const u32 start = UsedBlocks();
  const u32 first = AllocateMemory(P::kSize);
  P::Construct(first);
  const u32 pixel = P::PixelShader();
  const u32 vertex = P::VertexShader();
  const u32 first_pool = P::ItemPool();
  ASSERT_NE(pixel, 0u);
  ASSERT_NE(vertex, 0u);
  ASSERT_NE(first_pool, 0u);
  const RenderItemPool& pool = *Translate<RenderItemPool>(first_pool + 4);
  EXPECT_EQ(pool.capacity, P::kItemPoolCapacity);
  const u32 with_one = UsedBlocks();

  const u32 second = AllocateMemory(P::kSize);
  P::Construct(second);
  EXPECT_EQ(P::PixelShader(), pixel);
  EXPECT_EQ(P::VertexShader(), vertex);
  EXPECT_EQ(Made("GpuCreatePixelShader"), 1u);
  EXPECT_EQ(Made("GpuCreateVertexShader"), 1u);
  EXPECT_NE(P::ItemPool(), 0u);
  EXPECT_EQ(UsedBlocks(), with_one + 1) << "only the second mode's block is new: the first pool went";

  GuestVirtualCall<void>(second, 0, 1u);
  EXPECT_EQ(P::PixelShader(), 0u);
  EXPECT_EQ(P::VertexShader(), 0u);
  EXPECT_EQ(P::ItemPool(), 0u);
  EXPECT_EQ(Made("GpuResource::Release"), 2u);
  GuestVirtualCall<void>(first, 0, 1u);
  EXPECT_EQ(Made("GpuResource::Release"), 2u) << "nothing is released twice";
  EXPECT_EQ(UsedBlocks(), start);
}

TEST_F(PlayfieldLifeTest, AConstructedModeStartsEmptyWithChargingSlots) {
  const u32 mode = AllocateMemory(P::kSize);
  tol::memory::Fill(mode, 0xA5, P::kSize);
  P::Construct(mode);
  EXPECT_EQ(Load<u32>(mode), P::ClassTable());
  const GameObject& o = GameObject::At(mode);
  EXPECT_EQ(o.state, kGameObjectRestarted);
  EXPECT_EQ(o.parent, 0u);
  for (u32 slot = 0; slot < 6; ++slot) {
    const ModelSlot& s = ModelSlot::At(mode + P::kSlots + slot * P::kSlotSize);
    EXPECT_EQ(s.locked, 1) << slot;
    EXPECT_EQ(s.count, 0u) << slot;
    EXPECT_EQ(s.model, 0u) << slot;
  }
  for (u32 offset : {P::kCamera, P::kRenderTarget, P::kTwoPlayers, P::kActivePlayer, P::kEffectObjects}) {
    EXPECT_EQ(Load<u32>(mode + offset), 0u) << offset;
  }
  EXPECT_EQ(ObjectSounds::Enabled(mode), 0);
  GuestVirtualCall<void>(mode, 0, 1u);
}

TEST_F(PlayfieldLifeTest, TheCaptureTargetHasTheScreensSizeAndIsMadeAnew) {
  const u32 mode = AllocateMemory(P::kSize);
  P::Construct(mode);
  const u32 start = UsedBlocks();
  P::CreateRenderTarget(mode);
  const u32 target = Load<u32>(mode + P::kRenderTarget);
  ASSERT_NE(target, 0u);
  const RenderTargetSet& set = *Translate<RenderTargetSet>(target);
  EXPECT_EQ(set.width, 320u);
  EXPECT_EQ(set.height, 192u);
  EXPECT_EQ(set.colourFormat, P::kTargetColourFormat);
  EXPECT_EQ(set.depthFormat, P::kTargetDepthFormat);
  const u32 with_one = UsedBlocks();
  P::CreateRenderTarget(mode);
  EXPECT_NE(Load<u32>(mode + P::kRenderTarget), 0u);
  EXPECT_EQ(UsedBlocks(), with_one) << "the first set is freed before the second is made";
  P::ReleaseRenderTarget(mode);
  EXPECT_EQ(Load<u32>(mode + P::kRenderTarget), 0u);
  P::ReleaseRenderTarget(mode);
  EXPECT_EQ(UsedBlocks(), start);
  GuestVirtualCall<void>(mode, 0, 1u);
}

TEST_F(PlayfieldLifeTest, UnloadingDeletesTheCameraTheModelsAndTheTargetOnce) {
  const u32 mode = AllocateMemory(P::kSize);
  P::Construct(mode);
  const u32 start = UsedBlocks();
  const u32 camera = Recorded(64);
  Store<u32>(mode + P::kCamera, camera);
  P::CreateRenderTarget(mode);
  P::Running() = 1;
  u32 models[6];
  for (u32 slot = 0; slot < 6; ++slot) {
    ModelSlot& s = ModelSlot::At(mode + P::kSlots + slot * P::kSlotSize);
    models[slot] = Recorded(64, &s.objects);
    s.model = models[slot];
  }
  const u32 effect = Recorded(64, Translate<ObjectLists>(mode + P::kExtraModels));
  Store<u32>(mode + P::kEffectObjects + 4, effect);
  BoardField& field = *BoardField::At(mode + P::kSceneGroup);
  const u32 main_model = Recorded(64, &field.lists);
  field.modelA = main_model;
  field.markerModel[0] = main_model;

  P::Unload(mode);
  EXPECT_EQ(deleted_, (std::vector<u32>{main_model, models[0], models[2], models[1], models[3], models[5], models[4],
                                        effect, camera}));
  EXPECT_EQ(field.modelA, 0u) << "the scene group keeps no model it destroyed";
  EXPECT_EQ(field.markerModel[0], 0u);
  EXPECT_EQ(Load<u32>(mode + P::kCamera), 0u);
  EXPECT_EQ(Load<u32>(mode + P::kRenderTarget), 0u);
  EXPECT_EQ(P::Running(), 0);
  for (u32 slot = 0; slot < 6; ++slot) {
    EXPECT_EQ(ModelSlot::At(mode + P::kSlots + slot * P::kSlotSize).model, 0u) << slot;
  }
  EXPECT_EQ(Load<u32>(mode + P::kEffectObjects + 4), 0u);
  EXPECT_EQ(UsedBlocks(), start);

  deleted_.clear();
  P::Unload(mode);
  EXPECT_TRUE(deleted_.empty()) << "a second unload deletes nothing";
  GuestVirtualCall<void>(mode, 0, 1u);
}

TEST_F(PlayfieldLifeTest, BeginningAMatchMakesTheTargetAndSetsUpTheSoundBank) {
  for (u8 two_players : {u8{0}, u8{1}}) {
    SCOPED_TRACE(int{two_players});
    const u32 mode = AllocateMemory(P::kSize);
    P::Construct(mode);
    Store<u8>(mode + P::kTwoPlayers, two_players);
    P::Begin(mode);
    EXPECT_NE(Load<u32>(mode + P::kRenderTarget), 0u);
    EXPECT_EQ(ObjectSounds::Enabled(mode), 1);
    EXPECT_NE(ObjectSounds::Channels(mode).voices[0], 0u);
    P::Unload(mode);
    GuestVirtualCall<void>(mode, 0, 1u);
  }
}

}  // namespace
