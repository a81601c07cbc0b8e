// The title heard: the title run in process with the sound system started
// as the start-up starts it, pad 0 playing the front end into the match and
// back, and the audio engine's mix read frame by frame from a test output.
// The music streams (and loops) on the front end, Start plays its effect (panned to the
// left) and the match its ADPCM loop (panned to the right) until it hands
// back.
#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/guest_atomic.h"
#include "kit/system/audio_system.h"
#include "platform/audio/audio_engine.h"
#include "platform/files/platform_files.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/sound/objects/attenuated_object.h"
#include "port/game/sound/objects/sound_voice.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/sound/service/sound_service.h"
#include "port/game/sound/service/streamed_sound.h"
#include "port/game/system/services/startup.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_mode.h"
#include "tools/title/title_sounds.h"
#include "tools/title/title_test_support.h"

namespace {

namespace ae = tol::audio_engine;
namespace snd = orv::title::sounds;
namespace pad = tol::input::buttons;

constexpr u32 kRate = 48000;
// The system object's frame is 17 ms long.
constexpr u32 kFrameSamples = kRate * 17 / 1000;
// The streaming thread's state while it waits for a chunk's room.
constexpr u8 kStreamWaitingForRoom = 4;
// Quieter than this is silence; the tones' peaks are far above it.
constexpr f32 kSilent = 1e-4f;

// One channel of the mix.
std::vector<f32> Channel(const std::vector<f32>& mix, u32 channel, size_t from, size_t to) {
  std::vector<f32> out;
  for (size_t f = from; f < to && 2 * f + channel < mix.size(); ++f) {
    out.push_back(mix[2 * f + channel]);
  }
  return out;
}

// The tone's frequency from its sign changes, between its first and last.
f64 ToneHz(const std::vector<f32>& samples) {
  std::optional<size_t> first;
  size_t last = 0, changes = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    if ((samples[i - 1] < 0) != (samples[i] < 0)) {
      if (!first) {
        first = i;
      } else {
        ++changes;
      }
      last = i;
    }
  }
  return first && last > *first ? static_cast<f64>(changes) / 2.0 * kRate / static_cast<f64>(last - *first) : 0.0;
}

// The largest distance, in samples, of the sign changes from a steady
// tone's: a gap, a jump of its phase or a piece played twice shows here.
f64 LargestCrossingError(const std::vector<f32>& samples, f64 hz) {
  const f64 half_period = kRate / hz / 2.0;
  std::optional<size_t> last;
  f64 worst = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    if ((samples[i - 1] < 0) != (samples[i] < 0)) {
      if (last) {
        worst = std::max(worst, std::fabs(static_cast<f64>(i - *last) - half_period));
      }
      last = i;
    }
  }
  return worst;
}

