/*
 * Tests the critical sections for nesting, exclusion, waiting and the field values left at the
 * end. The section lies in guest memory, and the contending threads are GuestThreads owned by an
 * inner block; the checks after such a block count on those threads having finished. The
 * parameterised tests repeat the contention under each way of leaving.
 */
#include "kit/system/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "testing/guest_test.h"

namespace {

using tol::u32;
using tol::kernel::RtlCriticalSection;
using tol::kernel::RtlEnterCriticalSection;
using tol::kernel::RtlInitializeCriticalSection;
using tol::kernel::RtlLeaveCriticalSection;
using tol::kernel::RtlTryEnterCriticalSection;

class CriticalSectionTest : public orv::testing::GuestTest {
 protected:
  // Gives the same guest record on each call, so every test initialises it before use.
  RtlCriticalSection* Section() { return tol::memory::Translate<RtlCriticalSection>(0x40000000); }
};

TEST_F(CriticalSectionTest, EnteringIsRecursiveForTheOwner) {
  RtlCriticalSection* cs = Section();
  RtlInitializeCriticalSection(cs);
  EXPECT_EQ(cs->lockCount, -1);
  RtlEnterCriticalSection(cs);
  RtlEnterCriticalSection(cs);
  EXPECT_EQ(cs->recursionCount, 2);
  // From -1 and 0, the two enters take lockCount to 0 and then 1, and recursionCount to 1 and then
  // 2.
  EXPECT_EQ(cs->lockCount, 1);
  EXPECT_EQ(cs->owningThread, tol::kernel::CurrentThreadId());
  RtlLeaveCriticalSection(cs);
  EXPECT_EQ(cs->owningThread, tol::kernel::CurrentThreadId()) << "still held once";
  RtlLeaveCriticalSection(cs);
  EXPECT_EQ(cs->owningThread, 0u);
  EXPECT_EQ(cs->lockCount, -1);
  EXPECT_EQ(cs->lockState, 0u);
}

TEST_F(CriticalSectionTest, AnotherThreadWaitsUntilTheOwnerLeaves) {
  RtlCriticalSection* cs = Section();
  RtlInitializeCriticalSection(cs);
  RtlEnterCriticalSection(cs);
  std::atomic<int> stage{0};
  // RtlTryEnterCriticalSection answers 0 or 1, so a 2 left here would show that the try never ran.
  u32 tried = 2;
  {
    tol::cpu::GuestThread other("other", tol::cpu::kWorkerThreadStackSize, [&] {
      tried = RtlTryEnterCriticalSection(cs);
      RtlLeaveCriticalSection(cs);  // not the owner: nothing happens
      stage = 1;
      RtlEnterCriticalSection(cs);
      stage = 2;
      RtlLeaveCriticalSection(cs);
    });
    // Stage 1 is stored after the try and the ignored leave, so once it is seen, tried can be read
    // without a race.
    while (stage.load() < 1) {
      std::this_thread::yield();
    }
    EXPECT_EQ(tried, 0u);
    EXPECT_EQ(cs->owningThread, tol::kernel::CurrentThreadId());
    // These yields give the other thread time to get in wrongly, and a chance to use up its 64
    // spins and go to sleep, so that the leave below has a sleeper to wake.
    for (int i = 0; i < 1000; ++i) {
      std::this_thread::yield();
    }
    EXPECT_EQ(stage.load(), 1) << "the other thread entered while the section was held";
    RtlLeaveCriticalSection(cs);
  }
  EXPECT_EQ(stage.load(), 2);
  EXPECT_EQ(cs->owningThread, 0u);
}

TEST_F(CriticalSectionTest, ManyThreadsCountUnderTheLock) {
  RtlCriticalSection* cs = Section();
  RtlInitializeCriticalSection(cs);
  constexpr int kThreads = 6;
  constexpr int kRounds = 20000;
  u32 counter = 0;  // a plain word: only the lock keeps the count right
  {
    std::vector<std::unique_ptr<tol::cpu::GuestThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(std::make_unique<tol::cpu::GuestThread>("counter", tol::cpu::kWorkerThreadStackSize, [&] {
        for (int i = 0; i < kRounds; ++i) {
          RtlEnterCriticalSection(cs);
          // The nested pair checks that the inner leave only lowers recursionCount from 2 to 1; if
          // it freed the word, another thread could enter before the outer leave.
          RtlEnterCriticalSection(cs);
          ++counter;
          RtlLeaveCriticalSection(cs);
          RtlLeaveCriticalSection(cs);
        }
      }));
    }
  }
  // Six threads of 20000 rounds make 120000; increments lost to two threads inside at once would
  // leave it short.
  EXPECT_EQ(counter, static_cast<u32>(kThreads * kRounds));
  EXPECT_EQ(cs->lockState, 0u);
}

