#pragma once

// What the racers' rail and zone code shares: the line objects' zone
// types, the fields of a line object it reads under their rail names, and
// the image's values of the rail ride (placeholders in the port's image).

#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_object.h"
#include "port/generated/default/orvendrake_pch.h"

// The kind code of a line object is its zone type.
namespace rail_zone {
inline constexpr u32 kCappedRail = 0;
inline constexpr u32 kPlainRail = 1;
inline constexpr u32 kItemFirst = 2;
inline constexpr u32 kItemLast = 4;
inline constexpr u32 kHazard = 5;
inline constexpr u32 kEffectToggle = 6;
inline constexpr u32 kDashPad = 7;
}  // namespace rail_zone

// The effect pools the contact reactions draw from.
namespace rail_effect_pool {
inline constexpr u32 kRide = 0;
inline constexpr u32 kToggle = 1;
inline constexpr u32 kDash = 2;
}  // namespace rail_effect_pool

// The kind code of an object that carries the lines it moves.
inline constexpr u32 kRailCarrierKind = kSceneKindLinkShape;
// Human racers are put back onto their rail's nearest segment this often.
inline constexpr u32 kRailRealignFrames = 8;
// The waypoint is passed once the way to it turns this far from the travel
// direction.
inline constexpr f32 kRailWaypointThreshold = 0.5f;

inline constexpr u32 kRailRideAnimation = 0x8836A4BD;
inline constexpr u32 kRailDashAnimation = 0xB29ED197;

// A line object's parts under their rail names: the object that holds it
// (for dropped items the racer that dropped them, for moving lines the
// object carrying them), the line a crossing of this one attaches to
// instead, and the outline's owner, whose position the points are relative
// to.
inline u32 RailSourceObject(u32 line) { return SceneObject::At(line).movingPath; }
inline u32 RailLinkedLine(u32 line) { return SceneObject::At(line).group; }
inline u32 RailOwner(u32 line) { return SceneObject::At(line).polygon.owner; }

struct RacerRailConstants {
  // The rail sounds' gain over the racer's distance level.
  be<f32> railGain;
  // The owner's screen-effect values while a player rides (R1 to R3) and the
  // fourth one's value at the end of a ride (R4).
  be<f32> indicatorR1;
  be<f32> indicatorR2;
  be<f32> indicatorR3;
  be<f32> indicatorR4;
  // Shorter directions are left as they are rather than normalised.
  be<f32> epsilon;
  // The backdrop's animation rate at the base speed.
  be<f32> backdropRateFactor;
};
RacerRailConstants& TheRacerRailConstants();

// The contact record back to its cleared state: no rail, off the rail, the
// floats zero, direction byte 1, indices and counter zero.
void ClearRailContactRecord(RailContact& contact);
