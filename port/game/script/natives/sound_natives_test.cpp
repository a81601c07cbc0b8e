// The sound-object natives called by guest address with call records, over
// a registry of recording playable objects named by text identifiers.

#include "port/game/script/natives/sound_natives.h"

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/actions/action_state_test_support.h"
#include "port/game/sound/service/sound_control.h"
#include "port/game/sound/service/sound_control_services.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"
#include "testing/scripted_playables.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::NativeCallBuilder;
using playable_test::Call;
using playable_test::PlayableObjects;
namespace st = orv::testing::script_type;

// Must match the addresses registered with GUEST_FUNCTION, because the calls below go through
// them.
constexpr u32 kSetObjectLevel = 0x824CB3B0;
constexpr u32 kRestoreMasterLevels = 0x824CB3F0;
constexpr u32 kStopByName = 0x824CB410;
constexpr u32 kStopRegisteredByName = 0x824CB488;
constexpr u32 kStartByName = 0x824CB570;
constexpr u32 kStartWithLevel = 0x824CB5D0;
constexpr u32 kStartByNameWithRestart = 0x824CB648;
constexpr u32 kSilenceMaster = 0x824CB6C0;
constexpr u32 kResetSecondList = 0x824CB6C8;
constexpr u32 kQueueByName = 0x824CB6E8;
constexpr u32 kIsPlayingById = 0x824CB788;
constexpr u32 kRestartActions = 0x824CB810;

// Its hash is the identifier of the test object, so a native given this text must compute the same
// hash to reach the object.
const std::string kName = "Thunder";

// Installs a registry of objects that record each virtual call made on them. Tests then check
// which slots a native called and in what order, rather than any sound.
class SoundNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
    id_ = NameId(kName);
    object_ = objects_->Add(id_, playable_test::kSingleType);
    // The master-level object is found by the locked look-up.
    master_ = objects_->AddSlotEntry(kLevelResetObjectId);
  }
  void TearDown() override {
    // The objects were built on the guest image, so they go before the base class tears the guest
    // down.
    objects_.reset();
    GuestTest::TearDown();
  }

  // The calls the natives made on the named object, by slot.
  std::vector<u32> Slots() {
    std::vector<u32> slots;
    for (const Call& c : objects_->calls()) {
      if (c.object == object_) slots.push_back(c.slot);
    }
    // The whole log is emptied, including calls on other objects, so each use of Slots reports
    // just what happened since the last clearing.
    objects_->calls().clear();
    return slots;
  }
  NativeCallBuilder Builder() { return NativeCallBuilder(image_); }

  ImageBuilder image_;
  std::unique_ptr<PlayableObjects> objects_;
  u32 id_ = 0;
  u32 object_ = 0;
  u32 master_ = 0;
};

