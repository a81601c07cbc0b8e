/*
 * Exercises the process heap through its public functions and checks the results in guest memory.
 * The cases cover block placement and recorded sizes, clearing on reuse, and the last error after
 * refusals.
 */
#include "platform/os/process_heap.h"

#include <gtest/gtest.h>

#include <set>

#include "kit/core/guest_layout.h"
#include "kit/core/guest_memory.h"
#include "platform/os/last_error.h"
#include "testing/guest_test.h"

namespace {

using tol::u32;
namespace mem = tol::memory;

class ProcessHeapTest : public orv::testing::GuestTest {
 protected:
  // The base fixture is constructed before this member, so its setup in the constructor precedes
  // the call.
  u32 heap_ = PlatformGetProcessHeap();
};

TEST_F(ProcessHeapTest, BlocksAreDistinctAlignedAndKeepTheirSize) {
  struct Row {
    u32 size;
  };
  // The sizes sit on the edges: 16 and 17 fall in different classes, and 4097 is the first size
  // with pages of its own.
  const Row rows[] = {{0}, {1}, {16}, {17}, {4096}, {4097}, {100000}};
  std::set<u32> seen;
  for (const Row& row : rows) {
    u32 a = PlatformHeapAlloc(heap_, 0, row.size);
    ASSERT_NE(a, 0u) << "size " << row.size;
    EXPECT_EQ(a % 16, 0u);
    EXPECT_GE(a, tol::layout::kVirtualStart);
    EXPECT_LT(a, tol::layout::kVirtualEnd);
    // Nothing is freed in the loop, so a repeated address would mean two live blocks share memory.
    EXPECT_TRUE(seen.insert(a).second) << "handed out twice";
    EXPECT_EQ(PlatformHeapSize(heap_, 0, a), row.size);
    if (row.size != 0) {
      mem::Fill(a, 0xAB, row.size);  // the whole block is usable
    }
  }
}

TEST_F(ProcessHeapTest, TheZeroFlagClearsAReusedBlock) {
  u32 a = PlatformHeapAlloc(heap_, 0, 64);
  mem::Fill(a, 0xCD, 64);
  ASSERT_EQ(PlatformHeapFree(heap_, 0, a), 1u);
  u32 b = PlatformHeapAlloc(heap_, kHeapZeroMemory, 64);
  // An assertion, because the zeros below prove clearing only if the block filled with 0xCD is the
  // one that came back.
  ASSERT_EQ(b, a) << "the freed block of the same size comes back";
  for (u32 i = 0; i < 64; i += 4) {
    EXPECT_EQ(mem::Load<u32>(b + i), 0u) << "offset " << i;
  }
}

TEST_F(ProcessHeapTest, WhatTheHeapDidNotHandOutIsRefused) {
  u32 a = PlatformHeapAlloc(heap_, 0, 32);
  EXPECT_EQ(PlatformHeapFree(heap_, 0, 0), 1u) << "a null block is freed trivially";
  // Cleared so that the code checked below must come from the refused free.
  PlatformSetLastError(0);
  EXPECT_EQ(PlatformHeapFree(heap_, 0, a + 16), 0u);
  EXPECT_EQ(PlatformGetLastError(), kErrorInvalidParameter);
  EXPECT_EQ(PlatformHeapSize(heap_, 0, a + 16), kHeapSizeFailed);
  EXPECT_EQ(PlatformHeapFree(heap_, 0, a), 1u);
  EXPECT_EQ(PlatformHeapFree(heap_, 0, a), 0u) << "a second free";
  EXPECT_EQ(PlatformHeapAlloc(heap_ + 4, 0, 32), 0u) << "an unknown heap";
  EXPECT_EQ(PlatformGetLastError(), kErrorInvalidParameter);
  // Above 4096 bytes, so the request goes straight to the kernel reservation, which is expected to
  // fail.
  EXPECT_EQ(PlatformHeapAlloc(heap_, 0, 0x7FFFFFFF), 0u);
  EXPECT_EQ(PlatformGetLastError(), kErrorNotEnoughMemory);
}

}  // namespace
