/*
 * Drives the two-pad stage against a small world built in guest memory: constants and names at
 * their image addresses, a scripted pad source behind an input manager, a file on disk and
 * hand-made definitions. SetUp constructs the stage but does not load it, so a test can register
 * the set it wants before calling Load. The render objects' class table holds small local
 * functions, and the one for initialisation records its arguments in inits_ through g_inits. Heap
 * block counts and the call log show what was freed and in which order calls ran.
 */
#include "port/game/script/stage/two_pad_stage.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kit/system/call_log.h"
#include "kit/system/input_system.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/resources/registration_test_support.h"
#include "port/game/script/bridge/gamepad_input_manager.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_pad_source.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedFileRoots;
using orv::testing::ScriptedPadSource;
namespace buttons = tol::input::buttons;

constexpr f32 kEmpty = 0.25f;  // K0
constexpr f32 kFull = 1.0f;    // K1 and button 32's value
constexpr f32 kButton30 = 0.5f;

// What the render objects' initialisation was handed.
struct InitCall {
  u32 object, hash, second, third, count;
  f32 a, b, c;
};
// A free function in the class table has no access to the fixture, so the recorded calls go
// through this pointer; it is set in SetUp and cleared in TearDown.
std::vector<InitCall>* g_inits = nullptr;
void RecordInit(u32 object, u32 hash, u32 second, u32 third, u32 count, f32 a, f32 b, f32 c) {
  g_inits->push_back({object, hash, second, third, count, a, b, c});
}
// Unload passes 1, so the block allocated in Attach is freed here; the block count in the unload
// test depends on it.
void Destroy(u32 object, u32 flags) {
  if ((flags & 1) != 0) {
    FreeMemory(object);
  }
}
void Ignore(u32) {}

class TwoPadStageTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(kStageEmptyValue, kEmpty);
    image_.FloatAt(kStageFullValue, kFull);
    image_.FloatAt(kStageButton30Value, kButton30);
    image_.TextAt(kStageResourceName, "stage.bin");
    image_.TextAt(kStageSetName, "stage_pads_setXYZ");  // only the first 14 characters count
    image_.TextAt(kStagePartName, "padsX");
    g_inits = &inits_;
    // The render objects' class table as the image holds it.
    image_.DispatchTableAt(
        kRenderObjectClassTable,
        {ImageBuilder::Bind(GuestEntry<&Destroy>, "Destroy"), ImageBuilder::Bind(GuestEntry<&Ignore>),
         ImageBuilder::Bind(GuestEntry<&Ignore>), ImageBuilder::Bind(GuestEntry<&Ignore>),
         ImageBuilder::Bind(GuestEntry<&RecordInit>, "RecordInit")});

    auto source = std::make_unique<ScriptedPadSource>();
    // The raw pointer stays usable because input_ owns the source after the move; it is good until
    // input_ is reset in TearDown.
    pads_ = source.get();
    input_ = std::make_unique<tol::input::InputSystem>(std::move(source));
    tol::input::SetCurrentInputSystem(input_.get());
    manager_ = Translate<GamepadInputManager>(
        GamepadInputManager::Construct(Translate<GamepadInputManager>(AllocateMemory(kInputManagerSize))));
    manager_->CreateStandardControllers();
    system_ = AllocateMemory(kSystemServicesBaseSize);
    for (u32 i = 0; i < kSystemServicesBaseSize; i += 4) {
      Store<u32>(system_ + i, 0);
    }
    Translate<SystemServicesBase>(system_)->inputManager = manager_->base.address();
    SystemServicesInstance() = system_;

    roots_ = std::make_unique<ScopedFileRoots>();
    ScopedFileRoots::Write(roots_->game() / "stage.bin", std::vector<u8>(64, 0x5A));
    layer_ = FileSystem::Create();
    ASSERT_NE(layer_, 0u);
    FileSystem::Init(layer_);
    GlobalIdMap::Construct();
    stage_ = TwoPadStage::Construct(image_.Reserve(sizeof(TwoPadStage)));
  }
  void TearDown() override {
    FileSystem::Destroy();
    roots_.reset();
    // The global pointers are cleared because their targets belong to this test: a later one must
    // not meet the old services block, input system or inits_.
    SystemServicesInstance() = 0;
    tol::input::SetCurrentInputSystem(nullptr);
    input_.reset();
    g_inits = nullptr;
    GuestTest::TearDown();
  }

  static u32 UsedBlocks() {
    HeapStatistics statistics{};
    AllocatorA().GetStatistics(&statistics);
    return statistics.usedBlocks;
  }
  u32 Zeroed(u32 size) {
    const u32 block = AllocateMemory(size);
    for (u32 i = 0; i < size; i += 4) {
      Store<u32>(block + i, 0);
    }
    return block;
  }
  // A definition with a part table of {first word, key} entries.
  u32 Definition(const std::vector<std::pair<u32, u32>>& parts) {
    // Header and entries share one heap block, since ChosenPartEntry refuses a table that lies
    // outside the definition's allocation. The entries start at 0x60; with two of them the block
    // is 0x60 + 24 = 120 bytes.
    const u32 d = Zeroed(0x60 + kPartEntrySize * static_cast<u32>(parts.size()));
    Store<u32>(d + kPartTableCountOffset, static_cast<u32>(parts.size()));
    Store<u32>(d + kPartTableEntriesOffset, d + 0x60);
    for (u32 i = 0; i < parts.size(); ++i) {
      Store<u32>(d + 0x60 + kPartEntrySize * i, parts[i].first);
      Store<u32>(d + 0x60 + kPartEntrySize * i + kPartEntryKeyOffset, parts[i].second);
    }
    return d;
  }
  // Registers the stage's set with its definition list, as a loaded table
  // would.
  void RegisterSet(const std::vector<u32>& definitions) {
    const u32 count = static_cast<u32>(definitions.size());
    // The list is a count, the address of the array and the array itself: with three definitions
    // the block has 20 bytes and the array starts at list + 8.
    const u32 list = Zeroed(8 + 4 * count);
    Store<u32>(list, count);
    Store<u32>(list + 4, list + 8);
    for (u32 i = 0; i < count; ++i) {
      Store<u32>(list + 8 + 4 * i, definitions[i]);
    }
    registration_test::RegisterOneEntry(HashNameLookup2(kStageSetName, kStageSetNameLength, kNameSeed), list);
  }
  u32 PartHash() { return HashNameLookup2(kStagePartName, kStagePartNameLength, kNameSeed); }
  std::vector<u32> Chain(u32 first, u32 next_offset) {
    std::vector<u32> out;
    // The cap of 100 ends the walk if a chain loops back on itself.
    for (u32 i = first; i != 0 && out.size() < 100; i = Load<u32>(i + next_offset)) {
      out.push_back(i);
    }
    return out;
  }
  TwoPadStage& S() { return *Translate<TwoPadStage>(stage_); }
  StagePadRecord& Record(u32 address) { return *Translate<StagePadRecord>(address); }
  void Frames(u32 count) {
    for (u32 i = 0; i < count; ++i) {
      // frame_ runs on across calls, so the manager sees a rising number over the whole test.
      GuestVirtualCall<void>(manager_->base.address(), manager_slot::kUpdate, 0u, frame_++);
    }
  }

  ImageBuilder image_;
  std::vector<InitCall> inits_;
  ScriptedPadSource* pads_ = nullptr;
  std::unique_ptr<tol::input::InputSystem> input_;
  GamepadInputManager* manager_ = nullptr;
  u32 system_ = 0;
  std::unique_ptr<ScopedFileRoots> roots_;
  u32 layer_ = 0;
  u32 stage_ = 0;
  u32 frame_ = 0;
};