TEST_F(SoundNativesTest, NameNativesHashTheTextAndGateOnTheirArgumentCount) {
  struct Row {
    const char* what;
    u32 native;
    u32 extra;  // arguments after the name
    bool playing;
    std::vector<u32> slots;
  };
  // In the expected lists 64 is the stop slot, 120 asks whether the object plays and 60 starts it.
  // An idle object therefore gives 120 then 60, and a playing one just 120.
  const Row rows[] = {
      {"StopByName", kStopByName, 0, true, {64}},
      {"StopByName with two arguments does nothing", kStopByName, 1, true, {}},
      {"StopRegisteredByName", kStopRegisteredByName, 0, true, {64}},
      {"StopRegisteredByName with two arguments", kStopRegisteredByName, 1, true, {}},
      {"StartByName with three arguments starts an idle object", kStartByName, 2, false, {120, 60}},
      {"StartByName leaves a playing one", kStartByName, 2, true, {120}},
      {"StartByName with four arguments does nothing", kStartByName, 3, false, {}},
      {"QueueByName with two arguments", kQueueByName, 1, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    objects_->SetPlaying(object_, row.playing ? 1 : 0);
    auto call = Builder();
    // The name goes first, so the count the native sees is 1 plus extra: 3 passes StartByName's
    // limit and 4 does not.
    call.Text(kName);
    for (u32 i = 0; i < row.extra; ++i) call.Int(0);
    call.Call(row.native, 0);
    EXPECT_EQ(Slots(), row.slots);
  }

  // Another name, or a value that is no text, names no object.
  for (u32 native : {kStopByName, kStopRegisteredByName, kStartByName}) {
    // One letter short of the real name, which shows that the hash covers the text to its last
    // byte.
    Builder().Text("Thunde").Call(native, 0);
    // The payload is the object's true identifier, so only the type check keeps the native from
    // finding it.
    Builder().Int(static_cast<s32>(id_)).Call(native, 0);
  }
  EXPECT_TRUE(Slots().empty());
}

TEST_F(SoundNativesTest, StartByNameWithRestartReadsTheThirdArgument) {
  // The object has to be playing, because an idle one would be started whatever the flag says.
  objects_->SetPlaying(object_, 1);
  Builder().Text(kName).Int(1).Int(0).Call(kStartByNameWithRestart, 0);
  EXPECT_EQ(Slots(), std::vector<u32>{120}) << "(name, 1, 0) does not restart a playing object";
  Builder().Text(kName).Int(0).Int(1).Call(kStartByNameWithRestart, 0);
  // A restart stops and starts without asking first, so slot 120 does not appear.
  EXPECT_EQ(Slots(), (std::vector<u32>{64, 60}));
}

TEST_F(SoundNativesTest, StartWithLevelSetsTheLevelOnlyFromTheThreshold) {
  // 0.5 and 0.25 are exact in binary, so the second call meets the threshold exactly and shows
  // that an equal level is still set.
  image_.WordAt(SoundNatives::kLevelThreshold, std::bit_cast<u32>(0.5f));
  objects_->SetPlaying(object_, 0);
  Builder().Id(id_).Int(0).Argument(std::bit_cast<u32>(0.25f), st::kFloat).Call(kStartWithLevel, 0);
  EXPECT_EQ(Slots(), (std::vector<u32>{120, 60})) << "below: only started";
  // The flag 2 shows that any nonzero value asks for a restart.
  Builder().Id(id_).Int(2).Argument(std::bit_cast<u32>(0.5f), st::kFloat).Call(kStartWithLevel, 0);
  // Copied before Slots empties the log, because the level's argument is still checked below.
  const auto calls = objects_->calls();
  EXPECT_EQ(Slots(), (std::vector<u32>{64, 60, 28})) << "restarted, then levelled";
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].argument, GainToAttenuationU16(0.5f));

  // No threshold applies to this native. The log was emptied by the last Slots, so exactly one
  // call is expected.
  Builder().Id(id_).Argument(std::bit_cast<u32>(2.0f), st::kFloat).Call(kSetObjectLevel, 0);
  ASSERT_EQ(objects_->calls().size(), 1u);
  EXPECT_EQ(objects_->calls()[0].argument, GainToAttenuationU16(2.0f));
}

TEST_F(SoundNativesTest, RestoreMasterLevelsByTime) {
  // The level fields sit at a fixed offset inside the master object, so they are read in place
  // after each native.
  MasterLevelFields& m = *Translate<MasterLevelFields>(master_ + MasterLevelFields::kOffset);
  // Four different nonzero values, so that a cleared field, a kept one and a swapped one can be
  // told apart.
  const auto fill = [&] { m = MasterLevelFields{7, 8, 9, 10}; };
  fill();
  // A time of -1 keeps the first level and word and clears the second ones, while 0, tried next,
  // clears the first ones as well.
  Builder().Int(-1).Call(kRestoreMasterLevels, 0);
  EXPECT_EQ(m.firstLevel, 7);
  EXPECT_EQ(m.secondLevel, 0);
  EXPECT_EQ(m.firstWord, 9u);
  EXPECT_EQ(m.secondWord, 0u);
  fill();
  Builder().Int(0).Call(kRestoreMasterLevels, 0);
  EXPECT_EQ(m.firstLevel, 0);
  EXPECT_EQ(m.firstWord, 0u);
  fill();
  // The argument is the same 0 that restored the levels above, so the extra one alone stops the
  // native.
  Builder().Int(0).Int(0).Call(kRestoreMasterLevels, 0);
  EXPECT_EQ(m.secondLevel, 8) << "two arguments: nothing";

  Builder().Call(kSilenceMaster, 0);
  EXPECT_EQ(m.firstLevel, kSilentAttenuation);
  EXPECT_EQ(m.secondLevel, kSilentAttenuation);
}

