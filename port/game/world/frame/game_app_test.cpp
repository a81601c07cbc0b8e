// The frame loop against a scripted system object: its answers (frame due,
// quit, time, elapsed milliseconds) come from the test, and its operations
// and render hooks enter the call log beside the graphics runtime's calls
// and the neighbouring services' least forms.

#include "port/game/core/frame_state/game_app.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>
#include "port/game/sound/service/sound_service.h"

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/frame_state/pause_flags.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/options/options_record.h"
#include "port/game/core/random/random.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_auto_request.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/services/game_online_services.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/render/components/playfield_state.h"
#include "port/game/render/components/state_machine_component.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/ui_global_block.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/layers/node_layers.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/renderer/screen_quad.h"
#include "port/game/render/shaders/precompiled_shaders.h"
#include "port/game/render/shaders/shader_cache.h"
#include "port/game/render/shaders/shader_worker.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/instance/script_names.h"
#include "port/game/script/instance/state_variable_tree.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/script_abi.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_control.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/system/engine/main_render_bin.h"
#include "port/game/world/debug_viewer/debug_viewer.h"
#include "port/game/world/debug_viewer/viewer_mode.h"
#include "port/game/world/frame/frame_globals.h"
#include "port/game/world/frame/movie_player.h"
#include "port/game/world/frame/sound_step.h"
#include "port/game/world/match/play_component.h"
#include "port/game/world/objects/sound_placement.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/generated/default/port_addresses.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"
#include "testing/scripted_playables.h"
#include "tools/package/package_builder.h"
#include "tools/script_asm/script_asm.h"

namespace {

using orv::testing::ImageBuilder;
using tol::system::CallLog;
using tol::system::ScopedCallLog;

// The option scale the test image carries.
constexpr f32 kLevelScale = 0.125f;

// What the scripted system object answers, frame by frame.
struct Script {
  // Compared with endedFrames, a running total, and not with the frames of the current run: 0
  // quits before the first frame, and a second run on the same Script needs endedFrames set back
  // or a fresh Script, or it quits at once.
  u32 framesBeforeQuit = 0;  // quit test answers 1 once this many frames ended
  // Drives both the quit test and the place in elapsedPlan, so resetting it also starts the plan
  // again.
  u32 endedFrames = 0;
  u32 elapsedMs = 0;             // written into the system object at each due test
  std::vector<u32> elapsedPlan;  // frame by frame, in place of elapsedMs while it lasts
  // Running totals, not counts for each frame: {0, 1, 3} means no step in the first frame, one in
  // the second and two in the third.
  std::vector<u32> stepsAtEnd;   // stepFrames when each frame ended
  // When false the due test still writes the elapsed time; only its answer changes.
  bool frameDue = true;
  u32 milliseconds = 0;
  u32 stepFrames = 0;
  std::vector<u8> lastStepSeen;  // GameApp::lastStepOfFrame at each step
  // Starts below zero, a level the tests do not expect, so that a test sees whether the loop set
  // it.
  f32 gamma = -1.0f;
  // The input manager's answer to the idle-timeout test, handed out by ManagerIdle.
  u32 idle = 0;
  std::vector<u32> managerSteps;  // the step index of each manager update
};
// The entry functions below are plain functions that receive only a guest address, so they reach
// the test's script through this pointer and do not check it for null. SetUp must set it before
// anything calls the system object.
Script* g_script = nullptr;
// Guest address of the scripted system object, kept so that tests can reach its record after
// SetUp.
u32 g_system = 0;

// Writes the frame's elapsed time first and answers second, so a frame that is not due has its
// time too. The index is the number of ended frames: with the plan {10, 10, 40} the fourth frame
// falls back to elapsedMs.
u32 FrameDue(u32 self) {
  const u32 frame = g_script->endedFrames;
  Translate<SystemServicesBase>(self)->elapsedMs =
      frame < g_script->elapsedPlan.size() ? g_script->elapsedPlan[frame] : g_script->elapsedMs;
  return g_script->frameDue ? 1 : 0;
}
// At least, not equal: a total left over from an earlier run also quits, and with framesBeforeQuit
// 0 the very first question is answered with 1.
u32 Quit(u32) { return g_script->endedFrames >= g_script->framesBeforeQuit ? 1 : 0; }
u32 Milliseconds(u32) { return g_script->milliseconds; }
// Takes the flag at the moment of the step, since its value after the frame could not show what
// earlier steps saw. It reads it through GameAppInstance, so that word must name the app before
// the first step.
void StepFrame(u32) {
  ++g_script->stepFrames;
  g_script->lastStepSeen.push_back(Translate<GameApp>(GameAppInstance())->lastStepOfFrame);
  CallLog::Record("SystemServices::StepFrame");
}
// The entry pushed here is the steps run so far, so stepsAtEnd[i] belongs to frame i. Raising
// endedFrames is what lets the quit test end the run; without this slot bound, Run would go on
// asking.
void EndFrame(u32) {
  ++g_script->endedFrames;
  g_script->stepsAtEnd.push_back(g_script->stepFrames);
  CallLog::Record("SystemServices::EndFrame");
}
void UpdateInput(u32) { CallLog::Record("SystemServices::UpdateInput"); }
// Keeps just the last level, which is enough for tests that compare the value after start-up or
// after ApplyLevel.
void SetGamma(u32, f32 level) { g_script->gamma = level; }
s32 Width(u32) { return 1280; }
s32 Height(u32) { return 720; }
// Fills the slots that have no scripted answer. It returns no value, so code that needs a result
// from such a slot must get a function of its own.
void Nothing(u32) {}
// One instantiation for each name: the slot's function gets nothing but the object's address, so
// the name has to be part of the function itself.
template <const char* kName>
void Hook(u32) {
  CallLog::Record(kName);
}
// Named arrays because a string literal cannot be a template argument. The expected lists spell
// the same words, so a change here has to be made there as well.
constexpr char kBeginFrameRender[] = "BeginFrameRender";
constexpr char kBeginSceneRender[] = "BeginSceneRender";
constexpr char kEndSceneRender[] = "EndSceneRender";
constexpr char kBeginOverlayRender[] = "BeginOverlayRender";
constexpr char kEndOverlayRender[] = "EndOverlayRender";
constexpr char kEndFrameRender[] = "EndFrameRender";

// Tests that draw from inside the frame hang their work here.
void (*g_upper_hook)() = nullptr;
// Called from the lower widget's draw, which in the frame's order comes after the final pass and
// between BeginOverlayRender and EndOverlayRender.
void (*g_lower_hook)() = nullptr;
// Called by LogicUpdate, which a test must first bind as the update operation of a game state's
// component; the fixture alone does not connect it.
void (*g_logic_hook)() = nullptr;
// A widget of each of the default canvas's lists: its draw operation
// enters the call log.
void DrawLower(u32) {
  // The entry is made before the hook runs, so whatever the hook causes stands after the widget's
  // own line in the log.
  CallLog::Record("UiWidget::Draw(lower)");
  if (g_lower_hook != nullptr) g_lower_hook();
}
void DrawUpper(u32) {
  CallLog::Record("UiWidget::Draw(upper)");
  if (g_upper_hook != nullptr) g_upper_hook();
}
// Enters nothing in the call log, unlike the two draw operations; its effect shows only through
// the hook's work.
void LogicUpdate(u32) {
  if (g_logic_hook != nullptr) g_logic_hook();
}

// The start-up module's natives: each enters the call log, so that where
// the frame loop runs the script shows among the other calls.
constexpr char kBootBody[] = "boot body";
// Entered at each resume of the script's loop, so counting this name counts the script updates;
// the body's own name is entered once, before the loop starts.
constexpr char kBootStep[] = "boot step";
constexpr char kFrameStartHookScript[] = "frame-start hook script";
constexpr char kRenderTargetHookScript[] = "render-target hook script";
constexpr char kShadowPassHookScript[] = "shadow-pass hook script";
constexpr char kSceneHookScript[] = "scene hook script";
// Leaves the call record as it is. The script therefore has nothing to read from it, and drops the
// native's result with a pop where execution goes on in the body and the loop.
template <const char* kName>
void ScriptRecord(ScriptVm*, NativeCallRecord*) {
  CallLog::Record(kName);
}
// Its body, its steps and the four hook functions, each through its native.
constexpr const char* kBootSource = R"(
.variables 0
.function frame, 0x3618D414
.function target, 0xBA3B3D95
.function shadow, 0x42042101
.function scene, 0xBAA59DB4
    native 0, 1
    pop
loop:
    push.nil
    yield
    native 0, 2
    pop
    jump loop
frame:
    native 0, 3
    return
target:
    native 0, 4
    return
shadow:
    native 0, 5
    return
scene:
    native 0, 6
    return
)";

// The input manager's slots the frame loop calls.
void ManagerUpdate(u32, u32 step, u32) { g_script->managerSteps.push_back(step); }
// Sits in the manager's kLatchPeakLayers slot; the text is the name under which the log shows it.
void ManagerLatch(u32) { CallLog::Record("InputManager::EndFrame"); }
u32 ManagerIdle(u32) { return g_script->idle; }

