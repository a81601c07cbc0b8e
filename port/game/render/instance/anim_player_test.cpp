// The animation player against a test-double animation source and
// listener: binding, the clamp and wrap at the end, the interpolated sample
// time, the pose buffers on the guest stack, single-node sampling and the
// range queries, and malformed loaded data.
#include "port/game/render/instance/anim_player.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/instance/pose_targets.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/matrix/pose_matrices.h"
#include "port/game/render/resources/render_resource.h"
#include "testing/animation_source_double.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::AnimationSourceDouble;
using orv::testing::AnimPlayerListenerDouble;
using orv::testing::ImageBuilder;

// Written over output memory beforehand, so that a word still holding it shows that nothing was
// stored there.
constexpr u32 kCanary = 0xC0DEC0DE;
constexpr u32 kWalkId = 0x3A11D00D;

// Model has to run before Player(instance_), since it sets the instance that becomes the owner.
// Calling Model again builds a new definition and instance and points the members at them; players
// made earlier keep their old owner.
class AnimPlayerTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    // The unit and the rate go into the image before the initialisers run, because the step vector
    // is derived from them. Bind reads lane 0 of that vector for its speed.
    GuestTest::SetUp();
    // The tick step vector as start-up derives it: 1 / 60.
    image_.FloatAt(kTickUnitConstant, 1.0f);
    image_.WordAt(kImageTickRate, 60);
    InitTickRateCopy();
    InitTickDurationVector();
  }

  // `count` bytes filled with canaries and one canary word after them.
  u32 Array(u32 size) {
    const u32 at = image_.Reserve(size + 4, 16);
    // Writes whole words, so `size` has to be a multiple of 4. For four matrices, 256 bytes, the
    // guard word lies at offset 256.
    for (u32 i = 0; i < size + 4; i += 4) Store<u32>(at + i, kCanary);
    return at;
  }

  // A definition of `nodes` nodes with a rest pose (node i: translation
  // (10i, 10i + 1, 10i + 2), identity rotation, scale 2) and an animation
  // table of (identifier, source) pairs, both in loaded blocks; and its
  // render instance with node matrices (its local matrices, from which the
  // world matrices are derived), 2-D transforms, value slots and node
  // flags.
  void Model(u32 nodes, const std::vector<std::pair<u32, u32>>& animations, u32 transforms_2d = 0) {
    definition_ = image_.Reserve(kRenderResourceSize, 16);
    RenderResource& d = *Translate<RenderResource>(definition_);
    d.nodeCount = nodes;
    d.uvTransformCount = transforms_2d;
    // One block holds the three arrays back to back, 16 bytes per node each: for four nodes the
    // translations start at 0, the rotations at 64 and the scales at 128. It must come from the
    // allocator, because RestPose::Of looks up the allocation that holds each array.
    const u32 rest = AllocateMemory(48 * nodes + 16);
    for (u32 i = 0; i < nodes; ++i) {
      for (u32 k = 0; k < 3; ++k) Store<f32>(rest + 16 * i + 4 * k, 10.0f * i + k);
      // The quaternion's w is the fourth float, hence the 1 at k == 3.
      for (u32 k = 0; k < 4; ++k) Store<f32>(rest + 16 * nodes + 16 * i + 4 * k, k == 3 ? 1.0f : 0.0f);
      for (u32 k = 0; k < 3; ++k) Store<f32>(rest + 32 * nodes + 16 * i + 4 * k, 2.0f);
    }
    d.bindTranslations = rest;
    d.bindRotations = rest + 16 * nodes;
    d.bindScales = rest + 32 * nodes;
    // An empty list leaves the count and table unwritten, which is how the tests describe a
    // definition without animations.
    if (!animations.empty()) {
      const u32 table = AllocateMemory(12 * static_cast<u32>(animations.size()));
      for (u32 i = 0; i < animations.size(); ++i) {
        // A table entry takes 12 bytes with the source at +0 and the identifier at +8, the reverse
        // of the order in the pair.
        Store<u32>(table + 12 * i, animations[i].second);
        Store<u32>(table + 12 * i + 8, animations[i].first);
      }
      d.controllerCount = static_cast<u32>(animations.size());
      d.controllers = table;
    }
    instance_ = image_.Reserve(sizeof(RenderInstance), 16);
    RenderInstance& r = RenderInstance::At(instance_);
    r.definition = definition_;
    // A node matrix takes 64 bytes and a 2-D transform 48. Both arrays start as canaries, so
    // untouched entries can be told from rebuilt ones.
    r.localMatrices = matrices_ = Array(64 * nodes);
    r.rotationScale = transforms_2d != 0 ? Array(48 * transforms_2d) : 0u;
    r.parameterValues = image_.Reserve(16, 16);
    r.nodeStates = image_.Reserve(16, 16);
    nodes_ = nodes;
  }

  u32 Player(u32 owner) {
    const u32 player = image_.Reserve(sizeof(AnimPlayer), 16);
    // Leaves the player unbound; a test then calls Bind or writes the source field itself.
    AnimPlayer::Construct(player, owner);
    return player;
  }

  static AnimPlayer& P(u32 player) { return AnimPlayer::At(player); }

  // The matrix a record converts to.
  std::array<u32, 16> Converted(const std::array<f32, 12>& record) {
    // Expected matrices come from the real conversion, so these tests check which record reached
    // which matrix and not the conversion's arithmetic. ApplyToNodes converts through PoseToMatrix
    // instead, so its results must agree with this path bit for bit.
    const u32 at = image_.Reserve(48, 16);
    for (u32 i = 0; i < 12; ++i) Store<f32>(at + 4 * i, record[i]);
    const u32 m = image_.Reserve(64, 16);
    BuildMatricesFromQuaternions(at, m, 1);
    std::array<u32, 16> words;
    for (u32 i = 0; i < 16; ++i) words[i] = Load<u32>(m + 4 * i);
    return words;
  }
  // Has to mirror the rest pose that Model writes: node 2 gives translation (20, 21, 22), the
  // identity quaternion and scale 2.
  static std::array<f32, 12> RestRecord(u32 i) {
    const f32 f = static_cast<f32>(i);
    return {10 * f, 10 * f + 1, 10 * f + 2, 0, 0, 0, 0, 1, 2, 2, 2, 0};
  }
  void ExpectNodeMatrix(u32 node, const std::array<f32, 12>& record, const char* what) {
    const std::array<u32, 16> want = Converted(record);
    // Compares raw words and not floats, so a difference in the last bit or in the sign of a zero
    // fails too. The assertion leaves this helper at the first mismatch, while the calling test
    // carries on.
    for (u32 i = 0; i < 16; ++i) {
      ASSERT_EQ(Load<u32>(matrices_ + 64 * node + 4 * i), want[i]) << what << ": node " << node << " word " << i;
    }
  }
  void ExpectNodeUntouched(u32 node, const char* what) {
    for (u32 i = 0; i < 16; ++i) {
      ASSERT_EQ(Load<u32>(matrices_ + 64 * node + 4 * i), kCanary) << what << ": node " << node << " word " << i;
    }
  }

  ImageBuilder image_;
  u32 definition_ = 0;
  u32 instance_ = 0;
  u32 matrices_ = 0;
  u32 nodes_ = 0;
};

