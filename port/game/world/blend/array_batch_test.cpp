/*
 * Runs the three blend drivers against a fake source whose output depends on time, so that each
 * expected value can be worked out by hand. The fixture binds a host function as the source's
 * evaluation, and Counts must run before a blend because it sets the source's counts and allocates
 * the targets. Arguments are logged on each evaluation, which shows how often a driver evaluated,
 * where to and at what time. Results are read from guest memory through T and F.
 */
#include "port/game/world/blend/array_batch.h"

#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/maths/float_array_kernels.h"
#include "port/game/world/blend/record_arrays.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// What the source's evaluation received.
struct Evaluation {
  // The order matches registers r4 to r9, which the initialiser relies on; r3 holds the source and
  // is read separately.
  u32 transforms, fiveFloats, words, bytes, contextWord, context;
  f32 time;
};
std::vector<Evaluation> g_evaluations;

// The source {class table, transform count, five-float count} writes, at
// time T, transforms {(T, i, 0, 0), identity, (0, 0, 0, T)} and five-float
// records {T, T + 1, ..., T + 4}.
void Evaluate(PPCContext& ctx, u8*) {
  const u32 source = ctx.r[3].u32;
  Evaluation e{ctx.r[4].u32,
               ctx.r[5].u32,
               ctx.r[6].u32,
               ctx.r[7].u32,
               ctx.r[8].u32,
               ctx.r[9].u32,
               static_cast<f32>(ctx.f[1].f64)};
  g_evaluations.push_back(e);
  // The drivers pass no counts, so the source looks up its own in the two words after its class
  // table.
  const u32 n0 = Load<u32>(source + 4);
  const u32 n1 = Load<u32>(source + 8);
  // Null arrays are skipped, which lets a test pass a count of 0 for either kind.
  for (u32 i = 0; e.transforms != 0 && i < n0; ++i) {
    auto& t = *Translate<TransformElement>(e.transforms + i * 48);
    const f32 v[12] = {e.time, static_cast<f32>(i), 0, 0, 0, 0, 0, 1, 0, 0, 0, e.time};
    for (u32 k = 0; k < 4; ++k) {
      t.first[k] = v[k];
      t.rotation[k] = v[4 + k];
      t.third[k] = v[8 + k];
    }
  }
  for (u32 i = 0; e.fiveFloats != 0 && i < n1; ++i) {
    for (u32 k = 0; k < 5; ++k) {
      Translate<FiveFloatRecord>(e.fiveFloats + i * 20)->values[k] = e.time + static_cast<f32>(k);
    }
  }
}

class ArrayBatchTest : public orv::testing::GuestTest {
 protected:
  static constexpr f32 kReferenceTime = 1.0f;
  static constexpr f32 kFullWeight = 1.0f;

  void SetUp() override {
    GuestTest::SetUp();
    g_evaluations.clear();
    // The drivers load the reference time from guest memory at run time, so it has to be stored
    // before any additive blend.
    image_.FloatAt(kBatchReferenceTimeConstant, kReferenceTime);
    image_.FloatAt(kFullBlendWeightConstant, kFullWeight);
    const u32 table = image_.DispatchTable({0, ImageBuilder::Bind(&Evaluate, "Evaluate")});
    source_ = image_.Object(table, 12);
    context_ = image_.Reserve(40);
    Store<u32>(context_ + 36, 0xC0117E47);
  }
  // Targets start in the rest pose, so an added difference can be read off directly. The extra 16
  // bytes keep the reservation from being empty when a count is 0.
  void Counts(u32 n0, u32 n1) {
    Store<u32>(source_ + 4, n0);
    Store<u32>(source_ + 8, n1);
    targets_t_ = image_.Reserve(n0 * 48 + 16);
    targets_f_ = image_.Reserve(n1 * 20 + 16);
    FillVectorTripleRecords(targets_t_, n0);
    FillFloat5Records(targets_f_, n1);
  }
  const TransformElement& T(u32 i) const { return *Translate<TransformElement>(targets_t_ + i * 48); }
  f32 F(u32 i, u32 k) const { return Translate<FiveFloatRecord>(targets_f_ + i * 20)->values[k]; }

