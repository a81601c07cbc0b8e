/*
 * Runs the playback layers of groups that live in guest memory. A pool of eight records is shared
 * between a free list and an active list, both linked through the same field: Play moves a record
 * from the free list to the head of the active one, Update advances clocks and fades, and
 * RemoveLayer takes records back. Queries read the head of the active list or scan it. The
 * functions are bound to guest addresses, and a class table lists those addresses by slot for
 * virtual calls. Scratch claims share one arena block that is counted across groups and freed when
 * the count falls to zero.
 */
#include "port/game/world/animplayer/instance_group.h"

#include <array>
#include <cmath>
#include <cstring>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/instance/pose_targets.h"
#include "port/game/world/animplayer/pose_evaluation.h"
#include "port/game/world/blend/arena_block.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

// The game object's word; its blend factor predicts the coming wrap.
constexpr u32 kGameAppInstanceWord = 0x8267CD48;
// Byte offsets into the class tables of a clip and of a listener, not indices: 8 is the third
// entry and 4 the second.
constexpr u32 kClipLengthSlot = 8;
constexpr u32 kListenerSlot = 4;
// The listener's position and second vector.
constexpr u32 kListenerPositionOffset = 16;
constexpr u32 kListenerSecondOffset = 32;

f32 K0() { return Load<f32>(kPlaybackZeroConstant); }
f32 K1() { return Load<f32>(kPlaybackFullConstant); }
f32 Dt() { return Load<f32>(kTickStepVector); }

AnimationPlayback& L(u32 layer) { return AnimationPlayback::At(layer); }
u32 Next(u32 layer) { return L(layer).next; }

// A group without a render instance has no definition and gets 0, which is how Play,
// AttachListener and UpdateListenerPosition come to turn such a group away.
u32 Definition(u32 group) {
  const u32 instance = InstanceGroup::At(group).renderInstance;
  return instance != 0 ? pose_fields::Definition(instance) : 0u;
}

u32 ForwardedNothing(u32 /*group*/) { return 0; }
void UpdateEntry(u32 group, f32 /*blend_factor*/) { InstanceGroup::Update(group); }
u32 TypeHash(u32 /*group*/) { return kInstanceGroupTypeHash; }
u32 MaySkipDraw(u32 /*group*/) { return 0; }

const GuestGlobal<be<u32>> g_holders("ScratchHolderCount");

}  // namespace

// Apart from the last, the addresses bound here are the ones GroupEntries puts into the class
// table, so both lists have to agree on which function stands behind an address.
GUEST_FUNCTION(a::kInstanceGroupDeletingDestructor, InstanceGroup::DeletingDestruct);
GUEST_FUNCTION(a::kInstanceGroupTypeHash, TypeHash);
GUEST_FUNCTION(a::kInstanceGroupPlay, InstanceGroup::Play);
GUEST_FUNCTION(a::kInstanceGroupAnswerNo, MaySkipDraw);
GUEST_FUNCTION(a::kInstanceGroupIsPlaying, InstanceGroup::IsPlaying);
GUEST_FUNCTION(a::kInstanceGroupAnswerFloat, InstanceGroup::GetTime);
GUEST_FUNCTION(a::kInstanceGroupNoOperation, ForwardedNothing);
GUEST_FUNCTION(a::kInstanceGroupUpdate, UpdateEntry);
GUEST_FUNCTION(a::kInstanceGroupStopAll, InstanceGroup::StopAll);
GUEST_FUNCTION(a::kInstanceGroupSetRate, InstanceGroup::SetRate);
GUEST_FUNCTION(a::kInstanceGroupSetTime, InstanceGroup::SetTime);
GUEST_FUNCTION(a::kInstanceGroupSetLoopCount, InstanceGroup::SetLoopCount);
GUEST_FUNCTION(a::kInstanceGroupHasWrapped, InstanceGroup::HasWrapped);
GUEST_FUNCTION(a::kInstanceGroupWillWrap, InstanceGroup::WillWrap);
GUEST_FUNCTION(a::kInstanceGroupIsOutOfRange, InstanceGroup::IsOutOfRange);
GUEST_FUNCTION(a::kInstanceGroupGetLength, InstanceGroup::GetLength);
GUEST_FUNCTION(a::kInstanceGroupGetDuration, InstanceGroup::GetDuration);
GUEST_FUNCTION(a::kInstanceGroupGetClip, InstanceGroup::GetClip);
GUEST_FUNCTION(a::kInstanceGroupGetClipId, InstanceGroup::GetClipId);
GUEST_FUNCTION(a::kInstanceGroupGetRate, InstanceGroup::GetRate);
GUEST_FUNCTION(a::kInstanceGroupGetFrameAdvance, InstanceGroup::GetFrameAdvance);
GUEST_FUNCTION(a::kInstanceGroupSetCompletionCallback, InstanceGroup::SetCompletionCallback);
GUEST_FUNCTION(a::kInstanceGroupApplyStaticPose, InstanceGroup::ApplyStaticPose);
GUEST_FUNCTION(a::kInstanceGroupGetListener, InstanceGroup::GetListener);
GUEST_FUNCTION(a::kInstanceGroupAttachListener, InstanceGroup::AttachListener);
GUEST_FUNCTION(a::kInstanceGroupUpdateListenerPosition, InstanceGroup::UpdateListenerPosition);
GUEST_FUNCTION(a::kInstanceGroupRemoveLayer, InstanceGroup::RemoveLayer);
GUEST_FUNCTION(a::kInstanceGroupHashTaggedBufferReset, HashTaggedBuffer::Reset);

