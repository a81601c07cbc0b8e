#include "kit/core/process_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using tol::u64;

// The heap in use counts a block while it is held, from whichever thread's
// arena it came (the program's workers allocate in arenas of their own),
// and a block large enough to be mapped on its own as well.
TEST(ProcessMemoryTest, TheHeapInUseCountsHeldBlocksOfEveryThreadAndNoFreedOne) {
  struct Case {
    const char* name;
    size_t size;
    bool other_thread;
  };
  const Case cases[] = {
      {"small blocks of this thread", 4096, false},
      {"small blocks of another thread", 4096, true},
      {"a mapped block", 64u << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kBlocks = 64;
    void* blocks[kBlocks] = {};
    const u64 before = tol::HostHeapBytesInUse();
    auto allocate = [&] {
      for (void*& block : blocks) {
        block = std::malloc(c.size);
        std::memset(block, 1, c.size);
        if (c.size > (1u << 20)) break;  // one mapped block is enough
      }
    };
    if (c.other_thread) {
      std::thread(allocate).join();
    } else {
      allocate();
    }
    const u64 held = c.size > (1u << 20) ? c.size : c.size * kBlocks;
    const u64 during = tol::HostHeapBytesInUse();
    EXPECT_GE(during, before + held);
    for (void* block : blocks) std::free(block);
    EXPECT_LT(tol::HostHeapBytesInUse(), during - held / 2) << "freed blocks still counted";
  }
}

TEST(ProcessMemoryTest, TheResidentSizeIsAnswered) { EXPECT_GT(tol::ResidentKilobytes(), 0u); }

}  // namespace
