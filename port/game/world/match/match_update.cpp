/*
 * Advances a match by one tick and moves it through its phases, from waiting or pre-roll over
 * ready, go and playing to result and finished. An update runs the countdown, the camera and the
 * phase steps first; with a node set it goes on to effects, voices, cues and sides, then looks for
 * a result and updates the overlay. Phase changes are reported to the event sink. Income reaches
 * the sides through the shared match set values, which are emptied again in the same tick.
 */
#include <cmath>

#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/sound/service/handle_object.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/game/world/objects/game_object.h"

namespace {

using namespace match_flow;

// The camera source's refresh operation (s32).
constexpr u32 kSourceRefreshSlot = 16;

void Notify(const MatchMode& m, u32 code) { NodeEventSink::Notify(m.eventSinkAddress(), code, 0); }

// Reads as MatchZero while the services or the input manager do not exist, so the sticks then add
// nothing to the pan.
f32 StickValue(s32 channel) {
  const u32 system = SystemServicesInstance();
  const InputManager* input = system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
  return input != nullptr ? input->GetCurrentChannelValue(channel) : MatchZero();
}

// value × retention + (One − retention) × target
f32 Smooth(f32 value, f32 retention, f32 target) { return value * retention + (MatchOne() - retention) * target; }

// The source is refreshed before its view is copied, so the camera gets this tick's view; pan,
// sway and shake are set after the copy. Without a node set only the copy is done.
void DriveCamera(MatchMode& m) {
  const MatchFlowTuning& k = GetMatchFlowTuning();
  const u32 camera = m.camera;
  GuestVirtualCall<void>(m.cameraSource, kSourceRefreshSlot, s32{-1});
  GameCamera::CopyView(camera, m.cameraSource);
  const u32 set = m.nodeSet;
  if (set == 0) {
    return;
  }
  f32 x = MatchZero();
  f32 y = MatchZero();
  if (m.altLayout == 0) {
    const f32 target = match_set::ResultState(set) == kResultRunning ? MatchOne() : MatchZero();
    // The activity drifts towards 1 while the match runs and towards 0 otherwise, which fades the
    // stick's effect in and out. With a retention of 0.9 it goes from 0 to 0.1, then to 0.19.
    m.aimActivity = Smooth(m.aimActivity, k.aimRetention, target);
    const f32 g = m.aimActivity * k.aimGain;
    const f32 sx = k.stickScaleX * StickValue(kStickChannelX) * g;
    const f32 sy = k.stickScaleY * StickValue(kStickChannelY) * g;
    f32 aim[3];
    f32 rect[4];
    for (u32 i = 0; i < 4; ++i) {
      rect[i] = Load<f32>(match_set::DesignRect(set) + 4 * i);
    }
    SideAimBlock::GetNormalisedPosition(&m.firstAim, rect, match_set::RotatedLayout(set), aim);
    m.aimWeight = Smooth(m.aimWeight, k.aimWeightRetention, aim[2]);
    const f32 w = m.aimWeight * k.aimGain;
    x = sx - k.pullScaleX * aim[0] * w;
    y = -sy - k.pullScaleY * aim[1] * w;
  }
  if (k.swayPeriod > MatchZero()) {
    m.swayPhase = m.swayPhase + TickStepVector()[0];
    // Taking off one period, rather than going back to zero, keeps the overshoot: 1.95 plus a step
    // of 0.1 at a period of 2 leaves 0.05. One subtraction is enough while a step is no longer
    // than the period.
    if (m.swayPhase >= k.swayPeriod) {
      m.swayPhase = m.swayPhase - k.swayPeriod;
    }
    const f32 turn = GetSideTuning().fullTurn * m.swayPhase / k.swayPeriod;
    y = y + k.swayAmplitude * static_cast<f32>(std::sin(turn)) * k.aimGain;
  }
  GameCamera& c = GameCamera::At(camera);
  Store<u32>(camera + offsetof(GameCamera, viewFloats), k.cameraTuneA);
  c.viewFloats[1] = k.cameraTuneB;
  c.viewFloats[2] = m.shake;
  // The shake decays after use, so a new one acts at full strength for one tick: 4 with a decay of
  // 0.25 gives 4, 3, 2.25.
  m.shake = m.shake * (MatchOne() - k.shakeDecay);
  // A hold freezes only the pan. The activity, aim weight and sway phase above keep moving, so on
  // release the pan heads for the current target.
  if (c.panHold == 0) {
    c.panX = Smooth(c.panX, k.cameraRetention, x);
    c.panY = Smooth(c.panY, k.cameraRetention, y);
  }
  c.viewMode = kDrivenCameraMode;
}

// The meters' transfer for a side: its factor times the rate while the
// meter has some pending.
f32 Transfer(const SideMeter& meter, f32 factor, f32 num, f32 den) {
  return meter.pending > MatchZero() ? factor * (num / den) * TickStepVector()[0] : MatchZero();
}

// Each side goes through unlock, meter, lanes and display in that order. A side that unlocks in
// this tick therefore gets its meter update at once, and the display is worked out after the lanes
// have run.
void UpdateSides(MatchMode& m, u32 mode) {
  const MatchFlowTuning& k = GetMatchFlowTuning();
  MatchSetValues& v = GetMatchSetValues();
  const u32 set = m.nodeSet;
  const f32 dt = TickStepVector()[0];
  const f32 elapsed = match_set::Elapsed(set);
  if (m.firstSlot >= 0) {
    // Reaching the unlock time exactly is enough to unlock.
    if (m.firstMeter.locked != 0 && !(elapsed < v.firstUnlockTime)) {
      m.firstMeter.locked = 0;
    }
    if (m.firstMeter.locked == 0) {
      const f32 t = Transfer(m.firstMeter, v.firstTransferFactor, k.transferRateNumA, k.transferRateDenA);
      SideMeter::Update(&m.firstMeter, m.meterTimeRate * dt, MatchOne(), t);
    }
    MatchMode::UpdateFirstSideLanes(mode, m.firstSlot, dt);
    SideMeter::UpdateDisplay(&m.firstMeter);
  }
  if (m.secondSlot >= 0) {
    const f32 income = v.income * v.incomeFactor;
    SideMeter& meter = m.secondMeter;
    // Before the unlock time income is saved up as pending. From then on it goes straight into the
    // value, capped at the maximum: 7.5 + 1 with a maximum of 8 gives 8.
    if (elapsed < v.secondUnlockTime) {
      meter.pending = meter.pending + income;
    } else {
      meter.value = meter.value + income;
      if (meter.value > meter.maximum) {
        meter.value = meter.maximum.value();
      }
    }
    if (meter.locked != 0 && !(elapsed < v.secondUnlockTime)) {
      meter.locked = 0;
    }
    if (meter.locked == 0) {
      const f32 t = Transfer(meter, v.secondTransferFactor, k.transferRateNumB, k.transferRateDenB);
      const f32 gain = m.altLayout != 0 ? f32{v.alternateGain} : MatchOne();
      SideMeter::Update(&meter, m.meterTimeRate * dt, gain, t);
    }
    MatchMode::UpdateSecondSideLanes(mode, m.secondSlot, dt);
    SideMeter::UpdateDisplay(&meter);
  }
  m.overlay.firstMeterShown = m.firstMeter.displayValue.value();
  m.overlay.secondMeterShown = m.secondMeter.displayValue.value();
}

void SetResultFlag(MatchMode& m, u8 value) { GameObject::SetRootFlag(m.address(), value); }

}  // namespace

