/*
 * Builds the expandable lines of the property menu from doubly linked items in guest memory. A
 * node keeps its children on a chain of their own from firstChild to lastChild; expanding splices
 * that chain in between the node and its successor, and collapsing cuts it out again. No flag
 * records the state, which is read back from the links, so destruction also depends on them to
 * decide who destroys the children. Append children while the node is collapsed, since appending
 * overwrites the last child's next link. Action nodes add two callbacks and reuse the tree node's
 * describing, expanding and collapsing.
 */
#include "port/game/world/property_menu/property_node.h"

#include <cstring>

#include "port/game/core/classes/debug_text.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/property_menu/property_menu_text.h"

namespace {

namespace a = orv::addr;

// Each address named here is bound to its function by a GUEST_FUNCTION line below; table and
// bindings have to change together.
const GuestGlobal<PropertyItemSlots> g_node_table("PropertyNode class table",
                                                  MakePropertyItemClassTable({.destroy = a::kPropertyNodeDestroy,
                                                                              .describe = a::kPropertyNodeDescribe,
                                                                              .left = a::kPropertyNodeLeft,
                                                                              .right = a::kPropertyNodeRight}));
// Describe, left and right are the tree node's own entries, so an action node draws and expands
// like a plain one.
const GuestGlobal<PropertyItemSlots> g_action_table(
    "PropertyActionNode class table", MakePropertyItemClassTable({.destroy = a::kPropertyActionNodeDestroy,
                                                                  .describe = a::kPropertyNodeDescribe,
                                                                  .left = a::kPropertyNodeLeft,
                                                                  .right = a::kPropertyNodeRight,
                                                                  .activate = a::kPropertyActionNodeActivate,
                                                                  .alternate = a::kPropertyActionNodeAlternate}));

const PropertyMenuText g_line_format("PropertyNode line format", "%s%s");
// The three markers are equally wide, so a name starts at the same offset whether its node is a
// leaf, collapsed or expanded.
const PropertyMenuText g_collapsed("PropertyNode collapsed marker", "+ ");
const PropertyMenuText g_expanded("PropertyNode expanded marker", "- ");
const PropertyMenuText g_leaf("PropertyNode leaf marker", "  ");
const PropertyMenuText g_no_name("PropertyNode empty name", "");

PropertyNode& N(u32 node) { return *Translate<PropertyNode>(node); }
PropertyItem& I(u32 item) { return *Translate<PropertyItem>(item); }
PropertyActionNode& A(u32 node) { return *Translate<PropertyActionNode>(node); }

// A block of allocator A holding a copy of the text, or 0.
u32 CopyName(u32 name) {
  // The length leaves out the closing zero: "Camera" has 6 characters, takes a block of 7 bytes
  // and gets its zero at offset 6.
  const u32 length = static_cast<u32>(GuestTextAt(name).size());
  u32 copy = AllocatorA().Allocate(length + 1, 0);
  if (copy != 0) {
    std::memcpy(Translate<u8>(copy), Translate<u8>(name), length);
    Store<u8>(copy + length, 0);
  }
  return copy;
}

}  // namespace

u32 PropertyNodeClassTable() { return g_node_table.address(); }
u32 PropertyActionNodeClassTable() { return g_action_table.address(); }

// The base construction comes first because the table and colour set here must replace what it
// wrote. The caller's text is not referenced afterwards.
u32 PropertyNode::Construct(u32 address, u32 name, u32 colour) {
  PropertyItem::Construct(address);
  PropertyNode& node = N(address);
  node.item.table = PropertyNodeClassTable();
  node.item.colour = colour;
  node.firstChild = 0;
  node.lastChild = 0;
  node.depth = 0;
  node.nameCopy = CopyName(name);
  return address;
}

// The new copy is made before the old one goes, so a node can be renamed
// to its own copy; the game freed first and then read the freed text.
void PropertyNode::SetName(u32 address, u32 name) {
  PropertyNode& node = N(address);
  const u32 copy = CopyName(name);
  AllocatorA().Free(node.nameCopy);
  node.nameCopy = copy;
}

// The child must have at least the layout of a tree node, because its depth byte is written. Its
// next link is not touched, so it has to arrive as 0 to end the chain.
void PropertyNode::AppendChild(u32 address, u32 child) {
  PropertyNode& node = N(address);
  N(child).depth = static_cast<u8>(node.depth + 1);
  if (node.lastChild != 0) {
    I(node.lastChild).next = child;
    I(child).prev = node.lastChild.value();
  } else {
    node.firstChild = child;
    // Pointing the first child back at its parent lets a walk along prev leave the children
    // upwards. It also means expanding need not set this link.
    I(child).prev = address;
  }
  node.lastChild = child;
}

bool PropertyNode::IsExpanded(u32 address) {
  const PropertyNode& node = N(address);
  // The null test matters for a leaf at the end of the chain: its next and its firstChild are both
  // 0 and would otherwise compare equal.
  return node.firstChild != 0 && node.item.next == node.firstChild;
}

