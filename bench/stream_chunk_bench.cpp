// A stream's chunk hand-off: a 128 KB stereo chunk submitted through the
// sound voice, mixed on the null sink and counted back by the voice's
// buffer-end callback (the round trip the streaming thread waits on, one
// chunk queued ahead as the thread keeps it). The figure is the round
// trip's latency, with no ratio: its time is mostly the wait for the
// engine's callback thread, which no copy loop of the same bytes waits on.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "kit/core/guest_memory.h"
#include "kit/system/audio_system.h"
#include "platform/audio/audio_engine.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/objects/sound_voice.h"
#include "port/game/sound/objects/voice_test_support.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_service.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace ae = tol::audio_engine;

constexpr u32 kChunkBytes = 131072;  // a stereo stream's chunk
constexpr u32 kChunkFrames = kChunkBytes / 4;

struct StreamSetup {
  orv::testing::GuestEnvironment environment;
  tol::audio::NullAudioSink sink;
  std::unique_ptr<orv::testing::ImageBuilder> image;
  u32 service = 0;
  u32 voice = 0;
  u32 chunk = 0;
  bool ok = false;

  StreamSetup() {
    InitGlobalAllocators();
    image = std::make_unique<orv::testing::ImageBuilder>();
    FillVoiceImage(*image);
    ae::CurrentEngineSettings() = ae::EngineSettings{};
    ae::CurrentEngineSettings().output = &sink;
    service = SoundService::Construct(AllocateMemory(sizeof(SoundService)));
    const u32 table = image->Reserve(sizeof(ServiceListCounts), 4);
    ServiceListCounts& c = *Translate<ServiceListCounts>(table);
    c = {};
    c.registered = 8;
    c.voices = 8;
    c.streams = 2;
    ok = SoundService::Initialise(service, table) == 0;
    Translate<SoundService>(service)->base.levelFactor = 1.0f;

    // A streamed stereo PCM record whose data is the ring.
    chunk = image->Reserve(kChunkBytes, 16);
    for (u32 i = 0; i < kChunkBytes / 2; ++i) {
      Store<u16>(chunk + i * 2, static_cast<u16>((i * 37) % 4000));
    }
    const u32 record = image->Reserve(sizeof(WaveData), 4);
    const u32 extension = image->Reserve(sizeof(WaveFormatRecord), 4);
    WaveData& d = *Translate<WaveData>(record);
    d.floatSetting = 48000.0f;
    d.dataPointer = chunk;
    d.dataSize = kChunkBytes;
    d.formatRecord = extension;
    d.channelCount = 2;
    d.formatByte = 16;
    d.codecKind = WaveData::kPcm;
    d.streamedFlag = 1;
    Translate<WaveFormatRecord>(extension)->other.blockAlign = 4;
    Translate<WaveFormatRecord>(extension)->other.bytesPerSecond = 48000 * 4;
    voice = SoundVoice::Construct(AllocateMemory(sizeof(SoundVoice)), 0, service);
    ok = ok && VoiceBase::Open(voice) == 0;
    ok = ok && SoundVoice::CreateSourceVoice(voice, record, 0) == 0;
    ok = ok && SoundVoice::Play(voice, 0) == 0;
  }
};

StreamSetup& Setup() {
  static StreamSetup setup;
  tol::memory::SetCurrent(&setup.environment.memory());
  return setup;
}

void StreamChunkHandOff(benchmark::State& state) {
  StreamSetup& s = Setup();
  if (!s.ok) {
    state.SkipWithError("the voice could not be started");
    return;
  }
  // As the streaming thread keeps it: a chunk queued ahead, so that each
  // chunk's end is seen while the next one plays.
  SoundVoice::SubmitStreamChunk(s.voice, s.chunk, kChunkBytes, 0, 0);
  s.sink.Pull(kChunkFrames);
  for (auto _ : state) {
    const u32 before = SoundVoice::GetCompletedBufferCount(s.voice);
    SoundVoice::SubmitStreamChunk(s.voice, s.chunk, kChunkBytes, 0, 0);
    std::vector<f32> out = s.sink.Pull(kChunkFrames);
    benchmark::DoNotOptimize(out.data());
    // The buffer end comes on the engine's callback thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (SoundVoice::GetCompletedBufferCount(s.voice) == before) {
      if (std::chrono::steady_clock::now() > deadline) {
        state.SkipWithError("the chunk's buffer end was not counted");
        return;
      }
      std::this_thread::yield();
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kChunkBytes));
}
BENCHMARK(StreamChunkHandOff)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
