// The playfield mode's frame tick: the charge indicators, the camera pan
// against a single-precision model, the clocks and the show clock's cue.

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/components/playfield_state_test_support.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/objects/model_object.h"

namespace {

using namespace playfield_state_test;
using orv::testing::ImageBuilder;
using P = PlayfieldMode;

u32 AnswerEnglish(u32) { return state_sound::kEnglish; }
constexpr char kUpdated[] = "update";

// Handed out whole by AnswerBusy, so a test can set bits above the low byte and check that they
// are ignored.
u32 g_busy = 0;
u32 AnswerBusy(u32) { return g_busy; }
// The numbers go into the text and the animator is passed to Note separately, which puts it at the
// end of the noted line.
void NotePlay(u32 animator, u32 track, f32 first, f32 second, u32 repeat, f32 third) {
  Note(fmt::format("play {:08X} {} {} {:08X} {}", track, first, second, repeat, third), animator);
}

// Points at a vector local to the forwarder's test, which sets it before the broadcast and clears
// it afterwards.
std::vector<std::array<f32, 4>>* g_vectors = nullptr;
u32 g_source = 0;
// Reads the four floats during the call, while the sender's copy still exists, and checks that the
// address is not the source's own.
void TakeVector(u32 /*model*/, u32 /*argument*/, u32 vector) {
  EXPECT_NE(vector, g_source) << "the lists get a copy";
  g_vectors->push_back({Load<f32>(vector), Load<f32>(vector + 4), Load<f32>(vector + 8), Load<f32>(vector + 12)});
}

// What the frame had done when the state machine ran, and when the idle
// track was asked for: each step sees only the steps before it.
u32 g_mode = 0;
u32 g_camera = 0;
// Reads the mode, the camera and the handle at the moment of the call. A line in the log therefore
// shows which steps of FrameTick were already done.
std::string Seen() {
  return fmt::format("frame {} cue {} view {} show {}", Load<u32>(g_mode + P::kFrameCount),
                     GetStateHandles().stateHandle == playfield::kShowClockHandle ? 1 : 0,
                     Translate<GameCamera>(g_camera)->viewMode.value(), Load<f32>(g_mode + P::kShowClock));
}
// Goes straight to the call log instead of through Note, so the line stands in one sequence with
// the port's own logged calls.
void SeeUpdate(u32) { tol::system::CallLog::Record("update: " + Seen()); }
void SeePlay(u32, u32, f32, f32, u32, f32) { tol::system::CallLog::Record("play: " + Seen()); }

// Gives the mode a controller, a camera, indicators and locked slots, so that a test changes just
// the values it is about.
class PlayfieldTickTest : public PlayfieldStateFixture {
 protected:
  void SetUp() override {
    // Runs first because everything below uses the image and the mode that the base fixture sets
    // up.
    PlayfieldStateFixture::SetUp();
    // Player 0's pad in controller slot 4, every channel its own word.
    const u32 manager = image_.Reserve(sizeof(InputManager));
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    // The slot constants are byte offsets into a table of 4-byte entries, hence the division by 4.
    // The entries not named here do nothing.
    std::vector<u32> slots(system_slot::kGetLanguageId / 4 + 1, ImageBuilder::Bind(GuestEntry<&Nothing>));
    slots[system_slot::kGetLanguageId / 4] = ImageBuilder::Bind(GuestEntry<&AnswerEnglish>);
    Translate<SystemServicesBase>(system)->classTable = image_.DispatchTable(slots);
    Translate<SystemServicesBase>(system)->inputManager = manager;
    // Kept for TearDown, since the instance is global and outlives the test.
    saved_system_ = SystemServicesInstance();
    SystemServicesInstance() = system;
    pad_ = image_.Reserve(sizeof(InputController));
    InputController& pad = Pad();
    pad.channelCount = kInputChannelCount;
    // Each logical channel maps to itself, so input 10 is read from word 10 of the buffer.
    for (u32 ch = 0; ch < kInputChannelCount; ++ch) pad.channelMap[ch] = ch;
    pad.readBuffer = image_.Reserve(kInputChannelCount * 4);
    Translate<InputManager>(manager)->controllers[4] = pad_;
    // A layer other than 0 shows that the tick goes through this byte: a read from controller 0
    // would miss the pad.
    Store<u8>(mode_ + P::kPlayerLayer, 4);

    camera_ = image_.Reserve(sizeof(GameCamera));
    Store<u32>(mode_ + P::kCamera, camera_);
    // A quarter is exact in binary, so a clock at 3.0 falls to exactly 2.75.
    GetFrameStep().frameValue = 0.25f;
    GetPlayfieldStateConstants().half = 0.5f;
    PlayfieldTickConstants& k = GetPlayfieldTickConstants();
    k.showClockLimit = 5.0f;
    k.cursorGain = 0.7f;
    k.panKeep = 0.93f;
    k.panGain = 0.11f;
    k.viewDecay = 0.125f;
    // The two sizes differ, so a tick that mixed up the axes would give another pan.
    Field().columns = 8;
    Field().rows = 10;
    // The three indicators, shown, on models without an animator.
    for (FieldEffectSlot* s : Indicators()) {
      s->model = image_.Reserve(sizeof(ModelObject));
      s->shown = 1;
      s->active = 0;
    }
    // Locked slots are not ready, so the indicators of a one-player frame go off unless a test
    // unlocks a slot.
    for (u32 i = 0; i < 6; ++i) {
      ModelSlot& s = ModelSlot::At(mode_ + P::kSlots + i * P::kSlotSize);
      s.limit = 5;
      s.locked = 1;  // charging slots do nothing more here than count
    }
    // Far above the limit of 5, so the show clock's cue stays out of the tests that do not ask for
    // it.
    Store<f32>(mode_ + P::kShowClock, 50.0f);
  }
  void TearDown() override {
    SystemServicesInstance() = saved_system_;
    PlayfieldStateFixture::TearDown();
  }
  InputController& Pad() { return *Translate<InputController>(pad_); }
  // Writes the flag and the value together. A value of 0 also drops the held flag, so nothing from
  // an earlier row stays behind.
  void Stick(f32 x, f32 y) {
    for (const auto& [input, value] : {std::pair{10u, x}, std::pair{9u, y}}) {
      Pad().buttonFlags[0][input] = value != 0.0f ? button_flag::kHeld : 0;
      Store<f32>(Pad().readBuffer + input * 4, value);
    }
  }
  GameCamera& Cam() { return *Translate<GameCamera>(camera_); }
  // Listed in the order FrameTick goes through them, so indexes 0, 1 and 2 stand for charge slots
  // 2, 1 and 0.
  std::array<FieldEffectSlot*, 3> Indicators() { return {&Field().slot1, &Field().slot3, &Field().slot2}; }
  void TwoPlayers(bool two) { Store<u8>(mode_ + P::kTwoPlayers, two ? 1 : 0); }

