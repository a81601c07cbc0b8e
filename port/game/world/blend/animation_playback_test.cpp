/*
 * Checks the playback record's resets, fades, time line and position step against hand-computed
 * values, on a record that lives in emulated guest memory. The fixture writes the four float
 * constants at the addresses the header names, sets the frame step and binds two native functions
 * as guest calls: the completion and the source's loop length. The tests write fields through P(),
 * call the static methods by guest address and read the fields back. Calls of the completion
 * collect in one global list, which has to be emptied before each count.
 */
#include "port/game/world/blend/animation_playback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "port/game/core/frame_state/tick_words.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// The completion calls' arguments; the callback answers 0x5EED.
std::vector<std::array<u32, 3>> g_completions;
// The three arguments arrive in r3 to r5 and the answer leaves in r3, so the arguments are copied
// out before r3 is overwritten.
void Completion(PPCContext& ctx, u8*) {
  g_completions.push_back({ctx.r[3].u32, ctx.r[4].u32, ctx.r[5].u32});
  ctx.r[3].u64 = 0x5EED;
}

// The layer's source answers its loop length (source +4) from +8.
void LoopLength(PPCContext& ctx, u8*) { ctx.r[3].s64 = Load<s32>(ctx.r[3].u32 + 4); }

constexpr f32 kZero = 0.0f;
constexpr f32 kFull = 1.0f;
// Negative because a forward wrap shows as a fall of the result: on a loop of 10 the threshold is
// -0.5 * 10 = -5.
constexpr f32 kForwardShare = -0.5f;
constexpr f32 kHalf = 0.5f;

// Gives each test a fresh record, a bound completion that is not yet attached to the record, and a
// source object whose loop length the test still has to store.
class AnimationPlaybackTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The list is global and outlives the fixture, so calls from an earlier test would otherwise
    // be counted here.
    g_completions.clear();
    image_.FloatAt(kPlaybackZeroConstant, kZero);
    image_.FloatAt(kPlaybackFullConstant, kFull);
    image_.FloatAt(kPlaybackForwardWrapShare, kForwardShare);
    image_.FloatAt(kPlaybackBackwardWrapShare, kHalf);
    // A frame step of 1/4: a duration of 1 is four steps.
    for (auto& lane : TickStepVector()) lane = 0.25f;
    record_ = image_.Reserve(sizeof(AnimationPlayback));
    // The pattern makes untouched words recognizable: a word that a method must leave alone still
    // reads 0xABABABAB afterwards.
    tol::memory::Fill(record_, 0xAB, sizeof(AnimationPlayback));
    completion_ = ImageBuilder::Bind(&Completion, "Completion");
    // Table entries are four bytes wide, so the third one sits at +8, where the position step asks
    // for the loop length. The object's own word at +4 holds that length.
    source_ = image_.Object(image_.DispatchTable({0, 0, ImageBuilder::Bind(&LoopLength, "LoopLength")}), 8);
  }
  AnimationPlayback& P() { return AnimationPlayback::At(record_); }

  ImageBuilder image_;
  u32 record_ = 0, completion_ = 0, source_ = 0;
};

// Runs the same expectations over all three reset entries, since they must leave identical
// records.
TEST_F(AnimationPlaybackTest, ResetsWriteTheIdleRecordAndKeepTheMiddleWords) {
  for (auto reset : {&AnimationPlayback::Reset, &AnimationPlayback::ResetAlternate, &AnimationPlayback::ResetCopy}) {
    // Filled again on each pass; otherwise the second and third entries would find the first one's
    // zeros and pass without writing anything.
    tol::memory::Fill(record_, 0xAB, sizeof(AnimationPlayback));
    reset(record_);
    const AnimationPlayback& p = P();
    EXPECT_EQ(p.speed, kZero);
    for (u32 offset : {4u, 8u, 12u}) {
      EXPECT_EQ(Load<u32>(record_ + offset), 0xABABABABu) << "time, previous time and the word after them";
    }
    EXPECT_EQ(p.appliedTime, kZero);
    EXPECT_EQ(p.length, kZero);
    EXPECT_EQ(p.weight, kFull);
    EXPECT_EQ(p.fadeInRate, kZero);
    EXPECT_EQ(p.fadeOutRate, kZero);
    EXPECT_EQ(p.trackId, kPlaybackNoTrack);
    EXPECT_EQ(p.secondId, kPlaybackNoTrack);
    // Walks the words from the flags at +36 to the last callback argument at +76. The two
    // identifiers at +44 and +48 are left out because they hold kPlaybackNoTrack, not zero.
    for (u32 offset = 36; offset < 80; offset += 4) {
      if (offset != 44 && offset != 48) {
        EXPECT_EQ(Load<u32>(record_ + offset), 0u) << "word +" << offset;
      }
    }
    EXPECT_EQ(AnimationPlayback::RunCompletion(record_), 0u);
  }
  EXPECT_TRUE(g_completions.empty()) << "a reset record has no completion";
}

