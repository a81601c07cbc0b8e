#pragma once

#include <memory>

namespace tol::runtime {
class FunctionDispatcher;
}

namespace tol::audio {

// Audio output for the guest's audio engine.
class AudioSystem {
 public:
  virtual ~AudioSystem() = default;
  virtual bool available() const = 0;
};

namespace sdl {

// Audio output through SDL2 (the dummy driver without a sound device).
class SDLAudioSystem final : public AudioSystem {
 public:
  static std::unique_ptr<AudioSystem> Create(runtime::FunctionDispatcher* dispatcher);
  ~SDLAudioSystem() override;
  bool available() const override { return initialized_; }

 private:
  explicit SDLAudioSystem(runtime::FunctionDispatcher* dispatcher);
  runtime::FunctionDispatcher* dispatcher_;
  bool initialized_ = false;
};

}  // namespace sdl
}  // namespace tol::audio
