/*
 * Exercises the notification listeners through their handles: opening and closing, the choice of
 * queues by area, taking entries in order or by identifier, and the overflow rule. Another case
 * covers the cancelling of pending requests. The tests post through the public call and read back
 * either from guest words reserved in the image or from the listener object itself. Each closes
 * the handles it opened, since the count of open handles is itself compared.
 */
#include "platform/online/platform_online_layers.h"

#include <gtest/gtest.h>

#include <vector>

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
  // 0x0B is 1 + 2 + 8, so this mask covers three areas.
  const u32 handle = PlatformCreateNotificationListener(0x0B);
  ASSERT_NE(handle, 0u);
  auto listener = PlatformFindNotificationListener(handle);
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->areas, 0x0Bu);
  EXPECT_TRUE(listener->queue.empty());
  EXPECT_EQ(PlatformOpenHandleCount(), open_before + 1);

  listener->queue.push_back({10, 1});
  EXPECT_EQ(PlatformFindNotificationListener(handle)->queue.size(), 1u) << "a test's notification stays queued";

  // Gives up the test's own reference first, so that closing the handle is what ends the listener.
  listener.reset();
  EXPECT_EQ(PlatformCloseHandle(handle), 1u);
  EXPECT_EQ(PlatformFindNotificationListener(handle), nullptr) << "closed listeners are gone";
  EXPECT_EQ(PlatformOpenHandleCount(), open_before);
  EXPECT_EQ(PlatformCloseHandle(handle), 0u) << "a second close is refused";
}

TEST_F(PlatformOnlineLayersTest, OnlyListenerHandlesFindAListener) {
  EXPECT_EQ(PlatformFindNotificationListener(0), nullptr);
  // The handle is open and has an object, so only the layer's own record of listeners can tell
  // that it is not one.
  const u32 other = PlatformOpenObjectHandle(std::make_shared<int>(5));
  EXPECT_EQ(PlatformFindNotificationListener(other), nullptr) << "another layer's object is no listener";
  PlatformCloseHandle(other);
}

TEST_F(PlatformOnlineLayersTest, CancellingEndsOnlyAPendingRequest) {
  const u32 request = image_.Reserve(28, 8);
  // The request's status is its first word; cancelling rewrites it there.
  Store<u32>(request, kOnlineRequestPending);
  EXPECT_EQ(PlatformCancelOverlapped(request), 0u);
  EXPECT_EQ(Load<u32>(request), kOnlineRequestCancelled);

  Store<u32>(request, 0);
  EXPECT_NE(PlatformCancelOverlapped(request), 0u) << "a finished request has nothing to cancel";
  EXPECT_EQ(Load<u32>(request), 0u) << "and keeps its status";
  EXPECT_NE(PlatformCancelOverlapped(0), 0u);
}

TEST_F(PlatformOnlineLayersTest, EveryListenerOfTheAreaGetsItsOwnCopy) {
  const u32 first = PlatformCreateNotificationListener(1);
  // Mask 9 takes areas 1 and 8. Of the three posts below it gets 10 and 0x06000003, but not
  // 0x02000002, which is area 2.
  const u32 second = PlatformCreateNotificationListener(1 | 8);
  const u32 live = PlatformCreateNotificationListener(2);
  PlatformPostNotification(kNotifySigninChanged, 3);
  PlatformPostNotification(0x02000002, 0);
  PlatformPostNotification(0x06000003, 0);

  const u32 id = image_.Reserve(4, 4);
  const u32 parameter = image_.Reserve(4, 4);
  struct Read {
    u32 listener;
    std::vector<u32> ids;
  };
  for (const Read& r : {Read{first, {10}}, Read{second, {10, 0x06000003}}, Read{live, {0x02000002}}}) {
    std::vector<u32> got;
    // Wanted 0 takes from the front, so the loop drains the queue in posting order and ends at the
    // first 0.
    while (XNotifyGetNext(r.listener, 0, id, parameter) != 0) {
      got.push_back(Load<u32>(id));
      if (Load<u32>(id) == kNotifySigninChanged) {
        EXPECT_EQ(Load<u32>(parameter), 3u);
      }
    }
    EXPECT_EQ(got, r.ids) << "listener " << r.listener;
  }
  for (u32 h : {first, second, live}) {
    PlatformCloseHandle(h);
  }
}

