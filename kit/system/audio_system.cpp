#include "kit/system/audio_system.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "kit/host/logging.h"

namespace tol::audio {

namespace {
std::atomic<AudioSystem*> g_current{nullptr};
constexpr auto kStopPoll = std::chrono::milliseconds(5);
constexpr auto kPullPatience = std::chrono::seconds(5);
}  // namespace

AudioSystem* CurrentAudioSystem() { return g_current.load(std::memory_order_acquire); }
void SetCurrentAudioSystem(AudioSystem* system) { g_current.store(system, std::memory_order_release); }

u32 NullAudioSink::WaitForDemand(const std::atomic<bool>& stop) {
  std::unique_lock lock(lock_);
  while (demand_ == 0 || taken_) {
    if (stop.load()) {
      return 0;
    }
    changed_.wait_for(lock, kStopPoll);
  }
  taken_ = true;
  return demand_;
}

void NullAudioSink::Deliver(const f32* interleaved, u32 frames) {
  std::lock_guard lock(lock_);
  delivered_.assign(interleaved, interleaved + static_cast<size_t>(frames) * channels_);
}

void NullAudioSink::PassDone() {
  std::lock_guard lock(lock_);
  done_ = true;
  changed_.notify_all();
}

std::vector<f32> NullAudioSink::Pull(u32 frames) {
  std::unique_lock lock(lock_);
  demand_ = frames;
  taken_ = false;
  done_ = false;
  delivered_.clear();
  changed_.notify_all();
  const bool finished = changed_.wait_for(lock, kPullPatience, [this] { return done_; });
  demand_ = 0;
  taken_ = false;
  if (!finished) {
    return {};
  }
  return std::move(delivered_);
}

namespace sdl {

namespace {
// The ring holds this many passes; the worker keeps it topped up.
constexpr u32 kRingPasses = 8;

void QuietAlsaLine(const char*, int, const char*, int, const char*, ...) {}

// ALSA's library, which SDL loads to look for an output, prints lines of
// its own on standard error for each device it cannot open (eight on a
// machine without a sound card). Its error handler, set before SDL looks,
// keeps it quiet; SDL's answer is said in one line below. SDL loads the
// same library, so the handler set here is the one it uses.
void QuietAlsa() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  static void* const library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    return;
  }
  if (auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler"))) {
    set(&QuietAlsaLine);
  }
}
}  // namespace

std::unique_ptr<AudioSystem> SDLAudioSystem::Create(runtime::FunctionDispatcher* dispatcher) {
  return std::unique_ptr<AudioSystem>(new SDLAudioSystem(dispatcher));
}

// The device callback mixes on SDL's thread; nothing is dispatched.
SDLAudioSystem::SDLAudioSystem([[maybe_unused]] runtime::FunctionDispatcher* dispatcher) {
  QuietAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    TOL_LOG_WARN(GetKitLogCategory(), "No audio output device ({}); the game runs silent", SDL_GetError());
    return;
  }
  initialized_ = true;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate_);
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(channels_);
  want.samples = static_cast<Uint16>(kMixPassFrames);
  want.callback = &SDLAudioSystem::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (device_ == 0) {
    TOL_LOG_WARN(GetKitLogCategory(), "No audio output device ({}); the game runs silent", SDL_GetError());
    return;
  }
  rate_ = static_cast<u32>(have.freq);
  channels_ = have.channels;
  ring_.assign(static_cast<size_t>(kMixPassFrames) * kRingPasses * channels_, 0.0f);
  SDL_PauseAudioDevice(device_, 0);
}

SDLAudioSystem::~SDLAudioSystem() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
  }
  if (initialized_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void SDLAudioSystem::Callback(void* self, u8* stream, int bytes) {
  auto* s = static_cast<SDLAudioSystem*>(self);
  auto* out = reinterpret_cast<f32*>(stream);
  const size_t wanted = static_cast<size_t>(bytes) / sizeof(f32);
  std::lock_guard lock(s->lock_);
  const size_t take = std::min(wanted, s->filled_);
  for (size_t i = 0; i < take; ++i) {
    out[i] = s->ring_[s->read_];
    s->read_ = (s->read_ + 1) % s->ring_.size();
  }
  s->filled_ -= take;
  std::fill(out + take, out + wanted, 0.0f);  // an underrun is heard as silence
  s->played_ += take / s->channels_;
  s->drained_.notify_all();
}

u32 SDLAudioSystem::WaitForDemand(const std::atomic<bool>& stop) {
  if (device_ == 0) {
    return 0;
  }
  const size_t pass = static_cast<size_t>(kMixPassFrames) * channels_;
  std::unique_lock lock(lock_);
  while (ring_.size() - filled_ < pass) {
    if (stop.load()) {
      return 0;
    }
    drained_.wait_for(lock, kStopPoll);
  }
  return stop.load() ? 0 : kMixPassFrames;
}

void SDLAudioSystem::Deliver(const f32* interleaved, u32 frames) {
  std::lock_guard lock(lock_);
  const size_t count = std::min(static_cast<size_t>(frames) * channels_, ring_.size() - filled_);
  size_t write = (read_ + filled_) % ring_.size();
  for (size_t i = 0; i < count; ++i) {
    ring_[write] = interleaved[i];
    write = (write + 1) % ring_.size();
  }
  filled_ += count;
}

}  // namespace sdl
}  // namespace tol::audio
