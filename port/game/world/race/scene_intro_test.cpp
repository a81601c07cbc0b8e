// The race's intro: the models made and shown, the start point, the end and
// the skip, the camera handover and the presenter's opening.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/blend/animation_playback.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/race_test_support.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene_mode/actor_set.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::RecordedCall;
using orv::testing::RecordingClass;

constexpr f32 kStartTime = 2.0f;
constexpr f32 kRate = 0.75f;
constexpr u32 kOtherClip = 0x12345678;
constexpr u32 kPlay = instance_group_slot::kPlay;
constexpr u32 kModelUpdate = model_slot::kRunAnimatorUpdate;

class SceneIntroTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    TheSceneIntroConstants().startTime = kStartTime;
    TheSceneIntroConstants().rate = kRate;
    models_ = std::make_unique<RecordingClass>(image_);
    intro_players_ = std::make_unique<RecordingClass>(image_);
    closing_player_ = std::make_unique<RecordingClass>(image_);
    presenter_player_ = std::make_unique<RecordingClass>(image_);
    opening_player_ = std::make_unique<RecordingClass>(image_);
    cameras_ = std::make_unique<RecordingClass>(image_);
    presenter_player_->Answer(instance_group_slot::kTypeHash, kInstanceGroupTypeHash);
    presenter_player_->OnCall(instance_group_slot::kGetTime, [this](tol::PPCContext& c) { c.f[1].f64 = time_; });

    scene_ = image_.Reserve(sizeof(Scene));
    owner_ = image_.Reserve(sizeof(SceneGameMode));
    cast_ = image_.Reserve(sizeof(ActorSet));
    S().owner = owner_;
    SceneGameMode::At(owner_).actors = cast_;
    presenter_ = Model(*presenter_player_);
    Cast().slots[actor_slot::kReference] = presenter_;
    opening_ = Model(*opening_player_);
    Cast().slots[actor_slot::kLeadPose] = opening_;
    PresenterClip(kRacerDefaultAnimation);

    S().introLeadModel = Model(*intro_players_);
    S().introModel1 = Model(*intro_players_);
    S().introModel2 = Model(*intro_players_);
    S().introClosingModel = Model(*closing_player_);
    S().introRunning = 1;

    // The system object holds the input manager with the active pad.
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    const u32 input = image_.Reserve(sizeof(InputManager));
    pad_ = image_.Reserve(sizeof(InputController));
    Translate<SystemServicesBase>(system)->inputManager = input;
    InputManager& m = *Translate<InputManager>(input);
    m.controllers[3] = pad_;
    m.hasPrimary = 1;
    m.primaryController = 3;
    SystemServicesInstance() = system;
  }
  void TearDown() override {
    SystemServicesInstance() = 0;
    GuestTest::TearDown();
  }

  Scene& S() { return Scene::At(scene_); }
  ActorSet& Cast() { return ActorSet::At(cast_); }
  // A shown model whose animation player has the given class.
  u32 Model(const RecordingClass& player_class) {
    const u32 model = image_.Reserve(sizeof(ModelObject));
    const u32 player = image_.Reserve(sizeof(InstanceGroup));
    Store<u32>(player, player_class.table());
    ModelObject& m = ModelObject::At(model);
    m.classTable = models_->table();
    m.flags = model_flag::kShown;
    m.component = player;
    return model;
  }
  u32 PlayerOf(u32 model) { return ModelObject::At(model).component; }
  // The clip the presenter's first track plays.
  void PresenterClip(u32 clip) {
    const u32 track = image_.Reserve(sizeof(AnimationPlayback));
    AnimationPlayback::At(track).trackId = clip;
    InstanceGroup::At(PlayerOf(presenter_)).activeLayers = track;
  }
  void PressSkip(u8 bits) { Translate<InputController>(pad_)->buttonFlags[0][31] = bits; }
  void SetClosingPlaying(bool playing) { closing_player_->Answer(instance_group_slot::kIsPlaying, playing ? 1 : 0); }
  u32 SceneCameraWithTable() {
    const u32 camera = image_.Reserve(sizeof(SceneCamera));
    SceneCamera::At(camera).base.classTable = cameras_->table();
    S().camera = camera;
    return camera;
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<RecordingClass> models_;
  std::unique_ptr<RecordingClass> intro_players_;
  std::unique_ptr<RecordingClass> closing_player_;
  std::unique_ptr<RecordingClass> presenter_player_;
  std::unique_ptr<RecordingClass> opening_player_;
  std::unique_ptr<RecordingClass> cameras_;
  f32 time_ = 0.0f;
  u32 scene_ = 0;
  u32 owner_ = 0;
  u32 cast_ = 0;
  u32 presenter_ = 0;
  u32 opening_ = 0;
  u32 pad_ = 0;
};

