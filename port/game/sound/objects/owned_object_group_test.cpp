/*
 * Runs a playable group in emulated guest memory and checks its answers, its raw words and the
 * calls it makes on its members. The base fixture writes the image floats the group reads, gives
 * it an owner whose class table records calls, and builds members as scripted playables:
 * SetPlaying decides what they report, and a shared log keeps their slot calls in order. A test
 * picks a mode before it adds members, since the member record is set up for the mode in force,
 * then clears the log and starts, updates or stops the group. The derived fixtures swap the owner
 * for a registry, which copying needs, or lay a stored group out as bytes to be relocated in
 * place.
 */
#include "port/game/sound/objects/owned_object_group.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/byte_order.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/voice_test_support.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/service_object.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/loaded_group_builder.h"
#include "testing/recording_class.h"
#include "testing/scripted_playables.h"
#include "testing/scripted_rand.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;
using orv::testing::ScriptedRand;
using playable_test::Call;
using playable_test::PlayableObjects;
namespace slot = framework_slot;

// The factor from a curve value to an attenuation: log10(y) × -2000. Full level y = 1 gives 0, and
// y = 0.5 gives 602 after truncation, so a quieter member has a larger number.
constexpr f32 kLogScale = -2000.0f;

// Each test gets a fresh image with one group, identifier 0x6000, still in the step mode that
// construction gives it and without members.
class OwnedObjectGroupTest : public orv::testing::GuestTest {
 protected:
  // The image values come before the group and its members, because SetKind and AddMember copy
  // some of them into guest memory; a float changed later does not reach words already written.
  void SetUp() override {
    GuestTest::SetUp();
    FillVoiceImage(image_);
    // Scales a draw of 0 to 32767 into 0 up to just below 1, so that draw × scale × count always
    // stays below the member count.
    image_.FloatAt(kGroupRandomScale, 1.0f / 32768.0f);
    image_.FloatAt(kGroupBlendSecond, 0.25f);
    image_.FloatAt(kGroupSwitchScale, 0.01f);
    image_.FloatAt(kGroupBlendLogScale, kLogScale);
    playables_ = std::make_unique<PlayableObjects>(image_);
    owner_calls_ = std::make_unique<RecordingClass>(image_);
    owner_ = image_.Reserve(sizeof(ServiceObject));
    // The first word of an object is its class table, so this one store sends the group's calls on
    // its owner, such as the attach, to the recorder.
    Store<u32>(owner_, owner_calls_->table());
    group_ = image_.Reserve(sizeof(OwnedObjectGroup));
    OwnedObjectGroup::ConstructById(group_, 0x6000, owner_);
  }
  OwnedObjectGroup& Group() { return *Translate<OwnedObjectGroup>(group_); }
  // Serves groups and members alike, as both begin with the common object.
  CommonParameters& Params(u32 object) { return Translate<CommonObject>(object)->params; }
  // Members added to the group in a mode, each a scripted playable.
  std::vector<u32> AddMembers(u32 count, u8 mode) {
    // The mode has to be set first: AddMember fills the record for the current mode, so a blend
    // member gets a curve and a random one a weight and a cleared played byte.
    OwnedObjectGroup::SetKind(group_, mode);
    std::vector<u32> members;
    for (u32 i = 0; i < count; ++i) {
      members.push_back(playables_->NewObject(0x100 + i, playable_test::kSingleType));
      EXPECT_EQ(OwnedObjectGroup::AddMember(group_, members.back()), 0u);
    }
    // Adding can itself call members, for instance to stop a busy one; clearing the log leaves
    // just what the test triggers.
    playables_->calls().clear();
    return members;
  }
  // The guest address of the member record at a zero-based position, found by walking the list. It
  // is the 44-byte record, not the list node and not the member object.
  u32 Entry(s32 index) { return PooledList::SeekAt(group_ + offsetof(OwnedObjectGroup, members), index); }
  GroupEntry& EntryAt(s32 index) { return *Translate<GroupEntry>(Entry(index)); }
  // The members a slot was called on, in call order.
  std::vector<u32> Called(u32 slot_offset) {
    // Keeps order and duplicates, so comparing with the member vector checks both who was called
    // and in which order.
    std::vector<u32> objects;
    for (const Call& c : playables_->CallsTo(slot_offset)) {
      objects.push_back(c.object);
    }
    return objects;
  }
  // Goes through the class table rather than calling the function directly, so the table's start
  // entry is tested as well.
  u32 Start() { return GuestVirtualCall<u32>(group_, slot::kStart); }
  // Word 2 is declared as four bytes because its use depends on the mode. Random and step use
  // single bytes, while sequence keeps a position and switch a parameter index across the whole
  // word.
  u32 Word176() { return Load<u32>(group_ + offsetof(OwnedObjectGroup, modeWord2)); }
  void SetWord176(u32 value) { Store<u32>(group_ + offsetof(OwnedObjectGroup, modeWord2), value); }

  // Declared before the two helpers built on it: members are destroyed in reverse order, so the
  // helpers go while the image still exists.
  ImageBuilder image_;
  std::unique_ptr<PlayableObjects> playables_;
  std::unique_ptr<RecordingClass> owner_calls_;
  u32 owner_ = 0;
  u32 group_ = 0;
};

// Both ways of construction must agree on everything except the identifier: one hashes the name,
// the other stores the number as given.
TEST_F(OwnedObjectGroupTest, ConstructionByNameAndByIdentifierGivesStepMode) {
  const u32 named = image_.Reserve(sizeof(OwnedObjectGroup));
  const u32 name = image_.Text("Rain_Group");
  OwnedObjectGroup::Construct(named, name, owner_);
  for (u32 g : {group_, named}) {
    const OwnedObjectGroup& r = *Translate<OwnedObjectGroup>(g);
    EXPECT_EQ(r.owned.common.base.classTable, OwnedObjectGroupClassTable());
    EXPECT_EQ(r.owned.common.base.typeNameId, OwnedObjectGroupTypeId());
    EXPECT_EQ(r.mode, OwnedObjectGroup::kStep);
    EXPECT_EQ(r.modeWord1, 0u);
    // Byte 0 set makes a stop return the step to the first member; byte 1 clear makes a start stop
    // the other members.
    EXPECT_EQ(r.modeWord2[0], 1);
    EXPECT_EQ(r.modeWord2[1], 0);
    EXPECT_EQ(r.members.count, 0);
    // Even an empty list owns a sentinel node, which the walks start from.
    EXPECT_NE(r.members.sentinel, 0u);
    EXPECT_EQ(r.owned.common.params.owner, owner_);
    EXPECT_EQ(OwnedObjectGroup::GetModeSettings(g), g + 172);
  }
  EXPECT_EQ(Group().owned.common.base.identifier, 0x6000u);
  EXPECT_EQ(Translate<OwnedObjectGroup>(named)->owned.common.base.identifier, NameId("Rain_Group"));
}

