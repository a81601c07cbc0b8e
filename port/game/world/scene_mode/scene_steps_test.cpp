#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/render/instance/camera.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene_mode/actor_set.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_mode/scene_mode_test_support.h"
#include "port/game/world/ui/panel_controller.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/recording_class.h"

namespace {

constexpr u32 kPanelControllerId = 0xEC637AE2;
// The panel's keys: the closed and the open side, and the two the idle
// transition plays between.
constexpr u32 kPanelKeyA = 0xB2244A6D;
constexpr u32 kPanelKeyB = 0xF4954C86;
constexpr u32 kPanelKeyC = 0x4240C67E;
constexpr u32 kPanelKeyD = 0xD11D2E44;

class SceneStepsTest : public scene_mode_test::SceneModeTest {
 protected:
  void SetUp() override {
    SceneModeTest::SetUp();
    // The scene's advance ends with its camera's blended rebuild.
    camera_class_ = std::make_unique<orv::testing::RecordingClass>(image_);
    SceneRecord().camera = image_.Object(camera_class_->table(), SceneCamera::kSize);
    vector_ = image_.Floats({1, 1, 1, 1});
  }
  void TearDown() override {
    GameAppInstance() = 0;
    SceneModeTest::TearDown();
  }
  // The scene's advances, each with the frame's vector.
  std::vector<std::string> SceneCalls(const tol::system::ScopedCallLog& /*log*/) {
    std::vector<std::string> calls;
    for (const auto& call : camera_class_->CallsTo(SceneCamera::kBuildViewBlendedSlot)) {
      EXPECT_EQ(call.r[0], vector_) << "the advance passes the frame's vector on";
      calls.push_back("Scene::Advance");
    }
    camera_class_->Clear();
    return calls;
  }
  // The panel controller: a widget of the base class registered under its
  // key, with the four keys the panel plays at frames 0, 10, 20 and 30.
  u32 AddPanelController() {
    const u32 keys = image_.Reserve(4 * sizeof(UiKey40), 4);
    const u32 ids[4] = {kPanelKeyA, kPanelKeyB, kPanelKeyC, kPanelKeyD};
    for (u32 i = 0; i < 4; ++i) {
      UiKey40& k = *Translate<UiKey40>(keys + i * sizeof(UiKey40));
      k.keyId = ids[i];
      k.frame = 10 * i;
    }
    const u32 track = image_.Reserve(sizeof(UiKeyTrack), 4);
    Translate<UiKeyTrack>(track)->keys = keys;
    Translate<UiKeyTrack>(track)->count = 4;
    const u32 controller = image_.Reserve(sizeof(UiWidget), 16);
    UiWidget::Construct(controller);
    UiWidget& w = *Translate<UiWidget>(controller);
    w.keyTrack = track;
    w.registryNode.key = kPanelControllerId;
    EXPECT_EQ(KeyedRegistry::Insert(controller + KeyedRegistry::kNodeOffset), 1u);
    return controller;
  }
  // What the controller was last asked to play: start, loop-back and end
  // frames, ease and passes.
  struct Played {
    f32 start, loop, end;
    u32 ease;
    s32 passes;
    bool operator==(const Played&) const = default;
  };
  static Played PlayedBy(u32 controller) {
    const UiWidget& w = *Translate<UiWidget>(controller);
    return {w.startFrame, w.loopFrame, w.endFrame, w.easeMode, w.passes};
  }
  // A text widget registered under `id` whose definition set holds a text
  // record under `key`; answers its kind record, whose selected text the
  // key's record becomes.
  u32 AddTextWidget(u32 id, u32 key, u32 record) {
    const u32 w = image_.Reserve(sizeof(UiTextWidget), 16);
    UiTextWidget& t = *Translate<UiTextWidget>(w);
    t.base.registryNode.key = id;
    t.base.definitionEntry = image_.Words({id, kWidgetTagText, 0, 0});
    const u32 set = image_.Reserve(kDefinitionSetTextChain + 4, 4);
    Store<u32>(set + kDefinitionSetTextChain, image_.Words({0, 0, 1, key, record}));
    t.base.definitionSet = set;
    t.kindRecord = image_.Reserve(32, 4);
    EXPECT_EQ(KeyedRegistry::Insert(w + KeyedRegistry::kNodeOffset), 1u);
    return t.kindRecord;
  }