namespace {

// The table is first filled with the do-nothing entry and then overwritten slot by slot.
// kForwardedNothing is the one slot not named below, so it keeps that entry; a slot added later
// would also hold a callable address until it gets its own line.
std::array<GuestClassEntry, instance_group_slot::kCount> GroupEntries() {
  namespace s = instance_group_slot;
  std::array<GuestClassEntry, s::kCount> e;
  // Slots are byte offsets of 4-byte entries, so kPlay at 0x10 lands in element 4.
  const auto at = [&](u32 slot, u32 address, const char* name) { e[slot / 4] = GUEST_CLASS_ADDRESS(address, name); };
  e.fill(GUEST_CLASS_ADDRESS(a::kInstanceGroupNoOperation, "InstanceGroup::Nothing"));
  at(s::kDestroy, a::kInstanceGroupDeletingDestructor, "InstanceGroup::DeletingDestruct");
  at(s::kTypeHash, a::kInstanceGroupTypeHash, "InstanceGroup::TypeHash");
  at(s::kUpdate, a::kInstanceGroupUpdate, "InstanceGroup::Update");
  at(s::kPlay, a::kInstanceGroupPlay, "InstanceGroup::Play");
  at(s::kStopAll, a::kInstanceGroupStopAll, "InstanceGroup::StopAll");
  at(s::kSetRate, a::kInstanceGroupSetRate, "InstanceGroup::SetRate");
  at(s::kSetTime, a::kInstanceGroupSetTime, "InstanceGroup::SetTime");
  at(s::kSetLoopCount, a::kInstanceGroupSetLoopCount, "InstanceGroup::SetLoopCount");
  at(s::kEvaluate, kInstanceGroupEvaluateAddress, "InstanceGroup::Evaluate");
  at(s::kEvaluateBones, kInstanceGroupEvaluateBonesAddress, "InstanceGroup::EvaluateBones");
  at(s::kIsPlaying, a::kInstanceGroupIsPlaying, "InstanceGroup::IsPlaying");
  at(s::kHasWrapped, a::kInstanceGroupHasWrapped, "InstanceGroup::HasWrapped");
  at(s::kWillWrap, a::kInstanceGroupWillWrap, "InstanceGroup::WillWrap");
  at(s::kIsOutOfRange, a::kInstanceGroupIsOutOfRange, "InstanceGroup::IsOutOfRange");
  at(s::kGetTime, a::kInstanceGroupAnswerFloat, "InstanceGroup::GetTime");
  at(s::kGetLength, a::kInstanceGroupGetLength, "InstanceGroup::GetLength");
  at(s::kGetDuration, a::kInstanceGroupGetDuration, "InstanceGroup::GetDuration");
  at(s::kMaySkipDraw, a::kInstanceGroupAnswerNo, "InstanceGroup::MaySkipDraw");
  at(s::kGetClip, a::kInstanceGroupGetClip, "InstanceGroup::GetClip");
  at(s::kGetClipId, a::kInstanceGroupGetClipId, "InstanceGroup::GetClipId");
  at(s::kGetRate, a::kInstanceGroupGetRate, "InstanceGroup::GetRate");
  at(s::kGetFrameAdvance, a::kInstanceGroupGetFrameAdvance, "InstanceGroup::GetFrameAdvance");
  at(s::kSetCompletionCallback, a::kInstanceGroupSetCompletionCallback, "InstanceGroup::SetCompletionCallback");
  at(s::kApplyStaticPose, a::kInstanceGroupApplyStaticPose, "InstanceGroup::ApplyStaticPose");
  at(s::kGetListener, a::kInstanceGroupGetListener, "InstanceGroup::GetListener");
  at(s::kAttachListener, a::kInstanceGroupAttachListener, "InstanceGroup::AttachListener");
  at(s::kUpdateListenerPosition, a::kInstanceGroupUpdateListenerPosition, "InstanceGroup::UpdateListenerPosition");
  at(s::kRemoveLayer, a::kInstanceGroupRemoveLayer, "InstanceGroup::RemoveLayer");
  return e;
}

const GuestClassTable<instance_group_slot::kCount> kGroupClass("InstanceGroup class", GroupEntries());

}  // namespace

