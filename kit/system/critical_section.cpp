#include "kit/system/critical_section.h"

#include <thread>

namespace tol::kernel {

namespace {

constexpr int kSpins = 64;

std::atomic<u32> g_next_thread_id{1};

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
  // From here on the word says that threads wait, so the owner's leave
  // wakes one of them.
  while (state.exchange(kSectionContended, std::memory_order_acquire) != kSectionFree) {
    state.wait(kSectionContended, std::memory_order_relaxed);
  }
}

void WakeSectionWaiter(RtlCriticalSection* section) { SectionWord(section->lockState).notify_one(); }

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

}  // namespace tol::kernel
