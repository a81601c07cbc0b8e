#pragma once

// The 3-D voice benchmark's scene: 128 positioned mono voices of one
// service, and the same voices in host form with the host loop that is the
// benchmark's yardstick. The host loop computes what SoundVoice::Update3D
// hands each engine voice: the engine's 3-D calculation (the same host
// functions as the engine's, with its Doppler step), the listener-space
// distance, the linear rolloff, the output matrix scaled by it and the two
// send levels. It is built as the voice's update is: with fused
// multiply-add instructions where the processor has them.
//
// The scene moves as a game's does: every voice circles at its own pace
// and the listener walks round and turns, in a cycle of kFrames frames
// worked out once; each frame first stores its moves into the voices and
// the listener (both sides store the same words). Only the benchmark and
// its test include this.

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "kit/system/audio_system.h"
#include "platform/audio/audio_3d.h"
#include "platform/audio/audio_engine.h"
#include "port/game/core/maths/cpu_clones.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/objects/sound_voice.h"
#include "port/game/sound/objects/voice_test_support.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/sound_service.h"
#include "testing/image_builder.h"

namespace voice_3d_scene {

namespace ae = tol::audio_engine;
inline constexpr u32 kVoices = 128;
// The scene's moves repeat after this many frames.
inline constexpr u32 kFrames = 64;

inline f32 Coordinate(u32 i, u32 axis) { return static_cast<f32>((i * (7 + axis * 5)) % 41) - 20.0f; }

// One frame's moves: where every voice and the listener are and how fast
// they go, and the listener transform the service makes from them.
struct FrameMoves {
  std::array<ae::Point3, kVoices> position, velocity;
  ae::Point3 listenerPosition, listenerVelocity, listenerUp, listenerFront;
  std::array<f32, 16> listenerMatrix;
};

// A voice's place in frame f: a circle of its own radius and pace about
// its starting point.
inline ae::Point3 VoiceAt(u32 i, u32 f) {
  const f32 pace = 6.2831853f * static_cast<f32>(1 + i % 3) / kFrames;
  const f32 radius = 1.0f + static_cast<f32>(i % 5);
  const f32 a = pace * static_cast<f32>(f) + static_cast<f32>(i);
  return {Coordinate(i, 0) + radius * std::cos(a), Coordinate(i, 1) + 0.25f * std::sin(a),
          Coordinate(i, 2) + radius * std::sin(a)};
}
inline ae::Point3 ListenerAt(u32 f) {
  const f32 a = 6.2831853f * static_cast<f32>(f) / kFrames;
  return {1.5f + 6.0f * std::sin(a), 0.0f, 4.0f * std::cos(a)};
}

struct GuestScene {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  tol::audio::NullAudioSink sink;
  orv::testing::ImageBuilder image;
  u32 service = 0;
  std::vector<u32> voices;
  std::vector<FrameMoves> frames;
  GuestScene() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench voice 3-D");
    InitGlobalAllocators();
    FillVoiceImage(image);
    ae::CurrentEngineSettings() = ae::EngineSettings{};
    ae::CurrentEngineSettings().output = &sink;
    ae::CurrentEngineSettings().deviceCount = 1;
    ae::CurrentEngineSettings().deviceChannels = 2;
    service = SoundService::Construct(AllocateMemory(sizeof(SoundService)));
    const u32 table = image.Reserve(sizeof(ServiceListCounts), 4);
    ServiceListCounts& c = *Translate<ServiceListCounts>(table);
    c = {};
    c.registered = 8;
    c.voices = 8;
    c.streams = 2;
    SoundService::Initialise(service, table);
    ServiceObject& listener = Translate<SoundService>(service)->base;
    listener.listenerUp[1] = 1.0f;
    listener.listenerFront[2] = 1.0f;
    listener.listenerPosition[0] = 1.5f;
    SoundService::UpdateListenerTransform(service, 0);

