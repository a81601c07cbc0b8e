#include "port/game/sound/objects/reverb_mixer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_engine.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/objects/voice_test_support.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/sound_service.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"
#include "tools/reverb/reverb_presets.h"

namespace {

namespace ae = tol::audio_engine;
using orv::reverb::PresetDocument;
using orv::reverb::PresetSpec;
using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;

// Every parameter of the block, with values inside their ranges.
std::vector<std::pair<std::string, std::string>> FullParameters() {
  std::vector<std::pair<std::string, std::string>> p;
  for (std::string_view name : reverb_text::kParameterNames) {
    p.emplace_back(std::string(name), "3");
  }
  return p;
}

class ReverbMixerTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    FillVoiceImage(image_);
    mixer_ = image_.Reserve(sizeof(ReverbMixer), 16);
    ReverbMixer::Construct(mixer_, 0);
  }
  void TearDown() override {
    ae::CurrentEngineSettings() = ae::EngineSettings{};
    ae::EnableSubmissionLog(false);
    GuestTest::TearDown();
  }
  ReverbMixer& M() { return *Translate<ReverbMixer>(mixer_); }
  ReverbControl& C() { return M().control; }
  u32 Parse(const std::string& text) {
    const u32 at = image_.Reserve(static_cast<u32>(text.size()) + 1);
    std::memcpy(Translate<char>(at), text.data(), text.size());
    return DefinitionReader::Parse(mixer_, at, static_cast<u32>(text.size()));
  }
  // A service record with the stand-in engine and one device of that many
  // channels (none: no device list).
  u32 Service(u32 channels, bool device_list = true) {
    ae::CurrentEngineSettings().deviceChannels = channels;
    const u32 service = image_.Reserve(sizeof(SoundService), 16);
    SoundService& s = *Translate<SoundService>(service);
    const u32 engine_word = image_.Reserve(4);
    EXPECT_EQ(ae::AudioEngineCreate(engine_word, 0, 0), ae::kOk);
    s.engine = Load<u32>(engine_word);
    engines_.push_back(s.engine);
    if (device_list) {
      s.deviceDetails = image_.Reserve(sizeof(ae::DeviceDetails), 8);
      GuestVirtualCall<s32>(s.engine, ae::engine_slot::kGetDeviceDetails, 0u, u32{s.deviceDetails});
      s.deviceCount = 1;
      s.deviceIndex = 0;
    }
    return service;
  }
  void ReleaseEngines() {
    for (u32 e : engines_) {
      GuestVirtualCall<u32>(e, ae::engine_slot::kRelease);
    }
    engines_.clear();
  }
  f32 Level(u32 array, u32 i) { return Load<f32>(array + 4 * i); }
  void SetLevel(u32 array, u32 i, f32 v) { Store<f32>(array + 4 * i, v); }

  ImageBuilder image_;
  u32 mixer_ = 0;
  std::vector<u32> engines_;
};

TEST_F(ReverbMixerTest, ConstructionPointsTheLevelArraysAtTheMixer) {
  EXPECT_EQ(C().reader.classTable, ReverbMixerClassTable());
  EXPECT_EQ(C().fadeCount, 2u);
  EXPECT_EQ(C().levelsDirty, 1);
  EXPECT_EQ(C().currentMainLevels, mixer_ + 4304);
  EXPECT_EQ(C().currentReverbLevels, mixer_ + 4296);
  EXPECT_EQ(C().targetMainLevels, mixer_ + 4320);
  EXPECT_EQ(C().targetReverbLevels, mixer_ + 4312);
  EXPECT_EQ(C().presetCount, 0u);
  EXPECT_EQ(M().mainVoice, 0u);
  EXPECT_EQ(ReverbMixer::AuxVoice(mixer_, 1), 0u);
  EXPECT_EQ(ReverbMixer::AuxVoice(0, 0), 0u);
}

TEST_F(ReverbMixerTest, APresetDocumentKeepsTwelvePresetsOfTwentyFourValues) {
  std::vector<PresetSpec> presets;
  for (int i = 0; i < 13; ++i) {
    presets.push_back({"Room" + std::to_string(i), {{"DecayTime", std::to_string(i)}}});
  }
  for (int i = 0; i < 25; ++i) {
    presets[3].parameters.emplace_back("P" + std::to_string(i), std::to_string(i));
  }
  EXPECT_EQ(Parse(PresetDocument(presets)), 0u);
  EXPECT_EQ(C().presetCount, 12u);
  EXPECT_EQ(C().presets[11].identifier, NameId("Room11"));
  EXPECT_EQ(C().presets[11].entryCount, 1u);
  EXPECT_EQ(f32{C().presets[11].entries[0].value}, 11.0f);
  EXPECT_EQ(C().presets[3].entryCount, 24u);
  EXPECT_EQ(C().presets[3].entries[23].nameHash, NameId("P22"));
  EXPECT_EQ(C().presets[4].identifier, NameId("Room4"));  // the 25th value overlaid nothing
  EXPECT_EQ(C().currentPreset, 0u);
}