TEST_F(AnimationPlaybackTest, CompletionIsStoredRunOnceAskedAndCleared) {
  AnimationPlayback::Reset(record_);
  AnimationPlayback::SetCallback(record_, completion_, 1, 2, 3);
  EXPECT_EQ(AnimationPlayback::RunCompletion(record_), 0x5EEDu) << "the function's answer";
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_EQ(g_completions[0], (std::array<u32, 3>{1, 2, 3}));
  AnimationPlayback::ClearCompletion(record_);
  // Clearing covers four words: the function at +64 and its three arguments up to +79.
  for (u32 offset = 64; offset < 80; offset += 4) EXPECT_EQ(Load<u32>(record_ + offset), 0u);
  AnimationPlayback::RunCompletion(record_);
  EXPECT_EQ(g_completions.size(), 1u);
}

// The rate is frame step / duration = 0.25 / 1. Quarters are exact in binary, so the weights can
// be compared for equality.
TEST_F(AnimationPlaybackTest, FadeInClimbsAQuarterPerStepAndStopsAtFull) {
  AnimationPlayback::Reset(record_);
  AnimationPlayback::StartFadeIn(record_, 1.0f);
  EXPECT_EQ(P().weight, kZero);
  EXPECT_EQ(P().fadeInRate, 0.25f);
  for (f32 expected : {0.25f, 0.5f, 0.75f}) {
    AnimationPlayback::StepFade(record_);
    EXPECT_EQ(P().weight, expected);
    EXPECT_EQ(P().fadeInRate, 0.25f);
  }
  AnimationPlayback::StepFade(record_);
  EXPECT_EQ(P().weight, kFull) << "full on the fourth step";
  EXPECT_EQ(P().fadeInRate, kZero) << "the fade-in is over";
  // A further step with both rates at zero must leave the weight where it is.
  AnimationPlayback::StepFade(record_);
  EXPECT_EQ(P().weight, kFull);
}

// The rate scales with the starting weight, so the step count stays the same: from 0.5 the step is
// 0.125 and the weight runs 0.375, 0.25, 0.125, 0.
TEST_F(AnimationPlaybackTest, FadeOutReachesEmptyInFourStepsFromAnyWeight) {
  for (f32 start : {1.0f, 0.5f}) {
    AnimationPlayback::Reset(record_);
    P().weight = start;
    AnimationPlayback::StartFadeOut(record_, 1.0f);
    // The step is (weight / duration) * frame step, in that order.
    const f32 step = (start / 1.0f) * 0.25f;
    EXPECT_EQ(P().fadeOutRate, step);
    f32 w = start;
    for (int i = 1; i <= 3; ++i) {
      AnimationPlayback::StepFade(record_);
      // Subtracts step by step, as the fade does, so that the expected value goes through the same
      // roundings.
      w = w - step;
      EXPECT_EQ(P().weight, w) << "from " << start << ", step " << i;
      EXPECT_GT(P().weight, kZero);
    }
    AnimationPlayback::StepFade(record_);
    EXPECT_EQ(P().weight, kZero) << "from " << start << ": empty on the fourth step";
    EXPECT_EQ(P().fadeOutRate, kZero);
  }
  // The order of the product shows in rounding: weight / 3 first, then the step.
  AnimationPlayback::Reset(record_);
  P().weight = 0.7f;
  AnimationPlayback::StartFadeOut(record_, 3.0f);
  // Kept as a separate value to fix the order of the operations; multiplying 0.7 by 0.25 before
  // dividing by 3 could differ in the last bit.
  const f32 share = 0.7f / 3.0f;
  EXPECT_EQ(P().fadeOutRate, share * 0.25f);
}