TEST_F(TwoPadStageTest, LoadFollowsEachInstanceThatCarriesThePartWithARenderObject) {
  const u32 other = PartHash() ^ 1;
  const u32 keyed = Definition({{7, other}, {9, PartHash()}});        // the keyed entry
  const u32 keyed_empty = Definition({{0, PartHash()}, {3, other}});  // keyed, but its first word is 0
  const u32 first = Definition({{5, other}});                         // no key: the first entry
  const u32 none = Definition({});
  RegisterSet({keyed, keyed_empty, first, none});
  // Both records get leftover values first, so that the checks at the end prove a reset.
  Record(kStagePadRecord0).flags = 0x300;
  Record(kStagePadRecord1).horizontal = 9.0f;

  TwoPadStage::Load(stage_);

  const ResourceEntry& entry = *Translate<ResourceEntry>(ResourceManager::FindEntry(layer_, NameId("stage.bin")));
  EXPECT_EQ(entry.kind, 2u);
  EXPECT_EQ(entry.state, kResourceLoaded) << "the load waits for the file";
  EXPECT_EQ(entry.refCount, 1u);

  const std::vector<u32> instances = Chain(S().instances, kRenderInstanceNextOffset);
  ASSERT_EQ(instances.size(), 4u);
  // Instances chain from the last made.
  const std::vector<u32> definitions = {none, first, keyed_empty, keyed};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(Load<u32>(instances[i] + kRenderInstanceDefinitionOffset), definitions[i]) << "instance " << i;
  }
  // Of the four, keyed has the part and first falls back to its first entry; keyed_empty stops at
  // a first word of 0 and none has no entries. That leaves two render objects.
  const std::vector<u32> attachments = Chain(S().attachments, kStageAttachmentNextOffset);
  ASSERT_EQ(attachments.size(), 2u);
  EXPECT_EQ(Load<u32>(attachments[0] + kRenderObjectInstanceOffset), instances[3]) << "the last attached first";
  EXPECT_EQ(Load<u32>(attachments[1] + kRenderObjectInstanceOffset), instances[1]);
  ASSERT_EQ(inits_.size(), 2u);
  for (const InitCall& call : inits_) {
    EXPECT_EQ(call.hash, PartHash());
    EXPECT_EQ(call.second, 0u);
    EXPECT_EQ(call.third, 0u);
    EXPECT_EQ(call.count, 0x7FFFFFFFu);
    EXPECT_EQ(call.a, kFull);
    EXPECT_EQ(call.b, kEmpty);
    EXPECT_EQ(call.c, kEmpty);
  }
  for (u32 record : {kStagePadRecord0, kStagePadRecord1}) {
    const StagePadRecord& r = Record(record);
    EXPECT_EQ(r.flags, 0u);
    for (f32 v : {f32{r.horizontal}, f32{r.buttonValue}, f32{r.vertical}, f32{r.channel11}, f32{r.channel12},
                  f32{r.vectorA[0]}, f32{r.vectorA[2]}, f32{r.vectorB[0]}, f32{r.vectorB[2]}}) {
      EXPECT_EQ(v, kEmpty);
    }
  }
}

TEST_F(TwoPadStageTest, WithoutARegisteredSetTheStageStaysEmptyAndThePadRecordsAreReset) {
  Record(kStagePadRecord1).flags = 0x100;
  TwoPadStage::Load(stage_);
  EXPECT_EQ(S().instances, 0u);
  EXPECT_EQ(S().attachments, 0u);
  EXPECT_EQ(Record(kStagePadRecord1).flags, 0u);
  // Unload runs on empty chains here, yet still has to release the resource that Load acquired.
  TwoPadStage::Unload(stage_);
  EXPECT_EQ(ResourceManager::FindEntry(layer_, NameId("stage.bin")), 0u);
}

