/*
 * Moves and animates one side's aiming cursor. The phase ties the functions together: 0 hidden, 1
 * coming in, 2 going out, 3 charging, 4 firing, 5 free, and 6 fired but free to move until the
 * owner puts it back to 5. Show, Hide, SetCharge and TryFire change the phase, the clock t and its
 * rate; Step, run once a frame, advances t and derives position, intensity, spin and fade from it.
 * Whoever drives the block reads hoveredCell, targetUsable and shotDone after Step.
 */
#include <algorithm>
#include <cmath>

#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_records.h"
#include "port/game/world/nodes/hex_grid.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

struct Cell {
  bool on;
  s32 column;
  s32 row;
};

// The column and row are loaded even when the point is on no cell, so they mean something only
// while on is true.
Cell CellUnder(u32 set, f32 x, f32 y) {
  tol::cpu::GuestStackFrame out(8);
  const bool on = TypeNodeSet::PointToColumnRow(set, out.address(), out.address() + 4, x, y);
  return {on, Load<s32>(out.address()), Load<s32>(out.address() + 4)};
}

// e(u) = u * u * (SmoothStepA - DiameterFactor * u).
f32 Ease(f32 u) {
  const SideTuning& k = GetSideTuning();
  const f32 d = std::fma(-k.diameterFactor.value(), u, k.smoothStepA.value());
  return u * (d * u);
}

f32 Glide(f32 start, f32 end, f32 s) { return std::fma(end - start, s, start); }

// The rate that takes t from 0 to 1 in the given time: a duration of 0.5 gives 2. Zero or a
// negative duration falls back to the default rate instead of dividing.
f32 ChargeRate(f32 duration) {
  return duration > MatchZero() ? MatchOne() / duration : GetSideTuning().defaultChargeRate.value();
}

// Keeps the angle in [Zero, FullTurn). A non-finite angle would never come
// back into range, nor would any angle without a positive turn.
f32 WrapAngle(f32 angle) {
  const f32 turn = GetSideTuning().fullTurn;
  if (!std::isfinite(angle)) {
    return MatchZero();
  }
  if (!(turn > MatchZero())) {
    return angle;
  }
  while (angle >= turn) {
    const f32 next = angle - turn;
    if (next == angle) {  // too large for one turn to change it
      return MatchZero();
    }
    angle = next;
  }
  while (angle < MatchZero()) {
    const f32 next = angle + turn;
    if (next == angle) {
      return MatchZero();
    }
    angle = next;
  }
  return angle;
}

}  // namespace

// The rectangle is minimum x, minimum y, maximum x, maximum y. Each side starts at its own height:
// with an anchor of 0.25, a range of -100 to 100 gives -50. A node set moves the start to the
// centre of the cell there, if there is one.
void SideAimBlock::ResetTo(SideAimBlock* block, const f32 rect[4], u8 side, u32 node_set) {
  const SideTuning& k = GetSideTuning();
  f32 cx = (rect[0] + rect[2]) * k.centreFactor;
  const f32 anchor = side != 0 ? k.anchorSecond : k.anchorFirst;
  f32 cy = std::fma(rect[3] - rect[1], anchor, rect[1]);
  if (node_set != 0) {
    if (const Cell c = CellUnder(node_set, cx, cy); c.on) {
      const GridPoint centre = CellCentreOf(c.column, c.row);
      cx = centre.x;
      cy = centre.y;
    }
  }
  SideAimBlock& b = *block;
  // Free, start and snap positions all begin at the same point, so a first glide has no stale
  // place to come from.
  b.x = b.freeX = b.startX = b.snapX = cx;
  b.y = b.freeY = b.startY = b.snapY = cy;
  const f32 zero = MatchZero();
  b.showProgress = b.angle = b.intensity = b.fade = b.t = b.rate = zero;
  b.targetMark = 0;
  b.side = side;
  b.wantVisible = 0;
  b.instant = 1;
  b.targetUsable = 0;
  b.shotDone = 0;
  b.phase = 0;
  for (u32 i = 0; i < 4; ++i) {
    b.bounds[i] = rect[i];
  }
  // Stays -1 even when the start was snapped to a cell; a free Step has to find the cell first.
  b.hoveredCell = -1;
}

void SideAimBlock::Reset(SideAimBlock* block, u32 rectangle, u32 side, u32 node_set) {
  f32 rect[4];
  for (u32 i = 0; i < 4; ++i) {
    rect[i] = Load<f32>(rectangle + 4 * i);
  }
  ResetTo(block, rect, static_cast<u8>(side), node_set);
}

SideAimBlock* SideAimBlock::Construct(SideAimBlock* block) {
  ResetDefault(block);
  return block;
}

void SideAimBlock::ResetDefault(SideAimBlock* block) {
  const f32 rect[4] = {MatchZero(), MatchZero(), MatchOne(), MatchOne()};
  ResetTo(block, rect, 0, 0);
}

