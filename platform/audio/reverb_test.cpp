/*
 * Runs impulses and noise through the reverb and judges the output: its decay time, its silence
 * before the first reflection, its loudness and the handling of out-of-range parameters. The tests
 * build a big-endian parameter block and pass it through Reverberate, so reading the settings is
 * covered together with the processing.
 */
#include "platform/audio/reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace tol;
using namespace tol::audio_engine;

// The engine's default parameters, as a block the game would pass.
ReverbParameterBlock DefaultBlock() {
  // The fields not set below stay zero, which for the filter levels and the two gains means 0 dB,
  // as in ReverbSettings.
  ReverbParameterBlock b{};
  b.wetDryMix = 100.0f;
  b.reflectionsDelay = 5;
  b.reverbDelay = 5;
  b.rearDelay = 5;
  b.positionLeft = b.positionRight = 6;
  b.positionMatrixLeft = b.positionMatrixRight = 27;
  b.earlyDiffusion = b.lateDiffusion = 8;
  b.lowEqGain = 8;
  b.lowEqCutoff = 4;
  b.highEqGain = 8;
  b.highEqCutoff = 4;
  b.roomFilterFrequency = 5000.0f;
  b.decayTime = 1.0f;
  b.density = 100.0f;
  b.roomSize = 100.0f;
  return b;
}

// A new Reverb for each call keeps one run's tail out of the next. The sample count must be a
// multiple of `channels`.
std::vector<f32> Reverberate(const ReverbParameterBlock& block, std::vector<f32> samples, u32 channels, u32 rate) {
  Reverb reverb;
  reverb.Configure(ReadReverbSettings(reinterpret_cast<const u8*>(&block), sizeof(block)));
  // In passes of the engine's size, as the mix calls it.
  for (size_t at = 0; at < samples.size(); at += 256 * channels) {
    // The last pass takes what is left: 24000 frames make 93 passes of 256 and one of 192.
    const u32 frames = static_cast<u32>(std::min<size_t>(256, (samples.size() - at) / channels));
    reverb.Process(samples.data() + at, frames, channels, rate);
  }
  return samples;
}

std::vector<f32> Impulse(u32 frames, u32 channels) {
  std::vector<f32> s(static_cast<size_t>(frames) * channels, 0.0f);
  for (u32 c = 0; c < channels; ++c) {
    s[c] = 1.0f;
  }
  return s;
}

// Seconds the tail's energy takes to fall by 60 dB: the backward-summed
// energy's fall from 5 to 35 dB below its start, doubled.
f64 MeasuredDecay(const std::vector<f32>& out, u32 rate) {
  // remaining[i] is the energy from sample i to the end. The extra zero at the end lets the loop
  // start without a special case.
  std::vector<f64> remaining(out.size() + 1, 0.0);
  for (size_t i = out.size(); i-- > 0;) {
    remaining[i] = remaining[i + 1] + static_cast<f64>(out[i]) * out[i];
  }
  auto below = [&](f64 db) {
    size_t i = 0;
    // The factor is 10, not 20, because these values are already energies. The length check ends
    // the search if the output never falls that far.
    while (i < out.size() && 10.0 * std::log10(remaining[i] / remaining[0]) > -db) {
      ++i;
    }
    return i;
  };
  // The span covers 30 dB, so it is doubled for 60: 24000 samples at 48 kHz mean a decay of 1 s.
  // Starting at 5 dB leaves out the onset, and stopping at 35 stays clear of the cut-off end.
  return 2.0 * static_cast<f64>(below(35) - below(5)) / rate;
}

TEST(ReverbTest, AnImpulseDecaysOverTheDecayTime) {
  constexpr u32 kRate = 48000;
  for (f32 decay : {0.2f, 0.3f, 0.5f, 1.0f, 2.5f, 6.0f}) {
    SCOPED_TRACE(decay);
    ReverbParameterBlock block = DefaultBlock();
    block.decayTime = decay;
    block.reflectionsGain = -100.0f;  // the tail alone
    // The run lasts half as long again as the decay, plus 0.5 s, so the tail is some 90 dB down
    // before it is cut: 2 s for a decay of 1 s.
    const std::vector<f32> out =
        Reverberate(block, Impulse(static_cast<u32>(kRate * (decay * 1.5f + 0.5f)), 1), 1, kRate);
    const f64 measured = MeasuredDecay(out, kRate);
    // The tolerance is relative: a decay of 0.2 s may measure from 0.16 to 0.24 s.
    EXPECT_NEAR(measured, decay, decay * 0.2) << "measured " << measured << " s";
    for (f32 s : out) {
      ASSERT_TRUE(std::isfinite(s));
    }
  }
}

TEST(ReverbTest, AllDryPassesTheInputUnchanged) {
  ReverbParameterBlock block = DefaultBlock();
  block.wetDryMix = 0.0f;
  std::vector<f32> input(2 * 5000);
  // The fixed seed makes the noise the same on each run.
  std::mt19937 random(5);
  std::uniform_real_distribution<f32> any(-1.0f, 1.0f);
  for (f32& s : input) {
    s = any(random);
  }
  // Exact equality holds because Process returns before touching a sample when the mix is 0.
  EXPECT_EQ(Reverberate(block, input, 2, 48000), input);
}

