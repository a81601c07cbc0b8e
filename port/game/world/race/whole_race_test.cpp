// A whole race on fixtures: a scene file on the real file layer, the
// image's tables and names written by the image builder, a model library
// of bound nodes, the recording playable objects as the sound registry and
// the input manager with player one's pad. The scene is driven as the game
// mode drives it: constructed, opened, given its play camera, then per
// frame the camera's update, the scene's update, its advance and both draw
// passes. The tests place the racers; the fixture's tuning gives them no
// speed of their own, so they move only as a computer control makes them.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/options/options_record.h"
#include "port/game/core/random/random.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/script/bridge/colour_packing.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/blend/animation_playback.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/blend_bytes.h"
#include "port/game/world/race/chaser.h"
#include "port/game/world/race/race_test_support.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/race/track_trigger.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/racer/rival_tuning_test_support.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_file.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene/scene_tables.h"
#include "port/game/world/scene_mode/actor_set.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_types/animated_model.h"
#include "testing/debug_lines.h"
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
constexpr u32 kSecondPad = 3;
constexpr f32 kTrackLength = 300.0f;
constexpr f32 kChaserStart = 20.0f;
constexpr s32 kResultDelay = 6;
constexpr u32 kRetirementCalls = 125;
constexpr u32 kRunRacing = 0;
constexpr u32 kRunOut = 1;
constexpr u32 kRunCaught = 2;
constexpr u32 kRunFinished = 3;
constexpr const char* kSceneName = "scenes/race.scn";
constexpr const char* kTriggerSceneName = "scenes/triggers.scn";
constexpr u32 kResourceRecordSize = 0x60;

// What is missing from a race.
enum class Missing { kNothing, kCamera, kChaser, kMarker, kSlot0Racer, kGameState };

class WholeRaceTest : public orv::testing::GuestTest {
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
    chaser.startX = kChaserStart;
    chaser.speed = 0.0f;  // the chaser stands until a test moves it
    chaser.maxLag = 1000.0f;
    // The game's values the outcome and the drawing read, as the blend test
    // takes them: full alpha, red toward half.
    Store<f32>(kColorChannelScale, 256.0f);
    BlendConstants() = {be<f32>(1.0f / 256.0f), be<f32>(0.5f)};

    // The system object speaks English and holds the input manager with
    // player one's pad.
    language_ = std::make_unique<RecordingClass>(image_);
    language_->Answer(system_slot::kGetLanguageId, state_sound::kEnglish);
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    const u32 input = image_.Reserve(sizeof(InputManager));
    pad_ = image_.Reserve(sizeof(InputController));
    Translate<SystemServicesBase>(system)->classTable = language_->table();
    Translate<SystemServicesBase>(system)->inputManager = input;
    Translate<InputManager>(input)->controllers[0] = pad_;
    SystemServicesInstance() = system;
    sounds_ = std::make_unique<playable_test::PlayableObjects>(image_);
    sounds_->Install();

    // The game state names the players' pads and their sides.
    state_ = image_.Reserve(GameStateObject::kSize);
    GameStateObject& g = *Translate<GameStateObject>(state_);
    g.pairZeroId = kFirstPad;
    g.pairOneId = kSecondPad;
    g.pairValues[0] = 1;
    g.pairValues[1] = 0;
    game_ = image_.Reserve(sizeof(GameApp));
    Translate<GameApp>(game_)->gameState = state_;
    GameAppInstance() = game_;

