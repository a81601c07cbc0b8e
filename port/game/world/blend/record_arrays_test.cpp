/*
 * Checks that the record fills stop at the requested count and that both start-up vectors get
 * their four words. Memory is first marked with a value that no fill writes, so a write past the
 * end would show.
 */
#include "port/game/world/blend/record_arrays.h"

#include <gtest/gtest.h>

#include "port/game/core/maths/float_array_kernels.h"
#include "port/game/core/system/vector_masks.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class RecordArraysTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(RecordArraysTest, FillsWriteExactlyTheirRecords) {
  const u32 fives = image_.Reserve(3 * 20);
  for (u32 i = 0; i < 15; ++i) Store<f32>(fives + i * 4, 7.0f);
  FillFloat5Records(fives, 0);
  EXPECT_EQ(Load<f32>(fives), 7.0f) << "count 0 writes nothing";
  FillFloat5Records(fives, 2);
  // Two 20-byte records are ten floats, so offset 40 is the first float of the third record.
  for (u32 i = 0; i < 10; ++i) EXPECT_EQ(Load<f32>(fives + i * 4), kFiveFloatFill) << "float " << i;
  EXPECT_EQ(Load<f32>(fives + 40), 7.0f) << "the third record is not touched";

  const u32 triples = image_.Reserve(2 * 48);
  for (u32 i = 0; i < 24; ++i) Store<f32>(triples + i * 4, 7.0f);
  FillVectorTripleRecords(triples, 1);
  const auto& e = *Translate<TransformElement>(triples);
  for (u32 k = 0; k < 4; ++k) {
    EXPECT_EQ(e.first[k], 0.0f);
    EXPECT_EQ(e.rotation[k], kRestRotation[k]);
    EXPECT_EQ(e.third[k], 0.0f);
  }
  EXPECT_EQ(Load<f32>(triples + 48), 7.0f) << "the second record is not touched";
}

TEST_F(RecordArraysTest, VectorConstantsAnswerTheirLastWord) {
  const u32 last_a = InitVectorConstantA();
  const u32 last_b = InitVectorConstantB();
  // The vectors lie 16 bytes apart, and each answer points at the fourth word, not at the start.
  EXPECT_EQ(last_a, 0x82659900u + 12);
  EXPECT_EQ(last_b, 0x82659910u + 12);
  for (u32 base : {0x82659900u, 0x82659910u}) {
    // The words are compared as integers because the last two are NaN patterns, which never
    // compare equal as floats.
    EXPECT_EQ(Load<u32>(base), 0u);
    EXPECT_EQ(Load<u32>(base + 4), 0x3F800000u);
    EXPECT_EQ(Load<u32>(base + 8), 0xFFFFFFFFu);
    EXPECT_EQ(Load<u32>(base + 12), 0x7FFFFFFFu);
  }
}

}  // namespace
