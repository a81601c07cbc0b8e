/*
 * Exercises fade sets and the level controls they drive, on objects laid out in guest memory.
 * Tests build entries whose identifiers name controls in a registry, add them to a set owned by
 * that registry, and then run Apply or Update on the set. Apply writes a level straight into the
 * control, while Update adds to its modifiers, which a later LevelControl::Update averages. The
 * last two tests leave fade sets aside and drive a level control's own two ramps and its ramp-done
 * callback.
 */
#include "port/game/sound/objects/fade_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "port/game/sound/objects/sound_records.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using orv::testing::ImageBuilder;
using playable_test::PlayableObjects;

// Objects are handled by guest address (u32); S, E and C turn an address into a reference onto the
// same memory, so a reference taken before an operation shows what the operation wrote.
class FadeSetTest : public orv::testing::GuestTest {
 protected:
  // The order matters: the set takes the registry as its owner, so the playable objects must exist
  // and be installed before it is constructed.
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(kFrameworkUnit, 1.0f);
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
    set_ = FadeSet::Construct(image_.Reserve(sizeof(FadeSet), 4), objects_->registry());
  }
  // Reverse order of SetUp: the playable objects were built on the guest environment, so they go
  // before the base class takes it down.
  void TearDown() override {
    objects_.reset();
    GuestTest::TearDown();
  }
  FadeSet& S(u32 set) { return *Translate<FadeSet>(set); }
  FadeSetEntry& E(u32 entry) { return *Translate<FadeSetEntry>(entry); }
  LevelControl& C(u32 control) { return *Translate<LevelControl>(control); }
  // A level control the registry's locked look-up finds.
  u32 Control(u32 identifier, u16 level, f32 value) {
    // The slot entry is turned into a level control in place. An entry that skips this step, as in
    // ApplyWritesLevelsIntoLevelControlsOnly, remains of another class and is passed over by
    // Apply.
    const u32 control = objects_->AddSlotEntry(identifier);
    LevelControl::Construct(control);
    C(control).base.identifier = identifier;
    C(control).level = level;
    C(control).value = value;
    return control;
  }
  // An entry fading the target from `from` to `to` over the duration, and
  // its factor from 1 to `factor`.
  u32 Entry(u32 target, u16 from, u16 to, u32 duration, f32 factor = 1.0f) {
    // Construct leaves the factor ramp's start at 1 and both elapsed times at 0, so the end and
    // the duration are all that is left to set. Both ramps share one duration.
    const u32 entry = FadeSetEntry::Construct(image_.Reserve(sizeof(FadeSetEntry), 4));
    E(entry).base.identifier = target;
    E(entry).levelRamp = {be<u16>{from}, be<u16>{to}, be<u32>{duration}, be<u32>{0}};
    E(entry).floatRamp.end = factor;
    E(entry).floatRamp.duration = duration;
    return entry;
  }
  // Update moves entries when both bytes are set. Setting them by hand, without Apply, leaves the
  // ramps and the controls as the test built them.
  void Running(u32 set) {
    S(set).applied = 1;
    S(set).restartOnly = 1;
  }

  ImageBuilder image_;
  std::unique_ptr<PlayableObjects> objects_;
  u32 set_ = 0;
};

TEST_F(FadeSetTest, ConstructionDefaults) {
  const FadeSet& s = S(set_);
  EXPECT_EQ(s.base.classTable, FadeSetClassTable());
  EXPECT_EQ(s.base.typeNameId, FadeSetTypeId());
  EXPECT_EQ(s.base.identifier, 0u);
  EXPECT_EQ(s.owner, objects_->registry());
  EXPECT_EQ(s.entries.count, 0);
  // A list without entries still has its sentinel node, so a non-zero sentinel does not mean that
  // the list holds something.
  EXPECT_NE(s.entries.sentinel, 0u);
  EXPECT_EQ(s.fadeTime, -1);
  // The bytes are added as int and cannot wrap, so the sum is 0 only if all three are 0.
  EXPECT_EQ(s.applied + s.restartOnly + s.direction, 0);
  const u32 entry = image_.Reserve(sizeof(FadeSetEntry), 4);
  // The fill makes a field that Construct fails to write show up as 0xCD bytes instead of passing
  // as a zero.
  std::memset(Translate<u8>(entry), 0xCD, sizeof(FadeSetEntry));
  FadeSetEntry::Construct(entry);
  const FadeSetEntry& e = E(entry);
  EXPECT_EQ(e.base.classTable, FadeSetEntryClassTable());
  EXPECT_EQ(e.base.typeNameId, FadeSetEntryTypeId());
  EXPECT_EQ(e.base.identifier, 0u);
  EXPECT_EQ(e.levelRamp.start + e.levelRamp.end + e.levelRamp.duration + e.levelRamp.elapsed, 0u);
  EXPECT_EQ(f32{e.floatRamp.start}, 1.0f);
  EXPECT_EQ(f32{e.floatRamp.end}, 1.0f);
  EXPECT_EQ(e.floatRamp.duration + e.floatRamp.elapsed, 0u);
}

