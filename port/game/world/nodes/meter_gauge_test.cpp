/*
 * Checks the meter gauge's easing against a plain float model and against hand-worked edge cases.
 * The fixture attaches one gauge with the range 10 to 30 to a new set, and tests write the meter
 * and its limit into that set before calling the gauge's Update. Value, target, time left and
 * speed carry over from frame to frame, so tests that need a first move rebuild the world instead
 * of reusing the gauge.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <vector>

#include "port/game/world/nodes/node_family.h"
#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

using node_test::NodeTest;

// The gauge's update on host floats, one rounded single-precision step per
// operation in the grouping of the game's code.
struct ReferenceGauge {
  f32 value = 0, target = 0, time = 0, speed = 0, from = 0, to = 0;

  void Update(f32 meter, f32 limit_setting, f32 dt) {
    const f32 limit = limit_setting != 0.0f ? limit_setting : 100.0f;
    f32 fill = 0.0f < limit ? meter / limit : 0.0f;
    if (1.0f < fill) fill = 1.0f;
    f32 t = fill;
    // An empty meter aims at 0, not at the low end of the range, so the target can lie outside
    // from..to.
    if (0.0f < fill) {
      const f32 range = to - from;
      const f32 scaled = fill * range;
      t = from + scaled;
    }
    if (t != target) {
      const f32 range = to - from;
      const f32 span = range * 0.5f;
      // Leaves before the new target is stored or time is taken off, so an empty or reversed range
      // repeats this exit on later frames while the target still differs.
      if (!(span > 0.0f)) return;
      // A stored target of zero stands for no move yet: the time is measured from the low end,
      // with a floor of 0.5. Otherwise the difference is added to the time left, and it is
      // negative when the target falls.
      if (target != 0.0f) {
        const f32 diff = t - target;
        const f32 more = diff / span;
        time = time + more;
      } else {
        const f32 diff = t - from;
        time = diff / span;
        if (0.5f > time) time = 0.5f;
      }
      target = t;
    }
    const f32 previous = time;
    time = time - dt;
    if (!(time > 0.0f)) {
      time = 0.0f;
      value = t;
      speed = 0.0f;
      return;
    }
    const f32 d = t - value;
    const f32 sp = speed * previous;
    const f32 da = d * 2.0f;
    const f32 p = sp - da;
    const f32 db = d * 3.0f;
    const f32 q = sp - db;
    const f32 negated = -time;
    // The parameter s goes from -1 at the start of a step towards 0 as the time runs out. At s =
    // -1 the cubic gives back the old value and speed, and at 0 it gives the target, so a frame of
    // no length moves nothing during a move.
    const f32 s = negated / previous;
    const f32 sp2 = s * p;
    const f32 qsp = q + sp2;
    const f32 inner = s * qsp;
    const f32 outer = s * inner;
    value = t + outer;
    const f32 qa = q * 2.0f;
    const f32 pb = p * 3.0f;
    const f32 spb = s * pb;
    const f32 sum = qa + spb;
    const f32 scaled = s * sum;
    speed = scaled / previous;
  }
};

class MeterGaugeTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    Rebuild();
  }
  // A fresh world with a fresh gauge over the range 10..30.
  void Rebuild() {
    set_ = MakeSet(4, 4, RecordingSink());
    gauge_ = MeterGaugeNode::Construct(NewNode(sizeof(MeterGaugeNode)));
    // Set before the attach, which files the node by its kind.
    NodeRoot(gauge_).kind = 1;
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, gauge_));
    g().gaugeFrom = 10.0f;
    g().gaugeTo = 30.0f;
  }
  MeterGaugeNode& g() { return NodeAs<MeterGaugeNode>(gauge_); }
  // The settings are raw words, so the float goes in as its bits. Zero selects the default limit
  // of 100.
  void Limit(f32 limit) { NodeSet(set_).settings[3] = std::bit_cast<u32>(limit); }
  void Meter(f32 meter) { NodeSet(set_).meter = meter; }

  u32 set_ = 0;
  u32 gauge_ = 0;
};

TEST_F(MeterGaugeTest, EveryStepMatchesTheSinglePrecisionReferenceBitForBit) {
  // A fixed seed repeats the same run with the same standard library; the messages print it with
  // the frame number.
  const u32 seed = 20261219;
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> meter_step(-3.0f, 9.0f);
  std::uniform_real_distribution<float> frame(0.0f, 0.2f);
  ReferenceGauge ref;
  ref.from = 10.0f;
  ref.to = 30.0f;
  Limit(50.0f);
  f32 meter = 0.0f;
  for (int i = 0; i < 400; ++i) {
    // The meter changes every seventh frame, often while a move is still under way, so both ways
    // of setting the time are reached. The steps lean upwards, which tends to carry the meter past
    // the limit of 50.
    if (i % 7 == 0) {
      meter = std::max(0.0f, meter + meter_step(random));
    }
    const f32 dt = frame(random);
    Meter(meter);
    ref.Update(meter, 50.0f, dt);
    MeterGaugeNode::Update(gauge_, dt);
    // Comparing bits also tells -0 from 0, which a float comparison would accept as equal.
    ASSERT_EQ(std::bit_cast<u32>(f32{g().gaugeValue}), std::bit_cast<u32>(ref.value))
        << "frame " << i << " seed " << seed;
    ASSERT_EQ(std::bit_cast<u32>(f32{g().gaugeSpeed}), std::bit_cast<u32>(ref.speed))
        << "frame " << i << " seed " << seed;
    ASSERT_EQ(std::bit_cast<u32>(f32{g().gaugeTime}), std::bit_cast<u32>(ref.time))
        << "frame " << i << " seed " << seed;
    ASSERT_EQ(std::bit_cast<u32>(f32{g().gaugeTarget}), std::bit_cast<u32>(ref.target))
        << "frame " << i << " seed " << seed;
  }
}

TEST_F(MeterGaugeTest, EdgeCasesOfTheMove) {
  struct Row {
    const char* name;
    f32 limit;
    f32 meter;
    f32 dt;
    f32 value_after;
    f32 target_after;
    f32 time_after;
  };
  // Range 10..30, half of it a unit of time: the first move lasts
  // (target - 10) / 10, at least 0.5.
  const Row rows[] = {
      {"an empty meter: no move, the value stays zero", 50.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f},
      {"a meter past its limit aims at the top", 50.0f, 80.0f, 5.0f, 30.0f, 30.0f, 0.0f},
      {"a dt past the time left lands on the target", 50.0f, 25.0f, 1.5f, 20.0f, 20.0f, 0.0f},
      {"a short first move lasts at least the minimum", 50.0f, 1.0f, 0.25f, -1.0f, 10.0f + (1.0f / 50.0f) * 20.0f,
       0.25f},
      {"a zero limit is the default limit", 0.0f, 50.0f, 5.0f, 20.0f, 20.0f, 0.0f},
      {"a negative limit fills nothing", -5.0f, 50.0f, 5.0f, 0.0f, 0.0f, 0.0f},
  };
  for (const Row& row : rows) {
    // Without a new gauge the last row's target would still be stored, and the move would extend
    // the old time instead of starting afresh.
    Rebuild();
    Limit(row.limit);
    Meter(row.meter);
    MeterGaugeNode::Update(gauge_, row.dt);
    // A negative expected value marks a row caught in mid-move, whose value is not checked here.
    if (row.value_after >= 0.0f) {
      EXPECT_EQ(f32{g().gaugeValue}, row.value_after) << row.name;
    }
    // For the short move the fill is 1 / 50, so the target is 10.4 and its time of 0.04 is lifted
    // to 0.5; a frame of 0.25 leaves 0.25.
    EXPECT_EQ(f32{g().gaugeTarget}, row.target_after) << row.name;
    EXPECT_EQ(f32{g().gaugeTime}, row.time_after) << row.name;
    if (row.time_after == 0.0f) {
      EXPECT_EQ(f32{g().gaugeSpeed}, 0.0f) << row.name << ": at rest";
    }
  }
}

TEST_F(MeterGaugeTest, ATargetChangeDuringAMoveAddsOrTakesBackTime) {
  Limit(50.0f);
  Meter(25.0f);  // target 20: a move of one unit of time
  MeterGaugeNode::Update(gauge_, 0.25f);
  EXPECT_EQ(f32{g().gaugeTime}, 0.75f);
  Meter(50.0f);  // target 30: one more unit
  MeterGaugeNode::Update(gauge_, 0.25f);
  EXPECT_EQ(f32{g().gaugeTime}, 1.5f);
  Meter(25.0f);  // back to 20: the unit is taken back
  MeterGaugeNode::Update(gauge_, 0.25f);
  EXPECT_EQ(f32{g().gaugeTime}, 0.25f);
  // The time left becomes 0.25 - 2 = -1.75, which ends the move at once even though the frame
  // below has no length.
  Meter(0.0f);  // the meter empties: the target is zero, (0 - 20) / 10 more
  MeterGaugeNode::Update(gauge_, 0.0f);
  EXPECT_EQ(f32{g().gaugeTarget}, 0.0f);
  EXPECT_EQ(f32{g().gaugeTime}, 0.0f);
  EXPECT_EQ(f32{g().gaugeValue}, 0.0f) << "the move ran out: the value snaps to the target";
}

TEST_F(MeterGaugeTest, AnEmptyOrReversedRangeNeverMoves) {
  for (f32 to : {10.0f, 5.0f}) {
    Rebuild();
    g().gaugeTo = to;
    Limit(50.0f);
    Meter(25.0f);
    // A value off both zero and the target shows that the early exit neither snaps nor eases it.
    // The spans are 0 and -2.5, and neither passes the test for being above zero.
    g().gaugeValue = 3.0f;
    MeterGaugeNode::Update(gauge_, 0.25f);
    EXPECT_EQ(f32{g().gaugeValue}, 3.0f) << to;
    EXPECT_EQ(f32{g().gaugeTarget}, 0.0f) << to;
    EXPECT_EQ(f32{g().gaugeTime}, 0.0f) << to;
  }
}

TEST_F(MeterGaugeTest, TheGaugesTableReadsItsRangeAndRunsItsUpdate) {
  const u32 table = TypeNodeClassTableWords().meterGaugeNode;
  EXPECT_NE(Load<u32>(table + node_slot::Offset(node_slot::kUpdate)),
            Load<u32>(TypeNodeClassTableWords().root + node_slot::Offset(node_slot::kUpdate)));
  Limit(50.0f);
  Meter(80.0f);
  // Goes through the node's own table instead of calling the function by name, so a wrong slot
  // entry would show. The capped meter starts a move of 2 units, which a frame of 5 finishes at
  // the top of the range.
  GuestVirtualCall<void>(gauge_, node_slot::Offset(node_slot::kUpdate), 5.0f);
  EXPECT_EQ(f32{g().gaugeValue}, 30.0f);
}

}  // namespace
