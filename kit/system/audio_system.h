#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "kit/core/types.h"

namespace tol::runtime {
class FunctionDispatcher;
}

namespace tol::audio {

// Audio output for the guest's audio engine. The engine's worker mixes in
// passes: it asks the output how many frames it wants, mixes them at the
// output's rate and channel count (interleaved floats) and hands them over.
class AudioSystem {
 public:
  virtual ~AudioSystem() = default;
  virtual bool available() const = 0;
  virtual u32 channels() const { return 2; }
  virtual u32 sample_rate() const { return 48000; }
  // Blocks until the output wants frames and answers how many; 0 when
  // `stop` was set meanwhile (it is looked at every few milliseconds).
  virtual u32 WaitForDemand(const std::atomic<bool>& stop) = 0;
  virtual void Deliver(const f32* interleaved, u32 frames) = 0;
  // The worker has run the callbacks of the pass it delivered last.
  virtual void PassDone() {}
};

// The headless output: nothing is mixed until a caller pulls frames; Pull
// has the worker mix exactly that many, run their callbacks and hand the
// samples back.
class NullAudioSink final : public AudioSystem {
 public:
  explicit NullAudioSink(u32 channels = 2, u32 sample_rate = 48000) : channels_(channels), rate_(sample_rate) {}
  bool available() const override { return true; }
  u32 channels() const override { return channels_; }
  u32 sample_rate() const override { return rate_; }
  u32 WaitForDemand(const std::atomic<bool>& stop) override;
  void Deliver(const f32* interleaved, u32 frames) override;
  void PassDone() override;

  // Blocks until the worker has mixed `frames` frames; empty when no worker
  // took the demand within a few seconds (no engine is running).
  std::vector<f32> Pull(u32 frames);

 private:
  u32 channels_;
  u32 rate_;
  std::mutex lock_;
  std::condition_variable changed_;
  u32 demand_ = 0;
  bool taken_ = false;
  bool done_ = false;
  std::vector<f32> delivered_;
};

// The output the runtime set up, null while none is.
AudioSystem* CurrentAudioSystem();
void SetCurrentAudioSystem(AudioSystem* system);

namespace sdl {

// Audio output through SDL2: the default device opened with a float
// callback that drains a ring the engine's worker fills.
class SDLAudioSystem final : public AudioSystem {
 public:
  static std::unique_ptr<AudioSystem> Create(runtime::FunctionDispatcher* dispatcher);
  ~SDLAudioSystem() override;
  bool available() const override { return device_ != 0; }
  u32 channels() const override { return channels_; }
  u32 sample_rate() const override { return rate_; }
  u32 WaitForDemand(const std::atomic<bool>& stop) override;
  void Deliver(const f32* interleaved, u32 frames) override;
  // Frames the device has taken from the ring so far (silence on underrun
  // not counted).
  u64 frames_played() const { return played_.load(); }

 private:
  explicit SDLAudioSystem(runtime::FunctionDispatcher* dispatcher);
  static void Callback(void* self, u8* stream, int bytes);

  bool initialized_ = false;
  u32 device_ = 0;
  u32 channels_ = 2;
  u32 rate_ = 48000;
  std::mutex lock_;
  std::condition_variable drained_;
  std::vector<f32> ring_;
  size_t read_ = 0;    // in samples
  size_t filled_ = 0;  // samples in the ring
  std::atomic<u64> played_{0};
};

// Frames the worker mixes per pass for a device.
inline constexpr u32 kMixPassFrames = 256;

}  // namespace sdl
}  // namespace tol::audio