u32 InstanceGroupClassTable() { return kGroupClass.address(); }
be<u32>& ScratchHolderCount() { return g_holders.get(); }

// Zeroes the whole group first, so renderInstance has to be set after this call. If the pool
// cannot be allocated the group is still returned with its class table in place, but both lists
// stay empty and Play answers 0 for it.
u32 InstanceGroup::Construct(u32 group) {
  std::memset(&At(group), 0, sizeof(InstanceGroup));
  InstanceGroup& g = At(group);
  g.classTable = InstanceGroupClassTable();
  g.posePending = 1;
  const u32 pool = AllocateMemory(kLayerPoolSize);
  if (pool == 0) {
    return group;
  }
  // The count takes the first 4 bytes of the block, so layerPool points 4 bytes into the
  // allocation and Destruct has to subtract them again to free it.
  Store<u32>(pool, kLayerPoolCount);
  const u32 first = pool + 4;
  for (u32 i = 0; i < kLayerPoolCount; ++i) {
    const u32 record = first + i * sizeof(AnimationPlayback);
    AnimationPlayback::Reset(record);
    // Linked after Reset, so the link stands whatever Reset leaves in the field. Record 0 leads to
    // the record 80 bytes on, and record 7 ends the list with 0.
    L(record).next = i + 1 < kLayerPoolCount ? record + sizeof(AnimationPlayback) : 0u;
  }
  g.layerPool = first;
  g.freeLayers = first;
  return group;
}

// Gives back the scratch claim, the pool and the auxiliary buffers, and zeroes each word as it
// goes, so a second call finds nothing left to free. The group's own memory is left to
// DeletingDestruct.
void InstanceGroup::Destruct(u32 group) {
  InstanceGroup& g = At(group);
  g.classTable = InstanceGroupClassTable();
  if (g.scratchClaim != 0u) {
    g.scratchClaim = 0;
    const u32 holders = ScratchHolderCount();
    // Held at 0 instead of wrapping round to 0xFFFFFFFF, which would keep the block from being
    // freed.
    ScratchHolderCount() = holders != 0 ? holders - 1 : 0u;
    // With two claiming groups, the first to go lowers the count to 1 and leaves the block to the
    // other. Pointer and size are cleared together, so the next ClaimScratch sees an empty arena
    // and allocates afresh.
    if (ScratchHolderCount() == 0u && ArenaBlockPointer().get() != 0u) {
      crt::free(ArenaBlockPointer().get());
      ArenaBlockPointer().get() = 0;
      ArenaBlockSize().get() = 0;
    }
  }
  if (const u32 first = g.layerPool; first != 0) {
    // Covers the whole pool by address, from record 7 down to record 0, so playing and idle
    // records are reset alike before their block is freed.
    for (u32 i = kLayerPoolCount; i-- > 0;) {
      AnimationPlayback::Reset(first + i * sizeof(AnimationPlayback));
    }
    FreeMemoryArray(first - 4);
  }
  g.layerPool = 0;
  g.freeLayers = 0;
  g.activeLayers = 0;
  for (auto& buffer : g.auxiliary) {
    if (buffer != 0u) {
      FreeMemory(buffer);
      buffer = 0;
    }
  }
}

