/*
 * Lets scripts ask about the user on a pad, control the idle counter and feed a button value into
 * a controller. The code keeps no state of its own: small lookups go from the global instances to
 * the system services, input manager and user manager on each call, and give null when one is
 * absent. The natives check for that, so queries then answer a default and actions do nothing.
 */
#include "port/game/script/natives/user_natives.h"

#include <algorithm>

#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/user_manager.h"

namespace {

// The instance is a guest address, with 0 for none. It is translated anew on each call, so a
// replaced system object is picked up.
SystemServicesBase* System() {
  const u32 system = SystemServicesInstance();
  return system != 0 ? Translate<SystemServicesBase>(system) : nullptr;
}

InputManager* Manager() {
  SystemServicesBase* system = System();
  return system != nullptr ? system->Manager() : nullptr;
}

const UserManager* Users() {
  const u32 users = UserManagerInstance()->value();
  return users != 0 ? Translate<UserManager>(users) : nullptr;
}

// The primary pad when its user slot holds a user, else -1. The game used
// the index word's low byte; a word of 16 or more is an empty slot here.
s32 PrimaryPadWithUser() {
  const InputManager* manager = Manager();
  const UserManager* users = Users();
  if (manager == nullptr || users == nullptr) {
    return -1;
  }
  // The cast turns a negative index into a large number, so -1 fails the range test along with 16
  // and above. That test must stay ahead of SlotFilled, which takes the index.
  const u32 pad = static_cast<u32>(manager->primaryController.value());
  return pad < kControllerSlotCount && users->SlotFilled(pad) ? static_cast<s32>(pad) : -1;
}

}  // namespace

// guest 0x82438878
u32 MapButtonNameToChannel(u32 name) {
  // An unknown name is not reported as an error. It yields 35, the same as a name the map does
  // know, so callers cannot tell the two apart.
  switch (name) {
    case 0x968C33F1:
      return 23;
    case 0x4693E81D:
      return 24;
    case 0x5FFD3187:
      return 25;
    case 0xD299A608:
      return 26;
    case 0xEA28739C:
      return 28;
    case 0x54A02EFC:
      return 36;
    case 0x782D9A7D:  // and every name the map does not know
    default:
      return 35;
  }
}
GUEST_FUNCTION(0x82438878, MapButtonNameToChannel);

// guest 0x82437E78
void NativeHasPrimaryPadUser(ScriptVm*, NativeCallRecord* record) {
  // Pad 0 is a valid answer, hence the comparison with 0 and not a plain truth test.
  record->SetResultInt(PrimaryPadWithUser() >= 0 ? 1 : 0);
}
GUEST_FUNCTION(0x82437E78, NativeHasPrimaryPadUser);

// guest 0x82437DC0
void NativeIsPrimaryPadUserOnline(ScriptVm*, NativeCallRecord* record) {
  const s32 pad = PrimaryPadWithUser();
  const u32 answer = pad >= 0 ? UserManager::IsOnlineGuest(static_cast<u8>(pad)) : 0;
  // Only the low byte of the answer counts, so 0x100 would read as 0. The byte is passed on as it
  // is and not reduced to 0 or 1.
  record->SetResultInt(static_cast<s32>(answer & 0xFF));
}
GUEST_FUNCTION(0x82437DC0, NativeIsPrimaryPadUserOnline);

// guest 0x82438220
void NativeGetPadUserName(ScriptVm*, NativeCallRecord* record) {
  const u32 pad = record->ArgumentPayload(0);
  const UserManager* users = Users();
  // Only indices 0 to 3 name a slot; the game read the argument's low byte.
  const u32 source = users != nullptr && pad < kUserSlotCount && users->SlotFilled(pad)
                         ? tol::memory::HostToGuest(users->name[pad])
                         : kDefaultPadUserName;
  GuestStackFrame frame(kPadUserNameSize);
  u32 n = 0;
  // One byte is kept back for the terminator: a size of 16, say, would copy at most 15 characters
  // and cut a longer name.
  for (; n + 1 < kPadUserNameSize; ++n) {
    const u8 c = Load<u8>(source + n);
    if (c == 0) {
      break;
    }
    Store<u8>(frame.address() + n, c);
  }
  // This ends the string whichever way the loop finished; an empty name leaves n at 0 and gives an
  // empty string.
  Store<u8>(frame.address() + n, 0);
  record->SetResultString(frame.address());
}
GUEST_FUNCTION(0x82438220, NativeGetPadUserName);

