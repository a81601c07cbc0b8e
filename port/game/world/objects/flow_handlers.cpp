/*
 * Handlers that carry the game state through its flow: screens, the menu page, play, pause and the
 * transitions between them. Enter handlers open layouts, request widget changes and reset a phase
 * or once-flag in the object they are given; update handlers return early while something is
 * unfinished and expect to be called again. Most steps end by selecting the next state record. The
 * handlers share the game state and the controller stored in it, and they skip controller calls
 * when there is none. EnterMenuPage must run before UpdateMenuPage and EnterFlowScreen before
 * UpdateFlowScreen, since each resets what the other steps through.
 */
#include "port/game/world/objects/flow_handlers.h"

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/options/options_record.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/storage/state_block.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/script/game_globals/global_queries.h"
#include "port/game/script/game_globals/listed_ids.h"
#include "port/game/script/instance/script_event_queue.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/sound/service/handle_object.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_widget.h"
#include "port/game/world/ui/widget_access.h"
#include "port/generated/default/port_addresses.h"

namespace {

using G = GameStateObject;

// The app and its game state must exist before a handler uses them; both are dereferenced without
// a test.
GameApp& App() { return *Translate<GameApp>(GameAppInstance()); }
G& S() { return *Translate<G>(FlowGameState()); }
// Looked up anew at each use, because detaching, restarting or advancing can change the controller
// in the middle of a handler.
u32 Controller() { return S().controller; }
// Null when there are no system services, so every caller tests the result.
InputManager* Input() {
  const u32 system = SystemServicesInstance();
  return system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
}
void Advance() { G::SelectNextStateRecord(FlowGameState()); }

}  // namespace

namespace flow {

// The first matching entry wins. A key of 0 means that the controller has no cue, and callers then
// play nothing.
u32 CueKeyFor(u32 controller_identifier) {
  for (const CueChoice& c : kCueChoices) {
    if (c.controller == controller_identifier) {
      return c.key;
    }
  }
  return 0;
}

}  // namespace flow

u32 FlowGameState() { return App().gameState; }

void AdvanceGameStateRecord(u32) { Advance(); }
GUEST_FUNCTION(orv::addr::kFlowAdvanceGameStateRecord, AdvanceGameStateRecord);

// While files are pending this does nothing, so the state stays on its record until a later call
// finds none.
void AdvanceGameStateWhenLoaded(u32) {
  // Without a file layer nothing can be pending.
  const u32 layer = FileSystemInstance();
  if (layer == 0 || ResourceManager::PendingCount(layer) == 0) {
    Advance();
  }
}
GUEST_FUNCTION(orv::addr::kFlowAdvanceGameStateWhenLoaded, AdvanceGameStateWhenLoaded);

// Waits in the same way for a controller to be present.
void AdvanceGameStateWithController(u32) {
  if (Controller() != 0) {
    Advance();
  }
}
GUEST_FUNCTION(orv::addr::kFlowAdvanceGameStateWithController, AdvanceGameStateWithController);

void ForwardToGameController(u32, u32 a, u32 b, u32 c) {
  if (const u32 controller = Controller(); controller != 0) {
    GuestVirtualCall<void>(controller, flow::kControllerForward, a, b, c);
  }
}
GUEST_FUNCTION(orv::addr::kFlowForwardToGameController, ForwardToGameController);

void StopAllStateHandles(u32) { StopStateHandles(1); }
GUEST_FUNCTION(orv::addr::kFlowStopAllStateHandles, StopAllStateHandles);

// Rearms the flag, so that EnterFlowOnce enters again and UpdateFlowScreen issues its requests
// again.
void ClearFlowFlag(u32 object) { Store<u8>(object + flow::kOnceFlag, 0); }
GUEST_FUNCTION(orv::addr::kFlowClearFlowFlag, ClearFlowFlag);

// After the first call the flag makes further calls return at once, so the state advances one time
// until the flag is cleared.
void EnterFlowOnce(u32 object) {
  if (Load<u8>(object + flow::kOnceFlag) != 0) {
    return;
  }
  // The game called the controller unchecked; without one there is nothing
  // to enter, but the once-flag and the advance still happen.
  if (const u32 controller = Controller(); controller != 0) {
    GuestVirtualCall<void>(controller, flow::kControllerEnterOnce);
  }
  Store<u8>(object + flow::kOnceFlag, 1);
  Advance();
}
GUEST_FUNCTION(orv::addr::kFlowEnterFlowOnce, EnterFlowOnce);