// Each row sets one field outside its range in one block and to the expected value in the other,
// then compares the sound instead of the settings. For NaN the expected value is the default, not
// an end of the range.
TEST(ReverbTest, ParametersOutOfRangeActAsTheNearestInRange) {
  struct Row {
    const char* name;
    void (*outside)(ReverbParameterBlock&);
    void (*edge)(ReverbParameterBlock&);
  };
  const Row rows[] = {
      {"wet/dry above 100", [](ReverbParameterBlock& b) { b.wetDryMix = 250.0f; },
       [](ReverbParameterBlock& b) { b.wetDryMix = 100.0f; }},
      {"wet/dry below 0", [](ReverbParameterBlock& b) { b.wetDryMix = -20.0f; },
       [](ReverbParameterBlock& b) { b.wetDryMix = 0.0f; }},
      {"reflections delay", [](ReverbParameterBlock& b) { b.reflectionsDelay = 100000; },
       [](ReverbParameterBlock& b) { b.reflectionsDelay = 300; }},
      {"reverb delay", [](ReverbParameterBlock& b) { b.reverbDelay = 200; },
       [](ReverbParameterBlock& b) { b.reverbDelay = 85; }},
      {"decay time", [](ReverbParameterBlock& b) { b.decayTime = -3.0f; },
       [](ReverbParameterBlock& b) { b.decayTime = 0.1f; }},
      {"room size", [](ReverbParameterBlock& b) { b.roomSize = 0.0f; },
       [](ReverbParameterBlock& b) { b.roomSize = 1.0f; }},
      {"density", [](ReverbParameterBlock& b) { b.density = 1000.0f; },
       [](ReverbParameterBlock& b) { b.density = 100.0f; }},
      {"filter frequency", [](ReverbParameterBlock& b) { b.roomFilterFrequency = 5.0f; },
       [](ReverbParameterBlock& b) { b.roomFilterFrequency = 20.0f; }},
      {"reverb gain", [](ReverbParameterBlock& b) { b.reverbGain = 90.0f; },
       [](ReverbParameterBlock& b) { b.reverbGain = 20.0f; }},
      {"reflections gain", [](ReverbParameterBlock& b) { b.reflectionsGain = -500.0f; },
       [](ReverbParameterBlock& b) { b.reflectionsGain = -100.0f; }},
      {"not a number", [](ReverbParameterBlock& b) { b.decayTime = std::numeric_limits<f32>::quiet_NaN(); },
       [](ReverbParameterBlock& b) { b.decayTime = 1.0f; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReverbParameterBlock outside = DefaultBlock();
    ReverbParameterBlock edge = DefaultBlock();
    row.outside(outside);
    row.edge(edge);
    const std::vector<f32> a = Reverberate(outside, Impulse(24000, 2), 2, 48000);
    const std::vector<f32> b = Reverberate(edge, Impulse(24000, 2), 2, 48000);
    // Equal settings lead through the same arithmetic, so the outputs must match to the bit and
    // need no tolerance.
    EXPECT_EQ(a, b);
    // Matching infinities would pass the comparison above, so finiteness is checked separately.
    for (f32 s : a) {
      ASSERT_TRUE(std::isfinite(s));
    }
  }
}

TEST(ReverbTest, DelaysAndGainsShapeTheTail) {
  constexpr u32 kRate = 48000;
  // Skips sample 0, where the impulse went in, and returns the full length if nothing sounds.
  auto first_sound = [](const std::vector<f32>& out) {
    for (size_t i = 1; i < out.size(); ++i) {
      if (out[i] != 0.0f) {
        return i;
      }
    }
    return out.size();
  };
  ReverbParameterBlock block = DefaultBlock();
  block.reflectionsDelay = 100;
  const std::vector<f32> late = Reverberate(block, Impulse(kRate / 2, 1), 1, kRate);
  // The first early reflection has an offset of 0, so it lands exactly on the delay: 100 ms x 48 =
  // sample 4800. The late tail enters its combs 5 ms after that.
  EXPECT_EQ(first_sound(late), 100u * kRate / 1000) << "nothing before the reflections delay";
  // The loudest reverb gain and reflections gain make the tail louder; the
  // quietest silence it.
  auto energy = [](const std::vector<f32>& out) {
    f64 sum = 0;
    for (size_t i = 1; i < out.size(); ++i) {
      sum += static_cast<f64>(out[i]) * out[i];
    }
    return sum;
  };
  ReverbParameterBlock loud = DefaultBlock();
  loud.reverbGain = 6.0f;
  loud.reflectionsGain = 6.0f;
  ReverbParameterBlock silent = DefaultBlock();
  silent.reverbGain = -100.0f;
  silent.reflectionsGain = -100.0f;
  const f64 normal = energy(Reverberate(DefaultBlock(), Impulse(kRate, 1), 1, kRate));
  // The mix is fully wet, so 6 dB on both gains scales the whole output by 10^(6/20), and its
  // energy by the square, 10^0.6 or about 3.98.
  EXPECT_NEAR(energy(Reverberate(loud, Impulse(kRate, 1), 1, kRate)) / normal, std::pow(10.0, 0.6), 0.1);
  // -100 dB is a factor of 1e-5, not zero; the energy ratio is then about 1e-10, under the bound.
  EXPECT_LT(energy(Reverberate(silent, Impulse(kRate, 1), 1, kRate)) / normal, 1e-9);
}

}  // namespace