TEST_F(AnimationPlaybackTest, ZeroDurationAndFadeOutOverAFadeIn) {
  AnimationPlayback::Reset(record_);
  AnimationPlayback::StartFadeIn(record_, 0.0f);
  // The field is a big-endian wrapper, so it is converted to a plain float before std::isinf sees
  // it. The infinity comes from 0.25 / 0.
  EXPECT_TRUE(std::isinf(static_cast<f32>(P().fadeInRate)));
  AnimationPlayback::StepFade(record_);
  EXPECT_EQ(P().weight, kFull) << "an infinite step completes at once";
  EXPECT_EQ(P().fadeInRate, kZero);

  // Starting the fade-in again drops the full weight back to empty, and two quarter steps then
  // bring it to 0.5.
  AnimationPlayback::StartFadeIn(record_, 1.0f);
  AnimationPlayback::StepFade(record_);
  AnimationPlayback::StepFade(record_);
  ASSERT_EQ(P().weight, 0.5f);
  AnimationPlayback::StartFadeOut(record_, 1.0f);
  EXPECT_EQ(P().fadeInRate, kZero) << "the fade-out stops the fade-in";
  AnimationPlayback::StepFade(record_);
  EXPECT_EQ(P().weight, 0.375f) << "0.5 - 0.5 * 0.25";
}

// From 0.5 with both rates at 0.25, applying both would leave 0.5 and the fade-out alone would
// give 0.25; only the fade-in acting alone gives 0.75.
TEST_F(AnimationPlaybackTest, FadeInGoesFirstWhileBothRatesRun) {
  AnimationPlayback::Reset(record_);
  P().weight = 0.5f;
  P().fadeInRate = 0.25f;
  P().fadeOutRate = 0.25f;
  AnimationPlayback::StepFade(record_);
  EXPECT_EQ(P().weight, 0.75f);
}

// A playback of length 10 from the given time; a frame step of 1/4 and the
// time scale advance 7.5 units per frame at speed 1.
struct TimeRow {
  const char* name;
  f32 speed, time, length;
  u32 loops;
  // After each advance: time, loops, speed and the ended flag.
  struct After {
    f32 time;
    u32 loops;
    f32 speed;
    bool ended;
  };
  // One entry per call of AdvanceTime, so its length also sets how many frames the row runs.
  std::vector<After> after;
  // The total over the whole row, not per advance.
  size_t completions;
};

