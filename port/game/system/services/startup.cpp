/*
 * Brings the game's services up around one system object and leaves their addresses and settings
 * in shared records for later code. StartupInit runs the steps in a fixed order because later ones
 * read what earlier ones made: the render context takes the device and the output target of the
 * video step, and the sign-in bytes need the user manager. A missing input manager ends the
 * process through FailStartup, while a failed sound start is logged and start-up goes on. Guest
 * structures passed to the sound and profile calls are built in guest stack frames that end with
 * the function that opened them.
 */
#include "port/game/system/services/startup.h"

#include "kit/system/process_exit.h"
#include "platform/online/platform_avatar.h"
#include "platform/online/platform_users.h"
#include "platform/os/physical_memory.h"
#include "platform/os/system_info.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/system_services.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/sprite_batch.h"
#include "port/game/render/draw/ui_global_block.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/bridge/gamepad_input_manager.h"
#include "port/game/script/instance/state_variable_tree.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/service/sound_system.h"
#include "port/game/system/globals/screen_shaders.h"
#include "port/game/system/services/system_constants.h"
#include "port/game/system/services/system_operations.h"
#include "port/game/system/services/video_setup.h"

// The sound system's 16 MB block, its size table and its settings.
void StartSoundSystem() {
  // The ten u16 sizes take 20 bytes and the 4 after them bring the config to offset 24, the number
  // used again below. A longer table must change both places.
  GuestStackFrame frame(sizeof(kSoundSizeTable) + 4 + sizeof(SoundSystemConfig));
  u32 sizes = frame.address();
  for (u32 i = 0; i < 10; ++i) {
    Store<u16>(sizes + 2 * i, kSoundSizeTable[i]);
  }
  const u32 config_address = frame.address() + 24;
  auto* config = Translate<SoundSystemConfig>(config_address);
  *config = {};
  // This points into the frame, so the table holds good only until StartSoundSystem returns.
  config->sizeTable = sizes;
  config->firstSize = 0x00200000;
  config->word8 = 0;
  config->blockSize = kSoundBlockSize;
  config->block = PlatformAllocPhysical(kSoundBlockSize, 0xFFFFFFFF, 0, 4);
  config->flag = 0;
  config->name = SoundSystemName();
  if (InitSoundSystem(config_address) != 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "The sound system did not start; the game runs silent");
  }
}

namespace {

// Folds the vibration setting of user slots 0 to 2 into a copy of the
// game-state variable; the copy is released again (nothing keeps it).
void QueryVibrationProfiles() {
  GuestStackFrame frame(16);
  u32 setting = frame.address();
  u32 size_word = setting + 4;
  u32 value = setting + 8;
  Store<u32>(setting, kVibrationSettingId);
  auto* v = Translate<ScriptValue>(value);

  u32 key = HashNameLookup2(VibrationVariableName(), kVibrationVariableNameLength, kNameSeed);
  // The AddRef gives the copy a reference of its own, which the Release at the end hands back;
  // without it the Release would drop a reference that belongs to the stored variable. When the
  // variable is missing, the value starts as an unsigned 1.
  if (StateVariableTree::Contains(key)) {
    *v = *Translate<ScriptValue>(StateVariableTree::Find(key));
    v->AddRef();
  } else {
    v->payload = 1;
    v->type = ScriptType::UInt;
  }
  auto* size = Translate<be<u32>>(size_word);
  for (u32 user = 0; user < kProfileQueryUsers; ++user) {
    *size = 0;
    // Asked twice per user: the first call has size 0 and no buffer and leaves the needed size in
    // `size`, the second fills the buffer. `buffer_size` keeps the allocated size, since the
    // second call gets the same size word and may change it.
    OnlineReadProfileSettings(0, user, 1, setting, size, 0, 0);
    u32 buffer_size = *size;
    u32 buffer = AllocatorA().Allocate(buffer_size, 0);
    u32 answer = OnlineReadProfileSettings(0, user, 1, setting, size, buffer, 0);
    if (answer == 0 && buffer != 0 && buffer_size >= 8) {
      // The result names its settings by pointer; read only inside the buffer.
      u32 count = Load<u32>(buffer);
      u32 record = Load<u32>(buffer + 4);
      // The load at +32 stands last, so it runs only once the 40 bytes of the record are known to
      // lie inside the buffer. With 48 bytes the record may start at offset 8 at most; with 20 the
      // unsigned `buffer_size - 40` wraps to a huge number, and the separate size test turns it
      // down. One user with 0 there is enough to clear the value, and nothing sets it back.
      if (count >= 1 && record >= buffer && record - buffer <= buffer_size - 40 && buffer_size >= 40 &&
          Load<u32>(record + 32) == 0) {
        v->payload = 0;
      }
    }
    AllocatorA().Free(buffer);
  }
  v->Release();
}

}  // namespace

