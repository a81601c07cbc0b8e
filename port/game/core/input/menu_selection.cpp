/*
 * Moves the cursor of a selection list from the primary controller's activation bits. Step finds
 * that controller through the system services and the input manager on each call, then tests
 * accept, up and down in that order, so one call does one thing at most.
 */
#include "port/game/core/input/menu_selection.h"

#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"

namespace {
const GuestGlobal<MenuSelectionState> g_selection("MenuSelection");

// Null stands for no system, no manager or no primary controller, and Step then leaves the
// selection alone.
const InputController* ActiveController() {
  const u32 system = SystemServicesInstance();
  if (system == 0) {
    return nullptr;
  }
  const InputManager* manager = Translate<SystemServicesBase>(system)->Manager();
  if (manager == nullptr || !manager->hasPrimary) {
    return nullptr;
  }
  return manager->ControllerAt(manager->primaryController);
}

bool Activated(const InputController& controller, u32 channel) {
  return (controller.buttonFlags[0][channel] & button_flag::kActivated) != 0;
}
}  // namespace

MenuSelectionState& GetMenuSelection() { return g_selection.get(); }

u32 MenuSelection::Step() {
  const InputController* controller = ActiveController();
  if (controller == nullptr) {
    return 0;
  }
  MenuSelectionState& s = GetMenuSelection();
  if (Activated(*controller, kMenuAcceptChannel)) {
    return 1;
  }
  if (Activated(*controller, kMenuUpChannel)) {
    if (s.selected != 0u) {
      s.selected = s.selected - 1;
    }
  } else if (Activated(*controller, kMenuDownChannel)) {
    // With 3 items the cursor goes from 1 to 2, and at 2 the test 2 < 2 fails, so it stays on the
    // last one.
    if (s.selected < s.count - 1) {  // unsigned, as the game compares
      s.selected = s.selected + 1;
    }
  }
  return 0;
}

void MenuSelection::ReportMode() {
  // The two messages go to the debug output, which the game leaves empty.
}

u32 MenuSelection::ClearMode() {
  GetMenuSelection().mode = 0u;
  return g_selection.address() + offsetof(MenuSelectionState, mode);
}
