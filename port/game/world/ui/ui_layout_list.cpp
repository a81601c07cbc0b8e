#include "port/game/world/ui/ui_layout_list.h"

namespace {

UiLayoutListNode& Node(u32 address) { return *Translate<UiLayoutListNode>(address); }

// Strictly earlier in drawing order: drawing order is the order insertion
// builds (lowest priority first), so x goes before y when y is drawn after
// x and not the other way round. Nodes that compare equal both ways (equal
// keys, or a depth that is not a number) keep their places.
bool DrawnBefore(u32 x, u32 y) { return UiLayoutList::ComesBefore(y, x) != 0 && UiLayoutList::ComesBefore(x, y) == 0; }

}  // namespace

// guest 0x82136CB8 is the sort; the comparison sits beside it.
u8 UiLayoutList::ComesBefore(u32 node_a, u32 node_b) {
  u32 a = Node(node_a).owner;
  u32 b = Node(node_b).owner;
  u32 priority_a = GuestVirtualCall<u32>(a, kUiDrawPrioritySlot);
  u32 priority_b = GuestVirtualCall<u32>(b, kUiDrawPrioritySlot);
  if (priority_a != priority_b) {
    return priority_a > priority_b ? 1 : 0;
  }
  f32 depth_a = GuestVirtualCall<f32>(a, kUiDrawDepthSlot);
  f32 depth_b = GuestVirtualCall<f32>(b, kUiDrawDepthSlot);
  if (depth_a != depth_b) {  // also when either is not a number
    return depth_a > depth_b ? 1 : 0;
  }
  u32 tie_a = Load<u32>(Load<u32>(a + kUiTieRecordOffset));
  u32 tie_b = Load<u32>(Load<u32>(b + kUiTieRecordOffset));
  return tie_a <= tie_b ? 1 : 0;
}

// An insertion sort over the links. The game's sort moved a node forward
// whenever the comparison answered non-zero for it against its neighbour,
// which builds the reverse of the order the canvases insert in (and swaps
// equal widgets on every pass), so a re-sort turned the drawing order over;
// it now keeps the insertion order.
void UiLayoutList::Sort(u32 list_address) {
  UiLayoutList& list = *Translate<UiLayoutList>(list_address);
  u32 count = list.count;
  if (count < 2 || list.first == 0 || Node(list.first).next == 0) {
    return;
  }
  u32 sorted_end = list.first;
  u32 current = Node(sorted_end).next;
  // A list that holds more nodes than its count says is broken; the links
  // are not followed further than the count.
  for (u32 seen = 1; current != 0; ++seen) {
    if (!GuestCheck(seen < count)) {
      return;
    }
    u32 next = Node(current).next;
    if (!DrawnBefore(current, sorted_end)) {
      sorted_end = current;
      current = next;
      continue;
    }
    Node(sorted_end).next = next;
    if (next != 0) {
      Node(next).previous = sorted_end;
    } else {
      list.last = sorted_end;
    }
    u32 insert_at = sorted_end;
    for (u32 steps = 0; Node(insert_at).previous != 0 && DrawnBefore(current, Node(insert_at).previous); ++steps) {
      if (!GuestCheck(steps < count)) {
        return;
      }
      insert_at = Node(insert_at).previous;
    }
    u32 before = Node(insert_at).previous;
    Node(current).next = insert_at;
    Node(current).previous = before;
    Node(insert_at).previous = current;
    if (before != 0) {
      Node(before).next = current;
    } else {
      list.first = current;
    }
    if (next != 0) {
      sorted_end = Node(next).previous;
    }
    current = next;
  }
}

void UiLayoutList::InsertInOrder(u32 list_address, u32 node) {
  UiLayoutList& list = *Translate<UiLayoutList>(list_address);
  u32 at = list.first;
  for (u32 steps = 0; at != 0 && ComesBefore(at, node) == 0; ++steps) {
    if (!GuestCheck(steps < list.count)) {
      return;
    }
    at = Node(at).next;
  }
  u32 before = at != 0 ? u32{Node(at).previous} : u32{list.last};
  Node(node).previous = before;
  Node(node).next = at;
  if (before != 0) {
    Node(before).next = node;
  } else {
    list.first = node;
  }
  if (at != 0) {
    Node(at).previous = node;
  } else {
    list.last = node;
  }
  list.count = list.count + 1;
}
