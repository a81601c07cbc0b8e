/*
 * Limits the game's reverb parameters and runs the reverb they describe over interleaved samples
 * in place. Configure only stores settings; Process builds the delay lines when the settings,
 * channel count or rate have changed. Each channel then runs alone through the room filter into an
 * input line, which feeds the early reflections directly and the late tail through parallel combs
 * and serial all-passes. The lines carry over from one Process call to the next, so successive
 * calls on one object must continue the same stream.
 */
#include "platform/audio/reverb.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace tol::audio_engine {

namespace {

// The classic tuning at 44.1 kHz: mutually prime comb and all-pass lengths
// keep the tail's echoes from lining up.
constexpr std::array<u32, 8> kCombLengths = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<u32, 4> kAllPassLengths = {556, 441, 341, 225};
// Added once per channel index, so the channels' tails differ: the first comb is 1116 long for
// channel 0 and 1139 for channel 1.
constexpr u32 kStereoSpread = 23;
constexpr f64 kTuningRate = 44100.0;
// Early reflections: offsets (ms, for the largest room) and gains.
constexpr std::array<f32, 6> kEarlyOffsets = {0.0f, 4.3f, 9.7f, 15.1f, 21.5f, 29.0f};
// Paired by index with kEarlyOffsets. Those offsets must stay in ascending order, because Build
// takes the last tap as the longest.
constexpr std::array<f32, 6> kEarlyGains = {0.50f, 0.40f, 0.32f, 0.25f, 0.19f, 0.14f};
constexpr f32 kCombOutput = 1.0f / 8.0f;

// NaN is tested first because clamp would hand it back unchanged; an infinity goes to the nearer
// limit.
f32 Limit(f32 value, f32 low, f32 high, f32 fallback) {
  return std::isnan(value) ? fallback : std::clamp(value, low, high);
}
u32 Limit(u32 value, u32 high) { return std::min(value, high); }
f32 FromDecibels(f32 db) { return std::pow(10.0f, db / 20.0f); }

f32 Read(const be<f32>& field) { return field; }

}  // namespace

ReverbSettings ReadReverbSettings(const u8* block, u32 bytes) {
  ReverbSettings s;
  if (block == nullptr || bytes < sizeof(ReverbParameterBlock)) {
    return s;
  }
  // Copied out bytewise, so `block` needs no particular alignment.
  ReverbParameterBlock p;
  std::memcpy(&p, block, sizeof(p));
  const ReverbSettings d;
  s.wetDryMix = Limit(Read(p.wetDryMix), 0.0f, 100.0f, d.wetDryMix);
  s.reflectionsDelay = Limit(u32{p.reflectionsDelay}, 300);
  s.reverbDelay = Limit(p.reverbDelay, 85);
  s.rearDelay = Limit(p.rearDelay, 5);
  s.positionLeft = Limit(p.positionLeft, 30);
  s.positionRight = Limit(p.positionRight, 30);
  s.positionMatrixLeft = Limit(p.positionMatrixLeft, 30);
  s.positionMatrixRight = Limit(p.positionMatrixRight, 30);
  s.earlyDiffusion = Limit(p.earlyDiffusion, 15);
  s.lateDiffusion = Limit(p.lateDiffusion, 15);
  s.lowEqGain = Limit(p.lowEqGain, 12);
  s.lowEqCutoff = Limit(p.lowEqCutoff, 9);
  s.highEqGain = Limit(p.highEqGain, 8);
  s.highEqCutoff = Limit(p.highEqCutoff, 14);
  s.roomFilterFrequency = Limit(Read(p.roomFilterFrequency), 20.0f, 20000.0f, d.roomFilterFrequency);
  s.roomFilterMain = Limit(Read(p.roomFilterMain), -100.0f, 0.0f, d.roomFilterMain);
  s.roomFilterHf = Limit(Read(p.roomFilterHf), -100.0f, 0.0f, d.roomFilterHf);
  s.reflectionsGain = Limit(Read(p.reflectionsGain), -100.0f, 20.0f, d.reflectionsGain);
  s.reverbGain = Limit(Read(p.reverbGain), -100.0f, 20.0f, d.reverbGain);
  // The lower limit keeps the divisor in Build's decay formulas above zero.
  s.decayTime = Limit(Read(p.decayTime), 0.1f, std::numeric_limits<f32>::max(), d.decayTime);
  s.density = Limit(Read(p.density), 0.0f, 100.0f, d.density);
  s.roomSize = Limit(Read(p.roomSize), 1.0f, 100.0f, d.roomSize);
  return s;
}

void Reverb::Configure(const ReverbSettings& settings) {
  // Equal settings leave the tail ringing. The comparison covers the unused position and equaliser
  // fields too, so a change in one of those also empties the tail.
  if (built_ && settings == settings_) {
    return;
  }
  settings_ = settings;
  built_ = false;  // rebuilt, with its tail emptied, at the next pass
}