TEST_F(FadeSetTest, AdvanceMovesBothRampsToTheirDurations) {
  // Durations, elapsed times and delta go in; the elapsed times and the answer after the step are
  // expected back. In the last row the level ramp goes 40 + 40 = 80 and the float ramp 70 + 40 =
  // 110, capped at 80, so neither runs on and the answer is 0.
  struct Case {
    const char* what;
    u32 level_duration, level_elapsed, float_duration, float_elapsed, delta;
    u32 level_after, float_after, answer;
  } cases[] = {
      {"no durations: nothing moves", 0, 0, 0, 0, 30, 0, 0, 0},
      {"capped at the level duration", 100, 90, 0, 0, 50, 100, 0, 0},
      {"the level ramp still runs", 100, 10, 0, 0, 50, 60, 0, 1},
      {"the float ramp still runs", 100, 100, 200, 100, 50, 100, 150, 1},
      {"a finished ramp keeps its elapsed time", 100, 120, 0, 0, 50, 120, 0, 0},
      {"both finish together", 80, 40, 80, 70, 40, 80, 80, 0},
  };
  const u32 entry = FadeSetEntry::Construct(image_.Reserve(sizeof(FadeSetEntry), 4));
  // One entry serves all rows; each row sets both durations and both elapsed times, so nothing
  // carries over from the row before.
  for (const Case& c : cases) {
    E(entry).levelRamp.duration = c.level_duration;
    E(entry).levelRamp.elapsed = c.level_elapsed;
    E(entry).floatRamp.duration = c.float_duration;
    E(entry).floatRamp.elapsed = c.float_elapsed;
    EXPECT_EQ(FadeSetEntry::Advance(entry, c.delta), c.answer) << c.what;
    EXPECT_EQ(E(entry).levelRamp.elapsed, c.level_after) << c.what;
    EXPECT_EQ(E(entry).floatRamp.elapsed, c.float_after) << c.what;
  }
}

TEST_F(FadeSetTest, AddedEntriesTakeTheSetsFadeTime) {
  const u32 kept = Entry(1, 0, 100, 900);
  FadeSet::AddEntry(set_, kept);
  EXPECT_EQ(E(kept).levelRamp.duration, 900u) << "no fade time: the entry keeps its durations";
  EXPECT_EQ(E(kept).floatRamp.duration, 900u);
  S(set_).fadeTime = 500;
  const u32 shortened = Entry(2, 0, 100, 1000);
  // The elapsed times lie on either side of the new duration of 500: 800 is cut to 500, which
  // leaves the level ramp finished, while 300 stays and the float ramp still has 200 to go.
  E(shortened).levelRamp.elapsed = 800;
  E(shortened).floatRamp.elapsed = 300;
  FadeSet::AddEntry(set_, shortened);
  EXPECT_EQ(E(shortened).levelRamp.duration, 500u);
  EXPECT_EQ(E(shortened).floatRamp.duration, 500u);
  EXPECT_EQ(E(shortened).levelRamp.elapsed, 500u);
  EXPECT_EQ(E(shortened).floatRamp.elapsed, 300u);
  // A null entry must add no list node, so the count stays at 2.
  FadeSet::AddEntry(set_, 0);
  EXPECT_EQ(S(set_).entries.count, 2);
  EXPECT_EQ(FadeSet::EntryAt(set_, 1), shortened);
}

