#pragma once

// The engine's reverb effect: a small, standard reverb (a pre-delay, a few
// early reflections, and parallel feedback combs through series all-pass
// diffusers for the late tail) driven by the game's 52-byte parameter
// block. It works in place on a voice's summed input.

#include <vector>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

namespace tol::audio_engine {

// The parameter block as the game fills it (big-endian like all its data).
struct ReverbParameterBlock {
  be<f32> wetDryMix;            // +0: percent of the output that is reverb
  be<u32> reflectionsDelay;     // +4: ms
  u8 reverbDelay;               // +8: ms after the reflections
  u8 rearDelay;                 // +9
  u8 positionLeft;              // +10
  u8 positionRight;             // +11
  u8 positionMatrixLeft;        // +12
  u8 positionMatrixRight;       // +13
  u8 earlyDiffusion;            // +14
  u8 lateDiffusion;             // +15
  u8 lowEqGain;                 // +16
  u8 lowEqCutoff;               // +17
  u8 highEqGain;                // +18
  u8 highEqCutoff;              // +19
  be<f32> roomFilterFrequency;  // +20: Hz
  be<f32> roomFilterMain;       // +24: dB
  be<f32> roomFilterHf;         // +28: dB above the filter frequency
  be<f32> reflectionsGain;      // +32: dB
  be<f32> reverbGain;           // +36: dB
  be<f32> decayTime;            // +40: s to fall by 60 dB
  be<f32> density;              // +44: percent
  be<f32> roomSize;             // +48: feet
};
static_assert(sizeof(ReverbParameterBlock) == 52);

// The block's values, each limited to the range the reverb takes; a field
// that is not a number takes its default. Positions and equaliser fields
// are kept (limited) though this reverb does not shape its sound by them.
struct ReverbSettings {
  f32 wetDryMix = 100.0f;
  u32 reflectionsDelay = 5;
  u32 reverbDelay = 5;
  u32 rearDelay = 5;
  u32 positionLeft = 6;
  u32 positionRight = 6;
  u32 positionMatrixLeft = 27;
  u32 positionMatrixRight = 27;
  u32 earlyDiffusion = 8;
  u32 lateDiffusion = 8;
  u32 lowEqGain = 8;
  u32 lowEqCutoff = 4;
  u32 highEqGain = 8;
  u32 highEqCutoff = 4;
  f32 roomFilterFrequency = 5000.0f;
  f32 roomFilterMain = 0.0f;
  f32 roomFilterHf = 0.0f;
  f32 reflectionsGain = 0.0f;
  f32 reverbGain = 0.0f;
  f32 decayTime = 1.0f;
  f32 density = 100.0f;
  f32 roomSize = 100.0f;

  bool operator==(const ReverbSettings&) const = default;
};

// The settings of a parameter block of `bytes` bytes at `block`; a block
// shorter than 52 bytes gives the defaults.
ReverbSettings ReadReverbSettings(const u8* block, u32 bytes);

class Reverb {
 public:
  void Configure(const ReverbSettings& settings);
  // Mixes `frames` interleaved frames of `channels` channels at `rate` in
  // place: dry × (1 − mix) + reverb × mix.
  void Process(f32* samples, u32 frames, u32 channels, u32 rate);

 private:
  struct Line {
    std::vector<f32> buffer;
    u32 at = 0;
  };
  struct Channel {
    Line input;  // the filtered input, read by the reflections and the tail
    f32 lowPass = 0;
    std::vector<Line> combs;
    std::vector<f32> feedback;
    std::vector<Line> allPasses;
    std::vector<f32> allPassGains;
  };
  void Build(u32 channels, u32 rate);

  ReverbSettings settings_;
  bool built_ = false;
  u32 channels_ = 0;
  u32 rate_ = 0;
  std::vector<Channel> state_;
  // Derived from the settings at Build.
  std::vector<u32> earlyTaps;
  std::vector<f32> earlyGains;
  u32 lateDelay_ = 0;
  f32 filterCoefficient_ = 1;
  f32 mainGain_ = 1;
  f32 hfGain_ = 1;
  f32 reflectionsGain_ = 1;
  f32 reverbGain_ = 1;
};

}  // namespace tol::audio_engine
