#pragma once

// What the UI fuzz targets share: the UI statics with the UI chunk kinds
// registered, the allocators' usage for leak checks, and the look-ups a
// loaded data set answers (texts decoded and measured, definitions sized,
// sprites, key tracks and resources found).

#include <string>
#include <vector>

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/core/text/text_layout.h"
#include "port/game/core/text/ui_text.h"
#include "port/game/world/ui/frame_effects.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_chunk_handlers.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_texture_index.h"
#include "testing/image_builder.h"

namespace ui_fuzz {

// The data set the chunk-stream target registers into, and a scratch area
// for decoded texts, in the image builder's range.
inline constexpr u32 kDataSet = orv::testing::kScratchStart;
inline constexpr u32 kWideText = orv::testing::kScratchStart + 0x1000;
inline constexpr u32 kWideTextCapacity = 0x10000;  // characters

inline void SetUpUi() {
  IntMap::Construct();
  InitUiManagerStatics();
  InitUiResourceStatics();
  RegisterUiChunkHandlers();
  InitGlobalAllocators();
}

struct Usage {
  u32 aBytes = 0, aBlocks = 0, bBytes = 0, bBlocks = 0;
  bool operator==(const Usage&) const = default;
};

inline Usage AllocatorUsage() {
  HeapStatistics a{};
  HeapStatistics b{};
  AllocatorA().GetStatistics(&a);
  AllocatorB().GetStatistics(&b);
  return Usage{a.usedBytes, a.usedBlocks, b.usedBytes, b.usedBlocks};
}

// Unloading gives back everything loading took, and leaves no UI state.
inline void ExpectUnloaded(const Usage& before, const char* what) {
  const Usage now = AllocatorUsage();
  if (!(now == before)) {
    orv::fuzz::Fail(fmt::format("{}: allocator A holds {} bytes in {} blocks (was {} in {}), B {} in {} (was {} in {})",
                                what, now.aBytes, now.aBlocks, before.aBytes, before.aBlocks, now.bBytes, now.bBlocks,
                                before.bBytes, before.bBlocks));
  }
  if (Load<u32>(kUiLayoutTreeRoot) != 0 || Load<u32>(kUiResourceTableList) != 0) {
    orv::fuzz::Fail(fmt::format("{}: a layout or a resource table is still registered", what));
  }
}

// The tables of a list, newest first, as far as a bounded walk goes.
inline std::vector<u32> Tables(u32 list) {
  std::vector<u32> tables;
  for (u32 t = Load<u32>(list); t != 0 && tables.size() < 64; t = Load<u32>(t)) {
    tables.push_back(t);
  }
  return tables;
}

// A text value decoded and measured, with the value also taken as a font:
// text tables hold both, and nothing tells them apart.
inline void Measure(u32 value, u32 font) {
  u32 length = 0;
  while (length < kWideTextCapacity - 1 && Load<u8>(value + length) != 0) {
    ++length;
  }
  if (length == kWideTextCapacity - 1) {
    return;  // longer than the scratch area; a loaded text is checked to end in its chunk
  }
  Utf8ToUtf16(kWideText, value);
  Font::MeasureLine(font, kWideText);
  Font::MeasureLine(value, kWideText);
  TextLayout::MeasureWidth(value, kWideText);
  Font::FindGlyph(value, 0x41);
}

// Every look-up the data set answers for the keys it holds.
inline void LookUps(u32 set) {
  const UiDataSet& s = DataSetAt(set);
  std::vector<u32> keys;
  u32 font = 0;
  for (u32 table : Tables(set + offsetof(UiDataSet, valueTables))) {
    const s32 count = Load<s32>(table + 8);
    for (s32 i = 0; i < count && i < 256; ++i) {
      const u32 record = table + kUiTableRecords + static_cast<u32>(i) * 8;
      const u32 key = Load<u32>(record);
      const u32 value = Load<u32>(record + 4);
      keys.push_back(key);
      BinarySearchTableChain(set + offsetof(UiDataSet, valueTables), key);
      if (value != 0) {
        font = font == 0 ? value : font;
        Measure(value, font);
      }
    }
  }
  for (u32 table : Tables(set + offsetof(UiDataSet, widgetDefinitions))) {
    const s32 count = Load<s32>(table + 8);
    for (s32 i = 0; i < count && i < 256; ++i) {
      const u32 id = Load<u32>(table + kUiTableRecords + static_cast<u32>(i) * 16);
      keys.push_back(id);
      UiWidgetDefinitionTable::Find(set + offsetof(UiDataSet, widgetDefinitions), id);
      ComputeWidgetInstanceSize(0, id, set);
    }
  }
  if (s.keyTracks.count > 0) {
    keys.push_back(Load<u32>(s.keyTracks.records));
  }
  keys.push_back(0x5001);
  for (u32 key : keys) {
    UiTextureIndex::FindSprite(set + offsetof(UiDataSet, textureIndex), key);
    BinarySearchRecords20(set + offsetof(UiDataSet, keyTracks), key);
    KeyedRegistry::FindResource(key);
  }
}

// The identifiers of the registered layouts, in key order.
inline std::vector<u32> LayoutIds() {
  std::vector<u32> ids;
  std::vector<u32> stack;
  u32 node = Load<u32>(kUiLayoutTreeRoot);
  while ((node != 0 || !stack.empty()) && ids.size() < 256) {
    while (node != 0 && stack.size() < 64) {
      stack.push_back(node);
      node = Translate<UiLayout>(node)->treeLeft;
    }
    node = stack.back();
    stack.pop_back();
    ids.push_back(Translate<UiLayout>(node)->identifier);
    node = Translate<UiLayout>(node)->treeRight;
  }
  return ids;
}

}  // namespace ui_fuzz
