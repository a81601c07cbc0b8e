/*
 * Lets scripts choose, clear and query the primary and second pads, ask about connection and
 * idling, and start vibration on the primary pad. The natives keep no state of their own but work
 * on the input manager's fields, reached through the system services instance on each call.
 * Setters force the slot index into 0 to 15, and a change of the primary pad is followed by a
 * virtual call that resets the manager's idle timer. Each native tolerates a missing manager.
 */
#include "port/game/script/natives/pad_natives.h"

#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"

namespace {

InputManager* Manager() {
  const u32 system = SystemServicesInstance();
  return system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
}

// Indices of 16 or more, negative ones too, select pad 0.
s32 SlotOrZero(u32 index) { return index < kControllerSlotCount ? static_cast<s32>(index) : 0; }

// Dispatches through the object's guest virtual table, which is why it passes the guest address
// and not the host pointer.
void NotifyPrimaryChanged(InputManager* manager) {
  GuestVirtualCall<void>(manager->address(), manager_slot::kResetIdleTimer);
}

// The template word trunc(R * scale), in single precision.
u32 Scaled(u32 rate, u32 scale) {
  // The cast to s32 drops the fraction: a rate of 30 and a scale of 0.75 give 22.5, stored as 22.
  // Going through s32 also keeps a negative product from being converted straight to unsigned,
  // which C++ leaves undefined.
  return static_cast<u32>(static_cast<s32>(static_cast<f32>(rate) * Load<f32>(scale)));
}

}  // namespace

// guest 0x8243B1B0
void NativeSetPrimaryPad(ScriptVm*, NativeCallRecord* record) {
  if (InputManager* manager = Manager(); manager != nullptr) {
    manager->primaryController = SlotOrZero(record->ArgumentPayload(0));
    // The reset runs after each of the two stores; during this first call hasPrimary still has its
    // old value.
    NotifyPrimaryChanged(manager);
    manager->hasPrimary = 1;
    NotifyPrimaryChanged(manager);
  }
  record->SetResultId(0);
}
GUEST_FUNCTION(0x8243B1B0, NativeSetPrimaryPad);

// guest 0x8243B140
void NativeClearPrimaryPad(ScriptVm*, NativeCallRecord* record) {
  if (InputManager* manager = Manager(); manager != nullptr) {
    // Both fields are cleared before the single reset, so that call sees a consistent "no primary"
    // state.
    manager->hasPrimary = 0;
    manager->primaryController = 0;
    NotifyPrimaryChanged(manager);
  }
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x8243B140, NativeClearPrimaryPad);

// guest 0x8243AF00
void NativeGetPrimaryPadIndex(ScriptVm*, NativeCallRecord* record) {
  const InputManager* manager = Manager();
  // A chosen pad and no pad go through different result setters, so merging the branches could
  // change what the script receives.
  if (manager != nullptr && manager->hasPrimary != 0) {
    record->SetResultInt(manager->primaryController);
  } else {
    record->SetResultId(0);
  }
}
GUEST_FUNCTION(0x8243AF00, NativeGetPrimaryPadIndex);

// guest 0x8243AF78
void NativeHasPrimaryPad(ScriptVm*, NativeCallRecord* record) {
  const InputManager* manager = Manager();
  record->SetResultId(manager != nullptr && manager->hasPrimary != 0 ? 1 : 0);
}
GUEST_FUNCTION(0x8243AF78, NativeHasPrimaryPad);

// guest 0x8243B0C8
void NativeSetSecondPad(ScriptVm*, NativeCallRecord* record) {
  if (InputManager* manager = Manager(); manager != nullptr) {
    // Unlike the primary setter, this makes no idle timer call.
    manager->secondaryController = SlotOrZero(record->ArgumentPayload(0));
    manager->hasSecondary = 1;
  }
  record->SetResultId(0);
}
GUEST_FUNCTION(0x8243B0C8, NativeSetSecondPad);

// guest 0x8243B068
void NativeClearSecondPad(ScriptVm*, NativeCallRecord* record) {
  if (InputManager* manager = Manager(); manager != nullptr) {
    manager->hasSecondary = 0;
    manager->secondaryController = 0;
  }
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x8243B068, NativeClearSecondPad);

// guest 0x82438BC0
void NativeGetSecondPadIndex(ScriptVm*, NativeCallRecord* record) {
  const InputManager* manager = Manager();
  // hasSecondary is not consulted, so a cleared second pad and slot 0 both answer 0.
  record->SetResultInt(manager != nullptr ? manager->secondaryController.value() : 0);
}
GUEST_FUNCTION(0x82438BC0, NativeGetSecondPadIndex);

