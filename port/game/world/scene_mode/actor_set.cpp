/*
 * Manages a fixed set of guest models, one per slot, and the clips their controllers play. Rebuild
 * stores the scene, and Build then fills the slots from that scene's model library and picks which
 * are visible. Playback requests go from slot to model to the model's controller, and an empty
 * link on that path turns the request into a no-op or a default answer. Models and controllers are
 * guest addresses reached through guest virtual calls, with 0 meaning absent.
 */
#include "port/game/world/scene_mode/actor_set.h"

#include <array>

#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/blend/animation_playback.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"

namespace sm = scene_mode;

namespace {

constexpr u32 kPositionTargetOffset = 12;  // the float of the layer pool's first record

// The clip names: texts of the image, placed by the port.
const GuestGlobal<std::array<char, 8>> g_pose_clip_name("PoseClipName", {'P', 'o', 's', 'e', 'd', 0, 0, 0});
// The text fills eight bytes by itself, so the array needs the longer size to keep a terminating
// zero.
const GuestGlobal<std::array<char, 12>> g_lead_pose_clip_name("LeadPoseClipName",
                                                              {'L', 'e', 'a', 'd', 'P', 'o', 's', 'e', 0, 0, 0, 0});
const GuestGlobal<be<f32>> g_shared_clip_speed("SharedClipSpeed", be<f32>(1.0f));
const GuestGlobal<std::array<char, 8>> g_actor_instance_name("ActorInstanceName", {'A', 'c', 't', 'o', 'r', 0, 0, 0});
// The cast faces the image's orientation; the port's is the identity turn.
const GuestGlobal<GuestVector4> g_actor_orientation("ActorOrientation", GuestVector4{0.0f, 0.0f, 0.0f, 1.0f});

// The mode marks a model it hid; the model keeps the bit until shown again
// by its own code.
constexpr u32 kHiddenByMode = model_flag::kSnapPending;

// Slots whose shown state follows the scene's second-layer copy.
constexpr u32 kSecondLayerShown[] = {10, 11, 12};
constexpr u32 kSecondLayerHidden = 13;
// Slot 14 is hidden only in this case and slot 13 only in the other; in the opposite case each
// keeps the state it was instantiated with.
constexpr u32 kFirstLayerHidden[] = {10, 11, 12, 14};
constexpr u32 kAlwaysHidden[] = {18, 19, 20};
constexpr u32 kAlwaysShown[] = {21, 22, 23};

// Guards the InstanceGroup views below: a controller of another type must not be read with that
// layout. The controller must be nonzero, since its virtual table is called.
bool KeepsTracks(u32 controller) {
  return GuestVirtualCall<u32>(controller, instance_group_slot::kTypeHash) == kInstanceGroupTypeHash;
}

}  // namespace

// Returns a reference, so a write through it changes the speed of later PlayPose calls.
// ReleasePose passes kOne and is unaffected.
be<f32>& scene_mode::SharedClipSpeed() { return g_shared_clip_speed.get(); }
u32 scene_mode::PoseClipName() { return g_pose_clip_name.address(); }
u32 scene_mode::LeadPoseClipName() { return g_lead_pose_clip_name.address(); }
u32 scene_mode::PoseClipId() { return HashNameLookup2(PoseClipName(), kPoseClipNameLength, kClipNameSeed); }
u32 scene_mode::LeadPoseClipId() { return HashNameLookup2(LeadPoseClipName(), kLeadPoseClipNameLength, kClipNameSeed); }

// An out-of-range slot, an empty slot and a model without a component all give 0, so callers need
// just one test.
u32 ActorSet::Controller(u32 slot) const {
  const u32 model = slot < kActorSlotCount ? u32{slots[slot]} : 0u;
  return model != 0 ? u32{ModelObject::At(model).component} : 0u;
}

void ActorSet::PlayClip(u32 slot, u32 clip, f32 speed, u32 loops) const {
  if (const u32 c = Controller(slot); c != 0) {
    GuestVirtualCall<u32>(c, instance_group_slot::kPlay, clip, speed, sm::kZero, loops, sm::kZero);
  }
}

// Gives kNoTrackClipId both for a controller of another type and for an empty track list.
// Otherwise the answer is the head of the list; later tracks are not examined.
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
  // Only the low byte of the guest result carries the answer, so the upper bits are masked off
  // before the test.
  return c != 0 && (GuestVirtualCall<u32>(c, instance_group_slot::kIsPlaying) & 0xFF) != 0;
}

