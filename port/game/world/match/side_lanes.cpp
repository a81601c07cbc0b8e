/*
 * Turns one frame of pad input into unit placements for the two sides of a match. Each update
 * cools four lanes, advances a charge value per lane and calls its side's spawn function, which
 * asks CanPlaceUnit first and then takes the cost from the meter and starts the cooldown. The
 * first side enters at the marker picked by its selection, while the second places on the cell its
 * aim block hovers, so its aim update has to run before its lanes. A charge of minusOne means
 * released, zero or more is the time held, and chargeBlocked waits for a release.
 */
#include "platform/crt/crt_random.h"
#include "port/game/core/classes/ref_ptr.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/world/match/attached_component.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/match/unit_params.h"
#include "port/game/world/nodes/node_memory.h"
#include "port/game/world/nodes/type_node.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

constexpr s32 kSelectionChannel = 1;
constexpr s32 kToggleChannel = 3;
// The held bit marks a button that is down, the pressed bit a new press. The toggle and the
// selection test the pressed bit alone, so holding their buttons doesn't repeat them.
constexpr u8 kHeldBit = 0x01;
constexpr u8 kPressedBit = 0x10;
constexpr u32 kSelectionEvent = 31;
constexpr u32 kToggleEvent = 32;

// Returns null when the services or the manager are absent; Flags then reads every channel as
// zero, so callers need no check of their own before using it.
const InputController* ControllerIn(s32 slot) {
  const u32 system = SystemServicesInstance();
  const InputManager* input = system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
  return input != nullptr ? input->ControllerAt(slot) : nullptr;
}

u8 Flags(const InputController* c, s32 channel) {
  // Lane channels come from the tuning, so the index is checked for both ends before it reaches
  // the array.
  return c != nullptr && channel >= 0 && static_cast<u32>(channel) < kInputChannelCount ? c->buttonFlags[0][channel]
                                                                                        : u8{0};
}

bool LaneDown(const InputController* c, s32 channel) { return (Flags(c, channel) & (kHeldBit | kPressedBit)) != 0; }

void Notify(MatchMode& m, u32 code, u32 argument) { NodeEventSink::Notify(m.eventSinkAddress(), code, argument); }

f32 Cooldown(u32 record) { return Load<f32>(record + unit_record::kCooldown); }
f32 Cost(u32 record) { return Load<f32>(record + unit_record::kCost); }

constexpr u32 kUnitPlacedEvent = 15;

struct ColumnRow {
  s32 column;
  s32 row;
};

ColumnRow RangesOf(u32 set, s32 cell) {
  tol::cpu::GuestStackFrame out(8);
  TypeNodeSet::CellToColumnRow(set, cell, out.address(), out.address() + 4);
  return {Load<s32>(out.address()), Load<s32>(out.address() + 4)};
}

// A row-2 node that can take another attached unit.
bool TakesUnits(u32 node) {
  // The zero check comes first because the loads after it read through the node address.
  return node != 0 && Load<u8>(node + match_unit::kKind) == 3 &&
         Load<s32>(node + match_unit::kOccupancy) < Load<s32>(node + match_unit::kCapacity);
}

// Returns 0 when allocation fails. The default case serves lane 2, since the caller handles lane 3
// before getting here.
u32 BuildUnitNode(s32 lane, u8 variant) {
  switch (lane) {
    case 0:
      if (const u32 p = AllocateNodeMemory(sizeof(ParamObjectKind0))) {
        return ParamObjectKind0::Construct(p, variant);
      }
      return 0;
    case 1:
      if (const u32 p = AllocateNodeMemory(sizeof(ParamObjectKind1))) {
        return ParamObjectKind1::Construct(p, variant);
      }
      return 0;
    default:
      if (const u32 p = AllocateNodeMemory(sizeof(ParamObjectKind2))) {
        return ParamObjectKind2::Construct(p, variant);
      }
      return 0;
  }
}

}  // namespace

