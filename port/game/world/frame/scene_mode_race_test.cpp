// A race played through the scene game mode: the real game-state object
// attaches the mode as its controller (which enters it: the scene opens
// from a scene file on the file layer, with the play camera, the stage and
// the cast), then steps it each frame through its controller forwarders as
// the frame loop does, and detaches it (which leaves it) at the end. The
// image's tables, a model library, recording playable objects and the
// input manager are fixtures.

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/options/options_record.h"
#include "port/game/core/random/random.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/camera/shadow_pass.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/race/chaser.h"
#include "port/game/world/race/race_test_support.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/racer/rival_tuning_test_support.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_file.h"
#include "port/game/world/scene/scene_tables.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "port/game/world/scene_types/animated_model.h"
#include "port/game/world/ui/ui_canvas.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"
#include "testing/scene_file_builder.h"
#include "testing/scripted_playables.h"
#include "tools/package/package_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;
using orv::testing::SceneFileBuilder;
using orv::testing::SceneHeaderFields;
using orv::testing::ScenePointXY;
using orv::testing::SceneTableEntry;
using orv::testing::ScopedFileRoots;

constexpr u32 kSquareClass = 3;
constexpr u32 kSquareModel = 0xAAAA0000;
constexpr u32 kFirstPad = 2;
constexpr f32 kTrackLength = 300.0f;
constexpr const char* kSceneName = "scenes/race.scn";
constexpr u32 kResourceRecordSize = 0x60;
constexpr u32 kRunRacing = 0;
constexpr u32 kRunOut = 1;
constexpr u32 kRunCaught = 2;

class SceneModeRaceTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    layer_ = race_test::MountSceneFileLayer();
    ASSERT_NE(layer_, 0u);
    // The image: one square object class with its outline and its model in
    // every quarter's definition record.
    race_test::WriteSquareClass(image_, kSquareClass, kSquareModel, 0);
    Store<f32>(kSceneTrackHeight, 0.0f);
    SharedElapsedVector()[0] = 1.0f;
    ChaserConstants& chaser = TheChaserConstants();
    chaser.startX = 20.0f;
    chaser.speed = 0.0f;
    chaser.maxLag = 1000.0f;

    language_ = std::make_unique<RecordingClass>(image_);
    language_->Answer(system_slot::kGetLanguageId, state_sound::kEnglish);
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    input_ = image_.Reserve(sizeof(InputManager));
    Translate<SystemServicesBase>(system)->classTable = language_->table();
    Translate<SystemServicesBase>(system)->inputManager = input_;
    SystemServicesInstance() = system;
    // Player one's pad, whose vibration entries the race binds.
    pad_ = AllocateMemory(sizeof(InputController));
    ASSERT_NE(pad_, 0u);
    tol::memory::Fill(pad_, 0, sizeof(InputController));
    Translate<InputManager>(input_)->controllers[kFirstPad] = pad_;
    sounds_ = std::make_unique<playable_test::PlayableObjects>(image_);
    sounds_->Install();

    std::vector<u32> nodes;
    for (const char* name :
         {"RacerPlayerOne", "RacerPlayerTwo", "RacerKind0", "RacerKind1", "RacerKind2", "RacerKind3"}) {
      nodes.push_back(NameId(name));
    }
    RegisterGroup(NameId(kAnimatedModelGroupName), NodeListOf(nodes));
    SceneHeaderFields header;
    header.trackLength = kTrackLength;
    SceneFileBuilder file;
    file.Header(header);
    for (f32 x = 5.0f; x < kTrackLength; x += 25.0f) {
      file.Object({.kind = 0, .classId = kSquareClass, .values = {x, 0}, .angle = 0.0f});
    }
    orv::tools::PackageBuilder package;
    package.Add(kSceneName, file.Build());
    ScopedFileRoots::Write(roots_->game() / "race.pkg", package.Build());
    FileSystem::MountPackage(layer_, image_.Text("race.pkg"));

    // The game-state object as start-up leaves it, naming the scene and
    // player one's pad; the scene game mode is its child.
    state_ = AllocateMemory(GameStateObject::kSize);
    ASSERT_NE(state_, 0u);
    GameStateObject::Construct(state_);
    GameStateObject::SetStartValues(state_);
    GameStateObject& g = *Translate<GameStateObject>(state_);
    g.pairZeroId = kFirstPad;
    g.auxiliaryWord = image_.Text(kSceneName);
    const u32 game = image_.Reserve(sizeof(GameApp));
    Translate<GameApp>(game)->gameState = state_;
    GameAppInstance() = game;
    mode_ = AllocateMemory(SceneGameMode::kSize);
    ASSERT_NE(mode_, 0u);
    SceneGameMode::Construct(mode_);
    if (g.childTable == 0u) {
      g.childTable = image_.Reserve(4 * GameStateObject::kChildCount);
    }
    Store<u32>(g.childTable, mode_);
    vector_ = image_.Floats({1.0f, 1.0f, 1.0f, 1.0f});
  }
  void TearDown() override {
    GameAppInstance() = 0;
    SystemServicesInstance() = 0;
    sounds_.reset();
    language_.reset();
    FileSystem::Destroy();
    roots_.reset();
    GuestTest::TearDown();
  }

  u32 NodeListOf(const std::vector<u32>& names) { return race_test::BoundNodeList(image_, names, kResourceRecordSize); }
  static void RegisterGroup(u32 group, u32 list) { race_test::RegisterGroup(group, list); }

  // One frame as the frame loop runs the game state's controller.
  void Frame() {
    GameStateObject::ForwardControllerSlot108(state_, vector_);
    GameStateObject::UpdateParts(state_);
    GameStateObject::ForwardControllerSlot116(state_);
    GameStateObject::ForwardControllerSlot128(state_);
  }
  SceneGameMode& Mode() { return SceneGameMode::At(mode_); }
  InputController& Pad() { return *Translate<InputController>(pad_); }
  Scene& S() { return Scene::At(Mode().scene); }
  // A computer racer of the kind from the pool, racing in the slot at (x, y).
  u32 Rival(u32 slot, u32 kind, f32 x, f32 y) {
    const u32 racer = Scene::FindUnassignedVariant(Mode().scene, kind);
    EXPECT_NE(racer, 0u);
    // As a rival's entry does: its reset first.
    GuestVirtualCall<void>(racer, racer_slot::kReset);
    Racer& r = Racer::At(racer);
    r.base.x = x;
    r.base.y = y;
    r.heading[0] = 1.0f;
    r.heading[1] = 0.0f;
    r.speed = 0.0f;
    r.steer = 0.0f;
    r.pose = 2;
    r.inPlay = 1;
    r.racing = 1;
    r.runState = kRunRacing;
    Scene::SetSlot(Mode().scene, slot, racer);
    return racer;
  }

  // A rammer and a dropper beside player one: the rammer crashes, shoves
  // and retires; with `whole`, player one then passes each of the dropper's
  // drops until it is caught.
  void RaceAgainstRivals(bool whole) {
    WriteRivalTunings({.bumper = false});
    Racer& p1 = Racer::At(S().slots[0]);
    p1.base.x = 15.0f;
    p1.base.y = -3.0f;
    const u32 rammer = Rival(3, 2, 14.0f, -1.0f);
    const u32 dropper = Rival(4, 3, 14.0f, -3.5f);
    Racer::At(dropper).itemCounts[3] = 1;
    Racer::At(dropper).itemCounts[4] = 1;

    for (u32 i = 0; i < 200 && S().slots[3] != 0u; ++i) {
      Frame();
    }
    EXPECT_EQ(u32{S().slots[3]}, 0u) << "the rammer crashed and retired";
    EXPECT_EQ(u32{Racer::At(rammer).runState}, kRunOut);
    EXPECT_EQ(RacerKind2::At(rammer).shoveDone, 1);
    if (!whole) {
      return;
    }
    for (u32 i = 0; i < 400 && Racer::At(dropper).runState == kRunRacing; ++i) {
      p1.base.x = RacerKind3::At(dropper).dropperState == 2 ? 17.5f : 15.0f;
      Frame();
    }
    EXPECT_EQ(u32{Racer::At(dropper).runState}, kRunCaught) << "the dropper ran out of items";
    EXPECT_EQ(s32{Mode().rootState}, 0) << "the race runs on";
  }

  std::unique_ptr<ScopedFileRoots> roots_;
  std::unique_ptr<RecordingClass> language_;
  std::unique_ptr<playable_test::PlayableObjects> sounds_;
  u32 layer_ = 0;
  u32 input_ = 0;
  u32 pad_ = 0;
  u32 state_ = 0;
  u32 mode_ = 0;
  u32 vector_ = 0;
  ImageBuilder image_;
};

HeapStatistics Statistics() {
  HeapStatistics s{};
  AllocatorA().GetStatistics(&s);
  return s;
}

// The panel root's canvas, which entering the mode made, stays registered
// when the mode leaves, as the game's does; the test gives it back.
void GiveBackPanelRoot() {
  constexpr u32 kPanelRootId = 0x5A519C43;
  EXPECT_NE(UiCanvas::Find(kPanelRootId), 0u) << "the mode made the panel root's canvas";
  UiCanvas::Destroy(kPanelRootId);
}

