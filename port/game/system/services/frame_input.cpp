// The system object's input step, right after the input manager's: the
// controller-disconnected prompt, with every other pad's input blanked
// while it is wanted and the primary pad's buttons held released for a few
// steps after an immediate dismissal.
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services.h"
#include "port/game/system/services/system_operations.h"

namespace {

constexpr s32 kPromptDismissChannelIndex = 35;

}  // namespace

void SystemServices::UpdateInput() {
  s32 lost = GuestVirtualCall<s32>(address(), system_slot::kFindDisconnectedController);
  if (base.promptRequested == 0 && lost >= 0) {
    base.promptRequested = 1;
  }
  InputManager* manager = base.Manager();
  if (base.promptRequested != 0) {
    const s32 prompt_pad = base.promptPad;
    if (prompt_pad >= 0 && manager != nullptr) {
      // The bound is the number of connected controllers, applied to slot
      // numbers from 0, and counted again after each controller.
      for (s32 k = 0; k < manager->CountConnectedControllers(); ++k) {
        InputController* controller = manager->ControllerAt(k);
        if (controller == nullptr) {
          continue;
        }
        for (s32 channel = 0; channel < static_cast<s32>(kInputChannelCount); ++channel) {
          if (channel == kPromptDismissChannelIndex && k == prompt_pad) {
            continue;
          }
          controller->InjectChannelValue(channel, 0.0f);
        }
      }
    }
    base.ShowControllerPrompt(lost);
  }
  const s32 cooldown = base.promptCooldown;
  if (cooldown > 0 && cooldown < kPromptCooldownFrames && manager != nullptr) {
    if (InputController* primary = manager->ControllerAt(manager->primaryController)) {
      primary->ReleaseAllButtons();
    }
  }
  // Counted down every step without a lower limit (wrapping, not overflowing).
  base.promptCooldown = static_cast<s32>(static_cast<u32>(cooldown) - 1);
}
