// The model object's animator: its creation, the forwarders to its class
// table and the typed operations on a track animator's entries.

#include "kit/core/guest_call_inline.h"
#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/objects/game_object.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

// Reads the model's component field. A value of 0 means there is no animator, so callers test the
// result before they dispatch through it.
u32 AnimatorOf(u32 model) { return ModelObject::At(model).component; }

// Asks the object itself through its class table, so the animator must not be 0 here.
u32 AnimatorType(u32 animator) { return GuestVirtualCall<u32>(animator, animator_slot::kTypeHash); }

// The animator when it is a track animator, else 0.
u32 TrackAnimatorOf(u32 model) {
  // The null test has to come first, because the type query already calls through the animator.
  const u32 animator = AnimatorOf(model);
  return animator != 0 && AnimatorType(animator) == kTrackAnimatorType ? animator : 0u;
}

// Calls `visit` with each entry of a track animator's list; a list that
// loops ends at the cap.
template <typename Visit>
void ForEachTrackEntry(u32 animator, Visit visit) {
  // The count goes up before it is compared, so kMaxLayerEntries entries are visited and the next
  // one ends the walk before its visit.
  u32 walked = 0;
  // The link is read from the entry after its visit, so a visitor must leave the word at
  // kLayerEntryNext intact.
  for (u32 entry = InstanceGroup::At(animator).activeLayers; entry != 0; entry = Load<u32>(entry + kLayerEntryNext)) {
    if (!GuestCheck(++walked <= kMaxLayerEntries)) {
      return;
    }
    visit(entry);
  }
}

// A float of the first entry, the pool's zero for another kind or no entry.
f32 FirstEntryFloat(u32 model, u32 offset) {
  // The type test guards the activeLayers read, which is meaningful for an InstanceGroup and not
  // for a plain animator.
  const u32 animator = TrackAnimatorOf(model);
  if (animator == 0) {
    return PoolZero();
  }
  const u32 first = InstanceGroup::At(animator).activeLayers;
  return first != 0 ? Load<f32>(first + offset) : PoolZero();
}

}  // namespace

// The model's firstInstance must be set before this call, because the new animator takes its copy
// of that address here and nowhere later in this function.
void ModelObject::CreateAnimator(u32 model, u32 type_hash) {
  // The hash picks the size to allocate. An unknown hash returns before the model is touched, so
  // its present component stays in place.
  u32 size = 0;
  if (type_hash == kTrackAnimatorType) {
    size = sizeof(InstanceGroup);
  } else if (type_hash == kPlainAnimatorType) {
    size = sizeof(NodeBindingComponent);
  } else {
    return;
  }
  ModelObject& m = At(model);
  const u32 animator = AllocateMemory(size);
  // Stored before the null test on purpose of order: after a failed allocation the component is 0,
  // which the functions below read as no animator.
  m.component = animator;
  if (animator == 0) {
    return;
  }
  // Construct comes before the instance is stored, so the stored address is the last write to that
  // field.
  if (type_hash == kTrackAnimatorType) {
    InstanceGroup::Construct(animator);
    InstanceGroup::At(animator).renderInstance = m.firstInstance;
  } else {
    NodeBindingComponent::Construct(animator);
    NodeBindingComponent::At(animator).instance = m.firstInstance;
  }
}
GUEST_FUNCTION(a::kModelObjectCreateAnimator, ModelObject::CreateAnimator);

// The animator's own answer is passed back unchanged, and 0 is returned without an animator. Any
// kind of animator is asked, since no type test is made here.
u32 ModelObject::PlayAnimation(u32 model, u32 clip_id, f32 rate, f32 blend_time, u32 loop_count, f32 start_offset) {
  const u32 animator = AnimatorOf(model);
  return animator != 0 ? GuestVirtualCall<u32>(animator, animator_slot::kPlay, clip_id, rate, blend_time, loop_count,
                                               start_offset)
                       : 0u;
}
GUEST_FUNCTION(a::kModelObjectPlayAnimation, ModelObject::PlayAnimation);

void ModelObject::ForwardAnimatorSlot20(u32 model) {
  if (const u32 animator = AnimatorOf(model); animator != 0) {
    GuestVirtualCall<void>(animator, animator_slot::kSlot20);
  }
}
GUEST_FUNCTION(a::kModelObjectForwardAnimatorSlot20, ModelObject::ForwardAnimatorSlot20);

