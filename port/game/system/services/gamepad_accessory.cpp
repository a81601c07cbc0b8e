/*
 * Runs an optional accessory on each gamepad through a replaceable table of platform entry points.
 * Install registers Open and Service with the gamepads; Open probes and configures the device and
 * marks the channel active only as its last stage, and Service then refreshes the level and starts
 * new transfers at intervals. The channel's state lives in the gamepad record itself, while the
 * table is shared by all pads behind a lock. A missing entry point counts as a failed call, which
 * keeps the channel closed.
 */
#include "port/game/system/services/gamepad_accessory.h"

#include <mutex>

#include "platform/os/platform_sync.h"
#include "platform/os/system_info.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/system/system_services.h"
#include "port/game/system/services/system_constants.h"

namespace {

// Callers only test for zero or non-zero.
constexpr u32 kFailure = 1;

struct Resolved {
  std::mutex lock;
  AccessoryFunctions functions;
};

Resolved& TheResolved() {
  static Resolved resolved;
  return resolved;
}

// Like the wrappers below, takes a copy of the pointer before testing it, so replacing the table
// in between cannot leave a null call.
u32 Query(u32 pad, u32 record) {
  auto f = GetAccessoryFunctions().query;
  return f ? f(pad, record) : kFailure;
}
u32 Reset(u32 pad) {
  auto f = GetAccessoryFunctions().reset;
  return f ? f(pad, 0) : kFailure;
}
u32 SetLevel(u32 pad, u32 level) {
  auto f = GetAccessoryFunctions().setLevel;
  return f ? f(pad, level, 0) : kFailure;
}
u32 SetModeCall(u32 pad, u32 mode) {
  auto f = GetAccessoryFunctions().setMode;
  return f ? f(pad, mode, 0) : kFailure;
}
u32 Start(u32 pad) {
  auto f = GetAccessoryFunctions().start;
  return f ? f(pad) : kFailure;
}
u32 Read(u32 pad, u32 buffer, u32 completion) {
  auto f = GetAccessoryFunctions().read;
  return f ? f(pad, buffer, completion) : kFailure;
}
u32 Write(u32 pad, u32 buffer, u32 count, u32 count2, u32 completion) {
  auto f = GetAccessoryFunctions().write;
  return f ? f(pad, buffer, count, count2, completion) : kFailure;
}
u32 Command(u32 pad, u32 code) {
  auto f = GetAccessoryFunctions().command;
  return f ? f(pad, code, 0) : kFailure;
}

// Answers 0 while there is no system object.
u32 SystemTimeMs() {
  u32 system = GetSystemServices();
  return system ? GuestVirtualCall<u32>(system, system_slot::kGetTimeMs) : 0;
}

// The accessory state record's start values: two halves of 28 words, each a
// header of seven words, three words left as they are and a sub-record of
// five words; the rest is left as it is.
void WriteStartValues(be<u32>* state) {
  const u32 header0[7] = {1, 8, 4, 0xFF, 0, 0, 0};
  const u32 sub0[5] = {0, 24, 24, 0xFF, 0xFF};
  const u32 header1[7] = {2, 8, 4, 0xE0, 0, 0, 0};
  const u32 sub1[5] = {0, 2, 2, 0xFF, 0xFF};
  for (u32 i = 0; i < 7; ++i) {
    state[i] = header0[i];
    state[28 + i] = header1[i];
  }
  // Offset 10 is the seven header words plus the three skipped ones, and 38 is the same place in
  // the second half (28 + 10). Words 7 to 9 and 15 to 27 of each half keep their contents.
  for (u32 i = 0; i < 5; ++i) {
    state[10 + i] = sub0[i];
    state[38 + i] = sub1[i];
  }
}

}  // namespace

void SetAccessoryFunctions(const AccessoryFunctions& functions) {
  Resolved& r = TheResolved();
  std::lock_guard guard(r.lock);
  r.functions = functions;
}

// Returns a copy, so the lock is not held while a platform function runs.
AccessoryFunctions GetAccessoryFunctions() {
  Resolved& r = TheResolved();
  std::lock_guard guard(r.lock);
  return r.functions;
}

AccessoryBlock& AccessoryOf(GamepadController& pad) { return *reinterpret_cast<AccessoryBlock*>(pad.extendedBlock); }

void GamepadAccessory::Open(GamepadController& pad) {
  const u32 index = pad.base.padIndex;
  GuestStackFrame frame(32);
  u32 device = frame.address();
  tol::memory::Fill(device, 0, 32);
  u32 answer = Query(index, device);
  // Cleared before any test, so every early return below leaves the channel closed.
  pad.extendedActive = 0;
  if (answer != 0 || (Load<u32>(device + 12) & 1) == 0) {
    return;
  }
  if (Reset(index) != 0 || SetLevel(index, kAccessoryMaxLevel) != 0 || SetModeCall(index, 1) != 0) {
    return;
  }
  AccessoryBlock& block = AccessoryOf(pad);
  for (AccessoryCompletion& c : block.completions) {
    // A zero first word does not read as pending, so the first service pass can start both
    // transfers.
    for (auto& w : c.words) {
      w = 0;
    }
    u32 event = PlatformCreateEvent(0, 0, 0, 0);
    c.event = event;
    if (event == 0) {
      return;
    }
  }
  WriteStartValues(block.state);
  if (Start(index) != 0) {
    return;
  }
  pad.extendedActive = 1;
  pad.extendedClock = SystemTimeMs();
  pad.extendedSpare = 0;  // the level last sent
  pad.extendedWord = 1;   // the toggle
}

void GamepadAccessory::Service(GamepadController& pad) {
  const u32 index = pad.base.padIndex;
  u32 now = SystemTimeMs();
  // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x80 is 144 ms.
  // Exactly 128 ms still returns; 129 goes on.
  if (now - pad.extendedClock <= kAccessoryServiceInterval) {
    return;
  }
  pad.extendedClock = SystemTimeMs();
  // Truncated towards zero and limited as an unsigned value: negative levels
  // count as large ones.
  f32 scaled = pad.extendedLevel * *AccessoryLevelScale();
  s32 level = TruncateToS32(scaled);
  u32 sent = static_cast<u32>(level) > kAccessoryMaxLevel ? kAccessoryMaxLevel : static_cast<u32>(level);
  if (sent != pad.extendedSpare) {
    SetLevel(index, sent);
    pad.extendedSpare = sent;
  }
  // A level counts for one pass; the pad's user has to set it again before the next.
  pad.extendedLevel = *ClearDepthConstant();
  AccessoryBlock& block = AccessoryOf(pad);
  // A pending read still owns the state record and its completion, so no second one is started
  // over it.
  if (block.completions[0].words[0] != kAccessoryPending) {
    Read(index, tol::memory::HostToGuest(block.state), tol::memory::HostToGuest(&block.completions[0]));
  }
  if (block.completions[1].words[0] != kAccessoryPending) {
    u32 previous = pad.extendedWord;
    pad.extendedWord = 1;
    GuestStackFrame words(8);
    Store<u32>(words.address(), previous);
    Store<u32>(words.address() + 4, 3);
    Write(index, words.address(), 1, 1, tol::memory::HostToGuest(&block.completions[1]));
  }
}

// Sends code 6 for a zero flag and 5 for any other value.
void GamepadAccessory::SetMode(GamepadController& pad, u32 flag) {
  if (pad.extendedActive) {
    Command(pad.base.padIndex, flag == 0 ? 6 : 5);
  }
}

void GamepadAccessory::Install() { SetGamepadExtendedDevice({&GamepadAccessory::Open, &GamepadAccessory::Service}); }
