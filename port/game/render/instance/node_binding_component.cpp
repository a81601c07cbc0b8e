/*
 * Implements a component that ties a target object to one node of a render instance, along with
 * its guest class table and a few small accessors. Construct fills the component but leaves its
 * instance field alone, so the creator has to store that before a bind or an update.
 * BindNodeByName records the target and the node's name identifier, and UpdateTarget looks the
 * node up again on each call and copies its world translation to the target. DeletingDestruct and
 * Destruct both release the parameter block.
 */
#include "port/game/render/instance/node_binding_component.h"

#include <array>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/render/resources/render_resource.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

u32 TypeHash(u32 /*component*/) { return kNodeBindingComponentTypeHash; }
u32 AnswerZero(u32 /*component*/) { return 0; }
f32 FirstValue(u32 component) { return NodeBindingComponent::At(component).values[0]; }
f32 NoLength(u32 /*component*/) { return 0.0f; }

GUEST_FUNCTION(a::kNodeBindingComponentTypeHash, TypeHash);
GUEST_FUNCTION(a::kNodeBindingComponentAnswerZero, AnswerZero);
GUEST_FUNCTION(a::kNodeBindingComponentAnswerFloat, FirstValue);
GUEST_FUNCTION(a::kNodeBindingComponentNoOperation, NoLength);

// Slots that are not replaced below keep AnswerZero, among them the draw veto at 0x48. The slot
// constants are byte offsets, so dividing by 4 gives the index: 0x3C becomes entry 15.
std::array<GuestClassEntry, node_binding_slot::kCount> Entries() {
  std::array<GuestClassEntry, node_binding_slot::kCount> e;
  e.fill(GUEST_CLASS_ADDRESS(a::kNodeBindingComponentAnswerZero, "NodeBindingComponent::AnswerZero"));
  e[node_binding_slot::kDestroy / 4] =
      GUEST_CLASS_ADDRESS(a::kNodeBindingComponentDeletingDestructor, "NodeBindingComponent::DeletingDestruct");
  e[node_binding_slot::kTypeHash / 4] =
      GUEST_CLASS_ADDRESS(a::kNodeBindingComponentTypeHash, "NodeBindingComponent::TypeHash");
  e[node_binding_slot::kGetTime / 4] =
      GUEST_CLASS_ADDRESS(a::kNodeBindingComponentAnswerFloat, "NodeBindingComponent::FirstValue");
  e[node_binding_slot::kGetLength / 4] =
      GUEST_CLASS_ADDRESS(a::kNodeBindingComponentNoOperation, "NodeBindingComponent::NoLength");
  return e;
}

const GuestClassTable<node_binding_slot::kCount> kClass("NodeBindingComponent class", Entries());

}  // namespace

u32 NodeBindingComponentClassTable() { return kClass.address(); }

// A failed block allocation is not reported: the component is still returned with parameterBlock
// 0, which both destructors accept.
u32 NodeBindingComponent::Construct(u32 component) {
  NodeBindingComponent& c = At(component);
  c.classTable = kClass.address();
  for (be<f32>& v : c.values) {
    v = 0.0f;
  }
  c.orderKey = 0x7FFFFFFF;
  c.flag = 0;
  c.word40 = 0;
  c.boundValue = 0;
  const u32 block = AllocateMemory(4 * kNodeBindingParameterWords);
  c.parameterBlock = block;
  if (block != 0) {
    // {0.0, -, -, -, 0.0, 0.0, 1.0, 0.0, 0.0, 0, 0, type, type, 0 ...}
    for (u32 i = 0; i < kNodeBindingParameterWords; ++i) {
      // Words 1 to 3 are skipped and keep whatever the allocated memory held, so nothing may rely
      // on them being zero.
      if (i < 1 || i > 3) {
        Store<u32>(block + 4 * i, 0);
      }
    }
    // Byte offset 24 is word 6; offsets 44 and 48 are words 11 and 12. These writes must follow
    // the loop, which zeroes the same words.
    Store<f32>(block + 24, 1.0f);
    Store<u32>(block + 44, kNodeBindingParameterType);
    Store<u32>(block + 48, kNodeBindingParameterType);
  }
  return component;
}
GUEST_FUNCTION(a::kNodeBindingComponentConstruct, NodeBindingComponent::Construct);

// The component's address is returned even when bit 0 had it freed, so after such a call it must
// not be dereferenced.
u32 NodeBindingComponent::DeletingDestruct(u32 component, u32 flags) {
  NodeBindingComponent& c = At(component);
  if (const u32 block = c.parameterBlock; block != 0) {
    FreeMemory(block);
    c.parameterBlock = 0;
  }
  if ((flags & 1) != 0) {
    FreeMemory(component);
  }
  return component;
}
GUEST_FUNCTION(a::kNodeBindingComponentDeletingDestructor, NodeBindingComponent::DeletingDestruct);