u32 ModelObject::IsAnimationBusy(u32 model) {
  const u32 animator = AnimatorOf(model);
  return animator != 0 ? GuestVirtualCall<u32>(animator, animator_slot::kIsBusy) : 0u;
}
GUEST_FUNCTION(a::kModelObjectIsAnimationBusy, ModelObject::IsAnimationBusy);

u32 ModelObject::QueryAnimator48(u32 model) {
  const u32 animator = AnimatorOf(model);
  return animator != 0 ? GuestVirtualCall<u32>(animator, animator_slot::kQuery48) : 0u;
}
GUEST_FUNCTION(a::kModelObjectQueryAnimator48, ModelObject::QueryAnimator48);

u32 ModelObject::QueryAnimator52(u32 model) {
  const u32 animator = AnimatorOf(model);
  return animator != 0 ? GuestVirtualCall<u32>(animator, animator_slot::kQuery52) : 0u;
}
GUEST_FUNCTION(a::kModelObjectQueryAnimator52, ModelObject::QueryAnimator52);

// Asks whichever kind is attached, unlike GetTrackTime, which answers only for the two known type
// hashes.
f32 ModelObject::GetAnimationTime(u32 model) {
  const u32 animator = AnimatorOf(model);
  return animator != 0 ? GuestVirtualCall<f32>(animator, animator_slot::kGetTime) : PoolZero();
}
GUEST_FUNCTION(a::kModelObjectGetAnimationTime, ModelObject::GetAnimationTime);

f32 ModelObject::GetAnimationLength(u32 model) {
  const u32 animator = AnimatorOf(model);
  return animator != 0 ? GuestVirtualCall<f32>(animator, animator_slot::kGetLength) : PoolZero();
}
GUEST_FUNCTION(a::kModelObjectGetAnimationLength, ModelObject::GetAnimationLength);

// Two conditions gate the call: an animator must exist and kAnimatorRuns must be set in the
// model's flags. The call log entry is made before the test, so it appears even when nothing is
// forwarded.
void ModelObject::ForwardAnimatorSlot8(u32 model, u32 a, u32 b) {
  tol::system::CallLog::Record("ModelObject::ForwardAnimatorSlot8");
  if (const u32 animator = AnimatorOf(model); animator != 0 && (At(model).flags & model_flag::kAnimatorRuns) != 0) {
    GuestVirtualCall<void>(animator, animator_slot::kSlot8, a, b);
  }
}
GUEST_FUNCTION(a::kModelObjectForwardAnimatorSlot8, ModelObject::ForwardAnimatorSlot8);

// Gated like ForwardAnimatorSlot8: clearing kAnimatorRuns stops the updates while the animator
// stays attached and can still be queried.
void ModelObject::RunAnimatorUpdate(u32 model, u32 argument) {
  tol::system::CallLog::Record("ModelObject::RunAnimatorUpdate");
  if (const u32 animator = AnimatorOf(model); animator != 0 && (At(model).flags & model_flag::kAnimatorRuns) != 0) {
    // Every shown model of an updated chain passes here each frame: the
    // call's look-up and register record are inline.
    tol::abi::GuestVirtualCallInline<void>(animator, animator_slot::kUpdate, argument);
  }
}
GUEST_FUNCTION(a::kModelObjectRunAnimatorUpdate, ModelObject::RunAnimatorUpdate);

// Without an animator the typed reads answer the pool's zero rather than
// reading through a null animator.
f32 ModelObject::GetTrackTime(u32 model) {
  const u32 animator = AnimatorOf(model);
  if (animator == 0) {
    return PoolZero();
  }
  // Each comparison makes its own type call, so a plain animator is asked twice. Another kind is
  // never asked for its time, even if its class table could answer.
  if (AnimatorType(animator) == kTrackAnimatorType || AnimatorType(animator) == kPlainAnimatorType) {
    return GuestVirtualCall<f32>(animator, animator_slot::kGetTime);
  }
  return PoolZero();
}

