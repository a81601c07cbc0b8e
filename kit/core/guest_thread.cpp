/*
 * Runs a host thread as a guest thread by pointing the thread-local t_current at a state with its
 * own registers and a stack cut from one shared region. GuestThread starts a host thread, which
 * binds itself through ScopedGuestThread before it runs the body; stack frames then move r1 of
 * whichever state is current. Scopes and frames put back the value they saved, so they must end in
 * reverse order on the thread that made them.
 */
#include "kit/core/guest_thread.h"

#include <atomic>
#include <cstdlib>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "kit/core/guest_call_inline.h"
#include "kit/core/guest_layout.h"
#include "kit/core/guest_memory.h"
#include "kit/core/region_allocator.h"
#include "kit/host/logging.h"

namespace tol::cpu {

namespace detail {
// Null on every host thread until a ScopedGuestThread sets it, which is how host-only threads are
// told apart.
constinit thread_local GuestThreadState* t_current = nullptr;
}  // namespace detail

namespace {

using detail::t_current;

constexpr u32 kGuardSize = 0x1000;

std::atomic<u32> g_next_id{1};
std::atomic<u32> g_live_threads{0};

memory::RegionAllocator& StackRegion() {
  static memory::RegionAllocator region(layout::kStackStart, layout::kStackEnd);
  return region;
}

// Flushes before the abort, which runs no destructors, so that the message still gets out.
[[noreturn]] void Fatal(const std::string& text) {
  TOL_LOG_CRITICAL(GetKitLogCategory(), "{}", text);
  FlushLogging();
  std::abort();
}

}  // namespace

GuestThreadState* CurrentThread() { return t_current; }

PPCContext& CurrentContext() { return CurrentContextInline(); }

ScopedGuestThread::ScopedGuestThread(std::string name, u32 stack_size)
    : state_(std::make_unique<GuestThreadState>()), previous_(t_current) {
  // Rounds up to whole pages: 0x1001 becomes 0x2000, 0x1000 stays. A 0x40000 stack allocated at A
  // has its base at A + 0x1000, its limit at A + 0x41000 and r1 at A + 0x40F80.
  stack_size = (stack_size + 0xFFF) & ~0xFFFu;
  allocation_ = StackRegion().Allocate(stack_size + kGuardSize, 0x10000);
  if (allocation_ == 0) {
    Fatal(fmt::format("Out of guest stack space for thread '{}'", name));
  }
  state_->stack_base = allocation_ + kGuardSize;
  state_->stack_limit = allocation_ + kGuardSize + stack_size;
  state_->id = g_next_id.fetch_add(1);
  state_->name = std::move(name);
  state_->context.thread_id = state_->id;
  // Start below a small linkage area at the top, 16-byte aligned.
  state_->context.r[1].u64 = (state_->stack_limit - 0x80) & ~0xFu;
  t_current = state_.get();
  g_live_threads.fetch_add(1);
}

ScopedGuestThread::~ScopedGuestThread() {
  g_live_threads.fetch_sub(1);
  t_current = previous_;
  if (memory::Base() != nullptr) {
    // Stacks are reused; give their pages back so the next thread starts clean.
    memory::Current()->Decommit(allocation_, state_->stack_limit - allocation_);
  }
  // Freed last: once the range is free another thread may take it, and a later decommit would wipe
  // that thread's live stack.
  StackRegion().Free(allocation_);
}

void NameHostThread(const std::string& name) {
#if defined(__linux__)
  // Linux refuses names longer than 15 characters plus the terminator, so a longer one is cut
  // rather than lost.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#else
  (void)name;
#endif
}

GuestThread::GuestThread(std::string name, u32 stack_size, std::function<void()> body) {
  thread_ = std::thread([name = std::move(name), stack_size, body = std::move(body)]() mutable {
    // Must come before the next line, which moves the name away.
    NameHostThread(name);
    ScopedGuestThread guest(std::move(name), stack_size);
    body();
  });
}

GuestThread::~GuestThread() { Join(); }

void GuestThread::Join() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

namespace detail {

void NotAGuestThread() { Fatal("Guest code entered on a thread that is not a guest thread"); }

void StackOverflow(u32 size) {
  GuestThreadState* thread = t_current;
  const u32 sp = thread->context.r[1].u32;
  Fatal(fmt::format("Guest stack overflow in thread '{}': {} bytes wanted, {} free", thread->name, size,
                    sp > thread->stack_base ? sp - thread->stack_base : 0));
}

}  // namespace detail

// r1 is saved before PushFrame lowers it; this rests on the order in which the members are
// declared.
GuestStackFrame::GuestStackFrame(u32 size)
    : context_(CurrentContextInline()),
      saved_r1_(context_.r[1].u64),
      data_(detail::PushFrame(context_, size)),
      size_(size) {}

GuestStackFrame::~GuestStackFrame() { context_.r[1].u64 = saved_r1_; }

u32 LiveGuestThreadCount() { return g_live_threads.load(); }

u32 StackBytesFree() {
  GuestThreadState* thread = t_current;
  if (thread == nullptr) {
    return 0;
  }
  u32 sp = thread->context.r[1].u32;
  // Gives 0 instead of a wrapped difference when r1 is at or below the base.
  return sp > thread->stack_base ? sp - thread->stack_base : 0;
}

}  // namespace tol::cpu