// The first side is number 1 in CanPlaceUnit and GetRecord, the second side 0. A refusal returns
// before anything is written, so it costs neither meter nor cooldown. With a scale of 1, a cost of
// 10 takes a meter of 1000 to 990.
bool MatchMode::SpawnFirstSideUnit(u32 mode, s32 lane, s32 variant) {
  if (!CanPlaceUnit(mode, 1, lane, variant)) {
    return false;
  }
  MatchMode& m = At(mode);
  const u32 record = TypeParamTable::GetRecord(1, lane, variant);
  m.firstMeter.value = m.firstMeter.value - m.unitCostScale * Cost(record);
  m.firstCooldown[lane] = Cooldown(record);
  const u32 set = m.nodeSet;
  const u32 entry = TypeNodeSet::PickMarker(set, m.firstSelection);
  TypeNodeSet::SpawnWalker(set, lane, static_cast<u8>(variant), entry);
  SetPlayerVibration(mode, 0);
  m.overlay.firstPlaced[lane] = 1;
  return true;
}

void MatchMode::UpdateFirstSideLanes(u32 mode, s32 slot, f32 dt) {
  MatchMode& m = At(mode);
  const SideTuning& k = GetSideTuning();
  const f32 zero = MatchZero();
  const u32 set = m.nodeSet;
  const u8 locked = m.firstMeter.locked;
  // A locked side gets no pad, so its lanes read as released and a running charge is resolved
  // below rather than frozen.
  const InputController* pad = locked == 0 ? ControllerIn(slot) : nullptr;

  if (locked == 0 && set != 0) {
    if ((Flags(pad, kToggleChannel) & kPressedBit) != 0 && match_set::ToggleEnabled(set) != 0) {
      match_set::Toggle(set) = match_set::Toggle(set) == 0 ? 1 : 0;
      Notify(m, kToggleEvent, 0);
    }
    const s32 count = match_set::SelectionCount(set);
    if (count > 0 && (Flags(pad, kSelectionChannel) & kPressedBit) != 0) {
      s32 selection = m.firstSelection + 1;
      // Testing for at least the count, not equality, also brings back a selection left too high
      // by a shrunken count. With two entries the order is 0, 1, 0.
      if (selection >= count) {
        selection = 0;
      }
      m.firstSelection = selection;
      Notify(m, kSelectionEvent, 0);
    }
  }

  for (s32 i = 0; i < 4; ++i) {
    // A cooldown no longer than the step becomes exactly zero and never goes negative.
    m.firstCooldown[i] = m.firstCooldown[i] > dt ? m.firstCooldown[i] - dt : zero;
    f32 c = m.firstCharge[i];
    bool down = pad != nullptr && LaneDown(pad, k.firstLaneChannels[i]);
    s32 variant = 0;
    bool both = false;
    const u32 m0 = set != 0 ? (match_set::FirstVariantMask(set, 0) >> i) & 1 : 0;
    const u32 m1 = set != 0 ? (match_set::FirstVariantMask(set, 1) >> i) & 1 : 0;
    // Bit i of each mask opens a variant for lane i: 0 is neither, 1 the first, 2 the second, 3
    // both. With neither open the lane counts as released, even while its button is held.
    switch (m0 + 2 * m1) {
      case 0:
        down = false;
        break;
      case 2:
        variant = 1;
        break;
      case 3:
        both = true;
        break;
      default:
        break;
    }
    if (down) {
      if (c >= zero) {
        c = c + dt;
        // A refused spawn leaves the charge above the threshold, so it is tried again each frame
        // the button stays down. A successful one restarts from zero, so holding on earns another
        // unit.
        if (c >= k.chargeTime && SpawnFirstSideUnit(mode, i, 1)) {
          c = zero;
          m.firstChargedDone[i] = 1;
        }
      } else if (c == k.minusOne) {
        // A fresh press, recognised by the exact constant stored on release. A blocked charge
        // matches neither branch, which is what keeps a held button from placing twice.
        m.firstChargedDone[i] = 0;
        if (both) {
          c = zero;
        } else {
          // With a single variant open there is nothing to wait for, so it is placed at the press.
          // The lane is then blocked whether or not the placement succeeded.
          SpawnFirstSideUnit(mode, i, variant);
          c = k.chargeBlocked;
        }
      }
    } else {
      // A release before the charge time places the first variant, unless a charged unit already
      // came out of this hold.
      if (c >= zero && c < k.chargeTime && m.firstChargedDone[i] == 0) {
        SpawnFirstSideUnit(mode, i, 0);
      }
      c = k.minusOne;
      m.firstChargedDone[i] = 0;
    }
    m.firstCharge[i] = c;
    // Asked after the placement, so a cooldown started this frame already counts.
    m.overlay.firstAvailable[i] = CanPlaceUnit(mode, 1, i, variant) ? 1 : 0;
  }
  UpdateSideAction(mode, slot, &m.firstAim, &m.firstAction, locked, dt);
}