void MatchMode::Update(u32 mode) {
  MatchMode& m = At(mode);
  const f32 dt = TickStepVector()[0];
  if (m.countdown > MatchZero()) {
    m.countdown = m.countdown - dt;
  }
  if (m.camera != 0u) {
    DriveCamera(m);
  }
  if (m.phase == kPhasePreRoll) {
    // The timer grows by a tuned step per update, not by the tick's time, so the pre-roll lasts a
    // number of updates.
    PreRollTimer() = PreRollTimer() + GetMatchFlowTuning().preRollStep;
    if (PreRollTimer() > GetSideTuning().diameterFactor) {
      EnterReady(mode);
      m.phase = kPhaseReady;
    }
  }
  // The phase tests are separate and in phase order, so one tick can pass through several: from
  // ready through go to playing when the overlay is in mode 2 and there is no hold.
  if (m.phase == kPhaseReady && m.overlay.mode == 2) {
    m.phase = kPhaseGo;
    Notify(m, kEventGo);
  }
  if (m.phase == kPhaseGo && m.holdAtGo == 0) {
    BeginPlay(mode);
  }
  const u32 set = m.nodeSet;
  // Without a node set the rest of the tick is skipped, the overlay's update included.
  if (set == 0) {
    ResetGameModeState(mode);
    return;
  }
  m.playTime = m.playTime + dt;
  TypeNodeSet::Update(set, dt);
  UpdateEffects(mode);
  UpdateVoices(mode);
  UpdateClockCues(mode);
  if (match_set::ResultState(set) == kResultRunning) {
    UpdateSides(m, mode);
  } else {
    UpdateSideAction(mode, -1, &m.firstAim, &m.firstAction, m.firstMeter.locked, dt);
    UpdateSideAction(mode, -1, &m.secondAim, &m.secondAction, m.secondMeter.locked, dt);
  }
  // Income counts for one tick. The sides have already taken it, so clearing it here keeps it from
  // being added twice; if they did not run, it is dropped.
  GetMatchSetValues().income = MatchZero();
  // Any result other than the two sides' leaves the phase at playing, and the test is made again
  // next tick.
  if (m.phase == kPhasePlaying && NodeSet(set).finished != 0) {
    const s32 result = match_set::ResultState(set);
    if (result == kResultFirst || result == kResultSecond) {
      m.phase = kPhaseResult;
      SetResultFlag(m, result == kResultFirst ? 1 : 0);
      CountResult(mode);
    }
  }
  ModeOverlay::Update(&m.overlay);
}