TEST_F(OwnedObjectGroupTest, SetModeResetsTheNewModesWords) {
  // What each mode leaves in words 1 and 2 after they were filled with 0xEE. An 0xEE in the table
  // is a byte SetKind must not write: random sets bytes 0 to 2 and leaves byte 3, timed sets just
  // byte 0.
  const struct {
    u8 mode;
    u32 word1;
    u8 bytes[4];
    bool word2_is_float;
  } cases[] = {
      {OwnedObjectGroup::kBlend, 0, {0, 0, 0, 0}, true},
      {OwnedObjectGroup::kRandom, 0xFFFFFFFF, {1, 1, 100, 0xEE}, false},
      {OwnedObjectGroup::kStep, 0, {1, 0, 0xEE, 0xEE}, false},
      {OwnedObjectGroup::kTimed, 0, {0, 0xEE, 0xEE, 0xEE}, false},
      {OwnedObjectGroup::kSequence, 0, {0, 0, 0, 0}, false},
      {OwnedObjectGroup::kSwitch, 0xEEEEEE, {0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    // Mode 7 equals none of the tested modes, so each SetKind is a real change; asking for the
    // current mode would reset nothing.
    Group().mode = 7;
    Group().modeWord1 = 0xEEEEEEEE;
    SetWord176(0xEEEEEEEE);
    Group().modeWord3 = 0xEEEEEEEE;
    EXPECT_EQ(OwnedObjectGroup::SetKind(group_, c.mode), 0u);
    EXPECT_EQ(Group().mode, c.mode);
    // Switch clears just the first byte of word 1, so the byte at +172 and its untouched neighbour
    // are checked one by one.
    if (c.mode == OwnedObjectGroup::kSwitch) {
      EXPECT_EQ(Load<u8>(group_ + 172), 0);
      EXPECT_EQ(Load<u8>(group_ + 173), 0xEE);
    } else {
      EXPECT_EQ(Group().modeWord1, c.word1) << int{c.mode};
    }
    if (c.word2_is_float) {
      // Blend reads word 2 as a float, taken from the image value the fixture set to 0.25.
      EXPECT_EQ(Load<f32>(group_ + 176), 0.25f);
      EXPECT_EQ(Group().modeWord3, 0u);
    } else {
      for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(Group().modeWord2[i], c.bytes[i]) << int{c.mode} << " byte " << i;
      }
    }
  }
  // The same mode again resets nothing; an attached or paused group keeps its mode.
  Group().modeWord1 = 5;
  EXPECT_EQ(OwnedObjectGroup::SetKind(group_, OwnedObjectGroup::kSwitch), 0u);
  // Guest words are big-endian, so the 5 stored in word 1 sits in its last byte, +175. Finding it
  // there shows that the repeated SetKind reset nothing.
  EXPECT_EQ(Load<u8>(group_ + 175), 5);
  for (u8 state : {OwnedObject::kAttached, OwnedObject::kPaused}) {
    Group().owned.attachState = state;
    EXPECT_EQ(OwnedObjectGroup::SetKind(group_, OwnedObjectGroup::kRandom), 1u);
    EXPECT_EQ(Group().mode, OwnedObjectGroup::kSwitch);
  }
  EXPECT_EQ(OwnedObjectGroup::SetParameter(group_, 7, 2.5f), 0u);
  // The eight parameters are consecutive floats, so index 7 at +164 puts index 0 at +136. Index 8
  // would fall on +168, the stream byte, which is why it is refused.
  EXPECT_EQ(Load<f32>(group_ + 164), 2.5f);
  EXPECT_EQ(OwnedObjectGroup::SetParameter(group_, 8, 1.0f), 1u);
}

// A member whose positioning mode differs from the group's takes the group's mode and has its
// pitch base set to 1; one that already matches keeps its own pitch base, here 3.
TEST_F(OwnedObjectGroupTest, AddingMembersTakesTheGroupsPositioningAndModeRecord) {
  Params(group_).positioningMode = 1;
  OwnedObjectGroup::SetKind(group_, OwnedObjectGroup::kRandom);
  const u32 busy = playables_->NewObject(0x10, playable_test::kSingleType);
  const u32 idle = playables_->NewObject(0x11, playable_test::kSingleType);
  const u32 same = playables_->NewObject(0x12, playable_test::kSingleType);
  playables_->SetPlaying(busy, 1);
  Params(same).positioningMode = 1;
  Params(same).pitchBase = 3.0f;
  for (u32 m : {busy, idle, same}) {
    EXPECT_EQ(OwnedObjectGroup::AddMember(group_, m), 0u);
  }
  EXPECT_EQ(OwnedObjectGroup::AddMember(group_, 0), 1u);
  EXPECT_EQ(Group().members.count, 3);
  // Of the two members that change mode only the playing one is stopped; the idle one is switched
  // over without a stop.
  EXPECT_EQ(Called(slot::kStop), std::vector<u32>{busy});
  for (u32 m : {busy, idle}) {
    EXPECT_EQ(Params(m).positioningMode, 1);
    EXPECT_EQ(f32{Params(m).pitchBase}, 1.0f);
  }
  EXPECT_EQ(f32{Params(same).pitchBase}, 3.0f);
  // A random member starts with weight 100 and its played byte, the first byte of field 1, clear.
  EXPECT_EQ(EntryAt(0).fields[0], 100u);
  EXPECT_EQ(Load<u8>(Entry(0) + 4), 0);
  EXPECT_EQ(OwnedObjectGroup::FindNode(group_, idle), Entry(1));
  EXPECT_EQ(OwnedObjectGroup::FindNode(group_, 0x12345678), 0u);
}

// The attach comes before the look at the members or the mode, so a start that plays nothing still
// leaves the group attached and active.
TEST_F(OwnedObjectGroupTest, StartAttachesEvenAnEmptyGroupAndAModeAboveFiveStartsNothing) {
  EXPECT_EQ(Start(), 1u);
  EXPECT_EQ(owner_calls_->CallsTo(service_slot::kAttach).size(), 1u);
  EXPECT_EQ(Group().owned.attachState, OwnedObject::kAttached);
  EXPECT_EQ(Group().owned.active, 1);

  // Puts the group back to detached so that the second start has to attach again, which the count
  // of two attach calls below confirms.
  Group().owned.attachState = 0;
  AddMembers(2, OwnedObjectGroup::kStep);
  Group().mode = 7;
  EXPECT_EQ(Start(), 0u);
  EXPECT_EQ(owner_calls_->CallsTo(service_slot::kAttach).size(), 2u);
  EXPECT_TRUE(playables_->calls().empty());
}

TEST_F(OwnedObjectGroupTest, StepPlaysInTurnAndStopsTheOthers) {
  const auto m = AddMembers(3, OwnedObjectGroup::kStep);
  std::vector<u32> started;
  // Four starts over three members show the turn wrapping round: members 0, 1, 2 and 0 again. The
  // group stays attached in between, so a start needs no stop before it.
  for (int i = 0; i < 4; ++i) {
    playables_->calls().clear();
    EXPECT_EQ(Start(), 0u);
    ASSERT_EQ(Called(slot::kStart).size(), 1u);
    started.push_back(Called(slot::kStart)[0]);
    // The two members that are not chosen are stopped, whether or not they were playing.
    EXPECT_EQ(Called(slot::kStop).size(), 2u);
  }
  EXPECT_EQ(started, (std::vector<u32>{m[0], m[1], m[2], m[0]}));
  // Byte +176 set: a stop starts again from the first.
  EXPECT_EQ(Group().modeWord1, 1u);
  GuestVirtualCall<u32>(group_, slot::kStop);
  EXPECT_EQ(Group().modeWord1, 0u);
  EXPECT_EQ(Group().owned.attachState, OwnedObject::kDetached);
  // Overlap: the others keep playing.
  Group().modeWord2[1] = 1;
  playables_->calls().clear();
  Start();
  EXPECT_TRUE(Called(slot::kStop).empty());
  EXPECT_EQ(Called(slot::kStart), std::vector<u32>{m[0]});
}

// In sequence mode word 1 holds the address of the current member object, not an index, while word
// 2 holds the position to play next.
TEST_F(OwnedObjectGroupTest, SequencePlaysOneAfterTheOtherThroughAdvance) {
  const auto m = AddMembers(3, OwnedObjectGroup::kSequence);
  EXPECT_EQ(Start(), 0u);
  EXPECT_EQ(Called(slot::kStop), m);  // every member stopped first
  EXPECT_EQ(Called(slot::kStart), std::vector<u32>{m[0]});
  EXPECT_EQ(Group().modeWord1, m[0]);
  EXPECT_EQ(Word176(), 1u);
  for (u32 i = 1; i <= 3; ++i) {
    playables_->calls().clear();
    // Advance stops the current member before it starts the next. At i = 3 there is no next:
    // member 2 is stopped, nothing starts, and word 1 goes on naming member 2.
    playables_->SetPlaying(m[i - 1], 1);
    EXPECT_EQ(OwnedObjectGroup::Advance(group_), 0u);
    EXPECT_EQ(Called(slot::kStop), std::vector<u32>{m[i - 1]}) << i;
    EXPECT_EQ(Called(slot::kStart), i < 3 ? std::vector<u32>{m[i]} : std::vector<u32>{}) << i;
  }
  EXPECT_EQ(Group().modeWord1, m[2]);

  // Records without objects: nothing starts and later advances do nothing.
  for (s32 i = 0; i < 3; ++i) {
    EntryAt(i).member = 0;
  }
  Group().owned.attachState = 0;
  // Word 1 still names the last member of the first run. Cleared, it shows that a start that finds
  // no object leaves it at 0, and Advance then has no current member to act on.
  Group().modeWord1 = 0;
  playables_->calls().clear();
  EXPECT_EQ(Start(), 1u);
  EXPECT_EQ(Group().modeWord1, 0u);
  EXPECT_EQ(OwnedObjectGroup::Advance(group_), 0u);
  EXPECT_TRUE(playables_->calls().empty());
}

TEST_F(OwnedObjectGroupTest, SequenceUpdateMovesOnWhenTheCurrentMemberFallsIdle) {
  const auto m = AddMembers(2, OwnedObjectGroup::kSequence);
  Start();
  // Whether a member plays is scripted by the test, so it has to be marked by hand after the
  // start; otherwise the first update would find it idle and move on at once.
  playables_->SetPlaying(m[0], 1);
  playables_->calls().clear();
  OwnedObjectGroup::Update(group_, 16);
  EXPECT_TRUE(Called(slot::kStart).empty());
  playables_->SetPlaying(m[0], 0);
  OwnedObjectGroup::Update(group_, 16);
  EXPECT_EQ(Called(slot::kStart), std::vector<u32>{m[1]});
  // The start did not mark member 1 as playing, so this update finds it idle with no member after
  // it.
  OwnedObjectGroup::Update(group_, 16);  // past the last: the group stops
  EXPECT_EQ(Group().owned.attachState, OwnedObject::kDetached);
}

// Outside sequence mode Advance is a start of the whole group, but only while it is attached; a
// timer that fires after a stop must not bring the group back to life.
TEST_F(OwnedObjectGroupTest, NonSequenceAdvanceStartsTheGroupAgain) {
  const auto m = AddMembers(2, OwnedObjectGroup::kStep);
  OwnedObjectGroup::Advance(group_);
  EXPECT_TRUE(Called(slot::kStart).empty());  // detached: nothing
  Group().owned.attachState = OwnedObject::kAttached;
  OwnedObjectGroup::Advance(group_);
  EXPECT_EQ(Called(slot::kStart), std::vector<u32>{m[0]});
}

TEST_F(OwnedObjectGroupTest, TimedStartsEachMemberWhenItsTimeIsReached) {
  const auto m = AddMembers(2, OwnedObjectGroup::kTimed);
  // Member 0 keeps its default time of 0 and therefore plays with the start itself; member 1 waits
  // until 500 has elapsed.
  EntryAt(1).fields[0] = 500;
  EXPECT_EQ(Start(), 0u);
  EXPECT_EQ(Called(slot::kStart), std::vector<u32>{m[0]});
  // Byte 0 of word 2 marks a timed run in progress; it is cleared again when the group stops
  // itself.
  EXPECT_EQ(Group().modeWord2[0], 1);
  playables_->calls().clear();
  OwnedObjectGroup::Update(group_, 300);
  EXPECT_TRUE(Called(slot::kStart).empty());
  playables_->SetPlaying(m[0], 1);
  // Word 1 sums the elapsed times: 300 is short of 500, and 300 + 200 = 500 starts member 1, so a
  // time is due as soon as it is reached, not only once it is passed.
  OwnedObjectGroup::Update(group_, 200);
  EXPECT_EQ(Called(slot::kStart), std::vector<u32>{m[1]});
  EXPECT_EQ(Group().modeWord1, 500u);
  // Everything started: it stops itself once no member plays.
  OwnedObjectGroup::Update(group_, 10);
  EXPECT_EQ(Group().owned.attachState, OwnedObject::kAttached);
  playables_->SetPlaying(m[0], 0);
  OwnedObjectGroup::Update(group_, 10);
  EXPECT_EQ(Group().owned.attachState, OwnedObject::kDetached);
  EXPECT_EQ(Group().modeWord2[0], 0);
}

TEST_F(OwnedObjectGroupTest, SwitchPlaysTheMemberTheParameterSelects) {
  const auto m = AddMembers(5, OwnedObjectGroup::kSwitch);
  // In switch mode word 2 is the index of the parameter to read, here 2, which is why the loop
  // sets parameter 2.
  SetWord176(2);
  const struct {
    f32 x;
    s32 expected;
  } cases[] = {{1.9f, 1}, {-0.5f, 0}, {7.0f, -1}, {4.0f, 4}};
  // The fraction is dropped: 1.9 selects member 1, and -0.5 still selects member 0. A value of 4
  // reaches the last of five members, while 7 lies past the list and plays nothing, though the
  // start answers 0 all the same.
  for (const auto& c : cases) {
    playables_->calls().clear();
    Group().owned.attachState = 0;
    OwnedObjectGroup::SetParameter(group_, 2, c.x);
    EXPECT_EQ(Start(), 0u);
    EXPECT_EQ(Called(slot::kStart), c.expected < 0 ? std::vector<u32>{} : std::vector<u32>{m[c.expected]}) << c.x;
    // Unlike step, switch leaves the other members playing.
    EXPECT_TRUE(Called(slot::kStop).empty());
  }
  SetWord176(8);  // no such parameter
  playables_->calls().clear();
  EXPECT_EQ(Start(), 0u);
  EXPECT_TRUE(playables_->calls().empty());
}

// The bytes of word 2 in random mode: byte 0 picks plain (0) or shuffle (1), byte 1 forbids an
// immediate repeat, and byte 2 is the chance to play in percent.
TEST_F(OwnedObjectGroupTest, RandomChanceAndNoImmediateRepeat) {
  auto m = AddMembers(3, OwnedObjectGroup::kRandom);
  // Chance 0 never plays.
  Group().modeWord2[2] = 0;
  EXPECT_EQ(Start(), 0u);
  EXPECT_TRUE(Called(slot::kStart).empty());
  // Plain mode without repeats: never the same member twice in a row.
  Group().modeWord2[2] = 100;
  Group().modeWord2[0] = 0;
  Group().modeWord2[1] = 1;
  // The same value SetKind puts in word 1 for no member played yet, so the first comparison
  // accepts any index.
  u32 last = 0xFFFFFFFF;
  for (int i = 0; i < 30; ++i) {
    Start();
    ASSERT_NE(Group().modeWord1, last);
    last = Group().modeWord1;
  }
  // The log is not cleared inside the loop, so 30 calls mean that each start played exactly one
  // member: a forbidden repeat is drawn again, not skipped.
  EXPECT_EQ(Called(slot::kStart).size(), 30u);
  // Shuffle: once every entry has played, the flags are cleared and one is taken.
  Group().modeWord2[0] = 1;
  for (s32 i = 0; i < 3; ++i) {
    Store<u8>(Entry(i) + 4, 1);
  }
  playables_->calls().clear();
  Start();
  ASSERT_EQ(Called(slot::kStart).size(), 1u);
  u32 played = 0;
  for (s32 i = 0; i < 3; ++i) {
    played += Load<u8>(Entry(i) + 4);
  }
  EXPECT_EQ(played, 1u);
  // Mode byte 2 or more plays nothing.
  Group().modeWord2[0] = 2;
  playables_->calls().clear();
  EXPECT_EQ(Start(), 1u);
  EXPECT_TRUE(Called(slot::kStart).empty());
}

// SetKind leaves the no-repeat byte set, yet with a single member a new draw could never give
// another index. The rule must therefore not apply here, or the start would not end.
TEST_F(OwnedObjectGroupTest, RandomWithOneMemberAndNoRepeatPlaysItEveryTime) {
  const auto m = AddMembers(1, OwnedObjectGroup::kRandom);
  Group().modeWord2[0] = 0;
  for (int i = 0; i < 3; ++i) {
    Start();
  }
  EXPECT_EQ(Called(slot::kStart), (std::vector<u32>{m[0], m[0], m[0]}));
}

TEST_F(OwnedObjectGroupTest, BlendFollowsEachMembersCurve) {
  const auto m = AddMembers(1, OwnedObjectGroup::kBlend);
  // Four x values followed by their four y values, joined by straight lines. At x = 0.5 the line
  // from (0, 0) to (1, 0.5) gives 0.25, and at x = 1.5 the line to (2, 1) gives 0.75.
  const f32 curve[8] = {0.0f, 1.0f, 2.0f, 3.0f, 0.0f, 0.5f, 1.0f, 1.0f};
  for (u32 i = 0; i < 8; ++i) {
    EntryAt(0).fields[i] = std::bit_cast<u32>(curve[i]);
  }
  EntryAt(0).flag = 0;
  // The volume sent to the member is the product of the group's two factors, 0.5 × 0.5 = 0.25, and
  // does not depend on the curve unless the record's flag is set.
  Params(group_).pitchFactorA = 0.5f;
  Params(group_).pitchFactorB = 0.5f;
  // Repeats the group's steps so that results match exactly: the product is rounded to a float
  // first, then cut toward zero. For y = 0.75 that is 249.88, which becomes 249 and not 250.
  auto level = [](f32 y) { return static_cast<u32>(static_cast<s64>(static_cast<f32>(std::log10(y) * kLogScale))); };
  const struct {
    f32 x;
    s16 offset;
    u32 attenuation;
  } cases[] = {
      {0.5f, 0, level(0.25f)}, {1.5f, 0, level(0.75f)}, {3.0f, 30, 30}, {0.0f, 0, 10000},  // the level there is K0
      {3.0f, -200, 10000},  // a negative sum is above 10000 unsigned
  };
  for (const auto& c : cases) {
    playables_->calls().clear();
    // The field is an unsigned 16-bit value, so -200 is stored as 65336. The group must add it as
    // a signed offset, or 30 and -200 could not both come out as the table expects.
    Params(group_).attenuationA = static_cast<u16>(c.offset);
    OwnedObjectGroup::SetParameter(group_, 0, c.x);
    EXPECT_EQ(OwnedObjectGroup::ApplyBlend(group_), 0u);
    const auto levels = playables_->CallsTo(slot::kSetAttenuation);
    // An idle member gets its level twice, the second time just before it starts, so the first
    // call is the one compared.
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels[0].argument, c.attenuation) << c.x;
    const auto volumes = playables_->CallsTo(slot::kSetPitch);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(std::bit_cast<f32>(volumes[0].argument), 0.25f);
    // An idle member is prepared, levelled again and started.
    EXPECT_EQ(Called(slot::kStart), std::vector<u32>{m[0]});
  }
  // Following the parameter: volume × x / reference.
  EntryAt(0).flag = 1;
  EntryAt(0).fields[8] = std::bit_cast<u32>(2.0f);
  Params(group_).attenuationA = 0;
  OwnedObjectGroup::SetParameter(group_, 0, 1.0f);
  playables_->SetPlaying(m[0], 1);
  playables_->calls().clear();
  OwnedObjectGroup::ApplyBlend(group_);
  EXPECT_EQ(std::bit_cast<f32>(playables_->CallsTo(slot::kSetPitch)[0].argument), 0.125f);
  EXPECT_TRUE(Called(slot::kStart).empty());  // playing: not restarted
  // Out of the curve: a playing member is silenced and stopped.
  OwnedObjectGroup::SetParameter(group_, 0, 3.5f);
  playables_->calls().clear();
  OwnedObjectGroup::ApplyBlend(group_);
  EXPECT_EQ(Called(slot::kSetAttenuation), std::vector<u32>{m[0]});
  EXPECT_EQ(playables_->CallsTo(slot::kSetAttenuation)[0].argument, 10000u);
  EXPECT_EQ(Called(slot::kStop), std::vector<u32>{m[0]});
  // Play outside every curve: silenced, none started.
  playables_->SetPlaying(m[0], 0);
  Group().owned.attachState = 0;
  playables_->calls().clear();
  EXPECT_EQ(Start(), 0u);
  EXPECT_EQ(Called(slot::kSetAttenuation), std::vector<u32>{m[0]});
  EXPECT_TRUE(Called(slot::kStart).empty());
}