    const u32 record = image.Reserve(sizeof(WaveData));
    const u32 extension = image.Reserve(sizeof(WaveFormatRecord));
    WaveData& d = *Translate<WaveData>(record);
    d.floatSetting = 48000.0f;
    d.dataPointer = image.Reserve(64);
    d.dataSize = 64;
    d.formatRecord = extension;
    d.channelCount = 1;
    d.formatByte = 16;
    d.codecKind = WaveData::kPcm;
    Translate<WaveFormatRecord>(extension)->other.blockAlign = 2;
    Translate<WaveFormatRecord>(extension)->other.bytesPerSecond = 96000;
    for (u32 i = 0; i < kVoices; ++i) {
      const u32 voice = SoundVoice::Construct(AllocateMemory(sizeof(SoundVoice)), 0, service);
      VoiceBase::Open(voice);
      SoundVoice::CreateSourceVoice(voice, record, 1);
      CommonParameters& p = Translate<SoundVoice>(voice)->base.common.params;
      p.minimumDistance = 2.0f;
      p.maximumDistance = 30.0f;
      for (u32 axis = 0; axis < 3; ++axis) {
        p.position[axis] = Coordinate(i, axis);
      }
      voices.push_back(voice);
    }
    // The frames' moves, the listener transform as the service makes it.
    constexpr f32 kFramesPerSecond = 60.0f;
    for (u32 f = 0; f < kFrames; ++f) {
      FrameMoves m;
      const auto speed = [&](const ae::Point3& a, const ae::Point3& b) {
        return ae::Point3{(b.x - a.x) * kFramesPerSecond, (b.y - a.y) * kFramesPerSecond,
                          (b.z - a.z) * kFramesPerSecond};
      };
      for (u32 i = 0; i < kVoices; ++i) {
        m.position[i] = VoiceAt(i, f);
        m.velocity[i] = speed(m.position[i], VoiceAt(i, f + 1));
      }
      const f32 turn = 3.1415927f * static_cast<f32>(f) / kFrames;
      m.listenerPosition = ListenerAt(f);
      m.listenerVelocity = speed(m.listenerPosition, ListenerAt(f + 1));
      m.listenerUp = {0.0f, 1.0f, 0.0f};
      m.listenerFront = {std::sin(turn), 0.0f, std::cos(turn)};
      ServiceObject& base = Translate<SoundService>(service)->base;
      const auto put = [](be<f32>* out, const ae::Point3& v) {
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
      };
      put(base.listenerPosition, m.listenerPosition);
      put(base.listenerVelocity, m.listenerVelocity);
      put(base.listenerUp, m.listenerUp);
      put(base.listenerFront, m.listenerFront);
      SoundService::UpdateListenerTransform(service, 0);
      for (u32 k = 0; k < 16; ++k) {
        m.listenerMatrix[k] = Translate<SoundService>(service)->listenerMatrix[k];
      }
      frames.push_back(m);
    }
  }

  // Stores a frame's moves: each voice's position and velocity, as its
  // owner sets them, and the listener's records and transform.
  void Move(u32 frame) const {
    const FrameMoves& m = frames[frame % kFrames];
    const auto put = [](be<f32>* out, const ae::Point3& v) {
      out[0] = v.x;
      out[1] = v.y;
      out[2] = v.z;
    };
    for (u32 i = 0; i < kVoices; ++i) {
      CommonParameters& p = Translate<SoundVoice>(voices[i])->base.common.params;
      put(p.position, m.position[i]);
      put(p.velocity, m.velocity[i]);
      p.positionChanged = 1;
    }
    SoundService& s = *Translate<SoundService>(service);
    put(s.base.listenerPosition, m.listenerPosition);
    put(s.base.listenerVelocity, m.listenerVelocity);
    put(s.base.listenerUp, m.listenerUp);
    put(s.base.listenerFront, m.listenerFront);
    put(s.listenerPosition, m.listenerPosition);
    put(s.listenerVelocity, m.listenerVelocity);
    put(s.listenerTop, m.listenerUp);
    put(s.listenerFront, m.listenerFront);
    for (u32 k = 0; k < 16; ++k) {
      s.listenerMatrix[k] = m.listenerMatrix[k];
    }
  }
};

// One guest scene for the program: the benchmark runs its two sides in one
// address space.
inline GuestScene& UseGuestScene() {
  static GuestScene scene;
  tol::memory::SetCurrent(&scene.memory);
  return scene;
}

// The voices in host form, read from the guest scene once.
struct HostScene {
  struct Voice {
    ae::Point3 position, velocity;
    f32 near, far;
  };
  // The calculator's listener.
  ae::Point3 listenerFront, listenerTop, listenerPosition, listenerVelocity;
  u32 channelMask = 0;
  u32 channels = 0;  // the output's
  f32 curveDistanceScaler = 0;
  f32 speedOfSound = 0;
  f32 dopplerScaler = 0;  // the emitters'
  std::array<f32, 16> listenerMatrix{};
  std::vector<Voice> voices;
  const std::vector<FrameMoves>* frames = nullptr;

  // Stores a frame's moves, as the guest scene's Move does.
  void Move(u32 frame) {
    const FrameMoves& m = (*frames)[frame % kFrames];
    for (u32 i = 0; i < voices.size(); ++i) {
      voices[i].position = m.position[i];
      voices[i].velocity = m.velocity[i];
    }
    listenerPosition = m.listenerPosition;
    listenerVelocity = m.listenerVelocity;
    listenerTop = m.listenerUp;
    listenerFront = m.listenerFront;
    listenerMatrix = m.listenerMatrix;
  }
};

