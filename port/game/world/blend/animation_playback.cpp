/*
 * Drives one animation record in guest memory: its fade weight, its time and the position taken
 * from that time. The fade starters turn a duration into a change per step, which StepFade applies
 * until the weight reaches its limit. AdvanceTime saves the old time and moves the new one, and
 * AdvancePosition then picks a point between the two, so it relies on AdvanceTime having run
 * first. Either of these two can run the record's completion callback.
 */
#include "port/game/world/blend/animation_playback.h"

#include <cmath>

#include "port/game/core/frame_state/tick_words.h"
#include "port/generated/default/port_addresses.h"

namespace {

constexpr u32 kLengthSlot = 8;

f32 Zero() { return Load<f32>(kPlaybackZeroConstant); }
f32 Full() { return Load<f32>(kPlaybackFullConstant); }
// The first lane of the frame-step vector.
f32 FrameStep() { return Load<f32>(kTickStepVector); }

// Leaves the record at full weight, with no fade, track or callback, and held because its speed is
// zero. time, previousTime and word0C are not assigned here.
void ResetBody(u32 record) {
  AnimationPlayback& p = AnimationPlayback::At(record);
  const f32 zero = Zero();
  p.speed = zero;
  p.appliedTime = zero;
  p.length = zero;
  p.weight = Full();
  p.fadeInRate = zero;
  p.fadeOutRate = zero;
  p.flags = 0;
  p.loops = 0;
  p.trackId = kPlaybackNoTrack;
  p.secondId = kPlaybackNoTrack;
  p.word34 = 0;
  p.trackResource = 0;
  p.next = 0;
  p.callback = 0;
  for (auto& a : p.callbackArgs) {
    a = 0;
  }
}

}  // namespace

// guest 0x82443E40
void AnimationPlayback::Reset(u32 record) { ResetBody(record); }
GUEST_FUNCTION(0x82443E40, AnimationPlayback::Reset);

// guest 0x82443EA8
void AnimationPlayback::ResetAlternate(u32 record) { ResetBody(record); }
GUEST_FUNCTION(0x82443EA8, AnimationPlayback::ResetAlternate);

// guest 0x82443DD8
void AnimationPlayback::ResetCopy(u32 record) { ResetBody(record); }
GUEST_FUNCTION(0x82443DD8, AnimationPlayback::ResetCopy);

// guest 0x82443F48
void AnimationPlayback::StartFadeIn(u32 record, f32 duration) {
  AnimationPlayback& p = At(record);
  p.weight = Zero();
  // The rate is per StepFade call: a frame step of 1 and a duration of 4 add 0.25 each time. A
  // duration of 0 with a positive step gives infinity, which StepFade clamps to full at once.
  p.fadeInRate = FrameStep() / duration;
}
GUEST_FUNCTION(0x82443F48, AnimationPlayback::StartFadeIn);

// guest 0x82443F10
void AnimationPlayback::StartFadeOut(u32 record, f32 duration) {
  AnimationPlayback& p = At(record);
  // StepFade looks at the fade-in rate first, so a fade-in still running would keep the fade-out
  // from starting.
  p.fadeInRate = Zero();
  // Scaled by the current weight so that a fade begun halfway still lasts the whole duration:
  // weight 0.5 over 10 loses 0.05 per unit step.
  const f32 share = p.weight / duration;
  p.fadeOutRate = share * FrameStep();
}
GUEST_FUNCTION(0x82443F10, AnimationPlayback::StartFadeOut);

// guest 0x82443D48
void AnimationPlayback::StepFade(u32 record) {
  AnimationPlayback& p = At(record);
  const f32 zero = Zero();
  if (p.fadeInRate > zero) {
    const f32 full = Full();
    const f32 w = p.weight + p.fadeInRate;
    p.weight = w;
    // Written as a negated comparison so that a weight that is not a number also ends at the
    // limit.
    if (!(w < full)) {
      p.weight = full;
      p.fadeInRate = zero;
    }
  } else if (p.fadeOutRate > zero) {
    const f32 w = p.weight - p.fadeOutRate;
    p.weight = w;
    if (!(w > zero)) {
      p.weight = zero;
      p.fadeOutRate = zero;
    }
  }
}
GUEST_FUNCTION(0x82443D48, AnimationPlayback::StepFade);