// Each row gives the state before the first update and the state after the last. Where two updates
// run, the expected previous position is the result of the first one.
TEST_F(AnimPlayerTest, UpdatesClampWrapAndTellTheListener) {
  struct Case {
    const char* what;
    s32 loops;
    f32 position;
    f32 speed;
    u32 updates;
    f32 want_previous;
    f32 want_position;
    f32 want_speed;
    s32 want_loops;
    u8 want_wrapped;
  };
  const s32 forever = AnimPlayer::kLoopForever;
  // Subtracting 1 from the lowest s32 in unsigned arithmetic gives 0x7FFFFFFF, which equals
  // kLoopForever.
  const s32 lowest = std::numeric_limits<s32>::min();
  const Case cases[] = {
      {"one update short of the end", 0, 7.5f, 1.0f, 1, 7.5f, 8.5f, 1.0f, 0, 0},
      {"stops on the last frame, 9.5 lying beyond 9.0", 0, 7.5f, 1.0f, 2, 8.5f, 9.0f, 0.0f, 0, 0},
      {"reaching the last frame exactly keeps the speed", 0, 8.0f, 1.0f, 1, 8.0f, 9.0f, 1.0f, 0, 0},
      {"wraps past the end with loops left", 2, 9.5f, 1.0f, 1, 9.5f, 0.5f, 1.0f, 1, 1},
      {"wraps forever without counting", forever, 9.5f, 1.0f, 1, 9.5f, 0.5f, 1.0f, forever, 1},
      {"landing exactly on the length wraps", 3, 9.0f, 1.0f, 1, 9.0f, 0.0f, 1.0f, 2, 1},
      {"the count wraps as the processor's does", lowest, 9.5f, 1.0f, 1, 9.5f, 0.5f, 1.0f, forever, 1},
      {"the flag clears on the next update", 2, 9.5f, 1.0f, 2, 0.5f, 1.5f, 1.0f, 1, 0},
      {"a negative speed is neither clamped nor wrapped", 0, 0.5f, -1.0f, 1, 0.5f, -0.5f, -1.0f, 0, 0},
  };
  // Length 10 puts the last frame at 9.0 and the wrap at 10.0.
  AnimationSourceDouble source(image_, 10, 0, 0);
  Model(1, {{kWalkId, source.address()}});
  for (const Case& c : cases) {
    // A fresh listener per case, so the number of advances can be compared with the number of
    // updates.
    AnimPlayerListenerDouble listener(image_);
    const u32 player = Player(instance_);
    ASSERT_EQ(AnimPlayer::Bind(player, kWalkId, c.loops, 1.0f, c.position), 1) << c.what;
    // Replaces the speed Bind derived from the tick step. Steps of 1.0 from halves are exact in
    // binary, so the results can be compared for equality.
    P(player).speed = c.speed;
    P(player).listener = listener.address();
    for (u32 i = 0; i < c.updates; ++i) AnimPlayer::Update(player);
    EXPECT_EQ(P(player).previousPosition, c.want_previous) << c.what;
    EXPECT_EQ(P(player).position, c.want_position) << c.what;
    EXPECT_EQ(P(player).speed, c.want_speed) << c.what;
    EXPECT_EQ(P(player).remainingLoops, c.want_loops) << c.what;
    EXPECT_EQ(P(player).wrapped, c.want_wrapped) << c.what;
    // One call per update, including those that clamp or wrap.
    ASSERT_EQ(listener.advances().size(), c.updates) << c.what;
    const AnimPlayerListenerDouble::Advance& last = listener.advances().back();
    EXPECT_EQ(last.animation, kWalkId) << c.what;
    EXPECT_EQ(last.previous, c.want_previous) << c.what;
    EXPECT_EQ(last.position, c.want_position) << c.what;
    EXPECT_EQ(last.length, 10.0f) << c.what;
  }
}