TEST_F(OwnedObjectGroupTest, IsBusyByStateModeAndMembers) {
  const auto m = AddMembers(1, OwnedObjectGroup::kStep);
  // Columns: state, mode, time flag, byte 0 of word 2, member busy, range check, active, answer.
  // State 0 is never busy, even with a busy member. State 1 is busy with the time flag, in
  // sequence or blend mode, in a timed run, with a busy member, or with range check and active
  // both set. In state 2 a busy member does not count: the last two rows differ only in the active
  // byte, and it decides.
  const struct {
    u8 state;
    u8 mode;
    u8 timeFlag;
    u8 modeFlag;
    u32 memberBusy;
    u8 rangeCheck;
    u8 active;
    u32 expected;
  } cases[] = {
      {1, OwnedObjectGroup::kStep, 1, 0, 0, 0, 0, 1},     {1, OwnedObjectGroup::kTimed, 0, 1, 0, 0, 0, 1},
      {1, OwnedObjectGroup::kTimed, 0, 0, 0, 0, 0, 0},    {1, OwnedObjectGroup::kSequence, 0, 0, 0, 0, 0, 1},
      {1, OwnedObjectGroup::kBlend, 0, 0, 0, 0, 0, 1},    {1, OwnedObjectGroup::kRandom, 0, 0, 1, 0, 0, 1},
      {1, OwnedObjectGroup::kSwitch, 0, 0, 0, 0, 0, 0},   {1, 9, 0, 0, 1, 0, 0, 1},
      {1, OwnedObjectGroup::kStep, 0, 0, 0, 1, 1, 1},     {0, OwnedObjectGroup::kBlend, 1, 0, 1, 0, 1, 0},
      {2, OwnedObjectGroup::kSequence, 0, 0, 1, 1, 1, 1}, {2, OwnedObjectGroup::kSequence, 0, 0, 1, 1, 0, 0},
  };
  for (const auto& c : cases) {
    Group().owned.attachState = c.state;
    Group().mode = c.mode;
    Group().owned.timeFlag = c.timeFlag;
    Group().modeWord2[0] = c.modeFlag;
    playables_->SetPlaying(m[0], c.memberBusy);
    Group().owned.rangeCheck = c.rangeCheck;
    Group().owned.active = c.active;
    EXPECT_EQ(GuestVirtualCall<u32>(group_, slot::kIsBusy), c.expected)
        << int{c.state} << " mode " << int{c.mode} << " busy " << c.memberBusy;
  }
}

