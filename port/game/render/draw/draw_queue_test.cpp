// The two-dimensional queue's count of everything it took, which the frame
// loop differences over a frame: it runs on across the queue's emptyings
// and leaves out what a full queue drops.
#include "port/game/render/draw/draw_queue.h"

#include <gtest/gtest.h>

#include "testing/guest_test.h"

namespace {

using DrawQueueTest = orv::testing::GuestTest;

TEST_F(DrawQueueTest, TheQueuedTotalRunsOnAcrossFramesAndLeavesOutDroppedItems) {
  const u32 start = DrawQueue::QueuedTotal();
  DrawQueue::BeginFrame();
  DrawQueue::AddItem(1, 2, 3, 4);
  DrawQueue::AddItem(5, 6, 7, 8);
  EXPECT_EQ(DrawQueue::Count(), 2u);
  DrawQueue::Flush();
  EXPECT_EQ(DrawQueue::Count(), 0u) << "a flush empties the queue";
  EXPECT_EQ(DrawQueue::QueuedTotal() - start, 2u) << "but not the total";
  DrawQueue::BeginFrame();
  EXPECT_EQ(DrawQueue::QueuedTotal() - start, 2u) << "nor does a new frame";
  // A full queue drops what comes after its last item.
  for (u32 i = 0; i < kDrawQueueCapacity + 3; ++i) DrawQueue::AddItem(0, 0, 0, i);
  EXPECT_EQ(DrawQueue::Count(), kDrawQueueCapacity);
  EXPECT_EQ(DrawQueue::QueuedTotal() - start, 2u + kDrawQueueCapacity) << "dropped items are not counted";
  EXPECT_EQ(DrawQueue::Item(kDrawQueueCapacity - 1).widget.value(), kDrawQueueCapacity - 1);
  DrawQueue::Flush();
}

}  // namespace
