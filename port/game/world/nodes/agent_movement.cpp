// The walkers' movement step: aim at the cell centre, a point beside it
// while a turn waits to start, or the side towards the next cell; steer like
// a vehicle at a bounded turn rate; move only onto a cell that may be
// entered.
#include <bit>
#include <cmath>

#include "port/game/core/maths/float_routines.h"
#include "port/game/world/nodes/cell_grid.h"
#include "port/game/world/nodes/direction_choice.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

struct Point {
  f32 x;
  f32 y;
};

// The slot of a three-slot movement word for a turn size: sizes 0 and 1
// share slot 0, and a damaged size above 3 reads slot 2.
u32 TurnSlot(u32 size) {
  const u32 clamped = size > 3 ? 3 : size;
  return clamped > 0 ? clamped - 1 : 0;
}

Point Centre(const TypeNodeSet& s, s32 cell) {
  const GridCell cr = ColumnRowOfCell(s.grid, cell);
  const GridPoint p = CellCentreOf(cr.column, cr.row);
  return {p.x, p.y};
}

// The remainder keeps a damaged direction inside the table.
const CellOffsetEntry& DirectionRow(u32 direction) { return CellOffsetTable()[direction % kCellOffsetEntryCount]; }

// The three fields change together, because the movement step takes its directions from the stored
// sine and cosine and not from the angle.
void SetHeading(TypeNodeRoot& root, f32 heading) {
  root.angle = heading;
  root.angleSin = std::sin(heading);
  root.angleCos = std::cos(heading);
}

f32 Wrap(f32 angle) { return WrapByPeriodWith(angle, FullTurn, FamilyZero); }

// E + t·(N − E) through the engine's two-float interpolation.
Point Lerp(Point from, Point to, f32 t) {
  // The interpolation works on guest addresses, so both points are laid out in a 16-byte frame,
  // two floats each, and the result replaces the first point.
  GuestStackFrame frame(16);
  const u32 a = frame.address();
  const u32 b = a + 8;
  Store<f32>(a, from.x);
  Store<f32>(a + 4, from.y);
  Store<f32>(b, to.x);
  Store<f32>(b + 4, to.y);
  Vector2Lerp(a, a, b, t);
  return {Load<f32>(a), Load<f32>(a + 4)};
}

}  // namespace