TEST_F(PlatformOnlineLayersTest, AWantedIdentifierTakesItsFirstEntryAndLeavesTheOthers) {
  const u32 listener = PlatformCreateNotificationListener(1);
  PlatformPostNotification(9, 1);
  PlatformPostNotification(10, 1);
  PlatformPostNotification(10, 2);
  PlatformPostNotification(9, 0);
  const u32 id = image_.Reserve(4, 4);
  const u32 parameter = image_.Reserve(4, 4);
  // The queue is (9, 1), (10, 1), (10, 2), (9, 0); asking for 10 takes the second entry from the
  // middle.
  ASSERT_NE(XNotifyGetNext(listener, 10, id, parameter), 0u);
  EXPECT_EQ(Load<u32>(id), 10u);
  EXPECT_EQ(Load<u32>(parameter), 1u) << "the first of its kind";
  EXPECT_EQ(XNotifyGetNext(listener, 14, id, parameter), 0u) << "none of that kind";
  std::vector<std::pair<u32, u32>> rest;
  while (XNotifyGetNext(listener, 0, id, parameter) != 0) {
    rest.emplace_back(Load<u32>(id), Load<u32>(parameter));
  }
  EXPECT_EQ(rest, (std::vector<std::pair<u32, u32>>{{9, 1}, {10, 2}, {9, 0}}));
  PlatformCloseHandle(listener);
}

TEST_F(PlatformOnlineLayersTest, AFullQueueDropsTheOldestOfTheSameIdentifierElseTheOldest) {
  const u32 listener = PlatformCreateNotificationListener(1);
  // Holding the listener lets the test look into the queue without taking entries from it.
  auto queue = PlatformFindNotificationListener(listener);
  PlatformPostNotification(9, 100);
  // Parameters 1 to 31 follow the first post and make 32 entries: odd ones carry identifier 10,
  // even ones 11, so the oldest 11 sits at index 2.
  for (u32 i = 1; i < kNotificationQueueLength; ++i) {
    PlatformPostNotification(i % 2 == 0 ? 11 : 10, i);
  }
  ASSERT_EQ(queue->queue.size(), kNotificationQueueLength);
  PlatformPostNotification(11, 500);
  EXPECT_EQ(queue->queue.size(), kNotificationQueueLength);
  EXPECT_EQ(queue->queue.front().id, 9u) << "the oldest of another identifier stays";
  EXPECT_EQ(queue->queue[1].parameter, 1u);
  EXPECT_EQ(queue->queue[2].parameter, 3u) << "the first 11 (parameter 2) made room";
  EXPECT_EQ(queue->queue.back().parameter, 500u);

  // 14 shares area 1 but has no queued entry, so the front entry (9, 100) goes and parameter 1
  // moves to the front.
  PlatformPostNotification(14, 600);
  EXPECT_EQ(queue->queue.size(), kNotificationQueueLength);
  EXPECT_EQ(queue->queue.front().parameter, 1u) << "no 14 queued: the oldest went";
  EXPECT_EQ(queue->queue.back().id, 14u);
  queue.reset();
  PlatformCloseHandle(listener);
}

TEST_F(PlatformOnlineLayersTest, NoListenerAnswersNothing) {
  const u32 id = image_.Reserve(4, 4);
  // 77 is a marker: finding it unchanged at the end proves that no refused call wrote to the guest
  // word.
  Store<u32>(id, 77);
  EXPECT_EQ(XNotifyGetNext(0, 0, id, 0), 0u);
  const u32 listener = PlatformCreateNotificationListener(1);
  // Queued before the close, so the 0 below comes from the closed handle and not from an empty
  // queue.
  PlatformPostNotification(9, 1);
  PlatformCloseHandle(listener);
  EXPECT_EQ(XNotifyGetNext(listener, 0, id, 0), 0u) << "closed";
  const u32 other = PlatformOpenObjectHandle(std::make_shared<int>(5));
  EXPECT_EQ(XNotifyGetNext(other, 0, id, 0), 0u) << "not a listener";
  PlatformCloseHandle(other);
  EXPECT_EQ(Load<u32>(id), 77u);
}

}  // namespace