TEST_F(SceneIntroTest, SpawningMakesTheModelsInLoopOrderAndTheTwoPlayerModelOnlyInTwoPlayerRaces) {
  struct Case {
    const char* what;
    u8 two_player;
    std::vector<std::string> made;
  };
  const Case cases[] = {
      {"one player",
       0,
       {"InstantiateByName E55EE170", "InstantiateByName 832EA3C2", "InstantiateByName A4A85F71",
        "InstantiateByName D76306A8"}},
      {"two players",
       1,
       {"InstantiateByName E55EE170", "InstantiateByName 832EA3C2", "InstantiateByName A4A85F71",
        "InstantiateByName 441E1D52", "InstantiateByName D76306A8"}},
  };
  for (const Case& c : cases) {
    const u32 scene = image_.Reserve(sizeof(Scene));
    Scene& s = Scene::At(scene);
    s.twoPlayer = c.two_player;
    s.modelLibrary = race_test::SceneModelLibrary(image_, {});
    tol::system::ScopedCallLog log;
    Scene::SpawnIntroModels(scene);
    std::vector<std::string> made;
    for (const std::string& entry : log.calls()) {
      if (entry.rfind("InstantiateByName", 0) == 0) {
        made.push_back(entry);
      }
    }
    EXPECT_EQ(made, c.made) << c.what;
    EXPECT_EQ(s.introModel2P != 0u, c.two_player != 0) << c.what;
    for (const u32 model : {u32{s.introLeadModel}, u32{s.introModel1}, u32{s.introModel2}, u32{s.introClosingModel}}) {
      ASSERT_NE(model, 0u) << c.what;
      EXPECT_NE(ModelObject::At(model).flags & model_flag::kShown, 0u) << c.what << ": the intro model is shown";
    }
    EXPECT_EQ(u32{s.introClosingEntry}, 0u) << c.what << ": a closing model without an instance keeps no entry";
  }
}

TEST_F(SceneIntroTest, TheModelsStartOnceWhenThePresentersTimeReachesTheStartTime) {
  SetClosingPlaying(true);
  struct Step {
    f32 time;
    u32 plays;  // intro model plays so far
    u8 started;
  };
  const Step steps[] = {
      {1.5f, 0, 0},  // before the start point
      {2.0f, 3, 1},  // at it: the three models with players, the closing one left out
      {3.0f, 3, 1},  // started once
  };
  for (const Step& step : steps) {
    time_ = step.time;
    EXPECT_EQ(Scene::UpdateIntro(scene_), 0u);
    EXPECT_EQ(intro_players_->CallsTo(kPlay).size(), step.plays) << "time " << step.time;
    EXPECT_EQ(S().introStarted, step.started) << "time " << step.time;
  }
  for (const RecordedCall& call : intro_players_->CallsTo(kPlay)) {
    EXPECT_EQ(call.r[0], kRacerDefaultAnimation);
    EXPECT_EQ(call.r[1], 0u) << "played once";
    EXPECT_FLOAT_EQ(call.f[0], kRate);
    EXPECT_EQ(call.f[1], 0.0);
    EXPECT_EQ(call.f[2], 0.0);
  }
  EXPECT_TRUE(closing_player_->CallsTo(kPlay).empty()) << "the closing model plays of its own";
  EXPECT_EQ(S().introRunning, 1);
}