void AnimationPlayback::AdvanceTime(u32 record) {
  AnimationPlayback& p = At(record);
  p.previousTime = p.time;
  const f32 speed = p.speed;
  const f32 step = speed * FrameStep();
  f32 time = std::fmaf(step, kPlaybackTimeScale, p.time);
  const f32 zero = Zero();
  const f32 length = p.length;
  const u32 loops = p.loops;
  if (speed > zero) {
    // Reaching the length exactly already counts as the end.
    if (time < length) {
      p.time = time;
      return;
    }
    if (loops != 0) {
      if (loops != kPlaybackEndlessLoops) {
        p.loops = loops - 1;
      }
      // Keeps the overshoot: time 32 on a length of 30 goes on at 2. The length test avoids fmod
      // by zero, which would give a value that is not a number.
      time = length > zero ? static_cast<f32>(std::fmod(static_cast<f64>(time), static_cast<f64>(length))) : zero;
      p.time = time;
      return;
    }
    p.time = length;
    p.speed = zero;
    p.flags = p.flags | kPlaybackEndedFlag;
    // Runs last, after the record is marked as ended, so whatever the callback changes in the
    // record stands.
    RunCompletion(record);
    return;
  }
  p.time = time;
  if (!(speed < zero)) {
    return;  // held, or not a number
  }
  if (loops != 0) {
    if (time > zero) {
      return;
    }
    if (loops != kPlaybackEndlessLoops) {
      p.loops = loops - 1;
    }
    // time is zero or below here, so adding the length wraps it to the end: -2 on a length of 30
    // becomes 28.
    p.time = time + length;
    return;
  }
  // Backward, once: the time is left where it went and no completion runs.
  if (!(time > zero)) {
    p.speed = zero;
    p.flags = p.flags | kPlaybackEndedFlag;
  }
}
GUEST_FUNCTION(orv::addr::kAnimationPlaybackAdvanceTime, AnimationPlayback::AdvanceTime);

// guest 0x82443D30
void AnimationPlayback::SetCallback(u32 record, u32 function, u32 a, u32 b, u32 c) {
  AnimationPlayback& p = At(record);
  p.callback = function;
  p.callbackArgs[0] = a;
  p.callbackArgs[1] = b;
  p.callbackArgs[2] = c;
}
GUEST_FUNCTION(0x82443D30, AnimationPlayback::SetCallback);

// guest 0x82443D18
void AnimationPlayback::ClearCompletion(u32 record) { SetCallback(record, 0, 0, 0, 0); }
GUEST_FUNCTION(0x82443D18, AnimationPlayback::ClearCompletion);

// guest 0x82443DB0
u32 AnimationPlayback::RunCompletion(u32 record) {
  const AnimationPlayback& p = At(record);
  if (p.callback == 0u) {
    return 0;
  }
  // The callback is not cleared afterwards, so it runs again at the next trigger unless something
  // removes it.
  return GuestCall<u32>(p.callback, u32{p.callbackArgs[0]}, u32{p.callbackArgs[1]}, u32{p.callbackArgs[2]});
}
GUEST_FUNCTION(0x82443DB0, AnimationPlayback::RunCompletion);

// guest 0x82443F78
f32 AnimationPlayback::AdvancePosition(u32 record, u32 factor_address) {
  AnimationPlayback& layer = At(record);
  const f32 p = layer.previousTime;
  const f32 t = layer.time;
  const f32 f = Load<f32>(factor_address);
  const f32 zero = Zero();
  const f32 direction = layer.speed;
  const u32 source = layer.trackResource;
  f32 r = p;
  // The game asked a missing source for its length and divided by a length
  // of 0; without a loop to move on, the position holds.
  const s32 length = source != 0 ? GuestVirtualCall<s32>(source, kLengthSlot) : 0;
  if (length > 0 && direction > zero) {
    const f32 n = static_cast<f32>(length);
    if (p > t) {
      // Moving forward with the old time above the new one means the time wrapped. With n = 30, p
      // = 28 and t = 2 the distance is 4, and a factor of 0.5 gives 30, which fmod turns into 0.
      const f32 ahead = (t + n) - p;
      r = std::fmod(std::fmaf(ahead, f, p), n);
    } else {
      r = std::fmaf(t - p, f, p);
      if (layer.loops == 0u) {
        // A track that does not loop stops Full() short of its length instead of running up to it.
        const f32 end = n - Full();
        if (r > end) {
          r = end;
        }
      }
    }
    // word0C still holds the position from the previous call, so a large enough drop shows that
    // the position wrapped.
    if (layer.callback != 0u && r - layer.word0C < Load<f32>(kPlaybackForwardWrapShare) * n) {
      RunCompletion(record);
    }
  } else if (length > 0 && direction < zero) {
    const f32 n = static_cast<f32>(length);
    if (t > p) {
      const f32 m = static_cast<f32>(GuestVirtualCall<s32>(source, kLengthSlot));
      // The mirror case: with m = 30, p = 1 and t = 28 the distance is -3, so a factor of 0.5
      // gives -0.5, and adding the length makes it 29.5.
      r = std::fmaf((t - m) - p, f, p);
      if (r < zero) {
        r = r + m;
      }
    } else {
      r = std::fmaf(t - p, f, p);
      // AdvanceTime leaves a backward time below zero when there are no loops; the position is
      // held at the start instead.
      if (layer.loops == 0u && t < zero) {
        r = zero;
      }
    }
    if (layer.callback != 0u && r - layer.word0C > Load<f32>(kPlaybackBackwardWrapShare) * n) {
      RunCompletion(record);
    }
  }
  // Stored only after the wrap tests, which need the previous value.
  layer.word0C = r;
  return r;
}
GUEST_FUNCTION(0x82443F78, AnimationPlayback::AdvancePosition);
