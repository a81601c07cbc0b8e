/*
 * Runs the game from start-up to shutdown. Run calls Init once, then repeats Update, one of two
 * render paths and the frame's actions until the system's quit test answers non-zero, and ends
 * with Shutdown. Update works out the frame's timing first and then runs zero or more simulation
 * steps with it, so the step fraction and elapsed vector stay fixed during those steps. Systems
 * share their state through accessors to guest memory, and an object that could not be created is
 * kept as 0 and tested before use.
 */
#include "port/game/core/frame_state/game_app.h"

#include <array>

#include "kit/core/process_memory.h"
#include "platform/gpu/gl/host_backend.h"
#include "platform/gpu/gpu_frame_calls.h"
#include "platform/gpu/gpu_frame_record.h"
#include "port/game/core/frame_state/frame_flags.h"
#include "port/game/core/frame_state/pause_flags.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/options/options_record.h"
#include "port/game/core/random/random.h"
#include "port/game/core/system/system_services.h"
#include "port/game/net/avatar/avatar_update_list.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_auto_request.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/services/game_online_services.h"
#include "port/game/render/camera/camera.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/layers/node_layers.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/shaders/dynamic_cube_maps.h"
#include "port/game/render/shaders/precompiled_shaders.h"
#include "port/game/script/instance/script_names.h"
#include "port/game/script/instance/state_variable_tree.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/sound/service/sound_control.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/system/engine/main_render_bin.h"
#include "port/game/world/frame/frame_globals.h"
#include "port/game/world/frame/movie_player.h"
#include "port/game/world/frame/sound_step.h"
#include "port/game/world/resources/chunk_handlers.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/generated/default/port_addresses.h"

namespace {

// The file layer's operations by the slots of its class table.
constexpr u32 kFileLayerInitSlot = 0x04;
// Slots are byte offsets into the class table, four bytes to an entry.
constexpr u32 kFileLayerUpdateSlot = 0x08;
// The kind of the two resources start-up waits for.
constexpr u32 kStartupResourceKind = kKindGameStateRecord;
// The spawn flag of the start-up module (1; every other spawn passes 0).
constexpr u32 kStartupSpawnFlag = 1;
// Framework objects the frame loop touches.
// The event operation of the game object's class table.
constexpr u32 kHandleEventSlot = game_app_slot::kHandleEvent;
// Update looks this object up by its id in every step and writes the byte at kFrameGateByte.
constexpr u32 kFrameGateObject = 0x6A6A861C;
constexpr u32 kFrameGateByte = 0x20;
constexpr u16 kResumeLevel = 100;
constexpr u32 kResumeTime = 1200;

// Gives 0 when there is no system, so callers need only test the manager.
u32 InputManagerOf(u32 system) { return system != 0 ? u32{Translate<SystemServices>(system)->base.inputManager} : 0u; }

// The payload of a fixed game-state variable, 0 when it is absent.
u32 StateVariablePayload(const char* name) {
  // Contains comes first because the result of Find is dereferenced without a test. An absent
  // variable and one holding 0 look the same to the caller.
  const u32 id = NameId(name);
  if (StateVariableTree::Contains(id) == 0) {
    return 0;
  }
  return Translate<ScriptValue>(StateVariableTree::Find(id))->payload;
}

}  // namespace

GUEST_FUNCTION(orv::addr::kGameAppHandleEvent, GameApp::HandleEvent);

// Frame values.

void GameApp::ComputeStepFraction() {
  const FrameStep& timing = GetFrameStep();
  // The old fraction and vector are saved before they are overwritten; ComputeElapsedVector needs
  // the difference between the two vectors.
  previousStepFraction = f32{stepFraction};
  for (u32 i = 0; i < 4; ++i) {
    previousUpdateVector[i] = f32{updateVector[i]};
  }
  const f32 product = f32{timing.frameValue} * kStepFractionScale;
  // With 0.5 accumulated and a frame value of 2 the fraction is 0.25.
  const f32 q = f32{timing.timeAccumulator} / product;
  f32 lane = q;
  f32 fraction = q;
  // Written as a negated test because every comparison with a NaN is false: 0 / 0 lands here and
  // becomes 0. A positive time over a frame value of 0 is infinite and is cut to 1 below.
  if (!(q >= 0.0f)) {  // below 0, or not a number
    lane = 0.0f;
    fraction = kStepFractionLow;
  } else if (q > 1.0f) {
    lane = 1.0f;
    fraction = kStepFractionHigh;
  }
  stepFraction = fraction;
  for (auto& v : updateVector) {
    v = lane;
  }
}

