/*
 * Drives the queue through its handle calls: order and refusal on a full ring, bad descriptors,
 * blocking takes and several producers at once. The fixture builds a descriptor and a result cell
 * in guest memory and keeps the status of the last create, so tests can check status and handle
 * apart. The last test covers suspended threads and interlocked guest words instead.
 */
#include "platform/os/lock_free_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "kit/core/guest_memory.h"
#include "platform/os/platform_threads.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using tol::u32;

class LockFreeQueueTest : public orv::testing::GuestTest {
 protected:
  // The cell starts at 0 and is read back after the create, so a refused descriptor shows as
  // handle 0. Blocking takes get no time limit here, so a test that takes more entries than were
  // pushed would hang.
  u32 Make(u32 capacity, u32 flags = kPlatformQueueBlockingTake, u32 size = 52) {
    const u32 descriptor = image_.Reserve(52, 4);
    auto& d = *tol::memory::Translate<PlatformLockFreeQueueDescriptor>(descriptor);
    d = {};
    d.flags = flags;
    d.takeTimeout = kPlatformQueueWaitForever;
    d.size = size;
    d.capacity = capacity;
    const u32 cell = image_.Words({0});
    last_status_ = PlatformLockFreeQueueCreate(descriptor, cell);
    return tol::memory::Load<u32>(cell);
  }

  orv::testing::ImageBuilder image_;
  u32 last_status_ = 0;
};

TEST_F(LockFreeQueueTest, EntriesComeOutInOrderAndAFullQueueRefusesAtOnce) {
  const u32 queue = Make(4);
  ASSERT_EQ(last_status_, 0u);
  ASSERT_NE(queue, 0u);
  for (u32 i = 1; i <= 4; ++i) EXPECT_EQ(PlatformLockFreeQueuePush(queue, i), 0u);
  // The refused push does not move the tail, so it leaves no gap in the order checked below.
  EXPECT_EQ(PlatformLockFreeQueuePush(queue, 5), kPlatformQueueFull);
  EXPECT_EQ(PlatformLockFreeQueueCount(queue), 4u);
  std::vector<u32> taken;
  for (u32 i = 0; i < 4; ++i) {
    u32 entry = 0;
    EXPECT_EQ(PlatformLockFreeQueueTake(queue, &entry), 0u);
    taken.push_back(entry);
  }
  EXPECT_EQ(taken, (std::vector<u32>{1, 2, 3, 4}));
  // This push lands at position 4, which is cell 0 again, so it also covers the wrap of the ring.
  EXPECT_EQ(PlatformLockFreeQueuePush(queue, 6), 0u) << "room again once taken";
  PlatformLockFreeQueueClose(queue);
}

TEST_F(LockFreeQueueTest, BadDescriptorsAreRefusedAndLeaveTheCell) {
  struct Case {
    const char* name;
    u32 capacity;
    u32 size;
  };
  // Each row breaks one check and keeps the other values valid; 0x7FFFFFFF is above the maximum of
  // 65536.
  const Case cases[] = {{"no capacity", 0, 52}, {"wrong size word", 8, 48}, {"too large", 0x7FFFFFFF, 52}};
  for (const Case& c : cases) {
    EXPECT_EQ(Make(c.capacity, kPlatformQueueBlockingTake, c.size), 0u) << c.name;
    EXPECT_EQ(last_status_, kPlatformQueueInvalid) << c.name;
  }
  EXPECT_EQ(PlatformLockFreeQueuePush(0x1234, 1), kPlatformQueueInvalid);
}