TEST_F(TwoPadStageTest, UnloadFreesEveryInstanceAndRenderObjectAndDropsTheResource) {
  // The first definition matches by key, the second falls back to its only entry and the third has
  // no entries: three instances, two render objects.
  RegisterSet({Definition({{1, PartHash()}}), Definition({{1, 0}}), Definition({})});
  // Counted after RegisterSet, so the definitions and their list are part of the baseline and only
  // what Load allocates has to go.
  const u32 used = UsedBlocks();
  TwoPadStage::Load(stage_);
  ASSERT_EQ(Chain(S().attachments, kStageAttachmentNextOffset).size(), 2u);
  EXPECT_GT(UsedBlocks(), used);
  tol::system::ScopedCallLog calls;
  TwoPadStage::Unload(stage_);
  EXPECT_EQ(S().instances, 0u);
  EXPECT_EQ(S().attachments, 0u);
  EXPECT_EQ(UsedBlocks(), used) << "instances, render objects and the resource's entry and data are freed";
  EXPECT_EQ(ResourceManager::FindEntry(layer_, NameId("stage.bin")), 0u);
  EXPECT_EQ(calls.Only({"RenderInstance::ReleaseResources"}).size(), 3u);
}

TEST_F(TwoPadStageTest, PadRecordsAreFilledFromTheControllers) {
  TwoPadStage::Load(stage_);
  pads_->Connect(0);
  // The forty frames give the manager time to report the controller as connected, which
  // ReadPadIntoRecord requires.
  Frames(40);
  const InputController& c = *manager_->base.ControllerAt(0);
  ASSERT_EQ(c.connectedReported, 1);
  EXPECT_EQ(TwoPadStage::Update(stage_), 0u);
  EXPECT_EQ(Record(kStagePadRecord0).flags, kPadFlagRead) << "read without button 1";
  EXPECT_EQ(Record(kStagePadRecord0).buttonValue, kEmpty) << "neither button 30 nor 32";
  EXPECT_EQ(Record(kStagePadRecord1).flags, 0u) << "pad 1 is not there: its record stays";

  // The press covers button 1, buttons 30 and 32 and the d-pad's right in one go, so the flag, the
  // choice between the two buttons and the horizontal sum are tested together.
  pads_->Set(0, {static_cast<u16>(buttons::kLeftShoulder | buttons::kX | buttons::kY | buttons::kDpadRight)});
  Frames(2);
  TwoPadStage::Update(stage_);
  const StagePadRecord& r = Record(kStagePadRecord0);
  EXPECT_EQ(r.flags, kPadFlagRead | kPadFlagButton1Held) << "flags are only OR-ed in";
  EXPECT_EQ(r.buttonValue, kFull) << "button 32 wins over 30";
  // Works out the expected value from the controller's own bytes, apart from the stage's code, so
  // the sums below hold for whatever the manager wrote.
  auto value = [&](u32 channel) {
    return (c.buttonFlags[0][channel] & 1) != 0 ? Load<f32>(c.readBuffer + 4 * c.channelMap[channel]) : kEmpty;
  };
  EXPECT_EQ(r.horizontal, value(9) + value(5));
  EXPECT_NE(r.horizontal, kEmpty + kEmpty) << "the d-pad's right is held";
  EXPECT_EQ(r.vertical, value(10) + value(6));
  EXPECT_EQ(r.channel11, value(11));
  EXPECT_EQ(r.channel12, value(12));

  pads_->Set(0, {static_cast<u16>(buttons::kY)});
  Frames(2);
  TwoPadStage::Update(stage_);
  EXPECT_EQ(r.buttonValue, kButton30);
  // Releasing everything keeps the 0.5 that kY left, where a reset would give 0.25.
  pads_->Set(0, {});
  Frames(2);
  TwoPadStage::Update(stage_);
  EXPECT_EQ(r.buttonValue, kButton30) << "with neither button the value stays";
}

