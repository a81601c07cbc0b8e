/*
 * Checks posting, ordering and quitting on an SDL context that is initialised afresh for each
 * test.
 */
#include "kit/host/windowed_app_context.h"

#include <thread>

#include <gtest/gtest.h>

namespace {

class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(context_.Initialize()); }
  tol::ui::SDLWindowedAppContext context_;
};

TEST_F(ContextTest, FunctionsPostedFromOtherThreadsRunOnTheUIThreadAndQuitGivesTheCode) {
  std::thread::id ran_on;
  std::thread poster([&] {
    EXPECT_FALSE(context_.IsInUIThread());
    context_.CallInUIThread([&] {
      ran_on = std::this_thread::get_id();
      context_.QuitFromUIThread(7);
    });
  });
  // The loop returns only because the posted function quits it, and that function runs on this
  // thread, so ran_on is set before it is read below.
  int code = context_.RunMainMessageLoop();
  poster.join();
  EXPECT_EQ(code, 7);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(ContextTest, DeferredFunctionsRunAfterTheCurrentOnes) {
  std::vector<int> order;
  context_.CallInUIThreadDeferred([&] { order.push_back(2); });
  context_.CallInUIThread([&] {
    order.push_back(1);
    // Posted while running: waits for the next round.
    context_.CallInUIThread([&] { order.push_back(3); });
  });
  // This round takes both queues at once and runs 1, then 2; the 3 posted meanwhile lands in the
  // emptied queue.
  context_.ExecutePendingFunctionsFromUIThread();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  context_.ExecutePendingFunctionsFromUIThread();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(ContextTest, NothingRunsAfterTheFinalRound) {
  int runs = 0;
  context_.ExecutePendingFunctionsFromUIThread(true);
  // Dropped at the post itself, so the later round finds nothing queued.
  context_.CallInUIThread([&] { ++runs; });
  context_.ExecutePendingFunctionsFromUIThread();
  EXPECT_EQ(runs, 0);
}

}  // namespace
