// The float constants are copies of the image's words as they are when the
// initialisers run; the tick words follow the update rate.
#include "port/game/core/maths/float_constants.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/maths/static_vectors.h"
#include "port/game/core/statics/static_initialisers.h"
#include "testing/guest_test.h"

namespace {

using FloatConstantsTest = orv::testing::GuestTest;

constexpr u32 kPattern = 0xABABABAB;  // block C's +144 keeps it

// Reads n consecutive floats for comparison as numbers: -0 equals 0 there, and a NaN would match
// nothing.
std::vector<f32> Floats(u32 at, u32 n) {
  std::vector<f32> v;
  for (u32 i = 0; i < n; ++i) v.push_back(Load<f32>(at + 4 * i));
  return v;
}

TEST_F(FloatConstantsTest, TheBlocksAreCopiesOfTheImageWordsAsTheyAreWhenTheInitialisersRun) {
  // Every source word its own value, the data-section ones changed first.
  std::vector<u32> sources(kParameterHalfSources.begin(), kParameterHalfSources.end());
  // The first and last of these are read by tails only. The other two are already among the half
  // sources, and the repeat does no harm because the value depends on the address alone.
  for (u32 extra : {0x8252C9C4u, 0x820E3AB8u, 0x820E3A80u, 0x820E3BD0u}) sources.push_back(extra);
  // The low 16 bits differ between the sources and fit a float exactly: 0x820E3A80 gets 0x3A80,
  // which is 14976. A copy from the wrong source therefore shows.
  for (u32 s : sources) Store<f32>(s, static_cast<f32>(s & 0xFFFF));
  for (u32 data_word : {0x82527130u, 0x8252BD24u, 0x8252C72Cu, 0x8252C9C4u, 0x8252C9C8u, 0x8252CA08u}) {
    // The negative sign sets these words apart from the values just stored: 0x82527130 now holds
    // -304 (0x130). A copy taken before this point could not match.
    Store<f32>(data_word, -static_cast<f32>(data_word & 0xFFF));
  }
  for (const ParameterBlockInfo& b : kParameterBlocks) {
    // The blocks lie end to end, so the extra 4 bytes reach the first word of the next one: block
    // 0 ends at 0x830818B0 + 512 = 0x83081AB0, where block 1 begins. The fill must therefore come
    // before the initialisers run.
    tol::memory::Fill(b.address, 0xAB, b.recordSize * kParameterRecordCount + 4);
  }
  RunStaticInitialisers();

  for (u32 bi = 0; bi < kParameterBlocks.size(); ++bi) {
    const ParameterBlockInfo& b = kParameterBlocks[bi];
    for (u32 k = 0; k < kParameterRecordCount; ++k) {
      const u32 record = b.address + b.recordSize * k;
      for (u32 i = 0; i < kParameterHalfSources.size(); ++i) {
        // Compares raw words, so sign and NaN bits count as well.
        EXPECT_EQ(Load<u32>(record + 4 * i), Load<u32>(kParameterHalfSources[i])) << "block " << bi << " word " << i;
        EXPECT_EQ(Load<u32>(record + 64 + 4 * i), Load<u32>(record + 4 * i)) << "the halves are equal";
      }
    }
  }
  // Offsets and immediates are written out again here instead of being taken from the header's
  // tail tables, so a slip in those tables fails the test. The immediates are compared as
  // integers, and block 0 has no rows because it has no tail.
  struct Tail {
    u32 block, offset, value;
  } tails[] = {
      {1, 128, Load<u32>(0x8252C9C4)},
      {1, 132, Load<u32>(0x820E3AB8)},
      {1, 136, 30},
      {1, 140, Load<u32>(0x8252CA08)},
      {1, 144, 30},
      {2, 128, Load<u32>(0x820E3A80)},
      {2, 132, Load<u32>(0x8252C9C4)},
      {2, 136, Load<u32>(0x820E3BD0)},
      {2, 140, 30},
      {2, 144, kPattern},
      {2, 148, 0},
      {2, 152, 0},
      {2, 156, Load<u32>(0x820E3A80)},
      {3, 128, 5},
      {3, 132, 30},
      {3, 136, Load<u32>(0x820E3AB8)},
  };
  for (const Tail& t : tails) {
    for (u32 k = 0; k < kParameterRecordCount; ++k) {
      const ParameterBlockInfo& b = kParameterBlocks[t.block];
      EXPECT_EQ(Load<u32>(b.address + b.recordSize * k + t.offset), t.value)
          << "block " << t.block << " record " << k << " +" << t.offset;
    }
  }
  // The data-section words were read at start-up.
  EXPECT_EQ(Load<f32>(kParameterBlocks[0].address + 4), -static_cast<f32>(0x82527130u & 0xFFF));
  // Their empty destructors are on the exit list.
  const std::vector<u32> routines = ExitRoutines();
  // Checks presence only, neither the order of the exit list nor how often a routine stands in it.
  for (const ParameterBlockInfo& b : kParameterBlocks) {
    EXPECT_NE(std::find(routines.begin(), routines.end(), b.destructor), routines.end());
  }
}

TEST_F(FloatConstantsTest, TheVectorsAndMatricesTakeTheImagesRowsAndTheDefaultItemMatrixIsTheIdentity) {
  const f32 replicated[4] = {1.5f, 2.5f, 3.5f, 4.5f};
  for (u32 i = 0; i < 4; ++i) Store<f32>(kImageReplicatedVector + 4 * i, replicated[i]);
  for (u32 r = 0; r < 4; ++r) {
    // Row r, lane i holds 10 * r + i, so row 3, lane 2 is 32 and a swapped row or lane is visible.
    for (u32 i = 0; i < 4; ++i) Store<f32>(kStaticMatrixBRows[r] + 4 * i, static_cast<f32>(10 * r + i));
  }
  // kStaticMatrixBRows[2] is also the identity's third row: keep it (0, 0, 1, 0).
  for (u32 i = 0; i < 4; ++i) Store<f32>(kStaticMatrixBRows[2] + 4 * i, i == 2 ? 1.0f : 0.0f);
  // Without the pattern, memory that was zero beforehand would pass the zero checks even if
  // nothing had been written. 48 bytes are three vectors.
  tol::memory::Fill(kSplatVectors, 0xAB, 48);
  tol::memory::Fill(kAxisVectors, 0xAB, 48);
  RunStaticInitialisers();
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(Floats(kReplicatedVectors + 16 * i, 4), (std::vector<f32>{1.5f, 2.5f, 3.5f, 4.5f}));
  }
  // The expectation is whatever the image's zero word holds now, not a literal 0.
  EXPECT_EQ(Floats(kEightFloatBlock, 8), std::vector<f32>(8, Load<f32>(kImageZero)));
  std::vector<f32> identity(16, 0.0f);
  // Elements 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix.
  for (u32 i = 0; i < 4; ++i) identity[5 * i] = 1.0f;
  EXPECT_EQ(Floats(kDefaultItemMatrix, 16), identity) << "the port's image rows give the identity";
  // Rows 0, 1 and 3 are checked. Row 2 shares its source with the identity and was set back to (0,
  // 0, 1, 0) above.
  EXPECT_EQ(Floats(kStaticMatrixB, 4), (std::vector<f32>{0, 1, 2, 3}));
  EXPECT_EQ(Floats(kStaticMatrixB + 16, 4), (std::vector<f32>{10, 11, 12, 13}));
  EXPECT_EQ(Floats(kStaticMatrixB + 48, 4), (std::vector<f32>{30, 31, 32, 33}));
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(Floats(kSplatVectors + 16 * i, 4), (std::vector<f32>{0, 0, 0, 0}));
  EXPECT_EQ(Floats(kAxisVectors, 4), (std::vector<f32>{1, 0, 0, 0}));
  EXPECT_EQ(Floats(kAxisVectors + 16, 4), (std::vector<f32>{0, 1, 0, 0}));
  EXPECT_EQ(Floats(kAxisVectors + 32, 4), (std::vector<f32>{0, 0, 1, 0}));
  // The default rotation is the image's vector after start-up.
  EXPECT_EQ(Floats(kDefaultRotation, 4), (std::vector<f32>{1.5f, 2.5f, 3.5f, 4.5f}));
}