// A controller laid out by hand: exact channel values.
TEST_F(TwoPadStageTest, ChannelsReadTheirCurrentValueOnlyWhileHeld) {
  InputController& c = *manager_->base.ControllerAt(1);
  c.connectedReported = 1;
  // Through the map, channel 5 reads 1.5 and channel 9 reads -2.0, which makes -0.5 for the
  // horizontal. Channel 10 reads 4.0, and channel 6 adds 0.25 instead of its 0.75, so the vertical
  // is 4.25. Channel 12 gives 0.25 although its place holds 16.0.
  const u32 values = image_.Floats({0.0f, 1.5f, -2.0f, 0.75f, 4.0f, 8.0f, 16.0f});
  c.readBuffer = values;
  const struct {
    u32 channel;
    u32 index;
    bool held;
  } channels[] = {{5, 1, true}, {9, 2, true}, {6, 3, false}, {10, 4, true}, {11, 5, true}, {12, 6, false}};
  for (const auto& ch : channels) {
    c.channelMap[ch.channel] = ch.index;
    c.buttonFlags[0][ch.channel] = ch.held ? 0x01 : 0x00;
  }
  c.buttonFlags[0][1] = 0x00;
  ReadPadIntoRecord(kStagePadRecord1, 1);
  const StagePadRecord& r = Record(kStagePadRecord1);
  EXPECT_EQ(r.flags, kPadFlagRead);
  EXPECT_EQ(r.horizontal, -2.0f + 1.5f);
  EXPECT_EQ(r.vertical, 4.0f + kEmpty) << "channel 6 is not held: it reads the image's empty value";
  EXPECT_EQ(r.channel11, 8.0f);
  EXPECT_EQ(r.channel12, kEmpty);
  c.connectedReported = 0;
  // The flags are cleared first, since a read would set one of its two bits and so be visible.
  Record(kStagePadRecord1).flags = 0;
  ReadPadIntoRecord(kStagePadRecord1, 1);
  EXPECT_EQ(r.flags, 0u) << "an absent controller leaves the record alone";
}

TEST_F(TwoPadStageTest, TheCurrentPadsPauseButtonHoldsTheStage) {
  RegisterSet({Definition({{1, PartHash()}})});
  TwoPadStage::Load(stage_);
  pads_->Connect(0);
  Frames(40);
  InputController& c = *manager_->base.ControllerAt(0);
  manager_->base.hasPrimary = 1;
  manager_->base.primaryController = 0;
  // The bit is written straight into the controller after the frames have run, so no further
  // manager update comes between it and the stage's Update.
  c.buttonFlags[0][kStagePauseButton] = kStagePauseBit;
  tol::system::ScopedCallLog calls;
  EXPECT_EQ(TwoPadStage::Update(stage_), 1u);
  EXPECT_EQ(Record(kStagePadRecord0).flags, 0u) << "no pad is read";

  // Pad 0 still has its pause bit set, but Update asks for slot 16 and gets no controller, so the
  // pause check does not apply and the pads are read.
  manager_->base.primaryController = 16;  // no slot: no controller
  EXPECT_EQ(TwoPadStage::Update(stage_), 0u);
  EXPECT_EQ(Record(kStagePadRecord0).flags, kPadFlagRead);
}

TEST_F(TwoPadStageTest, InstancesArePreparedAndDrawnInChainOrder) {
  RegisterSet({Definition({}), Definition({})});
  TwoPadStage::Load(stage_);
  tol::system::ScopedCallLog calls;
  TwoPadStage::PrepareInstances(stage_);
  TwoPadStage::DrawInstances(stage_);
  // Preparation goes instance by instance, and drawing is a walk of its own. DrawMeshBatch runs
  // between the two preparation calls but is not in the filter, so it is absent from the expected
  // list.
  EXPECT_EQ(calls.Only({"ComputeMatrixCofactorsBatch", "RenderInstance::PrepareFrame", "SceneNode::DrawSimple"}),
            (std::vector<std::string>{"ComputeMatrixCofactorsBatch", "RenderInstance::PrepareFrame",
                                      "ComputeMatrixCofactorsBatch", "RenderInstance::PrepareFrame",
                                      "SceneNode::DrawSimple", "SceneNode::DrawSimple"}));
  EXPECT_EQ(CurrentDrawObject(), 0u);
  // Destruct can work on a TwoPadStage because the class table sits at offset 0 there, as in
  // StageObject.
  StageObject::Destruct(stage_);
  EXPECT_EQ(S().classTable, kStageObjectClassTable);
}

}  // namespace
