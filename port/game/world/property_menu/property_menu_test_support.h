#pragma once

// What the property menu's tests share: fresh guest memory with the real
// allocators and global values, recording items whose every operation is
// logged, recording callbacks and commands, and the counts that leak checks
// compare.

#include <string>
#include <string_view>
#include <vector>

#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/property_menu/property_item.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

inline constexpr const char* kAssertionTrap = "tw/td trap hit (type 22)";

// A recording item is laid out as a tree node, so it can be a node's child;
// its number is in the user word.
inline constexpr u32 kRecorderSize = 36;

class PropertyMenuTest : public orv::testing::GuestTest {
 public:
  void SetUp() override;
  void TearDown() override;

  u32 Text(std::string_view text) { return image_.Text(text); }

  // A page from allocator A, constructed with its back item.
  u32 NewPage(std::string_view title = "page");
  // A recording item numbered n, from allocator A; its operations append
  // "<operation> <n> ..." to Log().
  u32 NewRecorder(u32 n);
  // Recorders numbered first, first + 1, ... added to the page.
  std::vector<u32> AddRecorders(u32 page, u32 first, u32 count);

  // What the recording items, callbacks and commands saw, in call order.
  static std::vector<std::string>& Log();
  // Guest addresses of recording functions: (context, data), (argument,
  // context, data) and a command (argument).
  u32 ActivateCallback() const { return activate_callback_; }
  u32 AlternateCallback() const { return alternate_callback_; }
  u32 Command() const { return command_; }

  // The items of a page in chain order, from its first item along next.
  static std::vector<u32> Chain(u32 page);

  // Blocks in use in allocator A (pools and heap) and in the small-block heap.
  static u32 UsedBlocksA();
  static u32 UsedSmallBlocks();

  // The holder count of a global value; absent values answer kAbsent.
  static constexpr s32 kAbsent = -1000;
  static s32 HoldersOf(u32 identifier);
  static ScriptValue* GlobalSlot(u32 identifier);

  // A value in guest memory.
  ScriptValue* Value(u32 payload, s32 type);
  ScriptValue* Int(s32 value) { return Value(static_cast<u32>(value), ScriptType::Int); }
  ScriptValue* Float(f32 value) { return Value(std::bit_cast<u32>(value), ScriptType::Float); }
  // A counted string holding one reference of a fresh block.
  ScriptValue* String(std::string_view text);
  static u16 CountOf(const ScriptValue* string) { return ScriptString::Count(string->payload - 2); }

  orv::testing::ImageBuilder image_;

 private:
  u32 recorder_table_ = 0;
  u32 activate_callback_ = 0;
  u32 alternate_callback_ = 0;
  u32 command_ = 0;
};
