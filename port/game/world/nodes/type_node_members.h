#pragma once

// The node family's small out-of-line member operations: one-field
// accessors and flag setters, running limits of float members, empty
// virtual operations, the spawn marker's constructor, the settings block's
// defaults and the destructor chain of the family's classes.

#include <type_traits>

#include "port/game/world/nodes/type_node.h"
#include "port/generated/default/orvendrake_pch.h"

namespace TypeNode {

// Members of the family's objects (byte offsets).
inline constexpr u32 kEmbeddedBlockOffset = 48;
inline constexpr u32 kLatchOffset = 68;             // u8
inline constexpr u32 kClearOnConstructOffset = 72;  // u8
inline constexpr u32 kHeldObjectOffset = 96;        // RefPtr, in the classes that have one
inline constexpr u32 kByteAOffset = 97;             // in the classes without the holder
inline constexpr u32 kByteBOffset = 100;
inline constexpr u32 kModeOffset = 102;
inline constexpr u32 kSubModeOffset = 103;
inline constexpr u32 kLimitCOffset = 104;      // f32
inline constexpr u32 kLimitAOffset = 108;      // f32
inline constexpr u32 kThresholdOffset = 176;   // f32
inline constexpr u32 kLimitBOffset = 232;      // f32
inline constexpr u32 kChildSlotsOffset = 376;  // u32 addresses

u32 GetEmbeddedBlock(u32 node);
u32 IsLatched(u32 node);
// Sets the latch byte to 1 when it is 0.
void Latch(u32 node);
u32 IsKindThree(u32 node);
u32 IsKindFour(u32 node);
u32 GetModeByte(u32 node);
u32 GetSubModeByte(u32 node);
u32 ModeDiffersFromThree(u32 node);
u32 GetByteA(u32 node);
u32 GetByteB(u32 node);
u32 GetChildSlot(u32 node, u32 slot);
// 1 when the threshold value is below NodeDefaultRadius, the family word its
// constructors also use; a NaN gives 0.
u32 IsBelowThreshold(u32 node);
u32 GetHeldObject(u32 node);

// Running limits: each stores the value only on a strict, ordered
// comparison.
void KeepMinimumA(u32 node, f32 value);
void KeepMaximumB(u32 node, f32 value);
void KeepMaximumC(u32 node, f32 value);

// The family's empty virtual operations.
u32 AnswerZeroForFloat(u32 node, f32 value);
void IgnoreFloat(u32 node, f32 value);
u32 AnswerZero(u32 node);
u32 AnswerOne(u32 node, u32 value);
void DoNothing(u32 node);

// The root class's destructor body and deleting destructor.
void DestructBody(u32 node);
u32 DeletingDestructor(u32 node, u32 flags);

// The node family's names for the members above: the latch is `retired`,
// byte A `active`, byte B `guarded`, the mode byte `kindIndex` and limit A
// `speedTarget`.
inline u32 IsRetired(u32 node) { return IsLatched(node); }
inline void MarkRetired(u32 node) { Latch(node); }
inline u32 IsKind3(u32 node) { return IsKindThree(node); }
inline u32 IsKind4(u32 node) { return IsKindFour(node); }
inline u32 GetTeamTag(u32 node) { return GetByteA(node); }
inline u32 GetSwitchFlag(u32 node) { return GetByteB(node); }
inline u32 GetClassKind(u32 node) { return GetModeByte(node); }
inline void LowerFloat108(u32 node, f32 value) { KeepMinimumA(node, value); }

}  // namespace TypeNode

// The destructors of the family's classes by what their bodies release.
// Each body runs the class's own releases, then its base class's body; each
// deleting destructor runs the body and frees the object when bit 0 of the
// flags is set.
namespace TypeNodeDestructors {

// A class derived from the root that releases nothing of its own, and the
// class derived from it.
void PlainDerivedBody(u32 node);
u32 PlainDerived(u32 node, u32 flags);
u32 PlainDerivedChild(u32 node, u32 flags);

// A class derived from the root with two held references (the object slots
// at bytes 112 and 76, emptied in that order), and two classes below it:
// the node family's TypeNodeMid, its two levels and their leaves.
inline constexpr u32 kFirstHeldSlotOffset = 112;
inline constexpr u32 kSecondHeldSlotOffset = 76;
void TwoReferencesBody(u32 node);
u32 TwoReferences(u32 node, u32 flags);
u32 TwoReferencesFirstChild(u32 node, u32 flags);
u32 TwoReferencesSecondChild(u32 node, u32 flags);

// A class with one held reference at byte 80, released and cleared (the
// node family's MarkerLinkedNode and its marker); its base body is empty
// and it has no deleting destructor of its own here.
inline constexpr u32 kSingleHeldOffset = 80;
void OneReferenceBody(u32 node);

}  // namespace TypeNodeDestructors

// The family's 32-byte settings block.
struct NodeSettingsBlock {
  be<u32> first;    // +0
  be<u32> second;   // +4
  u8 flags[5];      // +8
  u8 kept[3];       // +13: left as they are
  be<u32> rest[4];  // +16

  static u32 SetDefaults(u32 block);
};
static_assert(sizeof(NodeSettingsBlock) == 32);
static_assert(offsetof(NodeSettingsBlock, rest) == 16);
static_assert(std::is_trivially_copyable_v<NodeSettingsBlock>);