TEST_F(SceneIntroTest, ShownModelsRunTheirUpdateEachFrame) {
  SetClosingPlaying(true);
  ModelObject::At(S().introModel1).flags = 0;
  Scene::UpdateIntro(scene_);
  std::vector<u32> updated;
  for (const RecordedCall& call : models_->CallsTo(kModelUpdate)) {
    updated.push_back(call.object);
  }
  EXPECT_EQ(updated, (std::vector<u32>{S().introLeadModel, S().introModel2, S().introClosingModel}));
}

TEST_F(SceneIntroTest, TheEndNeedsTheStartedIntroAndAClosingAnimationThatHasRunOut) {
  SetClosingPlaying(false);
  time_ = 0.0f;
  EXPECT_EQ(Scene::UpdateIntro(scene_), 0u) << "the closing animation ended before the start point";
  EXPECT_EQ(S().introRunning, 1);

  SetClosingPlaying(true);
  time_ = kStartTime;
  EXPECT_EQ(Scene::UpdateIntro(scene_), 0u) << "started, the closing animation still plays";
  EXPECT_EQ(S().introRunning, 1);

  SetClosingPlaying(false);
  EXPECT_EQ(Scene::UpdateIntro(scene_), 1u);
  EXPECT_EQ(S().introRunning, 0);
  EXPECT_EQ(S().introStarted, 1) << "the started byte stays for the next intro";
  for (const u32 model : {u32{S().introLeadModel}, u32{S().introModel1}, u32{S().introClosingModel}}) {
    EXPECT_EQ(ModelObject::At(model).flags & (model_flag::kShown | model_flag::kSnapPending), model_flag::kSnapPending)
        << "hidden, its transform locked";
  }
}

TEST_F(SceneIntroTest, AMissingClosingModelCountsAsFinished) {
  S().introClosingModel = 0;
  time_ = kStartTime;
  EXPECT_EQ(Scene::UpdateIntro(scene_), 1u);
  EXPECT_EQ(S().introRunning, 0);
}

TEST_F(SceneIntroTest, SkippingNeedsTheButtonPressedThisFrameAndThePresenterInItsDefaultAnimation) {
  struct Case {
    const char* what;
    u8 button;
    u32 presenter_clip;
    bool pad;
    u32 ends;
  };
  const Case cases[] = {
      {"pressed, default animation", 0x10, kRacerDefaultAnimation, true, 1},
      {"held only", 0x01, kRacerDefaultAnimation, true, 0},
      {"pressed, another animation", 0x10, kOtherClip, true, 0},
      {"no active controller", 0x10, kRacerDefaultAnimation, false, 0},
  };
  SetClosingPlaying(true);
  for (const Case& c : cases) {
    S().introRunning = 1;
    S().introStarted = 0;
    time_ = 0.0f;  // before the start point: the skip still works
    PressSkip(c.button);
    PresenterClip(c.presenter_clip);
    Translate<InputManager>(Translate<SystemServicesBase>(SystemServicesInstance())->inputManager)->hasPrimary =
        c.pad ? 1 : 0;
    EXPECT_EQ(Scene::UpdateIntro(scene_), c.ends) << c.what;
    EXPECT_EQ(S().introRunning, c.ends == 0 ? 1 : 0) << c.what;
  }
}

TEST_F(SceneIntroTest, WithoutAPresenterRecordNeitherTheStartNorTheSkipIsTested) {
  SceneGameMode::At(owner_).actors = 0;
  SetClosingPlaying(true);
  time_ = 10.0f;
  PressSkip(0x10);
  EXPECT_EQ(Scene::UpdateIntro(scene_), 0u);
  EXPECT_EQ(S().introStarted, 0);
  EXPECT_TRUE(intro_players_->CallsTo(kPlay).empty());
}

