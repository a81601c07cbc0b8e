#include "platform/audio/audio_3d.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <span>

#include "kit/core/function_table.h"
#include "kit/core/guest_abi.h"
#include "kit/core/guest_memory.h"

namespace tol::audio_engine {

namespace {

using memory::Store;
using memory::Translate;

constexpr f32 kDegrees = std::numbers::pi_v<f32> / 180.0f;
// Where the speakers of each mask bit stand, clockwise from the front; the
// low-frequency channel (bit 3) gets no directional level.
constexpr std::array<f32, 11> kSpeakerAzimuths = {-30, 30, 0, 0, -150, 150, -15, 15, 180, -90, 90};
constexpr u32 kLowFrequencyBit = 3;

using V = Point3;
V Read(const Vector3& v) { return {v.x, v.y, v.z}; }
V Sub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
f32 Dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V Cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

struct Speaker {
  u32 channel;
  f32 angle;
};

// The speakers of a channel mask's first `channels` channels, by angle.
struct SpeakerLayout {
  u32 mask = 0;
  u32 channels = 0;
  u32 count = 0;
  std::array<Speaker, 32> speakers{};
};

// Every 3-D voice of a frame pans over the same mask: the layout is made
// once a thread and mask, not for every voice.
const SpeakerLayout& LayoutFor(u32 mask, u32 channels) {
  constinit thread_local SpeakerLayout layout;
  constinit thread_local bool made = false;
  if (made && layout.mask == mask && layout.channels == channels) {
    return layout;
  }
  layout.mask = mask;
  layout.channels = channels;
  layout.count = 0;
  u32 channel = 0;
  for (u32 bit = 0; bit < 32 && channel < channels; ++bit) {
    if ((mask & (1u << bit)) == 0) {
      continue;
    }
    if (bit != kLowFrequencyBit) {
      layout.speakers[layout.count++] = {channel,
                                         bit < kSpeakerAzimuths.size() ? kSpeakerAzimuths[bit] * kDegrees : 0.0f};
    }
    ++channel;
  }
  std::sort(layout.speakers.begin(), layout.speakers.begin() + layout.count,
            [](const Speaker& a, const Speaker& b) { return a.angle < b.angle; });
  made = true;
  return layout;
}

// Constant-power levels between the two speakers around the azimuth.
// Both steps are compiled into the guest calculation too, which runs for
// every positioned voice.
[[gnu::always_inline]] inline void PanLevels(u32 mask, u32 channels, f32 azimuth, f32 gain, Levels3D& levels) {
  std::fill_n(levels.begin(), std::min<u32>(channels, 32), 0.0f);
  const SpeakerLayout& layout = LayoutFor(mask, channels);
  const std::span<const Speaker> speakers(layout.speakers.data(), layout.count);
  if (speakers.empty()) {
    return;
  }
  if (speakers.size() == 1) {
    levels[speakers[0].channel] = gain;
    return;
  }
  // Without a speaker behind the listener, sounds from behind are heard
  // from the front, at the outermost speakers at most.
  const f32 right_angle = std::numbers::pi_v<f32> / 2;
  if (speakers.front().angle >= -right_angle && speakers.back().angle <= right_angle) {
    if (azimuth > right_angle) {
      azimuth = std::numbers::pi_v<f32> - azimuth;
    } else if (azimuth < -right_angle) {
      azimuth = -std::numbers::pi_v<f32> - azimuth;
    }
    azimuth = std::clamp(azimuth, speakers.front().angle, speakers.back().angle);
    for (size_t i = 0; i + 1 < speakers.size(); ++i) {
      const Speaker& a = speakers[i];
      const Speaker& b = speakers[i + 1];
      if (azimuth <= b.angle) {
        const f32 span = b.angle - a.angle;
        const f32 t = span > 0 ? (azimuth - a.angle) / span : 0.0f;
        levels[a.channel] += gain * std::cos(t * right_angle);
        levels[b.channel] += gain * std::sin(t * right_angle);
        return;
      }
    }
    return;
  }
  const f32 two_pi = 2.0f * std::numbers::pi_v<f32>;
  // The pair that encloses the azimuth, going round past the back.
  for (size_t i = 0; i < speakers.size(); ++i) {
    const Speaker& a = speakers[i];
    const Speaker& b = speakers[(i + 1) % speakers.size()];
    f32 span = b.angle - a.angle;
    f32 offset = azimuth - a.angle;
    if (span <= 0) {
      span += two_pi;
    }
    if (offset < 0) {
      offset += two_pi;
    }
    if (offset <= span) {
      const f32 t = span > 0 ? offset / span : 0.0f;
      levels[a.channel] += gain * std::cos(t * std::numbers::pi_v<f32> / 2);
      levels[b.channel] += gain * std::sin(t * std::numbers::pi_v<f32> / 2);
      return;
    }
  }
}

[[gnu::always_inline]] inline Placement3D Place(const Point3& listener_front, const Point3& listener_top,
                                                const Point3& listener_position, const Point3& emitter_position,
                                                f32 curve_distance_scaler) {
  const V offset = Sub(emitter_position, listener_position);
  const f32 distance = std::sqrt(Dot(offset, offset));
  const V right = Cross(listener_top, listener_front);
  const f32 azimuth = std::atan2(Dot(offset, right), Dot(offset, listener_front));
  const f32 scaler = curve_distance_scaler > 0.0f ? curve_distance_scaler : 1.0f;
  const f32 gain = distance <= scaler ? 1.0f : scaler / distance;
  return {offset, distance, azimuth, gain};
}

}  // namespace

void PanLevels3D(u32 mask, u32 channels, f32 azimuth, f32 gain, Levels3D& levels) {
  PanLevels(mask, channels, azimuth, gain, levels);
}

Placement3D Place3D(const Point3& listener_front, const Point3& listener_top, const Point3& listener_position,
                    const Point3& emitter_position, f32 curve_distance_scaler) {
  return Place(listener_front, listener_top, listener_position, emitter_position, curve_distance_scaler);
}

void AudioEngineInitialize3D(u32 channel_mask, f32 speed_of_sound, u32 instance) {
  if (instance == 0) {
    return;
  }
  Calculator3D& c = *Translate<Calculator3D>(instance);
  c.channelMask = channel_mask;
  c.speakerCount = static_cast<u32>(std::popcount(channel_mask));
  c.speedOfSound = speed_of_sound;
  c.ready = kCalculatorReady;
  c.reserved = 0;
}

void AudioEngineCalculate3D(u32 instance, u32 listener, u32 emitter, u32 flags, u32 result) {
  if (instance == 0 || listener == 0 || emitter == 0 || result == 0) {
    return;
  }
  const Calculator3D& c = *Translate<Calculator3D>(instance);
  const Listener3D& l = *Translate<Listener3D>(listener);
  const Emitter3D& e = *Translate<Emitter3D>(emitter);
  Result3D& r = *Translate<Result3D>(result);
  const auto [offset, distance, azimuth, gain] =
      Place(Read(l.front), Read(l.top), Read(l.position), Read(e.position), e.curveDistanceScaler);
  r.distance = distance;
  r.emitterAngle = azimuth;
  if ((flags & kCalculateMatrix) != 0 && r.levels != 0 && c.ready == kCalculatorReady) {
    const u32 sources = std::max<u32>(1, r.sourceChannels);
    const u32 destinations = std::min<u32>(r.destinationChannels, 32);
    Levels3D levels;
    PanLevels(c.channelMask, destinations, azimuth, gain, levels);
    for (u32 s = 0; s < sources; ++s) {
      for (u32 d = 0; d < destinations; ++d) {
        Store<f32>(r.levels + (s * destinations + d) * 4, levels[d]);
      }
    }
  }
  if ((flags & kCalculateDoppler) != 0) {
    f32 factor = 1.0f;
    const f32 speed = c.speedOfSound;
    if (distance > 0.0f && speed > 0.0f) {
      const V toward = {offset.x / distance, offset.y / distance, offset.z / distance};
      const f32 doppler = e.dopplerScaler;
      const f32 listener_speed = Dot(Read(l.velocity), toward) * doppler;
      const f32 emitter_speed = Dot(Read(e.velocity), toward) * doppler;
      const f32 limit = speed * 0.5f;
      factor = (speed - std::clamp(listener_speed, -limit, limit)) / (speed - std::clamp(emitter_speed, -limit, limit));
      r.listenerVelocity = listener_speed;
      r.emitterVelocity = emitter_speed;
    }
    r.dopplerFactor = factor;
  }
}

namespace {
const runtime::GuestFunctionRegistrar g_calculate(0x82120978, abi::GuestEntry<AudioEngineCalculate3D>,
                                                  "AudioEngineCalculate3D");
}  // namespace

}  // namespace tol::audio_engine