// Elapsed time is the whole steps plus the change in the fraction, each times a lane's scale. With
// 2 steps, a scale of 0.5 and a fraction going from 0.75 to 0.25, a lane gets 1.0 - 0.25 = 0.75.
void GameApp::ComputeElapsedVector() {
  const FrameStep& timing = GetFrameStep();
  // Single stepping counts as one step whatever stepCount holds.
  const u32 n = timing.singleStep != 0 ? 1u : u32{timing.stepCount};
  const f32 steps = static_cast<f32>(n);
  f32 e[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // When a frame flag is set or elapsed time is switched off, the lanes stay 0 and the counter
  // stands still. The zeros are still stored below, so no reader sees the last frame's time again.
  if (AnyFrameFlagSet() == 0 && elapsedEnabled != 0) {
    ElapsedCounter() = ElapsedCounter() + 1;
    for (u32 i = 0; i < 4; ++i) {
      const f32 r = timing.reciprocalScales[i];
      const f32 whole = r * steps;
      const f32 part = r * (f32{updateVector[i]} - f32{previousUpdateVector[i]});
      e[i] = whole + part;
    }
  }
  for (u32 i = 0; i < 4; ++i) {
    elapsedVector[i] = e[i];
    SharedElapsedVector()[i] = e[i];
  }
  elapsedFirst = e[0];
}

u32 GameApp::IsGameStateBusy() const {
  return gameState != 0u && Load<u32>(gameState + GameStateObject::kAuxiliaryWord) != 0 ? 1 : 0;
}

// Called in every step but acts only when the wanted mode, 2 for paused and 0 for running, differs
// from the saved one. The levels are therefore written once per resume and not in each step.
void GameApp::UpdateSoundPause() {
  const bool paused =
      AnyFrameFlagSet() != 0 || (gameState != 0u && Load<u8>(gameState + GameStateObject::kInputSuspended) != 0);
  const u32 mode = paused ? 2 : 0;
  if (mode == SavedSoundMode()) {
    return;
  }
  const u32 registry = ObjectRegistryInstance();
  const u32 service = SoundServiceInstance();
  u8& state = ServiceRunState().state;
  // Resuming wakes the objects before the service state changes; pausing goes the other way round.
  // The state moves only between running and paused, so a service in some other state is left as
  // it is.
  if (mode == 0) {
    if (registry != 0) {
      ObjectSystem::ResumeAll();
    }
    if (service != 0 && state == kSoundServicePaused) {
      state = kSoundServiceRunning;
    }
    // The master-level object's second level and the two words after it.
    const u32 object = ObjectRegistry::FindCached(kLevelResetObjectId);
    if (object != 0) {
      MasterLevelFields& f = *Translate<MasterLevelFields>(object + MasterLevelFields::kOffset);
      f.secondLevel = kResumeLevel;
      f.firstWord = kResumeTime;
      f.secondWord = 0;
    }
  } else {
    if (service != 0 && state == kSoundServiceRunning) {
      state = kSoundServicePaused;
    }
    if (registry != 0) {
      ObjectSystem::PauseAll();
    }
  }
  // Saved only after the change is carried out, and also when there is no registry or service, so
  // the same change is not tried again in the next step.
  SavedSoundMode() = mode;
}

void ClearElapsedCounter() { ElapsedCounter() = 0; }

void GameApp::ForwardEvent(u32 app, u32 event) {
  // Read once before the scripts run, so the class-table handler gets the same word even if a
  // script changes the event.
  const u32 word = Load<u32>(event + 4);
  ScriptInstancePool::CallInModules(word);
  GuestVirtualCall<void>(app, kHandleEventSlot, word, u32{0});
}

// The game object's default event operation does nothing.
void GameApp::HandleEvent(u32, u32, u32) {}
void GameApp::DefaultOperation(u32) {}
u32 GameApp::DefaultAnswerZero(u32) { return 0; }
u32 GameApp::DefaultAnswerOne(u32) { return 1; }
GUEST_FUNCTION(orv::addr::kGameAppDefaultOperation, GameApp::DefaultOperation);
GUEST_FUNCTION(orv::addr::kGameAppDefaultAnswerZero, GameApp::DefaultAnswerZero);
GUEST_FUNCTION(orv::addr::kGameAppDefaultAnswerOne, GameApp::DefaultAnswerOne);

// Multiplies the stored levels by one scale from guest memory and hands them to their users; with
// a scale of 0.01 a level of 80 would become 0.8. Level 2 goes both to the state handles and to
// the movie player. Nothing here watches the levels, so it has to be called again after they
// change.
void Options::ApplyLevel() {
  Options& options = GetOptionBlock();
  const f32 scale = Load<f32>(state_sound::kOptionScale);
  const auto scaled = [&](u32 level) { return static_cast<f32>(options.levels[level]) * scale; };
  const u32 system = GetSystemServices();
  if (system != 0) {
    GuestVirtualCall<void>(system, system_slot::kSetGamma, scaled(4));
  }
  StateHandles& handles = GetStateHandles();
  handles.mainGain = scaled(1);
  handles.stateGain = scaled(3);
  handles.activeLevel = scaled(0);
  handles.otherLevel = scaled(2);
  MoviePlayer::SetVolume(scaled(2));
}

void SetGlobalFlagByte(u8 value) { GlobalFlagByte() = value; }
void ClearDeferredList() { DeferredListHead() = 0; }

// Puts the pending element at the head of a singly linked list whose link is the word at offset 4.
// With A at the head, pushing B sets B's link to A and then the head to B. An element must not be
// pushed while it is already the head, or it would link to itself.
void PushDeferredList() {
  const u32 element = DeferredElement();
  if (element == 0) {
    return;
  }
  // The link is stored before the head is replaced; the other way round the rest of the list would
  // be lost.
  Store<u32>(element + 4, DeferredListHead());
  DeferredListHead() = element;
}

void ReacquireGpuDevice() {
  const u32 device = *DeviceInstance();
  GpuReleaseDeviceOwnership(device);
  GpuTakeDeviceOwnership(device);
}

// Start-up helpers.

void SeedGameRandom() {
  // A fixed seed variable wins over the clock and makes runs repeatable. Its mere presence
  // decides, so a payload of 0 is used as a seed too.
  const u32 id = NameId(kSeedVariable);
  if (StateVariableTree::Contains(id) != 0) {
    GuestStackFrame frame(sizeof(ScriptValue));
    auto* copy = frame.as<ScriptValue>();
    *copy = *Translate<ScriptValue>(StateVariableTree::Find(id));
    // The copy counts as a holder of the value while its payload is read; the Release below
    // balances this and has to stay paired with it.
    copy->AddRef();
    RandomSeed(copy->payload);
    copy->Release();
    return;
  }
  const u32 system = GetSystemServices();
  const u32 now = system != 0 ? GuestVirtualCall<u32>(system, system_slot::kGetTimeMs) : 0u;
  // The sum wraps at 32 bits, which does no harm to a seed. Without a system the time is 0 and the
  // constant alone is the seed.
  RandomSeed(now + 0x01234567u);
}

namespace {

// The script option as an integer: 0 when the reference is null or the
// value converts to 0.
bool ScriptOptionSet() {
  const u32 reference = ViewLayoutScriptOption();
  return reference != 0 && Translate<ScriptValue>(reference)->ToInt() != 0;
}

}  // namespace

// guest 0x824A6AA0
void InstallDefaultViewLayout() {
  // A script that has set the option keeps its own layout, and nothing is written.
  if (ScriptOptionSet()) {
    return;
  }
  auto* record = Translate<be<f32>>(SingleViewLayoutRecord());
  for (u32 i = 0; i < 4; ++i) {
    record[i] = kSingleViewLayout[i];
  }
  // The table is pointed at the record only after its four values are in place.
  ViewLayoutTable() = SingleViewLayoutRecord();
  SingleViewLayoutFlag() = 1;
  for (u32 i = 0; i < kSingleViewRenderValueCount; ++i) {
    SingleViewRenderValues()[i] = kSingleViewRenderValues[i];
  }
}
GUEST_FUNCTION(0x824A6AA0, InstallDefaultViewLayout);

// Undoes only the flag that InstallDefaultViewLayout sets, under the same script option; the
// layout table and render values stay as they are.
void ClearSingleViewLayout() {
  if (!ScriptOptionSet()) {
    SingleViewLayoutFlag() = 0;
  }
}

// The frame loop.

void GameApp::Run() {
  Init();
  // The quit test runs before the first frame as well as after each one, so a quit asked for
  // during Init gives a run of no frames that still logs and shuts down.
  if (GuestVirtualCall<u32>(system, system_slot::kQuitTest) == 0) {
    do {
      // Counted before Update, so a frame whose Update returns early is included.
      FramesRun() = FramesRun() + 1;
      Update();
      // Read after Update, so a change made during the update already decides how this same frame
      // is drawn.
      if (ReducedRenderFlag() != 0) {
        RenderReduced();
      } else {
        RenderFrame();
      }
      RunActions();
      GuestVirtualCall<void>(system, system_slot::kEndFrame);
      AvatarUpdateList::Update();
      ShaderGenerators::DumpIfRequested();
    } while (GuestVirtualCall<u32>(system, system_slot::kQuitTest) == 0);
  }
  // What the run came to, for whoever watches a run end: with the host GPU
  // drawing, how many of the last frame's draws it could not carry out.
  const u32 last_draws = GpuDrawsInLastFrame();
  std::string host = "no host GPU";
  // And what the host GPU did not carry out over the run, by cause.
  std::string skipped;
  if (GpuHostBackendActive()) {
    const GpuHostBackendStatus status = GpuHostBackendReport();
    const u64 drawn = status.draws_in_last_frame;
    // Both counts are unsigned, hence the test before subtracting: 1200 draws with 1150 drawn
    // reports 50, while a host count above the game's reports 0 and not a huge number.
    host = fmt::format("{} skipped on the host GPU", last_draws > drawn ? last_draws - drawn : 0);
    for (const auto& [cause, count] : status.skips) {
      skipped += fmt::format("{}{} x{}", skipped.empty() ? "" : "; ", cause, count);
    }
    skipped = fmt::format(", not carried out on the host GPU: {}", skipped.empty() ? "nothing" : skipped);
  }
  // Logged before Shutdown, which takes down the script instances and other objects counted here.
  TOL_LOG_DEBUG(GetCoreLogCategory(),
                "Run ends after {} frames: {} script instances live, {} draws in the last frame ({}), {} KiB "
                "resident, sound registry {:08X}{}",
                FramesRun().value(), ScriptInstancePool::Count(), last_draws, host, tol::ResidentKilobytes(),
                ObjectRegistryInstance().value(), skipped);
  Shutdown();
}

// The numbered steps depend on their order. A file layer that could not be created does not stop
// start-up; the steps that need it are skipped.
void GameApp::Init() {
  // 1: the file layer.
  const u32 layer = FileSystem::Create();
  if (layer != 0) {
    GuestVirtualCall<void>(layer, kFileLayerInitSlot);
  }
  // 2, 3: the start-up shader, loaded before anything else.
  LoadShaderFromNamedSource(GameText(kStartupShaderName));
  // Blocks start-up and updates the file layer by hand, since the frame loop that normally does so
  // is not running yet.
  while (layer != 0 && ResourceManager::PendingCount(layer) != 0) {
    GuestVirtualCall<void>(layer, kFileLayerUpdateSlot);
  }
  // 4 to 7: chunk handlers and the renderer's objects.
  RegisterSceneChunkHandlers();
  RenderView::CreateDefault();
  Renderer::CreateDeviceObjects();
  QuadRenderer::CreateResources();
  const u32 pair = AllocatorA().Allocate(sizeof(MainRenderBin), 0);
  if (pair != 0) {
    MainRenderBin::Construct(pair);
  }
  // Stored even when the allocation failed, so the pointer is then 0 and not left over from
  // before.
  MainRenderBinPointer() = pair;
  FrameRenderer::CreateResources();

  // 8: view slot 0 on the first initialisation.
  if (ViewCount() == 0u) {
    ViewCount() = 1;
    Camera& camera = DefaultCamera();
    // True only when the default camera is forced and already sits in slot 0. Its view is still
    // rebuilt, but its aspect ratio and the layout table are not touched.
    const bool keep = ForceDefaultCamera() != 0 && ViewCamera(0) == camera.address();
    if (!keep) {
      ViewCamera(0) = camera.address();
    }
    ViewSlots::RebuildCameraView(camera.address());
    if (!keep) {
      if (ViewLayoutTable() == 0u) {
        ViewLayoutTable() = DefaultViewLayoutTable();
      }
      camera.base.aspectRatio = ComputeViewAspect(0);
      camera.base.projectionDirty = 1;
    }
  }

  // 9: the frame timing block, and a zero update vector.
  ResetFrameTiming();
  // The first ComputeStepFraction copies this vector to the previous one, so the first elapsed
  // time is measured from a fraction of 0.
  for (auto& lane : updateVector) {
    lane = 0.0f;
  }

  // 10 to 12: the catch-up switch, the random seed and the options.
  if (StateVariableTree::Contains(NameId(kCatchUpVariable)) != 0) {
    FrameStep::ClearStateRateLimit();
  }
  SeedGameRandom();
  // The defaults come first because ApplyLevel reads the levels they fill in.
  Options::ResetDefaults(GetOptionBlock().address());
  Options::ApplyLevel();

  // 13, 14: the game state and the script instances.
  const u32 state = AllocatorA().Allocate(GameStateObject::kSize, 0);
  // Stored before construction and even when 0; Update and Shutdown test it before use.
  gameState = state;
  if (state != 0) {
    GameStateObject::Construct(state);
    GameStateObject::CreateChildren(state);
    GameStateObject::ResetStateMachine(state);
    GameStateObject::SetStartValues(state);
  }
  ScriptInstancePool::Init();

  // 15: the online request holder.
  const u32 holder = AllocatorA().Allocate(sizeof(GameOnlineServices), 0);
  if (holder != 0) {
    GameOnlineServices::Construct(holder);
  } else {
    // After a failed allocation both this global and onlineRequests are 0, and Update and Shutdown
    // then pass over the online work.
    GameOnlineServicesInstance() = 0;
  }
  onlineRequests = holder;

  // 16, 17: the shadow map, the frame renderer's surfaces, the option byte.
  ShadowMap::Create();
  FrameRenderer::CreateSurfaces();
  const u32 option_id = NameId(kStartupOptionVariable);
  // On by default: an absent variable gives 1, a non-zero payload gives 1, and only a variable
  // that is present with payload 0 gives 0.
  StartupOptionByte() = StateVariableTree::Contains(option_id) == 0 ||
                                Translate<ScriptValue>(StateVariableTree::Find(option_id))->payload != 0u
                            ? 1
                            : 0;

  // 18: the packages, then the language variant, then the last package.
  if (layer != 0) {
    for (const char* package : kStartupPackages) {
      // Names go to the file layer as guest addresses. Each one used here is in the list GameText
      // searches, so the lookup does not come back as 0.
      FileSystem::MountPackage(layer, GameText(package));
    }
    FileSystem::SelectLanguage(layer);
    FileSystem::MountPackage(layer, GameText(kLanguagePackage));
  }

  // 19: the clear colour, the sound reset sequence and a spare word.
  ClearColour() = 0;
  SoundResetState() = 0;
  FrameSpareWord() = 0;

  // 20: the two start-up resources, each waited for.
  if (layer != 0) {
    for (const char* name : kStartupResources) {
      // The second resource is not requested until the first has been waited for.
      ResourceManager::Acquire(layer, GameText(name), kStartupResourceKind, 0);
      ResourceManager::WaitForResource(layer, GameText(name));
    }
  }

  // 21, 22: the start-up script and the view layout.
  ScriptInstancePool::Spawn(HashNameLookup2(kStartupScriptText, kScriptNameLength, kNameSeed),
                            ScriptInstancePool::kDefaultSpawnParameter, kStartupSpawnFlag);
  // Comes after the start-up script is spawned, so an option already set by then keeps the default
  // layout out.
  InstallDefaultViewLayout();
  TOL_LOG_INFO(GetCoreLogCategory(), "Game initialised");
}

void GameApp::Update() {
  // An answer of 0 skips the whole update, timing and input included, but Run still draws and ends
  // the frame.
  if (GuestVirtualCall<u32>(system, system_slot::kStepFrameTime) == 0) {
    return;
  }
  if (onlineRequests != 0u) {
    GameOnlineServices::Poll(onlineRequests, 0);
  }
  // Has to precede the timing calls and the loop below, which use the step count and accumulated
  // time of this frame.
  ComputeFrameSteps();
  ObjectChain::UpdateEnabled(&GlobalObjectLists());
  CheckAutomaticRequests();
  if (FileSystemInstance() != 0u) {
    FileSystem::Update(FileSystemInstance());
    // The online frame callback: the user manager's notifications, then
    // the online tasks, once a frame as in every wait for a load.
    FileSystem::ServiceBackground(FileSystemInstance());
  }
  // Under a frame flag the fraction keeps its last value. ComputeElapsedVector is still called,
  // because it then writes zeros.
  if (AnyFrameFlagSet() == 0) {
    ComputeStepFraction();
  }
  ComputeElapsedVector();

  const u32 manager = InputManagerOf(system);
  // The count is read again in each pass. With 3 steps lastStepOfFrame goes 0, 0, 1; with none the
  // body is skipped and nothing is simulated.
  for (u32 i = 0; i < GetFrameStepCount(); ++i) {
    lastStepOfFrame = i + 1 >= GetFrameStepCount() ? 1 : 0;
    if (manager != 0) {
      GuestVirtualCall<void>(manager, manager_slot::kUpdate, i, GetFrameCounters().frameCounter.value());
    }
    GuestVirtualCall<void>(system, system_slot::kUpdateInput);
    // Looked at after the input update, so a pause raised by input takes effect in this same step.
    // Scripts, UI and node layers stop, while input and the system's step carry on.
    const PauseFlags& pause = FramePauseFlags();
    if (pause.a == 0 && pause.c == 0) {
      ScriptInstancePool::Update();
      UpdateUi();
      NodeLayers::Update();
    }
    GuestVirtualCall<void>(system, system_slot::kStepFrame);
    // Tested again here because the scripts above may have set a frame flag, which then holds back
    // the emitters, game state and views in the same step.
    if (AnyFrameFlagSet() == 0) {
      // Debug drawing from this block goes to slot 1, which is emptied first so that one step's
      // output does not pile up on the last one's. Slot 0 is selected again before leaving.
      DebugDraw::ResetSlot(1);
      DebugDraw::SetCurrentSlot(1);
      RenderInstance::UpdateAllEmitters();
      GameState::Step();
      if (gameState != 0u) {
        GuestVirtualCall<void>(gameState + GameStateObject::kStateMachineComponent, component_slot::kUpdate);
      }
      UpdateViewSlots();
      DebugDraw::SetCurrentSlot(0);
    }
    // Counts every step, paused or not.
    AdvanceFrameCounters();
    const u32 gate = ObjectRegistry::FindCached(kFrameGateObject);
    if (gate != 0) {
      // The byte is 0 only while the registry's state is 1; a state of 0, for example, stores 1.
      Store<u8>(gate + kFrameGateByte, ObjectRegistry::GetState(ObjectRegistryInstance()) != 1 ? 1 : 0);
    }
    UpdateSoundPause();
  }
  // Set again after the loop so that it also holds in a frame without steps, where the loop never
  // wrote it.
  lastStepOfFrame = 1;
  if (manager != 0) {
    GuestVirtualCall<void>(manager, manager_slot::kLatchPeakLayers);
  }
}

// Raises at most one request at a time. A request still pending blocks both sources, and the idle
// timeout is looked at before the online word.
void GameApp::CheckAutomaticRequests() {
  if (autoRequestsEnabled == 0 || requestState != 0u) {
    return;
  }
  const u32 manager = InputManagerOf(system);
  if (manager != 0 && GuestVirtualCall<u32>(manager, manager_slot::kIsIdleTimeoutReached) != 0) {
    requestState = 1;
    requestCounter = 0;
    requestId = kIdleRequestMode;
  }
  const u32 online_word = OnlineAutoRequestWord();
  // The word's address is tested before it is loaded. Both variables must be absent or 0, and
  // requestState is tested again because the idle check above may just have taken it.
  if (online_word != 0 && Load<u32>(online_word) != 0 && NetSession::IsActive(OnlineState::GetNetSession()) != 0 &&
      StateVariablePayload(kOnlineVariableA) == 0 && StateVariablePayload(kOnlineVariableB) == 0 &&
      requestState == 0u) {
    requestState = 1;
    requestCounter = 0;
    requestId = kOnlineRequestMode;
  }
}

void GameApp::Shutdown() {
  const u32 layer = FileSystemInstance();
  if (layer != 0) {
    // Pending file work is flushed before any object is taken down.
    FileSystem::FlushPending(layer, 1);
  }
  QuadRenderer::ReleaseResources();
  if (gameState != 0u) {
    // Slot 0 is the destructor, and the argument 1 asks it to free the memory too. The field is
    // cleared so nothing later calls through the old address.
    GuestVirtualCall<u32>(gameState, 0, 1u);
    gameState = 0;
  }
  if (onlineRequests != 0u) {
    GameOnlineServices::DeletingDestructor(onlineRequests, 1);
    onlineRequests = 0;
  }
  ObjectLists::DestroyAll(&GlobalObjectLists());
  ScriptInstancePool::Shutdown();
  NodeLayers::DestroyAll();
  // The global is read again and the earlier copy not reused, so a layer that went away during the
  // steps above is not destroyed a second time. It goes last, after the objects, scripts and
  // layers.
  if (FileSystemInstance() != 0u) {
    FileSystem::Destroy();
  }
}
