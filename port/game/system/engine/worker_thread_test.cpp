/*
 * Runs the worker loop on a real platform thread and checks when passes happen, how the flags
 * change and how a quit ends the thread. The fixture builds a job in guest memory, and the job
 * function plays back scripted answers while recording what it saw in globals shared with the
 * test. Tests steer the worker through the job's event, semaphore and flags, and poll for
 * progress. The last test checks the events and semaphores by themselves.
 */
#include "port/game/system/engine/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files/platform_files.h"
#include "platform/os/platform_sync.h"
#include "platform/os/platform_threads.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// What the job function answers, call by call, and what it saw.
std::mutex g_lock;
std::vector<s32> g_answers;
std::vector<u8> g_flags_seen;
std::vector<u32> g_arguments;
// Atomic, so that tests can poll it without taking g_lock.
std::atomic<u32> g_calls{0};
// Set before the thread is created, because the job function reads the flags through it.
u32 g_job = 0;

// Runs on the worker while the loop holds the job's semaphore. Calls beyond the scripted answers
// give -1, so an unexpected extra pass goes back to waiting instead of spinning. The count is
// stored last, after the records are in place.
s32 JobFunction(u32 argument) {
  std::lock_guard guard(g_lock);
  g_arguments.push_back(argument);
  g_flags_seen.push_back(Translate<WorkerJob>(g_job)->flags);
  const size_t i = g_calls.load();
  const s32 answer = i < g_answers.size() ? g_answers[i] : -1;
  g_calls.store(static_cast<u32>(i + 1));
  return answer;
}

// Polls about once a millisecond and gives up with false after 20 seconds, so a stuck worker fails
// the test instead of hanging it.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class WorkerThreadTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The globals outlive a single test, so each one starts by emptying them.
    std::lock_guard guard(g_lock);
    g_answers.clear();
    g_flags_seen.clear();
    g_arguments.clear();
    g_calls = 0;
  }
  void TearDown() override {
    // The worker uses the job and the globals, so it is stopped and joined before the guest
    // environment goes down. This also works after the thread has ended, since a quitting pass
    // gives the semaphore back.
    if (thread_ != 0) {
      Quit();
      PlatformJoinThread(thread_);
    }
    GuestTest::TearDown();
  }
  // A job with an auto-reset start signal and a semaphore of count 1, and
  // its thread, started.
  void Start(std::vector<s32> answers, u8 priority_code = 2) {
    {
      std::lock_guard guard(g_lock);
      g_answers = std::move(answers);
    }
    job_ = image_.Reserve(sizeof(WorkerJob));
    g_job = job_;
    WorkerJob& j = Job();
    j = WorkerJob{};
    j.function = orv::testing::ImageBuilder::Bind(GuestEntry<&JobFunction>, "JobFunction");
    j.argument = 0x1234;
    j.priorityCode = priority_code;
    j.startSignal = PlatformCreateEvent(0, 0, 0, 0);
    j.semaphore = PlatformCreateSemaphore(0, 1, 1, 0);
    ASSERT_NE(j.startSignal.value(), 0u);
    ASSERT_NE(j.semaphore.value(), 0u);
    const u32 job = job_;
    // The thread enters through the guest address. It is created suspended so that thread_ is
    // stored before the worker runs, and the lambda copies the job address so that it does not
    // touch the fixture.
    thread_ = PlatformCreateThreadWithExitCode(
        0, [job] { return GuestCall<u32>(0x824D88A8, job); }, kPlatformThreadCreateSuspended);
    ASSERT_NE(thread_, 0u);
    PlatformResumeThread(thread_);
  }
  // The owner's stop: the quit flag under the semaphore, then a signal.
  void Quit() {
    // The loop writes the flags back from a copy it read, so a bit set without the semaphore could
    // be lost. The signal is needed because a worker that answered -1 sleeps on the event and
    // would not see the flag.
    PlatformWaitForSingleObject(Job().semaphore, kPlatformWaitForever);
    Job().flags = static_cast<u8>(Job().flags | worker_job_flag::kQuit);
    PlatformReleaseSemaphore(Job().semaphore, 1, 0);
    PlatformSetEvent(Job().startSignal);
  }
  u32 ExitCode() {
    // Starting at still-active keeps the poll going until a query stores a real exit code.
    be<u32> code = kPlatformStillActive;
    EXPECT_TRUE(WaitUntil([&] {
      PlatformGetExitCodeThread(thread_, &code);
      return code != kPlatformStillActive;
    }));
    return code;
  }
  WorkerJob& Job() { return *Translate<WorkerJob>(job_); }
  u32 job_ = 0;
  u32 thread_ = 0;
  orv::testing::ImageBuilder image_;
};