    // The racers' models come from the fixture library's nodes.
    std::vector<u32> nodes;
    for (const char* name :
         {"RacerPlayerOne", "RacerPlayerTwo", "RacerKind0", "RacerKind1", "RacerKind2", "RacerKind3"}) {
      nodes.push_back(NameId(name));
    }
    RegisterGroup(NameId(kAnimatedModelGroupName), NodeListOf(nodes));
    MountScene();
  }
  void TearDown() override {
    if (scene_ != 0) {
      Scene::Destroy(scene_);
      scene_ = 0;
    }
    if (camera_ != 0) {
      SceneCamera::DeletingDestructor(camera_, 1);
      camera_ = 0;
    }
    frames_ = 0;
    GameAppInstance() = 0;
    SystemServicesInstance() = 0;
    sounds_.reset();
    language_.reset();
    FileSystem::Destroy();
    roots_.reset();
    GuestTest::TearDown();
  }

  // A 300-long track with a square every 25 along its middle.
  void MountScene() {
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
  }
  // The same track with trigger records among its squares, in x order as a
  // scene file keeps its sections, under a name of its own.
  void MountTriggerScene(const std::vector<orv::testing::SceneObjectFields>& triggers) {
    SceneHeaderFields header;
    header.trackLength = kTrackLength;
    std::vector<orv::testing::SceneObjectFields> records;
    for (f32 x = 5.0f; x < kTrackLength; x += 25.0f) {
      records.push_back({.kind = 0, .classId = kSquareClass, .values = {x, 0}, .angle = 0.0f});
    }
    records.insert(records.end(), triggers.begin(), triggers.end());
    // A trigger's x is its record's scale field.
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
  }
  u32 NodeListOf(const std::vector<u32>& names) { return race_test::BoundNodeList(image_, names, kResourceRecordSize); }
  static void RegisterGroup(u32 group, u32 list) { race_test::RegisterGroup(group, list); }

  // The game mode's way into a race: construct, open, then the play camera
  // made, given the scene, updated once and attached.
  void Open(bool two_player, Missing missing = Missing::kNothing, const char* scene_name = kSceneName) {
    if (missing == Missing::kGameState) {
      Translate<GameApp>(game_)->gameState = 0;
    }
    scene_ = AllocatorA().Allocate(sizeof(Scene), 0);
    ASSERT_NE(scene_, 0u);
    Scene::Construct(scene_, 0);
    S().modelLibrary = race_test::SceneModelLibrary(image_, {kSquareModel});
    S().twoPlayer = two_player ? 1 : 0;
    Scene::OpenFront(scene_, image_.Text(scene_name));
    S().resultDelay = kResultDelay;
    if (missing != Missing::kCamera) {
      camera_ = AllocateMemory(SceneCamera::kSize);
      ASSERT_NE(camera_, 0u);
      SceneCamera::Construct(camera_);
      SceneCamera::SetScene(camera_, scene_);
      GuestVirtualCall<void>(camera_, SceneCamera::kUpdateSlot, 0xFFFFFFFFu);
      Scene::SetCamera(scene_, camera_);
    }
    if (missing == Missing::kChaser) {
      Chaser::Release(S().chaser);
      FreeMemory(S().chaser);
      S().chaser = 0;
    }
    if (missing == Missing::kMarker) {
      S().markerModel = 0;  // the model list keeps it, as a failed instantiation would not
    }
    if (missing == Missing::kSlot0Racer) {
      S().slots[0] = 0;
    }
    vector_ = image_.Floats({1.0f, 1.0f, 1.0f, 1.0f});
  }
  // One frame in the game mode's order; answers the race result.
  u32 Frame() {
    if (camera_ != 0) {
      GuestVirtualCall<void>(camera_, SceneCamera::kUpdateSlot, 0xFFFFFFFFu);
    }
    const u32 result = Scene::Update(scene_);
    Scene::Advance(scene_, vector_);
    orv::testing::PrepareDebugLines();
    Scene::DrawObjects(scene_);
    Scene::DrawObjectsAlt(scene_);
    ++frames_;
    return result;
  }
  // Frames until the result is not 0 (at most `limit`); answers the result.
  u32 RunUntilReported(u32 limit) {
    for (u32 i = 0; i < limit; ++i) {
      if (const u32 result = Frame(); result != 0) {
        return result;
      }
    }
    return 0;
  }
  // A computer racer of the kind from the pool, racing in the slot at x.
  u32 Rival(u32 slot, u32 kind, f32 x) {
    const u32 racer = Scene::FindUnassignedVariant(scene_, kind);
    EXPECT_NE(racer, 0u);
    Racer& r = Racer::At(racer);
    r.base.x = x;
    r.inPlay = 1;
    r.racing = 1;
    r.runState = kRunRacing;
    Scene::SetSlot(scene_, slot, racer);
    return racer;
  }
  Scene& S() { return Scene::At(scene_); }
  Racer& R(u32 slot) { return Racer::At(S().slots[slot]); }
  GameStateObject& G() { return *Translate<GameStateObject>(state_); }

  std::unique_ptr<ScopedFileRoots> roots_;
  std::unique_ptr<RecordingClass> language_;
  std::unique_ptr<playable_test::PlayableObjects> sounds_;
  u32 layer_ = 0;
  u32 pad_ = 0;
  u32 state_ = 0;
  u32 game_ = 0;
  u32 scene_ = 0;
  u32 camera_ = 0;
  u32 vector_ = 0;
  u32 frames_ = 0;
  ImageBuilder image_;
};