  std::unique_ptr<orv::testing::RecordingClass> camera_class_;
  u32 vector_ = 0;
};

TEST_F(SceneStepsTest, AModeAtRestNeitherStepsNorUpdatesTheScene) {
  tol::system::ScopedCallLog log;
  SceneGameMode::StepWorld(mode_, vector_);
  SceneGameMode::StepPlay(mode_);
  EXPECT_TRUE(SceneCalls(log).empty());
  EXPECT_EQ(u32{SceneRecord().frameCounter}, 0u) << "the scene's update counts the frames it runs";
  EXPECT_EQ(s32{Mode().rootState}, 2);
}

TEST_F(SceneStepsTest, APlayResultSetsTheRootFlagByItsValueAndTheStateOnce) {
  struct Row {
    const char* what;
    u8 decided;
    u8 two_player;
    u32 result;
    s32 state;
    u8 flag;
  };
  const Row rows[] = {
      {"play goes on", 0, 0, 0, 0, 7},
      {"a decided two-player race", 1, 1, 0, 1, 1},
      {"lost", 0, 0, 2, 1, 0},
      {"another value leaves the flag", 0, 0, 5, 1, 7},
  };
  for (const Row& r : rows) {
    Reset();
    Mode().rootState = 0;
    Mode().rootFlag = 7;
    SceneRecord().raceDecided = r.decided;
    SceneRecord().twoPlayer = r.two_player;
    SceneRecord().raceResult = r.result;
    SceneRecord().frameCounter = 0;
    SceneGameMode::StepPlay(mode_);
    EXPECT_EQ(s32{Mode().rootState}, r.state) << r.what;
    EXPECT_EQ(Mode().rootFlag, r.flag) << r.what;
    EXPECT_EQ(u32{SceneRecord().frameCounter}, 1u) << r.what;
  }
  // Once the state is 1 the result no longer changes the flag.
  Mode().rootFlag = 9;
  SceneGameMode::StepPlay(mode_);
  EXPECT_EQ(Mode().rootFlag, 9);
}

TEST_F(SceneStepsTest, WithoutASceneThePlayUpdateIsSkipped) {
  Mode().scene = 0;
  Mode().rootState = 0;
  tol::system::ScopedCallLog log;
  SceneGameMode::StepPlay(mode_);
  SceneGameMode::StepWorld(mode_, vector_);
  EXPECT_TRUE(SceneCalls(log).empty());
  EXPECT_EQ(s32{Mode().rootState}, 0);
}

TEST_F(SceneStepsTest, TheWorldStepsOnlyWhileTheOwnerIsNotSuspended) {
  const u32 app = image_.Reserve(sizeof(GameApp));
  const u32 owner = image_.Reserve(GameStateObject::kSize);
  Translate<GameApp>(app)->gameState = owner;
  GameAppInstance() = app;
  Mode().rootState = 0;
  for (u8 suspended : {1, 0}) {
    Translate<GameStateObject>(owner)->inputSuspended = suspended;
    tol::system::ScopedCallLog log;
    SceneGameMode::StepWorld(mode_, vector_);
    EXPECT_EQ(SceneCalls(log).size(), suspended != 0 ? 0u : 1u) << "suspended " << int{suspended};
  }
  Mode().rootState = 1;
  tol::system::ScopedCallLog log;
  SceneGameMode::StepWorld(mode_, vector_);
  EXPECT_TRUE(SceneCalls(log).empty()) << "a decided play leaves the scene standing";
}

TEST_F(SceneStepsTest, OutcomeFourOpensThePanelWithoutTextKeys) {
  const u32 controller = AddPanelController();
  // Outcome 2's keys: A0C2C241 for the first text widget, A343E39C for the
  // second.
  const u32 first = AddTextWidget(0xB3DEB0AF, 0xA0C2C241, 0x4100);
  const u32 second = AddTextWidget(0x9CF261F8, 0xA343E39C, 0x4200);
  SceneGameMode::OpenPanel(mode_, 4);
  EXPECT_EQ(Mode().panelOpen, 1);
  const Played opening{0, 10, 10, 1, 1};
  EXPECT_EQ(PlayedBy(controller), opening) << "once from the closed key to the open one";
  EXPECT_TRUE(PanelController::TransitionBusy(controller));
  EXPECT_EQ(Load<u32>(first + kTextKindSelectedRecord), 0u) << "outcome 4 selects no text";
  EXPECT_EQ(Load<u32>(second + kTextKindSelectedRecord), 0u);
  SceneGameMode::OpenPanel(mode_, 2);
  EXPECT_EQ(Load<u32>(first + kTextKindSelectedRecord), 0x4100u) << "the first widget plays its key";
  EXPECT_EQ(Load<u32>(second + kTextKindSelectedRecord), 0x4200u) << "the second widget plays its key";
  EXPECT_EQ(PlayedBy(controller), opening);
  SceneGameMode::ClosePanel(mode_);
  EXPECT_EQ(Mode().panelOpen, 0);
  EXPECT_EQ(PlayedBy(controller), (Played{10, 0, 0, 1, 1})) << "back from the open key to the closed one";
}

TEST_F(SceneStepsTest, TheIdleTransitionRestartsOnlyOnceTheControllerHasStoppedPlaying) {
  const u32 controller = AddPanelController();
  SceneGameMode::StepPanel(mode_);  // closed: nothing
  EXPECT_FALSE(PanelController::TransitionBusy(controller));
  SceneGameMode::OpenPanel(mode_, 4);
  SceneGameMode::StepPanel(mode_);
  EXPECT_EQ(PlayedBy(controller), (Played{0, 10, 10, 1, 1})) << "the opening still plays";
  // The opening's ten frames, then the idle loop starts.
  for (u32 i = 0; i < 10; ++i) UiWidget::StepAnimation(controller);
  ASSERT_FALSE(PanelController::TransitionBusy(controller));
  SceneGameMode::StepPanel(mode_);
  EXPECT_EQ(PlayedBy(controller), (Played{20, 20, 30, 1, -1})) << "the idle keys, endlessly";
  for (u32 i = 0; i < 25; ++i) UiWidget::StepAnimation(controller);
  EXPECT_TRUE(PanelController::TransitionBusy(controller)) << "an endless play never stops by itself";
  EXPECT_EQ(Mode().panelOpen, 1) << "no play camera: the panel stays open";
}

u32 FreeingDestructor(u32 object, u32 flags) { return FinishDeletingDestructor(object, flags); }

HeapStatistics Statistics() {
  HeapStatistics s{};
  AllocatorA().GetStatistics(&s);
  return s;
}

TEST_F(SceneStepsTest, LeaveTakesTheStageDownAndGivesBackEveryBlock) {
  std::vector<u32> slots(8, orv::testing::ImageBuilder::Bind(GuestEntry<&FreeingDestructor>, "camera destructor"));
  const u32 camera_table = image_.DispatchTable(slots);
  SceneGameMode::SetDrawFlags(mode_);
  const u32 first = AllocateMemory(16);  // the allocator exists before the count
  const HeapStatistics before = Statistics();

  SceneGameMode& m = Mode();
  m.scene = AllocateMemory(sizeof(Scene));
  tol::memory::Fill(m.scene, 0, sizeof(Scene));
  Scene::At(m.scene).sceneCell = AllocateMemory(4);  // the scene's teardown frees it
  m.actors = AllocateMemory(sizeof(ActorSet));
  tol::memory::Fill(m.actors, 0, sizeof(ActorSet));
  const GuestVector4 position{};
  ActorSet::Rebuild(m.actors, m.scene, &position);
  for (be<u32>* camera : {&m.introCamera, &m.playCamera}) {
    *camera = AllocateMemory(kGameCameraSize);
    tol::memory::Fill(*camera, 0, kGameCameraSize);
    Store<u32>(*camera, camera_table);
  }
  ASSERT_NE(u32{m.scene} * u32{m.actors} * u32{m.introCamera} * u32{m.playCamera}, 0u);
  tol::system::ScopedCallLog log;
  SceneGameMode::Leave(mode_);
  EXPECT_EQ(u32{m.scene} + u32{m.actors} + u32{m.introCamera} + u32{m.playCamera}, 0u);
  // The scene's teardown empties its two model lists twice each.
  EXPECT_EQ(log.Only({"ObjectLists::DestroyAll"}).size(), 4u);
  EXPECT_EQ(WorldDrawFlag(), 1);
  EXPECT_EQ(ModeMaterialFlag(), 0);
  const HeapStatistics after = Statistics();
  EXPECT_EQ(u32{after.usedBytes}, u32{before.usedBytes});
  EXPECT_EQ(u32{after.usedBlocks}, u32{before.usedBlocks});

  SceneGameMode::Leave(mode_);  // a second leave finds nothing to take down
  EXPECT_EQ(log.Only({"ObjectLists::DestroyAll"}).size(), 4u);
  FreeMemory(first);
}

}  // namespace
