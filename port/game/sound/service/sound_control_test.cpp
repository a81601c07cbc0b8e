/*
 * Exercises the crossfade, the attenuation conversion, the level reset and preset, the second
 * list, the drain and the small helpers on guest memory built for each test. The fixture registers
 * playable objects whose calls are recorded, so a fade test sets Crossfade(), runs an update and
 * compares the recorded slots and arguments. The other tests build lists, a queue or blocks in
 * guest memory, run the routine and read the words back. Recorded calls pile up within a test, so
 * steps that count them clear the record first.
 */
#include "port/game/sound/service/sound_control.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/random/random.h"
#include "port/game/sound/service/handle_object.h"
#include "port/game/sound/service/sound_control_services.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using playable_test::kOtherType;
using playable_test::kSingleType;

constexpr u32 kIncoming = 0x1111;
constexpr u32 kOutgoing = 0x2222;

// The master object is registered beside the two fading ones because each crossfade update ends
// with a call on it.
class SoundControlTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // With these constants the conversion is -2000 log10(level). Floor and limit meet at the same
    // point, since a level of 1e-5 gives 10000.
    image_.DoubleAt(kAttenuationFloorDouble, 1e-5);
    image_.FloatAt(kAttenuationFactorFloat, -2000.0f);
    image_.FloatAt(kAttenuationLimitFloat, 10000.0f);
    objects_ = std::make_unique<playable_test::PlayableObjects>(image_);
    objects_->Install();
    for (u32 id : {kIncoming, kOutgoing, kMasterObjectId}) objects_->Add(id, kSingleType);
  }
  void TearDown() override {
    // The objects go before the base fixture is torn down, the reverse of the order in SetUp.
    objects_.reset();
    GuestTest::TearDown();
  }
  // Recorded calls carry the object's address and not its handle, so expectations go through this
  // look-up.
  u32 ObjectOf(u32 id) { return ObjectRegistry::FindById(objects_->registry(), id); }
  std::vector<playable_test::Call>& Calls() { return objects_->calls(); }
  // The calls on the two fading objects, in order; a level as the object
  // takes it, in 16 bits.
  std::vector<std::pair<u32, u32>> FadeCalls() {
    std::vector<std::pair<u32, u32>> out;
    for (const playable_test::Call& c : Calls()) {
      // The outgoing level arrives sign-extended to 32 bits: -2000 comes as 0xFFFFF830 and is
      // compared as 0xF830. Master calls are left out because they come with every update.
      if (c.object != ObjectOf(kMasterObjectId)) out.push_back({c.slot, c.argument & 0xFFFF});
    }
    return out;
  }
  // Declared before objects_, which is built on it, so that it is destroyed after it.
  orv::testing::ImageBuilder image_;
  std::unique_ptr<playable_test::PlayableObjects> objects_;
};

TEST_F(SoundControlTest, AFadeThatReachesTheEndLevelStopsTheOutgoingObjectAndHandsOver) {
  SoundCrossfade& c = Crossfade();
  // Two units at rate -1 take the level from 1 to -1, past the end, so the test covers the clamp
  // to the end level as well as the handover.
  c.level = kCrossfadeEndLevel + 1.0f;
  c.rate = -1.0f;
  c.incoming = kIncoming;
  c.outgoing = kOutgoing;
  UpdateSoundCrossfade(2);
  EXPECT_EQ(c.level, kCrossfadeEndLevel);
  EXPECT_EQ(c.outgoing, kIncoming);
  EXPECT_EQ(c.incoming, 0u);
  // One call each for the incoming, outgoing and master objects, in that order; the fading branch
  // with its two slot 28 levels must not have run.
  ASSERT_EQ(Calls().size(), 3u);
  EXPECT_EQ(Calls()[0].object, ObjectOf(kIncoming));
  EXPECT_EQ(Calls()[0].argument, 0u) << "the incoming object at full level";
  EXPECT_EQ(Calls()[1].object, ObjectOf(kOutgoing));
  EXPECT_EQ(Calls()[1].slot, 64u) << "the outgoing object stops";
  EXPECT_EQ(Calls()[2].object, ObjectOf(kMasterObjectId));
  EXPECT_EQ(Calls()[2].argument, 0u) << "V1 x V2 = 1 (their start values) is no attenuation";
}

