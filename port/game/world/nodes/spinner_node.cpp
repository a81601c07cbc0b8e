/*
 * Advances one node per call through a fixed chain: the shared parameter step, the timer, the
 * heading, then the siblings. Each stage can end the frame, so the order decides what still
 * happens for a latched, starting or ownerless node. Two steps go through the replaceable pointers
 * in g_services, which Update calls without a null check.
 */
#include "port/game/world/nodes/spinner_node.h"

#include <cmath>

#include "port/game/core/containers/type_node_members.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

u32 StepVirtualLeast(u32 /*node*/, f32 /*dt*/) { return 0; }
f32 BlendVectorsLeast(u32 /*node*/, u32 /*engaged*/, f32 angle) { return angle; }

SpinnerNodeServices g_services{&StepVirtualLeast, &BlendVectorsLeast};

void End(u32 node) { GuestVirtualCall<void>(node, SpinnerNode::kEndSlot, 0u); }

}  // namespace

SpinnerNodeServices& SpinnerServices() { return g_services; }

// guest 0x824C8620
void SpinnerNode::Update(u32 node, f32 dt) {
  TypeNodeMid::UpdateParams(node, dt);
  if (TypeNode::IsLatched(node) != 0) {
    End(node);
    return;
  }

  SpinnerNode& s = *Translate<SpinnerNode>(node);
  const u32 record = s.record;
  if (s.base.mid.slowed != 0 || TypeNode::GetByteA(node) != 0) {
    // With a fall rate of 4 and dt 0.125, a timer of 1.0 drops to 0.5.
    const f32 t = s.timer - dt * Load<f32>(record + kRecordFallRate);
    s.timer = t < PoolFloatA ? PoolFloatA : t;
  } else {
    const f32 t = s.timer + dt * Load<f32>(record + kRecordRiseRate);
    s.timer = t > PoolFloatB ? PoolFloatB : t;
  }
  // Judged on the timer just stepped, so a node reaching the threshold counts as engaged in the
  // same frame.
  const bool engaged = s.timer >= Load<f32>(kThresholdAddress);

  TypeNodeRoot& root = s.base.mid.root;
  const f32 turned = root.angle + s.base.mid.speedScale * dt *
                                      (Load<f32>(record + kRecordAngularRate) * Load<f32>(kAngleScaleAddress));
  root.angle = g_services.blendVectors(node, engaged ? 1 : 0, turned);
  // Taken after the blend, which may replace the angle, so the three fields agree.
  root.angleSin = std::sin(static_cast<f32>(root.angle));
  root.angleCos = std::cos(static_cast<f32>(root.angle));

  if (!engaged && g_services.stepVirtual(node, dt) != 0) {
    return;
  }
  // A node of no set has no state to end on and no siblings to reach.
  const u32 owner = root.owner;
  if (owner == 0) {
    return;
  }
  // Tested before the engaged check, so a node below the threshold also ends here.
  if (NodeSet(owner).runState == kOwnerStopState) {
    End(node);
    return;
  }
  if (!engaged) {
    return;
  }

  const f32 reach_base = Load<f32>(record + kRecordReach);
  const f32 raise = Load<f32>(record + kRecordRaise);
  const s32 count = NodeSet(owner).kindCount[kSiblingKind];
  for (s32 j = 0; j < count; ++j) {
    const u32 sibling = TypeNodeSet::GetChild(owner, kSiblingKind, j);
    // An empty cell has no node to look at.
    if (sibling == 0 || TypeNode::GetModeByte(sibling) != kRaisedState) {
      continue;
    }
    const TypeNodeRoot& other = NodeRoot(sibling);
    const f32 dx = other.posX - root.posX;
    const f32 dy = other.posY - root.posY;
    // Squared distances avoid a root; a base of 1 and radius 0.5 reach 1.5, boundary included.
    const f32 reach = reach_base + other.radius;
    if (dx * dx + dy * dy <= reach * reach) {
      TypeNode::KeepMaximumB(sibling, raise);
    }
  }
}
GUEST_FUNCTION(0x824C8620, SpinnerNode::Update);