TEST_F(SceneModeRaceTest, AttachedByTheGameStateTheModeRunsARaceAgainstRivalsToAWinAndLeaves) {
  RandomSeed(77);
  const HeapStatistics before = Statistics();
  orv::testing::ScopedLogCapture capture;
  GameStateObject::AttachControllerById(state_, SceneGameMode::kIdentifier);
  ASSERT_EQ(u32{Translate<GameStateObject>(state_)->controller}, mode_);
  ASSERT_NE(u32{Mode().scene}, 0u) << "attaching entered the mode";
  ASSERT_NE(u32{S().slots[0]}, 0u) << "player one from the scene file";
  SceneGameMode::ResetResult(mode_);
  for (u32 i = 0; i < 10 && S().introRunning != 0; ++i) {
    Frame();
  }
  ASSERT_EQ(S().introRunning, 0);

  RaceAgainstRivals(true);

  EXPECT_TRUE(Pad().vibration[1].motors[0].bound()) << "the rammer's crash shook player one's pad";
  Racer::At(S().slots[0]).base.x = kTrackLength;
  for (u32 i = 0; i < 200 && Mode().rootState != 1; ++i) {
    Frame();
  }
  EXPECT_EQ(s32{Mode().rootState}, 1) << "the play result ended the play steps";
  EXPECT_EQ(Mode().rootFlag, 1) << "won";

  GameStateObject::DetachController(state_, 0);
  EXPECT_EQ(u32{Translate<GameStateObject>(state_)->controller}, 0u);
  EXPECT_EQ(u32{Mode().scene}, 0u) << "detaching left the mode";
  for (u32 j = 0; j < kVibrationPairCount; ++j) {
    EXPECT_FALSE(Pad().vibration[j].motors[0].bound() || Pad().vibration[j].motors[1].bound())
        << "vibration entry " << j << " still bound";
  }
  // The views stay with the view list for the next entry.
  RenderViewList::RemoveById(scene_mode::kPlayViewId);
  RenderViewList::RemoveById(SceneGameMode::kIdentifier);
  RenderViewList::FreeRemoved();  // as the end of the frame does
  GiveBackPanelRoot();
  const HeapStatistics after = Statistics();
  EXPECT_EQ(u32{after.usedBytes}, u32{before.usedBytes}) << "bytes left behind";
  EXPECT_EQ(u32{after.usedBlocks}, u32{before.usedBlocks}) << "blocks left behind";
  const std::vector<std::string> messages = capture.Messages();
  const std::vector<int> levels = capture.Levels();
  for (size_t i = 0; i < levels.size(); ++i) {
    EXPECT_LT(levels[i], static_cast<int>(spdlog::level::warn)) << messages[i];
  }
}

TEST_F(SceneModeRaceTest, ARestartRunsTheSecondAttemptLikeTheFirst) {
  RandomSeed(78);
  GameStateObject::AttachControllerById(state_, SceneGameMode::kIdentifier);
  ASSERT_NE(u32{Mode().scene}, 0u);
  SceneGameMode::ResetResult(mode_);
  for (u32 i = 0; i < 10 && S().introRunning != 0; ++i) {
    Frame();
  }
  RaceAgainstRivals(false);
  // A second attempt: the time limit again, the rivals' slots emptied and
  // the triggers rearmed; player one's racer keeps its slot and restarts.
  SceneGameMode::Restart(mode_);
  EXPECT_EQ(u32{S().frameCounter}, 0u);
  EXPECT_EQ(u32{S().countdown}, u32{S().countdownCopy});
  for (u32 slot = 1; slot < kSceneSlotCount; ++slot) {
    EXPECT_EQ(u32{S().slots[slot]}, 0u) << "slot " << slot;
  }
  ASSERT_NE(u32{S().slots[0]}, 0u);
  EXPECT_EQ(u32{Racer::At(S().slots[0]).runState}, kRunRacing);
  RaceAgainstRivals(true);
  Racer::At(S().slots[0]).base.x = kTrackLength;
  for (u32 i = 0; i < 200 && Mode().rootState != 1; ++i) {
    Frame();
  }
  EXPECT_EQ(s32{Mode().rootState}, 1);
  EXPECT_EQ(Mode().rootFlag, 1) << "the second attempt is won too";
  GameStateObject::DetachController(state_, 0);
  EXPECT_EQ(u32{Mode().scene}, 0u);
}

