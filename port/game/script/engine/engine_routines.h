#pragma once

// Small engine routines other subsystems reach through class tables or
// direct calls: a record copy, a list position lookup, base-table
// destructors of three object classes and six class-code answers.

#include <type_traits>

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