inline HostScene ReadHostScene(const GuestScene& g) {
  const SoundService& s = *Translate<SoundService>(g.service);
  const auto point = [](const be<f32>* v) { return ae::Point3{v[0], v[1], v[2]}; };
  HostScene h;
  h.listenerFront = point(s.listenerFront);
  h.listenerTop = point(s.listenerTop);
  h.listenerPosition = point(s.listenerPosition);
  h.listenerVelocity = point(s.listenerVelocity);
  const ae::Calculator3D& calculator = *reinterpret_cast<const ae::Calculator3D*>(s.calculator3D);
  h.channelMask = calculator.channelMask;
  h.speedOfSound = calculator.speedOfSound;
  h.dopplerScaler = Load<f32>(kFrameworkUnit);
  h.channels = std::min(SoundService::GetOutputChannelCount(g.service), kVoiceLevelArrayEntries);
  h.curveDistanceScaler = Load<f32>(kCurveDistanceScaler);
  for (u32 i = 0; i < 16; ++i) {
    h.listenerMatrix[i] = s.listenerMatrix[i];
  }
  for (u32 voice : g.voices) {
    const CommonParameters& p = Translate<SoundVoice>(voice)->base.common.params;
    h.voices.push_back({point(p.position), point(p.velocity), p.minimumDistance, p.maximumDistance});
  }
  h.frames = &g.frames;
  return h;
}

// What one update hands the engine voices: the output matrix (one source
// channel, `channels` destinations) and the two sends' matrices (one
// source, two destinations), voice after voice; and what the calculation's
// Doppler step gives: the listener's and the emitter's speeds towards each
// other and the factor.
struct HostLevels {
  std::vector<f32> matrices;
  std::vector<std::array<f32, 2>> sends[2];
  std::vector<std::array<f32, 3>> doppler;
  explicit HostLevels(const HostScene& h)
      : matrices(h.voices.size() * h.channels),
        sends{std::vector<std::array<f32, 2>>(h.voices.size()), std::vector<std::array<f32, 2>>(h.voices.size())},
        doppler(h.voices.size()) {}
};

ORV_FMA_CLONES [[maybe_unused]] static void HostUpdate(const HostScene& h, HostLevels& out) {
  const std::array<f32, 16>& m = h.listenerMatrix;
  const auto dot = [](const ae::Point3& a, const ae::Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  for (size_t i = 0; i < h.voices.size(); ++i) {
    const HostScene::Voice& v = h.voices[i];
    const ae::Placement3D at =
        ae::Place3D(h.listenerFront, h.listenerTop, h.listenerPosition, v.position, h.curveDistanceScaler);
    ae::Levels3D levels;
    ae::PanLevels3D(h.channelMask, h.channels, at.azimuth, at.gain, levels);
    // The Doppler step, as the engine's calculation takes it.
    f32 factor = 1.0f;
    f32 listener_speed = 0.0f;
    f32 emitter_speed = 0.0f;
    if (at.distance > 0.0f && h.speedOfSound > 0.0f) {
      const ae::Point3 toward = {at.offset.x / at.distance, at.offset.y / at.distance, at.offset.z / at.distance};
      listener_speed = dot(h.listenerVelocity, toward) * h.dopplerScaler;
      emitter_speed = dot(v.velocity, toward) * h.dopplerScaler;
      const f32 limit = h.speedOfSound * 0.5f;
      factor = (h.speedOfSound - std::clamp(listener_speed, -limit, limit)) /
               (h.speedOfSound - std::clamp(emitter_speed, -limit, limit));
    }
    out.doppler[i] = {listener_speed, emitter_speed, factor};
    const ae::Point3& p = v.position;
    const f32 x = std::fma(p.z, m[8], std::fma(p.y, m[4], p.x * m[0])) + m[12];
    const f32 y = std::fma(p.z, m[9], std::fma(p.y, m[5], p.x * m[1])) + m[13];
    const f32 z = std::fma(p.z, m[10], std::fma(p.y, m[6], p.x * m[2])) + m[14];
    const f32 d = std::sqrt(std::fma(z, z, std::fma(y, y, x * x)));
    const f32 g = !(d > v.near) ? 1.0f : d < v.far ? 1.0f - (d - v.near) / (v.far - v.near) : 0.0f;
    for (u32 c = 0; c < h.channels; ++c) {
      out.matrices[i * h.channels + c] = levels[c] * g;
    }
    out.sends[0][i] = {g, g};
    out.sends[1][i] = {g, g};
  }
}

}  // namespace voice_3d_scene
