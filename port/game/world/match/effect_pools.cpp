/*
 * Runs the pools of effect instances of a match, where the instances of a kind move between an
 * idle and an active list. SpawnEffect takes the idle head, starts its animation and appends it to
 * the active list, which therefore runs from oldest to newest. StopEffect and UpdateEffects send
 * instances back to the idle tail. Kinds below kFirstAttachedKind are one-shots that recycle their
 * oldest live instance when none is idle. The other kinds carry their owner's address as a tag and
 * follow that node on each update.
 */
#include <cmath>

#include "port/game/core/lists/engine_lists.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/maths/static_vectors.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/match/match_pools.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/scene_types/animated_model.h"

namespace {

constexpr s32 kAnimating = animated_model_state::kLooping;

bool ValidKind(s32 kind) {
  if (kind < 0 || kind >= static_cast<s32>(kEffectKindCount)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Match mode: effect kind {} refused", kind);
    return false;
  }
  return true;
}

// The list functions take guest addresses, so the list's host offset within the mode is added to
// the mode's guest address.
u32 ListAddress(const MatchMode& m, const EffectList* lists, s32 kind) {
  return m.address() + static_cast<u32>(reinterpret_cast<const u8*>(&lists[kind]) - reinterpret_cast<const u8*>(&m));
}
u32 Active(const MatchMode& m, s32 kind) { return ListAddress(m, m.effectActive, kind); }
u32 Idle(const MatchMode& m, s32 kind) { return ListAddress(m, m.effectIdle, kind); }

AnimatedModel& R(u32 instance) { return AnimatedModel::At(instance); }

void Animate(u32 instance, const GuestVector4* position, const GuestVector4* orientation) {
  AnimatedModel& r = R(instance);
  ModelObject::SetTransform(&ModelObject::At(r.model), position, orientation, 1);
  ModelObject::ClearPartFlags(r.model);
}

// Attached instances follow a node of the node set: the first or the second
// of its two positions, lifted.
void OwnerPosition(u32 owner, u32 offset, GuestVector4* out) {
  out->x = Load<f32>(owner + offset);
  out->y = Load<f32>(owner + offset + 4);
  // With a lift of 2, an owner at height 0 shows its effect at height 2.
  out->z = Load<f32>(owner + offset + 8) + GetMatchTuning().effectLift;
  out->w = MatchZero();
}

}  // namespace

// The links live in the instance: reserved0 is the next one, reserved1 the previous one, and 0
// ends the list. Both are overwritten, so the instance must be in no list when it comes here.
void effect_list::Append(u32 list, u32 instance) {
  EffectList& l = *Translate<EffectList>(list);
  AnimatedModel& r = R(instance);
  r.reserved0 = 0;
  r.reserved1 = l.tail;
  if (l.tail != 0u) {
    R(l.tail).reserved0 = instance;
  } else {
    l.head = instance;
  }
  l.tail = instance;
}

void effect_list::Prepend(u32 list, u32 instance) {
  EffectList& l = *Translate<EffectList>(list);
  AnimatedModel& r = R(instance);
  r.reserved0 = l.head;
  r.reserved1 = 0;
  if (l.head != 0u) {
    R(l.head).reserved1 = instance;
  } else {
    l.tail = instance;
  }
  l.head = instance;
}

// The first list must be the one that holds the instance, since its head or tail may have to
// change.
void effect_list::Move(u32 from, u32 to, u32 instance) {
  LinkedList::Unlink(from, instance);
  Append(to, instance);
}

// Accepts a direction of any usable length. A NaN fails the test l > 0, and a square that
// overflows to infinity fails isfinite, so both end in the unit rotation as well.
bool FacingOrientation(const f32 direction[3], GuestVector4* out) {
  const f32 l = direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
  // A zero-length direction faces nowhere; the unit rotation stands in for
  // the NaN quaternion it would give.
  if (!(l > 0.0f) || !std::isfinite(l)) {
    *out = *Translate<GuestVector4>(kUnitRotation);
    return false;
  }
  const f32 half = 1.0f * 0.5f;
  const f32 three_halves = 3.0f * 0.5f;
  const f32 e = 1.0f / std::sqrt(l);
  // One Newton step sharpens the inverse root. For l = 4, e is 0.5 and the step gives 0.5 * (1.5 -
  // 0.5 * 4 * 0.25) = 0.5, so an exact root stays as it is.
  const f32 refined = e * (three_halves - half * l * e * e);
  const f32 n[3] = {direction[0] * refined, direction[1] * refined, direction[2] * refined};
  GuestStackFrame frame(3 * sizeof(GuestVector4));
  GuestVector4* rows = frame.as<GuestVector4>();
  // Rows: N x (0, 0, 1), N, the fixed axis.
  rows[0] = GuestVector4{n[1], -n[0], 0.0f, 0.0f};
  rows[1] = GuestVector4{n[0], n[1], n[2], 0.0f};
  rows[2] = GuestVector4{0.0f, 0.0f, 1.0f, 0.0f};
  QuaternionFromMatrix(out, rows);
  return true;
}