TEST_F(ReverbMixerTest, PresetsAreFoundByIdentifierTheEarlierFirstAndTheNamelessByZero) {
  Parse(PresetDocument(
      {{"Hall", {{"DecayTime", "1"}}}, {std::nullopt, {{"DecayTime", "2"}}}, {"Hall", {{"DecayTime", "3"}}}}));
  const u32 value = image_.Reserve(4);
  EXPECT_EQ(ReverbControl::GetPresetValue(mixer_, NameId("DecayTime"), value), 1u);  // none selected
  const struct {
    u32 identifier;
    u32 answer;
    f32 decay;
  } cases[] = {{NameId("Hall"), 0, 1.0f}, {0, 0, 2.0f}, {NameId("Cave"), 1, 2.0f}};
  for (const auto& c : cases) {
    EXPECT_EQ(ReverbControl::SelectPreset(mixer_, c.identifier), c.answer);
    Store<f32>(value, -9.0f);
    EXPECT_EQ(ReverbControl::GetPresetValue(mixer_, NameId("DecayTime"), value), 0u);
    EXPECT_EQ(Load<f32>(value), c.decay);
  }
  EXPECT_EQ(ReverbControl::GetPresetValue(mixer_, NameId("Density"), value), 1u);
  EXPECT_EQ(Load<f32>(value), 2.0f);
}

TEST_F(ReverbMixerTest, ReadingAPresetConvertsAndLimitsEveryField) {
  auto full = FullParameters();
  auto set = [&full](std::string_view name, std::string value) {
    for (auto& p : full) {
      if (p.first == name) p.second = std::move(value);
    }
  };
  set("ReverbDelay", "300");
  set("ReflectionsDelay", "-1");
  set("DecayTime", "0");
  set("RoomFilterFreq", "7.5");
  auto second = full;
  for (auto& p : second) {
    if (p.first == "ReverbDelay") p.second = "90";
  }
  std::vector<std::pair<std::string, std::string>> no_rear;
  for (const auto& p : full) {
    if (p.first != "RearDelay") no_rear.push_back(p);
  }
  Parse(PresetDocument({{"A", full}, {"B", second}, {"C", no_rear}}));
  const u32 block = image_.Reserve(sizeof(ReverbParameters));
  ReverbParameters& b = *Translate<ReverbParameters>(block);

  EXPECT_EQ(ReverbControl::ReadReverbParameters(mixer_, block, NameId("A")), 0u);
  EXPECT_EQ(b.reverbDelay, 44);         // the low byte of 300
  EXPECT_EQ(b.reflectionsDelay, 300u);  // -1 is above every limit
  EXPECT_EQ(b.rearDelay, 3);
  EXPECT_EQ(f32{b.decayTime}, 0.1f);
  EXPECT_EQ(f32{b.roomFilterFrequency}, 20.0f);
  EXPECT_EQ(f32{b.wetDryMix}, 3.0f);
  EXPECT_EQ(ReverbControl::ReadReverbParameters(mixer_, block, NameId("B")), 0u);
  EXPECT_EQ(b.reverbDelay, 85);
  b.rearDelay = 77;
  b.density = 55.0f;
  EXPECT_EQ(ReverbControl::ReadReverbParameters(mixer_, block, NameId("C")), 2u);
  EXPECT_EQ(b.rearDelay, 0);  // K0, not what the block held
  // An unknown preset leaves the block alone.
  std::vector<u8> before(Translate<u8>(block), Translate<u8>(block) + sizeof(ReverbParameters));
  EXPECT_EQ(ReverbControl::ReadReverbParameters(mixer_, block, NameId("Z")), 1u);
  EXPECT_EQ(std::memcmp(before.data(), Translate<u8>(block), before.size()), 0);
}