// Builds a game whose surroundings are scripted: SetUp lays out the system object, the input
// manager, one widget in each default canvas list and the start-up script, and constructs the app,
// but starts nothing. A test either goes through RunFrames, which covers start-up, frames and
// shutdown, or calls Init, single operations and Shutdown itself to look at the state in between.
// Much of that state is global, so tests that run the game more than once set it back between
// runs.
class GameAppTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // What the run time builds before main, and the shader workers' resume
    // of the device set-up: each Init switches the shader set.
    RunStaticInitialisers();
    ShaderWorker::ResumeAll();
    // A power of two, so the products the tests expect, such as 8 * 0.125 = 1, are exact in a
    // float.
    image_.FloatAt(state_sound::kOptionScale, kLevelScale);
    // The image's default viewport record: the whole screen.
    for (u32 i = 0; i < 4; ++i) {
      image_.FloatAt(ViewSlots::kDefaultRect + 4 * i, kSingleViewLayout[i]);
    }
    // The pointer goes to the member itself, so a test may assign a fresh Script to script_
    // without setting it again.
    g_script = &script_;
    // Starts with the empty function in each slot, so a call the tests do not script returns
    // without effect instead of jumping to address 0.
    std::vector<u32> slots(system_slot::kSystemServicesSlotCount, ImageBuilder::Bind(GuestEntry<&Nothing>));
    // The slot constants are byte offsets into the table of 4-byte addresses, hence the division
    // by 4.
    const auto put = [&](u32 slot, u32 address) { slots[slot / 4] = address; };
    put(system_slot::kStepFrameTime, ImageBuilder::Bind(GuestEntry<&FrameDue>));
    put(system_slot::kQuitTest, ImageBuilder::Bind(GuestEntry<&Quit>));
    put(system_slot::kGetTimeMs, ImageBuilder::Bind(GuestEntry<&Milliseconds>));
    put(system_slot::kStepFrame, ImageBuilder::Bind(GuestEntry<&StepFrame>));
    put(system_slot::kEndFrame, ImageBuilder::Bind(GuestEntry<&EndFrame>));
    put(system_slot::kUpdateInput, ImageBuilder::Bind(GuestEntry<&UpdateInput>));
    put(system_slot::kSetGamma, ImageBuilder::Bind(GuestEntry<&SetGamma>));
    put(system_slot::kGetScreenWidth, ImageBuilder::Bind(GuestEntry<&Width>));
    put(system_slot::kGetScreenHeight, ImageBuilder::Bind(GuestEntry<&Height>));
    put(system_slot::kBeginFrameRender, ImageBuilder::Bind(GuestEntry<&Hook<kBeginFrameRender>>));
    put(system_slot::kBeginSceneRender, ImageBuilder::Bind(GuestEntry<&Hook<kBeginSceneRender>>));
    put(system_slot::kEndSceneRender, ImageBuilder::Bind(GuestEntry<&Hook<kEndSceneRender>>));
    put(system_slot::kBeginOverlayRender, ImageBuilder::Bind(GuestEntry<&Hook<kBeginOverlayRender>>));
    put(system_slot::kEndOverlayRender, ImageBuilder::Bind(GuestEntry<&Hook<kEndOverlayRender>>));
    put(system_slot::kEndFrameRender, ImageBuilder::Bind(GuestEntry<&Hook<kEndFrameRender>>));
    // Reserved at the record's full size, because FrameDue writes the elapsed time into it and
    // tests fill in its render targets.
    g_system = image_.Object(image_.DispatchTable(slots), sizeof(SystemServices));
    SystemServicesInstance() = g_system;

    std::vector<u32> manager_slots(manager_slot::kCount, ImageBuilder::Bind(GuestEntry<&Nothing>));
    manager_slots[manager_slot::kUpdate / 4] = ImageBuilder::Bind(GuestEntry<&ManagerUpdate>);
    manager_slots[manager_slot::kLatchPeakLayers / 4] = ImageBuilder::Bind(GuestEntry<&ManagerLatch>);
    manager_slots[manager_slot::kIsIdleTimeoutReached / 4] = ImageBuilder::Bind(GuestEntry<&ManagerIdle>);
    // Sixteen bytes hold the table address and little more. Tests that bring the game state to
    // life put a full InputManager record in its place and carry this table over.
    Translate<SystemServices>(g_system)->base.inputManager = image_.Object(image_.DispatchTable(manager_slots), 16);

    app_address_ = image_.Reserve(sizeof(GameApp));
    GameApp::Construct(app_address_, g_system);
    // The host's view of the record at app_address_; both name the same app, one for guest calls
    // and one for the tests' direct use.
    app_ = Translate<GameApp>(app_address_);

    // List 0 is the one drawn in the overlay after the final pass, list 1 the one drawn inside a
    // view's pass.
    PutWidgetOnDefaultCanvas(0, ImageBuilder::Bind(GuestEntry<&DrawLower>));
    PutWidgetOnDefaultCanvas(1, ImageBuilder::Bind(GuestEntry<&DrawUpper>));
    // Only registers the module. Its body runs later, during the app's start-up, so a test can
    // still replace the natives after SetUp.
    LoadStartupModule();
  }

  // The start-up module in the module tree under the image's start-up name,
  // its natives in group 0 of the native table, and the script-render flag
  // set so that the render-target hook runs.
  void LoadStartupModule() {
    // Start-up takes the script's name from the image, so the text there must be the name under
    // which the package is built below.
    image_.TextAt(kStartupScriptText, kStartupScript);
    // The scene-mode test writes to this same address to replace the first two natives; the two
    // must change together.
    const u32 array = 0x82600000;
    image_.WordAt(NativeGroupTable::EntryAddress(0), array);
    const u32 natives[] = {ImageBuilder::Bind(GuestEntry<&ScriptRecord<kBootBody>>),
                           ImageBuilder::Bind(GuestEntry<&ScriptRecord<kBootStep>>),
                           ImageBuilder::Bind(GuestEntry<&ScriptRecord<kFrameStartHookScript>>),
                           ImageBuilder::Bind(GuestEntry<&ScriptRecord<kRenderTargetHookScript>>),
                           ImageBuilder::Bind(GuestEntry<&ScriptRecord<kShadowPassHookScript>>),
                           ImageBuilder::Bind(GuestEntry<&ScriptRecord<kSceneHookScript>>)};
    for (u32 i = 0; i < std::size(natives); ++i) {
      // Native numbers in the script start at 1: `native 0, 1` reads the word at array + 4, and
      // the word at the array's start stays unused.
      image_.WordAt(array + 4 * (i + 1), natives[i]);
    }
    auto boot = orv::script_asm::Assemble(kBootSource);
    // A failed assertion leaves only this function, not SetUp. As it is SetUp's last call, nothing
    // more runs after it, and the framework skips the test's body.
    ASSERT_TRUE(boot.ok) << boot.error;
    const std::vector<u8> package =
        orv::tools::ScriptPackageFile({{NameId(kStartupScript), kStartupScript, boot.module.bytes}});
    // Registration takes a guest address and the vector dies with this function, so the package is
    // copied into guest memory. The block is not released here, as the registered module goes on
    // using it.
    const u32 block = AllocatorA().Allocate(static_cast<u32>(package.size()), 0);
    tol::memory::Write(block, package.data(), static_cast<u32>(package.size()));
    ASSERT_EQ(ScriptPackage::Register(block), 1u);
    ScriptRenderFlag() = 1;
  }

  // One widget as the only entry of the default canvas's list `index`.
  void PutWidgetOnDefaultCanvas(u32 index, u32 draw) {
    // The table ends with the draw slot. A call to a later slot of the widget would read past it,
    // so a new operation the canvas uses needs a longer table.
    std::vector<u32> slots(kUiDrawSlot / 4 + 1, ImageBuilder::Bind(GuestEntry<&Nothing>));
    slots[kUiDrawSlot / 4] = draw;
    // Just long enough to include the widget's canvas word.
    const u32 widget = image_.Object(image_.DispatchTable(slots), kWidgetCanvas + 4);
    // The list node lies inside the widget. It gets no neighbours, and the list names it as both
    // its ends with a count of 1.
    const u32 node = widget + kWidgetDrawNode;
    *Translate<UiLayoutListNode>(node) = UiLayoutListNode{widget, 0, 0};
    *Translate<UiLayoutList>(kDefaultCanvas + offsetof(UiCanvas, lists) + index * sizeof(UiLayoutList)) =
        UiLayoutList{node, node, 1};
  }
  // The hooks and the script pointer outlive the fixture object. A hook left set would run in the
  // next test's frames, and the pointer would lead to a destroyed Script.
  void TearDown() override {
    g_script = nullptr;
    g_upper_hook = nullptr;
    g_lower_hook = nullptr;
    g_logic_hook = nullptr;
    GuestTest::TearDown();
  }

  // A game-state variable of the given name holding an integer.
  void SetStateVariable(const char* name, u32 payload) {
    const u32 node = image_.Reserve(sizeof(StateVariableNode), 4);
    auto* v = Translate<StateVariableNode>(node);
    // Lookup goes by the name's hash; the text itself is not stored in the node.
    v->key = NameId(name);
    v->value.payload = payload;
    v->value.type = ScriptType::Int;
    // A variable that start-up reads has to be linked before Run or Init, since linking it later
    // would not change what start-up already decided.
    ASSERT_EQ(StateVariableTree::LinkNode(kStateVariableRootSlot, node), 1u);
  }

  // Runs the game for `frames` frames of `ms` milliseconds each.
  void RunFrames(u32 frames, u32 ms) {
    // Counts from a fresh script: after RunFrames(1, ms) another RunFrames(1, ms) would run no
    // frame, because one has already ended. The time given here is used only for frames beyond
    // elapsedPlan.
    script_.framesBeforeQuit = frames;
    script_.elapsedMs = ms;
    app_->Run();
  }

  Script script_;
  ImageBuilder image_;
  u32 app_address_ = 0;
  GameApp* app_ = nullptr;
};

TEST_F(GameAppTest, QuitBeforeTheFirstFrameStartsAndTearsDownWithoutAFrame) {
  ScopedCallLog log;
  // The first quit test compares 0 with 0 and answers 1, so Run goes from start-up straight to
  // shutdown.
  RunFrames(0, 16);
  EXPECT_EQ(script_.endedFrames, 0u);
  EXPECT_EQ(script_.stepFrames, 0u);
  // The filter also asks for EndFrame and the script's step, which the expected list lacks; their
  // absence shows that no frame ended and the script's loop was not resumed.
  const std::vector<std::string> order =
      log.Only({"FrameRenderer::CreateResources", "ShadowMap::Create", "GpuCreateSurface", kBootBody,
                "QuadRenderer::ReleaseResources", "ObjectLists::DestroyAll", "NodeLayers::DestroyAll",
                "SystemServices::EndFrame", kBootStep});
  EXPECT_EQ(std::string(Translate<const char>(ShaderSetNameAddress())), kStartupShaderName)
      << "the start-up shader set is made current first";
  const u32 default_view = RenderView::Find(RenderView::kDefaultIdentifier);
  EXPECT_NE(default_view, 0u) << "start-up made the default view";
  EXPECT_EQ(CurrentRenderView(), default_view);
  EXPECT_EQ(CameraDataView().value(), default_view);
  // The seven surfaces are 1 + 2 + 2 + 2 in the order the message gives. Of the five list
  // teardowns the first belongs to the game's lists, and the four after NodeLayers::DestroyAll to
  // the layers.
  EXPECT_EQ(order, (std::vector<std::string>{
                       "GpuCreateSurface", "FrameRenderer::CreateResources", "GpuCreateSurface", "GpuCreateSurface",
                       "ShadowMap::Create", "GpuCreateSurface", "GpuCreateSurface", "GpuCreateSurface",
                       "GpuCreateSurface", kBootBody, "QuadRenderer::ReleaseResources", "ObjectLists::DestroyAll",
                       "NodeLayers::DestroyAll", "ObjectLists::DestroyAll", "ObjectLists::DestroyAll",
                       "ObjectLists::DestroyAll", "ObjectLists::DestroyAll"}))
      << "the cube maps' surface; the capture target's two; the shadow map's and the cube target's two surfaces each; "
         "the game's lists, then the four layers";
  EXPECT_EQ(DefaultCamera().base.viewDirty, 0) << "the default camera's view was rebuilt";
  const ScriptInstanceSlot& boot = *ScriptInstancePool::Slot(0);
  EXPECT_EQ(boot.key, NameId(kStartupScript)) << "the start-up module ran in the first slot";
  EXPECT_EQ(boot.spawnParameter, 20u);
  EXPECT_EQ(boot.spawnFlag, 1);
  EXPECT_EQ(boot.vm.base.module, 0u) << "shutdown unbound it";
  EXPECT_EQ(app_->gameState, 0u);
  EXPECT_EQ(app_->onlineRequests, 0u);
  EXPECT_EQ(GetGameClock().elapsed, 0u) << "no step ran the game state";
  EXPECT_EQ(FileSystemInstance(), 0u) << "the file layer is destroyed last";
}

TEST_F(GameAppTest, StartUpConstructsTheOnlineServicesSingletonOnceAndShutdownDestroysIt) {
  script_.framesBeforeQuit = 1;
  // Init and Shutdown are called separately because the object exists only between them; after a
  // whole Run there would be nothing left to look at.
  app_->Init();
  const u32 services = app_->onlineRequests;
  ASSERT_NE(services, 0u);
  EXPECT_EQ(GameOnlineServicesInstance().value(), services) << "one object, published by its construction";
  // An object's first word is its class table, so this shows which class was constructed.
  EXPECT_EQ(Load<u32>(services), GameOnlineServices::kClassTableAddress);
  EXPECT_EQ(Translate<GameOnlineServices>(services)->active, 1u);
  app_->Shutdown();
  // Both words must be cleared: the published instance and the app's own copy of the address.
  EXPECT_EQ(GameOnlineServicesInstance().value(), 0u);
  EXPECT_EQ(app_->onlineRequests, 0u);
}

// The values are read after Run has returned, so shutdown has already happened. The test therefore
// also relies on shutdown leaving the timing, layout and option records in place.
TEST_F(GameAppTest, StartUpInstallsTheMainViewTimingOptionsAndLayout) {
  RunFrames(0, 0);
  EXPECT_EQ(ViewCount(), 1u);
  EXPECT_EQ(ViewCamera(0), DefaultCamera().address());
  EXPECT_FLOAT_EQ(DefaultCamera().base.aspectRatio, 16.0f / 9.0f) << "the default record's aspect";
  EXPECT_EQ(DefaultCamera().base.projectionDirty, 1);
  const FrameStep& timing = GetFrameStep();
  EXPECT_EQ(timing.stepsPerSecond, 60u);
  EXPECT_EQ(timing.stateRate, 60u);
  EXPECT_FLOAT_EQ(timing.frameValue, kNominalStepTime);
  EXPECT_FLOAT_EQ(timing.reciprocalScales[0], 1.0f / 60.0f);
  EXPECT_EQ(timing.stateRateLimit, 1) << "no game-state variable clears the switch";
  EXPECT_EQ(SingleViewLayoutFlag(), 1);
  EXPECT_EQ(ViewLayoutTable(), SingleViewLayoutRecord());
  EXPECT_EQ(StartupOptionByte(), 1) << "the option variable does not exist";
  const Options& options = GetOptionBlock();
  // Level 8 with the image's scale of 0.125 gives 1.0, the value expected for both the gamma and
  // the main gain.
  EXPECT_EQ(options.levels[2], 8);
  EXPECT_FLOAT_EQ(script_.gamma, 8 * kLevelScale) << "level 4 times the level scale";
  EXPECT_FLOAT_EQ(GetStateHandles().mainGain, 8 * kLevelScale);
  // A Mersenne Twister has 624 state words, and an index of 624 means the first draw will refill
  // them: the generator has been seeded and nothing has been drawn since.
  EXPECT_EQ(RandomState{GameRandom()}.index, 624u) << "seeded at start-up";
}

TEST_F(GameAppTest, FixedStepsPerFrameAreCappedAt180OrAt4WhenTheSwitchIsCleared) {
  // A one-second stall: 60 steps are due; a ten-second one: 600.
  RunFrames(1, 1000);
  EXPECT_EQ(script_.stepFrames, 60u);
  EXPECT_EQ(GetGameClock().elapsed, 60u) << "the game-state step runs at every fixed step";
  // A fresh Script sets endedFrames back to 0. Without it the next run would quit before its first
  // frame.
  script_ = Script{};
  // The game clock is global and keeps counting from run to run.
  GetGameClock().elapsed = 0;
  RunFrames(1, 10000);
  // At 60 steps a second 10,000 ms ask for 600 steps; the cap of 180 is three seconds' worth,
  // which leaves 420 undone.
  EXPECT_EQ(script_.stepFrames, 180u) << "three seconds of steps while the limit byte is set";
  EXPECT_EQ(GetGameClock().elapsed, 180u);
  EXPECT_LT(GetFrameStep().timeAccumulator, 1.0f) << "the 420 cut steps are dropped, not carried";

  script_ = Script{};
  // Linked before the run, because the switch gets its value during start-up. The two runs above
  // had no such variable and kept it at 1.
  SetStateVariable(kCatchUpVariable, 1);
  RunFrames(1, 10000);
  EXPECT_EQ(GetFrameStep().stateRateLimit, 0) << "the game-state variable clears the switch";
  EXPECT_EQ(script_.stepFrames, 4u);
}

