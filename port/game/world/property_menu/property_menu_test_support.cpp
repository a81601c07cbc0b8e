/*
 * Gives the menu tests a fixture with pages, recorder items and script values, and ways to look at
 * lists, heaps and global values. A recorder is an ordinary item whose class table leads to
 * functions that write a line of text into one shared log, naming the item by the number in its
 * userWord. Tests drive a page or an item and then compare the log. SetUp has to run first,
 * because it binds the recorder table and the callbacks that the helpers hand out.
 */
#include "port/game/world/property_menu/property_menu_test_support.h"

#include <cstring>

#include <fmt/format.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/script/heap/small_block_allocator.h"
#include "port/game/world/property_menu/property_page.h"

using orv::testing::ImageBuilder;

namespace {

// Shared by the whole process because the recorders are plain functions with no fixture to reach;
// SetUp and TearDown both clear it, so no test sees another's entries.
std::vector<std::string> g_log;

u32 Number(u32 item) { return Translate<PropertyItem>(item)->userWord; }
void Record(std::string entry) { g_log.push_back(std::move(entry)); }

u32 RecorderDestroy(u32 item, u32 flag) {
  // Logged before the base finishes, because with bit 0 of the flag the item is freed and its
  // number can no longer be read.
  Record(fmt::format("destroy {} {}", Number(item), flag));
  return FinishPropertyItemDestroy(item, flag);
}
void RecorderDescribe(u32 item, u32 column, u32 line, u32 colour) {
  // The colour is padded to eight digits, so 0xFF00 is logged as 0000FF00.
  Record(fmt::format("describe {} column {} line {} colour {:08X}", Number(item), column, line, colour));
}
void RecorderLeft(u32 item) { Record(fmt::format("left {}", Number(item))); }
void RecorderRight(u32 item) { Record(fmt::format("right {}", Number(item))); }
void RecorderActivate(u32 item) { Record(fmt::format("activate {}", Number(item))); }
void RecorderBack(u32 item) { Record(fmt::format("back {}", Number(item))); }
void RecorderAlternate(u32 item, u32 argument) { Record(fmt::format("alternate {} {}", Number(item), argument)); }
u32 RecorderIsPage(u32 /*item*/) { return 0; }

void RecordActivateCallback(u32 context, u32 data) {
  Record(fmt::format("activate callback {:X} {:X}", context, data));
}
void RecordAlternateCallback(u32 argument, u32 context, u32 data) {
  Record(fmt::format("alternate callback {:X} {:X} {:X}", argument, context, data));
}
void RecordCommand(u32 argument) { Record(fmt::format("command {:X}", argument)); }

}  // namespace

void PropertyMenuTest::SetUp() {
  GuestTest::SetUp();
  g_log.clear();
  // The small-block heap takes its region from allocator A once: made now,
  // so that counts of A's blocks see only what the menu allocates.
  SmallBlockAllocator::GetInstance();
  // The entries stand in the order of the property_slot offsets, from destroy at 0 to isPage at
  // 28; swapping two would log the wrong button.
  recorder_table_ = image_.DispatchTable({
      ImageBuilder::Bind(::GuestEntry<&RecorderDestroy>, "RecorderDestroy"),
      ImageBuilder::Bind(::GuestEntry<&RecorderDescribe>, "RecorderDescribe"),
      ImageBuilder::Bind(::GuestEntry<&RecorderLeft>, "RecorderLeft"),
      ImageBuilder::Bind(::GuestEntry<&RecorderRight>, "RecorderRight"),
      ImageBuilder::Bind(::GuestEntry<&RecorderActivate>, "RecorderActivate"),
      ImageBuilder::Bind(::GuestEntry<&RecorderBack>, "RecorderBack"),
      ImageBuilder::Bind(::GuestEntry<&RecorderAlternate>, "RecorderAlternate"),
      ImageBuilder::Bind(::GuestEntry<&RecorderIsPage>, "RecorderIsPage"),
  });
  activate_callback_ = ImageBuilder::Bind(::GuestEntry<&RecordActivateCallback>, "ActivateCallback");
  alternate_callback_ = ImageBuilder::Bind(::GuestEntry<&RecordAlternateCallback>, "AlternateCallback");
  command_ = ImageBuilder::Bind(::GuestEntry<&RecordCommand>, "Command");
}

