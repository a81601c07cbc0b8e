// The 3-D voice benchmark's host loop computes what the game's update hands
// the engine voices, bit for bit: the yardstick does the work it is
// compared with.
#include <gtest/gtest.h>

#include <bit>
#include <map>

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

TEST(Voice3DSceneTest, TheHostLoopGivesTheMatrixAndSendsThatTheUpdateHandsEachVoice) {
  GuestScene& scene = UseGuestScene();
  const HostScene host = ReadHostScene(scene);
  ASSERT_EQ(host.voices.size(), kVoices);
  HostLevels levels(host);
  HostUpdate(host, levels);

  const SoundService& s = *Translate<SoundService>(scene.service);
  const ReverbMixer& mixer = *Translate<ReverbMixer>(s.base.reverbMix);
  const u32 destinations[3] = {s.masteringVoice, mixer.reverbVoices[0], mixer.reverbVoices[1]};
  ASSERT_NE(destinations[1], 0u) << "the sends reach the reverb voices";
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
  u32 silent = 0;
  for (u32 i = 0; i < kVoices; ++i) {
    SCOPED_TRACE(i);
    const std::vector<const Event*>& got = by_voice[Translate<SoundVoice>(scene.voices[i])->engineVoice];
    ASSERT_EQ(got.size(), 3u) << "the output matrix, then both sends";
    const std::vector<f32> matrix(levels.matrices.begin() + i * host.channels,
                                  levels.matrices.begin() + (i + 1) * host.channels);
    const std::vector<f32> expected[3] = {matrix, {levels.sends[0][i][0], levels.sends[0][i][1]},
                                          {levels.sends[1][i][0], levels.sends[1][i][1]}};
    for (u32 k = 0; k < 3; ++k) {
      EXPECT_EQ(got[k]->destination, destinations[k]);
      EXPECT_EQ(got[k]->sourceChannels, 1u);
      EXPECT_EQ(Bits(got[k]->levels), Bits(expected[k])) << "matrix " << k;
    }
    silent += levels.sends[0][i][0] == 0.0f ? 1 : 0;
  }
  // The scene spans the rolloff: voices inside the near distance, between,
  // and beyond the far one.
  EXPECT_GT(silent, 0u);
  EXPECT_LT(silent, kVoices);
}

}  // namespace
