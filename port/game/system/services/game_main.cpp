#include "port/game/system/services/game_main.h"

#include "platform/crt/crt_string.h"
#include "platform/os/system_info.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/vector_masks.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/system/services/gamepad_accessory.h"
#include "port/game/system/services/startup.h"
#include "port/game/system/services/system_constants.h"

namespace {

constexpr std::array<u32, 4> kVectorMask = {0x00000000, 0x3F800000, 0xFFFFFFFF, 0x7FFFFFFF};

// main's frame: the system object, the game object, the token list.
struct MainFrame {
  SystemServices system;  // +0x000
  u8 padding[8];
  GameApp game;                        // +0x090
  be<u32> tokens[kMainTokenCapacity];  // +0x120
};
static_assert(offsetof(MainFrame, game) % 16 == 0);

}  // namespace

s32 SplitCommandLine(s32 argc, be<u32> (&tokens)[kMainTokenCapacity]) {
  // The game stored its first token before any test and so let an argument
  // count of 32 or more write past the list; tokens go only into the list.
  constexpr s32 kCapacity = static_cast<s32>(kMainTokenCapacity);
  s32 n = argc;
  u32 delimiters = CommandLineDelimiterText();
  u32 token = crt::strtok(PlatformGetCommandLine(), delimiters);
  while (n >= 0 && n < kCapacity) {
    tokens[n] = token;
    ++n;
    token = crt::strtok(0, delimiters);
    if (token == 0) {
      break;
    }
  }
  return n;
}
s32 GameMain(s32 argc, u32) {
  // The run time's start-up resolved the accessory entry points before main.
  GamepadAccessory::Install();
  for (u32 i = 0; i < 4; ++i) {
    (*VectorMaskA())[i] = kVectorMask[i];
  }
  for (u32 i = 0; i < 4; ++i) {
    (*VectorMaskB())[i] = kVectorMask[i];
  }

  GuestStackFrame frame(sizeof(MainFrame));
  auto* locals = frame.as<MainFrame>();
  std::memset(static_cast<void*>(locals), 0, sizeof(MainFrame));

  SplitCommandLine(argc, locals->tokens);

  u32 users = AllocatorA().Allocate(kUserManagerSize, 0);
  if (users == 0) {
    // Start-up and the system object read the user manager without a test.
    FailStartup("the user manager");
  }
  *UserManagerInstance() = UserManager::Construct(users);

  StartupInit(&locals->system);

  GameApp& game = locals->game;
  game.classTable = GameAppClassTable();
  game.system = locals->system.address();
  game.signInWatch = 0;
  game.lastStepOfFrame = 1;
  for (auto& lane : game.updateVector) {
    lane = 0.0f;
  }
  game.elapsedEnabled = 1;
  game.requestId = kStartStateId;
  game.requestState = 0;
  game.autoRequestsEnabled = 0;
  game.requestGate = 0;
  game.flag87 = 0;
  GameAppInstance() = game.address();

  game.Run();

  GameAppInstance() = 0;
  SystemServicesInstance() = 0;
  return 0;
}