// It does not return, so StartupInit can construct the manager right after its null check without
// an else.
void FailStartup(const char* what) {
  TOL_LOG_CRITICAL(GetCoreLogCategory(), "Start-up cannot go on: {} could not be created", what);
  tol::system::ExitProcessNow(1);
}

u32 StartupInit(SystemServices* self) {
  // 1. Base fields, then the system object's own.
  SystemServicesBase& base = self->base;
  base.statusByte = 0;
  base.elapsedMs = 0;
  base.lastMs = 0;
  base.classTable = SystemServicesClassTable();
  // A starting value: on a 4:3 display it is 0 by the time the UI metrics are filled, so the later
  // steps read it from `base` again.
  base.wideScreen = 1;
  base.inputManager = 0;
  base.promptSuppressed = 1;
  base.promptRequested = 0;
  base.promptShown = 0;
  base.promptPad = -1;
  base.promptText = 0;
  base.flagA = 0;
  base.flagB = 0;
  base.promptCooldown = -1;
  self->currentTarget = 0;
  self->startFlagB = 0;
  SystemServicesInstance() = self->address();

  // 2. Video mode, device and output targets.
  SetupVideoDevice(self);

  // 3. The input manager of the game's subclass, then its gamepads.
  u32 manager = AllocatorA().Allocate(kInputManagerAllocation, 0);
  if (manager == 0) {
    // The frame step reads the manager every game step.
    FailStartup("the input manager");
  }
  // Construction must come before the virtual call below, which finds its target through the
  // object's class table.
  GamepadInputManager::Construct(Translate<GamepadInputManager>(manager));
  base.inputManager = manager;
  GuestVirtualCall<s32>(manager, manager_slot::kCreateControllers);

  // 4, 5.
  DebugDraw::Init();
  QuadRenderer::CreateResources();

  // 6 to 8.
  StartSoundSystem();

  // 9. A sound system that did not start leaves no registry: the game
  // runs silent.
  SoundApi::SetRampDefault();

  // 10.
  DrawQueueContext& context = RenderContext();
  context.device = DeviceInstance().get();
  context.wideScreen = base.wideScreen;
  context.outputTexture = Translate<RenderTargetSet>(self->targets[self->currentTarget])->colourTexture;

  // 11.
  SetupScreenDrawing();
  InitRenderSettings();
  RenderSettings::SetWideScreen(base.wideScreen);

  // 12. The UI's screen metrics.
  const auto width = static_cast<f32>(PresentParameters()->backBufferWidth.value());
  const auto height = static_cast<f32>(PresentParameters()->backBufferHeight.value());
  UiScreenMetrics& metrics = GetUiScreenMetrics();
  metrics.screenWidth = width;
  metrics.screenHeight = height;
  // The screen size comes from the back buffer, the layout size from the display mode. Wide at
  // height 720 gives 720 * 16 / 9 = 1280; a 640 x 480 display keeps a 640 x 480 layout even with a
  // 1280 x 720 back buffer.
  if (base.wideScreen) {
    metrics.layoutHeight = height;
    metrics.layoutWidth = height * *WideAspectConstant();
  } else {
    metrics.layoutWidth = static_cast<f32>(VideoModeCopy()->display_width.value());
    metrics.layoutHeight = static_cast<f32>(VideoModeCopy()->display_height.value());
  }
  metrics.depthFar = *ClearDepthConstant();
  metrics.wideScreen = base.wideScreen;

  // 13, 14.
  CreateStandardVertexLayouts();
  QueryVibrationProfiles();

  // 15 to 19.
  InitOnlineState();
  CreateMatchmakingSearch();
  SpriteBatch::CreateShaderSets();
  PlatformQueryPerformanceFrequency(&self->timerFrequency);
  ParticlePool::Create(RenderBufferVector().address());
  PlatformAvatarInitialize(1, 0, 5, 0, 0);
  InitPrimitiveTable();

  // 20. Sign-in bytes per pad.
  self->signOutFrames = 0;
  self->returnedToTitle = 0;
  self->userWasSignedOut = 0;
  self->startFlagA = 0;
  // Read after the online step. With no user manager it is 0, and the test below then leaves all
  // four pads signed out without following the address.
  const u32 users = *UserManagerInstance();
  for (u32 pad = 0; pad < 4; ++pad) {
    self->padSignedIn[pad] = users != 0 && Translate<UserManager>(users)->SlotFilled(pad) ? 1 : 0;
  }
  TOL_LOG_INFO(GetCoreLogCategory(), "System start-up done");
  return self->address();
}
