/*
 * Runs the mode's panel from layout to close and starts two sound cues. ShowPanelLayout makes the
 * canvas and activates the layout on it, OpenPanel sets the texts and plays the opening
 * transition, and StepPanel ticks the widgets, replays the idle transition and calls ClosePanel
 * when the scene's camera reaches its focus-out state. HidePanelLayout pauses and deactivates the
 * layout. The layout and the controller are looked up by identifier at each use, and a lookup that
 * gives 0 skips that step. The panelOpen byte joins the steps: StepPanel returns at once while it
 * is 0.
 */
#include <array>

#include "port/game/core/registry/keyed_registry.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/sound/service/handle_object.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/ui/panel_controller.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_operations.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

constexpr u32 kPanelLayoutId = 0x44F143DF;
constexpr u32 kPanelRootId = 0x5A519C43;
constexpr u32 kPanelControllerId = 0xEC637AE2;
constexpr u32 kPanelKeyA = 0xB2244A6D;  // closed side
constexpr u32 kPanelKeyB = 0xF4954C86;  // open side
constexpr u32 kPanelKeyC = 0x4240C67E;  // replayed while idle
// Third key of the idle replay in StepPanel, where the open and close transitions repeat their
// second key instead.
constexpr u32 kPanelKeyD = 0xD11D2E44;
constexpr u32 kPanelTextWidgetA = 0xB3DEB0AF;
constexpr u32 kPanelTextWidgetB = 0x9CF261F8;
constexpr u32 kCueObjectA = 0x290469C6;
constexpr u32 kCueObjectB = 0xB32A8423;

struct OutcomeKeys {
  u32 first;
  u32 second;
};
// Indexed by outcome: first goes to text widget A, second to text widget B. Outcome 1 plays
// 0x0EAA90EE on A and 0x0131EF9A on B; outcome 4 is already past the end.
constexpr OutcomeKeys kOutcomeTextKeys[] = {
    {0x7834B824, 0x0407A6D5},
    {0x0EAA90EE, 0x0131EF9A},
    {0xA0C2C241, 0xA343E39C},
    {0x4D62CF3E, 0x470F11EC},
};

// The play camera's state (its focus-out phase) that closes the panel.
constexpr u32 kPlayCameraClosesPanel = static_cast<u32>(SceneCameraMode::FocusOut);

// The cue level of the image's initialised data; the port's value.
const GuestGlobal<be<f32>> g_cue_level("CueLevel", be<f32>(1.0f));

u32 FindPanelLayout() {
  const be<u32> id(kPanelLayoutId);
  return FindUiLayoutById(&id);
}

u32 FindPanelController() { return KeyedRegistry::Find(kPanelControllerId); }

// The object is activated before its slot 28 gets the level. The gain is read and converted to a
// 16-bit attenuation at each start, so a changed CueLevel applies from the next cue on.
void StartCue(u32 object) {
  HandleObject::SetActive(object, 1);
  HandleObject::CallSlot28(object, GainToAttenuationU16(g_cue_level.get()));
}

}  // namespace

void SceneGameMode::OpenPanel(u32 mode, u32 outcome) {
  if (const u32 layout = FindPanelLayout(); layout != 0) {
    UiLayout::BroadcastSlot11(layout);
  }
  // Set whether or not the layout and the controller were found, so StepPanel runs from here on in
  // either case.
  At(mode).panelOpen = 1;
  // An outcome past the table keeps the texts the panel holds.
  if (outcome < std::size(kOutcomeTextKeys)) {
    UiWidgets::PlayById(kPanelTextWidgetA, kOutcomeTextKeys[outcome].first);
    UiWidgets::PlayById(kPanelTextWidgetB, kOutcomeTextKeys[outcome].second);
  }
  if (const u32 controller = FindPanelController(); controller != 0) {
    PanelController::PlayTransition(controller, kPanelKeyA, kPanelKeyB, kPanelKeyB, 1, 1, 1);
  }
}

void SceneGameMode::ClosePanel(u32 mode) {
  At(mode).panelOpen = 0;
  if (const u32 controller = FindPanelController(); controller != 0) {
    // The keys of OpenPanel swapped: B to A where opening goes from A to B.
    PanelController::PlayTransition(controller, kPanelKeyB, kPanelKeyA, kPanelKeyA, 1, 1, 1);
  }
}

void SceneGameMode::StepPanel(u32 mode) {
  SceneGameMode& m = At(mode);
  if (m.panelOpen == 0) {
    return;
  }
  TickLayoutWidgets();
  // Waiting until the controller is no longer busy lets the opening transition finish before key C
  // starts, and keeps a running replay from being restarted on each step.
  if (const u32 controller = FindPanelController(); controller != 0 && !PanelController::TransitionBusy(controller)) {
    PanelController::PlayTransition(controller, kPanelKeyC, kPanelKeyC, kPanelKeyD, 1, -1, 1);
  }
  // A mode without a scene yields camera 0, so neither handle is turned into an object while it is
  // 0.
  const u32 camera = m.scene != 0u ? u32{Scene::At(m.scene).camera} : 0u;
  if (camera != 0 && SceneCamera::At(camera).mode == kPlayCameraClosesPanel) {
    // ClosePanel clears panelOpen, so the next step returns early and the closing transition is
    // requested once, not on each step in focus-out.
    ClosePanel(mode);
  }
}

void SceneGameMode::ShowPanelLayout(u32 mode) {
  u32 width = 0;
  u32 height = 0;
  if (const u32 system = SystemServicesInstance(); system != 0) {
    width = GuestVirtualCall<u32>(system, system_slot::kGetScreenWidth);
    height = GuestVirtualCall<u32>(system, system_slot::kGetScreenHeight);
  }
  // The panel root's canvas, made as the game's callers make one: the
  // width in the first float argument, the height in the second, flag 0.
  UiCanvas::CreateFromRegisters(kPanelRootId, 0, 0, 0, static_cast<f32>(width), static_cast<f32>(height));
  SceneGameMode& m = At(mode);
  // Cleared first, so a failed activation leaves 0 here and not the handle of an earlier layout.
  m.panelLayout = 0;
  if (ActivateUiLayoutById(kPanelLayoutId, 1, kPanelRootId) != 0) {
    m.panelLayout = FindPanelLayout();
  }
  // Looked up afresh instead of through panelLayout: a layout that is registered gets its widgets
  // paused even when the activation returned 0.
  if (const u32 layout = FindPanelLayout(); layout != 0) {
    UiLayout::PauseWidgets(layout);
  }
}

void SceneGameMode::HidePanelLayout(u32 /*mode*/) {
  if (const u32 layout = FindPanelLayout(); layout != 0) {
    UiLayout::PauseWidgets(layout);
  }
  // The widgets are paused first, then the layout is found again and deactivated. The mode's own
  // fields, panelLayout and panelOpen, stay as they are.
  if (const u32 layout = FindPanelLayout(); layout != 0) {
    UiLayout::Deactivate(Translate<UiLayout>(layout));
  }
}
GUEST_FUNCTION(a::kSceneGameModeHidePanelLayout, SceneGameMode::HidePanelLayout);

void SceneGameMode::StartCueA(u32 /*mode*/) { StartCue(kCueObjectA); }
GUEST_FUNCTION(a::kSceneGameModeStartCueA, SceneGameMode::StartCueA);

void SceneGameMode::StartCueB(u32 /*mode*/) { StartCue(kCueObjectB); }
GUEST_FUNCTION(a::kSceneGameModeStartCueB, SceneGameMode::StartCueB);
