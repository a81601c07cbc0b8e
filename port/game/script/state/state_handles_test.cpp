// The state sounds against recording framework objects: the fade machine,
// the levels it hands the four handles, the handle operations, the clock and
// the table pickers (against std::mt19937 as the generator's oracle).

#include "port/game/script/state/state_handles.h"

#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/options/options_record.h"
#include "port/game/core/random/random.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/sound/service/sound_control_services.h"
#include "port/game/sound/service/sound_framework.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using orv::testing::ImageBuilder;
using playable_test::Call;
using playable_test::PlayableObjects;

// The objects recorded by the fixture are registered under these four; kUnresolved is deliberately
// left unregistered.
constexpr u32 kMain = 0x1001;
constexpr u32 kState = 0x1002;
constexpr u32 kSecond = 0x1003;
constexpr u32 kActive = 0x1004;
constexpr u32 kUnresolved = 0x7777;  // a handle no object answers to

// These values are exact in binary, so repeated steps of 0.25 land exactly on the levels the fade
// tests expect.
constexpr f32 kStartLevel = 1.0f;
constexpr f32 kFloor = 0.0f;
constexpr f32 kScale = 0.125f;
constexpr f32 kFadeRate = 0.5f;
constexpr f32 kFadeFactor = 0.5f;  // a fade step of 0.25
constexpr f32 kDuck = 0.25f;

// The system object's language answers, one per query; the last repeats.
std::deque<u32> g_languages;
u32 g_language_queries = 0;
// The queue must not be empty, as front() is read unconditionally. The last answer stays in it, so
// a one-element queue serves any number of queries.
u32 Language(u32) {
  ++g_language_queries;
  const u32 answer = g_languages.front();
  if (g_languages.size() > 1) {
    g_languages.pop_front();
  }
  return answer;
}
// Fills the system object's other slots, so the dispatch table has an entry for each.
void Nothing(u32) {}

// Gives each test four recording sound objects, the image constants written into guest memory,
// empty handle slots and a system object that answers English. Tests then set the shared blocks
// directly or through the operations, run GameState::Step and read back the recorded calls. Calls
// pile up until a test clears them.
class StateHandlesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
    for (u32 handle : {kMain, kState, kSecond, kActive}) {
      object_[handle] = objects_->Add(handle, playable_test::kSingleType);
    }
    image_.FloatAt(state_sound::kStartLevel, kStartLevel);
    image_.FloatAt(state_sound::kFloorLevel, kFloor);
    image_.FloatAt(state_sound::kOptionScale, kScale);
    image_.FloatAt(state_sound::kFadeFactor, kFadeFactor);
    image_.FloatAt(state_sound::kClockFactor, 1.5f);
    image_.FloatAt(state_sound::kEarlyThreshold, 0.5f);
    image_.FloatAt(state_sound::kFadeRateSetting, kFadeRate);
    image_.WordAt(state_sound::kClockLengthSetting, 40);  // 60 frames
    // The conversion from gain to attenuation code reads these constants. Expected codes go
    // through the same conversion, so the tests check which level reaches which handle, not the
    // conversion itself.
    image_.DoubleAt(kAttenuationFloorDouble, 1e-5);
    image_.FloatAt(kAttenuationFactorFloat, -2000.0f);
    image_.FloatAt(kAttenuationLimitFloat, 10000.0f);

    StateHandles& h = GetStateHandles();
    h.mainHandle = kNoHandle;
    h.stateHandle = kNoHandle;
    h.secondHandle = kNoHandle;
    h.activeHandle = kNoHandle;
    h.duckLevel = kDuck;
    h.mainGain = 0.5f;
    h.stateGain = 0.75f;
    Options& options = GetOptionBlock();
    options.levels[0] = 4;  // active target 0.5
    options.levels[1] = 6;  // main target 0.75
    // Zeroed so that the first test can see bit 0 appear once a fade has read the options.
    Store<u32>(kOptionBlockAddress, 0);

    g_languages = {state_sound::kEnglish};
    g_language_queries = 0;
    std::vector<u32> slots(system_slot::kSystemServicesSlotCount, ImageBuilder::Bind(GuestEntry<&Nothing>));
    // The slot constant is a byte offset into a table of 4-byte words, hence the division.
    slots[system_slot::kGetLanguageId / 4] = ImageBuilder::Bind(GuestEntry<&Language>, "GetLanguageId");
    SystemServicesInstance() = image_.Object(image_.DispatchTable(slots), kSystemServicesBaseSize);
  }

  void TearDown() override {
    objects_.reset();
    GuestTest::TearDown();
  }

  // The level calls (+28) of this frame, as {handle, code}.
  std::vector<std::pair<u32, u32>> LevelCalls() {
    // Keeps the order of the calls, so comparing with a list also checks main, state, second,
    // active.
    std::vector<std::pair<u32, u32>> levels;
    for (const Call& call : objects_->calls()) {
      if (call.slot == 28) {
        levels.emplace_back(HandleOf(call.object), call.argument);
      }
    }
    return levels;
  }
  // The slots called on one handle's object (level calls left out).
  std::vector<u32> CallsOn(u32 handle) {
    std::vector<u32> slots;
    for (const Call& call : objects_->calls()) {
      // The handle has to be one of the four added in SetUp: operator[] would otherwise insert it
      // with an object of 0.
      if (call.object == object_[handle] && call.slot != 28) {
        slots.push_back(call.slot);
      }
    }
    return slots;
  }
  u32 HandleOf(u32 object) {
    for (const auto& [handle, o] : object_) {
      if (o == object) {
        return handle;
      }
    }
    // 0 is none of the test handles, so a call on an unknown object shows up as a mismatch.
    return 0;
  }
  static u32 Code(f32 level) { return GainToAttenuationU16(level); }

  ImageBuilder image_;
  std::unique_ptr<PlayableObjects> objects_;
  std::map<u32, u32> object_;
};