void MatchMode::SpawnEffect(u32 mode, s32 kind, u32 tag, const GuestVector4* position, const GuestVector4* orientation,
                            const GuestVector4* extra) {
  if (!ValidKind(kind)) {
    return;
  }
  MatchMode& m = At(mode);
  if (m.effectArrays[kind] == 0u) {
    return;
  }
  const bool attached = kind >= static_cast<s32>(kFirstAttachedKind);
  u32 instance = m.effectIdle[kind].head;
  if (instance == 0) {
    // A live attached effect still belongs to its owner, so it is not taken away for a new one.
    if (attached) {
      return;
    }
    // The oldest live one-shot starts again at the new place.
    instance = m.effectActive[kind].head;
    if (instance == 0) {
      return;
    }
    LinkedList::Unlink(Active(m, kind), instance);
    // Resetting drops the effect animation as the current one; otherwise the check further down
    // would turn the instance away.
    if (R(instance).state >= kAnimating) {
      AnimatedModel::ResetAnimation(instance, 0);
    }
    // Goes through the idle list before the start is tried, so that a refused start leaves it idle
    // and the final Move finds it where it expects.
    effect_list::Prepend(Idle(m, kind), instance);
  }
  AnimatedModel& r = R(instance);
  if (r.state <= 0 || r.animationId == kEffectAnimation) {
    return;
  }
  // Only the low byte of the answer counts. On 0 the instance has not been moved yet and simply
  // stays idle.
  if ((AnimatedModel::StartAnimation(instance, kEffectAnimation, attached ? kRepeatForever : 0, 0) & 0xFF) == 0) {
    return;
  }
  if (attached) {
    r.spare = tag;
  }
  if (r.state >= kAnimating) {
    Animate(instance, position, orientation);
    AnimatedModel::UpdateAnimationState(instance);
  }
  ModelObject::At(r.model).scale = *extra;
  effect_list::Move(Idle(m, kind), Active(m, kind), instance);
}

void MatchMode::StopEffect(u32 mode, s32 kind, u32 tag) {
  const u32 instance = FindEffect(mode, kind, tag);
  if (instance == 0) {
    return;
  }
  MatchMode& m = At(mode);
  R(instance).spare = 0;
  if (R(instance).state >= kAnimating) {
    AnimatedModel::ResetAnimation(instance, 0);
  }
  effect_list::Move(Active(m, kind), Idle(m, kind), instance);
}

// Searches live instances only, oldest first, so of two with the same tag the older is found.
u32 MatchMode::FindEffect(u32 mode, s32 kind, u32 tag) {
  if (!ValidKind(kind)) {
    return 0;
  }
  const MatchMode& m = At(mode);
  for (u32 instance = m.effectActive[kind].head; instance != 0; instance = R(instance).reserved0) {
    if (R(instance).spare == tag) {
      return instance;
    }
  }
  return 0;
}

void MatchMode::UpdateEffects(u32 mode) {
  MatchMode& m = At(mode);
  for (s32 k = 0; k < static_cast<s32>(kFirstAttachedKind); ++k) {
    for (u32 instance = m.effectActive[k].head; instance != 0;) {
      // Read before the move, because Append sets reserved0 to 0 and the walk would end there.
      const u32 next = R(instance).reserved0;
      // The state is checked first, so an instance already at rest goes back without another
      // animation update.
      const bool running = R(instance).state >= kAnimating && AnimatedModel::UpdateAnimationState(instance) != 0;
      if (!running) {
        effect_list::Move(Active(m, k), Idle(m, k), instance);
      }
      instance = next;
    }
  }
  GuestStackFrame frame(2 * sizeof(GuestVector4));
  GuestVector4* position = frame.as<GuestVector4>();
  GuestVector4* orientation = position + 1;
  for (s32 k = static_cast<s32>(kFirstAttachedKind); k < static_cast<s32>(kEffectKindCount); ++k) {
    for (u32 instance = m.effectActive[k].head; instance != 0;) {
      const u32 next = R(instance).reserved0;
      bool running = false;
      // The tag is read as a guest address here, so an owner must stay readable until its effects
      // have stopped.
      if (const u32 owner = R(instance).spare; owner != 0 && R(instance).state >= kAnimating) {
        const bool first_position = k == 7 || k == 8;
        OwnerPosition(owner, first_position ? match_unit::kPosition : match_unit::kSecondPosition, position);
        // Kinds 10 and 12 face from the second position towards the first: (3, 4, 0) and (1, 4, 0)
        // give (2, 0, 0), which faces +x.
        if (k == 10 || k == 12) {
          f32 d[3];
          for (u32 i = 0; i < 3; ++i) {
            d[i] = Load<f32>(owner + match_unit::kPosition + 4 * i) -
                   Load<f32>(owner + match_unit::kSecondPosition + 4 * i);
          }
          FacingOrientation(d, orientation);
        } else {
          *orientation = *Translate<GuestVector4>(kUnitRotation);
        }
        Animate(instance, position, orientation);
        running = AnimatedModel::UpdateAnimationState(instance) != 0;
      }
      if (!running) {
        R(instance).spare = 0;
        effect_list::Move(Active(m, k), Idle(m, k), instance);
      }
      instance = next;
    }
  }
}

void MatchMode::UpdateEffectModels(u32 mode, const GuestVector4* update) {
  const MatchMode& m = At(mode);
  for (s32 k = 0; k < static_cast<s32>(kEffectKindCount); ++k) {
    for (u32 instance = m.effectActive[k].head; instance != 0; instance = R(instance).reserved0) {
      // An active instance may already be at rest, as it leaves the list only in a later
      // UpdateEffects.
      if (R(instance).state >= kAnimating) {
        AnimatedModel::SetModelVector(instance, update);
      }
    }
  }
}
