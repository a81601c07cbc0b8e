/*
 * Checks the library wrappers, the callback tables and the millisecond wait. The wrappers are
 * mostly called through their entry addresses and the callbacks through addresses loaded from the
 * tables, so the registration is tested along with the arithmetic. The wait runs against a
 * recording clock whose time moves when it is told to sleep, which makes the number of sleeps
 * exact and the tests instant.
 */
#include "port/game/script/lib/library_functions.h"

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/script/lib/millisecond_wait.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class LibraryFunctionsTest : public orv::testing::GuestTest {
 protected:
  ImageBuilder image_;
};

// Comparing bits tells -0.0 from 0.0, which a comparison of floats would call equal.
u32 Bits(f32 value) { return std::bit_cast<u32>(value); }

// Reached through the image's tables, so each is called through its entry.
TEST_F(LibraryFunctionsTest, FloatWrappersMatchDoublePrecisionRoundedToSingle) {
  struct Row {
    const char* name;
    u32 entry;
    // The reference works in double; the loop below rounds its answer to single, the same path the
    // wrappers take.
    f64 (*reference)(f64);
  };
  const Row rows[] = {
      {"ArcCosineF", orv::addr::kArcCosineFEntry, [](f64 x) { return std::acos(x); }},
      {"CosineF", orv::addr::kCosineFEntry, [](f64 x) { return std::cos(x); }},
      {"SineF", orv::addr::kSineFEntry, [](f64 x) { return std::sin(x); }},
      {"SqrtF", orv::addr::kSqrtFEntry, [](f64 x) { return std::sqrt(x); }},
      {"Log10F", orv::addr::kLog10FEntry, [](f64 x) { return std::log10(x); }},
  };
  // Chosen for the edges as well as ordinary values: both zeros, the smallest denormal, infinity,
  // and values outside a domain, such as -2 for the root or 100 for the arc cosine.
  const f32 inputs[] = {0.0f,
                        -0.0f,
                        0.5f,
                        -0.75f,
                        1.0f,
                        1e-8f,
                        3.14159265f,
                        100.0f,
                        12345.678f,
                        1e30f,
                        -2.0f,
                        std::numeric_limits<f32>::denorm_min(),
                        std::numeric_limits<f32>::infinity()};
  for (const Row& row : rows) {
    for (f32 x : inputs) {
      const f32 expected = static_cast<f32>(row.reference(static_cast<f64>(x)));
      const f32 got = GuestCall<f32>(row.entry, x);
      // A NaN has many bit patterns, so here it is enough that both sides are NaN.
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(got)) << row.name << "(" << x << ")";
      } else {
        EXPECT_EQ(Bits(got), Bits(expected)) << row.name << "(" << x << ")";
      }
    }
  }
  EXPECT_TRUE(std::isnan(SqrtF(-1.0f))) << "a negative root is NaN";
}

TEST_F(LibraryFunctionsTest, ReciprocalSqrtDividesTheNumeratorByTheSingleRoot) {
  for (f32 x : {1.0f, 2.0f, 3.0f, 0.01f, 7e20f}) {
    const f32 root = static_cast<f32>(std::sqrt(static_cast<f64>(x)));
    // The expected value divides by a root already rounded to single. Dividing by the double root
    // could differ in the last bit and fail the comparison.
    EXPECT_EQ(Bits(GuestCall<f32>(orv::addr::kReciprocalSqrtFEntry, x)), Bits(kReciprocalSqrtNumerator / root)) << x;
  }
  EXPECT_EQ(ReciprocalSqrtF(0.0f), std::numeric_limits<f32>::infinity());
}

TEST_F(LibraryFunctionsTest, AbsClearsOnlyTheSignBit) {
  const u32 negative_nan = 0xFFC00001;
  const struct {
    u32 in;
    u32 out;
  } rows[] = {
      {Bits(-0.0f), Bits(0.0f)},
      {Bits(-2.5f), Bits(2.5f)},
      {Bits(2.5f), Bits(2.5f)},
      {negative_nan, 0x7FC00001},  // payload kept, sign cleared
      {Bits(-std::numeric_limits<f32>::infinity()), Bits(std::numeric_limits<f32>::infinity())},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Bits(GuestCall<f32>(orv::addr::kAbsFEntry, std::bit_cast<f32>(row.in))), row.out) << std::hex << row.in;
  }
}

TEST_F(LibraryFunctionsTest, TextWrappersReadDecimalTextAndFindTheMarker) {
  // Leading blanks are skipped and reading stops at the first character that is no digit, here the
  // x.
  EXPECT_EQ(GuestCall<s32>(orv::addr::kIntFromTextEntry, image_.Text("  -42xyz")), -42);
  // Reading stops at the x, after the single digit 0.
  EXPECT_EQ(GuestCall<s32>(orv::addr::kIntFromTextEntry, image_.Text("0x10")), 0) << "decimal only";
  EXPECT_EQ(Bits(GuestCall<f32>(orv::addr::kFloatFromTextEntry, image_.Text("0.1"))), Bits(static_cast<f32>(0.1)));
  EXPECT_EQ(GuestCall<f32>(orv::addr::kFloatFromTextEntry, image_.Text("nothing")), 0.0f);

  const u32 with_marker = image_.Text("name::part::rest");
  // The first of the two markers counts: "name" is 4 characters long, so the answer is 4 past the
  // start.
  EXPECT_EQ(GuestCall<u32>(orv::addr::kFindMarkerTextEntry, with_marker), with_marker + 4);
  EXPECT_EQ(GuestCall<u32>(orv::addr::kFindMarkerTextEntry, image_.Text("name:part")), 0u);
}