TEST_F(FloatConstantsTest, TheTickWordsFollowTheUpdateRateAndARateOfZeroGivesInfinities) {
  // step is one divided by the rate as a float. A rate of 0 gives infinity for 1 / 0 and NaN for 0
  // / 0. 0xFFFFFFFF rounds up to 2^32 as a float, so its step is 2^-32.
  struct Case {
    u32 rate;
    f32 one;
    f32 step;  // NaN: not a number expected
  } cases[] = {
      {60, 1.0f, static_cast<f32>(1.0 / 60.0)},
      {0, 1.0f, std::numeric_limits<f32>::infinity()},
      {0, 0.0f, std::numeric_limits<f32>::quiet_NaN()},
      {0xFFFFFFFFu, 1.0f, static_cast<f32>(1.0 / static_cast<f64>(static_cast<f32>(4294967295.0)))},
  };
  for (const Case& c : cases) {
    Store<u32>(kImageTickRate, c.rate);
    Store<f32>(kTickUnitConstant, c.one);
    // The order matters: 0x824DEDA0 copies kTickDurationWord to kTickDurationCopyWord, so the
    // duration has to be written before it runs.
    for (u32 address : {0x824DED70u, 0x824DEDA0u, 0x824DEDB8u, 0x824DEDD0u}) GuestCall(address);
    for (u32 word : {kTickDurationWord, kTickDurationCopyWord, kTickStepVector, kTickStepVector + 12}) {
      // A NaN is unequal even to itself, so it needs its own check.
      if (std::isnan(c.step)) {
        EXPECT_TRUE(std::isnan(Load<f32>(word))) << "rate " << c.rate;
      } else {
        EXPECT_EQ(Load<f32>(word), c.step) << "rate " << c.rate << std::hex << " word " << word;
      }
    }
    EXPECT_EQ(Load<u32>(kTickRateWord), c.rate);
  }
  // A signalling NaN copied through a double comes out quiet.
  Store<u32>(kTickDurationWord, 0x7F800001u);
  // Only the copying routine is called, so the word stored above is not computed afresh. The quiet
  // bit 0x00400000 is added and the payload 1 stays.
  GuestCall(0x824DEDA0u);
  EXPECT_EQ(Load<u32>(kTickDurationCopyWord), 0x7FC00001u);
}

}  // namespace
