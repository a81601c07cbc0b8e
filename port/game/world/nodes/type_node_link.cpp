/*
 * Runs the life of a link and holds some operations for other node kinds. Construction takes
 * counted references to both ends; from then on Update moves the state from fading in to waiting,
 * and from fading out to finished, and then retires the link. The step from waiting to fading out
 * is made by ActivateOnce alone, which Update also calls once an end is gone. Links, timers and
 * posted events all report through the sink of the owner set.
 */
#include "port/game/world/nodes/type_node_link.h"

#include <cmath>

#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_members.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

constexpr u32 kKindTwoTimerEvent = 19;
constexpr u32 kKindThreeTimerEvent = 20;

// The reference looks straight into guest memory, so link.parent and link.target show a change
// made through the slot's address at once. Update counts on that after a release.
TypeNodeLink& Link(u32 node) { return *Translate<TypeNodeLink>(node); }
const LinkRecord& RecordOf(const TypeNodeLink& link) { return *Translate<LinkRecord>(link.record); }

u32 Field(u32 node, u32 offset) { return node + offset; }

// Events go to the sink of the node's set. A node without a set has no one
// to tell: the game would read the sink through a null owner.
void NotifyOwner(u32 node, u32 code) {
  const u32 owner = NodeRoot(node).owner;
  if (owner == 0) {
    return;
  }
  NodeEventSink::Notify(NodeSet(owner).eventSink, code, node);
}

// Adds one step to the fade and answers whether it has reached one.
bool Fade(be<f32>& value, f32 step, f32 time) {
  // Callers have to keep time above zero. With time 2 and steps of 0.5 the value grows by 0.25,
  // and the fourth call answers true.
  value = value + step / time;
  if (value >= FamilyOne) {
    value = FamilyOne;
    return true;
  }
  return false;
}

// The phase cycles through (0, 1]. Once a phase has grown so large (or
// infinite) that subtracting one leaves it as it was, it is reduced at once
// instead of never.
f32 WrapPhase(f32 phase) {
  // 2.5 becomes 1.5 and then 0.5, while exactly 1 stays. At 2^25 a float can't hold the value one
  // lower, so the difference rounds back to the same number.
  while (phase > FamilyOne) {
    const f32 next = phase - FamilyOne;
    if (next == phase) {
      return std::fmod(phase, FamilyOne);
    }
    phase = next;
  }
  return phase;
}

}  // namespace

u32 TypeNodeLink::Construct(u32 node, u32 parent, u32 target, u32 record) {
  TypeNode::Construct(node);
  TypeNodeLink& link = Link(node);
  link.root.classTable = TypeNodeClassTableWords().link;
  // The slots are nulled first because Reset lets go of what a slot already holds, and new memory
  // holds nothing valid.
  RefPtr::InitNull(Field(node, offsetof(TypeNodeLink, parent)));
  RefPtr::InitNull(Field(node, offsetof(TypeNodeLink, target)));
  link.root.kind = kKind;
  RefPtr::Reset(Field(node, offsetof(TypeNodeLink, parent)), parent);
  RefPtr::Reset(Field(node, offsetof(TypeNodeLink, target)), target);
  link.record = record;
  link.state = kFadingIn;
  link.activated = 0;
  link.phase = FamilyZero;
  link.fadeIn = FamilyZero;
  link.fadeOut = FamilyZero;
  // The kinds are copied because Update may drop either reference later. They are read without a
  // null check, so both ends must be given.
  link.parentKind = NodeRoot(parent).kind;
  link.targetKind = NodeRoot(target).kind;
  if (!(RecordOf(link).fadeInTime > FamilyZero)) {  // a NaN time too
    link.fadeIn = FamilyOne;
    link.state = kWaiting;
  }
  return node;
}

void TypeNodeLink::Destruct(u32 node) {
  Link(node).root.classTable = TypeNodeClassTableWords().link;
  RefCountedObject::ReleaseSlot(Field(node, offsetof(TypeNodeLink, target)));
  RefCountedObject::ReleaseSlot(Field(node, offsetof(TypeNodeLink, parent)));
  TypeNode::ResetVtable(node);
}

u32 TypeNodeLink::DeletingDestructor(u32 node, u32 flags) {
  Destruct(node);
  return FinishDeletingDestructor(node, flags);
}

void TypeNodeLink::ClearReferences(u32 node) {
  RefPtr::Reset(Field(node, offsetof(TypeNodeLink, parent)), 0);
  RefPtr::Reset(Field(node, offsetof(TypeNodeLink, target)), 0);
}

