#pragma once

// Inline forms of the guest-call layer for the few callers that cross it on
// every script native or every voice update: the function look-up, the
// thread's register record, stack frames and calls through guest code
// addresses. Each gives the answers of its out-of-line form in
// function_table.h, guest_thread.h or guest_abi.h (the stack frame shares
// its body with GuestStackFrame). Everything else keeps including those
// headers, so that these bodies are compiled only where they pay.

#include <atomic>
#include <cstring>

#include "kit/core/function_table.h"
#include "kit/core/guest_abi.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"

namespace tol::runtime::detail {
// The installed image's ranges (function_table.cpp).
extern constinit ImageRanges g_image;
// Set once the static registrations are sorted and checked.
extern constinit std::atomic<bool> g_static_sorted;
// The direct table of every 4-byte-aligned guest address that has a host
// function, in leaves of 64 KiB of guest addresses (function_table.cpp).
inline constexpr u32 kDirectLeafShift = 16;
inline constexpr u32 kDirectLeaves = 1u << (32 - kDirectLeafShift);
extern constinit std::atomic<PPCFunc**> g_direct_leaves[kDirectLeaves];

[[gnu::always_inline]] inline PPCFunc* FindDirectFunction(u32 address) {
  PPCFunc** leaf = g_direct_leaves[address >> kDirectLeafShift].load(std::memory_order_acquire);
  if (leaf == nullptr) {
    return nullptr;
  }
  return std::atomic_ref<PPCFunc*>(leaf[(address & 0xFFFF) >> 2]).load(std::memory_order_acquire);
}
}  // namespace tol::runtime::detail

namespace tol::cpu::detail {
// The guest thread of the calling host thread (guest_thread.cpp).
extern constinit thread_local GuestThreadState* t_current;
[[noreturn]] void NotAGuestThread();
[[noreturn]] void StackOverflow(u32 size);

// Pushes a frame of `size` data bytes below r1 (the back chain at its
// foot, the data above the linkage area); answers the data's address.
[[gnu::always_inline]] inline u32 PushFrame(PPCContext& context, u32 size) {
  const u32 old_sp = context.r[1].u32;
  const u64 need = u64{kFrameHeaderSize} + ((u64{size} + 15) & ~u64{15});
  if (need > old_sp || old_sp - need < t_current->stack_base) [[unlikely]] {
    StackOverflow(size);
  }
  const u32 new_sp = static_cast<u32>((old_sp - need) & ~u64{15});
  memory::Store<u32>(new_sp, old_sp);
  context.r[1].u64 = new_sp;
  return new_sp + kFrameHeaderSize;
}
}  // namespace tol::cpu::detail

namespace tol::runtime {

// LookupFunction, inline.
[[gnu::always_inline]] inline PPCFunc* LookupFunctionInline(u32 guest_address) {
  const ImageRanges& image = detail::g_image;
  if (image.InCode(guest_address) && (guest_address & 3) == 0 && memory::Base() != nullptr) [[likely]] {
    PPCFunc* f;
    const u32 slot = image.IndirectTableAddress() + (guest_address - image.code_base) * 2;
    std::memcpy(&f, memory::TranslateRaw(slot), sizeof(f));
    if (f != nullptr) [[likely]] {
      return f;
    }
  }
  // LookupFunction's resolver: port functions and empty code slots.
  if ((guest_address & 3) == 0 && detail::g_static_sorted.load(std::memory_order_acquire)) [[likely]] {
    return detail::FindDirectFunction(guest_address);
  }
  return LookupFunction(guest_address);
}

// CurrentImage, inline.
inline const ImageRanges& CurrentImageInline() { return detail::g_image; }

// The look-ups of one walk over a list of objects: neighbours mostly share
// a class, so a slot's function is looked up again only where the slot's
// address differs from the last one asked (a target nothing resolves is
// looked up every time). Made afresh for each walk, it answers what
// LookupFunctionInline answers. The calling thread's register record is
// taken at the walk's first call: every call hands the thread back with the
// same record.
class WalkLookups {
 public:
  [[gnu::always_inline]] PPCFunc* Resolve(u32 target) {
    if (resolved_ == nullptr || target != target_) [[unlikely]] {
      resolved_ = LookupFunctionInline(target);
      target_ = target;
    }
    return resolved_;
  }
  [[gnu::always_inline]] PPCContext& Context();