// Turns elapsed time on and restarts the frame count before advancing, so the next record begins
// with both in place. EndFlowTransition turns elapsed time off again.
void BeginFlowTransition(u32) {
  if (const u32 controller = Controller(); controller != 0) {
    GuestVirtualCall<void>(controller, flow::kControllerTransition);
  }
  App().elapsedEnabled = 1;
  RenderFrameCounter().get() = 0;
  Advance();
}
GUEST_FUNCTION(orv::addr::kFlowBeginFlowTransition, BeginFlowTransition);

// The controller is detached before the advance, so the next record is selected without it.
void EndFlowTransition(u32) {
  StopStateHandles(0);
  App().elapsedEnabled = 0;
  G::DetachController(FlowGameState(), 0);
  Advance();
}
GUEST_FUNCTION(orv::addr::kFlowEndFlowTransition, EndFlowTransition);

void RestartGameController(u32) {
  const u32 state = FlowGameState();
  // Kept before the detach, because the state's own field may be empty afterwards and the
  // identifier is still needed.
  const u32 remembered = Controller();
  G::ProcessComponentFlags(state);
  // Suspension is held both in the game state and in the input manager. SuspendPlayInput sets the
  // two together, so both are lifted here.
  S().inputSuspended = 0;
  if (InputManager* input = Input()) {
    input->SetSuspended(0);
  }
  G::DetachController(state, 0);
  // Detaching deactivates the controller without freeing it, so it still
  // answers its identifier. Without one there is no child to look up.
  if (remembered != 0 && Controller() == 0) {
    const u32 identifier = GuestVirtualCall<u32>(remembered, child_slot::kIdentifier);
    const u32 child = G::FindChildById(state, identifier);
    // Stored even when no child was found, which leaves the state without a controller.
    S().controller = child;
    if (child != 0) {
      GuestVirtualCall<void>(child, flow::kControllerActivate);
    }
  }
  // Goes to record 3 directly instead of to the next one in order.
  G::SelectStateRecord(state, 3);
}
GUEST_FUNCTION(orv::addr::kFlowRestartGameController, RestartGameController);

// Takes several calls. The first one that finds the screen object clear starts two requests, later
// ones wait until both objects are clear again, and the last closes the layout, advances and plays
// the controller's cue.
void UpdateFlowScreen(u32 object) {
  const u32 state = FlowGameState();
  if (const u32 controller = Controller(); controller != 0) {
    GuestVirtualCall<u32>(controller, child_slot::kIdentifier);
  }
  G::IsControllerIdle(state);
  if (!IsWidgetStateClearById(flow::kScreenObject)) {
    return;
  }
  // The flag separates asking from waiting. Without it the requests would be issued again on every
  // call and the handler would never get past them.
  if (Load<u8>(object + flow::kOnceFlag) == 0) {
    Store<u8>(object + flow::kOnceFlag, 1);
    FindRegisteredObjectById(flow::kPageObjectB, 0xC1DD7351, 0x6E07A7F9, 0, 1);
    FindRegisteredObjectById(flow::kScreenObject, 0xE2BE7156, 0xE33AACAE, 0, 1);
    return;
  }
  if (!IsWidgetStateClearById(flow::kPageObjectB)) {
    return;
  }
  if (const u32 controller = Controller(); controller != 0) {
    GuestVirtualCall<void>(controller, flow::kControllerScreenDone);
  }
  // The lookup takes the address of a big-endian identifier, so the constant needs a local to live
  // in.
  const be<u32> layout_id{flow::kScreenLayout};
  if (const u32 layout = FindUiLayoutById(&layout_id); layout != 0) {
    UiLayout::Deactivate(Translate<UiLayout>(layout));
  }
  Advance();
  // An absent controller has no identifier, so it selects no cue.
  const u32 controller = Controller();
  // Uses the controller as it stands after the advance, which may differ from the one told that
  // the screen is done.
  const u32 key = controller != 0 ? flow::CueKeyFor(GuestVirtualCall<u32>(controller, child_slot::kIdentifier)) : 0;
  if (key != 0) {
    PlayStateSoundA(key);
  }
}
GUEST_FUNCTION(orv::addr::kFlowUpdateFlowScreen, UpdateFlowScreen);

void FlowNoOperation(u32) {}
GUEST_FUNCTION(orv::addr::kFlowNoOperation, FlowNoOperation);

// ---------------------------------------------------------------------------
// The menu page, pause and play handlers