TEST_F(FadeSetTest, ApplyWritesLevelsIntoLevelControlsOnly) {
  const u32 control = Control(0x100, 700, 0.5f);
  // Left as the registry made it, without LevelControl::Construct, so the look-up finds an object
  // whose class does not match.
  const u32 other = objects_->AddSlotEntry(0x200);  // of another class
  const u32 to_control = Entry(0x100, 0, 400, 100);
  E(to_control).levelRamp.elapsed = 25;
  const u32 to_other = Entry(0x200, 0, 400, 100);
  const u32 to_nothing = Entry(0x300, 0, 400, 100);
  for (u32 e : {to_control, to_other, to_nothing}) {
    FadeSet::AddEntry(set_, e);
  }
  // A copy of the object's first 64 bytes, compared after Apply to show that a target of another
  // class is not written at all.
  const std::vector<u8> other_before(Translate<u8>(other), Translate<u8>(other) + 64);
  FadeSet::Apply(set_, 0);
  EXPECT_EQ(S(set_).applied, 1);
  EXPECT_EQ(S(set_).direction, 0);
  // The ramp now starts from the control's values; the control takes the
  // ramp's current value, a quarter of the way from 700 to 400.
  EXPECT_EQ(E(to_control).levelRamp.start, 700);
  EXPECT_EQ(f32{E(to_control).floatRamp.start}, 0.5f);
  EXPECT_EQ(C(control).level, 625);
  EXPECT_EQ(E(to_other).levelRamp.start, 0) << "another class is skipped";
  EXPECT_EQ(E(to_nothing).levelRamp.start, 0) << "a missing target is skipped";
  EXPECT_EQ(std::vector<u8>(Translate<u8>(other), Translate<u8>(other) + 64), other_before);
  // Applied again the other way: the ramp now starts at 625 and is read
  // from its end, a quarter of the way back toward the start.
  FadeSet::Apply(set_, 1);
  EXPECT_EQ(S(set_).direction, 1);
  EXPECT_EQ(E(to_control).levelRamp.start, 625);
  // The elapsed time is still 25 of 100, as Apply without restartOnly does not rewind.
  // Whole-number division gives 225 / 4 = 56, so the level is 456; read forwards it would lie near
  // 569, which tells the two directions apart.
  EXPECT_EQ(C(control).level, 400 + (625 - 400) / 4);
}

TEST_F(FadeSetTest, ApplyWithRestartOnlyRewindsAndWithoutOwnerOnlyMarks) {
  const u32 control = Control(0x100, 700, 0.5f);
  const u32 entry = Entry(0x100, 10, 400, 100);
  E(entry).levelRamp.elapsed = 60;
  E(entry).floatRamp.elapsed = 70;
  FadeSet::AddEntry(set_, entry);
  // With this byte set, Apply sets both elapsed times to 0 and leaves the ramp's start and the
  // control's level alone.
  S(set_).restartOnly = 1;
  FadeSet::Apply(set_, 0);
  EXPECT_EQ(E(entry).levelRamp.elapsed, 0u);
  EXPECT_EQ(E(entry).floatRamp.elapsed, 0u);
  EXPECT_EQ(E(entry).levelRamp.start, 10) << "the start is kept";
  EXPECT_EQ(C(control).level, 700) << "the control is not written";

  const u32 lone = FadeSet::Construct(image_.Reserve(sizeof(FadeSet), 4), 0);
  FadeSet::AddEntry(lone, Entry(0x100, 0, 400, 100));
  // A value that neither the constructor nor the Apply call below would write, so finding it again
  // proves that the direction was not stored.
  S(lone).direction = 7;
  FadeSet::Apply(lone, 1);
  EXPECT_EQ(S(lone).applied, 1);
  EXPECT_EQ(S(lone).direction, 7) << "without owner the direction stays";
  // An owner alone is not enough: with no entries the direction passed to Apply is not stored
  // either, though applied is still set.
  const u32 empty = FadeSet::Construct(image_.Reserve(sizeof(FadeSet), 4), objects_->registry());
  FadeSet::Apply(empty, 1);
  EXPECT_EQ(S(empty).applied, 1);
  EXPECT_EQ(S(empty).direction, 0);
}

TEST_F(FadeSetTest, ValuesByKeyAndByIndex) {
  const u32 a = Entry(0x100, 0, 400, 100);
  E(a).levelRamp.elapsed = 50;
  // With duration 0 there is no fraction to work out: the ramp reads as its end, 3000, forwards
  // and as its start, 1000, backwards.
  const u32 b = Entry(0x200, 1000, 3000, 0);
  FadeSet::AddEntry(set_, a);
  FadeSet::AddEntry(set_, b);
  struct Case {
    const char* what;
    s32 by_key, expected;
  } cases[] = {
      {"key of the first", FadeSet::ValueById(set_, 0x100), 200},
      {"key of the second, finished", FadeSet::ValueById(set_, 0x200), 3000},
      {"an unknown key", FadeSet::ValueById(set_, 0x999), 10000},
      {"index 0", FadeSet::ValueAt(set_, 0), 200},
      {"index 1", FadeSet::ValueAt(set_, 1), 3000},
      {"past the last entry", FadeSet::ValueAt(set_, 2), 10000},
      {"a negative index", FadeSet::ValueAt(set_, -1), 10000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.by_key, c.expected) << c.what;
  }
  // Entry a is at its midpoint, 50 of 100 between 0 and 400, and so reads 200 from either end;
  // entry b is the one that shows the change of direction.
  S(set_).direction = 1;
  EXPECT_EQ(FadeSet::ValueById(set_, 0x100), 200);
  EXPECT_EQ(FadeSet::ValueById(set_, 0x200), 1000) << "a ramp without duration read backwards";
}

