#pragma once

// The game's calling convention on the host: typed C++ functions entered
// through the register record, and calls through guest code addresses.

#include <cstdlib>
#include <tuple>
#include <type_traits>

#include "kit/core/function_table.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/image_info.h"
#include "kit/core/ppc_context.h"
#include "kit/core/types.h"

namespace tol::abi {

using memory::Load;
using memory::Store;
using memory::Translate;

// Control reached a branch or call whose target nothing resolves: log at
// critical level on "core", flush, abort.
[[noreturn]] void ReportUnresolvedTransfer(bool is_call, u32 from, u32 to);
[[noreturn]] inline void ReportUnresolvedCall(u32 from, u32 to) { ReportUnresolvedTransfer(true, from, to); }

}  // namespace tol::abi

namespace tol::abi::detail {

// The argument and result moves are always in line: every entry and call
// has its own few of them, and out of line they cost a call per argument.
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

[[gnu::always_inline]] inline u64 StackSlotAddress(const PPCContext& ctx, u32 index) {
  return ctx.r[1].u32 + tol::cpu::kStackArgAreaOffset + index * tol::cpu::kStackArgSlotSize;
}

[[gnu::always_inline]] inline u64 ReadIntegerSlot(PPCContext& ctx, u32 index) {
  if (index < tol::cpu::kRegisterArgCount) {
    return ctx.r[3 + index].u64;
  }
  return Load<u64>(static_cast<u32>(StackSlotAddress(ctx, index)));
}

[[gnu::always_inline]] inline void WriteIntegerSlot(PPCContext& ctx, u32 index, u64 value) {
  if (index < tol::cpu::kRegisterArgCount) {
    ctx.r[3 + index].u64 = value;
  } else {
    Store<u64>(static_cast<u32>(StackSlotAddress(ctx, index)), value);
  }
}

template <typename T>
[[gnu::always_inline]] inline T ReadArg(PPCContext& ctx, ArgCursor& c) {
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
[[gnu::always_inline]] inline void WriteArg(PPCContext& ctx, ArgCursor& c, const T& value) {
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
[[gnu::always_inline]] inline void WriteResult(PPCContext& ctx, const R& value) {
  using D = std::remove_cv_t<std::remove_reference_t<R>>;
  if constexpr (kIsFloatArg<D>) {
    ctx.f[1].f64 = static_cast<f64>(value);
  } else {
    ArgCursor c;
    WriteArg(ctx, c, value);
  }
}

template <typename R>
[[gnu::always_inline]] inline R ReadResult(PPCContext& ctx) {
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

}  // namespace tol::abi::detail

// The translated-function entry of a typed C++ function: unpacks the register
// record by the function's signature (integers and pointers from r3, floats
// from f1, the ninth integer on in the caller's argument area), calls it and
// puts the result in r3 or f1.
namespace tol::abi {

template <auto F>
inline constexpr PPCFunc* GuestEntry = &detail::Adapter<F>::Call;

// Calls the host function a look-up gave for a guest code address (null:
// nothing is there, the unresolved call is reported), as GuestCall does.
// For callers that call one address many times over and look it up once.
template <typename R = void, typename... Args>
R GuestCallResolved(PPCFunc* function, u32 target, Args... args) {
  PPCContext& ctx = tol::cpu::CurrentContext();
  if (function == nullptr) [[unlikely]] {
    ReportUnresolvedCall(static_cast<u32>(ctx.lr), target);
  }
  constexpr u32 kIntegers = detail::CountIntegerArgs<Args...>();
  if constexpr (kIntegers > tol::cpu::kRegisterArgCount) {
    // Arguments past r10 need an argument area of their own below this frame.
    cpu::GuestStackFrame frame((kIntegers - tol::cpu::kRegisterArgCount) * tol::cpu::kStackArgSlotSize);
    detail::ArgCursor c;
    (detail::WriteArg(ctx, c, args), ...);
    function(ctx, tol::memory::Base());
    return detail::ReadResult<R>(ctx);
  } else {
    detail::ArgCursor c;
    (detail::WriteArg(ctx, c, args), ...);
    function(ctx, tol::memory::Base());
    return detail::ReadResult<R>(ctx);
  }
}

// Calls the function at a guest code address on the current guest thread.
template <typename R = void, typename... Args>
R GuestCall(u32 target, Args... args) {
  return GuestCallResolved<R>(tol::runtime::LookupFunction(target), target, args...);
}

// Calls slot `slot_offset` (a byte offset) of the dispatch table of the
// object at `object`, with the object as the first argument.
template <typename R = void, typename... Args>
R GuestVirtualCall(u32 object, u32 slot_offset, Args... args) {
  u32 table = Load<u32>(object);
  u32 target = Load<u32>(table + slot_offset);
  return GuestCall<R>(target, object, args...);
}

}  // namespace tol::abi