namespace {

// Fields of the game-state object these handlers read under their own
// meaning.
constexpr u32 kPhase = 16;  // the handler's own u32 phase
// A byte that must be nonzero before UpdatePlay reads the second index.
constexpr u32 kSecondIndexValid = 960;
constexpr u32 kSecondIndex = 964;
constexpr u32 kFirstIndex = 968;
// While nonzero, EnterMenuPage does nothing and UpdateMenuPage only waits for the state sound to
// stop before it advances.
constexpr u32 kLeaving = 972;
// Set to -1 for no choice yet. UpdateMenuPage reads it unsigned, where -1 becomes 0xFFFFFFFF.
constexpr u32 kMenuChoice = 996;
// EnterFlowScreen clears the low four bits; MarkPageLeft adds its flag and keeps the others.
constexpr u32 kMenuFlags = 1000;
// Nonzero skips the wait for a button or the prompt in phase 5 of the menu page, but not the wait
// for the sound.
constexpr u32 kNoWait = 1002;
// The input slot taken as the one that paused the game. UpdatePlay stores it just before it enters
// the pause state.
constexpr u32 kPauseIndex = 1004;

GuestGlobal<be<f32>> g_first_sound_level("FlowFirstSoundLevel", be<f32>{1.0f});
GuestGlobal<be<f32>> g_second_sound_level("FlowSecondSoundLevel", be<f32>{1.0f});
struct ScriptName {
  char text[16];
};
// Kept in guest memory because the script pool is given the name by guest address.
GuestGlobal<ScriptName> g_page_script_name("FlowPageScriptName", ScriptName{"MenuPage"});

u32 State() { return FlowGameState(); }
u8 StateByte(u32 offset) { return Load<u8>(State() + offset); }
void SetStateByte(u32 offset, u8 value) { Store<u8>(State() + offset, value); }
void MarkPageLeft() { SetStateByte(kMenuFlags, StateByte(kMenuFlags) | flow::kPageLeft); }

// The controller's operation, skipped without a controller.
void CallController(u32 slot) {
  if (const u32 controller = Controller(); controller != 0) {
    GuestVirtualCall<void>(controller, slot);
  }
}
// No controller reads as 0, which selects the plain page rather than the variant one.
u8 VariantFlag() {
  const u32 controller = Controller();
  return controller != 0 ? Load<u8>(controller + flow::kControllerVariant) : 0;
}
u32 ControllerCueKey() {
  const u32 controller = Controller();
  return controller != 0 ? flow::CueKeyFor(GuestVirtualCall<u32>(controller, child_slot::kIdentifier)) : 0;
}

// An identifier that is not registered makes the request a silent no-op.
void Request(u32 id, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f) {
  if (const u32 object = KeyedRegistry::Find(id); object != 0) {
    GuestVirtualCall<void>(object, flow::kRequestSlot, a, b, c, d, e, f);
  }
}
// The numbers are byte offsets of four-byte table entries: the twenty-second is at 21 * 4 = 84 and
// the twentieth at 19 * 4 = 76. EnterMenuPage uses the two as a pair, one on the page object it
// shows and the other on its counterpart.
void CallSlot84(u32 id) { KeyedRegistry::CallTwentySecondById(id, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }
void CallSlot76(u32 id) { KeyedRegistry::CallTwentiethById(id, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

void DeactivateLayout(u32 id) {
  const be<u32> layout_id{id};
  if (const u32 layout = FindUiLayoutById(&layout_id); layout != 0) {
    UiLayout::Deactivate(Translate<UiLayout>(layout));
  }
}
// The index selects a text key from a global array: the menu page uses entry 2 and the flow screen
// entry 0. Without the widget nothing changes.
void ShowPageText(s32 index) {
  const u32 key = GlobalArray::GetPayloadAt(index);
  if (const u32 widget = FindTextWidgetById(flow::kPageText); widget != 0) {
    UiTextWidget::SelectTextByKey(Translate<UiTextWidget>(widget), key);
  }
}
// Passes the first sound level, converted from gain to attenuation. The closing sound in
// UpdateMenuPage does not come through here, as it uses the second level and another active value.
void StartSound(u32 handle) {
  HandleObject::SetActive(handle, 0);
  HandleObject::CallSlot28(handle, GainToAttenuationU16(flow::FirstSoundLevel()));
}

// The game pad in input slot `index`; indices outside the sixteen slots
// have none.
u32 PadAt(s32 index) {
  InputManager* input = Input();
  if (input == nullptr || index < 0 || index >= static_cast<s32>(kControllerSlotCount)) {
    return 0;
  }
  return input->controllers[index];
}
// Tests only the first of the pad's two button bytes. Phase 5 of the menu page looks at both and
// so does its own test.
bool PadHasButton(s32 index, u8 bit) {
  const u32 pad = PadAt(index);
  return pad != 0 && (Load<u8>(pad + flow::kPadButtonsA) & bit) != 0;
}
// Turns every index outside the slots into -1, so callers need only test the sign: 15 stays 15, 16
// becomes -1.
s32 ValidIndex(s32 index) { return index >= 0 && index < static_cast<s32>(kControllerSlotCount) ? index : -1; }

}  // namespace

namespace flow {
f32 FirstSoundLevel() { return g_first_sound_level.get(); }
f32 SecondSoundLevel() { return g_second_sound_level.get(); }
u32 PageScriptName() { return g_page_script_name.address(); }
}  // namespace flow

void EnterMenuPage(u32 object) {
  if (StateByte(kLeaving) != 0) {
    return;
  }
  // Read once, before the controller's own page call, so the rest of the handler keeps to one page
  // even if that call changes the byte.
  const u8 variant = VariantFlag();
  GetOptionBlock().enabled = variant;
  CallController(flow::kControllerPageEnter);
  Options& options = GetOptionBlock();
  // Nonzero only if a controller supplied the variant byte or the page call set it, hence the
  // identifier call without a test of its own. The option is read again because the page call ran
  // in between.
  if (options.enabled != 0) {
    G::MarkUserEntryForChild(State(), GuestVirtualCall<u32>(Controller(), child_slot::kIdentifier));
  }
  if (InputManager* input = Input()) {
    input->ConsumeButtons();
  }
  // Puts UpdateMenuPage back at its first phase.
  Store<u32>(object + kPhase, 0);
  ActivateUiLayoutById(flow::kScreenLayout, 1, 0);
  const u32 key = ControllerCueKey();
  // The two branches treat the page objects in opposite ways, and UpdateMenuPage makes the same
  // choice from the variant byte to know which one to wait for.
  if (variant != 0) {
    CallSlot84(flow::kPageObjectA);
    CallSlot76(flow::kPageObjectB);
    FindRegisteredObjectById(flow::kPageObjectB, 0xB2244A6D, 0x266874CA, 1, 1);
    if (key != 0) {
      PlayStateSoundC(key);
    }
  } else {
    if (key != 0) {
      PlayStateSoundB(key);
    }
    CallSlot84(flow::kPageObjectB);
    CallSlot76(flow::kPageObjectA);
    FindRegisteredObjectById(flow::kPageObjectA, 0xB2244A6D, 0x266874CA, 1, 1);
  }
  Request(flow::kScreenObject, 0xB2244A6D, 0x7B51E473, 0x7B51E473, 1, 1, 1);
  GetOptionBlock();
  ShowPageText(2);
  Store<s32>(State() + kMenuChoice, -1);
  StartSound(variant != 0 ? flow::kPageSoundVariant : flow::kPageSound);
}
GUEST_FUNCTION(orv::addr::kFlowEnterMenuPage, EnterMenuPage);

// Handles at most one phase per call. Phase 0 waits for the page to open, 1 starts closing it, 2
// waits for page and sound and then either leaves or runs the page script, and 3 waits for the
// menu choice. Phase 4 opens the closing layout and 5 waits for it to be dismissed.
void UpdateMenuPage(u32 object) {
  if (StateByte(kLeaving) != 0) {
    if (IsStateSoundPlaying() == 0) {
      DeactivateLayout(flow::kPageLayout);
      Advance();
    }
    return;
  }
  if (const u32 banner = KeyedRegistry::Find(flow::kPageBanner); banner != 0) {
    GuestVirtualCall<void>(banner, 84, 1u);
  }
  const bool variant = VariantFlag() != 0;
  const u32 page = variant ? flow::kPageObjectB : flow::kPageObjectA;
  if (variant) {
    CallSlot76(flow::kPageSide);
  } else {
    CallSlot84(flow::kPageSide);
  }
  CallController(flow::kControllerIdlePrepare);
  switch (Load<u32>(object + kPhase)) {
    case 0:
      if (IsWidgetStateClearById(page) == 0) {
        return;
      }
      Request(page, 0x266874CA, 0x266874CA, 0x6D9BF2E4, 1, 0xFFFFFFFF, 1);
      Store<u32>(object + kPhase, 1);
      return;
    case 1:
      StopStateHandles(0);
      Store<u32>(object + kPhase, 2);
      FindRegisteredObjectById(page, 0xC1DD7351, 0x6E07A7F9, 0, 1);
      FindRegisteredObjectById(flow::kScreenObject, 0xE2BE7156, 0xE33AACAE, 0, 1);
      return;
    case 2:
      // Both the closing page and the state sound have to finish, in either order.
      if (IsWidgetStateClearById(page) == 0 || IsStateSoundPlaying() != 0) {
        return;
      }
      DeactivateLayout(flow::kScreenLayout);
      GetOptionBlock();
      // The script step needs both a match and a page entered without the variant option;
      // otherwise the page is left straight away.
      if (GlobalValue::MatchesFixedId() != 0 && GetOptionBlock().enabled == 0) {
        Store<u32>(object + kPhase, 3);
        ScriptInstancePool::SpawnByName(flow::PageScriptName(), 0);
        // Dropped when the queue is full or no instance has the key.
        ScriptEventQueue::Post(0, flow::kPageScriptKey, flow::kPageScriptCall, &NilScriptValue(), 0);
        return;
      }
      DeactivateLayout(flow::kPageLayout);
      MarkPageLeft();
      Advance();
      return;
    case 3:
      // Only 0 and 1 get through. The initial -1 is 0xFFFFFFFF when read unsigned, so it keeps the
      // page waiting.
      if (Load<u32>(State() + kMenuChoice) > 1) {
        return;
      }
      DeactivateLayout(flow::kPageLayout);
      MarkPageLeft();
      Advance();
      return;
    case 4:
      DeactivateLayout(flow::kPageLayout);
      MarkPageLeft();
      ActivateUiLayoutById(flow::kClosingLayout, 1, 0);
      HandleObject::SetActive(flow::kClosingSound, 1);
      HandleObject::CallSlot28(flow::kClosingSound, GainToAttenuationU16(flow::SecondSoundLevel()));
      Store<u32>(object + kPhase, 5);
      return;
    case 5: {
      if (StateByte(kNoWait) == 0) {
        InputManager* input = Input();
        const u32 pad = input != nullptr ? PadAt(input->primaryController) : 0;
        const bool pressed = pad != 0 && ((Load<u8>(pad + flow::kPadButtonsA) & flow::kContinueButton) != 0 ||
                                          (Load<u8>(pad + flow::kPadButtonsB) & flow::kContinueButton) != 0);
        // A press on the primary pad or a cleared prompt ends this wait. With no pad, only the
        // prompt can end it.
        if (!pressed && IsWidgetStateClearById(flow::kContinuePrompt) == 0) {
          return;
        }
      }
      // Even after a press the layouts stay up until the state sound has stopped.
      if (IsStateSoundPlaying() != 0) {
        return;
      }
      DeactivateLayout(flow::kClosingLayout);
      DeactivateLayout(flow::kPageLayout);
      Advance();
      return;
    }
    default:
      return;
  }
}
GUEST_FUNCTION(orv::addr::kFlowUpdateMenuPage, UpdateMenuPage);

void EnterFlowScreen(u32 object) {
  ActivateUiLayoutById(flow::kScreenLayout, 1, 0);
  ActivateUiLayoutById(flow::kPageLayout, 1, 0);
  // Makes the next UpdateFlowScreen start with its requests instead of its wait.
  Store<u8>(object + flow::kOnceFlag, 0);
  CallController(flow::kControllerScreenEnter);
  CallSlot84(flow::kPageSide);
  GetOptionBlock();
  ShowPageText(0);
  Request(flow::kScreenPanel, 0xB2244A6D, 0xB2244A6D, 0xF4954C86, 1, 1, 1);
  Request(flow::kScreenObject, 0xB2244A6D, 0x7B51E473, 0x7B51E473, 1, 1, 1);
  Request(flow::kPageObjectB, 0xB2244A6D, 0x266874CA, 0x6D9BF2E4, 1, 0xFFFFFFFF, 1);
  Store<s32>(State() + kMenuChoice, -1);
  // Clears the low four flags and keeps the high ones, so 0x35 becomes 0x30.
  SetStateByte(kMenuFlags, StateByte(kMenuFlags) & 0xF0);
}
GUEST_FUNCTION(orv::addr::kFlowEnterFlowScreen, EnterFlowScreen);

void SuspendPlayInput(u32) {
  S().inputSuspended = 1;
  if (InputManager* input = Input()) {
    input->SetSuspended(1);
  }
  App().elapsedEnabled = 0;
}
GUEST_FUNCTION(orv::addr::kFlowSuspendPlayInput, SuspendPlayInput);

// A pause is the input suspension plus a word to the controller and a sound, so a change to
// SuspendPlayInput changes pausing too.
void EnterPause(u32 object) {
  SuspendPlayInput(object);
  CallController(flow::kControllerPause);
  StartSound(flow::kPauseSound);
}
GUEST_FUNCTION(orv::addr::kFlowEnterPause, EnterPause);

void LeavePause(u32) {
  App().elapsedEnabled = 1;
  if (InputManager* input = Input()) {
    input->ConsumeButtons();
  }
  // The controller is read through the game state, so the state is tested before CallController
  // dereferences it.
  if (State() != 0) {
    CallController(flow::kControllerResume);
  }
  StartSound(flow::kResumeSound);
}
GUEST_FUNCTION(orv::addr::kFlowLeavePause, LeavePause);

// UpdatePlay raises this counter on each call while it runs unpaused, and StopPlayCounter hands in
// the result.
void StartPlayCounter(u32) {
  G& s = S();
  s.frameCounterRunning = 1;
  s.frameCounterPaused = 0;
  s.frameCounter = 0;
}
GUEST_FUNCTION(orv::addr::kFlowStartPlayCounter, StartPlayCounter);

void UpdatePlay(u32) {
  G& s = S();
  // Counted before any of the returns below, so the call that ends play or enters the pause is
  // included.
  if (s.frameCounterRunning != 0 && s.frameCounterPaused == 0) {
    s.frameCounter = s.frameCounter + 1;
  }
  // An answer of zero ends play: the state advances and the pause checks are skipped.
  if (G::IsControllerIdle(State()) == 0) {
    Advance();
    return;
  }
  // Running out of time only plays the controller's cue here; play goes on to the pause checks.
  if (GameClock::HasElapsed(0) != 0) {
    if (const u32 key = ControllerCueKey(); key != 0) {
      PlayStateSoundD(key);
    }
  }
  const u32 notifications = GetOnlineState().notifications;
  const bool forced =
      notifications != 0 && (Load<u8>(notifications + flow::kForcePauseByte) & flow::kForcePauseBit) != 0;
  // Indices outside the sixteen input slots count as no controller.
  const s32 first = ValidIndex(Load<s32>(State() + kFirstIndex));
  const s32 second = StateByte(kSecondIndexValid) != 0 ? ValidIndex(Load<s32>(State() + kSecondIndex)) : -1;
  InputManager* input = Input();
  const s32 active = input != nullptr ? input->primaryController.value() : -1;
  s32 chosen;
  // The first index is tried before the second: with slots 0 and 3, a press on pad 3 counts when
  // pad 0 shows none. A forced pause records the primary controller instead of either slot, but it
  // still needs at least one valid index.
  if (first >= 0 && (PadHasButton(first, flow::kPauseButton) || forced)) {
    chosen = forced ? active : first;
  } else if (second >= 0) {
    if (!PadHasButton(second, flow::kPauseButton) && !forced) {
      return;
    }
    chosen = forced ? active : second;
  } else {
    return;
  }
  // Stored before the state changes, so the slot is already in place when the pause state is
  // entered.
  Store<s32>(State() + kPauseIndex, chosen);
  G::EnterState(State(), flow::kPauseStateKind);
}
GUEST_FUNCTION(orv::addr::kFlowUpdatePlay, UpdatePlay);

void StopPlayCounter(u32) {
  S().frameCounterRunning = 0;
  Options& options = GetOptionBlock();
  // Hands the final count to the options; the counter keeps its value until StartPlayCounter
  // resets it.
  options.userWord = S().frameCounter;
  if (GlobalValue::MatchesFixedId() != 0) {
    // The fixed global selects which of two running totals grows. A count of 600 on a total of
    // 1000 leaves 1600.
    be<u32>& total = options.slots[IsFixedGlobalSet() != 0 ? 1 : 0].fields[0];
    total = total + options.userWord;
  }
}
GUEST_FUNCTION(orv::addr::kFlowStopPlayCounter, StopPlayCounter);

// The play-time option is the game-state block's clock length setting, and
// the restart is the clock's own start from it.
static_assert(kStateBlockAddress + 0x134 == state_sound::kClockLengthSetting);
void RestartGameClock(u32) { GameClock::Start(); }
GUEST_FUNCTION(orv::addr::kFlowRestartGameClock, RestartGameClock);
