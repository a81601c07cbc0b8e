#pragma once

// The kernel's critical sections: recursive locks whose record lives in
// guest memory, so the game can embed one in its own objects. Entering and
// leaving are real host locks: an atomic word, and a futex-style wait for
// the threads that find it held. The uncontended paths are inline; the
// allocators enter a section on every request.
//
// Where the system can make every thread of the process pass a memory
// barrier on request (Linux), leaving costs a plain store and a load: a
// thread about to sleep counts itself as a sleeper and then asks for that
// barrier, so either the leaving owner sees the count or the sleeper sees
// the section free. Entering stays one compare-and-swap. Elsewhere leaving
// exchanges the word and learns from it whether anyone waits.

#include <atomic>
#include <type_traits>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

namespace tol::kernel {

struct RtlCriticalSection {
  u8 type;                 // +0: kCriticalSectionType once initialised
  u8 spare[3];             // +1
  be<u32> lockState;       // +4: 0 free, 1 held, 2 held with threads waiting (only without quick leaving)
  u32 sleepers;            // +8: threads asleep or about to sleep on the section; host order, the kit's own
  be<u32> reserved;        // +12
  be<s32> lockCount;       // +16: -1 free, else nested enters minus one
  be<s32> recursionCount;  // +20
  be<u32> owningThread;    // +24: the owner's thread id, 0 when free
};
static_assert(sizeof(RtlCriticalSection) == 28);
static_assert(std::is_trivially_copyable_v<RtlCriticalSection>);

inline constexpr u8 kCriticalSectionType = 1;

// The id a critical section records for the calling host thread (one host
// thread runs one guest thread at a time); never 0.
u32 CurrentThreadId();

namespace detail {

// Words compared as stored: big-endian, like every guest word.
inline constexpr u32 kSectionFree = 0;
inline constexpr u32 kSectionHeld = ByteSwap(1u);
inline constexpr u32 kSectionContended = ByteSwap(2u);

inline std::atomic_ref<u32> SectionWord(be<u32>& field) {
  return std::atomic_ref<u32>(*reinterpret_cast<u32*>(&field));
}

// The calling thread's id as stored in owningThread; 0 until first use.
inline thread_local u32 t_section_thread_word = 0;
u32 AssignSectionThreadWord();
inline u32 SectionThreadWord() {
  u32 word = t_section_thread_word;
  return word != 0 ? word : AssignSectionThreadWord();
}

// The slow paths: waiting for a held section, waking a waiter.
void WaitForSection(RtlCriticalSection* section);
void WakeSectionWaiter(RtlCriticalSection* section);

// Decided once, before main, and never changed while threads use sections:
// a section's waiters and its owner must follow the same protocol.
bool ChooseQuickLeave();
inline bool g_quick_leave = ChooseQuickLeave();

}  // namespace detail

void RtlInitializeCriticalSection(RtlCriticalSection* section);

inline void RtlEnterCriticalSection(RtlCriticalSection* section) {
  namespace d = detail;
  const u32 self = d::SectionThreadWord();
  auto owner = d::SectionWord(section->owningThread);
  if (owner.load(std::memory_order_relaxed) == self) {
    section->recursionCount = section->recursionCount + 1;
    section->lockCount = section->lockCount + 1;
    return;
  }
  u32 expected = d::kSectionFree;
  if (!d::SectionWord(section->lockState).compare_exchange_strong(expected, d::kSectionHeld, std::memory_order_acquire))
      [[unlikely]] {
    d::WaitForSection(section);
  }
  owner.store(self, std::memory_order_relaxed);
  section->recursionCount = 1;
  section->lockCount = 0;
}

// Answers 1 when the section was entered without waiting.
u32 RtlTryEnterCriticalSection(RtlCriticalSection* section);

// Leaving a section the calling thread does not own changes nothing.
inline void RtlLeaveCriticalSection(RtlCriticalSection* section) {
  namespace d = detail;
  auto owner = d::SectionWord(section->owningThread);
  if (owner.load(std::memory_order_relaxed) != d::SectionThreadWord()) [[unlikely]] {
    return;
  }
  if (section->recursionCount > 1) {
    section->recursionCount = section->recursionCount - 1;
    section->lockCount = section->lockCount - 1;
    return;
  }
  section->recursionCount = 0;
  section->lockCount = -1;
  owner.store(0, std::memory_order_relaxed);
  if (d::g_quick_leave) [[likely]] {
    d::SectionWord(section->lockState).store(d::kSectionFree, std::memory_order_release);
    // The load may pass the store in the processor; a sleeper's barrier
    // request covers that, but the compiler must not move it either.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (std::atomic_ref<u32>(section->sleepers).load(std::memory_order_relaxed) != 0) [[unlikely]] {
      d::WakeSectionWaiter(section);
    }
    return;
  }
  if (d::SectionWord(section->lockState).exchange(d::kSectionFree, std::memory_order_release) == d::kSectionContended)
      [[unlikely]] {
    d::WakeSectionWaiter(section);
  }
}

// Holds a critical section for a scope.
class ScopedCriticalSection {
 public:
  explicit ScopedCriticalSection(RtlCriticalSection* section) : section_(section) { RtlEnterCriticalSection(section); }
  ~ScopedCriticalSection() { RtlLeaveCriticalSection(section_); }
  ScopedCriticalSection(const ScopedCriticalSection&) = delete;
  ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

 private:
  RtlCriticalSection* section_;
};

namespace critical_section_testing {
// Whether the quick leave is in use, and a switch for tests that run the
// other protocol; only while no thread holds or waits on a section. A
// request for the quick leave where the system offers none changes nothing.
bool QuickLeave();
void SetQuickLeave(bool quick);
}  // namespace critical_section_testing

}  // namespace tol::kernel
