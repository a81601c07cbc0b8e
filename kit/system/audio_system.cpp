#include "kit/system/audio_system.h"

#include <SDL.h>

#include "kit/host/logging.h"

namespace tol::audio::sdl {

std::unique_ptr<AudioSystem> SDLAudioSystem::Create(runtime::FunctionDispatcher* dispatcher) {
  return std::unique_ptr<AudioSystem>(new SDLAudioSystem(dispatcher));
}

SDLAudioSystem::SDLAudioSystem(runtime::FunctionDispatcher* dispatcher) : dispatcher_(dispatcher) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    initialized_ = true;
  } else {
    TOL_LOG_WARN(GetKitLogCategory(), "No audio output: {}", SDL_GetError());
  }
}

SDLAudioSystem::~SDLAudioSystem() {
  if (initialized_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

}  // namespace tol::audio::sdl