// The hold is set in whatever phase this is called, and it keeps Update from going past go by
// itself. BeginPlay does not look at the hold, so a direct call still starts play.
void MatchMode::Start(u32 mode) {
  MatchMode& m = At(mode);
  m.holdAtGo = 1;
  if (m.phase == kPhaseWaiting) {
    ModeOverlay::Open(&m.overlay);
    Notify(m, kEventReady);
    m.phase = kPhaseReady;
  }
  StartHook(mode);
}

// Leaves the phase alone; Update sets it to ready after the call.
void MatchMode::EnterReady(u32 mode) {
  MatchMode& m = At(mode);
  ModeOverlay::Open(&m.overlay);
  Notify(m, kEventReady);
}

void MatchMode::BeginPlay(u32 mode) {
  MatchMode& m = At(mode);
  if (m.phase != kPhaseGo) {
    return;
  }
  Notify(m, kEventPlay);
  m.phase = kPhasePlaying;
  if (m.nodeSet != 0u) {
    match_set::ResultState(m.nodeSet) = kResultRunning;
  }
  // A zero argument limits this to charges and cooldowns, so aims and actions carry over into
  // play.
  ResetSides(mode, 0);
}

void MatchMode::FinishMatch(u32 mode) {
  MatchMode& m = At(mode);
  if (m.phase != kPhaseResult) {
    return;
  }
  // The phase changes before the event goes out, so a receiver that calls back in here returns at
  // the phase test.
  m.phase = kPhaseFinished;
  ModeOverlay::Close(&m.overlay);
  Notify(m, kEventFinished);
  FinishHook(mode);
}

void MatchMode::StopSounds(u32 mode) { StopAllVoices(mode); }

namespace {
void PlayCue(u32 handle) {
  HandleObject::SetActive(handle, 1);
  HandleObject::CallSlot28(handle, GainToAttenuationU16(SoundLevel()));
}
}  // namespace

void MatchMode::PlayCueA(u32 /*mode*/) { PlayCue(kCueAHandle); }
void MatchMode::PlayCueB(u32 /*mode*/) { PlayCue(kCueBHandle); }

// The hooks are the class's own operations; the match's flow needs nothing
// of them.
void MatchMode::StartHook(u32 /*mode*/) {}
void MatchMode::FinishHook(u32 /*mode*/) {}

void MatchMode::ResetSides(u32 mode, u32 full) {
  MatchMode& m = At(mode);
  const f32 blocked = GetSideTuning().chargeBlocked;
  for (u32 i = 0; i < 4; ++i) {
    m.firstCharge[i] = blocked;
    m.secondCharge[i] = blocked;
    m.firstChargedDone[i] = 0;
    m.secondChargedDone[i] = 0;
    m.firstCooldown[i] = MatchZero();
    m.secondCooldown[i] = MatchZero();
  }
  m.secondDecisionCount = 0;
  // Only the low byte decides, so 0x100 counts as zero and ends the reset here.
  if ((full & 0xFF) == 0) {
    return;
  }
  const f32 unit[4] = {MatchZero(), MatchZero(), MatchOne(), MatchOne()};
  SideAimBlock::ResetTo(&m.firstAim, unit, 0, 0);
  SideAimBlock::ResetTo(&m.secondAim, unit, 0, 0);
  for (SideActionState* act : {&m.firstAction, &m.secondAction}) {
    act->targetX = MatchZero();
    act->targetY = MatchZero();
    act->ready = 1;
    act->waitRelease = 0;
    act->state = 0;
    act->previousState = 0;
    act->progress = MatchZero();
    act->target = -1;
    act->reloadTime = MatchZero();
    act->reloadClock = MatchZero();
    act->holdTime = MatchZero();
    act->liveInput = 0;
  }
}
