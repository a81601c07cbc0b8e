/*
 * Checks the size, layout, accessors and forwarding of a guest memory block, then the two additive
 * blends that use it as their target. A source object in guest memory dispatches to a host
 * function, which writes values that depend on time and logs its arguments. Tests point the arena
 * globals at a marked block, lay it out, and only then read its header or blend into it. The
 * argument logs are shared by the whole file, so set-up empties them before a test starts.
 */
#include "port/game/world/blend/arena_block.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "port/game/core/maths/float_array_kernels.h"
#include "port/game/world/blend/array_batch.h"
#include "port/game/world/blend/record_arrays.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::ImageBuilder;

// What the recording source's whole-block evaluation (+4) received.
struct Evaluation {
  // The fields follow registers r3 to r9 in order, because the brace initialiser that fills them
  // goes by position.
  u32 source, transforms, fiveFloats, words, bytes, contextWord, context;
  f32 time;
};
std::vector<Evaluation> g_evaluations;

// At time T: transforms {(T, i, 0, 0), identity, (0, 0, 0, T)}, five-float
// records {T, T + 1, ..., T + 4}. Counts at source +4 and +8.
void EvaluateBlock(PPCContext& ctx, u8*) {
  const Evaluation e{ctx.r[3].u32, ctx.r[4].u32, ctx.r[5].u32, ctx.r[6].u32,
                     ctx.r[7].u32, ctx.r[8].u32, ctx.r[9].u32, static_cast<f32>(ctx.f[1].f64)};
  g_evaluations.push_back(e);
  // The counts come from the source object and not from the call, so a test must keep them within
  // the arrays that the block's counts make the driver reserve.
  const u32 n0 = Load<u32>(e.source + 4);
  const u32 n1 = Load<u32>(e.source + 8);
  // A null array address skips the loop, as a driver passes 0 for an array whose count is 0.
  for (u32 i = 0; e.transforms != 0 && i < n0; ++i) {
    auto& t = *Translate<TransformElement>(e.transforms + i * 48);
    // Time lands in the first and the last of the twelve floats, so a check of first[0] and
    // third[3] covers both outer vectors, while the rotation stays the identity.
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

// What the masked apply's target (+4) received; it answers 0x600D.
std::vector<std::array<u32, 6>> g_masked;
void MaskedTarget(PPCContext& ctx, u8*) {
  g_masked.push_back({ctx.r[3].u32, ctx.r[4].u32, ctx.r[5].u32, ctx.r[6].u32, ctx.r[7].u32, ctx.r[8].u32});
  // The result goes back in r3, the register that also carried the first argument, so the
  // arguments have to be recorded first.
  ctx.r[3].u64 = 0x600D;
}

class ArenaBlockTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_evaluations.clear();
    g_masked.clear();
    image_.FloatAt(kBatchReferenceTimeConstant, 1.0f);
    image_.FloatAt(kFullBlendWeightConstant, 1.0f);
    // The evaluator sits at byte offset 4 of the table, which is the slot the drivers call; the
    // entry at offset 0 is left 0.
    const u32 table = image_.DispatchTable({0, ImageBuilder::Bind(&EvaluateBlock, "EvaluateBlock")});
    // Twelve bytes hold the table address and the two counts at +4 and +8.
    source_ = image_.Object(table, 12);
    context_ = image_.Reserve(40);
    // Offset 36 is the tenth word of the 40-byte context. The drivers load it and pass it beside
    // the context address, so a distinct value shows that the right word was read.
    Store<u32>(context_ + 36, 0xC0117E47);
  }
  // A block of `size` bytes at the arena pointer, filled with 0xCD.
  u32 Arena(u32 size) {
    const u32 block = image_.Reserve(size + 16);
    // The 0xCD pattern lets a test tell bytes that a layout or a blend wrote from bytes it left
    // alone.
    tol::memory::Fill(block, 0xCD, size + 16);
    ArenaBlockPointer().get() = block;
    // LayOut takes its block and its limit from these two globals, so both must be set before it
    // is called.
    ArenaBlockSize().get() = size;
    return block;
  }
  void SourceCounts(u32 n0, u32 n1) {
    Store<u32>(source_ + 4, n0);
    Store<u32>(source_ + 8, n1);
  }

  ImageBuilder image_;
  u32 source_ = 0, context_ = 0;
};

