/*
 * Answers script queries about the screen, language, region and online notifications, and passes
 * two switches on to the system object and the graphics device. Most queries go through AskSystem,
 * which calls a class-table slot of the system object, while the wide-screen and mode-change
 * natives touch the object's fields directly. The object's address is looked up again on each
 * call, and a missing object gives 0 or, for the switch, no change.
 */
#include "port/game/script/natives/device_natives.h"

#include <bit>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/online_state.h"

namespace {

// The system object exists from start-up on; without one a query answers 0.
u32 AskSystem(u32 slot) {
  // The instance is a guest address, so 0 stands for no object and must be ruled out before the
  // virtual call reads a class table through it.
  const u32 system = SystemServicesInstance();
  return system != 0 ? GuestVirtualCall<u32>(system, slot) : 0;
}

// The port's operations answer 32 unsigned bits, which the game's 64-bit
// answer holds; through double to single precision.
f32 Extent(u32 slot) { return static_cast<f32>(static_cast<f64>(AskSystem(slot))); }

}  // namespace

// guest 0x8243FB48
void NativeGetScreenExtentX(ScriptVm*, NativeCallRecord* record) {
  // The result slot takes raw bits, so the float is passed on by its bit pattern: a width of 1280
  // is stored as 0x44A00000, not as the integer 1280.
  record->SetResultFloatBits(std::bit_cast<u32>(Extent(system_slot::kGetScreenWidth)));
}
GUEST_FUNCTION(0x8243FB48, NativeGetScreenExtentX);

// guest 0x8243FAD8
void NativeGetScreenExtentY(ScriptVm*, NativeCallRecord* record) {
  record->SetResultFloatBits(std::bit_cast<u32>(Extent(system_slot::kGetScreenHeight)));
}
GUEST_FUNCTION(0x8243FAD8, NativeGetScreenExtentY);

// guest 0x8243FBB8
void NativeGetLanguageId(ScriptVm*, NativeCallRecord* record) {
  record->SetResultId(AskSystem(system_slot::kGetLanguageId));
}
GUEST_FUNCTION(0x8243FBB8, NativeGetLanguageId);

// guest 0x8243FC20
void NativeGetSystemSlot48Id(ScriptVm*, NativeCallRecord* record) {
  record->SetResultId(AskSystem(system_slot::kGetRegionId));
}
GUEST_FUNCTION(0x8243FC20, NativeGetSystemSlot48Id);

// guest 0x8243FC88
void NativeGetWideScreenFlag(ScriptVm*, NativeCallRecord* record) {
  const u32 system = SystemServicesInstance();
  record->SetResultInt(system != 0 ? Translate<SystemServicesBase>(system)->wideScreen : 0);
}
GUEST_FUNCTION(0x8243FC88, NativeGetWideScreenFlag);

// guest 0x8243F820
void NativeEnableModeChangeHandling(ScriptVm*, NativeCallRecord* record) {
  const u32 system = SystemServicesInstance();
  if (system != 0) {
    // Any non-zero payload counts as on, whatever its type, so 0x80000000 stores 1. The call's
    // result is not written.
    Translate<SystemServicesBase>(system)->flagA = record->ArgumentPayload(0) != 0 ? 1 : 0;
  }
}
GUEST_FUNCTION(0x8243F820, NativeEnableModeChangeHandling);

// guest 0x8243F840
void NativeCycleDeviceOwnership(ScriptVm*, NativeCallRecord*) { ReacquireGpuDevice(); }
GUEST_FUNCTION(0x8243F840, NativeCycleDeviceOwnership);

// guest 0x8243F970
void NativeTestStateObjectFlag20(ScriptVm*, NativeCallRecord* record) {
  const u32 object = GetOnlineState().notifications;
  // Bit 0x20 is shifted down to bit 0, so the answer is 0 or 1: 0x20 and 0xFF give 1, 0xDF gives
  // 0.
  record->SetResultInt(object != 0 ? (Load<u8>(object + 0x60) >> 5) & 1 : 0);
}
GUEST_FUNCTION(0x8243F970, NativeTestStateObjectFlag20);

// guest 0x8243FA98
void NativeAnswerZero(ScriptVm*, NativeCallRecord* record) { record->SetResultInt(0); }
GUEST_FUNCTION(0x8243FA98, NativeAnswerZero);