// The wish is noted in any phase, but only a hidden or leaving cursor reacts. This makes it
// harmless to call in every frame.
void SideAimBlock::Show(SideAimBlock* block, u8 instant) {
  SideAimBlock& b = *block;
  b.instant = instant;
  b.wantVisible = 1;
  const s32 phase = b.phase;
  if (phase != 0 && phase != 2) {
    return;
  }
  if (instant != 0) {
    b.rate = MatchZero();
    b.phase = 5;
    return;
  }
  // A cursor on its way out keeps its t and turns round from there: at 0.4 it climbs again from
  // 0.4.
  if (phase == 0) {
    b.t = MatchZero();
  }
  b.phase = 1;
  b.rate = GetSideTuning().showRate;
}

// While charging, firing or in phase 6 just the wish is noted; Step acts on it once the phase is 5
// again.
void SideAimBlock::Hide(SideAimBlock* block, u8 instant) {
  SideAimBlock& b = *block;
  b.instant = instant;
  b.wantVisible = 0;
  const s32 phase = b.phase;
  if (phase != 1 && phase != 5) {
    return;
  }
  if (phase == 5) {
    b.targetUsable = 0;
  }
  if (instant != 0) {
    b.phase = 0;
    b.rate = MatchZero();
    return;
  }
  b.phase = 2;
  if (phase == 5) {
    b.t = MatchOne();
  }
  // Phase 2 ends when t falls to zero, so this rate has to be negative.
  b.rate = GetSideTuning().hideRate;
}

// Switching on in phase 3 changes only the speed, and in phase 5 it starts a new glide from the
// present position. Switching off returns phase 3 to 5, and other phases ignore both.
void SideAimBlock::SetCharge(SideAimBlock* block, bool on, f32 duration) {
  SideAimBlock& b = *block;
  const s32 phase = b.phase;
  if (!on) {
    if (phase == 3) {
      b.phase = 5;
    }
    return;
  }
  if (phase == 3) {
    b.rate = ChargeRate(duration);
  } else if (phase == 5) {
    b.phase = 3;
    b.t = MatchZero();
    b.rate = ChargeRate(duration);
    b.startX = b.x.value();
    b.startY = b.y.value();
  }
}

// Fires only from a charge on a usable cell. On 0 nothing has changed, and the caller has to end
// the charge itself.
u8 SideAimBlock::TryFire(SideAimBlock* block) {
  SideAimBlock& b = *block;
  if (b.phase != 3 || b.hoveredCell == -1 || b.targetUsable == 0) {
    return 0;
  }
  SetCharge(block, true, MatchZero());
  b.t = MatchZero();
  b.rate = GetSideTuning().fireRate;
  b.phase = 4;
  return 1;
}

