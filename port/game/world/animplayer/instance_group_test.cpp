/*
 * Checks the group by direct calls and through its class table slots, on a model with clips of
 * length 30, 20 and 12. The fixture gives each test a fresh group, and the guest callbacks append
 * what they receive to two global vectors that SetUp empties, so no call carries over from the
 * test before. Expected clocks rest on a step that moves a layer 7.5 frames per update at rate 1.
 */
#include "port/game/world/animplayer/instance_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/world/animplayer/player_test_support.h"

namespace {

using namespace player_test;
namespace slot = instance_group_slot;

// The last identifier belongs to no clip of the model and serves the refusal case.
constexpr u32 kWalk = 0x11110001, kRun = 0x11110002, kJump = 0x11110003, kMissing = 0x1111FFFF;

// One listener call as Update makes it: the clip identifier, the clock last reported, the present
// clock and the clip's length.
struct ListenerCall {
  u32 clip;
  f32 reported, time, length;
};
std::vector<ListenerCall> g_listener;
// The listener itself arrives in r3, so the first argument is in r4. Floating-point registers hold
// doubles, hence the narrowing to f32.
void ListenerEntry(tol::PPCContext& ctx, u8*) {
  g_listener.push_back(
      {ctx.r[4].u32, static_cast<f32>(ctx.f[1].f64), static_cast<f32>(ctx.f[2].f64), static_cast<f32>(ctx.f[3].f64)});
}
std::vector<u32> g_completions;
// A plain function with no object in front, so the first word given to SetCompletionCallback
// arrives in r3.
void Completion(tol::PPCContext& ctx, u8*) { g_completions.push_back(ctx.r[3].u32); }

class InstanceGroupTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    g_listener.clear();
    g_completions.clear();
    Model(4, {{kWalk, Clip(30)}, {kRun, Clip(20)}, {kJump, Clip(12)}});
    group_ = NewGroup();
  }
  AnimationPlayback& P(u32 layer) { return AnimationPlayback::At(layer); }
  // The entry stands second in the table, at byte offset 4, which is the slot Update calls. An
  // object of 48 bytes has room for the vectors at 16 and 32 that UpdateListenerPosition writes.
  u32 Listener() {
    return image_.Object(image_.DispatchTable({0, ImageBuilder::Bind(&ListenerEntry, "listener")}), 48);
  }
  u32 group_ = 0;
};

TEST_F(InstanceGroupTest, ConstructionChainsEightResetRecordsAndDestructionFreesThem) {
  // Taken before the group exists, so anything the destruction leaves behind shows as a difference
  // at the end.
  const u32 before = UsedA();
  const u32 group = NewGroup();
  const InstanceGroup& g = G(group);
  EXPECT_EQ(g.classTable, InstanceGroupClassTable());
  EXPECT_EQ(g.posePending, 1u);
  EXPECT_EQ(g.activeLayers, 0u);
  EXPECT_EQ(Load<u32>(g.layerPool - 4), kLayerPoolCount);
  const std::vector<u32> free = Free(group);
  ASSERT_EQ(free.size(), 8u);
  for (u32 i = 0; i < 8; ++i) {
    // Records are 80 bytes apart, and a new free list runs in address order.
    EXPECT_EQ(free[i], g.layerPool + 80 * i);
    EXPECT_EQ(P(free[i]).weight, 1.0f);
    EXPECT_EQ(P(free[i]).trackId, kPlaybackNoTrack);
  }
  EXPECT_EQ(GuestVirtualCall<u32>(group, slot::kTypeHash), kInstanceGroupTypeHash);
  EXPECT_EQ(GuestVirtualCall<u32>(group, slot::kMaySkipDraw), 0u);
  // The group owns these from here on; Destruct has to free both.
  G(group).auxiliary[0] = AllocateMemory(32);
  G(group).auxiliary[1] = AllocateMemory(32);
  // Bit 0 of the flags frees the group as well. The returned address is only compared, since its
  // memory is gone.
  EXPECT_EQ(GuestVirtualCall<u32>(group, slot::kDestroy, 1u), group);
  EXPECT_EQ(UsedA(), before) << "pool, buffers and group are freed";
}