TEST_F(FadeSetTest, CopyFromAssignsEntryByEntryWithoutMovingTheSourcesCursors) {
  const u32 source = FadeSet::Construct(image_.Reserve(sizeof(FadeSet), 4), objects_->registry());
  const u32 s0 = Entry(0x100, 5, 50, 500);
  E(s0).levelRamp.elapsed = 123;
  FadeSet::AddEntry(source, s0);
  const u32 t0 = Entry(0x700, 0, 0, 0);
  const u32 t1 = Entry(0x800, 1, 2, 3);
  FadeSet::AddEntry(set_, t0);
  FadeSet::AddEntry(set_, t1);
  // FindEntry and EntryAt move a list's cursors, which would disturb a walk in progress on the
  // source. This copy of the list head lets the test see that CopyFrom leaves them in place.
  const PooledList cursors = S(source).entries;
  FadeSet::CopyFrom(set_, source);
  // The identifier is copied along with the ramps, so the entry now fades control 0x100 instead of
  // 0x700.
  EXPECT_EQ(E(t0).base.identifier, 0x100u);
  EXPECT_EQ(E(t0).levelRamp.end, 50);
  EXPECT_EQ(E(t0).levelRamp.elapsed, 123u);
  EXPECT_EQ(E(t0).base.classTable, FadeSetEntryClassTable());
  EXPECT_EQ(E(t1).base.identifier, 0x800u) << "the source has no second entry";
  EXPECT_EQ(S(source).entries.cursor, cursors.cursor);
  EXPECT_EQ(S(source).entries.previous, cursors.previous);
}

TEST_F(FadeSetTest, TheStepAveragesLevelsAndMultipliesFactorsOfOneFrame) {
  const u32 control = Control(0x100, 0, 1.0f);
  // Start and end levels are equal, so the level stays constant whatever the elapsed time and the
  // sums below depend on the number of entries alone.
  const u32 a = Entry(0x100, 100, 100, 1000, 0.5f);
  const u32 b = Entry(0x100, 300, 300, 1000, 0.25f);
  const u32 missing = Entry(0x999, 0, 0, 1000);
  for (u32 e : {a, b, missing}) {
    FadeSet::AddEntry(set_, e);
  }
  Running(set_);
  // Called through the class table, which also checks that the update slot leads to the fade set's
  // step.
  EXPECT_EQ(GuestVirtualCall<u32>(set_, framework_slot::kUpdate, 500u), 0u);
  EXPECT_EQ(C(control).modifierCount, 2u);
  // Before the control's own update this is a plain sum, 100 + 300; the update then divides it by
  // the count, 400 / 2 = 200.
  EXPECT_EQ(C(control).levelModifier, 400);
  // At 500 of 1000 the factors are 0.75 (from 1 to 0.5) and 0.625 (from 1 to 0.25).
  EXPECT_EQ(f32{C(control).valueModifier}, 0.75f * 0.625f) << "each factor halfway along its ramp";
  EXPECT_EQ(E(missing).levelRamp.elapsed, 500u) << "an entry without target still advances";
  EXPECT_EQ(S(set_).applied, 1) << "still running";
  LevelControl::Update(control, 0);
  EXPECT_EQ(C(control).levelModifier, 200);
  EXPECT_EQ(LevelControl::EffectiveLevel(control, 0), 200);
  // The last step finishes every entry and ends the set's run.
  GuestVirtualCall<u32>(set_, framework_slot::kUpdate, 500u);
  EXPECT_EQ(S(set_).applied, 0);
  EXPECT_EQ(f32{C(control).valueModifier}, 0.5f * 0.25f) << "a new frame's product";
  EXPECT_EQ(E(a).floatRamp.elapsed, 1000u);
  // A finished run does nothing more.
  C(control).modifierCount = 0;
  GuestVirtualCall<u32>(set_, framework_slot::kUpdate, 500u);
  EXPECT_EQ(C(control).modifierCount, 0u);
}

