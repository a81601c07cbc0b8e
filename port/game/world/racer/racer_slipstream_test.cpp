// The slipstream test against the trails of the racers in the scene's
// slots, and what a human racer feels and shows of it.

#include <gtest/gtest.h>

#include "port/game/world/racer/racer_test_support.h"

namespace {

using racer_test::Count;
using tol::system::ScopedCallLog;
namespace st = animated_model_state;

// Written to the tuning record at 0x34, where the slipstream test reads its window. For a racer at
// x 10 the window then takes samples with x above 10 and below 12, less than 2 to either side.
constexpr f32 kDistance = 2.0f;
constexpr u32 kSlipstreamAnimation = 0x49201E03;
constexpr u32 kSlipstreamEntry = 2;

class RacerSlipstreamTest : public racer_test::RacerInputFixture {
 protected:
  void SetUp() override {
    RacerInputFixture::SetUp();
    // One tuning record shared by the racers InSlot builds; a racer without one would get a window
    // of zero width, which no sample can enter.
    tuning_ = image_.Reserve(128);
    Store<f32>(tuning_ + 0x34, kDistance);
  }

  // A racer in slot `slot` at (x, y) whose trail is all (x, y).
  u32 InSlot(u32 slot, u32 player, f32 x, f32 y) {
    const u32 racer = Build(0);
    Racer& r = Racer::At(racer);
    r.playerNumber = player;
    r.base.x = x;
    r.base.y = y;
    r.tuning = tuning_;
    r.racing = 0;
    r.trailLength = static_cast<s32>(kRacerTrailSamples);
    // Each sample starts at the racer's own position, far outside the window of a racer 20 behind
    // it, so the single sample a test moves decides the answer.
    for (auto& sample : r.trail) {
      sample[0] = x;
      sample[1] = y;
    }
    // The scene's slots are the list CheckSlipstream walks, and the racer asking is in it too; it
    // passes itself over because its x is not greater than itself.
    Scene::At(scene_).slots[slot] = racer;
    return racer;
  }

