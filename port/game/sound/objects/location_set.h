#pragma once

// A set of named locations, each a position in the set's own frame with a
// list of sounds, played as one object: starting, stopping, pausing or
// resuming the set does so for every sound of every location. The set has
// a pose of its own (position, velocity, up and front); its per-frame step
// turns each location into a world position and hands it, with the set's
// velocity, to the location's sounds, so they stay fixed to the set while
// it moves and turns. Its attenuation and pitch go to every sound when they
// change.

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/pooled_containers.h"
#include "port/generated/default/orvendrake_pch.h"

// One location (an emitter group): x along the set's right, y along its
// up, z along its front.
struct LocationRecord {
  be<u32> identifier;   // +0: the location's name hash
  be<f32> position[3];  // +4
  PooledList sounds;    // +16: NamedObject pointers
};
static_assert(sizeof(LocationRecord) == 32);
static_assert(std::is_trivially_copyable_v<LocationRecord>);

struct LocationSet {
  CommonObject common;   // +0
  PooledList locations;  // +120: LocationRecord pointers, in the order added
  u8 poseChanged;        // +136
  u8 unused137[3];
  be<f32> position[3];    // +140
  be<f32> velocity[3];    // +152
  be<f32> up[3];          // +164
  be<f32> front[3];       // +176
  u8 attenuationChanged;  // +188
  u8 unused189;
  be<u16> attenuation;  // +190: 0 full level, 10000 silent
  u8 pitchChanged;      // +192
  u8 unused193[3];
  be<f32> pitch;  // +196: the sounds' pitch factor

  static constexpr std::string_view kClassName = "LocationSet";

  // NamedObject::Construct without a name, then the class, no locations,
  // the default pose, attenuation 0, pitch K1, every change flag raised.
  static u32 Construct(u32 set, u32 owner);
  static void Destruct(u32 set);
  static u32 Destroy(u32 set, u32 flags);
  // Appends a location at the position (three floats) with no sounds; a
  // record without memory is not added. Identifiers may repeat. Answers 0.
  static u32 AddEmitterGroup(u32 set, u32 identifier, u32 position);
  // Both vectors (three floats each); raises the pose flag. Answers 0.
  static u32 SetOrientation(u32 set, u32 up, u32 front);
  static u32 SetPosition(u32 set, u32 position, u32 velocity);
  static u32 SetPitch(u32 set, f32 value);
  static u32 SetAttenuation(u32 set, u16 value);
  // To the first location with the identifier: 0, or 1 when none has it.
  static u32 AddSoundToLocation(u32 set, u32 sound, u32 identifier);
  // No change flag is raised. 0, or 1 when no location has the identifier.
  static u32 SetLocationPosition(u32 set, u32 identifier, u32 position);
  // Hands what changed to every sound, then lowers the flags. Answers 0.
  static u32 Update(u32 set);
  // Start, Stop, Pause and Resume of every sound of every location, in
  // list order. Each answers 0.
  static u32 PlayAll(u32 set);
  static u32 StopAll(u32 set);
  static u32 PauseAll(u32 set);
  static u32 ResumeAll(u32 set);
};
static_assert(offsetof(LocationSet, locations) == 120 && offsetof(LocationSet, poseChanged) == 136);
static_assert(offsetof(LocationSet, position) == 140 && offsetof(LocationSet, velocity) == 152);
static_assert(offsetof(LocationSet, up) == 164 && offsetof(LocationSet, front) == 176);
static_assert(offsetof(LocationSet, attenuationChanged) == 188 && offsetof(LocationSet, attenuation) == 190);
static_assert(offsetof(LocationSet, pitchChanged) == 192 && offsetof(LocationSet, pitch) == 196);
static_assert(sizeof(LocationSet) == 200);
static_assert(std::is_trivially_copyable_v<LocationSet>);

u32 LocationSetTypeId();
u32 LocationSetClassTable();