// -2000 log10(level), floor 1e-5 and a cap of 6000 hundredths: 1e-3 lands
// on the cap only when the logarithm and the product are rounded to single
// precision; levels above 1 give the low 16 bits of a negative value.
TEST_F(SoundControlTest, GainToAttenuationAgainstTheScaledLogarithm) {
  // The lower cap lets 1e-3 land exactly on it: 6000 is not above the limit and is returned as it
  // is, while 1e-4 gives 8000 and becomes 10000.
  image_.FloatAt(kAttenuationLimitFloat, 6000.0f);
  struct Row {
    f32 level;
    u32 attenuation;
  };
  // 1e-6 and -1 fall below the floor. Infinity gives minus infinity, which is not above the limit
  // and whose truncated value has 0 in its low 16 bits. Level 10 gives -2000, which is 63536 in 16
  // bits.
  const Row rows[] = {
      {1e-6f, 10000},          {1e-4f, 10000}, {1e-3f, 6000},  {0.5f, 602},        {1.0f, 0},
      {10.0f, 0x10000 - 2000}, {NAN, 0},       {-1.0f, 10000}, {INFINITY, 0x0000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    EXPECT_EQ(GainToAttenuationU16(row.level), row.attenuation);
  }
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
    // The rows share one recorder, so the calls of the row before must go.
    Calls().clear();
    Crossfade().level = row.level;
    Crossfade().rate = 0.0f;
    Crossfade().incoming = kIncoming;
    Crossfade().outgoing = kOutgoing;
    UpdateSoundCrossfade(16);
    const f32 d = kCrossfadeEndLevel - row.level;
    // Worked out in single precision as the update does it, so that both truncate the same value.
    // A level of 0.5 gives 2500 here and 7500 for the outgoing object.
    const u32 expected = static_cast<u32>(d * d * kCrossfadeCurveFactor) & 0xFFFF;
    EXPECT_EQ(FadeCalls(),
              (std::vector<std::pair<u32, u32>>{{28, expected}, {28, (10000 - static_cast<s16>(expected)) & 0xFFFF}}));
    EXPECT_EQ(expected, row.incoming);
    EXPECT_EQ((10000 - static_cast<s16>(expected)) & 0xFFFF, row.outgoing);
  }
}

TEST_F(SoundControlTest, TheStepIsOneFusedMultiplyAddInDoublePrecision) {
  // elapsed x R + L, rounded once: a product that rounds away in single
  // steps stays in the fused result.
  Crossfade().level = 1.0f;
  // A third has no exact binary form, so the way the step is rounded can show in the result.
  Crossfade().rate = -1.0f / 3.0f;
  UpdateSoundCrossfade(1);
  const f64 fused = std::fma(1.0, static_cast<f64>(-1.0f / 3.0f), 1.0);
  EXPECT_EQ(Crossfade().level, static_cast<f32>(fused));
  Calls().clear();
  // The rate is still -1/3, so 100 units would move the level if the step ran; at the end level it
  // must not.
  Crossfade().level = kCrossfadeEndLevel;
  UpdateSoundCrossfade(100);
  EXPECT_TRUE(FadeCalls().empty()) << "at the end level only the volume product is set";
  ASSERT_EQ(Calls().size(), 1u);
  // One factor at 0 makes the product 0, which is below the floor and so gives 10000 whatever the
  // other factor is.
  Crossfade().volumeFactors[0] = 0.0f;
  Calls().clear();
  UpdateSoundCrossfade(1);
  EXPECT_EQ(Calls()[0].argument, 10000u) << "silence below the floor";
}