TEST_F(InstanceGroupTest, AFailedPoolLeavesAGroupThatNeverPlays) {
  std::vector<u32> taken;
  // Drains the allocator until it refuses even 64 bytes, so the pool's 644 cannot be had either.
  for (u32 b = AllocatorA().Allocate(64, 0); b != 0; b = AllocatorA().Allocate(64, 0)) taken.push_back(b);
  // Taken from the image, since the allocator has nothing left to give.
  const u32 group = image_.Reserve(sizeof(InstanceGroup));
  InstanceGroup::Construct(group);
  // Given back before Play is called, so the refusal below comes from the empty free list and not
  // from a lack of memory.
  for (u32 b : taken) FreeMemory(b);
  // Set after Construct, which zeroes the field. Without it Play would answer 0 for want of a
  // definition, and the free list would go untested.
  G(group).renderInstance = instance_;
  EXPECT_EQ(G(group).layerPool, 0u);
  EXPECT_EQ(G(group).freeLayers, 0u);
  EXPECT_EQ(InstanceGroup::Play(group, kWalk, 1.0f, 0.0f, 0, 0.0f), 0u);
  InstanceGroup::Destruct(group);
}

TEST_F(InstanceGroupTest, PlayStartsOrCrossFadesAsTheBlendTimeSays) {
  struct Case {
    const char* name;
    u32 playing;  // layers started before, each at blend 0.5
    f32 blend;
    f32 rate;
    f32 offset;
    u32 clip;
    u32 answer;
    f32 weight, fade_in, start;
    u32 active_after;
  };
  // Backward starts follow length - 1 - offset: 30 - 1 - 0 = 29 and 30 - 1 - 4 = 25. In the two
  // refused cases the weight, fade and start columns are not compared.
  const Case cases[] = {
      {"blend 0 stops the three playing", 3, 0.0f, 1.0f, 2.0f, kWalk, 1, 1.0f, 0.0f, 2.0f, 1},
      {"a blend fades in from K0 over the others", 2, 2.0f, 1.0f, 0.0f, kRun, 1, 0.0f, kDt / 2.0f, 0.0f, 3},
      {"a blend with nothing playing starts full", 0, 2.0f, 1.0f, 0.0f, kRun, 1, 1.0f, 0.0f, 0.0f, 1},
      {"backward from the last frame", 0, 0.0f, -1.0f, 0.0f, kWalk, 1, 1.0f, 0.0f, 29.0f, 1},
      {"backward less the offset", 0, 0.0f, -1.0f, 4.0f, kWalk, 1, 1.0f, 0.0f, 25.0f, 1},
      {"the ninth layer is refused", 8, 0.5f, 1.0f, 0.0f, kJump, 0, 0, 0, 0, 8},
      {"an unknown clip changes nothing", 2, 0.0f, 1.0f, 0.0f, kMissing, 0, 0, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 group = NewGroup();
    for (u32 i = 0; i < c.playing; ++i) {
      // The first of these starts at full weight because nothing is playing yet, and the later
      // ones start at 0. The old layers thus differ in weight, and so do the fade-out rates
      // expected below.
      ASSERT_EQ(InstanceGroup::Play(group, kJump, 1.0f, 0.5f, 0, 0.0f), 1u);
    }
    const std::vector<u32> old = Active(group);
    std::vector<f32> old_weights;
    // Kept as copies, because the records themselves may be reset or taken again by the Play under
    // test.
    for (u32 l : old) old_weights.push_back(P(l).weight);
    const u32 free_before = G(group).freeLayers;

    // The loop count of 7 is an arbitrary mark that is looked for in the new record below.
    EXPECT_EQ(InstanceGroup::Play(group, c.clip, c.rate, c.blend, 7, c.offset), c.answer);
    const std::vector<u32> now = Active(group);
    EXPECT_EQ(now.size(), c.active_after);
    if (c.answer == 0) {
      EXPECT_EQ(now, old);
      EXPECT_EQ(G(group).freeLayers, free_before);
      for (u32 i = 0; i < old.size(); ++i) EXPECT_EQ(P(old[i]).weight, old_weights[i]);
      continue;
    }
    const AnimationPlayback& r = P(now[0]);
    EXPECT_EQ(r.trackId, c.clip);
    EXPECT_EQ(r.weight, c.weight);
    EXPECT_EQ(r.fadeInRate, c.fade_in);
    EXPECT_EQ(r.time, c.start);
    EXPECT_EQ(r.previousTime, c.start);
    EXPECT_EQ(r.word0C, c.start);
    EXPECT_EQ(r.speed, c.rate);
    EXPECT_EQ(r.loops, 7u);
    if (c.blend == 0.0f && c.playing != 0) {
      // RemoveLayer pushes onto the front of the free list and Play takes from the front, so the
      // new layer has to be one of those just stopped.
      EXPECT_NE(std::find(old.begin(), old.end(), now[0]), old.end()) << "a stopped record is reused";
    }
    // The new layer is at index 0, which puts each old layer one place later than in old_weights.
    // For old weights 0 and 1 with a blend of 2, the rates are 0 and 0.5 * kDt.
    for (u32 i = 1; i < now.size(); ++i) {
      EXPECT_EQ(P(now[i]).fadeInRate, 0.0f);
      EXPECT_EQ(P(now[i]).fadeOutRate, old_weights[i - 1] * (1.0f / c.blend) * kDt);
    }
    EXPECT_EQ(now.size() + Free(group).size(), 8u) << "every record is in one list";
  }
}

TEST_F(InstanceGroupTest, StopAllKeepsTheLayersMarkedToStay) {
  InstanceGroup::Play(group_, kWalk, 1.0f, 0.0f, 0, 0.0f);
  // The blend time must not be 0 here, or this Play would itself stop the walk. The walk then
  // follows the run in the list, at index 1.
  InstanceGroup::Play(group_, kRun, 1.0f, 1.0f, 0, 0.0f);
  const u32 kept = Active(group_)[1];
  P(kept).flags = kLayerKeepFlag;
  GuestVirtualCall<void>(group_, slot::kStopAll);
  EXPECT_EQ(Active(group_), std::vector<u32>{kept});
  EXPECT_EQ(Free(group_).size(), 7u);
}

TEST_F(InstanceGroupTest, RemovingARecordThatIsNotPlayingChangesNothing) {
  InstanceGroup::Play(group_, kWalk, 1.0f, 0.0f, 0, 0.0f);
  const std::vector<u32> active = Active(group_), free = Free(group_);
  // An idle record from the middle of the free list. Pushed again, it would lead to free[0], which
  // leads back to it through free[1], and the list would be a ring.
  InstanceGroup::RemoveLayer(group_, free[2]);
  EXPECT_EQ(Active(group_), active);
  EXPECT_EQ(Free(group_), free) << "no record is pushed twice";
  InstanceGroup::RemoveLayer(group_, active[0]);
  EXPECT_TRUE(Active(group_).empty());
  EXPECT_EQ(Free(group_).size(), 8u);
}

TEST_F(InstanceGroupTest, UpdateFadesAndDropsAFadedLayerWithoutTellingTheListener) {
  const u32 listener = Listener();
  G(group_).listener = listener;
  InstanceGroup::Play(group_, kWalk, 1.0f, 0.0f, 0x7FFFFFFF, 0.0f);
  // Blend time of two steps: the old layer falls 0.5 per update.
  InstanceGroup::Play(group_, kRun, 1.0f, 2.0f * kDt, 0x7FFFFFFF, 0.0f);
  // Both addresses stay readable for the whole test: a dropped layer goes back to the pool, whose
  // memory lasts until the group is destroyed. The last check on the old layer relies on that.
  const u32 fresh = Active(group_)[0], old = Active(group_)[1];
  G(group_).posePending = 0;
  InstanceGroup::Update(group_);
  EXPECT_EQ(P(fresh).weight, 0.5f);
  EXPECT_EQ(P(old).weight, 0.5f);
  // Both layers still have weight after one update, so both report, the newest first.
  ASSERT_EQ(g_listener.size(), 2u);
  EXPECT_EQ(g_listener[0].clip, kRun);
  EXPECT_EQ(g_listener[0].reported, 0.0f);
  EXPECT_EQ(g_listener[0].time, 7.5f);
  EXPECT_EQ(g_listener[0].length, 20.0f);
  EXPECT_EQ(P(fresh).appliedTime, 7.5f);
  EXPECT_EQ(G(group_).posePending, 1u);

  g_listener.clear();
  InstanceGroup::Update(group_);
  EXPECT_EQ(Active(group_), std::vector<u32>{fresh}) << "the faded layer leaves in the same update";
  EXPECT_EQ(P(fresh).weight, 1.0f);
  // The fade-in ends with its rate back at zero once the weight is full.
  EXPECT_EQ(P(fresh).fadeInRate, 0.0f);
  ASSERT_EQ(g_listener.size(), 1u);
  EXPECT_EQ(g_listener[0].clip, kRun);
  EXPECT_EQ(g_listener[0].reported, 7.5f);
  EXPECT_EQ(P(old).trackId, kPlaybackNoTrack) << "reset on the free list";

  G(group_).posePending = 0;
  InstanceGroup::StopAll(group_);
  // Goes through the slot with a blend factor, which the bound entry drops before it calls Update.
  GuestVirtualCall<void>(group_, slot::kUpdate, 0.75f);
  EXPECT_EQ(G(group_).posePending, 1u) << "an empty group only sets the pose pending";
}

// Each pass over the walk takes four updates and uses up one loop: a count of 2 is 1 after four
// updates and 0 after eight, with the clock back at 0 both times. Backward from frame 29, two
// updates leave 29 - 15 = 14.
TEST_F(InstanceGroupTest, TheClockEndsWrapsAndRunsBackward) {
  const u32 completion = ImageBuilder::Bind(&Completion, "completion");
  struct Case {
    const char* name;
    u32 clip;
    f32 rate;
    u32 loops;
    u32 updates;
    f32 time;
    f32 rate_after;
    u32 loops_after;
    u32 ended;
    u32 completions;
  };
  // The walk is 30 frames long: four updates reach its end.
  const Case cases[] = {
      {"play once stops at the end", kWalk, 1.0f, 0, 6, 30.0f, 0.0f, 0, kPlaybackEndedFlag, 1},
      {"two loops count down", kWalk, 1.0f, 2, 4, 0.0f, 1.0f, 1, 0, 0},
      {"then to none", kWalk, 1.0f, 2, 8, 0.0f, 1.0f, 0, 0, 0},
      {"endless loops stay endless", kWalk, 1.0f, 0x7FFFFFFF, 12, 0.0f, 1.0f, 0x7FFFFFFF, 0, 0},
      {"backward play", kWalk, -1.0f, 0x7FFFFFFF, 2, 14.0f, -1.0f, 0x7FFFFFFF, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_completions.clear();
    const u32 group = NewGroup();
    ASSERT_EQ(InstanceGroup::Play(group, c.clip, c.rate, 0.0f, c.loops, 0.0f), 1u);
    // Has to follow Play, since the callback is written to active layers only.
    InstanceGroup::SetCompletionCallback(group, completion, 0xC0, 0xC1, 0xC2);
    // The play-once case runs two updates past the end, which shows that the completion is called
    // once and not on each later update.
    for (u32 i = 0; i < c.updates; ++i) InstanceGroup::Update(group);
    // Relies on an ended layer staying in the active list: reaching the end stops its clock but
    // does not remove it.
    const AnimationPlayback& l = P(Active(group)[0]);
    EXPECT_FLOAT_EQ(l.time, c.time);
    EXPECT_EQ(l.speed, c.rate_after);
    EXPECT_EQ(l.loops, c.loops_after);
    EXPECT_EQ(l.flags & kPlaybackEndedFlag, c.ended);
    EXPECT_EQ(g_completions.size(), c.completions);
    if (c.completions != 0) {
      EXPECT_EQ(g_completions[0], 0xC0u);
    }
    EXPECT_EQ(InstanceGroup::IsPlaying(group), c.ended == 0 ? 1u : 0u);
  }
}

TEST_F(InstanceGroupTest, QueriesAnswerTheFirstLayerOrTheEmptyDefaults) {
  EXPECT_EQ(InstanceGroup::GetClip(group_), 0u);
  EXPECT_EQ(InstanceGroup::GetClipId(group_), kPlaybackNoTrack);
  EXPECT_EQ(InstanceGroup::GetRate(group_), 0.0f);
  EXPECT_EQ(GuestVirtualCall<f32>(group_, slot::kGetTime), 0.0f);
  EXPECT_EQ(GuestVirtualCall<f32>(group_, slot::kGetLength), 0.0f);
  EXPECT_EQ(InstanceGroup::GetDuration(group_), 0.0f);
  EXPECT_EQ(InstanceGroup::GetFrameAdvance(group_), 0.0f);
  // The scans find no layer to test in an empty group and fall through to 0.
  for (u32 s : {slot::kIsPlaying, slot::kHasWrapped, slot::kWillWrap, slot::kIsOutOfRange}) {
    EXPECT_EQ(GuestVirtualCall<u32>(group_, s), 0u) << "slot +" << s;
  }

  InstanceGroup::Play(group_, kWalk, 1.0f, 0.0f, 0, 0.0f);
  // The blend keeps the walk in the list behind the run, so queries of the first layer can be told
  // from scans over all of them.
  InstanceGroup::Play(group_, kRun, 2.0f, 1.0f, 0, 0.0f);
  InstanceGroup::SetTime(group_, 5.0f);
  EXPECT_EQ(InstanceGroup::GetClipId(group_), kRun);
  EXPECT_NE(InstanceGroup::GetClip(group_), 0u);
  EXPECT_EQ(InstanceGroup::GetRate(group_), 2.0f);
  EXPECT_EQ(GuestVirtualCall<f32>(group_, slot::kGetTime), 5.0f);
  EXPECT_EQ(GuestVirtualCall<f32>(group_, slot::kGetLength), 20.0f);
  // Rate 2 at 7.5 frames per update.
  EXPECT_EQ(InstanceGroup::GetFrameAdvance(group_), 15.0f);
  EXPECT_EQ(InstanceGroup::IsOutOfRange(group_), 0u);
  EXPECT_EQ(InstanceGroup::HasWrapped(group_), 0u);
  // The older layer moved back in time: forward layers that did so wrapped.
  P(Active(group_)[1]).previousTime = 6.0f;
  EXPECT_EQ(InstanceGroup::HasWrapped(group_), 1u);
  // Beyond the walk's length of 30. The run at the head is still in range at 5 of 20, so the
  // answer has to come from the second layer.
  P(Active(group_)[1]).time = 31.0f;
  EXPECT_EQ(InstanceGroup::IsOutOfRange(group_), 1u);

  InstanceGroup::SetRate(group_, 0.0f);
  InstanceGroup::SetLoopCount(group_, 3);
  for (u32 l : Active(group_)) {
    EXPECT_EQ(P(l).speed, 0.0f);
    EXPECT_EQ(P(l).loops, 3u);
  }
  EXPECT_EQ(InstanceGroup::HasWrapped(group_), 0u) << "held layers do not wrap";
  for (u32 l : Free(group_)) EXPECT_EQ(P(l).loops, 0u) << "setters leave idle records alone";
}

TEST_F(InstanceGroupTest, WillWrapPredictsWithTheRemainderAndTheBlendFactor) {
  const u32 game = image_.Reserve(sizeof(GameApp));
  // The word WillWrap reads its game object from. The cases below then vary stepFraction alone in
  // that object.
  Store<u32>(0x8267CD48, game);
  struct Case {
    f32 time, rate, factor;
    u32 answer;
  };
  // Length 30, 7.5 frames per update at rate 1: from 25 the clock lands
  // at fmod(32.5, 30) = 2.5; x = 25 + (30 + 2.5 - 25) * g.
  const Case cases[] = {
      {25.0f, 1.0f, 1.0f, 1},   // x = 32.5
      {25.0f, 1.0f, 0.5f, 0},   // x = 28.75
      {25.0f, 1.0f, 0.75f, 1},  // x = 30.625
      {10.0f, 1.0f, 1.0f, 0},   // no wrap coming
      {10.0f, -1.0f, 1.0f, 0},  // backward, previous not below time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.time << " " << c.rate << " " << c.factor);
    InstanceGroup::StopAll(group_);
    InstanceGroup::Play(group_, kWalk, c.rate, 0.0f, 1, 0.0f);
    // Leaves the previous clock equal to the present one, so the backward case sees no movement
    // yet.
    InstanceGroup::SetTime(group_, c.time);
    Translate<GameApp>(game)->stepFraction = c.factor;
    EXPECT_EQ(GuestVirtualCall<u32>(group_, slot::kWillWrap), c.answer);
  }
  // The layer of the last case is still active, running backward at time 10. A previous clock of 9
  // is enough to turn its answer to 1.
  P(Active(group_)[0]).previousTime = 9.0f;
  EXPECT_EQ(InstanceGroup::WillWrap(group_), 1u) << "backward with the previous clock below the time";
}

TEST_F(InstanceGroupTest, TheListenerFollowsItsBoneInTheSecondMatrixArray) {
  const u32 listener = Listener();
  // No bone has this identifier, and the refusal must not store the listener either, as the next
  // line checks.
  EXPECT_EQ(InstanceGroup::AttachListener(group_, listener, 0xDEAD), 0u);
  EXPECT_EQ(InstanceGroup::GetListener(group_), 0u);
  const u32 bare = NewGroup();
  G(bare).renderInstance = 0;
  EXPECT_EQ(InstanceGroup::AttachListener(bare, listener, 0xB2), 0u) << "no render instance";
  // Has neither listener nor instance to work with; the call only has to return.
  InstanceGroup::UpdateListenerPosition(bare);

  ASSERT_EQ(InstanceGroup::AttachListener(group_, listener, 0xB2), 1u);
  EXPECT_EQ(InstanceGroup::GetListener(group_), listener);
  EXPECT_EQ(G(group_).attachmentBone, 0xB2u);
  // The bone 0xB2 is at index 2 in the model, so its position row begins 176 bytes into the
  // matrices.
  for (u32 k = 0; k < 4; ++k) Store<f32>(transforms_ + 2 * 64 + 48 + 4 * k, 100.0f + k);
  // Filled with a value other than 0 in all four components, so that the ones cleared can be told
  // from the one left alone.
  for (u32 k = 0; k < 4; ++k) Store<f32>(listener + 32 + 4 * k, 9.0f);
  InstanceGroup::UpdateListenerPosition(group_);
  for (u32 k = 0; k < 4; ++k) EXPECT_EQ(Load<f32>(listener + 16 + 4 * k), 100.0f + k);
  for (u32 k = 0; k < 3; ++k) EXPECT_EQ(Load<f32>(listener + 32 + 4 * k), 0.0f);
  EXPECT_EQ(Load<f32>(listener + 44), 9.0f) << "the fourth component is left";
}

TEST_F(InstanceGroupTest, HashTaggedBufferResetWritesItsIdentifierAndZeros) {
  // Four bytes more than the record, filled with the same pattern, so a write past byte 140 shows
  // in the last check.
  const u32 record = image_.Reserve(sizeof(HashTaggedBuffer) + 4);
  tol::memory::Fill(record, 0xAB, sizeof(HashTaggedBuffer) + 4);
  EXPECT_EQ(HashTaggedBuffer::Reset(record), record);
  EXPECT_EQ(Load<u32>(record), 0u);
  EXPECT_EQ(Load<u32>(record + 4), 0u);
  EXPECT_EQ(Load<u32>(record + 8), kHashTaggedBufferId);
  for (u32 i = 12; i < 140; ++i) ASSERT_EQ(Load<u8>(record + i), 0u) << i;
  EXPECT_EQ(Load<u32>(record + 140), 0xABABABABu);
}

TEST_F(InstanceGroupTest, AnAnimatorBuiltAsTheModelDoesFindsItsInstanceAndLayers) {
  // The model's animator path: 56 bytes, constructed, its instance at +40.
  const u32 animator = AllocateMemory(56);
  InstanceGroup::Construct(animator);
  // The group is reached by bare offsets in this test: 40 is renderInstance, 28 the head of the
  // active list and 32 the pool's first record. The instance goes in after Construct, which would
  // otherwise clear it.
  Store<u32>(animator + 40, instance_);
  ASSERT_EQ(GuestVirtualCall<u32>(animator, slot::kPlay, kJump, 1.0f, 0.0f, 0u, 0.0f), 1u);
  const u32 layer = Load<u32>(animator + 28);
  ASSERT_NE(layer, 0u);
  EXPECT_EQ(P(layer).trackId, kJump);
  EXPECT_EQ(P(layer).length, 12.0f);
  EXPECT_EQ(Load<u32>(animator + 32), G(animator).layerPool);
  // With bit 0 set, this frees the 56 bytes allocated above together with the pool.
  GuestVirtualCall<u32>(animator, slot::kDestroy, 1u);
}

}  // namespace
