#pragma once

// Small engine routines other subsystems reach through class tables or
// direct calls: a record copy, a list position lookup, base-table
// destructors of three object classes, six class-code answers, two
// item-counting visitors and the visitor that gives each counted item its
// per-instance buffer.

#include <type_traits>

#include "platform/gpu/gpu_types.h"
#include "port/generated/default/orvendrake_pch.h"

// guest 0x82148B70: the fields from +12 to +40 of `source` into `destination`
// (two u16, then u32, u32, f32, f32, u32, u32).
void CopyRecordTail(u32 destination, u32 source);

// A singly linked list with a cursor: count at +16, head at +20, the
// cursor's position and node at +24 and +28; a node's next link is at +4.
struct NodeList {
  be<u32> words[4];     // +0
  be<u32> count;        // +16
  be<u32> head;         // +20
  be<u32> cursorIndex;  // +24
  be<u32> cursorNode;   // +28

  // guest 0x82148BB8: the first word of the node at `index`, 0 when the
  // index is not below the count or the list ends before it; the cursor is
  // left at the node reached.
  static u32 GetAt(u32 list, u32 index);
};
static_assert(offsetof(NodeList, count) == 16 && offsetof(NodeList, head) == 20);
static_assert(offsetof(NodeList, cursorIndex) == 24 && offsetof(NodeList, cursorNode) == 28);
static_assert(std::is_trivially_copyable_v<NodeList>);

// Destructors that put their class's base table back; bit 0 of the flags
// frees the object. They answer the object.
namespace ObjectClassA {
inline constexpr u32 kBaseTable = 0x820F0AD4;
u32 Destroy(u32 object, u32 flags);  // guest 0x82148CA0
}  // namespace ObjectClassA
namespace ObjectClassB {
inline constexpr u32 kBaseTable = 0x820F36CC;
u32 Destroy(u32 object, u32 flags);  // guest 0x82149518
}  // namespace ObjectClassB
namespace ObjectClassC {
inline constexpr u32 kBaseTable = 0x820F369C;
u32 Destroy(u32 object, u32 flags);  // guest 0x82149570
}  // namespace ObjectClassC

// Class-code answers of class tables in the image.
u32 ReturnClassCode48(u32 object);  // guest 0x82149368
u32 ReturnClassCode68(u32 object);  // guest 0x82149370
u32 ReturnClassCode5(u32 object);   // guest 0x82149378
u32 ReturnClassCode87(u32 object);  // guest 0x82149510
u32 ReturnClassCode38(u32 object);  // guest 0x82149560
u32 ReturnClassCode49(u32 object);  // guest 0x82149568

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
