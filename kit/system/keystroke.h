#pragma once

#include <type_traits>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"
#include "kit/system/xam_input.h"

// Keyboard text input as the game reads it: one typed character at a time
// from a queue that the window's text-input events fill.
namespace tol::kernel {

struct X_INPUT_KEYSTROKE {
  be<u16> virtual_key;  // +0
  be<u16> unicode;      // +2: the typed character (UTF-16 unit)
  be<u16> flags;        // +4
  u8 user_index;        // +6
  u8 hid_code;          // +7
};
static_assert(sizeof(X_INPUT_KEYSTROKE) == 8);
static_assert(std::is_trivially_copyable_v<X_INPUT_KEYSTROKE>);

inline constexpr u16 kKeystrokeKeyDown = 0x0001;
inline constexpr u16 kKeystrokeKeyUp = 0x0002;
inline constexpr u16 kKeystrokeRepeat = 0x0004;

// Flag of PlatformGetKeystroke's request: keyboard keystrokes.
inline constexpr u32 kKeystrokeFromKeyboard = 2;
// Answer when no keystroke is waiting.
inline constexpr u32 kErrorEmpty = 0x10D2;
// Characters waiting beyond this are dropped: nobody types faster than a
// script reads, and a stalled reader must not grow the queue without end.
inline constexpr u32 kKeystrokeQueueCapacity = 256;

// Takes the oldest waiting keystroke for `user_index` (0xFF: any user) into
// `out`: 0 when one was read, kErrorEmpty when none waits or the request is
// not for the keyboard, kErrorBadArguments without a record.
u32 PlatformGetKeystroke(u32 user_index, u32 flags, X_INPUT_KEYSTROKE* out);

// Queues one typed UTF-16 unit (the window's text input; tests push keys the
// same way). False when the queue is full and the key was dropped.
bool PushKeystroke(u16 character);
// Queues every UTF-16 unit of UTF-8 text; malformed bytes are skipped.
void PushTypedText(const char* utf8);

}  // namespace tol::kernel