void PropertyNode::Destruct(u32 address) {
  PropertyNode& node = N(address);
  node.item.table = PropertyNodeClassTable();
  // Expanded children stand in the page's chain and are destroyed from there; destroying them here
  // as well would free them twice.
  if (node.firstChild != 0 && !IsExpanded(address)) {
    // The walk follows the chain, so the children of an expanded middle
    // child are reached here too; that child leaves them alone.
    while (node.firstChild != node.lastChild && node.firstChild != 0) {
      u32 child = node.firstChild;
      // The next link is read before the child is destroyed, because flag 1 frees the block that
      // holds it. With children a1, a2, a3 the loop takes a1 and a2 and stops at a3, which the
      // step below destroys.
      node.firstChild = I(child).next.value();
      property_call::Destroy(child, 1);
    }
    if (node.lastChild != 0) {
      property_call::Destroy(node.lastChild, 1);
    }
  }
  AllocatorA().Free(node.nameCopy);
  node.item.table = PropertyItemClassTable();
}

// Bit 0 of the flag decides whether the node's own block is freed too. The address is returned in
// both cases, so after a freeing call it must not be followed.
u32 PropertyNode::Destroy(u32 address, u32 flag) {
  Destruct(address);
  if ((flag & 1) != 0) {
    FreeMemory(address);
  }
  return address;
}
GUEST_FUNCTION(a::kPropertyNodeDestroy, PropertyNode::Destroy);

// The leaf test comes first, then the links decide between the other two markers. An expanded node
// named "A" supplies "- " and "A" to the format.
void PropertyNode::Describe(u32 address, u32 column, u32 line, u32 colour) {
  const PropertyNode& node = N(address);
  u32 marker = node.firstChild == 0  ? g_leaf.address()
               : IsExpanded(address) ? g_expanded.address()
                                     : g_collapsed.address();
  // A node whose name could not be copied shows an empty name.
  u32 name = node.nameCopy != 0 ? node.nameCopy.value() : g_no_name.address();
  SpillVarArgRegisters(g_line_format.address(), column, line, colour, marker, name);
}
GUEST_FUNCTION(a::kPropertyNodeDescribe, PropertyNode::Describe);

void PropertyNode::Left(u32 address) {
  if (!IsExpanded(address)) {
    return;
  }
  PropertyNode& node = N(address);
  const u32 last = node.lastChild;
  // Collapsing the last child first puts this node's former successor back
  // in its next link.
  property_call::Left(last);
  // With A expanded over a1, a2, a3 and followed by B, a3's next is B. A and B are joined again,
  // and a3's next becomes 0, the end AppendChild gave it. A middle child that is expanded stays
  // so, since its links lie wholly inside the detached part.
  const u32 successor = I(last).next;
  node.item.next = successor;
  if (successor != 0) {
    I(successor).prev = address;
  }
  I(last).next = 0;
}
GUEST_FUNCTION(a::kPropertyNodeLeft, PropertyNode::Left);

void PropertyNode::Right(u32 address) {
  PropertyNode& node = N(address);
  if (node.firstChild == 0 || IsExpanded(address)) {
    return;
  }
  const u32 last = node.lastChild;
  // The successor has to be saved before the node's next is overwritten below. It is 0 when the
  // node ends the chain, and then there is no prev to correct.
  const u32 successor = node.item.next;
  I(last).next = successor;
  if (successor != 0) {
    I(successor).prev = last;
  }
  node.item.next = node.firstChild.value();
}
GUEST_FUNCTION(a::kPropertyNodeRight, PropertyNode::Right);

u32 PropertyActionNode::Construct(u32 address, u32 name, u32 activate_callback, u32 context, u32 data) {
  PropertyNode::Construct(address, name, 0);
  PropertyActionNode& node = A(address);
  // Replaces the tree node's table, which the construction above installed, so that activate and
  // alternate reach this type's functions.
  node.node.item.table = PropertyActionNodeClassTable();
  node.activateCallback = activate_callback;
  node.alternateCallback = 0;
  node.context = context;
  node.data = data;
  return address;
}

// The object travels as the context: activating passes (object, 0), the alternate command passes
// (argument, object, 0).
u32 PropertyActionNode::ConstructForObject(u32 address, u32 name, u32 object) {
  PropertyNode::Construct(address, name, 0);
  PropertyActionNode& node = A(address);
  node.node.item.table = PropertyActionNodeClassTable();
  node.context = object;
  node.data = 0;
  node.activateCallback = a::kSelectGroupEntry;
  node.alternateCallback = a::kGroupEntryCommand;
  return address;
}

// Nothing beyond the tree node's parts is released; context and data are plain words the node does
// not own.
u32 PropertyActionNode::Destroy(u32 address, u32 flag) {
  A(address).node.item.table = PropertyActionNodeClassTable();
  return PropertyNode::Destroy(address, flag);
}
GUEST_FUNCTION(a::kPropertyActionNodeDestroy, PropertyActionNode::Destroy);

void PropertyActionNode::Activate(u32 address) {
  const PropertyActionNode& node = A(address);
  if (node.activateCallback != 0) {
    GuestCall(node.activateCallback, node.context.value(), node.data.value());
  }
}
GUEST_FUNCTION(a::kPropertyActionNodeActivate, PropertyActionNode::Activate);

void PropertyActionNode::Alternate(u32 address, u32 argument) {
  const PropertyActionNode& node = A(address);
  // A null callback makes the command do nothing, which is the state Construct leaves until a
  // caller fills the field.
  if (node.alternateCallback != 0) {
    GuestCall(node.alternateCallback, argument, node.context.value(), node.data.value());
  }
}
GUEST_FUNCTION(a::kPropertyActionNodeAlternate, PropertyActionNode::Alternate);
