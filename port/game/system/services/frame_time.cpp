// The system object's frame-time step: the sign-out watchdog of the primary
// pad's user, then the base class's time step.
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/options/options_record.h"
#include "port/game/core/system/system_services.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/render/components/state_machine_component.h"
#include "port/game/render/draw/ui_global_block.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/sound/service/sound_system.h"
#include "port/game/system/services/system_constants.h"
#include "port/game/world/frame/movie_player.h"
#include "port/game/world/ui/ui_layout_registry.h"

namespace {

// Consecutive signed-out frames after which the game goes back to its start.
constexpr s32 kSignOutFrameLimit = 30;
constexpr u32 kResetStateRecord = 3;

bool PadUserSignedIn(s32 pad) {
  if (static_cast<u32>(pad) >= kUserSlotCount) {
    return false;
  }
  u32 users = *UserManagerInstance();
  return users != 0 && Translate<UserManager>(users)->SlotFilled(static_cast<u32>(pad));
}

}  // namespace

// guest 0x824C03E0
u32 SystemServices::StepFrameTime() {
  u32 game_address = GameAppInstance();
  InputManager* manager = base.Manager();
  if (game_address != 0 && manager != nullptr) {
    GameApp& game = *Translate<GameApp>(game_address);
    if (base.flagA == 0) {
      game.autoRequestsEnabled = 0;
      game.requestGate = 0;
      game.requestState = 0;
      game.requestId = kStartStateId;
    } else {
      const s32 pad = manager->primaryController;
      // The pad's own byte, where the pad names one.
      u8* pad_byte = static_cast<u32>(pad) < 4 ? &padSignedIn[pad] : nullptr;
      if (PadUserSignedIn(pad)) {
        game.requestState = 0;
        game.requestId = kStartStateId;
        *pad_byte = 1;
        signOutFrames = 0;
      } else if (base.flagB == 0) {
        signOutFrames = 0;
      } else {
        signOutFrames = signOutFrames + 1;
        game.autoRequestsEnabled = 1;
        game.requestGate = 1;
        u32 id = HashNameLookup2(LeavePlayStateName(), kLeavePlayStateNameLength, kNameSeed);
        if (game.requestState == 0u) {
          game.requestId = id;
          game.requestCounter = 0;
          game.requestState = id != kStartStateId ? 1 : 0;
        }
        game.StepRequest();
      }

      if (signOutFrames > kSignOutFrameLimit) {
        manager->hasSecondary = 0;
        manager->secondaryController = 0;
        signOutFrames = 0;
        returnedToTitle = 1;
        // The game read and wrote padSignedIn[pad] for any pad number; a
        // pad outside 0 to 3 has no byte, and no user was on it.
        userWasSignedOut = pad_byte == nullptr || *pad_byte == 0 ? 1 : 0;
        if (pad_byte != nullptr) {
          *pad_byte = 0;
        }
        base.HideControllerPrompt();
        if (MoviePlayingFlag() != 0) {
          MoviePlayer::Stop();
        }
        // The game-state object exists once the game object's set-up ran;
        // before that there is no state to take apart.
        u32 state = game.gameState;
        StopStateHandles(0);
        game.elapsedEnabled = 0;
        if (state != 0) {
          GameStateObject::DetachController(state, 1);
          Store<u8>(state + GameStateObject::kInputSuspended, 0);
        }
        manager->SetSuspended(0);
        if (state != 0) {
          StateMachineComponent::DestroyChildren(state + GameStateObject::kStateMachineComponent);
          GameStateObject::SelectStateRecord(state, kResetStateRecord);
        }
        DeactivateAllUiLayouts();
        ScriptInstancePool::EndAll();
        OnlineState::Reset();
        // The options back to their defaults (the block's guard made odd
        // first, as every user of the block does).
        Options::ResetDefaults(GetOptionBlock().address());
        ObjectSystem::StopAllObjects();
        ObjectSystem::ResetLookupCaches();
        ScriptInstancePool::SpawnByName(ResetScriptName(), 1);
      }
    }
  }
  return base.StepFrameTime();
}
GUEST_FUNCTION(0x824C03E0, SystemServices::StepFrameTime);