// Forward wraps take the remainder: at speed 2, 5 + 15 = 20 becomes 0, not 10. Backward wraps add
// one length only: -8 - 15 = -23 becomes -13. Landing exactly on the length counts as the end, as
// 2.5 + 7.5 = 10 shows. An ended playback has speed 0, so later advances hold its time and the
// completion does not run twice.
TEST_F(AnimationPlaybackTest, AdvanceTimeTable) {
  static_assert(kPlaybackTimeScale == 30.0f, "the rows count 7.5 units per frame at speed 1");
  constexpr u32 kEndless = kPlaybackEndlessLoops;
  const std::vector<TimeRow> rows = {
      {"forward once: stops at the end, then nothing changes",
       1,
       0,
       10,
       0,
       {{7.5f, 0, 1, false}, {10, 0, 0, true}, {10, 0, 0, true}, {10, 0, 0, true}},
       1},
      {"forward loops 2: two wraps, then the end",
       1,
       0,
       10,
       2,
       {{7.5f, 2, 1, false}, {5, 1, 1, false}, {2.5f, 0, 1, false}, {10, 0, 0, true}},
       1},
      {"endless loops never count down",
       2,
       0,
       10,
       kEndless,
       {{5, kEndless, 2, false}, {0, kEndless, 2, false}, {5, kEndless, 2, false}},
       0},
      {"backward once keeps its negative time, no completion",
       -1,
       10,
       10,
       0,
       {{2.5f, 0, -1, false}, {-5, 0, 0, true}, {-5, 0, 0, true}},
       0},
      {"backward loops with a step longer than the length",
       -2,
       2,
       10,
       3,
       {{-3, 2, -2, false}, {-8, 1, -2, false}, {-13, 0, -2, false}, {-28, 0, 0, true}},
       0},
      {"looping over a zero length wraps to zero", 1, 0, 0, 3, {{0, 2, 1, false}, {0, 1, 1, false}}, 0},
      {"looping over a negative length wraps to zero", 1, 0, -1, 1, {{0, 0, 1, false}}, 0},
      {"once over a zero length ends at once", 1, 0, 0, 0, {{0, 0, 0, true}}, 1},
      {"speed zero holds", 0, 3, 10, 0, {{3, 0, 0, false}, {3, 0, 0, false}}, 0},
  };
  for (const TimeRow& row : rows) {
    g_completions.clear();
    AnimationPlayback::Reset(record_);
    // Set after the reset, which clears the callback, and set for the rows that expect no call
    // too, so that an unwanted call would be counted.
    AnimationPlayback::SetCallback(record_, completion_, 7, 8, 9);
    P().speed = row.speed;
    P().time = row.time;
    P().length = row.length;
    P().loops = row.loops;
    f32 before = row.time;
    for (size_t i = 0; i < row.after.size(); ++i) {
      AnimationPlayback::AdvanceTime(record_);
      const TimeRow::After& a = row.after[i];
      EXPECT_EQ(f32{P().previousTime}, before) << row.name << ", advance " << i + 1;
      EXPECT_EQ(f32{P().time}, a.time) << row.name << ", advance " << i + 1;
      EXPECT_EQ(u32{P().loops}, a.loops) << row.name << ", advance " << i + 1;
      EXPECT_EQ(f32{P().speed}, a.speed) << row.name << ", advance " << i + 1;
      EXPECT_EQ((P().flags & kPlaybackEndedFlag) != 0, a.ended) << row.name << ", advance " << i + 1;
      // The time after this advance is what previousTime must hold after the next one, also once
      // the playback has stopped.
      before = P().time;
    }
    EXPECT_EQ(g_completions.size(), row.completions) << row.name;
    if (!g_completions.empty()) {
      EXPECT_EQ(g_completions[0], (std::array<u32, 3>{7, 8, 9})) << row.name;
    }
  }
}

// Speed 4 would advance 30 units, so the time is cut back to the length of 10.
TEST_F(AnimationPlaybackTest, AnEndWithoutACallbackOnlyStops) {
  AnimationPlayback::Reset(record_);
  P().speed = 4.0f;
  P().length = 10.0f;
  P().time = 0.0f;
  P().flags = 0x1;
  AnimationPlayback::AdvanceTime(record_);
  EXPECT_EQ(f32{P().time}, 10.0f);
  EXPECT_EQ(u32{P().flags}, 0x3u) << "the end bit joins the other flags";
  EXPECT_TRUE(g_completions.empty());
}

// One step of the position on a loop of length 10.
struct PositionRow {
  const char* name;
  // These go into speed, time and previousTime; the factor is passed by guest address.
  f32 direction, target, position, factor;
  u32 loops;
  f32 previousResult;  // +0x0C before the step
  f32 expected;
  bool callback;
};

