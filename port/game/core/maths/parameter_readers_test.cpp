/*
 * Checks the two parameter readers against guest structures laid out by hand: ranges filled field
 * by field, and a holder whose table has one missing and one present record. The expected values
 * cover truncation, extrapolation, negative bounds and the fallback to the default.
 */
#include "port/game/core/maths/parameter_readers.h"

#include <gtest/gtest.h>

#include "port/game/core/maths/float_constants.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class ParameterReadersTest : public orv::testing::GuestTest {
 protected:
  // Returns a guest address, because the reader translates its argument itself; each call reserves
  // a new block.
  u32 Range(s16 first, s16 second, u32 divisor, u32 numerator) {
    u32 range = image_.Reserve(sizeof(Range16), 4);
    Range16& r = *Translate<Range16>(range);
    r.first = first;
    r.second = second;
    r.divisor = divisor;
    r.numerator = numerator;
    return range;
  }

  ImageBuilder image_;
};

TEST_F(ParameterReadersTest, ARangeMovesBetweenItsBoundsInEitherDirection) {
  struct Case {
    const char* name;
    s16 first, second;
    u32 divisor, numerator;
    u8 direction;
    u16 value;
  };
  // Past the end, the progress is 4 / 2 = 2 and is not clamped: 0 + 100 * 2 = 200. Direction 7
  // gives 100 - 100 * 1/4 = 75.
  const Case cases[] = {
      {"a quarter of the way up, 12.5 truncated", 10, 20, 4, 1, 0, 12},
      {"a quarter of the way down, 17.5 truncated", 10, 20, 4, 1, 1, 17},
      {"finished upwards", 10, 20, 0, 3, 0, 20},
      {"finished downwards", 10, 20, 0, 3, 1, 10},
      {"a negative bound as 16 bits", -5, 5, 2, 0, 0, 0xFFFB},
      {"past the end extrapolates", 0, 100, 2, 4, 0, 200},
      {"any non-zero direction runs downwards", 0, 100, 4, 1, 7, 75},
      {"whole range of the bounds", -32768, 32767, 1, 1, 0, 32767},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InterpolateRange16(Range(c.first, c.second, c.divisor, c.numerator), c.direction), c.value) << c.name;
  }
}

TEST_F(ParameterReadersTest, AFloatParameterComesFromTheCurrentRecordWhenItSetsIt) {
  constexpr u32 kIndexOffset = 40;
  u32 floats = image_.Floats({0.5f, 1.5f, 2.5f, 3.5f});
  // 448 bytes end just after the float-table address, the word at 444.
  u32 record = image_.Reserve(448, 4);
  Store<u32>(record + ParameterRecord::kFloatTableOffset, floats);
  Store<u32>(record + ParameterRecord::kSlotsOffset + 0 * 4, 3);  // parameter 0: slot 3, set
  Store<u8>(record + ParameterRecord::kFlagsOffset + 0, 0x01);
  Store<u32>(record + ParameterRecord::kSlotsOffset + 1 * 4, 1);  // parameter 1: slot 1, not set
  // All bits but bit 0 are set, so a reader that took any non-zero byte as set would return 1.5
  // here.
  Store<u8>(record + ParameterRecord::kFlagsOffset + 1, 0xFE);
  u32 holder = image_.Reserve(64, 4);
  Store<u32>(holder + kParameterHolderTableOffset, 0);  // record 0 is missing
  Store<u32>(holder + kParameterHolderTableOffset + 4, record);

  Store<u32>(holder + kIndexOffset, 1);
  EXPECT_EQ(GetCurrentParamFloat<kIndexOffset>(holder, 0), 3.5f);
  EXPECT_EQ(GetCurrentParamFloat<kIndexOffset>(holder, 1), kImageZeroConstant) << "bit 0 clear: the default";

  // Only the index changes: the same parameter now goes through the null table entry.
  Store<u32>(holder + kIndexOffset, 0);
  EXPECT_EQ(GetCurrentParamFloat<kIndexOffset>(holder, 0), kImageZeroConstant) << "no record: the default";
}

}  // namespace
