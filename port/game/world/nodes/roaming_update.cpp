// The roaming nodes' whole per-frame step, and the world meter it fills.
#include <bit>
#include <cstring>

#include "port/game/core/maths/float_routines.h"
#include "port/game/world/nodes/direction_choice.h"
#include "port/game/world/nodes/type_node_members.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

namespace code {
// Sent with the node as argument, once per node, guarded by entryAnnounced; the meter codes below
// carry 0 instead.
inline constexpr u32 kEntering = 6;
inline constexpr u32 kEntered = 7;
inline constexpr u32 kMeterLow = 33;
inline constexpr u32 kMeterHigh = 34;
}  // namespace code

namespace flag {
// Three bits in one mask, 0x01, 0x02 and 0x10; a cell with at least one of them retires the node.
inline constexpr u8 kDeadly = 0x13;
inline constexpr u8 kExit = 0x08;
inline constexpr u8 kShelter = 0x20;
}  // namespace flag

// Record offsets.
constexpr u32 kMeterGainOffset = 4;
constexpr u32 kSpinRateOffset = 8;

constexpr u8 kNoDirection = 0xFF;
constexpr u32 kMeterLimitWord = 3;

bool InGrid(const TypeNodeSet& s, s32 cell) { return cell >= 0 && cell < s.grid.cellCount; }

// A cell outside the grid, or a node of no set, reads as a cell without
// flags.
u8 FlagsAt(u32 set, s32 cell) {
  if (set == 0) {
    return 0;
  }
  const TypeNodeSet& s = NodeSet(set);
  if (!InGrid(s, cell) || s.cellFlags == 0) {
    return 0;
  }
  return Load<u8>(s.cellFlags + static_cast<u32>(cell));
}

// Bit d of the result is set when the side towards neighbour d is open. A cell outside the grid
// has no open side.
u8 SidesAt(const TypeNodeSet& s, s32 cell) {
  if (!InGrid(s, cell) || s.routeField.exitMask == 0) {
    return 0;
  }
  return Load<u8>(s.routeField.exitMask + static_cast<u32>(cell));
}

// A plain roaming node has no record: its rates are zero.
f32 RecordFloat(const TypeNodeVariant& n, u32 offset) {
  return n.variantRecord != 0 ? Load<f32>(n.variantRecord + offset) : FamilyZero;
}

u32 SinkOf(u32 set) { return set != 0 ? u32{NodeSet(set).eventSink} : 0u; }

// The range test comes first because shifting a 32-bit value by 32 or more is undefined.
bool Bit(u32 value, u32 bit) { return bit < 32 && ((value >> bit) & 1) != 0; }

// Remembers the open side the node passed when it turned away from its
// wall: the side of the previous cell in the turned direction, reached
// again from the new cell.
void RecordSideExit(u32 set, TypeNodeVariant& n, s32 previous) {
  const TypeNodeSet& s = NodeSet(set);
  const s32 now = n.mid.root.cellIndex;
  if (!InGrid(s, previous) || !InGrid(s, now)) {
    return;
  }
  // On its own hand the node looks one direction back, otherwise one forward, and Mod6 keeps the
  // result a direction at both ends. With plannedDir 3 and equal senses, d is 2.
  const s32 turned = n.preferredSense == n.currentSense ? s32{n.plannedDir} - 1 : s32{n.plannedDir} + 1;
  const u8 d = Mod6(turned);
  if (!Bit(SidesAt(s, previous), d)) {
    return;
  }
  const s32 target = s.grid.neighbourOffsets[d] + previous;
  // Looks for the direction that leads from the new cell to the same target. The search ends at
  // the first match even if that side is shut, and sideCell and sideDirection then keep their old
  // values.
  for (u32 i = 0; i < 6; ++i) {
    if (s.grid.neighbourOffsets[i] + now == target) {
      if (Bit(SidesAt(s, now), i)) {
        n.sideCell = now;
        n.sideDirection = static_cast<u8>(i);
      }
      return;
    }
  }
}

// The setting holds the bits of a float, and zero selects the default limit.
f32 MeterLimitOf(const TypeNodeSet& s) {
  const f32 limit = std::bit_cast<f32>(u32{s.settings[kMeterLimitWord]});
  // Not a number counts as a limit too.
  return limit != FamilyZero ? limit : f32{DefaultMeterLimit()};
}

}  // namespace

f32 TypeNodeSet::MeterLimit(u32 set) { return MeterLimitOf(NodeSet(set)); }

