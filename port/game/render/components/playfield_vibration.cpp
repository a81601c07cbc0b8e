// The playfield mode's vibration records and the pads they drive.

#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/script/state/transition_state.h"
#include "port/game/world/match/game_mode_scene.h"

namespace {

// The result is null when there is no system object, so each caller checks it before touching a
// pad.
InputManager* Input() {
  const u32 system = SystemServicesInstance();
  return system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
}

// The pads of the match; the second is -1 without a second player. A
// controller index of 16 or more finds no controller in the manager.
struct Pads {
  // Stays -1 when there is no player setup. Callers test only the second index for being negative
  // and pass the first on as it is.
  s32 first = -1;
  s32 second = -1;
};
Pads MatchPads() {
  Pads pads;
  if (const PlayerSetup* setup = CurrentPlayerSetup(); setup != nullptr) {
    pads.first = setup->playerOneController;
    pads.second = setup->twoPlayers != 0 ? setup->playerTwoController.value() : -1;
  }
  return pads;
}

struct VibrationStart {
  u32 mode;
  u32 duration;
  f32 level;
};
// One row per slot, in slot order: InitVibrationRecords indexes it with the slot number.
constexpr VibrationStart kStarts[PlayfieldMode::kVibrationSlotCount] = {
    {1, 1, playfield::kVibrationLevelA},
    {0, 20000, playfield::kVibrationLevelB},
    {2, 1, playfield::kVibrationLevelA},
    {0, 20000, playfield::kVibrationLevelB},
};

}  // namespace

// Every slot owns two records, and one Step call starts both from the slot's row.
void PlayfieldMode::InitVibrationRecords(u32 mode) {
  for (u32 n = 0; n < kVibrationSlotCount; ++n) {
    TransitionState::Step(VibrationRecord(mode, n, 0), VibrationRecord(mode, n, 1), kStarts[n].mode, 0,
                          kStarts[n].duration, 1, kStarts[n].level);
  }
}

// Does nothing until the mode's records are marked as attached. Both pads are given the same two
// records, so one pair drives the vibration of both players.
void PlayfieldMode::BindVibrationSlot(u32 mode, u32 n) {
  if (mode == 0 || n >= kVibrationSlotCount || Load<u8>(mode + kSlotRecordsAttached) == 0) {
    return;
  }
  InputManager* input = Input();
  if (input == nullptr) {
    return;
  }
  const Pads pads = MatchPads();
  const u32 a = VibrationRecord(mode, n, 0);
  const u32 b = VibrationRecord(mode, n, 1);
  input->SetVibrationPair(pads.first, static_cast<s32>(n), a, b);
  if (pads.second >= 0) {
    input->SetVibrationPair(pads.second, static_cast<s32>(n), a, b);
  }
}

void PlayfieldMode::ResetVibrationSlot3() {
  InputManager* input = Input();
  if (input == nullptr) {
    return;
  }
  const Pads pads = MatchPads();
  input->ResetVibrationEntry(pads.first, 3, 1);
  if (pads.second >= 0) {
    input->ResetVibrationEntry(pads.second, 3, 1);
  }
}

// The flag is cleared even without an input manager, so a later BindVibrationSlot returns early.
// The mode is not checked for 0 here, unlike there.
void PlayfieldMode::UnbindVibration(u32 mode) {
  Store<u8>(mode + kSlotRecordsAttached, 0);
  if (InputManager* input = Input(); input != nullptr) {
    input->ResetAllVibration();
  }
}
