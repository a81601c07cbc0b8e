#pragma once

// The playable group: an owned object whose start plays its member sounds
// (or member groups) by its mode: a blend over one parameter, a random
// choice, the next in turn, timed starts, a sequence, or the member a
// parameter selects. Its destruction leaves the member records alone: they
// come from the arena or the allocator the group was built from and live
// as long as that memory.

#include <cstddef>
#include <type_traits>

#include "port/game/core/containers/pooled_containers.h"
#include "port/game/sound/objects/owned_object.h"
#include "port/generated/default/orvendrake_pch.h"

// One member's record: its settings for the group, read by the mode.
struct GroupEntry {
  be<u32> fields[9];  // +0: blend: x0..x3, y0..y3, the volume reference; random: weight; timed: start time
  u8 flag;            // +36: blend: the volume follows the parameter
  u8 unused37[3];
  be<u32> member;     // +40: the member object (its identifier in an image)

  // Random and timed: the played (started) byte, the first of field 1.
  static constexpr u32 kPlayedByte = 4;
};
static_assert(sizeof(GroupEntry) == 44);
static_assert(offsetof(GroupEntry, flag) == 36 && offsetof(GroupEntry, member) == 40);

struct OwnedObjectGroup {
  OwnedObject owned;    // +0
  u8 streamStart;       // +168: handed to the members with the settings
  u8 unused169[3];
  be<u32> modeWord1;    // +172
  u8 modeWord2[4];      // +176: a word or bytes, by mode
  be<u32> modeWord3;    // +180: blend: the parameter index
  u8 mode;              // +184
  u8 unused185[3];
  PooledList members;   // +188: GroupEntry addresses

  static constexpr u8 kBlend = 0;
  static constexpr u8 kRandom = 1;
  static constexpr u8 kStep = 2;
  static constexpr u8 kTimed = 3;
  static constexpr u8 kSequence = 4;
  static constexpr u8 kSwitch = 5;
  // The attenuation that silences a member.
  static constexpr u16 kSilent = 10000;
  // Random: the tries that may land on played entries before one is kept.
  static constexpr u32 kShuffleRetries = 5;

  // guest 0x823E1488
  // NamedObject::Construct with the name, the owned-object level, then the
  // group's own defaults (step mode). Answers the group.
  static u32 Construct(u32 group, u32 name, u32 owner);
  // The same by identifier (no name hashed).
  static u32 ConstructById(u32 group, u32 identifier, u32 owner);
  // guest 0x823E00D0
  // The group's table, then the owned object's destruction (detached from
  // its owner when attached).
  static void Destruct(u32 group);
  // Destruct, then the memory freed when bit 0 of the flags is set.
  static u32 Destroy(u32 group, u32 flags);

  // A 44-byte record for the object, set up for the mode; an object of
  // another positioning mode is stopped when busy and takes the group's.
  // 0, or 1 for a null object or without memory.
  static u32 AddMember(u32 group, u32 object);
  // guest 0x823DF8C8: the record whose member is the object, or 0.
  static u32 FindNode(u32 group, u32 object);
  // The address of mode word 1 (words 2 and 3 follow).
  static u32 GetModeSettings(u32 group);
  // guest 0x823DFFD8
  // The mode and its defaults; 0, or 1 while playing or paused.
  static u32 SetMode(u32 group, u8 mode);
  // guest 0x823DEAD0
  static u32 GetMode(u32 group);
  // guest 0x823DEAE0: parameter 0 to 7; 1 for another index.
  static u32 SetParameter(u32 group, u32 index, f32 value);

  // Attaches the group and plays by its mode: 1 for an empty group, the
  // mode's answer, 0 for a mode above 5.
  static u32 Start(u32 group);
  // The mode starts.
  static u32 PlayBlend(u32 group);
  static u32 PlayRandom(u32 group);
  static u32 PlayStep(u32 group);
  static u32 PlayTimed(u32 group);
  static u32 StartSequential(u32 group);
  static u32 PlaySwitch(u32 group);
  // guest 0x823E0150: every member's level from its curve at the parameter.
  static u32 ApplyBlend(u32 group);
  // What the timer fires: the sequence's next member, else a new start.
  static u32 Advance(u32 group);
  // guest 0x823E0660
  // The owned object's update, then the mode's step. Answers 0.
  static u32 Update(u32 group, u32 elapsed);
  // guest 0x823DFB78
  // Stops every member, then the mode's reset and the detach.
  static u32 Stop(u32 group);
  // guest 0x823DFD68: 0 when it was playing, else 1; members paused always.
  static u32 Pause(u32 group);
  // 0 when it was paused, else 1; members resumed always.
  static u32 Resume(u32 group);
  static u32 IsBusy(u32 group);
  static u32 SetOptionB(u32 group, u8 value);
  // Moves below the threshold (summed over the axes) change nothing.
  static u32 SetPosition(u32 group, u32 position, u32 velocity);
  // The group's placement, attenuation, link and stream byte into the
  // member: 0 when its data record is ready, else 1 (also for none).
  static u32 CopySettingsTo(u32 group, u32 member);
  // An instance of every member from the owner's registry: 1, or 0 at the
  // first member that has none.
  static u32 AcquireMembers(u32 group);
  // The group's words as identifiers and offsets from the context (byte
  // reversed) when swap is set, then the owned object's preparation.
  static void PrepareImage(u32 group, u32 context, u8 swap);
  // The reverse for a group loaded in place at context + its offsets.
  static u32 FixUpAfterLoad(u32 group, u32 delta, u32 owner);
};
static_assert(offsetof(OwnedObjectGroup, streamStart) == 168 && offsetof(OwnedObjectGroup, modeWord1) == 172);
static_assert(offsetof(OwnedObjectGroup, modeWord3) == 180 && offsetof(OwnedObjectGroup, mode) == 184);
static_assert(offsetof(OwnedObjectGroup, members) == 188 && sizeof(OwnedObjectGroup) == 204);
static_assert(std::is_trivially_copyable_v<OwnedObjectGroup>);

// The group's class table. The image keeps it at 0x820010D8, 38 words
// before the attenuated sound's; the port's slot map has 56 slots, so the
// port's table is a global of its own.
u32 OwnedObjectGroupClassTable();

// The image's values the group reads: the float the random index scales
// rand() by and the switch's mapping scale; the log scale of the blend.
inline constexpr u32 kGroupRandomScale = 0x820E3B34;
inline constexpr u32 kGroupBlendSecond = 0x820E3A58;
inline constexpr u32 kGroupSwitchScale = 0x820E3A5C;
inline constexpr u32 kGroupBlendLogScale = 0x820E01AC;
// The smallest summed move that reaches the members, and the default curve
// of a blend member (breakpoints; levels K0, K1, K1, K0): port values until
// the image's are known.
inline constexpr f32 kGroupMovementThreshold = 0.01f;
inline constexpr f32 kGroupCurveBreakpoints[4] = {0.0f, 0.0f, 1.0f, 1.0f};
