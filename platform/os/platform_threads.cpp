/*
 * Runs guest threads on host threads behind handles, and changes big-endian guest words
 * atomically. A thread's record is found through the handle table or, for the handle that stands
 * for the caller, through a thread-local weak pointer. The host thread starts at creation but
 * blocks until `resumed` is set by the creation flags, a resume or a join; after the body returns
 * it records the exit code under the record's lock. The interlocked functions share one
 * compare-and-swap loop and touch no thread record.
 */
#include "platform/os/platform_threads.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "kit/core/byte_order.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "platform/os/handle_table.h"

using tol::u32;

namespace {

// `lock` guards the plain fields from `resumed` to `priority`. `thread` is outside it: creation
// sets it before the handle exists, and the join uses it without the lock.
struct PlatformThread {
  std::mutex lock;
  std::condition_variable started;
  bool resumed = false;
  bool ended = false;
  u32 exitCode = 0;
  u32 affinity = 0;
  tol::s32 priority = 0;
  std::thread thread;
};

// The thread a body runs on, for the handle that stands for the caller.
thread_local std::weak_ptr<PlatformThread> t_current;

// Never destroyed: threads still running when the process ends are not
// waited for.
HandleTable<PlatformThread>& Table() {
  static auto* table = new HandleTable<PlatformThread>;
  return *table;
}

// The shared pointer keeps the record alive for the caller even if a join takes the handle
// meanwhile. The current-thread handle gives null on a thread that was not made here.
std::shared_ptr<PlatformThread> Find(u32 handle) {
  return handle == kPlatformCurrentThread ? t_current.lock() : Table().Find(handle);
}

std::atomic_ref<u32> Word(u32 address) { return std::atomic_ref<u32>(*tol::memory::Translate<u32>(address)); }

// The words are stored big-endian: every change is a compare-and-swap of
// the stored form.
template <typename Change>
u32 Update(u32 address, Change change, bool answer_new) {
  // On a little-endian host the guest value 1 loads as 0x01000000; swapped it is 1, an increment
  // makes it 2, and 0x02000000 is stored.
  std::atomic_ref<u32> word = Word(address);
  u32 stored = word.load(std::memory_order_relaxed);
  for (;;) {
    const u32 old_value = tol::ByteSwap(stored);
    // A failed exchange reloads `stored` and comes round again, so `change` may run several times
    // and must have no side effects.
    const u32 new_value = change(old_value);
    if (word.compare_exchange_weak(stored, tol::ByteSwap(new_value), std::memory_order_acq_rel,
                                   std::memory_order_relaxed)) {
      return answer_new ? new_value : old_value;
    }
  }
}

}  // namespace

u32 PlatformCreateThreadWithExitCode(u32 stack_size, std::function<u32()> body, u32 flags) {
  auto thread = std::make_shared<PlatformThread>();
  // A request below 128 KiB, 0 included, gets the default size and not the minimum; 128 KiB itself
  // is taken as asked.
  const u32 size = stack_size < kPlatformMinimumStackSize ? tol::cpu::kWorkerThreadStackSize : stack_size;
  thread->resumed = (flags & kPlatformThreadCreateSuspended) == 0;
  // The new thread holds no strong reference. The table, or a join that has taken the handle,
  // keeps the record alive while the thread uses `raw`.
  std::weak_ptr<PlatformThread> self = thread;
  PlatformThread* raw = thread.get();
  try {
    thread->thread = std::thread([raw, self, size, body = std::move(body)] {
      {
        // The lock is dropped before the body runs, because the body may call functions here that
        // lock its own record. The predicate covers a resume that comes before the wait.
        std::unique_lock guard(raw->lock);
        raw->started.wait(guard, [raw] { return raw->resumed; });
      }
      t_current = self;
      u32 code;
      {
        // The guest thread scope closes before `ended` is set, so whoever reads the exit code
        // knows that scope is over.
        tol::cpu::ScopedGuestThread guest("platform thread", size);
        code = body();
      }
      {
        std::lock_guard guard(raw->lock);
        raw->exitCode = code;
        raw->ended = true;
      }
      t_current.reset();
    });
  } catch (const std::system_error&) {
    // The host could not start a thread; no handle has been added yet, so there is none to take
    // back.
    return 0;
  }
  return Table().Add(std::move(thread));
}