TEST_F(AnimPlayerTest, AnUnboundPlayerMovesWithoutLimitsOrListener) {
  Model(1, {});
  AnimPlayerListenerDouble listener(image_);
  const u32 player = Player(instance_);
  // Set by hand, as there is no animation to bind. With a bound source of length 10, the resulting
  // 10.5 would have been clamped to 9.0.
  P(player).position = 9.5f;
  P(player).speed = 1.0f;
  P(player).listener = listener.address();
  AnimPlayer::Update(player);
  EXPECT_EQ(P(player).position, 10.5f);
  EXPECT_EQ(P(player).wrapped, 0);
  EXPECT_TRUE(listener.advances().empty()) << "the listener hears only while a source is bound";
}

TEST_F(AnimPlayerTest, BindSetsTheSpeedFromTheKeyRateAndTheTickStep) {
  // Two sources with different lengths show that the lookup goes by identifier and does not take
  // the first entry.
  AnimationSourceDouble walk(image_, 10, 0, 0), run(image_, 20, 0, 0);
  Model(1, {{kWalkId, walk.address()}, {kWalkId + 1, run.address()}});
  // Differs from the initial 30, so the test fails if Bind uses the placeholder constant instead
  // of the stored rate.
  AnimKeyRate() = 24.0f;
  AnimPlayerListenerDouble listener(image_);
  const u32 player = Player(instance_);
  // Set beforehand so that the checks at the end can show Bind leaves the flag and the listener
  // alone.
  P(player).wrapped = 1;
  P(player).listener = listener.address();
  // Through the class table's fifth slot, as scene objects call it.
  EXPECT_EQ(GuestVirtualCall<u8>(player, AnimPlayer::kBindSlot, kWalkId + 1, 3, 1.5f, 2.25f), 1);
  const f32 step = static_cast<f32>(1.0 / 60.0);
  EXPECT_EQ(TickStepVector()[0], step) << "the initialiser's step";
  // Multiplied in the same order as in Bind, step by factor and then by the rate, because another
  // grouping could round differently. The speed comes to about 0.6 frames per update.
  const f32 product = step * 1.5f;
  EXPECT_EQ(P(player).speed, 24.0f * product);
  EXPECT_EQ(P(player).source, run.address());
  EXPECT_EQ(P(player).animationId, kWalkId + 1);
  EXPECT_EQ(P(player).remainingLoops, 3);
  EXPECT_EQ(P(player).position, 2.25f);
  EXPECT_EQ(P(player).previousPosition, 2.25f);
  EXPECT_EQ(P(player).wrapped, 1) << "the flag is not touched";
  EXPECT_EQ(P(player).listener, listener.address()) << "the listener is not touched";
  // The length of 20 comes from the second source, which confirms the binding through a call and
  // not just by the stored address.
  EXPECT_EQ(AnimPlayer::GetLength(player), 20.0f);
  EXPECT_EQ(AnimPlayer::GetListener(player), listener.address());
}

