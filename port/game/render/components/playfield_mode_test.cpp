// The playfield mode's charges and its two-player turn clock with the side
// panels, on a mode block with its charge slots, effect models and sound
// bank, and recording panels in the keyed registry.

#include "port/game/render/components/playfield_mode.h"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "port/game/core/names/name_hash.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/render/components/model_slot.h"
#include "port/game/render/components/pad_rig_test_support.h"
#include "port/game/render/components/sound_bank_test_support.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/script/state/transition_state.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using P = PlayfieldMode;

// Points at the running fixture's calls_ from SetUp to TearDown. The doubles below are plain
// functions reached through dispatch tables and get no fixture pointer, so they record through
// this global; a recorder run outside that span would write through null.
std::vector<std::string>* g_calls = nullptr;
// What AnimatorBusy answers. SetUp puts it back to 0, so a test that leaves it at 1 does not hold
// up the next one.
u32 g_busy = 0;

// Names the panel by its word at +20, where the tests expect the registry key SetUp stored. A
// recorded line therefore starts with the side panel's id and can be compared with kPanelIds
// without knowing the block's address.
void PanelTurn(u32 panel, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f) {
  g_calls->push_back(fmt::format("{:08X} turn {:08X} {:08X} {:08X} {} {} {}", Load<u32>(panel + 20), a, b, c, d, e, f));
}
void PanelValue(u32 panel, u32 a, u32 b, u32 c, f32 v) {
  g_calls->push_back(fmt::format("{:08X} value {:08X} {:08X} {} {}", Load<u32>(panel + 20), a, b, c, v));
}
// Records the animator's own address first, so a test with several models can tell which one was
// played. The numbers follow in argument order: rate, blend, loops, start.
u32 AnimatorPlay(u32 animator, u32 clip, f32 rate, f32 blend, u32 loops, f32 start) {
  g_calls->push_back(fmt::format("{:08X} play {:08X} {} {} {} {}", animator, clip, rate, blend, loops, start));
  return 1;
}
u32 AnimatorBusy(u32 /*animator*/) { return g_busy; }
f32 AnimatorLength(u32 /*animator*/) { return 8.0f; }
void AnimatorNothing(u32 /*animator*/) {}

