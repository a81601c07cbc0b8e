#include "port/game/sound/objects/owned_object_group.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

#include "kit/core/byte_order.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/voice_test_support.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/service_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"
#include "testing/scripted_playables.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;
using playable_test::Call;
using playable_test::PlayableObjects;
namespace slot = framework_slot;

constexpr f32 kLogScale = -2000.0f;

class OwnedObjectGroupTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    FillVoiceImage(image_);
    image_.FloatAt(kGroupRandomScale, 1.0f / 32768.0f);
    image_.FloatAt(kGroupBlendSecond, 0.25f);
    image_.FloatAt(kGroupSwitchScale, 0.01f);
    image_.FloatAt(kGroupBlendLogScale, kLogScale);
    playables_ = std::make_unique<PlayableObjects>(image_);
    owner_calls_ = std::make_unique<RecordingClass>(image_);
    owner_ = image_.Reserve(sizeof(ServiceObject));
    Store<u32>(owner_, owner_calls_->table());
    group_ = image_.Reserve(sizeof(OwnedObjectGroup));
    OwnedObjectGroup::ConstructById(group_, 0x6000, owner_);
  }
  OwnedObjectGroup& Group() { return *Translate<OwnedObjectGroup>(group_); }
  CommonParameters& Params(u32 object) { return Translate<CommonObject>(object)->params; }
  // Members added to the group in a mode, each a scripted playable.
  std::vector<u32> AddMembers(u32 count, u8 mode) {
    OwnedObjectGroup::SetMode(group_, mode);
    std::vector<u32> members;
    for (u32 i = 0; i < count; ++i) {
      members.push_back(playables_->NewObject(0x100 + i, playable_test::kSingleType));
      EXPECT_EQ(OwnedObjectGroup::AddMember(group_, members.back()), 0u);
    }
    playables_->calls().clear();
    return members;
  }
  u32 Entry(s32 index) { return PooledList::SeekAt(group_ + offsetof(OwnedObjectGroup, members), index); }
  GroupEntry& EntryAt(s32 index) { return *Translate<GroupEntry>(Entry(index)); }
  // The members a slot was called on, in call order.
  std::vector<u32> Called(u32 slot_offset) {
    std::vector<u32> objects;
    for (const Call& c : playables_->CallsTo(slot_offset)) {
      objects.push_back(c.object);
    }
    return objects;
  }
  u32 Start() { return GuestVirtualCall<u32>(group_, slot::kStart); }
  u32 Word176() { return Load<u32>(group_ + offsetof(OwnedObjectGroup, modeWord2)); }
  void SetWord176(u32 value) { Store<u32>(group_ + offsetof(OwnedObjectGroup, modeWord2), value); }

  ImageBuilder image_;
  std::unique_ptr<PlayableObjects> playables_;
  std::unique_ptr<RecordingClass> owner_calls_;
  u32 owner_ = 0;
  u32 group_ = 0;
};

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
    EXPECT_EQ(r.modeWord2[0], 1);
    EXPECT_EQ(r.modeWord2[1], 0);
    EXPECT_EQ(r.members.count, 0);
    EXPECT_NE(r.members.sentinel, 0u);
    EXPECT_EQ(r.owned.common.params.owner, owner_);
    EXPECT_EQ(OwnedObjectGroup::GetModeSettings(g), g + 172);
  }
  EXPECT_EQ(Group().owned.common.base.identifier, 0x6000u);
  EXPECT_EQ(Translate<OwnedObjectGroup>(named)->owned.common.base.identifier, NameId("Rain_Group"));
}