u32 InstanceGroup::DeletingDestruct(u32 group, u32 flags) {
  Destruct(group);
  if ((flags & 1) != 0) {
    FreeMemory(group);
  }
  return group;
}

// Looks for the clip and for a free record before it changes anything, so a call refused there
// leaves the playing layers as they were. The free record is checked ahead of the stop: with all
// eight layers playing, even a blend time of zero answers 0. On success the new layer heads the
// active list and the answer is 1.
u32 InstanceGroup::Play(u32 group, u32 clip_id, f32 rate, f32 blend_time, u32 loop_count, f32 start_offset) {
  const u32 definition = Definition(group);
  const u32 clip = definition != 0 ? pose_fields::FindClip(definition, clip_id) : 0u;
  if (clip == 0 || At(group).freeLayers == 0u) {
    return 0;
  }
  const f32 zero = K0();
  const f32 full = K1();
  if (blend_time == zero) {
    // Goes through the class table, so a group with another table gets its own StopAll. For the
    // same reason the free list is read again below and not remembered from the check above.
    GuestVirtualCall<void>(group, instance_group_slot::kStopAll);
  } else {
    for (u32 layer = At(group).activeLayers; layer != 0; layer = Next(layer)) {
      AnimationPlayback& p = L(layer);
      // Each old layer gives up its present weight over the blend time. With weight 1, a blend
      // time of 0.5 and a step of 0.25 the rate is 1 * 2 * 0.25 = 0.5 per update; a layer already
      // down to 0.5 gets 0.25, so both reach zero together.
      p.fadeInRate = zero;
      const f32 share = full / blend_time;
      const f32 per_second = p.weight * share;
      p.fadeOutRate = per_second * Dt();
    }
  }
  InstanceGroup& g = At(group);
  const u32 r = g.freeLayers;
  if (r == 0) {
    return 0;  // a StopAll that reached other code emptied nothing back
  }
  AnimationPlayback& p = L(r);
  p.trackId = clip_id;
  p.trackResource = clip;
  p.length = static_cast<f32>(GuestVirtualCall<s32>(clip, kClipLengthSlot));
  p.speed = rate;
  // Backward play starts from the last frame. A clip of length 30 with an offset of 4 starts at 30
  // - 1 - 4 = 25, while forward play starts at 4. Both clocks take this value, so HasWrapped does
  // not report a layer that has yet to move.
  const f32 start = rate < zero ? (p.length - full) - start_offset : start_offset;
  p.word0C = start;
  p.previousTime = start;
  p.time = start;
  // A fade-in needs something to fade over: when no layer is active, the new one starts at full
  // weight even if a blend time is given. Layers that StopAll kept do not change this for a blend
  // time of zero, which also starts full.
  if (blend_time != zero && g.activeLayers != 0u) {
    p.weight = zero;
    p.fadeInRate = Dt() / blend_time;
  } else {
    p.weight = full;
  }
  p.loops = loop_count;
  // The same field links both lists, so the free successor has to be read before the field is
  // pointed at the active head; otherwise the rest of the free list would be lost.
  const u32 next_free = p.next;
  p.next = g.activeLayers;
  g.activeLayers = r;
  g.freeLayers = next_free;
  return 1;
}

void InstanceGroup::StopAll(u32 group) {
  u32 layer = At(group).activeLayers;
  for (u32 walked = 0; layer != 0 && walked < kMaxLayerEntries; ++walked) {
    // Read before the removal, because RemoveLayer relinks the record into the free list and the
    // walk would go on through idle records.
    const u32 next = Next(layer);
    if ((L(layer).flags & kLayerKeepFlag) == 0u) {
      RemoveLayer(group, layer);
    }
    layer = next;
  }
}

