#pragma once

// A fixture for deleting destructors: fresh zeroed heap objects, and a run of
// a destructor with each flags value that checks the convention (it answers
// the object and frees it exactly when bit 0 is set), keeping the steps its
// release routines recorded.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace destructor_test {

// The table a run's object holds before its destructor runs.
inline constexpr u32 kOwnTable = 0x820F1000;

// What the release steps saw: a step name and the table the object held
// while the step ran.
inline std::vector<std::string> g_steps;
inline u32 g_object = 0;

using Destructor = u32 (*)(u32, u32);

}  // namespace destructor_test

class DeletingDestructorTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    destructor_test::g_steps.clear();
  }
  static constexpr u32 kHeapSized = 4096;
  u32 HeapObject() {
    const u32 object = AllocateMemory(kHeapSized);
    std::memset(Translate<u8>(object), 0, kHeapSized);
    return object;
  }
  u32 UsedBlocks() {
    HeapStatistics statistics{};
    AllocatorA().heap.GetStatistics(&statistics);
    return statistics.usedBlocks;
  }

  // Runs the destructor with each flags value on a fresh object prepared by
  // `prepare`: answers the steps of the last run; frees must follow bit 0.
  template <typename Prepare>
  std::vector<std::string> RunWithFlags(destructor_test::Destructor destroy, Prepare prepare, bool frees = true) {
    for (u32 flags : {0u, 1u, 2u, 3u}) {
      destructor_test::g_steps.clear();
      destructor_test::g_object = HeapObject();
      prepare(destructor_test::g_object);
      const u32 used = UsedBlocks();
      EXPECT_EQ(destroy(destructor_test::g_object, flags), destructor_test::g_object) << "flags " << flags;
      if ((flags & 1) == 0) {
        last_table_ = Load<u32>(destructor_test::g_object);
        last_word4_ = Load<u32>(destructor_test::g_object + 4);
      }
      const bool freed = UsedBlocks() == used - 1;
      EXPECT_EQ(freed, frees && (flags & 1) != 0) << "flags " << flags;
      if (!freed) {
        FreeMemory(destructor_test::g_object);
      }
    }
    return destructor_test::g_steps;
  }

  orv::testing::ImageBuilder image_;
  // The object's first two words after the last run that kept it.
  u32 last_table_ = 0;
  u32 last_word4_ = 0;
};
