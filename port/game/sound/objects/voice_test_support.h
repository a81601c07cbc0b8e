#pragma once

// What the voice tests fill of the image: the framework's constants, the
// voice constants with the port's chosen values (attenuation in hundredths
// of a decibel: volume = 10^(-a/2000)), and the type words.

#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/type_names_test_support.h"
#include "port/game/sound/objects/sound_voice.h"
#include "port/game/sound/objects/wave_data.h"
#include "testing/image_builder.h"

inline constexpr f64 kTestVolumeBase = 10.0;
inline constexpr f32 kTestVolumeScale = -0.0005f;
inline constexpr f32 kTestMaxFrequencyRatio = 64.0f;
inline constexpr u32 kTestVoiceTypeId = 0x5A5A0001;

inline void FillVoiceImage(orv::testing::ImageBuilder& image) {
  image.FloatAt(kFrameworkZero, 0.0f);
  image.FloatAt(kFrameworkUnit, 1.0f);
  image.FloatAt(kFrameworkMinimumDistance, 1.0f);
  image.FloatAt(kFrameworkMaximumDistance, 100.0f);
  image.DoubleAt(kVolumeBase, kTestVolumeBase);
  image.FloatAt(kVolumeExponentScale, kTestVolumeScale);
  image.FloatAt(kVoiceMaxFrequencyRatio, kTestMaxFrequencyRatio);
  image.FloatAt(kCurveDistanceScaler, 1.0f);
  image.WordAt(kVoiceTypeWord, kTestVoiceTypeId);
  FillFrameworkTypeWords();
}

// A data record over 16-bit PCM at 48 kHz: `frames` frames of `channels`
// channels (interleaved), sample (f, c) from `sample`.
struct PcmRecordSpec {
  u32 channels = 2;
  u32 frames = 0;
  s32 (*sample)(u32 frame, u32 channel) = nullptr;
  u8 kind = WaveData::kPcm;
  bool construct = true;  // constructed first, as the registry's records are
  u32 alignment = 4;      // of the record, its format and its samples
};

inline u32 WritePcmRecord(orv::testing::ImageBuilder& image, const PcmRecordSpec& spec) {
  const u32 record = image.Reserve(sizeof(WaveData), spec.alignment);
  if (spec.construct) WaveData::Construct(record);
  const u32 extension = image.Reserve(sizeof(WaveFormatRecord), spec.alignment);
  const u32 frame_bytes = spec.channels * 2;
  const u32 data = image.Reserve(spec.frames * frame_bytes, spec.alignment);
  for (u32 f = 0; f < spec.frames; ++f) {
    for (u32 c = 0; c < spec.channels; ++c) {
      Store<u16>(data + (f * spec.channels + c) * 2, static_cast<u16>(spec.sample(f, c)));
    }
  }
  WaveData& d = *Translate<WaveData>(record);
  d.floatSetting = 48000.0f;
  d.dataPointer = data;
  d.dataSize = spec.frames * frame_bytes;
  d.formatRecord = extension;
  d.channelCount = static_cast<u16>(spec.channels);
  d.formatByte = 16;
  d.codecKind = spec.kind;
  d.streamedFlag = 0;
  WaveFormatRecord& e = *Translate<WaveFormatRecord>(extension);
  e.other.blockAlign = frame_bytes;
  e.other.bytesPerSecond = 48000 * frame_bytes;
  return record;
}
