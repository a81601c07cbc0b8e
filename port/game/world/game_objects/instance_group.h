#pragma once

// The animation component of a model object: a player of animation layers.
// Least form: it answers its type, records the plays it is asked for and
// keeps the list of layer entries that event callbacks are installed on;
// the layers themselves are not built yet, so the clock and length queries
// answer 0.0.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

namespace instance_group_slot {
inline constexpr u32 kDestroy = 0x00;   // (group, flags)
inline constexpr u32 kTypeHash = 0x04;  // answers the component's type hash
inline constexpr u32 kPlay = 0x10;      // (group, clip, rate, blend time, loop count, start offset): started?
inline constexpr u32 kIsPlaying = 0x2C; // byte: the started clip still runs
inline constexpr u32 kQueryA = kIsPlaying;
inline constexpr u32 kQueryB = 0x30;    // yes/no
inline constexpr u32 kGetTime = 0x3C;   // the first layer's clock, in f1
inline constexpr u32 kGetLength = 0x40; // the first layer's clip length, in f1
inline constexpr u32 kCount = 17;
}  // namespace instance_group_slot

// The type hash a model's component answers when it is an InstanceGroup.
inline constexpr u32 kInstanceGroupTypeHash = 0x8E729927;

// A layer entry of the list: the link and the four callback words.
inline constexpr u32 kLayerEntryNext = 60;
inline constexpr u32 kLayerEntryCallback = 64;
inline constexpr u32 kLayerEntrySize = 80;
// An entry's track value and its position with the position's copy after it.
inline constexpr u32 kTrackEntryValue = 0;
inline constexpr u32 kTrackEntryPosition = 4;
// The time of the playback record at +32 of the group.
inline constexpr u32 kLayerPlaybackTime = 12;
// Longest list the walks follow before they call it broken.
inline constexpr u32 kMaxLayerEntries = 4096;

struct InstanceGroup {
  be<u32> classTable;      // +0
  be<u32> words04[6];      // +4
  be<u32> firstEntry;      // +28: the active layer list, linked at entry +60 (an AnimationPlayback each)
  be<u32> layer;           // +32: the first record of the layer pool; a frozen position goes to its +12
  be<u32> word36;          // +36
  be<u32> renderInstance;  // +40
  be<u32> words44[3];      // +44

  static InstanceGroup& At(u32 group) { return *Translate<InstanceGroup>(group); }

  // The least component: its class table and an empty list. Plays and
  // IsPlaying queries are recorded in the call log.
  static void Construct(u32 group);
};
static_assert(sizeof(InstanceGroup) == 56);
static_assert(offsetof(InstanceGroup, firstEntry) == 28 && offsetof(InstanceGroup, renderInstance) == 40);
static_assert(std::is_trivially_copyable_v<InstanceGroup>);

u32 InstanceGroupClassTable();

// Tests script the least player's answers: what Play answers (1 unless
// set) and what IsPlaying answers (0 unless set). Clear restores both.
namespace instance_group_testing {
void SetPlayAnswer(u32 answer);
void SetPlaying(u32 answer);
void Clear();
}  // namespace instance_group_testing