void TypeNodeVariant::Update(u32 node, f32 dt) {
  TypeNodeMid::UpdateParams(node, dt);
  TypeNodeVariant& n = NodeAs<TypeNodeVariant>(node);

  const f32 turn_rate = RecordFloat(n, kSpinRateOffset) * FullTurn;
  const f32 timed = dt * turn_rate;
  // The record's rate is in turns per unit of time: 0.125 turns, dt 0.5 and a speed scale of 2
  // give an eighth of a full turn.
  const f32 step = n.mid.speedScale * timed;
  if (n.fixedSpin == 0 && n.preferredSense == n.currentSense) {
    n.spinAngle = n.spinAngle - step;
  } else {
    n.spinAngle = step + n.spinAngle;
  }
  n.spinAngle = WrapByPeriodWith(n.spinAngle, FullTurn, FamilyZero);

  if (FamilyOne > n.fadeIn) {
    const f32 fade = n.fadeIn + dt / FadeInDuration();
    n.fadeIn = fade > FamilyOne ? FamilyOne : fade;
  }

  const u32 set = n.mid.root.owner;
  // Read once, before the movement, so the checks below use the cell the node stood on when the
  // frame began.
  const u8 flags = FlagsAt(set, n.mid.root.cellIndex);
  if ((flags & flag::kDeadly) != 0) {
    // Goes through the class table so that a derived class's own Retire runs. Returning here skips
    // entry, movement and the link into the cell.
    GuestVirtualCall<void>(node, node_slot::Offset(node_slot::kRetire), 0u);
    return;
  }
  if (n.sheltered != 0) {
    n.sheltered = (flags & flag::kShelter) != 0 ? 1 : 0;
  }

  if ((flags & flag::kExit) != 0 || TypeNode::IsEntering(node) != 0) {
    // Tests the progress left by earlier frames, so a node that reaches one below is finished by
    // the next update with a positive dt, not by this one.
    if (dt > FamilyZero && !(n.entryProgress < FamilyOne)) {
      NodeEventSink::Notify(SinkOf(set), code::kEntered, node);
      TypeNode::MarkRetired(node);
      return;
    }
    if (n.entryAnnounced == 0) {
      n.entryAnnounced = 1;
      NodeEventSink::Notify(SinkOf(set), code::kEntering, node);
    }
    const f32 previous = n.entryProgress;
    const f32 progress = n.entryProgress + dt / EntryDuration();
    n.entryProgress = progress > FamilyOne ? FamilyOne : progress;
    if (set != 0 && NodeSet(set).runState == 1) {
      // Uses the clamped progress, so the shares of a whole entry from 0 to 1 add up to the
      // record's gain once, whatever the frame lengths.
      const f32 gained = n.entryProgress - previous;
      TypeNodeSet::AddToMeter(set, RecordFloat(n, kMeterGainOffset) * gained);
    }
  }

  if (IdleGrace() > FamilyZero) {
    // Off shelter and not entering, the node idles; otherwise it refills and idleTime stands
    // still. Nothing here resets idleTime, so a node already past the grace drains again as soon
    // as it leaves shelter.
    if ((flags & flag::kShelter) == 0 && !(n.entryProgress > FamilyZero)) {
      n.idleTime = dt + n.idleTime;
      if (n.idleTime > IdleGrace()) {
        n.vitality = n.vitality - dt / VitalityDrainDuration();
        if (!(n.vitality > FamilyZero)) {
          n.vitality = FamilyZero;
          TypeNode::MarkRetired(node);
          return;
        }
      }
    } else if (FamilyOne > n.vitality) {
      const f32 refill = n.vitality + VitalityRefillRate * dt;
      n.vitality = refill > FamilyOne ? FamilyOne : refill;
    }
  }

  const s32 previous_cell = n.mid.root.cellIndex;
  StepMovement(node, dt);
  const s32 cell = n.mid.root.cellIndex;
  // A step from or to a negative cell does not count as a cell change and leaves the plan alone.
  if (cell != previous_cell && cell >= 0 && previous_cell >= 0) {
    // Must be set before AdvanceGoal, which reads it to decide whether a used-up route is kept.
    n.cellChanged = 1;
    n.currentMove.toCell = -1;
    n.pendingDirection = 0xFF;
    n.nextCell = -1;
    if (n.turnCell == previous_cell && n.sideTurnEnabled != 0 && n.sheltered == 0 && n.fixedSpin == 0 && set != 0) {
      RecordSideExit(set, n, previous_cell);
    }
    AdvanceGoal(node);
  }

  n.stepMark = 0;
  // The owner and cell are read again because the movement may have changed them.
  if (TypeNode::IsRetired(node) == 0 && n.mid.root.owner != 0 && n.mid.root.cellIndex >= 0) {
    TypeNodeSet::AddToBucket(n.mid.root.owner, node, n.mid.root.cellIndex, n.mid.kindIndex);
  }
}

// Amounts that are zero, negative or not a number are dropped. With a limit of 10 and shares of
// 0.9 and 0.5, going from 4 to 5 reports the low code only, and going from 8 to 9 reports high,
// then low. Both are sent again on each accepted call while the meter stays at or above its share.
void TypeNodeSet::AddToMeter(u32 set, f32 amount) {
  TypeNodeSet& s = NodeSet(set);
  if (!(amount > FamilyZero) || s.runState != 1) {
    return;
  }
  const f32 limit = MeterLimitOf(s);
  s.meter = s.meter + amount;
  if (!(limit > s.meter)) {
    s.meter = limit;
  }
  s.meterTouched = 1;
  if (!(s.meter < limit * MeterFractionHigh())) {
    NodeEventSink::Notify(s.eventSink, code::kMeterHigh, 0);
  }
  if (!(s.meter < limit * MeterFractionLow())) {
    NodeEventSink::Notify(s.eventSink, code::kMeterLow, 0);
  }
}

void TypeNodeVariant::AdvanceGoal(u32 node) {
  TypeNodeVariant& n = NodeAs<TypeNodeVariant>(node);
  if (n.route.routeMark == kNoDirection) {
    return;
  }
  const s32 cell = n.mid.root.cellIndex;
  if (cell != n.route.cellA && cell != n.route.cellB) {
    return;
  }
  // StepGoal takes a guest address, so the working copy lives in guest stack memory and n.route
  // stays unchanged until the result is known.
  GuestStackFrame scratch(sizeof(RouteRecord));
  RouteRecord& copy = *Translate<RouteRecord>(scratch.address());
  std::memcpy(&copy, &n.route, sizeof(RouteRecord));
  StepGoal(node, scratch.address(), cell);
  // A result with no direction left is dropped when the node has just changed cell, which keeps
  // the old route; in the other cases the stepped copy replaces it.
  if (copy.routeMark != kNoDirection || n.cellChanged == 0) {
    std::memcpy(&n.route, &copy, sizeof(RouteRecord));
  }
}