// The lists are singly linked, so a record that is not the head needs its predecessor, found by
// walking from the head. The removed record goes to the front of the free list and is the next one
// Play takes.
void InstanceGroup::RemoveLayer(u32 group, u32 layer) {
  InstanceGroup& g = At(group);
  if (layer == 0) {
    return;
  }
  if (g.activeLayers == layer) {
    g.activeLayers = Next(layer);
  } else {
    u32 before = g.activeLayers;
    // Ends at the predecessor, at the end of the list, or when the step limit turns the position
    // into 0, so a ring that does not hold the layer cannot trap it.
    for (u32 walked = 0; before != 0 && Next(before) != layer; ++walked) {
      before = walked < kMaxLayerEntries ? Next(before) : 0u;
    }
    // A record that is not playing stays where it is, so that it never
    // reaches the free list twice.
    if (before == 0) {
      return;
    }
    L(before).next = Next(layer);
  }
  // Its neighbours no longer lead to the record, so its contents can go. The free link is written
  // last, after Reset has had its way with the field.
  AnimationPlayback::Reset(layer);
  L(layer).next = g.freeLayers;
  g.freeLayers = layer;
}

// For each layer the clock moves first, then the fade, and the weight is tested after both. A
// layer whose fade ends here is therefore removed in the same update and makes no listener call.
void InstanceGroup::Update(u32 group) {
  u32 layer = At(group).activeLayers;
  const f32 zero = K0();
  for (u32 walked = 0; layer != 0 && walked < kMaxLayerEntries; ++walked) {
    const u32 next = Next(layer);
    AnimationPlayback::AdvanceTime(layer);
    AnimationPlayback::StepFade(layer);
    AnimationPlayback& p = L(layer);
    if (p.weight != zero) {
      if (const u32 listener = At(group).listener; listener != 0) {
        // Passes the clock last reported along with the present one, so the listener can tell
        // which stretch was played. At 7.5 frames per update the first call gets 0 and 7.5, and
        // the next one starts from 7.5. The reported clock is moved on after the call for that
        // reason.
        GuestVirtualCall<void>(listener, kListenerSlot, u32{p.trackId}, f32{p.appliedTime}, f32{p.time}, f32{p.length});
        p.appliedTime = f32{p.time};
      }
    } else {
      RemoveLayer(group, layer);
    }
    layer = next;
  }
  // Stands outside the loop, so updating a group with no layers marks the pose as pending too.
  At(group).posePending = 1;
}

// Like the other setters, reaches every active layer, those fading out included, but no idle
// record; a later Play brings its own rate.
void InstanceGroup::SetRate(u32 group, f32 rate) {
  for (u32 layer = At(group).activeLayers; layer != 0; layer = Next(layer)) {
    L(layer).speed = rate;
  }
}

// Both clocks are written so that the jump does not look like a wrap. Moving a forward layer from
// 25 to 5 with the old previousTime left in place would make HasWrapped answer 1.
void InstanceGroup::SetTime(u32 group, f32 time) {
  for (u32 layer = At(group).activeLayers; layer != 0; layer = Next(layer)) {
    L(layer).time = time;
    L(layer).previousTime = time;
  }
}

void InstanceGroup::SetLoopCount(u32 group, u32 count) {
  for (u32 layer = At(group).activeLayers; layer != 0; layer = Next(layer)) {
    L(layer).loops = count;
  }
}

void InstanceGroup::SetCompletionCallback(u32 group, u32 function, u32 a, u32 b, u32 c) {
  for (u32 layer = At(group).activeLayers; layer != 0; layer = Next(layer)) {
    AnimationPlayback::SetCallback(layer, function, a, b, c);
  }
}

// The single-layer queries answer for the head of the list, the newest layer still active, even
// while older ones are fading out. An empty group gets a fixed answer instead: 0 here,
// kPlaybackNoTrack for the identifier and K0 for the floats.
u32 InstanceGroup::GetClip(u32 group) {
  const u32 first = At(group).activeLayers;
  return first != 0 ? u32{L(first).trackResource} : 0u;
}