TEST_F(SoundControlTest, ResetSoundLevelsAndThePresetWriteTheirStateFields) {
  // The master-level object and two entries as the locked look-up finds
  // them, every state field set.
  const u32 master = objects_->AddSlotEntry(kLevelResetObjectId, false);
  const u32 entries[] = {objects_->AddSlotEntry(7), objects_->AddSlotEntry(8)};
  for (u32 e : {master, entries[0], entries[1]}) {
    // Fills the six words from +36 to +56 with a known pattern, so that both a field left
    // unwritten and a write to a neighbouring field show up.
    for (u32 offset = 36; offset < 60; offset += 4) Store<u32>(e + offset, 0x01020304);
  }
  const u32 game = image_.Reserve(sizeof(GameApp));
  GameAppInstance() = game;
  ObjectRegistry::PresetEntryState(8);
  EXPECT_EQ(Load<u32>(entries[1] + EntryStateFields::kValue), kPresetWord);
  EXPECT_EQ(Load<u16>(entries[1] + EntryStateFields::kStampB), kPresetLevel);
  EXPECT_EQ(Load<u32>(entries[1] + EntryStateFields::kWord), 0u);
  // Guest memory is big-endian, so the halfword at the start of a word filled with 0x01020304
  // reads 0x0102.
  EXPECT_EQ(Load<u16>(entries[1] + EntryStateFields::kStampA), 0x0102u) << "the first stamp stays";
  EXPECT_EQ(Load<u32>(entries[1] + 8), 8u) << "the identifier stays";
  EXPECT_EQ(Translate<GameApp>(game)->soundCountdown, kPresetWord);
  const u32 list = ObjectList::Construct(image_.Reserve(sizeof(ObjectListRecord), 4), 0, objects_->registry(), 2);
  // Paused at first, so that the change to running at the end can only come from the reset.
  Translate<ObjectListRecord>(list)->runState = ObjectList::kPaused;
  ObjectSystem::SetLists(list, 0, 0);
  ResetSoundLevels();
  const MasterLevelFields& o = *Translate<MasterLevelFields>(master + MasterLevelFields::kOffset);
  EXPECT_EQ(o.firstLevel, kSilentAttenuation);
  EXPECT_EQ(o.secondLevel, kSilentAttenuation);
  // The OR is 0 only when both words are 0; the entry check below joins its four fields in the
  // same way.
  EXPECT_EQ(o.firstWord | o.secondWord, 0u);
  for (u32 e : entries) {
    EXPECT_EQ(Load<u16>(e + EntryStateFields::kStampA) | Load<u16>(e + EntryStateFields::kStampB) |
                  Load<u32>(e + EntryStateFields::kValue) | Load<u32>(e + EntryStateFields::kWord),
              0u)
        << "entry " << Load<u32>(e + 8);
    EXPECT_EQ(Load<u32>(e + 36), 0x01020304u) << "the reference word is not a state field";
  }
  EXPECT_EQ(Translate<ObjectListRecord>(list)->runState, ObjectList::kRunning);
}

TEST_F(SoundControlTest, QueueOnSecondListIgnoresHandlesOfAnotherKind) {
  objects_->Add(0x4444, kOtherType);
  const u32 list = ObjectList::Construct(image_.Reserve(sizeof(ObjectListRecord), 4), 0, objects_->registry(), 4);
  Translate<ObjectListRecord>(list)->runState = ObjectList::kPaused;
  ObjectSystem::SetLists(0, list, 0);
  ObjectSystem::QueueOnSecondList(0x4444);
  // A paused list shows the order of the steps: had the list been set running before the handle
  // was looked up, the state would have changed here.
  EXPECT_EQ(Translate<ObjectListRecord>(list)->runState, ObjectList::kPaused) << "not even the state changes";
  EXPECT_EQ(Translate<ObjectListRecord>(list)->count, 0u);
  ObjectSystem::QueueOnSecondList(kIncoming);
  EXPECT_EQ(Translate<ObjectListRecord>(list)->runState, ObjectList::kRunning);
  ASSERT_EQ(Translate<ObjectListRecord>(list)->count, 1u);
  EXPECT_EQ(ObjectList::Entry(list, 0).delay, -1) << "a posted object waits for its turn however long";
  // The reset passes the stop flag, so the queued object gets a stop call and the list goes idle.
  ObjectSystem::ResetSecondList();
  EXPECT_EQ(Translate<ObjectListRecord>(list)->runState, ObjectList::kIdle);
  EXPECT_EQ(Calls().back().slot, framework_slot::kStop) << "the reset stops the queued object";
  HandleObject::CallSlot64(kOutgoing);
  EXPECT_EQ(Calls().back().slot, 64u);
}

// Tells RunCommand whether a command reports itself done; the drain test switches it between its
// two halves.
bool g_commands_end = true;
// The queue sets the done byte to 1 before it calls a handler, so a command that is to stay queued
// has to write 0. The answer is 0 because a nonzero one would end the framework step early.
u32 RunCommand(u32 /*registry*/, u32 /*loader*/, u32 /*slot*/, u32 done) {
  Store<u8>(done, g_commands_end ? 1 : 0);
  return 0;
}

