#pragma once

// For the particle tests: zeroed 16-aligned blocks of allocator A, each
// its own allocation (the code under test bounds its reads by it), given
// back at the end of the test.

#include <cstring>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "testing/guest_test.h"

namespace particle_test {

class BlocksTest : public orv::testing::GuestTest {
 protected:
  void TearDown() override {
    for (u32 b : blocks_) FreeMemory(b);
    GuestTest::TearDown();
  }
  u32 Block(u32 size) {
    const u32 b = AllocateAligned(16, size);
    std::memset(Translate<u8>(b), 0, size);
    blocks_.push_back(b);
    return b;
  }

 private:
  std::vector<u32> blocks_;
};

}  // namespace particle_test