// A lost race, then a new attempt: the attempt starts undecided, so it
// does not report the old loss when the delay runs out, and its finish wins.
TEST_F(SceneModeRaceTest, ARestartAfterALostRaceStartsUndecidedAndCanBeWon) {
  GameStateObject::AttachControllerById(state_, SceneGameMode::kIdentifier);
  ASSERT_NE(u32{Mode().scene}, 0u);
  SceneGameMode::ResetResult(mode_);
  for (u32 i = 0; i < 10 && S().introRunning != 0; ++i) {
    Frame();
  }
  Racer& p1 = Racer::At(S().slots[0]);
  p1.base.x = 25.0f;
  Frame();
  ASSERT_EQ(Chaser::At(S().chaser).running, 1);
  Chaser::At(S().chaser).x = 26.0f;
  for (u32 i = 0; i < 400 && Mode().rootState != 1; ++i) {
    Frame();
  }
  ASSERT_EQ(s32{Mode().rootState}, 1);
  ASSERT_EQ(Mode().rootFlag, 0) << "lost";

  SceneGameMode::Restart(mode_);
  SceneGameMode::ResetResult(mode_);
  EXPECT_EQ(S().raceDecided, 0);
  EXPECT_EQ(S().raceWon, 0);
  EXPECT_EQ(u32{S().raceResult}, 0u);
  ASSERT_EQ(u32{Racer::At(S().slots[0]).runState}, kRunRacing);
  Racer::At(S().slots[0]).base.x = 60.0f;
  for (s32 i = 0; i < s32{S().resultDelay} + 5; ++i) {
    Frame();
  }
  EXPECT_EQ(s32{Mode().rootState}, 0) << "the new attempt reported a result of its own accord";
  Racer::At(S().slots[0]).base.x = kTrackLength;
  for (u32 i = 0; i < 400 && Mode().rootState != 1; ++i) {
    Frame();
  }
  EXPECT_EQ(s32{Mode().rootState}, 1);
  EXPECT_EQ(Mode().rootFlag, 1) << "the second attempt is won";
  GameStateObject::DetachController(state_, 0);
}

// With speeds in their tuning, player one and a rival move along the track
// on their own; a race held through the mode's scene moves nobody, yet a
// racer already at the track's end still finishes.
TEST_F(SceneModeRaceTest, RacersMoveOnTheirOwnAndAHeldRaceFinishesButDoesNotMove) {
  GameStateObject::AttachControllerById(state_, SceneGameMode::kIdentifier);
  ASSERT_NE(u32{Mode().scene}, 0u);
  SceneGameMode::ResetResult(mode_);
  for (u32 i = 0; i < 10 && S().introRunning != 0; ++i) {
    Frame();
  }
  const u32 p1 = S().slots[0];
  const u32 rival = Rival(2, 0, 40.0f, 3.0f);
  for (const u32 racer : {p1, rival}) {
    const u32 tuning = Racer::At(racer).tuning;
    ASSERT_NE(tuning, 0u);
    Store<f32>(tuning + 0x00, 2.0f);  // base speed
    Store<f32>(tuning + 0x10, 0.5f);  // acceleration
    Store<f32>(tuning + 0x14, 0.5f);  // deceleration
  }
  // Player one in a lane below the track's squares.
  Racer::At(p1).base.x = 25.0f;
  Racer::At(p1).base.y = -3.0f;
  std::vector<f32> xs_p1;
  std::vector<f32> xs_rival;
  for (u32 i = 0; i < 6; ++i) {
    Frame();
    xs_p1.push_back(Racer::At(p1).base.x);
    xs_rival.push_back(Racer::At(rival).base.x);
  }
  for (u32 i = 1; i < xs_p1.size(); ++i) {
    EXPECT_GT(xs_p1[i], xs_p1[i - 1]) << "player one, frame " << i;
    EXPECT_GT(xs_rival[i], xs_rival[i - 1]) << "the rival, frame " << i;
  }
  EXPECT_EQ(u32{Racer::At(p1).runState}, kRunRacing);

  // Held: nobody moves, and the rival at the end finishes all the same.
  S().mode = 1;
  Racer::At(rival).base.x = kTrackLength;
  const f32 held_p1 = Racer::At(p1).base.x;
  Frame();
  Frame();
  EXPECT_EQ(f32{Racer::At(p1).base.x}, held_p1) << "a held race moves nobody";
  EXPECT_EQ(f32{Racer::At(rival).base.x}, kTrackLength);
  EXPECT_EQ(u32{Racer::At(rival).runState}, 3u) << "the finish counts while held";
  S().mode = 0;
  GameStateObject::DetachController(state_, 0);
}

