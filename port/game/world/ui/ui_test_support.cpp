/*
 * Prepares each UI test and supplies the widgets it works on. Setup initialises the UI statics,
 * clears the call recording and copies the base widget class table with four slots replaced:
 * priority and depth read fields stored in the widget, tick and draw note its key. Widgets made
 * here use that table, so a test controls their ordering and can read back which were ticked or
 * drawn.
 */
#include "port/game/world/ui/ui_test_support.h"

#include <fmt/format.h>

#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/world/ui/frame_effects.h"
#include "port/game/world/ui/ui_chunk_handlers.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_tables.h"

namespace ui_test {

namespace {

u32 WidgetKey(u32 widget) { return Translate<UiWidget>(widget)->registryNode.key; }
void RecordTick(u32 widget) { Recorded().ticked.push_back(WidgetKey(widget)); }
// Returns 1, the value UiTextWidget::Draw gives when it has drawn.
u32 RecordDraw(u32 widget) {
  Recorded().drawn.push_back(WidgetKey(widget));
  return 1;
}
u32 StandInPriority(u32 widget) { return Load<u32>(widget + kStandInPriority); }
f32 StandInDepth(u32 widget) { return Load<f32>(widget + kStandInDepth); }

}  // namespace

Usage AllocatorUsage() {
  HeapStatistics a{};
  HeapStatistics b{};
  AllocatorA().GetStatistics(&a);
  AllocatorB().GetStatistics(&b);
  return Usage{a.usedBytes, a.usedBlocks, b.usedBytes, b.usedBlocks};
}

std::string Describe(const Usage& u) {
  return fmt::format("A: {} bytes in {} blocks, B: {} bytes in {} blocks", u.aBytes, u.aBlocks, u.bBytes, u.bBlocks);
}

Calls& Recorded() {
  // The recording outlives a single test, so SetUp has to clear it.
  static Calls calls;
  return calls;
}

void RecordTicksAndDraws(u32 class_table) {
  Store<u32>(class_table + ui_slot::kTick, orv::testing::ImageBuilder::Bind(::GuestEntry<&RecordTick>, "RecordTick"));
  Store<u32>(class_table + ui_slot::kDraw, orv::testing::ImageBuilder::Bind(::GuestEntry<&RecordDraw>, "RecordDraw"));
}

void UiTest::SetUp() {
  GuestTest::SetUp();
  Recorded() = Calls{};
  IntMap::Construct();
  InitUiManagerStatics();
  InitUiResourceStatics();
  RegisterUiChunkHandlers();
  // The base table with priority and depth answered from the widget.
  std::vector<u32> slots(ui_slot::kCount);
  for (u32 i = 0; i < ui_slot::kCount; ++i) {
    slots[i] = Load<u32>(UiWidgetClassTable() + i * 4);
  }
  // The slot constants are byte offsets, so they are divided by 4 to index words here, while
  // RecordTicksAndDraws adds them to the table's address.
  slots[ui_slot::kPriority / 4] = orv::testing::ImageBuilder::Bind(::GuestEntry<&StandInPriority>, "StandInPriority");
  slots[ui_slot::kDepth / 4] = orv::testing::ImageBuilder::Bind(::GuestEntry<&StandInDepth>, "StandInDepth");
  stand_in_table_ = image_.DispatchTable(slots);
  // Runs on the finished table, since it writes the two slots straight into guest memory.
  RecordTicksAndDraws(stand_in_table_);
}

u32 UiTest::InAllocatorA(const std::vector<u8>& bytes) {
  const u32 block = AllocateMemory(static_cast<u32>(bytes.size()));
  tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
  return block;
}

u32 UiTest::NewDataSet() { return image_.Reserve(sizeof(UiDataSet), 16); }

u32 UiTest::Definition(u32 key, u32 tag, u32 kind, u32 set) { return image_.Words({key, tag, kind, set}); }

u32 UiTest::StandInWidget(u32 key, u32 priority, f32 depth, u32 tag) {
  const u32 w = image_.Reserve(kStandInSize, 16);
  UiWidget::Construct(w);
  UiWidget& widget = *Translate<UiWidget>(w);
  widget.classTable = stand_in_table_;
  widget.definitionEntry = Definition(key, tag);
  widget.registryNode.key = key;
  SetPriority(w, priority);
  SetDepth(w, depth);
  Store<u16>(w + kWidgetShownWord, 1);
  // The node's address is passed, not the widget's, and the key is set above because the registry
  // files the node under it.
  KeyedRegistry::Insert(w + KeyedRegistry::kNodeOffset);
  return w;
}

void UiTest::SetPriority(u32 widget, u32 priority) { Store<u32>(widget + kStandInPriority, priority); }
void UiTest::SetDepth(u32 widget, f32 depth) { Store<f32>(widget + kStandInDepth, depth); }

}  // namespace ui_test