// The threshold applies to the sum over the three axes: three moves of 0.0025 make 0.0075, below
// 0.01, so nothing happens even though three axes changed.
TEST_F(OwnedObjectGroupTest, MovesBelowTheThresholdReachNoMember) {
  const auto m = AddMembers(2, OwnedObjectGroup::kStep);
  const u32 position = image_.Reserve(12);
  const u32 velocity = image_.Reserve(12);
  const f32 small = kGroupMovementThreshold / 4.0f;
  const f32 steps[3] = {small, small, small};  // 3/4 of the threshold in all
  for (u32 i = 0; i < 3; ++i) {
    Store<f32>(position + 4 * i, steps[i]);
  }
  EXPECT_EQ(GuestVirtualCall<u32>(group_, slot::kSetPosition, position, velocity), 0u);
  EXPECT_TRUE(playables_->calls().empty());
  // A move that is too small is not stored in the group either, so the group and its members keep
  // the same position.
  EXPECT_EQ(Params(group_).positionChanged, 0);
  EXPECT_EQ(f32{Params(group_).position[0]}, 0.0f);
  // A single axis is enough to pass the threshold; the other two keep their small values.
  Store<f32>(position, 5.0f);
  EXPECT_EQ(GuestVirtualCall<u32>(group_, slot::kSetPosition, position, velocity), 0u);
  EXPECT_EQ(Called(slot::kSetPosition), m);
  EXPECT_EQ(Params(group_).positionChanged, 1);
  EXPECT_EQ(f32{Params(group_).position[0]}, 5.0f);
  // Option B reaches every member and the group.
  playables_->calls().clear();
  GuestVirtualCall<u32>(group_, slot::kSetOptionB, 3u);
  EXPECT_EQ(Called(slot::kSetOptionB), m);
  EXPECT_EQ(Params(group_).optionB, 3);
}

