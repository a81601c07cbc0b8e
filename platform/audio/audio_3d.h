#pragma once

// The engine's 3-D calculator: levels for every output channel of a
// one-channel emitter relative to a listener, panned over the speakers of
// the channel mask it was initialised with, with the emitter's distance
// scaler as an inverse-distance rolloff.

#include <array>
#include <cstddef>
#include <type_traits>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

namespace tol::audio_engine {

// The calculator's instance (20 bytes), filled by AudioEngineInitialize3D.
struct Calculator3D {
  be<u32> channelMask;   // +0
  be<u32> speakerCount;  // +4
  be<f32> speedOfSound;  // +8
  be<u32> ready;         // +12: kCalculatorReady once initialised
  be<u32> reserved;      // +16
};
static_assert(sizeof(Calculator3D) == 20);
inline constexpr u32 kCalculatorReady = 0x33444341;

struct Vector3 {
  be<f32> x, y, z;
};

struct Listener3D {
  Vector3 front;     // +0
  Vector3 top;       // +12
  Vector3 position;  // +24
  Vector3 velocity;  // +36
  be<u32> cone;      // +48
};
static_assert(sizeof(Listener3D) == 52);

struct Emitter3D {
  be<u32> cone;                 // +0
  Vector3 front;                // +4
  Vector3 top;                  // +16
  Vector3 position;             // +28
  Vector3 velocity;             // +40
  be<f32> innerRadius;          // +52
  be<f32> innerRadiusAngle;     // +56
  be<u32> channelCount;         // +60
  be<f32> channelRadius;        // +64
  be<u32> channelAzimuths;      // +68
  be<u32> curves[5];            // +72
  be<f32> curveDistanceScaler;  // +92
  be<f32> dopplerScaler;        // +96
};
static_assert(sizeof(Emitter3D) == 100);

struct Result3D {
  be<u32> levels;               // +0: source x destination channel levels
  be<u32> delays;               // +4
  be<u32> sourceChannels;       // +8
  be<u32> destinationChannels;  // +12
  be<f32> lowPassDirect;        // +16
  be<f32> lowPassReverb;        // +20
  be<f32> reverbLevel;          // +24
  be<f32> dopplerFactor;        // +28
  be<f32> emitterAngle;         // +32
  be<f32> distance;             // +36
  be<f32> emitterVelocity;      // +40
  be<f32> listenerVelocity;     // +44
};
static_assert(sizeof(Result3D) == 48);

inline constexpr u32 kCalculateMatrix = 0x1;
inline constexpr u32 kCalculateDoppler = 0x20;

// guest 0x82120978 is the calculation.
void AudioEngineInitialize3D(u32 channel_mask, f32 speed_of_sound, u32 instance);
void AudioEngineCalculate3D(u32 instance, u32 listener, u32 emitter, u32 flags, u32 result);

// The calculation's two steps on host values, for host code that holds
// listener and emitter in host form; AudioEngineCalculate3D is these over
// the guest records, so both give the same bits.
struct Point3 {
  f32 x, y, z;
};
struct Placement3D {
  Point3 offset;  // emitter position less listener position
  f32 distance;
  f32 azimuth;  // from the listener's front, towards its right
  f32 gain;     // the inverse-distance rolloff of the curve scaler
};
Placement3D Place3D(const Point3& listener_front, const Point3& listener_top, const Point3& listener_position,
                    const Point3& emitter_position, f32 curve_distance_scaler);
// The levels of the first `destinations` channels (at most 32) of a
// channel mask's speakers for a one-channel emitter; the rest untouched.
using Levels3D = std::array<f32, 32>;
void PanLevels3D(u32 channel_mask, u32 destinations, f32 azimuth, f32 gain, Levels3D& levels);

}  // namespace tol::audio_engine
