#include "kit/core/guest_write_watch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>

#include "kit/core/guest_memory.h"
#include "testing/guest_test.h"

namespace {

using tol::u32;
using tol::u64;
using tol::u8;
namespace mem = tol::memory;

constexpr u32 kPage = 4096;
constexpr u32 kRange = 0x60000000;  // eight watched pages from here
constexpr u32 kPages = 8;

class GuestWriteWatchTest : public orv::testing::GuestTest {
 protected:
  mem::GuestWriteWatch& watch_ = mem::GuestWriteWatch::Get();
  // Watches the range and lets two looks go by, so that it reads unwritten.
  u64 WatchedAndSettled() {
    watch_.Watch(kRange, kPages * kPage);
    watch_.Look();
    return watch_.Look();
  }
  bool Written(u32 page, u64 seen) { return watch_.WrittenSince(kRange + page * kPage, kPage, seen); }
};

// Every way guest memory is written is seen at the next look, in the page
// written and no other: a store of the processor's, the host's copy, and
// a system call's write into guest memory (which the watch must not make
// fail).
TEST_F(GuestWriteWatchTest, EachWayOfWritingIsSeenInItsPageAtTheNextLook) {
  const struct {
    const char* row;
    u32 page;
    std::function<void(u8*)> write;
  } rows[] = {
      {"a store", 1, [](u8* p) { p[100] = 7; }},
      {"a copy", 3, [](u8* p) { std::memset(p + 4000, 9, 96); }},
      {"a system call", 5,
       [](u8* p) {
         int pipe_ends[2];
         ASSERT_EQ(pipe(pipe_ends), 0);
         ASSERT_EQ(write(pipe_ends[1], "written", 7), 7);
         EXPECT_EQ(read(pipe_ends[0], p + 12, 7), 7) << "the read into guest memory failed";
         close(pipe_ends[0]);
         close(pipe_ends[1]);
         EXPECT_EQ(std::memcmp(p + 12, "written", 7), 0);
       }},
  };
  const bool available = watch_.Available();
  for (const auto& r : rows) {
    const u64 seen = WatchedAndSettled();
    if (available) {
      for (u32 page = 0; page < kPages; ++page) EXPECT_FALSE(Written(page, seen)) << r.row << ", page " << page;
    }
    r.write(mem::Translate<u8>(kRange + r.page * kPage));
    const u64 looked = watch_.Look();
    EXPECT_TRUE(Written(r.page, seen)) << r.row;
    EXPECT_TRUE(watch_.WrittenSince(kRange, kPages * kPage, seen)) << r.row << ": the whole range";
    if (available) {
      EXPECT_FALSE(Written(r.page - 1, seen)) << r.row << ": the page before";
      EXPECT_FALSE(Written(r.page + 1, seen)) << r.row << ": the page after";
      EXPECT_FALSE(Written(r.page, looked)) << r.row << ": since the look that found it";
    }
  }
}

// What the watch cannot vouch for reads as written: pages not watched,
// pages just watched (until the look after next), pages given back to the
// host (they read as zero after), and every page after the address space
// changes.
TEST_F(GuestWriteWatchTest, WhatTheWatchCannotVouchForReadsAsWritten) {
  EXPECT_TRUE(watch_.WrittenSince(kRange + 64 * kPage, kPage, watch_.Seen())) << "a page never watched";
  watch_.Watch(kRange, kPages * kPage);
  const u64 now = watch_.Seen();
  EXPECT_TRUE(Written(0, now)) << "a page just watched";
  watch_.Look();
  EXPECT_TRUE(Written(0, now)) << "a page just watched, at the next look";
  const u64 seen = watch_.Look();
  if (watch_.Available()) {
    EXPECT_FALSE(Written(0, seen)) << "settled";
  }
  mem::Translate<u8>(kRange + 2 * kPage)[0] = 1;
  env_->memory().Decommit(kRange + 2 * kPage, kPage);
  watch_.Look();
  EXPECT_TRUE(Written(2, seen)) << "a page given back";
  EXPECT_EQ(mem::Translate<u8>(kRange + 2 * kPage)[0], 0);
  const u64 before = WatchedAndSettled();
  {
    mem::GuestMemory other;
    mem::SetCurrent(&other);
    EXPECT_TRUE(Written(0, before)) << "another address space";
    mem::SetCurrent(&env_->memory());
  }
  EXPECT_TRUE(Written(0, before)) << "the space again";
  const u64 moved = WatchedAndSettled();
  {
    // Away and back with nothing asked between: its pages moved under the
    // watch.
    mem::GuestMemory other;
    mem::SetCurrent(&other);
    mem::SetCurrent(&env_->memory());
  }
  EXPECT_TRUE(Written(0, moved)) << "the space again, its pages moved away and back";
  const u64 again = WatchedAndSettled();
  mem::Translate<u8>(kRange + 4 * kPage)[1] = 1;
  watch_.Look();
  EXPECT_TRUE(Written(4, again)) << "a store after the watch was set up again";
  if (watch_.Available()) {
    EXPECT_FALSE(Written(3, again)) << "watched again after the move";
  }
}

}  // namespace
