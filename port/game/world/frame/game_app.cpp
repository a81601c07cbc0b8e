#include "port/game/world/frame/game_app.h"

#include <array>

#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services.h"

namespace {

// Byte offset of the input manager's per-step update in its class table.
constexpr u32 kInputManagerUpdateSlot = manager_slot::kUpdate;

const GuestGlobal<be<u32>> g_game_app(0x8267CD48);
GuestGlobal<be<u32>> g_frame_counter("FrameCounter");

// The game object's class table as far as it is built: its delay step.
constexpr std::array<be<u32>, 1> kSlots = {0x824A5DA8};
const GuestGlobal<std::array<be<u32>, 1>> kClassTable("GameApp class table", kSlots);

}  // namespace

u32 GameAppClassTable() { return kClassTable.address(); }
be<u32>& GameAppInstance() { return g_game_app.get(); }
be<u32>& FrameCounter() { return g_frame_counter.get(); }

u32 GameApp::CurrentRenderTargetSet(u32 game) {
  const auto* renderer = Translate<SystemServices>(Load<u32>(game + kRendererOffset));
  u32 index = renderer->currentTarget;
  return GuestCheck(index < 2) ? u32{renderer->targets[index]} : 0u;
}

u32 GameApp::StepRequest() {
  if (autoRequestsEnabled == 0 || requestGate == 0 || requestState != 1u) {
    return 0;
  }
  if (requestCounter == 0u) {
    requestState = 2;
    return 1;
  }
  requestCounter = requestCounter - 1;
  return 0;
}
GUEST_FUNCTION(0x824A5DA8, GameApp::StepRequest);

void GameApp::Update() {
  if (GuestVirtualCall<u32>(system, system_slot::kStepFrameTime) == 0) {
    return;
  }
  // One game step per frame; the frame timing decides more later.
  u32 manager = Translate<SystemServices>(system)->base.inputManager;
  if (manager != 0) {
    GuestVirtualCall<void>(manager, kInputManagerUpdateSlot, u32{0}, FrameCounter().value());
  }
  GuestVirtualCall<void>(system, system_slot::kUpdateInput);
  FrameCounter() = FrameCounter() + 1;
}

void GameApp::Run() {
  while (GuestVirtualCall<u32>(system, system_slot::kQuitTest) == 0) {
    Update();
    GuestVirtualCall<void>(system, system_slot::kEndFrame);
  }
}
