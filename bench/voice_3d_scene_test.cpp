// The 3-D voice benchmark's host loop computes what the game's update hands
// the engine voices and what its calculation's Doppler step gives, bit for
// bit: the yardstick does the work it is compared with.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "bench/voice_3d_scene.h"
#include "port/game/sound/objects/reverb_mixer.h"

namespace {

using namespace voice_3d_scene;
using Event = ae::SubmissionEvent;

std::vector<u32> Bits(const std::vector<f32>& levels) {
  std::vector<u32> out;
  for (f32 l : levels) {
    out.push_back(std::bit_cast<u32>(l));
  }
  return out;
}

// Frame after frame of the moving scene: the same output matrix and sends
// as the update hands each voice, and the same Doppler step as the
// engine's calculation takes for the voice where it stands.
TEST(Voice3DSceneTest, TheHostLoopGivesTheMatrixSendsAndDopplerThatTheUpdateGivesEachVoice) {
  GuestScene& scene = UseGuestScene();
  HostScene host = ReadHostScene(scene);
  ASSERT_EQ(host.voices.size(), kVoices);
  HostLevels levels(host);

  const SoundService& s = *Translate<SoundService>(scene.service);
  const ReverbMixer& mixer = *Translate<ReverbMixer>(s.base.reverbMix);
  const u32 destinations[3] = {s.masteringVoice, mixer.reverbVoices[0], mixer.reverbVoices[1]};
  ASSERT_NE(destinations[1], 0u) << "the sends reach the reverb voices";
  u32 silent = 0;
  u32 shifted = 0;
  for (u32 frame : {0u, 1u, 17u, kFrames - 1}) {
    SCOPED_TRACE(fmt::format("frame {}", frame));
    scene.Move(frame);
    host.Move(frame);
    HostUpdate(host, levels);
    ae::EnableSubmissionLog(true);
    ae::TakeSubmissionLog();
    for (u32 voice : scene.voices) {
      SoundVoice::Update3D(voice);
    }
    const std::vector<Event> log = ae::TakeSubmissionLog();
    ae::EnableSubmissionLog(false);

    std::map<u32, std::vector<const Event*>> by_voice;
    for (const Event& e : log) {
      if (e.kind == Event::Kind::kOutputMatrix) {
        by_voice[e.voice].push_back(&e);
      }
    }
    for (u32 i = 0; i < kVoices; ++i) {
      SCOPED_TRACE(i);
      const std::vector<const Event*>& got = by_voice[Translate<SoundVoice>(scene.voices[i])->engineVoice];
      ASSERT_EQ(got.size(), 3u) << "the output matrix, then both sends";
      const std::vector<f32> matrix(levels.matrices.begin() + i * host.channels,
                                    levels.matrices.begin() + (i + 1) * host.channels);
      const std::vector<f32> expected[3] = {
          matrix, {levels.sends[0][i][0], levels.sends[0][i][1]}, {levels.sends[1][i][0], levels.sends[1][i][1]}};
      for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(got[k]->destination, destinations[k]);
        EXPECT_EQ(got[k]->sourceChannels, 1u);
        EXPECT_EQ(Bits(got[k]->levels), Bits(expected[k])) << "matrix " << k;
      }
      silent += levels.sends[0][i][0] == 0.0f ? 1 : 0;

      // The calculation over an emitter record as the update fills it.
      tol::cpu::GuestStackFrame record(sizeof(ae::Emitter3D) + sizeof(ae::Result3D) + 4 * 32);
      ae::Emitter3D& e = *Translate<ae::Emitter3D>(record.address());
      std::memset(static_cast<void*>(&e), 0, sizeof(e));
      const CommonParameters& p = Translate<SoundVoice>(scene.voices[i])->base.common.params;
      e.position = {p.position[0], p.position[1], p.position[2]};
      e.velocity = {p.velocity[0], p.velocity[1], p.velocity[2]};
      e.front = {0.0f, 0.0f, 1.0f};
      e.top = {0.0f, 1.0f, 0.0f};
      e.channelCount = 1;
      e.curveDistanceScaler = Load<f32>(kCurveDistanceScaler);
      e.dopplerScaler = Load<f32>(kFrameworkUnit);
      const u32 result = record.address() + sizeof(ae::Emitter3D);
      ae::Result3D& r = *Translate<ae::Result3D>(result);
      std::memset(static_cast<void*>(&r), 0, sizeof(r));
      ae::AudioEngineCalculate3D(tol::memory::HostToGuest(s.calculator3D), tol::memory::HostToGuest(s.listenerFront),
                                 record.address(), ae::kCalculateDoppler, result);
      EXPECT_EQ(std::bit_cast<u32>(f32{r.listenerVelocity}), std::bit_cast<u32>(levels.doppler[i][0]));
      EXPECT_EQ(std::bit_cast<u32>(f32{r.emitterVelocity}), std::bit_cast<u32>(levels.doppler[i][1]));
      EXPECT_EQ(std::bit_cast<u32>(f32{r.dopplerFactor}), std::bit_cast<u32>(levels.doppler[i][2]));
      shifted += levels.doppler[i][2] != 1.0f ? 1 : 0;
    }
  }
  // The scene spans the rolloff (voices inside the near distance, between,
  // and beyond the far one) and its moves shift the voices' pitches.
  EXPECT_GT(silent, 0u);
  EXPECT_LT(silent, 4 * kVoices);
  EXPECT_GT(shifted, 0u);
}

}  // namespace