TEST_F(GameAppTest, FramesRunTheStepsTheirTimeAddsUpTo) {
  // 10 ms is below one step of 16.7 ms; 20 ms carried makes one with 3.3
  // left; 43.3 ms makes two with 10 left.
  script_.elapsedPlan = {10, 10, 40};
  // The 0 is not used here: the plan covers the three frames.
  RunFrames(3, 0);
  EXPECT_EQ(script_.stepsAtEnd, (std::vector<u32>{0, 1, 3}));
  // The frames bring 60 ms in all and three steps use up 50, so 10 ms stay for the next frame.
  EXPECT_NEAR(GetFrameStep().timeAccumulator, 60.0f - 3 * (1000.0f / 60.0f), 1e-4f);
  // Three frames and three steps happen to agree here. The counter follows the steps, as the tests
  // with several steps in one frame show.
  EXPECT_EQ(GetFrameCounters().frameCounter, 3u);
  EXPECT_EQ(GetFrameCounters().activeFrameCounter, 3u);
}

TEST_F(GameAppTest, AFrameOfNStepsShowsTheLastStepOnlyInItsLastStep) {
  const u32 lists[] = {kDebugWorldTriangles, kDebugWorldLines, kDebugScreenTriangles, kDebugScreenLines};
  for (u32 list : lists) {
    // Each list keeps one count for each slot, slot 1's at +4. The 7 makes the emptying visible; a
    // count that was 0 from the start would prove nothing.
    Store<u32>(list + 4, 7);
  }
  Store<u32>(kDebugShapeCount + 4, 7);
  RunFrames(1, 50);  // three steps of 16.67 ms
  for (u32 list : lists) {
    EXPECT_EQ(Load<u32>(list + 4), 0u) << "the step empties slot 1 of list " << std::hex << list;
  }
  EXPECT_EQ(Load<u32>(kDebugShapeCount + 4), 0u) << "and slot 1's shapes";
  EXPECT_EQ(Load<u32>(kDebugCurrentSlot), 0u) << "slot 0 is current again after the step";
  // One entry for each step, taken while it ran: the flag is raised only for the third of the
  // three.
  EXPECT_EQ(script_.lastStepSeen, (std::vector<u8>{0, 0, 1}));
  EXPECT_EQ(script_.managerSteps, (std::vector<u32>{0, 1, 2})) << "the manager is told the step index";
  EXPECT_EQ(app_->lastStepOfFrame, 1);
  EXPECT_EQ(GetFrameCounters().frameCounter, 3u);
}

TEST_F(GameAppTest, AFrameWithNoStepOrNoFrameDueStillRendersAndRunsTheSoundStep) {
  // The sound step's crossfade gives the master-level object its level
  // once a frame: the object's calls show that the step ran.
  playable_test::PlayableObjects objects(image_);
  objects.Install();
  const u32 master = objects.Add(kMasterObjectId, playable_test::kSingleType);
  // Two ways to a frame without a step: due with 5 ms, which is less than the 16.67 ms of a step,
  // and not due at all. Both must behave alike.
  for (bool due : {true, false}) {
    script_ = Script{};
    script_.frameDue = due;
    // Empties the calls recorded for the previous case, so that the count of one below belongs to
    // this frame alone.
    objects.calls().clear();
    ScopedCallLog log;
    // A consumed cache file is released by the frame's end.
    ShaderCacheState().pixelSetLoaded = 1;
    RunFrames(1, 5);
    EXPECT_EQ(script_.stepFrames, 0u);
    // With no step run the flag still reads 1, so code that asks for the last step's state while
    // drawing is not held back.
    EXPECT_EQ(app_->lastStepOfFrame, 1);
    const auto calls = log.Only({"BeginFrameRender", "EndFrameRender", "SystemServices::EndFrame"});
    EXPECT_EQ(calls, (std::vector<std::string>{"BeginFrameRender", "EndFrameRender", "SystemServices::EndFrame"}))
        << (due ? "no step due" : "no frame due");
    const auto levels = objects.CallsTo(framework_slot::kSetAttenuation);
    // Exactly one: the sound step goes with the frame, not with the fixed steps, which number zero
    // here.
    ASSERT_EQ(levels.size(), 1u) << (due ? "no step due" : "no frame due") << ": one sound step";
    EXPECT_EQ(levels[0].object, master);
    EXPECT_EQ(ShaderCacheState().pixelSetLoaded, 0) << "the frame released the consumed file";
  }
}

TEST_F(GameAppTest, PauseFlagsHoldTheSimulationAndPauseFlagsAOrCAlsoHoldTheScripts) {
  struct Row {
    const char* name;
    PauseFlags flags;
    bool scripts;
    bool simulation;
  };
  const Row rows[] = {
      {"none", {0, 0, 0}, true, true},
      {"B alone", {0, 1, 0}, true, false},
      {"A", {1, 0, 0}, false, false},
      {"C", {0, 0, 1}, false, false},
  };
  for (const Row& row : rows) {
    script_ = Script{};
    // The three values are in the order A, B, C. They are set before the run and start-up leaves
    // them alone.
    FramePauseFlags() = row.flags;
    // The counters are global and would carry the previous row's steps into this one.
    GetFrameCounters().frameCounter = 0;
    GetFrameCounters().activeFrameCounter = 0;
    UiFrameCounter().get() = 0;
    GetGameClock().elapsed = 0;
    ScopedCallLog log;
    // 34 ms hold two steps of 16.67 ms with 0.67 ms left over, enough to tell once a step from
    // once a frame.
    RunFrames(1, 34);  // two steps
    const auto calls = log.Only({kBootStep});
    // Only resumes of the loop are counted, as the script's body enters a different name during
    // start-up.
    const size_t updates = std::count(calls.begin(), calls.end(), kBootStep);
    // The game-state step counts its frames on the game clock.
    const u32 steps = GetGameClock().elapsed;
    EXPECT_EQ(updates, row.scripts ? 2u : 0u) << row.name;
    EXPECT_EQ(UiFrameCounter().get().value(), row.scripts ? 2u : 0u) << row.name << ": the UI updates with the scripts";
    EXPECT_EQ(steps, row.simulation ? 2u : 0u) << row.name;
    // This counter rises with each step even when paused; only the active counter below stops with
    // the simulation.
    EXPECT_EQ(GetFrameCounters().frameCounter, 2u) << row.name;
    EXPECT_EQ(GetFrameCounters().activeFrameCounter, row.simulation ? 2u : 0u) << row.name;
    // The flags are global, so the last row's pause would otherwise reach past this test.
    FramePauseFlags() = PauseFlags{};
  }
}

// The full path's order for a frame with the main view's camera.
const std::vector<std::string> kFullPathNames = {"RenderSettings::BeginFrame",
                                                 kRenderTargetHookScript,
                                                 "FrameRenderer::PrepareTargets",
                                                 "BeginFrameRender",
                                                 "BeginSceneRender",
                                                 "GpuSetRenderFlagsHigh",
                                                 "GpuSetRenderFlagsLow",
                                                 "GpuSetShaderRegisterSplit",
                                                 "GpuSetTwoSidedStencilEnable",
                                                 "RenderShadowMapPass",
                                                 "GpuSetViewport",
                                                 "GpuClear",
                                                 "UiWidget::Draw(upper)",
                                                 "GpuSetDeviceFlagBit0",
                                                 "DrawTextureFullScreen 0",
                                                 "BindShadowMapTexture",
                                                 kSceneHookScript,
                                                 "NodeLayers::DrawAll",
                                                 "GpuSetStencilEnable",
                                                 "GpuSetDepthFunc",
                                                 "DebugDraw::Render",
                                                 "FrameRenderer::PostScenePass",
                                                 "EndSceneRender",
                                                 "FrameRenderer::FinalPass",
                                                 "BeginOverlayRender",
                                                 "UiWidget::Draw(lower)",
                                                 "EndOverlayRender",
                                                 "EndFrameRender",
                                                 "ObjectLists::DrawAll",
                                                 "ObjectLists::DrawAll",
                                                 "FrameRenderer::MidScenePass"};

// kFullPathNames is a filter: it picks names out of the log, and its own order has no effect on
// the result. A name in it that the expected list lacks is thereby required to be absent, as
// FrameRenderer::MidScenePass is on this path.
TEST_F(GameAppTest, TheFullRenderPathDrawsEachViewWithACameraInOrder) {
  ScopedCallLog log;
  // With 0 ms no step is due, so what the log holds is start-up, one rendering and shutdown.
  RunFrames(1, 0);
  // Start-up prepares the targets once; the frame's preparation builds view 0's
  // family (the eighth target begun once), and the capture and scene targets
  // are begun for real.
  EXPECT_EQ(log.Only(kFullPathNames),
            (std::vector<std::string>{
                "FrameRenderer::PrepareTargets", "RenderSettings::BeginFrame", kRenderTargetHookScript,
                "FrameRenderer::PrepareTargets", "GpuSetViewport", "GpuClear", "BeginFrameRender", "BeginSceneRender",
                "GpuSetRenderFlagsHigh", "GpuSetRenderFlagsLow", "GpuSetShaderRegisterSplit",
                "GpuSetTwoSidedStencilEnable", "GpuSetStencilEnable",
                "GpuSetViewport",  // the shadow map: four slices on the first frame
                "GpuSetDepthFunc", "GpuClear", "GpuSetDepthFunc", "GpuClear", "GpuSetDepthFunc", "GpuClear",
                "GpuSetDepthFunc", "GpuClear", "GpuSetViewport", "GpuSetViewport", "GpuClear", "GpuClear",
                "UiWidget::Draw(upper)", "GpuSetViewport", "GpuClear", "GpuSetViewport", "GpuClear",
                "GpuSetDeviceFlagBit0", "DrawTextureFullScreen 0", "GpuSetViewport", "GpuSetDeviceFlagBit0",
                "BindShadowMapTexture", kSceneHookScript, "NodeLayers::DrawAll", "ObjectLists::DrawAll",
                "GpuSetStencilEnable", "GpuSetDepthFunc", "GpuSetDepthFunc", "GpuSetDepthFunc", "GpuSetDepthFunc",
                "DebugDraw::Render", "FrameRenderer::PostScenePass", "GpuSetDeviceFlagBit0",
                // the scene depth restored into half A, then B
                "GpuSetDepthFunc", "GpuSetRenderFlagsHigh", "GpuSetRenderFlagsLow", "GpuSetRenderFlagsLow",
                "GpuSetDepthFunc", "GpuSetRenderFlagsHigh", "GpuSetRenderFlagsLow", "GpuSetDepthFunc", "GpuSetViewport",
                "GpuClear", "GpuSetDepthFunc", "GpuSetRenderFlagsHigh", "GpuSetRenderFlagsLow", "GpuSetRenderFlagsLow",
                "GpuSetDepthFunc", "GpuSetRenderFlagsHigh", "GpuSetRenderFlagsLow", "GpuSetDepthFunc", "GpuSetViewport",
                "GpuClear", "GpuSetViewport", "GpuClear", "GpuSetViewport", "GpuClear", "GpuSetDeviceFlagBit0",
                "EndSceneRender", "FrameRenderer::FinalPass", "GpuSetShaderRegisterSplit", "GpuSetDeviceFlagBit0",
                "GpuSetShaderRegisterSplit", "GpuSetDeviceFlagBit0", "BeginOverlayRender", "UiWidget::Draw(lower)",
                "EndOverlayRender", "EndFrameRender"}));
  // The full path leaves 1 here and the reduced path 0, so the marker tells afterwards which of
  // them drew the frame.
  EXPECT_EQ(FullRenderMarker(), 1);
  EXPECT_EQ(RenderContextChain(), 0u) << "the render list is empty outside a view pass";
  EXPECT_EQ(RenderSettingsValues().shadowBlock, BindShadowMapTexture());
}

TEST_F(GameAppTest, WithTwoViewsEachBeginsTheMainTargetAndCompositesItInItsPreScenePass) {
  app_->Init();
  // Set after Init because start-up installs a single view and would overwrite it. The second view
  // borrows the first one's camera and rectangle, so both take the same path.
  ViewCount() = 2;
  ViewCamera(1) = ViewCamera(0);
  ViewRect(1) = ViewRect(0);
  // Opened after Init, so the clears made by start-up do not enter the sequence.
  ScopedCallLog log;
  app_->RenderFrame();
  // Ten clears come before the first view's composite and seven before the second's. The first
  // pass clears four shadow slices because nothing has been drawn into them yet. The number after
  // DrawTextureFullScreen differs between the two views, which keeps their parts of the sequence
  // apart.
  EXPECT_EQ(log.Only({"GpuClear", "GpuSetDeviceFlagBit0", "DrawTextureFullScreen 0", "DrawTextureFullScreen 1",
                      "FrameRenderer::PostScenePass"}),
            (std::vector<std::string>{"GpuClear",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuSetDeviceFlagBit0",
                                      "DrawTextureFullScreen 0",
                                      "GpuSetDeviceFlagBit0",
                                      "FrameRenderer::PostScenePass",
                                      "GpuSetDeviceFlagBit0",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuSetDeviceFlagBit0",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuSetDeviceFlagBit0",
                                      "DrawTextureFullScreen 1",
                                      "GpuSetDeviceFlagBit0",
                                      "FrameRenderer::PostScenePass",
                                      "GpuSetDeviceFlagBit0",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuClear",
                                      "GpuSetDeviceFlagBit0",
                                      "GpuSetDeviceFlagBit0",
                                      "GpuSetDeviceFlagBit0"}))
      << "each view clears its shadow slices (all four the first time) and begins the main target again (its own "
         "clear and the set's), whose picture its pre-scene pass composites into the view's scene target (begun and "
         "cleared); its post-scene pass begins and clears its four smaller sets, and the final pass turns the device "
         "flag on and off";
  EXPECT_EQ(FrameRenderer::CaptureValid(), 0) << "nothing pending after the last view";
  // Back to one view before shutdown, as start-up had left it.
  ViewCount() = 1;
  app_->Shutdown();
}