// One frame runs in a fixed order: plan, start a waiting move, choose and smooth the aim, work out
// the step length, steer, commit. The new point stays in q until the commit, while heading, turn
// rate, aim, boost ramp and goal are written on the way and survive a refused move.
void TypeNodeVariant::StepMovement(u32 node, f32 dt) {
  PlanNextMoves(node);
  TypeNodeVariant& n = NodeAs<TypeNodeVariant>(node);
  TypeNodeRoot& root = n.mid.root;
  const s32 cell = root.cellIndex;
  if (cell < 0 || root.owner == 0) {
    return;
  }
  const u32 set = root.owner;
  const TypeNodeSet& s = NodeSet(set);
  const f32 speed_scale = n.mid.speedScale;
  const Point pos{root.posX, root.posY};
  bool final = false;
  Point centre{};

  if (n.cellChanged != 0) {
    // A toCell of -1 means that no move has been taken over yet, so the first planned step becomes
    // the current one.
    if (n.plannedCount > 0 && n.currentMove.toCell == -1) {
      n.currentMove = n.firstStep;
      const u8 size = n.currentMove.turnSize;
      // A reversal, size 3, reaches the same heading either way round, so the sign of its turn
      // cannot choose the side and the two senses do.
      const bool left = size == 3 ? n.preferredSense != n.currentSense : n.currentMove.turn > 0;
      n.turnLeft = left ? 1 : 0;
    }
    centre = Centre(s, cell);
    // Distance to the cell centre measured along the heading: positive while the centre is in
    // front, negative once it has been passed.
    const f32 ahead = (centre.x - pos.x) * root.angleCos + (centre.y - pos.y) * root.angleSin;
    const u32 size = n.currentMove.toCell != -1 ? n.currentMove.turnSize : 0u;
    const f32 slack = StartSlack(TurnSlot(size));
    // With a scale of 1 and a slack of 0.7, the move starts once the centre is at most 0.3 ahead.
    // Clearing cellChanged here already switches the aim below to the next cell in this same
    // frame.
    if (slack <= FamilyOne - StartScale() * ahead) {
      n.cellChanged = 0;
      AdvanceGoal(node);
    }
  }

  Point aim{};
  if (n.cellChanged != 0 && n.currentMove.toCell == -1) {
    aim = centre;
  } else if (n.cellChanged != 0) {
    const StepRecord& move = n.currentMove;
    // Taking the turn off the step direction gives the direction of entry: step 3 with turn -3
    // gives 6, which is direction 0 again.
    const CellOffsetEntry& row = DirectionRow(Mod6(s32{move.stepDirection} - s32{move.turn}));
    f32 side = move.turnSize == 0 ? FamilyZero : f32{SideOffset(TurnSlot(move.turnSize))};
    if (n.turnLeft != 0) {
      side = -side;
    }
    // These table words hold the bits of floats, so they are reinterpreted and not converted as
    // integers.
    const f32 w2 = std::bit_cast<f32>(u32{row.extra[0]});
    const f32 w3 = std::bit_cast<f32>(u32{row.extra[1]});
    aim = {centre.x + side * w3, centre.y - side * w2};
  } else if (n.plannedCount > 0) {
    const Point next = Centre(s, n.firstStep.toCell);
    const Point here = Centre(s, cell);
    const CellOffsetEntry& row = DirectionRow(n.firstStep.stepDirection);
    // The offset leads from the centre to the side shared with the next cell; a blend of 0 aims at
    // that side and a blend of 1 at the next centre.
    const Point edge{here.x + row.dx, here.y + row.dy};
    aim = Lerp(edge, next, EdgeBlend());
  } else {
    aim = Centre(s, cell);
    // Only here, with no move waiting and none planned, may the walker stop exactly on its aim.
    final = true;
  }

  // The factor is the share of the old aim that is kept: with 0.25, an old 2 and a new 4 give 3.5.
  aim.x = aim.x + AimSmoothing() * (n.aimX - aim.x);
  aim.y = aim.y + AimSmoothing() * (n.aimY - aim.y);
  n.aimX = aim.x;
  n.aimY = aim.y;

  const f32 dx = aim.x - pos.x;
  const f32 dy = aim.y - pos.y;
  const f32 dist2 = dx * dx + dy * dy;

  // A walker without a record has no speed of its own.
  const f32 base_speed = n.variantRecord != 0 ? Load<f32>(n.variantRecord) : FamilyZero;
  f32 step = speed_scale * (base_speed * dt);
  // stepMark is the mark set by FlagFollowers. At a rate of 2 and a dt of 0.1 the ramp moves by
  // 0.2 a frame, so 0.95 stops at 1.
  if (n.stepMark != 0) {
    const f32 up = n.boostRamp + BoostRate() * dt;
    n.boostRamp = up > FamilyOne ? FamilyOne : up;
  } else {
    const f32 down = n.boostRamp - BoostRate() * dt;
    n.boostRamp = down < FamilyZero ? FamilyZero : down;
  }
  step = step * (FamilyOne + n.boostRamp * (BoostSpeedFactor() - FamilyOne));

  const f32 decay = speed_scale * (dt * (FullTurn * TurnRateDecay()));
  // The rate moves towards zero and stops there, so a decay larger than the rate cannot reverse
  // the turn.
  auto decay_turn_rate = [&n, decay]() {
    if (n.turnRate < -decay) {
      n.turnRate = n.turnRate + decay;
    } else if (n.turnRate > decay) {
      n.turnRate = n.turnRate - decay;
    } else {
      n.turnRate = FamilyZero;
    }
  };
  // The sine and cosine are read when this is called, so a branch that turns must set the heading
  // first to step along the new one.
  auto forward_by = [&root, &pos](f32 length) {
    return Point{pos.x + length * root.angleCos, pos.y + length * root.angleSin};
  };

  Point q = pos;
  if (final && dist2 <= step * step) {
    q = aim;
    n.turnRate = FamilyZero;
    n.cellChanged = 0;
    AdvanceGoal(node);
  } else if (!final && dist2 <= NearDistance() * NearDistance()) {
    decay_turn_rate();
    SetHeading(root, Wrap(root.angle + speed_scale * (dt * n.turnRate)));
    q = forward_by(step);
    n.cellChanged = 0;
    AdvanceGoal(node);
  } else {
    const f32 sin_h = root.angleSin;
    const f32 cos_h = root.angleCos;
    const f32 dist = SquareRoot(dist2);
    const f32 inverse = FamilyOne / dist;
    Point u{dx * inverse, dy * inverse};
    if (!(dist > FamilyZero)) {
      // An aim point on the walker itself gives no direction: it aims
      // straight on instead of turning its heading into a NaN.
      u = {cos_h, sin_h};
    }
    const f32 lateral = dx * -sin_h + dy * cos_h;
    const f32 forward = dx * cos_h + dy * sin_h;
    const f32 cos_aim = u.x * cos_h + u.y * sin_h;
    const u32 size = n.currentMove.toCell != -1 ? n.currentMove.turnSize : 0u;
    const u32 slot = TurnSlot(size);
    const f32 turn_step = TurnSpeed(slot) * (speed_scale * (dt * FullTurn));
    // Cosines are compared in place of angles, and a larger cosine means a smaller angle. Past the
    // limit the bound is 0, which accepts any aim within a quarter turn of the heading.
    const f32 cone_cos = turn_step > ConeLimit ? FamilyZero : std::cos(turn_step);

    if (cos_aim >= cone_cos) {
      decay_turn_rate();
      const f32 towards = AngleOfVector2(u.y, u.x);
      SetHeading(root, Wrap(towards + speed_scale * (dt * n.turnRate)));
      q = forward_by(step);
    } else if (std::fabs(lateral) <= LateralDeadZone()) {
      // Outside the cone with almost no lateral offset, the aim lies behind. The radius below
      // divides by lateral, so this case turns on the spot instead.
      SetHeading(root, Wrap(lateral >= FamilyZero ? root.angle + turn_step : root.angle - turn_step));
      q = forward_by(FamilyZero);
    } else {
      // A circle that leaves along the heading and meets the aim has a radius proportional to
      // (forward² + lateral²) / lateral, so a small sideways offset gives a wide arc.
      f32 radius = std::fabs(f32{NodeDefaultRadius()} * (forward * forward + lateral * lateral) / lateral);
      // A reversal that has started ignores where the aim lies: it takes the slot's largest
      // radius, and the senses choose its side.
      const bool u_turn = size == 3 && n.cellChanged == 0;
      if (radius > MaxRadius(slot) || u_turn) {
        radius = MaxRadius(slot);
      }
      f32 phi = turn_step;
      if (!(step > radius * turn_step)) {
        // The angle whose arc is as long as the step: a step of 0.1 on radius 2 gives 0.05. When
        // the step is too long for one turn step, phi stays at the cap and the walker covers less
        // ground.
        phi = step / radius;
        if (phi > turn_step) {
          phi = turn_step;
        }
      }
      const f32 along = radius * std::sin(phi);
      const f32 side = radius * (FamilyOne - std::cos(phi));
      const bool left = u_turn ? n.preferredSense == n.currentSense : lateral >= FamilyZero;
      const f32 sx = side * -sin_h;
      const f32 sy = side * cos_h;
      const f32 ax = pos.x + along * cos_h;
      const f32 ay = pos.y + along * sin_h;
      if (left) {
        q = {ax + sx, ay + sy};
        // The heading turns by the whole turn_step, even where the arc travelled used a smaller
        // phi.
        SetHeading(root, Wrap(root.angle + turn_step));
      } else {
        q = {ax - sx, ay - sy};
        SetHeading(root, Wrap(root.angle - turn_step));
      }
    }
  }

  // Commit: only onto a cell of the map that may be entered; a refused point
  // leaves the position while the rest of the frame's changes stay.
  GuestStackFrame out(8);
  if (!TypeNodeSet::PointToColumnRow(set, out.address(), out.address() + 4, q.x, q.y)) {
    return;
  }
  const s32 column = Load<s32>(out.address());
  const s32 row = Load<s32>(out.address() + 4);
  const s32 k = TypeNodeSet::CellIndex(set, column, row);
  // The range test has to come before the flag load, which would otherwise read outside the map's
  // flags.
  if (k < 0 || k >= s.grid.cellCount || s.cellFlags == 0 ||
      (Load<u8>(s.cellFlags + static_cast<u32>(k)) & cell_flag::kBlocked) != 0) {
    return;
  }
  // Position and cell fields are written together so that they keep describing the same place.
  root.posX = q.x;
  root.posY = q.y;
  root.cellIndex = k;
  root.cellColumn = column;
  root.cellRow = row;
}