TEST_F(LibraryFunctionsTest, CallbackTablesHaveTheTwoSetShapes) {
  const u32 source = image_.Words({0xCAFEF00D});
  // The first word receives the copies; the second, at word + 4, starts at 41 for the increment.
  const u32 word = image_.Words({0, 41});
  // Both sets start {copy word, answer 1, answer 0, answer 1}.
  for (u32 table : {CallbackSetA(), CallbackSetB()}) {
    // Cleared for each table, or the copy made through set A would still be there and hide a copy
    // that set B failed to make.
    Store<u32>(word, 0);
    EXPECT_EQ(GuestCall<u32>(Load<u32>(table + 0), 7u, source, word), 1u);
    EXPECT_EQ(Load<u32>(word), 0xCAFEF00Du);
    EXPECT_EQ(GuestCall<u32>(Load<u32>(table + 4), 7u, source, word), 1u);
    EXPECT_EQ(GuestCall<u32>(Load<u32>(table + 8), 7u, source, word), 0u);
    EXPECT_EQ(GuestCall<u32>(Load<u32>(table + 12), 7u, source, word), 1u);
  }
  // Set A goes on with the increment (third argument) and one more answer 0.
  GuestCall<void>(Load<u32>(CallbackSetA() + 16), 7u, source, word + 4);
  // 41 + 1; the increment took its word from the third argument, not from the source passed
  // second.
  EXPECT_EQ(Load<u32>(word + 4), 42u);
  EXPECT_EQ(Load<u32>(source), 0xCAFEF00Du) << "only the third argument's word changes";
  EXPECT_EQ(GuestCall<u32>(Load<u32>(CallbackSetA() + 20), 7u, source, word), 0u);
  EXPECT_NE(Load<u32>(CallbackSetA()), Load<u32>(CallbackSetB())) << "two copies of the copy callback";
}

// A clock whose counter moves only when the wait sleeps.
class RecordingClock final : public WaitClock {
 public:
  // The step is in counts. At the frequency of 1000000 below, 1000 counts are one millisecond.
  explicit RecordingClock(u64 counts_per_sleep) : per_sleep_(counts_per_sleep) {}
  u64 Frequency() override {
    ++frequency_reads;
    return 1000000;
  }
  u64 Counter() override {
    ++counter_reads;
    return now_;
  }
  void Sleep(u32 milliseconds) override {
    sleeps.push_back(milliseconds);
    // Time moves here and nowhere else, so a wait that stopped sleeping before its target would
    // never end.
    now_ += per_sleep_;
  }

  int frequency_reads = 0;
  int counter_reads = 0;
  std::vector<u32> sleeps;

 private:
  u64 per_sleep_;
  // Starts away from zero, so a wait that used the counter itself instead of the difference from
  // its start would end too early.
  u64 now_ = 5000000;
};

TEST(MillisecondWaitTest, ZeroReturnsWithoutTouchingTheClock) {
  RecordingClock clock(1000);
  ScopedWaitClock scope(clock);
  WaitMilliseconds(0);
  // Neither count can be negative, so a sum of 0 means that both are 0.
  EXPECT_EQ(clock.frequency_reads + clock.counter_reads, 0);
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST(MillisecondWaitTest, SleepsInStepsUntilOneSleepAfterTheTargetIsMeasured) {
  // The callers' requests; each sleep advances the counter by one step.
  // Measured 0 before the first sleep and the whole request before the
  // second; single(T x 20) rounds above 20 ms measured, so 20 needs a third.
  const struct {
    u32 ms;
    size_t sleeps;
  } rows[] = {{16, 2}, {20, 3}};
  for (const auto& row : rows) {
    // One sleep advances the clock by exactly the request: 16 ms are 16000 counts.
    RecordingClock clock(row.ms * 1000);
    ScopedWaitClock scope(clock);
    WaitMilliseconds(row.ms);
    // Compares the length of each sleep as well as their number: the step must be the whole
    // request.
    EXPECT_EQ(clock.sleeps, std::vector<u32>(row.sleeps, row.ms)) << row.ms << " ms";
  }
  // A clock that lags: a quarter of a step per sleep needs five sleeps.
  RecordingClock slow(4000);
  ScopedWaitClock scope(slow);
  WaitMilliseconds(16);
  // The readings are 0, 4, 8, 12 and 16 ms with a sleep after each; the fifth reaches the target
  // and ends the loop after its sleep.
  EXPECT_EQ(slow.sleeps.size(), 5u);
  EXPECT_EQ(slow.counter_reads, 6) << "the start, then one reading before each sleep";
}

}  // namespace