TEST_F(WorkerThreadTest, TheAnswersDecideWhenTheNextPassRuns) {
  // -1 waits for a signal; 5 pauses and runs again; 0 and -7 run at once.
  Start({-1, 5, 0, -7, -1});
  EXPECT_EQ(g_calls.load(), 0u) << "nothing before the first signal";
  PlatformSetEvent(Job().startSignal);
  ASSERT_TRUE(WaitUntil([] { return g_calls.load() == 1; }));
  // The count rises inside the function, before the loop sets the finished flag. Waiting for the
  // flag as well keeps the loop's late write from overwriting the flags stored below.
  ASSERT_TRUE(WaitUntil([&] { return (Job().flags & worker_job_flag::kFinished) != 0; }));

  Job().flags = worker_job_flag::kPass;
  PlatformSetEvent(Job().startSignal);
  // The signal starts the second pass; its answers 5, 0 and -7 bring on the third, fourth and
  // fifth.
  ASSERT_TRUE(WaitUntil([] { return g_calls.load() == 5; })) << "three passes without a signal";
  Quit();
  EXPECT_EQ(ExitCode(), 0u);
  EXPECT_EQ(g_calls.load(), 5u) << "a -1 waits for the next signal, which found the quit flag";
  std::lock_guard guard(g_lock);
  EXPECT_EQ(g_arguments, (std::vector<u32>(5, 0x1234)));
  for (size_t i = 0; i < g_flags_seen.size(); ++i) {
    EXPECT_EQ(g_flags_seen[i] & worker_job_flag::kPass, 0) << "pass " << i << " cleared the pass flag";
  }
  EXPECT_EQ(g_flags_seen[1] & worker_job_flag::kFinished, 0) << "set again only after the fifth pass";
  EXPECT_NE(Job().flags & worker_job_flag::kFinished, 0);
  EXPECT_EQ(PlatformWaitForSingleObject(Job().semaphore, 0), kPlatformWaitObject0) << "the semaphore is back";
  // The check above took the count, and Quit in TearDown needs it again.
  PlatformReleaseSemaphore(Job().semaphore, 1, 0);
}

TEST_F(WorkerThreadTest, AQuitRequestIsSeenOnlyAfterTheNextSignal) {
  Start({-1});
  PlatformWaitForSingleObject(Job().semaphore, kPlatformWaitForever);
  // Bit 0x01 has no named meaning in the loop, so it shows that clearing the pass flag leaves
  // other bits alone.
  Job().flags = static_cast<u8>(worker_job_flag::kQuit | 0x01);
  PlatformReleaseSemaphore(Job().semaphore, 1, 0);
  be<u32> code = 0;
  PlatformGetExitCodeThread(thread_, &code);
  EXPECT_EQ(code.value(), kPlatformStillActive) << "still waiting for its start signal";
  PlatformSetEvent(Job().startSignal);
  EXPECT_EQ(ExitCode(), 0u);
  EXPECT_EQ(g_calls.load(), 0u) << "the function is not called again";
  EXPECT_EQ(Job().flags, worker_job_flag::kQuit | 0x01) << "other bits stay";
  EXPECT_EQ(PlatformWaitForSingleObject(Job().semaphore, 0), kPlatformWaitObject0);
  PlatformReleaseSemaphore(Job().semaphore, 1, 0);
  // Joining here and zeroing thread_ makes TearDown skip its own quit and join.
  PlatformJoinThread(thread_);
  thread_ = 0;
}

