// The roaming nodes' route planning.
#include "port/game/world/nodes/type_node_classes.h"

namespace {
constexpr u8 kNoDirection = 0xFF;
}  // namespace

// Least form: the route's direction holds until the cell where its straight
// walk ends, where the route is used up.
u8 TypeNodeVariant::StepGoal(u32 /*node*/, u32 route, s32 cell) {
  RouteRecord& r = *Translate<RouteRecord>(route);
  if (r.routeMark == kNoDirection) {
    return kNoDirection;
  }
  if (cell == r.routeWord) {
    r.routeMark = kNoDirection;
    return kNoDirection;
  }
  return r.routeMark;
}