TEST_F(SceneIntroTest, TheEndHandsTheCameraOverInItsThreeCases) {
  struct Case {
    const char* what;
    bool own_camera;
    u8 force_default;
    bool default_first;
    bool pending;  // the camera only becomes the pending camera
  };
  const Case cases[] = {
      {"own camera", true, 0, false, false},
      {"no camera: the default one", false, 0, false, false},
      {"forced default, but another camera first", true, 1, false, false},
      {"forced default camera already first", true, 1, true, true},
  };
  const u32 fallback = DefaultCamera().address();
  // A default record of half the screen's height: the aspect is the
  // record's width over height times the image's scales.
  const f32 record[4] = {0.0f, 0.0f, 1.0f, 0.5f};
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(DefaultViewLayoutTable() + 4 * i, record[i]);
  }
  ViewSlotImage().standardScaleX = 4.0f;
  ViewSlotImage().standardScaleY = 3.0f;
  for (const Case& c : cases) {
    S().camera = 0;
    const u32 camera = c.own_camera ? SceneCameraWithTable() : fallback;
    cameras_->Clear();
    CameraBase& base = *Translate<CameraBase>(camera);
    base.aspectRatio = 9.0f;
    base.projectionDirty = 0;
    ViewCount() = 0;
    ViewLayoutTable() = 0;
    ForceDefaultCamera() = c.force_default;
    ViewCamera(0) = c.default_first ? fallback : 0u;
    SubstituteCamera() = 0;

    Scene::EndIntro(scene_);
    EXPECT_EQ(u32{ViewCount()}, 1u) << c.what;
    if (c.pending) {
      EXPECT_EQ(SubstituteCamera(), camera) << c.what;
      EXPECT_EQ(u32{ViewCamera(0)}, fallback) << c.what;
      EXPECT_EQ(f32{base.aspectRatio}, 9.0f) << c.what << ": the aspect is not refreshed";
      EXPECT_EQ(base.projectionDirty, 0) << c.what;
      EXPECT_EQ(u32{ViewLayoutTable()}, 0u) << c.what;
    } else {
      EXPECT_EQ(u32{ViewCamera(0)}, camera) << c.what;
      EXPECT_EQ(SubstituteCamera(), 0u) << c.what;
      EXPECT_EQ(u32{ViewLayoutTable()}, DefaultViewLayoutTable()) << c.what;
      EXPECT_EQ(f32{base.aspectRatio}, (1.0f * 4.0f) / (0.5f * 3.0f)) << c.what;
      EXPECT_EQ(base.projectionDirty, 1) << c.what;
    }
    if (c.own_camera) {
      EXPECT_EQ(cameras_->CallsTo(Camera::kRebuildViewSlot).size(), 1u) << c.what << ": the view is rebuilt";
    }
  }
  ForceDefaultCamera() = 0;
}

TEST_F(SceneIntroTest, TheEndStartsThePresentersOpeningOnce) {
  Scene::EndIntro(scene_);
  const std::vector<RecordedCall> plays = opening_player_->CallsTo(kPlay);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].r[0], NameId("Opening"));
  EXPECT_EQ(plays[0].r[1], 0u) << "played once";
  EXPECT_EQ(plays[0].f[0], 1.0);
  EXPECT_TRUE(presenter_player_->CallsTo(kPlay).empty());

  // An opening model without a player is skipped.
  ModelObject::At(opening_).component = 0;
  S().introRunning = 1;
  Scene::EndIntro(scene_);
  EXPECT_EQ(S().introRunning, 0);
}

TEST_F(SceneIntroTest, TheSceneUpdateRunsTheIntroAndHoldsTheRacersWhileItRuns) {
  SetClosingPlaying(true);
  RecordingClass racers(image_);
  const u32 racer = image_.Reserve(sizeof(Racer));
  Racer::At(racer).base.classTable = racers.table();
  Racer::At(racer).playerNumber = 1;
  Racer::At(racer).inPlay = 1;
  S().slots[0] = racer;
  Scene::Update(scene_);
  EXPECT_TRUE(racers.CallsTo(racer_class_slot::kUpdate * 4).empty()) << "the intro still runs";
  SetClosingPlaying(false);
  time_ = kStartTime;
  Scene::Update(scene_);
  EXPECT_EQ(S().introRunning, 0);
  EXPECT_EQ(racers.CallsTo(racer_class_slot::kUpdate * 4).size(), 1u) << "the frame that ended the intro races";
}

}  // namespace
