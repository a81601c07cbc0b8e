/*
 * Works on nodes as guest addresses plus byte offsets, so one function can serve every class that
 * keeps the member at that offset. The destructors are layered: a body gives up its class's
 * references and then runs the root body, which puts the root class table back, and the deleting
 * form finishes by handling the flags.
 */
#include "port/game/world/nodes/type_node_members.h"

#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/type_node_classes.h"

namespace {

u32 Byte(u32 node, u32 offset) { return Load<u8>(node + offset); }

}  // namespace

u32 TypeNode::GetEmbeddedBlock(u32 node) { return node + kEmbeddedBlockOffset; }
// Any nonzero byte counts as latched and is reduced to 1, so 0x80 also answers 1.
u32 TypeNode::IsLatched(u32 node) { return Byte(node, kLatchOffset) != 0 ? 1 : 0; }

void TypeNode::Latch(u32 node) {
  if (Byte(node, kLatchOffset) == 0) {
    Store<u8>(node + kLatchOffset, 1);
  }
}

u32 TypeNode::IsKindThree(u32 node) { return Byte(node, kKindOffset) == 3 ? 1 : 0; }
u32 TypeNode::IsKindFour(u32 node) { return Byte(node, kKindOffset) == 4 ? 1 : 0; }
u32 TypeNode::GetModeByte(u32 node) { return Byte(node, kModeOffset); }
u32 TypeNode::GetSubModeByte(u32 node) { return Byte(node, kSubModeOffset); }
u32 TypeNode::ModeDiffersFromThree(u32 node) { return Byte(node, kModeOffset) != 3 ? 1 : 0; }
u32 TypeNode::GetByteA(u32 node) { return Byte(node, kByteAOffset); }
u32 TypeNode::GetByteB(u32 node) { return Byte(node, kByteBOffset); }
// Slot 2 is read from 376 + 2 * 4 = 384. The slot is not range-checked here; the caller must pass
// one that the node has.
u32 TypeNode::GetChildSlot(u32 node, u32 slot) { return Load<u32>(node + kChildSlotsOffset + slot * 4); }
u32 TypeNode::IsBelowThreshold(u32 node) { return Load<f32>(node + kThresholdOffset) < NodeDefaultRadius() ? 1 : 0; }
// Meaningful only for classes with the holder, because in the others byte A at 97 lies inside this
// word.
u32 TypeNode::GetHeldObject(u32 node) { return RefPtr::Get(node + kHeldObjectOffset); }

void TypeNode::KeepMinimumA(u32 node, f32 value) {
  // With a limit of 5, a value of 2 is stored while 5 and 7 change nothing. NaN on either side
  // makes the comparison false, so the limit stays.
  if (Load<f32>(node + kLimitAOffset) > value) {
    Store<f32>(node + kLimitAOffset, value);
  }
}

void TypeNode::KeepMaximumB(u32 node, f32 value) {
  if (value > Load<f32>(node + kLimitBOffset)) {
    Store<f32>(node + kLimitBOffset, value);
  }
}

void TypeNode::KeepMaximumC(u32 node, f32 value) {
  if (value > Load<f32>(node + kLimitCOffset)) {
    Store<f32>(node + kLimitCOffset, value);
  }
}

u32 TypeNode::AnswerZeroForFloat(u32 /*node*/, f32 /*value*/) { return 0; }
void TypeNode::IgnoreFloat(u32 /*node*/, f32 /*value*/) {}
u32 TypeNode::AnswerZero(u32 /*node*/) { return 0; }
u32 TypeNode::AnswerOne(u32 /*node*/, u32 /*value*/) { return 1; }
void TypeNode::DoNothing(u32 /*node*/) {}

void TypeNode::DestructBody(u32 node) { TypeNode::ResetVtable(node); }

u32 TypeNode::DeletingDestructor(u32 node, u32 flags) {
  DestructBody(node);
  return FinishDeletingDestructor(node, flags);
}

// Construct clears this byte by its raw offset, so the build must stop if the field ever moves.
static_assert(TypeNode::kClearOnConstructOffset == offsetof(SpawnMarker, facing));

u32 SpawnMarker::Construct(u32 node) {
  // The root constructor runs first and sets up the reference count; the stores after it give the
  // marker's table and bytes their final values.
  TypeNode::Construct(node);
  Store<u32>(node, TypeNodeClassTableWords().spawnMarker);
  Store<u8>(node + TypeNode::kClearOnConstructOffset, 0);
  Store<u8>(node + TypeNode::kKindOffset, 0);
  return node;
}

void TypeNodeDestructors::PlainDerivedBody(u32 node) { TypeNode::DestructBody(node); }

u32 TypeNodeDestructors::PlainDerived(u32 node, u32 flags) {
  PlainDerivedBody(node);
  return FinishDeletingDestructor(node, flags);
}

// Forwards to the complete deleting destructor, so the flags are handled exactly once.
u32 TypeNodeDestructors::PlainDerivedChild(u32 node, u32 flags) { return PlainDerived(node, flags); }

void TypeNodeDestructors::TwoReferencesBody(u32 node) {
  // Both slots are emptied while the node still has its own class table; the root body replaces it
  // afterwards.
  RefCountedObject::ReleaseSlot(node + kFirstHeldSlotOffset);
  RefCountedObject::ReleaseSlot(node + kSecondHeldSlotOffset);
  TypeNode::DestructBody(node);
}

u32 TypeNodeDestructors::TwoReferences(u32 node, u32 flags) {
  TwoReferencesBody(node);
  return FinishDeletingDestructor(node, flags);
}

u32 TypeNodeDestructors::TwoReferencesFirstChild(u32 node, u32 flags) { return TwoReferences(node, flags); }

u32 TypeNodeDestructors::TwoReferencesSecondChild(u32 node, u32 flags) { return TwoReferences(node, flags); }

void TypeNodeDestructors::OneReferenceBody(u32 node) {
  u32 held = Load<u32>(node + kSingleHeldOffset);
  // The check and the clearing below let the body run twice: the second call finds 0 and releases
  // nothing.
  if (held != 0) {
    RefCountedObject::Release(held);
    Store<u32>(node + kSingleHeldOffset, 0);
  }
}

u32 NodeSettingsBlock::SetDefaults(u32 address) {
  NodeSettingsBlock& block = *Translate<NodeSettingsBlock>(address);
  block.first = 3;
  block.second = 3;
  const u8 flags[5] = {0, 1, 0, 0, 0};
  for (int i = 0; i < 5; ++i) {
    block.flags[i] = flags[i];
  }
  // The three kept bytes between the flags and these words are never written.
  for (auto& word : block.rest) {
    word = 3;
  }
  return address;
}
