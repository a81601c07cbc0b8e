// The two counted links of a node with behaviour, its source and the child
// made from that source, and the name block the root owns.
#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/node_memory.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_link.h"

namespace {

u32 SourceLink(u32 node) { return node + offsetof(TypeNodeMid, sourceLink); }
u32 ChildLink(u32 node) { return node + offsetof(TypeNodeMid, childLink); }

// Through the class table: a derived class may drop a partner of its own.
void ClearSourceVirtually(u32 node) { GuestVirtualCall<void>(node, node_slot::Offset(node_slot::kSetSource), 0u); }

}  // namespace

// Slot 10 of the tables of TypeNodeMid and of every class below it.
void TypeNodeMid::SetSource(u32 node, u32 source) {
  RefPtr::Reset(SourceLink(node), source);
  const u32 child = RefPtr::Get(ChildLink(node));
  if (child == 0) {
    return;
  }
  // A child made from the new source stays; with no source, none does.
  if (EngineObject::GetSource(child) != source || source == 0) {
    ReleaseHeld(node);
  }
}

void TypeNodeMid::ResetLinks(u32 node) {
  ReleaseHeld(node);
  ClearSourceVirtually(node);
  RefPtr::Reset(ChildLink(node), 0);
}

void TypeNodeMid::ReleaseHeld(u32 node) {
  const u32 child = RefPtr::Get(ChildLink(node));
  if (child == 0) {
    return;
  }
  EngineObject::ActivateOnce(child);
  RefPtr::Reset(ChildLink(node), 0);
}

void TypeNodeBase::ReleaseLinks(u32 node) {
  ClearSourceVirtually(node);
  TypeNodeMid::ReleaseHeld(node);
  TypeNode::FreeBuffer(node);
}

void TypeNode::FreeBuffer(u32 node) {
  TypeNodeRoot& n = NodeRoot(node);
  if (n.name != 0) {
    FreeNodeMemory(n.name);
    n.name = 0;
  }
}