// The rows isolate one count at a time. They give 80 + 146 * n0 + 60 * n1 + 8 * n2 + 2 * n3, where
// 146 is three 48-byte transforms plus a two-byte flag.
TEST_F(ArenaBlockTest, ComputeSizeCountsTheHeaderAndEveryArray) {
  struct Row {
    u32 n0, n1, n2, n3, size;
  };
  for (const Row& r : std::vector<Row>{{0, 0, 0, 0, 80},     // the header alone
                                       {2, 1, 0, 2, 436},    // 80 + 292 + 60 + 4
                                       {1, 0, 0, 0, 226},    // three transforms and a flag
                                       {0, 1, 0, 0, 140},    // three five-float records
                                       {0, 0, 1, 0, 88},     // two words
                                       {0, 0, 0, 1, 82}}) {  // two bytes
    EXPECT_EQ(ArenaBlock::ComputeSize(r.n0, r.n1, r.n2, r.n3), r.size)
        << r.n0 << "/" << r.n1 << "/" << r.n2 << "/" << r.n3;
  }
  // The product is over nine times the 32-bit range, so the sum is right only if it is formed in
  // 64 bits.
  EXPECT_EQ(ArenaBlock::ComputeSizeWide(0x10000000, 0, 0, 0), 80 + u64{146} * 0x10000000);
}

TEST_F(ArenaBlockTest, LayOutCarvesTheArraysInOrder) {
  // The block is exactly as large as the layout needs: the second byte array starts at 434 and its
  // two bytes end at 436.
  const u32 b = Arena(436);
  ASSERT_EQ(ArenaBlock::LayOut(2, 1, 0, 2, context_), b);
  const ArenaBlock& h = ArenaBlock::At(b);
  EXPECT_EQ(h.transformCount, 2u);
  EXPECT_EQ(h.fiveFloatCount, 1u);
  EXPECT_EQ(h.wordCount, 0u);
  EXPECT_EQ(h.byteCount, 2u);
  EXPECT_EQ(h.context, context_);
  EXPECT_EQ(h.attached, 0u);
  EXPECT_EQ(h.transforms[0], b + 80);
  // Two 48-byte transforms take 96 bytes, so the three arrays start at 80, 176 and 272, and the
  // five-float arrays follow at 368.
  EXPECT_EQ(h.transforms[1], b + 176);
  EXPECT_EQ(h.transforms[2], b + 272);
  EXPECT_EQ(h.fiveFloats[0], b + 368);
  EXPECT_EQ(h.fiveFloats[1], b + 388);
  EXPECT_EQ(h.fiveFloats[2], b + 408);
  EXPECT_EQ(h.words[0], 0u) << "no word arrays without words";
  EXPECT_EQ(h.words[1], 0u);
  EXPECT_EQ(h.flags, b + 428) << "the flags follow the five-float arrays directly";
  // Two transforms have a two-byte flag each, so one 32-bit load covers the whole flag array.
  EXPECT_EQ(Load<u32>(b + 428), 0u) << "the four flag bytes are cleared";
  EXPECT_EQ(h.bytes[0], b + 432);
  EXPECT_EQ(h.bytes[1], b + 434);
  EXPECT_EQ(h.marker, 0u);
  EXPECT_EQ(h.flagsEnabled, 0u);
  EXPECT_EQ(Load<u8>(b + 432), 0xCDu) << "the byte arrays are not cleared";

  // With words and without bytes.
  ASSERT_EQ(ArenaBlock::LayOut(1, 1, 3, 0, context_), b);
  EXPECT_EQ(h.words[0], b + 80 + 144 + 60);
  // Three words take 12 bytes in each of the two arrays, which puts the flags 24 bytes after the
  // first. This layout needs 310 bytes and reuses the same block.
  EXPECT_EQ(h.words[1], b + 80 + 144 + 60 + 12);
  EXPECT_EQ(h.flags, b + 80 + 144 + 60 + 24);
  EXPECT_EQ(h.bytes[0], 0u);
  EXPECT_EQ(h.bytes[1], 0u);
}

