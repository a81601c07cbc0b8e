/*
 * Lets scripts read and change the system object, the derived sound levels, two script-only flags
 * and the render flag, leave trace marks, and end or relaunch the title. Each native takes its
 * arguments from the call record and writes its answer, if it has one, back into it; the setters
 * write no result. The system object is looked up anew on each call, and its operations go through
 * its class table by slot. Registration ties each native to its guest address.
 */
#include "port/game/script/natives/system_natives.h"

#include "platform/os/system_info.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/system/services/system_operations.h"
#include "port/game/world/frame/frame_globals.h"
#include "port/game/world/frame/movie_player.h"

// guest 0x8243F7D0
void NativeSetSystemByteFour(ScriptVm*, NativeCallRecord*) {
  u32 system = SystemServicesInstance();
  if (system == 0) {
    return;
  }
  // The frame number is logged before the byte is set, and only when there is an object to take
  // the request.
  TOL_LOG_INFO(GetCoreLogCategory(), "A script asks the game to end on frame {}", FramesRun().value());
  Translate<SystemServicesBase>(system)->statusByte = 1;
}
GUEST_FUNCTION(0x8243F7D0, NativeSetSystemByteFour);

namespace {

// Both flags live in guest memory at fixed addresses. The accessors below hand out references to
// these bytes, so a store through them is seen by guest code as well.
const GuestGlobal<u8> g_script_flag(kScriptFlagByte);
const GuestGlobal<u8> g_script_once_flag(kScriptOnceFlagByte);

// Tests all 32 bits of the payload and ignores its type. 0x100 gives 1, where a plain cut to a
// byte would give 0, and so does 0x80000000, the bits of the float -0.0.
u8 TruthArgument(const NativeCallRecord* record) { return record->ArgumentPayload(0) != 0 ? 1 : 0; }

// The unsigned level rounds to single precision, then one single-precision
// product.
f32 ScaledLevel(u32 level) { return static_cast<f32>(level) * Load<f32>(state_sound::kOptionScale); }

// The game trusted the system object to exist; without one these natives
// do nothing and the queries answer 0, rather than write through address 0.
SystemServicesBase* System() {
  // Callers test the pointer before each use. It serves for the object's fields; the virtual calls
  // take the guest address from SystemServicesInstance() instead.
  const u32 system = SystemServicesInstance();
  return system != 0 ? Translate<SystemServicesBase>(system) : nullptr;
}

}  // namespace

u8& ScriptFlagByte() { return g_script_flag.get(); }
u8& ScriptOnceFlagByte() { return g_script_once_flag.get(); }

// guest 0x8243DD98
void NativeSetSystemSwitch(ScriptVm*, NativeCallRecord* record) {
  // The check comes first because the virtual call reads the class table through the object's
  // address.
  if (System() == nullptr) {
    return;
  }
  // The operation receives 0 or 1, widened to a full word, and not the script's raw payload.
  GuestVirtualCall<void>(SystemServicesInstance(), system_slot::kDoNothingA, u32{TruthArgument(record)});
}
GUEST_FUNCTION(0x8243DD98, NativeSetSystemSwitch);

// guest 0x8243E7C8
void NativeGetSystemSwitch(ScriptVm*, NativeCallRecord* record) {
  // Only the low byte of the operation's word counts: an answer of 0x100 would reach the script as
  // 0.
  record->SetResultInt(
      System() != nullptr ? GuestVirtualCall<u32>(SystemServicesInstance(), system_slot::kAnswerZero) & 0xFF : 0u);
}
GUEST_FUNCTION(0x8243E7C8, NativeGetSystemSwitch);

// guest 0x8243E830
void NativeGetSystemStatus(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(
      System() != nullptr ? GuestVirtualCall<u32>(SystemServicesInstance(), system_slot::kAnswerOneA) & 0xFF : 0u);
}
GUEST_FUNCTION(0x8243E830, NativeGetSystemStatus);

// guest 0x8243E530
void NativeQuerySystemCounterA(ScriptVm*, NativeCallRecord* record) {
  // Answers the screen width, unmasked and typed as an identifier, so a script does not get it as
  // an integer.
  record->SetResultId(
      System() != nullptr ? GuestVirtualCall<u32>(SystemServicesInstance(), system_slot::kGetScreenWidth) : 0u);
}
GUEST_FUNCTION(0x8243E530, NativeQuerySystemCounterA);

// guest 0x8243E4C8
void NativeQuerySystemCounterB(ScriptVm*, NativeCallRecord* record) {
  // The screen height, with the same identifier type as the width.
  record->SetResultId(
      System() != nullptr ? GuestVirtualCall<u32>(SystemServicesInstance(), system_slot::kGetScreenHeight) : 0u);
}
GUEST_FUNCTION(0x8243E4C8, NativeQuerySystemCounterB);

