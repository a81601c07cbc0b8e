#pragma once

// Link nodes (kind 6): a link joins a node, its parent, to the node the
// parent targeted when the link was made. Every frame it follows both ends,
// cycles a phase, fades in, waits to be released, fades out and then
// finishes. Beside it, the family operations that share its file: the
// release of a link, the timer step of kind-2 and kind-3 nodes, two event
// posts, the weighing of neighbour entries and an empty operation.

#include <cstddef>
#include <type_traits>

#include "port/game/world/nodes/type_node.h"
#include "port/generated/default/orvendrake_pch.h"

// The parameter record a link is made with (game data, read in place).
struct LinkRecord {
  be<f32> phaseRate;     // +0: cycles per second
  be<f32> fadeInTime;    // +4: 0 or less starts faded in
  be<f32> fadeOutTime;   // +8: 0 or less fades out at once
  be<u32> createEvent;   // +12
  be<u32> releaseEvent;  // +16
};
static_assert(sizeof(LinkRecord) == 20);

struct TypeNodeLink {
  TypeNodeRoot root;
  be<u32> record;   // +72: where every node with behaviour keeps its record
  be<f32> phase;    // +76: cycles through (0, 1]
  be<f32> fadeIn;   // +80
  be<f32> fadeOut;  // +84
  be<s32> state;    // +88: 0 fading in, 1 waiting, 2 fading out, 3 finished
  be<u32> parent;   // +92: counted reference
  be<u32> target;   // +96: counted reference
  u8 activated;     // +100
  u8 pad101[3];
  be<f32> targetPosX;  // +104
  be<f32> targetPosY;  // +108
  be<f32> targetPosZ;  // +112
  be<s32> parentKind;  // +116
  be<s32> targetKind;  // +120

  inline static constexpr u8 kKind = 6;
  inline static constexpr s32 kFadingIn = 0;
  inline static constexpr s32 kWaiting = 1;
  inline static constexpr s32 kFadingOut = 2;
  inline static constexpr s32 kFinished = 3;

  static u32 Construct(u32 node, u32 parent, u32 target, u32 record);
  // The class table again, both references cleared, then the root's body.
  static void Destruct(u32 node);
  static u32 DeletingDestructor(u32 node, u32 flags);
  static void Update(u32 node, f32 dt);
  // Lets go of the parent, then of the target.
  static void ClearReferences(u32 node);
};
static_assert(sizeof(TypeNodeLink) == 124);
static_assert(offsetof(TypeNodeLink, parent) == 92 && offsetof(TypeNodeLink, target) == 96);
static_assert(offsetof(TypeNodeLink, activated) == 100 && offsetof(TypeNodeLink, targetKind) == 120);
static_assert(std::is_trivially_copyable_v<TypeNodeLink>);

// The link under the name its callers use.
namespace EngineObject {
// The node the link was made from, its target; no reference is added.
u32 GetSource(u32 node);
// Marks the link activated; a waiting link with an owner starts fading out
// and reports its release event.
void ActivateOnce(u32 node);
}  // namespace EngineObject

namespace TypeNode {

// The timer step of kind-2 and kind-3 nodes: advances the timer (kept where
// a link keeps its fade-in) towards the period in the second float of the
// node's record. 1 once expired (then Retire(0) has been called), 0 while
// running or for no time step.
u32 StepTimer(u32 node, f32 dt);
// SetSource(0), then event 12 (or 11) to the owner's sink.
void PostEvent12(u32 node);
void PostEvent11(u32 node);
// Does nothing; fills table slots that need no operation.
void EmptyOperation(u32 node);

}  // namespace TypeNode
