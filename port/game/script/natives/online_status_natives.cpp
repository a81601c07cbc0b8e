/*
 * Lets scripts ask about sign-in state and set the mask of local players, with every answer going
 * back as an integer in the call record. The watch and system addresses are looked up again on
 * each call and not kept, so a record may appear or go between calls. The status natives apply
 * different tests to one signed byte, and the two flag natives share one read-then-clear step. The
 * mask native gathers pads in a small guest-stack table and leaves the settings code to turn it
 * into a mask.
 */
#include "port/game/script/natives/online_status_natives.h"

#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/services/signin_watch.h"

namespace {

constexpr u32 kPadCount = 4;

// The watch record; null before online start-up made it.
SignInWatcher* Watch() {
  const u32 record = OnlineState::GetSignInWatcher();
  return record != 0 ? &SignInWatcher::At(record) : nullptr;
}
// The code stays signed, so bytes 0x80 to 0xFF are negative and fail the positive tests. A null
// watch reads as 0, which is neither 2 nor positive.
s8 StatusCode() {
  const SignInWatcher* w = Watch();
  return w != nullptr ? w->watchStatus : s8{0};
}

// The flag's value; cleared when the first argument asks.
void TakeFlag(NativeCallRecord* record, u8 SignInWatcher::*flag) {
  SignInWatcher* w = Watch();
  // The value is copied before the clear, so the call that clears the flag still reports it: a
  // flag of 5 answers 5, then 0.
  const u8 value = w != nullptr ? w->*flag : u8{0};
  if (w != nullptr && record->ArgumentPayload(0) != 0) {
    w->*flag = 0;
  }
  record->SetResultInt(value);
}

const InputManager* Input() {
  const u32 system = SystemServicesInstance();
  return system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
}

// Marks a pad in the table; an index past the four pads marks nothing.
void MarkPad(u32 table, s32 pad) {
  // Both ends are checked because the table has four bytes: -1 or 4 would otherwise write outside
  // it.
  if (pad >= 0 && static_cast<u32>(pad) < kPadCount) {
    Store<u8>(table + static_cast<u32>(pad), 1);
  }
}

}  // namespace

// guest 0x824CC908
void OnlineStatusNatives::SetLocalPlayerMask(ScriptVm*, NativeCallRecord* record) {
  const u32 settings = OnlineState::GetSigninTask();
  if (settings == 0) {
    record->SetResultInt(0);
    return;
  }
  // The table has one byte per pad and lies in guest memory because SetPlayerMask takes a guest
  // address.
  GuestStackFrame frame(kPadCount);
  const u32 table = frame.address();
  // One word store zeroes all four bytes, so a pad not marked below counts as absent.
  Store<u32>(table, 0);
  // Without an input manager the table stays empty, but the mask and argument are still passed on.
  if (const InputManager* input = Input(); input != nullptr) {
    if (input->hasPrimary != 0) {
      MarkPad(table, input->primaryController);
    }
    const u8 mode = Load<u8>(settings + OnlineSettings::kModeByte);
    // With primary pad 0 and secondary pad 3, mode 2 gives the bytes 1, 0, 0, 1, while mode 6
    // gives 1, 0, 0, 0.
    if ((mode == kTwoPlayerModeA || mode == kTwoPlayerModeB) && input->hasSecondary != 0) {
      MarkPad(table, input->secondaryController);
    }
  }
  record->SetResultInt(static_cast<s32>(OnlineSettings::SetPlayerMask(settings, record->ArgumentPayload(0), table)));
}
GUEST_FUNCTION(0x824CC908, OnlineStatusNatives::SetLocalPlayerMask);

// guest 0x824CCA60
void OnlineStatusNatives::AnswerOne(ScriptVm*, NativeCallRecord* record) { record->SetResultInt(1); }
GUEST_FUNCTION(0x824CCA60, OnlineStatusNatives::AnswerOne);

// guest 0x824CCAA0
void OnlineStatusNatives::TakeStatusFlagB(ScriptVm*, NativeCallRecord* record) {
  TakeFlag(record, &SignInWatcher::regainedEvent);
}
GUEST_FUNCTION(0x824CCAA0, OnlineStatusNatives::TakeStatusFlagB);

// guest 0x824CCB10
void OnlineStatusNatives::TakeStatusFlagA(ScriptVm*, NativeCallRecord* record) {
  TakeFlag(record, &SignInWatcher::lostEvent);
}
GUEST_FUNCTION(0x824CCB10, OnlineStatusNatives::TakeStatusFlagA);

// guest 0x824CCB80
void OnlineStatusNatives::GetStatusValue(ScriptVm*, NativeCallRecord* record) {
  const SignInWatcher* w = Watch();
  record->SetResultInt(w != nullptr ? w->lostReason : 0);
}
GUEST_FUNCTION(0x824CCB80, OnlineStatusNatives::GetStatusValue);

// guest 0x824CCBE0
void OnlineStatusNatives::IsStatusCodeTwo(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(StatusCode() == 2 ? 1 : 0);
}
GUEST_FUNCTION(0x824CCBE0, OnlineStatusNatives::IsStatusCodeTwo);

// guest 0x824CCC48
void OnlineStatusNatives::AnswerZero(ScriptVm*, NativeCallRecord* record) { record->SetResultInt(0); }
GUEST_FUNCTION(0x824CCC48, OnlineStatusNatives::AnswerZero);

// guest 0x824CCC88
void OnlineStatusNatives::IsStatusCodePositive(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(StatusCode() > 0 ? 1 : 0);
}
GUEST_FUNCTION(0x824CCC88, OnlineStatusNatives::IsStatusCodePositive);

// guest 0x824CCCF0
void OnlineStatusNatives::IsStatusCodePositiveNotTwo(ScriptVm*, NativeCallRecord* record) {
  // The 0 stands for code 2 and for zero or negative codes; codes such as 1 and 3 replace it with
  // 1.
  record->SetResultInt(0);
  if (const s8 code = StatusCode(); code > 0 && code != 2) {
    record->SetResultInt(1);
  }
}
GUEST_FUNCTION(0x824CCCF0, OnlineStatusNatives::IsStatusCodePositiveNotTwo);