TEST_F(OwnedObjectGroupTest, CopySettingsToHandsThePlacementAndAnswersTheDataReadiness) {
  const u32 member = playables_->NewObject(0x20, playable_test::kSingleType);
  const u32 record = image_.Reserve(sizeof(WaveData));
  WaveData::Construct(record);
  Params(group_).attenuationA = 100;
  Params(group_).attenuationB = 23;
  Params(group_).pan = -0.5f;
  Params(group_).linkedObject = 0xCAFE;
  Params(group_).minimumDistance = 2.0f;
  Params(group_).maximumDistance = 40.0f;
  Group().streamStart = 1;
  // One member runs through the rows and keeps its positioning mode from the row before, so rows
  // two to four each change it, which brings the busy query and, for a playing member, the stop.
  // Modes 1 and 2 hand over position and distances, mode 0 the pan, mode 3 neither. The answer
  // depends only on the data record: 0 when its format is applied, 1 when it is not or when there
  // is no record.
  const struct {
    u8 groupMode;
    u32 memberBusy;
    u8 formatApplied;
    bool hasRecord;
    std::vector<u32> slots;
    u32 expected;
  } cases[] = {
      {0, 0, 1, true, {slot::kSetPan, slot::kSetAttenuation}, 0},
      {1,
       1,
       0,
       true,
       {slot::kIsBusy, slot::kStop, slot::kSetPosition, slot::kSetDistanceRange, slot::kSetAttenuation},
       1},
      {2, 0, 1, false, {slot::kIsBusy, slot::kSetPosition, slot::kSetDistanceRange, slot::kSetAttenuation}, 1},
      {3, 0, 1, true, {slot::kIsBusy, slot::kSetAttenuation}, 0},
  };
  for (const auto& c : cases) {
    Params(group_).positioningMode = c.groupMode;
    playables_->SetPlaying(member, c.memberBusy);
    Translate<WaveData>(record)->formatApplied = c.formatApplied;
    Params(member).dataRecord = c.hasRecord ? record : 0u;
    playables_->calls().clear();
    EXPECT_EQ(OwnedObjectGroup::CopySettingsTo(group_, member), c.expected) << int{c.groupMode};
    std::vector<u32> slots;
    for (const Call& call : playables_->calls()) {
      slots.push_back(call.slot);
    }
    EXPECT_EQ(slots, c.slots) << int{c.groupMode};
    // The two group attenuations are summed into a single level, 100 + 23 = 123.
    EXPECT_EQ(playables_->CallsTo(slot::kSetAttenuation)[0].argument, 123u);
    EXPECT_EQ(Params(member).positioningMode, c.groupMode);
    EXPECT_EQ(Params(member).linkedObject, 0xCAFEu);
    // The stream byte lies at +168 in the member, the same offset as in the group.
    EXPECT_EQ(Load<u8>(member + 168), 1);
  }
  EXPECT_EQ(OwnedObjectGroup::CopySettingsTo(group_, 0), 1u);
}

TEST_F(OwnedObjectGroupTest, AcquireMembersStopsAtTheFirstMemberWithoutAnInstance) {
  playables_->Install();
  // Instances come from the owner, so the recording owner of the fixture gives way to a registry
  // that can find members by identifier.
  Params(group_).owner = playables_->registry();
  OwnedObjectGroup::SetKind(group_, OwnedObjectGroup::kStep);
  EXPECT_EQ(OwnedObjectGroup::AcquireMembers(group_), 1u);  // empty
  const u32 a = playables_->Add(0x31, playable_test::kSingleType);
  const u32 b = playables_->Add(0x32, playable_test::kSingleType);
  OwnedObjectGroup::AddMember(group_, a);
  OwnedObjectGroup::AddMember(group_, b);
  EXPECT_EQ(OwnedObjectGroup::AcquireMembers(group_), 1u);
  // A member the registry does not hold, then a registered one.
  const u32 other = image_.Reserve(sizeof(OwnedObjectGroup));
  OwnedObjectGroup::ConstructById(other, 0x7000, playables_->registry());
  // NewObject makes a playable without registering it, unlike Add, so the registry finds nothing
  // under 0x33.
  OwnedObjectGroup::AddMember(other, playables_->NewObject(0x33, playable_test::kSingleType));
  // Member b could be acquired and stands after the failing one, so a call on it would show that
  // the walk went on.
  OwnedObjectGroup::AddMember(other, b);
  playables_->calls().clear();
  EXPECT_EQ(OwnedObjectGroup::AcquireMembers(other), 0u);
  for (const Call& c : playables_->calls()) {
    EXPECT_NE(c.object, b);  // never asked after the failure
  }
}

// PrepareImage turns addresses into offsets and objects into identifiers and reverses the bytes;
// the fix-up reverses the first two. The test swaps the bytes back itself in between, in the role
// of the loading machine.
TEST_F(OwnedObjectGroupTest, AnImageRoundTripRestoresMembersListAndModeWords) {
  playables_->Install();
  Params(group_).owner = playables_->registry();
  OwnedObjectGroup::SetKind(group_, OwnedObjectGroup::kRandom);
  const u32 a = playables_->Add(0x41, playable_test::kSingleType);
  const u32 b = playables_->Add(0x42, playable_test::kSingleType);
  OwnedObjectGroup::AddMember(group_, a);
  OwnedObjectGroup::AddMember(group_, b);
  EntryAt(1).fields[0] = 55;
  Group().modeWord1 = 1;
  const PooledList before = Group().members;
  const u32 entry0 = Entry(0);
  const u32 entry1 = Entry(1);
  // Links are stored as address minus context. The arithmetic is unsigned, so adding the same
  // context back gives the old address even for a node that lies below it.
  const u32 context = entry0 & ~0xFFFu;

  OwnedObjectGroup::PrepareImage(group_, context, 1);
  const PooledList& stored = Group().members;
  EXPECT_EQ(static_cast<u32>(s32{stored.count}), tol::ByteSwap(2u));
  EXPECT_EQ(u32{stored.sentinel}, tol::ByteSwap(u32{before.sentinel} - context));
  // The object address is replaced by the member's identifier, since an address would mean nothing
  // after a reload.
  EXPECT_EQ(Load<u32>(entry0 + 40), tol::ByteSwap(0x41u));
  EXPECT_EQ(Load<u32>(entry1), tol::ByteSwap(55u));
  EXPECT_EQ(Group().modeWord1, tol::ByteSwap(1u));

  // Read back on a machine of the other byte order, loaded at the context.
  auto unswap = [](u32 address) { Store<u32>(address, tol::ByteSwap(Load<u32>(address))); };
  for (u32 offset = 172; offset < 204; offset += 4) {
    // The word at +184 holds the mode, a single byte followed by padding, so it has no byte order
    // to reverse.
    if (offset != 184) {
      unswap(group_ + offset);
    }
  }
  u32 node = context + Group().members.sentinel;
  // Three nodes: the sentinel and one for each of the two members. A link must be swapped back
  // before it is followed, and a stored 0 marks the end of the chain rather than an offset from
  // the context.
  for (int i = 0; i < 3; ++i) {
    unswap(node);
    unswap(node + 4);
    const u32 next = Load<u32>(node + 4);
    node = next == 0 ? 0 : context + next;
    if (node == 0) {
      break;
    }
  }
  // In a random record the weight at +0 and the member at +40 are the words to swap back; the
  // played flag is a byte.
  for (u32 e : {entry0, entry1}) {
    unswap(e);
    unswap(e + 40);
  }
  // The group and its chain lie in different allocations here: the block
  // is the whole space.
  EXPECT_EQ(OwnedObjectGroup::FixUpAfterLoadWithin(group_, context, playables_->registry(), {0, 0xFFFFFFFFu}), 0u);
  EXPECT_EQ(Group().members.count, 2);
  EXPECT_EQ(Group().members.sentinel, before.sentinel);
  EXPECT_EQ(Entry(0), entry0);
  EXPECT_EQ(Entry(1), entry1);
  // The identifier 0x41 has been looked up in the registry and replaced by the object's address.
  EXPECT_EQ(EntryAt(0).member, a);
  EXPECT_EQ(EntryAt(1).member, b);
  EXPECT_EQ(EntryAt(1).fields[0], 55u);
  EXPECT_EQ(Group().modeWord1, 1u);
}