TEST_F(FadeSetTest, TheStepDoesNothingUnlessAppliedAndEnabled) {
  const u32 control = Control(0x100, 0, 1.0f);
  const u32 entry = Entry(0x100, 100, 100, 1000);
  FadeSet::AddEntry(set_, entry);
  struct Case {
    const char* what;
    u8 applied, restart_only;
  } cases[] = {{"neither", 0, 0}, {"applied only", 1, 0}, {"restart-only byte only", 0, 1}};
  for (const Case& c : cases) {
    S(set_).applied = c.applied;
    S(set_).restartOnly = c.restart_only;
    FadeSet::Update(set_, 100);
    EXPECT_EQ(S(set_).applied, 0) << c.what;
    EXPECT_EQ(E(entry).levelRamp.elapsed, 0u) << c.what;
    EXPECT_EQ(C(control).modifierCount, 0u) << c.what;
  }
}

// RampDone is bound as a plain routine and cannot reach the test object, so it records through
// globals, which a test must reset before it counts.
u32 g_done_calls = 0;
std::vector<u32> g_done_which;
// The last argument tells the ramps apart: 1 is rampA and 2 is rampB. The first is the control's
// rampDoneArgument, handed back unchanged.
void RampDone(u32 argument, u32 identifier, u32 which) {
  ++g_done_calls;
  g_done_which.push_back(which);
  EXPECT_EQ(argument, 0xC0DEu);
  EXPECT_EQ(identifier, 0x55u);
}

TEST_F(FadeSetTest, ALevelControlsRampsReportTheirEndOnceThroughTheRegisteredRoutine) {
  const u32 control = Control(0x55, 1000, 1.0f);
  LevelControl& c = C(control);
  c.rampA = {be<u16>{0}, be<u16>{100}, be<u32>{0}, be<u32>{0}};  // duration 0: done from the start
  c.rampB = {be<u16>{0}, be<u16>{400}, be<u32>{100}, be<u32>{0}};
  c.rampDoneCallback = ImageBuilder::Bind(tol::abi::GuestEntry<&RampDone>, "RampDone");
  c.rampDoneArgument = 0xC0DE;
  g_done_calls = 0;
  g_done_which.clear();
  LevelControl::Update(control, 60);
  EXPECT_EQ(LevelControl::EffectiveLevel(control, 1), 1000) << "the base level alone, ramps running";
  // After 60 of 100, rampB stands at 240 of 400; rampA has no duration and gives its end, 100.
  EXPECT_EQ(LevelControl::EffectiveLevel(control, 0), 1000 + 240 + 100);
  // This update caps rampB at 100 and reports it; the next finds it already finished and must stay
  // silent. With duration 0, rampA does not report at all.
  LevelControl::Update(control, 60);
  LevelControl::Update(control, 60);
  EXPECT_EQ(g_done_calls, 1u);
  EXPECT_EQ(g_done_which, (std::vector<u32>{2}));
  // Both ramps completing in one update report A before B.
  c.rampA = {be<u16>{0}, be<u16>{0}, be<u32>{10}, be<u32>{0}};
  c.rampB = {be<u16>{0}, be<u16>{0}, be<u32>{10}, be<u32>{0}};
  g_done_which.clear();
  LevelControl::Update(control, 10);
  EXPECT_EQ(g_done_which, (std::vector<u32>{1, 2}));
  // A sum past 16 bits is truncated.
  c.level = 0x7FFF;
  c.levelModifier = 2;
  // Both ramps now end at 0 and add nothing, so the sum is 0x7FFF + 2 = 0x8001, which is -32767 as
  // a signed 16-bit value.
  EXPECT_EQ(LevelControl::EffectiveLevel(control, 0), static_cast<s16>(0x8001));
}

TEST_F(FadeSetTest, ARampDoneRoutineThatNothingResolvesIsReportedAndSkipped) {
  const u32 control = Control(0x55, 0, 1.0f);
  C(control).rampA = {be<u16>{0}, be<u16>{0}, be<u32>{10}, be<u32>{0}};
  C(control).rampDoneCallback = 0x8FFF0000;
  orv::testing::ScopedLogCapture log;
  // The capture must exist before this call to catch its message. The ramp is still capped at 10
  // although the routine cannot be called.
  EXPECT_EQ(LevelControl::Update(control, 20), 0u);
  EXPECT_EQ(C(control).rampA.elapsed, 10u);
  EXPECT_TRUE(log.Contains("ramp-done routine")) << "the skipped call is logged";
}

}  // namespace