TEST_F(OwnedObjectGroupTest, SetModeResetsTheNewModesWords) {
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
    Group().mode = 7;
    Group().modeWord1 = 0xEEEEEEEE;
    SetWord176(0xEEEEEEEE);
    Group().modeWord3 = 0xEEEEEEEE;
    EXPECT_EQ(OwnedObjectGroup::SetMode(group_, c.mode), 0u);
    EXPECT_EQ(Group().mode, c.mode);
    if (c.mode == OwnedObjectGroup::kSwitch) {
      EXPECT_EQ(Load<u8>(group_ + 172), 0);
      EXPECT_EQ(Load<u8>(group_ + 173), 0xEE);
    } else {
      EXPECT_EQ(Group().modeWord1, c.word1) << int{c.mode};
    }
    if (c.word2_is_float) {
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
  EXPECT_EQ(OwnedObjectGroup::SetMode(group_, OwnedObjectGroup::kSwitch), 0u);
  EXPECT_EQ(Load<u8>(group_ + 175), 5);
  for (u8 state : {OwnedObject::kAttached, OwnedObject::kPaused}) {
    Group().owned.attachState = state;
    EXPECT_EQ(OwnedObjectGroup::SetMode(group_, OwnedObjectGroup::kRandom), 1u);
    EXPECT_EQ(Group().mode, OwnedObjectGroup::kSwitch);
  }
  EXPECT_EQ(OwnedObjectGroup::SetParameter(group_, 7, 2.5f), 0u);
  EXPECT_EQ(Load<f32>(group_ + 164), 2.5f);
  EXPECT_EQ(OwnedObjectGroup::SetParameter(group_, 8, 1.0f), 1u);
}

TEST_F(OwnedObjectGroupTest, AddingMembersTakesTheGroupsPositioningAndModeRecord) {
  Params(group_).positioningMode = 1;
  OwnedObjectGroup::SetMode(group_, OwnedObjectGroup::kRandom);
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
  EXPECT_EQ(Called(slot::kStop), std::vector<u32>{busy});
  for (u32 m : {busy, idle}) {
    EXPECT_EQ(Params(m).positioningMode, 1);
    EXPECT_EQ(f32{Params(m).pitchBase}, 1.0f);
  }
  EXPECT_EQ(f32{Params(same).pitchBase}, 3.0f);
  EXPECT_EQ(EntryAt(0).fields[0], 100u);
  EXPECT_EQ(Load<u8>(Entry(0) + 4), 0);
  EXPECT_EQ(OwnedObjectGroup::FindNode(group_, idle), Entry(1));
  EXPECT_EQ(OwnedObjectGroup::FindNode(group_, 0x12345678), 0u);
}

TEST_F(OwnedObjectGroupTest, StartAttachesEvenAnEmptyGroupAndAModeAboveFiveStartsNothing) {
  EXPECT_EQ(Start(), 1u);
  EXPECT_EQ(owner_calls_->CallsTo(service_slot::kAttach).size(), 1u);
  EXPECT_EQ(Group().owned.attachState, OwnedObject::kAttached);
  EXPECT_EQ(Group().owned.active, 1);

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
  for (int i = 0; i < 4; ++i) {
    playables_->calls().clear();
    EXPECT_EQ(Start(), 0u);
    ASSERT_EQ(Called(slot::kStart).size(), 1u);
    started.push_back(Called(slot::kStart)[0]);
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

TEST_F(OwnedObjectGroupTest, SequencePlaysOneAfterTheOtherThroughAdvance) {
  const auto m = AddMembers(3, OwnedObjectGroup::kSequence);
  EXPECT_EQ(Start(), 0u);
  EXPECT_EQ(Called(slot::kStop), m);  // every member stopped first
  EXPECT_EQ(Called(slot::kStart), std::vector<u32>{m[0]});
  EXPECT_EQ(Group().modeWord1, m[0]);
  EXPECT_EQ(Word176(), 1u);
  for (u32 i = 1; i <= 3; ++i) {
    playables_->calls().clear();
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
  playables_->SetPlaying(m[0], 1);
  playables_->calls().clear();
  OwnedObjectGroup::Update(group_, 16);
  EXPECT_TRUE(Called(slot::kStart).empty());
  playables_->SetPlaying(m[0], 0);
  OwnedObjectGroup::Update(group_, 16);
  EXPECT_EQ(Called(slot::kStart), std::vector<u32>{m[1]});
  OwnedObjectGroup::Update(group_, 16);  // past the last: the group stops
  EXPECT_EQ(Group().owned.attachState, OwnedObject::kDetached);
}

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
  EntryAt(1).fields[0] = 500;
  EXPECT_EQ(Start(), 0u);
  EXPECT_EQ(Called(slot::kStart), std::vector<u32>{m[0]});
  EXPECT_EQ(Group().modeWord2[0], 1);
  playables_->calls().clear();
  OwnedObjectGroup::Update(group_, 300);
  EXPECT_TRUE(Called(slot::kStart).empty());
  playables_->SetPlaying(m[0], 1);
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
  SetWord176(2);
  const struct {
    f32 x;
    s32 expected;
  } cases[] = {{1.9f, 1}, {-0.5f, 0}, {7.0f, -1}, {4.0f, 4}};
  for (const auto& c : cases) {
    playables_->calls().clear();
    Group().owned.attachState = 0;
    OwnedObjectGroup::SetParameter(group_, 2, c.x);
    EXPECT_EQ(Start(), 0u);
    EXPECT_EQ(Called(slot::kStart), c.expected < 0 ? std::vector<u32>{} : std::vector<u32>{m[c.expected]}) << c.x;
    EXPECT_TRUE(Called(slot::kStop).empty());
  }
  SetWord176(8);  // no such parameter
  playables_->calls().clear();
  EXPECT_EQ(Start(), 0u);
  EXPECT_TRUE(playables_->calls().empty());
}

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
  u32 last = 0xFFFFFFFF;
  for (int i = 0; i < 30; ++i) {
    Start();
    ASSERT_NE(Group().modeWord1, last);
    last = Group().modeWord1;
  }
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
  const f32 curve[8] = {0.0f, 1.0f, 2.0f, 3.0f, 0.0f, 0.5f, 1.0f, 1.0f};
  for (u32 i = 0; i < 8; ++i) {
    EntryAt(0).fields[i] = std::bit_cast<u32>(curve[i]);
  }
  EntryAt(0).flag = 0;
  Params(group_).pitchFactorA = 0.5f;
  Params(group_).pitchFactorB = 0.5f;
  auto level = [](f32 y) { return static_cast<u32>(static_cast<s64>(static_cast<f32>(std::log10(y) * kLogScale))); };
  const struct {
    f32 x;
    s16 offset;
    u32 attenuation;
  } cases[] = {
      {0.5f, 0, level(0.25f)},
      {1.5f, 0, level(0.75f)},
      {3.0f, 30, 30},
      {0.0f, 0, 10000},   // the level there is K0
      {3.0f, -200, 10000},  // a negative sum is above 10000 unsigned
  };
  for (const auto& c : cases) {
    playables_->calls().clear();
    Params(group_).attenuationA = static_cast<u16>(c.offset);
    OwnedObjectGroup::SetParameter(group_, 0, c.x);
    EXPECT_EQ(OwnedObjectGroup::ApplyBlend(group_), 0u);
    const auto levels = playables_->CallsTo(slot::kSetAttenuation);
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
      {1, OwnedObjectGroup::kStep, 1, 0, 0, 0, 0, 1},
      {1, OwnedObjectGroup::kTimed, 0, 1, 0, 0, 0, 1},
      {1, OwnedObjectGroup::kTimed, 0, 0, 0, 0, 0, 0},
      {1, OwnedObjectGroup::kSequence, 0, 0, 0, 0, 0, 1},
      {1, OwnedObjectGroup::kBlend, 0, 0, 0, 0, 0, 1},
      {1, OwnedObjectGroup::kRandom, 0, 0, 1, 0, 0, 1},
      {1, OwnedObjectGroup::kSwitch, 0, 0, 0, 0, 0, 0},
      {1, 9, 0, 0, 1, 0, 0, 1},
      {1, OwnedObjectGroup::kStep, 0, 0, 0, 1, 1, 1},
      {0, OwnedObjectGroup::kBlend, 1, 0, 1, 0, 1, 0},
      {2, OwnedObjectGroup::kSequence, 0, 0, 1, 1, 1, 1},
      {2, OwnedObjectGroup::kSequence, 0, 0, 1, 1, 0, 0},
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
  EXPECT_EQ(Params(group_).positionChanged, 0);
  EXPECT_EQ(f32{Params(group_).position[0]}, 0.0f);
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
  const struct {
    u8 groupMode;
    u32 memberBusy;
    u8 formatApplied;
    bool hasRecord;
    std::vector<u32> slots;
    u32 expected;
  } cases[] = {
      {0, 0, 1, true, {slot::kSetPan, slot::kSetAttenuation}, 0},
      {1, 1, 0, true, {slot::kIsBusy, slot::kStop, slot::kSetPosition, slot::kSetDistanceRange,
                       slot::kSetAttenuation}, 1},
      {2, 0, 1, false, {slot::kIsBusy, slot::kSetPosition, slot::kSetDistanceRange, slot::kSetAttenuation},
       1},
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
    EXPECT_EQ(playables_->CallsTo(slot::kSetAttenuation)[0].argument, 123u);
    EXPECT_EQ(Params(member).positioningMode, c.groupMode);
    EXPECT_EQ(Params(member).linkedObject, 0xCAFEu);
    EXPECT_EQ(Load<u8>(member + 168), 1);
  }
  EXPECT_EQ(OwnedObjectGroup::CopySettingsTo(group_, 0), 1u);
}

TEST_F(OwnedObjectGroupTest, AcquireMembersStopsAtTheFirstMemberWithoutAnInstance) {
  playables_->Install();
  Params(group_).owner = playables_->registry();
  OwnedObjectGroup::SetMode(group_, OwnedObjectGroup::kStep);
  EXPECT_EQ(OwnedObjectGroup::AcquireMembers(group_), 1u);  // empty
  const u32 a = playables_->Add(0x31, playable_test::kSingleType);
  const u32 b = playables_->Add(0x32, playable_test::kSingleType);
  OwnedObjectGroup::AddMember(group_, a);
  OwnedObjectGroup::AddMember(group_, b);
  EXPECT_EQ(OwnedObjectGroup::AcquireMembers(group_), 1u);
  // A member the registry does not hold, then a registered one.
  const u32 other = image_.Reserve(sizeof(OwnedObjectGroup));
  OwnedObjectGroup::ConstructById(other, 0x7000, playables_->registry());
  OwnedObjectGroup::AddMember(other, playables_->NewObject(0x33, playable_test::kSingleType));
  OwnedObjectGroup::AddMember(other, b);
  playables_->calls().clear();
  EXPECT_EQ(OwnedObjectGroup::AcquireMembers(other), 0u);
  for (const Call& c : playables_->calls()) {
    EXPECT_NE(c.object, b);  // never asked after the failure
  }
}

TEST_F(OwnedObjectGroupTest, AnImageRoundTripRestoresMembersListAndModeWords) {
  playables_->Install();
  Params(group_).owner = playables_->registry();
  OwnedObjectGroup::SetMode(group_, OwnedObjectGroup::kRandom);
  const u32 a = playables_->Add(0x41, playable_test::kSingleType);
  const u32 b = playables_->Add(0x42, playable_test::kSingleType);
  OwnedObjectGroup::AddMember(group_, a);
  OwnedObjectGroup::AddMember(group_, b);
  EntryAt(1).fields[0] = 55;
  Group().modeWord1 = 1;
  const PooledList before = Group().members;
  const u32 entry0 = Entry(0);
  const u32 entry1 = Entry(1);
  const u32 context = entry0 & ~0xFFFu;

  OwnedObjectGroup::PrepareImage(group_, context, 1);
  const PooledList& stored = Group().members;
  EXPECT_EQ(static_cast<u32>(s32{stored.count}), tol::ByteSwap(2u));
  EXPECT_EQ(u32{stored.sentinel}, tol::ByteSwap(u32{before.sentinel} - context));
  EXPECT_EQ(Load<u32>(entry0 + 40), tol::ByteSwap(0x41u));
  EXPECT_EQ(Load<u32>(entry1), tol::ByteSwap(55u));
  EXPECT_EQ(Group().modeWord1, tol::ByteSwap(1u));

  // Read back on a machine of the other byte order, loaded at the context.
  auto unswap = [](u32 address) { Store<u32>(address, tol::ByteSwap(Load<u32>(address))); };
  for (u32 offset = 172; offset < 204; offset += 4) {
    if (offset != 184) {
      unswap(group_ + offset);
    }
  }
  u32 node = context + Group().members.sentinel;
  for (int i = 0; i < 3; ++i) {
    unswap(node);
    unswap(node + 4);
    const u32 next = Load<u32>(node + 4);
    node = next == 0 ? 0 : context + next;
    if (node == 0) {
      break;
    }
  }
  for (u32 e : {entry0, entry1}) {
    unswap(e);
    unswap(e + 40);
  }
  EXPECT_EQ(OwnedObjectGroup::FixUpAfterLoad(group_, context, playables_->registry()), 0u);
  EXPECT_EQ(Group().members.count, 2);
  EXPECT_EQ(Group().members.sentinel, before.sentinel);
  EXPECT_EQ(Entry(0), entry0);
  EXPECT_EQ(Entry(1), entry1);
  EXPECT_EQ(EntryAt(0).member, a);
  EXPECT_EQ(EntryAt(1).member, b);
  EXPECT_EQ(EntryAt(1).fields[0], 55u);
  EXPECT_EQ(Group().modeWord1, 1u);
}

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
  // walks no further than the count.
  Translate<PooledListNode>(second)->next = first;
  EXPECT_EQ(OwnedObjectGroup::FixUpAfterLoad(group_, 0, playables_->registry()), 0u);
}

}  // namespace
