#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/match/unit_params.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

constexpr s32 kSelectionChannel = 1;
constexpr s32 kToggleChannel = 3;
constexpr u8 kHeldBit = 0x01;
constexpr u8 kPressedBit = 0x10;
constexpr u32 kSelectionEvent = 31;
constexpr u32 kToggleEvent = 32;

const InputController* ControllerIn(s32 slot) {
  const u32 system = SystemServicesInstance();
  const InputManager* input = system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
  return input != nullptr ? input->ControllerAt(slot) : nullptr;
}

u8 Flags(const InputController* c, s32 channel) {
  return c != nullptr && channel >= 0 && static_cast<u32>(channel) < kInputChannelCount ? c->buttonFlags[0][channel]
                                                                                        : u8{0};
}

bool LaneDown(const InputController* c, s32 channel) { return (Flags(c, channel) & (kHeldBit | kPressedBit)) != 0; }

void Notify(MatchMode& m, u32 code, u32 argument) { NodeEventSink::Notify(m.eventSinkAddress(), code, argument); }

f32 Cooldown(u32 record) { return Load<f32>(record + unit_record::kCooldown); }
f32 Cost(u32 record) { return Load<f32>(record + unit_record::kCost); }

}  // namespace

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
  const InputController* pad = locked == 0 ? ControllerIn(slot) : nullptr;

  if (locked == 0 && set != 0) {
    if ((Flags(pad, kToggleChannel) & kPressedBit) != 0 && match_set::ToggleEnabled(set) != 0) {
      match_set::Toggle(set) = match_set::Toggle(set) == 0 ? 1 : 0;
      Notify(m, kToggleEvent, 0);
    }
    const s32 count = match_set::SelectionCount(set);
    if (count > 0 && (Flags(pad, kSelectionChannel) & kPressedBit) != 0) {
      s32 selection = m.firstSelection + 1;
      if (selection >= count) {
        selection = 0;
      }
      m.firstSelection = selection;
      Notify(m, kSelectionEvent, 0);
    }
  }

  for (s32 i = 0; i < 4; ++i) {
    m.firstCooldown[i] = m.firstCooldown[i] > dt ? m.firstCooldown[i] - dt : zero;
    f32 c = m.firstCharge[i];
    bool down = pad != nullptr && LaneDown(pad, k.firstLaneChannels[i]);
    s32 variant = 0;
    bool both = false;
    const u32 m0 = set != 0 ? (match_set::FirstVariantMask(set, 0) >> i) & 1 : 0;
    const u32 m1 = set != 0 ? (match_set::FirstVariantMask(set, 1) >> i) & 1 : 0;
    switch (m0 + 2 * m1) {
      case 0: down = false; break;
      case 2: variant = 1; break;
      case 3: both = true; break;
      default: break;
    }
    if (down) {
      if (c >= zero) {
        c = c + dt;
        if (c >= k.chargeTime && SpawnFirstSideUnit(mode, i, 1)) {
          c = zero;
          m.firstChargedDone[i] = 1;
        }
      } else if (c == k.minusOne) {
        m.firstChargedDone[i] = 0;
        if (both) {
          c = zero;
        } else {
          SpawnFirstSideUnit(mode, i, variant);
          c = k.chargeBlocked;
        }
      }
    } else {
      if (c >= zero && c < k.chargeTime && m.firstChargedDone[i] == 0) {
        SpawnFirstSideUnit(mode, i, 0);
      }
      c = k.minusOne;
      m.firstChargedDone[i] = 0;
    }
    m.firstCharge[i] = c;
    m.overlay.firstAvailable[i] = CanPlaceUnit(mode, 1, i, variant) ? 1 : 0;
  }
  UpdateSideAction(mode, slot, &m.firstAim, &m.firstAction, locked, dt);
}
