/*
 * Runs one side's charged cell action for a frame: reads the pad, moves the side's cursor and
 * steps a state machine that ends by changing the targeted cell. State 0 is idle, 1 lets a dropped
 * charge run down, 2 charges, 3 waits for the shot and 4 recovers. The cursor has phases of its
 * own in SideAimBlock, kept in step through SetCharge, TryFire and the return from phase 6 to 5.
 * Input, shown count, cursor visibility and restoring are handled before the switch, because the
 * states rely on their results.
 */
#include <algorithm>
#include <cmath>

#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

constexpr s32 kActionChannel = 4;
constexpr s32 kStickX = 5;
constexpr s32 kStickY = 6;
constexpr s32 kFallbackX = 9;
constexpr s32 kFallbackY = 10;
constexpr u32 kStateChangeEvent = 27;
constexpr u32 kRefusedEvent = 30;

const InputManager* Input() {
  const u32 system = SystemServicesInstance();
  return system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
}

// Without a manager or a controller the button reads as up, so a charge in progress ends as if it
// had been released.
bool Held(const InputManager* input, s32 slot, s32 channel) {
  const InputController* c = input != nullptr ? input->ControllerAt(slot) : nullptr;
  return c != nullptr && (c->buttonFlags[0][channel] & 0x01) != 0;
}

f32 Channel(const InputManager* input, s32 slot, s32 channel) {
  return input != nullptr ? input->GetChannelValue(slot, channel) : MatchZero();
}

// Bundles the arguments of one UpdateSideAction call for the helpers below. It is built anew for
// each call and keeps nothing between frames.
struct Side {
  MatchMode& mode;
  SideAimBlock* aim;
  SideActionState& act;
  u8 locked;

  void Notify(u32 code, u32 argument) const { NodeEventSink::Notify(mode.eventSinkAddress(), code, argument); }
  // Both states are written before the event goes out, since the listener is handed the address of
  // act and may read them there.
  void Change(s32 state) const {
    act.previousState = act.state.value();
    act.state = state;
    Notify(kStateChangeEvent, tol::memory::HostToGuest(&act));
  }
  bool CanAct() const { return act.limited == 0 || act.used < act.allowed; }
  // A locked side shows 0, a limited one what is left (2 allowed and 1 used show 1), and an
  // unlimited one a fixed 2.
  void ShowCount() const {
    const s32 count = locked != 0 ? 0 : (act.limited != 0 ? act.allowed - act.used : 2);
    mode.overlay.actionCount[aim->side != 0 ? 1 : 0] = count;
  }
  bool ShowCursor() const { return act.liveInput != 0 && (act.alwaysShow != 0 || CanAct()); }
};

struct ColumnRow {
  s32 column;
  s32 row;
};

// CellToColumnRow writes its results to guest memory, so an 8-byte guest stack frame takes the
// column at offset 0 and the row at offset 4.
ColumnRow RangesOf(u32 set, s32 cell) {
  tol::cpu::GuestStackFrame out(8);
  TypeNodeSet::CellToColumnRow(set, cell, out.address(), out.address() + 4);
  return {Load<s32>(out.address()), Load<s32>(out.address() + 4)};
}

}  // namespace

