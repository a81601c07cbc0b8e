/*
 * Checks the crossfade, the level resets, the list queueing, the command drain, the track native
 * and the small memory helpers against records built by hand in guest memory. The fixture fills an
 * object registry whose objects share one dispatch table, and the stubs in that table append to a
 * global call list. A test sets the crossfade or list state, runs one routine, then reads the call
 * list or the guest records. The call list is emptied in setup and again between steps that count
 * calls.
 */
#include "port/game/core/sound_control/sound_control.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/sound_control/sound_control_services.h"
#include "port/game/core/util/random.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/world/frame/game_app.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// One call through the dispatch table. The slot is kept as a byte offset, so table index 7 is
// recorded as 28 and index 16 as 64.
struct Call {
  u32 object;
  u32 slot;
  u32 value;
};
// Global because the stubs are plain functions called through guest entries and have no way to
// reach the fixture.
std::vector<Call> g_calls;

u32 SetLevel(u32 object, u32 value) {
  g_calls.push_back({object, 28, value});
  return 0;
}
u32 Stop(u32 object) {
  g_calls.push_back({object, 64, 0});
  return 0;
}
// The type value that NativeSetTrackValue accepts for a component; the other query answers one it
// must refuse.
u32 TrackTypeQuery(u32 /*component*/) { return 0x8E729927; }
u32 OtherTypeQuery(u32 /*component*/) { return 0x12345678; }

constexpr u32 kTypeA = 0xA0A0A0A0;
constexpr u32 kIncoming = 0x1111;
constexpr u32 kOutgoing = 0x2222;

class SoundControlTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_calls.clear();
    // The gain conversion loads its floor, factor and limit from these guest addresses, so they
    // must be in place before a crossfade update sets a level.
    image_.DoubleAt(kAttenuationFloorDouble, 1e-5);
    image_.FloatAt(kAttenuationFactorFloat, -2000.0f);
    image_.FloatAt(kAttenuationLimitFloat, 10000.0f);
    image_.WordAt(ObjectRegistry::kTypeWordA, kTypeA);
    image_.WordAt(ObjectRegistry::kTypeWordB, 0xB0B0B0B0);
    // 17 entries make index 16 the last. The other slots stay 0, since the routines under test are
    // expected to call just these two.
    std::vector<u32> slots(17, 0);
    slots[7] = orv::testing::ImageBuilder::Bind(::GuestEntry<&SetLevel>, "SetLevel");
    slots[16] = orv::testing::ImageBuilder::Bind(::GuestEntry<&Stop>, "Stop");
    table_ = image_.DispatchTable(slots);
    objects_ = image_.Reserve(16 * 4, 4);
    entries_ = image_.Reserve(4 * sizeof(RegistryEntry), 4);
    registry_ = image_.Reserve(sizeof(ObjectRegistryRecord), 4);
    auto& r = *Translate<ObjectRegistryRecord>(registry_);
    r.objects = objects_;
    r.entries = entries_;
    image_.WordAt(ObjectRegistry::kInstanceWord, registry_);
    for (u32 id : {kIncoming, kOutgoing, kMasterObjectId}) AddObject(id, kTypeA);
    // With both factors at 1 the product is 1, whose attenuation is 0. Tests that want another
    // master level change a factor.
    Crossfade().volumeFactors[0] = 1.0f;
    Crossfade().volumeFactors[1] = 1.0f;
  }
  // The object goes to the end of the registry's array and the count follows. SetUp reserves 16
  // places and uses three, and nothing here checks the bound, so a test may add at most 13 more.
  u32 AddObject(u32 id, u32 type) {
    auto& r = *Translate<ObjectRegistryRecord>(registry_);
    const u32 object = image_.Object(table_, sizeof(FrameworkObjectRecord));
    Translate<FrameworkObjectRecord>(object)->typeNameId = type;
    Translate<FrameworkObjectRecord>(object)->identifier = id;
    Store<u32>(objects_ + r.objectCount * 4, object);
    r.objectCount = r.objectCount + 1;
    return object;
  }
  u32 ObjectOf(u32 id) { return ObjectRegistry::FindCached(id); }
  // The calls on the two fading objects, in order.
  std::vector<std::pair<u32, u32>> FadeCalls() {
    std::vector<std::pair<u32, u32>> out;
    for (const Call& c : g_calls) {
      // The master object receives the volume product on an update even when no fade runs, so its
      // calls are left out here.
      if (c.object != ObjectOf(kMasterObjectId)) out.push_back({c.slot, c.value});
    }
    return out;
  }
  orv::testing::ImageBuilder image_;
  u32 table_ = 0;
  u32 objects_ = 0;
  u32 entries_ = 0;
  u32 registry_ = 0;
};