TEST_F(SoundControlTest, StopAndDrainRunsTheActionsUntilTheQueueIsEmptyAndGivesUpOnAStuckOne) {
  const u32 handler = orv::testing::ImageBuilder::Bind(GuestEntry<&RunCommand>, "Command");
  // All three command codes share the one handler, so the load and its step end or stick alike.
  image_.DispatchTableAt(CommandQueue::kHandlerTable, {handler, handler, handler});
  CommandQueue::SetInstance(CommandQueue::Construct(image_.Reserve(sizeof(CommandQueueRecord), 4)));
  g_commands_end = true;
  // PostNamed queues two commands and a framework step runs at most one, which makes two rounds of
  // 20 and moves the clock by 40.
  ASSERT_EQ(CommandQueue::PostNamed(image_.Text("load")), 0u) << "a load and its step";
  const u32 before = Clock::Elapsed();
  ObjectSystem::StopAndDrain();
  EXPECT_EQ(CommandQueue::IsEmpty(), 1u);
  EXPECT_EQ(Clock::Elapsed() - before, 2u * 20) << "one round per command";
  // A command that never ends.
  g_commands_end = false;
  ASSERT_EQ(CommandQueue::PostNamed(image_.Text("stuck")), 0u);
  orv::testing::ScopedLogCapture log;
  ObjectSystem::StopAndDrain();
  EXPECT_TRUE(log.Contains("still not empty"));
  // Takes the stuck queue out of the global word; without a queue, IsEmpty answers 1 again.
  CommandQueue::SetInstance(0);
}

TEST_F(SoundControlTest, FreeListsRecordsAndRandomFloats) {
  // Three words, because the list head is the third; a node needs only two, with its link in the
  // second.
  const u32 list = image_.Words({0, 0, 0});
  EXPECT_EQ(FreeList::Pop(list), 0u);
  const u32 a = image_.Words({0, 0});
  const u32 b = image_.Words({0, 0});
  FreeList::Push(list, a);
  FreeList::Push(list, b);
  // The node pushed last comes out first, and the pop after the last node answers 0 again.
  EXPECT_EQ(FreeList::Pop(list), b);
  EXPECT_EQ(FreeList::Pop(list), a);
  EXPECT_EQ(FreeList::Pop(list), 0u);
  const u32 record = image_.Words({0, 24});
  EXPECT_EQ(NextSizedRecord(record), record + 24);
  RandomSeed(1);
  const u32 next = RandomNext();
  // Seeding again with the same value repeats the output just read, so the float can be compared
  // exactly.
  RandomSeed(1);
  EXPECT_EQ(RandomFloat(), kRandomFloatScale * static_cast<f32>(next));
}

TEST_F(SoundControlTest, RelocationsAddTheBaseAndStayInsideTheirBlocks) {
  const u32 base = AllocateMemory(64);
  const u32 list = AllocateMemory(32);
  std::memset(Translate<u8>(base), 0, 64);
  // The word at +8 holds 0x10 relative to the block and should become base + 0x10.
  Store<u32>(base + 8, 0x10);
  // {tag, offset} entries; the second points past the block, the third ends.
  const u32 entries[3][2] = {{1, 8}, {1, 0x100000}, {0, 0}};
  for (u32 i = 0; i < 3; ++i) {
    // Entries are 8 bytes apart, with the tag at +0 and the offset at +4; the halfword between
    // them is not read.
    Store<u16>(list + i * 8, static_cast<u16>(entries[i][0]));
    Store<u32>(list + i * 8 + 4, entries[i][1]);
  }
  orv::testing::ScopedLogCapture log;
  ApplyRelocations(base, list);
  EXPECT_EQ(Load<u32>(base + 8), base + 0x10);
  // The offset 0x100000 lies far past the 64-byte block, so that entry is logged and skipped, and
  // the list still ends at its tag 0.
  EXPECT_TRUE(log.Contains("outside"));
  // An empty list changes nothing.
  Store<u16>(list, 0);
  // Were the first entry applied again, the word would become twice the base plus 0x10; the zero
  // tag in front stops that.
  ApplyRelocations(base, list);
  EXPECT_EQ(Load<u32>(base + 8), base + 0x10);
}

}  // namespace
