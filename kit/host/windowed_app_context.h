#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <SDL.h>

#include "kit/core/types.h"

namespace tol::ui {

// The UI thread's context: the thread that made it is the UI thread; other
// threads reach it only by posting functions.
class WindowedAppContext {
 public:
  WindowedAppContext();
  virtual ~WindowedAppContext();
  WindowedAppContext(const WindowedAppContext&) = delete;
  WindowedAppContext& operator=(const WindowedAppContext&) = delete;

  bool IsInUIThread() const { return std::this_thread::get_id() == ui_thread_; }

  // Queues `function` to run on the UI thread; never waits, from any thread.
  void CallInUIThread(std::function<void()> function);
  // Queues `function` to run after the message being handled now.
  void CallInUIThreadDeferred(std::function<void()> function);
  // Runs what is queued. With `is_final` nothing queued later is run.
  void ExecutePendingFunctionsFromUIThread(bool is_final = false);

  // Ends the message loop; RunMainMessageLoop then answers `exit_code`.
  void QuitFromUIThread(int exit_code = 0);
  bool HasQuitFromUIThread() const { return quit_requested_.load(std::memory_order_acquire); }

 protected:
  virtual void NotifyUILoopOfPendingFunctions() = 0;
  int exit_code() const { return exit_code_; }

 private:
  std::thread::id ui_thread_;
  std::mutex queue_lock_;
  std::deque<std::function<void()>> pending_;
  std::deque<std::function<void()>> deferred_;
  bool final_ = false;
  std::atomic<bool> quit_requested_{false};
  int exit_code_ = 0;
};

// The SDL2 implementation: SDL events drive the loop; posted functions wake
// it with a user event.
class SDLWindowedAppContext final : public WindowedAppContext {
 public:
  SDLWindowedAppContext();
  ~SDLWindowedAppContext() override;

  // Initialises SDL's video and events. Without a display it falls back to
  // SDL's offscreen, then its dummy driver.
  bool Initialize();
  int RunMainMessageLoop();

  using EventHandler = std::function<void(const SDL_Event&)>;
  // Handlers see every SDL event on the UI thread (windows, input).
  u64 AddEventHandler(EventHandler handler);
  void RemoveEventHandler(u64 id);
  // Called once per loop iteration on the UI thread (redraws).
  u64 AddFrameHandler(std::function<void()> handler);
  void RemoveFrameHandler(u64 id);

  // Runs one iteration of the loop without waiting (tests).
  void PumpOnce(int wait_ms = 0);

  // SDL window flags that windows made on this context get besides the
  // kit's own: a GPU system that draws with OpenGL asks for
  // SDL_WINDOW_OPENGL before the window is made, as SDL cannot add it later.
  void set_extra_window_flags(u32 flags) { extra_window_flags_ = flags; }
  u32 extra_window_flags() const { return extra_window_flags_; }

 protected:
  void NotifyUILoopOfPendingFunctions() override;

 private:
  void Dispatch(const SDL_Event& event);

  bool initialized_ = false;
  u32 wake_event_ = 0;
  u64 next_handler_ = 1;
  u32 extra_window_flags_ = 0;
  std::map<u64, EventHandler> event_handlers_;
  std::map<u64, std::function<void()>> frame_handlers_;
};

}  // namespace tol::ui