TEST_F(ReverbMixerTest, DefaultParametersAreTheEnginesDefaults) {
  const u32 block = image_.Reserve(sizeof(ReverbParameters));
  std::memset(Translate<u8>(block), 0xEE, sizeof(ReverbParameters));
  SetDefaultReverbParameters(block);
  const ReverbParameters& b = *Translate<ReverbParameters>(block);
  EXPECT_EQ(f32{b.wetDryMix}, 100.0f);
  EXPECT_EQ(b.reflectionsDelay, 5u);
  const u8 bytes[12] = {5, 5, 6, 6, 27, 27, 8, 8, 8, 4, 8, 4};
  EXPECT_EQ(std::memcmp(&b.reverbDelay, bytes, 12), 0);
  EXPECT_EQ(f32{b.roomFilterFrequency}, 5000.0f);
  EXPECT_EQ(f32{b.reverbGain}, 0.0f);
  EXPECT_EQ(f32{b.decayTime}, 1.0f);
  EXPECT_EQ(f32{b.roomSize}, 100.0f);
}

TEST_F(ReverbMixerTest, LevelTargetsAndMute) {
  M().mainTargets[0] = 0.7f;
  C().levelsDirty = 0;
  ReverbControl::SetLevelTarget(mixer_, 0, -0.5f);
  EXPECT_EQ(f32{M().mainTargets[0]}, 0.0f);
  ReverbControl::SetLevelTarget(mixer_, 1, 0.25f);
  EXPECT_EQ(f32{M().reverbTargets[0]}, 0.25f);
  EXPECT_EQ(C().levelsDirty, 1);
  C().fadeCount = 0;
  C().levelsDirty = 0;
  ReverbControl::SetLevelTarget(mixer_, 1, 0.75f);
  EXPECT_EQ(f32{M().reverbTargets[0]}, 0.25f);
  EXPECT_EQ(C().levelsDirty, 1);
  // Unmute while not muted changes nothing; the game's pause mutes.
  C().levelsDirty = 0;
  ReverbControl::Unmute(mixer_);
  EXPECT_EQ(C().levelsDirty, 0);
  ReverbMixer::Pause(mixer_);
  EXPECT_EQ(C().reverbMuted, 1);
  EXPECT_EQ(C().levelsDirty, 1);
  ReverbMixer::Resume(mixer_);
  EXPECT_EQ(C().reverbMuted, 0);
}

TEST_F(ReverbMixerTest, FadeStepsByDirectionAndElapsedTime) {
  struct Row {
    const char* what;
    f32 levelB, targetB, levelA, targetA;
    u32 elapsed;
    u8 muted;
    f32 expectB, expectA;
  };
  // Rise 0.01 per ms, fall 0.05 per ms.
  const Row rows[] = {
      {"elapsed 0 moves nothing", 0.2f, 1.0f, 0.6f, 0.1f, 0, 0, 0.2f, 0.6f},
      {"elapsed 0 still mutes", 0.2f, 1.0f, 0.6f, 0.1f, 0, 1, 0.2f, 0.0f},
      {"rising", 0.0f, 1.0f, 0.0f, 0.5f, 50, 0, 0.5f, 0.25f},
      {"falling with kFall >= 1 lands exactly", 1.0f, 0.25f, 0.8f, 0.3f, 30, 0, 0.25f, 0.3f},
      {"mixed directions use kFall", 1.0f, 0.5f, 0.0f, 1.0f, 10, 0, 0.75f, 0.5f},
      {"rising past the target stops on it", 0.0f, 0.4f, 0.0f, 0.2f, 200, 0, 0.4f, 0.2f},
  };
  for (const Row& r : rows) {
    C().fadeRateA = 0.01f;
    C().fadeRateB = 0.05f;
    C().reverbMuted = r.muted;
    C().levelsDirty = 1;
    M().mainLevels[1] = r.levelB;
    M().mainTargets[1] = r.targetB;
    M().reverbLevels[1] = r.levelA;
    M().reverbTargets[1] = r.targetA;
    ReverbMixer::FadeStep(mixer_, r.elapsed);
    EXPECT_FLOAT_EQ(f32{M().mainLevels[1]}, r.expectB) << r.what;
    EXPECT_FLOAT_EQ(f32{M().reverbLevels[1]}, r.expectA) << r.what;
    EXPECT_EQ(C().levelsDirty, 0) << r.what;
  }
  EXPECT_EQ(f32{M().mainLevels[1]}, 0.4f);  // exactly the target
}