TEST_F(AnimPlayerTest, FailedBindsAnswerZero) {
  AnimationSourceDouble walk(image_, 10, 0, 0);
  Model(1, {{kWalkId, walk.address()}});
  // No owner: nothing changes.
  const u32 orphan = Player(0);
  P(orphan).position = 3.0f;
  P(orphan).speed = 1.0f;
  EXPECT_EQ(AnimPlayer::Bind(orphan, kWalkId, 0, 1.0f, 0.0f), 0);
  EXPECT_EQ(P(orphan).position, 3.0f);
  EXPECT_EQ(P(orphan).speed, 1.0f);
  // An unknown identifier on an unbound player zeroes its clock.
  const u32 unbound = Player(instance_);
  P(unbound).position = 3.0f;
  P(unbound).previousPosition = 2.0f;
  P(unbound).speed = 1.0f;
  // The start of 5.0 is passed but must not be stored; a failed Bind puts an unbound player at 0.
  EXPECT_EQ(AnimPlayer::Bind(unbound, 0xBAD, 0, 1.0f, 5.0f), 0);
  EXPECT_EQ(P(unbound).position, 0.0f);
  EXPECT_EQ(P(unbound).previousPosition, 0.0f);
  EXPECT_EQ(P(unbound).speed, 0.0f);
  EXPECT_EQ(P(unbound).source, 0u);
  // A bound player keeps its binding.
  const u32 bound = Player(instance_);
  ASSERT_EQ(AnimPlayer::Bind(bound, kWalkId, 2, 1.0f, 4.0f), 1);
  const f32 speed = P(bound).speed;
  // The loops, factor and start all differ from the successful Bind above, so a field overwritten
  // before the lookup fails would show.
  EXPECT_EQ(AnimPlayer::Bind(bound, 0xBAD, 0, 3.0f, 1.0f), 0);
  EXPECT_EQ(P(bound).source, walk.address());
  EXPECT_EQ(P(bound).animationId, kWalkId);
  EXPECT_EQ(P(bound).remainingLoops, 2);
  EXPECT_EQ(P(bound).position, 4.0f);
  EXPECT_EQ(P(bound).speed, speed);
}