// The same race stepped by the game app's own frame functions: the views'
// preparation, the shadow casters' pass and the full render path, which
// reach the mode through the game state's forwarders.
TEST_F(SceneModeRaceTest, SteppedByTheGameAppsFrameFunctionsTheRaceIsWon) {
  GameApp& app = *Translate<GameApp>(GameAppInstance());
  app.system = SystemServicesInstance();
  for (u32 i = 0; i < 4; ++i) {
    app.updateVector[i] = 1.0f;
  }
  const auto frame = [&] {
    app.PrepareViews();
    DrawShadowCasters(GameAppInstance(), 0);
    app.RenderFrame();
  };
  const HeapStatistics before = Statistics();
  GameStateObject::AttachControllerById(state_, SceneGameMode::kIdentifier);
  ASSERT_NE(u32{Mode().scene}, 0u);
  SceneGameMode::ResetResult(mode_);
  for (u32 i = 0; i < 10 && S().introRunning != 0; ++i) {
    frame();
  }
  ASSERT_EQ(S().introRunning, 0);
  const u32 start = S().frameCounter;
  Racer::At(S().slots[0]).base.x = 40.0f;
  frame();
  EXPECT_EQ(u32{S().frameCounter}, start + 1) << "one scene update a frame";
  Racer::At(S().slots[0]).base.x = kTrackLength;
  for (u32 i = 0; i < 200 && Mode().rootState != 1; ++i) {
    frame();
  }
  EXPECT_EQ(s32{Mode().rootState}, 1);
  EXPECT_EQ(Mode().rootFlag, 1) << "won";
  GameStateObject::DetachController(state_, 0);
  EXPECT_EQ(u32{Mode().scene}, 0u);
  for (u32 j = 0; j < kVibrationPairCount; ++j) {
    EXPECT_FALSE(Pad().vibration[j].motors[0].bound() || Pad().vibration[j].motors[1].bound()) << "entry " << j;
  }
  RenderViewList::RemoveById(scene_mode::kPlayViewId);
  RenderViewList::RemoveById(SceneGameMode::kIdentifier);
  RenderViewList::FreeRemoved();  // as the end of the frame does
  GiveBackPanelRoot();
  EXPECT_EQ(u32{Statistics().usedBytes}, u32{before.usedBytes}) << "bytes left behind";
  EXPECT_EQ(u32{Statistics().usedBlocks}, u32{before.usedBlocks}) << "blocks left behind";
}

struct OutcomeCase {
  const char* what;
  bool twoPlayer;
  enum { kCaught, kRivalFinishes, kPlayerTwoFinishes } how;
  u8 won;
};

TEST_F(SceneModeRaceTest, TheModeEndsItsPlayOnEachOutcomeOfTheRace) {
  const OutcomeCase cases[] = {
      {"player one caught by the chaser", false, OutcomeCase::kCaught, 0},
      {"a racing rival finishing first", false, OutcomeCase::kRivalFinishes, 0},
      {"two players, player two finishing first", true, OutcomeCase::kPlayerTwoFinishes, 1},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Translate<GameStateObject>(state_)->entryMarksBlocked = c.twoPlayer ? 1 : 0;
    Translate<GameStateObject>(state_)->pairOneId = 3;
    GameStateObject::AttachControllerById(state_, SceneGameMode::kIdentifier);
    ASSERT_NE(u32{Mode().scene}, 0u);
    ASSERT_EQ(S().twoPlayer, c.twoPlayer ? 1 : 0);
    SceneGameMode::ResetResult(mode_);
    for (u32 i = 0; i < 10 && S().introRunning != 0; ++i) {
      Frame();
    }
    Racer& p1 = Racer::At(S().slots[0]);
    switch (c.how) {
      case OutcomeCase::kCaught:
        p1.base.x = 25.0f;
        Frame();
        ASSERT_EQ(Chaser::At(S().chaser).running, 1);
        Chaser::At(S().chaser).x = 26.0f;
        break;
      case OutcomeCase::kRivalFinishes:
        p1.base.x = 10.0f;
        Rival(2, 1, kTrackLength, -3.0f);
        break;
      case OutcomeCase::kPlayerTwoFinishes:
        ASSERT_NE(u32{S().slots[1]}, 0u);
        p1.base.x = 10.0f;
        Racer::At(S().slots[1]).base.x = kTrackLength;
        break;
    }
    for (u32 i = 0; i < 400 && Mode().rootState != 1; ++i) {
      Frame();
    }
    EXPECT_EQ(s32{Mode().rootState}, 1);
    EXPECT_EQ(Mode().rootFlag, c.won);
    GameStateObject::DetachController(state_, 0);
  }
}

}  // namespace

