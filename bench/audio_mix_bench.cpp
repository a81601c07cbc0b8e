// The audio engine's mix against SDL's own mixer: one second of 48 kHz
// stereo from 128 PCM voices. The engine decodes the game's big-endian
// samples, applies each voice's volume and output matrix in float and sums
// into the mastering voice; SDL_MixAudioFormat adds the same 128 buffers
// (already in host order) into one with its volume, clipping as it goes.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_abi.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "kit/system/audio_system.h"
#include "platform/audio/audio_engine.h"
#include "platform/os/process_heap.h"

namespace {

namespace ae = tol::audio_engine;
using tol::u32;

constexpr u32 kVoices = 128;
constexpr u32 kFrames = 48000;
// A frame is two channels of two bytes, so one second takes 48000 * 4 = 192000 bytes.
constexpr u32 kBytes = kFrames * 4;

// Interleaved stereo in -2000..1999. The seed fixes the contents, and both benchmarks use the
// voice number as seed, so they mix identical samples.
std::vector<tol::s16> Samples(u32 seed) {
  std::mt19937 random(seed);
  std::vector<tol::s16> s(kFrames * 2);
  for (auto& v : s) {
    v = static_cast<tol::s16>(static_cast<int>(random() % 4000) - 2000);
  }
  return s;
}

// Blocks come back zeroed, which is what gives WaveFormat fields not assigned below a defined
// value. Nothing here frees them; they last as long as the setup's address space.
u32 Alloc(u32 size) { return PlatformHeapAlloc(PlatformGetProcessHeap(), kHeapZeroMemory, size); }

// The address space is declared first and so destroyed last, after the guest thread that was
// created on it.
struct MixSetup {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  tol::audio::NullAudioSink sink;
  u32 engine = 0;
  std::vector<u32> voices;
  std::vector<u32> data;
  u32 record = 0;

  MixSetup() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("audio bench");
    // Set before the engine is created, so that its output goes to a sink the benchmark drains
    // itself through Pull.
    ae::CurrentEngineSettings().output = &sink;
    // A four-byte guest cell that receives each created object's address. It is reused for the
    // engine and every voice, so its value must be read before the next create call.
    const u32 out = Alloc(4);
    ae::AudioEngineCreate(out, 0, 16);
    engine = tol::memory::Load<u32>(out);
    tol::abi::GuestVirtualCall<tol::s32>(engine, ae::engine_slot::kCreateMasteringVoice, out, 0u, 0u, 0u, 0u, 0u);
    const u32 format = Alloc(sizeof(ae::WaveFormat));
    ae::WaveFormat& f = *tol::memory::Translate<ae::WaveFormat>(format);
    f.tag = ae::kFormatPcm;
    f.channels = 2;
    f.sampleRate = 48000;
    f.blockAlign = 4;
    f.bitsPerSample = 16;
    for (u32 v = 0; v < kVoices; ++v) {
      tol::abi::GuestVirtualCall<tol::s32>(engine, ae::engine_slot::kCreateSourceVoice, out, format, 0u, 1.0f, 0u, 0u,
                                           0u);
      voices.push_back(tol::memory::Load<u32>(out));
      tol::abi::GuestVirtualCall<tol::s32>(voices.back(), ae::voice_slot::kSetVolume, 0.25f, 0u);
      const std::vector<tol::s16> s = Samples(v);
      const u32 d = Alloc(kBytes);
      for (u32 i = 0; i < s.size(); ++i) {
        // The cast keeps the bit pattern: -2000 is stored as 0xF830.
        tol::memory::Store<tol::u16>(d + i * 2, static_cast<tol::u16>(s[i]));
      }
      data.push_back(d);
    }
    record = Alloc(sizeof(ae::BufferRecord));
  }
  // Gives every voice one buffer of kFrames frames and starts it. Call it once before each Pull of
  // the same length, or the voices have nothing new to play. The shared record is cleared for each
  // voice so no field carries over.
  void Queue() {
    for (u32 v = 0; v < kVoices; ++v) {
      ae::BufferRecord& r = *tol::memory::Translate<ae::BufferRecord>(record);
      r = {};
      r.bytes = kBytes;
      r.data = data[v];
      tol::abi::GuestVirtualCall<tol::s32>(voices[v], ae::voice_slot::kSubmitBuffer, record, 0u);
      tol::abi::GuestVirtualCall<tol::s32>(voices[v], ae::voice_slot::kStart, 0u, 0u);
    }
  }
};

MixSetup& Setup() {
  static MixSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void AudioEngineMix128Voices(benchmark::State& state) {
  MixSetup& s = Setup();
  for (auto _ : state) {
    // Submitting and starting are left out of the time; only the mix in Pull counts.
    state.PauseTiming();
    s.Queue();
    state.ResumeTiming();
    std::vector<tol::f32> out = s.sink.Pull(kFrames);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(AudioEngineMix128Voices)->Unit(benchmark::kMillisecond)->UseRealTime();

void SdlMixAudioFormat128Voices(benchmark::State& state) {
  std::vector<std::vector<tol::s16>> buffers;
  for (u32 v = 0; v < kVoices; ++v) {
    buffers.push_back(Samples(v));
  }
  std::vector<tol::u8> out(kBytes);
  for (auto _ : state) {
    // The mixer adds to what is already in the buffer, so it must start each pass from silence.
    std::fill(out.begin(), out.end(), 0);
    for (const auto& b : buffers) {
      // A quarter of the maximum volume, matching the 0.25 set on the engine's voices.
      SDL_MixAudioFormat(out.data(), reinterpret_cast<const tol::u8*>(b.data()), AUDIO_S16SYS, kBytes,
                         SDL_MIX_MAXVOLUME / 4);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(SdlMixAudioFormat128Voices)->Unit(benchmark::kMillisecond)->UseRealTime();

// UseRealTime adds the /real_time suffix to the registered names, so the pair has to spell it out
// to be found.
const BenchRatio kRatio("AudioEngineMix128Voices/real_time", "SdlMixAudioFormat128Voices/real_time");

}  // namespace