u32 InstanceGroup::GetClipId(u32 group) {
  const u32 first = At(group).activeLayers;
  return first != 0 ? u32{L(first).trackId} : kPlaybackNoTrack;
}

f32 InstanceGroup::GetRate(u32 group) {
  const u32 first = At(group).activeLayers;
  return first != 0 ? f32{L(first).speed} : K0();
}

f32 InstanceGroup::GetTime(u32 group) {
  const u32 first = At(group).activeLayers;
  return first != 0 ? f32{L(first).time} : K0();
}

f32 InstanceGroup::GetLength(u32 group) {
  const u32 first = At(group).activeLayers;
  return first != 0 ? f32{L(first).length} : K0();
}

f32 InstanceGroup::GetDuration(u32 group) {
  const u32 first = At(group).activeLayers;
  return first != 0 ? f32{L(first).length} : K0();
}

// WillWrap forms the same product for forward layers, so a change to how far a step carries the
// clock concerns both.
f32 InstanceGroup::GetFrameAdvance(u32 group) {
  const f32 rate = GetRate(group);
  const f32 step = rate * Dt();
  return kPlaybackTimeScale * step;
}

// One layer without the ended flag is enough. A clip that has run out can stay in the active list,
// so a list that is not empty does not by itself mean playing.
u32 InstanceGroup::IsPlaying(u32 group) {
  for (u32 layer = At(group).activeLayers; layer != 0; layer = Next(layer)) {
    if ((L(layer).flags & kPlaybackEndedFlag) == 0u) {
      return 1;
    }
  }
  return 0;
}

// A wrap shows as a clock that moved against its rate: at rate 1, going from 28 to 5.5 answers 1.
// A rate of zero matches neither side, so a held layer does not count.
u32 InstanceGroup::HasWrapped(u32 group) {
  const f32 zero = K0();
  for (u32 layer = At(group).activeLayers; layer != 0; layer = Next(layer)) {
    const AnimationPlayback& p = L(layer);
    if ((p.speed > zero && p.time < p.previousTime) || (p.speed < zero && p.time > p.previousTime)) {
      return 1;
    }
  }
  return 0;
}

// Both ends belong to the range: a clock resting exactly on the length is still inside.
u32 InstanceGroup::IsOutOfRange(u32 group) {
  const f32 zero = K0();
  for (u32 layer = At(group).activeLayers; layer != 0; layer = Next(layer)) {
    const AnimationPlayback& p = L(layer);
    if (p.time < zero || p.time > p.length) {
      return 1;
    }
  }
  return 0;
}

// Steps each forward layer one update ahead and asks whether the stepFraction part of that way
// already reaches the clip's end. Backward layers are judged by their last step instead, a
// previous clock below the present one. Without a game object the fraction is K0, which leaves x
// at the present clock.
u32 InstanceGroup::WillWrap(u32 group) {
  const f32 zero = K0();
  const u32 game = Load<u32>(kGameAppInstanceWord);
  const f32 g = game != 0 ? Load<f32>(game + offsetof(GameApp, stepFraction)) : zero;
  for (u32 layer = At(group).activeLayers; layer != 0; layer = Next(layer)) {
    const AnimationPlayback& l = L(layer);
    const f32 time = l.time;
    const f32 rate = l.speed;
    const f32 length = l.length;
    if (rate > zero) {
      const f32 step = Dt() * rate;
      const f32 scaled = step * kPlaybackTimeScale;
      const f32 ahead = time + scaled;
      // A length of zero makes the remainder NaN; the comparison below is then false and the layer
      // counts as not wrapping.
      const f32 p = static_cast<f32>(std::fmod(static_cast<f64>(ahead), static_cast<f64>(length)));
      // A remainder below the clock means the step passes the end. From time 25 in a length of 30,
      // 7.5 frames ahead leave p = 2.5 and a distance of 30 + 2.5 - 25 = 7.5. A fraction of 0.5
      // gives x = 28.75 and no wrap, 0.75 gives 30.625 and answers 1.
      if (time > p) {
        const f32 span = length + p;
        const f32 distance = span - time;
        const f32 share = distance * g;
        const f32 x = time + share;
        // Negated, so an x equal to the length counts as a wrap, and so does one that is not a
        // number.
        if (!(x < length)) {
          return 1;
        }
      }
    } else if (rate < zero) {
      if (l.previousTime < time) {
        return 1;
      }
    }
  }
  return 0;
}

