/*
 * Gives scripts access to the one shared state block behind the sign-in monitor. A request goes in
 * as a message identifier, and its progress is read back from the block's status word: done,
 * failed, or still running. Natives that wait do not block: they mark the script with NativeWait
 * and are called again later, looking at the block afresh each time. The remaining natives poll or
 * update the monitor, read and write single flag bytes of the same block, or combine those flags
 * with the game object and the active pad's user.
 */
#include "port/game/script/natives/storage_natives.h"

#include "platform/online/platform_users.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/storage/sign_in_monitor.h"
#include "port/game/script/instance/script_instance_pool.h"

namespace {

StateBlock& Monitor() { return GetStateBlock(); }

// Hashed from the name text in the image on each call, so that text must be in place before a
// script asks for an outcome.
u32 DoneId() { return HashNameLookup2(kStorageDoneName, kStorageDoneNameLength, kNameSeed); }
u32 PendingId() { return HashNameLookup2(kStoragePendingName, kStoragePendingNameLength, kNameSeed); }

// The comparison is unsigned and open-ended: everything from kRequestResultMessage up is a
// failure, including a status stored as -1, which reads as 0xFFFFFFFF.
bool Failed(u32 status) { return status >= kRequestResultMessage; }

// Done or failed: its identifier; otherwise the script waits.
void WaitForOutcome(ScriptVm* vm, NativeCallRecord* record) {
  const u32 status = static_cast<u32>(Monitor().status.value());
  if (status == kRequestResultDone) {
    record->SetResultId(DoneId());
  } else if (Failed(status)) {
    // A failure is reported by the identifier the monitor left in the block, so scripts can tell
    // one cause from another.
    record->SetResultId(Monitor().messageId);
  } else {
    // The script stays on this call and the native runs again later; the 0 is only a filler that
    // the final call replaces.
    NativeWait(vm);
    record->SetResultId(0);
  }
}

}  // namespace

// guest 0x8243C318
void NativeRunStorageRequest(ScriptVm* vm, NativeCallRecord* record) {
  // Only the first call may send. The later calls of the same wait come with firstCall 0, and
  // without this test each of them would start the request again.
  if (record->firstCall != 0) {
    HandleStateBlockMessage(record->ArgumentPayload(0));
    // Waits even if the message was fully handled inside the call above, so the outcome is
    // reported on the second call at the earliest.
    NativeWait(vm);
    record->SetResultId(0);
    return;
  }
  WaitForOutcome(vm, record);
}
GUEST_FUNCTION(0x8243C318, NativeRunStorageRequest);

// guest 0x8243C3C0
void NativeWaitStorageRequest(ScriptVm* vm, NativeCallRecord* record) { WaitForOutcome(vm, record); }
GUEST_FUNCTION(0x8243C3C0, NativeWaitStorageRequest);

// guest 0x8243C458
void NativePostStorageRequest(ScriptVm*, NativeCallRecord* record) {
  // Sends on every call and returns at once. The script learns the outcome through the waiting
  // native or by asking for the status identifier.
  HandleStateBlockMessage(record->ArgumentPayload(0));
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x8243C458, NativePostStorageRequest);

// guest 0x8243B838
void NativeGetStorageStatusId(ScriptVm*, NativeCallRecord* record) {
  // The same three cases as WaitForOutcome, but a running request answers the pending identifier
  // instead of holding the script, so a script can poll and do other work between calls.
  const u32 status = static_cast<u32>(Monitor().status.value());
  if (status == kRequestResultDone) {
    record->SetResultId(DoneId());
  } else if (Failed(status)) {
    record->SetResultId(Monitor().messageId);
  } else {
    record->SetResultId(PendingId());
  }
}
GUEST_FUNCTION(0x8243B838, NativeGetStorageStatusId);

// guest 0x8243C128
void NativeGetStorageResultId(ScriptVm*, NativeCallRecord* record) { record->SetResultId(Monitor().messageId); }
GUEST_FUNCTION(0x8243C128, NativeGetStorageResultId);

// guest 0x8243C178
void NativeWaitMonitorStateNot7(ScriptVm* vm, NativeCallRecord* record) {
  // Looks at the state on every call, first or repeated. A script that arrives when the state is
  // already another one passes without waiting.
  if (Monitor().state == StateBlockState::kSignInUi) {
    NativeWait(vm);
    record->SetResultId(0);
  } else {
    record->SetResultId(1);
  }
}
GUEST_FUNCTION(0x8243C178, NativeWaitMonitorStateNot7);

// guest 0x8243C610
void NativeUpdateSignInMonitor(ScriptVm*, NativeCallRecord* record) {
  SignInMonitor::Update(kStateBlockAddress);
  record->SetResultId(0);
}
GUEST_FUNCTION(0x8243C610, NativeUpdateSignInMonitor);

