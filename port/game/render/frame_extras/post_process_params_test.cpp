// The post-process parameter sets: read from a fixture table inside a
// fixture package on the real file layer (kind 1 as a single file), and
// copied into the final pass's constant block.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "port/game/render/frame_extras/post_process_params.h"
#include "port/game/render/frame_extras/post_process_params_test_support.h"

namespace {

using namespace post_process_test;

// The main record stores its sub-records in the order 2, 0, 1, so values landing in the right sets
// show that the lookup goes by identifier and not by position. Set 1 carries P0..P11 only, which
// leaves P12..P24 to the zero default.
TEST_F(PostProcessParamsTest, TheThreeSetsAreReadByTheirParametersIdentifiers) {
  RecordTableBuilder b;
  // Taking the first record instead of the named one would make set 0 start at 500 instead of 100.
  b.Record(0x12345678, {Set(0, 500.0f)});  // a record of another name first
  b.Record(NameId(kMainRecordName), {Set(2, 300.0f), Set(0, 100.0f), Set(1, 200.0f, 0, 11)});
  const Bytes file = b.Build();
  LoadFrom(&file);
  for (u32 i = 0; i < kPostProcessParamCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(P(0, i), 100.0f + static_cast<f32>(i));
    EXPECT_EQ(P(1, i), i <= 11 ? 200.0f + static_cast<f32>(i) : 0.0f) << "a value the set lacks reads as 0";
    EXPECT_EQ(P(2, i), 300.0f + static_cast<f32>(i));
  }
}

TEST_F(PostProcessParamsTest, AMissingSubRecordGivesZerosAndItsFactorIsOne) {
  // Set 1 starts at 7, so the zeros checked below must have been written by Load and cannot be
  // left over.
  Fill(1, 7.0f);
  RecordTableBuilder b;
  b.Record(NameId(kMainRecordName), {Set(0, 1.0f), Set(2, 1.0f)});
  const Bytes file = b.Build();
  LoadFrom(&file);
  for (u32 i = 0; i < kPostProcessParamCount; ++i) {
    EXPECT_EQ(P(1, i), 0.0f) << i;
  }
  // With all weights 0 the sum is just the added 1, and 1 / 1 gives the expected factor.
  PostProcessParams::Apply(1);
  EXPECT_EQ(f32{PostProcessConstantBlock().c[5][0]}, 1.0f);
}

TEST_F(PostProcessParamsTest, FilesThatCannotBeReadKeepTheEarlierSets) {
  RecordTableBuilder other;
  other.Record(0x12345678, {Set(0, 1.0f)});
  RecordTableBuilder good;
  good.Record(NameId(kMainRecordName), {Set(0, 1.0f), Set(1, 1.0f), Set(2, 1.0f)});
  Bytes past_block = good.Build();
  // Only the top byte of the big-endian count changes, so 1 becomes 0x01000001; at 8 bytes an
  // entry that runs far past the block, and relocation refuses the table.
  past_block[RecordTableBuilder::kRecordCountWord] = 0x01;  // 16 million records
  const Bytes no_main = other.Build();
  struct Case {
    const char* what;
    const Bytes* file;
  };
  // For the null file LoadFrom still writes a package but does not mount it, so the name leads to
  // no data.
  const Case cases[] = {
      {"no main record", &no_main},
      {"a record count past the block", &past_block},
      {"no such file", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases all request the same resource name, so each one gets a new layer and cannot be
    // answered by data an earlier case loaded.
    StartFileLayer();
    for (u32 k = 0; k < kPostProcessSetCount; ++k) {
      // The sets get 5, 6 and 7, so a mix-up between sets would show as well as an overwrite.
      Fill(k, 5.0f + static_cast<f32>(k));
    }
    LoadFrom(c.file);
    for (u32 k = 0; k < kPostProcessSetCount; ++k) {
      for (u32 i = 0; i < kPostProcessParamCount; ++i) {
        ASSERT_EQ(P(k, i), 5.0f + static_cast<f32>(k)) << k << " " << i;
      }
    }
  }
}

TEST_F(PostProcessParamsTest, ApplyWritesTheTabledComponentsAndNothingElse) {
  // The parameters below run from 0 to 12, so no copy can produce this value, and a slot that
  // still holds it was not written.
  constexpr f32 kSentinel = -12345.0f;
  for (auto& v : PostProcessConstantBlock().c) {
    for (auto& f : v) {
      f = kSentinel;
    }
  }
  for (u32 i = 0; i < kPostProcessParamCount; ++i) {
    // Multiples of one half are exact in single precision, which lets the checks compare for
    // equality.
    PostProcessParamSets()[2].p[i] = 0.5f * static_cast<f32>(i);
  }
  PostProcessParams::Apply(2);
  const auto& c = PostProcessConstantBlock().c;
  auto p = [](u32 i) { return 0.5f * static_cast<f32>(i); };
  struct Slot {
    u32 vector;
    u32 component;
    f32 expected;
  };
  // The list names 31 of the 32 floats. C5[0] is left out because it is computed, not copied: here
  // P10..P17 run from 5 to 8.5 and sum to 54, so it holds 1 / 55.
  const Slot slots[] = {
      {0, 0, p(0)},      {0, 1, p(1)},      {0, 2, kSentinel}, {0, 3, kSentinel}, {1, 0, p(2)},      {1, 1, p(3)},
      {1, 2, p(4)},      {1, 3, p(5)},      {2, 0, p(6)},      {2, 1, p(7)},      {2, 2, p(8)},      {2, 3, p(9)},
      {3, 0, p(10)},     {3, 1, p(11)},     {3, 2, p(12)},     {3, 3, p(13)},     {4, 0, p(14)},     {4, 1, p(15)},
      {4, 2, p(16)},     {4, 3, p(17)},     {5, 1, p(18)},     {5, 2, p(19)},     {5, 3, p(20)},     {6, 0, kSentinel},
      {6, 1, kSentinel}, {6, 2, kSentinel}, {6, 3, kSentinel}, {7, 0, p(21)},     {7, 1, kSentinel}, {7, 2, kSentinel},
      {7, 3, kSentinel},
  };
  for (const Slot& s : slots) {
    EXPECT_EQ(f32{c[s.vector][s.component]}, s.expected) << "C" << s.vector << "[" << s.component << "]";
  }
  EXPECT_EQ(f32{PostProcessScalarBlock().e[0]}, p(22));
  EXPECT_EQ(f32{PostProcessScalarBlock().e[1]}, p(23));
  EXPECT_EQ(f32{PostProcessScalarBlock().e[2]}, p(24));

  // A set index above 2 changes nothing.
  Fill(0, 0.0f);
  // 3 is the first index past the last set, and Apply returns before it reads or writes anything.
  PostProcessParams::Apply(3);
  EXPECT_EQ(f32{c[0][0]}, p(0));
}

TEST_F(PostProcessParamsTest, TheNormalisingFactorSumsTheEightWeightsInTheGamesOrder) {
  struct Case {
    const char* what;
    f32 weights[8];  // P10..P17
    f32 factor;
  };
  // In the last case P16 + P17 gives 0, the zeros from P15 down to P11 change nothing, P10 brings
  // 1 and the constant another 1, so the factor is 1 / 2.
  const Case cases[] = {
      {"eight weights of 1", {1, 1, 1, 1, 1, 1, 1, 1}, 1.0f / 9.0f},
      {"no weights", {0, 0, 0, 0, 0, 0, 0, 0}, 1.0f},
      // P16 + P17 cancel first, so P10 survives; summed from P10 up, it
      // would be lost in 1e8 and the factor would be 1.
      {"an order that matters", {1, 0, 0, 0, 0, 0, 1e8f, -1e8f}, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(0, 0.0f);
    for (u32 i = 0; i < 8; ++i) {
      // weights[0] goes to P10 and weights[7] to P17, so Apply starts its sum with the last two
      // entries of the row.
      PostProcessParamSets()[0].p[10 + i] = c.weights[i];
    }
    PostProcessParams::Apply(0);
    EXPECT_EQ(f32{PostProcessConstantBlock().c[5][0]}, c.factor);
  }
}

}  // namespace
