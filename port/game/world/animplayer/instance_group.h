#pragma once

// The animation player a model instance carries: a pool of eight playback
// layers, each playing one clip of the model's definition with its own
// clock, rate, loops and weight. Starting a clip cross-fades from the
// layers already playing or stops them; every update advances the clocks,
// runs the fades and drops layers faded to nothing. The evaluations blend
// the layers into the render instance's bone matrices through one scratch
// block that every group shares.

#include <type_traits>

#include "port/game/world/blend/animation_playback.h"
#include "port/generated/default/orvendrake_pch.h"

namespace instance_group_slot {
inline constexpr u32 kDestroy = 0x00;           // (group, flags): bit 0 frees the group
inline constexpr u32 kTypeHash = 0x04;          // answers the component's type hash
inline constexpr u32 kForwardedNothing = 0x08;  // reached by the model's forwarder; does nothing
inline constexpr u32 kUpdate = 0x0C;            // (group, blend factor): the factor is not read
inline constexpr u32 kPlay = 0x10;              // (group, clip, rate, blend time, loop count, start offset)
inline constexpr u32 kStopAll = 0x14;
inline constexpr u32 kSetRate = 0x18;
inline constexpr u32 kSetTime = 0x1C;
inline constexpr u32 kSetLoopCount = 0x20;
inline constexpr u32 kEvaluate = 0x24;  // the model's after-transform hook
inline constexpr u32 kEvaluateBones = 0x28;
inline constexpr u32 kIsPlaying = 0x2C;
inline constexpr u32 kHasWrapped = 0x30;
inline constexpr u32 kWillWrap = 0x34;
inline constexpr u32 kIsOutOfRange = 0x38;
inline constexpr u32 kGetTime = 0x3C;    // the first layer's clock, in f1
inline constexpr u32 kGetLength = 0x40;  // the first layer's clip length, in f1
inline constexpr u32 kGetDuration = 0x44;
inline constexpr u32 kMaySkipDraw = 0x48;  // answers 0: the model is always drawn
inline constexpr u32 kGetClip = 0x4C;
inline constexpr u32 kGetClipId = 0x50;
inline constexpr u32 kGetRate = 0x54;
inline constexpr u32 kGetFrameAdvance = 0x58;
inline constexpr u32 kSetCompletionCallback = 0x5C;
inline constexpr u32 kApplyStaticPose = 0x60;
inline constexpr u32 kGetListener = 0x64;
inline constexpr u32 kAttachListener = 0x68;
inline constexpr u32 kUpdateListenerPosition = 0x6C;
inline constexpr u32 kRemoveLayer = 0x70;
inline constexpr u32 kCount = 29;
}  // namespace instance_group_slot

// The type hash a model's component answers when it is an InstanceGroup.
inline constexpr u32 kInstanceGroupTypeHash = 0x8E729927;

// A layer of the active list: the link and the four callback words.
inline constexpr u32 kLayerEntryNext = 60;
inline constexpr u32 kLayerEntryCallback = 64;
inline constexpr u32 kLayerEntrySize = 80;
// An entry's track value and its position with the position's copy after it.
inline constexpr u32 kTrackEntryValue = 0;
inline constexpr u32 kTrackEntryPosition = 4;
inline constexpr u32 kTrackEntryPositionCopy = 8;
// The entry's second value and the word the model's track word sets.
inline constexpr u32 kTrackEntrySecondValue = 20;
inline constexpr u32 kTrackEntryWord = 40;
// The time of the playback record at +32 of the group.
inline constexpr u32 kLayerPlaybackTime = 12;
// Longest list the walks follow before they call it broken.
inline constexpr u32 kMaxLayerEntries = 4096;

// The pool: a record count, then the records.
inline constexpr u32 kLayerPoolCount = 8;
inline constexpr u32 kLayerPoolSize = 4 + kLayerPoolCount * sizeof(AnimationPlayback);
static_assert(kLayerPoolSize == 644);

// Layer flags: kept by StopAll, and blended in the second pass.
inline constexpr u32 kLayerKeepFlag = 0x8;
inline constexpr u32 kLayerSecondPassFlag = 0x4;