f32 Peak(const std::vector<f32>& samples) {
  f32 peak = 0;
  for (f32 s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

// The longest run of silent samples.
size_t LongestSilence(const std::vector<f32>& samples) {
  size_t longest = 0, run = 0;
  for (f32 s : samples) {
    run = std::fabs(s) < kSilent ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

std::optional<size_t> FirstSound(const std::vector<f32>& samples, size_t from = 0) {
  for (size_t i = from; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) >= kSilent) return i;
  }
  return std::nullopt;
}

std::optional<size_t> LastSound(const std::vector<f32>& samples) {
  for (size_t i = samples.size(); i > 0; --i) {
    if (std::fabs(samples[i - 1]) >= kSilent) return i - 1;
  }
  return std::nullopt;
}

f64 Decibels(f64 ratio) { return 20.0 * std::log10(ratio); }

// The title's volume curve: attenuation in hundredths of a decibel.
f64 VolumeOf(s32 attenuation) { return std::pow(10.0, -attenuation / 2000.0); }

class TitleSoundTest : public orv::title::testing::TitleTest {
 protected:
  void SetUp() override {
    TitleTest::SetUp();
    // The title's image words and texts, as the program's image load
    // places them.
    for (const synthetic_title::TitleText& t : synthetic_title::Texts()) {
      tol::memory::Write(t.address, t.text.data(), static_cast<u32>(t.text.size()));
      Store<u8>(t.address + static_cast<u32>(t.text.size()), 0);
    }
    for (const auto& words : {synthetic_title::Words(), synthetic_title::SoundWords()}) {
      for (const synthetic_title::TitleWord& w : words) {
        Store<u32>(w.address, w.value);
      }
    }
    ae::CurrentEngineSettings() = ae::EngineSettings{};
    ae::CurrentEngineSettings().output = &sink_;
    ae::EnableSubmissionLog(true);
    log_ = std::make_unique<orv::testing::ScopedLogCapture>();
    StartSoundSystem();
    ASSERT_NE(ObjectRegistryInstance(), 0u) << "the sound system started";
  }
  void TearDown() override {
    ae::EnableSubmissionLog(false);
    if (log_) {
      const std::vector<std::string> messages = log_->Messages();
      const std::vector<int> levels = log_->Levels();
      for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_LT(levels[i], static_cast<int>(spdlog::level::warn)) << "a fault on the way: " << messages[i];
      }
      log_.reset();
    }
    TitleTest::TearDown();
    ae::CurrentEngineSettings() = ae::EngineSettings{};
  }
  void ReleaseServices() override {
    PlatformDrainFileRequests();
    if (const u32 service = ObjectRegistryInstance(); service != 0) {
      SoundService::Destroy(service, 1);
      ObjectRegistryInstance() = 0;
    }
    EXPECT_EQ(ae::LiveEngineCount(), 0u) << "the engine goes with the service";
  }

  // The device takes a frame's samples in 17 ms, in which the music's
  // streaming thread tops its voice up: before the mix is read on, the
  // thread is given the time to, however fast the test runs.
  void LetTheStreamCatchUp() {
    const u32 music = ObjectRegistryInstance() != 0 ? ObjectRegistry::FindTypedCached(NameId(snd::kMusic)) : 0u;
    const u32 stream = music != 0 ? u32{Translate<AttenuatedObject>(music)->streamVoice} : 0u;
    if (stream == 0) {
      return;
    }
    for (u32 waited = 0; waited < 2000; ++waited) {
      const StreamedSound& s = *Translate<StreamedSound>(stream);
      const u8 state = tol::memory::AtomicLoadU8(stream + offsetof(StreamedSound, threadState));
      const u32 voice = s.voice;
      const u32 engine = voice != 0 ? u32{Translate<SoundVoice>(voice)->engineVoice} : 0u;
      if (s.thread == 0u || engine == 0 || state > kStreamWaitingForRoom) {
        return;
      }
      GuestStackFrame frame(sizeof(ae::VoiceStateRecord));
      GuestVirtualCall<s32>(engine, ae::voice_slot::kGetState, frame.address());
      if (state == kStreamWaitingForRoom && Translate<ae::VoiceStateRecord>(frame.address())->buffersQueued >= 3) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // One frame as the frame loop runs it, then the frame's worth of mix.
  void SoundFrame(u16 buttons) {
    RunFullFrame(buttons);
    LetTheStreamCatchUp();
    std::vector<f32> pass = sink_.Pull(kFrameSamples);
    ASSERT_EQ(pass.size(), kFrameSamples * 2u) << "the engine mixes every frame";
    mix_.insert(mix_.end(), pass.begin(), pass.end());
  }
  size_t Mixed() const { return mix_.size() / 2; }

  tol::audio::NullAudioSink sink_;
  std::unique_ptr<orv::testing::ScopedLogCapture> log_;
  std::vector<f32> mix_;
};

TEST_F(TitleSoundTest, TheFrontEndsMusicStartsEffectAndMatchLoopAreHeardInTheMix) {
  SpawnFrontEnd();
  pads_->Connect(0);
  // Thirty seconds of front end, the music streaming.
  const u32 kFrontEndFrames = 30 * 1000 / 17 + 400;
  for (u32 i = 0; i < kFrontEndFrames; ++i) {
    SoundFrame(0);
  }
  ASSERT_EQ(GameStateObject::GetController(State()), 0u);
  const std::vector<f32> left = Channel(mix_, 0, 0, Mixed());
  const std::optional<size_t> music = FirstSound(left);
  ASSERT_TRUE(music.has_value()) << "the music plays on the front end";
  const size_t front_end_end = Mixed();
  ASSERT_GE(front_end_end - *music, 30u * kRate) << "thirty seconds of it, from " << *music << " to " << front_end_end;
  for (u32 c = 0; c < 2; ++c) {
    const std::vector<f32> heard = Channel(mix_, c, *music, front_end_end);
    EXPECT_LE(LongestSilence(heard), 48u) << "no gap in the music, channel " << c;
    EXPECT_NEAR(ToneHz(heard), snd::kMusicToneHz, snd::kMusicToneHz * 0.01) << "the music's tone, channel " << c;
    EXPECT_LE(LargestCrossingError(heard, snd::kMusicToneHz), 2.0) << "played on without a jump, channel " << c;
  }
  // The music came from its file in pieces: chunk after chunk submitted to
  // its voice, none larger than a third of the stream's ring, which is
  // smaller than the file; past the file's end it starts again.
  u64 music_bytes = 0;
  for (const orv::title::front_end::File& f : snd::Files()) {
    if (f.name.ends_with(std::string(snd::kMusic) + ".wav")) music_bytes = f.bytes.size();
  }
  ASSERT_GT(music_bytes, StreamedSound::kRingSize);
  std::optional<u32> music_voice;
  u64 streamed = 0;
  u32 pieces = 0;
  for (const ae::SubmissionEvent& e : ae::TakeSubmissionLog()) {
    if (e.kind == ae::SubmissionEvent::Kind::kFormat && e.rate == snd::kMusicRate) {
      music_voice = e.voice;
    }
    if (music_voice && e.voice == *music_voice && e.kind == ae::SubmissionEvent::Kind::kSubmit) {
      EXPECT_LE(e.bytes, StreamedSound::kRingSize / 3) << "piece " << pieces;
      streamed += e.bytes;
      ++pieces;
    }
  }
  ASSERT_TRUE(music_voice.has_value()) << "the music has a voice of its own";
  EXPECT_GE(streamed, 30ull * snd::kMusicRate * 2) << "thirty seconds of it streamed";
  EXPECT_GT(streamed, music_bytes) << "read again from its start: the music loops";
  EXPECT_GT(pieces, 10u);

  // Start: the music stops, the effect plays on the left.
  const size_t start_at = Mixed();
  for (u32 i = 0; i < 4 && GameStateObject::GetController(State()) == 0; ++i) {
    SoundFrame(pad::kStart);
  }
  ASSERT_NE(GameStateObject::GetController(State()), 0u) << "Start attaches the match";
  for (u32 i = 0; i < 20; ++i) {
    SoundFrame(pad::kStart);
  }
  for (u32 i = 0; i < 10; ++i) {
    SoundFrame(0);
  }
  SoundFrame(pad::kA);
  for (u32 i = 0; i < 400 && MatchMode::At(Match()).phase != match_flow::kPhaseResult; ++i) {
    SoundFrame(0);
  }
  ASSERT_EQ(MatchMode::At(Match()).phase, match_flow::kPhaseResult);
  for (u32 i = 0; i < 5 && GameStateObject::GetController(State()) != 0; ++i) {
    SoundFrame(pad::kStart);
  }
  ASSERT_EQ(GameStateObject::GetController(State()), 0u) << "the match hands back";
  // The front end sees the hand-back on its next step: it stops the loop
  // there, then saves the options over a few frames and ends the title.
  const size_t stop_at = Mixed();
  for (u32 i = 0; i < 300 && !EndAsked(); ++i) {
    SoundFrame(0);
  }
  ASSERT_TRUE(EndAsked());
  for (u32 i = 0; i < 30; ++i) {
    SoundFrame(0);
  }

  const std::vector<f32> effect = Channel(mix_, 0, start_at, Mixed());
  const std::optional<size_t> effect_first = FirstSound(effect);
  ASSERT_TRUE(effect_first.has_value()) << "the effect is heard after Start";
  const std::optional<size_t> effect_last = LastSound(effect);
  const size_t effect_length = static_cast<size_t>(snd::kEffectSamples) * kRate / snd::kEffectRate;
  EXPECT_NEAR(static_cast<f64>(*effect_last - *effect_first), effect_length, kFrameSamples)
      << "it ends when the sound ends";
  // The music, stopped by the same Start, fades out over the first
  // milliseconds under the effect's start: the tone is read after that.
  const size_t fade = kRate * 5 / 1000;
  ASSERT_GT(*effect_last, *effect_first + fade);
  const std::vector<f32> tone(effect.begin() + static_cast<std::ptrdiff_t>(*effect_first + fade),
                              effect.begin() + static_cast<std::ptrdiff_t>(*effect_last));
  EXPECT_NEAR(ToneHz(tone), snd::kEffectToneHz, snd::kEffectToneHz * 0.01) << "the effect's tone";
  const f64 want = snd::kEffectPeak / 32768.0 * VolumeOf(snd::kEffectAttenuation);
  EXPECT_NEAR(Decibels(Peak(tone) / want), 0.0, 1.0) << "at the definition's volume";

  const std::vector<f32> right = Channel(mix_, 1, start_at, Mixed());
  const std::optional<size_t> loop_first = FirstSound(right);
  ASSERT_TRUE(loop_first.has_value()) << "the loop is heard in the match";
  const std::optional<size_t> loop_last = LastSound(right);
  ASSERT_GT(stop_at, start_at);
  const size_t stop = stop_at - start_at;
  EXPECT_LE(*loop_last, stop + kFrameSamples) << "silent within a frame of the stop";
  EXPECT_GE(*loop_last + kFrameSamples, stop) << "heard until the stop";
  // The music's fade lies under the loop's first milliseconds too.
  const std::vector<f32> hum(right.begin() + static_cast<std::ptrdiff_t>(*loop_first + fade),
                             right.begin() + static_cast<std::ptrdiff_t>(*loop_last));
  ASSERT_GT(hum.size(), 2u * kRate) << "the loop plays on past its one second";
  EXPECT_LE(LongestSilence(hum), 24u) << "looped without a gap";
  EXPECT_NEAR(ToneHz(hum), snd::kLoopToneHz, snd::kLoopToneHz * 0.01) << "the loop's tone";
  const f64 loop_want = snd::kLoopPeak / 32768.0 * VolumeOf(snd::kLoopAttenuation);
  EXPECT_NEAR(Decibels(Peak(hum) / loop_want), 0.0, 1.0) << "at the definition's volume";
}

}  // namespace