// Runs the mode's operations on a bare block of guest memory. The mode's constructor is not
// called: a test sees just the fields that SetUp or the test itself stored, and the outcome is
// read back from those fields, from the sound bank and from the recorded calls.
class PlayfieldModeTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_calls = &calls_;
    g_busy = 0;
    objects_ = std::make_unique<playable_test::PlayableObjects>(image_);
    objects_->Install();
    // The block has to exist before the recorded bank is built, since the bank is given its
    // address.
    mode_ = image_.Reserve(P::kSize);
    sounds_ = std::make_unique<sound_bank_test::RecordedBank>(image_, *objects_, mode_);
    // A position in the table is a byte offset divided by 4, so the turn operation sits at +20 and
    // the value operation at +28. The other entries are 0 and have no double behind them.
    const u32 panel_table = image_.DispatchTable(
        {0, 0, 0, 0, 0, ImageBuilder::Bind(GuestEntry<&PanelTurn>), 0, ImageBuilder::Bind(GuestEntry<&PanelValue>)});
    // The mode finds its panels through the registry, not through a pointer. The key is stored
    // before Insert so that the node goes in under the id that will be looked up.
    for (u32 p = 0; p < 2; ++p) {
      panels_[p] = image_.Object(panel_table, sizeof(UiWidget));
      Store<u32>(panels_[p] + KeyedRegistry::kNodeOffset + offsetof(KeyedRegistryNode, key), P::kPanelIds[p]);
      KeyedRegistry::Insert(panels_[p] + KeyedRegistry::kNodeOffset);
    }
    // Sized so that kGetLength is the last entry, which requires kPlay and kIsBusy to lie below
    // it. The filler lets other animator operations in that range be called without leaving a line
    // in the record.
    std::vector<u32> animator_slots(animator_slot::kGetLength / 4 + 1,
                                    ImageBuilder::Bind(GuestEntry<&AnimatorNothing>));
    animator_slots[animator_slot::kPlay / 4] = ImageBuilder::Bind(GuestEntry<&AnimatorPlay>);
    animator_slots[animator_slot::kIsBusy / 4] = ImageBuilder::Bind(GuestEntry<&AnimatorBusy>);
    animator_slots[animator_slot::kGetLength / 4] = ImageBuilder::Bind(GuestEntry<&AnimatorLength>);
    animator_table_ = image_.DispatchTable(animator_slots);
  }
  // Releases the bank before the playable objects it was built on, the reverse of SetUp.
  void TearDown() override {
    sounds_.reset();
    objects_.reset();
    g_calls = nullptr;
    GuestTest::TearDown();
  }

  // A reference into the mode's block, so a write here is what the mode's code reads next. Player
  // 1, index 2 is slot 3 * 1 + 2 = 5, at 2932 + 5 * 32 = 3092.
  ModelSlot& Slot(u32 player, u32 index) const { return ModelSlot::At(P::Slot(mode_, player, index)); }
  u8& Byte(u32 offset) const { return *Translate<u8>(mode_ + offset); }
  be<f32>& Float(u32 offset) const { return *Translate<be<f32>>(mode_ + offset); }
  u32 ActivePlayer() const { return Load<u32>(mode_ + P::kActivePlayer); }
  // A model with a recording animator; its address names the calls.
  u32 Model() {
    const u32 model = image_.Reserve(sizeof(ModelObject));
    ModelObject::At(model).component = image_.Object(animator_table_, 16);
    return model;
  }
  u32 AnimatorOf(u32 model) const { return ModelObject::At(model).component; }
  // Hands over the lines and leaves the list empty, so each check covers just the calls made since
  // the last Take. g_calls stays valid because calls_ itself remains in place.
  std::vector<std::string> Take() { return std::exchange(calls_, {}); }
  // The line PanelTurn records when the player's panel begins or ends a turn; the last three
  // arguments are 1 in both cases.
  std::string Turn(u32 player, bool begin) const {
    const u32(&a)[3] = begin ? playfield::kBeginTurnArgs : playfield::kEndTurnArgs;
    return fmt::format("{:08X} turn {:08X} {:08X} {:08X} 1 1 1", P::kPanelIds[player], a[0], a[1], a[2]);
  }
  // The value is compared as formatted text, so v must be exactly the float the mode passes, after
  // scaling and limiting.
  std::string Clock(u32 player, f32 v) const {
    return fmt::format("{:08X} value {:08X} {:08X} 1 {}", P::kPanelIds[player], playfield::kClockArgs[0],
                       playfield::kClockArgs[1], v);
  }
  // A use picks one of two neighbouring channels at random, so only the sum over the pair is
  // predictable.
  u32 Cues(u32 first_channel) const {
    return sounds_->Starts(first_channel, 0) + sounds_->Starts(first_channel + 1, 0);
  }

  ImageBuilder image_;
  std::unique_ptr<playable_test::PlayableObjects> objects_;
  std::unique_ptr<sound_bank_test::RecordedBank> sounds_;
  std::vector<std::string> calls_;
  u32 mode_ = 0;
  u32 panels_[2] = {};
  u32 animator_table_ = 0;
};

