#pragma once

// The tuning the computer rivals' whole-run tests give the three kinds'
// first records, and the control's near radius: a bumper that bumps and
// cools down, a rammer that charges, shoves and retires, a dropper that
// drops as player one passes.

#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/racer/racer_computer.h"

struct RivalTunings {
  bool bumper = true;
  bool dropperExtraGrant = false;  // one extra grant of each drop
};

inline void WriteRivalTunings(const RivalTunings& which) {
  namespace rc = racer_computer;
  TheRacerControlConstants().nearRadius = 2.5f;
  if (which.bumper) {
    const u32 bumper = RacerTuningRecord(1, 0);
    Store<f32>(bumper + rc::kBumperSteerScale, 4.0f);
    Store<f32>(bumper + rc::kBumperRange, 5.0f);
    Store<s32>(bumper + rc::kBumperCooldown, 3);
    Store<f32>(bumper + rc::kBumperPush, 0.6f);
    Store<s32>(bumper + rc::kBumperAheadFrames, 2);
  }
  const u32 rammer = RacerTuningRecord(2, 0);
  Store<f32>(rammer + rc::kRammerApproachRadius, 10.0f);
  Store<f32>(rammer + rc::kRammerShoveRadius, 5.0f);
  Store<f32>(rammer + rc::kRammerSideOffset, 2.0f);
  Store<s32>(rammer + rc::kRammerLeadFrames, 0);  // aim at player one
  Store<f32>(rammer + rc::kRammerShovePush, 0.7f);
  const u32 dropper = RacerTuningRecord(3, 0);
  // The kind's word +0x80 counts the extra grants of each drop.
  if (which.dropperExtraGrant) Store<u32>(dropper + 0x80, 1);
  Store<s32>(dropper + rc::kDropperLeadFrames, 0);
  Store<f32>(dropper + rc::kDropperPassMargin, 3.0f);
}
