/*
 * Sends event codes to the match's handler through the guest sink and compares the feedback left
 * behind: live effects, voice states, bound rumble presets, shake and the cue asked for. The
 * fixture reserves the guest objects that the handler reads and gives the tuning record values
 * that differ from one another. The table test takes one row per case: it refreshes the pools,
 * starts what the event should end, sends the event and reads the pools back. No frame update runs
 * between the event and the checks, so voices are still in the state the event gave them. The
 * later tests cover what a row can't express, such as repeated events, fade times, once-only cues
 * and a null argument.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/random/random.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/match/game_mode_scene.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/match/match_test_support.h"
#include "port/game/world/nodes/type_node_set.h"
#include "testing/recording_class.h"

namespace {

namespace vs = sound_voice_state;

// No two shake values are equal, so a handler that reads another event's tuning field fails the
// exact comparison in the table test.
constexpr f32 kShake2 = 0.2f;
constexpr f32 kShake3 = 0.3f;
constexpr f32 kShake5 = 0.5f;
constexpr f32 kShakeFire = 0.7f;
constexpr f32 kFade = 0.25f;
constexpr f32 kChargeFade = 0.125f;

// A seed of the game's generator whose first draw does (or does not) ask
// for the cue of codes 2 and 3.
u32 SeedWithFirstDraw(bool cue) {
  // The search runs on its own mt19937 and leaves the game's generator untouched. Nine of the
  // fifty remainders, 41 to 49, count as asking for the cue, so a seed for either answer turns up
  // after a few tries and the loop needs no bound.
  for (u32 seed = 1;; ++seed) {
    std::mt19937 g(seed);
    if ((g() % 50 > 40) == cue) {
      return seed;
    }
  }
}

// The unit fields that the cases vary. A row that passes {} gets these defaults: kind 1, side 0,
// class byte 2 and both styles 0.
struct UnitConfig {
  u8 kind = 1;
  u8 side = 0;
  u8 classByte = 2;
  s32 soundStyle = 0;
  s32 effectStyle = 0;
};

// Selects the event's second argument: the unit's address, 0, or the action record's address. The
// same value is then expected as the tag of the sounds and attached effects.
enum class Arg { kUnit, kNone, kAction };

// One event and its whole expected outcome. Rows are filled by position, so the order of the
// fields matters. A field left at its default is still checked: it means that nothing of that sort
// may happen.
struct Row {
  const char* what;
  s32 code;
  Arg arg = Arg::kUnit;
  UnitConfig unit = {};
  std::vector<u32> spawns = {};
  // Effect kinds made live before the event and expected to be gone after it.
  std::vector<u32> stops = {};
  std::vector<s32> plays = {};
  // One of `count` groups from `first`, chosen by the run-time rand.
  s32 randomFirst = -1;
  // With randomFirst 4 and a count of 3, exactly one of the groups 4, 5 and 6 must have started. A
  // randomFirst of -1 skips this check.
  s32 randomCount = 0;
  // Sound groups started before the event and expected to be fading out after it.
  std::vector<s32> fades = {};
  s32 rumble = -1;
  f32 shake = 0.0f;
  // 0 means that no cue is expected, and is compared as kNoHandle.
  u32 cue = 0;
  // Written to the action record before the event. The code 27 rows differ by it: 4 is their fire
  // case, 2 charge and 0 aim.
  s32 actionState = 0;
};

class MatchEventsTest : public match_test::MatchFixture {
 protected:
  void SetUp() override {
    MatchFixture::SetUp();
    MatchTuning& t = GetMatchTuning();
    t.soundFadeTime = kFade;
    t.chargeFadeOutTime = kChargeFade;
    t.shakeOnEvent2 = kShake2;
    t.shakeOnEvent3 = kShake3;
    t.shakeOnEvent5 = kShake5;
    t.shakeOnFire = kShakeFire;
    RegisterEffectModels();

    // The system object speaks English and holds the input manager with the
    // local player's pad in slot 0.
    language_ = std::make_unique<orv::testing::RecordingClass>(image_);
    language_->Answer(system_slot::kGetLanguageId, state_sound::kEnglish);
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    input_ = image_.Reserve(sizeof(InputManager));
    pad_ = image_.Reserve(sizeof(InputController));
    Translate<SystemServicesBase>(system)->classTable = language_->table();
    Translate<SystemServicesBase>(system)->inputManager = input_;
    Translate<InputManager>(input_)->controllers[0] = pad_;
    SystemServicesInstance() = system;
    const u32 state = image_.Reserve(GameStateObject::kSize);
    const u32 game = image_.Reserve(sizeof(GameApp));
    Translate<GameApp>(game)->gameState = state;
    GameAppInstance() = game;
    // Must name the slot that holds pad_, because Rumbles() looks for the bound presets on that
    // pad alone.
    CurrentPlayerSetup()->playerOneController = 0;

    set_ = image_.Reserve(sizeof(TypeNodeSet), 4);
    // Code 6 gives its feedback in this run state; a later test sets 2 and expects silence.
    NodeSet(set_).runState = 1;
    match_set::FirstCueFlag(set_) = 1;
    unit_ = image_.Reserve(128, 4);
    action_ = image_.Reserve(sizeof(SideActionState), 4);
    // Events reach the handler through the sink's class table.
    M().eventSink.classTable = match_class::SinkTable();
    // Comes last because it writes through set_ and pad_, which have to be reserved by then.
    Fresh();
  }
  void TearDown() override {
    // The pools and the recording class go before the base fixture is torn down, since both were
    // built on its mode and image.
    MatchMode::ReleasePools(mode_);
    language_.reset();
    MatchFixture::TearDown();
  }

  // Fresh pools, no shake, no cue asked for, no rumble bound.
  void Fresh() {
    // The old pools are released before new ones are set up, so no effect or voice carries over.
    // The node set's cue flags are not touched here; a test that needs them clear does that
    // itself.
    MatchMode::ReleasePools(mode_);
    M().nodeSet = set_;
    MatchMode::SetUpPools(mode_);
    M().shake = 0.0f;
    GetStateHandles().stateHandle = kNoHandle;
    // Clears the envelope addresses that Rumbles() compares. A preset bound by an earlier event
    // would otherwise be counted again.
    std::fill_n(Translate<u8>(pad_ + offsetof(InputController, vibration)), sizeof(InputController::vibration), 0);
  }
  // Puts the position at (1, 2) and the second position at (3, 2). They differ in x alone, so the
  // direction from the second to the first is exactly -x.
  void Unit(const UnitConfig& c) {
    Store<f32>(unit_ + match_unit::kPosition, 1.0f);
    Store<f32>(unit_ + match_unit::kPosition + 4, 2.0f);
    Store<f32>(unit_ + match_unit::kSecondPosition, 3.0f);
    Store<f32>(unit_ + match_unit::kSecondPosition + 4, 2.0f);
    Store<u8>(unit_ + match_unit::kKind, c.kind);
    Store<u8>(unit_ + match_unit::kSide, c.side);
    Store<u8>(unit_ + match_unit::kClassByte, c.classByte);
    Store<s32>(unit_ + match_unit::kSoundStyle, c.soundStyle);
    Store<s32>(unit_ + match_unit::kEffectStyle, c.effectStyle);
  }
  // Calls slot 4 of the sink's class table instead of the handler itself, so the table's wiring is
  // tested along with the handler.
  void Event(s32 code, u32 argument) { GuestVirtualCall<void>(M().eventSinkAddress(), 4, code, argument); }
  // Makes an effect live under the given tag with neutral placement: the origin, the unit rotation
  // and (1, 1, 1). The vectors are built in a guest stack frame.
  void Spawn(u32 kind, u32 tag) {
    GuestStackFrame frame(3 * sizeof(GuestVector4));
    GuestVector4* v = frame.as<GuestVector4>();
    v[0] = At(0, 0, 0);
    v[1] = *Translate<GuestVector4>(kUnitRotation);
    v[2] = At(1, 1, 1);
    MatchMode::SpawnEffect(mode_, static_cast<s32>(kind), tag, &v[0], &v[1], &v[2]);
  }
  SoundGroupVoice* Voices(u32 group) { return Translate<SoundGroupVoice>(M().soundVoices[group]); }
  // The groups with a voice fading in (just played), each with its tag.
  std::map<s32, u32> Played() {
    std::map<s32, u32> out;
    for (u32 g = 0; g < kSoundGroupCount; ++g) {
      for (u32 i = 0; i < kVoicesPerGroup; ++i) {
        if (Voices(g)[i].state == vs::kFadingIn) {
          // Two voices of one group share a single entry, and the later voice's tag wins. A test
          // that cares how many voices started must look at Voices() directly.
          out[static_cast<s32>(g)] = Voices(g)[i].tag;
        }
      }
    }
    return out;
  }
  std::set<s32> Fading() {
    std::set<s32> out;
    for (u32 g = 0; g < kSoundGroupCount; ++g) {
      for (u32 i = 0; i < kVoicesPerGroup; ++i) {
        if (Voices(g)[i].state == vs::kFadingOut) {
          out.insert(static_cast<s32>(g));
        }
      }
    }
    return out;
  }
  // The rumble presets bound to the pad.
  std::vector<u32> Rumbles() {
    std::vector<u32> out;
    const InputController& pad = *Translate<InputController>(pad_);
    for (u32 n = 0; n < kRumbleRecordCount; ++n) {
      if (pad.vibration[n].motors[0].envelope == mode_ + offsetof(MatchMode, rumble) + n * sizeof(RumbleRecord)) {
        out.push_back(n);
      }
    }
    return out;
  }

  std::unique_ptr<orv::testing::RecordingClass> language_;
  u32 input_ = 0;
  u32 pad_ = 0;
  u32 set_ = 0;
  u32 unit_ = 0;
  u32 action_ = 0;
};

TEST_F(MatchEventsTest, EveryCodeGivesItsFeedback) {
  const UnitConfig alt_beam{1, 0, 2, 3, 3};
  // Row "2" reads: kind 3 spawns, kinds 8 and 7 stop, one of groups 4 to 6 plays, groups 13 and 27
  // fade, preset 2 is bound, the shake becomes 0.2 and a cue is asked for. Rows that give just a
  // text and a code expect complete silence.
  const Row rows[] = {
      {"0: beam of kinds 11 and 12, sound 16", 0, Arg::kUnit, {}, {11, 12}, {}, {16}},
      {"0 with the other styles: kinds 9 and 10, sound 9", 0, Arg::kUnit, alt_beam, {9, 10}, {}, {9}},
      {"1: the beam and its sound stop", 1, Arg::kUnit, {}, {}, {11, 12}, {}, -1, 0, {16}},
      {"1 with the other styles", 1, Arg::kUnit, alt_beam, {}, {9, 10}, {}, -1, 0, {9}},
      {"2", 2, Arg::kUnit, {}, {3}, {8, 7}, {}, 4, 3, {13, 27}, 2, kShake2, 0xF42AC302},
      {"3", 3, Arg::kUnit, {}, {3}, {8, 7}, {}, 4, 3, {13, 27}, 2, kShake3, 0xF42AC302},
      {"4", 4, Arg::kUnit, {}, {0}, {}, {}, 34, 3, {27, 21}, 1},
      {"5", 5, Arg::kUnit, {}, {4}, {}, {0}, -1, 0, {}, 4, kShake5},
      {"6 while the match runs", 6, Arg::kUnit, {}, {1}, {}, {7}, -1, 0, {}, 5, 0.0f, 0x332AC012},
      {"7", 7},
      {"8, kind 0 side 0", 8, Arg::kUnit, {0, 0, 2}, {2}, {}, {11}},
      {"8, kind 1 side 1", 8, Arg::kUnit, {1, 1, 2}, {2}, {}, {14}},
      {"8, kind 2 side 0", 8, Arg::kUnit, {2, 0, 2}, {2}, {}, {33}},
      {"8, kind 3 side 1", 8, Arg::kUnit, {3, 1, 2}, {2}, {}, {29}},
      {"8, kind 4: no sound, still the effect", 8, Arg::kUnit, {4, 0, 2}, {2}},
      {"9", 9},
      {"10, side 0", 10, Arg::kUnit, {1, 0, 2}, {}, {}, {1}},
      {"10, side 1", 10, Arg::kUnit, {1, 1, 2}, {}, {}, {3}},
      {"11", 11, Arg::kUnit, {}, {7}, {}, {27}},
      {"12", 12, Arg::kUnit, {}, {}, {7}, {}, -1, 0, {27}},
      {"13, a node-base unit", 13, Arg::kUnit, {1, 0, 2}, {}, {}, {13}},
      {"13, another class", 13, Arg::kUnit, {1, 0, 3}, {}, {}, {21}},
      {"14, a node-base unit", 14, Arg::kUnit, {1, 0, 2}, {}, {}, {}, -1, 0, {13}},
      {"14, another class", 14, Arg::kUnit, {1, 0, 3}, {}, {}, {}, -1, 0, {21}},
      {"15, kind 1 side 0", 15, Arg::kUnit, {1, 0, 2}, {}, {}, {22}},
      {"15, kind 1 side 1", 15, Arg::kUnit, {1, 1, 2}, {}, {}, {23}},
      {"15, kind 2 side 0", 15, Arg::kUnit, {2, 0, 2}, {}, {}, {25}},
      {"15, kind 2 side 1", 15, Arg::kUnit, {2, 1, 2}, {}, {}, {26}},
      {"15, kind 0", 15, Arg::kUnit, {0, 0, 2}, {}, {}, {18}},
      {"15, kind 3", 15, Arg::kUnit, {3, 1, 2}, {}, {}, {18}},
      {"16", 16},
      {"17", 17, Arg::kUnit, {}, {}, {}, {24}},
      {"18", 18},
      {"19", 19, Arg::kUnit, {}, {8}},
      {"20", 20},
      {"21", 21},
      {"22", 22},
      {"23", 23},
      {"24", 24},
      {"25", 25, Arg::kUnit, {}, {5}, {}, {8}, -1, 0, {}, 6, 0.0f, 0xDB7D7654},
      {"26", 26},
      {"27, fire", 27, Arg::kAction, {}, {6}, {}, {20}, -1, 0, {}, 3, kShakeFire, 0, 4},
      {"27, charge", 27, Arg::kAction, {}, {}, {}, {19}, -1, 0, {}, -1, 0.0f, 0, 2},
      {"27, aim", 27, Arg::kAction, {}, {}, {}, {}, -1, 0, {19}, -1, 0.0f, 0, 0},
      {"28", 28},
      {"29", 29},
      {"30", 30, Arg::kNone, {}, {}, {}, {38}},
      {"31", 31, Arg::kNone, {}, {}, {}, {31}},
      {"32", 32, Arg::kNone, {}, {}, {}, {31}},
      {"33", 33, Arg::kNone, {}, {}, {}, {}, -1, 0, {}, -1, 0.0f, 0x632D77FC},
      {"34", 34, Arg::kNone, {}, {}, {}, {}, -1, 0, {}, -1, 0.0f, 0x091E571E},
      {"35: no such code", 35},
      {"-1: no such code", -1},
  };
  RandomSeed(SeedWithFirstDraw(true));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Fresh();
    // Codes 6, 33 and 34 ask for their cue once and then stay quiet behind a flag, so the three
    // flags start clear for each row.
    match_set::CueFlag(set_, 2) = 0;
    match_set::CueFlag(set_, 3) = 0;
    match_set::CueFlag(set_, 4) = 0;
    Unit(row.unit);
    Translate<SideActionState>(action_)->state = row.actionState;
    Translate<SideActionState>(action_)->targetX = 6.0f;
    const u32 argument = row.arg == Arg::kUnit ? unit_ : row.arg == Arg::kAction ? action_ : 0u;
    // What the event stops and fades is live first, under its tag.
    for (u32 kind : row.stops) {
      Spawn(kind, argument);
    }
    // A voice that the event failed to fade would still be fading in. It would then be missing
    // from Fading() and turn up unexpectedly in Played(), so both checks would catch it.
    for (s32 group : row.fades) {
      MatchMode::PlayVoice(mode_, group, argument, 1.0f);
    }
    // Seeded right before the event, so that the handler's first draw is the one that asks for the
    // cue, whatever the preparation may have drawn.
    RandomSeed(SeedWithFirstDraw(true));

    Event(row.code, argument);

    for (u32 k = 0; k < kEffectKindCount; ++k) {
      // The loop covers all effect kinds, so a kind in stops that is not in spawns must now have
      // no live entry, and an unlisted kind must have none either.
      const size_t spawned = static_cast<size_t>(std::count(row.spawns.begin(), row.spawns.end(), k));
      const std::vector<u32> live = ActiveOf(k);
      EXPECT_EQ(live.size(), spawned) << "effect kind " << k;
      if (k >= kFirstAttachedKind && !live.empty()) {
        EXPECT_EQ(R(live[0]).spare, argument) << "attached kind " << k << " is tagged with the argument";
      }
    }
    std::map<s32, u32> played = Played();
    // The group can't be predicted from the seed set above, so any member of the range is
    // accepted, but just one. Erasing it from the map lets the comparison below demand that
    // nothing else played.
    if (row.randomFirst >= 0) {
      s32 chosen = -1;
      for (s32 g = row.randomFirst; g < row.randomFirst + row.randomCount; ++g) {
        if (played.erase(g) != 0) {
          EXPECT_EQ(chosen, -1) << "one random sound";
          chosen = g;
        }
      }
      EXPECT_NE(chosen, -1) << "a sound from " << row.randomFirst;
    }
    std::map<s32, u32> expected_plays;
    for (s32 g : row.plays) {
      // For the rows without an argument the expected tag is 0.
      expected_plays[g] = argument;
    }
    EXPECT_EQ(played, expected_plays);
    EXPECT_EQ(Fading(), std::set<s32>(row.fades.begin(), row.fades.end()));
    EXPECT_EQ(Rumbles(), row.rumble >= 0 ? std::vector<u32>{static_cast<u32>(row.rumble)} : std::vector<u32>{});
    // Exact comparison works because Fresh() set the shake to 0 and the event is expected to store
    // the tuning value itself, not a computed one.
    EXPECT_EQ(M().shake, row.shake);
    EXPECT_EQ(GetStateHandles().stateHandle, row.cue != 0 ? row.cue : kNoHandle);
  }
}

// Compares the fade time stored in the voice, which the table test doesn't look at. An ordinary
// sound takes soundFadeTime, here 0.25, and a cancelled charge takes chargeFadeOutTime, here
// 0.125.
TEST_F(MatchEventsTest, TheFadeTimesAreTheTuningValues) {
  Unit({});
  Event(11, unit_);
  const SoundGroupVoice& v = Voices(27)[0];
  EXPECT_EQ(v.fadeTime, kFade);
  // State 2 starts the charge sound in group 19. The move to state 1 must then fade that same
  // voice and replace its fade time, so the two events have to come in this order.
  Translate<SideActionState>(action_)->state = 2;
  Event(27, action_);
  Translate<SideActionState>(action_)->state = 1;
  Event(27, action_);
  EXPECT_EQ(Voices(19)[0].fadeTime, kChargeFade) << "a cancelled charge fades over the charge time";
  Event(30, 0);
  EXPECT_EQ(Voices(38)[0].fadeTime, 0.0f) << "sound 38 starts at once";
  EXPECT_EQ(Voices(38)[0].tag, 0u);
}

// Two equal events leave one effect of kind 9 but two of kind 10 and two voices in group 9. The
// check for an effect already live under the tag therefore holds back kind 9 alone.
TEST_F(MatchEventsTest, TheBeamStartsOnceAndFacesFromTheSecondPositionToThePosition) {
  Unit({1, 0, 2, 3, 3});
  Event(0, unit_);
  Event(0, unit_);
  EXPECT_EQ(ActiveOf(9).size(), 1u) << "one is live with that tag already";
  ASSERT_EQ(ActiveOf(10).size(), 2u);
  // The count is 1 although two voices play, since Played() merges the voices of a group; the next
  // two lines check them one by one.
  EXPECT_EQ(Played().count(9), 1u);
  EXPECT_EQ(Voices(9)[0].tag, unit_);
  EXPECT_EQ(Voices(9)[1].tag, unit_) << "the next voice of the group";
  // From (3, 2) to (1, 2): facing -x, a rotation about z only.
  const GuestVector4& q = ModelObject::At(R(ActiveOf(10)[0]).model).rotation;
  EXPECT_NEAR(f32{q.x}, 0.0f, 1e-6f);
  EXPECT_NEAR(f32{q.y}, 0.0f, 1e-6f);
  // Squaring z and w leaves the sign open: a quaternion and its negative describe the same
  // rotation.
  EXPECT_NEAR(f32{q.z} * f32{q.z} + f32{q.w} * f32{q.w}, 1.0f, 1e-5f);
  EXPECT_EQ(f32{ModelObject::At(R(ActiveOf(10)[0]).model).position.x}, 3.0f) << "at the second position";

  // With both positions equal the beam takes the unit rotation.
  Store<f32>(unit_ + match_unit::kSecondPosition, 1.0f);
  Fresh();
  Event(0, unit_);
  const GuestVector4& unit = ModelObject::At(R(ActiveOf(10)[0]).model).rotation;
  EXPECT_EQ(f32{unit.w}, 1.0f);
  EXPECT_EQ(f32{unit.z}, 0.0f);
}

TEST_F(MatchEventsTest, CuesFollowTheClockTheDrawAndTheirOnceOnlyFlags) {
  Unit({});
  // Codes 2 and 3 ask only for draws of 41 to 49 mod 50.
  RandomSeed(SeedWithFirstDraw(false));
  Event(2, unit_);
  EXPECT_EQ(GetStateHandles().stateHandle, kNoHandle);

  // Codes 33 and 34 and the cue of code 6 are asked for once per node set.
  for (const s32 code : {33, 34, 6}) {
    SCOPED_TRACE(code);
    // The handle is cleared before both sends, so a second request for the same cue can't hide
    // behind the first.
    GetStateHandles().stateHandle = kNoHandle;
    Event(code, code == 6 ? unit_ : 0);
    EXPECT_NE(GetStateHandles().stateHandle, kNoHandle);
    GetStateHandles().stateHandle = kNoHandle;
    Event(code, code == 6 ? unit_ : 0);
    EXPECT_EQ(GetStateHandles().stateHandle, kNoHandle) << "the flag is set";
  }
  EXPECT_EQ(match_set::CueFlag(set_, 2), 1);
  EXPECT_EQ(match_set::CueFlag(set_, 3), 1);
  EXPECT_EQ(match_set::CueFlag(set_, 4), 1);

  // While the state clock still runs no cue is asked for and no flag set.
  match_set::CueFlag(set_, 3) = 0;
  image_.FloatAt(state_sound::kEarlyThreshold, 0.5f);
  GameClock& clock = GetGameClock();
  clock.duration = 100;
  clock.elapsed = 90;
  Event(33, 0);
  EXPECT_EQ(GetStateHandles().stateHandle, kNoHandle);
  EXPECT_EQ(match_set::CueFlag(set_, 3), 0);
}

// The table test shows what code 6 does in run state 1: effect 1, sound 7 and preset 5. Here the
// set is first in state 2 and then absent altogether, and neither case may give any of these.
TEST_F(MatchEventsTest, CodeSixOutsideTheRunningMatchDoesNothing) {
  Unit({});
  for (const bool no_set : {false, true}) {
    NodeSet(set_).runState = 2;
    M().nodeSet = no_set ? 0u : set_;
    Event(6, unit_);
    EXPECT_TRUE(ActiveOf(1).empty());
    EXPECT_TRUE(Played().empty());
    EXPECT_TRUE(Rumbles().empty());
  }
}

TEST_F(MatchEventsTest, AfterCodeTwentyFiveSoundEightIsTheOnlyVoicePlaying) {
  Unit({});
  // Starts voices in groups 27, 24 and 38, so that code 25 has something to silence.
  Event(11, unit_);
  Event(17, unit_);
  Event(30, 0);
  M().focusPoint[0] = 4.0f;
  GetStateHandles().activeHandle = 0x5151;
  Event(25, unit_);
  // While this is set, UpdateClockCues makes no new sound handle active, so the ended loop stays
  // ended.
  EXPECT_EQ(M().clockCuesMuted, 1);
  EXPECT_EQ(GetStateHandles().activeHandle, kNoHandle) << "the active state loop ended";
  u32 live = 0;
  for (u32 g = 0; g < kSoundGroupCount; ++g) {
    for (u32 i = 0; i < kVoicesPerGroup; ++i) {
      // Stricter than a check for playing voices: one that is still fading out would count as live
      // and fail the test.
      if (Voices(g)[i].state != vs::kIdle) {
        ++live;
        EXPECT_EQ(g, 8u);
      }
    }
  }
  EXPECT_EQ(live, 1u);
  ASSERT_EQ(ActiveOf(5).size(), 1u);
  EXPECT_EQ(f32{ModelObject::At(R(ActiveOf(5)[0]).model).position.x}, 4.0f) << "at the focus point";
}

// Passes 0 as the argument, with codes that read a unit or, for 27, an action record. The pools
// are not refreshed in between, so feedback from one code would also fail the codes after it; the
// first trace names the culprit.
TEST_F(MatchEventsTest, AUnitEventWithoutItsNodeGivesNoFeedback) {
  for (const s32 code : {0, 1, 2, 3, 4, 5, 6, 8, 10, 11, 13, 14, 15, 19, 27}) {
    SCOPED_TRACE(code);
    Event(code, 0);
    for (u32 k = 0; k < kEffectKindCount; ++k) {
      EXPECT_TRUE(ActiveOf(k).empty());
    }
    EXPECT_TRUE(Played().empty());
    EXPECT_TRUE(Rumbles().empty());
    EXPECT_EQ(M().shake, 0.0f);
  }
}

TEST_F(MatchEventsTest, TheNodeFamilysNotificationsReachTheHandlerThroughTheSink) {
  Unit({});
  // Takes the route by which match_flow.cpp sends its events too, and must give the same result as
  // Event(): code 17 plays group 24 under the unit's tag.
  NodeEventSink::Notify(M().eventSinkAddress(), 17, unit_);
  EXPECT_EQ(Played(), (std::map<s32, u32>{{24, unit_}}));
}

TEST_F(MatchEventsTest, AShakeAlreadyAboveTheTuningValueStays) {
  Unit({});
  M().shake = 0.9f;
  Event(2, unit_);
  EXPECT_EQ(M().shake, 0.9f);
  Event(3, unit_);
  EXPECT_EQ(M().shake, 0.9f);
}

}  // namespace
