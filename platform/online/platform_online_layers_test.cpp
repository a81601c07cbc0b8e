#include "platform/online/platform_online_layers.h"

#include <gtest/gtest.h>

#include "kit/core/guest_memory.h"
#include "platform/files/platform_files.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using tol::u32;
using tol::memory::Load;
using tol::memory::Store;

class PlatformOnlineLayersTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(PlatformOnlineLayersTest, AListenerIsAHandleWithAnEmptyQueueUntilClosed) {
  const u32 open_before = PlatformOpenHandleCount();
  const u32 handle = PlatformCreateNotificationListener(0x0B);
  ASSERT_NE(handle, 0u);
  auto listener = PlatformFindNotificationListener(handle);
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->areas, 0x0Bu);
  EXPECT_TRUE(listener->queue.empty());
  EXPECT_EQ(PlatformOpenHandleCount(), open_before + 1);

  listener->queue.push_back({10, 1});
  EXPECT_EQ(PlatformFindNotificationListener(handle)->queue.size(), 1u) << "a test's notification stays queued";

  listener.reset();
  EXPECT_EQ(PlatformCloseHandle(handle), 1u);
  EXPECT_EQ(PlatformFindNotificationListener(handle), nullptr) << "closed listeners are gone";
  EXPECT_EQ(PlatformOpenHandleCount(), open_before);
  EXPECT_EQ(PlatformCloseHandle(handle), 0u) << "a second close is refused";
}

TEST_F(PlatformOnlineLayersTest, OnlyListenerHandlesFindAListener) {
  EXPECT_EQ(PlatformFindNotificationListener(0), nullptr);
  const u32 other = PlatformOpenObjectHandle(std::make_shared<int>(5));
  EXPECT_EQ(PlatformFindNotificationListener(other), nullptr) << "another layer's object is no listener";
  PlatformCloseHandle(other);
}

TEST_F(PlatformOnlineLayersTest, PostedNotificationsReachTheirAreasListenersAndAreTakenByIdentifier) {
  const u32 music = PlatformCreateNotificationListener(0x20);  // area 5
  const u32 other = PlatformCreateNotificationListener(0x01);
  PlatformPostNotification(0x0A000001, 7);
  PlatformPostNotification(0x0A000003, 0);
  PlatformPostNotification(0x0A000003, 1);
  EXPECT_TRUE(PlatformFindNotificationListener(other)->queue.empty()) << "area 0 does not hear area 5";
  const u32 words = image_.Reserve(8, 4);
  ASSERT_NE(XNotifyGetNext(music, 0x0A000003, words, words + 4), 0u);
  EXPECT_EQ(Load<u32>(words), 0x0A000003u);
  EXPECT_EQ(Load<u32>(words + 4), 0u) << "the oldest of that identifier first";
  ASSERT_NE(XNotifyGetNext(music, 0x0A000003, words, words + 4), 0u);
  EXPECT_EQ(Load<u32>(words + 4), 1u);
  EXPECT_EQ(XNotifyGetNext(music, 0x0A000003, words, words + 4), 0u) << "none of that identifier left";
  ASSERT_NE(XNotifyGetNext(music, 0, words, words + 4), 0u) << "the other one stayed queued";
  EXPECT_EQ(Load<u32>(words), 0x0A000001u);
  EXPECT_EQ(XNotifyGetNext(other + 4, 0, words, words + 4), 0u) << "no listener behind the handle";
  PlatformCloseHandle(music);
  PlatformCloseHandle(other);
}

TEST_F(PlatformOnlineLayersTest, CancellingEndsOnlyAPendingRequest) {
  const u32 request = image_.Reserve(28, 8);
  Store<u32>(request, kOnlineRequestPending);
  EXPECT_EQ(PlatformCancelOverlapped(request), 0u);
  EXPECT_EQ(Load<u32>(request), kOnlineRequestCancelled);

  Store<u32>(request, 0);
  EXPECT_NE(PlatformCancelOverlapped(request), 0u) << "a finished request has nothing to cancel";
  EXPECT_EQ(Load<u32>(request), 0u) << "and keeps its status";
  EXPECT_NE(PlatformCancelOverlapped(0), 0u);
}

}  // namespace