u32 InstanceGroup::GetListener(u32 group) { return At(group).listener; }

// The bone is checked before anything is stored, so a refused call keeps the former listener and
// bone. Passing 0 as the listener with a known bone detaches the present one.
u32 InstanceGroup::AttachListener(u32 group, u32 listener, u32 bone_id) {
  const u32 definition = Definition(group);
  if (definition == 0 || pose_fields::FindBone(definition, bone_id) < 0) {
    return 0;
  }
  At(group).listener = listener;
  At(group).attachmentBone = bone_id;
  return 1;
}

void InstanceGroup::UpdateListenerPosition(u32 group) {
  const InstanceGroup& g = At(group);
  const u32 listener = g.listener;
  const u32 definition = Definition(group);
  if (listener == 0 || definition == 0) {
    return;
  }
  // Only the bone's identifier is kept, so its index is looked up again on each call and follows
  // the definition the instance has now.
  const s32 bone = pose_fields::FindBone(definition, g.attachmentBone);
  const u32 transforms = pose_fields::BoneTransforms(g.renderInstance);
  if (bone < 0 || transforms == 0) {
    return;
  }
  // Matrices are 64 bytes each and the position is the fourth row, at +48; bone 2 is read from 2 *
  // 64 + 48 = 176 bytes on. The cast relies on the check for a negative index above.
  const u32 row = transforms + static_cast<u32>(bone) * 64 + 48;
  for (u32 k = 0; k < 4; ++k) {
    Store<u32>(listener + kListenerPositionOffset + 4 * k, Load<u32>(row + 4 * k));
  }
  const f32 zero = K0();
  // Clears three components only; the fourth word of this vector keeps its value, while all four
  // words of the position are copied.
  for (u32 k = 0; k < 3; ++k) {
    Store<f32>(listener + kListenerSecondOffset + 4 * k, zero);
  }
}

// Keeps the largest amount the group has asked for and grows the shared block when it is too small
// for the present request. A claim above the cap is refused before the group, the count or the
// block changes.
bool InstanceGroup::ClaimScratch(u32 group, u64 n) {
  const u64 need = n + 16;
  if (need > kScratchClaimCap || need > 0xFFFFFFFFull) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Animation scratch claim of {} bytes refused", need);
    return false;
  }
  InstanceGroup& g = At(group);
  const u32 want = static_cast<u32>(need);
  if (g.scratchClaim < want) {
    // Counted on the first claim only, because Destruct lowers the count once per group. Raising a
    // claim from 100 to 200 bytes leaves the count as it is.
    if (g.scratchClaim == 0u) {
      ScratchHolderCount() = ScratchHolderCount() + 1;
    }
    g.scratchClaim = want;
  }
  // A failed allocation is tried again by the next claim.
  if (ArenaBlockPointer().get() == 0u || ArenaBlockSize().get() < want) {
    // The old block is freed before the new one is requested, so its contents are not carried over
    // and addresses into it go stale for every group. The arena pointer has to be read again after
    // a claim.
    if (const u32 old = ArenaBlockPointer().get(); old != 0) {
      crt::free(old);
    }
    const u32 block = crt::malloc(want);
    ArenaBlockPointer().get() = block;
    ArenaBlockSize().get() = block != 0 ? want : 0u;
  }
  return ArenaBlockPointer().get() != 0u;
}

// Writes all 140 bytes, so the record may hold anything beforehand, and hands back the address it
// was given.
u32 HashTaggedBuffer::Reset(u32 record) {
  HashTaggedBuffer& b = *Translate<HashTaggedBuffer>(record);
  b.word0 = 0;
  b.word4 = 0;
  b.nameId = kHashTaggedBufferId;
  std::memset(b.buffer, 0, sizeof(b.buffer));
  return record;
}
