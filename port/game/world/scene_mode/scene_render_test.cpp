/*
 * Drives the mode's drawing functions on a test GPU device and checks what was drawn, in which
 * order and which state is left. Recording classes stand in for the deferred participants, a racer
 * and the panel's widgets: their slots write to the call log or note the state they see. Tests
 * give flags and blend states unusual values beforehand, so that a write or a restore shows up.
 * Most expectations filter the log to named calls, since a render makes many others.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "port/game/world/scene_mode/scene_mode_test_support.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/generated/default/port_addresses.h"
#include "testing/debug_lines.h"
#include "testing/gpu_test_device.h"
#include "testing/recording_class.h"

namespace {

namespace sm = scene_mode;
using orv::testing::RecordingClass;
using tol::system::ScopedCallLog;

// What a draw participant saw while it was asked to draw.
struct Seen {
  // Copied during the draw call, because the sequence restores or clears these states before
  // Render returns and the test could no longer read them.
  std::vector<u32> request;
  u32 passSet = 0;
  u32 pendingSet = 0;
  std::vector<u32> blend;
};

class SceneRenderTest : public scene_mode_test::SceneModeTest {
 protected:
  // The base class comes first: the image, the scene and the mode used here are its members. The
  // ready byte is set because Render returns early while it is 0.
  void SetUp() override {
    SceneModeTest::SetUp();
    *DeviceInstance() = orv::testing::CreateTestGpuDevice(image_);
    ASSERT_NE(DeviceInstance()->value(), 0u);
    device_ = DeviceInstance().get();
    DrawDevice() = device_;
    participant_ = std::make_unique<RecordingClass>(image_);
    sm::SceneReady(scene_) = 1;
    // A racer in the scene's first slot says in the call log which of the
    // scene's passes drew it.
    racer_class_ = std::make_unique<RecordingClass>(image_);
    // Slots are multiplied by 4 because a table entry is one 32-bit word: slot 4 lies at byte 16,
    // slot 5 at byte 20.
    for (const u32 slot : {4u, 5u}) {
      racer_class_->OnCall(slot * 4, [slot](tol::PPCContext&) {
        tol::system::CallLog::Record(slot == 4 ? "racer draw 4" : "racer draw 5");
      });
    }
    SceneRecord().slots[0] = image_.Object(racer_class_->table(), sizeof(Racer));
  }
  void TearDown() override {
    // The recording classes were built on the image of the base class, so they go before the base
    // tears down.
    participant_.reset();
    racer_class_.reset();
    SceneModeTest::TearDown();
  }
  // Two participants on the deferred list, each noting what it sees.
  void AddParticipants() {
    // The second participant is made first, because the first one's link needs its address. The
    // second's link is left as the new object has it and ends the list.
    const u32 second = image_.Object(participant_->table(), 16);
    const u32 first = image_.Object(participant_->table(), 16);
    Store<u32>(first + DeferredDraw::kLinkOffset, second);
    DeferredDraw::List() = first;
    participant_->OnCall(DeferredDraw::kDrawSlot, [this](tol::PPCContext& c) {
      Seen s;
      // The first argument, in r3, is the participant itself; r4 holds the second, the address of
      // the request. Its words are copied because the request disappears with the caller's stack
      // frame.
      const u32 request = static_cast<u32>(c.r[4].u64);
      s.request = {Load<u32>(request), Load<u32>(request + 4), Load<u32>(request + 8)};
      s.passSet = FrameRenderer::PassTargetSet();
      s.pendingSet = CurrentRenderTargetSet();
      s.blend = {GpuGetSeparateAlphaBlendEnable(device_), GpuGetBlendOpAlpha(device_), GpuGetSrcBlendAlpha(device_),
                 GpuGetDestBlendAlpha(device_)};
      seen_.push_back(s);
    });
  }

  // The lines the scene's passes queued.
  static u32 SectionLines() {
    u32 n = 0;
    for (u32 i = 0; i < orv::testing::ReadDebugLines().count; ++i) {
      // Recognises the section lines by their start colour, 0xFF00FF00; lines of other colours are
      // not counted.
      n += orv::testing::ReadDebugLines().lines[i].startColor == 0xFF00FF00u ? 1 : 0;
    }
    return n;
  }

  u32 device_ = 0;
  std::unique_ptr<RecordingClass> participant_;
  std::unique_ptr<RecordingClass> racer_class_;
  std::vector<Seen> seen_;
};

TEST_F(SceneRenderTest, TheSequenceDrawsIntoTheModesSetAndPutsEverythingBack) {
  AddParticipants();
  // The values 0, 4, 5 and 6 each differ from the 1, 0, 11 and 1 that the sequence sets, so the
  // test can tell both the change during the draw and the restore after it.
  GpuSetSeparateAlphaBlendEnable(device_, 0);
  GpuSetBlendOpAlpha(device_, 4);
  GpuSetSrcBlendAlpha(device_, 5);
  GpuSetDestBlendAlpha(device_, 6);
  // A set a script began before the mode renders.
  const u32 script_set = AllocateMemory(kRenderTargetSetSize);
  // Zeroed so that ending the set finds no surfaces or leftovers from the allocator in it.
  tol::memory::Fill(script_set, 0, kRenderTargetSetSize);
  CurrentRenderTargetSet() = script_set;
  // Without this the panel branch is skipped and neither of the widgets below would be drawn.
  Mode().panelOpen = 1;
  // The panel root's canvas, one widget in each of its lists, each saying
  // in the call log which list drew it.
  UiCanvas::Create(0x5A519C43, 0, 1.0f, 1.0f);
  const u32 canvas = UiCanvas::Find(0x5A519C43);
  ASSERT_NE(canvas, 0u);
  RecordingClass lower_class(image_);
  RecordingClass upper_class(image_);
  lower_class.OnCall(kUiDrawSlot, [](tol::PPCContext&) { tol::system::CallLog::Record("panel lower list"); });
  upper_class.OnCall(kUiDrawSlot, [](tol::PPCContext&) { tol::system::CallLog::Record("panel upper list"); });
  const RecordingClass* classes[2] = {&lower_class, &upper_class};
  for (u32 list = 0; list < 2; ++list) {
    const u32 widget = image_.Object(classes[list]->table(), 260);
    const u32 node = widget + kWidgetDrawNode;
    // The draw node lies inside the widget, and the owner link leads from the node back to it.
    // Each canvas list gets this one node as both of its ends, with a count of 1.
    Translate<UiLayoutListNode>(node)->owner = widget;
    Translate<UiCanvas>(canvas)->lists[list] = UiLayoutList{node, node, 1};
  }
  const u32 set = Mode().renderTargets;
  ASSERT_NE(set, 0u);
  // The image's default viewport record: the whole screen.
  for (u32 i = 0; i < 4; ++i) {
    // Gives 0, 0, 1, 1: the corner at the origin and the full extent.
    Store<f32>(ViewSlots::kDefaultRect + 4 * i, i < 2 ? 0.0f : 1.0f);
  }

  // Opened after the preparations, so the log holds only calls that Render makes.
  ScopedCallLog log;
  SceneGameMode::Render(mode_);
  // Asserted before the loop, which would pass without checking anything if no participant had
  // drawn.
  ASSERT_EQ(seen_.size(), 2u) << "each participant drew once";
  for (const Seen& s : seen_) {
    EXPECT_EQ(s.request, (std::vector<u32>{orv::addr::kSceneGameModeDrawSceneAltAndDebug, mode_, 180u}));
    EXPECT_EQ(s.passSet, set) << "the passes draw into the mode's set";
    // Differs from passSet on purpose: the mode's set stays the target of the passes while the
    // current set has already been switched.
    EXPECT_EQ(s.pendingSet, FrameRenderer::ViewRenderTargetSet(0)) << "the pre-scene pass switched to view 0's set";
    EXPECT_EQ(s.blend, (std::vector<u32>{1, 0, 11, 1})) << "separate alpha, add, 11 and 1";
  }
  std::vector<u32> slots = participant_->Slots();
  // Ends with a draw: the list is emptied after the scene, so the closing walk finds nobody to
  // prepare again.
  EXPECT_EQ(slots, (std::vector<u32>{DeferredDraw::kPrepareSlot, DeferredDraw::kDrawSlot, DeferredDraw::kPrepareSlot,
                                     DeferredDraw::kDrawSlot}));
  EXPECT_EQ(GpuGetSeparateAlphaBlendEnable(device_), 0u);
  EXPECT_EQ(GpuGetBlendOpAlpha(device_), 4u);
  EXPECT_EQ(GpuGetSrcBlendAlpha(device_), 5u);
  EXPECT_EQ(GpuGetDestBlendAlpha(device_), 6u);
  EXPECT_EQ(u32{CurrentRenderTargetSet()}, 0u) << "no set is pending at the end";
  EXPECT_EQ(u32{FrameRenderer::PassTargetSet()}, 0u);
  EXPECT_EQ(u32{DeferredDraw::List()}, 0u);
  // Only filters the log to these names and keeps the order of the calls, whatever order the names
  // have here. The expected list shows the panel's upper list drawn before its lower one.
  EXPECT_EQ(log.Only({"GpuSetViewport", "FrameRenderer::PrepareTargets", "GpuSetDeviceFlagBit0", "racer draw 4",
                      "racer draw 5", "DebugDraw::Render", "panel lower list", "panel upper list",
                      "FrameRenderer::PostScenePass", "FrameRenderer::FinalPass"}),
            // Beginning the mode's set sets its viewport; the default slot then sets the screen's. The
            // final pass turns the device flag on and off again around its work.
            (std::vector<std::string>{"GpuSetViewport", "GpuSetViewport", "FrameRenderer::PrepareTargets",
                                      "GpuSetDeviceFlagBit0", "GpuSetDeviceFlagBit0", "racer draw 4", "racer draw 5",
                                      "DebugDraw::Render", "panel upper list", "panel lower list",
                                      "FrameRenderer::PostScenePass", "FrameRenderer::FinalPass",
                                      "GpuSetDeviceFlagBit0", "GpuSetDeviceFlagBit0", "GpuSetViewport"}));
  // Freed only after Render, which still had to end this set because it was current on entry.
  FreeMemory(script_set);
}

TEST_F(SceneRenderTest, NothingIsDrawnWithoutASetAReadySceneOrWhileTheSceneIsFrozen) {
  // Each row breaks one condition of Render and keeps the other three fulfilled, so a failure
  // points to a single check.
  struct Row {
    const char* what;
    bool scene;
    bool set;
    s32 scene_mode;
    u8 ready;
  };
  for (const Row& r : {Row{"no scene", false, true, 0, 1}, Row{"no render-target set", true, false, 0, 1},
                       Row{"a frozen scene", true, true, 1, 1}, Row{"not ready", true, true, 0, 0}}) {
    SceneRecord().mode = r.scene_mode;
    sm::SceneReady(scene_) = r.ready;
    // Remembered so that the row can put the set back; the next row starts from a complete mode
    // again.
    const u32 set = Mode().renderTargets;
    if (!r.set) {
      Mode().renderTargets = 0;
    }
    if (!r.scene) {
      Mode().scene = 0;
    }
    ScopedCallLog log;
    SceneGameMode::Render(mode_);
    // The whole log must be empty, not just the draw calls: Render has to return before it touches
    // a view or the device.
    EXPECT_TRUE(log.calls().empty()) << r.what;
    Mode().renderTargets = set;
    Mode().scene = scene_;
  }
}

TEST_F(SceneRenderTest, LayersTakeTheChosenCameraOrTheDefault) {
  const u32 scene_camera = image_.Object(GameCamera::ClassTable(), kGameCameraSize);
  const u32 play_camera = image_.Object(GameCamera::ClassTable(), kGameCameraSize);
  SceneRecord().camera = scene_camera;
  Mode().playCamera = play_camera;
  // A viewport three wide and two high at unit scales: aspect 1.5.
  const u32 rect = image_.Floats({0.0f, 0.0f, 3.0f, 2.0f});
  // With unit scales the aspect is simply width over height, 3 / 2, which gives the 1.5 expected
  // for every row.
  ViewRect(0) = rect;
  ViewSlotImage().standardScaleX = 1.0f;
  ViewSlotImage().standardScaleY = 1.0f;
  // Starts at 0 so that DrawLayer has to raise it to 1; the later rows then check that it stays
  // there.
  ViewCount() = 0;
  struct Row {
    const char* what;
    u8 choice;
    u32 play;
    u32 expected;
  };
  for (const Row& r : {Row{"the play camera", 0, play_camera, play_camera},
                       Row{"the scene's camera when chosen", 1, play_camera, scene_camera},
                       Row{"the default camera without one", 0, 0, DefaultCamera().address()}}) {
    sm::SceneCameraChoice(scene_) = r.choice;
    Mode().playCamera = r.play;
    // Cleared for each row, so a camera left by the row before cannot pass for the expected one.
    ViewCamera(0) = 0;
    SceneGameMode::DrawPlayLayer(mode_);
    EXPECT_EQ(u32{ViewCamera(0)}, r.expected) << r.what;
    const CameraBase& base = *Translate<CameraBase>(r.expected);
    EXPECT_EQ(f32{base.aspectRatio}, 1.5f) << r.what;
    // A game camera's prepare rebuilds the projection at once; the default
    // camera has no class to prepare it.
    EXPECT_EQ(base.projectionDirty, r.expected == DefaultCamera().address() ? 1 : 0) << r.what;
    EXPECT_EQ(u32{ViewCount()}, 1u);
  }
  SceneGameMode::DrawIntroLayer(mode_);
  EXPECT_EQ(u32{ViewCamera(0)}, camera_) << "the intro layer takes the intro camera";
  // Set after the ordinary cases, since it makes DrawLayer return before it does anything.
  ForceDefaultCamera() = 1;
  ScopedCallLog log;
  SceneGameMode::DrawIntroLayer(mode_);
  SceneGameMode::DrawPlayLayer(mode_);
  for (const std::string& call : log.calls()) {
    EXPECT_NE(call, "GpuSetViewport") << "no slot activated while the camera is overridden";
  }
}

TEST_F(SceneRenderTest, ActorsAreDrawnUnlessTheSceneIsFrozenWhichDrawsItsObjects) {
  // Fills the actor slots, so that the running row can expect one model draw per slot, slot 0
  // included.
  FillCast();
  struct Row {
    const char* what;
    s32 scene_mode;
    u32 root_state;
    size_t object_draws;
    size_t model_draws;
  };
  for (const Row& r :
       {Row{"a running scene: the cast", 0, 0, 0, kActorSlotCount},
        Row{"a frozen scene: its objects, no cast", 1, 0, 1, 0}, Row{"frozen, mode at rest: nothing", 1, 2, 0, 0}}) {
    SceneRecord().mode = r.scene_mode;
    Mode().rootState = r.root_state;
    // Neither of the two values DrawActors writes, so a 1 or 0 afterwards comes from the call.
    ActorDrawDone() = 7;
    orv::testing::PrepareDebugLines();
    ScopedCallLog log;
    SceneGameMode::DrawActors(mode_);
    // The full object pass records both racer draws; counting one of them gives exactly one hit
    // per pass.
    EXPECT_EQ(log.Only({"racer draw 4"}).size(), r.object_draws) << r.what;
    // A frozen scene's first pass draws its section lines.
    EXPECT_EQ(SectionLines() != 0, r.object_draws != 0) << r.what;
    EXPECT_EQ(log.Only({"DrawNodeChildren"}).size(), r.model_draws) << r.what;
    EXPECT_EQ(ActorDrawDone(), 1) << r.what;
  }
  Mode().scene = 0;
  ActorDrawDone() = 7;
  // Shows the early return: the flag goes from 7 to 0 and is not raised to 1, because nothing was
  // drawn.
  SceneGameMode::DrawActors(mode_);
  EXPECT_EQ(ActorDrawDone(), 0) << "without a scene the flag stays 0";
}

TEST_F(SceneRenderTest, SceneAndDebugDrawsEmptyTheDebugCounts) {
  struct Row {
    // Both functions take the mode alone, so a plain pointer lets one loop run the same checks on
    // each.
    void (*draw)(u32);
    std::vector<std::string> drawn;
  };
  // The first pass draws a racer twice, the second once.
  for (const Row& r : {Row{SceneGameMode::DrawSceneAndDebug, {"racer draw 4", "racer draw 5", "DebugDraw::Render"}},
                       Row{SceneGameMode::DrawSceneAltAndDebug, {"racer draw 5", "DebugDraw::Render"}}}) {
    // Set anew for each row, because the draw of the previous row has emptied them. The 3 belongs
    // to slot 1 and must survive, which shows that ResetSlot(0) clears slot 0 alone.
    Store<u32>(kDebugShapeCount, 5);
    Store<u32>(kDebugScreenLines, 9);
    Store<u32>(kDebugScreenLines + 4, 3);
    ScopedCallLog log;
    r.draw(mode_);
    // Compares the order too: the racer is drawn before the debug shapes in both functions.
    EXPECT_EQ(log.Only({"racer draw 4", "racer draw 5", "DebugDraw::Render"}), r.drawn);
    EXPECT_EQ(Load<u32>(kDebugShapeCount), 0u);
    EXPECT_EQ(Load<u32>(kDebugScreenLines), 0u);
    EXPECT_EQ(Load<u32>(kDebugScreenLines + 4), 3u) << "slot 1 stays";
  }
}

}  // namespace