TEST_F(ReverbMixerTest, UpdateAppliesOncePerPendingFlagToTheVoicesThatExist) {
  for (u32 channels : {8u, 2u}) {
    M().control.reader.classTable = ReverbMixerClassTable();
    M().service = Service(channels);
    RecordingClass voices(image_);
    const u32 main = image_.Reserve(16);
    const u32 reverb1 = image_.Reserve(16);
    Store<u32>(main, voices.table());
    Store<u32>(reverb1, voices.table());
    M().mainVoice = main;
    M().reverbVoices[0] = 0;  // missing: skipped
    M().reverbVoices[1] = reverb1;
    M().mainLevels[0] = 0.5f;
    M().mainTargets[0] = 0.5f;
    M().reverbLevels[1] = 0.25f;
    M().reverbTargets[1] = 0.25f;
    C().levelsDirty = 1;
    // The volumes as each call sees them (their buffer is the caller's frame).
    std::vector<std::vector<f32>> handed;
    voices.OnCall(ae::voice_slot::kSetChannelVolumes, [&handed](tol::PPCContext& c) {
      std::vector<f32> v;
      for (u32 i = 0; i < 6; ++i) {
        v.push_back(Load<f32>(static_cast<u32>(c.r[5].u64) + 4 * i));
      }
      handed.push_back(v);
    });
    EXPECT_EQ(GuestVirtualCall<u32>(mixer_, ReverbMixer::kUpdateSlot, 16u), 0u);
    const auto calls = voices.CallsTo(ae::voice_slot::kSetChannelVolumes);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].object, main);
    EXPECT_EQ(calls[1].object, reverb1);
    for (const auto& c : calls) {
      EXPECT_EQ(c.r[0], std::min(channels, 6u));
    }
    EXPECT_EQ(handed[0], std::vector<f32>(6, 0.5f));
    EXPECT_EQ(handed[1], std::vector<f32>(6, 0.25f));
    voices.Clear();
    ReverbMixer::Update(mixer_, 16);
    EXPECT_TRUE(voices.calls().empty()) << "nothing pending";
    M().mainVoice = 0;
    M().reverbVoices[1] = 0;
  }
  ReleaseEngines();
}

TEST_F(ReverbMixerTest, TheDestructorReleasesExactlyWhatExists) {
  RecordingClass calls(image_);
  auto object = [&] {
    const u32 o = image_.Reserve(16);
    Store<u32>(o, calls.table());
    return o;
  };
  const u32 main = object(), voice0 = object(), effect0 = object();
  M().mainVoice = main;
  M().reverbVoices[0] = voice0;
  M().reverbEffects[0] = effect0;
  EXPECT_EQ(GuestVirtualCall<u32>(mixer_, 0, 0u), mixer_);
  ASSERT_EQ(calls.calls().size(), 3u);
  EXPECT_EQ(calls.calls()[0].object, voice0);
  EXPECT_EQ(calls.calls()[0].slot, ae::voice_slot::kDestroy);
  EXPECT_EQ(calls.calls()[1].object, effect0);
  EXPECT_EQ(calls.calls()[1].slot, ae::effect_slot::kRelease);
  EXPECT_EQ(calls.calls()[2].object, main);
  EXPECT_EQ(calls.calls()[2].slot, ae::voice_slot::kDestroy);
  EXPECT_EQ(C().reader.classTable, DefinitionReaderClassTable());
}

TEST_F(ReverbMixerTest, InitialiseMakesTheVoicesOnTheEngineWithTheDefaultsWithoutAPresetFile) {
  orv::testing::ScopedFileRoots roots;
  ae::EnableSubmissionLog(true);
  M().service = Service(8);
  EXPECT_EQ(ReverbMixer::Initialise(mixer_), 0u);
  ASSERT_NE(M().mainVoice, 0u);
  ASSERT_NE(M().reverbVoices[0], 0u);
  ASSERT_NE(M().reverbVoices[1], 0u);
  EXPECT_NE(M().reverbEffects[1], 0u);
  const u32 details = image_.Reserve(12);
  GuestVirtualCall<s32>(M().mainVoice, ae::voice_slot::kGetVoiceDetails, details);
  EXPECT_EQ(Load<u32>(details + 4), 8u);
  GuestVirtualCall<s32>(M().reverbVoices[1], ae::voice_slot::kGetVoiceDetails, details);
  EXPECT_EQ(Load<u32>(details + 4), 2u);
  const u32 defaults = image_.Reserve(sizeof(ReverbParameters));
  SetDefaultReverbParameters(defaults);
  std::vector<u32> configured, enabled;
  for (const ae::SubmissionEvent& e : ae::TakeSubmissionLog()) {
    if (e.kind == ae::SubmissionEvent::Kind::kEffectParameters) {
      configured.push_back(e.voice);
      ASSERT_EQ(e.parameters.size(), 52u);
      EXPECT_EQ(std::memcmp(e.parameters.data(), Translate<u8>(defaults), 52), 0);
    } else if (e.kind == ae::SubmissionEvent::Kind::kEffectEnabled) {
      enabled.push_back(e.voice);
    }
  }
  const std::vector<u32> reverb{M().reverbVoices[0], M().reverbVoices[1]};
  EXPECT_EQ(configured, reverb);
  EXPECT_EQ(enabled, reverb);
  // The first update hands the levels over: six channels of eight.
  M().mainTargets[0] = 1.0f;
  ReverbMixer::Update(mixer_, 16);
  for (const ae::SubmissionEvent& e : ae::TakeSubmissionLog()) {
    if (e.kind == ae::SubmissionEvent::Kind::kChannelVolumes) {
      EXPECT_EQ(e.levels.size(), 6u);
    }
  }
  ReverbMixer::Destruct(mixer_);
  EXPECT_NE(GuestVirtualCall<s32>(M().mainVoice, ae::voice_slot::kGetVoiceDetails, details), ae::kOk);
  ReleaseEngines();
}