TEST_F(StateHandlesTest, AStateSoundDucksTheMainLevelWaitsForTheSoundAndFadesBackToTheOptionTargets) {
  // No main sound was stored, so Stop does nothing here; both recorded calls, 64 and then 60, come
  // from SetActive.
  StartMainHandle(kMain);
  EXPECT_EQ(CallsOn(kMain), (std::vector<u32>{64, 60})) << "the main sound restarts";
  StateHandles& h = GetStateHandles();
  // Set by hand because neither StartMainHandle nor PlayStateHandle touches the active level.
  h.activeLevel = 1.0f;
  PlayStateHandle(kState);
  ASSERT_EQ(h.fadeState, 1u);
  ASSERT_EQ(h.stateHandle, kState);
  EXPECT_FLOAT_EQ(Load<f32>(state_sound::kFadeStep), 0.25f) << "fade rate times fade factor";
  // Marked as playing ahead of its start, so the step of frame 4 finds it still running.
  objects_->SetPlaying(object_[kState], 1);

  struct Row {
    const char* what;
    u32 state;
    f32 main;
    f32 active;
  };
  // Duck to min(target, duck) = 0.25 for both; then wait; then back to the
  // targets 0.75 (main) and 0.5 (active).
  const Row rows[] = {
      {"ducking", 1, 0.75f, 0.75f},
      {"ducking", 1, 0.5f, 0.5f},
      {"ducked: the state sound starts", 3, 0.25f, 0.25f},
      {"the state sound plays", 3, 0.25f, 0.25f},
      {"the state sound has ended", 2, 0.25f, 0.25f},
      {"fading in", 2, 0.5f, 0.5f},
      {"the active level drops to its target, the main level reaches its own", 0, 0.75f, 0.5f},
      {"idle holds the levels", 0, 0.75f, 0.5f},
  };
  u32 frame = 0;
  for (const Row& row : rows) {
    ++frame;
    // Cleared per frame, so each row sees only the calls of its own step.
    objects_->calls().clear();
    // The sound ends before the fifth step, which therefore moves to fading in while the levels
    // still stand at 0.25.
    if (frame == 5) {
      objects_->SetPlaying(object_[kState], 0);
    }
    GameState::Step();
    EXPECT_EQ(h.fadeState, row.state) << "frame " << frame << ": " << row.what;
    EXPECT_FLOAT_EQ(h.mainLevel, row.main) << "frame " << frame << ": " << row.what;
    EXPECT_FLOAT_EQ(h.activeLevel, row.active) << "frame " << frame << ": " << row.what;
    EXPECT_FLOAT_EQ(h.publishedMainLevel, row.main) << "frame " << frame;
    // 0.5 is the main gain. The state sound's code below is its start level of 1.0 times the state
    // gain of 0.75.
    const u32 main_code = Code(row.main * 0.5f);
    // From frame 5 the state handle is gone: the step clears it before it sends the levels.
    if (frame <= 4) {
      EXPECT_EQ(LevelCalls(), (std::vector<std::pair<u32, u32>>{{kMain, main_code}, {kState, Code(0.75f)}}))
          << "frame " << frame << ": the main and state handles get their levels";
    } else {
      EXPECT_EQ(LevelCalls(), (std::vector<std::pair<u32, u32>>{{kMain, main_code}})) << "frame " << frame;
    }
    if (frame == 3) {
      EXPECT_EQ(CallsOn(kState), (std::vector<u32>{64, 60})) << "the state sound starts from the beginning";
    }
  }
  EXPECT_EQ(h.stateHandle, kNoHandle) << "the ended state sound is let go";
  EXPECT_EQ(Load<u32>(kOptionBlockAddress) & 1u, 1u) << "the fades mark the option block used";
}

