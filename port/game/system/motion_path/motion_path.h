#pragma once

// A motion path: a kind-12 scene object whose points are control points of
// a curve along which it moves another object of the scene, every frame, at
// a speed scaled by the scene's time step; it loops through its points or
// runs back and forth between the second and the second-to-last. A group
// it moves carries its members along at their offsets. With the scene's
// debug switch on it draws its curve as lines.

#include <type_traits>

#include "port/game/world/scene/scene_object.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kMotionPathClassTableAddress = 0x820E8728;
inline constexpr u32 kMotionPathColour = 0xFFFF007F;
// The path's default speed, a float of the image.
inline constexpr u32 kMotionPathDefaultSpeed = 0x820E3A5C;
// The parameter step of the debug drawing, a float of the image.
inline constexpr u32 kMotionPathDrawStep = 0x820E3BD8;

struct MotionPath {
  SceneObjectGroup group;         // +0x000
  be<f32> speed;                  // +0x684
  be<f32> value688;               // +0x688
  be<u32> targetId;               // +0x68C: the identifier of the object moved
  be<u32> target;                 // +0x690: the object moved, or 0
  be<u32> memberSlots[128];       // +0x694
  be<f32> memberOffsets[128][2];  // +0x894
  be<u32> mode;                   // +0xC94: 0 loop, 1 back and forth
  be<f32> t;                      // +0xC98
  be<u32> attached;               // +0xC9C
  be<u32> segment;                // +0xCA0
  be<u32> indices[4];             // +0xCA4
  be<f32> point[2];               // +0xCB4
  be<f32> previousPoint[2];       // +0xCBC
  be<f32> delta[2];               // +0xCC4
  u8 forward;                     // +0xCCC
  u8 closed;                      // +0xCCD
  u8 padCCE[2];

  static MotionPath& At(u32 path) { return *Translate<MotionPath>(path); }

  // guest 0x824D8300 (also called SceneLinkShape::Construct)
  static u32 Construct(u32 block, u32 scene);
  // guest 0x824D78B0 (also called SceneLinkShape::SetTarget): 1 when
  // attached, 0 for no object. A member of a group gives its group; a group
  // also fills the member slots and offsets.
  static u32 Attach(u32 path, u32 object);
  // guest 0x824D82F0: puts the base class table back.
  static void Destruct(u32 path);
  static void NoOp(u32 path);
  // guest 0x824D83E0: the per-frame class operation: steps the path and
  // places the moved object (and a group's members) at the new point; the
  // point's change since the last update is kept in `delta` (previous minus
  // current).
  static void Update(u32 path);
  // guest 0x824D79F8: advances the parameter and the segment by the mode
  // and computes the new point. Paths of fewer than 4 or more than 128
  // points do not move.
  static void Step(u32 path);
  // guest 0x824D7EE8: the curve's lines while the scene's debug switch is 1,
  // with the closing segments for a closed path.
  static void DrawDebug(u32 path);
  static u32 DeletingDestructor(u32 path, u32 flags);
};
static_assert(sizeof(MotionPath) == 0xCD0);
static_assert(offsetof(MotionPath, speed) == 0x684 && offsetof(MotionPath, targetId) == 0x68C);
static_assert(offsetof(MotionPath, target) == 0x690 && offsetof(MotionPath, mode) == 0xC94);
static_assert(offsetof(MotionPath, attached) == 0xC9C && offsetof(MotionPath, closed) == 0xCCD);
static_assert(std::is_trivially_copyable_v<MotionPath>);

u32 MotionPathClassTable();