void MatchMode::UpdateSideAction(u32 mode, s32 slot, SideAimBlock* aim, SideActionState* state, u8 locked, f32 dt) {
  MatchMode& m = At(mode);
  SideActionState& act = *state;
  const Side side{m, aim, act, locked};
  const SideTuning& k = GetSideTuning();
  const f32 zero = MatchZero();
  const f32 one = MatchOne();
  const u32 set = m.nodeSet;

  // 1. Input.
  bool button = false;
  f32 vector[2] = {zero, zero};
  if (slot >= 0 && locked == 0) {
    const InputManager* input = Input();
    button = Held(input, slot, kActionChannel);
    f32 x = Channel(input, slot, kStickX);
    f32 y = -Channel(input, slot, kStickY);
    // The larger of the two axes decides. Inside the dead zone both axes are taken from the
    // fallback stick, never a mix, and the fallback has no dead zone test of its own.
    if (std::max(std::fabs(x), std::fabs(y)) < k.deadZone) {
      x = Channel(input, slot, kFallbackX);
      y = -Channel(input, slot, kFallbackY);
    }
    const f32 s = m.altLayout != 0 ? k.stickScaleAlt : k.stickScale;
    if (set == 0 || match_set::RotatedLayout(set) == 0) {
      vector[0] = s * x;
      vector[1] = s * y;
    } else {
      // A rotated layout turns the stick by a quarter: (x, y) moves the cursor by (s * y, -s * x).
      vector[0] = s * y;
      vector[1] = -(s * x);
    }
    act.liveInput = 1;
    // Compares the squared, unscaled stick length. accelOff counts only while altLayout is 0. With
    // accelRamp 1 and accelMax 3, holding the stick 0.5 longer than accelDelay gives r = 0.5 and a
    // boost of 1 + 2 * 0.5 = 2.
    if (x * x + y * y > k.moveThreshold && !(m.altLayout == 0 && k.accelOff != 0)) {
      act.holdTime = act.holdTime + dt;
      const f32 r = std::clamp((act.holdTime - k.accelDelay) / k.accelRamp, zero, one);
      const f32 boost = one + (k.accelMax - one) * r;
      vector[0] = vector[0] * boost;
      vector[1] = vector[1] * boost;
    } else {
      act.holdTime = zero;
    }
  } else {
    act.liveInput = 0;
    act.holdTime = zero;
  }

  // 2. and 3. The actions left and the cursor.
  const bool can_act = side.CanAct();
  side.ShowCount();
  if (side.ShowCursor()) {
    SideAimBlock::Show(aim, 0);
  } else {
    SideAimBlock::Hide(aim, 0);
  }

  // 4. Restore used actions over time.
  if (act.used > 0 && act.allowed > 0 && act.reloadTime > zero && act.liveInput != 0) {
    act.reloadClock = act.reloadClock + dt;
    if (act.reloadClock >= act.reloadTime) {
      // The remainder is kept: a clock of 0.7 with a reload time of 0.5 goes on from 0.2. At most
      // one action comes back per frame, however long dt is.
      act.reloadClock = act.reloadClock - act.reloadTime;
      act.used = act.used - 1;
      side.ShowCount();
    }
  }

  // 5.
  if (!button) {
    act.waitRelease = 0;
  }

  // 6. The state machine.
  const f32 still[2] = {zero, zero};
  switch (act.state) {
    case 0:
    case 1: {
      const s32 hovered = aim->hoveredCell;
      const u8 can_target =
          hovered != -1 && set != 0 && (match_set::CellCategory(set, hovered) & match_set::kCellUntargetable) == 0 ? 1
                                                                                                                   : 0;
      // With a factor of 2, a progress of 0.5 is gone after one frame of 0.25. The negated test
      // also sends a NaN to zero.
      const f32 progress = act.progress - dt * k.diameterFactor;
      act.progress = progress;
      if (!(progress > zero)) {
        act.progress = zero;
        if (act.state == 1) {
          side.Change(0);
        }
      }
      SideAimBlock::Step(aim, can_target, set, vector, dt, act.progress);
      // The centre is looked up when the target changes, not each frame. With no cell under the
      // cursor targetX and targetY keep their last values.
      if (act.target != aim->hoveredCell) {
        act.target = aim->hoveredCell.value();
        // A cell of an unpaired last column has no centre of its own.
        if (act.target >= 0 && set != 0 && act.target < NodeSet(set).grid.cellCount) {
          TypeNodeSet::GetCellPosition(set, act.target, tol::memory::HostToGuest(&act.targetX),
                                       tol::memory::HostToGuest(&act.targetY));
        }
      }
      // targetUsable comes from the Step call above, so this test has to follow it.
      if (button && act.waitRelease == 0 && aim->hoveredCell != -1 && aim->targetUsable != 0) {
        if (can_act) {
          side.Change(2);
          SideAimBlock::SetCharge(aim, true, k.chargeDuration);
        } else {
          // Neither the state nor the latch changes, so the event repeats for as long as the
          // button is held.
          side.Notify(kRefusedEvent, 0);
        }
      }
      break;
    }
    case 2:
      SideAimBlock::Step(aim, 1, set, still, dt, act.progress);
      // A charge of 0.5 with frames of 0.25 is full after two frames. Step has already run with
      // the progress of the frame before.
      act.progress = act.progress + dt / k.chargeDuration;
      if (act.progress < one) {
        if (!button) {
          SideAimBlock::SetCharge(aim, false, k.chargeDuration);
          side.Change(1);
        }
      } else {
        act.progress = one;
        if (SideAimBlock::TryFire(aim) == 1) {
          side.Change(3);
        } else {
          // Keeps the button, which is still held, from starting a new charge at once.
          act.waitRelease = 1;
          SideAimBlock::SetCharge(aim, false, k.chargeDuration);
          side.Change(1);
        }
      }
      break;
    case 3:
      SideAimBlock::Step(aim, 1, set, still, dt, act.progress);
      if (aim->shotDone != 0) {
        // Does the work of Change by hand so that used is already raised when the listener is
        // told.
        act.previousState = act.state.value();
        act.state = 4;
        act.used = act.used + 1;
        side.Notify(kStateChangeEvent, tol::memory::HostToGuest(&act));
        side.ShowCount();
        if (set != 0 && act.target >= 0) {
          const ColumnRow at = RangesOf(set, act.target);
          TypeNodeSet::UpdateCellMode(set, at.column, at.row, 0, 1, 1, 1, 0);
        }
        m.backgroundDirty = 1;
      }
      break;
    case 4:
      // The stick moves the cursor again during recovery, but passing 0 keeps any cell from being
      // usable.
      SideAimBlock::Step(aim, 0, set, vector, dt, act.progress);
      act.waitRelease = 1;
      act.progress = act.progress - dt * k.selectGlideScale;
      if (act.progress < zero) {
        act.progress = zero;
        // Progress and the cursor's shot run on separate clocks; the side becomes idle only when
        // progress has dropped below zero and the cursor has reached phase 6.
        if (aim->phase == 6) {
          aim->phase = 5;
          side.Change(0);
          // The Hide before the switch cannot start fading a cursor in phase 6. After the last
          // action is spent it has to be called again, now that the phase is 5.
          if (!side.ShowCursor()) {
            SideAimBlock::Hide(aim, 0);
          }
        }
      }
      break;
    default:
      break;
  }
}
