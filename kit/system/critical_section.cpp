/*
 * Holds the slow paths behind the inline enter and leave, plus setup and the try-enter. A thread
 * that finds a section held yields for a while, then sleeps by one of two protocols: counted
 * sleepers on a futex, or a contended mark in the lock word. After setup, the owner fields are
 * written only by the thread that holds lockState.
 */
#include "kit/system/critical_section.h"

#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tol::kernel {

namespace {

constexpr int kSpins = 64;

// Starts at 1 because 0 means no owner in owningThread and no id yet in t_section_thread_word.
std::atomic<u32> g_next_thread_id{1};

// Constant-initialised, so no later initialiser overwrites what ChooseQuickLeave stores here
// before main.
bool g_quick_leave_offered = false;

#if defined(__linux__)
bool RegisterProcessBarrier() {
  const long offered = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
  if (offered < 0 || (offered & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) {
    return false;
  }
  // The kernel refuses private expedited barriers to a process that has not registered for them.
  return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

// Every running thread of the process passes a full barrier before this
// returns.
void ProcessBarrier() { syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0); }

// The kernel compares the word with kSectionHeld before sleeping, so a leave that comes just ahead
// makes this return at once. It may also return without any leave, hence the caller's loop.
void SleepWhileHeld(RtlCriticalSection* section) {
  syscall(SYS_futex, reinterpret_cast<u32*>(&section->lockState), FUTEX_WAIT_PRIVATE, detail::kSectionHeld, nullptr,
          nullptr, 0);
}

void WakeOneSleeper(RtlCriticalSection* section) {
  syscall(SYS_futex, reinterpret_cast<u32*>(&section->lockState), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
#else
bool RegisterProcessBarrier() { return false; }
void ProcessBarrier() {}
void SleepWhileHeld(RtlCriticalSection*) {}
void WakeOneSleeper(RtlCriticalSection*) {}
#endif

// The owner's quick leave stores the free word and then reads the sleeper
// count. Counting first and then asking for the process barrier means that
// either that leave sees the count, or this thread sees its store.
void SleepUntilEntered(RtlCriticalSection* section) {
  auto state = detail::SectionWord(section->lockState);
  std::atomic_ref<u32> sleepers(section->sleepers);
  sleepers.fetch_add(1, std::memory_order_seq_cst);
  ProcessBarrier();
  for (;;) {
    u32 expected = detail::kSectionFree;
    if (state.compare_exchange_strong(expected, detail::kSectionHeld, std::memory_order_acquire)) {
      break;
    }
    SleepWhileHeld(section);
  }
  // Counted down only once inside. With two asleep, a leave wakes one, which enters and lowers the
  // count to 1; its own leave reads that 1 and wakes the other.
  sleepers.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

namespace detail {

u32 AssignSectionThreadWord() {
  t_section_thread_word = ByteSwap(g_next_thread_id.fetch_add(1, std::memory_order_relaxed));
  return t_section_thread_word;
}

void WaitForSection(RtlCriticalSection* section) {
  auto state = SectionWord(section->lockState);
  for (int i = 0; i < kSpins; ++i) {
    std::this_thread::yield();
    u32 expected = kSectionFree;
    if (state.load(std::memory_order_relaxed) == kSectionFree &&
        state.compare_exchange_weak(expected, kSectionHeld, std::memory_order_acquire)) {
      return;
    }
  }
  if (g_quick_leave) {
    SleepUntilEntered(section);
    return;
  }
  // From here on the word says that threads wait, so the owner's leave
  // wakes one of them.
  while (state.exchange(kSectionContended, std::memory_order_acquire) != kSectionFree) {
    state.wait(kSectionContended, std::memory_order_relaxed);
  }
}

void WakeSectionWaiter(RtlCriticalSection* section) {
  if (g_quick_leave) {
    WakeOneSleeper(section);
    return;
  }
  SectionWord(section->lockState).notify_one();
}

bool ChooseQuickLeave() {
  g_quick_leave_offered = RegisterProcessBarrier();
  return g_quick_leave_offered;
}

}  // namespace detail

u32 CurrentThreadId() { return ByteSwap(detail::SectionThreadWord()); }

void RtlInitializeCriticalSection(RtlCriticalSection* section) {
  *section = RtlCriticalSection{};
  section->type = kCriticalSectionType;
  section->lockCount = -1;
}

u32 RtlTryEnterCriticalSection(RtlCriticalSection* section) {
  namespace d = detail;
  const u32 self = d::SectionThreadWord();
  auto owner = d::SectionWord(section->owningThread);
  // A relaxed read is enough: only this thread ever stores its own id here, so another owner's
  // change can't look like a match.
  if (owner.load(std::memory_order_relaxed) == self) {
    section->recursionCount = section->recursionCount + 1;
    section->lockCount = section->lockCount + 1;
    return 1;
  }
  u32 expected = d::kSectionFree;
  if (!d::SectionWord(section->lockState)
           .compare_exchange_strong(expected, d::kSectionHeld, std::memory_order_acquire)) {
    return 0;
  }
  owner.store(self, std::memory_order_relaxed);
  section->recursionCount = 1;
  section->lockCount = 0;
  return 1;
}

namespace critical_section_testing {

bool QuickLeave() { return detail::g_quick_leave; }

void SetQuickLeave(bool quick) { detail::g_quick_leave = quick && g_quick_leave_offered; }

}  // namespace critical_section_testing

}  // namespace tol::kernel