TEST_F(WholeRaceTest, FramesFollowTheCameraCountAndDrawTheTrack) {
  Open(false);
  ASSERT_NE(u32{S().slots[0]}, 0u);
  EXPECT_EQ(SceneFloat(kSceneTrackLength), kTrackLength) << "the loader stored the track's length";
  const u32 rival = Rival(2, 1, 40.0f);
  const u32 start = S().frameCounter;
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(Frame(), 0u);
  }
  EXPECT_EQ(u32{S().frameCounter}, start + 3);
  const SceneCamera& c = SceneCamera::At(camera_);
  EXPECT_EQ(s32{S().sectionIndex},
            TruncateToS32(static_cast<f32>(f32{c.base.eye[0]} * f32{TheSceneUpdateConstants().sectionScale})))
      << "the section index comes from the camera";
  EXPECT_EQ(f32{S().attachMatrix[12]}, f32{c.base.eye[0]} + f32{S().attachOffset[0]})
      << "the backdrop hangs at the camera";
  EXPECT_EQ(f32{S().attachMatrix[15]}, 1.0f);
  EXPECT_EQ(f32{R(0).distanceLevel}, 1.0f) << "player one is at full level";
  EXPECT_LT(f32{Racer::At(rival).distanceLevel}, 1.0f) << "a rival 50 away is quieter";
  // Both passes draw the guide lines in the guide colour; the second also
  // the outlines of the squares within two sections of the camera's
  // section 0: those at x 5, 30 and 55.
  ASSERT_EQ(s32{S().sectionIndex}, 0);
  const orv::testing::DebugLines lines = orv::testing::ReadDebugLines();
  ASSERT_EQ(u32{lines.count}, 36u + 3u * 4u);
  for (u32 i = 0; i < 36; ++i) {
    EXPECT_EQ(u32{lines.lines[i].startColor}, 0xFF007F7Fu) << "guide line " << i;
  }
  EXPECT_EQ(f32{lines.lines[1].start[0]}, kTrackLength) << "the far end line";
  EXPECT_EQ(f32{lines.lines[19].start[0]}, kTrackLength) << "the second pass's far end line";
  for (u32 k = 0; k < 3; ++k) {
    EXPECT_EQ(f32{lines.lines[36 + 4 * k].start[0]}, 5.0f + 25.0f * static_cast<f32>(k)) << "square " << k;
  }

  // A frozen scene counts no frames, holds the chaser and draws its
  // section lines: 300 long, 12 sections and 3, one line more.
  S().mode = 1;
  R(0).base.x = kChaserStart + 10.0f;
  Frame();
  EXPECT_EQ(u32{S().frameCounter}, start + 3);
  EXPECT_EQ(Chaser::At(S().chaser).running, 0);
  EXPECT_EQ(u32{orv::testing::ReadDebugLines().count}, 36u + 16u + 2u * 12u * 4u)
      << "section lines and every square's outline in each pass";
  S().mode = 0;
  Frame();
  EXPECT_EQ(Chaser::At(S().chaser).running, 1) << "the chase starts once player one is past its line";
}

TEST_F(WholeRaceTest, PlayerOneFinishingWinsShowsTheMarkerAndReportsAfterTheDelay) {
  Open(false);
  const u32 rival = Rival(2, 2, 100.0f);
  R(0).base.x = kTrackLength;  // exactly the end finishes
  EXPECT_EQ(Frame(), 0u);
  EXPECT_EQ(u32{R(0).runState}, kRunFinished);
  EXPECT_EQ(S().raceWon, 1);
  EXPECT_EQ(u32{Racer::At(rival).runState}, kRunCaught) << "every other racer is caught";
  const u32 marker = S().markerModel;
  ASSERT_NE(marker, 0u);
  EXPECT_NE(ModelObject::At(marker).flags & model_flag::kShown, 0u) << "the marker is shown";
  const f32 marker_x = S().markerX;
  const u32 decided_at = frames_;
  const u32 result = RunUntilReported(100);
  EXPECT_EQ(result, 1u) << "won";
  EXPECT_EQ(frames_ - decided_at + 1, static_cast<u32>(kResultDelay)) << "the report comes after the delay";
  EXPECT_LT(f32{S().markerX}, marker_x) << "the marker scrolls back";
  // While the won race waits the guide lines turned toward the target.
  EXPECT_NE(u32{orv::testing::ReadDebugLines().lines[0].startColor}, 0xFF007F7Fu);
}