// Speaks for the first entry alone. After SetTrackValue the visited entries hold the same value,
// so this reads back what was written.
f32 ModelObject::GetFirstTrackValue(u32 model) { return FirstEntryFloat(model, kTrackEntryValue); }

// A separate field from the one SetTrackValue writes, so setting the value leaves this answer
// unchanged.
f32 ModelObject::GetTrackSecondValue(u32 model) { return FirstEntryFloat(model, kTrackEntrySecondValue); }

// guest 0x8246E9C8
u32 ModelObject::SetTrackValue(u32 model, f32 value) {
  // The result tells whether a track animator was found, not whether an entry was written: an
  // empty list also gives 1.
  const u32 animator = TrackAnimatorOf(model);
  if (animator == 0) {
    return 0;
  }
  ForEachTrackEntry(animator, [value](u32 entry) { Store<f32>(entry + kTrackEntryValue, value); });
  return 1;
}
GUEST_FUNCTION(0x8246E9C8, ModelObject::SetTrackValue);

// Silently does nothing for a missing or plain animator; unlike SetTrackValue, it gives the caller
// no result to tell.
void ModelObject::SetTrackWord(u32 model, u32 value) {
  if (const u32 animator = TrackAnimatorOf(model); animator != 0) {
    ForEachTrackEntry(animator, [value](u32 entry) { Store<u32>(entry + kTrackEntryWord, value); });
  }
}

// guest 0x8246EC58
void ModelObject::SetTrackParameters(u32 model, u32 a, u32 b, u32 c, u32 d) {
  if (const u32 animator = TrackAnimatorOf(model); animator != 0) {
    ForEachTrackEntry(animator, [a, b, c, d](u32 entry) {
      // The four arguments fill consecutive words, at +0, +4, +8 and +12 from kLayerEntryCallback,
      // so their order is part of the entry's layout.
      Store<u32>(entry + kLayerEntryCallback, a);
      Store<u32>(entry + kLayerEntryCallback + 4, b);
      Store<u32>(entry + kLayerEntryCallback + 8, c);
      Store<u32>(entry + kLayerEntryCallback + 12, d);
    });
  }
}
GUEST_FUNCTION(0x8246EC58, ModelObject::SetTrackParameters);

// guest 0x8246EAB0
f32 ModelObject::SetTrackPosition(u32 model, f32 time) {
  // This stays the answer when there is no track animator or its list is empty.
  f32 old = PoolZero();
  const u32 animator = TrackAnimatorOf(model);
  if (animator == 0) {
    return old;
  }
  // Each visit overwrites the old position, so the last entry's wins. With positions 1, 2 and 3
  // and a new time of 4, the result is 3 and the entries all hold 4.
  ForEachTrackEntry(animator, [animator, time, &old](u32 entry) {
    // The pool is set whenever the list has entries; a record without one
    // is not written through address 0.
    if (const u32 playback = InstanceGroup::At(animator).layerPool; playback != 0) {
      // The address does not depend on the entry, so later visits repeat the same write. An empty
      // list leaves the pool's time untouched.
      Store<f32>(playback + kLayerPlaybackTime, time);
    }
    // Must be loaded before the store below, or the function would return the new time.
    old = Load<f32>(entry + kTrackEntryPosition);
    Store<f32>(entry + kTrackEntryPosition, time);
    // The copy is written together with the position so that the two agree after a seek.
    Store<f32>(entry + kTrackEntryPositionCopy, time);
  });
  return old;
}
GUEST_FUNCTION(0x8246EAB0, ModelObject::SetTrackPosition);

u32 GameObject::SetTrackValue(u32 model, f32 value) { return ModelObject::SetTrackValue(model, value); }
// Reads the second value field; what SetTrackValue wrote is read back by GetFirstTrackValue
// instead.
f32 GameObject::GetTrackValue(u32 model) { return ModelObject::GetTrackSecondValue(model); }
f32 GameObject::SetTrackPosition(u32 model, f32 time) { return ModelObject::SetTrackPosition(model, time); }
f32 GameObject::GetFirstTrackValue(u32 model) { return ModelObject::GetFirstTrackValue(model); }
// The repeat count goes into the entry word as it is, without conversion or a range test.
void GameObject::SetTrackRepeat(u32 model, u32 repeats) { ModelObject::SetTrackWord(model, repeats); }
