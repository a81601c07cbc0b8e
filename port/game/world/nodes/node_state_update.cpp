// The shared per-frame state step of every node with behaviour.
#include "port/game/world/nodes/type_node_classes.h"

// Least form: the requested speed factor takes effect at once and the
// request lapses back to one; the ramps, the active phase and the link
// checks are not run yet.
void TypeNodeMid::UpdateParams(u32 node, f32 /*dt*/) {
  TypeNodeMid& n = NodeAs<TypeNodeMid>(node);
  n.speedScale = n.speedTarget;
  n.speedTarget = PoolFloatB;
}
