#pragma once

// The render items' visitors: two that count items and the one that gives
// each counted item its per-instance buffer.

#include <type_traits>

#include "platform/gpu/gpu_types.h"
#include "port/generated/default/orvendrake_pch.h"

// Item visitors: +4 of the visitor addresses the counter they raise. Both
// answer 1, so the walk goes on.
namespace ItemCounter {
u32 Visit(u32 visitor);  // guest 0x82144A68
}  // namespace ItemCounter
namespace BufferedItemCounter {
// Counts only items whose record (+152) has a non-zero word +20.
u32 Visit(u32 visitor, u32 item);  // guest 0x82144A38
}  // namespace BufferedItemCounter

inline constexpr u32 kItemRecordOffset = 152;
inline constexpr u32 kItemRecordBufferWord = 20;

// One item's per-instance buffer: the batch draws bind `buffer` as their
// second stream (12 bytes per vertex of the item's mesh).
struct ItemBufferEntry {
  be<u32> item;                  // +0
  be<u32> buffer;                // +4: 0 when its creation failed
  be<u32> data;                  // +8: RenderItem::AllocateData's block
  be<u32> gpuAddress;            // +12: the buffer's data as the GPU addresses it
  GpuVertexElement elements[2];  // +16: the stream's element and the end record
  be<u32> formatWord;            // +40
  be<u32> vertexLayout;          // +44: made from `elements`
};
static_assert(sizeof(ItemBufferEntry) == 48);
static_assert(offsetof(ItemBufferEntry, buffer) == 4 && offsetof(ItemBufferEntry, elements) == 16);
static_assert(std::is_trivially_copyable_v<ItemBufferEntry>);

// The visitor that fills one entry per item whose record has a non-zero
// word +20 (those BufferedItemCounter counted).
struct ItemBufferBuilder {
  be<u32> classTable;  // +0
  be<u32> entries;     // +4: the ItemBufferEntry array
  be<u32> count;       // +8: entries filled

  static constexpr u32 kBytesPerVertex = 12;
  static constexpr u32 kFormatWord = 0x4B072402;
  // The per-vertex element: three floats.
  static constexpr u32 kElementType = 0x002A23B9;
  // What GPU addresses of physical memory add.
  static constexpr u32 kGpuAddressBase = 0x40000000;

  // guest 0x82144A80
  // Fills the next entry and answers 1. A failed buffer creation leaves the
  // buffer words 0 and writes no data; the entry is still counted, so the
  // entries after it keep their index.
  static u32 Visit(u32 visitor, u32 item);
};
static_assert(sizeof(ItemBufferBuilder) == 12);