// guest 0x8243BA20
void NativeSetSignInWatch(ScriptVm*, NativeCallRecord* record) {
  // The poll comes first and does not depend on the argument or on a game object, so turning the
  // watch off still refreshes the monitor.
  SignInMonitor::Poll(kStateBlockAddress);
  // A missing argument counts as 1: no argument turns the watch on, 0 turns it off, and 9 is
  // stored as 1.
  const u32 watch = record->argumentCount > 0u ? record->ArgumentPayload(0) : 1;
  // Outside the frame loop there is no game object to watch for.
  if (const u32 game = GameAppInstance(); game != 0) {
    Translate<GameApp>(game)->signInWatch = watch != 0 ? 1 : 0;
  }
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x8243BA20, NativeSetSignInWatch);

// guest 0x8243C5B8
void NativeHasFixedKeyInstance(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(static_cast<s32>(ScriptInstancePool::HasEitherFixedKey()));
}
GUEST_FUNCTION(0x8243C5B8, NativeHasFixedKeyInstance);

// guest 0x8243BFE8
void NativeGetMonitorFlag6(ScriptVm*, NativeCallRecord* record) { record->SetResultInt(Monitor().byte6); }
GUEST_FUNCTION(0x8243BFE8, NativeGetMonitorFlag6);
// guest 0x8243BF98
void NativeSetMonitorFlag6(ScriptVm*, NativeCallRecord* record) {
  Monitor().byte6 = 1;
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x8243BF98, NativeSetMonitorFlag6);
// guest 0x8243BF48
void NativeClearMonitorFlag6(ScriptVm*, NativeCallRecord* record) {
  Monitor().byte6 = 0;
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x8243BF48, NativeClearMonitorFlag6);

// guest 0x8243BAE0
void NativeGetMonitorFlag7(ScriptVm*, NativeCallRecord* record) { record->SetResultInt(Monitor().activeFlag); }
GUEST_FUNCTION(0x8243BAE0, NativeGetMonitorFlag7);
// guest 0x8243C040
void NativeSetMonitorFlag7(ScriptVm*, NativeCallRecord* record) {
  // Any nonzero argument is stored as 1. The getters do no such reduction: they answer the byte as
  // it stands, so a 4 written elsewhere reads as 4.
  Monitor().activeFlag = record->ArgumentPayload(0) != 0 ? 1 : 0;
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x8243C040, NativeSetMonitorFlag7);
// guest 0x8243BB38
void NativeClearMonitorFlag7(ScriptVm*, NativeCallRecord* record) {
  Monitor().activeFlag = 0;
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x8243BB38, NativeClearMonitorFlag7);

// guest 0x8243BEF0
void NativeGetMonitorFlag9(ScriptVm*, NativeCallRecord* record) { record->SetResultInt(Monitor().messageFlag); }
GUEST_FUNCTION(0x8243BEF0, NativeGetMonitorFlag9);
// guest 0x8243BEA0
void NativeClearMonitorFlag9(ScriptVm*, NativeCallRecord* record) {
  Monitor().messageFlag = 0;
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x8243BEA0, NativeClearMonitorFlag9);

// guest 0x8243C4A8
void NativeSetMonitorFlagE(ScriptVm*, NativeCallRecord* record) {
  Monitor().byte14 = 1;
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x8243C4A8, NativeSetMonitorFlagE);
// guest 0x8243C4F8
void NativeClearMonitorFlagE(ScriptVm*, NativeCallRecord* record) {
  Monitor().byte14 = 0;
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x8243C4F8, NativeClearMonitorFlagE);

// guest 0x8243C548
void NativeGetMonitorFlagsEAnd6(ScriptVm*, NativeCallRecord* record) {
  // Answers 1 or 0, not the bytes themselves, so flags of 3 and 5 still give 1.
  record->SetResultInt(Monitor().byte14 != 0 && Monitor().byte6 != 0 ? 1 : 0);
}
GUEST_FUNCTION(0x8243C548, NativeGetMonitorFlagsEAnd6);

// guest 0x8243C0A0
void NativeIsMonitorUserReady(ScriptVm*, NativeCallRecord* record) {
  s32 ready = 0;
  // Tested first, so the platform is not asked about a user while the flag is clear. From here on
  // each missing condition simply leaves the answer at 0.
  if (Monitor().activeFlag != 0) {
    const u32 system = SystemServicesInstance();
    // Before the system services exist their address is 0, which must not be translated and
    // dereferenced.
    const InputManager* manager = system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
    // Without an input manager there is no active pad whose user could be asked.
    if (manager != nullptr && PlatformGetUserSigninState(static_cast<u32>(manager->primaryController.value())) != 0) {
      // Being signed in is not enough: byte +6 has the last word, reduced to 1 or 0.
      ready = Monitor().byte6 != 0 ? 1 : 0;
    }
  }
  record->SetResultInt(ready);
}
GUEST_FUNCTION(0x8243C0A0, NativeIsMonitorUserReady);
