#pragma once

// The constants the scripted action kinds read: the framework's float
// constants, which the image holds, and the kinds' own values and fixed
// names. The kinds' own values are the port's until they are read from the
// image; the equal pairs below are one value in the image's data.

#include <array>
#include <numbers>
#include <string_view>

#include "port/game/core/names/name_hash.h"
#include "port/game/sound/framework/named_object.h"
#include "port/generated/default/orvendrake_pch.h"

namespace ActionKind {
inline constexpr u32 PanSteps = 1;
inline constexpr u32 AttenuationSteps = 2;
inline constexpr u32 Orbit = 4;
inline constexpr u32 FlyBy = 6;
inline constexpr u32 RepeatStart = 9;
inline constexpr u32 PlayTwiceSpaced = 10;
inline constexpr u32 PlayTwice = 11;
inline constexpr u32 ParameterSweep = 12;
inline constexpr u32 PlayOnce = 15;
inline constexpr u32 PlayTimed = 16;
inline constexpr u32 SettingChangePlay = 17;
inline constexpr u32 GroupAndInstancePlay = 18;
inline constexpr u32 FadeUpDown = 19;
inline constexpr u32 ObjectListSequence = 20;
}  // namespace ActionKind

namespace action_constants {

// The framework's rest value, unit factor and default distance bounds.
inline f32 K0() { return Load<f32>(kFrameworkZero); }
inline f32 K1() { return Load<f32>(kFrameworkUnit); }
inline f32 K3() { return Load<f32>(kFrameworkMinimumDistance); }
inline f32 K4() { return Load<f32>(kFrameworkMaximumDistance); }

// Pan steps.
inline constexpr f32 kPanLevel2 = 0.5f;
inline constexpr f32 kPanLevel4 = -0.5f;
inline constexpr f32 kPanSweepLow = -1.0f;
// Not a divisor of the sweep's span, so the sweep passes its top.
inline constexpr f32 kPanSweepStep = 0.3f;

// Orbit: the angle is kept in degrees.
inline constexpr f32 kOrbitAngleScale = 0.017453292f;
inline constexpr f32 kOrbitAngleStep = 4.0f;
inline constexpr f32 kOrbitSweepEnd = 90.0f;
// Twelve points a twelfth of a turn apart, in radians.
inline constexpr std::array<f64, 12> kOrbitAngles = [] {
  std::array<f64, 12> angles{};
  for (u32 i = 0; i < angles.size(); ++i) {
    angles[i] = std::numbers::pi * i / 6.0;
  }
  return angles;
}();

// Fly-by.
inline constexpr f32 kFlyByStartX = 10.0f;
inline constexpr f32 kFlyByEndX = -10.0f;
inline constexpr f32 kFlyByNearDistance = 0.5f;

// Setting change and fade.
inline constexpr f32 kChangedPitch = 2.0f;
inline constexpr f32 kFadeSlope = 6.6666667e-5f;
inline constexpr f32 kFadeScale = 1.0f;

// Parameter sweep: the value of each sub-state that sets one (0 for those
// that take K0, K1 or K4 or set none).
inline constexpr f32 kSweepValue8 = kOrbitAngleStep;
inline constexpr f32 kSweepValue14 = kFlyByNearDistance;
inline constexpr std::array<f32, 17> kSweepValues = {0.0f, 0.1f,  0.2f,          0.3f,  0.4f, 0.5f,
                                                     0.6f, 0.7f,  kSweepValue8,  0.0f,  0.0f, 0.0f,
                                                     0.0f, 0.25f, kSweepValue14, 0.75f, 0.0f};

// The fixed names, with the lengths the kinds hash them with.
inline constexpr char kProbeSoundName[] = "PRBE";
inline constexpr char kRepeatStartName[] = "RepeatGroup1";
inline constexpr char kPlayTwiceSpacedName[] = "SpacedGrp";
inline constexpr char kPlayTwiceName[] = "TwiceGrp1";
inline constexpr char kPlayOnceName[] = "PlayOnceSound1";
inline constexpr char kPlayTimedName[] = "TimedPlaySound0001";
inline constexpr char kFadeUpDownName[] = "FadeGroupTest";
inline constexpr char kSweepFirstName[] = "SweepGroupFirst1";
inline constexpr char kSweepSecondName[] = "SweepGroupSecond01";
inline constexpr std::array<const char*, 9> kListNames = {"ListA01", "ListA02", "ListA03", "ListA04", "ListA05",
                                                          "ListA06", "ListA07", "ListA08", "ListA09"};
inline constexpr u32 kListNameLength = 7;

static_assert(sizeof(kProbeSoundName) - 1 == 4 && sizeof(kRepeatStartName) - 1 == 12);
static_assert(sizeof(kPlayTwiceSpacedName) - 1 == 9 && sizeof(kPlayTwiceName) - 1 == 9);
static_assert(sizeof(kPlayOnceName) - 1 == 14 && sizeof(kPlayTimedName) - 1 == 18);
static_assert(sizeof(kFadeUpDownName) - 1 == 13 && sizeof(kSweepFirstName) - 1 == 16);
static_assert(sizeof(kSweepSecondName) - 1 == 18);

// The identifier of a fixed name: its lookup2 hash, as the registry keys it.
inline u32 FixedNameId(const char* name, u32 length) { return NameId(std::string_view(name, length)); }

}  // namespace action_constants