TEST_F(GameAppTest, WithoutACameraTheFullPathDrawsOnlyTheFrameWideTail) {
  ScopedCallLog log;
  script_.framesBeforeQuit = 1;
  app_->Init();
  // Start-up installs a camera for view 0, so it can be removed only after Init.
  ViewCamera(0) = 0;
  app_->RenderFrame();
  // The shadow pass, the upper widget and the layers are asked for only to show that they are
  // absent; the expected list is what runs once for the frame whatever the views hold.
  EXPECT_EQ(log.Only({"RenderShadowMapPass", "UiWidget::Draw(upper)", "NodeLayers::DrawAll", "EndSceneRender",
                      "FrameRenderer::FinalPass", "UiWidget::Draw(lower)", "EndFrameRender"}),
            (std::vector<std::string>{"EndSceneRender", "FrameRenderer::FinalPass", "UiWidget::Draw(lower)",
                                      "EndFrameRender"}));
  app_->Shutdown();
}

TEST_F(GameAppTest, TheCanvasSuppressionByteStopsBothDefaultCanvasListsInBothPaths) {
  Store<u8>(kCanvasSuppression, 1);
  for (u8 reduced : {0, 1}) {
    script_ = Script{};
    // 0 takes the full path and 1 the reduced one. The flag is set before the run and start-up
    // does not change it.
    ReducedRenderFlag() = reduced;
    ScopedCallLog log;
    RunFrames(1, 0);
    EXPECT_TRUE(log.Only({"UiWidget::Draw(lower)", "UiWidget::Draw(upper)"}).empty()) << "reduced " << int{reduced};
    // Shows that a frame was rendered; otherwise the empty widget list above would pass without
    // any drawing.
    EXPECT_FALSE(log.Only({"EndFrameRender"}).empty());
  }
  ReducedRenderFlag() = 0;
  Store<u8>(kCanvasSuppression, 0);
}

TEST_F(GameAppTest, TheViewPassClearsTheCurrentLayoutAndTheQueuesBinding) {
  app_->Init();
  // Both words start with values other than the expected ones, so the pass itself must have
  // written them.
  GetUiGlobalBlock().currentLayout = 0x1234;
  OverlayStateWord() = 0;
  app_->RenderFrame();
  EXPECT_EQ(GetUiGlobalBlock().currentLayout.value(), 0u);
  EXPECT_EQ(OverlayStateWord().value(), 0xFFFFFFFFu) << "nothing bound for the draw queue";
  app_->Shutdown();
}

TEST_F(GameAppTest, TheViewLayoutOptionCountsAsSetWhenItsValueConvertsToANonZeroInteger) {
  struct Row {
    const char* name;
    s32 type;
    u32 payload;
    bool keeps_layout;
  };
  // A text value's payload is the guest address of its characters, so both texts are placed in
  // guest memory first.
  const u32 seven = image_.Text("7");
  const u32 zero = image_.Text("0");
  // The conversion cuts towards zero: 0.25 becomes 0 and counts as not set, -2.5 becomes -2 and
  // counts as set, and 3.0e10, beyond a 32-bit integer, becomes the nearest limit, which is not 0.
  const Row rows[] = {
      {"int 0", ScriptType::Int, 0, false},
      {"int 5", ScriptType::Int, 5, true},
      {"float 0.25 truncates to 0", ScriptType::Float, std::bit_cast<u32>(0.25f), false},
      {"float -2.5", ScriptType::Float, std::bit_cast<u32>(-2.5f), true},
      {"float past the integers saturates", ScriptType::Float, std::bit_cast<u32>(3.0e10f), true},
      {"text \"7\"", ScriptType::StaticString, seven, true},
      {"text \"0\"", ScriptType::StaticString, zero, false},
      {"nil", ScriptType::Nil, 0, false},
  };
  const u32 value = image_.Reserve(sizeof(ScriptValue), 8);
  for (const Row& row : rows) {
    auto* v = Translate<ScriptValue>(value);
    v->payload = row.payload;
    v->type = row.type;
    ViewLayoutScriptOption() = value;
    // Cleared for each row, so that a 1 afterwards can come only from this call installing the
    // single-view layout.
    SingleViewLayoutFlag() = 0;
    InstallDefaultViewLayout();
    EXPECT_EQ(SingleViewLayoutFlag(), row.keeps_layout ? 0 : 1) << row.name;
  }
  // The option holds the address of a value; 0 stands for no option.
  ViewLayoutScriptOption() = 0;
}

TEST_F(GameAppTest, TheReducedPathDrawsViewZeroTwoLayersDirectlyAndTheTail) {
  ReducedRenderFlag() = 1;
  // Layer 1 must not be bound to the user interface, or this path would leave it out.
  NodeLayers::View(1).bound = 0;
  ScopedCallLog log;
  RunFrames(1, 0);
  // Compared with the full path, the render-target hook runs after BeginSceneRender instead of
  // before the frame's target preparation, the upper widget and the full-screen composite are
  // missing, and two object lists are drawn one by one around MidScenePass without
  // NodeLayers::DrawAll.
  EXPECT_EQ(
      log.Only(kFullPathNames),
      (std::vector<std::string>{
          "FrameRenderer::PrepareTargets", "RenderSettings::BeginFrame", "FrameRenderer::PrepareTargets",
          "GpuSetViewport", "GpuClear", "BeginFrameRender", "BeginSceneRender", kRenderTargetHookScript,
          "GpuSetShaderRegisterSplit",
          "GpuSetViewport",  // the shadow map: four slices on the first frame
          "GpuSetDepthFunc", "GpuClear", "GpuSetDepthFunc", "GpuClear", "GpuSetDepthFunc", "GpuClear",
          "GpuSetDepthFunc", "GpuClear", "GpuSetViewport", "GpuSetViewport", "GpuClear", "GpuSetDeviceFlagBit0",
          "GpuSetDeviceFlagBit0", "BindShadowMapTexture", kSceneHookScript, "ObjectLists::DrawAll", "GpuSetDepthFunc",
          "GpuSetDepthFunc", "GpuSetDepthFunc", "GpuSetDepthFunc", "FrameRenderer::MidScenePass",
          "ObjectLists::DrawAll", "GpuSetDepthFunc", "GpuSetDepthFunc", "GpuSetDepthFunc", "GpuSetDepthFunc",
          "DebugDraw::Render", "FrameRenderer::PostScenePass", "GpuSetDeviceFlagBit0",
          // the scene depth restored into half A, then B
          "GpuSetDepthFunc", "GpuSetRenderFlagsHigh", "GpuSetRenderFlagsLow", "GpuSetRenderFlagsLow", "GpuSetDepthFunc",
          "GpuSetRenderFlagsHigh", "GpuSetRenderFlagsLow", "GpuSetDepthFunc", "GpuSetViewport", "GpuClear",
          "GpuSetDepthFunc", "GpuSetRenderFlagsHigh", "GpuSetRenderFlagsLow", "GpuSetRenderFlagsLow", "GpuSetDepthFunc",
          "GpuSetRenderFlagsHigh", "GpuSetRenderFlagsLow", "GpuSetDepthFunc", "GpuSetViewport", "GpuClear",
          "GpuSetViewport", "GpuClear", "GpuSetViewport", "GpuClear", "GpuSetDeviceFlagBit0", "EndSceneRender",
          "FrameRenderer::FinalPass", "GpuSetShaderRegisterSplit", "GpuSetDeviceFlagBit0", "GpuSetShaderRegisterSplit",
          "GpuSetDeviceFlagBit0", "BeginOverlayRender", "UiWidget::Draw(lower)", "EndOverlayRender",
          "EndFrameRender"}));
  EXPECT_EQ(FullRenderMarker(), 0);
  ReducedRenderFlag() = 0;
}

TEST_F(GameAppTest, TheReducedPathSkipsALayerBoundToTheUi) {
  ReducedRenderFlag() = 1;
  // Binds one of the two layers in turn, and the one left shows its place in the order. With layer
  // 0 bound, layer 1 is drawn before MidScenePass; with layer 1 bound, layer 0 is drawn after it.
  // The reduced path thus draws layer 1 first.
  for (u32 bound : {0u, 1u}) {
    script_ = Script{};
    NodeLayers::View(0).bound = 0;
    NodeLayers::View(1).bound = 0;
    NodeLayers::View(bound).bound = 1;
    ScopedCallLog log;
    RunFrames(1, 0);
    const std::vector<std::string> expected =
        bound == 1 ? std::vector<std::string>{"FrameRenderer::MidScenePass", "ObjectLists::DrawAll"}
                   : std::vector<std::string>{"ObjectLists::DrawAll", "FrameRenderer::MidScenePass"};
    EXPECT_EQ(log.Only({"ObjectLists::DrawAll", "FrameRenderer::MidScenePass"}), expected) << "layer " << bound;
  }
  // The bindings and the path flag are global and survive the app's shutdown.
  NodeLayers::View(0).bound = 0;
  NodeLayers::View(1).bound = 0;
  ReducedRenderFlag() = 0;
}

// A global because the item callback is a plain function with no way to reach the test.
u32 g_items_drawn = 0;
void CountItem(u32) { ++g_items_drawn; }

TEST_F(GameAppTest, SelectActiveCameraDrawsTheSecondPoolOnlyWhenAskedAndEmptiesBoth) {
  app_->Init();
  // The bin exists only once Init has run, so it cannot be looked up earlier.
  auto& pair = *Translate<MainRenderBin>(MainRenderBinPointer());
  // The callback is called from guest code, so the host function is registered to get a guest
  // address, which goes into the first word of the record.
  const u32 callback = image_.Words({tol::runtime::RegisterHostFunction(GuestEntry<&CountItem>, 0, "CountItem"), 1, 7});
  // Three items go into each pool: six drawn would mean both pools, three just one.
  for (u32 offset : {offsetof(MainRenderBin, first), offsetof(MainRenderBin, second)}) {
    for (u32 i = 0; i < 3; ++i) RenderItemPool::Add(MainRenderBinPointer() + offset, callback, 0);
  }
  g_items_drawn = 0;
  ASSERT_EQ(pair.first.used, 3u);
  ASSERT_EQ(pair.second.used, 3u);
  const u32 first_capacity = pair.first.capacity, second_capacity = pair.second.capacity;
  ScopedCallLog log;
  // The argument 0 does not ask for the second pool. Its items are still dropped undrawn, as the
  // loop below checks both pools.
  SelectActiveCamera(0);
  EXPECT_EQ(g_items_drawn, 3u) << "one pool's items";
  for (RenderItemPool* pool : {&pair.first, &pair.second}) {
    EXPECT_EQ(pool->head, 0u);
    EXPECT_EQ(pool->used, 0u);
  }
  EXPECT_EQ(pair.first.capacity, first_capacity) << "the item arrays stay";
  EXPECT_EQ(pair.second.capacity, second_capacity);
  app_->Shutdown();
}

TEST_F(GameAppTest, SeedingTakesTheFixedVariableElseTheClockPlusAConstant) {
  script_.milliseconds = 777;
  SeedGameRandom();
  // The standard generator with the seed 777 + 0x01234567 = 19089520. An equal first draw shows
  // both the seed and that the game's generator follows the same algorithm.
  std::mt19937 from_clock(777u + 0x01234567u);
  EXPECT_EQ(RandomNext(), from_clock());

  // The clock still answers 777, so a different result can come only from the variable taking
  // precedence.
  SetStateVariable(kSeedVariable, 5489);
  SeedGameRandom();
  // The well-known first output of the 32-bit Mersenne Twister for its default seed, 5489.
  EXPECT_EQ(RandomNext(), 3499211612u) << "the variable's payload is the seed";
}

TEST_F(GameAppTest, TheSoundCountdownEndsInTheFrameWithAtMostItsTicksLeftAndUndoesThePreset) {
  // The temporary setting is the registry's entry preset: the countdown it
  // starts undoes the same four state fields when it runs out.
  playable_test::PlayableObjects objects(image_);
  objects.Install();
  const u32 entry = objects.AddSlotEntry(kTemporarySoundObject);
  // Fills the twelve bytes from the first stamp on, so each field the preset or its undoing writes
  // stands out from what was there.
  std::memset(Translate<u8>(entry + EntryStateFields::kStampA), 0x77, 12);
  // The preset is not a method of the app. It finds the countdown through this word, so the app
  // has to be published first.
  GameAppInstance() = app_address_;
  ObjectRegistry::PresetEntryState(kTemporarySoundObject);
  ASSERT_EQ(app_->soundCountdown, 3500u);
  ASSERT_EQ(Load<u16>(entry + EntryStateFields::kStampB), 15u);
  // 218 frames of 16 ms take 3,488 from the countdown's 3,500 and leave 12, less than one frame's
  // ticks.
  RunFrames(218, 16);
  EXPECT_EQ(app_->soundCountdown, 12u);
  EXPECT_EQ(Load<u32>(entry + EntryStateFields::kValue), 3500u) << "still set while the countdown runs";
  script_.endedFrames = 0;
  script_.framesBeforeQuit = 1;
  // One more pass of the actions, called directly. Its 16 ticks exceed the 12 left, and the
  // countdown stops at 0 instead of wrapping round below it.
  app_->RunActions();
  EXPECT_EQ(app_->soundCountdown, 0u);
  EXPECT_EQ(Load<u16>(entry + EntryStateFields::kStampA), 20u);
  EXPECT_EQ(Load<u16>(entry + EntryStateFields::kStampB), 20u);
  // The undoing does not bring back the bytes from before the preset; it writes 20 into both
  // stamps and 0 into the value and the word.
  EXPECT_EQ(Load<u32>(entry + EntryStateFields::kValue), 0u);
  EXPECT_EQ(Load<u32>(entry + EntryStateFields::kWord), 0u);
  EXPECT_EQ(FrameTicks(0.0f, 1000.0f), 0u);
  EXPECT_EQ(FrameTicks(0.016f, 1000.0f), 16u);
  // The largest signed 64-bit integer has its low 32 bits set, and those are what remains in the
  // 32-bit result.
  EXPECT_EQ(FrameTicks(std::nanf(""), 1.0f), 0xFFFFFFFFu) << "not a number gives the largest 64-bit integer";
}