TEST_F(ReverbMixerTest, TheDefaultPresetOfTheFileReachesTheReverbVoices) {
  orv::testing::ScopedFileRoots roots;
  image_.TextAt(kSoundBasePathAddress, "sound\\");
  auto params = FullParameters();
  orv::testing::ScopedFileRoots::Write(
      roots.game() / "sound" / std::string(reverb_text::kPresetFile),
      PresetDocument({{"Other", {}}, {std::string(reverb_text::kDefaultPreset), params}}));
  ae::EnableSubmissionLog(true);
  M().service = Service(2);
  EXPECT_EQ(ReverbMixer::Initialise(mixer_), 0u);
  EXPECT_EQ(C().presetCount, 2u);
  u32 seen = 0;
  for (const ae::SubmissionEvent& e : ae::TakeSubmissionLog()) {
    if (e.kind == ae::SubmissionEvent::Kind::kEffectParameters) {
      ++seen;
      const auto& b = *reinterpret_cast<const ReverbParameters*>(e.parameters.data());
      EXPECT_EQ(b.rearDelay, 3);
      EXPECT_EQ(f32{b.roomSize}, 3.0f);
    }
  }
  EXPECT_EQ(seen, 2u);
  ReverbMixer::Destruct(mixer_);
  ReleaseEngines();
}

TEST_F(ReverbMixerTest, InitialiseWithoutADeviceListAndWithAFailingSecondEffect) {
  orv::testing::ScopedFileRoots roots;
  M().service = Service(2, false);
  EXPECT_EQ(ReverbMixer::Initialise(mixer_), 0u);  // 0 and 0: the engine's own
  ASSERT_NE(M().mainVoice, 0u);
  RecordingClass voices(image_);
  const u32 recorder = image_.Reserve(16);
  Store<u32>(recorder, voices.table());
  const u32 main = M().mainVoice;
  M().mainVoice = recorder;
  ReverbMixer::SetMainVoiceLevel(mixer_, 0.5f);
  ASSERT_EQ(voices.calls().size(), 1u);
  EXPECT_EQ(voices.calls()[0].r[0], 0u);  // no channels without a device list
  M().mainVoice = main;
  ReverbMixer::Destruct(mixer_);

  ReverbMixer::Construct(mixer_, Service(2));
  ae::CurrentEngineSettings().reverbsBeforeFailure = 1;
  EXPECT_EQ(ReverbMixer::Initialise(mixer_), 1u);
  EXPECT_NE(M().mainVoice, 0u);
  EXPECT_NE(M().reverbEffects[0], 0u);
  EXPECT_NE(M().reverbVoices[0], 0u);
  EXPECT_EQ(M().reverbEffects[1], 0u);
  EXPECT_EQ(M().reverbVoices[1], 0u);
  ReverbMixer::Destruct(mixer_);
  ReleaseEngines();
}

TEST_F(ReverbMixerTest, MixTableEntriesResetByIdentifier) {
  const u32 table = image_.Reserve(3 * sizeof(MixTableEntry));
  for (u32 i = 0; i < 3; ++i) {
    *Translate<MixTableEntry>(table + i * 16) = {0x10u + (i == 2 ? 0u : i), 7, 8, 9};
  }
  EXPECT_EQ(MixTable::ResetEntry(table, 3, 0x10), 0u);
  const MixTableEntry& first = *Translate<MixTableEntry>(table);
  EXPECT_EQ(first.link, -1);
  EXPECT_EQ(first.a, 0u);
  EXPECT_EQ(first.b, 0u);
  EXPECT_EQ(Translate<MixTableEntry>(table + 32)->link, 7);  // only the first of the id
  EXPECT_EQ(MixTable::ResetEntry(table, 3, 0x99), 1u);
  EXPECT_EQ(MixTable::ResetEntry(table, 0, 0x11), 1u);
}

}  // namespace
