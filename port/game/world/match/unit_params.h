#pragma once

// The units' parameter records and the placement test both sides ask
// before they place a unit.

#include <cstddef>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// Every unit record holds its cost and cooldown (f32, seconds) here.
namespace unit_record {
inline constexpr u32 kCost = 12;
inline constexpr u32 kCooldown = 16;
}  // namespace unit_record

namespace TypeParamTable {
// The record of a variant (0 or 1) of a kind (0 to 3) for a side flag (any
// non-zero flag is the first side), or 0.
u32 GetRecord(u8 side, s32 kind, s32 variant);
// The second side's kind-3 records, which no node class of the family
// binds.
u32 SecondSideKind3Records();
inline constexpr u32 kSecondSideKind3RecordSize = 100;
}  // namespace TypeParamTable

// The 100-byte row of a wandering agent (an attached component), selected
// by its variant. Radii and amounts are in ground units, speeds per unit of
// time, turn rates in radians per unit of time (and of speed, outside a
// pursuit).
struct AgentParamRow {
  be<f32> searchRadius;          // +0: reach of the target search
  be<u32> word4;                 // +4: not read by the agent
  be<f32> radius;                // +8: body radius
  be<f32> cost;                  // +12: as every unit record
  be<f32> cooldown;              // +16
  be<f32> speedEntering;         // +20: state 0, and the starting speed
  be<f32> speedInside;           // +24: state 2
  be<f32> speedReturning;        // +28: state 1 with a home area
  be<f32> speedLeaving;          // +32: state 1 without one
  be<f32> acceleration;          // +36
  be<f32> deceleration;          // +40
  be<f32> lifetime;              // +44: 0 or less for none of its own
  be<f32> wobbleAmplitude;       // +48
  be<f32> gaitRate;              // +52: gait phase per unit walked
  be<f32> returnTurnBase;        // +56
  be<f32> turnSpread;            // +60
  be<f32> ringTurnGain;          // +64
  be<f32> ringTurnSpread;        // +68
  be<f32> innerRatio;            // +72: the free-wander area within the home ellipse
  be<f32> speedPursuing;         // +76
  be<f32> accelerationPursuing;  // +80
  be<f32> pursuitTurnRate;       // +84
  be<f32> contactAmount;         // +88: given to the target touched
  be<f32> splashAmount;          // +92: given to each node around it
  be<f32> splashRadius;          // +96
};
static_assert(sizeof(AgentParamRow) == 100);
static_assert(offsetof(AgentParamRow, radius) == 8 && offsetof(AgentParamRow, cost) == unit_record::kCost);
static_assert(offsetof(AgentParamRow, cooldown) == unit_record::kCooldown);
static_assert(offsetof(AgentParamRow, speedEntering) == 20 && offsetof(AgentParamRow, wobbleAmplitude) == 48);
static_assert(offsetof(AgentParamRow, pursuitTurnRate) == 84 && offsetof(AgentParamRow, contactAmount) == 88);
static_assert(offsetof(AgentParamRow, splashRadius) == 96);
static_assert(std::is_trivially_copyable_v<AgentParamRow>);
