#pragma once

// What the voice tests fill of the image: the framework's constants, the
// voice constants with the port's chosen values (attenuation in hundredths
// of a decibel: volume = 10^(-a/2000)), and the type words.

#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/type_names_test_support.h"
#include "port/game/sound/objects/sound_voice.h"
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