TEST_F(SoundControlTest, AFadeThatReachesTheEndLevelStopsTheOutgoingObjectAndHandsOver) {
  SoundCrossfade& c = Crossfade();
  // Two units of time at rate -1 would carry the level to one below the end, so the exact end
  // level expected below shows that the step is held there.
  c.level = kCrossfadeEndLevel + 1.0f;
  c.rate = -1.0f;
  c.incoming = kIncoming;
  c.outgoing = kOutgoing;
  UpdateSoundCrossfade(2);
  EXPECT_EQ(c.level, kCrossfadeEndLevel);
  EXPECT_EQ(c.outgoing, kIncoming);
  EXPECT_EQ(c.incoming, 0u);
  // The order is part of the check: the incoming object is set first, then the outgoing one stops,
  // and the master level comes last.
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].object, ObjectOf(kIncoming));
  EXPECT_EQ(g_calls[0].value, 0u) << "the incoming object at full level";
  EXPECT_EQ(g_calls[1].object, ObjectOf(kOutgoing));
  EXPECT_EQ(g_calls[1].slot, 64u) << "the outgoing object stops";
  EXPECT_EQ(g_calls[2].object, ObjectOf(kMasterObjectId));
  EXPECT_EQ(g_calls[2].value, 0u) << "V1 x V2 = 1 is no attenuation";
}

TEST_F(SoundControlTest, WhileFadingTheTwoAttenuationsAddUpToTenThousandWithoutClamping) {
  struct Row {
    f32 level;  // L after the step (rate 0, so L stays)
    u32 incoming;
    u32 outgoing;
  };
  // K d^2 = 10000.7 truncates to 10000; 12000 gives -2000 to the outgoing.
  const Row rows[] = {{std::sqrt(10000.7f / kCrossfadeCurveFactor), 10000, 0},
                      {std::sqrt(12000.0f / kCrossfadeCurveFactor), 12000, static_cast<u16>(-2000)},
                      {0.5f, 2500, 7500}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    // The call list is emptied for each row because FadeCalls is compared as a whole.
    g_calls.clear();
    Crossfade().level = row.level;
    Crossfade().rate = 0.0f;
    Crossfade().incoming = kIncoming;
    Crossfade().outgoing = kOutgoing;
    UpdateSoundCrossfade(16);
    const f32 d = kCrossfadeEndLevel - row.level;
    // The curve is worked out again here, then held against the row's literal numbers, so an error
    // in the formula cannot hide behind itself. Level 0.5 gives 2500 to the incoming object and
    // 10000 - 2500 = 7500 to the outgoing one.
    const u32 expected = static_cast<u32>(d * d * kCrossfadeCurveFactor) & 0xFFFF;
    // The difference is taken as signed and then cut to 16 bits: 10000 - 12000 = -2000 is passed
    // as 63536.
    EXPECT_EQ(FadeCalls(), (std::vector<std::pair<u32, u32>>{{28, expected}, {28, (10000 - static_cast<s16>(expected)) & 0xFFFF}}));
    EXPECT_EQ(expected, row.incoming);
    EXPECT_EQ((10000 - static_cast<s16>(expected)) & 0xFFFF, row.outgoing);
  }
}

TEST_F(SoundControlTest, TheStepIsOneFusedMultiplyAddInDoublePrecision) {
  // elapsed x R + L, rounded once: a product that rounds away in single
  // steps stays in the fused result.
  Crossfade().level = 1.0f;
  Crossfade().rate = -1.0f / 3.0f;
  UpdateSoundCrossfade(1);
  const f64 fused = std::fma(1.0, static_cast<f64>(-1.0f / 3.0f), 1.0);
  EXPECT_EQ(Crossfade().level, static_cast<f32>(fused));
  g_calls.clear();
  Crossfade().level = kCrossfadeEndLevel;
  // The rate is still negative, so a long step from the end level would show at once if the fade
  // went on.
  UpdateSoundCrossfade(100);
  EXPECT_TRUE(FadeCalls().empty()) << "at the end level only the volume product is set";
  ASSERT_EQ(g_calls.size(), 1u);
  // One zero factor makes the product 0, which lies under the 1e-5 floor and gives the full
  // attenuation of 10000.
  Crossfade().volumeFactors[0] = 0.0f;
  g_calls.clear();
  UpdateSoundCrossfade(1);
  EXPECT_EQ(g_calls[0].value, 10000u) << "silence below the floor";
}