void PropertyMenuTest::TearDown() {
  g_log.clear();
  GuestTest::TearDown();
}

std::vector<std::string>& PropertyMenuTest::Log() { return g_log; }

u32 PropertyMenuTest::NewPage(std::string_view title) {
  u32 page = AllocateMemory(sizeof(PropertyPage));
  return PropertyPage::Construct(page, Text(title));
}

u32 PropertyMenuTest::NewRecorder(u32 n) {
  // Comes from AllocateMemory because a destroy with bit 0 set passes the block to FreeMemory.
  u32 item = AllocateMemory(kRecorderSize);
  std::memset(Translate<u8>(item), 0, kRecorderSize);
  PropertyItem::Construct(item);
  // Set after Construct, which would otherwise put the base table back and leave the recorder
  // silent.
  Translate<PropertyItem>(item)->table = recorder_table_;
  Translate<PropertyItem>(item)->userWord = n;
  return item;
}

std::vector<u32> PropertyMenuTest::AddRecorders(u32 page, u32 first, u32 count) {
  std::vector<u32> items;
  // Numbers run upwards in the order of adding: first 3 and count 2 give recorders 3 and 4.
  for (u32 n = first; n < first + count; ++n) {
    items.push_back(NewRecorder(n));
    PropertyPage::AddItem(page, items.back());
  }
  return items;
}

std::vector<u32> PropertyMenuTest::Chain(u32 page) {
  std::vector<u32> items;
  // The bound of 10000 ends the walk even if broken links form a loop, so a test fails on the
  // result instead of hanging.
  for (u32 item = Translate<PropertyPage>(page)->firstItem; item != 0 && items.size() < 10000;
       item = Translate<PropertyItem>(item)->next) {
    items.push_back(item);
  }
  return items;
}

// The count covers the whole of allocator A, so a test should compare readings taken before and
// after the step it checks.
u32 PropertyMenuTest::UsedBlocksA() {
  HeapStatistics statistics{};
  AllocatorA().GetStatistics(&statistics);
  return statistics.usedBlocks;
}

u32 PropertyMenuTest::UsedSmallBlocks() {
  HeapStatistics statistics{};
  SmallBlockAllocator::Instance().heap.GetStatistics(&statistics);
  return statistics.usedBlocks;
}

s32 PropertyMenuTest::HoldersOf(u32 identifier) {
  u32 node = GlobalValueTree::Find(identifier);
  // A missing node gives kAbsent, which keeps a global value that is gone apart from one whose
  // count is merely low.
  return node != 0 ? Translate<GlobalValueNode>(node)->referenceCount.value() : kAbsent;
}

ScriptValue* PropertyMenuTest::GlobalSlot(u32 identifier) {
  u32 node = GlobalValueTree::Find(identifier);
  // The address of the value inside the tree's node, not a copy, so what an item writes can be
  // read through it. It is null when the identifier has no node.
  return node != 0 ? &Translate<GlobalValueNode>(node)->value : nullptr;
}

ScriptValue* PropertyMenuTest::Value(u32 payload, s32 type) {
  // Reserved in the test image, not taken through AllocateMemory as pages and recorders are.
  ScriptValue* v = Translate<ScriptValue>(image_.Reserve(sizeof(ScriptValue), 8));
  v->payload = payload;
  v->type = type;
  return v;
}

ScriptValue* PropertyMenuTest::String(std::string_view text) {
  ScriptValue* v = Value(0, ScriptType::Nil);
  v->SetStringBlock(ScriptString::CreateFromHostText(text));
  return v;
}