TEST_F(StateHandlesTest, LevelsPastTheirTargetsJumpToThemInOneFrameEvenWithoutAFadeStep) {
  StateHandles& h = GetStateHandles();
  // With a step of 0 the levels can move only through the clamps, which is what these rows
  // isolate.
  Store<f32>(state_sound::kFadeStep, 0.0f);
  struct Row {
    const char* what;
    u32 state;
    f32 main, active;
    u32 nextState;
    f32 nextMain, nextActive;
  };
  // In the first row 0.0 is not above the low of 0.25, so both levels become 0.25 and the state
  // ends. In the second the main level stays at 0.0, below its target of 0.75, so the state stays
  // while the active level is cut. In the third 0.0 is not above the floor, and the active level
  // is left alone.
  const Row rows[] = {
      // Ducking aims for min(target, duck): a level already below is raised.
      {"ducking from below", 1, 0.0f, 0.0f, 3, 0.25f, 0.25f},
      // Fading in: the active level above its target drops to it.
      {"fading in from above", 2, 0.0f, 0.9f, 2, 0.0f, 0.5f},
      {"fading out from the floor", 4, 0.0f, 0.3f, 5, 0.0f, 0.3f},
  };
  for (const Row& row : rows) {
    h.fadeState = row.state;
    h.mainLevel = row.main;
    h.activeLevel = row.active;
    GameState::Step();
    EXPECT_EQ(h.fadeState, row.nextState) << row.what;
    EXPECT_FLOAT_EQ(h.mainLevel, row.nextMain) << row.what;
    EXPECT_FLOAT_EQ(h.activeLevel, row.nextActive) << row.what;
  }
  // 0.5 lies below the main target of 0.75, so only a nonzero step could finish this fade.
  h.fadeState = 2;
  h.mainLevel = 0.5f;
  for (int i = 0; i < 10; ++i) {
    GameState::Step();
  }
  EXPECT_EQ(h.fadeState, 2u) << "with a fade step of 0 the fade never ends";
}

