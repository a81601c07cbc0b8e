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
#define GUEST_SETJMP(ctx)                                                           \
  do {                                                                              \
    const ::PPCContext orv_setjmp_saved_ = (ctx);                                   \
    ::HostJumpBuffer& orv_setjmp_buffer_ = ::ThreadJumpBuffers().Entry((ctx).r[3].u32); \
    if (setjmp(orv_setjmp_buffer_.buf) == 0) {                                      \
      (ctx).r[3].u64 = 0;                                                           \
    } else {                                                                        \
      (ctx) = orv_setjmp_saved_;                                                    \
      (ctx).r[3].s64 = orv_setjmp_buffer_.value;                                    \
    }                                                                               \
  } while (0)

// ---------------------------------------------------------------------------
// Registration under guest addresses and calls through guest code addresses

namespace orv::detail {

struct ArgCursor {
  u32 gpr = 0;  // integer arguments taken so far (r3 is 0)
  u32 fpr = 0;  // float arguments taken so far (f1 is 0)
};

template <typename T>
struct IsGuestPtr : std::false_type {};
template <typename T>
struct IsGuestPtr<GuestPtr<T>> : std::true_type {};

template <typename T>
inline constexpr bool kIsFloatArg = std::is_floating_point_v<T>;

inline u64 StackSlotAddress(const PPCContext& ctx, u32 index) {
  return ctx.r[1].u32 + tol::cpu::kStackArgAreaOffset + index * tol::cpu::kStackArgSlotSize;
}

inline u64 ReadIntegerSlot(PPCContext& ctx, u32 index) {
  if (index < tol::cpu::kRegisterArgCount) {
    return ctx.r[3 + index].u64;
  }
  return Load<u64>(static_cast<u32>(StackSlotAddress(ctx, index)));
}

inline void WriteIntegerSlot(PPCContext& ctx, u32 index, u64 value) {
  if (index < tol::cpu::kRegisterArgCount) {
    ctx.r[3 + index].u64 = value;
  } else {
    Store<u64>(static_cast<u32>(StackSlotAddress(ctx, index)), value);
  }
}

template <typename T>
T ReadArg(PPCContext& ctx, ArgCursor& c) {
  using D = std::remove_cv_t<std::remove_reference_t<T>>;
  if constexpr (kIsFloatArg<D>) {
    u32 index = c.fpr++;
    if (index >= 13) {
      std::abort();  // no signature of the game passes more than 13 floats
    }
    return static_cast<D>(ctx.f[1 + index].f64);
  } else {
    u64 raw = ReadIntegerSlot(ctx, c.gpr++);
    if constexpr (std::is_same_v<D, bool>) {
      return (raw & 0xFF) != 0;
    } else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) {
      return static_cast<D>(raw);
    } else if constexpr (IsGuestPtr<D>::value) {
      return D(static_cast<u32>(raw));
    } else if constexpr (std::is_pointer_v<D>) {
      u32 a = static_cast<u32>(raw);
      return a ? Translate<std::remove_pointer_t<D>>(a) : nullptr;
    } else if constexpr (std::is_lvalue_reference_v<T>) {
      return *Translate<D>(static_cast<u32>(raw));
    } else {
      static_assert(sizeof(D) == 0, "argument type cannot travel in a register");
    }
  }
}

template <typename T>
void WriteArg(PPCContext& ctx, ArgCursor& c, const T& value) {
  using D = std::remove_cv_t<std::remove_reference_t<T>>;
  if constexpr (kIsFloatArg<D>) {
    u32 index = c.fpr++;
    if (index >= 13) {
      std::abort();
    }
    ctx.f[1 + index].f64 = static_cast<f64>(value);
  } else if constexpr (std::is_same_v<D, bool>) {
    WriteIntegerSlot(ctx, c.gpr++, value ? 1 : 0);
  } else if constexpr (std::is_enum_v<D>) {
    WriteIntegerSlot(ctx, c.gpr++, static_cast<u64>(static_cast<std::underlying_type_t<D>>(value)));
  } else if constexpr (std::is_integral_v<D>) {
    if constexpr (std::is_signed_v<D>) {
      WriteIntegerSlot(ctx, c.gpr++, static_cast<u64>(static_cast<s64>(value)));
    } else {
      WriteIntegerSlot(ctx, c.gpr++, static_cast<u64>(value));
    }
  } else if constexpr (IsGuestPtr<D>::value) {
    WriteIntegerSlot(ctx, c.gpr++, value.address());
  } else if constexpr (std::is_pointer_v<D> || std::is_null_pointer_v<D>) {
    WriteIntegerSlot(ctx, c.gpr++, value ? tol::memory::HostToGuest(value) : 0);
  } else {
    static_assert(sizeof(D) == 0, "argument type cannot travel in a register");
  }
}