// Races stepped by the game app's frame functions on a track whose scene
// file brings the rivals: rival-entry records of the three computer kinds
// among its squares. The racers' sounds are recording playable objects, so
// every sound the race starts can be checked for its stop. Rivals enter
// only a one-player race.
constexpr const char* kTriggerSceneName = "scenes/triggers.scn";
// The sound slots the race reaches: player one's engine, the caught and
// rammer sounds, the drops and the crash.
constexpr u32 kRecordedSoundSlots[] = {1, 2, 4, 5, 6};
constexpr u32 kSoundSlotNames[] = {0x93CD07EE, 0x1DFD660B, 0x5362B1F2, 0x253D87F7, 0x7771DFA4,
                                   0x69C493A6, 0xAD63B73A, 0xA367D3FA, 0x8BA9686C, 0xB1949420};
constexpr u32 kStartOperation = 60;
constexpr u32 kStopOperation = 64;

class SceneModeTriggerRaceTest : public SceneModeRaceTest {
 protected:
  void SetUp() override {
    SceneModeRaceTest::SetUp();
    SceneHeaderFields header;
    header.trackLength = kTrackLength;
    std::vector<orv::testing::SceneObjectFields> records;
    for (f32 x = 5.0f; x < kTrackLength; x += 25.0f) {
      records.push_back({.kind = 0, .classId = kSquareClass, .values = {x, 0}, .angle = 0.0f});
    }
    // Each of tuning row 0, without a motion switch, placed ahead of its
    // trigger (whose x is the record's scale) in the lane its record gives.
    records.push_back({.kind = 14,
                       .values = {2.0f, 0.0f, -1.0f, 4.0f, -1.0f, 0.0f},
                       .angle = 0.0f,
                       .scale = 40.0f,
                       .identifier = 0x7101});
    records.push_back({.kind = 14,
                       .values = {3.0f, 0.0f, -1.0f, 3.0f, -3.5f, 0.0f},
                       .angle = 0.0f,
                       .scale = 41.0f,
                       .identifier = 0x7102});
    records.push_back({.kind = 14,
                       .values = {1.0f, 0.0f, -1.0f, 3.0f, -2.0f, 0.0f},
                       .angle = 0.0f,
                       .scale = 42.0f,
                       .identifier = 0x7103});
    // And a racing rival of kind 0 in a lane of its own.
    records.push_back({.kind = 14,
                       .values = {0.0f, 0.0f, -1.0f, 5.0f, 2.0f, 0.0f},
                       .angle = 0.0f,
                       .scale = 43.0f,
                       .identifier = 0x7104});
    const auto x_of = [](const orv::testing::SceneObjectFields& r) { return r.kind == 0 ? r.values[0] : r.scale; };
    std::stable_sort(records.begin(), records.end(), [&](const auto& a, const auto& b) { return x_of(a) < x_of(b); });
    SceneFileBuilder file;
    file.Header(header);
    for (const auto& r : records) {
      file.Object(r);
    }
    orv::tools::PackageBuilder package;
    package.Add(kTriggerSceneName, file.Build());
    ScopedFileRoots::Write(roots_->game() / "triggers.pkg", package.Build());
    FileSystem::MountPackage(layer_, image_.Text("triggers.pkg"));
    Translate<GameStateObject>(state_)->auxiliaryWord = image_.Text(kTriggerSceneName);
    for (const u32 slot : kRecordedSoundSlots) {
      sounds_->Add(kSoundSlotNames[slot], playable_test::kSingleType);
      // The first racer's instance is the template itself, registered here.
      registered_.insert(kSoundSlotNames[slot]);
    }

    WriteRivalTunings({.dropperExtraGrant = true});

    GameApp& app = *Translate<GameApp>(GameAppInstance());
    app.system = SystemServicesInstance();
    for (u32 i = 0; i < 4; ++i) {
      app.updateVector[i] = 1.0f;
    }
  }