TEST_F(ArenaBlockTest, LayOutWithoutABlockOrRoomWritesNothing) {
  // The null block is tried before the log capture starts, so the message count below covers just
  // the two layouts that do not fit.
  ArenaBlockPointer().get() = 0;
  EXPECT_EQ(ArenaBlock::LayOut(2, 1, 0, 2, context_), 0u);

  const u32 b = Arena(435);
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(ArenaBlock::LayOut(2, 1, 0, 2, context_), 0u) << "436 bytes do not fit a block of 435";
  // Counts whose 32-bit total would wrap round to a small size.
  EXPECT_EQ(ArenaBlock::LayOut(0x80000000u, 0, 0, 0x80000000u, context_), 0u);
  EXPECT_EQ(Load<u32>(b), 0xCDCDCDCDu) << "the header is untouched";
  EXPECT_EQ(log.Messages().size(), 2u);
}

TEST_F(ArenaBlockTest, AccessorsAndFlagsFollowTheHeader) {
  const u32 b = Arena(436);
  ArenaBlock::LayOut(2, 1, 0, 2, context_);
  EXPECT_EQ(ArenaBlock::GetTransforms0(b), b + 80);
  EXPECT_EQ(ArenaBlock::GetTransforms2(b), b + 272);
  EXPECT_EQ(ArenaBlock::GetFiveFloats0(b), b + 368);
  EXPECT_EQ(ArenaBlock::GetFiveFloats2(b), b + 408);
  EXPECT_EQ(ArenaBlock::GetFiveFloatCount(b), 1u);
  EXPECT_EQ(ArenaBlock::GetTransformCount(b), 2u);
  EXPECT_EQ(ArenaBlock::GetContext(b), context_);
  EXPECT_EQ(ArenaBlock::GetFlags(b), 0u) << "flags are off after a layout";
  ArenaBlock::SetMarker(b);
  EXPECT_EQ(ArenaBlock::GetMarker(b), 1u);
  // Enabling makes GetFlags answer the array's address instead of 0; the array itself has been in
  // place since the layout.
  ArenaBlock::EnableFlags(b);
  EXPECT_EQ(ArenaBlock::GetFlags(b), b + 428);
  // The marker and the enabled byte are both set at this point, so the zeros that follow can only
  // come from the new layout.
  ArenaBlock::LayOut(2, 1, 0, 2, context_);
  EXPECT_EQ(ArenaBlock::GetFlags(b), 0u) << "a new layout clears the flags-enabled byte";
  EXPECT_EQ(ArenaBlock::GetMarker(b), 0u);

  // The masked apply enables the flags and hands them to the target.
  const u32 target = image_.Object(image_.DispatchTable({0, ImageBuilder::Bind(&MaskedTarget, "MaskedTarget")}), 8);
  // Flags are off again after the layout above, so a non-zero GetFlags afterwards shows that the
  // masked apply itself turned them on.
  EXPECT_EQ(ArenaBlock::ApplyMasked(b, target, 0xA11), 0x600Du) << "the target's answer";
  EXPECT_EQ(ArenaBlock::GetFlags(b), b + 428);
  ASSERT_EQ(g_masked.size(), 1u);
  EXPECT_EQ(g_masked[0], (std::array<u32, 6>{target, context_, 0xA11, 2, b + 428, 1}))
      << "target, source, argument, N0, the flag array, 1";

  // The four counts all differ, so a swapped pair would show. The earlier layout had left b + 80
  // in transforms[0], so reading 0 shows that the array addresses are reset too.
  ArenaBlock::InitHeader(b, 7, 6, 5, 4, 3);
  EXPECT_EQ(ArenaBlock::GetTransformCount(b), 7u);
  EXPECT_EQ(ArenaBlock::At(b).byteCount, 4u);
  EXPECT_EQ(ArenaBlock::At(b).transforms[0], 0u) << "the header alone lays out nothing";
  EXPECT_EQ(ArenaBlock::At(b).flagsEnabled, 0u);
}

