/*
 * Checks the cast's queries, freezes and pose broadcasts: a test fills a few slots by hand, calls
 * an ActorSet method and reads back the recorded events. The fixture's log holds clip requests
 * together with model steps and the questions put to controllers about time and length, so order
 * can be asserted as well as content. Tests that run several arrangements call Reset in between,
 * which drops the models and events of the arrangement before.
 */
#include "port/game/world/scene_mode/actor_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "port/game/core/names/name_hash.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/blend/animation_playback.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "port/game/world/scene_mode/scene_mode_test_support.h"

namespace {

namespace sm = scene_mode;
using scene_mode_test::Describe;
using scene_mode_test::Event;

class ActorSetTest : public scene_mode_test::SceneModeTest {};

TEST_F(ActorSetTest, EmptySlotsAndModelsWithoutControllersAreIdle) {
  // Slot 3 gets no model and slot 4 a model without a controller. Both must answer idle, because
  // the step code takes "not busy" as leave to request the next clip.
  AddModel(4, false);
  AddModel(5);
  AddModel(6);
  Controller(5).busy = 1;
  EXPECT_FALSE(Cast().IsSlotBusy(3)) << "empty slot";
  EXPECT_FALSE(Cast().IsSlotBusy(4)) << "model without controller";
  EXPECT_TRUE(Cast().IsSlotBusy(5)) << "the low byte of the answer is 1";
  EXPECT_FALSE(Cast().IsSlotBusy(6)) << "only the low byte counts; the rest of the answer is noise";
}

// StepCast runs the cue sequence only while this answer is true. If an empty slot 2 did not count
// as at base, a cast without that model would stay in cue state 0.
TEST_F(ActorSetTest, ReferenceSlotIsAtBaseWhenEmptyOrPlayingTheBaseClip) {
  struct Row {
    const char* what;
    bool model;
    bool controller;
    u32 type;
    std::vector<u32> tracks;
    bool at_base;
  };
  const std::vector<Row> rows = {
      {"empty slot 2", false, false, 0, {}, true},
      {"model without controller", true, false, 0, {}, true},
      {"controller without tracks counts as playing None", true, true, kInstanceGroupTypeHash, {}, false},
      {"first track plays the base clip", true, true, kInstanceGroupTypeHash, {sm::kBaseClipId}, true},
      {"first track plays the alternate clip", true, true, kInstanceGroupTypeHash, {sm::kAltClipId}, false},
      {"only the first track counts", true, true, kInstanceGroupTypeHash, {sm::kAltClipId, sm::kBaseClipId}, false},
      {"a controller of another kind keeps no tracks", true, true, 0x12345678, {sm::kBaseClipId}, false},
  };
  for (const Row& r : rows) {
    Reset();
    if (r.model) {
      AddModel(2, r.controller);
    }
    if (r.controller) {
      // The track is added whatever the type is, so the row with the other type shows that a base
      // clip in the list does not count there.
      Controller(2).typeId = r.type;
      for (u32 clip : r.tracks) {
        AddTrack(2, clip);
      }
    }
    EXPECT_EQ(ActorSet::IsReferenceSlotAtBase(cast_), r.at_base) << r.what;
  }
}

TEST_F(ActorSetTest, StepModelsStepsShownModelsInSlotOrder) {
  // The models are added out of order, so the expected 0, 3, 9, 25 shows a walk by slot and not by
  // creation.
  for (u32 s : {25u, 0u, 7u, 3u}) {
    AddModel(s);
  }
  // Slot 9 has no controller and is still expected among the stepped ones: stepping asks for a
  // shown model, not for a controller.
  AddModel(9, false);
  ModelObject::At(Cast().slots[7]).flags = 0x08;  // shown bit clear
  Cast().StepModels();
  std::vector<u32> stepped;
  for (const Event& e : Events()) {
    stepped.push_back(e.slot);
  }
  EXPECT_EQ(stepped, (std::vector<u32>{0, 3, 9, 25})) << "a hidden model is skipped, the later ones still step";
}

TEST_F(ActorSetTest, ClipAtFractionAsksTheOldLengthFirstAndWritesEveryTrack) {
  AddModel(10);
  // Length 40 at fraction 0.25 gives 10, the value expected below in both tracks and in the
  // position target.
  Controller(10).length = 40.0f;
  const u32 first = AddTrack(10, sm::kCueClipId);
  const u32 second = AddTrack(10, sm::kAltClipId);
  Cast().PlayClipAtFraction(sm::kBaseClipId, 10, 0.25f);
  ASSERT_EQ(Events().size(), 2u);
  EXPECT_EQ(Events()[0].kind, Event::kLengthAsked) << "the length is asked before the request";
  const Event& play = Events()[1];
  // The request goes out at speed 0, so the clip stays at the time written into its tracks.
  EXPECT_EQ(Describe(play), Describe({Event::kPlay, 10, sm::kBaseClipId, 0.0f, 0.0f, 0, 0.0f}));
  for (u32 track : {first, second}) {
    EXPECT_EQ(AnimationPlayback::At(track).time, 10.0f);
    EXPECT_EQ(AnimationPlayback::At(track).previousTime, 10.0f);
  }
  EXPECT_EQ(PositionTarget(10), 10.0f);

  Cast().PlayClipAtFraction(sm::kBaseClipId, 10, 0.0f);
  EXPECT_EQ(AnimationPlayback::At(second).time, 0.0f) << "fraction 0 freezes at length x 0";
}

TEST_F(ActorSetTest, ClipAtFractionWithoutTracksOrControllerLeavesTheTargetAlone) {
  AddModel(11);
  AddModel(12, false);
  Controller(11).length = 8.0f;
  // The target is preset to 3.5 so that an unwanted write, 8 x 0.5 = 4, would show.
  Store<f32>(InstanceGroup::At(ControllerAddress(11)).layerPool + 12, 3.5f);
  Cast().PlayClipAtFraction(sm::kBaseClipId, 11, 0.5f);
  Cast().PlayClipAtFraction(sm::kBaseClipId, 12, 0.5f);
  Cast().PlayClipAtFraction(sm::kBaseClipId, 13, 0.5f);
  EXPECT_EQ(PositionTarget(11), 3.5f) << "no track: the position target keeps its value";
  EXPECT_EQ(Plays().size(), 1u) << "only the slot with a controller is asked";
}

TEST_F(ActorSetTest, Slot0ProgressIsTimeOverLengthClampedToTheUnitRange) {
  struct Row {
    const char* what;
    f32 time;
    f32 length;
    f32 progress;
  };
  const f32 inf = std::numeric_limits<f32>::infinity();
  // Plain division gives NaN for 0 / 0 and infinity for 3 / 0. The expected results are 0 and 1,
  // so the clamp has to send NaN to its lower end; the pose sequence then takes a lead clip
  // without length as being at its start.
  for (Row r : {Row{"half way", 5.0f, 10.0f, 0.5f}, Row{"past the end", 12.0f, 10.0f, 1.0f},
                Row{"zero over zero is not a number", 0.0f, 0.0f, 0.0f}, Row{"positive over zero", 3.0f, 0.0f, 1.0f},
                Row{"before the start", -2.0f, 10.0f, 0.0f}, Row{"infinite length", 3.0f, inf, 0.0f}}) {
    Reset();
    AddModel(0);
    Controller(0).time = r.time;
    Controller(0).length = r.length;
    EXPECT_EQ(Cast().GetSlot0Progress(), r.progress) << r.what;
    // Two events in each row mean that the length is asked even when the time is zero or negative.
    ASSERT_EQ(Events().size(), 2u);
    EXPECT_EQ(Events()[0].kind, Event::kTimeAsked) << "the time is asked before the length";
  }
  Reset();
  EXPECT_EQ(Cast().GetSlot0Progress(), 0.0f) << "no model in slot 0";
  AddModel(0, false);
  EXPECT_EQ(Cast().GetSlot0Progress(), 0.0f) << "a model without controller";
}

TEST_F(ActorSetTest, PoseBroadcastsAddressTwentyThreeSlotsInTheirOrder) {
  // With a full cast the logged slots can be compared with the whole address order; a slot without
  // a controller would be missing from the log.
  FillCast();
  ActorSet::PlayPose(cast_);
  EXPECT_EQ(Cast().poseApplied, 1);
  const std::vector<u32> order(std::begin(kPoseBroadcastOrder), std::end(kPoseBroadcastOrder));
  EXPECT_EQ(SlotsPlayed(), order) << "5, 6 and 24 are left out";
  for (const Event& e : Plays()) {
    // Slot 0 differs from the rest only in its clip, slot 25 in both clip and speed.
    const u32 clip = e.slot == 0 ? sm::LeadPoseClipId() : e.slot == 25 ? sm::kAltClipId : sm::PoseClipId();
    const f32 speed = e.slot == 25 ? 1.0f : f32{sm::SharedClipSpeed()};
    EXPECT_EQ(Describe(e), Describe({Event::kPlay, e.slot, clip, speed, 0.0f, 0, 0.0f}));
  }

  // Without this the second comparison would see 46 slots, 23 from each broadcast.
  ClearEvents();
  Cast().resetPending = 1;
  ActorSet::ReleasePose(cast_);
  EXPECT_EQ(Cast().resetPending, 0);
  EXPECT_EQ(SlotsPlayed(), order);
  for (const Event& e : Plays()) {
    EXPECT_EQ(Describe(e), Describe({Event::kPlay, e.slot, sm::PoseClipId(), 1.0f, 0.0f, 0, 0.0f}))
        << "the release sends the pose clip to slot 25 too";
  }
}

TEST_F(ActorSetTest, PoseBroadcastSkipsSlotsWithoutController) {
  FillCast();
  // Takes the controller away while the model stays in its slot: 23 addressed slots less this one
  // leave 22 requests.
  ModelObject::At(Cast().slots[0]).component = 0;
  ActorSet::PlayPose(cast_);
  EXPECT_EQ(Plays().size(), 22u);
  EXPECT_TRUE(PlaysTo(0).empty()) << "slot 0 without controller gets nothing";

  Reset();
  AddModel(24);
  ActorSet::PlayPose(cast_);
  Cast().resetPending = 1;
  ActorSet::ReleasePose(cast_);
  EXPECT_TRUE(Plays().empty()) << "slot 24 is not addressed";
  // Both flags change although nothing was played. They record that the broadcast ran, not that a
  // model took part.
  EXPECT_EQ(Cast().poseApplied, 1);
  EXPECT_EQ(Cast().resetPending, 0);
}

TEST_F(ActorSetTest, PoseClipNamesAreHashedFromTheImageTextAtEveryRequest) {
  AddModel(1);
  AddModel(0);
  ActorSet::PlayPose(cast_);
  // The image's texts change under the cast: the next requests follow.
  image_.TextAt(sm::PoseClipName(), "Other");
  image_.TextAt(sm::LeadPoseClipName(), "NewLeads");
  ActorSet::PlayPose(cast_);
  // Slot 1 comes before slot 0 in the broadcast order, so entries 0 and 2 are pose clips, 1 and 3
  // lead pose clips.
  const auto plays = Plays();
  ASSERT_EQ(plays.size(), 4u);
  // The lengths 5 and 8 count the letters without the terminating zero.
  EXPECT_EQ(plays[2].clip, HashNameLookup2Bytes(reinterpret_cast<const u8*>("Other"), 5, 0x04C11DB7));
  EXPECT_EQ(plays[3].clip, HashNameLookup2Bytes(reinterpret_cast<const u8*>("NewLeads"), 8, 0x04C11DB7));
  EXPECT_NE(plays[0].clip, plays[2].clip);
}

}  // namespace