// The members are told in either case; the answer only reports whether the group itself changed
// state.
TEST_F(OwnedObjectGroupTest, PauseAndResumeReachEveryMember) {
  const auto m = AddMembers(2, OwnedObjectGroup::kStep);
  EXPECT_EQ(GuestVirtualCall<u32>(group_, slot::kPause), 1u);  // idle
  EXPECT_EQ(Called(slot::kPause), m);
  Group().owned.attachState = OwnedObject::kAttached;
  EXPECT_EQ(GuestVirtualCall<u32>(group_, slot::kPause), 0u);
  EXPECT_EQ(Group().owned.attachState, OwnedObject::kPaused);
  EXPECT_EQ(Group().owned.active, 0);
  EXPECT_EQ(GuestVirtualCall<u32>(group_, slot::kResume), 0u);
  EXPECT_EQ(Group().owned.attachState, OwnedObject::kAttached);
  EXPECT_EQ(Group().owned.active, 1);
  EXPECT_EQ(GuestVirtualCall<u32>(group_, slot::kResume), 1u);
  // Two resumes on two members: the second resume still reached them although the group was no
  // longer paused.
  EXPECT_EQ(Called(slot::kResume).size(), 4u);
}

TEST_F(OwnedObjectGroupTest, MissingRecordsNeitherHoldTheShuffleNorALoadedChain) {
  AddMembers(2, OwnedObjectGroup::kRandom);
  // Both nodes lost their records: the shuffle has nothing to land on.
  const u32 sentinel = Group().members.sentinel;
  const u32 first = Translate<PooledListNode>(sentinel)->next;
  const u32 second = Translate<PooledListNode>(first)->next;
  Translate<PooledListNode>(first)->value = 0;
  Translate<PooledListNode>(second)->value = 0;
  EXPECT_EQ(Start(), 1u);
  EXPECT_TRUE(Called(slot::kStart).empty());
  // A stored chain whose last node leads back to the first: the fix-up
  // walks no further than the count and empties the group.
  Translate<PooledListNode>(second)->next = first;
  // The chain holds full addresses here, so a delta of 0 leaves them as they are and only the loop
  // makes the list malformed.
  EXPECT_EQ(OwnedObjectGroup::FixUpAfterLoadWithin(group_, 0, playables_->registry(), {0, 0xFFFFFFFFu}), 0u);
  EXPECT_EQ(Group().members.count, 0);
  // The sentinel stays in use, and its link is cut so that a walk along the links ends at once, in
  // agreement with the count of 0.
  EXPECT_EQ(Translate<PooledListNode>(sentinel)->next, 0u);
}

TEST_F(OwnedObjectGroupTest, ScriptedRandomDrawsByChanceModeAndRepeat) {
  const auto m = AddMembers(3, OwnedObjectGroup::kRandom);
  // Runs one start with the given settings and draws and returns its answer with the number of
  // draws used. Word 1, the last index, is not reset, so a case can depend on the one before it.
  auto replay = [&](u8 mode, u8 no_repeat, u8 chance, std::vector<s32> draws) {
    Group().owned.attachState = 0;
    Group().modeWord2[0] = mode;
    Group().modeWord2[1] = no_repeat;
    Group().modeWord2[2] = chance;
    playables_->calls().clear();
    ScriptedRand rand(std::move(draws));
    const u32 answer = Start();
    return std::make_pair(answer, rand.drawn());
  };
  // Chance 0: one draw for the chance, nothing played, answer 0.
  EXPECT_EQ(replay(0, 0, 0, {0, 0}), std::make_pair(0u, size_t{1}));
  EXPECT_TRUE(Called(slot::kStart).empty());
  // Chance 100: no draw for the chance; 16384 × 3 / 32767 = 1.
  EXPECT_EQ(replay(0, 0, 100, {16384}), std::make_pair(0u, size_t{1}));
  EXPECT_EQ(Called(slot::kStart), std::vector<u32>{m[1]});
  EXPECT_EQ(Group().modeWord1, 1u);
  // Chance 50: 16383 × 100 / 32767 = 49 plays, 16384 gives 50 and refuses.
  EXPECT_EQ(replay(0, 0, 50, {16383, 0}).first, 0u);
  EXPECT_EQ(Called(slot::kStart), std::vector<u32>{m[0]});
  EXPECT_EQ(replay(0, 0, 50, {16384, 0}), std::make_pair(0u, size_t{1}));
  EXPECT_TRUE(Called(slot::kStart).empty());
  // No immediate repeat: the last was 0, so draws of 0 are drawn again.
  EXPECT_EQ(replay(0, 1, 100, {0, 0, 32766}).second, 3u);
  EXPECT_EQ(Called(slot::kStart), std::vector<u32>{m[2]});
  // 32767 gives the count: stored, nothing played, answer 1.
  EXPECT_EQ(replay(0, 0, 100, {32767}), std::make_pair(1u, size_t{1}));
  EXPECT_EQ(Group().modeWord1, 3u);
  EXPECT_TRUE(Called(slot::kStart).empty());
}

TEST_F(OwnedObjectGroupTest, ShuffleTakesTheFifthLandingOnAPlayedEntry) {
  const auto m = AddMembers(3, OwnedObjectGroup::kRandom);  // shuffle after SetKind
  ASSERT_EQ(Group().modeWord2[0], 1);
  // Entries 0 and 1 played, 2 not: the draws land on 0 (i = rand / 32768 × 3).
  Store<u8>(Entry(0) + 4, 1);
  Store<u8>(Entry(1) + 4, 1);
  {
    // Entry 0 is hit five times and kept at the fifth, which ends the search although entry 2 is
    // still unplayed. The sixth draw is there to show that it is not used.
    ScriptedRand rand({0, 0, 0, 0, 0, 32767});
    EXPECT_EQ(Start(), 0u);
    EXPECT_EQ(rand.drawn(), 5u);
  }
  EXPECT_EQ(Called(slot::kStart), std::vector<u32>{m[0]});
  // Two landings on played entries, then an unplayed one.
  Group().owned.attachState = 0;
  playables_->calls().clear();
  {
    // With three members, 0 gives entry 0, 12000 / 32768 × 3 = 1.09 gives entry 1 and 30000 /
    // 32768 × 3 = 2.74 gives entry 2. The tries are counted anew for each start, so two landings
    // on played entries do no harm.
    ScriptedRand rand({0, 12000, 30000});
    Start();
    EXPECT_EQ(rand.drawn(), 3u);
  }
  EXPECT_EQ(Called(slot::kStart), std::vector<u32>{m[2]});
  // Every entry played: the flags are cleared before the draw.
  Group().owned.attachState = 0;
  playables_->calls().clear();
  {
    // A single draw is enough: with the flags cleared beforehand, entry 1 counts as unplayed. Its
    // own flag is then the only one set.
    ScriptedRand rand({12000});
    Start();
  }
  EXPECT_EQ(Called(slot::kStart), std::vector<u32>{m[1]});
  EXPECT_EQ(Load<u8>(Entry(0) + 4) + Load<u8>(Entry(1) + 4) + Load<u8>(Entry(2) + 4), 1);
}

TEST_F(OwnedObjectGroupTest, ShuffleWhoseDrawsNeverLandGivesUpAfterItsBound) {
  AddMembers(2, OwnedObjectGroup::kRandom);
  // A scale that sends every draw past the list.
  image_.FloatAt(kGroupRandomScale, 1.0f);
  // A hundred draws are on offer, more than the bound of 8 × 2 + 32 = 48, so the count below shows
  // where the group itself stopped.
  ScriptedRand rand(std::vector<s32>(100, 5));
  EXPECT_EQ(Start(), 1u);
  EXPECT_EQ(rand.drawn(), size_t{8 * 2 + 32});
  EXPECT_TRUE(Called(slot::kStart).empty());
}

// The default curve rises from 0 to 1 at x1, holds until x2 and falls back to 0 at x3. With these
// values x = 0.125 would give 0.5. The floats are set before AddMembers because the record copies
// them.
TEST_F(OwnedObjectGroupTest, BlendMembersTakeTheImagesDefaultCurve) {
  image_.FloatAt(kGroupCurveX1, 0.25f);
  image_.FloatAt(kGroupCurveX2, 0.75f);
  image_.FloatAt(kGroupCurveX3, 1.5f);
  image_.FloatAt(kGroupCurveReference, 2.0f);
  AddMembers(1, OwnedObjectGroup::kBlend);
  const f32 expected[9] = {0.0f, 0.25f, 0.75f, 1.5f, 0.0f, 1.0f, 1.0f, 0.0f, 2.0f};
  for (u32 i = 0; i < 9; ++i) {
    EXPECT_EQ(std::bit_cast<f32>(u32{EntryAt(0).fields[i]}), expected[i]) << "field " << i;
  }
  EXPECT_EQ(EntryAt(0).flag, 1);
}

