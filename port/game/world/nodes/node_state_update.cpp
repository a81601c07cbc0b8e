// The shared per-frame state step of every node with behaviour.
#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

namespace code {
inline constexpr u32 kSlowed = 13;
inline constexpr u32 kNotSlowed = 14;
}  // namespace code

// An ascending or descending 0..1 ramp.
f32 Ramp(f32 value, bool rising, f32 change) {
  if (rising) {
    const f32 up = value + change;
    return up > PoolFloatB ? PoolFloatB : up;
  }
  const f32 down = value - change;
  return down < PoolFloatA ? PoolFloatA : down;
}

void TellSink(u32 set, u32 code, u32 node) {
  // A node of no set has no sink to tell.
  if (set != 0) {
    NodeEventSink::Notify(NodeSet(set).eventSink, code, node);
  }
}

}  // namespace

void TypeNodeMid::UpdateParams(u32 node, f32 dt) {
  TypeNodeMid& n = NodeAs<TypeNodeMid>(node);
  const u32 set = n.root.owner;

  // An unordered pair counts as unequal.
  if (!(n.speedScale == n.speedTarget)) {
    const f32 step = dt * SpeedApproachRate();
    const f32 diff = n.speedTarget - n.speedScale;
    if (diff > step) {
      n.speedScale = n.speedScale + step;
    } else if (diff < -step) {
      n.speedScale = n.speedScale - step;
    } else {
      n.speedScale = n.speedTarget;
    }
    // The slowed state follows the request only once it held for two
    // updates in a row.
    const bool below = n.speedTarget < PoolFloatB;
    if (below) {
      if (n.slowed == 0 && n.slowedLastFrame == 1) {
        n.slowed = 1;
        TellSink(set, code::kSlowed, node);
      }
    } else if (n.slowed == 1 && n.slowedLastFrame == 0) {
      n.slowed = 0;
      TellSink(set, code::kNotSlowed, node);
    }
    n.slowedLastFrame = below ? 1 : 0;
  }
  n.speedTarget = PoolFloatB;

  n.slowRamp = Ramp(n.slowRamp, n.slowed != 0, dt * SlowRampRate());

  if (!(n.activeTimer < PoolFloatA)) {
    if (n.active == 0) {
      n.active = 1;
      GuestVirtualCall<void>(node, node_slot::Offset(node_slot::kOnActivate));
    } else {
      n.activeTimer = n.activeTimer - dt;
    }
  } else if (n.active != 0) {
    n.active = 0;
    n.activeTimer = ActivePeriod();
    GuestVirtualCall<void>(node, node_slot::Offset(node_slot::kOnDeactivate));
  }

  n.activeRamp = Ramp(n.activeRamp, n.active != 0, dt * ActiveRampRate());

  const u32 source = RefPtr::Get(node + offsetof(TypeNodeMid, sourceLink));
  if (source != 0) {
    if (GuestVirtualCall<u32>(source, node_slot::Offset(node_slot::kAcceptsSeeker), node) == 0) {
      GuestVirtualCall<void>(node, node_slot::Offset(node_slot::kSetSource), 0u);
    } else {
      const TypeNodeRoot& s = NodeRoot(source);
      const f32 dx = s.posX - n.root.posX;
      const f32 dy = s.posY - n.root.posY;
      // A node without a record (a plain walker) has no range of its own.
      const f32 range = n.record != 0 ? Load<f32>(n.record) : PoolFloatA;
      const f32 reach = (range + s.radius) * LinkRangeFactor;
      if (dx * dx + dy * dy > reach * reach) {
        GuestVirtualCall<void>(node, node_slot::Offset(node_slot::kSetSource), 0u);
      }
    }
  }

  const u32 child_link = node + offsetof(TypeNodeMid, childLink);
  const u32 child = RefPtr::Get(child_link);
  if (child != 0 && NodeRoot(child).retired != 0) {
    RefPtr::Reset(child_link, 0);
  }
}
