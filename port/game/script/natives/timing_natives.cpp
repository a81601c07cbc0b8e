#include "port/game/script/natives/timing_natives.h"

#include <bit>

#include "platform/os/system_info.h"
#include "port/game/core/frame_state/pause_flags.h"
#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/layers/frame_step.h"

namespace {

const GuestGlobal<u8> g_script_latch(kScriptLatch);

// The image's initial byte.
struct LatchInitialiser {
  LatchInitialiser() {
    static const u8 kSet = 1;
    tol::memory::RegisterGlobalInitializer(kScriptLatch, &kSet, 1);
  }
};
const LatchInitialiser g_latch_initialiser;

u8 BoolArgument(const NativeCallRecord* record) { return record->ArgumentPayload(0) != 0 ? 1 : 0; }

}  // namespace

u8& ScriptLatch() { return g_script_latch.get(); }

// guest 0x8243CC98
void NativeSetPauseByteA(ScriptVm*, NativeCallRecord* record) { FramePauseFlags().a = BoolArgument(record); }
GUEST_FUNCTION(0x8243CC98, NativeSetPauseByteA);

// guest 0x8243CCB8
void NativeSetPauseByteB(ScriptVm*, NativeCallRecord* record) {
  if (ControllerPausePermitted() != 0) {
    FramePauseFlags().b = BoolArgument(record);
  }
}
GUEST_FUNCTION(0x8243CCB8, NativeSetPauseByteB);

// guest 0x8243CC78
void NativeSetPadPromptPauseSwitch(ScriptVm*, NativeCallRecord* record) {
  ControllerPausePermitted() = BoolArgument(record);
}
GUEST_FUNCTION(0x8243CC78, NativeSetPadPromptPauseSwitch);

// guest 0x8243CD38
void NativeGetPadPromptPauseSwitch(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(ControllerPausePermitted());
}
GUEST_FUNCTION(0x8243CD38, NativeGetPadPromptPauseSwitch);

// guest 0x8243CD88
void NativeGetPauseByteB(ScriptVm*, NativeCallRecord* record) { record->SetResultId(FramePauseFlags().b); }
GUEST_FUNCTION(0x8243CD88, NativeGetPauseByteB);

// guest 0x8243CDD8
void NativeIsPausedByAOrC(ScriptVm*, NativeCallRecord* record) {
  const PauseFlags& pause = FramePauseFlags();
  record->SetResultId(pause.a != 0 || pause.c != 0 ? 1 : 0);
}
GUEST_FUNCTION(0x8243CDD8, NativeIsPausedByAOrC);

// guest 0x8243CF50
void NativeGetFrameCount(ScriptVm*, NativeCallRecord* record) { record->SetResultId(GetFrameCounters().frameCounter); }
GUEST_FUNCTION(0x8243CF50, NativeGetFrameCount);

// guest 0x8243CE48
void NativeGetElapsedSeconds(ScriptVm*, NativeCallRecord* record) {
  const FrameStep& timing = GetFrameStep();
  // The count rounds to single precision first; the product is formed in
  // double precision and rounded once.
  const f32 frames = static_cast<f32>(u32{GetFrameCounters().frameCounter});
  const f32 seconds = static_cast<f32>(static_cast<f64>(frames) * static_cast<f64>(f32{timing.frameValueRequested}));
  record->SetResultFloatBits(std::bit_cast<u32>(seconds));
}
GUEST_FUNCTION(0x8243CE48, NativeGetElapsedSeconds);

// guest 0x8243CEB0
void NativeGetFrameTime(ScriptVm*, NativeCallRecord* record) {
  record->SetResultFloatBits(std::bit_cast<u32>(f32{GetFrameStep().frameValue}));
}
GUEST_FUNCTION(0x8243CEB0, NativeGetFrameTime);

// guest 0x8243CF00
void NativeGetFrameRate(ScriptVm*, NativeCallRecord* record) { record->SetResultId(TickRate()); }
GUEST_FUNCTION(0x8243CF00, NativeGetFrameRate);

// guest 0x8243CCE8
void NativeGetTimeStamp(ScriptVm*, NativeCallRecord* record) { record->SetResultId(PlatformReadTimeStampTicks()); }
GUEST_FUNCTION(0x8243CCE8, NativeGetTimeStamp);

// guest 0x8243B6E0
u32 IsDefaultRegion() {
  const u32 system = SystemServicesInstance();
  // Without a system object no region is known; the default is assumed.
  if (system == 0) {
    return 1;
  }
  return GuestVirtualCall<u32>(system, system_slot::kGetRegionId) == kDefaultRegionId ? 1 : 0;
}
GUEST_FUNCTION(0x8243B6E0, IsDefaultRegion);

// guest 0x8243C220
void NativeIsDefaultRegion(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(static_cast<s32>(IsDefaultRegion()));
}
GUEST_FUNCTION(0x8243C220, NativeIsDefaultRegion);

// guest 0x8243B728
void NativeTakeLatch(ScriptVm*, NativeCallRecord* record) {
  // A call without the argument keeps the latch: nothing above the
  // arguments is read.
  const u32 clear = record->ArgumentPayload(0);
  record->SetResultInt(ScriptLatch());
  if (clear != 0) {
    ScriptLatch() = 0;
  }
}
GUEST_FUNCTION(0x8243B728, NativeTakeLatch);
