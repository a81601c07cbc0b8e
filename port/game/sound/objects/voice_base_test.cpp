/*
 * Checks the voice's transitions, bindings and per-frame update on a voice built in a guest image,
 * with a service object as its owner and a 16-byte data record. Most tests are tables of rows that
 * set state and lastCommand by hand, make one call and compare both afterwards. Where the engine
 * matters, WithEngineQueries swaps in a class table whose queries answer from globals, so a test
 * plays the part of the derived voice.
 */
#include "port/game/sound/objects/voice_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/core/system/sound_debug_marker.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/objects/voice_test_support.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/service_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// What the derived class's engine queries answer.
u32 g_active = 0;
// Globals, because the query functions are bound as plain guest entries and cannot reach the
// fixture.
u32 g_held = 0;
u32 g_polls = 0;
u32 Active(u32) { return g_active; }
u32 Held(u32) { return g_held; }
u32 Poll(u32) {
  ++g_polls;
  return 0;
}

class VoiceBaseTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    FillVoiceImage(image_);
    // Cleared for each test, since the globals outlive the fixture object.
    g_active = g_held = g_polls = 0;
    owner_ = image_.Reserve(sizeof(ServiceObject));
    Owner().levelFactor = 1.0f;
    voice_ = image_.Reserve(sizeof(VoiceBase));
    VoiceBase::Construct(voice_, 0, owner_);
    record_ = image_.Reserve(sizeof(WaveData));
    // Address and size are both nonzero, so the record passes BindSource unless a test changes it.
    Data().dataPointer = image_.Reserve(16);
    Data().dataSize = 16;
  }
  VoiceBase& V() { return *Translate<VoiceBase>(voice_); }
  CommonParameters& P() { return V().common.params; }
  WaveData& Data() { return *Translate<WaveData>(record_); }
  ServiceObject& Owner() { return *Translate<ServiceObject>(owner_); }
  // The voice with engine queries the test answers.
  void WithEngineQueries() {
    // Starts as a copy of the base table, so every slot but the three engine ones keeps its base
    // function.
    std::vector<u32> slots(voice_class_slot::kSlots);
    for (u32 i = 0; i < slots.size(); ++i) {
      slots[i] = Load<u32>(VoiceBaseClassTable() + i * 4);
    }
    slots[voice_class_slot::kPollEngine / 4] = ImageBuilder::Bind(tol::abi::GuestEntry<&Poll>, "Poll");
    slots[voice_class_slot::kIsEngineActive / 4] = ImageBuilder::Bind(tol::abi::GuestEntry<&Active>, "Active");
    slots[voice_class_slot::kIsEngineHeld / 4] = ImageBuilder::Bind(tol::abi::GuestEntry<&Held>, "Held");
    // Replaces the table Construct wrote, so this has to run after the voice is constructed. The
    // base table itself stays untouched.
    V().common.base.classTable = image_.DispatchTable(slots);
  }

  ImageBuilder image_;
  u32 owner_ = 0;
  u32 voice_ = 0;
  u32 record_ = 0;
};

TEST_F(VoiceBaseTest, ConstructionLeavesAnEmptyVoiceOfTheVoiceClass) {
  EXPECT_EQ(V().common.base.classTable, VoiceBaseClassTable());
  EXPECT_EQ(V().common.base.typeNameId, kTestVoiceTypeId);
  EXPECT_EQ(P().owner, owner_);
  EXPECT_EQ(V().state, VoiceBase::kEmpty);
  EXPECT_EQ(V().lastCommand, 0);
  EXPECT_EQ(P().dataRecord, 0u);
  EXPECT_EQ(P().pitchBase, 1.0f) << "the common level's defaults";
  VoiceBase::Destruct(voice_);
  // Destruct hands the object back to the common level, so virtual calls on it no longer reach the
  // voice's functions.
  EXPECT_EQ(V().common.base.classTable, kNamedObjectClassTable);
  EXPECT_EQ(V().common.base.identifier, 0u);
}

TEST_F(VoiceBaseTest, AVoiceDescribesItselfWithTheCommonLevelsLines) {
  const u32 text = NamedObject::GetSharedText(voice_);
  // Called through the class table on purpose: BuildTable names no describe slot itself, so this
  // also shows that PutCommonObjectSetters filled it.
  EXPECT_EQ(GuestVirtualCall<u32>(voice_, framework_slot::kDescribe, text, 3u), 4u) << "without data";
  P().dataRecord = record_;
  EXPECT_EQ(GuestVirtualCall<u32>(voice_, framework_slot::kDescribe, text, 3u), 5u) << "with its data";
}