TEST_F(WholeRaceTest, ACaughtPlayerRetiresAndTheLostRaceIsReportedAfterTheDelay) {
  Open(false);
  R(0).base.x = kChaserStart + 5.0f;
  Frame();
  ASSERT_EQ(Chaser::At(S().chaser).running, 1);
  Chaser::At(S().chaser).x = kChaserStart + 6.0f;  // just past the player
  Frame();
  ASSERT_EQ(u32{R(0).runState}, kRunCaught);
  // The race is decided in the update in which the player goes out.
  u32 retiring = 0;
  while (S().raceDecided == 0 && retiring < 1000) {
    EXPECT_EQ(Frame(), 0u);
    ++retiring;
  }
  EXPECT_EQ(retiring, kRetirementCalls) << "250 trail samples, two a frame";
  EXPECT_EQ(R(0).inPlay, 0);
  EXPECT_NE(u32{S().slots[0]}, 0u) << "a human racer keeps its slot";
  EXPECT_EQ(u32{S().raceResult}, 2u);
  // That update counted the first of the delay's frames.
  const u32 decided_at = frames_;
  EXPECT_EQ(RunUntilReported(100), 2u) << "lost";
  EXPECT_EQ(frames_ - decided_at, static_cast<u32>(kResultDelay) - 1);
}

TEST_F(WholeRaceTest, ARivalsSpawnMarkAnnouncesItsKindOnTheFortySixthUpdate) {
  Open(false);
  const u32 rival = Rival(5, 2, 60.0f);
  Racer::At(rival).spawnMark = 1;
  ASSERT_EQ(u32{SceneCamera::At(camera_).mode}, static_cast<u32>(SceneCameraMode::Follow));
  tol::system::ScopedCallLog log;
  const std::string announced = fmt::format("SceneGameMode::AnnounceVehicleKind 2 {:08X}", 0xEC637AE2u);
  for (u32 i = 0; i < 45; ++i) {
    Frame();
  }
  EXPECT_TRUE(log.Only({announced}).empty());
  EXPECT_EQ(Racer::At(rival).spawnMark, 1);
  Frame();
  EXPECT_EQ(log.Only({announced}).size(), 1u);
  EXPECT_EQ(Racer::At(rival).spawnMark, 0);
  EXPECT_EQ(u32{SceneCamera::At(camera_).focusRacer}, rival) << "the camera turns to the rival";
}

TEST_F(WholeRaceTest, ACaughtRivalRetiresAndLosesItsSlot) {
  Open(false);
  const u32 rival = Rival(4, 3, 60.0f);
  Racer::At(rival).runState = kRunCaught;
  for (u32 i = 0; i < kRetirementCalls - 1; ++i) {
    Frame();
  }
  EXPECT_EQ(u32{S().slots[4]}, rival) << "still retiring";
  Frame();
  EXPECT_EQ(u32{S().slots[4]}, 0u) << "out of play, out of its slot";
  EXPECT_EQ(u32{Racer::At(rival).runState}, kRunOut);
  EXPECT_EQ(S().raceDecided, 0) << "a rival going out decides nothing";
}

TEST_F(WholeRaceTest, ARacingRivalFinishingFirstLosesTheRace) {
  Open(false);
  Rival(3, 1, kTrackLength + 1.0f);
  const u32 result = RunUntilReported(100);
  EXPECT_EQ(result, 2u);
  EXPECT_EQ(u32{R(0).runState}, kRunCaught) << "player one is caught";
  EXPECT_EQ(S().raceWon, 0);
}