  ImageBuilder image_;
  u32 source_ = 0, context_ = 0, targets_t_ = 0, targets_f_ = 0;
};

TEST_F(ArrayBatchTest, OverrideEvaluatesIntoAlignedScratchAndMovesTheTargets) {
  Counts(2, 1);
  ArrayBatch::RunA(source_, context_, targets_t_, targets_f_, 2, 1, 3, 5, 4.0f, 0.5f);
  ASSERT_EQ(g_evaluations.size(), 1u);
  const Evaluation& e = g_evaluations[0];
  EXPECT_EQ(e.context, context_);
  EXPECT_EQ(e.contextWord, 0xC0117E47u) << "the context's tenth word";
  EXPECT_EQ(e.time, 4.0f);
  for (u32 a : {e.transforms, e.fiveFloats, e.words, e.bytes}) {
    EXPECT_NE(a, 0u);
    EXPECT_EQ(a % 16, 0u) << "scratch arrays are 16-byte aligned";
  }
  // Lower bounds are used because alignment may leave gaps: the 20 bytes of one five-float record
  // take 32, and three words take 16.
  EXPECT_GE(e.fiveFloats, e.transforms + 2 * 48);
  EXPECT_GE(e.words, e.fiveFloats + 20);
  EXPECT_GE(e.bytes, e.words + 12);
  // Half way from the rest pose (zeros, identity) toward the evaluation.
  EXPECT_EQ(T(0).first[0], 2.0f);
  // The second transform evaluates to 1 in this place, its own index, and half of that reaches the
  // target.
  EXPECT_EQ(T(1).first[1], 0.5f);
  EXPECT_EQ(T(1).third[3], 2.0f);
  // Both sides hold the identity rotation, so the blend must leave it as it is.
  EXPECT_EQ(T(0).rotation[3], 1.0f);
  // Five-floats: evaluation * w + target * (full - w).
  EXPECT_EQ(F(0, 0), 2.0f);
  // The last value evaluates to 4 + 4 = 8, and half of it is added to half of 0.
  EXPECT_EQ(F(0, 4), 4.0f);

  g_evaluations.clear();
  // The targets already hold the first blend's result here, so this call checks only the addresses
  // handed to the source.
  ArrayBatch::RunA(source_, context_, targets_t_, targets_f_, 2, 1, 0, 0, 4.0f, 0.5f);
  ASSERT_EQ(g_evaluations.size(), 1u);
  EXPECT_EQ(g_evaluations[0].words, 0u) << "a count of 0 leaves its array null";
  EXPECT_EQ(g_evaluations[0].bytes, 0u);
}

TEST_F(ArrayBatchTest, AdditiveAddsTheDifferenceToTheReferenceEvaluation) {
  Counts(1, 2);
  ArrayBatch::RunC(source_, context_, targets_t_, targets_f_, 1, 2, 0, 0, 3.0f, 0.5f);
  ASSERT_EQ(g_evaluations.size(), 2u);
  EXPECT_EQ(g_evaluations[1].transforms, kBatchStaticsC.transforms) << "the reference goes to the static arrays";
  EXPECT_EQ(g_evaluations[1].fiveFloats, kBatchStaticsC.fiveFloats);
  EXPECT_EQ(g_evaluations[1].words, 0u);
  EXPECT_EQ(g_evaluations[1].bytes, 0u);
  EXPECT_EQ(g_evaluations[1].time, kReferenceTime);
  EXPECT_EQ(Load<u32>(kBatchStaticsC.guard) & 1, 1u);
  // (3 - 1) * 0.5 added to the rest pose.
  EXPECT_EQ(T(0).first[0], 1.0f);
  EXPECT_EQ(T(0).third[3], 1.0f);
  EXPECT_EQ(T(0).rotation[3], 1.0f);
  for (u32 i = 0; i < 2; ++i) {
    // Every value comes out the same because the offset k cancels: (3 + k) - (1 + k) = 2, and
    // weight 0.5 makes it 1.
    for (u32 k = 0; k < 5; ++k) EXPECT_EQ(F(i, k), 1.0f) << "record " << i << " value " << k;
  }
  // The static arrays are set up once: what the source leaves in them stays.
  Store<f32>(kBatchStaticsC.transforms + 48 * 5, 9.0f);
  // Element 5 lies beyond the single transform the source writes, so only a second fill could
  // replace the 9.
  ArrayBatch::RunC(source_, context_, targets_t_, targets_f_, 1, 2, 0, 0, 3.0f, 0.5f);
  EXPECT_EQ(Load<f32>(kBatchStaticsC.transforms + 48 * 5), 9.0f);
}