bool ActorSet::IsReferenceSlotAtBase(u32 cast) {
  const u32 c = At(cast).Controller(actor_slot::kReference);
  // A missing controller counts as being at base, so an absent model does not read as still busy
  // with another clip.
  return c == 0 || FirstTrackClip(c) == sm::kBaseClipId;
}

void ActorSet::StepModels() const {
  for (const be<u32>& slot : slots) {
    const u32 model = slot;
    // Hidden models are skipped and their animation stands still, unlike in AdvanceAll, which
    // ignores the shown flag.
    if (model != 0 && (ModelObject::At(model).flags & model_flag::kShown) != 0) {
      GuestVirtualCall<void>(model, model_slot::kStepAnimation);
    }
  }
}

// Starts a clip once at speed zero, then places its tracks at a fraction of the previously
// measured length. With a length of 40 and a fraction of 0.25, the tracks are set to 10. The
// fraction is not clamped.
void ActorSet::PlayClipAtFraction(u32 clip, u32 slot, f32 fraction) const {
  const u32 c = Controller(slot);
  if (c == 0) {
    return;
  }
  // The length of what the controller played until now.
  const f32 length = GuestVirtualCall<f32>(c, instance_group_slot::kGetLength);
  // Must come after the length query, because this request changes what the controller is playing.
  GuestVirtualCall<u32>(c, instance_group_slot::kPlay, clip, sm::kZero, sm::kZero, sm::kPlayOnce, sm::kZero);
  const f32 position = length * fraction;
  if (!KeepsTracks(c)) {
    return;
  }
  const InstanceGroup& group = InstanceGroup::At(c);
  u32 walked = 0;
  // The walk ends at kMaxLayerEntries even if the list links back on itself.
  for (u32 track = group.activeLayers; track != 0 && walked < kMaxLayerEntries; ++walked) {
    if (const u32 target = group.layerPool; target != 0) {
      Store<f32>(target + kPositionTargetOffset, position);
    }
    AnimationPlayback& t = AnimationPlayback::At(track);
    // Both times get the same value, so no interval lies between the previous and the current
    // position.
    t.previousTime = position;
    t.time = position;
    track = t.next;
  }
}

f32 ActorSet::GetSlot0Progress() const {
  const u32 c = Controller(actor_slot::kLeadPose);
  if (c == 0) {
    return sm::kZero;
  }
  const f32 time = GuestVirtualCall<f32>(c, instance_group_slot::kGetTime);
  const f32 length = GuestVirtualCall<f32>(c, instance_group_slot::kGetLength);
  // A time of 3 in a length of 4 gives 0.75, and 5 in 4 is cut to the upper bound. A zero length
  // needs no test of its own: a positive time gives infinity, which is cut as well, and 0 / 0
  // gives a NaN.
  f32 r = time / length;
  if (r > sm::kOne) {
    r = sm::kOne;
  }
  return r > sm::kZero ? r : sm::kZero;  // a NaN gives the lower bound
}

void ActorSet::PlayPose(u32 cast) {
  ActorSet& s = At(cast);
  // Set even when no slot has a controller to receive a clip.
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
      s.PlayClip(slot, sm::kAltClipId, sm::kOne, sm::kPlayOnce);
    } else {
      s.PlayClip(slot, sm::PoseClipId(), sm::SharedClipSpeed(), sm::kPlayOnce);
    }
  }
}

// Sends the same pose clip to the lead and alternate slots too, where PlayPose gives those two
// their own. It clears resetPending but leaves poseApplied as it was.
void ActorSet::ReleasePose(u32 cast) {
  ActorSet& s = At(cast);
  s.resetPending = 0;
  for (u32 slot : kPoseBroadcastOrder) {
    if (s.Controller(slot) != 0) {
      s.PlayClip(slot, sm::PoseClipId(), sm::kOne, sm::kPlayOnce);
    }
  }
}

u32 scene_mode::ActorInstanceName() { return g_actor_instance_name.address(); }
u32 scene_mode::ActorOrientation() { return g_actor_orientation.address(); }

// The model must be nonzero; SetSlotShown checks that before calling. The flags change first, and
// the parts are hidden only if the model has instances.
void ActorSet::HideModel(u32 model) {
  ModelObject& m = ModelObject::At(model);
  m.flags = (m.flags & ~model_flag::kShown) | kHiddenByMode;
  if (m.firstInstance != 0u) {
    ModelObject::HideParts(model);
  }
}

