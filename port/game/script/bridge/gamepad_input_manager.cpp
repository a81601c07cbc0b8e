#include "port/game/script/bridge/gamepad_input_manager.h"

#include "port/game/core/input/gamepad_controller.h"
#include "port/game/core/memory/allocation_wrappers.h"

namespace {

const GuestClassTable<manager_slot::kCount> kGamepadInputManagerTable(
    "GamepadInputManager class table",
    InputManagerClassEntries<&GamepadInputManager::CreateStandardControllers, &GamepadInputManager::AddController>());

// A new gamepad for a pad position, 0 when no memory is left.
u32 NewGamepad(u32 pad_index) {
  const u32 block = AllocateMemory(kGamepadControllerSize);
  if (block == 0) {
    return 0;
  }
  return GamepadController::Construct(Translate<GamepadController>(block), pad_index);
}

}  // namespace

u32 GamepadInputManagerClassTable() { return kGamepadInputManagerTable.address(); }

// guest 0x824D9918
u32 GamepadInputManager::Construct(GamepadInputManager* self) {
  self->base.Construct();
  self->base.controllersCreated = 0;
  self->base.classTable = GamepadInputManagerClassTable();
  return self->address();
}
GUEST_FUNCTION(0x824D9918, GamepadInputManager::Construct);

// guest 0x824D9908
void GamepadInputManager::Destruct() {
  base.classTable = InputManagerClassTable();
  base.Clear();
}
GUEST_FUNCTION(0x824D9908, GamepadInputManager::Destruct);

// guest 0x824D9900
void GamepadInputManager::Clear() { base.Clear(); }
GUEST_FUNCTION(0x824D9900, GamepadInputManager::Clear);

// guest 0x824D9A28
s32 GamepadInputManager::CreateStandardControllers() {
  if (base.controllersCreated) {
    return 1;
  }
  base.controllerCount = kStandardGamepadCount;
  for (s32 i = 0; i < base.controllerCount && i < static_cast<s32>(kControllerSlotCount); ++i) {
    const u32 pad = NewGamepad(static_cast<u32>(i));
    base.controllers[i] = pad;
    if (pad == 0) {
      continue;
    }
    auto& flags = Translate<InputController>(pad)->buttonFlags;
    for (auto& row : flags) {
      for (u8 channel : kAutoRepeatChannels) {
        row[channel] = static_cast<u8>(row[channel] | button_flag::kAutoRepeat);
      }
    }
  }
  base.controllersCreated = 1;
  return 1;
}
GUEST_FUNCTION(0x824D9A28, GamepadInputManager::CreateStandardControllers);

// guest 0x824D9960
u32 GamepadInputManager::AddController() {
  // A count outside the slots leaves no slot to fill (a negative one used to
  // scan below the table).
  const s32 first = base.controllerCount;
  if (first < 0 || first >= static_cast<s32>(kControllerSlotCount)) {
    return 0;
  }
  for (s32 slot = first; slot < static_cast<s32>(kControllerSlotCount); ++slot) {
    if (base.controllers[slot] == 0u) {
      const u32 pad = NewGamepad(static_cast<u32>(slot));
      base.controllers[slot] = pad;
      // Without memory there is no new pad: answering the slot would report
      // an empty slot as filled.
      return pad == 0 ? 0u : static_cast<u32>(slot);
    }
  }
  return 0;
}
GUEST_FUNCTION(0x824D9960, GamepadInputManager::AddController);