TEST_F(WholeRaceTest, TwoPlayerRacesCreditTheWinnersSide) {
  struct Case {
    const char* what;
    bool by_catch;
    u32 side_credited;
  };
  // Slot 0 holds player one's racer on the first pad (side 1), slot 1
  // player two's on the second (side 0).
  const Case cases[] = {
      {"player two finishes first", false, 0},
      {"player two is caught and goes out", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Open(true);
    ASSERT_NE(u32{S().slots[0]}, 0u);
    ASSERT_NE(u32{S().slots[1]}, 0u);
    ASSERT_EQ(u32{R(0).padIndex}, kFirstPad);
    ASSERT_EQ(u32{R(1).playerNumber}, 2u);
    if (c.by_catch) {
      R(0).base.x = kChaserStart + 50.0f;
      R(1).base.x = kChaserStart + 5.0f;
      Frame();
      Chaser::At(S().chaser).x = kChaserStart + 6.0f;
      Frame();
      ASSERT_EQ(u32{R(1).runState}, kRunCaught);
      ASSERT_EQ(u32{R(0).runState}, kRunRacing);
    } else {
      R(1).base.x = kTrackLength;
    }
    EXPECT_EQ(RunUntilReported(300), 1u) << "every decided two-player race reports 1";
    EXPECT_EQ(u32{G().constructorWords[c.side_credited]}, 1u);
    EXPECT_EQ(u32{G().constructorWords[1 - c.side_credited]}, 0u);
  }
}

TEST_F(WholeRaceTest, MissingPartsOneAtATimeStillRunTheRaceToItsEnd) {
  struct Case {
    const char* what;
    Missing missing;
    u32 result;
  };
  const Case cases[] = {
      {"no camera", Missing::kCamera, 1},
      {"no chaser", Missing::kChaser, 1},
      {"no finish marker", Missing::kMarker, 1},
      {"no game state", Missing::kGameState, 1},
      {"no racer in slot 0: a rival finishing loses it", Missing::kSlot0Racer, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Open(false, c.missing);
    if (c.missing == Missing::kSlot0Racer) {
      Rival(2, 1, kTrackLength);
    } else {
      R(0).base.x = kTrackLength;
    }
    EXPECT_EQ(RunUntilReported(100), c.result);
    EXPECT_EQ(S().raceDecided, 1);
  }
}

TEST_F(WholeRaceTest, ARivalEntryTriggerOnTheTrackBringsARivalThatAnnouncesItselfLater) {
  // Kind 14 at x 60: a kind-2 rival of tuning row 1, started 10 ahead of
  // the trigger in lane y 1, no motion switch.
  MountTriggerScene({{.kind = 14,
                      .values = {2.0f, 1.0f, -1.0f, 10.0f, 1.0f, 0.0f},
                      .angle = 0.0f,
                      .scale = 60.0f,
                      .identifier = 0x7001}});
  Open(false, Missing::kNothing, kTriggerSceneName);
  u32 trigger = 0;
  for (u32 o = S().objectChain.head; o != 0; o = SceneObject::At(o).next) {
    if (SceneObject::At(o).kind == trigger_kind::kRivalEntry) {
      trigger = o;
    }
  }
  ASSERT_NE(trigger, 0u) << "the loader made the trigger";
  EXPECT_EQ(f32{TrackTrigger::At(trigger).triggerX}, 60.0f);
  ASSERT_EQ(u32{SceneCamera::At(camera_).mode}, static_cast<u32>(SceneCameraMode::Follow));
  R(0).base.x = 50.0f;
  Frame();
  EXPECT_EQ(u32{S().slots[1]}, 0u) << "not reached yet";
  R(0).base.x = 61.0f;
  tol::system::ScopedCallLog log;
  Frame();
  const u32 rival = S().slots[1];
  ASSERT_NE(rival, 0u) << "the rival took the first free slot";
  const Racer& r = Racer::At(rival);
  EXPECT_EQ(u32{r.kindIndex}, 2u);
  EXPECT_EQ(u32{r.playerNumber}, 0u);
  EXPECT_EQ(u32{r.tuning}, RacerTuningRecord(2, 1));
  EXPECT_EQ(f32{r.motionSwitchX}, f32{TheRacerConstants().motionSwitchNone});
  EXPECT_EQ(r.spawnMark, 1);
  EXPECT_EQ(Options::IsMarkBitClear(kOptionsAddress, 2), 0u) << "kind 2 is seen";
  EXPECT_EQ(TrackTrigger::At(trigger).fired, 1);
  const std::string announced = fmt::format("SceneGameMode::AnnounceVehicleKind 2 {:08X}", 0xEC637AE2u);
  // The entry frame's racer updates ran before the trigger's, so the rival
  // counts from the next frame on.
  for (u32 i = 0; i < 45; ++i) {
    Frame();
  }
  EXPECT_TRUE(log.Only({announced}).empty());
  Frame();
  EXPECT_EQ(log.Only({announced}).size(), 1u) << "46 updates after the entry";
  EXPECT_EQ(u32{SceneCamera::At(camera_).focusRacer}, rival) << "the camera turns to the rival";
}

TEST_F(WholeRaceTest, RivalsEnteringTogetherAnnounceOnceAndTheTimeModeEndsWithTheFocus) {
  // Two unseen kinds from triggers at the same x, in lanes away from player one.
  MountTriggerScene({
      {.kind = 14,
       .values = {1.0f, 0.0f, -1.0f, 10.0f, 3.0f, 0.0f},
       .angle = 0.0f,
       .scale = 60.0f,
       .identifier = 0x7201},
      {.kind = 14,
       .values = {2.0f, 0.0f, -1.0f, 12.0f, 5.0f, 0.0f},
       .angle = 0.0f,
       .scale = 60.0f,
       .identifier = 0x7202},
  });
  Open(false, Missing::kNothing, kTriggerSceneName);
  R(0).base.x = 50.0f;
  R(0).base.y = -3.0f;
  Frame();
  R(0).base.x = 61.0f;
  tol::system::ScopedCallLog log;
  Frame();
  ASSERT_NE(u32{S().slots[1]}, 0u);
  ASSERT_NE(u32{S().slots[2]}, 0u) << "both rivals entered in one frame";
  const std::vector<std::string> announcements = {
      fmt::format("SceneGameMode::AnnounceVehicleKind 1 {:08X}", 0xEC637AE2u),
      fmt::format("SceneGameMode::AnnounceVehicleKind 2 {:08X}", 0xEC637AE2u)};
  for (u32 i = 0; i < 46; ++i) {
    Frame();
  }
  EXPECT_EQ(log.Only(announcements).size(), 1u) << "the second waits for a following camera, then goes unannounced";
  EXPECT_EQ(u32{SceneCamera::At(camera_).mode}, 1u);
  EXPECT_EQ(S().altMode, 1) << "the focus slows the race";
  for (u32 i = 0; i < 600 && SceneCamera::At(camera_).mode != 0u; ++i) {
    Frame();
  }
  EXPECT_EQ(u32{SceneCamera::At(camera_).mode}, 0u) << "the focus ran out";
  EXPECT_EQ(S().altMode, 0) << "one focus, one toggle on and one off";
  EXPECT_EQ(log.Only(announcements).size(), 1u);
}

TEST_F(WholeRaceTest, AnOffsetRampTriggerMovesTheCameraWhenPlayerOnePassesIt) {
  // Kind 11 at x 40: the eye offset to 6 over 3 frames.
  MountTriggerScene({{.kind = 11, .values = {6.0f, 0, 0, 0, 0, 0}, .angle = 3.0f / 60.0f, .scale = 40.0f}});
  TickRate() = 60;  // as start-up leaves it
  Open(false, Missing::kNothing, kTriggerSceneName);
  const f32 start = SceneCamera::At(camera_).eyeOffsetX;
  R(0).base.x = 30.0f;
  Frame();
  R(0).base.x = 41.0f;
  Frame();  // fires: the start value is captured
  std::vector<f32> offsets;
  for (u32 i = 0; i < 4; ++i) {
    Frame();
    offsets.push_back(SceneCamera::At(camera_).eyeOffsetX);
  }
  const f32 d = 6.0f - start;
  EXPECT_EQ(offsets, (std::vector<f32>{start, start + d / 3.0f, 6.0f, 6.0f}));
}

TEST_F(WholeRaceTest, TheRaceWaitsForTheIntroWhichEndsAtThePresentersStartAndHandsTheCameraOver) {
  Open(false);
  // The game mode's cast with the presenter in its default animation; its
  // player tells the time the test sets.
  f32 presenter_time = 0.0f;
  RecordingClass presenter_player(image_);
  presenter_player.Answer(instance_group_slot::kTypeHash, kInstanceGroupTypeHash);
  presenter_player.OnCall(instance_group_slot::kGetTime,
                          [&presenter_time](tol::PPCContext& c) { c.f[1].f64 = presenter_time; });
  const u32 mode = image_.Reserve(SceneGameMode::kSize);
  const u32 cast = image_.Reserve(sizeof(ActorSet));
  const u32 presenter = image_.Reserve(sizeof(ModelObject));
  const u32 player = image_.Reserve(sizeof(InstanceGroup));
  const u32 track = image_.Reserve(sizeof(AnimationPlayback));
  Store<u32>(player, presenter_player.table());
  InstanceGroup::At(player).activeLayers = track;
  AnimationPlayback::At(track).trackId = kRacerDefaultAnimation;
  ModelObject::At(presenter).component = player;
  ActorSet::At(cast).slots[actor_slot::kReference] = presenter;
  SceneGameMode::At(mode).actors = cast;
  S().owner = mode;

  // The intro models' definitions hold no tracks: the closing one has no
  // animation to play.
  Scene::ShowModels(scene_);
  ASSERT_NE(u32{S().introClosingModel}, 0u);
  Scene::BeginIntro(scene_);
  const u32 rival = Rival(3, 1, 80.0f);
  Racer::At(rival).spawnMark = 1;
  for (u32 i = 0; i < 3; ++i) {
    Frame();
  }
  EXPECT_EQ(S().introRunning, 1) << "the presenter has not reached the start time";
  EXPECT_EQ(u32{Racer::At(rival).caughtCounter}, 0u) << "no racer is updated during the intro";

  ViewCamera(0) = 0;
  ViewCount() = 0;
  presenter_time = TheSceneIntroConstants().startTime;
  Frame();
  EXPECT_EQ(S().introRunning, 0);
  EXPECT_EQ(S().introStarted, 1);
  EXPECT_EQ(u32{ViewCamera(0)}, camera_) << "the scene camera draws";
  EXPECT_EQ(u32{ViewCount()}, 1u);
  EXPECT_EQ(u32{Racer::At(rival).caughtCounter}, 1u) << "the frame that ends the intro races";
}

}  // namespace

// A one-player race with a computer rival of each kind beside player one,
// each driven by its own control through the racers' update: the bumper
// bumps and cools down, the rammer charges, crashes, shoves and retires,
// the dropper drops its two items as player one passes and is caught; then
// player one finishes.
TEST_F(WholeRaceTest, ComputerRivalsOfEachKindWorkAgainstPlayerOneUntilItFinishes) {
  Open(false);
  RandomSeed(77);
  WriteRivalTunings({});

  // Player one at (15, -3), short of the chaser's line, below the squares.
  R(0).base.x = 15.0f;
  R(0).base.y = -3.0f;
  const auto place = [&](u32 slot, u32 kind, f32 x, f32 y) {
    const u32 racer = Rival(slot, kind, x);
    Racer& r = Racer::At(racer);
    r.base.y = y;
    r.heading[0] = 1.0f;
    r.heading[1] = 0.0f;
    r.speed = 0.0f;
    r.steer = 0.0f;
    r.pose = 2;
    return racer;
  };
  const u32 bumper = place(2, 1, 15.0f, -2.0f);
  const u32 rammer = place(3, 2, 14.0f, -1.0f);
  const u32 dropper = place(4, 3, 14.0f, -3.5f);
  Racer::At(dropper).itemCounts[3] = 1;
  Racer::At(dropper).itemCounts[4] = 1;

  // The first frame: the bump, the rammer's charge point, the dropper's aim.
  EXPECT_EQ(Frame(), 0u);
  EXPECT_EQ(s32{RacerKind1::At(bumper).bumpCooldown}, 3);
  EXPECT_EQ(f32{R(0).steerSmoothed}, -0.6f) << "the bumper above pushes player one down";
  EXPECT_EQ(u32{RacerKind2::At(rammer).rammerState}, 1u);
  EXPECT_EQ(u32{RacerKind3::At(dropper).dropperState}, 1u);
  // The charge runs the rammer past the point; the dropper drops one item.
  EXPECT_EQ(Frame(), 0u);
  EXPECT_GT(f32{Racer::At(rammer).base.x}, 15.0f);
  EXPECT_EQ(u32{RacerKind3::At(dropper).dropperState}, 2u);
  EXPECT_EQ(Racer::CountItems(dropper), 1u);
  EXPECT_EQ(s32{RacerKind1::At(bumper).bumpCooldown}, 2);

  // The rammer crashes, shoves player one once and retires out of its slot.
  for (u32 i = 0; i < 200 && S().slots[3] != 0u; ++i) {
    EXPECT_EQ(Frame(), 0u);
  }
  EXPECT_EQ(u32{S().slots[3]}, 0u) << "the rammer retired";
  EXPECT_EQ(u32{Racer::At(rammer).runState}, kRunOut);
  EXPECT_EQ(RacerKind2::At(rammer).shoveDone, 1);
  EXPECT_EQ(u32{R(0).runState}, kRunRacing);

  // Player one passes each drop and comes back to the dropper's aim until
  // the dropper has nothing left to drop.
  for (u32 i = 0; i < 400 && Racer::At(dropper).runState == kRunRacing; ++i) {
    const u32 state = RacerKind3::At(dropper).dropperState;
    R(0).base.x = state == 2 ? 17.5f : 15.0f;
    EXPECT_EQ(Frame(), 0u);
  }
  EXPECT_EQ(Racer::CountItems(dropper), 0u);
  EXPECT_EQ(u32{Racer::At(dropper).runState}, kRunCaught);
  for (u32 i = 0; i < 200 && S().slots[4] != 0u; ++i) {
    EXPECT_EQ(Frame(), 0u);
  }
  EXPECT_EQ(u32{S().slots[4]}, 0u) << "the caught dropper retired";
  EXPECT_EQ(u32{S().slots[2]}, bumper) << "the bumper races on";

  R(0).base.x = kTrackLength;
  EXPECT_EQ(RunUntilReported(100), 1u) << "won";
  EXPECT_EQ(u32{Racer::At(bumper).runState}, kRunCaught) << "the remaining rival is caught at the finish";
}

// Rivals of the three computer kinds enter from the track's triggers as
// player one passes them, then work against it: the bumper bumps, the
// rammer crashes and retires, the dropper drops what its placement gave it
// and is caught; player one's finish wins.
TEST_F(WholeRaceTest, RivalsOfEachKindEnterFromTriggersAndRaceAgainstPlayerOneToAWin) {
  // Each rival of tuning row 0, without a motion switch, placed ahead of
  // its trigger at the lane y its record gives.
  MountTriggerScene({
      {.kind = 14,
       .values = {2.0f, 0.0f, -1.0f, 4.0f, -1.0f, 0.0f},
       .angle = 0.0f,
       .scale = 40.0f,
       .identifier = 0x7101},
      {.kind = 14,
       .values = {3.0f, 0.0f, -1.0f, 3.0f, -3.5f, 0.0f},
       .angle = 0.0f,
       .scale = 41.0f,
       .identifier = 0x7102},
      {.kind = 14,
       .values = {1.0f, 0.0f, -1.0f, 3.0f, -2.0f, 0.0f},
       .angle = 0.0f,
       .scale = 42.0f,
       .identifier = 0x7103},
  });
  Open(false, Missing::kNothing, kTriggerSceneName);
  // The three kinds were seen before: no announcement turns the camera (and
  // the time mode) to a rival.
  for (u32 kind = 1; kind <= 3; ++kind) {
    Options::SetMarkBit(GetOptionBlock().address(), kind);
  }
  RandomSeed(77);
  WriteRivalTunings({.dropperExtraGrant = true});

  R(0).base.x = 30.0f;
  R(0).base.y = -3.0f;
  Frame();
  R(0).base.x = 45.0f;
  Frame();
  u32 rivals[4] = {};
  for (u32 slot = 1; slot < kSceneSlotCount; ++slot) {
    if (const u32 racer = S().slots[slot]; racer != 0u) {
      EXPECT_EQ(u32{Racer::At(racer).playerNumber}, 0u);
      rivals[Racer::At(racer).kindIndex] = racer;
    }
  }
  const u32 bumper = rivals[1];
  const u32 rammer = rivals[2];
  const u32 dropper = rivals[3];
  ASSERT_NE(bumper, 0u);
  ASSERT_NE(rammer, 0u);
  ASSERT_NE(dropper, 0u);
  EXPECT_EQ(f32{Racer::At(rammer).base.x}, 44.0f) << "4 ahead of its trigger";
  EXPECT_EQ(f32{Racer::At(rammer).base.y}, -1.0f);
  ASSERT_GT(Racer::CountItems(dropper), 0u) << "the placement gave the dropper its items";

  // Their controls run from the next frame on.
  Frame();
  EXPECT_EQ(s32{RacerKind1::At(bumper).bumpCooldown}, 3) << "the bump";
  EXPECT_EQ(u32{RacerKind2::At(rammer).rammerState}, 1u) << "the charge";
  EXPECT_EQ(u32{RacerKind3::At(dropper).dropperState}, 1u) << "the drop";
  const u32 rammer_slot = [&] {
    for (u32 slot = 0; slot < kSceneSlotCount; ++slot) {
      if (S().slots[slot] == rammer) {
        return slot;
      }
    }
    return kSceneSlotCount;
  }();
  for (u32 i = 0; i < 200 && S().slots[rammer_slot] != 0u; ++i) {
    EXPECT_EQ(Frame(), 0u);
  }
  EXPECT_EQ(u32{S().slots[rammer_slot]}, 0u) << "the rammer retired";
  EXPECT_EQ(RacerKind2::At(rammer).shoveDone, 1);
  for (u32 i = 0; i < 400 && Racer::At(dropper).runState == kRunRacing; ++i) {
    R(0).base.x = RacerKind3::At(dropper).dropperState == 2 ? 47.5f : 45.0f;
    EXPECT_EQ(Frame(), 0u);
  }
  EXPECT_EQ(S().altMode, 0);
  EXPECT_EQ(Racer::CountItems(dropper), 0u);
  EXPECT_EQ(u32{Racer::At(dropper).runState}, kRunCaught);
  R(0).base.x = kTrackLength;
  EXPECT_EQ(RunUntilReported(300), 1u) << "won";
}
