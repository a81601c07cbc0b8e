/*
 * Checks the stage's parts: the actor cast and its slots, the intro camera's pulse and pan, the
 * cosine blend, the view-mode axis, and the render-target walk of SetUpStage. The cast and camera
 * tests change records of a shared stage, call one method and read the records back. Where a
 * result can't be seen in the records, such as models being deleted or bindings being visited, the
 * call log is counted or compared instead. Tables of rows cover the cases of a choice, and those
 * that alter the stage rebuild it for each row.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <set>

#include "kit/system/call_log.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/camera.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/scene_mode/actor_set.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "port/game/world/scene_mode/scene_mode_test_support.h"
#include "testing/material_model_builder.h"

namespace {

namespace sm = scene_mode;

// Adds two views of the common stage: its intro camera and the set of cast slots whose models are
// shown.
class SceneStageTest : public scene_mode_test::SceneModeTest {
 protected:
  GameCamera& Camera() { return GameCamera::At(camera_); }
  std::set<u32> ShownSlots() {
    std::set<u32> shown;
    for (u32 s = 0; s < kActorSlotCount; ++s) {
      const u32 model = Cast().slots[s];
      // An empty slot counts as not shown, so a caller that must tell it from a hidden model has
      // to check the slot itself.
      if (model != 0 && (ModelObject::At(model).flags & model_flag::kShown) != 0) {
        shown.insert(s);
      }
    }
    return shown;
  }
};

TEST_F(SceneStageTest, BuildFillsEverySlotAtThePositionAndShowsByTheSecondLayerCopy) {
  struct Row {
    u8 second_layer;
    std::set<u32> hidden;
  };
  // One player hides seven slots and two players hide four. Slots 18, 19 and 20 are hidden in both
  // cases, while 13 is hidden for two players and 10, 11, 12 and 14 for one.
  const Row rows[] = {
      {1, {13, 18, 19, 20}},
      {0, {10, 11, 12, 14, 18, 19, 20}},
  };
  for (const Row& r : rows) {
    Reset();
    SceneRecord().twoPlayer = r.second_layer;
    // Left over from an earlier run, as it were; Build has to put all three back to zero.
    Cast().leadFlag = 1;
    Cast().leadState = 1;
    Cast().castState = 3;
    Cast().scene = scene_;
    const GuestVector4 position{1.5f, -2.0f, 0.0f, 1.0f};
    tol::system::ScopedCallLog log;
    ActorSet::Build(cast_, &position);
    EXPECT_EQ(Cast().leadFlag, 0);
    EXPECT_EQ(Cast().leadState, 0);
    EXPECT_EQ(Cast().castState, 0u);
    for (u32 s = 0; s < kActorSlotCount; ++s) {
      const u32 model = Cast().slots[s];
      // Stops at an empty slot, since the position is read through the model next.
      ASSERT_NE(model, 0u) << "slot " << s;
      EXPECT_EQ(f32{ModelObject::At(model).position.x}, 1.5f) << "slot " << s;
      EXPECT_EQ(f32{ModelObject::At(model).position.y}, -2.0f) << "slot " << s;
    }
    std::set<u32> expected;
    for (u32 s = 0; s < kActorSlotCount; ++s) {
      if (!r.hidden.contains(s)) {
        expected.insert(s);
      }
    }
    EXPECT_EQ(ShownSlots(), expected) << "second layer " << int{r.second_layer};
    for (u32 s : r.hidden) {
      // Lacking the shown bit is not enough: a hidden model must carry this bit too, which tells a
      // deliberate hide from a model that was left alone.
      EXPECT_NE(ModelObject::At(Cast().slots[s]).flags & 0x08u, 0u) << "hidden slot " << s << " is marked";
    }
    // Three or six slots are shown by the mode (the rest keep their state).
    const size_t shows = log.Only({"ModelObject::UpdateInstances"}).size();
    // Two players take six show calls and one player three. The other visible slots are shown
    // without such a call, so the count catches needless updates that the flags would not reveal.
    EXPECT_EQ(shows, r.second_layer != 0 ? 6u : 3u);
  }
}

TEST_F(SceneStageTest, RebuildClearsThePendingBytesAndTakesTheNewScene) {
  // All four start at 1, and their sum is compared with 0, so a single byte left set is enough to
  // fail.
  Cast().introPending = 1;
  Cast().resetPending = 1;
  Cast().poseApplied = 1;
  Cast().gaugesShown = 1;
  const GuestVector4 position{};
  ActorSet::Rebuild(cast_, scene_, &position);
  EXPECT_EQ(u32{Cast().scene}, scene_);
  EXPECT_EQ(Cast().introPending + Cast().resetPending + Cast().poseApplied + Cast().gaugesShown, 0);
  // A filled slot shows that Rebuild also builds the models, beyond clearing the bytes and taking
  // the scene.
  EXPECT_NE(u32{Cast().slots[25]}, 0u);
}

TEST_F(SceneStageTest, DestroyAllDeletesEveryModelOnceAndEmptiesTheSlots) {
  const GuestVector4 position{};
  ActorSet::Rebuild(cast_, scene_, &position);
  // This model is no longer reachable from the cast, so one deletion fewer than the slot count is
  // expected, and the empty slot must be skipped.
  Cast().slots[4] = 0;  // a failed instantiation
  tol::system::ScopedCallLog log;
  ActorSet::DestroyAll(cast_);
  EXPECT_EQ(log.Only({"ModelObject::DeletingDestructor"}).size(), kActorSlotCount - 1);
  for (u32 s = 0; s < kActorSlotCount; ++s) {
    EXPECT_EQ(u32{Cast().slots[s]}, 0u);
  }
  // The log still holds the first run, so an unchanged count means the second run deleted nothing.
  ActorSet::DestroyAll(cast_);
  EXPECT_EQ(log.Only({"ModelObject::DeletingDestructor"}).size(), kActorSlotCount - 1) << "a second run is empty";
}

// Three answers must stay distinct: 0 when nothing can play, a special identifier when a
// controller has no track, and the track's own clip otherwise.
TEST_F(SceneStageTest, SlotClipIdTellsEmptySlotsFromControllersWithoutTracks) {
  AddModel(3, false);
  AddModel(4);
  AddModel(5);
  AddTrack(5, sm::kCueClipId);
  EXPECT_EQ(ActorSet::GetSlotClipId(cast_, 2), 0u) << "empty slot";
  EXPECT_EQ(ActorSet::GetSlotClipId(cast_, 3), 0u) << "model without controller";
  EXPECT_EQ(ActorSet::GetSlotClipId(cast_, 4), sm::kNoTrackClipId) << "no first track";
  EXPECT_EQ(ActorSet::GetSlotClipId(cast_, 5), sm::kCueClipId);
}

TEST_F(SceneStageTest, SlotClipRequestsAndSlot2TimeSkipMissingModels) {
  // Slot 6 is still empty, so this request must vanish; the single play counted further down
  // belongs to the second, identical request.
  ActorSet::PlayClipOnSlot(cast_, sm::kBaseClipId, 7, 6, 2.0f);
  EXPECT_EQ(ActorSet::GetSlot2ClipTime(cast_), sm::kPoolFloatA) << "empty slot 2";
  AddModel(6);
  AddModel(2);
  Controller(2).time = 4.25f;
  ActorSet::PlayClipOnSlot(cast_, sm::kBaseClipId, 7, 6, 2.0f);
  ASSERT_EQ(Plays().size(), 1u);
  // In the call, 6 selects the slot, 7 is passed on as the loop count and 2.0 as the speed; the
  // other two values are filled in as zero.
  EXPECT_EQ(scene_mode_test::Describe(Plays()[0]),
            scene_mode_test::Describe({scene_mode_test::Event::kPlay, 6, sm::kBaseClipId, 2.0f, 0.0f, 7, 0.0f}));
  EXPECT_EQ(ActorSet::GetSlot2ClipTime(cast_), 4.25f);
}

// A new pulse may not interrupt one that is still decaying, unless the caller forces it.
TEST_F(SceneStageTest, SetCameraParamsOnlyWhileThePulseRestsUnlessForced) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Row {
    const char* what;
    f32 pulse;
    u32 force;
    bool taken;
  };
  // NaN compares unequal to everything, itself included, so it counts as a running pulse. The
  // force value 0x100 has a low byte of 0 and so forces nothing.
  const Row rows[] = {
      {"at rest", sm::kPoolFloatA, 0, true},
      {"decaying", 0.5f, 0, false},
      {"decaying, forced", 0.5f, 1, true},
      {"a NaN pulse is not at rest", nan, 0, false},
      {"only the force byte counts", 0.5f, 0x100, false},
  };
  for (const Row& r : rows) {
    Reset();
    Mode().introCameraPulse = r.pulse;
    // A marker that differs from the 4.0 passed in, so a refused call is recognised by the 9.0
    // that stays.
    Mode().introCameraPulseDecay = 9.0f;
    SceneGameMode::SetCameraParams(mode_, 1.0f, 2.0f, 3.0f, 4.0f, r.force);
    if (r.taken) {
      EXPECT_EQ(f32{Mode().introCameraPulse}, 1.0f) << r.what;
      EXPECT_EQ(f32{Mode().pulseParamA}, 2.0f) << r.what;
      EXPECT_EQ(f32{Mode().pulseParamB}, 3.0f) << r.what;
      EXPECT_EQ(f32{Mode().introCameraPulseDecay}, 4.0f) << r.what;
      EXPECT_EQ(f32{Camera().viewFloats[0]}, 1.0f) << r.what;
      EXPECT_EQ(f32{Camera().viewFloats[2]}, 3.0f) << r.what;
    } else {
      EXPECT_EQ(f32{Mode().introCameraPulseDecay}, 9.0f) << r.what;
      EXPECT_EQ(f32{Camera().viewFloats[0]}, 0.0f) << r.what;
    }
  }
  Mode().introCamera = 0;
  Mode().introCameraPulse = sm::kPoolFloatA;
  // Forced and at rest, so the missing intro camera is the one reason left for nothing to change.
  SceneGameMode::SetCameraParams(mode_, 1.0f, 2.0f, 3.0f, 4.0f, 1);
  EXPECT_EQ(f32{Mode().introCameraPulse}, sm::kPoolFloatA) << "no intro camera: nothing";
}

TEST_F(SceneStageTest, ResetCameraParamsEasesTheSteeringUnlessLockedAndUpdatesTheCamera) {
  // The hold byte decides how the pan returns: free, it is scaled by the smoothing at once; held,
  // it moves by a fixed step in the camera's update.
  for (u8 lock : {0, 1}) {
    Reset();
    Mode().introCameraPulse = 2.0f;
    Mode().pulseParamA = 3.0f;
    Mode().introCameraPulseDecay = 0.25f;
    // With 0.5 the free pan halves, from 8 to 4 and from -4 to -2. The opposite signs check that
    // both directions move towards zero.
    Mode().steerSmoothing = 0.5f;
    Camera().viewFloats[0] = 2.0f;
    Camera().panX = 8.0f;
    Camera().panY = -4.0f;
    Camera().panHold = lock;
    // Differs from the previous eye, which takes this value when the camera is updated.
    Camera().base.eye[0] = 5.0f;
    Camera().previousEye[0] = 0.0f;
    Cast().leadFlag = 1;
    SceneGameMode::ResetCameraParams(mode_);
    EXPECT_EQ(f32{Mode().introCameraPulse}, 0.0f);
    EXPECT_EQ(f32{Mode().pulseParamA}, 0.0f);
    EXPECT_EQ(f32{Mode().introCameraPulseDecay}, 0.25f) << "the decay stays";
    EXPECT_EQ(f32{Camera().viewFloats[0]}, 0.0f);
    // Locked, the camera's update walks the angles one step back.
    EXPECT_EQ(f32{Camera().panX}, lock != 0 ? 8.0f - game_camera::kRecentreStep : 4.0f);
    EXPECT_EQ(f32{Camera().panY}, lock != 0 ? -4.0f + game_camera::kRecentreStep : -2.0f);
    EXPECT_EQ(Cast().leadFlag, 0);
    EXPECT_EQ(f32{Camera().previousEye[0]}, 5.0f) << "the camera is updated";
  }
  Mode().actors = 0;
  Mode().introCamera = 0;
  SceneGameMode::ResetCameraParams(mode_);  // no camera, no cast: nothing to touch
}

TEST_F(SceneStageTest, CosineBlendRunsFromTheFirstToTheSecondValue) {
  const f32 half = sm::CosineHalf();
  struct Row {
    f32 t;
    f32 expected;
  };
  const be<f32> a(2.0f);
  const be<f32> b(6.0f);
  // w = (1 - cos(pi t)) * half.
  const Row rows[] = {
      {0.0f, 2.0f},
      {1.0f, std::fmaf(1.0f - 2.0f * half, 2.0f, 2.0f * half * 6.0f)},
  };
  for (const Row& r : rows) {
    be<f32> out(0.0f);
    CosineBlend(&out, &a, &b, r.t);
    EXPECT_NEAR(f32{out}, r.expected, 1e-5f) << "t " << r.t;
  }
}

}  // namespace

namespace {

TEST(SceneCameraAxisTest, EachViewModeGivesItsAxisAndOthersKeepIt) {
  // Mode 1 lies midway between x and y, and 1/sqrt(2), about 0.7071, in both lanes keeps the axis
  // at unit length.
  const f32 d = 1.0f / std::sqrt(2.0f);
  struct Row {
    u32 mode;
    std::array<f32, 3> axis;
  };
  const Row rows[] = {
      {0, {0.0f, 1.0f, 0.0f}},
      {1, {d, d, 0.0f}},
      {2, {1.0f, 0.0f, 0.0f}},
      {3, {7.0f, 7.0f, 7.0f}},
  };
  for (const Row& r : rows) {
    // The 7s show whether an unknown mode leaves the axis as it was, and the 9 whether the fourth
    // lane is written.
    be<f32> axis[4] = {be<f32>(7.0f), be<f32>(7.0f), be<f32>(7.0f), be<f32>(9.0f)};
    SceneGameMode::ComputeCameraAxis(r.mode, axis);
    for (u32 i = 0; i < 3; ++i) {
      EXPECT_NEAR(f32{axis[i]}, r.axis[i], 1e-6f) << "mode " << r.mode << " lane " << i;
    }
    EXPECT_EQ(f32{axis[3]}, 9.0f) << "the fourth lane is left";
  }
}

}  // namespace

namespace {

TEST_F(SceneStageTest, TheStageLinksTheRenderTargetsThroughEveryTextureStageOfTheSceneModels) {
  orv::testing::MaterialModelBuilder models(image_);
  // The first model's material has two stages and the second's has one, so the walk must go on
  // both within a material and across models. The unnamed texture must be visited like the others.
  const u32 first = models.Stage(models.Texture("a"));
  const u32 second = models.Stage(models.Texture("b"));
  const u32 third = models.Stage(models.UnnamedTexture());
  const u32 library = models.List({models.Resource({models.MeshNode({models.Batch(models.Material({first, second}))})}),
                                   models.Resource({models.MeshNode({models.Batch(models.Material({third}))})})});
  SceneRecord().modelLibrary = library;
  // SetUpStage returns before the walk when the mode has no scene.
  Mode().scene = scene_;
  Mode().renderTargets = 0x00C0FFEE;
  // Must hash the same 24 characters with the same seed as SetUpStage, or the expected lines would
  // carry another identifier.
  const u32 link_id = HashNameLookup2(image_.Text("RenderTargetLinkName_000"), 24, sm::kClipNameSeed);

  // The visitor writes its line just while a log is recording, so this has to exist before the
  // stage is set up.
  tol::system::ScopedCallLog log;
  SceneGameMode::SetUpStage(mode_);
  std::vector<std::string> visits;
  for (const std::string& call : log.calls()) {
    // Other calls may be logged during the setup, so the visits are picked out by name with their
    // order kept.
    if (call.starts_with("RenderTargetVisitor::Visit")) {
      visits.push_back(call);
    }
  }
  const auto visit = [&](u32 stage) {
    return fmt::format("RenderTargetVisitor::Visit {:08X} 00C0FFEE {:08X}", link_id, stage);
  };
  EXPECT_EQ(visits, (std::vector<std::string>{visit(first), visit(second), visit(third)}))
      << "every stage of every model, in list order, with the link name's identifier and the mode's set";
}

}  // namespace
