#pragma once

// What the UI tests share: fresh UI statics with the UI chunk kinds
// registered, guest copies of built bytes in the allocators, allocator
// usage, recording stand-ins for the widget operations, and widgets made
// by hand in the test's own memory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace ui_test {

// Used bytes and blocks of both allocators.
struct Usage {
  u32 aBytes = 0, aBlocks = 0, bBytes = 0, bBlocks = 0;
  bool operator==(const Usage&) const = default;
};
Usage AllocatorUsage();
std::string Describe(const Usage& usage);

// The recording of the widget operations the tests bind into class tables.
struct Calls {
  std::vector<u32> ticked;  // widget keys, in call order
  std::vector<u32> drawn;
};
Calls& Recorded();
// Binds the tick and draw slots of `class_table` to the recording.
void RecordTicksAndDraws(u32 class_table);

class UiTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override;

  // A copy of `bytes` in a new block of allocator A.
  static u32 InAllocatorA(const std::vector<u8>& bytes);
  // A zeroed data set (the read-state record) in the test's memory.
  u32 NewDataSet();
  // A definition {key, tag, kind record, set} in the test's memory.
  u32 Definition(u32 key, u32 tag, u32 kind = 0, u32 set = 0);
  // A widget built by hand in the test's memory with a class table whose
  // priority and depth answer from the fields below, registered under `key`.
  u32 StandInWidget(u32 key, u32 priority, f32 depth, u32 tag = 0x54585452);
  static void SetPriority(u32 widget, u32 priority);
  static void SetDepth(u32 widget, f32 depth);

  orv::testing::ImageBuilder image_;
  u32 stand_in_table_ = 0;
};

// The stand-in widget's own fields (past the base record).
inline constexpr u32 kStandInPriority = 264;
inline constexpr u32 kStandInDepth = 268;
inline constexpr u32 kStandInSize = 272;

}  // namespace ui_test