// Largest scratch claim a group may make; a clip asking for more is not
// evaluated. The game set no bound: a damaged clip's counts could ask the
// run time for any size.
inline constexpr u64 kScratchClaimCap = 16u << 20;

struct InstanceGroup {
  be<u32> classTable;      // +0
  be<u32> attachmentBone;  // +4: name identifier of the bone the listener follows
  be<u32> posePending;     // +8: 1 after construction and every update
  be<u32> scratchClaim;    // +12: bytes of the scratch arena this group needs, 0 for none
  be<u32> listener;        // +16
  be<u32> auxiliary[2];    // +20: owned buffers handed to the masked blend
  be<u32> activeLayers;    // +28: newest first, linked at +60 (AnimationPlayback each)
  be<u32> layerPool;       // +32: the pool's first record (its count word is 4 bytes before)
  be<u32> freeLayers;      // +36
  be<u32> renderInstance;  // +40
  be<u32> words44[3];      // +44

  static InstanceGroup& At(u32 group) { return *Translate<InstanceGroup>(group); }

  static u32 Construct(u32 group);
  static void Destruct(u32 group);
  // Destruct, then free the group when bit 0 of the flags is set.
  static u32 DeletingDestruct(u32 group, u32 flags);

  static u32 Play(u32 group, u32 clip_id, f32 rate, f32 blend_time, u32 loop_count, f32 start_offset);
  static void StopAll(u32 group);
  static void RemoveLayer(u32 group, u32 layer);
  static void Update(u32 group);

  static void SetRate(u32 group, f32 rate);
  static void SetTime(u32 group, f32 time);
  static void SetLoopCount(u32 group, u32 count);
  static void SetCompletionCallback(u32 group, u32 function, u32 a, u32 b, u32 c);

  static u32 GetClip(u32 group);
  static u32 GetClipId(u32 group);
  static f32 GetRate(u32 group);
  static f32 GetTime(u32 group);
  static f32 GetLength(u32 group);
  static f32 GetDuration(u32 group);
  static f32 GetFrameAdvance(u32 group);

  static u32 IsPlaying(u32 group);
  static u32 HasWrapped(u32 group);
  static u32 IsOutOfRange(u32 group);
  static u32 WillWrap(u32 group);

  static u32 GetListener(u32 group);
  static u32 AttachListener(u32 group, u32 listener, u32 bone_id);
  static void UpdateListenerPosition(u32 group);

  // Makes sure the shared scratch arena holds n bytes (plus 16) for this
  // group; answers whether it does.
  static bool ClaimScratch(u32 group, u64 n);

  static void Evaluate(u32 group);
  static void EvaluateBones(u32 group, u32 count, u32 bones);
  static u32 ApplyStaticPose(u32 group, u32 clip_id);
};
static_assert(sizeof(InstanceGroup) == 56);
static_assert(offsetof(InstanceGroup, attachmentBone) == 4 && offsetof(InstanceGroup, posePending) == 8);
static_assert(offsetof(InstanceGroup, scratchClaim) == 12 && offsetof(InstanceGroup, listener) == 16);
static_assert(offsetof(InstanceGroup, auxiliary) == 20 && offsetof(InstanceGroup, activeLayers) == 28);
static_assert(offsetof(InstanceGroup, layerPool) == 32 && offsetof(InstanceGroup, freeLayers) == 36);
static_assert(offsetof(InstanceGroup, renderInstance) == 40 && offsetof(InstanceGroup, words44) == 44);
static_assert(std::is_trivially_copyable_v<InstanceGroup>);

u32 InstanceGroupClassTable();

// The number of groups holding a scratch claim (the arena's pointer and
// capacity are the blend arena's two words).
be<u32>& ScratchHolderCount();

// A 140-byte record: two zero words, a name identifier and a 128-byte
// buffer.
struct HashTaggedBuffer {
  be<u32> word0;
  be<u32> word4;
  be<u32> nameId;
  u8 buffer[128];

  static u32 Reset(u32 record);
};
static_assert(sizeof(HashTaggedBuffer) == 140);
inline constexpr u32 kHashTaggedBufferId = 0x7E74B5F4;
