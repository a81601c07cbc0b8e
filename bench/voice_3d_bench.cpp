// The 3-D update of 128 positioned voices (the engine's 3-D calculation,
// the listener-space distance, the rolloff and the output matrix handed to
// each engine voice under its lock) against a host loop that transforms
// 128 points by the same listener matrix, takes the same rolloff and
// scales two levels per voice into a matrix of its own.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "kit/system/audio_system.h"
#include "platform/audio/audio_engine.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/objects/sound_voice.h"
#include "port/game/sound/objects/voice_test_support.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/sound_service.h"
#include "testing/image_builder.h"

namespace {

namespace ae = tol::audio_engine;
constexpr u32 kVoices = 128;

f32 Coordinate(u32 i, u32 axis) { return static_cast<f32>((i * (7 + axis * 5)) % 41) - 20.0f; }

struct VoiceSetup {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  tol::audio::NullAudioSink sink;
  orv::testing::ImageBuilder image;
  u32 service = 0;
  std::vector<u32> voices;
  VoiceSetup() {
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

VoiceSetup& UseVoices() {
  static VoiceSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void VoiceUpdate3D(benchmark::State& state) {
  VoiceSetup& setup = UseVoices();
  for (auto _ : state) {
    for (u32 voice : setup.voices) {
      benchmark::DoNotOptimize(SoundVoice::Update3D(voice));
    }
  }
  state.SetItemsProcessed(state.iterations() * kVoices);
}

void HostLoopOfRolloffAndMatrix(benchmark::State& state) {
  // The listener transform of UseVoices, as a host matrix.
  const std::array<f32, 16> m = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -1.5f, 0};
  std::vector<std::array<f32, 3>> points(kVoices);
  for (u32 i = 0; i < kVoices; ++i) {
    points[i] = {Coordinate(i, 0), Coordinate(i, 1), Coordinate(i, 2)};
  }
  std::vector<std::array<f32, 2>> matrices(kVoices);
  const f32 levels[2] = {0.7f, 0.7f};
  for (auto _ : state) {
    for (u32 i = 0; i < kVoices; ++i) {
      const auto& p = points[i];
      const f32 x = std::fma(p[2], m[8], std::fma(p[1], m[4], p[0] * m[0])) + m[12];
      const f32 y = std::fma(p[2], m[9], std::fma(p[1], m[5], p[0] * m[1])) + m[13];
      const f32 z = std::fma(p[2], m[10], std::fma(p[1], m[6], p[0] * m[2])) + m[14];
      const f32 d = std::sqrt(std::fma(z, z, std::fma(y, y, x * x)));
      const f32 g = !(d > 2.0f) ? 1.0f : d < 30.0f ? 1.0f - (d - 2.0f) / 28.0f : 0.0f;
      matrices[i] = {levels[0] * g, levels[1] * g};
    }
    benchmark::DoNotOptimize(matrices.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVoices);
}

}  // namespace

BENCHMARK(VoiceUpdate3D);
BENCHMARK(HostLoopOfRolloffAndMatrix);
const BenchRatio kVoiceUpdate3DRatio("VoiceUpdate3D", "HostLoopOfRolloffAndMatrix");
