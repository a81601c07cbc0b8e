// The gauge that shows the world's meter: its value eases towards the point
// of its range that matches how full the meter is.
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"

// Slot 1 of the gauge's table. Every step is single precision, grouped as
// the game groups it, so the eased values match bit for bit.
void MeterGaugeNode::Update(u32 node, f32 dt) {
  MeterGaugeNode& g = NodeAs<MeterGaugeNode>(node);
  const u32 set = g.base.root.owner;
  if (set == 0) {
    return;  // no meter to show
  }
  const TypeNodeSet& s = NodeSet(set);
  const f32 limit = TypeNodeSet::MeterLimit(set);
  f32 fill = FamilyZero < limit ? s.meter / limit : FamilyZero;
  if (FamilyOne < fill) {
    fill = FamilyOne;
  }
  const f32 from = g.gaugeFrom;
  const f32 to = g.gaugeTo;
  f32 target = fill;
  if (FamilyZero < fill) {
    const f32 range = to - from;
    const f32 part = fill * range;
    target = from + part;
  }
  if (target != g.gaugeTarget) {
    const f32 range = to - from;
    const f32 span = range * GaugeRangeRate();
    if (!(span > FamilyZero)) {
      return;
    }
    if (g.gaugeTarget != FamilyZero) {
      const f32 extra = (target - g.gaugeTarget) / span;
      g.gaugeTime = g.gaugeTime + extra;
    } else {
      g.gaugeTime = (target - from) / span;
      if (NodeDefaultRadius() > g.gaugeTime) {
        g.gaugeTime = NodeDefaultRadius();
      }
    }
    g.gaugeTarget = target;
  }
  const f32 previous = g.gaugeTime;
  g.gaugeTime = g.gaugeTime - dt;
  if (!(g.gaugeTime > FamilyZero)) {
    g.gaugeTime = FamilyZero;
    g.gaugeValue = target;
    g.gaugeSpeed = FamilyZero;
    return;
  }
  const f32 d = target - g.gaugeValue;
  const f32 carried = g.gaugeSpeed * previous;
  const f32 p = carried - d * GaugeCurveA;
  const f32 q = carried - d * GaugeCurveB;
  const f32 t = -g.gaugeTime / previous;
  const f32 inner = q + t * p;
  const f32 outer = t * inner;
  g.gaugeValue = target + t * outer;
  const f32 speed_inner = q * GaugeCurveA + t * (p * GaugeCurveB);
  g.gaugeSpeed = t * speed_inner / previous;
}
