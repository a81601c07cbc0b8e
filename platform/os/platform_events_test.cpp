/*
 * Checks signal, reset and close on one thread with time-outs of 0, which poll without sleeping,
 * then a wait that a second thread ends.
 */
#include "platform/os/platform_events.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using tol::u32;

TEST(PlatformEventsTest, AnAutoResetEventLetsOneWaitThroughAManualOneStaysSignalled) {
  const u32 automatic = PlatformCreateEventObject(false, true);
  EXPECT_EQ(PlatformWaitForSingleObject(automatic, 0), kWaitObject0);
  EXPECT_EQ(PlatformWaitForSingleObject(automatic, 0), kWaitTimeout) << "the first wait took the signal";

  const u32 manual = PlatformCreateEventObject(true, false);
  EXPECT_EQ(PlatformWaitForSingleObject(manual, 0), kWaitTimeout);
  EXPECT_EQ(PlatformSetEvent(manual), 1u);
  EXPECT_EQ(PlatformWaitForSingleObject(manual, 0), kWaitObject0);
  EXPECT_EQ(PlatformWaitForSingleObject(manual, 0), kWaitObject0) << "stays signalled";
  EXPECT_EQ(PlatformResetEvent(manual), 1u);
  EXPECT_EQ(PlatformWaitForSingleObject(manual, 0), kWaitTimeout);

  EXPECT_EQ(PlatformCloseEventObject(automatic), 1u);
  EXPECT_EQ(PlatformCloseEventObject(manual), 1u);
  // 0 and 1 lie below the first event handle, 0xE0000001, and were never given out. The endless
  // wait returns at once because the lookup fails first.
  for (u32 gone : {automatic, manual, 0u, 1u}) {
    EXPECT_EQ(PlatformSetEvent(gone), 0u) << gone;
    EXPECT_EQ(PlatformWaitForSingleObject(gone, kWaitForever), kWaitFailed) << gone;
    EXPECT_EQ(PlatformCloseEventObject(gone), 0u) << gone;
  }
}

TEST(PlatformEventsTest, AWaiterWithoutTimeOutWakesWhenAnotherThreadSets) {
  const u32 event = PlatformCreateEventObject(false, false);
  // The set may run before the wait begins; the signal stays until a wait takes it, so both orders
  // pass.
  std::thread setter([event] { PlatformSetEvent(event); });
  EXPECT_EQ(PlatformWaitForSingleObject(event, kWaitForever), kWaitObject0);
  setter.join();
  PlatformCloseEventObject(event);
}

}  // namespace