// Lanes 0 to 2 need a mark of 2 and put a new node on the target cell. Lane 3 ignores target and
// mark and attaches its unit to an existing node with room.
bool MatchMode::SpawnSecondSideUnit(u32 mode, s32 lane, s32 variant, s32 target, s32 mark) {
  if (!CanPlaceUnit(mode, 0, lane, variant)) {
    return false;
  }
  if (lane != 3 && mark != 2) {
    return false;
  }
  MatchMode& m = At(mode);
  const u32 set = m.nodeSet;
  const u32 record = TypeParamTable::GetRecord(0, lane, variant);
  if (lane == 3) {
    const s32 n = TypeNodeSet::GetKindCount(set, 2);
    if (n <= 0) {
      return false;
    }
    s32 same = 0;
    s32 other = 0;
    for (s32 j = 0; j < n; ++j) {
      const u32 node = TypeNodeSet::GetChild(set, 2, j);
      if (TakesUnits(node)) {
        (Load<u8>(node + match_unit::kSide) == static_cast<u8>(variant) ? same : other) += 1;
      }
    }
    // Nodes whose side equals the variant are preferred; the others are considered when none of
    // those has room.
    bool want_same = true;
    s32 pick = 0;
    // rand() is below 2^15, so the pick lies below the group's count.
    if (same > 0) {
      // Scales a 15-bit random number to the group: with three candidates, 16384 * 3 >> 15 = 1,
      // and the largest value, 32767, gives 2.
      pick = static_cast<s32>((static_cast<u32>(crt::rand()) * static_cast<u32>(same)) >> 15);
    } else if (other > 0) {
      want_same = false;
      pick = static_cast<s32>((static_cast<u32>(crt::rand()) * static_cast<u32>(other)) >> 15);
    } else {
      return false;
    }
    for (s32 j = 0; j < n; ++j) {
      const u32 node = TypeNodeSet::GetChild(set, 2, j);
      // This must be the same test as in the counting pass, or the pick could run past the last
      // candidate.
      if (!TakesUnits(node) || (Load<u8>(node + match_unit::kSide) == static_cast<u8>(variant)) != want_same) {
        continue;
      }
      // Counts down over the matching nodes: a pick of 1 skips one and takes the next.
      if (pick-- != 0) {
        continue;
      }
      m.secondMeter.value = m.secondMeter.value - m.unitCostScale * Cost(record);
      m.secondCooldown[3] = Cooldown(record);
      AttachedComponent::Create(node, static_cast<u8>(variant));
      m.overlay.secondPlaced[3] = 1;
      return true;
    }
    return false;
  }

  // Built before the meter is touched, so a failed allocation costs nothing.
  const u32 node = BuildUnitNode(lane, static_cast<u8>(variant));
  if (node == 0) {
    return false;
  }
  m.secondMeter.value = m.secondMeter.value - m.unitCostScale * Cost(record);
  m.secondCooldown[lane] = Cooldown(record);
  const bool attached = TypeNodeSet::AttachNode(set, node);
  // The set's reference keeps an attached node; a refused one goes.
  RefCountedObject::Release(node);
  if (!attached) {
    return false;
  }
  m.overlay.secondPlaced[lane] = 1;
  const ColumnRow at = RangesOf(set, target);
  TypeNodeSet::UpdateCellMode(set, at.column, at.row, 1, 0, 0, 1, 0);
  TypeNode::PlaceOnCell(node, at.column, at.row, 0);
  Notify(m, kUnitPlacedEvent, node);
  return true;
}

