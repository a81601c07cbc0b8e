/*
 * Runs StepCast on a small hand-built scene and checks which clip requests reach which slots, in
 * what order, and what is left in the cast, the mode and the camera. The tests steer the step
 * through the controllers: busy holds a slot, the track list tells what it plays, and time and
 * length give its progress. A request is only logged and starts nothing, so a test that needs the
 * requested clip to be playing adds the track or sets busy itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "port/game/render/instance/camera.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/blend/animation_playback.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "port/game/world/scene_mode/scene_mode_test_support.h"

namespace {

namespace sm = scene_mode;
using scene_mode_test::Describe;
using scene_mode_test::Event;

// Written as a literal, so a change of sm::kLoopForever makes the loop expectations fail.
constexpr u32 kLoop = 0x7FFFFFFF;

Event Loop(u32 slot, u32 clip) { return {Event::kPlay, slot, clip, 1.0f, 0.0f, kLoop, 0.0f}; }
// Describes only the request of a freeze. Where the clip stops is checked apart from it, through
// PositionTarget.
Event Frozen(u32 slot, u32 clip) { return {Event::kPlay, slot, clip, 0.0f, 0.0f, 0, 0.0f}; }

// Turns events into strings, which vectors can compare and a failed test can print.
std::vector<std::string> Texts(const std::vector<Event>& events) {
  std::vector<std::string> texts;
  for (const Event& e : events) {
    texts.push_back(Describe(e));
  }
  return texts;
}

class SceneCastTest : public scene_mode_test::SceneModeTest {
 protected:
  void SetUp() override {
    SceneModeTest::SetUp();
    // With a track length of 100 a meter of 50 reads as the fraction 0.5.
    Store<f32>(kSceneTrackLength, 100.0f);
  }
  void Step() { SceneGameMode::StepCast(mode_); }
  GameCamera& Camera() { return GameCamera::At(camera_); }
  // The cue slots' requests of the last steps.
  std::vector<std::string> CuePlays() const {
    // The idle return and other helpers send requests in the same step, so the cue tests look at
    // slots 1, 13 and 14 alone.
    std::vector<Event> cue;
    for (const Event& e : Plays()) {
      if (e.slot == 1 || e.slot == 13 || e.slot == 14) {
        cue.push_back(e);
      }
    }
    return Texts(cue);
  }
  // A full cast whose reference slot plays the base clip, so that the cue
  // sequence runs.
  void FullCastAtBase() {
    FillCast();
    AddTrack(2, sm::kBaseClipId);
  }
};

// ---------------------------------------------------------------------------
// Cue sequence

TEST_F(SceneCastTest, CueSequenceRunsZeroTwoThreeOne) {
  FullCastAtBase();
  // The meter of 0.0 matters, not the object's state: it holds the sequence in state 3 until the
  // test raises it.
  AddSlotObject(0, 0, 0.0f);
  const Event open[] = {{Event::kPlay, 1, sm::kCueClipId, sm::kCueSpeedOpen, 0, 0, 0},
                        {Event::kPlay, 13, sm::kCueClipId, sm::kCueSpeedOpen, 0, 0, 0},
                        {Event::kPlay, 14, sm::kCueClipId, sm::kCueSpeedOpen, 0, 0, 0}};
  const Event close[] = {{Event::kPlay, 1, sm::kCueClipId, sm::kCueSpeedClose, 0, 0, 0},
                         {Event::kPlay, 13, sm::kCueClipId, sm::kCueSpeedClose, 0, 0, 0},
                         {Event::kPlay, 14, sm::kCueClipId, sm::kCueSpeedClose, 0, 0, 0}};
  Step();
  EXPECT_EQ(Cast().castState, 2u);
  EXPECT_EQ(CuePlays(), Texts({std::begin(open), std::end(open)}));

  ClearEvents();
  // Only slot 1 is made busy. That is enough to hold the sequence, since slots 13 and 14 are not
  // asked.
  Controller(1).busy = 1;
  Step();
  EXPECT_EQ(Cast().castState, 2u) << "slot 1 still plays the opening cue";
  EXPECT_TRUE(CuePlays().empty());
  Controller(1).busy = 0;
  Step();
  EXPECT_EQ(Cast().castState, 3u);
  EXPECT_EQ(CuePlays(), Texts({std::begin(close), std::end(close)}));

  ClearEvents();
  Step();
  EXPECT_EQ(Cast().castState, 3u) << "slot object 0's meter equals 0.0";
  EXPECT_TRUE(CuePlays().empty());
  // State 3 waits for a meter above zero in the first slot object, so 0.5 is enough to let it go
  // on.
  SceneSlotObject::MeterValue(SceneRecord().slots[0]) = 0.5f;
  Step();
  EXPECT_EQ(Cast().castState, 1u);
  EXPECT_EQ(CuePlays(), Texts({Frozen(1, sm::kBaseClipId), Frozen(13, sm::kBaseClipId), Frozen(14, sm::kBaseClipId)}));
  ClearEvents();
  Step();
  EXPECT_EQ(Cast().castState, 1u) << "state 1 is never left";
}

TEST_F(SceneCastTest, CueSequenceAdvancesWithAnEmptyCast) {
  // A meter above zero from the start lets state 3 pass at the first try.
  AddSlotObject(0, 0, 1.0f);
  // Empty slots are not busy, so one step moves one state: 0 to 2, then 3, then 1, where it stays.
  for (u32 expected : {2u, 3u, 1u, 1u}) {
    Step();
    EXPECT_EQ(Cast().castState, expected);
  }
  EXPECT_TRUE(Plays().empty());
}

TEST_F(SceneCastTest, CueSequenceWaitsWhileTheReferenceSlotPlaysAnotherClip) {
  FillCast();
  AddTrack(2, sm::kAltClipId);
  Step();
  EXPECT_EQ(Cast().castState, 0u);
  EXPECT_TRUE(CuePlays().empty());
  Cast().castState = 7;  // past the four states: the sequence does not run
  // Empties the track list so that the base clip added next comes first. The reference slot then
  // no longer blocks the sequence, and only the value 7 holds it back.
  InstanceGroup::At(ControllerAddress(2)).activeLayers = 0;
  AddTrack(2, sm::kBaseClipId);
  Step();
  EXPECT_EQ(Cast().castState, 7u);
}

TEST_F(SceneCastTest, MeterDisplayFollowsTheArrangement) {
  struct Row {
    const char* what;
    u8 dual;
    std::vector<std::array<f32, 3>> objects;  // state, meter, eligible
    f32 slot1;                                // -1: no request
    f32 slots13And14;
  };
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  // In the first row slot 1 reads 50 / 100 = 0.5 and the pair reads the leader's 80 / 100 = 0.8.
  // Once the second object is not eligible the first one leads as well, and all three slots read
  // 0.5.
  const std::vector<Row> rows = {
      {"one object: player 1 on slot 1, the leader on 13 and 14", 0, {{1, 50, 1}, {0, 80, 1}}, 0.5f, 0.8f},
      {"the leader search skips objects that are not eligible", 0, {{1, 50, 1}, {0, 80, 0}}, 0.5f, 0.5f},
      {"a meter beyond the track shows full", 0, {{1, 150, 1}}, 1.0f, 1.0f},
      {"a negative meter shows empty, and leads no one", 0, {{1, -20, 1}}, 0.0f, -1.0f},
      {"a meter that is not a number shows full", 0, {{1, nan, 1}}, 1.0f, -1.0f},
      {"two players: player 2 on slot 1, player 1 on 13 and 14", 1, {{1, 30, 1}, {2, 60, 1}}, 0.6f, 0.3f},
      {"two players without a player 2: only 13 and 14", 1, {{1, 30, 1}}, -1.0f, 0.3f},
  };
  for (const Row& r : rows) {
    Reset();
    FullCastAtBase();
    for (u32 s : {1u, 13u, 14u}) {
      // Length 10 turns a fraction of 0.5 into a target of 5. The track is needed too, because a
      // freeze without tracks leaves the target alone.
      Controller(s).length = 10.0f;
      AddTrack(s, sm::kCueClipId);
    }
    SceneRecord().twoPlayer = r.dual;
    for (size_t i = 0; i < r.objects.size(); ++i) {
      AddSlotObject(static_cast<u32>(i), static_cast<u32>(r.objects[i][0]), r.objects[i][1], 1, 1, 1,
                    static_cast<u8>(r.objects[i][2]));
    }
    // Enters the meter state directly, so the one step sends no opening or closing cue.
    Cast().castState = 1;
    Step();
    const auto slot1 = PlaysTo(1);
    const auto slot13 = PlaysTo(13);
    if (r.slot1 < 0) {
      EXPECT_TRUE(slot1.empty()) << r.what;
    } else {
      ASSERT_EQ(slot1.size(), 1u) << r.what;
      EXPECT_EQ(Describe(slot1[0]), Describe(Frozen(1, sm::kCueClipId))) << r.what;
      EXPECT_FLOAT_EQ(PositionTarget(1), 10.0f * r.slot1) << r.what;
    }
    if (r.slots13And14 < 0) {
      EXPECT_TRUE(slot13.empty()) << r.what;
    } else {
      ASSERT_EQ(slot13.size(), 1u) << r.what;
      EXPECT_EQ(PlaysTo(14).size(), 1u) << r.what;
      EXPECT_FLOAT_EQ(PositionTarget(13), 10.0f * r.slots13And14) << r.what;
      EXPECT_FLOAT_EQ(PositionTarget(14), 10.0f * r.slots13And14) << r.what;
    }
  }
}

// ---------------------------------------------------------------------------
// Lead slot

TEST_F(SceneCastTest, LeadSlotLatchesItsEntryAndReturnsToBase) {
  AddModel(24);
  const u32 pose = sm::PoseClipId();
  const f32 shared = sm::SharedClipSpeed();
  struct Row {
    const char* what;
    u8 flag;
    u8 busy;
    bool base_track;
    std::vector<Event> plays;
    u8 latch;
  };
  // The rows build on each other: the latch left by one row is the start of the next, so they
  // cannot be reordered freely. In the first row entry and loop fall in one step, because the
  // controller does not turn busy by itself.
  const std::vector<Row> rows = {
      {"flag set: entry and, idle without tracks, the base loop",
       1,
       0,
       false,
       {{Event::kPlay, 24, pose, 1.0f, 0, 0, 0}, Loop(24, sm::kBaseClipId)},
       1},
      {"latched and busy: nothing", 1, 1, false, {}, 1},
      {"latched, idle, already at base: nothing", 1, 0, true, {}, 1},
      {"latched, idle, not at base: the base loop", 1, 0, false, {Loop(24, sm::kBaseClipId)}, 1},
      {"flag cleared: the release", 0, 0, false, {{Event::kPlay, 24, pose, shared, 0, 0, 0}}, 0},
      {"cleared and unlatched: nothing", 0, 0, false, {}, 0},
  };
  for (const Row& r : rows) {
    ClearEvents();
    Cast().leadFlag = r.flag;
    Controller(24).busy = r.busy;
    // Drops the track of the row before, which would otherwise still pass as the base clip.
    InstanceGroup::At(ControllerAddress(24)).activeLayers = 0;
    if (r.base_track) {
      const u32 track = image_.Reserve(sizeof(AnimationPlayback));
      AnimationPlayback::At(track).trackId = sm::kBaseClipId;
      InstanceGroup::At(ControllerAddress(24)).activeLayers = track;
    }
    Step();
    EXPECT_EQ(Texts(PlaysTo(24)), Texts(r.plays)) << r.what;
    EXPECT_EQ(Cast().leadState, r.latch) << r.what;
  }
}

// ---------------------------------------------------------------------------
// Order of the step

TEST_F(SceneCastTest, PendingIntroStopsTheStepAfterItsThirdStep) {
  FullCastAtBase();
  AddSlotObject(0, 1, 50.0f);
  // The intro has not passed its threshold here, so no release clears the flag and the step ends
  // early.
  Cast().introPending = 1;
  Step();
  EXPECT_TRUE(Events().empty()) << "no model stepped, no request";
  EXPECT_EQ(Cast().castState, 0u);
  EXPECT_EQ(Camera().viewMode, 0u) << "the camera is not touched";
  // The early end asks for resetPending to be clear. View mode 2 then shows that the step got as
  // far as the camera work, its last part.
  Cast().resetPending = 1;
  Step();
  EXPECT_FALSE(Events().empty()) << "with a reset pending the step goes on";
  EXPECT_EQ(Camera().viewMode, 2u);
}

TEST_F(SceneCastTest, WithoutSceneOrCastTheStepEndsAfterTheRelease) {
  FullCastAtBase();
  // The release does not ask for a scene: a passed threshold and a pending intro are enough as
  // long as the cast is there.
  Mode().scene = 0;
  Mode().introPassedThreshold = 1;
  Cast().introPending = 1;
  Cast().resetPending = 1;
  Step();
  EXPECT_EQ(Cast().introPending, 0) << "the release still runs";
  EXPECT_EQ(Cast().resetPending, 0);
  // 23 is the size of the broadcast order. An idle return or a cue would add to it.
  EXPECT_EQ(Plays().size(), 23u) << "only the release's requests";
  EXPECT_EQ(Camera().viewMode, 0u);
  for (const Event& e : Events()) {
    EXPECT_NE(e.kind, Event::kStepped);
  }
  // Now the scene is back and the cast is gone. The camera work needs no cast itself, yet it must
  // not be reached.
  Mode().actors = 0;
  Mode().scene = scene_;
  ClearEvents();
  Step();
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Camera().viewMode, 0u);
}

TEST_F(SceneCastTest, TheIntroReleasesTheCastOnceItPassesItsThreshold) {
  struct Row {
    const char* what;
    s32 root_state;
    u8 passed;
    u8 pending;
    bool released;
  };
  // The first row meets all the conditions of the release; each of the others breaks one of them.
  for (Row r : {Row{"passed and pending", 2, 1, 1, true}, Row{"play has ended", 1, 1, 1, false},
                Row{"not passed", 2, 0, 1, false}, Row{"not pending", 0, 1, 0, false}}) {
    Reset();
    AddModel(7);
    AddModel(0);
    Controller(0).busy = 1;  // keeps the pose sequence from sending its own pose
    Mode().rootState = r.root_state;
    Mode().introPassedThreshold = r.passed;
    Cast().introPending = r.pending;
    Cast().resetPending = 1;
    Step();
    EXPECT_EQ(Cast().resetPending == 0, r.released) << r.what;
    // Slot 7 is addressed by the broadcast but not by the idle return, so the pose clip there
    // comes from a broadcast.
    const auto plays = PlaysTo(7);
    EXPECT_EQ(!plays.empty() && plays[0].clip == sm::PoseClipId(), r.released) << r.what;
    if (r.released) {
      EXPECT_EQ(Cast().introPending, 0) << r.what;
    }
  }
}

// ---------------------------------------------------------------------------
// Pose sequence

TEST_F(SceneCastTest, PoseGoesOutOnceSlotsZeroAndTwoRest) {
  FullCastAtBase();
  Cast().resetPending = 1;
  Step();
  EXPECT_EQ(Cast().poseApplied, 1);
  const auto lead = PlaysTo(0);
  ASSERT_EQ(lead.size(), 1u);
  EXPECT_EQ(lead[0].clip, sm::LeadPoseClipId());
  // The cue and pose requests of this step carry a loop count of 0, so a looping one would come
  // from the idle return.
  for (const Event& e : Plays()) {
    EXPECT_NE(e.loops, kLoop) << "the idle return does not run: " << Describe(e);
  }

  Reset();
  FillCast();
  AddTrack(2, sm::kAltClipId);
  Cast().resetPending = 1;
  // With the pose already marked as applied, the idle slot 0 is what keeps the intro from
  // starting.
  Cast().poseApplied = 1;
  Step();
  EXPECT_EQ(Cast().poseApplied, 1);
  EXPECT_TRUE(PlaysTo(0).empty()) << "slot 2 plays the alternate clip: no pose";
  EXPECT_EQ(Mode().introActive, 0) << "and slot 0 is idle: no intro";
  // The cue slots are silent as well, because the cue sequence also waits for slot 2 to be at
  // base.
  EXPECT_TRUE(Plays().empty()) << "the idle return does not run";
}

TEST_F(SceneCastTest, IntroStartsEarlyInTheLeadPose) {
  struct Row {
    const char* what;
    f32 time;
    f32 length;
    u8 pose_applied;
    u8 intro_pending;
    bool starts;
  };
  for (Row r : {Row{"below the threshold", 1.0f, 10.0f, 1, 0, true}, Row{"at the threshold", 5.0f, 10.0f, 1, 0, false},
                Row{"above the threshold", 9.0f, 10.0f, 1, 0, false},
                Row{"zero over zero counts as the start", 0.0f, 0.0f, 1, 0, true},
                Row{"no pose applied yet", 1.0f, 10.0f, 0, 0, false},
                Row{"an intro already pending", 1.0f, 10.0f, 1, 1, false}}) {
    Reset();
    FullCastAtBase();
    // Busy does two things: it stops the step from sending the pose again, and the intro branch
    // requires it.
    Controller(0).busy = 1;
    // Time 1 of length 10 gives a progress of 0.1 and starts the intro; 5 of 10 gives 0.5 and must
    // already be refused.
    Controller(0).time = r.time;
    Controller(0).length = r.length;
    // The reset also keeps the row with a pending intro from ending the step early, so it is the
    // pose sequence that declines to start a second one.
    Cast().resetPending = 1;
    Cast().poseApplied = r.pose_applied;
    Cast().introPending = r.intro_pending;
    Step();
    EXPECT_EQ(Mode().introActive == 1, r.starts) << r.what;
    EXPECT_EQ(Cast().introPending, r.starts || r.intro_pending ? 1 : 0) << r.what;
  }
}

// A less-than is false both for equal values and for NaN. Rewritten as a negated greater-or-equal
// it would let NaN through.
TEST_F(SceneCastTest, LeadThresholdIsAStrictTestThatRefusesANumberThatIsNot) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  EXPECT_TRUE(sm::IsBelowLeadProgressThreshold(0.0f));
  EXPECT_FALSE(sm::IsBelowLeadProgressThreshold(static_cast<f32>(sm::kLeadProgressThreshold)));
  EXPECT_FALSE(sm::IsBelowLeadProgressThreshold(nan));
}

// ---------------------------------------------------------------------------
// Idle return, button pairs, gauges

TEST_F(SceneCastTest, IdleReturnRunsInItsOrder) {
  FillCast();
  AddTrack(2, sm::kAltClipId);  // no cue sequence in this step
  // Counts of 2 without a press keep the button pairs on the base clip and leave the companion
  // slots 15 to 17 alone.
  AddSlotObject(0, 1, 0.0f, 2, 2, 2);
  Controller(16).busy = 1;
  Step();
  EXPECT_EQ(Cast().gaugesShown, 1);
  std::vector<Event> expected;
  for (u32 s : {0u, 2u, 25u, 3u, 15u, 17u}) {
    expected.push_back(Loop(s, sm::kBaseClipId));
  }
  // These follow the rows of the button pairs, two slots to a row, and not the slot numbers.
  for (u32 s : {19u, 22u, 21u, 18u, 23u, 20u}) {
    expected.push_back(Loop(s, sm::kBaseClipId));
  }
  expected.push_back(Loop(4, sm::kBaseClipId));
  // A freeze asks for the length before its request, so each gauge adds two events.
  for (u32 s : {7u, 8u, 9u}) {
    expected.push_back({Event::kLengthAsked, s});
    expected.push_back(Frozen(s, sm::kBaseClipId));
  }
  std::vector<Event> seen;
  for (const Event& e : Events()) {
    // StepModels logs its events ahead of these requests; they are left out because only the
    // requests and length questions are compared.
    if (e.kind != Event::kStepped) {
      seen.push_back(e);
    }
  }
  EXPECT_EQ(Texts(seen), Texts(expected)) << "busy slot 16 is skipped; the gauges follow in the same step";
}

TEST_F(SceneCastTest, AnEmptySlotThreeShowsTheGauges) {
  AddModel(7);
  // The object in state 1 is needed: without a primary object the gauges send nothing, even when
  // they are shown.
  AddSlotObject(0, 1, 0.0f);
  Step();
  EXPECT_EQ(Cast().gaugesShown, 1);
  EXPECT_EQ(PlaysTo(7).size(), 1u);
}

TEST_F(SceneCastTest, TwoPlayersReturnTheButtonSlotsWhenIdle) {
  FillCast();
  // Two players move slots 18 to 23 from the button pairs to the idle return, which has a busy
  // test. That is why slot 20 stays silent, and why no slot object is needed.
  SceneRecord().twoPlayer = 1;
  Controller(20).busy = 1;
  Step();
  for (u32 s = 18; s <= 23; ++s) {
    EXPECT_EQ(Texts(PlaysTo(s)), s == 20 ? std::vector<std::string>{} : Texts({Loop(s, sm::kBaseClipId)}))
        << "slot " << s;
  }
}

TEST_F(SceneCastTest, ButtonPairsFollowTheirButtonsAndCounters) {
  struct Row {
    const char* what;
    u32 channel;
    // An empty list leaves the channel unfed, so the counter alone decides the clip.
    std::vector<f32> presses;  // fed frame by frame
    s32 counter;
    bool alternate;
  };
  const std::vector<Row> rows = {
      {"channel 30 pressed", 30, {1.0f}, 3, true},
      {"channel 30 just released still counts: its byte is not 0", 30, {1.0f, 0.0f}, 3, true},
      {"channel 30 released for two frames", 30, {1.0f, 0.0f, 0.0f}, 3, false},
      {"channel 32 pressed", 32, {1.0f}, 3, true},
      {"channel 32 just released: bit 0 is clear", 32, {1.0f, 0.0f}, 3, false},
      {"channel 33 pressed", 33, {1.0f}, 3, true},
      {"no press, but the counter is empty", 33, {}, 0, true},
      {"no press, counter in stock", 32, {}, 3, false},
  };
  for (const Row& r : rows) {
    Reset();
    FillCast();
    // All three counters start at 3. Only the one on the tested channel is replaced below, so the
    // other pairs have no empty counter.
    const u32 object = AddSlotObject(0, 1, 0.0f, 3, 3, 3);
    // Channel 30 drives slots 19 and 22, channel 32 slots 21 and 18, channel 33 slots 23 and 20.
    const u32 first = r.channel == 30 ? 19 : r.channel == 32 ? 21 : 23;
    const u32 second = r.channel == 30 ? 22 : r.channel == 32 ? 18 : 20;
    (r.channel == 30   ? SceneSlotObject::CountC(object)
     : r.channel == 32 ? SceneSlotObject::CountA(object)
                       : SceneSlotObject::CountB(object)) = r.counter;
    for (f32 v : r.presses) {
      FeedChannel(r.channel, v);
    }
    Step();
    const u32 clip = r.alternate ? sm::kAltClipId : sm::kBaseClipId;
    EXPECT_EQ(Texts(PlaysTo(first)), Texts({Loop(first, clip)})) << r.what;
    EXPECT_EQ(Texts(PlaysTo(second)), Texts({Loop(second, clip)})) << r.what;
  }
}

TEST_F(SceneCastTest, ButtonPairsReadTheStateByteAsItIs) {
  // Bit 4 alone (activated this frame): a whole byte, but not bit 0.
  for (u32 channel : {30u, 32u}) {
    Reset();
    FillCast();
    AddSlotObject(0, 1, 0.0f, 3, 3, 3);
    // Written straight into the pad. 0x10 is not zero, so channel 30 counts as pressed; its bit 0
    // is clear, so channel 32 does not.
    Translate<InputController>(pad_)->buttonFlags[0][channel] = 0x10;
    Step();
    const u32 slot = channel == 30 ? 19 : 21;
    EXPECT_EQ(PlaysTo(slot)[0].clip, channel == 30 ? sm::kAltClipId : sm::kBaseClipId) << "channel " << channel;
  }
}

TEST_F(SceneCastTest, ButtonPairsNeedAControllerAndAFirstPlayer) {
  // Each pass takes away one of the two needs: first the pad with a first player present, then the
  // first player with the pad present.
  for (bool controller : {false, true}) {
    Reset();
    FillCast();
    if (controller) {
      AddSlotObject(0, 2, 0.0f);  // no object in state 1
    } else {
      AddSlotObject(0, 1, 0.0f);
      RemovePrimary();
    }
    Step();
    for (u32 s = 18; s <= 23; ++s) {
      EXPECT_TRUE(PlaysTo(s).empty()) << "slot " << s << (controller ? " without a first player" : " without a pad");
    }
    EXPECT_EQ(Texts(PlaysTo(4)), Texts({Loop(4, sm::kBaseClipId)})) << "slot 4 is still returned";
  }
}

TEST_F(SceneCastTest, GaugesFreezeAtTheirCountsAndTreatZeroAndMinusOneByGroup) {
  struct Row {
    const char* what;
    u8 dual;
    u32 state;  // of the counted object
    s32 count;
    u32 slot;  // the gauge of countA
    f32 fraction;
  };
  const f32 step = sm::kGaugeStep;
  // A primary count of 2 gives 2 + 1 = 3 steps, and with length 10 a target of 30 steps. The
  // products are cast to f32 before the scaling, to round as the code does; the comparison below
  // is exact.
  for (Row r : {Row{"primary, 0: empty", 0, 1, 0, 7, 0.0f},
                Row{"primary, 2: three steps", 0, 1, 2, 7, static_cast<f32>(3.0f * step)},
                Row{"primary, -1: (−1 + 1) steps", 0, 1, -1, 7, 0.0f},
                Row{"two players, primary is player 2, 0: empty", 1, 2, 0, 7, 0.0f},
                Row{"second group, 0: one step", 1, 1, 0, 10, step}, Row{"second group, -1: empty", 1, 1, -1, 10, 0.0f},
                Row{"second group, 2: three steps", 1, 1, 2, 10, static_cast<f32>(3.0f * step)}}) {
    Reset();
    FillCast();
    Controller(r.slot).length = 10.0f;
    // Without a track the freeze would not write the position target that is compared below.
    AddTrack(r.slot, sm::kBaseClipId);
    SceneRecord().twoPlayer = r.dual;
    // The row's count goes to countA, the one shown on slots 7 and 10. The other two stay at 5, so
    // their gauges do not take the empty path. With two players, state 2 leads to slot 7 and state
    // 1 to slot 10.
    AddSlotObject(0, r.state, 0.0f, r.count, 5, 5);
    Cast().gaugesShown = 1;
    Step();
    ASSERT_EQ(PlaysTo(r.slot).size(), 1u) << r.what;
    EXPECT_EQ(Describe(PlaysTo(r.slot)[0]), Describe(Frozen(r.slot, sm::kBaseClipId))) << r.what;
    EXPECT_EQ(PositionTarget(r.slot), 10.0f * r.fraction) << r.what;
  }
}

TEST_F(SceneCastTest, AnEmptyCounterPutsItsCompanionOnTheAlternateClipOnce) {
  FillCast();
  Controller(7).length = 10.0f;
  AddTrack(7, sm::kBaseClipId);
  Controller(15).busy = 1;  // keeps the idle return off slot 15
  // Only countA is empty, so of the companions only slot 15 is concerned.
  AddSlotObject(0, 1, 0.0f, 0, 5, 5);
  Cast().gaugesShown = 1;
  Step();
  EXPECT_EQ(Texts(PlaysTo(15)), Texts({Loop(15, sm::kAltClipId)}));
  EXPECT_EQ(PositionTarget(7), 0.0f);
  AddTrack(15, sm::kAltClipId);  // the controller now plays it
  ClearEvents();
  // The second step finds the alternate clip as the first track and asks nothing of slot 15, while
  // the gauge on slot 7 is frozen anew at each step.
  Step();
  EXPECT_TRUE(PlaysTo(15).empty());
  EXPECT_EQ(PlaysTo(7).size(), 1u);

  Reset();
  FillCast();
  Controller(15).busy = 1;
  SceneRecord().twoPlayer = 1;
  // State 2 makes this object the primary one when two play. Its zero count does reach the gauge
  // code, and only the two-player test there keeps slot 15 silent.
  AddSlotObject(0, 2, 0.0f, 0, 5, 5);
  Cast().gaugesShown = 1;
  Step();
  EXPECT_TRUE(PlaysTo(15).empty()) << "two players: no companions";
}

// ---------------------------------------------------------------------------
// Camera work

TEST_F(SceneCastTest, PulseDecaysAndClampsAtZero) {
  struct Row {
    f32 pulse;
    f32 decay;
    f32 result;
  };
  // 0.001 less 5 passes zero and is cut to 0. The pulse of -1 is not above zero, so neither the
  // decay nor the cut applies to it.
  for (Row r :
       {Row{0.0f, 0.5f, 0.0f}, Row{0.25f, 0.1f, 0.25f - 0.1f}, Row{0.001f, 5.0f, 0.0f}, Row{-1.0f, 0.5f, -1.0f}}) {
    Mode().introCameraPulse = r.pulse;
    Mode().introCameraPulseDecay = r.decay;
    Step();
    EXPECT_EQ(Mode().introCameraPulse, r.result) << "pulse " << r.pulse << " decay " << r.decay;
    EXPECT_EQ(Camera().viewFloats[0], r.result);
    EXPECT_EQ(Camera().viewMode, 2u);
  }
}

TEST_F(SceneCastTest, PadSteersTheCameraWhileTheFirstObjectIsUnderWay) {
  // The meter of 10 is what allows the steering; at zero or below, the pan would stay as it is.
  AddSlotObject(0, 1, 10.0f);
  Mode().steerGain = 3.0f;
  Mode().steerSmoothing = 0.25f;
  Camera().panX = 2.0f;
  Camera().panY = -1.0f;
  FeedChannel(11, 0.5f);
  FeedChannel(12, 0.75f);
  Step();
  const f32 k = 0.25f;
  // The stick is negated before the gain: -0.75 x 3 = -2.25, then the scale. A quarter of the old
  // pan stays, as k is 0.25.
  const f32 ty = static_cast<f32>(-0.75f * 3.0f) * sm::kSteerScale;
  const f32 tx = static_cast<f32>(0.5f * 3.0f) * sm::kSteerScale;
  // The operands stand in the same order as in the code, so the fused results can be compared for
  // equality.
  EXPECT_EQ(Camera().panY, std::fmaf(-1.0f, k, (1.0f - k) * ty)) << "channel 12 pushes the second value down";
  EXPECT_EQ(Camera().panX, std::fmaf(tx, 1.0f - k, k * 2.0f));
  EXPECT_LT(Camera().panY, -1.0f);
  EXPECT_GT(Camera().panX, 0.5f);
}

TEST_F(SceneCastTest, SteeringIsHeldBackByItsConditions) {
  struct Row {
    const char* what;
    f32 smoothing;
    u8 lock;
    u8 dual;
    f32 meter;
    s32 hold;
    u32 mode_word;
  };
  // With smoothing 1 the pan is still computed, but the target's share is 1 - 1 = 0. In the lock,
  // two-player and meter rows the pan is not written, though the pulse and the view mode are. A
  // scene mode of 1 ends the camera work before anything is written, so view mode and pulse slot
  // stay 0.
  for (Row r : {Row{"smoothing 1 leaves the pad without effect", 1.0f, 0, 0, 10.0f, 0, 2},
                Row{"the camera's lock", 0.5f, 1, 0, 10.0f, 0, 2}, Row{"two players", 0.5f, 0, 1, 10.0f, 0, 2},
                Row{"first object not under way", 0.5f, 0, 0, 0.0f, 0, 2},
                Row{"the scene holds the camera", 0.5f, 0, 0, 10.0f, 1, 0}}) {
    Reset();
    AddSlotObject(0, 1, r.meter);
    SceneRecord().twoPlayer = r.dual;
    SceneRecord().mode = r.hold;
    Mode().steerGain = 3.0f;
    Mode().steerSmoothing = r.smoothing;
    Mode().introCameraPulse = 0.5f;
    Camera().panHold = r.lock;
    Camera().panX = 2.0f;
    Camera().panY = -1.0f;
    FeedChannel(11, 0.5f);
    FeedChannel(12, 0.75f);
    Step();
    EXPECT_EQ(Camera().panX, 2.0f) << r.what;
    EXPECT_EQ(Camera().panY, -1.0f) << r.what;
    EXPECT_EQ(Camera().viewMode, r.mode_word) << r.what;
    EXPECT_EQ(Camera().viewFloats[0], r.hold != 0 ? 0.0f : 0.5f) << r.what << ": the pulse slot";
  }
}

TEST_F(SceneCastTest, WithoutAnIntroCameraTheCameraWorkIsSkipped) {
  Mode().introCamera = 0;
  Mode().introCameraPulse = 0.5f;
  // One decay would bring the pulse to 0.25, so a value still at 0.5 shows that the skip comes
  // before the decay.
  Mode().introCameraPulseDecay = 0.25f;
  Step();
  EXPECT_EQ(Mode().introCameraPulse, 0.5f);
}

}  // namespace
