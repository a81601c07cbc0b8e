/*
 * Binds guest addresses to script natives that close, switch and refresh the sign-in watch record,
 * and to one that turns a tick count into a float clock value. The three watch natives share the
 * record whose address OnlineState holds, and each returns without effect while that address is 0.
 * Arguments arrive as raw 32-bit payloads in the call record. The clock native keeps no state: it
 * reads its rate and factors from guest memory and writes its answer back into the same record.
 */
#include "port/game/script/natives/signin_natives.h"

#include <bit>
#include <cmath>

#include "platform/files/platform_files.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/services/signin_watch.h"

namespace {

// The watch record; null before online start-up made it.
SignInWatcher* Watch() {
  const u32 record = OnlineState::GetSignInWatcher();
  return record != 0 ? &SignInWatcher::At(record) : nullptr;
}

// Unsigned division; by 0 it answers 0.
u32 Divide(u32 a, u32 b) { return b != 0 ? a / b : 0u; }

// A pad index with this bit set names no pad.
constexpr u32 kNoPadBit = 0x20;

}  // namespace

// guest 0x824CC800
void SigninWatchNatives::CloseListener(ScriptVm*, NativeCallRecord*) {
  SignInWatcher* w = Watch();
  if (w == nullptr) {
    return;
  }
  // A zero handle is not passed on to be closed. The reset below runs either way, so a lost watch
  // without a listener also returns to idle.
  if (w->listener != 0u) {
    PlatformCloseHandle(w->listener);
  }
  w->listener = 0;
  w->watchStatus = SignInWatchStatus::kIdle;
}
GUEST_FUNCTION(0x824CC800, SigninWatchNatives::CloseListener);

// guest 0x824CC850
void SigninWatchNatives::SetEnabled(ScriptVm*, NativeCallRecord* record) {
  SignInWatcher* w = Watch();
  if (w == nullptr) {
    return;
  }
  // Any nonzero payload is stored as 1, so 5 enables just as 1 does. Enabling leaves the three
  // flags as they were.
  w->enabled = record->ArgumentPayload(0) != 0 ? 1 : 0;
  if (w->enabled == 0) {
    w->onlineLatch = 0;
    w->lostEvent = 0;
    w->regainedEvent = 0;
  }
}
GUEST_FUNCTION(0x824CC850, SigninWatchNatives::SetEnabled);

// guest 0x824CC890
void SigninWatchNatives::WatchCurrentPad(ScriptVm*, NativeCallRecord* record) {
  const u32 watch = OnlineState::GetSignInWatcher();
  const u32 system = SystemServicesInstance();
  // The system address has to be tested before Translate uses it below.
  if (record->firstCall == 0 || watch == 0 || system == 0) {
    return;
  }
  const InputManager* input = Translate<SystemServicesBase>(system)->Manager();
  // Without an input manager the pad counts as absent, and the watch is still refreshed, with an
  // empty mask.
  const u32 pad = input != nullptr ? static_cast<u32>(s32{input->primaryController}) : kNoPadBit;
  // The bit is tested before the index is cut to five bits; otherwise 35 would pass as pad 3. Pad
  // 1 gives mask 0x02, and -1 has the bit set, so it gives 0.
  const u32 mask = (pad & kNoPadBit) != 0 ? 0u : 1u << (pad & 31);
  SignInWatcher::Watch(watch, mask);
}
GUEST_FUNCTION(0x824CC890, SigninWatchNatives::WatchCurrentPad);

// guest 0x824CB918
void ClockNatives::TicksToClockValue(ScriptVm*, NativeCallRecord* record) {
  const u32 ticks = record->ArgumentPayload(0);
  const u32 rate = Load<u32>(kTickRate);
  // With rate 10, 1280 ticks give 128 units, and the shift by 7 turns these into 1 second.
  u32 total_seconds = Divide(ticks, rate) >> 7;
  const u32 whole_seconds = Divide(ticks, rate * 128);
  const u32 remainder = ticks - whole_seconds * rate * 128;
  u32 total_minutes = total_seconds / 60;
  const u32 hours = total_minutes / 60;
  // At rate 10 a quarter second leaves 320 ticks: 320000 / 10 = 32000, and shifted by 7 that is
  // 250.
  u32 milliseconds = Divide(remainder * 1000, rate) >> 7;
  // Minutes are capped as well as seconds because both go through the modulo below, where 59 stays
  // 59.
  if (hours > 99) {
    total_seconds = 59;
    total_minutes = 59;
    milliseconds = 999;
  }
  // Whole hours drop out here: 62 minutes show as 2.
  const u32 minutes = total_minutes % 60;
  const u32 seconds = total_seconds % 60;
  const f32 m1 = static_cast<f32>(milliseconds) * Load<f32>(kMillisecondsFactor);
  // The fused form rounds once; a separate multiply and add could differ in the last bit.
  const f32 p = std::fmaf(static_cast<f32>(seconds), Load<f32>(kSecondsFactor), m1);
  const f32 value = p + static_cast<f32>(minutes);
  record->SetResultFloatBits(std::bit_cast<u32>(value));
}
GUEST_FUNCTION(0x824CB918, ClockNatives::TicksToClockValue);