void Reverb::Build(u32 channels, u32 rate) {
  channels_ = channels;
  rate_ = rate;
  const ReverbSettings& s = settings_;
  // Room size scales the lines from about a quarter length (1 gives 0.2575) to full length (100
  // gives 1.0).
  const f64 room = 0.25 + 0.75 * s.roomSize / 100.0;
  const f64 per_ms = rate / 1000.0;
  earlyTaps.clear();
  earlyGains.clear();
  for (size_t i = 0; i < kEarlyOffsets.size(); ++i) {
    // At 48 kHz with a 5 ms delay and the largest room, the taps run from 5 x 48 = 240 to 34 x 48
    // = 1632 samples.
    earlyTaps.push_back(static_cast<u32>((s.reflectionsDelay + kEarlyOffsets[i] * room) * per_ms));
    earlyGains.push_back(kEarlyGains[i]);
  }
  lateDelay_ = static_cast<u32>((s.reflectionsDelay + s.reverbDelay) * per_ms);
  // One slot more than the longest delay, since a delay equal to the size would wrap round to the
  // current sample.
  const u32 input_length = std::max(earlyTaps.back(), lateDelay_) + 1;
  filterCoefficient_ = 1.0f - std::exp(-2.0f * 3.14159265f * s.roomFilterFrequency / static_cast<f32>(rate));
  mainGain_ = FromDecibels(s.roomFilterMain);
  hfGain_ = FromDecibels(s.roomFilterHf);
  reflectionsGain_ = FromDecibels(s.reflectionsGain);
  reverbGain_ = FromDecibels(s.reverbGain);
  // Denser rooms diffuse more.
  const f64 diffusion = 0.15 + 0.35 * s.density / 100.0;
  state_.assign(channels, Channel{});
  for (u32 c = 0; c < channels; ++c) {
    Channel& ch = state_[c];
    ch.input.buffer.assign(input_length, 0.0f);
    const u32 spread = kStereoSpread * c;
    for (u32 length : kCombLengths) {
      // At 48 kHz in the largest room, 1116 becomes 1214 samples. For a 1 s decay its feedback is
      // 10^(-3 x 1214 / 48000), about 0.84; longer combs get less, so that they fade at the same
      // rate. The minimum of 1 avoids a modulo by zero.
      const u32 n = std::max<u32>(1, static_cast<u32>((length + spread) * room * rate / kTuningRate));
      ch.combs.push_back({std::vector<f32>(n, 0.0f), 0});
      // Each pass round the comb loses its share of 60 dB over the decay time.
      ch.feedback.push_back(static_cast<f32>(std::pow(10.0, -3.0 * n / (static_cast<f64>(rate) * s.decayTime))));
    }
    for (u32 length : kAllPassLengths) {
      const u32 n = std::max<u32>(1, static_cast<u32>((length + spread) * room * rate / kTuningRate));
      ch.allPasses.push_back({std::vector<f32>(n, 0.0f), 0});
      // A diffuser rings out within a quarter of the decay time, so short
      // decays are not drawn out by it.
      const f64 ring = std::pow(10.0, -12.0 * n / (static_cast<f64>(rate) * s.decayTime));
      // At full density diffusion is 0.5. A 605-sample line at 48 kHz has a ring limit of about
      // 0.71 for a 1 s decay, so 0.5 is used; for 0.2 s the limit is about 0.18 and wins.
      ch.allPassGains.push_back(static_cast<f32>(std::min(diffusion, ring)));
    }
  }
  built_ = true;
}

void Reverb::Process(f32* samples, u32 frames, u32 channels, u32 rate) {
  const f32 mix = settings_.wetDryMix / 100.0f;
  if (mix == 0.0f || channels == 0 || rate == 0) {
    return;  // all dry: the input as it is
  }
  // Line lengths are counted in samples for one rate, so a new rate or channel count starts again
  // with empty lines.
  if (!built_ || channels != channels_ || rate != rate_) {
    Build(channels, rate);
  }
  const f32 dry = 1.0f - mix;
  for (u32 f = 0; f < frames; ++f) {
    for (u32 c = 0; c < channels; ++c) {
      Channel& ch = state_[c];
      f32& sample = samples[static_cast<size_t>(f) * channels + c];
      // The room filter: the level above its frequency and the whole level.
      ch.lowPass += filterCoefficient_ * (sample - ch.lowPass);
      // The low-pass value and the remainder above it add up to the input, so with both gains at 0
      // dB the filter changes nothing.
      const f32 filtered = mainGain_ * (ch.lowPass + hfGain_ * (sample - ch.lowPass));
      Line& in = ch.input;
      const u32 size = static_cast<u32>(in.buffer.size());
      // Stored before the taps are read, because a tap of 0 must find the current sample.
      in.buffer[in.at] = filtered;
      // Adding the size first keeps the unsigned index from wrapping below zero: at 2, a delay of
      // 5 in 10 slots reads slot 7.
      auto delayed = [&](u32 by) { return in.buffer[(in.at + size - by) % size]; };
      f32 early = 0;
      for (size_t t = 0; t < earlyTaps.size(); ++t) {
        early += delayed(earlyTaps[t]) * earlyGains[t];
      }
      const f32 late_in = delayed(lateDelay_);
      in.at = (in.at + 1) % size;
      f32 late = 0;
      for (size_t k = 0; k < ch.combs.size(); ++k) {
        Line& comb = ch.combs[k];
        // The slot about to be overwritten holds the oldest value, so the buffer's length is the
        // comb's delay.
        const f32 out = comb.buffer[comb.at];
        comb.buffer[comb.at] = late_in + out * ch.feedback[k];
        comb.at = (comb.at + 1) % static_cast<u32>(comb.buffer.size());
        late += out;
      }
      late *= kCombOutput;
      for (size_t k = 0; k < ch.allPasses.size(); ++k) {
        Line& pass = ch.allPasses[k];
        const f32 g = ch.allPassGains[k];
        const f32 held = pass.buffer[pass.at];
        // With g = 0.5 and an empty line, an impulse of 1 gives -0.5 at once and 1 - 0.5 x 0.5 =
        // 0.75 one line length later.
        const f32 w = late + g * held;
        const f32 out = held - g * w;
        pass.buffer[pass.at] = w;
        pass.at = (pass.at + 1) % static_cast<u32>(pass.buffer.size());
        late = out;
      }
      const f32 wet = early * reflectionsGain_ + late * reverbGain_;
      // The output replaces the input here, so whatever needs the dry sample has to run earlier in
      // the loop.
      sample = sample * dry + wet * mix;
    }
  }
}

}  // namespace tol::audio_engine
