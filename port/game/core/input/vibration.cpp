/*
 * Plays vibration envelopes: a binding holds an envelope's address, a frame position and the
 * repeats left, and Evaluate turns them into a motor strength. Evaluate does not advance the
 * position; it only moves it back to repeat the hold or clears it once the envelope is over.
 */
#include "port/game/core/input/vibration.h"

void VibrationBinding::Bind(u32 envelope_address) {
  envelope = envelope_address;
  position = 0u;
  repeatsLeft = Translate<VibrationEnvelope>(envelope_address)->repeatCount;
  gain = 1.0f;
}

void VibrationBinding::Unbind() {
  envelope = 0u;
  position = 0u;
  gain = 0.0f;
}

void VibrationBinding::Reset(u8 flag) {
  if (!bound()) {
    return;
  }
  if (flag != 0) {
    const VibrationEnvelope& e = *Translate<VibrationEnvelope>(envelope);
    position = e.attackFrames + e.holdFrames;
  } else {
    Unbind();
  }
}

f32 VibrationBinding::Evaluate() {
  const VibrationEnvelope& e = *Translate<VibrationEnvelope>(envelope);
  const u32 p = position;
  const u32 attack = e.attackFrames;
  const u32 hold_end = attack + e.holdFrames;
  const u32 release = e.releaseFrames;
  const u32 end = hold_end + release;
  f32 level;
  if (p <= attack) {
    level = attack == 0 ? 1.0f : static_cast<f32>(p) / static_cast<f32>(attack);
  } else if (p < hold_end) {
    level = 1.0f;
  } else if (p == hold_end) {
    level = 1.0f;
    s32 left = repeatsLeft;
    // A count of 3 rewinds at 3 and 2 and lets go at 1, so the hold plays three times; 0 plays it
    // once.
    if (left == -1) {
      position = attack;
    } else if (left != 0) {
      const s32 next = static_cast<s32>(static_cast<u32>(left) - 1);  // wraps as the game's counter does
      repeatsLeft = next;
      if (next != 0) {
        position = attack;
      }
    }
  } else if (p <= end && release != 0) {
    // With attack 2, hold 3 and release 4, position 6 gives 1 - 1/4 = 0.75.
    level = 1.0f - static_cast<f32>(p - hold_end) / static_cast<f32>(release);
  } else {
    level = 0.0f;
  }
  const f32 scaled = e.amplitude * level;
  const f32 strength = gain * scaled;
  // The last release frame equals end and keeps the binding; the next frame unbinds it.
  if (position > end) {
    Unbind();
  }
  return strength;
}

// guest 0x824A8820
void VibrationPair::Reset(VibrationPair* pair, u8 flag) {
  if (pair == nullptr) {
    return;
  }
  pair->motors[0].Reset(flag);
  pair->motors[1].Reset(flag);
}
GUEST_FUNCTION(0x824A8820, VibrationPair::Reset);