 private:
  u32 target_ = 0;
  PPCFunc* resolved_ = nullptr;
  PPCContext* context_ = nullptr;
};

}  // namespace tol::runtime

namespace tol::cpu {

// CurrentContext, inline.
[[gnu::always_inline]] inline PPCContext& CurrentContextInline() {
  GuestThreadState* thread = detail::t_current;
  if (thread == nullptr) [[unlikely]] {
    detail::NotAGuestThread();
  }
  return thread->context;
}

// GuestStackFrame, inline: `size` bytes of the current guest stack for as
// long as the object lives.
class InlineStackFrame {
 public:
  explicit InlineStackFrame(u32 size)
      : context_(CurrentContextInline()), saved_r1_(context_.r[1].u64), data_(detail::PushFrame(context_, size)) {}
  ~InlineStackFrame() { context_.r[1].u64 = saved_r1_; }
  InlineStackFrame(const InlineStackFrame&) = delete;
  InlineStackFrame& operator=(const InlineStackFrame&) = delete;

  u32 address() const { return data_; }
  template <typename T>
  T* as() const {
    return memory::Translate<T>(data_);
  }

 private:
  PPCContext& context_;
  u64 saved_r1_;
  u32 data_;
};

}  // namespace tol::cpu

namespace tol::runtime {
[[gnu::always_inline]] inline PPCContext& WalkLookups::Context() {
  if (context_ == nullptr) [[unlikely]] {
    context_ = &cpu::CurrentContextInline();
  }
  return *context_;
}
}  // namespace tol::runtime

namespace tol::abi {

// GuestCallResolved, GuestCall and GuestVirtualCall with the register
// record (and the look-up) inline: GuestCallResolved's body.
template <typename R = void, typename... Args>
[[gnu::always_inline]] inline R GuestCallResolvedInline(PPCContext& ctx, PPCFunc* function, u32 target, Args... args) {
  if (function == nullptr) [[unlikely]] {
    ReportUnresolvedCall(static_cast<u32>(ctx.lr), target);
  }
  constexpr u32 kIntegers = detail::CountIntegerArgs<Args...>();
  static_assert(kIntegers <= cpu::kRegisterArgCount, "calls with stack arguments take GuestCall");
  detail::ArgCursor c;
  (detail::WriteArg(ctx, c, args), ...);
  function(ctx, memory::Base());
  return detail::ReadResult<R>(ctx);
}

template <typename R = void, typename... Args>
[[gnu::always_inline]] inline R GuestCallResolvedInline(PPCFunc* function, u32 target, Args... args) {
  return GuestCallResolvedInline<R>(cpu::CurrentContextInline(), function, target, args...);
}

template <typename R = void, typename... Args>
[[gnu::always_inline]] inline R GuestCallInline(u32 target, Args... args) {
  return GuestCallResolvedInline<R>(runtime::LookupFunctionInline(target), target, args...);
}

template <typename R = void, typename... Args>
[[gnu::always_inline]] inline R GuestVirtualCallInline(u32 object, u32 slot_offset, Args... args) {
  const u32 table = Load<u32>(object);
  const u32 target = Load<u32>(table + slot_offset);
  return GuestCallInline<R>(target, object, args...);
}

// GuestVirtualCallInline with the look-up through a walk's look-ups.
template <typename R = void, typename... Args>
[[gnu::always_inline]] inline R GuestVirtualCallInWalk(runtime::WalkLookups& lookups, u32 object, u32 slot_offset,
                                                       Args... args) {
  const u32 table = memory::LoadLikelyLow<u32>(object);
  const u32 target = memory::LoadLikelyLow<u32>(table + slot_offset);
  PPCContext& ctx = lookups.Context();
  return GuestCallResolvedInline<R>(ctx, lookups.Resolve(target), target, object, args...);
}

}  // namespace tol::abi