TEST_F(SoundNativesTest, QueueByNameSetsTheSecondListRunning) {
  const u32 list = ObjectList::Construct(image_.Reserve(sizeof(ObjectListRecord), 4), 0, objects_->registry(), 4);
  // Just the second list is given; the first and third stay 0.
  ObjectSystem::SetLists(0, list, 0);
  ObjectListRecord& l = *Translate<ObjectListRecord>(list);
  // Queueing has to end in running from each of these three states, paused included.
  for (u8 before : {ObjectList::kIdle, ObjectList::kRunning, ObjectList::kPaused}) {
    l.runState = before;
    // Empties the list by its count, so each round posts the object afresh and expects exactly 1.
    l.count = 0;
    Builder().Text(kName).Call(kQueueByName, 0);
    EXPECT_EQ(l.runState, ObjectList::kRunning) << "from " << int{before};
    EXPECT_EQ(l.count, 1u) << "posted";
  }
  // Paused differs from the running state that a successful queueing leaves, so a change made for
  // an unknown name would show.
  l.runState = ObjectList::kPaused;
  Builder().Text("Nothing").Call(kQueueByName, 0);
  EXPECT_EQ(l.runState, ObjectList::kPaused) << "an unknown name leaves the list";

  objects_->calls().clear();
  // The object posted in the last round is still on the list, so the reset has one object to stop.
  Builder().Call(kResetSecondList, 0);
  EXPECT_EQ(l.runState, ObjectList::kIdle);
  EXPECT_EQ(Slots(), (std::vector<u32>{framework_slot::kStop})) << "the queued object is stopped";
}

TEST_F(SoundNativesTest, IsPlayingByIdAnswersTheLowByteAndZeroWithoutARegistry) {
  // The higher byte is set on purpose: without the mask this would answer 0x101, and the 0x100
  // below would count as playing.
  objects_->SetPlaying(object_, 0x101);
  u32 record = Builder().Id(id_).Call(kIsPlayingById, 0);
  EXPECT_EQ(NativeCallBuilder::ResultPayload(record), 1u);
  EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kInt);
  objects_->SetPlaying(object_, 0x100);
  EXPECT_EQ(NativeCallBuilder::ResultPayload(Builder().Id(id_).Call(kIsPlayingById, 0)), 0u);
  ObjectRegistryInstance() = 0;
  // The object is set to playing again, so the 0 that follows can come only from the absent
  // registry.
  objects_->SetPlaying(object_, 1);
  record = Builder().Id(id_).Call(kIsPlayingById, 0);
  EXPECT_EQ(NativeCallBuilder::ResultPayload(record), 0u);
  EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kInt);
  objects_->calls().clear();
  // With a registry this same call stops the object, so an empty log shows that the registry check
  // came first.
  Builder().Text(kName).Call(kStopRegisteredByName, 0);
  EXPECT_TRUE(Slots().empty()) << "no registry: nothing stopped";
}

TEST_F(SoundNativesTest, RestartActionsEndsTheRunningActionAndStartsTheKind) {
  // Each kind takes two bytes, start then end: kind 0 has 0x0A and 0x0B, kind 1 has 0x0C and 0x0D.
  image_.WordAt(kActionStepTable, 0x0A0B0C0D);  // kinds 0 and 1
  Builder().Int(1).Call(kRestartActions, 0);
  ASSERT_NE(ActionRootInstance(), 0u) << "the root is made";
  ActionNode& root = *Translate<ActionNode>(ActionRootInstance());
  EXPECT_EQ(root.kind, 1u);
  EXPECT_EQ(root.state, ActionState::kRunning);
  EXPECT_EQ(root.subState, 0x0C) << "kind 1's start byte";
  EXPECT_EQ(root.clock, 0u) << "an idle root is not ended, and its update does not count time";

  const u32 made = ActionRootInstance();
  // Starting from 99, the clock ends at 100: ending the action adds 0 and the run adds 1.
  root.clock = 99;
  Builder().Int(0).Call(kRestartActions, 0);
  EXPECT_EQ(ActionRootInstance(), made) << "the root is kept";
  EXPECT_EQ(root.state, ActionState::kFinishing) << "the running action was ended, so kind 0 waits";
  EXPECT_EQ(root.subState, 0x0D) << "kind 1's end byte";
  EXPECT_EQ(root.kind, 1u);
  EXPECT_EQ(root.clock, 100u) << "the end's update (0 ms) and the run's (1 ms)";
}

}  // namespace