TEST_F(ArenaBlockTest, ForwardingReachesTheAttachedObjectOnly) {
  const u32 b = Arena(436);
  ArenaBlock::LayOut(2, 1, 0, 2, context_);
  orv::testing::RecordingClass attached(image_);
  const u32 object = image_.Object(attached.table(), 8);
  // Both forwards run once with nothing attached and must return without a call, so a block can be
  // used straight after its layout.
  ArenaBlock::ForwardToAttached4(b, 0x1234, 1.5, 2.5, 3.5, 4.5);
  ArenaBlock::ForwardToAttached8(b, 0x1234, 1.5f, 2.5f, 7, 8);
  EXPECT_TRUE(attached.calls().empty()) << "nothing is attached after a layout";

  ArenaBlock::SetAttached(b, object);
  ArenaBlock::ForwardToAttached4(b, 0x1234, 1.5, 2.5, 3.5, 4.5);
  ArenaBlock::ForwardToAttached8(b, 0x5678, 5.5f, 6.5f, 7, 8);
  ASSERT_EQ(attached.calls().size(), 2u);
  const auto& c4 = attached.calls()[0];
  // Slots are byte offsets into the class table, so 4 and 8 are its second and third entries.
  EXPECT_EQ(c4.slot, 4u);
  EXPECT_EQ(c4.object, object);
  // The block passes itself as the first argument after the object, ahead of the caller's value.
  EXPECT_EQ(c4.r[0], b);
  EXPECT_EQ(c4.r[1], 0x1234u);
  EXPECT_EQ(c4.f[0], 1.5);
  EXPECT_EQ(c4.f[3], 4.5) << "the float arguments pass through";
  const auto& c8 = attached.calls()[1];
  EXPECT_EQ(c8.slot, 8u);
  EXPECT_EQ(c8.r[1], 0x5678u);
  EXPECT_EQ(c8.f[0], 5.5);
  EXPECT_EQ(c8.f[1], 6.5);
  // The two floats travel in float registers and take no integer position, so 7 and 8 follow the
  // caller's value directly.
  EXPECT_EQ(c8.r[2], 7u);
  EXPECT_EQ(c8.r[3], 8u);
}

TEST_F(ArenaBlockTest, AdditiveBlendRunsOnTheFirstArraysAgainstTheStaticReference) {
  const u32 b = Arena(ArenaBlock::ComputeSize(2, 1, 3, 2));
  ArenaBlock::LayOut(2, 1, 3, 2, context_);
  const ArenaBlock& h = ArenaBlock::At(b);
  // The block still holds the 0xCD pattern here. The blend adds to what the targets contain, so
  // they need the rest pose first.
  FillVectorTripleRecords(h.transforms[0], 2);
  FillFloat5Records(h.fiveFloats[0], 1);
  SourceCounts(2, 1);
  // The guard has to start clear, or finding its bit set after the blend would prove nothing.
  ASSERT_EQ(Load<u32>(kBatchStaticsC.guard), 0u);
  ApplyAdditiveBlend(0, b, source_, 3.0f, 0.5f);
  ASSERT_EQ(g_evaluations.size(), 2u);
  EXPECT_EQ(g_evaluations[0].contextWord, 0xC0117E47u);
  EXPECT_EQ(g_evaluations[0].context, context_);
  EXPECT_NE(g_evaluations[0].words, 0u) << "N2 scratch words";
  EXPECT_NE(g_evaluations[0].bytes, 0u) << "N0 scratch bytes";
  // The first evaluation fills the scratch arrays at time 3 and the second fills the static arrays
  // at the reference time, 1.
  EXPECT_EQ(g_evaluations[1].transforms, kBatchStaticsC.transforms);
  EXPECT_EQ(Load<u32>(kBatchStaticsC.guard) & 1, 1u) << "the statics were set up once";
  // (3 - 1) * 0.5 added to the rest pose of the first arrays only.
  const auto& t0 = *Translate<TransformElement>(h.transforms[0]);
  EXPECT_EQ(t0.first[0], 1.0f);
  EXPECT_EQ(t0.third[3], 1.0f);
  // The evaluation gives 3 + 2 and the reference 1 + 2 for this value. The offset cancels and half
  // of the difference of 2 is added to 0.
  EXPECT_EQ(Translate<FiveFloatRecord>(h.fiveFloats[0])->values[2], 1.0f);
  EXPECT_EQ(Load<u32>(h.transforms[1]), 0xCDCDCDCDu) << "the second transform array is not a target";
}

