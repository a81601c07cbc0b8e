#pragma once

// The component a model carries when it is made with the plain animator's
// type: tied to the model's first render instance, it can be bound to one
// node of that instance by the node's name identifier.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kNodeBindingComponentTypeHash = 0xA12CD244;

namespace node_binding_slot {
inline constexpr u32 kDestroy = 0x00;    // (component, flags): bit 0 frees the component
inline constexpr u32 kTypeHash = 0x04;   // answers kNodeBindingComponentTypeHash
inline constexpr u32 kGetTime = 0x3C;    // the first of the three values, in f1
inline constexpr u32 kGetLength = 0x40;  // 0 in f1
inline constexpr u32 kDrawVeto = 0x48;   // answers 0: the model's draws go ahead
inline constexpr u32 kCount = 19;
}  // namespace node_binding_slot

struct NodeBindingComponent {
  be<u32> classTable;  // +0
  be<f32> values[3];   // +4: 0 after construction
  be<u32> word16;      // +16
  be<u32> boundNode;   // +20: name identifier of the bound node
  be<u32> orderKey;    // +24: 0x7FFFFFFF after construction
  u8 flag;             // +28
  u8 bytes29[3];
  be<u32> parameterBlock;  // +32: 0 when its allocation failed
  be<u32> instance;        // +36: the model's first render instance, set by the creator
  be<u32> word40;          // +40
  be<u32> boundValue;      // +44: the target that follows the bound node, or 0
  be<u32> word48;          // +48

  static NodeBindingComponent& At(u32 component) { return *Translate<NodeBindingComponent>(component); }

  // Fills the fields and allocates the parameter block.
  static u32 Construct(u32 component);
  // Frees the parameter block, then the component when bit 0 of the flags
  // is set.
  static u32 DeletingDestruct(u32 component, u32 flags);
  // Binds the first node (in index order) of the instance's resource whose
  // name identifier is `name`: bound value := value, bound node := name,
  // answer 1. Answers 0, changing nothing, without an instance or a match.
  static u32 BindNodeByName(u32 component, u32 value, u32 name);
};

// Small operations that the camera, component and view classes' tables
// reach; each takes the object first.
namespace ObjectAccessors {
// The f32 of the object's second word.
f32 GetSecondFloat(u32 object);
// The byte after a component-shaped object's order key.
u32 GetFlagByte(u32 object);
// The word after a component-shaped object's instance field.
u32 GetWordAfterInstance(u32 object);
// 2 x (the object's second word) - 2, wrapping.
u32 DoubledMinusTwo(u32 object);
}  // namespace ObjectAccessors
// Does nothing.
void EmptyOperation(u32 object);

// The component seen as an instance attachment: the target (two vectors,
// the position at +32 and a scale at +48) follows the bound node.
namespace InstanceAttachment {
inline constexpr u32 kTargetPositionOffset = 32;
inline constexpr u32 kTargetScaleOffset = 48;
// The translation row of the first node of the instance whose identifier
// (+8) is the bound one into the target's position, (s, s, s) into its
// scale vector (the fourth component kept). Without a target, instance or
// matching node the target keeps what it has.
void UpdateTarget(u32 attachment);
// Destructor body: frees the parameter block.
void Destruct(u32 attachment);
// Destruct, then frees the attachment.
void DeleteThis(u32 attachment);
// The scale s the target receives.
be<f32>& AttachmentScale();
}  // namespace InstanceAttachment
static_assert(sizeof(NodeBindingComponent) == 52);
static_assert(offsetof(NodeBindingComponent, boundNode) == 20 && offsetof(NodeBindingComponent, orderKey) == 24);
static_assert(offsetof(NodeBindingComponent, flag) == 28 && offsetof(NodeBindingComponent, parameterBlock) == 32);
static_assert(offsetof(NodeBindingComponent, instance) == 36 && offsetof(NodeBindingComponent, boundValue) == 44);
static_assert(std::is_trivially_copyable_v<NodeBindingComponent>);

// The parameter block: 20 words, two of them the definition type's name
// identifier.
inline constexpr u32 kNodeBindingParameterWords = 20;
inline constexpr u32 kNodeBindingParameterType = 0xD3F77803;

u32 NodeBindingComponentClassTable();