void TypeNodeLink::Update(u32 node, f32 dt) {
  TypeNodeLink& link = Link(node);
  f32 scale = FamilyOne;
  if (link.parent != 0) {
    // The parent is read as a mid-level node, so its class must have a speedScale. Its values are
    // taken before the retired check: its last position still counts, and later frames run at
    // scale 1.
    const TypeNodeMid& parent = NodeAs<TypeNodeMid>(link.parent);
    link.root.posX = parent.root.posX;
    link.root.posY = parent.root.posY;
    link.root.posZ = parent.root.posZ;
    scale = parent.speedScale;
    if (TypeNode::IsRetired(link.parent) != 0) {
      RefCountedObject::ReleaseSlot(Field(node, offsetof(TypeNodeLink, parent)));
    }
  }
  if (link.target != 0) {
    const TypeNodeRoot& target = NodeRoot(link.target);
    link.targetPosX = target.posX;
    link.targetPosY = target.posY;
    link.targetPosZ = target.posZ;
    if (TypeNode::IsRetired(link.target) != 0) {
      RefCountedObject::ReleaseSlot(Field(node, offsetof(TypeNodeLink, target)));
    }
  }
  // A link whose parent or target has gone releases itself; once released
  // from outside it keeps asking, which changes nothing more.
  if (!(link.parent != 0 && link.target != 0 && link.activated == 0)) {
    // Asking again matters for a link released while it fades in: the first call only sets
    // activated, and a later one, once the link is waiting, starts the fade-out.
    EngineObject::ActivateOnce(node);
  }
  const LinkRecord& record = RecordOf(link);
  const f32 step = scale * dt;
  switch (link.state) {
    case kFadingIn:
      if (Fade(link.fadeIn, step, record.fadeInTime)) {
        link.state = kWaiting;
      }
      break;
    case kFadingOut: {
      bool done;
      // Keeps Fade from dividing by zero. Either way, a link that finishes here is retired by the
      // next Update.
      if (!(record.fadeOutTime > FamilyZero)) {
        link.fadeOut = FamilyOne;
        done = true;
      } else {
        done = Fade(link.fadeOut, step, record.fadeOutTime);
      }
      if (done) {
        link.state = kFinished;
      }
      break;
    }
    case kFinished:
      TypeNode::MarkRetired(node);
      break;
    default:
      break;
  }
  const f32 advance = record.phaseRate * dt;
  link.phase = WrapPhase(link.phase + advance * scale);
}

u32 EngineObject::GetSource(u32 node) { return RefPtr::Get(Field(node, offsetof(TypeNodeLink, target))); }

void EngineObject::ActivateOnce(u32 node) {
  TypeNodeLink& link = Link(node);
  link.activated = 1;
  if (link.state == TypeNodeLink::kWaiting && link.root.owner != 0) {
    link.state = TypeNodeLink::kFadingOut;
    NotifyOwner(node, RecordOf(link).releaseEvent);
  }
}

u32 TypeNode::StepTimer(u32 node, f32 dt) {
  TypeNodeMid& n = NodeAs<TypeNodeMid>(node);
  // A step of zero, below zero or NaN answers 0, even for a retired node.
  if (!(dt > FamilyZero)) {
    return 0;
  }
  if (n.root.retired != 0) {
    return 1;
  }
  // The period lies in the node's record; a node without one has no timer.
  if (!GuestCheck(n.record != 0)) {
    return 0;
  }
  const f32 period = Load<f32>(n.record + 4);
  // A negative period answers 1 without moving the timer or retiring the node.
  if (period < FamilyZero) {
    return 1;
  }
  // Zero means the timer hasn't run yet. With period 2 and steps of 0.5, the event goes out in the
  // first call and the retire follows in the fourth.
  if (n.auxValue == FamilyZero) {
    if (n.root.kind == TypeNodeBase::kKind) {
      NotifyOwner(node, kKindTwoTimerEvent);
    } else if (n.root.kind == TypeNodeVariant::kKind) {
      NotifyOwner(node, kKindThreeTimerEvent);
    }
  }
  n.auxValue = n.auxValue + dt;
  if (n.auxValue >= period) {
    n.auxValue = period;
    GuestVirtualCall<void>(node, node_slot::Offset(node_slot::kRetire), 0u);
    return 1;
  }
  return 0;
}

namespace {

void PostEvent(u32 node, u32 code) {
  // The source is cleared before the event goes out, so the sink is told only after the change.
  GuestVirtualCall<void>(node, node_slot::Offset(node_slot::kSetSource), 0u);
  NotifyOwner(node, code);
}

}  // namespace

void TypeNode::PostEvent12(u32 node) { PostEvent(node, 12); }
void TypeNode::PostEvent11(u32 node) { PostEvent(node, 11); }

void TypeNode::EmptyOperation(u32 /*node*/) {}

// Writes a score into each entry and returns the highest, or 0 for no entries. The parts add up: a
// node with team tag 0 that is also kind 3 with class kind 2 scores 1 + 2 = 3. Empty entries are
// set to 0, so no old score stays behind.
s32 TypeNodeBase::WeighEntries(u32 entries, s32 count) {
  s32 best = 0;
  for (s32 i = 0; i < count; ++i) {
    NeighbourEntry& entry = *Translate<NeighbourEntry>(entries + static_cast<u32>(i) * sizeof(NeighbourEntry));
    const u32 node = entry.node;
    s32 weight = 0;
    // An entry without a node has nothing to weigh.
    if (node != 0) {
      weight += TypeNode::GetTeamTag(node) == 0 ? 1 : 0;
      weight += TypeNode::IsKind3(node) != 0 && TypeNode::GetClassKind(node) == 2 ? 2 : 0;
      weight += TypeNode::IsKind4(node) != 0 ? 4 : 0;
    }
    entry.score = weight;
    if (weight > best) {
      best = weight;
    }
  }
  return best;
}