// can_target is the caller's verdict on the cell hovered before this call, aim is a speed, and
// progress strengthens glow and spin.
void SideAimBlock::Step(SideAimBlock* block, u8 can_target, u32 node_set, const f32 aim[2], f32 dt, f32 progress) {
  SideAimBlock& b = *block;
  const SideTuning& k = GetSideTuning();
  const f32 zero = MatchZero();
  const f32 one = MatchOne();
  b.t = std::fma(dt, b.rate.value(), b.t.value());
  // Cleared on each call, so a set flag always comes from the latest step.
  b.shotDone = 0;
  f32 p = progress;

  if (b.phase == 0 && b.wantVisible != 0) {
    Show(block, b.instant);
  } else if (b.phase == 5 && b.wantVisible == 0) {
    Hide(block, b.instant);
  }

  // Read after Show or Hide may have changed it. The switch runs on this copy, so a phase set
  // inside a case gets its own case in the next step.
  const s32 phase = b.phase;
  switch (phase) {
    case 0:
      b.intensity = zero;
      break;
    case 1:
      if (b.t >= one) {
        b.t = one;
        b.rate = zero;
        b.phase = 5;
      }
      b.showProgress = b.t.value();
      b.intensity = Ease(b.t);
      break;
    case 2:
      if (b.t <= zero) {
        b.t = zero;
        b.phase = 0;
        b.rate = zero;
      }
      b.showProgress = b.t.value();
      b.intensity = Ease(b.t);
      break;
    case 3: {
      if (b.t >= one) {
        b.t = one;
        b.rate = zero;
        // The cursor has arrived. Phase 4 glides from the start position again, and without this
        // it would jump back to where the charge began.
        b.startX = b.snapX.value();
        b.startY = b.snapY.value();
      }
      // The glide is fireRate times as fast as the charge: at a rate of 4 the cursor reaches the
      // centre when t is 0.25 and waits there.
      const f32 s = Ease(std::min(b.t * k.fireRate, one));
      b.intensity = one;
      b.x = b.freeX = Glide(b.startX, b.snapX, s);
      b.y = b.freeY = Glide(b.startY, b.snapY, s);
      break;
    }
    case 4: {
      if (b.t >= one) {
        b.t = one;
        b.rate = zero;
        b.phase = 6;
      }
      // Stays 0 until t passes fireDelay. With a delay of 0.5 and a scale of 2, t = 0.75 gives
      // 0.5.
      const f32 f = std::max((b.t - k.fireDelay) * k.firePhaseScale, zero);
      const f32 s = Ease(std::min(k.fireGlideScale * b.t, one));
      // The free position moves to the centre at once, so the cursor carries on from there when
      // phase 6 hands control back.
      b.freeX = b.snapX.value();
      b.freeY = b.snapY.value();
      b.x = Glide(b.startX, b.snapX, s);
      b.y = Glide(b.startY, b.snapY, s);
      b.intensity = std::fma(-static_cast<f32>(std::sin(f * k.turnRate)), k.fireBounce.value(), one);
      if (!(f < k.centreFactor)) {
        b.shotDone = 1;
      }
      // Replaces the caller's progress, so glow and spin die down as the shot plays out.
      p = one - b.t;
      break;
    }
    case 5:
    case 6: {
      f32 fx = std::fma(aim[0], dt, b.freeX.value());
      f32 fy = std::fma(aim[1], dt, b.freeY.value());
      fx = std::max(fx, b.bounds[0].value());
      fx = std::min(fx, b.bounds[2].value());
      fy = std::max(fy, b.bounds[1].value());
      fy = std::min(fy, b.bounds[3].value());
      b.freeX = fx;
      b.freeY = fy;
      s32 index = -1;
      const Cell c = node_set != 0 ? CellUnder(node_set, fx, fy) : Cell{false, 0, 0};
      if (c.on) {
        index = TypeNodeSet::CellIndex(node_set, c.column, c.row);
        const GridPoint centre = CellCentreOf(c.column, c.row);
        b.snapX = centre.x;
        b.snapY = centre.y;
        // Comes to fx apart from rounding: the cursor is not pulled to the centre while free. The
        // centre is only remembered as the goal of the next glide.
        b.x = b.snapX + (fx - b.snapX);
        b.y = b.snapY + (fy - b.snapY);
      } else {
        b.x = b.snapX = fx;
        b.y = b.snapY = fy;
      }
      if (index != b.hoveredCell) {
        b.hoveredCell = index;
        // The caller judged the old cell, so the new one cannot be used until the next step.
        can_target = 0;
      }
      b.startX = b.x.value();
      b.startY = b.y.value();
      b.intensity = one;
      if (phase == 6) {
        b.shotDone = 1;
        p = zero;
      }
      break;
    }
    default:
      break;
  }

  // Full progress with a factor of 0.5 makes the cursor 1.5 times as intense.
  b.intensity = b.intensity * std::fma(p, k.centreFactor.value(), one);
  const f32 spin = std::fma(p, k.spinBoost.value(), k.turnRate.value());
  b.angle = WrapAngle(std::fma(dt, spin, b.angle.value()));

  // Read again, because the switch may just have ended a phase.
  const s32 after = b.phase;
  const bool on_cell = can_target != 0 && b.hoveredCell != -1;
  b.targetUsable = on_cell && (after == 3 || after == 5) ? 1 : 0;
  // Fades in over a cell that can be targeted and throughout charge and shot, and fades out
  // otherwise.
  if (on_cell || after == 3 || after == 4 || after == 6) {
    b.fade = std::min(std::fma(dt, k.fadeRate.value(), b.fade.value()), one);
  } else {
    b.fade = std::max(std::fma(-dt, k.fadeRate.value(), b.fade.value()), zero);
  }
}

// Maps the shown position to -1 to 1 across the rectangle: x = 50 in a range of 0 to 200 gives u =
// 0.25 and, with a factor of 2, -0.5. A rectangle without width or height gives -1 on that axis
// instead of dividing by zero. A rotated layout turns (a, c) into (-c, a).
void SideAimBlock::GetNormalisedPosition(const SideAimBlock* block, const f32 rect[4], u8 rotated, f32 out[3]) {
  const SideAimBlock& b = *block;
  const SideTuning& k = GetSideTuning();
  const f32 zero = MatchZero();
  const f32 one = MatchOne();
  const f32 w = rect[2] - rect[0];
  const f32 u = w > zero ? (b.x - rect[0]) / w : zero;
  const f32 h = rect[3] - rect[1];
  const f32 v = h > zero ? (b.y - rect[1]) / h : zero;
  const f32 a = std::fma(u, k.diameterFactor.value(), -one);
  const f32 c = std::fma(v, k.diameterFactor.value(), -one);
  if (rotated == 0) {
    out[0] = a;
    out[1] = c;
  } else {
    out[0] = -c;
    out[1] = a;
  }
  out[2] = b.intensity;
}