TEST_F(StateHandlesTest, FadingOutStopsTheMainSecondAndActiveSoundsAtTheFloorAndKeepsTheStateSound) {
  StartMainHandle(kMain);
  ReplaceSecondHandle(kSecond);
  ReplaceActiveHandle(kActive);
  StateHandles& h = GetStateHandles();
  // Stored directly, because PlayStateHandle would reset the main level and begin ducking.
  h.stateHandle = kState;
  // StartMainHandle left the fade step at 0.25, so 0.5 takes exactly two frames to reach the
  // floor.
  h.mainLevel = 0.5f;
  StopStateHandles(0);
  ASSERT_EQ(h.fadeState, 4u);
  // Drops the calls made while starting the sounds, so that a later 64 can only be a stop.
  objects_->calls().clear();
  GameState::Step();
  EXPECT_EQ(h.fadeState, 4u);
  EXPECT_FLOAT_EQ(h.mainLevel, 0.25f);
  EXPECT_TRUE(CallsOn(kMain).empty());
  GameState::Step();
  EXPECT_EQ(h.fadeState, 5u);
  EXPECT_FLOAT_EQ(h.mainLevel, kFloor);
  // The calls were not cleared between the two steps, so this also shows that each sound was
  // stopped once over the whole fade.
  for (u32 handle : {kMain, kSecond, kActive}) {
    EXPECT_EQ(CallsOn(handle), (std::vector<u32>{64})) << "handle " << handle << " stopped";
  }
  EXPECT_EQ(h.mainHandle, kNoHandle);
  EXPECT_EQ(h.secondHandle, kNoHandle);
  EXPECT_EQ(h.activeHandle, kNoHandle);
  EXPECT_EQ(h.stateHandle, kState) << "the state sound is left alone";
  objects_->calls().clear();
  GameState::Step();
  // The other three slots were emptied by the previous step, which leaves a single level call.
  EXPECT_EQ(LevelCalls(), (std::vector<std::pair<u32, u32>>{{kState, Code(h.stateLevel * 0.75f)}}))
      << "and keeps receiving its level";

  StopStateHandles(0);
  EXPECT_EQ(h.fadeState, 5u) << "a fade-out request leaves the stopped state";
  // The low byte of 0x100 is 0, so this takes the fade-out path, which keeps the stopped state.
  StopStateHandles(0x100);
  EXPECT_EQ(h.fadeState, 5u) << "only the low byte says now";
}

TEST_F(StateHandlesTest, TheStepAppliesTheGainsWhereTheyBelongAndTheRegistryQueryForcesTheFloor) {
  StateHandles& h = GetStateHandles();
  h.mainHandle = kMain;
  h.stateHandle = kState;
  h.secondHandle = kSecond;
  h.activeHandle = kActive;
  // Three different levels, so a handle given the wrong level or gain would receive a different
  // code.
  h.mainLevel = 0.8f;
  h.stateLevel = 0.6f;
  h.activeLevel = 0.3f;
  Store<f32>(state_sound::kFadeStep, 0.25f);
  GameState::Step();
  const u32 main_code = Code(0.8f * 0.5f);
  EXPECT_EQ(LevelCalls(),
            (std::vector<std::pair<u32, u32>>{
                {kMain, main_code}, {kState, Code(0.6f * 0.75f)}, {kSecond, main_code}, {kActive, Code(0.3f)}}))
      << "main and second at the main level times the main gain, the state sound by its own gain, the active "
         "level without a gain";
  // The registry is asked once per step, not once per handle.
  EXPECT_EQ(objects_->levelQueries(), 1u);

  objects_->calls().clear();
  objects_->SetLevelQueryAnswer(0x100);  // only the low byte counts
  // Fading out makes the main level move while the floor is forced, which separates mainLevel, 0.8
  // - 0.25 = 0.55, from the published 0.
  h.fadeState = 4;
  GameState::Step();
  const u32 floor_code = Code(kFloor * 0.5f);
  EXPECT_EQ(LevelCalls(),
            (std::vector<std::pair<u32, u32>>{
                {kMain, floor_code}, {kState, Code(0.6f * 0.75f)}, {kSecond, floor_code}, {kActive, Code(0.3f)}}));
  EXPECT_FLOAT_EQ(h.publishedMainLevel, kFloor);
  EXPECT_FLOAT_EQ(h.mainLevel, 0.55f) << "the main level itself keeps fading";

  objects_->calls().clear();
  // The next step brings the main level to about 0.3, still above the floor, so the fade does not
  // clear the slots and three handles still get their level.
  h.mainHandle = kUnresolved;
  GameState::Step();
  EXPECT_EQ(LevelCalls().size(), 3u) << "a handle that resolves to nothing is harmless";
}

TEST_F(StateHandlesTest, WithoutARegistryTheStepCountsTheQueryAsZeroAndTouchesNoObject) {
  StateHandles& h = GetStateHandles();
  h.mainHandle = kMain;
  // Waiting is the state that has to ask an object whether it plays, so the step makes that query
  // as well as the level calls without a registry.
  h.fadeState = 3;
  h.stateHandle = kState;
  h.mainLevel = 0.8f;
  Store<u32>(ObjectRegistry::kInstanceWord, 0);
  GameState::Step();
  EXPECT_FLOAT_EQ(h.publishedMainLevel, kFloor);
  EXPECT_EQ(h.fadeState, 2u) << "nothing plays without a registry";
  EXPECT_TRUE(objects_->calls().empty());
}

