/*
 * Starts a pair of vibration envelopes together. The mode decides only the attack and amplitude
 * fields; hold, repeat and release are then written for every mode, the same in both records.
 */
#include "port/game/script/state/transition_state.h"

#include "port/game/core/maths/ppc_arith.h"

void TransitionState::Step(u32 first, u32 second, u32 mode, u32 /*unused*/, u32 caller_word, u8 flag, f64 scale) {
  if (first == 0) {
    return;
  }
  TransitionRecord& a = *Translate<TransitionRecord>(first);
  TransitionRecord& b = *Translate<TransitionRecord>(second);
  switch (mode) {
    case 0:
      b.attackFrames = 0;
      b.amplitude = Load<f32>(kModeZeroSecondLevel);
      a.attackFrames = 0;
      a.amplitude = Load<f32>(kModeZeroFirstLevel);
      break;
    case 1:
      b.attackFrames = kRunningState;
      b.amplitude = Load<f32>(kModeOneSecondLevel);
      a.attackFrames = kRunningState;
      a.amplitude = Load<f32>(kModeOneFirstLevel);
      break;
    case 2:
      b.attackFrames = kRunningState;
      b.amplitude = Load<f32>(kModeTwoLevel);
      a.attackFrames = kRunningState;
      a.amplitude = Load<f32>(kModeTwoLevel);
      break;
    default:
      break;
  }
  const u32 setting = Load<u32>(kRateSetting);
  const f32 rate = static_cast<f32>(static_cast<f64>(setting));
  // The setting is rounded to single precision before the product, and the product again after it:
  // 30 times 0.0333 is about 0.999, which truncates to 0.
  const f32 scaled = static_cast<f32>(static_cast<f64>(rate) * scale);
  // The signed 64-bit step lets a negative product keep its low 32 bits: 30 times -0.5 gives -15,
  // stored as 0xFFFFFFF1.
  const u32 duration = static_cast<u32>(static_cast<u64>(TruncateToS64(static_cast<f64>(scaled))));
  b.holdFrames = duration;
  a.holdFrames = duration;
  b.repeatCount = static_cast<s32>(caller_word);
  a.repeatCount = static_cast<s32>(caller_word);
  const u32 release = flag != 0 ? setting : 0u;
  b.releaseFrames = release;
  a.releaseFrames = release;
}
GUEST_FUNCTION(0x824A0798, TransitionState::Step);
