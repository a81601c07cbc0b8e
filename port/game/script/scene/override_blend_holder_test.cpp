#include "port/game/script/scene/override_blend_holder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "port/game/core/maths/float_array_kernels.h"
#include "port/game/world/blend/arena_block.h"
#include "port/game/world/blend/array_batch.h"
#include "port/game/world/blend/record_arrays.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// Arguments of one whole-block evaluation in register order, r4 to r10, then the time from f1; r3
// is the source itself.
struct BlockCall {
  u32 transforms, fiveFloats, words, bytes, contextWord, context, last;
  f32 time;
};
// Global because the evaluators are plain guest functions that get no pointer to the fixture.
// SetUp empties both lists.
std::vector<BlockCall> g_block_calls;
struct ElementCall {
  u32 element, contextWord, code;
  f32 time;
};
std::vector<ElementCall> g_element_calls;
// The rotation the source evaluates to (not normalised).
f32 g_rotation[4] = {0.0f, 0.0f, 0.0f, 2.0f};

// Makes results traceable: lane 0 of first and lane 3 of third hold the time, and lane 1 of first
// holds the code, so a test can tell which evaluation reached which element.
void WriteElement(u32 address, f32 time, f32 code) {
  auto& t = *Translate<TransformElement>(address);
  const f32 first[4] = {time, code, 0, 0};
  const f32 third[4] = {0, 0, 0, time};
  for (u32 k = 0; k < 4; ++k) {
    t.first[k] = first[k];
    t.rotation[k] = g_rotation[k];
    t.third[k] = third[k];
  }
}

// Whole block: N0 transforms and N1 five-float records from source +4/+8.
void EvaluateBlock(PPCContext& ctx, u8*) {
  const BlockCall c{ctx.r[4].u32, ctx.r[5].u32, ctx.r[6].u32,  ctx.r[7].u32,
                    ctx.r[8].u32, ctx.r[9].u32, ctx.r[10].u32, static_cast<f32>(ctx.f[1].f64)};
  g_block_calls.push_back(c);
  const u32 source = ctx.r[3].u32;
  // A transform element is 48 bytes, three groups of four floats, and a five-float record is 20.
  // No code is passed for a whole block, so the element's index takes its place.
  for (u32 i = 0; i < Load<u32>(source + 4); ++i) WriteElement(c.transforms + i * 48, c.time, static_cast<f32>(i));
  for (u32 i = 0; i < Load<u32>(source + 8); ++i) {
    for (u32 k = 0; k < 5; ++k) Store<f32>(c.fiveFloats + i * 20 + k * 4, c.time + static_cast<f32>(k));
  }
}

// The code is recorded as it arrives, after the holder has cut it to its low byte.
void EvaluateOne(PPCContext& ctx, u8*) {
  const ElementCall c{ctx.r[4].u32, ctx.r[5].u32, ctx.r[6].u32, static_cast<f32>(ctx.f[1].f64)};
  g_element_calls.push_back(c);
  WriteElement(c.element, c.time, static_cast<f32>(c.code));
}

class OverrideBlendHolderTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_block_calls.clear();
    g_element_calls.clear();
    // Reset for each test, since one of them changes the shared rotation.
    g_rotation[0] = g_rotation[1] = g_rotation[2] = 0.0f;
    g_rotation[3] = 2.0f;
    image_.FloatAt(kFullBlendWeightConstant, 1.0f);
    // The holder calls the source at byte offsets 4 and 12 of its table, which are entries 1 and
    // 3.
    const u32 table = image_.DispatchTable(
        {0, ImageBuilder::Bind(&EvaluateBlock, "EvaluateBlock"), 0, ImageBuilder::Bind(&EvaluateOne, "EvaluateOne")});
    // Twelve bytes: the table address, then the transform and five-float counts that Block stores
    // at +4 and +8.
    source_ = image_.Object(table, 12);
    context_ = image_.Reserve(40);
    // The holder reads this word at +36 of the context and hands it to the source; a distinctive
    // value shows that it came through.
    Store<u32>(context_ + 36, 0xC0117E47);
    holder_ = image_.Reserve(8);
    OverrideBlendHolder::Construct(holder_);
  }
  // A laid-out block with rest-pose targets.
  void Block(u32 n0, u32 n1) {
    const u32 size = ArenaBlock::ComputeSize(n0, n1, 2, n0);
    // LayOut is given counts and a context but no address, so the arena's pointer and size have to
    // be in place before it is called.
    ArenaBlockPointer().get() = image_.Reserve(size);
    ArenaBlockSize().get() = size;
    block_ = ArenaBlock::LayOut(n0, n1, 2, n0, context_);
    FillVectorTripleRecords(ArenaBlock::GetTransforms0(block_), n0);
    FillFloat5Records(ArenaBlock::GetFiveFloats0(block_), n1);
    Store<u32>(source_ + 4, n0);
    Store<u32>(source_ + 8, n1);
  }
  // Reads block_ anew on each call, so after a second Block it refers to the new targets.
  TransformElement& T(u32 i) { return *Translate<TransformElement>(ArenaBlock::GetTransforms0(block_) + i * 48); }
  u8 Flag() { return Translate<OverrideBlendHolder>(holder_)->firstApplication; }
  u32 Codes(u32 n) {
    const u32 codes = image_.Reserve(n * 4);
    for (u32 i = 0; i < n; ++i) Store<u32>(codes + i * 4, 0xAB00 + i);  // only the low byte counts
    return codes;
  }

  ImageBuilder image_;
  u32 source_ = 0, context_ = 0, holder_ = 0, block_ = 0;
};

