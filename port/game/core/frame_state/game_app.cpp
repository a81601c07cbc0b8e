/*
 * Sets up and takes down the game object and runs its mode-change request. Construct publishes the
 * object's address in a global, which Destruct zeroes. A request goes from state 0 to 1 to 2 and
 * holds there until ClearRequest, which RequestMode needs before it accepts another.
 */
#include "port/game/core/frame_state/game_app.h"

#include <array>

#include "port/game/core/system/system_services.h"
#include "port/generated/default/port_addresses.h"

namespace {

const GuestGlobal<be<u32>> g_game_app(0x8267CD48);
GuestGlobal<std::array<be<f32>, 4>> g_shared_elapsed("SharedElapsedVector");

// The game object's class table: its request step, its event operation and
// the unit's defaults.
constexpr std::array<be<u32>, game_app_slot::kCount> kSlots = {
    0x824A5DA8,
    orv::addr::kGameAppHandleEvent,
    orv::addr::kGameAppDefaultOperation,
    orv::addr::kGameAppDefaultOperation,
    orv::addr::kGameAppDefaultOperation,
    orv::addr::kGameAppDefaultOperation,
    orv::addr::kGameAppDefaultOperation,
    orv::addr::kGameAppDefaultAnswerZero,
    orv::addr::kGameAppDefaultAnswerOne,
};
const GuestGlobal<std::array<be<u32>, game_app_slot::kCount>> kClassTable("GameApp class table", kSlots);

}  // namespace

u32 GameAppClassTable() { return kClassTable.address(); }
be<u32>& GameAppInstance() { return g_game_app.get(); }
be<f32>* SharedElapsedVector() { return g_shared_elapsed.get().data(); }

u32 GameApp::CurrentRenderTargetSet(u32 game) {
  const auto* renderer = Translate<SystemServices>(Load<u32>(game + kRendererOffset));
  u32 index = renderer->currentTarget;
  // Only index 0 or 1 selects a target set; a failed check answers 0.
  return GuestCheck(index < 2) ? u32{renderer->targets[index]} : 0u;
}

void GameApp::Construct(u32 app, u32 system) {
  GameApp& g = *Translate<GameApp>(app);
  g.classTable = GameAppClassTable();
  g.system = system;
  g.signInWatch = 0;
  g.lastStepOfFrame = 1;
  for (auto& lane : g.updateVector) {
    lane = 0.0f;
  }
  g.elapsedEnabled = 1;
  g.flag87 = 0;
  g.requestGate = 0;
  g.autoRequestsEnabled = 0;
  g.requestState = 0;
  g.requestId = kStartStateId;
  GameAppInstance() = app;
}

void GameApp::Destruct(u32 app) {
  Translate<GameApp>(app)->classTable = GameAppClassTable();
  GameAppInstance() = 0;
}

u32 GameApp::GetInstance() { return GameAppInstance(); }

// The mode-change request.

void GameApp::RequestMode(u32 mode) {
  // A mode asked for while another is pending or ready is dropped, not queued.
  if (requestState != 0u) {
    return;
  }
  requestId = mode;
  requestCounter = 0;
  // Asking for the start state stores its id but leaves the state at 0, so nothing becomes
  // pending.
  requestState = mode != kStartStateId ? 1 : 0;
  TOL_LOG_DEBUG(GetCoreLogCategory(), "Mode {:08X} requested", mode);
}

void GameApp::ForceRequestReady() {
  // Skips the gates and any remaining delay; states 0 and 2 are left alone.
  if (requestState == 1u) {
    requestState = 2;
    requestCounter = 0;
  }
}

void GameApp::ClearRequest() {
  requestState = 0;
  requestId = kStartStateId;
}

u32 GameApp::StepRequest() {
  if (autoRequestsEnabled == 0 || requestGate == 0 || requestState != 1u) {
    return 0;
  }
  // The counter is tested before it is lowered: a delay of 2 returns 0 twice and 1 on the third
  // call, while RequestMode's 0 is ready on the first step that passes the gates.
  if (requestCounter == 0u) {
    requestState = 2;
    return 1;
  }
  requestCounter = requestCounter - 1;
  return 0;
}
GUEST_FUNCTION(0x824A5DA8, GameApp::StepRequest);