TEST_F(SoundControlTest, ResetSoundLevelsAndThePresetWriteTheirStateFields) {
  const u32 object = AddObject(kLevelResetObjectId, 0x777);
  auto& o = *Translate<FrameworkObjectRecord>(object);
  // The fields start at values other than zero so that the reset has something to clear.
  o.words[0] = 5;
  o.words[1] = 6;
  auto& r = *Translate<ObjectRegistryRecord>(registry_);
  r.entryCount = 2;
  auto* entries = Translate<RegistryEntry>(entries_);
  entries[0] = {7, {1, 2}, {3, 4}};
  entries[1] = {8, {1, 2}, {3, 4}};
  const u32 game = image_.Reserve(sizeof(GameApp));
  GameAppInstance() = game;
  // Looks the entry up by its id, so 8 must reach the second entry. The values checked below all
  // differ from what the entry started with.
  ObjectRegistry::PresetEntryState(8);
  EXPECT_EQ(entries[1].states[1], kPresetLevel);
  EXPECT_EQ(entries[1].words[0], kPresetWord);
  EXPECT_EQ(entries[1].words[1], 0u);
  EXPECT_EQ(Translate<GameApp>(game)->soundCountdown, kPresetWord);
  FrameworkObjectList first{};
  first.state = 2;
  const u32 list = image_.Bytes(&first, sizeof(first));
  ObjectSystem::SetLists(list, 0, 0);
  ResetSoundLevels();
  EXPECT_EQ(o.levels[0], 10000u);
  EXPECT_EQ(o.levels[1], 10000u);
  // The OR of the fields is zero only if both are zero, so one comparison covers the pair.
  EXPECT_EQ(o.words[0] | o.words[1], 0u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(entries[i].states[0] | entries[i].states[1] | entries[i].words[0] | entries[i].words[1], 0u);
  }
  // The first list starts in state 2, paused; resetting the levels also sets it running again.
  EXPECT_EQ(Translate<FrameworkObjectList>(list)->state, 1);
}

TEST_F(SoundControlTest, QueueOnSecondListIgnoresHandlesOfAnotherKind) {
  // Type 0x999 matches neither of the two type words that SetUp stores, so the handle resolves to
  // an object of the wrong kind.
  AddObject(0x4444, 0x999);
  FrameworkObjectList second{};
  second.state = 2;
  const u32 list = image_.Bytes(&second, sizeof(second));
  ObjectSystem::SetLists(0, list, 0);
  ObjectSystem::QueueOnSecondList(0x4444);
  EXPECT_EQ(Translate<FrameworkObjectList>(list)->state, 2) << "not even the state changes";
  EXPECT_EQ(Translate<FrameworkObjectList>(list)->count, 0u);
  // An object of the accepted type both sets the paused list running and adds one entry.
  ObjectSystem::QueueOnSecondList(kIncoming);
  EXPECT_EQ(Translate<FrameworkObjectList>(list)->state, 1);
  EXPECT_EQ(Translate<FrameworkObjectList>(list)->count, 1u);
  ObjectSystem::ResetSecondList();
  EXPECT_EQ(Translate<FrameworkObjectList>(list)->resets, 1u);
  HandleObject::CallSlot64Checked(kOutgoing);
  EXPECT_EQ(g_calls.back().slot, 64u);
}

TEST_F(SoundControlTest, StopAndDrainRunsTheActionsUntilTheQueueIsEmptyAndGivesUpOnAStuckOne) {
  // The two index words stand five apart, so the drain has five commands to run. At 20 units of
  // clock time each, the clock must move on by 100.
  const u32 queue = image_.Words({0, 5});
  CommandQueue::SetInstance(queue);
  // The clock is a running total that this fixture does not reset, so the test compares a
  // difference.
  const u32 before = Clock::Elapsed();
  ObjectSystem::StopAndDrain();
  EXPECT_EQ(CommandQueue::IsEmpty(), 1u);
  EXPECT_EQ(Clock::Elapsed() - before, 5u * 20);
  // A queue whose read index never meets its write index.
  Store<u32>(queue, 0);
  Store<u32>(queue + 4, 0xFFFFFFFF);
  // The capture starts after the first drain, so the message can only come from the stuck queue.
  orv::testing::ScopedLogCapture log;
  ObjectSystem::StopAndDrain();
  EXPECT_TRUE(log.Contains("still not empty"));
  // The queue lives in this test's image, so the instance word must not keep pointing at it for
  // later tests.
  CommandQueue::SetInstance(0);
}