// guest 0x82438B30
void NativeSetPad1Enabled(ScriptVm*, NativeCallRecord* record) {
  InputManager* manager = Manager();
  if (manager == nullptr) {
    return;
  }
  // The layer's controller value is stored before the layer is enabled, but after it is disabled.
  // As s8, 0xFD is -3 and 0xFF is -1. Argument 1 matters only when enabling, and no result is
  // written.
  if (record->ArgumentPayload(0) != 0) {
    manager->layerController[1] = static_cast<s8>(record->ArgumentPayload(1) != 0 ? 0xFD : 0xFF);
    manager->SetLayerEnabled(1, 1);
  } else {
    manager->SetLayerEnabled(1, 0);
    manager->layerController[1] = static_cast<s8>(0xFD);
  }
}
GUEST_FUNCTION(0x82438B30, NativeSetPad1Enabled);

// guest 0x82438CB0
void NativeIsPadConnected(ScriptVm*, NativeCallRecord* record) {
  const InputManager* manager = Manager();
  s32 connected = 0;
  if (manager != nullptr) {
    // A negative index means the primary pad, taken as stored even if hasPrimary is 0.
    const s32 index = static_cast<s32>(record->ArgumentPayload(0));
    // Above 15 answers as an empty slot.
    const InputController* pad = manager->ControllerAt(index < 0 ? manager->primaryController.value() : index);
    connected = pad != nullptr ? pad->connectedReported : 0;
  }
  record->SetResultInt(connected);
}
GUEST_FUNCTION(0x82438CB0, NativeIsPadConnected);

// guest 0x82438C18
void NativeQueryPadStatus(ScriptVm*, NativeCallRecord* record) {
  // Written first so that the early returns below answer 0.
  record->SetResultInt(0);
  const InputManager* manager = Manager();
  if (manager == nullptr) {
    return;
  }
  // An index out of range asks pad 0 here, whereas NativeIsPadConnected treats one above 15 as an
  // empty slot.
  const s32 slot = SlotOrZero(record->ArgumentPayload(0));
  if (manager->ControllerAt(slot) == nullptr) {
    return;
  }
  const u32 answer = GuestVirtualCall<u32>(manager->controllers[slot], controller_slot::kStatusQuery);
  // Only the low byte of the answer counts: 0x100 reads as no, 0x101 as yes.
  if ((answer & 0xFF) != 0) {
    record->SetResultInt(1);
  }
}
GUEST_FUNCTION(0x82438C18, NativeQueryPadStatus);

// guest 0x8243AFE0
void NativeCountConnectedPads(ScriptVm*, NativeCallRecord* record) {
  const InputManager* manager = Manager();
  s32 count = 0;
  if (manager != nullptr) {
    const s32 n = manager->controllerCount;
    // The second bound keeps k inside the slots even if the stored count is larger than 16.
    for (s32 k = 0; k < n && k < static_cast<s32>(kControllerSlotCount); ++k) {
      const InputController* pad = manager->ControllerAt(k);
      if (pad != nullptr && pad->connectedReported != 0) {
        ++count;
      }
    }
  }
  record->SetResultInt(count);
}
GUEST_FUNCTION(0x8243AFE0, NativeCountConnectedPads);

// guest 0x82438E98
void NativeIsIdleLimitExceeded(ScriptVm*, NativeCallRecord* record) {
  const InputManager* manager = Manager();
  // The compare is strict, so an idle count equal to the limit is not yet exceeded, and nothing is
  // when tracking is off.
  const bool exceeded =
      manager != nullptr && manager->idleTracking != 0 && manager->idleFrames.value() > manager->idleLimit.value();
  record->SetResultInt(exceeded ? 1 : 0);
}
GUEST_FUNCTION(0x82438E98, NativeIsIdleLimitExceeded);

// guest 0x82438A28
void NativeStartPrimaryPadFeedback(ScriptVm*, NativeCallRecord*) {
  InputManager* manager = Manager();
  if (manager == nullptr) {
    return;
  }
  const u32 rate = Load<u32>(kTickRateWord);
  const s32 p = manager->primaryController;
  const u32 levels[2] = {Load<u32>(kPadFeedbackLevelA), Load<u32>(kPadFeedbackLevelB)};
  // Fills two records of five words, 20 bytes each, so the second starts at offset 20. They differ
  // only in the level at offset 12.
  for (u32 k = 0; k < 2; ++k) {
    const u32 source = kPadFeedbackTemplate + 20 * k;
    Store<u32>(source + 0, Scaled(rate, kPadFeedbackScaleA));
    Store<u32>(source + 4, Scaled(rate, kPadFeedbackScaleB));
    Store<u32>(source + 8, rate);
    Store<u32>(source + 12, levels[k]);
    Store<u32>(source + 16, 0);
  }
  // Looked up after the template is filled, so those words are refreshed even when the slot is
  // empty.
  InputController* pad = manager->ControllerAt(p);
  if (pad == nullptr) {
    return;
  }
  // The pad's first vibration entry is reset before the new pair is handed over; the other order
  // would reset what was just set.
  VibrationPair::Reset(&pad->vibration[0], 1);
  manager->SetVibrationPair(p, 0, kPadFeedbackTemplate, kPadFeedbackTemplateSecond);
}
GUEST_FUNCTION(0x82438A28, NativeStartPrimaryPadFeedback);