  u32 tuning_ = 0;
};

TEST_F(RacerSlipstreamTest, TheWindowIsStrictOnEverySide) {
  struct Case {
    const char* name;
    f32 dx, dy;
    u32 in;
  };
  const Case cases[] = {
      {"just ahead", 0.5f, 0.0f, 1},
      {"level", 0.0f, 0.0f, 0},
      {"exactly the distance ahead", kDistance, 0.0f, 0},
      {"exactly the distance to the side", 1.0f, kDistance, 0},
      {"exactly the distance to the other side", 1.0f, -kDistance, 0},
      {"inside to the other side", 1.0f, -1.5f, 1},
      {"behind", -0.5f, 0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from an empty scene keeps racers of the case before out of the walk.
    Scene::At(scene_) = Scene{};
    const u32 racer = InSlot(0, 0, 10.0f, 0.0f);
    // The other racer is further along; its trail holds the one sample.
    const u32 other = InSlot(1, 1, 30.0f, 0.0f);
    // Only the trail moves; the other racer's own x stays 30, so it counts as further along even
    // in the "behind" case and the window alone decides. The offsets are exact in single
    // precision, so 10 + 2 sits exactly on the open edge.
    Racer::At(other).trail[100][0] = 10.0f + c.dx;
    Racer::At(other).trail[100][1] = c.dy;
    EXPECT_EQ(Racer::CheckSlipstream(racer), c.in);
  }
}

TEST_F(RacerSlipstreamTest, OnlyRacersFurtherAlongThatItMayMeetCount) {
  const u32 racer = InSlot(0, 0, 10.0f, 0.0f);
  const u32 level = InSlot(3, 1, 10.0f, 0.0f);
  // This sample would be inside the window, 1 ahead, but the racer's own x of 10 is not greater
  // than 10, so its trail is not consulted.
  Racer::At(level).trail[0][0] = 11.0f;
  EXPECT_EQ(Racer::CheckSlipstream(racer), 0u) << "a racer level with it is not ahead";

  // A computer racer meets only human racers, and only while not racing.
  const u32 rival = InSlot(4, 0, 20.0f, 0.0f);
  Racer::At(rival).trail[0][0] = 11.0f;
  EXPECT_EQ(Racer::CheckSlipstream(racer), 0u);
  Racer::At(rival).playerNumber = 2;
  EXPECT_EQ(Racer::CheckSlipstream(racer), 1u);
  // The flag is set on the racer asking, not on the rival, and shuts the pairing that just
  // answered 1.
  Racer::At(racer).racing = 1;
  EXPECT_EQ(Racer::CheckSlipstream(racer), 0u);

  // Only the counted samples: one past the count is not read.
  Racer::At(racer).racing = 0;
  // Sample 0 goes back to 10 ahead, out of the window, and sample 5 comes to 1 ahead. A length of
  // 5 walks indices 0 to 4 and misses it; a length of 6 reaches it.
  Racer::At(rival).trail[0][0] = 20.0f;
  Racer::At(rival).trail[5][0] = 11.0f;
  Racer::At(rival).trailLength = 5;
  EXPECT_EQ(Racer::CheckSlipstream(racer), 0u);
  Racer::At(rival).trailLength = 6;
  EXPECT_EQ(Racer::CheckSlipstream(racer), 1u);
  // A count past the store is read to the store's end only.
  Racer::At(rival).trailLength = 100000;
  EXPECT_EQ(Racer::CheckSlipstream(racer), 1u);
}

// Samples at the origin are compared like others: from x -1 they lie 1 ahead and count, from x 5
// they lie 5 behind and do not.
TEST_F(RacerSlipstreamTest, UnwrittenSamplesCountOnlyJustAheadOfTheOrigin) {
  for (const f32 x : {-1.0f, 5.0f}) {
    SCOPED_TRACE(x);
    Scene::At(scene_) = Scene{};
    const u32 racer = InSlot(0, 1, x, 0.0f);
    const u32 other = InSlot(1, 0, 50.0f, 0.0f);
    for (auto& sample : Racer::At(other).trail) {
      sample[0] = 0.0f;
      sample[1] = 0.0f;
    }
    EXPECT_EQ(Racer::CheckSlipstream(racer), x < 0.0f ? 1u : 0u);
  }
}

TEST_F(RacerSlipstreamTest, AHumanRacerFeelsAndShowsItUntilItLeaves) {
  const u32 racer = InSlot(0, 1, 10.0f, 0.0f);
  // The holder must be in a running state, with another animation, or StartOnHolder would leave it
  // alone.
  const u32 holder = Holder(st::kLooping, kRacerDefaultAnimation);
  Racer::At(racer).modelHolder = holder;
  const u32 other = InSlot(1, 0, 30.0f, 0.0f);
  Racer::At(other).trail[7][0] = 11.0f;
  InputController& pad = PadOf(1);

  ScopedCallLog log;
  EXPECT_EQ(Racer::CheckSlipstream(racer), 1u);
  EXPECT_TRUE(Bound(pad, kSlipstreamEntry));
  EXPECT_EQ(u32{AnimatedModel::At(holder).animationId}, kSlipstreamAnimation);
  EXPECT_EQ(Racer::CheckSlipstream(racer), 1u);
  EXPECT_EQ(Count(log, "InstanceGroup::Play 49201E03"), 1u) << "not restarted while playing";

  // Sample 7 is now 30 ahead and the rest 20, so the walk finds nothing and the call takes the
  // leaving path.
  Racer::At(other).trail[7][0] = 40.0f;
  EXPECT_EQ(Racer::CheckSlipstream(racer), 0u);
  EXPECT_EQ(u32{AnimatedModel::At(holder).animationId}, kRacerDefaultAnimation);
  // The reset with the flag runs the entry to its end rather than clearing it.
  const VibrationBinding& b = pad.vibration[kSlipstreamEntry].motors[0];
  const VibrationEnvelope& e = *Translate<VibrationEnvelope>(b.envelope);
  EXPECT_EQ(u32{b.position}, e.attackFrames + e.holdFrames) << "at the release";
  // The holder already shows the default animation, so leaving again starts nothing.
  EXPECT_EQ(Racer::CheckSlipstream(racer), 0u);
  EXPECT_EQ(Count(log, "InstanceGroup::Play F7050A5B"), 1u) << "the default animation starts once";
}

TEST_F(RacerSlipstreamTest, AComputerRacerLeavesWithoutTouchingAController) {
  const u32 racer = InSlot(0, 0, 10.0f, 0.0f);
  // Showing the slipstream animation from the start, the holder would be switched to the default
  // if a computer racer ran the leaving path.
  const u32 holder = Holder(st::kLooping, kSlipstreamAnimation);
  Racer::At(racer).modelHolder = holder;
  const u32 other = InSlot(1, 1, 30.0f, 0.0f);
  Racer::At(other).trail[7][0] = 11.0f;
  ScopedCallLog log;
  EXPECT_EQ(Racer::CheckSlipstream(racer), 1u);
  EXPECT_EQ(Count(log, "InstanceGroup::Play"), 0u);
  Racer::At(other).trail[7][0] = 40.0f;
  for (u32 i = 0; i < kControllers; ++i) {
    // A known value in the entry of each controller makes a write to any of them visible.
    controllers_[i]->vibration[kSlipstreamEntry].motors[0].envelope = 0x1234;
  }
  EXPECT_EQ(Racer::CheckSlipstream(racer), 0u);
  EXPECT_EQ(u32{AnimatedModel::At(holder).animationId}, kSlipstreamAnimation) << "keeps its animation";
  for (u32 i = 0; i < kControllers; ++i) {
    EXPECT_EQ(u32{controllers_[i]->vibration[kSlipstreamEntry].motors[0].envelope}, 0x1234u);
  }
}

TEST_F(RacerSlipstreamTest, WithoutASceneAHumanRacerStillLeaves) {
  const u32 racer = InSlot(0, 2, 10.0f, 0.0f);
  // Started directly, since without a scene there are no slots to walk; the call must still fall
  // through to the leaving path.
  Racer::PlayVibration(racer, kSlipstreamEntry);
  ASSERT_TRUE(Bound(PadOf(2), kSlipstreamEntry));
  Racer::At(racer).base.scene = 0;
  EXPECT_EQ(Racer::CheckSlipstream(racer), 0u);
  const VibrationBinding& b = PadOf(2).vibration[kSlipstreamEntry].motors[0];
  const VibrationEnvelope& e = *Translate<VibrationEnvelope>(b.envelope);
  EXPECT_EQ(u32{b.position}, e.attackFrames + e.holdFrames) << "at the release";
}

}  // namespace