TEST_F(SoundControlTest, TheTrackNativeSetsEveryTrackOfAGameObjectOnly) {
  auto& descriptor = *Translate<ScriptTypeDescriptor>(GameObjectTypeDescriptor());
  // The code 9 set here is the same value as the first byte of the argument types below; that
  // match is what marks the first argument as a game object.
  descriptor.code = 9;
  descriptor.registered = 1;
  const u32 tracks = image_.Reserve(3 * 8, 4);
  // The component record is its class table, a track count of 3 and the track array. The tracks
  // are 8 bytes apart with the value in the first word.
  const u32 component = image_.Words(
      {image_.DispatchTable({0, orv::testing::ImageBuilder::Bind(::GuestEntry<&TrackTypeQuery>, "TrackType")}), 3,
       tracks});
  const u32 object = image_.Words({0, 0, component});
  const u32 types = image_.Bytes("\x09\x01", 2);
  const u32 payloads = image_.Words({object, std::bit_cast<u32>(0.25f)});
  const u32 call = image_.Words({0, 0, types, payloads});
  NativeSetTrackValue(0, call);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(Load<f32>(tracks + i * 8), 0.25f) << "track " << i;
  Store<u8>(types, 8);
  // A new value, so that a write which should not happen would show against the 0.25 already
  // stored.
  Store<f32>(payloads + 4, 0.5f);
  NativeSetTrackValue(0, call);
  EXPECT_EQ(Load<f32>(tracks), 0.25f) << "another argument type";
  // The argument type is put back first, so the component's type is the only reason left for the
  // native to refuse.
  Store<u8>(types, 9);
  Store<u32>(component, image_.DispatchTable({0, orv::testing::ImageBuilder::Bind(::GuestEntry<&OtherTypeQuery>, "Other")}));
  NativeSetTrackValue(0, call);
  EXPECT_EQ(Load<f32>(tracks), 0.25f) << "another component type";
}

TEST_F(SoundControlTest, FreeListsRecordsAndRandomFloats) {
  const u32 list = image_.Words({0, 0, 0});
  EXPECT_EQ(FreeList::Pop(list), 0u);
  const u32 a = image_.Words({0, 0});
  const u32 b = image_.Words({0, 0});
  // The list is last in, first out: b was pushed last and comes back first, and an empty list
  // answers 0 both before the pushes and after the pops.
  FreeList::Push(list, a);
  FreeList::Push(list, b);
  EXPECT_EQ(FreeList::Pop(list), b);
  EXPECT_EQ(FreeList::Pop(list), a);
  EXPECT_EQ(FreeList::Pop(list), 0u);
  // The second word is the record's size in bytes, and the next record begins that far on.
  const u32 record = image_.Words({0, 24});
  EXPECT_EQ(NextSizedRecord(record), record + 24);
  RandomSeed(1);
  const u32 next = RandomNext();
  // Seeding again with the same value repeats the draw, so the float can be compared with the
  // integer it is scaled from.
  RandomSeed(1);
  EXPECT_EQ(RandomFloat(), kRandomFloatScale * static_cast<f32>(next));
}

TEST_F(SoundControlTest, RelocationsAddTheBaseAndStayInsideTheirBlocks) {
  const u32 base = AllocateMemory(64);
  const u32 list = AllocateMemory(32);
  std::memset(Translate<u8>(base), 0, 64);
  Store<u32>(base + 8, 0x10);
  // {tag, offset} entries; the second points past the block, the third ends.
  const u32 entries[3][2] = {{1, 8}, {1, 0x100000}, {0, 0}};
  // An entry is 8 bytes: a 16-bit tag at +0 and the offset at +4. The first names base + 8, where
  // the stored 0x10 becomes base + 0x10; the second lies far beyond the 64-byte block and must be
  // logged and skipped; tag 0 ends the list.
  for (u32 i = 0; i < 3; ++i) {
    Store<u16>(list + i * 8, static_cast<u16>(entries[i][0]));
    Store<u32>(list + i * 8 + 4, entries[i][1]);
  }
  orv::testing::ScopedLogCapture log;
  ApplyRelocations(base, list);
  EXPECT_EQ(Load<u32>(base + 8), base + 0x10);
  EXPECT_TRUE(log.Contains("outside"));
  // An empty list changes nothing.
  Store<u16>(list, 0);
  // Applying an entry twice would add the base twice, so the unchanged word shows that a leading
  // tag of 0 stops the pass before the old entries behind it.
  ApplyRelocations(base, list);
  EXPECT_EQ(Load<u32>(base + 8), base + 0x10);
}

}  // namespace