// Reads the scene from the cast, so that field must be set beforehand. Slot values are overwritten
// without destroying the models they held; DestroyAll does that separately.
void ActorSet::Build(u32 cast, const GuestVector4* position) {
  ActorSet& s = At(cast);
  s.leadFlag = 0;
  s.leadState = 0;
  const u32 container = s.scene != 0u ? u32{Scene::At(s.scene).modelLibrary} : 0u;
  for (u32 i = 0; i < kActorSlotCount; ++i) {
    // A zero result is stored too, leaving the slot empty for the rest of the code to skip.
    const u32 model = InstantiateByName(container, kActorNameIds[i], sm::ActorInstanceName());
    s.slots[i] = model;
    if (model != 0) {
      ModelObject::SetTransform(&ModelObject::At(model), position, Translate<GuestVector4>(sm::ActorOrientation()), 1);
    }
  }
  s.castState = 0;
  // Visibility is settled after the loop because SetSlotShown looks up the models in the slots
  // just filled. Without a scene the first-layer choice applies.
  const bool second_layer = s.scene != 0u && Scene::At(s.scene).twoPlayer != 0;
  if (second_layer) {
    for (u32 slot : kSecondLayerShown) {
      SetSlotShown(cast, slot, 1);
    }
    SetSlotShown(cast, kSecondLayerHidden, 0);
  } else {
    for (u32 slot : kFirstLayerHidden) {
      SetSlotShown(cast, slot, 0);
    }
  }
  for (u32 slot : kAlwaysHidden) {
    SetSlotShown(cast, slot, 0);
  }
  for (u32 slot : kAlwaysShown) {
    SetSlotShown(cast, slot, 1);
  }
}

void ActorSet::Rebuild(u32 cast, u32 scene, const GuestVector4* position) {
  ActorSet& s = At(cast);
  // Has to precede Build, which takes the model library and the layer choice from this field.
  s.scene = scene;
  s.introPending = 0;
  s.resetPending = 0;
  s.poseApplied = 0;
  s.gaugesShown = 0;
  Build(cast, position);
}

void ActorSet::AdvanceAll(u32 cast) {
  for (const be<u32>& slot : At(cast).slots) {
    if (const u32 model = slot; model != 0) {
      GuestVirtualCall<void>(model, model_slot::kAdvance, 0u, 0u);
    }
  }
}

void ActorSet::DestroyAll(u32 cast) {
  for (be<u32>& slot : At(cast).slots) {
    if (const u32 model = slot; model != 0) {
      GuestVirtualCall<u32>(model, model_slot::kDestroy, 1u);
      // Clearing the slot keeps later calls from reaching the destroyed model and makes a second
      // DestroyAll harmless.
      slot = 0;
    }
  }
}

void ActorSet::SetSlotShown(u32 cast, u32 slot, u32 shown) {
  const u32 model = slot < kActorSlotCount ? u32{At(cast).slots[slot]} : 0u;
  if (model == 0) {
    return;
  }
  // Only the low byte counts: 1 shows the model, while 0x100 hides it.
  if ((shown & 0xFF) != 0) {
    ModelObject::UpdateAndShow(model);
  } else {
    HideModel(model);
  }
}

void ActorSet::DrawSlot(u32 cast, u32 slot) {
  // The shown flag is not tested here, so the caller decides whether a hidden model is drawn.
  if (const u32 model = slot < kActorSlotCount ? u32{At(cast).slots[slot]} : 0u; model != 0) {
    DrawNodeChildren(model);
  }
}

u32 ActorSet::GetSlotClipId(u32 cast, u32 slot) {
  const u32 c = At(cast).Controller(slot);
  // Zero means no controller, which differs from the kNoTrackClipId given for a controller without
  // a track.
  return c != 0 ? FirstTrackClip(c) : 0u;
}

void ActorSet::PlayClipOnSlot(u32 cast, u32 clip, u32 loops, u32 slot, f32 speed) {
  At(cast).PlayClip(slot, clip, speed, loops);
}

f32 ActorSet::GetSlot2ClipTime(u32 cast) {
  const u32 c = At(cast).Controller(actor_slot::kReference);
  // The time is returned as the controller reports it, not scaled by length as in
  // GetSlot0Progress.
  return c != 0 ? GuestVirtualCall<f32>(c, instance_group_slot::kGetTime) : sm::kZero;
}