  void AppFrame() {
    GameApp& app = *Translate<GameApp>(GameAppInstance());
    app.PrepareViews();
    DrawShadowCasters(GameAppInstance(), 0);
    app.RenderFrame();
    RegisterRacingSounds();
  }
  // The instances of the racers in play get recording objects as they
  // enter, so a start the racer asked for goes through.
  void RegisterRacingSounds() {
    if (Mode().scene == 0u) {
      return;
    }
    for (u32 slot = 0; slot < kSceneSlotCount; ++slot) {
      if (const u32 racer = S().slots[slot]; racer != 0u) {
        for (const u32 sound : kRecordedSoundSlots) {
          const u32 instance = Racer::At(racer).soundSlots[sound].instance;
          if (instance != 0u && registered_.insert(instance).second) {
            sounds_->Add(instance, playable_test::kSingleType);
          }
        }
      }
    }
  }
  // Player one passes the three triggers; the rivals it meets, by kind.
  std::array<u32, 4> EnterRivals() {
    Racer& p1 = Racer::At(S().slots[0]);
    p1.base.x = 30.0f;
    p1.base.y = -3.0f;
    AppFrame();
    p1.base.x = 45.0f;
    AppFrame();
    std::array<u32, 4> rivals{};
    for (u32 slot = 1; slot < kSceneSlotCount; ++slot) {
      if (const u32 racer = S().slots[slot]; racer != 0u && Racer::At(racer).playerNumber == 0u) {
        rivals[Racer::At(racer).kindIndex] = racer;
      }
    }
    return rivals;
  }
  // The rammer charges player one, crashes and retires.
  void RunRammerToRetirement(u32 rammer) {
    ASSERT_NE(rammer, 0u);
    bool charged = false;
    for (u32 i = 0; i < 200 && Racer::At(rammer).runState == kRunRacing; ++i) {
      AppFrame();
      charged = charged || RacerKind2::At(rammer).rammerState == 1u;
    }
    EXPECT_TRUE(charged) << "the rammer charged";
    EXPECT_EQ(u32{Racer::At(rammer).runState}, kRunOut) << "the rammer retired";
    EXPECT_EQ(RacerKind2::At(rammer).shoveDone, 1);
  }
  // Until the mode's play result ends its play steps.
  void RunToResult(u32 frames) {
    for (u32 i = 0; i < frames && Mode().rootState != 1; ++i) {
      AppFrame();
    }
  }
  // After the detach: nothing bound, nothing allocated, nothing playing,
  // nothing logged as going wrong.
  void ExpectLeftClean(const HeapStatistics& before, orv::testing::ScopedLogCapture& capture) {
    const std::vector<std::string> messages = capture.Messages();
    const std::vector<int> levels = capture.Levels();
    for (size_t i = 0; i < levels.size(); ++i) {
      EXPECT_LT(levels[i], static_cast<int>(spdlog::level::warn)) << messages[i];
    }
    EXPECT_EQ(u32{Mode().scene}, 0u) << "detaching left the mode";
    for (u32 j = 0; j < kVibrationPairCount; ++j) {
      EXPECT_FALSE(Pad().vibration[j].motors[0].bound() || Pad().vibration[j].motors[1].bound()) << "entry " << j;
    }
    RenderViewList::RemoveById(scene_mode::kPlayViewId);
    RenderViewList::RemoveById(SceneGameMode::kIdentifier);
    RenderViewList::FreeRemoved();  // as the end of the frame does
    GiveBackPanelRoot();
    EXPECT_EQ(u32{Statistics().usedBytes}, u32{before.usedBytes}) << "bytes left behind";
    EXPECT_EQ(u32{Statistics().usedBlocks}, u32{before.usedBlocks}) << "blocks left behind";
    std::map<u32, bool> playing;
    for (const playable_test::Call& call : sounds_->calls()) {
      if (call.slot == kStartOperation) {
        playing[call.object] = true;
      } else if (call.slot == kStopOperation) {
        playing[call.object] = false;
      }
    }
    EXPECT_FALSE(playing.empty()) << "the racers started no sound";
    for (const auto& [object, still] : playing) {
      EXPECT_FALSE(still) << "sound object 0x" << std::hex << object << " still plays";
    }
  }

  std::set<u32> registered_;
};

struct TriggerRaceCase {
  const char* what;
  bool twoPlayer;
  enum { kPlayerOneFinishes, kCaught, kRivalFinishes, kPlayerTwoFinishes } how;
  u8 won;
};

