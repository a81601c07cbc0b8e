#pragma once

// What every piece of game code shares: the register record, guest memory
// access, the trap handler, jump buffers, registration of functions under
// guest addresses and calls through guest code addresses.

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "kit/core/byte_order.h"
#include "kit/core/function_table.h"
#include "kit/core/global_lock.h"
#include "kit/core/guest_abi.h"
#include "kit/core/guest_globals.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/image_info.h"
#include "kit/core/ppc_context.h"
#include "kit/core/types.h"
#include "kit/host/logging.h"

using tol::f32;
using tol::f64;
using tol::s16;
using tol::s32;
using tol::s64;
using tol::s8;
using tol::u16;
using tol::u32;
using tol::u64;
using tol::u8;

using tol::be;
using tol::GuestGlobal;
using tol::GuestPtr;
using tol::PPCContext;
using tol::PPCFunc;
using tol::cpu::GuestStackFrame;
using tol::memory::Load;
using tol::memory::Store;
using tol::memory::Translate;

// ---------------------------------------------------------------------------
// Traps and diagnostics

// Behind every translated trap instruction. Logs by type and returns; the
// game continues after the trap.
void ppc_trap(PPCContext& context, u8* base, u16 type);

tol::LogCategoryId GetCoreLogCategory();
tol::LogCategoryId GetCpuLogCategory();

// Control reached a branch or call whose target nothing resolves: log, flush, abort.
[[noreturn]] void ReportUnresolvedTarget(bool is_call, u32 from, u32 to);

// The game's assertion: trap type 22 on the current guest thread.
void GuestAssertionTrap();

// Checks a game invariant; a broken one raises the assertion trap and the
// caller skips the step it guards.
inline bool GuestCheck(bool condition) {
  if (!condition) [[unlikely]] {
    GuestAssertionTrap();
  }
  return condition;
}

// ---------------------------------------------------------------------------
// Jump buffers of the game's setjmp and longjmp

struct alignas(16) HostJumpBuffer {
  std::jmp_buf buf;
  s32 value = 0;  // what the long jump passes to the site
};

// The standard hash of a 32-bit key on the platform the game shipped for:
// 64-bit FNV-1a over its four bytes, least significant first.
struct GuestJumpBufferHash {
  size_t operator()(u32 key) const {
    u64 h = 0xCBF29CE484222325ull;
    for (int i = 0; i < 4; ++i) {
      h ^= (key >> (8 * i)) & 0xFF;
      h *= 0x100000001B3ull;
    }
    return static_cast<size_t>(h);
  }
};

// Per host thread: guest jump-buffer address -> host jump buffer. Entries are
// never removed while the thread lives.
class GuestJumpBufferMap {
 public:
  HostJumpBuffer& Entry(u32 guest_address) { return entries_[guest_address]; }
  HostJumpBuffer* Find(u32 guest_address) {
    auto it = entries_.find(guest_address);
    return it == entries_.end() ? nullptr : &it->second;
  }
  size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<u32, HostJumpBuffer, GuestJumpBufferHash> entries_;
};

// The calling thread's map, made on first use and destroyed when the thread
// ends (DestroyGuestJumpBufferMap).
GuestJumpBufferMap& ThreadJumpBuffers();

// The guest longjmp: jumps to the setjmp site that registered `guest_address`
// on this thread; an address never set on this thread ends the process.
[[noreturn]] void GuestLongJump(u32 guest_address, s32 value);

// The guest setjmp at its call site, with r3 holding the guest buffer
// address. Afterwards r3 is 0 on the first pass and the long jump's value
// when the site is reached again, with every other register as it was.
#define GUEST_SETJMP(ctx)                                                               \
  do {                                                                                  \
    const ::PPCContext orv_setjmp_saved_ = (ctx);                                       \
    ::HostJumpBuffer& orv_setjmp_buffer_ = ::ThreadJumpBuffers().Entry((ctx).r[3].u32); \
    if (setjmp(orv_setjmp_buffer_.buf) == 0) {                                          \
      (ctx).r[3].u64 = 0;                                                               \
    } else {                                                                            \
      (ctx) = orv_setjmp_saved_;                                                        \
      (ctx).r[3].s64 = orv_setjmp_buffer_.value;                                        \
    }                                                                                   \
  } while (0)

// ---------------------------------------------------------------------------
// Registration under guest addresses and calls through guest code addresses

// The translated-function entry of a typed C++ function: unpacks the register
// record by the function's signature (integers and pointers from r3, floats
// from f1, the ninth integer on in the caller's argument area), calls it and
// puts the result in r3 or f1.
using tol::abi::GuestEntry;
// Calls through guest code addresses and dispatch-table slots.
using tol::abi::GuestCall;
using tol::abi::GuestVirtualCall;

#define ORV_CONCAT_INNER(a, b) a##b
#define ORV_CONCAT(a, b) ORV_CONCAT_INNER(a, b)

// Registers a typed function (or member function) under its guest address.
#define GUEST_FUNCTION(address, function)                                                           \
  static const ::tol::runtime::GuestFunctionRegistrar ORV_CONCAT(orv_guest_function_, __COUNTER__)( \
      (address), ::GuestEntry<&function>, #function)

// Registers a function that takes the register record itself.
#define GUEST_RAW_FUNCTION(address, function)                                                       \
  static const ::tol::runtime::GuestFunctionRegistrar ORV_CONCAT(orv_guest_function_, __COUNTER__)( \
      (address), &function, #function)

// ---------------------------------------------------------------------------
// The game's atomic operations, under the kit's global lock

template <typename T>
bool GuestCompareExchange(u32 address, T expected, T desired) {
  auto guard = tol::thread::global_critical_region::Acquire();
  if (Load<T>(address) != expected) {
    return false;
  }
  Store<T>(address, desired);
  return true;
}

template <typename T>
T GuestAtomicAdd(u32 address, T delta) {
  auto guard = tol::thread::global_critical_region::Acquire();
  T old = Load<T>(address);
  Store<T>(address, static_cast<T>(old + delta));
  return old;
}

template <typename T>
T GuestAtomicExchange(u32 address, T value) {
  auto guard = tol::thread::global_critical_region::Acquire();
  T old = Load<T>(address);
  Store<T>(address, value);
  return old;
}