TEST_F(ArrayBatchTest, AdditiveWithReferenceUsesTheCallersArraysOnlyWithFlags) {
  Counts(2, 2);
  // Reference: transforms (1, 0, 0, 0) identity; five-floats 2.
  const u32 ref_t = image_.Reserve(2 * 48);
  const u32 ref_f = image_.Reserve(2 * 20);
  FillVectorTripleRecords(ref_t, 2);
  for (u32 i = 0; i < 2; ++i) {
    Store<f32>(ref_t + i * 48, 1.0f);
    for (u32 k = 0; k < 5; ++k) Store<f32>(ref_f + i * 20 + k * 4, 2.0f);
  }
  // Four bytes hold two 16-bit flags, one for each element.
  const u32 flags = image_.Reserve(4);
  Store<u16>(flags, 1);  // element 0 flagged, element 1 not
  ArrayBatch::RunB(source_, context_, ref_t, ref_f, targets_t_, targets_f_, 2, 2, 0, 0, flags, 3.0f, 1.0f);
  ASSERT_EQ(g_evaluations.size(), 1u) << "no reference evaluation with flags";
  EXPECT_EQ(T(0).first[0], 2.0f) << "flagged transform: the difference to the reference is added";
  EXPECT_EQ(T(1).first[0], 3.0f) << "unflagged transform at full weight: the evaluation itself";
  EXPECT_EQ(F(0, 0), 3.0f) << "flagged five-floats: the evaluation, not a difference";
  EXPECT_EQ(F(1, 0), 1.0f) << "unflagged five-floats: the difference";

  g_evaluations.clear();
  // Without flags the same reference addresses are passed but unused. The targets are not reset,
  // so only the evaluation count, its destination and the guard are checked.
  ArrayBatch::RunB(source_, context_, ref_t, ref_f, targets_t_, targets_f_, 2, 2, 0, 0, 0, 3.0f, 1.0f);
  ASSERT_EQ(g_evaluations.size(), 2u);
  EXPECT_EQ(g_evaluations[1].transforms, kBatchStaticsB.transforms);
  EXPECT_EQ(Load<u32>(kBatchStaticsC.guard), 0u) << "each driver has its own statics";
}

TEST_F(ArrayBatchTest, CountsTheStaticsOrTheStackCannotHoldAreRefused) {
  Counts(1, 1);
  orv::testing::ScopedLogCapture log;
  // One count at a time goes over the limit, transforms here and five-floats in the next call, so
  // both halves of the check are covered.
  ArrayBatch::RunC(source_, context_, targets_t_, targets_f_, kBatchStaticElements + 1, 1, 0, 0, 3.0f, 0.5f);
  ArrayBatch::RunB(source_, context_, 0, 0, targets_t_, targets_f_, 1, kBatchStaticElements + 1, 0, 0, 0, 3.0f, 0.5f);
  // 0x10000000 * 48 is a multiple of 2^32, so a 32-bit size would be 0 and seem to fit.
  ArrayBatch::RunA(source_, context_, targets_t_, targets_f_, 0x10000000, 1, 0, 0, 3.0f, 0.5f);
  // In 32 bits these two sizes would also wrap to 0 once rounded up to 16.
  ArrayBatch::RunA(source_, context_, targets_t_, targets_f_, 1, 1, 0xFFFFFFFF, 0xFFFFFFFF, 3.0f, 0.5f);
  EXPECT_TRUE(g_evaluations.empty());
  // Each refused call logs once, because a driver returns at the first check that fails.
  EXPECT_EQ(log.Messages().size(), 4u);
  EXPECT_EQ(T(0).first[0], 0.0f) << "the targets are left alone";
}

}  // namespace