// Both ways of leaving: the quick one (a store, with sleepers asking for a
// process-wide barrier) where the system offers it, and the exchange.
class CriticalSectionProtocolTest : public CriticalSectionTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    CriticalSectionTest::SetUp();
    // The protocol is a process-wide setting, so the earlier choice is saved before the switch.
    // GoogleTest runs TearDown after a skip in SetUp too, so it is put back in either case.
    was_quick_ = tol::kernel::critical_section_testing::QuickLeave();
    tol::kernel::critical_section_testing::SetQuickLeave(GetParam());
    // Asking for the quick leave does nothing where the barrier is missing, so only reading the
    // setting back tells whether the parameter took effect.
    if (GetParam() && !tol::kernel::critical_section_testing::QuickLeave()) {
      GTEST_SKIP() << "this system offers no process-wide barrier";
    }
  }
  void TearDown() override {
    tol::kernel::critical_section_testing::SetQuickLeave(was_quick_);
    CriticalSectionTest::TearDown();
  }

 private:
  bool was_quick_ = false;
};

// Owners that hold the section long enough for the others to stop spinning
// and sleep: a leave that misses a sleeper leaves it asleep for good, and
// the count stops short (the test then times out).
TEST_P(CriticalSectionProtocolTest, SleepingWaitersAreWokenAndExcluded) {
  RtlCriticalSection* cs = Section();
  RtlInitializeCriticalSection(cs);
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  u32 counter = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  {
    std::vector<std::unique_ptr<tol::cpu::GuestThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(std::make_unique<tol::cpu::GuestThread>("sleeper", tol::cpu::kWorkerThreadStackSize, [&, t] {
        for (int i = 0; i < kRounds; ++i) {
          RtlEnterCriticalSection(cs);
          // With exclusion working, each thread finds 0 here. The counter is atomic so that an
          // overlap is still caught when the lock itself fails.
          if (inside.fetch_add(1) != 0) {
            overlapped = true;
          }
          ++counter;
          // Adding t staggers the long holds: thread 0 sleeps in rounds 0, 16, 32 and so on,
          // thread 1 in rounds 15, 31, 47. Most rounds stay short, which mixes quick handovers
          // with real sleeps.
          if ((i + t) % 16 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
          // Must come before the leave; afterwards the next owner could enter, still find 1 and
          // report a false overlap.
          inside.fetch_sub(1);
          RtlLeaveCriticalSection(cs);
        }
      }));
    }
  }
  EXPECT_FALSE(overlapped.load()) << "two threads were inside the section at once";
  // Four threads of 300 rounds make 1200.
  EXPECT_EQ(counter, static_cast<u32>(kThreads * kRounds));
  EXPECT_EQ(cs->lockState, 0u);
  EXPECT_EQ(cs->sleepers, 0u) << "a sleeper stayed counted";
  EXPECT_EQ(cs->owningThread, 0u);
}

// Enter and leave in quick succession from many threads, nested once.
TEST_P(CriticalSectionProtocolTest, BusyThreadsCountUnderTheLock) {
  // No holder sleeps here, so this leans on the inline path, the spinning and the switch to
  // sleeping rather than on long waits.
  RtlCriticalSection* cs = Section();
  RtlInitializeCriticalSection(cs);
  constexpr int kThreads = 6;
  constexpr int kRounds = 20000;
  u32 counter = 0;
  {
    std::vector<std::unique_ptr<tol::cpu::GuestThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(std::make_unique<tol::cpu::GuestThread>("counter", tol::cpu::kWorkerThreadStackSize, [&] {
        for (int i = 0; i < kRounds; ++i) {
          RtlEnterCriticalSection(cs);
          RtlEnterCriticalSection(cs);
          ++counter;
          RtlLeaveCriticalSection(cs);
          RtlLeaveCriticalSection(cs);
        }
      }));
    }
  }
  EXPECT_EQ(counter, static_cast<u32>(kThreads * kRounds));
  EXPECT_EQ(cs->lockState, 0u);
  EXPECT_EQ(cs->sleepers, 0u);
}

// Bool() yields false and true, so each TEST_P above runs once per protocol, with a readable name
// for each.
INSTANTIATE_TEST_SUITE_P(LeaveProtocols, CriticalSectionProtocolTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "QuickLeave" : "ExchangeLeave";
                         });

}  // namespace
