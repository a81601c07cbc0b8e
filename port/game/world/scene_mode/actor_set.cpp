#include "port/game/world/scene_mode/actor_set.h"

#include <array>

#include "port/game/core/util/name_hash.h"
#include "port/game/world/blend/animation_playback.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/game_objects/model_object.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"

namespace sm = scene_mode;

namespace {

constexpr u32 kPositionTargetOffset = 12;  // the float of the layer pool's first record

// The clip names: texts of the image, placed by the port.
const GuestGlobal<std::array<char, 8>> g_pose_clip_name("PoseClipName", {'P', 'o', 's', 'e', 'd', 0, 0, 0});
const GuestGlobal<std::array<char, 12>> g_lead_pose_clip_name("LeadPoseClipName",
                                                              {'L', 'e', 'a', 'd', 'P', 'o', 's', 'e', 0, 0, 0, 0});
const GuestGlobal<be<f32>> g_shared_clip_speed("SharedClipSpeed", be<f32>(1.0f));

bool KeepsTracks(u32 controller) {
  return GuestVirtualCall<u32>(controller, instance_group_slot::kTypeHash) == kInstanceGroupTypeHash;
}

}  // namespace

be<f32>& scene_mode::SharedClipSpeed() { return g_shared_clip_speed.get(); }
u32 scene_mode::PoseClipName() { return g_pose_clip_name.address(); }
u32 scene_mode::LeadPoseClipName() { return g_lead_pose_clip_name.address(); }
u32 scene_mode::PoseClipId() { return HashNameLookup2(PoseClipName(), kPoseClipNameLength, kClipNameSeed); }
u32 scene_mode::LeadPoseClipId() { return HashNameLookup2(LeadPoseClipName(), kLeadPoseClipNameLength, kClipNameSeed); }

u32 ActorSet::Controller(u32 slot) const {
  const u32 model = slot < kActorSlotCount ? u32{slots[slot]} : 0u;
  return model != 0 ? u32{ModelObject::At(model).component} : 0u;
}

void ActorSet::PlayClip(u32 slot, u32 clip, f32 speed, u32 loops) const {
  if (const u32 c = Controller(slot); c != 0) {
    GuestVirtualCall<u32>(c, instance_group_slot::kPlay, clip, speed, sm::kPoolFloatA, loops, sm::kPoolFloatA);
  }
}

u32 ActorSet::FirstTrackClip(u32 controller) {
  // Only an animation player keeps a track list at its +28.
  if (!KeepsTracks(controller)) {
    return sm::kNoTrackClipId;
  }
  const u32 track = InstanceGroup::At(controller).activeLayers;
  return track != 0 ? u32{AnimationPlayback::At(track).trackId} : sm::kNoTrackClipId;
}

bool ActorSet::IsSlotBusy(u32 slot) const {
  const u32 c = Controller(slot);
  return c != 0 && (GuestVirtualCall<u32>(c, instance_group_slot::kIsPlaying) & 0xFF) != 0;
}

bool ActorSet::IsReferenceSlotAtBase(u32 cast) {
  const u32 c = At(cast).Controller(actor_slot::kReference);
  return c == 0 || FirstTrackClip(c) == sm::kBaseClipId;
}

void ActorSet::StepModels() const {
  for (const be<u32>& slot : slots) {
    const u32 model = slot;
    if (model != 0 && (ModelObject::At(model).flags & model_flag::kShown) != 0) {
      GuestVirtualCall<void>(model, model_slot::kStepAnimation);
    }
  }
}

void ActorSet::PlayClipAtFraction(u32 clip, u32 slot, f32 fraction) const {
  const u32 c = Controller(slot);
  if (c == 0) {
    return;
  }
  // The length of what the controller played until now.
  const f32 length = GuestVirtualCall<f32>(c, instance_group_slot::kGetLength);
  GuestVirtualCall<u32>(c, instance_group_slot::kPlay, clip, sm::kPoolFloatA, sm::kPoolFloatA, sm::kPlayOnce,
                        sm::kPoolFloatA);
  const f32 position = length * fraction;
  if (!KeepsTracks(c)) {
    return;
  }
  const InstanceGroup& group = InstanceGroup::At(c);
  u32 walked = 0;
  for (u32 track = group.activeLayers; track != 0 && walked < kMaxLayerEntries; ++walked) {
    if (const u32 target = group.layerPool; target != 0) {
      Store<f32>(target + kPositionTargetOffset, position);
    }
    AnimationPlayback& t = AnimationPlayback::At(track);
    t.previousTime = position;
    t.time = position;
    track = t.next;
  }
}

f32 ActorSet::GetSlot0Progress() const {
  const u32 c = Controller(actor_slot::kLeadPose);
  if (c == 0) {
    return sm::kPoolFloatA;
  }
  const f32 time = GuestVirtualCall<f32>(c, instance_group_slot::kGetTime);
  const f32 length = GuestVirtualCall<f32>(c, instance_group_slot::kGetLength);
  f32 r = time / length;
  if (r > sm::kPoolFloatB) {
    r = sm::kPoolFloatB;
  }
  return r > sm::kPoolFloatA ? r : sm::kPoolFloatA;  // a NaN gives the lower bound
}

void ActorSet::PlayPose(u32 cast) {
  ActorSet& s = At(cast);
  s.poseApplied = 1;
  for (u32 slot : kPoseBroadcastOrder) {
    const u32 c = s.Controller(slot);
    if (c == 0) {
      continue;
    }
    // The name is hashed only for a slot that gets the request.
    if (slot == actor_slot::kLeadPose) {
      s.PlayClip(slot, sm::LeadPoseClipId(), sm::SharedClipSpeed(), sm::kPlayOnce);
    } else if (slot == actor_slot::kAlternate) {
      s.PlayClip(slot, sm::kAltClipId, sm::kPoolFloatB, sm::kPlayOnce);
    } else {
      s.PlayClip(slot, sm::PoseClipId(), sm::SharedClipSpeed(), sm::kPlayOnce);
    }
  }
}

void ActorSet::ReleasePose(u32 cast) {
  ActorSet& s = At(cast);
  s.resetPending = 0;
  for (u32 slot : kPoseBroadcastOrder) {
    if (s.Controller(slot) != 0) {
      s.PlayClip(slot, sm::PoseClipId(), sm::kPoolFloatB, sm::kPlayOnce);
    }
  }
}