TEST_F(OwnedObjectGroupTest, BlendIndexPastTheParametersLeavesTheMembersAlone) {
  AddMembers(2, OwnedObjectGroup::kBlend);
  // Index 8 is the first past the eight parameters. 0xFFFFFFFF checks that the index is compared
  // as unsigned, since as -1 it would pass a signed test for below 8.
  for (u32 index : {8u, 9u, 0xFFFFFFFFu}) {
    Group().modeWord3 = index;
    playables_->calls().clear();
    EXPECT_EQ(OwnedObjectGroup::ApplyBlend(group_), 0u);
    EXPECT_TRUE(playables_->calls().empty()) << index;
  }
}

TEST_F(OwnedObjectGroupTest, SettersForwardToEveryMember) {
  const auto m = AddMembers(2, OwnedObjectGroup::kStep);
  // Pan: stored, flagged, forwarded.
  EXPECT_EQ(GuestVirtualCall<u32>(group_, slot::kSetPan, 0.5f), 0u);
  EXPECT_EQ(f32{Params(group_).pan}, 0.5f);
  EXPECT_EQ(Params(group_).panChanged, 1);
  EXPECT_EQ(Called(slot::kSetPan), m);
  // Distances: an unchanged pair stores nothing and flags nothing; every
  // member is still asked.
  Params(group_).minimumDistance = 1.0f;
  Params(group_).maximumDistance = 9.0f;
  // Cleared by hand, so that a flag set below can only come from the distance call under test.
  Params(group_).positionChanged = 0;
  playables_->calls().clear();
  EXPECT_EQ(GuestVirtualCall<u32>(group_, slot::kSetDistanceRange, 1.0f, 9.0f), 0u);
  EXPECT_EQ(Params(group_).positionChanged, 0);
  EXPECT_EQ(Called(slot::kSetDistanceRange), m);
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  // NaN compares unequal to everything, itself included, so it counts as a change and is stored. A
  // test by less-than and greater-than would have left the old distance in place.
  EXPECT_EQ(OwnedObjectGroup::SetRolloffDistances(group_, nan, 9.0f), 0u);
  EXPECT_EQ(Params(group_).positionChanged, 1);
  EXPECT_TRUE(std::isnan(f32{Params(group_).minimumDistance}));
  // Parameters: 7 is the last.
  EXPECT_EQ(OwnedObjectGroup::SetParameter(group_, 7, 2.5f), 0u);
  EXPECT_EQ(Load<f32>(group_ + 164), 2.5f);
  EXPECT_EQ(OwnedObjectGroup::SetParameter(group_, 8, 2.5f), 1u);
  // The option byte acts only on positioned groups.
  Params(group_).positioningMode = 0;
  EXPECT_EQ(OwnedObjectGroup::SetOptionByte(group_, 1), 1u);
  Params(group_).positioningMode = 2;
  // Starts from an inactive group to show that setting the option byte also makes it active.
  Group().owned.active = 0;
  EXPECT_EQ(OwnedObjectGroup::SetOptionByte(group_, 1), 0u);
  EXPECT_EQ(Group().owned.rangeCheck, 1);
  EXPECT_EQ(Group().owned.active, 1);
  EXPECT_EQ(OwnedObjectGroup::GetKind(group_), OwnedObjectGroup::kStep);
  EXPECT_EQ(OwnedObjectGroup::NoOpZero(group_), 0u);
}

TEST_F(OwnedObjectGroupTest, QueryMembersCombinesThePlayingMembers) {
  const auto m = AddMembers(2, OwnedObjectGroup::kStep);
  // With no member playing the answer is 0, not 1: nothing to ask does not count as held.
  EXPECT_EQ(GuestVirtualCall<u32>(group_, slot::kIsHeld), 0u);  // none playing
  playables_->SetPlaying(m[1], 1);
  playables_->ScriptHeld(m[1], {{0, 1}});
  EXPECT_EQ(GuestVirtualCall<u32>(group_, slot::kIsHeld), 1u);
  EXPECT_TRUE(playables_->CallsTo(slot::kIsHeld).size() >= 1u);
  // One playing member that is not held is enough to turn the answer to 0, while an idle one was
  // simply left out before.
  playables_->SetPlaying(m[0], 1);  // playing, not held
  EXPECT_EQ(OwnedObjectGroup::QueryMembers(group_), 0u);
  // An empty group answers 0.
  const u32 empty = image_.Reserve(sizeof(OwnedObjectGroup));
  OwnedObjectGroup::ConstructById(empty, 0x6001, owner_);
  EXPECT_EQ(OwnedObjectGroup::QueryMembers(empty), 0u);
  EXPECT_EQ(OwnedObjectGroup::SetRolloffDistances(empty, 1.0f, 2.0f), 0u);
}

// The registry owns these groups because a copy takes its member instances from there and a named
// copy is registered there.
class OwnedObjectGroupCopyTest : public OwnedObjectGroupTest {
 protected:
  void SetUp() override {
    OwnedObjectGroupTest::SetUp();
    playables_->Install();
    Params(group_).owner = playables_->registry();
    // The template's identifier as eight hex digits, then the value: identifier 0x6000 and value 3
    // give 00006000#3.
    image_.TextAt(kGroupCopyNameFormat, "%08X#%u");
  }
  // Builds an empty step-mode group as a copy target. It has the registry as its owner but is not
  // entered in it.
  u32 NewGroup(u32 identifier) {
    const u32 g = image_.Reserve(sizeof(OwnedObjectGroup));
    OwnedObjectGroup::ConstructById(g, identifier, playables_->registry());
    return g;
  }
};

TEST_F(OwnedObjectGroupCopyTest, CopyIntoTakesModeWordsMembersAndSettings) {
  // Without members only the settings are copied, and the answer is 1.
  OwnedObjectGroup::SetKind(group_, OwnedObjectGroup::kRandom);
  Params(group_).pan = 0.75f;
  Group().owned.time = 250;
  const u32 empty_copy = NewGroup(0x6100);
  EXPECT_EQ(OwnedObjectGroup::CopyInto(group_, empty_copy), 1u);
  const OwnedObjectGroup& e = *Translate<OwnedObjectGroup>(empty_copy);
  EXPECT_EQ(e.mode, OwnedObjectGroup::kRandom);
  EXPECT_EQ(e.modeWord1, 0xFFFFFFFFu);
  EXPECT_EQ(e.modeWord2[2], 100);
  EXPECT_EQ(e.members.count, 0);
  EXPECT_EQ(f32{e.owned.common.params.pan}, 0.75f);
  EXPECT_EQ(e.owned.time, 250u);
  // Without a destination the answer is 0, which is how a caller tells it from an empty source
  // that was copied.
  EXPECT_EQ(OwnedObjectGroup::CopyInto(group_, 0), 0u);

  // Members: an instance of each with the record's forty bytes.
  const u32 a = playables_->Add(0x41, playable_test::kSingleType);
  const u32 b = playables_->Add(0x42, playable_test::kSingleType);
  OwnedObjectGroup::AddMember(group_, a);
  OwnedObjectGroup::AddMember(group_, b);
  // A weight other than the default of 100, so a record that was merely set up anew for the mode
  // would not pass.
  EntryAt(1).fields[0] = 7;
  const u32 copy = NewGroup(0x6101);
  EXPECT_EQ(OwnedObjectGroup::CopyInto(group_, copy), 1u);
  const OwnedObjectGroup& c = *Translate<OwnedObjectGroup>(copy);
  ASSERT_EQ(c.members.count, 2);
  const u32 second = PooledList::SeekAt(copy + offsetof(OwnedObjectGroup, members), 1);
  EXPECT_EQ(Translate<GroupEntry>(second)->fields[0], 7u);
  EXPECT_EQ(Translate<GroupEntry>(second)->member, b);  // the first acquisition is the template

  // A member the registry cannot hand out ends the copy with 0.
  playables_->SetActivateAnswer(a, 0);
  Translate<CommonObject>(a)->params.master = 0;
  const u32 refused = NewGroup(0x6102);
  EXPECT_EQ(OwnedObjectGroup::CopyInto(group_, refused), 0u);
  // The refused member is the first one, so the copy ends before a record was added.
  EXPECT_EQ(Translate<OwnedObjectGroup>(refused)->members.count, 0);
}

