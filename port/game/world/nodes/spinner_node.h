#pragma once

// A placed node that turns: every frame its level timer falls while the
// node is engaged and rises otherwise, its angle advances, and while the
// timer stands at or above a threshold it raises a value of every nearby
// sibling of state 2 in the owner's row 3.

#include <cstddef>
#include <type_traits>

#include "port/game/world/nodes/type_node_classes.h"
#include "port/generated/default/orvendrake_pch.h"

struct SpinnerNode {
  TypeNodeBase base;  // angle +28 with its sine and cosine, angular speed +84, engagement +96 and +97
  be<u32> record;     // +128: the variant's 44-byte record
  be<f32> timer;      // +132

  // Fields of the variant record.
  static constexpr u32 kRecordReach = 0;
  static constexpr u32 kRecordAngularRate = 28;
  static constexpr u32 kRecordRaise = 32;
  static constexpr u32 kRecordFallRate = 36;
  static constexpr u32 kRecordRiseRate = 40;

  // Floats of the image's data: the engagement threshold and the scale of
  // the angular rate.
  static constexpr u32 kThresholdAddress = 0x820E3B60;
  static constexpr u32 kAngleScaleAddress = 0x820BBDC4;

  // The row of the owner's nodes the reach test visits, the sibling state
  // it raises and the owner state that ends the update.
  static constexpr u32 kSiblingKind = 3;
  static constexpr u8 kRaisedState = 2;
  static constexpr s32 kOwnerStopState = 2;
  // The class operation the update ends through, with 0.
  static constexpr u32 kEndSlot = 40;

  static void Update(u32 node, f32 dt);
};
static_assert(offsetof(SpinnerNode, record) == 128 && offsetof(SpinnerNode, timer) == 132);
static_assert(std::is_trivially_copyable_v<SpinnerNode>);

// The family's two steps the update calls that are not built yet: the float
// step of the placed level (non-zero: the caller stops) and the blend that
// answers the angle kept. Their least forms never stop and keep the angle;
// tests put doubles in their place.
struct SpinnerNodeServices {
  u32 (*stepVirtual)(u32 node, f32 dt);
  f32 (*blendVectors)(u32 node, u32 engaged, f32 angle);
};
SpinnerNodeServices& SpinnerServices();
