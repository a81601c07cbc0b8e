/*
 * Checks a racer's trail by feeding positions through UpdateTrailAndParts one frame at a time,
 * then reading either the ring's fields or the lines that DrawTrail leaves in the debug line list.
 * The drawing tests that set up several cases keep one order: reset the trail, feed frames, set
 * the length or band under test, prepare the line list, draw, read. That order matters because
 * ResetTrail also puts back the trail's length and the band's width and step. Track progress is
 * tested on its own, from the racer's x and the stored track length.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_globals.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/racer/racer_test_support.h"
#include "testing/debug_lines.h"
#include "testing/recording_class.h"

namespace {

constexpr u32 kColour = 0xFF00FF00;

class RacerTrailTest : public racer_test::RacerFixture {
 protected:
  void SetUp() override {
    RacerFixture::SetUp();
    racer_ = Build(0);
    // The update takes no sample of a racer whose drawn flag is clear, so the tests start with it
    // set.
    R().base.drawn = 1;
    R().colour = kColour;
    R().base.z = 2.0f;
    // Each lane is below the 0.25 sample interval, so a sample on every frame shows that the
    // scene's alternate mode is off, not that the timer has run out.
    every_frame_ = image_.Floats({0.1f, 0.1f, 0.1f, 0.1f});
  }
  void TearDown() override {
    // Both globals can stop the sampling, so they are cleared while the base fixture is still up.
    GameAppInstance() = 0;
    ControllerPauseFlag() = 0;
    RacerFixture::TearDown();
  }
  Racer& R() const { return Racer::At(racer_); }
  // One frame at the position (x, y).
  void Frame(f32 x, f32 y, u32 vector) {
    R().base.x = x;
    R().base.y = y;
    Racer::UpdateTrailAndParts(racer_, vector);
  }
  // `count` frames at x = 1, 2, ... and y = -x.
  void Frames(u32 count) {
    // Sample k therefore holds x = k + 1, which lets a test tell from the value alone which frame
    // wrote a slot.
    for (u32 i = 1; i <= count; ++i) {
      Frame(static_cast<f32>(i), -static_cast<f32>(i), every_frame_);
    }
  }
  // A game state whose suspend byte is `suspended`.
  void GameState(u8 suspended) {
    // Builds the chain the trail code follows to the suspend byte: the app instance, its game
    // state, then the byte.
    const u32 app = image_.Reserve(sizeof(GameApp));
    const u32 state = image_.Reserve(GameStateObject::kSize);
    Translate<GameApp>(app)->gameState = state;
    Translate<GameStateObject>(state)->inputSuspended = suspended;
    GameAppInstance() = app;
  }
  // The band: one line per segment.
  void OneLinePerSegment() {
    // Offsets run from -0.5 in steps of 1 while below 0.5, so only -0.5 is drawn and the line
    // count equals the segment count.
    R().trailBandHalfWidth = 0.5f;
    R().trailBandStep = 1.0f;
  }
  static std::vector<orv::testing::DebugLineRecord> Lines() {
    const orv::testing::DebugLines q = orv::testing::ReadDebugLines();
    return q.lines;
  }
  static u32 LineCount() { return orv::testing::ReadDebugLines().count; }

  u32 racer_ = 0;
  u32 every_frame_ = 0;
};

TEST_F(RacerTrailTest, TheRingWrapsAfter250SamplesAndMovesItsEnds) {
  // The write index is tested before a write, so 250 samples fill the ring and leave the index one
  // past the end; the wrap happens with the next sample.
  Frames(250);
  EXPECT_EQ(R().trailWrapped, 0);
  EXPECT_EQ(u32{R().trailWriteIndex}, 250u);
  EXPECT_EQ(u32{R().trailOldest}, 0u);
  EXPECT_EQ(u32{R().trailNewest}, 249u);
  EXPECT_EQ(f32{R().trail[249][0]}, 250.0f);
  Frame(251.0f, -251.0f, every_frame_);
  EXPECT_EQ(R().trailWrapped, 1);
  EXPECT_EQ(f32{R().trail[0][0]}, 251.0f) << "the 251st sample overwrites sample 0";
  EXPECT_EQ(f32{R().trail[0][1]}, -251.0f);
  EXPECT_EQ(f32{R().trail[1][0]}, 2.0f);
  EXPECT_EQ(u32{R().trailWriteIndex}, 1u);
  EXPECT_EQ(u32{R().trailOldest}, 1u);
  // The ends keep counting past the ring's size; DrawTrail reduces them modulo 250, so 250 here
  // means slot 0, the one just overwritten.
  EXPECT_EQ(u32{R().trailNewest}, 250u);
  for (const be<f32>& lane : R().trailTimer) {
    EXPECT_EQ(f32{lane}, 0.0f) << "the timer restarts at every sample";
  }
}

TEST_F(RacerTrailTest, TheAlternateModeSamplesWhenEveryTimerLaneHasReachedAQuarter) {
  Scene::At(scene_).altMode = 1;
  // Lane 3 is the slowest and decides the frame: 0.0625 times 4 is exactly 0.25, while lane 2 is
  // already there after the first frame. The values of these two lanes are exact in binary, so the
  // comparisons need no tolerance.
  const u32 uneven = image_.Floats({0.1f, 0.125f, 0.25f, 0.0625f});
  for (u32 frame = 1; frame <= 3; ++frame) {
    Frame(static_cast<f32>(frame), 0.0f, uneven);
    EXPECT_EQ(u32{R().trailWriteIndex}, 0u) << "frame " << frame;
  }
  EXPECT_EQ(f32{R().trailTimer[2]}, 0.75f) << "the lanes add up";
  Frame(4.0f, 0.0f, uneven);
  ASSERT_EQ(u32{R().trailWriteIndex}, 1u) << "the fourth frame brings the last lane to 0.25";
  EXPECT_EQ(f32{R().trail[0][0]}, 4.0f);
  EXPECT_EQ(f32{R().trailTimer[3]}, 0.0f);
  Frame(5.0f, 0.0f, uneven);
  EXPECT_EQ(u32{R().trailWriteIndex}, 1u) << "the timer starts again from 0";
}

TEST_F(RacerTrailTest, NoSamplesWhilePausedSuspendedOrInactive) {
  struct Case {
    const char* name;
    u8 pause;
    int state;  // -1 none, else the suspend byte
    u8 active;
    bool samples;
  };
  const Case cases[] = {
      {"running without a game state", 0, -1, 1, true},
      {"running", 0, 0, 1, true},
      {"paused", 1, 0, 1, false},
      {"suspended", 0, 1, 1, false},
      {"inactive", 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Racer::ResetTrail(racer_);
    // ResetTrail leaves the timer alone, so a known start value is set in each case: 0 afterwards
    // means a sample was taken, 0.05 means the lanes were not even added to.
    R().trailTimer[0] = 0.05f;
    ControllerPauseFlag() = c.pause;
    GameAppInstance() = 0;
    if (c.state >= 0) {
      GameState(static_cast<u8>(c.state));
    }
    R().base.drawn = c.active;
    Frame(3.0f, 4.0f, every_frame_);
    EXPECT_EQ(u32{R().trailWriteIndex}, c.samples ? 1u : 0u);
    EXPECT_EQ(f32{R().trailTimer[0]}, c.samples ? 0.0f : 0.05f) << "a stopped timer does not run";
  }
}

TEST_F(RacerTrailTest, TheAdvanceStepsTheParticlesInTheAlternateModeAndTheAttachedModels) {
  orv::testing::RecordingClass holder_model(image_);
  orv::testing::RecordingClass effect_model(image_);
  const u32 holder = AllocateMemory(sizeof(AnimatedModel));
  AnimatedModel::Construct(holder);
  AnimatedModel::At(holder).model = image_.Object(holder_model.table(), sizeof(ModelObject));
  R().modelHolder = holder;
  R().effectModel = image_.Object(effect_model.table(), sizeof(ModelObject));
  GuestVector4& particles = ParticleStepVector();
  // The 9s are a marker: they survive where the alternate mode is off, as the particle step is
  // then not written.
  particles = GuestVector4{9.0f, 9.0f, 9.0f, 9.0f};
  // Only x differs from the other lanes, so a particle step built from the wrong lane would not
  // match 0.5 times the factor.
  const u32 vector = image_.Floats({0.5f, 0.25f, 0.25f, 0.25f});
  struct Case {
    s32 holder_state;
    u8 alt;
    u32 holder_advances;
    f32 particle_step;
  };
  const f32 p = TheRacerConstants().particleStepFactor;
  const Case cases[] = {
      {animated_model_state::kIdle, 0, 0, 9.0f},
      {animated_model_state::kLooping, 0, 1, 9.0f},
      {animated_model_state::kPlayingOnce, 1, 1, 0.5f * p},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("holder state {} alternate mode {}", c.holder_state, c.alt));
    holder_model.Clear();
    effect_model.Clear();
    AnimatedModel::At(holder).state = c.holder_state;
    Scene::At(scene_).altMode = c.alt;
    // Goes through the racer's class table instead of calling the method by name, so the table
    // entry is tested too; the slot is an index and is scaled by the 4 bytes of a guest pointer.
    GuestVirtualCall<void>(racer_, racer_class_slot::kAdvance * 4, vector);
    const auto holder_calls = holder_model.CallsTo(model_slot::kAdvance);
    ASSERT_EQ(holder_calls.size(), c.holder_advances);
    for (const auto& call : holder_calls) {
      // The model receives 0 and then the untouched address of the time vector.
      EXPECT_EQ(call.r[0], 0u);
      EXPECT_EQ(call.r[1], vector);
    }
    ASSERT_EQ(effect_model.CallsTo(model_slot::kAdvance).size(), 1u) << "the effect model always advances";
    EXPECT_EQ(effect_model.CallsTo(model_slot::kAdvance)[0].r[1], vector);
    EXPECT_EQ(f32{particles.x}, c.particle_step);
    EXPECT_EQ(f32{particles.w}, c.particle_step);
  }
  // The particle step is shared state outside the racer, so it is set back to zeros.
  particles = GuestVector4{};
}

TEST_F(RacerTrailTest, TheBandDrawsTheWrittenSegmentsAndSkipsTheSeam) {
  OneLinePerSegment();
  // The expected counts follow from the ends. After 251 frames oldest is 1 and newest is 0, so
  // segment 1 is skipped and 248 inner segments plus the closing one remain. After 500 the ends
  // are 0 and 249, which drops the closing segment and keeps all 249 inner ones. After 620 they
  // are 120 and 119, so segment 120 is skipped.
  struct Case {
    const char* name;
    u32 frames;
    s32 length;
    u32 lines;
  };
  const Case cases[] = {
      {"nothing written", 0, 250, 0},
      {"before the first wrap: the written segments only", 5, 250, 4},
      {"full but not wrapped", 250, 250, 249},
      {"wrapped once: the seam at the start is skipped, the closing segment drawn", 251, 250, 249},
      {"the seam is the closing segment", 500, 250, 249},
      {"the seam inside the ring", 620, 250, 249},
      {"a shortened trail", 251, 10, 8 + 1},
      {"a length of 1: the closing segment only", 251, 1, 1},
      {"the seam closing with a length of 1", 500, 1, 0},
      {"a length of 0", 251, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Racer::ResetTrail(racer_);
    // Must follow ResetTrail, which loads the band's width and step from the racer constants
    // again.
    OneLinePerSegment();
    Frames(c.frames);
    // A length of 10 covers segments 1 to 9; with the seam at segment 1 that leaves 8, and the
    // closing segment does not depend on the length beyond its being at least 1.
    R().trailLength = c.length;
    orv::testing::PrepareDebugLines();
    Racer::DrawTrail(racer_);
    EXPECT_EQ(LineCount(), c.lines);
  }
}

TEST_F(RacerTrailTest, BandLinesJoinNeighbouringSamplesAtTheRacersHeight) {
  R().trailBandHalfWidth = 1.0f;
  R().trailBandStep = 0.5f;
  // Two samples, (1, -1) and (2, -2), give a single segment, so each line read back belongs to
  // that one band.
  Frames(2);
  orv::testing::PrepareDebugLines();
  Racer::DrawTrail(racer_);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 4u) << "offsets -1, -0.5, 0 and 0.5";
  for (u32 i = 0; i < 4; ++i) {
    // The far edge is excluded: at offset 1 the test h < 1 fails, so the band has four lines and
    // not five.
    const f32 h = -1.0f + 0.5f * static_cast<f32>(i);
    const orv::testing::DebugLineRecord l = lines[i];
    EXPECT_EQ(f32{l.start[0]}, 1.0f);
    EXPECT_EQ(f32{l.start[1]}, -1.0f + h);
    EXPECT_EQ(f32{l.start[2]}, 2.0f);
    EXPECT_EQ(f32{l.end[0]}, 2.0f);
    EXPECT_EQ(f32{l.end[1]}, -2.0f + h);
    EXPECT_EQ(f32{l.end[2]}, 2.0f);
    EXPECT_EQ(u32{l.startColor}, kColour);
    EXPECT_EQ(u32{l.endColor}, kColour);
  }
}

TEST_F(RacerTrailTest, TheBandIsBoundedWhereItsWidthOrStepWouldNotEnd) {
  // With a width of 0 or less the first offset is already at or past the far edge and nothing is
  // drawn. Otherwise the first line comes before the step is tested, which is why a bad step still
  // gives one. Adding 1e-30 to -1 rounds back to -1, so there only the line limit ends the loop.
  struct Case {
    const char* name;
    f32 half_width;
    f32 step;
    u32 lines;
  };
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const Case cases[] = {
      {"no width", 0.0f, 0.5f, 0},
      {"a negative width", -1.0f, 0.5f, 0},
      {"a step of 0 draws one line", 1.0f, 0.0f, 1},
      {"a negative step draws one line", 1.0f, -0.5f, 1},
      {"a step that is not a number draws one line", 1.0f, nan, 1},
      {"a step too small to count: the line list's capacity", 1.0f, 1.0e-30f, kDebugLineCapacity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Racer::ResetTrail(racer_);
    Frames(2);
    R().trailBandHalfWidth = c.half_width;
    R().trailBandStep = c.step;
    orv::testing::PrepareDebugLines();
    Racer::DrawTrail(racer_);
    EXPECT_EQ(LineCount(), c.lines);
  }
}

TEST_F(RacerTrailTest, AHumanRacersBandChangesColourWhereTheChaserHasPassed) {
  OneLinePerSegment();
  const u32 chaser = image_.Reserve(sizeof(Chaser));
  // Sample k at x = 100 - k, then the 251st (x = -150) over sample 0: the
  // seam is segment 1, segment i starts at x = 101 - i, and the closing
  // segment starts at sample 249, x = -149.
  for (u32 i = 0; i < 251; ++i) {
    Frame(100.0f - static_cast<f32>(i), 0.0f, every_frame_);
  }
  struct Case {
    const char* name;
    u32 player;
    bool chaser;
    f32 chaser_x;
    u32 first_caught;  // segments first_caught..last_caught are caught; 0 for none
    u32 last_caught;
    bool closing_caught;
  };
  // With the chaser at 50.5, x must lie above 0 and below 50.5, that is 1 to 50; since x = 101 -
  // i, those are segments 51 to 100. Segment 101 starts at x = 0 and keeps the racer's colour. The
  // closing segment starts at -149, which only its missing lower bound lets count as passed.
  const Case cases[] = {
      {"no chaser", 1, false, 50.5f, 0, 0, false},
      {"a computer racer", 0, true, 50.5f, 0, 0, false},
      {"a human racer: samples past 0 and behind the chaser; the closing segment has no lower bound", 1, true, 50.5f,
       51, 100, true},
      {"player 4 with the chaser far behind", 4, true, -200.0f, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R().playerNumber = c.player;
    Scene::At(scene_).chaser = c.chaser ? chaser : 0u;
    Chaser::At(chaser).x = c.chaser_x;
    orv::testing::PrepareDebugLines();
    Racer::DrawTrail(racer_);
    const auto lines = Lines();
    // Segments 2 to 249 make 248 lines, and the closing one makes 249.
    ASSERT_EQ(lines.size(), 249u);
    // lines[k] is segment k + 2; the last line is the closing segment.
    for (u32 k = 0; k + 1 < lines.size(); ++k) {
      const u32 segment = k + 2;
      const bool caught = c.first_caught != 0 && segment >= c.first_caught && segment <= c.last_caught;
      EXPECT_EQ(u32{lines[k].startColor}, caught ? kRacerTrailCaughtColour : kColour) << "segment " << segment;
    }
    EXPECT_EQ(u32{lines.back().startColor}, c.closing_caught ? kRacerTrailCaughtColour : kColour);
  }
}

TEST_F(RacerTrailTest, ProgressIsTheShareOfTheTrackWithinZeroAndOne) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const f32 inf = std::numeric_limits<f32>::infinity();
  struct Case {
    const char* name;
    f32 length;
    f32 x;
    f32 progress;
  };
  const Case cases[] = {
      {"a quarter of the way", 200.0f, 50.0f, 0.25f}, {"at the start", 200.0f, 0.0f, 0.0f},
      {"before the start", 200.0f, -50.0f, 0.0f},     {"beyond the track length", 200.0f, 500.0f, 1.0f},
      {"a track length of 0", 0.0f, 50.0f, 0.0f},     {"a ratio that is not a number gives 1", 200.0f, nan, 1.0f},
      {"infinite over infinite", inf, inf, 1.0f},
  };
  // A length of 0 returns before the division. The other ratios are clamped: -50 / 200 gives 0 and
  // 500 / 200 gives 1. Infinity over infinity is not a number, so it fails the test against 1 and
  // takes the upper bound, as a NaN position does.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store<f32>(kSceneTrackLength, c.length);
    R().base.x = c.x;
    EXPECT_EQ(Racer::GetTrackProgress(racer_), c.progress);
  }
}

}  // namespace