// The name is kept rather than the index, which is why UpdateTarget repeats this search. A value
// of 0 still binds and answers 1, but UpdateTarget then does nothing.
u32 NodeBindingComponent::BindNodeByName(u32 component, u32 value, u32 name) {
  NodeBindingComponent& c = At(component);
  if (c.instance == 0u) {
    return 0;
  }
  const RenderInstance& r = RenderInstance::At(c.instance);
  if (r.definition == 0u) {
    return 0;
  }
  const RenderResource& d = *Translate<RenderResource>(r.definition);
  for (u32 i = 0; i < d.nodeCount; ++i) {
    if (const u32 node = Load<u32>(d.nodeTable + 4 * i); node != 0 && Load<u32>(node + 8) == name) {
      c.boundValue = value;
      c.boundNode = name;
      return 1;
    }
  }
  return 0;
}
GUEST_FUNCTION(a::kNodeBindingComponentBindNodeByName, NodeBindingComponent::BindNodeByName);

// On a NodeBindingComponent this word is values[0], the same float FirstValue answers.
f32 ObjectAccessors::GetSecondFloat(u32 object) { return Load<f32>(object + 4); }
GUEST_FUNCTION(a::kObjectAccessorsGetSecondFloat, ObjectAccessors::GetSecondFloat);

u32 ObjectAccessors::GetFlagByte(u32 object) { return NodeBindingComponent::At(object).flag; }
GUEST_FUNCTION(a::kObjectAccessorsGetFlagByte, ObjectAccessors::GetFlagByte);

u32 ObjectAccessors::GetWordAfterInstance(u32 object) { return NodeBindingComponent::At(object).word40; }
GUEST_FUNCTION(a::kObjectAccessorsGetWordAfterInstance, ObjectAccessors::GetWordAfterInstance);

// For example, 5 gives 8 and 1 gives 0, while 0 wraps to 0xFFFFFFFE.
u32 ObjectAccessors::DoubledMinusTwo(u32 object) { return 2 * Load<u32>(object + 4) - 2; }
GUEST_FUNCTION(a::kObjectAccessorsDoubledMinusTwo, ObjectAccessors::DoubledMinusTwo);

void EmptyOperation(u32 /*object*/) {}
GUEST_FUNCTION(a::kEmptyOperation, EmptyOperation);

namespace {
constexpr u32 kNodeIdentifierOffset = 8;
constexpr u32 kTranslationRow = 48;
// The game image holds the value.
const GuestGlobal<be<f32>> g_attachment_scale("InstanceAttachmentScale", be<f32>(1.0f));
}  // namespace

// Returns a reference to the global itself, so a write through it changes the scale of later
// updates.
be<f32>& InstanceAttachment::AttachmentScale() { return *g_attachment_scale; }

void InstanceAttachment::UpdateTarget(u32 attachment) {
  const NodeBindingComponent& c = NodeBindingComponent::At(attachment);
  const u32 target = c.boundValue;
  if (target == 0 || c.instance == 0u) {
    return;
  }
  const RenderInstance& r = RenderInstance::At(c.instance);
  if (r.definition == 0u || r.worldMatrices == 0u) {
    return;
  }
  const RenderResource& d = *Translate<RenderResource>(r.definition);
  for (u32 i = 0; i < d.nodeCount; ++i) {
    const u32 node = Load<u32>(d.nodeTable + 4 * i);
    // Empty table entries are passed over but still count in i, because node i's matrix is matrix
    // i of worldMatrices.
    if (node == 0 || Load<u32>(node + kNodeIdentifierOffset) != c.boundNode) {
      continue;
    }
    // The translation is the fourth row of the matrix, behind three rows of 16 bytes, hence the
    // 48.
    const u32 row = r.worldMatrices + kMatrixSize * i + kTranslationRow;
    for (u32 k = 0; k < 4; ++k) {
      // Copied as raw words, so all four components arrive bit for bit.
      Store<u32>(target + kTargetPositionOffset + 4 * k, Load<u32>(row + 4 * k));
    }
    const f32 scale = AttachmentScale();
    for (u32 k = 0; k < 3; ++k) {
      Store<f32>(target + kTargetScaleOffset + 4 * k, scale);
    }
    return;
  }
  // No node carries the identifier: the target stays where it was rather
  // than taking the row before the first matrix.
}

// Clearing parameterBlock after the free keeps a second destructor call from freeing it twice.
void InstanceAttachment::Destruct(u32 attachment) {
  NodeBindingComponent& c = NodeBindingComponent::At(attachment);
  c.classTable = kClass.address();
  if (const u32 block = c.parameterBlock; block != 0) {
    FreeMemory(block);
    c.parameterBlock = 0;
  }
}

// Destruct has to run first, since it reads the block's address out of the memory freed here.
void InstanceAttachment::DeleteThis(u32 attachment) {
  Destruct(attachment);
  FreeMemory(attachment);
}