  u32 pad_ = 0;
  u32 camera_ = 0;
  u32 saved_system_ = 0;
};

// Calls the tick through the mode's class table, so the table's entry is tested along with the
// function.
TEST_F(PlayfieldTickTest, TheFrameIsCountedAndTheStateMachineRuns) {
  std::vector<u32> slots(state_slot::kCount, ImageBuilder::Bind(GuestEntry<&Nothing>));
  slots[state_slot::kUpdate / 4] = ImageBuilder::Bind(GuestEntry<&Record<kUpdated>>);
  const u32 state = image_.Reserve(sizeof(PlayfieldState));
  PlayfieldState::At(state).classTable = image_.DispatchTable(slots);
  PlayfieldState::At(state).component = component_;
  // Puts the state on the component's stack by hand, as its single entry. It is taken off the same
  // way at the end of the test.
  Comp().top = state;
  Comp().depth = 1;
  Store<u32>(mode_ + P::kFrameCount, 41);
  // The class table is the object's first word, which is where the virtual call looks it up.
  Store<u32>(mode_, P::ClassTable());
  GuestVirtualCall<void>(mode_, playfield_slot::kFrameTick);
  EXPECT_EQ(Load<u32>(mode_ + P::kFrameCount), 42u);
  EXPECT_EQ(Take(), (std::vector<std::string>{fmt::format("update {:08X}", state)}));
  EXPECT_EQ(Cam().viewMode, 2);
  Comp().top = 0;
  Comp().depth = 0;
}

TEST_F(PlayfieldTickTest, ItsStepsRunInOrder) {
  // Count, state machine, show-clock cue, camera, idle track, clocks, then
  // the extra models' update.
  g_mode = mode_;
  g_camera = camera_;
  std::vector<u32> state_slots(state_slot::kCount, ImageBuilder::Bind(GuestEntry<&Nothing>));
  state_slots[state_slot::kUpdate / 4] = ImageBuilder::Bind(GuestEntry<&SeeUpdate>);
  const u32 state = image_.Reserve(sizeof(PlayfieldState));
  PlayfieldState::At(state).classTable = image_.DispatchTable(state_slots);
  PlayfieldState::At(state).component = component_;
  Comp().top = state;
  Comp().depth = 1;
  // The table ends at kIsBusy, and the kPlay entry written below must lie inside it. If kPlay's
  // offset were the larger one, the vector would have to grow.
  std::vector<u32> animator_slots(animator_slot::kIsBusy / 4 + 1, ImageBuilder::Bind(GuestEntry<&Nothing>));
  animator_slots[animator_slot::kIsBusy / 4] = ImageBuilder::Bind(GuestEntry<&AnswerBusy>);
  animator_slots[animator_slot::kPlay / 4] = ImageBuilder::Bind(GuestEntry<&SeePlay>);
  g_busy = 0;
  const u32 model = image_.Reserve(sizeof(ModelObject));
  const u32 animator = image_.Reserve(16);
  Store<u32>(animator, image_.DispatchTable(animator_slots));
  ModelObject::At(model).component = animator;
  Store<u32>(mode_ + P::kEffectObjects, model);
  // Clears any earlier handle, so that "cue 1" in the log can only come from this frame.
  GetStateHandles().stateHandle = kNoHandle;
  // An elapsed time equal to the duration makes GameClock::HasElapsed answer yes, without which
  // the cue would not play.
  GetGameClock().elapsed = 10;
  GetGameClock().duration = 10;
  // Lies inside the cue's window of 0 to 5, and one step of 0.25 takes it to 2.75.
  Store<f32>(mode_ + P::kShowClock, 3.0f);
  Cam().viewMode = 0;
  std::vector<std::string> calls;
  {
    tol::system::ScopedCallLog log;
    P::FrameTick(mode_);
    calls = log.calls();
  }
  std::vector<std::string> steps;
  for (const std::string& call : calls) {
    // A find that may match at position 0 alone is a test for a prefix, so other logged calls that
    // contain the word are left out.
    if (call.rfind("update:", 0) == 0 || call.rfind("play:", 0) == 0) {
      steps.push_back(call);
    }
  }
  // The first line shows the count done but the cue and the camera not yet. In the second both are
  // done, and the clock still reads 3 because it runs after the idle track.
  EXPECT_EQ(steps,
            (std::vector<std::string>{"update: frame 1 cue 0 view 0 show 3", "play: frame 1 cue 1 view 2 show 3"}));
  // Other parts of the scene update lists of their own; the extra models'
  // list is the frame's last call.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "ObjectChain::UpdateEnabled");
  EXPECT_FLOAT_EQ(Load<f32>(mode_ + P::kShowClock), 2.75f) << "the clocks run after the idle track";
  Comp().top = 0;
  Comp().depth = 0;
}

TEST_F(PlayfieldTickTest, IndicatorsShowReadySlotsAndTwoPlayersNeverSwitchThemOff) {
  struct Row {
    bool two;
    u32 readySlots;  // bit s: slot s unlocked with a charge
    u8 before;       // every indicator's state before the frame
    std::array<u8, 3> after;
  };
  // Indicator 0 shows slot 2, indicator 1 slot 1, indicator 2 slot 0.
  const Row rows[] = {
      {false, 0b001, 0, {0, 0, 1}}, {false, 0b100, 1, {1, 0, 0}}, {false, 0b000, 1, {0, 0, 0}},
      {true, 0b010, 0, {0, 1, 0}},  {true, 0b000, 1, {1, 1, 1}},
  };
  // In row one, slot 0 alone is ready, which lights indicator 2. In the last row no slot is ready,
  // yet all three stay at 1 because two players never switch them off.
  for (const Row& r : rows) {
    SCOPED_TRACE(fmt::format("two {} ready {:03b}", r.two, r.readySlots));
    TwoPlayers(r.two);
    for (u32 s = 0; s < 3; ++s) {
      ModelSlot& slot = ModelSlot::At(P::Slot(mode_, 0, s));
      const bool ready = (r.readySlots >> s) & 1;
      // Lock and count change together in these rows; the case of a locked slot that has charges
      // follows after the loop.
      slot.locked = ready ? 0 : 1;
      slot.count = ready ? 2 : 0;
      slot.flagB = 0;  // not shown: the slot's own step leaves it alone
    }
    for (FieldEffectSlot* i : Indicators()) i->active = r.before;
    P::FrameTick(mode_);
    for (u32 i = 0; i < 3; ++i) {
      EXPECT_EQ(Indicators()[i]->active, r.after[i]) << "indicator " << i;
    }
  }
  // A locked slot with charges is not ready.
  TwoPlayers(false);
  ModelSlot::At(P::Slot(mode_, 0, 0)).count = 3;
  ModelSlot::At(P::Slot(mode_, 0, 0)).locked = 1;
  // Starts lit, so the check fails unless the frame really switches it off.
  Indicators()[2]->active = 1;
  P::FrameTick(mode_);
  EXPECT_EQ(Indicators()[2]->active, 0);
}

// Runs a second copy of the pan formula next to the tick and compares the results exactly, for
// three frames per row.
TEST_F(PlayfieldTickTest, ThePanFollowsTheCursorAndTheStickBitForBit) {
  struct Row {
    const char* what;
    u8 cursorRow, cursorCol;
    s32 rows, cols;
    f32 x, y;
    bool two;
    u8 hold;
  };
  // Row one, first frame: x is 0.7 * (3/8 - 0.5) + 0.3 = 0.2125, so the pan goes from 1.5 to 0.93
  // * 1.5 + 0.11 * 0.2125, about 1.4184. On the other axis 0.7 * (7/10 - 0.5) - 0.45 = -0.31, and
  // -0.75 goes to about -0.7316.
  const Row rows[] = {
      {"cursor and stick", 3, 7, 8, 10, 0.3f, -0.45f, false, 0},
      {"a cursor past its dimension counts as 0", 9, 11, 8, 10, 0.0f, 0.0f, false, 0},
      {"a cursor at its dimension still counts", 8, 10, 8, 10, 0.1f, 0.2f, false, 0},
      {"no rows and no columns give no cursor term", 3, 7, 0, 0, 0.25f, 0.5f, false, 0},
      {"the size words' low bytes", 3, 7, 0x108, 0x20A, 0.0f, 0.0f, false, 0},
      {"two players keep the pan", 3, 7, 8, 10, 0.3f, 0.3f, true, 0},
      {"a held pan is kept", 3, 7, 8, 10, 0.3f, 0.3f, false, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TwoPlayers(r.two);
    // The row goes into markerColumn and the row count into columns, because the board names this
    // axis the other way round.
    Field().markerColumn[0] = r.cursorRow;
    Field().markerRow[0] = r.cursorCol;
    Field().columns = r.rows;
    Field().rows = r.cols;
    Stick(r.x, r.y);
    Cam().panHold = r.hold;
    f32 pan_x = 1.5f;
    f32 pan_y = -0.75f;
    for (u32 frame = 0; frame < 3; ++frame) {
      // The camera starts each frame from the model's value, so one wrong frame does not spoil the
      // check of the next.
      Cam().panX = pan_x;
      Cam().panY = pan_y;
      P::FrameTick(mode_);
      // For two players or a held pan the model does not move, so the camera must still hold 1.5
      // and -0.75.
      if (!r.two && r.hold == 0) {
        const u32 n_rows = static_cast<u32>(r.rows) & 0xFF;
        const u32 n_cols = static_cast<u32>(r.cols) & 0xFF;
        const f32 tx =
            n_rows == 0
                ? 0.0f
                : 0.7f * (static_cast<f32>(r.cursorRow <= n_rows ? r.cursorRow : 0) / static_cast<f32>(n_rows) - 0.5f);
        const f32 ty =
            n_cols == 0
                ? 0.0f
                : 0.7f * (static_cast<f32>(r.cursorCol <= n_cols ? r.cursorCol : 0) / static_cast<f32>(n_cols) - 0.5f);
        // Has to be fused as in the tick. With two roundings the model could miss by one bit, and
        // EXPECT_EQ allows no difference.
        pan_x = std::fmaf(0.93f, pan_x, 0.11f * (tx + r.x));
        pan_y = std::fmaf(0.93f, pan_y, 0.11f * (ty + r.y));
      }
      EXPECT_EQ(f32{Cam().panX}, pan_x) << "frame " << frame;
      EXPECT_EQ(f32{Cam().panY}, pan_y) << "frame " << frame;
      // Aimed at the row without rows and columns, where 0 / 0 would give a NaN that then stays in
      // the pan for good.
      EXPECT_FALSE(std::isnan(f32{Cam().panX}));
    }
  }
}

TEST_F(PlayfieldTickTest, TheViewValueDecaysToZeroIntoTheCamera) {
  // Takes two frames to reach 0: 0.2 - 0.125 = 0.075, then -0.05, which is clamped.
  Store<f32>(mode_ + P::kViewFloatA, 0.2f);
  // Values other than 0 are put in first, so the check for 0 shows that the tick writes these two
  // words.
  Cam().viewFloats[1] = 3.0f;
  Cam().viewFloats[2] = 4.0f;
  P::FrameTick(mode_);
  EXPECT_FLOAT_EQ(Load<f32>(mode_ + P::kViewFloatA), 0.075f);
  EXPECT_FLOAT_EQ(f32{Cam().viewFloats[0]}, 0.075f);
  EXPECT_EQ(f32{Cam().viewFloats[1]}, 0.0f);
  EXPECT_EQ(f32{Cam().viewFloats[2]}, 0.0f);
  P::FrameTick(mode_);
  EXPECT_EQ(Load<f32>(mode_ + P::kViewFloatA), 0.0f) << "clamped at 0";
}

TEST_F(PlayfieldTickTest, TheClocksCountDownWhileThePlayfieldIsShown) {
  struct Row {
    bool two;
    u8 hidden;
    f32 turn, show;
    f32 expectTurn, expectShow;
  };
  // Each step is 0.25. In row two 0.1 - 0.25 = -0.15: the turn clock is raised to 0, while the
  // show clock keeps the negative value.
  const Row rows[] = {
      {true, 0, 1.0f, 2.0f, 0.75f, 1.75f},
      {true, 0, 0.1f, 0.1f, 0.0f, -0.15f},  // the turn clock stops at 0, the show clock goes on
      {false, 0, 1.0f, 2.0f, 1.0f, 1.75f},  // one player has no turn clock
      {true, 1, 1.0f, 2.0f, 1.0f, 2.0f},    // hidden: both stand still
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(fmt::format("two {} hidden {} turn {} show {}", r.two, r.hidden, r.turn, r.show));
    TwoPlayers(r.two);
    Store<u8>(mode_ + P::kHiddenFlag, r.hidden);
    Store<f32>(mode_ + P::kTurnClock, r.turn);
    Store<f32>(mode_ + P::kShowClock, r.show);
    P::FrameTick(mode_);
    EXPECT_FLOAT_EQ(Load<f32>(mode_ + P::kTurnClock), r.expectTurn);
    EXPECT_FLOAT_EQ(Load<f32>(mode_ + P::kShowClock), r.expectShow);
  }
}

TEST_F(PlayfieldTickTest, TheShowClockCuePlaysOnlyInsideItsWindow) {
  struct Row {
    s32 baseState;
    f32 show;
    bool played;
  };
  // The limit 5.0 and 0.0 themselves lie outside the window. The last row has a clock inside it,
  // but a mode state of 1 keeps the cue away.
  const Row rows[] = {{0, 3.0f, true}, {0, 5.0f, false}, {0, 0.0f, false}, {1, 3.0f, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(fmt::format("state {} show {}", r.baseState, r.show));
    // Reset for each row, because a handle played in row one would otherwise still be there in the
    // rows that expect none.
    GetStateHandles().stateHandle = kNoHandle;
    GetGameClock().elapsed = 10;
    GetGameClock().duration = 10;
    Mode().state = r.baseState;
    // Stops the board and the clocks, which the cue does not depend on: it is decided before the
    // flag is looked at.
    Store<u8>(mode_ + P::kHiddenFlag, 1);
    Store<f32>(mode_ + P::kShowClock, r.show);
    P::FrameTick(mode_);
    EXPECT_EQ(GetStateHandles().stateHandle, r.played ? playfield::kShowClockHandle : kNoHandle);
  }
  Mode().state = 0;
}

TEST_F(PlayfieldTickTest, AModeWithoutACameraSteersNothing) {
  // The mode loses its camera, but the test's camera memory remains, so a stray write to it would
  // be seen.
  Store<u32>(mode_ + P::kCamera, 0);
  Store<f32>(mode_ + P::kViewFloatA, 0.5f);
  Cam().viewMode = 7;
  Cam().panX = 1.0f;
  Stick(0.5f, 0.5f);
  P::FrameTick(mode_);
  EXPECT_EQ(Cam().viewMode, 7);
  EXPECT_EQ(f32{Cam().panX}, 1.0f);
  // The decay belongs to the camera step, so without a camera the mode's own value stands still
  // too.
  EXPECT_EQ(Load<f32>(mode_ + P::kViewFloatA), 0.5f);
  EXPECT_EQ(Load<u32>(mode_ + P::kFrameCount), 1u) << "the rest of the frame runs";
}

TEST_F(PlayfieldTickTest, TheExtraModelsIdleTrackIsRestartedWhenItHasEnded) {
  std::vector<u32> slots(animator_slot::kIsBusy / 4 + 1, ImageBuilder::Bind(GuestEntry<&Nothing>));
  slots[animator_slot::kIsBusy / 4] = ImageBuilder::Bind(GuestEntry<&AnswerBusy>);
  slots[animator_slot::kPlay / 4] = ImageBuilder::Bind(GuestEntry<&NotePlay>);
  // One table serves both animators; the notes tell them apart by the address at the end.
  const u32 table = image_.DispatchTable(slots);
  std::array<u32, 3> animators{};
  for (u32 i = 0; i < 3; ++i) {
    const u32 model = image_.Reserve(sizeof(ModelObject));
    if (i != 1) {  // model 1 has no track component
      animators[i] = image_.Reserve(16);
      Store<u32>(animators[i], table);
      ModelObject::At(model).component = animators[i];
    }
    Store<u32>(mode_ + P::kEffectObjects + 4 * i, model);
  }
  struct Row {
    u32 busy;
    u8 hidden;
    bool played;
  };
  // A busy value of 0x100 must still play, as its low byte is 0. With the hidden byte set, the
  // animators are not asked at all.
  for (const Row r : {Row{0, 0, true}, Row{1, 0, false}, Row{0x100, 0, true}, Row{0, 1, false}}) {
    SCOPED_TRACE(fmt::format("busy {:X} hidden {}", r.busy, r.hidden));
    g_busy = r.busy;
    Store<u8>(mode_ + P::kExtraModelsHidden, r.hidden);
    // Throws away the notes of the row before, so that the next Take holds this frame's calls
    // alone.
    Take();
    P::FrameTick(mode_);
    std::vector<std::string> plays;
    for (const std::string& e : Take()) {
      if (e.rfind("play", 0) == 0) plays.push_back(e);
    }
    // Two plays are expected, in model order: model 1 has no component and is skipped without
    // ending the loop.
    const std::vector<std::string> expected = {fmt::format("play F7050A5B 1 0 7FFFFFFF 0 {:08X}", animators[0]),
                                               fmt::format("play F7050A5B 1 0 7FFFFFFF 0 {:08X}", animators[2])};
    EXPECT_EQ(plays, r.played ? expected : std::vector<std::string>{}) << "only the low byte answers busy";
  }
}

TEST_F(PlayfieldTickTest, TheForwarderBroadcastsACopyOfTheVectorToTheObjectsLists) {
  std::vector<std::array<f32, 4>> vectors;
  g_vectors = &vectors;
  std::vector<u32> slots(2, ImageBuilder::Bind(GuestEntry<&Nothing>));
  slots[1] = ImageBuilder::Bind(GuestEntry<&TakeVector>);
  const u32 table = image_.DispatchTable(slots);
  const u32 object = image_.Reserve(sizeof(ObjectLists));
  // Always the address of the link to fill in: first the object's first word, then the next field
  // of the model just added.
  u32 head = object;
  for (u32 i = 0; i < 2; ++i) {
    const u32 model = image_.Reserve(sizeof(ModelObject));
    ModelObject::At(model).classTable = table;
    Store<u32>(head, model);
    head = model + offsetof(ModelObject, next);
  }
  g_source = image_.Floats({1.0f, -2.0f, 3.5f, 0.25f});
  ForwardBroadcastVector(object, g_source);
  const std::array<f32, 4> expected = {1.0f, -2.0f, 3.5f, 0.25f};
  // One entry for each of the two linked models, both with the source's numbers.
  EXPECT_EQ(vectors, (std::vector<std::array<f32, 4>>{expected, expected}));
  g_vectors = nullptr;
}

}  // namespace