TEST_F(StateHandlesTest, TheClockCountsEveryStepWhateverTheFadeState) {
  GameClock& clock = GetGameClock();
  // Three steps from 0xFFFFFFFE pass through 0xFFFFFFFF and 0 to 1.
  clock.elapsed = 0xFFFFFFFE;
  // 9 is no FadeState value and takes the default branch.
  for (u32 state : {0u, 5u, 9u}) {
    GetStateHandles().fadeState = state;
    GameState::Step();
  }
  EXPECT_EQ(clock.elapsed, 1u) << "three steps, wrapping at 2^32";
}

TEST_F(StateHandlesTest, AStateSoundIsAcceptedOnlyUnderAnEnglishLanguage) {
  struct Row {
    const char* what;
    std::deque<u32> answers;
    bool accepted;
    u32 queries;
  };
  // The query counts tell the two paths apart: region 0xFF is settled by the first answer,
  // anything else needs a second. In the last row the first answer is refused and the second
  // accepted.
  const Row rows[] = {
      {"English in region 0xFF", {state_sound::kEnglishRegionFF}, true, 1},
      {"English elsewhere", {state_sound::kEnglish}, true, 2},
      {"another language", {0xDA0F20E1}, false, 2},
      {"English elsewhere only on the second query", {0x48B78AC6, state_sound::kEnglish}, true, 2},
  };
  for (const Row& row : rows) {
    StateHandles& h = GetStateHandles();
    // Each row starts from the same values, so a refused request can be recognised by finding them
    // unchanged.
    h.stateHandle = kNoHandle;
    h.fadeState = 0;
    h.mainLevel = 0.3f;
    // The middle value is elapsed: it stays 9 after a refusal and becomes 0 after a restart.
    GetGameClock() = GameClock{7, 9, 11};
    g_languages = row.answers;
    g_language_queries = 0;
    PlayStateHandle(kState);
    EXPECT_EQ(g_language_queries, row.queries) << row.what;
    if (row.accepted) {
      EXPECT_EQ(h.stateHandle, kState) << row.what;
      EXPECT_EQ(h.fadeState, 1u) << row.what;
      EXPECT_FLOAT_EQ(h.mainLevel, kStartLevel) << row.what;
      EXPECT_EQ(GetGameClock().elapsed, 0u) << row.what << ": the clock restarts";
    } else {
      EXPECT_EQ(h.stateHandle, kNoHandle) << row.what;
      EXPECT_EQ(h.fadeState, 0u) << row.what;
      EXPECT_FLOAT_EQ(h.mainLevel, 0.3f) << row.what;
      EXPECT_EQ(GetGameClock().elapsed, 9u) << row.what << ": no clock restart";
    }
  }
  SystemServicesInstance() = 0;
  // Emptied again because an earlier row left kState here, which would hide whether this request
  // was refused.
  GetStateHandles().stateHandle = kNoHandle;
  PlayStateHandle(kState);
  EXPECT_EQ(GetStateHandles().stateHandle, kNoHandle) << "without a system object there is no language";
}

TEST_F(StateHandlesTest, AStateSoundIsIgnoredWhileThePreviousOneStillPlays) {
  StateHandles& h = GetStateHandles();
  PlayStateHandle(kState);
  ASSERT_EQ(h.stateHandle, kState);
  // Values an accepted request would overwrite with ducking and 1.0, so finding them unchanged
  // proves the refusal.
  h.fadeState = 2;
  h.mainLevel = 0.5f;
  objects_->SetPlaying(object_[kState], 1);
  PlayStateHandle(kSecond);
  EXPECT_EQ(h.stateHandle, kState);
  EXPECT_EQ(h.fadeState, 2u);
  EXPECT_EQ(IsStateSoundPlaying(), 1u);

  objects_->SetPlaying(object_[kState], 0);
  EXPECT_EQ(IsStateSoundPlaying(), 0u);
  // The fade is still at 2 here; only whether the old sound plays decides. The main level jumps
  // from 0.5 back to 1.0.
  PlayStateHandle(kSecond);
  EXPECT_EQ(h.stateHandle, kSecond) << "accepted once the sound ended, while the fade had not come back";
  EXPECT_EQ(h.fadeState, 1u);
  EXPECT_FLOAT_EQ(h.mainLevel, kStartLevel);
  h.stateHandle = kNoHandle;
  EXPECT_EQ(IsStateSoundPlaying(), 0u);
}