TEST_F(LockFreeQueueTest, ABlockingTakeWaitsForAPushAndAClosedQueueFailsTheWaiter) {
  const u32 queue = Make(128);
  std::atomic<u32> got{0};
  const u32 taker = PlatformCreateThread(
      0,
      [&] {
        u32 entry = 0;
        if (PlatformLockFreeQueueTake(queue, &entry) == 0) got = entry;
      },
      0);
  ASSERT_NE(taker, 0u);
  // The push may come before or after the taker starts to wait; the semaphore keeps the count, so
  // both orders pass.
  EXPECT_EQ(PlatformLockFreeQueuePush(queue, 77), 0u);
  PlatformJoinThread(taker);
  EXPECT_EQ(got.load(), 77u);

  std::atomic<u32> status{0};
  const u32 waiter = PlatformCreateThread(
      0,
      [&] {
        u32 entry = 0;
        status = PlatformLockFreeQueueTake(queue, &entry);
      },
      0);
  // Close may come before the waiter's lookup, before it blocks or while it sleeps; the take fails
  // in each case, so no set order is needed.
  PlatformLockFreeQueueClose(queue);
  // The thread writes to status by reference, so it has to end before status is read or goes out
  // of scope.
  PlatformJoinThread(waiter);
  EXPECT_NE(status.load(), 0u);
}

TEST_F(LockFreeQueueTest, ManyProducersLoseNothing) {
  const u32 queue = Make(128);
  constexpr u32 kPerProducer = 2000;
  std::vector<u32> producers;
  for (u32 p = 0; p < 3; ++p) {
    producers.push_back(PlatformCreateThread(
        0,
        [queue, p] {
          for (u32 i = 0; i < kPerProducer; ++i) {
            // The ring has 128 cells for 6000 entries, so a producer that finds it full tries
            // again until a take makes room. Values do not overlap: producer 1 sends 2001 to 4000.
            while (PlatformLockFreeQueuePush(queue, p * kPerProducer + i + 1) != 0) {
            }
          }
        },
        0));
  }
  std::vector<u32> seen(3 * kPerProducer + 1, 0);
  // Takes run here while the producers push; joining them first would hang, as the ring cannot
  // hold all the entries.
  for (u32 n = 0; n < 3 * kPerProducer; ++n) {
    u32 entry = 0;
    ASSERT_EQ(PlatformLockFreeQueueTake(queue, &entry), 0u);
    ASSERT_LT(entry, seen.size());
    ++seen[entry];
  }
  for (u32 handle : producers) PlatformJoinThread(handle);
  // A 0 would mean a lost entry, a 2 one delivered twice.
  for (u32 i = 1; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1u) << i;
  PlatformLockFreeQueueClose(queue);
}

TEST_F(LockFreeQueueTest, ASuspendedThreadRunsOnlyOnceResumedAndInterlockedWordsStayBigEndian) {
  const u32 word = image_.Words({0});
  std::atomic<bool> ran{false};
  const u32 thread = PlatformCreateThread(
      0, [&] { ran = true; }, kPlatformThreadCreateSuspended);
  EXPECT_EQ(PlatformSetThreadAffinity(thread, 5), 0u);
  EXPECT_FALSE(ran.load());
  // The first resume answers 1 and starts the thread; the second answers 0, as nothing is left to
  // resume.
  EXPECT_EQ(PlatformResumeThread(thread), 1u);
  EXPECT_EQ(PlatformResumeThread(thread), 0u);
  PlatformJoinThread(thread);
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(PlatformResumeThread(thread), 0xFFFFFFFFu) << "a joined handle is forgotten";

  EXPECT_EQ(PlatformInterlockedIncrement(word), 1u);
  // The word holds 1, and its lowest byte lies at the highest address.
  EXPECT_EQ(*tol::memory::Translate<tol::u8>(word + 3), 1) << "big-endian in guest memory";
  EXPECT_EQ(PlatformInterlockedDecrement(word), 0u);
  // Going below 0 wraps; the exchange that follows answers this old value and leaves 7.
  EXPECT_EQ(PlatformInterlockedDecrement(word), 0xFFFFFFFFu);
  EXPECT_EQ(PlatformInterlockedExchange(word, 7), 0xFFFFFFFFu);
  // The new value comes before the comparand: 6 does not match the 7 held, so 9 is not stored.
  EXPECT_EQ(PlatformInterlockedCompareExchange(word, 9, 6), 7u);
  EXPECT_EQ(tol::memory::Load<u32>(word), 7u) << "no store when the word differs";
  EXPECT_EQ(PlatformInterlockedCompareExchange(word, 9, 7), 7u);
  EXPECT_EQ(tol::memory::Load<u32>(word), 9u);
}

}  // namespace