// Every transition and its code. 255 as an expected value: unchanged.
TEST_F(VoiceBaseTest, EveryTransitionAnswersItsCode) {
  using Op = u32 (*)(u32);
  // These six share one signature and fit a table. SetOption and BindSource take more arguments
  // and have tests of their own.
  const Op open = VoiceBase::Open, close = VoiceBase::Close, create = VoiceBase::CreateEngineVoice,
           release = VoiceBase::ReleaseEngineVoice, pause = VoiceBase::Pause, resume = VoiceBase::Resume;
  struct Row {
    const char* name;
    Op op;
    // The starting pair is written directly, so a row can hold a combination the transitions would
    // not produce, such as state 5.
    u8 state, lastCommand;
    u32 answer;
    u8 stateAfter, lastCommandAfter;
  };
  const Row rows[] = {
      {"open an empty voice", open, 0, 0, 0, 1, 0},
      {"open twice", open, 1, 0, 6, 1, 0},
      {"open a playing voice", open, 4, 2, 6, 4, 2},
      {"close an opened voice", close, 1, 0, 0, 0, 0},
      {"close an empty voice", close, 0, 0, 7, 0, 0},
      {"close a voice with its engine voice", close, 2, 3, 12, 2, 3},
      {"close a playing voice", close, 4, 2, 12, 4, 2},
      {"engine voice from empty", create, 0, 0, 0, 2, 3},
      {"engine voice while playing", create, 4, 2, 0, 2, 3},
      {"release the engine voice", release, 2, 0, 0, 1, 0},
      {"release an opened voice", release, 1, 0, 13, 1, 0},
      {"release a playing voice", release, 4, 2, 14, 4, 2},
      {"release an empty voice", release, 0, 0, 14, 0, 0},
      {"pause an empty voice", pause, 0, 0, 0, 6, 4},
      {"pause a start", pause, 3, 1, 0, 6, 4},
      {"pause a playing voice", pause, 4, 2, 0, 6, 4},
      {"pause in state 5", pause, 5, 2, 0, 6, 4},
      {"pause an opened voice", pause, 1, 0, 28, 1, 0},
      {"pause a stopped voice", pause, 2, 3, 3, 2, 3},
      {"pause a paused voice", pause, 6, 5, 4, 6, 5},
      {"resume a paused voice", resume, 6, 5, 0, 4, 2},
      {"resume a playing voice", resume, 4, 2, 5, 4, 2},
      {"resume an empty voice", resume, 0, 0, 5, 0, 0},
      {"resume a start", resume, 3, 1, 5, 3, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    V().state = row.state;
    V().lastCommand = row.lastCommand;
    P().dataRecord = record_;
    // An arbitrary nonzero mark: CreateEngineVoice sets the word to 0, and the other operations
    // must leave 77.
    P().reservedWord = 77;
    EXPECT_EQ(row.op(voice_), row.answer);
    EXPECT_EQ(V().state, row.stateAfter);
    EXPECT_EQ(V().lastCommand, row.lastCommandAfter);
    // A refused release must keep the record, so the answer counts as well as the operation.
    const bool released = row.op == release && row.answer == 0;
    EXPECT_EQ(P().dataRecord, released ? 0u : record_) << "only a release clears the data record";
    const bool created = row.op == create;
    EXPECT_EQ(P().reservedWord, created ? 0u : 77u);
  }
}

TEST_F(VoiceBaseTest, TheOptionChangesOnlyUpToTheStoppedState) {
  // Runs through 5 as well, which has no named constant but lies above kStopped and is refused
  // like the rest.
  for (u8 state = 0; state <= 6; ++state) {
    SCOPED_TRACE(state);
    V().state = state;
    V().option = 0;
    EXPECT_EQ(VoiceBase::SetOption(voice_, 1), state <= 2 ? 0u : 27u);
    EXPECT_EQ(V().option, state <= 2 ? 1 : 0);
  }
}

TEST_F(VoiceBaseTest, ThePlayStateQueriesClearTheirFlagOnlyWithADataRecord) {
  struct Row {
    u8 state;
    u32 answer;
  };
  // Covers both edges of the range: 1 and 7 answer 1, 2 and 6 answer 0.
  const Row rows[] = {{0, 1}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {6, 0}, {7, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state);
    V().state = row.state;
    P().dataRecord = record_;
    P().attenuationChanged = 1;
    // Both flags are raised, so a query that cleared the other's flag would show.
    P().pitchChanged = 1;
    EXPECT_EQ(VoiceBase::ApplyLevel(voice_), row.answer);
    EXPECT_EQ(P().attenuationChanged, 0);
    EXPECT_EQ(P().pitchChanged, 1) << "the level query leaves the pitch flag";
    EXPECT_EQ(VoiceBase::ApplyPitch(voice_), row.answer);
    EXPECT_EQ(P().pitchChanged, 0);
  }
  // State 4 would answer 0 with a record, so the 1 below can come only from the missing record.
  V().state = 4;
  P().dataRecord = 0;
  P().attenuationChanged = 1;
  EXPECT_EQ(VoiceBase::ApplyLevel(voice_), 1u);
  EXPECT_EQ(P().attenuationChanged, 1) << "without a data record nothing is cleared";
}

TEST_F(VoiceBaseTest, BindingTestsTheSourceAndTheStateInTheirOrder) {
  struct Row {
    const char* name;
    u8 state;
    bool record;
    u32 data, size;
    u32 answer;
  };
  const u32 data = image_.Reserve(16);
  // Two rows break more than one condition to fix the order of the tests: a missing record in
  // state 0 answers 29, while an existing but empty record in state 0 answers 9.
  const Row rows[] = {
      {"no source, even in state 0", 0, false, data, 16, 29},
      {"state 0 with an invalid source", 0, true, 0, 0, 9},
      {"a stopped voice", 2, true, data, 16, 11},
      {"no data", 1, true, 0, 16, 29},
      {"no size", 1, true, data, 0, 30},
      {"bound", 1, true, data, 16, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    V().state = row.state;
    // Cleared for each row, so a nonzero value afterwards was written by this call.
    P().dataRecord = 0;
    P().positioningMode = 0;
    Data().dataPointer = row.data;
    Data().dataSize = row.size;
    EXPECT_EQ(VoiceBase::BindSource(voice_, row.record ? record_ : 0u, 2), row.answer);
    EXPECT_EQ(P().dataRecord, row.answer == 0 ? record_ : 0u);
    EXPECT_EQ(P().positioningMode, row.answer == 0 ? 2 : 0);
    EXPECT_EQ(V().state, row.state) << "binding changes no state";
  }
  // The last row left the voice opened and bound. The reset takes it to kEmpty, so binding answers
  // 9 until Open brings back state 1.
  VoiceBase::ResetPlayState(voice_);
  EXPECT_EQ(P().dataRecord, 0u);
  EXPECT_EQ(VoiceBase::BindSource(voice_, record_, 0), 9u) << "reset: unbound until opened again";
  EXPECT_EQ(VoiceBase::Open(voice_), 0u);
  EXPECT_EQ(VoiceBase::BindSource(voice_, record_, 0), 0u);
}

TEST_F(VoiceBaseTest, TheRefreshStartsAPlayAndStoresTheSquaredListenerDistance) {
  V().state = 2;
  P().pitchBase = 3.0f;
  // The answer is 1, yet the start is recorded and the distance computed, because the record is
  // tested after both.
  EXPECT_EQ(NamedObject::RefreshParams(voice_), 1u) << "no data record";
  EXPECT_EQ(V().state, VoiceBase::kStartRequested);
  EXPECT_EQ(V().lastCommand, VoiceBase::kStartCommand);
  EXPECT_EQ(P().pitchBase, 1.0f);
  EXPECT_EQ(P().listenerDistance, 0.0f) << "at the listener";

  // The listener goes to (1, 2, 3) and the voice to (4, 6, 3): differences 3, 4 and 0, so 25 is
  // stored, the square and not the distance 5.
  for (u32 i = 0; i < 3; ++i) {
    Owner().listenerPosition[i] = static_cast<f32>(i + 1);
  }
  P().position[0] = 4.0f;
  P().position[1] = 6.0f;
  P().position[2] = 3.0f;
  P().dataRecord = record_;
  // Raised to show that a new start clears it.
  V().engineStopped = 1;
  // Reaches the voice only through ReadParamPairs, which RefreshParams calls once a record is
  // present.
  Owner().rampValue = 600;
  EXPECT_EQ(NamedObject::RefreshParams(voice_), 0u);
  EXPECT_EQ(P().listenerDistance, 25.0f);
  EXPECT_EQ(P().listenerDistanceCopy, 25.0f);
  EXPECT_EQ(V().engineStopped, 0);
  EXPECT_EQ(P().chainAttenuation, 600) << "the parameters were refreshed: the owner's base attenuation";
}

TEST_F(VoiceBaseTest, TheUpdateReconcilesTheStateWithTheEngine) {
  WithEngineQueries();
  struct Row {
    const char* name;
    u32 active, held;
    u8 state, lastCommand;
    u8 stateAfter, lastCommandAfter;
  };
  // Columns are the engine's two answers, the pair before and the pair after. With neither active
  // nor held, a start goes from 3/1 to 3/2, and the running row shows the next step, from
  // lastCommand 2 to 2/0. Pauses survive an idle engine.
  const Row rows[] = {
      {"active confirms a start", 1, 0, 3, 1, 4, 2},
      {"active confirms a resume", 1, 1, 6, 6, 4, 2},
      {"active and held confirm a pause", 1, 1, 6, 4, 6, 5},
      {"active without hold keeps a pause", 1, 0, 6, 4, 6, 4},
      {"active keeps a running voice", 1, 0, 4, 2, 4, 2},
      {"held confirms a pause", 0, 1, 6, 4, 6, 5},
      {"held keeps a start", 0, 1, 3, 1, 3, 1},
      {"neither moves a start on", 0, 0, 3, 1, 3, 2},
      {"neither ends a running voice", 0, 0, 4, 2, 2, 0},
      {"neither ends a created one", 0, 0, 3, 3, 2, 0},
      {"neither keeps a pause", 0, 0, 6, 4, 6, 4},
      {"neither keeps a confirmed pause", 0, 0, 6, 5, 6, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_active = row.active;
    g_held = row.held;
    V().state = row.state;
    V().lastCommand = row.lastCommand;
    EXPECT_EQ(VoiceBase::Update(voice_, 16), 0u);
    EXPECT_EQ(V().state, row.stateAfter);
    EXPECT_EQ(V().lastCommand, row.lastCommandAfter);
  }
  // The counter runs over the whole table, so a row that skipped the poll or polled twice would
  // break the sum.
  EXPECT_EQ(g_polls, std::size(rows)) << "the engine is polled once per update";

  // Below state 3 the engine is not asked.
  g_active = 1;
  // With an active engine and a start command, state 3 would become 4/2. State 2 must return
  // before the poll, so the pair and the counter stay.
  V().state = 2;
  V().lastCommand = 1;
  EXPECT_EQ(VoiceBase::Update(voice_, 16), 0u);
  EXPECT_EQ(V().state, 2);
  EXPECT_EQ(V().lastCommand, 1);
  EXPECT_EQ(g_polls, std::size(rows));
}

// Follows one voice through its pairs of state and lastCommand: 3/1 after the refresh, 4/2 once
// active, 6/4 on pause, 6/5 once held, 4/2 on resume and 2/0 when the engine falls silent.
TEST_F(VoiceBaseTest, AStartedVoiceRunsAndEndsThroughTheUpdate) {
  WithEngineQueries();
  ASSERT_EQ(VoiceBase::Open(voice_), 0u);
  // Set directly rather than through BindSource; RefreshParams needs just a nonzero record to
  // answer 0.
  P().dataRecord = record_;
  ASSERT_EQ(NamedObject::RefreshParams(voice_), 0u);
  g_active = 1;
  VoiceBase::Update(voice_, 16);
  EXPECT_EQ(V().state, 4);
  EXPECT_EQ(V().lastCommand, 2);
  ASSERT_EQ(VoiceBase::Pause(voice_), 0u);
  // The engine is still active here, and a pause is confirmed in that case only with the hold.
  g_held = 1;
  VoiceBase::Update(voice_, 16);
  EXPECT_EQ(V().lastCommand, 5) << "the engine confirmed the pause";
  g_active = 0;
  g_held = 0;
  ASSERT_EQ(VoiceBase::Resume(voice_), 0u);
  VoiceBase::Update(voice_, 16);
  EXPECT_EQ(V().state, 2) << "neither active nor held after the resume: the sound ended";
  EXPECT_EQ(V().lastCommand, 0);
}

TEST_F(VoiceBaseTest, TheOwnersFlagRefreshesTheDistanceAndTheDebugDisplayGetsPositionedVoices) {
  WithEngineQueries();
  g_active = 1;
  V().state = 4;
  V().lastCommand = 2;
  P().positioningMode = 0;
  // Three units from a listener at the origin, so a recomputed distance would be 9. The 0 after
  // the first update shows that it was not.
  P().position[0] = 3.0f;
  P().pitchBase = 2.0f;
  P().minimumDistance = 5.0f;
  P().maximumDistance = 50.0f;
  VoiceBase::Update(voice_, 16);
  EXPECT_EQ(P().listenerDistance, 0.0f) << "without the owner's flag the distance is not recomputed";
  EXPECT_EQ(P().pitchBase, 1.0f) << "a panned voice's distance factor is K1";

  // This flag makes Update recompute the squared distance for any voice with an owner, even a
  // panned one: 3 * 3 = 9.
  Owner().flags[1] = 1;
  SoundDebugDisplaySwitch() = 1;
  // The result is dropped, so the next call reports what the following update drew.
  TakeSoundDebugMarkers();
  VoiceBase::Update(voice_, 16);
  EXPECT_EQ(P().pitchBase, 1.0f);
  EXPECT_EQ(P().listenerDistance, 9.0f);
  EXPECT_TRUE(TakeSoundDebugMarkers().empty()) << "a panned voice draws no marker";

  // The positioning mode is what now lets the marker through; the debug switch was already on.
  P().positioningMode = 1;
  VoiceBase::Update(voice_, 16);
  const std::vector<SoundDebugMarker> markers = TakeSoundDebugMarkers();
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0].x, 3.0f);
  EXPECT_EQ(markers[0].minimumDistance, 5.0f);
  EXPECT_EQ(markers[0].maximumDistance, 50.0f);
  EXPECT_EQ(markers[0].running, 1);
  // Update reads this switch on later calls too, so it is turned off again.
  SoundDebugDisplaySwitch() = 0;
}

TEST_F(VoiceBaseTest, TheUpdatesThreeDimensionalStepMovesAPositionedVoicesDistanceOn) {
  WithEngineQueries();
  g_active = 1;
  V().state = 4;
  V().lastCommand = 2;
  // The listener is at the origin, so the new squared distance is 9 + 16 = 25. The owner's flag
  // stays off, which leaves the change to UpdateDistanceFactor alone.
  P().position[0] = 3.0f;
  P().position[1] = 4.0f;
  P().listenerDistance = 7.0f;
  P().listenerDistanceCopy = 16.0f;
  struct Row {
    const char* name;
    u8 mode, optionB;
    bool moves;
  };
  const Row rows[] = {
      {"positioned", 1, 1, true},
      {"panned and positioned", 2, 1, true},
      {"panned", 0, 1, false},
      {"positioned without its 3-D switch", 1, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    P().positioningMode = row.mode;
    P().optionB = row.optionB;
    // A moving row leaves 16 and 25 behind, so both distances are set again. The different values
    // 7 and 16 show which one moved where.
    P().listenerDistance = 7.0f;
    P().listenerDistanceCopy = 16.0f;
    P().pitchChanged = 0;
    // Neither the default nor the expected factor, so the 1.0 checked for a voice that stays put
    // must have been written by the update.
    P().pitchBase = 2.0f;
    VoiceBase::Update(voice_, 16);
    if (row.moves) {
      EXPECT_EQ(P().listenerDistance, 16.0f) << "the last distance moves back";
      EXPECT_EQ(P().listenerDistanceCopy, 25.0f) << "the new squared distance";
      EXPECT_EQ(P().pitchChanged, 1);
    } else {
      EXPECT_EQ(P().listenerDistance, 7.0f);
      EXPECT_EQ(P().listenerDistanceCopy, 16.0f);
      EXPECT_EQ(P().pitchChanged, 0);
      EXPECT_EQ(P().pitchBase, 1.0f) << "the factor of a voice that does not position itself";
    }
  }
}

}  // namespace