template <typename R>
void WriteResult(PPCContext& ctx, const R& value) {
  using D = std::remove_cv_t<std::remove_reference_t<R>>;
  if constexpr (kIsFloatArg<D>) {
    ctx.f[1].f64 = static_cast<f64>(value);
  } else {
    ArgCursor c;
    WriteArg(ctx, c, value);
  }
}

template <typename R>
R ReadResult(PPCContext& ctx) {
  if constexpr (std::is_void_v<R>) {
    return;
  } else {
    ArgCursor c;
    return ReadArg<R>(ctx, c);
  }
}

template <typename... Args>
constexpr u32 CountIntegerArgs() {
  return (0u + ... + (kIsFloatArg<std::remove_cvref_t<Args>> ? 0u : 1u));
}

template <auto F, typename Signature = decltype(F)>
struct Adapter;

template <auto F, typename R, typename... Args>
struct Adapter<F, R (*)(Args...)> {
  static void Call(PPCContext& ctx, u8*) {
    ArgCursor c;
    std::tuple<Args...> args{ReadArg<Args>(ctx, c)...};  // braces: read left to right
    if constexpr (std::is_void_v<R>) {
      std::apply(F, std::move(args));
    } else {
      R result = std::apply(F, std::move(args));
      WriteResult(ctx, result);
    }
  }
};

template <auto F, typename R, typename C, typename... Args>
struct Adapter<F, R (C::*)(Args...)> {
  static void Call(PPCContext& ctx, u8*) {
    ArgCursor c;
    std::tuple<C*, Args...> args{ReadArg<C*>(ctx, c), ReadArg<Args>(ctx, c)...};
    if constexpr (std::is_void_v<R>) {
      std::apply(F, std::move(args));
    } else {
      R result = std::apply(F, std::move(args));
      WriteResult(ctx, result);
    }
  }
};

template <auto F, typename R, typename C, typename... Args>
struct Adapter<F, R (C::*)(Args...) const> {
  static void Call(PPCContext& ctx, u8*) {
    ArgCursor c;
    std::tuple<const C*, Args...> args{ReadArg<C*>(ctx, c), ReadArg<Args>(ctx, c)...};
    if constexpr (std::is_void_v<R>) {
      std::apply(F, std::move(args));
    } else {
      R result = std::apply(F, std::move(args));
      WriteResult(ctx, result);
    }
  }
};

}  // namespace orv::detail

// The translated-function entry of a typed C++ function: unpacks the register
// record by the function's signature (integers and pointers from r3, floats
// from f1, the ninth integer on in the caller's argument area), calls it and
// puts the result in r3 or f1.
template <auto F>
inline constexpr PPCFunc* GuestEntry = &orv::detail::Adapter<F>::Call;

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

// Calls the function at a guest code address on the current guest thread.
template <typename R = void, typename... Args>
R GuestCall(u32 target, Args... args) {
  PPCContext& ctx = tol::cpu::CurrentContext();
  PPCFunc* function = tol::runtime::LookupFunction(target);
  if (function == nullptr) [[unlikely]] {
    ReportUnresolvedTarget(true, static_cast<u32>(ctx.lr), target);
  }
  constexpr u32 kIntegers = orv::detail::CountIntegerArgs<Args...>();
  if constexpr (kIntegers > tol::cpu::kRegisterArgCount) {
    // Arguments past r10 need an argument area of their own below this frame.
    GuestStackFrame frame((kIntegers - tol::cpu::kRegisterArgCount) * tol::cpu::kStackArgSlotSize);
    orv::detail::ArgCursor c;
    (orv::detail::WriteArg(ctx, c, args), ...);
    function(ctx, tol::memory::Base());
    return orv::detail::ReadResult<R>(ctx);
  } else {
    orv::detail::ArgCursor c;
    (orv::detail::WriteArg(ctx, c, args), ...);
    function(ctx, tol::memory::Base());
    return orv::detail::ReadResult<R>(ctx);
  }
}

// Calls slot `slot_offset` (a byte offset) of the dispatch table of the
// object at `object`, with the object as the first argument.
template <typename R = void, typename... Args>
R GuestVirtualCall(u32 object, u32 slot_offset, Args... args) {
  u32 table = Load<u32>(object);
  u32 target = Load<u32>(table + slot_offset);
  return GuestCall<R>(target, object, args...);
}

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