// Every wanted time is for a source of length 10. In the first two rows the span is (10 + 0.5) -
// 9.5 = 1.0, so half of it on from 9.5 gives 10.0, and the loop count decides between wrapping and
// clamping.
TEST_F(AnimPlayerTest, TheSampleTimeInterpolatesWrapsAndClamps) {
  struct Case {
    const char* what;
    s32 loops;
    f32 previous;
    f32 position;
    f32 speed;
    f32 fraction;
    f32 want;
  };
  const Case cases[] = {
      {"after a wrap, 10.0 wraps to 0.0 with loops left", 2, 9.5f, 0.5f, 1.0f, 0.5f, 0.0f},
      {"after a wrap, 10.0 clamps to 9.0 without loops", 0, 9.5f, 0.5f, 1.0f, 0.5f, 9.0f},
      {"between two positions", 1, 2.0f, 3.0f, 1.0f, 0.25f, 2.25f},
      {"one fused multiply-add", 1, 1.0f, 1.7f, 1.0f, 0.9f, std::fmaf(1.7f - 1.0f, 0.9f, 1.0f)},
      {"a negative speed samples the position, not below 0", 1, 2.0f, -0.5f, -1.0f, 0.5f, 0.0f},
      {"a negative speed samples the position", 1, 5.0f, 4.0f, -1.0f, 0.5f, 4.0f},
  };
  // The fused case is one where the separate product and sum differ.
  ASSERT_NE(std::fmaf(1.7f - 1.0f, 0.9f, 1.0f), (1.7f - 1.0f) * 0.9f + 1.0f);
  AnimationSourceDouble source(image_, 10, 0, 0);
  Model(1, {{kWalkId, source.address()}});
  for (const Case& c : cases) {
    const u32 player = Player(instance_);
    ASSERT_EQ(AnimPlayer::Bind(player, kWalkId, c.loops, 1.0f, 0.0f), 1);
    // Sets the two positions an update would have left behind, so the sample time is tested apart
    // from Update.
    P(player).previousPosition = c.previous;
    P(player).position = c.position;
    P(player).speed = c.speed;
    // The source is shared by the cases, so its calls are counted from here.
    const size_t before = source.sampleAllCalls().size();
    AnimPlayer::Apply(player, c.fraction);
    ASSERT_EQ(source.sampleAllCalls().size(), before + 1) << c.what;
    EXPECT_EQ(source.sampleAllCalls().back().time, c.want) << c.what;
  }
}

TEST_F(AnimPlayerTest, ApplySamplesIntoStackBuffersAndRebuildsTheMatrices) {
  // Two node tracks for four nodes: the last two keep the rest pose.
  AnimationSourceDouble source(image_, 10, 2, 3);
  Model(4, {{kWalkId, source.address()}}, 3);
  const u32 player = Player(instance_);
  // Starting at 4.0 sets the previous position too, so the span is 0 and the sample time is 4.0.
  ASSERT_EQ(AnimPlayer::Bind(player, kWalkId, 1, 1.0f, 4.0f), 1);
  HeapStatistics before{};
  AllocatorA().GetStatistics(&before);
  // Register r1 is the guest stack pointer. It must return to this value after Apply, and the
  // sample buffers must lie below it.
  const u32 stack_top = context().r[1].u32;
  AnimPlayer::Apply(player, 0.0f);
  HeapStatistics after{};
  AllocatorA().GetStatistics(&after);
  EXPECT_EQ(after.usedBytes, before.usedBytes) << "sampling allocates nothing";
  EXPECT_EQ(context().r[1].u32, stack_top) << "the stack frame is given back";

  ASSERT_EQ(source.sampleAllCalls().size(), 1u);
  const AnimationSourceDouble::SampleAllCall& call = source.sampleAllCalls()[0];
  EXPECT_LT(call.nodeRecords, stack_top) << "node records on the guest stack";
  // A loose lower bound of 64 KiB under the stack top. The four node records and three 2-D records
  // take far less.
  EXPECT_GT(call.nodeRecords, stack_top - 0x10000);
  EXPECT_EQ(call.nodeRecords % 16, 0u);
  // Four records and not two: the buffer has room for every node of the definition, even though
  // the source writes two tracks. Placing the 2-D records straight after the tracks would overlap
  // the rest pose.
  EXPECT_GE(call.transform2dRecords, call.nodeRecords + 48 * 4) << "the 2-D records follow every node's record";
  const RenderInstance& r = RenderInstance::At(instance_);
  EXPECT_EQ(call.passA, r.parameterValues);
  EXPECT_EQ(call.passB, r.nodeStates);
  EXPECT_EQ(call.definition, definition_);
  EXPECT_EQ(call.owner, instance_);
  EXPECT_EQ(call.time, 4.0f);

  ExpectNodeMatrix(0, AnimationSourceDouble::NodeRecord(0), "sampled");
  ExpectNodeMatrix(1, AnimationSourceDouble::NodeRecord(1), "sampled");
  ExpectNodeMatrix(2, RestRecord(2), "past the tracks");
  ExpectNodeMatrix(3, RestRecord(3), "past the tracks");
  EXPECT_EQ(Load<u32>(matrices_ + 64 * 4), kCanary) << "nothing past the last node";

  // The 2-D transforms from the sampled records.
  const u32 records = image_.Reserve(20 * 3, 16);
  for (u32 k = 0; k < 3; ++k) {
    const auto words = AnimationSourceDouble::Transform2dRecord(k);
    for (u32 i = 0; i < 5; ++i) Store<f32>(records + 20 * k + 4 * i, words[i]);
  }
  const u32 want = image_.Reserve(48 * 3, 16);
  // As with the node matrices, the expected words come from the real conversion, fed with the
  // records the double writes.
  BuildRotationScaleMatrices(definition_, want, records);
  // Three transforms of 48 bytes make 36 words.
  for (u32 i = 0; i < 36; ++i) {
    EXPECT_EQ(Load<u32>(r.rotationScale + 4 * i), Load<u32>(want + 4 * i)) << "2-D word " << i;
  }
}