u32 PlatformCreateThread(u32 stack_size, std::function<void()> body, u32 flags) {
  return PlatformCreateThreadWithExitCode(
      stack_size,
      [body = std::move(body)] {
        body();
        return 0u;
      },
      flags);
}

u32 PlatformGetExitCodeThread(u32 handle, tol::be<u32>* code) {
  std::shared_ptr<PlatformThread> thread = Find(handle);
  if (thread == nullptr) {
    return 0;
  }
  std::lock_guard guard(thread->lock);
  // A null `code` is allowed: the answer is still 1 for a known handle.
  if (code != nullptr) {
    *code = thread->ended ? thread->exitCode : kPlatformStillActive;
  }
  return 1;
}

u32 PlatformSetThreadPriority(u32 handle, tol::s32 priority) {
  std::shared_ptr<PlatformThread> thread = Find(handle);
  if (thread == nullptr) {
    return 0;
  }
  std::lock_guard guard(thread->lock);
  thread->priority = priority;
  return 1;
}

// An unknown handle answers 0, the same as a thread whose priority was never set.
tol::s32 PlatformGetThreadPriority(u32 handle) {
  std::shared_ptr<PlatformThread> thread = Find(handle);
  if (thread == nullptr) {
    return 0;
  }
  std::lock_guard guard(thread->lock);
  return thread->priority;
}

u32 PlatformGetThreadAffinity(u32 handle) {
  std::shared_ptr<PlatformThread> thread = Find(handle);
  if (thread == nullptr) {
    return 0;
  }
  std::lock_guard guard(thread->lock);
  return thread->affinity;
}

u32 PlatformSetThreadAffinity(u32 handle, u32 hardware_thread) {
  std::shared_ptr<PlatformThread> thread = Find(handle);
  if (thread == nullptr) {
    return 0xFFFFFFFF;
  }
  std::lock_guard guard(thread->lock);
  const u32 previous = thread->affinity;
  thread->affinity = hardware_thread;
  return previous;
}

u32 PlatformResumeThread(u32 handle) {
  std::shared_ptr<PlatformThread> thread = Find(handle);
  if (thread == nullptr) {
    return 0xFFFFFFFF;
  }
  std::lock_guard guard(thread->lock);
  // Suspension is a single flag, not a count: the first resume of a suspended thread answers 1,
  // later ones 0.
  const u32 previous = thread->resumed ? 0 : 1;
  thread->resumed = true;
  thread->started.notify_all();
  return previous;
}

void PlatformJoinThread(u32 handle) {
  // Taking the handle out first means that a second join finds no record and returns at once.
  std::shared_ptr<PlatformThread> thread = Table().Take(handle);
  if (thread == nullptr) {
    return;
  }
  {
    std::lock_guard guard(thread->lock);
    thread->resumed = true;
    thread->started.notify_all();
  }
  // The lock must be free here: the thread needs it to wake and to record its exit code, and would
  // otherwise never end.
  if (thread->thread.joinable()) {
    thread->thread.join();
  }
}

u32 PlatformInterlockedIncrement(u32 address) {
  return Update(
      address, [](u32 v) { return v + 1; }, true);
}
u32 PlatformInterlockedDecrement(u32 address) {
  return Update(
      address, [](u32 v) { return v - 1; }, true);
}
u32 PlatformInterlockedExchange(u32 address, u32 value) {
  return Update(
      address, [value](u32) { return value; }, false);
}
// On a mismatch the old value is written back unchanged. The caller knows the exchange happened
// when the answer equals `expected`.
u32 PlatformInterlockedCompareExchange(u32 address, u32 value, u32 expected) {
  return Update(
      address, [value, expected](u32 v) { return v == expected ? value : v; }, false);
}
