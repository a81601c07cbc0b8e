/*
 * Runs posted functions on the UI thread and drives the SDL event loop around them. A post goes
 * into one of two locked queues and then wakes the loop; a loop round dispatches the waiting SDL
 * events, runs the queued functions and then calls the frame handlers. Initialize must succeed
 * before posts can wake the loop. The handler maps have no lock, so they belong to the UI thread.
 */
#include "kit/host/windowed_app_context.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "kit/host/logging.h"

namespace tol::ui {

WindowedAppContext::WindowedAppContext() : ui_thread_(std::this_thread::get_id()) {}

WindowedAppContext::~WindowedAppContext() = default;

void WindowedAppContext::CallInUIThread(std::function<void()> function) {
  {
    std::lock_guard guard(queue_lock_);
    // Tested under the lock that also guards its setting, so a post either makes it into the final
    // round or is dropped.
    if (final_) {
      return;
    }
    pending_.push_back(std::move(function));
  }
  NotifyUILoopOfPendingFunctions();
}

void WindowedAppContext::CallInUIThreadDeferred(std::function<void()> function) {
  {
    std::lock_guard guard(queue_lock_);
    if (final_) {
      return;
    }
    deferred_.push_back(std::move(function));
  }
  NotifyUILoopOfPendingFunctions();
}

void WindowedAppContext::ExecutePendingFunctionsFromUIThread(bool is_final) {
  // Functions posted while these run wait for the next round, so a task that
  // re-posts itself cannot starve the loop.
  std::deque<std::function<void()>> now;
  std::deque<std::function<void()>> after;
  {
    std::lock_guard guard(queue_lock_);
    // The swaps empty both queues under the lock, and the functions run after it is released; run
    // under it, one that posts again would deadlock.
    now.swap(pending_);
    after.swap(deferred_);
    if (is_final) {
      final_ = true;
    }
  }
  for (auto& f : now) {
    f();
  }
  for (auto& f : after) {
    f();
  }
}

void WindowedAppContext::QuitFromUIThread(int exit_code) {
  // The exchange answers the earlier value, so the first call's code stands: quitting with 7 and
  // then 3 gives 7.
  if (!quit_requested_.exchange(true, std::memory_order_acq_rel)) {
    exit_code_ = exit_code;
  }
  NotifyUILoopOfPendingFunctions();
}

namespace {

// A Wayland display is named by an absolute socket path, or found in the
// runtime folder.
bool WaylandCanConnect() {
  // A relative name such as "wayland-0" does not settle it; the runtime folder must then exist. No
  // connection is tried here.
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (display != nullptr && display[0] == '/') {
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat folder {};
  return runtime != nullptr && runtime[0] != '\0' && ::stat(runtime, &folder) == 0 && S_ISDIR(folder.st_mode);
}

}  // namespace

SDLWindowedAppContext::SDLWindowedAppContext() = default;

SDLWindowedAppContext::~SDLWindowedAppContext() {
  if (initialized_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
}

bool SDLWindowedAppContext::Initialize() {
  if (initialized_) {
    return true;
  }
  // A driver already chosen through the environment or a hint is left alone.
  if (!WaylandCanConnect() && std::getenv("SDL_VIDEODRIVER") == nullptr &&
      SDL_GetHint(SDL_HINT_VIDEODRIVER) == nullptr) {
    // Without a runtime folder no Wayland display can be reached, and the
    // Wayland library says so on standard error when SDL tries it: the
    // drivers that can still find a display are tried without it.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    // Kept now because the fallback attempts below can replace SDL's error text.
    std::string first_error = SDL_GetError();
    bool ok = false;
    for (const char* driver : {"offscreen", "dummy"}) {
      SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
      if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {
        TOL_LOG_INFO(GetKitLogCategory(), "No display ({}); using SDL's {} video driver", first_error, driver);
        ok = true;
        break;
      }
    }
    if (!ok) {
      TOL_LOG_ERROR(GetKitLogCategory(), "SDL initialisation failed: {}", first_error);
      return false;
    }
  }
  wake_event_ = SDL_RegisterEvents(1);
  // SDL answers this value when no user event numbers are left. The subsystems are released here,
  // since the destructor does so only once initialized_ is set.
  if (wake_event_ == static_cast<u32>(-1)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return false;
  }
  initialized_ = true;
  return true;
}

void SDLWindowedAppContext::NotifyUILoopOfPendingFunctions() {
  if (!initialized_) {
    return;
  }
  SDL_Event event{};
  event.type = wake_event_;
  // SDL copies the event into its queue, so a local one will do.
  SDL_PushEvent(&event);
}

void SDLWindowedAppContext::Dispatch(const SDL_Event& event) {
  if (event.type == wake_event_) {
    return;
  }
  // Handlers may add or remove handlers; walk a copy.
  std::vector<EventHandler> handlers;
  handlers.reserve(event_handlers_.size());
  for (auto& [id, h] : event_handlers_) {
    handlers.push_back(h);
  }
  for (auto& h : handlers) {
    h(event);
  }
}

void SDLWindowedAppContext::PumpOnce(int wait_ms) {
  SDL_Event event;
  // The wait is spent at most once, on the first event; the others already queued are drained
  // without waiting.
  if (wait_ms > 0 ? SDL_WaitEventTimeout(&event, wait_ms) : SDL_PollEvent(&event)) {
    Dispatch(event);
    while (SDL_PollEvent(&event)) {
      Dispatch(event);
    }
  }
  ExecutePendingFunctionsFromUIThread(false);
  std::vector<std::function<void()>> frames;
  for (auto& [id, f] : frame_handlers_) {
    // Copied so that a handler may add or remove handlers while the round runs; one removed by an
    // earlier handler is still called this round.
    frames.push_back(f);
  }
  for (auto& f : frames) {
    f();
  }
}

int SDLWindowedAppContext::RunMainMessageLoop() {
  while (!HasQuitFromUIThread()) {
    // With frame handlers a round waits at most 16 ms, about 60 rounds a second; without them 100
    // ms is enough, as a post ends the wait early.
    PumpOnce(frame_handlers_.empty() ? 100 : 16);
  }
  return exit_code();
}

u64 SDLWindowedAppContext::AddEventHandler(EventHandler handler) {
  // Both handler maps draw from this counter, so an id is not shared between an event handler and
  // a frame handler.
  u64 id = next_handler_++;
  event_handlers_[id] = std::move(handler);
  return id;
}

void SDLWindowedAppContext::RemoveEventHandler(u64 id) { event_handlers_.erase(id); }

u64 SDLWindowedAppContext::AddFrameHandler(std::function<void()> handler) {
  u64 id = next_handler_++;
  frame_handlers_[id] = std::move(handler);
  return id;
}

void SDLWindowedAppContext::RemoveFrameHandler(u64 id) { frame_handlers_.erase(id); }

}  // namespace tol::ui