// The forward wrap aims at 2 + 10 = 12: half of the way from 8 gives 10, which reduces to 0. The
// backward wrap aims at 8 - 10 = -2: three quarters of the way from 2 gives -1, and adding 10
// gives 9. Without loops, a backward target below zero answers 0 at once, although a quarter of
// the way from 8 to -1 would be 5.75. Calls need a jump beyond 5: 9 to 2 calls, 8 to 4 does not.
TEST_F(AnimationPlaybackTest, AdvancePositionTable) {
  const f32 n = 10.0f;
  const std::vector<PositionRow> rows = {
      // Forward, position not past the target: part of the way.
      {"forward half way", 1, 6, 2, 0.5f, 0, 0, 4, false},
      {"forward factor 0 holds", 1, 6, 2, 0, 0, 0, 2, false},
      {"forward factor 1 lands on the target", 1, 6, 2, 1, 0, 0, 6, false},
      // Forward without looping stops at n - K.
      {"forward clamp at n - K", 1, 12, 8, 1, 0, 0, n - kFull, false},
      {"forward looping passes n - K", 1, 12, 8, 1, 1, 0, 12, false},
      // Forward, past the target: the way round the loop, reduced modulo n.
      {"forward wraps", 1, 2, 8, 0.5f, 0, 0, std::fmod(std::fmaf((2 + n) - 8, 0.5f, 8), n), false},
      {"forward wrap factor 0 is fmod(p, n)", 1, 2, 8, 0, 0, 0, 8, false},
      {"forward wrap factor 1", 1, 2, 8, 1, 0, 0, 2, false},
      // The callback when the position jumps back by more than -c * n.
      {"forward jump back calls", 1, 2, 8, 1, 0, 9, 2, true},
      {"forward small step back does not", 1, 6, 2, 0.5f, 0, 8, 4, false},
      // Backward, target ahead: the way round backward, plus n below zero.
      {"backward wraps", -1, 8, 2, 0.75f, 0, 9.5f, std::fmaf((8 - n) - 2, 0.75f, 2) + n, false},
      {"backward wrap factor 1", -1, 8, 2, 1, 0, 8.5f, 8, false},
      {"backward part of the way", -1, 2, 8, 0.5f, 0, 6, 5, false},
      {"backward target below zero clamps", -1, -1, 8, 0.25f, 0, 0, 0, false},
      {"backward looping target below zero", -1, -2, 8, 0.5f, 1, 0, 3, false},
      // The callback when the position jumps ahead by more than h * n.
      {"backward jump ahead calls", -1, 8, 2, 1, 0, 1, 8, true},
      {"backward small step does not", -1, 2, 8, 0.5f, 0, 6, 5, false},
      // No direction: held.
      {"held", 0, 6, 2, 0.5f, 0, 9, 2, false},
      {"NaN direction held", std::nanf(""), 6, 2, 0.5f, 0, 9, 2, false},
  };
  const u32 factor = image_.Reserve(4);
  // The source answers a signed integer, which must match the n used in the rows.
  Store<s32>(source_ + 4, 10);
  for (const PositionRow& row : rows) {
    g_completions.clear();
    AnimationPlayback::Reset(record_);
    AnimationPlayback& p = P();
    p.speed = row.direction;
    p.time = row.target;
    p.previousTime = row.position;
    // The completion is decided by comparing the new result with this older one, so it is seeded
    // per row.
    p.word0C = row.previousResult;
    p.loops = row.loops;
    p.trackResource = source_;
    AnimationPlayback::SetCallback(record_, completion_, 7, 8, 9);
    Store<f32>(factor, row.factor);
    const f32 r = AnimationPlayback::AdvancePosition(record_, factor);
    EXPECT_EQ(r, row.expected) << row.name;
    EXPECT_EQ(P().word0C, row.expected) << row.name << ": the result is stored";
    EXPECT_EQ(P().previousTime, row.position) << row.name << ": the position is only read";
    EXPECT_EQ(g_completions.size(), row.callback ? 1u : 0u) << row.name;
    if (row.callback && !g_completions.empty()) {
      EXPECT_EQ(g_completions[0], (std::array<u32, 3>{7, 8, 9})) << row.name;
    }
  }
}

// A length of zero or less leaves no loop to move on. With factor 1 a step would land on the
// target 2, so an answer of 8 proves that the position was held.
TEST_F(AnimationPlaybackTest, AdvancePositionHoldsWithoutASourceOrALoop) {
  const u32 factor = image_.Floats({1.0f});
  for (s32 length : {0, -4}) {
    AnimationPlayback::Reset(record_);
    P().speed = 1.0f;
    P().time = 2.0f;
    P().previousTime = 8.0f;
    P().trackResource = source_;
    // Bound with zero arguments so that a call during a held step would show in the final check.
    AnimationPlayback::SetCallback(record_, completion_, 0, 0, 0);
    Store<s32>(source_ + 4, length);
    EXPECT_EQ(AnimationPlayback::AdvancePosition(record_, factor), 8.0f) << "length " << length;
  }
  // The reset also zeroes trackResource, which is what leaves this second case without a source.
  AnimationPlayback::Reset(record_);
  P().speed = -1.0f;
  P().previousTime = 3.0f;
  EXPECT_EQ(AnimationPlayback::AdvancePosition(record_, factor), 3.0f) << "no source";
  EXPECT_TRUE(g_completions.empty());
}

}  // namespace