// Null tells the source there is nothing to write. The node matrices are rebuilt all the same,
// from records that hold the rest pose.
TEST_F(AnimPlayerTest, ZeroTrackCountsPassNullBuffers) {
  AnimationSourceDouble source(image_, 10, 0, 0);
  Model(2, {{kWalkId, source.address()}});
  const u32 player = Player(instance_);
  ASSERT_EQ(AnimPlayer::Bind(player, kWalkId, 1, 1.0f, 0.0f), 1);
  AnimPlayer::Apply(player, 0.5f);
  ASSERT_EQ(source.sampleAllCalls().size(), 1u);
  EXPECT_EQ(source.sampleAllCalls()[0].nodeRecords, 0u);
  EXPECT_EQ(source.sampleAllCalls()[0].transform2dRecords, 0u);
  ExpectNodeMatrix(0, RestRecord(0), "no tracks: the rest pose");
  ExpectNodeMatrix(1, RestRecord(1), "no tracks: the rest pose");
}

TEST_F(AnimPlayerTest, ApplyWithoutAnOwnerOrASourceDoesNothing) {
  AnimationSourceDouble source(image_, 10, 1, 0);
  Model(1, {{kWalkId, source.address()}});
  // Covers the two halves of the check in Apply: this player has an owner and no source, the next
  // one a source and no owner.
  const u32 unbound = Player(instance_);
  AnimPlayer::Apply(unbound, 0.5f);
  const u32 orphan = Player(0);
  // Written directly, because Bind refuses a player without an owner.
  P(orphan).source = source.address();
  AnimPlayer::Apply(orphan, 0.5f);
  EXPECT_TRUE(source.sampleAllCalls().empty());
  ExpectNodeUntouched(0, "no owner or no source");
}

TEST_F(AnimPlayerTest, CountsTooLargeForTheStackAreToldOnceAndNotApplied) {
  // One record past the cap of 1024, the smallest count that is refused.
  AnimationSourceDouble source(image_, 10, kAnimPlayerMaxRecords + 1, 0);
  Model(1, {{kWalkId, source.address()}});
  const u32 player = Player(instance_);
  ASSERT_EQ(AnimPlayer::Bind(player, kWalkId, 1, 1.0f, 0.0f), 1);
  // Capturing starts before the first Apply, the one expected to warn. The second call finds the
  // flag set and stays silent, but must still refuse to sample.
  orv::testing::ScopedLogCapture log;
  AnimPlayer::Apply(player, 0.0f);
  AnimPlayer::Apply(player, 0.0f);
  EXPECT_TRUE(source.sampleAllCalls().empty());
  ExpectNodeUntouched(0, "oversized counts");
  u32 told = 0;
  // Matches on the word "exceed" in the warning, so rewording that message breaks this count.
  for (const std::string& m : log.Messages()) told += m.find("exceed") != std::string::npos ? 1 : 0;
  EXPECT_EQ(told, 1u) << "told once";
  // A definition whose node count is past the cap is not applied either.
  AnimationSourceDouble small(image_, 10, 1, 0);
  Model(1, {{kWalkId, small.address()}});
  const u32 other = Player(instance_);
  ASSERT_EQ(AnimPlayer::Bind(other, kWalkId, 1, 1.0f, 0.0f), 1);
  // Raised after Model has built its arrays for one node, so the count alone is oversized. The cap
  // has to stop Apply before it relies on that number.
  Translate<RenderResource>(definition_)->nodeCount = 5000;
  AnimPlayer::Apply(other, 0.0f);
  EXPECT_TRUE(small.sampleAllCalls().empty());
}