TEST_F(SceneModeTriggerRaceTest, RivalsFromTheSceneFileRaceToEachOutcomeThroughTheAppsFrames) {
  const TriggerRaceCase cases[] = {
      {"player one finishing", false, TriggerRaceCase::kPlayerOneFinishes, 1},
      {"player one caught by the chaser", false, TriggerRaceCase::kCaught, 0},
      {"a racing rival finishing first", false, TriggerRaceCase::kRivalFinishes, 0},
      {"two players, player two finishing first", true, TriggerRaceCase::kPlayerTwoFinishes, 1},
  };
  bool first = true;
  for (const TriggerRaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (!first) {
      TearDown();
      registered_.clear();
      SetUp();
    }
    first = false;
    RandomSeed(77);
    for (u32 kind = 1; kind <= 3; ++kind) {
      Options::SetMarkBit(GetOptionBlock().address(), kind);  // seen: no announcement
    }
    Translate<GameStateObject>(state_)->entryMarksBlocked = c.twoPlayer ? 1 : 0;
    Translate<GameStateObject>(state_)->pairOneId = 3;
    const HeapStatistics before = Statistics();
    orv::testing::ScopedLogCapture capture;
    GameStateObject::AttachControllerById(state_, SceneGameMode::kIdentifier);
    ASSERT_NE(u32{Mode().scene}, 0u);
    ASSERT_EQ(S().twoPlayer, c.twoPlayer ? 1 : 0);
    SceneGameMode::ResetResult(mode_);
    for (u32 i = 0; i < 10 && S().introRunning != 0; ++i) {
      AppFrame();
    }
    ASSERT_EQ(S().introRunning, 0);
    const std::array<u32, 4> rivals = EnterRivals();
    for (u32 kind = 0; kind < 4; ++kind) {
      EXPECT_EQ(rivals[kind] != 0u, !c.twoPlayer) << "kind " << kind << " from its trigger";
    }
    Racer& p1 = Racer::At(S().slots[0]);
    switch (c.how) {
      case TriggerRaceCase::kPlayerOneFinishes:
        RunRammerToRetirement(rivals[2]);
        p1.base.x = kTrackLength;
        break;
      case TriggerRaceCase::kCaught:
        ASSERT_EQ(Chaser::At(S().chaser).running, 1);
        Chaser::At(S().chaser).x = f32{p1.base.x} + 1.0f;
        break;
      case TriggerRaceCase::kRivalFinishes:
        ASSERT_NE(rivals[0], 0u);
        ASSERT_EQ(Racer::At(rivals[0]).racing, 1);
        Racer::At(rivals[0]).base.x = kTrackLength;
        break;
      case TriggerRaceCase::kPlayerTwoFinishes:
        ASSERT_NE(u32{S().slots[1]}, 0u);
        Racer::At(S().slots[1]).base.x = kTrackLength;
        break;
    }
    RunToResult(400);
    EXPECT_EQ(s32{Mode().rootState}, 1);
    EXPECT_EQ(Mode().rootFlag, c.won);
    GameStateObject::DetachController(state_, 0);
    ExpectLeftClean(before, capture);
  }
}

// Two attempts through the app's frames: in each the rivals enter and the
// rammer charges, crashes and retires; the first is lost to the chaser, the
// restart empties the rivals' slots and rearms the triggers, and the second
// is won.
TEST_F(SceneModeTriggerRaceTest, ARestartBetweenTwoAttemptsMeetsTheRivalsAgain) {
  RandomSeed(78);
  for (u32 kind = 1; kind <= 3; ++kind) {
    Options::SetMarkBit(GetOptionBlock().address(), kind);
  }
  const HeapStatistics before = Statistics();
  orv::testing::ScopedLogCapture capture;
  GameStateObject::AttachControllerById(state_, SceneGameMode::kIdentifier);
  ASSERT_NE(u32{Mode().scene}, 0u);
  SceneGameMode::ResetResult(mode_);
  for (u32 i = 0; i < 10 && S().introRunning != 0; ++i) {
    AppFrame();
  }
  const std::array<u32, 4> first = EnterRivals();
  RunRammerToRetirement(first[2]);
  Chaser::At(S().chaser).x = f32{Racer::At(S().slots[0]).base.x} + 1.0f;
  RunToResult(400);
  ASSERT_EQ(s32{Mode().rootState}, 1);
  ASSERT_EQ(Mode().rootFlag, 0) << "the first attempt is lost";

  SceneGameMode::Restart(mode_);
  SceneGameMode::ResetResult(mode_);
  EXPECT_EQ(u32{S().countdown}, u32{S().countdownCopy}) << "the time limit again";
  for (u32 slot = 1; slot < kSceneSlotCount; ++slot) {
    EXPECT_EQ(u32{S().slots[slot]}, 0u) << "slot " << slot;
  }
  ASSERT_EQ(u32{Racer::At(S().slots[0]).runState}, kRunRacing);
  const std::array<u32, 4> second = EnterRivals();
  for (u32 kind = 0; kind < 4; ++kind) {
    EXPECT_NE(first[kind], 0u) << "kind " << kind << " in the first attempt";
    EXPECT_NE(second[kind], 0u) << "kind " << kind << " entered again";
  }
  RunRammerToRetirement(second[2]);
  Racer::At(S().slots[0]).base.x = kTrackLength;
  RunToResult(400);
  EXPECT_EQ(s32{Mode().rootState}, 1);
  EXPECT_EQ(Mode().rootFlag, 1) << "the second attempt is won";
  GameStateObject::DetachController(state_, 0);
  ExpectLeftClean(before, capture);
}
