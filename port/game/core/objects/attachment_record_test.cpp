/*
 * Exercises the text object on memory from the real allocator, calling its methods through the
 * class table as guest code would. The cases follow its life from construction through copying to
 * destruction.
 */
#include "port/game/core/objects/attachment_record.h"

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"

namespace {

class AttachmentRecordTest : public orv::testing::GuestTest {};

TEST_F(AttachmentRecordTest, ConstructionGivesAnEmptyTextOfTheCapacity) {
  const u32 object = AllocateMemory(16);
  EXPECT_EQ(AllocateAttachmentRecord(object, 256), object);
  const auto& r = *Translate<AttachmentRecord>(object);
  EXPECT_EQ(r.classTable, AttachmentRecordClassTable());
  EXPECT_EQ(r.length, 0u);
  EXPECT_EQ(r.capacity, 256u);
  ASSERT_NE(r.buffer, 0u);
  EXPECT_EQ(Load<u8>(r.buffer), 0);
  be<u32> size = 0;
  EXPECT_EQ(AllocatorA().GetBlockSize(r.buffer, &size), 1);
  // The allocator may hand out a block larger than the request, so only the lower bound is
  // checked.
  EXPECT_GE(u32{size}, 256u);
}

TEST_F(AttachmentRecordTest, CopyTextStaysWithinTheCapacity) {
  const u32 object = AllocateAttachmentRecord(AllocateMemory(16), 4);
  const auto& r = *Translate<AttachmentRecord>(object);
  // Overwrites the terminator too, so only the capacity can stop the copy.
  tol::memory::Write(r.buffer, "abcd", 4);  // no terminator inside the capacity
  const u32 out = AllocateMemory(16);
  // The filler shows whether CopyText writes its own zero after "abc".
  tol::memory::Fill(out, 0xEE, 16);
  GuestVirtualCall<void>(object, 0, out);
  EXPECT_EQ(std::string(Translate<char>(out)), "abc");
}

TEST_F(AttachmentRecordTest, DeletingDestructorFreesBufferAndObjectOnlyWhenAsked) {
  const u32 object = AllocateAttachmentRecord(AllocateMemory(16), 256);
  HeapStatistics before{};
  AllocatorA().GetStatistics(&before);
  // With bit 0 clear the object stays allocated, so its buffer field can still be read on the next
  // line.
  EXPECT_EQ(GuestVirtualCall<u32>(object, 4, 0u), object);
  EXPECT_EQ(Translate<AttachmentRecord>(object)->buffer, 0u);
  GuestVirtualCall<u32>(object, 4, 1u);
  HeapStatistics after{};
  AllocatorA().GetStatistics(&after);
  EXPECT_LT(u32{after.usedBytes}, u32{before.usedBytes});
}

}  // namespace