TEST_F(AnimPlayerTest, ApplyToNodesSamplesTheListedNodesAtThePosition) {
  // 300 nodes: index 257 passes to the source as the 8-bit 1 and selects
  // matrix 257; 300 is not a node and is skipped.
  AnimationSourceDouble source(image_, 10, 0, 0);
  Model(300, {{kWalkId, source.address()}});
  const u32 player = Player(instance_);
  ASSERT_EQ(AnimPlayer::Bind(player, kWalkId, 1, 1.0f, 0.0f), 1);
  // Differs from the position, so a sample that interpolated between the two could be told from
  // one at 3.5.
  P(player).previousPosition = 2.0f;
  P(player).position = 3.5f;
  const u32 indices = image_.Reserve(16, 16);
  const u32 list[] = {2, 257, 300};
  for (u32 k = 0; k < 3; ++k) Store<u32>(indices + 4 * k, list[k]);
  AnimPlayer::ApplyToNodes(player, 3, indices);
  // Three indices are listed but two calls arrive, since 300 is not below the node count.
  ASSERT_EQ(source.sampleNodeCalls().size(), 2u);
  EXPECT_EQ(source.sampleNodeCalls()[0].node, 2u);
  EXPECT_EQ(source.sampleNodeCalls()[1].node, 1u);
  for (const auto& call : source.sampleNodeCalls()) {
    EXPECT_EQ(call.position, 3.5f) << "the current position, not interpolated";
    EXPECT_EQ(call.definition, definition_);
  }
  ExpectNodeMatrix(2, AnimationSourceDouble::SampledNodeRecord(2), "listed");
  // Matrix 257 holds the double's record for node 1, the number the source was given. Matrix 1
  // itself must stay untouched, as checked below.
  ExpectNodeMatrix(257, AnimationSourceDouble::SampledNodeRecord(1), "listed");
  ExpectNodeUntouched(0, "not listed");
  ExpectNodeUntouched(1, "not listed");
  // This address is the guard word behind the 300 matrices, where index 300 would have been
  // written.
  EXPECT_EQ(Load<u32>(matrices_ + 64 * 300), kCanary) << "index 300 lies past the nodes";
  EXPECT_TRUE(source.sampleAllCalls().empty());
}

TEST_F(AnimPlayerTest, ApplyToNodesWithoutASourceResetsToTheRestPose) {
  const u32 indices = image_.Reserve(16, 16);
  Store<u32>(indices, 1);
  // Index 9 is beyond the three nodes and must be skipped without stopping the list.
  Store<u32>(indices + 4, 9);
  AnimationSourceDouble source(image_, 10, 0, 0);
  Model(3, {{kWalkId, source.address()}});
  // Left unbound on purpose. The definition still lists an animation, which the rest pose reset
  // requires.
  const u32 player = Player(instance_);
  AnimPlayer::ApplyToNodes(player, 0, indices);
  ExpectNodeUntouched(1, "count 0");
  // Node 1 returns to translation (10, 11, 12) with scale 2, which shows that the listed index
  // picks both the rest transform and the matrix.
  AnimPlayer::ApplyToNodes(player, 2, indices);
  ExpectNodeMatrix(1, RestRecord(1), "the rest pose");
  ExpectNodeUntouched(0, "not listed");
  ExpectNodeUntouched(2, "not listed");
  EXPECT_EQ(Load<u32>(matrices_ + 64 * 3), kCanary) << "index 9 lies past the nodes";
  // A definition without animations changes nothing.
  Model(3, {});
  const u32 plain = Player(instance_);
  AnimPlayer::ApplyToNodes(plain, 2, indices);
  ExpectNodeUntouched(1, "no animations");
}