// guest 0x8243E680
void NativeIsWideScreen(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(System() != nullptr ? System()->wideScreen : 0u);
}
GUEST_FUNCTION(0x8243E680, NativeIsWideScreen);

// guest 0x8243F800
void NativeSetSystemFlagA(ScriptVm*, NativeCallRecord* record) {
  // The fetched pointer is both the test and the target, so without a system object the argument
  // is not even read.
  if (SystemServicesBase* system = System()) {
    system->flagB = TruthArgument(record);
  }
}
GUEST_FUNCTION(0x8243F800, NativeSetSystemFlagA);

// guest 0x8243F778
void NativeSetSystemFlagB(ScriptVm*, NativeCallRecord* record) {
  if (SystemServicesBase* system = System()) {
    system->promptSuppressed = TruthArgument(record);
  }
}
GUEST_FUNCTION(0x8243F778, NativeSetSystemFlagB);

// guest 0x8243F6E8
void NativeSetLevelA(ScriptVm*, NativeCallRecord* record) {
  // The whole unsigned payload is scaled and no upper limit is applied: with a scale of 0.01, 100
  // gives 1.0 and 200 gives 2.0.
  GetStateHandles().mainGain = ScaledLevel(record->ArgumentPayload(0));
}
GUEST_FUNCTION(0x8243F6E8, NativeSetLevelA);

// guest 0x8243F6B8
void NativeSetLevelB(ScriptVm*, NativeCallRecord* record) {
  GetStateHandles().stateGain = ScaledLevel(record->ArgumentPayload(0));
}
GUEST_FUNCTION(0x8243F6B8, NativeSetLevelB);

// guest 0x8243F688
void NativeSetLevelC(ScriptVm*, NativeCallRecord* record) {
  GetStateHandles().activeLevel = ScaledLevel(record->ArgumentPayload(0));
}
GUEST_FUNCTION(0x8243F688, NativeSetLevelC);

// guest 0x8243F650
void NativeSetLevelD(ScriptVm*, NativeCallRecord* record) {
  // Computed once, so that the stored level and the movie volume get the very same value.
  const f32 level = ScaledLevel(record->ArgumentPayload(0));
  GetStateHandles().otherLevel = level;
  MoviePlayer::SetVolume(level);
}
GUEST_FUNCTION(0x8243F650, NativeSetLevelD);

// guest 0x8243F718
void NativeSetSystemLevel(ScriptVm*, NativeCallRecord* record) {
  if (System() == nullptr) {
    return;
  }
  // The mask comes before the scaling, unlike in the four level setters above: 0x1FF becomes 255,
  // which at a scale of 0.01 gives 2.55.
  GuestVirtualCall<void>(SystemServicesInstance(), system_slot::kSetGamma,
                         ScaledLevel(record->ArgumentPayload(0) & 0xFF));
}
GUEST_FUNCTION(0x8243F718, NativeSetSystemLevel);

// guest 0x8243D9D0
void NativeRaiseScriptFlag(ScriptVm*, NativeCallRecord*) { ScriptFlagByte() = 1; }
GUEST_FUNCTION(0x8243D9D0, NativeRaiseScriptFlag);

// guest 0x8243DE28
void NativeGetScriptFlag(ScriptVm*, NativeCallRecord* record) { record->SetResultInt(ScriptFlagByte()); }
GUEST_FUNCTION(0x8243DE28, NativeGetScriptFlag);

// guest 0x8243EC40
void NativeTestAndSetOnceFlag(ScriptVm*, NativeCallRecord* record) {
  // The old value has to be answered before the store; the other way round even the first test
  // would answer 1.
  record->SetResultInt(ScriptOnceFlagByte());
  ScriptOnceFlagByte() = 1;
}
GUEST_FUNCTION(0x8243EC40, NativeTestAndSetOnceFlag);

// guest 0x8243DD10
void NativeSetRenderTargetHook(ScriptVm*, NativeCallRecord* record) { ScriptRenderFlag() = TruthArgument(record); }
GUEST_FUNCTION(0x8243DD10, NativeSetRenderTargetHook);

// guest 0x8243D9E0
void NativeLaunchImage(ScriptVm*, NativeCallRecord*) { PlatformLaunchImage(kLaunchImagePath, 0); }
// Neither this native nor the next reads its record, so a script cannot choose the path or pass
// launch data.
GUEST_FUNCTION(0x8243D9E0, NativeLaunchImage);

// guest 0x8243F7E8
void NativeRelaunchTitle(ScriptVm*, NativeCallRecord*) { RelaunchTitle(); }
GUEST_FUNCTION(0x8243F7E8, NativeRelaunchTitle);

// guest 0x8243DDE0
void NativeMarkTrace(ScriptVm*, NativeCallRecord*) { AppendTrace(kScriptTraceText); }
// The text is one fixed guest address, so marks from different scripts read alike; only their
// place and sequence number tell them apart.
GUEST_FUNCTION(0x8243DDE0, NativeMarkTrace);