void MatchMode::UpdateSecondSideLanes(u32 mode, s32 slot, f32 dt) {
  MatchMode& m = At(mode);
  const SideTuning& k = GetSideTuning();
  const f32 zero = MatchZero();
  const u32 set = m.nodeSet;
  const u8 locked = m.secondMeter.locked;
  // Runs first so that the hovered cell read below belongs to this frame.
  UpdateSideAction(mode, slot, &m.secondAim, &m.secondAction, locked, dt);
  const InputController* pad = locked == 0 ? ControllerIn(slot) : nullptr;

  // A target on a cell outside the set's cells counts as none.
  s32 target = locked != 0 ? -1 : m.secondAim.hoveredCell.value();
  // The zero test must come first, because the cell count is read through the set.
  if (set == 0 || target >= NodeSet(set).grid.cellCount) {
    target = -1;
  }
  s32 mark = 1;
  if (target >= 0) {
    const ColumnRow at = RangesOf(set, target);
    mark = TypeNodeSet::TestPlacement(set, at.column, at.row, target);
  }
  if (mark == 0) {
    // A mark of 0 shows as 0 for four frames in a row and as 1 from the fifth. This delays the
    // displayed mark alone; placement uses the fresh value and needs 2.
    if (m.secondDecisionCount < 4) {
      m.secondDecisionCount = static_cast<u8>(m.secondDecisionCount + 1);
      m.secondAim.targetMark = 0;
    } else {
      m.secondAim.targetMark = 1;
    }
  } else if (mark == 1 || mark == 2) {
    m.secondAim.targetMark = mark;
    m.secondDecisionCount = 0;
  }

  for (s32 i = 0; i < 4; ++i) {
    m.secondCooldown[i] = m.secondCooldown[i] > dt ? m.secondCooldown[i] - dt : zero;
    f32 c = m.secondCharge[i];
    bool down = pad != nullptr && LaneDown(pad, k.secondLaneChannels[i]);
    // Losing the target counts as a release and ends the charge. If a cell comes back under a
    // button still held, that reads as a new press.
    if (i < 3 && target < 0) {
      down = false;
    }
    const s32 its_target = i < 3 ? target : -1;
    const bool charges = set != 0 && ((match_set::SecondVariantMask(set, 1) >> i) & 1) != 0;
    if (down) {
      if (c >= zero) {
        c = c + dt;
        if (c >= k.chargeTime && SpawnSecondSideUnit(mode, i, 1, its_target, mark)) {
          c = zero;
          m.secondChargedDone[i] = 1;
          // Closes the cell for the lanes after this one, so two buttons pressed together can't
          // both place on it in the same frame.
          mark = 1;
        }
      } else if (c == k.minusOne) {
        m.secondChargedDone[i] = 0;
        if (charges) {
          c = zero;
        } else {
          c = k.chargeBlocked;
          if (SpawnSecondSideUnit(mode, i, 0, its_target, mark)) {
            mark = 1;
          }
        }
      }
    } else {
      if (c >= zero && c < k.chargeTime && m.secondChargedDone[i] == 0 &&
          SpawnSecondSideUnit(mode, i, 0, its_target, mark)) {
        mark = 1;
      }
      c = k.minusOne;
      m.secondChargedDone[i] = 0;
    }
    m.secondCharge[i] = c;
    // Availability is shown for the first variant when its bit is open, otherwise for the second.
    const s32 v = set != 0 && ((match_set::SecondVariantMask(set, 0) >> i) & 1) != 0 ? 0 : 1;
    m.overlay.secondAvailable[i] = CanPlaceUnit(mode, 0, i, v) ? 1 : 0;
  }
}
