#pragma once

// The playable group: an owned object whose start plays its member sounds
// (or member groups) by its mode: a blend over one parameter, a random
// choice, the next in turn, timed starts, a sequence, or the member a
// parameter selects. Its destruction leaves the member records alone: they
// come from the arena or the allocator the group was built from and live
// as long as that memory.

#include <cstddef>
#include <type_traits>

#include "port/game/sound/objects/owned_object.h"
#include "port/game/sound/service/pooled_containers.h"
#include "port/game/sound/service/record_links.h"
#include "port/generated/default/orvendrake_pch.h"

// One member's record: its settings for the group, read by the mode.
struct GroupEntry {
  be<u32> fields[9];  // +0: blend: x0..x3, y0..y3, the volume reference; random: weight; timed: start time
  u8 flag;            // +36: blend: the volume follows the parameter
  u8 unused37[3];
  be<u32> member;  // +40: the member object (its identifier in an image)

  // Random and timed: the played (started) byte, the first of field 1.
  static constexpr u32 kPlayedByte = 4;
};
static_assert(sizeof(GroupEntry) == 44);
static_assert(offsetof(GroupEntry, flag) == 36 && offsetof(GroupEntry, member) == 40);

struct OwnedObjectGroup {
  OwnedObject owned;  // +0
  u8 streamStart;     // +168: handed to the members with the settings
  u8 unused169[3];
  be<u32> modeWord1;  // +172
  u8 modeWord2[4];    // +176: a word or bytes, by mode
  be<u32> modeWord3;  // +180: blend: the parameter index
  u8 mode;            // +184
  u8 unused185[3];
  PooledList members;  // +188: GroupEntry addresses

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
  // Random: the shuffle's draws are 8 per member and 32 more at most, so a
  // list the draws cannot land on does not hold the play.
  static constexpr u32 kShuffleDrawsPerMember = 8;
  static constexpr u32 kShuffleExtraDraws = 32;
  // The bytes a named copy's name may take with its terminator.
  static constexpr u32 kCopyNameSize = 128;

  // guest 0x823E1488
  // NamedObject::Construct with the name, the owned-object level, then the
  // group's own defaults (step mode). Answers the group.
  static u32 Construct(u32 group, u32 name, u32 owner);
  // guest 0x823E1418
  // The same by identifier (no name hashed).
  static u32 ConstructById(u32 group, u32 identifier, u32 owner);
  // guest 0x823E00D0
  // The group's table, then the owned object's destruction (detached from
  // its owner when attached).
  static void Destruct(u32 group);
  // Destruct, then the memory freed when bit 0 of the flags is set.
  static u32 Destroy(u32 group, u32 flags);

  // guest 0x823E1178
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
  static u32 SetKind(u32 group, u8 mode);
  // guest 0x823DEAD0
  static u32 GetKind(u32 group);
  // guest 0x823DEAE0: parameter 0 to 7; 1 for another index.
  static u32 SetParameter(u32 group, u32 index, f32 value);
  // guest 0x823DEB10: the owned object's range check (positioned groups only).
  static u32 SetOptionByte(u32 group, u8 value);
  // guest 0x823DED18
  // The distances (each stored only when it differs), then every member's
  // until one refuses: that answer, or 0.
  static u32 SetRolloffDistances(u32 group, f32 minimum, f32 maximum);
  // guest 0x823DF958: the pan, flagged, then every member's. Answers 0.
  static u32 SetPan(u32 group, f32 value);
  // guest 0x823DEC08
  // 1 when a member plays and every playing member answers its held query.
  static u32 QueryMembers(u32 group);
  // guest 0x823DEAC8
  static u32 NoOpZero(u32 group);
  // guest 0x823DEB08
  static void NoOp(u32 group);

  // guest 0x823E1308
  // The mode words, then an instance of each of the source's members with
  // its record's settings, then the state and the settings block: 1, or 0
  // for no destination or at the first member without an instance.
  static u32 CopyInto(u32 source, u32 destination);
  // guest 0x823E1528
  // A registered copy named from the template's identifier and the value;
  // 0 when that name exists, without memory, or when the copy fails.
  static u32 CreateNamedCopy(u32 group, u32 value);

  // guest 0x823E0A50
  // Attaches the group and plays by its mode: 1 for an empty group, the
  // mode's answer, 0 for a mode above 5.
  static u32 Start(u32 group);
  // The mode starts.
  static u32 PlayBlend(u32 group);
  static u32 PlayRandom(u32 group);
  static u32 PlayStep(u32 group);
  static u32 PlayTimed(u32 group);
  // guest 0x823DF138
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
  // guest 0x823DEE40
  // The group's placement, attenuation, link and stream byte into the
  // member: 0 when its data record is ready, else 1 (also for none).
  static u32 CopySettingsTo(u32 group, u32 member);
  // An instance of every member from the owner's registry: 1, or 0 at the
  // first member that has none.
  static u32 AcquireMembers(u32 group);
  // The group's words as identifiers and offsets from the context (byte
  // reversed) when swap is set, then the owned object's preparation.
  static void PrepareImage(u32 group, u32 context, u8 swap);
  // guest 0x823E0B80
  // The reverse for a group loaded in place at delta + its offsets, kept
  // inside the allocation (or arena) that holds the group.
  static u32 FixUpAfterLoad(u32 group, u32 delta, u32 owner);
  // The same inside the block: a list that leaves it, is not 4-aligned or
  // does not end after its count empties the group, with a log line.
  static u32 FixUpAfterLoadWithin(u32 group, u32 delta, u32 owner, RecordBlock block);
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
// rand() by and the switch's mapping scale; the log scale of the blend; the
// blend members' default breakpoints x1..x3 and volume reference; the
// named copies' name format.
inline constexpr u32 kGroupRandomScale = 0x820E3B34;
inline constexpr u32 kGroupCurveX1 = 0x8252AB64;
inline constexpr u32 kGroupCurveX2 = 0x820E3A50;
inline constexpr u32 kGroupCurveX3 = 0x820E3A54;
inline constexpr u32 kGroupCurveReference = 0x8252AB4C;
inline constexpr u32 kGroupCopyNameFormat = 0x820F0B04;
inline constexpr u32 kGroupBlendSecond = 0x820E3A58;
inline constexpr u32 kGroupSwitchScale = 0x820E3A5C;
inline constexpr u32 kGroupBlendLogScale = 0x820E01AC;
// The smallest summed move that reaches the members: a port value until the
// image's is known.
inline constexpr f32 kGroupMovementThreshold = 0.01f;