TEST_F(ArenaBlockTest, AdditiveBlendWithReferencePassesTheFlagsOnlyWhileEnabled) {
  const u32 b = Arena(ArenaBlock::ComputeSize(2, 2, 0, 2));
  ArenaBlock::LayOut(2, 2, 0, 2, context_);
  const ArenaBlock& h = ArenaBlock::At(b);
  FillVectorTripleRecords(h.transforms[0], 2);
  FillFloat5Records(h.fiveFloats[0], 2);
  SourceCounts(2, 2);
  // The holder's reference: transforms (1, 0, 0, 0) identity; five-floats 2.
  const u32 ref_t = image_.Reserve(2 * 48);
  const u32 ref_f = image_.Reserve(2 * 20);
  FillVectorTripleRecords(ref_t, 2);
  for (u32 i = 0; i < 2; ++i) {
    Store<f32>(ref_t + i * 48, 1.0f);
    for (u32 k = 0; k < 5; ++k) Store<f32>(ref_f + i * 20 + k * 4, 2.0f);
  }
  // The reference arrays are found at +4 and +8 of the holder.
  const u32 holder = image_.Words({0, ref_t, ref_f});

  // Flags off: the driver's own reference at the reference time.
  ApplyAdditiveBlendWithReference(holder, b, source_, 3.0f, 1.0f);
  ASSERT_EQ(g_evaluations.size(), 2u);
  EXPECT_EQ(g_evaluations[1].transforms, kBatchStaticsB.transforms);
  EXPECT_EQ(Load<u32>(kBatchStaticsB.guard) & 1, 1u);
  EXPECT_EQ(Translate<TransformElement>(h.transforms[0])->first[0], 2.0f) << "0 + (3 - 1)";

  // Flags on: element 0 flagged, element 1 not; the holder's arrays.
  FillVectorTripleRecords(h.transforms[0], 2);
  FillFloat5Records(h.fiveFloats[0], 2);
  ArenaBlock::EnableFlags(b);
  // Flags are 16-bit values, one to an element. This sets element 0, and element 1 keeps the 0
  // that the layout wrote.
  Store<u16>(h.flags, 1);
  g_evaluations.clear();
  ApplyAdditiveBlendWithReference(holder, b, source_, 3.0f, 1.0f);
  ASSERT_EQ(g_evaluations.size(), 1u) << "no reference evaluation with flags";
  EXPECT_EQ(Translate<TransformElement>(h.transforms[0])->first[0], 2.0f) << "flagged: 3 - 1 added";
  EXPECT_EQ(Translate<TransformElement>(h.transforms[0] + 48)->first[0], 3.0f) << "unflagged: the evaluation";
  EXPECT_EQ(Translate<FiveFloatRecord>(h.fiveFloats[0])->values[0], 3.0f) << "flagged five-floats: no difference";
  // A flag works the other way round for five-floats: a set flag keeps the evaluation and a clear
  // one subtracts the reference.
  EXPECT_EQ(Translate<FiveFloatRecord>(h.fiveFloats[0] + 20)->values[0], 1.0f) << "unflagged: 3 - 2";
}

TEST_F(ArenaBlockTest, EntryPointsLeaveRefusedCountsToTheDrivers) {
  // A header claiming more elements than the static arrays hold.
  const u32 b = Arena(ArenaBlock::ComputeSize(kBatchStaticElements + 1, 1, 0, 0));
  // The layout accepts 257 transforms because the block was sized for them; the limit of 256
  // belongs to the blend drivers.
  ArenaBlock::LayOut(kBatchStaticElements + 1, 1, 0, 0, context_);
  SourceCounts(0, 0);
  orv::testing::ScopedLogCapture log;
  ApplyAdditiveBlend(0, b, source_, 3.0f, 0.5f);
  // Flags are off after the layout, so the holder's null reference addresses are not used and the
  // static limit applies here as well.
  ApplyAdditiveBlendWithReference(image_.Words({0, 0, 0}), b, source_, 3.0f, 0.5f);
  EXPECT_TRUE(g_evaluations.empty()) << "the drivers refuse more than 256 without flags";
  EXPECT_EQ(log.Messages().size(), 2u);
}

}  // namespace