// Covers the three Add and Get pairs with the same cases. With limit 4 and count 2, a charging
// slot still takes the charge and holds 3, yet reads 0 because locked is set; the limit stops the
// adding, the lock only hides the count.
TEST_F(PlayfieldModeTest, ChargesAreAddedUpToTheLimitAndReadOnlyOnceCharged) {
  using Add = void (*)(u32, u32);
  using Get = u32 (*)(u32, u32);
  const Add adds[3] = {&P::AddCharge0, &P::AddCharge1, &P::AddCharge2};
  const Get gets[3] = {&P::GetCharges0, &P::GetCharges1, &P::GetCharges2};
  struct Case {
    const char* name;
    u32 player;
    u32 limit, count;
    u8 locked;
    u32 countAfter, read;
  };
  const Case cases[] = {
      {"a full slot stays full", 0, 3, 3, 0, 3, 3},
      {"one below the limit fills", 1, 3, 2, 0, 3, 3},
      {"a charging slot reads 0 whatever its count", 0, 4, 2, 1, 3, 0},
      {"a limit of 0 takes nothing", 1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    for (u32 k = 0; k < 3; ++k) {
      SCOPED_TRACE(fmt::format("{}, slot {}", c.name, k));
      ModelSlot& s = Slot(c.player, k);
      s.limit = c.limit;
      s.count = c.count;
      s.locked = c.locked;
      adds[k](mode_, c.player);
      EXPECT_EQ(s.count, c.countAfter);
      EXPECT_EQ(gets[k](mode_, c.player), c.read);
      // No case uses 9 as a count, so the last check can tell an untouched slot of the other
      // player from one that was written.
      Slot(1 - c.player, k).count = 9;
      adds[k](mode_, 2);
      EXPECT_EQ(gets[k](mode_, 2), 0u) << "a third player reads nothing";
      EXPECT_EQ(s.count, c.countAfter) << "and changes nothing";
      EXPECT_EQ(Slot(1 - c.player, k).count, 9u);
    }
  }
}

// The effect and channel numbers are spelled out in the cases instead of taken from kUseEffect and
// kUseChannels, so a change to those tables fails here. The effect index differs from the slot
// index: slot 0 flashes model 1, slot 1 model 2, slot 2 model 0.
TEST_F(PlayfieldModeTest, UsingAChargeFlashesItsEffectTakesOneAndPlaysOneOfItsCues) {
  using Use = void (*)(u32, u32);
  struct Case {
    const char* name;
    Use use;
    u32 index;
    u32 effect;   // the effect model flashed
    u32 channel;  // the first of its two cues
  };
  const Case cases[] = {
      {"first slot", &P::UseCharge0, 0, 1, 10},
      {"second slot", &P::UseCharge1, 1, 2, 6},
      {"third slot", &P::UseCharge2, 2, 0, 0},
  };
  u32 effects[3];
  for (u32 e = 0; e < 3; ++e) {
    effects[e] = Model();
    Store<u32>(mode_ + P::kEffectObjects + 4 * e, effects[e]);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Slot(1, c.index).count = 3;
    Slot(1, c.index).limit = 3;
    c.use(mode_, 1);
    EXPECT_EQ(Slot(1, c.index).count, 2u);
    EXPECT_EQ(Take(), std::vector<std::string>{fmt::format("{:08X} play {:08X} {} 0 0 0", AnimatorOf(effects[c.effect]),
                                                           playfield::kFlashTrack, playfield::kFlashValue)});
    // The pairs 10 and 11, 6 and 7, 0 and 1 do not overlap, so each case starts from zero starts
    // although the bank is not reset between them.
    EXPECT_EQ(Cues(c.channel), 1u);
    Slot(0, c.index).count = 0;
    c.use(mode_, 0);
    EXPECT_EQ(Slot(0, c.index).count, 0u) << "an empty slot stays at 0";
    // Drops whatever the empty slot's use recorded, so the next check sees player 5's call alone.
    Take();
    c.use(mode_, 5);
    EXPECT_TRUE(Take().empty()) << "another player flashes nothing";
    // Three starts: one for player 1, one for player 0's empty slot and one for player 5. Neither
    // an empty slot nor an unknown player silences the cue.
    EXPECT_EQ(Cues(c.channel), 3u) << "but its cue plays";
  }
  // Offset 4 is effect model 1, the one UseCharge0 flashes.
  Store<u32>(mode_ + P::kEffectObjects + 4, 0);
  Slot(0, 0).count = 1;
  P::UseCharge0(mode_, 0);
  EXPECT_EQ(Slot(0, 0).count, 0u) << "a missing effect model skips only the flash";
  EXPECT_TRUE(Take().empty());
}

// Each case is a single step of three quarters of a period. From 0 the timer reaches 0.75 and
// waits; from 0.75 it reaches 1.5, adds a charge and goes back to 0, so the half period left over
// is not carried on. Reaching the limit, 2 to 3 of 3, also clears locked, after which the count
// becomes readable.
TEST_F(PlayfieldModeTest, ASlotChargesOneCountPerPeriodWhileShownUntilFull) {
  GetFrameStep().frameValue = playfield::kChargePeriod * 0.75f;
  struct Case {
    const char* name;
    u8 shown, locked;
    u32 count, limit;
    f32 value;
    u32 countAfter;
    u8 lockedAfter;
    f32 valueAfter;
  };
  const f32 t = playfield::kChargePeriod * 0.75f;
  const Case cases[] = {
      {"the timer runs below the period", 1, 1, 1, 3, 0.0f, 1, 1, t},
      {"past the period a charge is added", 1, 1, 1, 3, t, 2, 1, 0.0f},
      {"reaching the limit ends the charging", 1, 1, 2, 3, t, 3, 0, 0.0f},
      {"a charged slot's timer stands", 1, 0, 1, 3, 0.0f, 1, 0, 0.0f},
      {"a slot not yet shown does not charge", 0, 1, 1, 3, t, 1, 1, t},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelSlot& s = Slot(0, 1);
    // flagB is the flag ShowCharges raises once the slot's model has appeared; without it even a
    // timer that would pass the period stands still.
    s.flagB = c.shown;
    s.locked = c.locked;
    s.count = c.count;
    s.limit = c.limit;
    s.value = c.value;
    ModelSlot::UpdateCharge(P::Slot(mode_, 0, 1));
    EXPECT_EQ(s.count, c.countAfter);
    EXPECT_EQ(s.locked, c.lockedAfter);
    EXPECT_FLOAT_EQ(s.value, c.valueAfter);
  }
}

// The slot moves from flagA (appearing) to flagB (shown) on the first call that finds the animator
// idle, and that same call already plays the charge track. While the animator is busy, neither the
// flags nor the track change.
TEST_F(PlayfieldModeTest, ASlotShowsItsCountOnceItsModelHasAppeared) {
  const u32 model = Model();
  ModelSlot& s = Slot(1, 2);
  s.model = model;
  s.flagA = 1;
  g_busy = 1;
  ModelSlot::ShowCharges(P::Slot(mode_, 1, 2), 2);
  EXPECT_EQ(s.flagB, 0) << "the appearing clip still runs";
  EXPECT_TRUE(Take().empty());
  g_busy = 0;
  ModelSlot::ShowCharges(P::Slot(mode_, 1, 2), 2);
  EXPECT_EQ(s.flagA, 0);
  EXPECT_EQ(s.flagB, 1);
  EXPECT_EQ(Take(), std::vector<std::string>{
                        fmt::format("{:08X} play {:08X} 0 0 0 0", AnimatorOf(model), playfield::kChargeTrack)});
  // Removes first the animator and then the model, with the flags already in the shown state, so
  // each call reaches the drawing of the count with one link absent.
  ModelObject::At(model).component = 0;
  ModelSlot::ShowCharges(P::Slot(mode_, 1, 2), 2);
  s.model = 0;
  ModelSlot::ShowCharges(P::Slot(mode_, 1, 2), 2);
  EXPECT_TRUE(Take().empty()) << "no animator or no model shows nothing";
}

// The old panel must be ended before the new one begins, and the recorded order checks this. The
// lock and the clock start at values the switch has to replace, so a switch that left either alone
// would fail.
TEST_F(PlayfieldModeTest, SwitchingTheTurnEndsTheOldPlayersPanelAndBeginsTheNew) {
  Byte(P::kTwoPlayers) = 1;
  Byte(P::kTurnLocked) = 1;
  Float(P::kTurnClock) = 0.5f;
  P::SwitchTurn(mode_);
  EXPECT_EQ(Take(), (std::vector<std::string>{Turn(0, false), Turn(1, true)}));
  EXPECT_EQ(ActivePlayer(), 1u);
  EXPECT_EQ(Byte(P::kTurnLocked), 0);
  EXPECT_EQ(f32{Float(P::kTurnClock)}, playfield::kTurnStart);
  P::SwitchTurn(mode_);
  EXPECT_EQ(Take(), (std::vector<std::string>{Turn(1, false), Turn(0, true)}));
  EXPECT_EQ(ActivePlayer(), 0u);

  // Each pass breaks one condition and keeps the other: first one player with the clock unmuted,
  // then two players with it muted.
  for (u32 mode_byte : {P::kTwoPlayers, P::kTurnSoundMuted}) {
    Byte(P::kTwoPlayers) = mode_byte == P::kTwoPlayers ? 0 : 1;
    Byte(P::kTurnSoundMuted) = mode_byte == P::kTurnSoundMuted ? 1 : 0;
    P::SwitchTurn(mode_);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(ActivePlayer(), 0u) << "one player or a muted clock keeps the turn";
  }
}

// The clock is shown before the zero test, so the old player's panel still receives 0 before its
// turn ends. The limit applies to the value shown: 40 seconds reach the panel as 10.
TEST_F(PlayfieldModeTest, TheTurnTickShowsTheClockAndSwitchesAtZero) {
  struct Case {
    const char* name;
    u8 twoPlayers, muted;
    f32 clock;
    std::vector<std::string> calls;
    u32 playerAfter;
  };
  const f32 max = playfield::kClockMaximum;
  const Case cases[] = {
      {"time left shows the clock", 1, 0, 3.0f, {Clock(0, 3.0f * playfield::kClockScale)}, 0},
      {"exactly 0.0 switches in the same call", 1, 0, 0.0f, {Clock(0, 0.0f), Turn(0, false), Turn(1, true)}, 1},
      {"the clock is limited to its maximum", 1, 0, 4.0f * max, {Clock(0, max)}, 0},
      {"a muted clock neither shows nor switches", 1, 1, 0.0f, {}, 0},
      {"one player has no clock", 0, 0, 0.0f, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case at 0.0 leaves player 1 active, and the cases after it expect to start from player
    // 0.
    Store<u32>(mode_ + P::kActivePlayer, 0);
    Byte(P::kTwoPlayers) = c.twoPlayers;
    Byte(P::kTurnSoundMuted) = c.muted;
    Float(P::kTurnClock) = c.clock;
    P::TickTurn(mode_);
    EXPECT_EQ(Take(), c.calls);
    EXPECT_EQ(ActivePlayer(), c.playerAfter);
  }
}

TEST_F(PlayfieldModeTest, APanelThatHoldsOrIsMissingTakesNoClock) {
  Float(P::kTurnClock) = 2.0f;
  // A panel whose playing byte is set is passed over by the clock; clearing the byte lets the same
  // call through.
  Store<u8>(panels_[1] + offsetof(UiWidget, playing), 1);
  P::ShowTurnClock(mode_, 1);
  EXPECT_TRUE(Take().empty());
  Store<u8>(panels_[1] + offsetof(UiWidget, playing), 0);
  P::ShowTurnClock(mode_, 1);
  EXPECT_EQ(Take(), std::vector<std::string>{Clock(1, 2.0f * playfield::kClockScale)});
  // There are two panel ids, so player 2 has none to look up. The check at the end covers this
  // call and the two made after panel 0 leaves the registry.
  P::ShowTurnClock(mode_, 2);
  KeyedRegistry::Remove(panels_[0] + KeyedRegistry::kNodeOffset);
  P::ShowTurnClock(mode_, 0);
  P::BeginPanelTurn(mode_, 0);
  EXPECT_TRUE(Take().empty());
}

// Player 1's panel is put back first, with the hash of kPanelName given twice, and then player 0's
// turn begins. kTwoPlayers is not set here, so the reset does not depend on it, unlike SwitchTurn
// and LockTurn.
TEST_F(PlayfieldModeTest, ResettingTheTurnRestartsTheClockAndBothPanels) {
  Byte(P::kTurnSoundMuted) = 1;
  Byte(P::kTurnLocked) = 1;
  P::ResetTurn(mode_);
  EXPECT_EQ(Byte(P::kTurnSoundMuted), 0);
  EXPECT_EQ(Byte(P::kTurnLocked), 0);
  EXPECT_EQ(Byte(P::kTurnSoundOn), 1);
  EXPECT_EQ(f32{Float(P::kTurnClock)}, playfield::kTurnStart);
  const u32 h = NameId(playfield::kPanelName);
  EXPECT_EQ(Take(), (std::vector<std::string>{
                        fmt::format("{:08X} value {:08X} {:08X} 1 {}", P::kPanelIds[1], h, h, playfield::kPanelValue),
                        Turn(0, true)}));
}

// With one player the call changes neither the lock nor the clock. With two it replaces the time
// left, here 7 seconds, with kPlacementTime instead of adding to it.
TEST_F(PlayfieldModeTest, LockingTheTurnGivesTheTwoPlayerPlacementItsTime) {
  Float(P::kTurnClock) = 7.0f;
  P::LockTurn(mode_);
  EXPECT_EQ(Byte(P::kTurnLocked), 0) << "one player";
  EXPECT_EQ(f32{Float(P::kTurnClock)}, 7.0f);
  Byte(P::kTwoPlayers) = 1;
  P::LockTurn(mode_);
  EXPECT_EQ(Byte(P::kTurnLocked), 1);
  EXPECT_EQ(f32{Float(P::kTurnClock)}, playfield::kPlacementTime);
}

TEST_F(PlayfieldModeTest, ThePlayerLayerIsReadForTwoPlayersOnly) {
  Byte(P::kPlayerLayer) = 2;
  Byte(P::kPlayerLayer + 1) = 3;
  EXPECT_EQ(P::GetPlayerLayer(mode_, 0), 2);
  EXPECT_EQ(P::GetPlayerLayer(mode_, 1), 3);
  EXPECT_EQ(P::GetPlayerLayer(mode_, 2), 0);
}

// Slot 4 has to be refused: its record address would be 3176 + 4 * 40 = 3336, which is
// kSoundChannels, so binding it would make the pads read the sound bank as vibration records.
TEST_F(PlayfieldModeTest, VibrationSlotsDriveTheMatchPadsWhileAttached) {
  struct Case {
    const char* name;
    bool twoPlayers;
    s32 secondPad;
    u8 attached;
    u32 n;
    bool first, second;  // pads bound to slot n's pair
  };
  const Case cases[] = {
      {"one player binds the first pad", false, 1, 1, 2, true, false},
      {"two players bind both", true, 1, 1, 3, true, true},
      {"a second pad of 16 or more is none", true, 16, 1, 0, true, false},
      {"detached records bind nothing", true, 1, 0, 1, false, false},
      {"slot 4 is past the records", true, 1, 1, 4, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pad_rig_test::PadRig pads(image_, mode_, c.twoPlayers);
    pads.setup().playerTwoController = c.secondPad;
    // Stored after the rig is built, so the case's own value is in force when the slot is bound.
    Byte(P::kSlotRecordsAttached) = c.attached;
    P::BindVibrationSlot(mode_, c.n);
    // Goes through every entry of both pads, so a pair bound to the wrong entry or the wrong pad
    // fails as well as one not bound.
    for (u32 n = 0; n < kVibrationPairCount; ++n) {
      const std::pair<u32, u32> none{0, 0};
      EXPECT_EQ(pads.Bound(0, n), n == c.n && c.first ? pads.Records(n) : none) << "entry " << n;
      EXPECT_EQ(pads.Bound(1, n), n == c.n && c.second ? pads.Records(n) : none) << "entry " << n;
    }
  }
  // Nothing is checked afterwards: the call only has to return when there is no mode to read.
  P::BindVibrationSlot(0, 1);  // a piece off any board
}

// Compares the constructor's records with ones made by TransitionState::Step, so the envelope
// arithmetic is not repeated here. The rate is stored first because both sides must be worked out
// under the same setting.
TEST_F(PlayfieldModeTest, VibrationRecordsStartAtTheirLevelsAndEntryThreeFadesOut) {
  Store<u32>(TransitionState::kRateSetting, 60);
  P::InitVibrationRecords(mode_);
  pad_rig_test::PadRig pads(image_, mode_, true);
  struct Expect {
    u32 mode;
    u32 duration;
    f32 level;
  };
  // Each slot's pair as its own Step call leaves it.
  const Expect expects[4] = {{1, 1, playfield::kVibrationLevelA},
                             {0, 20000, playfield::kVibrationLevelB},
                             {2, 1, playfield::kVibrationLevelA},
                             {0, 20000, playfield::kVibrationLevelB}};
  const u32 reference = image_.Reserve(2 * sizeof(VibrationEnvelope));
  for (u32 n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    // Clears what the previous slot left, so a word Step does not write compares as 0 and not as
    // an old value.
    tol::memory::Fill(reference, 0, 2 * sizeof(VibrationEnvelope));
    TransitionState::Step(reference, reference + 20, expects[n].mode, 0, expects[n].duration, 1, expects[n].level);
    for (u32 r = 0; r < 2; ++r) {
      // Five words of 4 bytes are the whole 20-byte record, compared as raw bits so that floats
      // must match exactly.
      for (u32 w = 0; w < 5; ++w) {
        EXPECT_EQ(Load<u32>(P::VibrationRecord(mode_, n, r) + 4 * w), Load<u32>(reference + 20 * r + 4 * w))
            << "record " << r << " word " << w;
      }
    }
  }
  P::BindVibrationSlot(mode_, 3);
  P::ResetVibrationSlot3();
  for (u32 pad = 0; pad < 2; ++pad) {
    const VibrationEnvelope& e = *Translate<VibrationEnvelope>(P::VibrationRecord(mode_, 3, 0));
    // The fade begins where attack and hold end, so the reset moves the entry's position there and
    // leaves the records themselves bound.
    EXPECT_EQ(pads.Entry(pad, 3).motors[0].position, e.attackFrames + e.holdFrames) << "pad " << pad;
    EXPECT_EQ(pads.Bound(pad, 3), pads.Records(3)) << "a fading entry stays bound";
  }
  // Unbinding, unlike the fade, clears the record addresses on both pads, and the cleared flag
  // keeps later BindVibrationSlot calls from attaching them again.
  P::UnbindVibration(mode_);
  EXPECT_EQ(Byte(P::kSlotRecordsAttached), 0);
  EXPECT_EQ(pads.Bound(0, 3), (std::pair<u32, u32>{0, 0}));
  EXPECT_EQ(pads.Bound(1, 3), (std::pair<u32, u32>{0, 0}));
}

}  // namespace
