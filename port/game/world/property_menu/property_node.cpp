#include "port/game/world/property_menu/property_node.h"

#include <cstring>

#include "port/game/core/memory/global_allocator.h"

namespace {

const GuestGlobal<be<u32>> g_class_table("PropertyNodeClassTable");

}  // namespace

be<u32>& PropertyNodeClassTable() { return g_class_table.get(); }

u32 PropertyNode::Construct(u32 address, u32 name, u32 colour) {
  PropertyNode& node = *Translate<PropertyNode>(address);
  node.table = PropertyNodeClassTable();
  node.previous = 0;
  node.next = 0;
  node.userWord = 0;
  node.colour = colour;
  node.firstChild = 0;
  node.lastChild = 0;
  node.depth = 0;
  u32 length = 0;
  while (Load<u8>(name + length) != 0) {
    ++length;
  }
  u32 copy = AllocatorA().Allocate(length + 1, 0);
  if (copy != 0) {
    std::memcpy(Translate<u8>(copy), Translate<u8>(name), length + 1);
  }
  node.name = copy;
  return address;
}