TEST_F(OwnedObjectGroupCopyTest, NamedCopiesAreMadeOnceAndNamedFromTheTemplate) {
  // The class table's instance entry leads to CreateNamedCopy, with the value passed straight on.
  const u32 first = GuestVirtualCall<u32>(group_, slot::kGetInstance, 3u);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(Translate<NamedObject>(first)->identifier, NameId("00006000#3"));
  EXPECT_EQ(ObjectRegistry::FindById(playables_->registry(), NameId("00006000#3")), first);
  EXPECT_EQ(Translate<OwnedObjectGroup>(first)->owned.common.base.classTable, OwnedObjectGroupClassTable());
  // The same value again: the name exists, nothing is made.
  EXPECT_EQ(OwnedObjectGroup::CreateNamedCopy(group_, 3), 0u);
  // A copy of an instance is named from its template.
  Params(first).master = group_;
  const u32 from_instance = OwnedObjectGroup::CreateNamedCopy(first, 4);
  ASSERT_NE(from_instance, 0u);
  EXPECT_EQ(Translate<NamedObject>(from_instance)->identifier, NameId("00006000#4"));
  // A format longer than the name buffer is cut at 127 characters.
  image_.TextAt(kGroupCopyNameFormat, std::string(200, 'n') + "%u");
  const u32 long_name = OwnedObjectGroup::CreateNamedCopy(group_, 5);
  ASSERT_NE(long_name, 0u);
  EXPECT_EQ(Translate<NamedObject>(long_name)->identifier, NameId(std::string(127, 'n')));
}

TEST_F(OwnedObjectGroupCopyTest, AFailedCopyIsDestroyedAndNotRegistered) {
  const u32 a = playables_->Add(0x41, playable_test::kSingleType);
  OwnedObjectGroup::AddMember(group_, a);
  playables_->SetActivateAnswer(a, 0);
  EXPECT_EQ(OwnedObjectGroup::CreateNamedCopy(group_, 1), 0u);
  // A leftover entry would matter later: the name would count as taken, and another try with the
  // value 1 would answer 0 for that reason alone.
  EXPECT_EQ(ObjectRegistry::FindById(playables_->registry(), NameId("00006000#1")), 0u);
}

// A group loaded in place: the record, its chain's nodes and member records
// one after another in a block that ends at a guard page.
class LoadedGroupTest : public OwnedObjectGroupTest {
 protected:
  using Stored = orv::testing::StoredGroup;
  // The default Stored describes a well-formed group of two members; a test changes single fields
  // of it to break one thing at a time.
  static std::vector<u8> Bytes(const Stored& s) { return orv::testing::StoredGroupBytes(s); }
};

TEST_F(LoadedGroupTest, MalformedChainsBeforeAGuardPageEmptyTheGroup) {
  playables_->Install();
  const u32 a = playables_->Add(0x41, playable_test::kSingleType);
  const u32 b = playables_->Add(0x42, playable_test::kSingleType);
  // The layout in bytes: the group up to 204, the sentinel at 204, nodes of 8 bytes at 212 and
  // 220, records of 44 bytes at 228 and 272, and the end at 316. A node at 312 starts inside but
  // would reach 320, and a record at 300 would reach 344, so the check has to cover the whole item
  // and not only its start.
  const struct {
    const char* name;
    Stored stored;
    s32 members;
  } cases[] = {
      {"well formed", {}, 2},
      {"count past the block", {.count = 0x10000000}, 0},
      {"negative count", {.count = -1}, 0},
      {"chain shorter than the count", {.count = 3}, 0},
      {"chain longer than the count", {.count = 1}, 0},
      {"node past the end", {.nodes = {212, 312}}, 0},
      {"record past the end", {.entries = {228, 300}}, 0},
      {"record not aligned", {.entries = {229, 272}}, 0},
      {"chain looping back", {.lastNext = 212}, 0},
  };
  for (const auto& c : cases) {
    // The bytes are built anew for each case, because the fix-up rewrites them in place.
    const std::vector<u8> bytes = Bytes(c.stored);
    // The input ends against a page that cannot be read, so a read beyond the block stops the test
    // instead of passing unnoticed.
    orv::testing::GuardedInput input(bytes, 4);
    const u32 group = input.address();
    const RecordBlock block{group, group + input.size()};
    EXPECT_EQ(OwnedObjectGroup::FixUpAfterLoadWithin(group, group, playables_->registry(), block), 0u) << c.name;
    const OwnedObjectGroup& g = *Translate<OwnedObjectGroup>(group);
    EXPECT_EQ(g.members.count, c.members) << c.name;
    // The owner is set in the malformed cases as well: the group stays usable, only without
    // members, and the answer is still 0.
    EXPECT_EQ(g.owned.common.params.owner, playables_->registry()) << c.name;
    if (c.members == 0) {
      EXPECT_EQ(Translate<PooledListNode>(u32{g.members.sentinel})->next, 0u) << c.name;
      // Empty means empty to every walk.
      playables_->calls().clear();
      EXPECT_EQ(OwnedObjectGroup::QueryMembers(group), 0u) << c.name;
      EXPECT_TRUE(playables_->calls().empty()) << c.name;
    } else {
      EXPECT_EQ(Translate<GroupEntry>(group + 228)->member, a);
      EXPECT_EQ(Translate<GroupEntry>(group + 272)->member, b);
      EXPECT_EQ(OwnedObjectGroup::FindNode(group, b), group + 272);
    }
  }
  // A head outside the block gives a fresh empty list.
  Stored outside;
  // The head is the offset of the sentinel. Far outside the 316 bytes it leaves no node in the
  // block to keep, so the list gets a newly made sentinel.
  outside.head = 0x10000;
  const std::vector<u8> bytes = Bytes(outside);
  orv::testing::GuardedInput input(bytes, 4);
  const RecordBlock block{input.address(), input.address() + input.size()};
  EXPECT_EQ(OwnedObjectGroup::FixUpAfterLoadWithin(input.address(), input.address(), playables_->registry(), block),
            0u);
  const OwnedObjectGroup& g = *Translate<OwnedObjectGroup>(input.address());
  EXPECT_EQ(g.members.count, 0);
  ASSERT_NE(g.members.sentinel, 0u);
  EXPECT_EQ(Translate<PooledListNode>(u32{g.members.sentinel})->next, 0u);
}

TEST_F(LoadedGroupTest, FixUpFindsTheAllocationThatHoldsTheGroup) {
  playables_->Install();
  const u32 a = playables_->Add(0x41, playable_test::kSingleType);
  const std::vector<u8> bytes = Bytes({});
  const u32 block = AllocateFrameworkMemory(static_cast<u32>(bytes.size()));
  ASSERT_NE(block, 0u);
  std::memcpy(Translate<u8>(block), bytes.data(), bytes.size());
  EXPECT_EQ(OwnedObjectGroup::FixUpAfterLoad(block, block, playables_->registry()), 0u);
  // Only 0x41 is registered in this test, yet the count stays 2: a member the registry does not
  // know keeps its record in the list.
  EXPECT_EQ(Translate<OwnedObjectGroup>(block)->members.count, 2);
  EXPECT_EQ(Translate<GroupEntry>(block + 228)->member, a);
  // Not inside any allocation: refused, nothing touched.
  const u32 loose = image_.Reserve(static_cast<u32>(bytes.size()));
  std::memcpy(Translate<u8>(loose), bytes.data(), bytes.size());
  EXPECT_EQ(OwnedObjectGroup::FixUpAfterLoad(loose, loose, playables_->registry()), 1u);
  // The list head still holds the stored offset 204 and not an address, so the refusal came before
  // anything was relocated.
  EXPECT_EQ(Load<u32>(loose + 192), 204u);
}

}  // namespace
