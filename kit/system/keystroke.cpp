/*
 * Passes typed characters from the window side to the game through one locked queue. PushTypedText
 * decodes UTF-8 and gives UTF-16 units to PushKeystroke, which refuses them once the queue is
 * full. PlatformGetKeystroke takes one unit from the front per call, and a state reset empties the
 * queue.
 */
#include "kit/system/keystroke.h"

#include <deque>
#include <mutex>

#include "kit/core/state_reset.h"

namespace tol::kernel {

namespace {

struct Queue {
  std::mutex lock;
  std::deque<u16> characters;
};

// Built on first use, so it exists whichever static initializer or thread asks first.
Queue& TheQueue() {
  static Queue queue;
  return queue;
}

const StateResetRegistrar kReset("keystroke queue", [] {
  Queue& q = TheQueue();
  std::lock_guard guard(q.lock);
  q.characters.clear();
});

// Length of the UTF-8 sequence a lead byte starts, 0 for a byte that
// cannot lead one.
u32 SequenceLength(u8 lead) {
  if (lead < 0x80) {
    return 1;
  }
  // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong forms.
  // Two-byte sequences therefore need no overlong check later.
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return 4;
  }
  return 0;
}

}  // namespace

u32 PlatformGetKeystroke(u32 user_index, u32 flags, X_INPUT_KEYSTROKE* out) {
  if (out == nullptr) {
    return kErrorBadArguments;
  }
  if ((flags & kKeystrokeFromKeyboard) == 0) {
    return kErrorEmpty;
  }
  u16 character;
  {
    Queue& q = TheQueue();
    std::lock_guard guard(q.lock);
    if (q.characters.empty()) {
      return kErrorEmpty;
    }
    character = q.characters.front();
    q.characters.pop_front();
  }
  out->virtual_key = 0;
  out->unicode = character;
  out->flags = kKeystrokeKeyDown;
  // A request for any user is answered as user 0.
  out->user_index = static_cast<u8>(user_index == 0xFF ? 0 : user_index);
  out->hid_code = 0;
  return kErrorSuccess;
}

bool PushKeystroke(u16 character) {
  Queue& q = TheQueue();
  std::lock_guard guard(q.lock);
  if (q.characters.size() >= kKeystrokeQueueCapacity) {
    return false;
  }
  q.characters.push_back(character);
  return true;
}

void PushTypedText(const char* utf8) {
  if (utf8 == nullptr) {
    return;
  }
  const auto* p = reinterpret_cast<const u8*>(utf8);
  while (*p != 0) {
    const u32 length = SequenceLength(*p);
    if (length == 0) {
      ++p;
      continue;
    }
    // The mask keeps the lead byte's payload bits: for length 3 it is 0x0F, so 0xE2 gives 2.
    u32 code = length == 1 ? *p : (*p & (0x7Fu >> length));
    u32 i = 1;
    for (; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) {
        break;  // also stops at the terminator
      }
      code = (code << 6) | (p[i] & 0x3F);
    }
    if (i < length) {
      // Skips just the bytes that belonged together, so the byte that broke the sequence is read
      // afresh as a possible lead. i is at least 1, so the loop moves on.
      p += i;
      continue;
    }
    p += length;
    // Overlong three-byte forms and surrogate code points are not characters.
    if ((length == 3 && code < 0x800) || (code >= 0xD800 && code <= 0xDFFF) || (length == 4 && code < 0x10000) ||
        code > 0x10FFFF) {
      continue;
    }
    if (code >= 0x10000) {
      // 0x1F600 becomes 0xF600 here; its upper bits, 0x3D, give 0xD83D and its low ten, 0x200,
      // give 0xDE00.
      code -= 0x10000;
      PushKeystroke(static_cast<u16>(0xD800 + (code >> 10)));
      PushKeystroke(static_cast<u16>(0xDC00 + (code & 0x3FF)));
    } else {
      PushKeystroke(static_cast<u16>(code));
    }
  }
}

}  // namespace tol::kernel