// The two queries treat the end differently: standing on 10.0 is still in range, while a step that
// reaches 10.0 is said to leave it.
TEST_F(AnimPlayerTest, RangeQueriesAndReset) {
  AnimationSourceDouble source(image_, 10, 0, 0);
  Model(1, {{kWalkId, source.address()}});
  struct Case {
    const char* what;
    bool bound;
    f32 position;
    f32 speed;
    u8 out_of_range;
    u8 will_leave;
  };
  const Case cases[] = {
      {"on the length", true, 10.0f, 0.0f, 0, 0},
      {"below zero", true, -0.5f, 0.0f, 1, 1},
      {"past the length", true, 10.5f, 0.0f, 1, 0},
      {"past the length, unbound", false, 10.5f, 0.0f, 0, 0},
      {"the next step reaches the length", true, 9.0f, 1.0f, 0, 1},
      {"the next step stays inside", true, 8.5f, 1.0f, 0, 0},
      {"backwards below zero", true, 0.5f, -1.0f, 0, 1},
      {"backwards inside", true, 1.5f, -1.0f, 0, 0},
      // Unbound, the length reads as 0.0: any forward step leaves.
      {"forwards, unbound", false, 0.5f, 1.0f, 0, 1},
  };
  for (const Case& c : cases) {
    const u32 player = Player(instance_);
    if (c.bound) {
      ASSERT_EQ(AnimPlayer::Bind(player, kWalkId, 1, 1.0f, 0.0f), 1);
    }
    // Written after Bind, which would otherwise put the position at 0 and derive its own speed.
    P(player).position = c.position;
    P(player).speed = c.speed;
    EXPECT_EQ(AnimPlayer::IsOutOfRange(player), c.out_of_range) << c.what;
    // The same query through slot 44 of the class table, so a shifted table entry shows up here.
    EXPECT_EQ(GuestVirtualCall<u8>(player, AnimPlayer::kQuerySlot), c.out_of_range) << c.what << ", by the table";
    EXPECT_EQ(AnimPlayer::WillLeaveRange(player), c.will_leave) << c.what;
  }
  const u32 player = Player(instance_);
  EXPECT_EQ(AnimPlayer::GetLength(player), 0.0f) << "no source";
  ASSERT_EQ(AnimPlayer::Bind(player, kWalkId, 4, 1.0f, 3.0f), 1);
  // Given a nonzero value so the last check can tell whether Reset clears the flag.
  P(player).wrapped = 1;
  AnimPlayer::Reset(player);
  EXPECT_EQ(P(player).position, 0.0f);
  EXPECT_EQ(P(player).previousPosition, 0.0f);
  EXPECT_EQ(P(player).speed, 0.0f);
  EXPECT_EQ(P(player).source, source.address()) << "everything else stays";
  EXPECT_EQ(P(player).remainingLoops, 4);
  EXPECT_EQ(P(player).wrapped, 1);
}

TEST_F(AnimPlayerTest, MalformedDefinitionsBeforeAGuardPageFailCleanly) {
  AnimationSourceDouble source(image_, 10, 0, 0);
  // Rest arrays that claim five nodes but hold two, right before a
  // no-access page, and an animation table that claims 100 entries there.
  std::vector<u8> short_rest(32, 0);
  // Holds 32 bytes, enough for two nodes at 16 bytes each, while the definition below claims five
  // and so needs 80.
  orv::testing::GuardedInput rest(short_rest);
  std::vector<u8> table_bytes(12, 0);
  // Room for a single 12-byte entry, and a valid one. A claim of 100 entries would need 1200
  // bytes, and Bind must refuse the table as a whole even though the wanted identifier comes
  // first.
  orv::testing::GuardedInput table(table_bytes);
  Store<u32>(table.address(), source.address());
  Store<u32>(table.address() + 8, kWalkId);

  // Builds a well-formed definition of five nodes first; the lines below then swap in the short
  // arrays.
  Model(5, {});
  RenderResource& d = *Translate<RenderResource>(definition_);
  d.bindTranslations = rest.address();
  d.bindRotations = rest.address();
  d.bindScales = rest.address();
  d.controllerCount = 100;
  d.controllers = table.address();
  const u32 player = Player(instance_);
  EXPECT_EQ(AnimPlayer::Bind(player, kWalkId, 1, 1.0f, 0.0f), 0) << "a table outside its allocation lists nothing";

  // Bound anyway: the nodes past the tracks get the identity, not the
  // unreadable rest pose; listed nodes are not reset from it either.
  P(player).source = source.address();
  AnimPlayer::Apply(player, 0.0f);
  ExpectNodeMatrix(4, {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0}, "no readable rest pose");
  // Unbinding sends ApplyToNodes down its rest pose path, which has no identity fallback.
  P(player).source = 0;
  const u32 indices = image_.Reserve(16, 16);
  Store<u32>(indices, 4);
  // Apply has just written the identity to matrix 4, so its first word is set back to the canary
  // to show whether the next call stores anything.
  Store<u32>(matrices_ + 64 * 4, kCanary);
  AnimPlayer::ApplyToNodes(player, 1, indices);
  EXPECT_EQ(Load<u32>(matrices_ + 64 * 4), kCanary);
}

}  // namespace