// guest 0x82438928
void NativeResetIdleCounter(ScriptVm*, NativeCallRecord*) {
  if (InputManager* manager = Manager(); manager != nullptr) {
    manager->idleFrames = 0;
  }
}
GUEST_FUNCTION(0x82438928, NativeResetIdleCounter);

// guest 0x82438940
void NativeSetIdleCounting(ScriptVm*, NativeCallRecord* record) {
  InputManager* manager = Manager();
  if (manager == nullptr) {
    return;
  }
  if (record->ArgumentPayload(0) != 0) {
    // The old flag has to be read before it is overwritten. Switching on when already on returns
    // early and keeps the count, so a script may repeat the call without restarting it. Switching
    // off, or on from off, sets the count to 0.
    const u8 was = manager->idleTracking;
    manager->idleTracking = 1;
    if (was != 0) {
      return;
    }
  } else {
    manager->idleTracking = 0;
  }
  manager->idleFrames = 0;
}
GUEST_FUNCTION(0x82438940, NativeSetIdleCounting);

// guest 0x82438998
void NativeInjectPadButton(ScriptVm*, NativeCallRecord* record) {
  const SystemServicesBase* system = System();
  InputManager* manager = Manager();
  // Nothing is injected while the prompt is shown.
  if (system == nullptr || manager == nullptr || system->promptShown != 0) {
    return;
  }
  const u32 channel = MapButtonNameToChannel(record->ArgumentPayload(0));
  u32 pad = 0;
  // Only a count of exactly two names a pad. With any other count the primary pad is used, and
  // without a primary pad the call does nothing.
  if (record->argumentCount == 2u) {
    pad = record->ArgumentPayload(1);
  } else if (manager->hasPrimary != 0) {
    pad = static_cast<u32>(manager->primaryController.value());
  } else {
    return;
  }
  // Indices of 16 or more address no controller slot: ignored.
  if (pad >= kControllerSlotCount) {
    return;
  }
  InputController* controller = manager->ControllerAt(static_cast<s32>(pad));
  if (controller == nullptr) {
    return;
  }
  // The value is read from guest memory at each call. An unknown button name still gets this far
  // and writes to channel 35.
  controller->InjectChannelValue(static_cast<s32>(channel), Load<f32>(kInjectedButtonValue));
}
GUEST_FUNCTION(0x82438998, NativeInjectPadButton);

// One empty function serves all the guest addresses below, which lie eight bytes apart. It ignores
// its arguments and writes no result.
void NativeNothing(ScriptVm*, NativeCallRecord*) {}
GUEST_FUNCTION(0x824387E0, NativeNothing);
GUEST_FUNCTION(0x824387E8, NativeNothing);
GUEST_FUNCTION(0x824387F0, NativeNothing);
GUEST_FUNCTION(0x824387F8, NativeNothing);
GUEST_FUNCTION(0x82438800, NativeNothing);
GUEST_FUNCTION(0x82438808, NativeNothing);
GUEST_FUNCTION(0x82438810, NativeNothing);
GUEST_FUNCTION(0x82438818, NativeNothing);
GUEST_FUNCTION(0x82438820, NativeNothing);
GUEST_FUNCTION(0x82438828, NativeNothing);
GUEST_FUNCTION(0x82438830, NativeNothing);
GUEST_FUNCTION(0x82438838, NativeNothing);
GUEST_FUNCTION(0x82438840, NativeNothing);
GUEST_FUNCTION(0x82438848, NativeNothing);
GUEST_FUNCTION(0x82438850, NativeNothing);
GUEST_FUNCTION(0x82438858, NativeNothing);
GUEST_FUNCTION(0x82438860, NativeNothing);
GUEST_FUNCTION(0x82438868, NativeNothing);
GUEST_FUNCTION(0x82438870, NativeNothing);