TEST_F(OverrideBlendHolderTest, ConstructionSetsTheTableAndTheFirstApplicationFlag) {
  const OverrideBlendHolder& h = *Translate<OverrideBlendHolder>(holder_);
  EXPECT_EQ(h.classTable, kOverrideBlendHolderClassTable);
  EXPECT_EQ(h.firstApplication, 1u);
}

TEST_F(OverrideBlendHolderTest, FirstBlockApplicationCopiesIgnoringTheWeight) {
  Block(2, 1);
  // ApplyBlock returns on a null source before it looks at the flag, so the copy is still owed to
  // the first real source.
  OverrideBlendHolder::ApplyBlock(holder_, block_, 0, 3.0f, 0.25f);
  EXPECT_EQ(Flag(), 1u) << "no source: the flag stays set";
  EXPECT_TRUE(g_block_calls.empty());

  OverrideBlendHolder::ApplyBlock(holder_, block_, source_, 3.0f, 0.25f);
  EXPECT_EQ(Flag(), 0u);
  ASSERT_EQ(g_block_calls.size(), 1u);
  const BlockCall& c = g_block_calls[0];
  const ArenaBlock& b = ArenaBlock::At(block_);
  EXPECT_EQ(c.transforms, b.transforms[0]) << "straight into the targets";
  EXPECT_EQ(c.fiveFloats, b.fiveFloats[0]);
  EXPECT_EQ(c.words, b.words[0]);
  EXPECT_EQ(c.bytes, b.bytes[0]);
  EXPECT_EQ(c.contextWord, 0xC0117E47u);
  EXPECT_EQ(c.context, context_);
  EXPECT_EQ(c.last, 0u);
  EXPECT_EQ(c.time, 3.0f);
  EXPECT_EQ(T(1).first[0], 3.0f) << "the source's value, unblended";
  EXPECT_EQ(T(1).rotation[3], 2.0f);

  // Later applications blend through the override driver.
  Block(2, 1);
  // The block was just laid out again, so its targets are back at rest, while the holder keeps the
  // flag at 0 from the call before. That is what sends the next call through the blend.
  g_block_calls.clear();
  OverrideBlendHolder::ApplyBlock(holder_, block_, source_, 4.0f, 0.25f);
  ASSERT_EQ(g_block_calls.size(), 1u);
  EXPECT_NE(g_block_calls[0].transforms, ArenaBlock::GetTransforms0(block_)) << "into scratch";
  EXPECT_EQ(T(0).first[0], 1.0f) << "a quarter of the way from 0 to 4";
  // Value 0 of the record evaluates to the time, 4, and 0 + (4 - 0) * 0.25 = 1, the same step as
  // for the transforms.
  EXPECT_EQ(Translate<FiveFloatRecord>(ArenaBlock::GetFiveFloats0(block_))->values[0], 1.0f);
}

TEST_F(OverrideBlendHolderTest, FirstTransformApplicationEvaluatesInPlace) {
  Block(3, 0);
  OverrideBlendHolder::ApplyTransforms(holder_, block_, 0, 3, Codes(3), 2.0f, 0.25f);
  EXPECT_EQ(Flag(), 1u);
  OverrideBlendHolder::ApplyTransforms(holder_, block_, source_, 3, Codes(3), 2.0f, 0.25f);
  EXPECT_EQ(Flag(), 0u);
  ASSERT_EQ(g_element_calls.size(), 3u);
  for (u32 i = 0; i < 3; ++i) {
    // The addresses are the targets themselves, 48 bytes apart, so no scratch copy is involved.
    EXPECT_EQ(g_element_calls[i].element, ArenaBlock::GetTransforms0(block_) + i * 48);
    EXPECT_EQ(g_element_calls[i].contextWord, 0xC0117E47u);
    EXPECT_EQ(g_element_calls[i].code, i) << "the code's low byte";
    EXPECT_EQ(T(i).first[1], static_cast<f32>(i));
    EXPECT_EQ(T(i).first[0], 2.0f) << "copied, not blended";
  }
  // A count of 0 still ends the first application.
  OverrideBlendHolder::Construct(holder_);
  // With a count of 0 the loop does not run and the null code list is not read, yet the flag is
  // cleared because a source was given.
  OverrideBlendHolder::ApplyTransforms(holder_, block_, source_, 0, 0, 2.0f, 0.25f);
  EXPECT_EQ(Flag(), 0u);
}