TEST_F(StateHandlesTest, HandleOperationsStopTheOldSoundAndStartTheNew) {
  StateHandles& h = GetStateHandles();
  ReplaceActiveHandle(kActive);
  EXPECT_EQ(h.activeHandle, kActive);
  EXPECT_EQ(CallsOn(kActive), (std::vector<u32>{64, 60}));
  objects_->calls().clear();
  // The old sound is stopped, and activating kNoHandle reaches none of the recorded objects.
  ReplaceActiveHandle(kNoHandle);
  EXPECT_EQ(h.activeHandle, kNoHandle) << "-1 is stored too";
  EXPECT_EQ(CallsOn(kActive), (std::vector<u32>{64}));
  ReplaceSecondHandle(kSecond);
  ReplaceActiveHandle(kActive);
  // Written directly, so that no start calls are recorded and the fade state set below stays as
  // the test wants it.
  h.mainHandle = kMain;
  h.stateHandle = kState;
  h.fadeState = 2;
  objects_->calls().clear();
  EndActiveHandle();
  EXPECT_EQ(h.activeHandle, kNoHandle);
  EXPECT_EQ(CallsOn(kActive), (std::vector<u32>{64}));
  // The active slot is already empty, so only the main and second sounds are left to stop. CallsOn
  // filters by handle, so the calls made by EndActiveHandle do not disturb these checks.
  StopStateHandles(1);
  EXPECT_EQ(CallsOn(kMain), (std::vector<u32>{64}));
  EXPECT_EQ(CallsOn(kSecond), (std::vector<u32>{64}));
  EXPECT_EQ(h.mainHandle, kNoHandle);
  EXPECT_EQ(h.secondHandle, kNoHandle);
  EXPECT_EQ(h.stateHandle, kState) << "stopping now leaves the state sound";
  EXPECT_EQ(h.fadeState, 2u) << "and the fade";
}

TEST_F(StateHandlesTest, TheClockTestsElapsedFramesAndEarlyInModeOne) {
  GameClock::Start();
  const GameClock& clock = GetGameClock();
  EXPECT_EQ(clock.duration, 60u) << "40 frames times 1.5";
  EXPECT_EQ(clock.lastDuration, 60u);
  struct Row {
    const char* what;
    u32 duration;
    u32 elapsed;
    u32 mode;
    u32 expected;
  };
  // For mode 1 against the threshold of 0.5: elapsed 10 leaves 50/60 = 0.83, elapsed 40 leaves
  // 20/60 = 0.33, and elapsed 70 is clamped to 0 remaining and answered by the plain test.
  const Row rows[] = {
      {"plain, not yet", 60, 59, 0, 0},           {"plain, reached", 60, 60, 0, 1},
      {"mode 1, most of it left", 60, 10, 1, 1},  {"mode 1, less than the threshold left", 60, 40, 1, 0},
      {"mode 1, past the end", 60, 70, 1, 1},     {"only the low byte is the mode", 60, 10, 0x201, 1},
      {"mode 2 is the plain test", 60, 10, 2, 0}, {"a duration of 0 has elapsed", 0, 0, 1, 1},
      {"a duration of 0, plain", 0, 0, 0, 1},
  };
  for (const Row& row : rows) {
    // HasElapsed does not read the first field, so its value has no influence on the result.
    GetGameClock() = GameClock{row.duration, row.elapsed, row.duration};
    EXPECT_EQ(GameClock::HasElapsed(row.mode), row.expected) << row.what;
  }
}

// The picker's walk with std::mt19937 standing in for the game's generator.
u32 OraclePick(std::mt19937& generator, u32 key, const std::vector<std::pair<u32, u32>>& table, u32* draws) {
  *draws = 0;
  for (;;) {
    const auto& entry = table[generator() % table.size()];
    // Counts the draw before testing it, so its limit is 301, where the picker, which counts only
    // redraws, stops at 300.
    ++*draws;
    if (entry.first == state_sound::kWildcardKey || entry.first == key || *draws == 301) {
      return entry.second;
    }
  }
}