TEST_F(GameAppTest, TheListenerFollowsTheMainCameraAsAnOrthonormalPair) {
  // The pose reaches the service's listener: the third vector the step
  // passes is its front, the fourth its top.
  const u32 service = image_.Reserve(sizeof(SoundService));
  ServiceObject::Construct(service);
  // The sound service's class, without its engine.
  Store<u32>(service, SoundServiceClassTable());
  // Published by hand: without this word the step would have no service to give the pose to.
  SoundServiceInstance() = service;
  const ServiceObject& s = *Translate<ServiceObject>(service);
  Camera& camera = DefaultCamera();
  ViewCamera(0) = camera.address();
  camera.base.eye[0] = 1.0f;
  camera.base.eye[1] = 2.0f;
  camera.base.eye[2] = 3.0f;
  // A view of zeros (the constructed camera's is rebuilt first) gives the
  // listener its default pair.
  for (auto& row : camera.base.view) {
    for (auto& v : row) v = 0.0f;
  }
  // A dirty view would be rebuilt from the camera's vectors before use, and the zeros written
  // above would be lost.
  camera.base.viewDirty = 0;
  app_->RunActions();
  EXPECT_EQ((std::vector<f32>{s.listenerUp[0], s.listenerUp[1], s.listenerUp[2]}),
            (std::vector<f32>{kSoundZero, kSoundUnit, kSoundZero}));
  EXPECT_EQ((std::vector<f32>{s.listenerFront[0], s.listenerFront[1], s.listenerFront[2]}),
            (std::vector<f32>{kSoundUnit, kSoundZero, kSoundZero}));
  EXPECT_EQ(f32{s.listenerPosition[2]}, 3.0f);

  // View rows whose third components point along -z and whose second ones
  // are a tilted up column.
  const f32 rows[3][4] = {{1, 0.3f, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  for (u32 r = 0; r < 3; ++r) {
    for (u32 c = 0; c < 4; ++c) {
      camera.base.view[r][c] = rows[r][c];
    }
  }
  app_->RunActions();
  const f32 f[3] = {s.listenerUp[0], s.listenerUp[1], s.listenerUp[2]};
  const f32 t[3] = {s.listenerFront[0], s.listenerFront[1], s.listenerFront[2]};
  EXPECT_NEAR(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 1.0f, 1e-5f);
  EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1.0f, 1e-5f);
  EXPECT_NEAR(f[0] * t[0] + f[1] * t[1] + f[2] * t[2], 0.0f, 1e-5f) << "front is perpendicular to top";
  EXPECT_NEAR(t[0], 0.3f / std::sqrt(1.09f), 1e-5f) << "top is the normalised up column";
  EXPECT_NEAR(f[2], -1.0f, 1e-5f) << "front keeps the view direction";
  // The service lies in this test's image, so its address must not stay published.
  SoundServiceInstance() = 0;
}

TEST_F(GameAppTest, TheResetSequenceCompletesOnItsNinthCallAndWaitsForTheQueue) {
  SoundResetState() = 0;
  // A colour other than 0, to show that the sequence clears it.
  ClearColour() = 0x00FF00FF;
  std::vector<u32> answers;
  for (int i = 0; i < 9; ++i) {
    // The state moves on by at most one stage in a call, so eight answers of 0 come before the 1.
    answers.push_back(RunSoundResetSequenceStep());
  }
  EXPECT_EQ(answers, (std::vector<u32>{0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(ClearColour(), 0u);
  EXPECT_EQ(RunSoundResetSequenceStep(), 1u) << "it stays complete";

  // A queue that never drains holds the sequence at stage 5.
  const u32 queue = CommandQueue::Construct(image_.Reserve(sizeof(CommandQueueRecord), 4));
  // With the write index at 3 and the read index still behind it the queue counts as holding
  // commands, and nothing in this test takes them out.
  Translate<CommandQueueRecord>(queue)->writeIndex = 3;
  CommandQueue::SetInstance(queue);
  SoundResetState() = 0;
  // Twenty calls are far more than the nine of a free run, so the 0 answers come from waiting and
  // not from a sequence still on its way.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(RunSoundResetSequenceStep(), 0u);
  }
  EXPECT_EQ(SoundResetState(), 5u);
  // Equal indices mean an empty queue; one further call is then enough to leave stage 5.
  Translate<CommandQueueRecord>(queue)->readIndex = 3;
  RunSoundResetSequenceStep();
  EXPECT_EQ(SoundResetState(), 6u) << "drained, it goes on";
  CommandQueue::SetInstance(0);
}

TEST_F(GameAppTest, ModeRequestsStepOnlyThroughBothGates) {
  // ClearRequest puts this same identifier back, so accepting it as a request would make an idle
  // app look busy.
  app_->RequestMode(kStartStateId);
  EXPECT_EQ(app_->requestState, 0u) << "the no-request identifier makes no request";
  app_->RequestMode(0x1234);
  app_->RequestMode(0x5678);
  EXPECT_EQ(app_->requestId, 0x1234u) << "a second request while one is pending is ignored";
  EXPECT_EQ(app_->IsRequestPending(), 1u);
  // A counter of 2 gives two answers of 0 and then a 1. The call with closed gates must not use up
  // a count, or the 1 would come one call early.
  app_->requestCounter = 2;
  EXPECT_EQ(app_->StepRequest(), 0u) << "gates closed";
  // Both gates have to be open before the counter moves: the switch for automatic requests and the
  // request's own gate.
  app_->autoRequestsEnabled = 1;
  app_->requestGate = 1;
  EXPECT_EQ(app_->StepRequest(), 0u);
  EXPECT_EQ(app_->StepRequest(), 0u);
  EXPECT_EQ(app_->StepRequest(), 1u);
  EXPECT_EQ(app_->IsRequestReady(), 1u);
  app_->ClearRequest();
  EXPECT_EQ(app_->requestState, 0u);
  EXPECT_EQ(app_->requestId, kStartStateId);
  app_->RequestMode(0x99);
  // Goes from pending to ready without the countdown. The states are 0 for no request, 1 for
  // pending and 2 for ready.
  app_->ForceRequestReady();
  EXPECT_EQ(app_->requestState, 2u);
}

TEST_F(GameAppTest, TheIdleTimeoutMakesTheAutomaticRequestOnlyWhileEnabledAndIdle) {
  script_.idle = 1;
  app_->CheckAutomaticRequests();
  EXPECT_EQ(app_->requestState, 0u) << "automatic requests are off";
  app_->autoRequestsEnabled = 1;
  app_->CheckAutomaticRequests();
  EXPECT_EQ(app_->requestState, 1u);
  EXPECT_EQ(app_->requestId, kIdleRequestMode);
  // A mark in place of the real identifier: a second request, if it were made, would overwrite it.
  // The state stays at 1, so the request still counts as pending.
  app_->requestId = 0x42;
  app_->CheckAutomaticRequests();
  EXPECT_EQ(app_->requestId, 0x42u) << "nothing while a request is pending";
}

TEST_F(GameAppTest, TheOnlineRequestIsMadeOnlyWhileTheOnlineBlocksSessionIsActive) {
  // The manager's idle answer stays 0 in this test, so a request can come only from the online
  // check.
  app_->autoRequestsEnabled = 1;
  const u32 word = image_.Reserve(4);
  // The check goes through a pointer to this word, so a word with a value other than 0 has to
  // exist before the pointer is set.
  Store<u32>(word, 1);
  OnlineAutoRequestPointer() = word;
  const u32 session = NetSession::Construct(image_.Reserve(NetSession::kSize));
  struct Row {
    const char* name;
    u32 session, state, expected;
  };
  // The record's state is 3 in the first row too, but the online state names no session, so a
  // request needs both the session and its active state.
  const Row rows[] = {{"no session", 0, 3, 0},
                      {"idle", session, 0, 0},
                      {"connecting", session, 2, 0},
                      {"active", session, 3, 1},
                      {"ended", session, 4, 0}};
  for (const Row& row : rows) {
    // A pending request would block the next one, so each row starts without one.
    app_->requestState = 0;
    GetOnlineState().netSession = row.session;
    NetSessionRecord::At(session).state = row.state;
    app_->CheckAutomaticRequests();
    EXPECT_EQ(app_->requestState, row.expected) << row.name;
    if (row.expected != 0) {
      EXPECT_EQ(app_->requestId, kOnlineRequestMode) << row.name;
    }
  }
  GetOnlineState().netSession = 0;
  OnlineAutoRequestPointer() = 0;
}

TEST_F(GameAppTest, StepFractionIsClampedAtItsBounds) {
  FrameStep& timing = GetFrameStep();
  // Divides the remainder: 0.01 / 0.02 = 0.5 lies inside, 0.05 / 0.02 = 2.5 goes to the upper
  // bound and -0.01 / 0.02 = -0.5 to the lower. Not a number also ends at the lower bound.
  timing.frameValue = 0.02f;
  struct Row {
    f32 remainder;
    f32 fraction;
    f32 lane;
  };
  // The fraction and the vector's fourth component have bounds of their own: the component goes to
  // exactly 0 and 1, the fraction to its two constants.
  const Row rows[] = {{0.01f, 0.5f, 0.5f},
                      {0.05f, kStepFractionHigh, 1.0f},
                      {-0.01f, kStepFractionLow, 0.0f},
                      {std::nanf(""), kStepFractionLow, 0.0f}};
  for (const Row& row : rows) {
    timing.timeAccumulator = row.remainder;
    app_->ComputeStepFraction();
    EXPECT_FLOAT_EQ(app_->stepFraction, row.fraction) << row.remainder;
    EXPECT_FLOAT_EQ(app_->updateVector[3], row.lane) << row.remainder;
  }
  // Each call moves the old fraction aside before it computes the new one, so after the last row
  // the saved one is the third row's.
  EXPECT_FLOAT_EQ(app_->previousStepFraction, kStepFractionLow) << "the negative row's fraction, kept by the last";
  EXPECT_FLOAT_EQ(app_->previousUpdateVector[0], 0.0f);
}

TEST_F(GameAppTest, TheElapsedVectorIsZeroAndItsCounterStillWhilePaused) {
  FrameStep& timing = GetFrameStep();
  timing.stepCount = 3;
  // Three steps at 0.5 each give the 1.5 expected in the app's copy and in the shared vector.
  for (auto& r : timing.reciprocalScales) {
    r = 0.5f;
  }
  ElapsedCounter() = 0;
  app_->ComputeElapsedVector();
  EXPECT_FLOAT_EQ(app_->elapsedFirst, 1.5f);
  EXPECT_FLOAT_EQ(SharedElapsedVector()[3], 1.5f);
  EXPECT_EQ(ElapsedCounter(), 1u);
  // Flag B alone is enough, the one that holds the simulation but not the scripts.
  FramePauseFlags().b = 1;
  app_->ComputeElapsedVector();
  EXPECT_FLOAT_EQ(app_->elapsedFirst, 0.0f);
  EXPECT_EQ(ElapsedCounter(), 1u);
  FramePauseFlags() = PauseFlags{};
}

TEST_F(GameAppTest, TheSoundPauseActsOnceForEachChangeOfThePauseState) {
  // A service object with an empty registry list: the pause and the resume
  // walk it and find nothing to call.
  const u32 service = image_.Reserve(sizeof(SoundService));
  ServiceObject::Construct(service);
  // The sound service's class, without its engine.
  Store<u32>(service, SoundServiceClassTable());
  SoundServiceInstance() = service;
  // A reference to the live byte, so that the checks below see what each call writes.
  u8& state = ServiceRunState().state;
  state = kSoundServiceRunning;
  FramePauseFlags().a = 1;
  app_->UpdateSoundPause();
  EXPECT_EQ(state, kSoundServicePaused);
  // Set back by hand: if the second call paused again the byte would change, and staying at
  // running shows that it did nothing.
  state = kSoundServiceRunning;
  app_->UpdateSoundPause();
  EXPECT_EQ(state, kSoundServiceRunning) << "the same state acts once";
  FramePauseFlags() = PauseFlags{};
  // The byte is put to paused for the same reason, so that the resume has something to change.
  state = kSoundServicePaused;
  app_->UpdateSoundPause();
  EXPECT_EQ(state, kSoundServiceRunning);
  EXPECT_EQ(SavedSoundMode(), 0u);
  SoundServiceInstance() = 0;
}

TEST_F(GameAppTest, TheResumeSetsTheMasterLevelObjectsSecondLevelAndItsTwoWords) {
  playable_test::PlayableObjects objects(image_);
  objects.Install();
  const u32 master = objects.AddSlotEntry(kLevelResetObjectId);
  // Fills the bytes after the object's first twelve, so that each field the resume writes stands
  // out and each one it leaves still reads 0x77.
  std::memset(Translate<u8>(master + 12), 0x77, 40);
  FramePauseFlags().a = 1;
  // The pause is needed first, because a resume happens only when the pause state changes.
  app_->UpdateSoundPause();
  FramePauseFlags() = PauseFlags{};
  app_->UpdateSoundPause();
  const MasterLevelFields& f = *Translate<MasterLevelFields>(master + MasterLevelFields::kOffset);
  EXPECT_EQ(f.secondLevel.value(), 100u);
  EXPECT_EQ(f.firstWord.value(), 1200u);
  EXPECT_EQ(f.secondWord.value(), 0u);
  EXPECT_EQ(f.firstLevel.value(), 0x7777u) << "the first level stays";
  // Checks word by word from the fill's start up to the level fields, where a write at a wrong
  // offset would show.
  for (u32 offset = 12; offset < MasterLevelFields::kOffset; offset += 4) {
    EXPECT_EQ(Load<u32>(master + offset), 0x77777777u) << "the object's words before the levels stay: +" << offset;
  }
}

TEST_F(GameAppTest, TheServiceKeepsItsIdentifiersThroughFramesThePauseAndTheSoundReset) {
  const u32 service = image_.Reserve(sizeof(SoundService));
  ServiceObject::Construct(service);
  // The sound service's class, without its engine.
  Store<u32>(service, SoundServiceClassTable());
  const NamedObject& s = *Translate<NamedObject>(service);
  // Taken before anything runs and compared at the end. The identifier must not be 0, or an
  // overwriting with zeros would go unnoticed.
  const u32 type_name = s.typeNameId;
  const u32 identifier = s.identifier;
  ASSERT_NE(identifier, 0u);
  SoundServiceInstance() = service;
  ASSERT_EQ(ObjectRegistryInstance(), service) << "the registry and the service are one word";
  ServiceRunState().state = kSoundServiceRunning;

  FramePauseFlags().a = 1;
  // Two whole frames with start-up and shutdown, so the pause is taken by the frame loop itself
  // and not by a direct call.
  RunFrames(2, 16);
  EXPECT_EQ(ServiceRunState().state, kSoundServicePaused);
  FramePauseFlags() = PauseFlags{};
  app_->UpdateSoundPause();
  EXPECT_EQ(ServiceRunState().state, kSoundServiceRunning);
  // A static operation with no app argument; it reaches the service through its published word and
  // sets the delay checked next.
  GameApp::ResetSoundSystem();
  EXPECT_EQ(ServiceRunState().delay, 250u);
  EXPECT_EQ(s.typeNameId, type_name) << "the state byte and the delay word are not on the service's head";
  EXPECT_EQ(s.identifier, identifier);
  EXPECT_EQ(s.classTable, SoundServiceClassTable());
  SoundServiceInstance() = 0;
}

TEST_F(GameAppTest, ThePlacementsPlayingTestLeavesTheSoundsIdentifier) {
  playable_test::PlayableObjects objects(image_);
  objects.Install();
  const u32 object = objects.Add(0x51, playable_test::kSingleType);
  // The object's SetId is the base one: a call of it would store whatever
  // the placement left in the argument register.
  image_.WordAt(objects.objectTable() + framework_slot::kSetId, orv::addr::kNamedObjectSetId);
  // Placement asks whether the sound is playing before it passes on a position, so the object has
  // to answer yes.
  objects.SetPlaying(object, 1);
  ViewCount() = 1;
  const f32 position[4] = {1.0f, 2.0f, 3.0f, 0.0f};
  const f32 velocity[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  PlaceSoundObject(0x51, position, velocity);
  EXPECT_EQ(Translate<NamedObject>(object)->identifier, 0x51u);
  EXPECT_EQ(objects.CallsTo(framework_slot::kIsBusy).size(), 1u) << "the playing test is IsBusy";
  ASSERT_EQ(objects.CallsTo(framework_slot::kSetPosition).size(), 1u);
  // The recorded argument is the bit pattern of the first coordinate, hence the comparison with
  // the bits of 1.0.
  EXPECT_EQ(objects.CallsTo(framework_slot::kSetPosition)[0].argument, std::bit_cast<u32>(1.0f));

  objects.calls().clear();
  // A mark in the data record, to show that starting the sound does not write its start value
  // there.
  Translate<CommonObject>(object)->params.dataRecord = 0x90001230;
  PlaySoundObject(0x51, position, velocity);
  const CommonParameters& p = Translate<CommonObject>(object)->params;
  EXPECT_EQ(objects.CallsTo(framework_slot::kStart).size(), 1u);
  EXPECT_EQ(p.positioningMode, 1u) << "one view: positioned";
  EXPECT_EQ(f32{p.pitchBase}, kPlaySoundStartValue);
  EXPECT_EQ(p.dataRecord, 0x90001230u) << "the start value is not written over the data record";
  EXPECT_EQ(Translate<NamedObject>(object)->identifier, 0x51u);
}

TEST_F(GameAppTest, TheSingleStepEntriesDoOneStepEach) {
  app_->Init();
  ScopedCallLog log;
  ShadowsEnabled() = 0;
  // With shadows off this call draws nothing. The next one draws four slices, and the one for view
  // 3 ends early for want of a camera.
  RenderViewShadowPass(0);
  ShadowsEnabled() = 1;
  RenderViewShadowPass(0);
  RenderViewShadowPass(3);  // no camera there
  // Cleared so that the value found at the end must have been set by the bind step.
  RenderSettingsValues().shadowBlock = 0;
  BindShadowTextureStep();
  Store<u32>(kDebugWorldLines, 9);
  Store<u32>(kDebugShapeCount, 9);
  DrawDebugGeometryStep();
  // Puts a state into the cache, so that the first caster pass has a layout to unbind and the
  // second has none.
  SetShaderStateCached(0x1234, 0, 0);
  GpuRecorder::Get().ClearCalls();
  DrawGameShadowCasters(1);
  const auto unbinds = GpuRecorder::Get().CallsNamed("GpuSetVertexLayout");
  ASSERT_EQ(unbinds.size(), 1u) << "the cached layout is unbound first";
  EXPECT_EQ(unbinds[0].args[1], 0u);
  DrawGameShadowCasters(1);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetVertexLayout").size(), 1u) << "nothing cached, nothing unbound";
  // Six caster passes in all: four slices from the one shadow pass that drew, and two from the
  // direct calls after the debug drawing.
  EXPECT_EQ(log.Only({"RenderShadowMapPass", "BindShadowMapTexture", "DebugDraw::Render", "NodeLayers::DrawSimple",
                      kShadowPassHookScript}),
            (std::vector<std::string>{"NodeLayers::DrawSimple", kShadowPassHookScript, "NodeLayers::DrawSimple",
                                      kShadowPassHookScript, "NodeLayers::DrawSimple", kShadowPassHookScript,
                                      "NodeLayers::DrawSimple", kShadowPassHookScript, "BindShadowMapTexture",
                                      "DebugDraw::Render", "NodeLayers::DrawSimple", kShadowPassHookScript,
                                      "NodeLayers::DrawSimple", kShadowPassHookScript}))
      << "the created shadow map's pass draws the casters once per slice, all four the first time";
  EXPECT_NE(RenderSettingsValues().shadowBlock, 0u);
  EXPECT_EQ(Load<u32>(kDebugWorldLines), 0u) << "slot 0 is emptied after the debug drawing";
  EXPECT_EQ(Load<u32>(kDebugShapeCount), 0u);
  DumpDebugReportStep();
  ClearSingleViewLayout();
  EXPECT_EQ(SingleViewLayoutFlag(), 0);
  // Forwarding takes a guest address, so the event is two words laid out in the image.
  const u32 event = image_.Words({0, 0x77});
  GameApp::ForwardEvent(app_address_, event);
  EXPECT_EQ(log.Only({"ScriptInstancePool::CallInModules"}).size(), 1u);
  app_->Shutdown();
}

TEST_F(GameAppTest, TheGameStateFromTheImageGetsItsChildrenAndFirstStateAndForwardsTheFrameToItsController) {
  // The image's record table, child identifiers and machine name.
  image_.WordAt(kBuiltInStateRecordTable + kStateRecordsOffset + 4, 1);
  image_.WordAt(kBuiltInStateRecordTable + kStateRecordsOffset + 8, 2);
  image_.WordAt(kBuiltInStateRecordTable + kStateRecordsOffset + sizeof(StateRecord) + 4, 2);
  image_.WordAt(kChildIdentifierTable, kChildAId);
  image_.WordAt(kChildIdentifierTable + 4, kChildCId);
  // The table's order is A, C, B, which makes the play component, found under B's identifier, the
  // third child.
  image_.WordAt(kChildIdentifierTable + 8, kChildBId);
  image_.TextAt(kStateMachineNameText, "GameFlow");
  // The input manager's record, on the fixture's class table.
  const u32 manager = image_.Reserve(sizeof(InputManager));
  auto& system = *Translate<SystemServices>(g_system);
  // The full-size record takes over the fixture's slot table, so the scripted answers stay in
  // force.
  Store<u32>(manager, Load<u32>(system.base.inputManager));
  system.base.inputManager = manager;

  script_.framesBeforeQuit = 1;
  app_->Init();
  const u32 state = app_->gameState;
  ASSERT_NE(state, 0u);
  const GameStateObject& g = *Translate<GameStateObject>(state);
  EXPECT_EQ(Load<u32>(GameStateObject::FindChildById(state, kChildAId)), PlayfieldMode::ClassTable());
  EXPECT_EQ(Load<u32>(GameStateObject::FindChildById(state, kChildCId)), SceneGameMode::ClassTable());
  const u32 play = GameStateObject::FindChildById(state, kChildBId);
  // The child table holds 4-byte addresses, so the third is at +8.
  ASSERT_EQ(play, Load<u32>(g.childTable + 8)) << "the play component is the third child";
  EXPECT_EQ(GuestVirtualCall<u32>(play, child_slot::kIdentifier), GetFixedClassId());
  EXPECT_EQ(g.stateRecord, kBuiltInStateRecordTable + kStateRecordsOffset);
  ASSERT_NE(g.component.pending, 0u);
  EXPECT_EQ(Translate<PlayfieldState>(g.component.pending)->kind, 1u);
  EXPECT_STREQ(g.component.name, "GameFlow");
  // The play component links a component of its own after the state's.
  u32 linked = Load<u32>(StateMachineComponent::kListHead);
  // Searches the list instead of testing its head, since the head may be the play component's own
  // entry.
  while (linked != 0 && linked != state + GameStateObject::kStateMachineComponent) {
    linked = Load<u32>(linked + StateMachineComponent::kListLinkOffset);
  }
  EXPECT_NE(linked, 0u) << "the state's component is on the global list";
  EXPECT_EQ(g.entryMarksBlocked, 0);
  EXPECT_EQ(g.pairOneId, 99u);
  EXPECT_EQ(g.userByte, 0);
  EXPECT_EQ(g.frameCounterRunning, 0);
  EXPECT_EQ(g.frameCounterPaused, 0);
  EXPECT_EQ(g.frameCounter, 0u);
  EXPECT_EQ(app_->IsGameStateBusy(), 0u);

  GameStateObject::AttachControllerById(state, kChildAId);
  // The attached mode's frame calls, seen through a recording class.
  const u32 mode = g.controller;
  ASSERT_EQ(mode, GameStateObject::FindChildById(state, kChildAId));
  // Kept so that the mode gets its own operations back before shutdown destroys it.
  const u32 mode_table = Load<u32>(mode);
  orv::testing::RecordingClass recorded(image_);
  for (const u32 slot :
       {child_slot::kUpdateWithVector, child_slot::kUpdate, child_slot::kSceneDraw, child_slot::kFrameDraw}) {
    // The recording class enters the slot's byte offset as the name: +112 goes with the shadow
    // pass, +116 with the scene, +108 and +128 with the start of the frame.
    recorded.OnCall(
        slot, [slot](tol::PPCContext&) { tol::system::CallLog::Record("PlayfieldMode +" + std::to_string(slot)); });
  }
  Store<u32>(mode, recorded.table());
  const std::vector<std::string> names = {"PlayfieldMode +108",   "PlayfieldMode +112",  "PlayfieldMode +116",
                                          "PlayfieldMode +128",   kFrameStartHookScript, kRenderTargetHookScript,
                                          "BeginFrameRender",     kSceneHookScript,      kShadowPassHookScript,
                                          "PlayfieldState::Enter"};
  {
    ScopedCallLog log;
    app_->RenderFrame();
    // Called once more by hand after the frame; it accounts for the last caster entry in each
    // expected list.
    DrawGameShadowCasters(0);
    // The shadow pass draws the casters for each of its four first slices
    // before the scene.
    EXPECT_EQ(log.Only(names),
              (std::vector<std::string>{"PlayfieldMode +108", kFrameStartHookScript, "PlayfieldMode +128",
                                        kRenderTargetHookScript, "BeginFrameRender", "PlayfieldState::Enter",
                                        "PlayfieldMode +112", kShadowPassHookScript, "PlayfieldMode +112",
                                        kShadowPassHookScript, "PlayfieldMode +112", kShadowPassHookScript,
                                        "PlayfieldMode +112", kShadowPassHookScript, "PlayfieldMode +116",
                                        kSceneHookScript, "PlayfieldMode +112", kShadowPassHookScript}));
  }
  // The scripts' hooks must go on without the mode's calls, so the second list is made of hooks
  // and the frame's own entry.
  Translate<GameStateObject>(state)->disabled = 1;
  {
    ScopedCallLog log;
    app_->RenderFrame();
    DrawGameShadowCasters(0);
    // This second frame draws the casters for three slices, not the four of the first; the entry
    // after the scene is the direct call's.
    EXPECT_EQ(log.Only(names),
              (std::vector<std::string>{kFrameStartHookScript, kRenderTargetHookScript, "BeginFrameRender",
                                        kShadowPassHookScript, kShadowPassHookScript, kShadowPassHookScript,
                                        kSceneHookScript, kShadowPassHookScript}))
        << "the disabled object forwards nothing";
  }
  // Shutdown destroys the mode through its class table, so the real one must be in place by then.
  Store<u32>(mode, mode_table);
  app_->Shutdown();
  EXPECT_EQ(Load<u32>(StateMachineComponent::kListHead), 0u) << "the state's component left the list";
}

TEST_F(GameAppTest, TheClassTableDefaultsAnswerTheirConstantsAndLeaveTheRecord) {
  // Constructed anew without a system object, since the defaults are expected to need none.
  GameApp::Construct(app_address_, 0);
  std::vector<u8> before(kGameAppSize);
  std::memcpy(before.data(), app_, kGameAppSize);
  // Goes through the slots up to the one that answers 0. Those have no result to check, so the
  // comparison of the record's bytes is what tests them.
  for (u32 slot = game_app_slot::kFirstDefault; slot < game_app_slot::kAnswerZero; slot += 4) {
    GuestVirtualCall<void>(app_address_, slot);
  }
  EXPECT_EQ(GuestVirtualCall<u32>(app_address_, game_app_slot::kAnswerZero), 0u);
  EXPECT_EQ(GuestVirtualCall<u32>(app_address_, game_app_slot::kAnswerOne), 1u);
  EXPECT_EQ(std::memcmp(before.data(), app_, kGameAppSize), 0) << "the defaults change nothing";
  EXPECT_EQ(Load<u32>(GameAppClassTable() + game_app_slot::kStepRequest), 0x824A5DA8u);
}

TEST_F(GameAppTest, OptionLevelsAreScaledIntoTheirSlotsAndTheMovieVolume) {
  Options& options = GetOptionBlock();
  // Five different levels, so that a level sent to the wrong place gives a wrong number: 5 * 0.125
  // = 0.625 for the gamma, 2 * 0.125 = 0.25 for the main gain.
  const u8 levels[5] = {1, 2, 3, 4, 5};
  for (u32 i = 0; i < 5; ++i) {
    options.levels[i] = levels[i];
  }
  Options::ApplyLevel();
  EXPECT_FLOAT_EQ(script_.gamma, 5 * kLevelScale);
  const StateHandles& handles = GetStateHandles();
  EXPECT_FLOAT_EQ(handles.mainGain, 2 * kLevelScale) << "level 1 is the main gain";
  EXPECT_FLOAT_EQ(handles.stateGain, 4 * kLevelScale) << "level 3 the state gain";
  EXPECT_FLOAT_EQ(handles.activeLevel, 1 * kLevelScale) << "level 0 the active level";
  EXPECT_FLOAT_EQ(handles.otherLevel, 3 * kLevelScale) << "and level 2 the fourth";
  EXPECT_EQ(Load<u32>(0x8252D250), std::bit_cast<u32>(2 * kLevelScale)) << "the gains lie in the state-sound block";
  EXPECT_FLOAT_EQ(Movie().volume, 3 * kLevelScale) << "level 2 is also the movie volume";
  // Only the lowest bit is the guard; the word's other bits are left out of the comparison.
  EXPECT_EQ(Load<u32>(kOptionBlockAddress) & 1u, 1u) << "the record's guard is set";
}

}  // namespace

// The scene game mode's whole life in the running program: the start-up
// script's body attaches it as the game state's controller and its step
// detaches it after a few frames.
struct SceneModeLife {
  // The number of the script step that detaches the mode, counted from 1.
  u32 detachAfter = 0;
  u32 steps = 0;
  u32 mode = 0;
  u32 sceneWhileAttached = 0;
  u32 cameraWhileAttached = 0;
  // These two start at 1 because 0 is the expected answer: a 0 at the end must have been read from
  // the mode. The fields above start at 0 for the opposite reason.
  u32 sceneAfterLeave = 1;
  u32 cameraAfterLeave = 1;
  u8 worldDrawAfterLeave = 0;
  // A racer in play that says in the call log when the scene draws it.
  u32 racer = 0;
};
// The natives have no other way to the test's record. It is set only around the run, as the record
// lives on the test's stack.
SceneModeLife* g_life = nullptr;

// Looked up at each call, because the game state is made by start-up and does not exist when the
// test sets things up.
u32 RunningGameState() { return Translate<GameApp>(GameAppInstance())->gameState; }

// Runs as the script's body, during start-up, so the game state and its children must exist before
// the script is started. It notes the scene and camera straight after attaching, and puts the
// racer into the scene's last slot.
void AttachSceneMode(ScriptVm*, NativeCallRecord*) {
  const u32 state = RunningGameState();
  g_life->mode = GameStateObject::FindChildById(state, kChildCId);
  GameStateObject::AttachControllerById(state, kChildCId);
  const SceneGameMode& m = SceneGameMode::At(g_life->mode);
  g_life->sceneWhileAttached = m.scene;
  g_life->cameraWhileAttached = m.playCamera;
  if (m.scene != 0u) {
    Scene::At(m.scene).slots[kSceneSlotCount - 1] = g_life->racer;
  }
}
// Acts exactly once, when the count reaches detachAfter. Later steps still count, which lets the
// test see that the script outlives the mode.
void StepSceneMode(ScriptVm*, NativeCallRecord*) {
  if (++g_life->steps != g_life->detachAfter) {
    return;
  }
  GameStateObject::DetachController(RunningGameState(), 1);
  // The mode's record stays readable after the detachment, since the game state still owns the
  // child.
  const SceneGameMode& m = SceneGameMode::At(g_life->mode);
  g_life->sceneAfterLeave = m.scene;
  g_life->cameraAfterLeave = m.playCamera;
  g_life->worldDrawAfterLeave = WorldDrawFlag();
}

TEST_F(GameAppTest, TheFrameLoopTakesTheSceneModeThroughItsWholeLife) {
  image_.WordAt(kBuiltInStateRecordTable + kStateRecordsOffset + 4, 1);
  image_.WordAt(kBuiltInStateRecordTable + kStateRecordsOffset + 8, 2);
  image_.WordAt(kBuiltInStateRecordTable + kStateRecordsOffset + sizeof(StateRecord) + 4, 2);
  image_.WordAt(kChildIdentifierTable, kChildAId);
  image_.WordAt(kChildIdentifierTable + 4, kChildCId);
  image_.WordAt(kChildIdentifierTable + 8, kChildBId);
  image_.TextAt(kStateMachineNameText, "GameFlow");
  const u32 manager = image_.Reserve(sizeof(InputManager));
  auto& system = *Translate<SystemServices>(g_system);
  Store<u32>(manager, Load<u32>(system.base.inputManager));
  system.base.inputManager = manager;
  // The start-up script's body and step natives drive the mode.
  const u32 natives = 0x82600000;
  image_.WordAt(natives + 4, ImageBuilder::Bind(GuestEntry<&AttachSceneMode>));
  image_.WordAt(natives + 8, ImageBuilder::Bind(GuestEntry<&StepSceneMode>));

  SceneModeLife life;
  life.detachAfter = 4;
  orv::testing::RecordingClass racers(image_);
  // The racer slots are numbered by index, so this one is multiplied by 4 to give the byte offset
  // the recording class takes.
  racers.OnCall(racer_class_slot::kDraw * 4, [](tol::PPCContext&) { tol::system::CallLog::Record("racer draw"); });
  life.racer = image_.Object(racers.table(), sizeof(Racer));
  // Without this mark the scene would not draw the racer, and the log could not show which frames
  // drew it.
  Racer::At(life.racer).inPlay = 1;
  g_life = &life;
  constexpr u32 kFrames = 8;
  orv::testing::ScopedLogCapture capture;
  ScopedCallLog log;
  // 16 ms is just short of a step, so the first frame runs none and each later one runs one: 8 *
  // 16 = 128 ms hold seven steps of 16.67 ms. The fourth step, which detaches the mode, falls in
  // the fifth frame.
  RunFrames(kFrames, 16);
  g_life = nullptr;

  EXPECT_EQ(script_.endedFrames, kFrames);
  ASSERT_NE(life.mode, 0u) << "the game state's factory made the mode";
  EXPECT_NE(life.sceneWhileAttached, 0u) << "entering built the scene";
  EXPECT_NE(life.cameraWhileAttached, 0u) << "and the play camera";
  EXPECT_EQ(life.steps, kFrames - 1) << "the script's step ran in every frame after the body's";
  EXPECT_EQ(life.sceneAfterLeave, 0u) << "leaving took the scene down";
  EXPECT_EQ(life.cameraAfterLeave, 0u);
  EXPECT_EQ(life.worldDrawAfterLeave, 1);
  // Showing the scene's models makes the intro's lead model first.
  EXPECT_EQ(log.Only({"InstantiateByName E55EE170"}), (std::vector<std::string>{"InstantiateByName E55EE170"}))
      << "one entry";
  // The mode's render draws its scene's racers in each frame from the one
  // it entered in up to the one before it left, and in none after.
  std::vector<std::string> frames;
  for (const std::string& c : log.Only({"racer draw", "SystemServices::EndFrame"})) {
    frames.push_back(c == "racer draw" ? "scene" : "end");
  }
  std::vector<std::string> expected;
  for (u32 frame = 1; frame <= kFrames; ++frame) {
    // The detaching step runs before the fifth frame is drawn, so the scene is expected in frames
    // 1 to 4, the same number as detachAfter.
    if (frame <= life.detachAfter) {
      expected.push_back("scene");
    }
    expected.push_back("end");
  }
  EXPECT_EQ(frames, expected);
  const std::vector<std::string> messages = capture.Messages();
  const std::vector<int> levels = capture.Levels();
  // Messages below the error level are allowed; only an error in the log fails the test, with its
  // text shown.
  for (size_t i = 0; i < messages.size(); ++i) {
    EXPECT_LT(levels[i], static_cast<int>(spdlog::level::err)) << messages[i];
  }
}

namespace {

// The debug drawer's slots over the frame loop: slot 1 holds what a logic
// step drew until the next step empties it, and every view draws it; slot
// 0 holds what was drawn while drawing, until the view that drew it has
// rendered it.
constexpr char kDebugSource[] =
    "float4x4 DebugMatrix;\n"
    "float4 DebugVertexMain(float4 p : POSITION) : POSITION { return mul(p, DebugMatrix); }\n"
    "float4 DebugPixelMain(float4 c : COLOR0) : COLOR { return c; }\n";
// Guest addresses of two points each, four floats to a point: the logic step's line uses the first
// and the drawn line the second, at +16.
u32 g_line_from = 0;
u32 g_line_to = 0;
// Counted down by the hook, so that a frame with several steps, or two views, adds no more lines
// than the test asked for.
u32 g_logic_lines = 0;  // lines to add at the next logic steps
u32 g_drawn_lines = 0;  // lines to add at the next draws of the upper list

TEST_F(GameAppTest, LinesOfALogicStepAreDrawnInEveryViewUntilTheNextStepAndLinesOfADrawOnce) {
  // The scripted system object makes no device, and the test reads the vertices of recorded draws,
  // so it needs one to draw on.
  const u32 device = orv::testing::CreateTestGpuDevice(image_);
  ASSERT_NE(device, 0u);
  DrawDevice() = device;
  // The debug shader records of the triangles and the lines, and the end
  // record.
  image_.TextAt(kDebugEndMarkerText, "END");
  image_.TextAt(kDebugMatrixName, "DebugMatrix");
  const u32 elements = image_.Reserve(24);
  image_.HalfAt(elements + 2, 0);
  image_.WordAt(elements + 4, 0x2A23B9);
  // The second element, twelve bytes on, closes the declaration; reading would otherwise run on
  // into whatever follows.
  image_.HalfAt(elements + 12, kGpuVertexElementEndStream);
  const u32 record_size = sizeof(DebugShaderRecord);
  for (u32 r = kDebugShaderRecords; r < kDebugShaderRecords + 2 * record_size; r += record_size) {
    image_.WordAt(r, elements);
    // Each shader record is four addresses: the vertex elements, the source, and the names of the
    // vertex and pixel functions.
    image_.WordAt(r + 4, image_.Text(kDebugSource));
    image_.WordAt(r + 8, image_.Text("DebugVertexMain"));
    image_.WordAt(r + 12, image_.Text("DebugPixelMain"));
  }
  // The end record is known by its source text, which must match the end marker placed in the
  // image above.
  image_.WordAt(kDebugShaderRecords + 2 * record_size + 4, image_.Text("END"));
  // In a 4 by 4 matrix counted row by row the diagonal is at 0, 5, 10 and 15, the multiples of 5.
  for (u32 i = 0; i < 16; ++i) Store<f32>(IdentityMatrix() + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  // The records, names and matrix have to be in place by now, since this is where the shaders are
  // made from them.
  ASSERT_EQ(DebugDraw::Init(), 1u);
  ASSERT_NE(Load<u32>(kDebugConstantTable), 0u);

  app_->Init();
  ViewCount() = 2;
  ViewCamera(1) = ViewCamera(0);
  ViewRect(1) = ViewRect(0);
  // A game state whose logic step draws a line.
  std::vector<u32> component(component_slot::kCount, ImageBuilder::Bind(GuestEntry<&Nothing>));
  component[component_slot::kUpdate / 4] = ImageBuilder::Bind(GuestEntry<&LogicUpdate>);
  const u32 state = image_.Reserve(GameStateObject::kChildTable + 16);
  // The component lies inside the state and its first word is its table; the step calls its update
  // slot and so reaches the logic hook.
  Store<u32>(state + GameStateObject::kStateMachineComponent, image_.DispatchTable(component));
  // Put in after Init. This is only enough of a state for the step's update, not one that start-up
  // built.
  app_->gameState = state;
  g_line_from = image_.Floats({1, 2, 3, 1, 7, 8, 9, 1});
  g_line_to = image_.Floats({4, 5, 6, 1, 7, 8, 9, 1});
  // The hooks are plain function pointers, so these lambdas can capture nothing and work through
  // the globals.
  g_logic_hook = [] {
    if (g_logic_lines > 0) {
      --g_logic_lines;
      DebugDraw::AddLine(g_line_from, g_line_to, 0xFF0000FF, 0xFF0000FF);
    }
  };
  g_upper_hook = [] {
    if (g_drawn_lines > 0) {
      --g_drawn_lines;
      DebugDraw::AddLine(g_line_from + 16, g_line_to + 16, 0xFF00FF00, 0xFF00FF00);
    }
  };
  // The world lines drawn in one frame, by the x of each line's first
  // vertex: 1 for the logic step's line, 7 for the drawn one.
  const auto frame = [&](u32 ms) {
    const size_t before = GpuRecorder::Get().draws().size();
    ScopedCallLog log;
    script_.elapsedMs = ms;
    app_->Update();
    app_->RenderFrame();
    std::vector<std::string> out;
    const std::vector<GpuDrawRecord> draws = GpuRecorder::Get().draws();
    for (size_t i = before; i < draws.size(); ++i) {
      const GpuDrawRecord& d = draws[i];
      if (d.primitive != 2 || d.stride != 16) continue;  // the world line list
      // Two vertices of 16 bytes make a line, so each pass of 32 bytes looks at the first vertex
      // of the next line.
      for (size_t v = 0; v + 32 <= d.vertices.size(); v += 32) {
        // Guest floats are stored with the highest byte first, so the x is put together byte by
        // byte before it is compared.
        const u32 x =
            u32{d.vertices[v]} << 24 | u32{d.vertices[v + 1]} << 16 | u32{d.vertices[v + 2]} << 8 | d.vertices[v + 3];
        out.push_back(std::bit_cast<f32>(x) == 1.0f ? "logic" : std::bit_cast<f32>(x) == 7.0f ? "drawn" : "other");
      }
    }
    EXPECT_EQ(log.Only({"DebugDraw::Render"}).size(), 2u) << "one render per view";
    return out;
  };
  using Lines = std::vector<std::string>;
  g_logic_lines = 1;
  g_drawn_lines = 1;
  // 20 ms run one step and leave 3.3. The drawn line is in slot 0, which the first view renders
  // ahead of slot 1 and then empties, so the second view shows the logic line alone.
  EXPECT_EQ(frame(20), (Lines{"drawn", "logic", "logic"})) << "a step's line in both views; a drawn line once";
  EXPECT_EQ(frame(5), (Lines{"logic", "logic"})) << "a frame without a step still shows the last step's line";
  EXPECT_EQ(frame(5), (Lines{"logic", "logic"}));
  // 3.3 + 5 + 5 + 15 = 28.3 ms make a step at last, which empties slot 1 and adds nothing, as no
  // logic line is left to add.
  EXPECT_EQ(frame(15), Lines{}) << "the next step empties slot 1";
  g_logic_lines = 1;
  // The 11.7 ms left over and 17 more make 28.7, again one step, and its line shows in both views.
  EXPECT_EQ(frame(17), (Lines{"logic", "logic"}));
  // Taken out before shutdown, which would otherwise try to destroy the makeshift state as a real
  // one.
  app_->gameState = 0;
  ViewCount() = 1;
  app_->Shutdown();
}

// What the debug viewer's drawing found when it ended, inside a frame.
struct ViewerRenderEnd {
  u32 outputSurface = 0;   // the output set's colour surface
  size_t drawsBefore = 0;  // the draws recorded before the frame
  u32 outputDraws = 0;     // the frame's draws into it before the viewer's drawing
  u32 renders = 0;
  u32 boundTarget = 0;  // colour surface of render target 0
  u32 selectedSet = 0;  // the set the passes select
  u32 clearColour = 0;  // the viewer's clear, as its last clear call
  u32 fillMode = 0;
  u32 targetSwitches = 0;  // render-target changes the viewer made
};
// Global because the hook that fills it is a plain function. The test sets it back before each
// case.
ViewerRenderEnd g_viewer_end;

// The debug viewer's routine, reached through its routine table, drawing
// where the frame path draws its lower widgets: after the final pass, into
// the output target.
void RenderViewerAndNoteTheEnd() {
  // The numbers of calls before the viewer runs; the difference afterwards is the viewer's own
  // share.
  const size_t before = GpuRecorder::Get().CallsNamed("GpuClear").size();
  const size_t switches = GpuRecorder::Get().CallsNamed("GpuSetRenderTarget").size();
  const std::vector<GpuDrawRecord> draws = GpuRecorder::Get().draws();
  for (size_t i = g_viewer_end.drawsBefore; i < draws.size(); ++i) {
    const GpuDrawRecord& d = draws[i];
    // Counted before the viewer draws, so these are the frame's composites into the output. A draw
    // recorded without its state is passed over.
    if (d.state && d.state->render_targets[0] == g_viewer_end.outputSurface) ++g_viewer_end.outputDraws;
  }
  // The routine table holds 4-byte addresses; going through it calls the viewer as the running
  // program does.
  GuestCall<void>(Load<u32>(DebugViewerRoutineTable() + viewer_routine::kRender * 4));
  ViewerRenderEnd& e = g_viewer_end;
  ++e.renders;
  e.boundTarget = GpuRecorder::Get().render_target(0);
  e.selectedSet = CurrentRenderTargetSet();
  const std::vector<GpuCall> clears = GpuRecorder::Get().CallsNamed("GpuClear");
  // If the viewer made no clear, the last one on record would be the frame's and could mislead, so
  // a value that cannot equal the background is noted instead.
  e.clearColour = clears.size() > before ? clears.back().args[4] : 0xDEADu;
  e.fillMode = GpuRecorder::Get().render_state(GpuRenderState::kFillMode).value_or(0xDEAD);
  e.targetSwitches = static_cast<u32>(GpuRecorder::Get().CallsNamed("GpuSetRenderTarget").size() - switches);
}

// Whole frames with the debug viewer's mode on, through both paths and one,
// two and four views: every view is drawn and composited, and the viewer's
// drawing ends with the output set begun and no other set selected, its
// clear in the background colour on that set; the frame then ends the
// output set.
TEST_F(GameAppTest, TheDebugViewersRenderEndsWithTheOutputSetBegunAndNoOtherSetSelected) {
  orv::testing::ScopedLogCapture logs;
  // The scripted system object makes no device: start-up and the frame
  // draw on a recording one, with the screen quad's shaders the run time's
  // initialisers could not make without it.
  *DeviceInstance() = orv::testing::CreateTestGpuDevice(image_);
  ASSERT_NE(DeviceInstance()->value(), 0u);
  DrawDevice() = DeviceInstance()->value();
  RenderSettings::CreateScreenQuadShaders();
  // After the device and the screen quad's shaders, because start-up creates its surfaces on that
  // device.
  app_->Init();
  GuestCall<void>(Load<u32>(DebugViewerRoutineTable() + viewer_routine::kInit * 4));
  ASSERT_NE(DebugViewerInstance().get(), 0u);
  DebugViewer& viewer = *CurrentDebugViewer();
  ASSERT_NE(viewer.vectorF, 0u) << "the background colour entry";
  Store<f32>(viewer.vectorF, 0.0f);
  Store<f32>(viewer.vectorF + 4, 0.5f);
  Store<f32>(viewer.vectorF + 8, 1.0f);
  // The channels 0, 0.5 and 1 scaled by 255: 0.5 gives 127.5, cut to 127, in the second byte, and
  // 1 gives 255 in the lowest. Red is 0 and adds nothing.
  constexpr u32 kBackground = 127u << 8 | 255u;
  g_lower_hook = &RenderViewerAndNoteTheEnd;
  // The system object's two output sets, the second one current.
  SystemServices& system = *Translate<SystemServices>(g_system);
  for (u32 i = 0; i < 2; ++i) {
    const u32 set = image_.Reserve(kRenderTargetSetSize);
    ASSERT_EQ(RenderTargetSet::Create(set, 1280, 720, 1, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF), set);
    system.targets[i] = set;
  }
  // The second set is made current, so code that always took the first would be found out by the
  // surface comparison.
  system.currentTarget = 1;
  const u32 output = system.targets[1];
  const u32 output_surface = Translate<RenderTargetSet>(output)->colourSurface;
  const u32 camera = ViewCamera(0);
  const u32 rect = ViewRect(0);
  ASSERT_NE(camera, 0u);
  GpuRecorder::Get().SetRecording(true);
  // The checks read each draw's render targets and pixel constants, which are kept only while
  // snapshots are on.
  GpuRecorder::Get().SetDrawSnapshots(true);
  struct Case {
    u32 views;
    bool reduced;
  };
  for (const Case c : {Case{1, false}, Case{2, false}, Case{4, false}, Case{1, true}}) {
    SCOPED_TRACE(testing::Message() << c.views << " views" << (c.reduced ? ", reduced path" : ""));
    ViewCount() = c.views;
    // The extra views borrow view 0's camera and rectangle, so each of them is really drawn.
    for (u32 v = 1; v < c.views; ++v) {
      ViewCamera(v) = camera;
      ViewRect(v) = rect;
    }
    g_viewer_end = {};
    g_viewer_end.outputSurface = output_surface;
    // The recorded draws pile up from case to case, so this case's begin at the present count. The
    // calls are cleared instead.
    g_viewer_end.drawsBefore = GpuRecorder::Get().draws().size();
    GpuRecorder::Get().ClearCalls();
    ScopedCallLog log;
    c.reduced ? app_->RenderReduced() : app_->RenderFrame();
    EXPECT_EQ(log.Only({"FrameRenderer::PostScenePass"}).size(), c.reduced ? 1u : c.views);
    EXPECT_EQ(log.Only({"FrameRenderer::FinalPass"}).size(), 1u);
    const ViewerRenderEnd& e = g_viewer_end;
    ASSERT_EQ(e.renders, 1u);
    // The reduced path is run with a single view and makes a single composite.
    EXPECT_EQ(e.outputDraws, c.reduced ? 1u : c.views) << "one composite per view into the output";
    EXPECT_EQ(e.boundTarget, output_surface) << "the output set is begun";
    EXPECT_EQ(e.selectedSet, 0u) << "no other set is selected";
    EXPECT_EQ(e.targetSwitches, 0u) << "so its clear went to the output set";
    EXPECT_EQ(e.clearColour, kBackground);
    EXPECT_EQ(e.fillMode, kGpuFillSolid);
    // The viewer leaves the output bound; only the frame's end releases it, and that must have
    // happened by now.
    EXPECT_EQ(GpuRecorder::Get().render_target(0), 0u) << "the frame's end ended the output set";
    EXPECT_EQ(CurrentRenderTargetSet(), 0u);
  }
  g_lower_hook = nullptr;
  // The factors the viewer leaves (all four its one constant) reach the
  // alternative composite: register 6 from the view's blend input a and
  // the factor.
  for (u32 v = 0; v < 4; ++v) {
    EXPECT_EQ(FinalPassFactors().get()[v], viewer_constants::kFinalPassFactor) << "factor " << v;
  }
  ViewCount() = 1;
  // Switches the final pass to the alternative composite, the one that uses the factors the viewer
  // has left.
  MaterialScaleEnabled() = 1;
  FrameRenderer::CompositeViewFloat(0) = 2.0f;
  const size_t before = GpuRecorder::Get().draws().size();
  app_->RenderFrame();
  const f32 a = 2.0f;
  // With a = 2 this comes to 4 / (3 * (1 + factor)). The test compares floats for equality, so the
  // operations must stay in this order to round alike.
  const f32 expected = ((a / (1.0f + viewer_constants::kFinalPassFactor)) * a) / (1.0f + a);
  bool composited = false;
  const auto draws = GpuRecorder::Get().draws();
  for (size_t d = before; d < draws.size(); ++d) {
    for (const GpuConstantGroup& g : draws[d].state->pixel_constants) {
      // A group holds four registers of four floats, so group 1 covers registers 4 to 7 and
      // register 6 begins at value 8.
      composited = composited || (g.group == 1 && g.values[8] == expected);
    }
  }
  EXPECT_TRUE(composited) << "the viewer's factor in the composite's register 6";
  MaterialScaleEnabled() = 0;
  GuestCall<void>(Load<u32>(DebugViewerRoutineTable() + viewer_routine::kExit * 4));
  // The cameras borrowed by views 1 to 3 are global and would otherwise stay set after this test.
  for (u32 v = 1; v < 4; ++v) ViewCamera(v) = 0;
  ViewCount() = 1;
  app_->Shutdown();
  for (const int level : logs.Levels()) {
    EXPECT_LT(level, spdlog::level::err) << "no error lines";
  }
}

}  // namespace