TEST_F(OverrideBlendHolderTest, BlendAtWeightOneTakesTheEvaluationNormalised) {
  Block(2, 0);
  // Clearing the flag by hand skips the copying application, so the rest-pose targets are what
  // gets blended.
  Translate<OverrideBlendHolder>(holder_)->firstApplication = 0;
  // Target rotation of element 1 on the other side: the evaluation is negated.
  T(1).rotation[3] = -1.0f;
  // For element 1 the dot product is -1 * 2 = -2, so the evaluation turns into -2. Weight 1 takes
  // it whole, and its squared length 4 gives the factor 0.5, hence -1.
  OverrideBlendHolder::ApplyTransforms(holder_, block_, source_, 2, Codes(2), 5.0f, 1.0f);
  ASSERT_EQ(g_element_calls.size(), 2u);
  EXPECT_NE(g_element_calls[0].element, ArenaBlock::GetTransforms0(block_)) << "evaluated into scratch";
  // The scratch address is rounded up to a multiple of 16 within its frame.
  EXPECT_EQ(g_element_calls[0].element % 16, 0u);
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(T(i).first[0], 5.0f);
    EXPECT_EQ(T(i).first[1], static_cast<f32>(i));
    EXPECT_EQ(T(i).third[3], 5.0f);
  }
  EXPECT_EQ(T(0).rotation[3], 1.0f) << "(0, 0, 0, 2) normalised";
  EXPECT_EQ(T(1).rotation[3], -1.0f) << "negated onto the target's side";
}

TEST_F(OverrideBlendHolderTest, BlendAtWeightZeroKeepsTheTargetsAndRenormalises) {
  Block(1, 0);
  Translate<OverrideBlendHolder>(holder_)->firstApplication = 0;
  // The source writes 0 into this lane, so a 7 that survives shows that weight 0 takes nothing
  // from the evaluation.
  T(0).first[2] = 7.0f;
  T(0).rotation[3] = 4.0f;
  OverrideBlendHolder::ApplyTransforms(holder_, block_, source_, 1, Codes(1), 5.0f, 0.0f);
  EXPECT_EQ(T(0).first[0], 0.0f);
  EXPECT_EQ(T(0).first[2], 7.0f);
  EXPECT_EQ(T(0).third[3], 0.0f);
  // Interpolation leaves 4, but normalising runs at every weight: the squared length 16 gives the
  // factor 0.25, and 4 * 0.25 = 1.
  EXPECT_EQ(T(0).rotation[3], 1.0f);
}

TEST_F(OverrideBlendHolderTest, BlendWithoutASourceLeavesTheTargets) {
  Block(1, 0);
  Translate<OverrideBlendHolder>(holder_)->firstApplication = 0;
  // A length other than 1 would be changed by the normalising step, so it reveals whether the
  // element was touched at all.
  T(0).rotation[3] = 4.0f;
  OverrideBlendHolder::ApplyTransforms(holder_, block_, 0, 1, Codes(1), 5.0f, 0.5f);
  EXPECT_EQ(T(0).rotation[3], 4.0f) << "not even renormalised";
  EXPECT_TRUE(g_element_calls.empty());
}

TEST_F(OverrideBlendHolderTest, ManyElementsBlendInChunksAlike) {
  // 150 elements need three chunks of 64, 64 and 22, which covers both full chunks and a shorter
  // last one.
  constexpr u32 kCount = 150;
  Block(kCount, 0);
  Translate<OverrideBlendHolder>(holder_)->firstApplication = 0;
  // Equal to the targets' own rotation, so blending and normalising leave exactly 1.
  g_rotation[3] = 1.0f;
  OverrideBlendHolder::ApplyTransforms(holder_, block_, source_, kCount, Codes(kCount), 8.0f, 0.5f);
  ASSERT_EQ(g_element_calls.size(), kCount);
  for (u32 i = 0; i < kCount; ++i) {
    EXPECT_EQ(T(i).first[0], 4.0f) << "element " << i;
    // Shows that codes and targets both advance with the chunk: element 64 opens the second chunk
    // and must get 64 * 0.5 = 32, where a restarted index would give 0.
    EXPECT_EQ(T(i).first[1], static_cast<f32>(i & 0xFF) * 0.5f) << "element " << i;
    EXPECT_EQ(T(i).rotation[3], 1.0f) << "element " << i;
  }
}

}  // namespace