TEST_F(StateHandlesTest, PickersDrawAsTheGameGeneratorDoesWithinThreeHundredAndOneDraws) {
  // Tables A to D of the image, each with its own entries.
  struct Table {
    StateSoundTable where;
    u32 (*pick)(u32);
  };
  const Table tables[] = {{kStateSoundTableA, &PickStateSoundA},
                          {kStateSoundTableB, &PickStateSoundB},
                          {kStateSoundTableC, &PickStateSoundC},
                          {kStateSoundTableD, &PickStateSoundD}};
  std::vector<std::vector<std::pair<u32, u32>>> contents;
  for (const Table& t : tables) {
    std::vector<std::pair<u32, u32>> entries;
    for (u32 i = 0; i < t.where.count; ++i) {
      // Keys cycle through 0x100 to 0x104, so each table holds matches for both tested keys, yet
      // many draws miss. The handles derive from the table address and index and so are unique,
      // which exposes a wrong table or a wrong entry.
      entries.emplace_back(0x100 + i % 5, t.where.address + i);
      // An entry is 8 bytes: the key, then the handle 4 bytes on.
      image_.WordAt(t.where.address + i * 8, entries.back().first);
      image_.WordAt(t.where.address + i * 8 + 4, entries.back().second);
    }
    contents.push_back(entries);
  }
  for (u32 seed : {1u, 5489u, 0xC0FFEEu}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    // Both generators start from the same seed and are not reseeded between picks, so one draw too
    // many or too few would shift the later comparisons.
    RandomSeed(seed);
    std::mt19937 oracle(seed);
    for (u32 t = 0; t < 4; ++t) {
      for (u32 key : {0x100u, 0x104u}) {
        u32 draws = 0;
        EXPECT_EQ(tables[t].pick(key), OraclePick(oracle, key, contents[t], &draws)) << "table " << t;
      }
    }
    EXPECT_EQ(RandomNext(), oracle()) << "as many numbers drawn as the oracle drew";
  }

  // No entry matches: after 301 draws the last drawn entry is taken.
  const std::vector<std::pair<u32, u32>> none = {{1, 11}, {2, 12}, {3, 13}};
  const u32 table = image_.Words({1, 11, 2, 12, 3, 13});
  RandomSeed(77);
  std::mt19937 oracle(77);
  u32 draws = 0;
  EXPECT_EQ(PickRandomMatchingEntry(9, table, 3), OraclePick(oracle, 9, none, &draws));
  EXPECT_EQ(draws, 301u);
  // The oracle reports its own 301 draws; that the picker made as many shows only in the next
  // numbers being equal.
  EXPECT_EQ(RandomNext(), oracle());

  // A wildcard matches every key, and is tested before the key.
  const u32 wild = image_.Words({1, 11, state_sound::kWildcardKey, 42});
  RandomSeed(3);
  // A draw that hits the first entry is repeated until the second comes up; twenty rounds make it
  // very likely that some of them need a redraw.
  for (int i = 0; i < 20; ++i) {
    const u32 handle = PickRandomMatchingEntry(0xABCD, wild, 2);
    EXPECT_EQ(handle, 42u) << "only the wildcard entry matches";
  }

  // A count of 0 has no entry: -1, and no number is drawn.
  RandomSeed(5);
  std::mt19937 untouched(5);
  EXPECT_EQ(PickRandomMatchingEntry(1, table, 0), kNoHandle);
  EXPECT_EQ(RandomNext(), untouched());
}

TEST_F(StateHandlesTest, PlayersPlayTheirPickersChoice) {
  // With the wildcard and one handle in each entry, the first draw matches and its index does not
  // matter.
  for (u32 i = 0; i < kStateSoundTableB.count; ++i) {
    image_.WordAt(kStateSoundTableB.address + i * 8, state_sound::kWildcardKey);
    image_.WordAt(kStateSoundTableB.address + i * 8 + 4, kState);
  }
  // Accepted because SetUp left English as the language and no state sound stored.
  PlayStateSoundB(0x1234);
  EXPECT_EQ(GetStateHandles().stateHandle, kState);
  EXPECT_EQ(GetStateHandles().fadeState, 1u);
}

}  // namespace