TEST_F(WorkerThreadTest, TheThreadTakesItsPriorityFromTheCodeAndRunsOnHardwareThreadThree) {
  const struct {
    u8 code;
    s32 priority;
  } rows[] = {{0, -15}, {1, -1}, {2, 0}, {3, 1}, {4, 15}, {7, 15}, {255, 15}};
  for (const auto& row : rows) {
    EXPECT_EQ(WorkerThreadPriority(row.code), row.priority) << "code " << int{row.code};
  }
  Start({-1}, 7);
  PlatformSetEvent(Job().startSignal);
  // Priority and affinity are set before the loop starts, so one finished call proves both are in
  // place.
  ASSERT_TRUE(WaitUntil([] { return g_calls.load() == 1; }));
  EXPECT_EQ(PlatformGetThreadPriority(thread_), 15);
  EXPECT_EQ(PlatformGetThreadAffinity(thread_), 3u);
}

TEST_F(WorkerThreadTest, EventsSemaphoresAndWaitsAnswerAsThePlatformDoes) {
  const u32 automatic = PlatformCreateEvent(0, 0, 1, 0);
  EXPECT_EQ(PlatformWaitForSingleObject(automatic, 0), kPlatformWaitObject0) << "signalled from the start";
  EXPECT_EQ(PlatformWaitForSingleObject(automatic, 0), kPlatformWaitTimeout) << "one wait per signal";
  EXPECT_EQ(PlatformWaitForSingleObject(automatic, 10), kPlatformWaitTimeout);

  const u32 manual = PlatformCreateEvent(0, 1, 0, 0);
  PlatformSetEvent(manual);
  EXPECT_EQ(PlatformWaitForSingleObject(manual, 0), kPlatformWaitObject0);
  EXPECT_EQ(PlatformWaitForSingleObject(manual, 0), kPlatformWaitObject0) << "stays signalled";
  PlatformResetEvent(manual);
  EXPECT_EQ(PlatformWaitForSingleObject(manual, 0), kPlatformWaitTimeout);

  const u32 semaphore = PlatformCreateSemaphore(0, 0, 2, 0);
  EXPECT_EQ(PlatformWaitForSingleObject(semaphore, 0), kPlatformWaitTimeout);
  const u32 previous = image_.Reserve(4);
  // Raises the count from 0 to 2 and stores the previous count, 0, at the guest address.
  EXPECT_EQ(PlatformReleaseSemaphore(semaphore, 2, previous), 1u);
  EXPECT_EQ(Load<s32>(previous), 0);
  // 2 + 1 exceeds the maximum of 2, so the release fails and the count stays 2: the next two waits
  // succeed and the third times out.
  EXPECT_EQ(PlatformReleaseSemaphore(semaphore, 1, 0), 0u) << "past the maximum";
  EXPECT_EQ(PlatformWaitForSingleObject(semaphore, 0), kPlatformWaitObject0);
  EXPECT_EQ(PlatformWaitForSingleObject(semaphore, kPlatformWaitForever), kPlatformWaitObject0);
  EXPECT_EQ(PlatformWaitForSingleObject(semaphore, 0), kPlatformWaitTimeout);
  // An initial count above the maximum or below zero gives no handle.
  EXPECT_EQ(PlatformCreateSemaphore(0, 2, 1, 0), 0u);
  EXPECT_EQ(PlatformCreateSemaphore(0, -1, 1, 0), 0u);
  EXPECT_EQ(PlatformSetEvent(semaphore), 0u) << "not an event";
  EXPECT_EQ(PlatformReleaseSemaphore(manual, 1, 0), 0u) << "not a semaphore";

  // Another thread's signal ends a wait without a limit.
  const u32 later = PlatformCreateEvent(0, 0, 0, 0);
  // The delay lets the main thread reach its wait first. If it comes later, the event is still
  // signalled, so the outcome does not depend on timing.
  std::thread signaller([later] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    PlatformSetEvent(later);
  });
  EXPECT_EQ(PlatformWaitForSingleObject(later, kPlatformWaitForever), kPlatformWaitObject0);
  signaller.join();

  EXPECT_EQ(PlatformCloseHandle(manual), 1u) << "closed like any handle";
  EXPECT_EQ(PlatformWaitForSingleObject(manual, 0), kPlatformWaitFailed);
  EXPECT_EQ(PlatformCloseHandle(manual), 0u);
}

}  // namespace
