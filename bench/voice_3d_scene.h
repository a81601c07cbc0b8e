#pragma once

// The 3-D voice benchmark's scene: 128 positioned mono voices of one
// service, and the same voices in host form with the host loop that is the
// benchmark's yardstick. The host loop computes what SoundVoice::Update3D
// hands each engine voice: the engine's 3-D calculation (the same host
// functions as the engine's), the listener-space distance, the linear
// rolloff, the output matrix scaled by it and the two send levels. Only
// the benchmark and its test include this.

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

inline f32 Coordinate(u32 i, u32 axis) { return static_cast<f32>((i * (7 + axis * 5)) % 41) - 20.0f; }

struct GuestScene {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  tol::audio::NullAudioSink sink;
  orv::testing::ImageBuilder image;
  u32 service = 0;
  std::vector<u32> voices;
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
    ae::Point3 position;
    f32 near, far;
  };
  ae::Point3 listenerFront, listenerTop, listenerPosition;  // the calculator's listener
  u32 channelMask = 0;
  u32 channels = 0;  // the output's
  f32 curveDistanceScaler = 0;
  std::array<f32, 16> listenerMatrix{};
  std::vector<Voice> voices;
};

inline HostScene ReadHostScene(const GuestScene& g) {
  const SoundService& s = *Translate<SoundService>(g.service);
  const auto point = [](const be<f32>* v) { return ae::Point3{v[0], v[1], v[2]}; };
  HostScene h;
  h.listenerFront = point(s.listenerFront);
  h.listenerTop = point(s.listenerTop);
  h.listenerPosition = point(s.listenerPosition);
  h.channelMask = reinterpret_cast<const ae::Calculator3D*>(s.calculator3D)->channelMask;
  h.channels = std::min(SoundService::GetOutputChannelCount(g.service), kVoiceLevelArrayEntries);
  h.curveDistanceScaler = Load<f32>(kCurveDistanceScaler);
  for (u32 i = 0; i < 16; ++i) {
    h.listenerMatrix[i] = s.listenerMatrix[i];
  }
  for (u32 voice : g.voices) {
    const CommonParameters& p = Translate<SoundVoice>(voice)->base.common.params;
    h.voices.push_back({point(p.position), p.minimumDistance, p.maximumDistance});
  }
  return h;
}

// What one update hands the engine voices: the output matrix (one source
// channel, `channels` destinations) and the two sends' matrices (one
// source, two destinations), voice after voice.
struct HostLevels {
  std::vector<f32> matrices;
  std::vector<std::array<f32, 2>> sends[2];
  explicit HostLevels(const HostScene& h)
      : matrices(h.voices.size() * h.channels), sends{std::vector<std::array<f32, 2>>(h.voices.size()),
                                                      std::vector<std::array<f32, 2>>(h.voices.size())} {}
};

inline void HostUpdate(const HostScene& h, HostLevels& out) {
  const std::array<f32, 16>& m = h.listenerMatrix;
  for (size_t i = 0; i < h.voices.size(); ++i) {
    const HostScene::Voice& v = h.voices[i];
    const ae::Placement3D at =
        ae::Place3D(h.listenerFront, h.listenerTop, h.listenerPosition, v.position, h.curveDistanceScaler);
    ae::Levels3D levels;
    ae::PanLevels3D(h.channelMask, h.channels, at.azimuth, at.gain, levels);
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
