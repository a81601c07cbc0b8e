/*
 * Wraps one SDL window and turns SDL events into listener calls. The constructor registers an
 * event handler and a frame handler with the context; from then on events pass through
 * HandleEvent, which filters by window id, to the listener loops, and each frame paints through
 * the bound presenter while the window is open. Closing goes through RequestClose, whether it
 * comes from the program, the window's close button or SDL's quit event. Full screen keeps two
 * states: the wish in fullscreen_ and the kind last applied in mode_, which ApplyFullscreen brings
 * together.
 */
#include "kit/host/ui/sdl_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kit/host/kit_flags.h"
#include "kit/host/logging.h"
#include "kit/host/ui/presenter.h"

namespace tol::ui {

// The window registers its handlers with the SDL context, so any other kind of context is refused
// with a null result.
std::unique_ptr<Window> Window::Create(WindowedAppContext& context, const std::string& title) {
  auto* sdl_context = dynamic_cast<SDLWindowedAppContext*>(&context);
  if (!sdl_context) {
    TOL_LOG_ERROR(GetKitLogCategory(), "Windows need the SDL UI-thread context");
    return nullptr;
  }
  return SDLWindow::Make(*sdl_context, title);
}

std::unique_ptr<SDLWindow> SDLWindow::Make(SDLWindowedAppContext& context, const std::string& title) {
  SDL_Window* window = SDL_CreateWindow(
      title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kDefaultWidth, kDefaultHeight,
      SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | context.extra_window_flags());
  if (!window) {
    TOL_LOG_ERROR(GetKitLogCategory(), "SDL_CreateWindow failed: {}", SDL_GetError());
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<SDLWindow> made(new SDLWindow(context, window, title));
  // Zeros stay where nothing is configured, and SetDesiredLogicalSize turns them into the default
  // size.
  u32 width = 0;
  u32 height = 0;
  ResolveConfiguredLogicalSize(width, height);
  made->SetDesiredLogicalSize(width, height);
  return made;
}

// Both handlers capture this, so the object must stay at its address and the destructor must take
// them out again.
SDLWindow::SDLWindow(SDLWindowedAppContext& context, SDL_Window* window, std::string title)
    : context_(context), window_(window), window_id_(SDL_GetWindowID(window)), title_(std::move(title)) {
  event_handler_ = context_.AddEventHandler([this](const SDL_Event& event) { HandleEvent(event); });
  frame_handler_ = context_.AddFrameHandler([this] {
    if (open_ && presenter_) {
      presenter_->Paint();
    }
  });
}

// The presenter is unbound first, while the SDL window its renderer draws on still exists. The
// handlers go before SDL_DestroyWindow so that the context cannot call into a dead object.
SDLWindow::~SDLWindow() {
  SetPresenter(nullptr);
  context_.RemoveFrameHandler(frame_handler_);
  context_.RemoveEventHandler(event_handler_);
  SDL_DestroyWindow(window_);
}

// SDL gives a null driver name when video is not initialised; that counts as off screen too.
bool SDLWindow::IsOffScreen() const {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

u32 SDLWindow::GetActualPhysicalWidth() const {
  int w = 0;
  int h = 0;
  // Pixels, not logical units: with high DPI allowed, a window 1280 units wide can be 2560 pixels
  // wide.
  SDL_GetWindowSizeInPixels(window_, &w, &h);
  return w > 0 ? static_cast<u32>(w) : 0;
}

u32 SDLWindow::GetActualPhysicalHeight() const {
  int w = 0;
  int h = 0;
  SDL_GetWindowSizeInPixels(window_, &w, &h);
  return h > 0 ? static_cast<u32>(h) : 0;
}

// Gives the diagonal DPI rounded to the nearest whole number, so 95.6 becomes 96. Zero means it is
// not known; the negated comparison also catches NaN, which must not reach lround.
u32 SDLWindow::GetDpi() const {
  float dpi = 0.0f;
  if (SDL_GetDisplayDPI(DisplayIndex(), &dpi, nullptr, nullptr) != 0 || !(dpi > 0.0f)) {
    return 0;
  }
  return static_cast<u32>(std::lround(dpi));
}

void SDLWindow::SetTitle(const std::string& title) {
  title_ = title;
  SDL_SetWindowTitle(window_, title_.c_str());
}

// Asking for the current state does nothing, so a change of the exclusive flag alone takes effect
// through RefreshFullscreen.
void SDLWindow::SetFullscreen(bool fullscreen) {
  if (fullscreen_ == fullscreen) {
    return;
  }
  fullscreen_ = fullscreen;
  ApplyFullscreen();
}

void SDLWindow::RefreshFullscreen() { ApplyFullscreen(); }

// Brings the SDL window in line with fullscreen_ and the exclusive flag, which is read anew on
// each call. It may be called repeatedly; when windowed is wanted, it stays windowed.
void SDLWindow::ApplyFullscreen() {
  if (!fullscreen_) {
    SDL_SetWindowFullscreen(window_, 0);
    mode_ = FullscreenMode::kWindowed;
    return;
  }
  if (!flags::fullscreen_exclusive.value()) {
    if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
      TOL_LOG_WARN(GetKitLogCategory(), "Full screen failed: {}", SDL_GetError());
    }
    mode_ = FullscreenMode::kBorderless;
    return;
  }
  // Exclusive: a display mode of the configured size, else the desktop's.
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(DisplayIndex(), &mode) == 0) {
    u32 width = 0;
    u32 height = 0;
    ResolveConfiguredLogicalSize(width, height);
    if (width != 0 && height != 0) {
      // The copy keeps the desktop's pixel format and refresh rate and changes just the size. If
      // SDL finds no mode close enough, mode remains the desktop's own.
      SDL_DisplayMode wanted = mode;
      wanted.w = static_cast<int>(width);
      wanted.h = static_cast<int>(height);
      SDL_DisplayMode closest{};
      if (SDL_GetClosestDisplayMode(DisplayIndex(), &wanted, &closest)) {
        mode = closest;
      }
    }
    SDL_SetWindowDisplayMode(window_, &mode);
  }
  // Leave the current kind first so a change of mode takes effect.
  SDL_SetWindowFullscreen(window_, 0);
  if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0) {
    TOL_LOG_WARN(GetKitLogCategory(), "Exclusive full screen failed: {}", SDL_GetError());
  }
  mode_ = FullscreenMode::kExclusive;
}

// SDL answers a negative number on failure; the primary display, 0, stands in so that callers have
// a usable index.
int SDLWindow::DisplayIndex() const {
  int index = SDL_GetWindowDisplayIndex(window_);
  return index < 0 ? 0 : index;
}

// Keeps the number asked for even when that monitor is absent: with one display, SetMonitor(7)
// leaves monitor() at 7 and the window on display 0.
void SDLWindow::SetMonitor(s32 monitor) {
  monitor_ = monitor;
  int count = SDL_GetNumVideoDisplays();
  // A monitor that is not there means the primary one.
  int index = (monitor >= 0 && monitor < count) ? monitor : 0;
  if (index == SDL_GetWindowDisplayIndex(window_)) {
    return;
  }
  // Full screen is left for the move and applied afterwards, so that ApplyFullscreen looks up the
  // display index and its modes again after the window has been repositioned.
  bool was_fullscreen = mode_ != FullscreenMode::kWindowed;
  if (was_fullscreen) {
    SDL_SetWindowFullscreen(window_, 0);
  }
  SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(index), SDL_WINDOWPOS_CENTERED_DISPLAY(index));
  if (was_fullscreen) {
    ApplyFullscreen();
  }
}

// Each zero is replaced on its own: 1024 by 0 becomes 1024 by 720.
void SDLWindow::SetDesiredLogicalSize(u32 width, u32 height) {
  desired_width_ = width != 0 ? width : kDefaultWidth;
  desired_height_ = height != 0 ? height : kDefaultHeight;
  // While in full screen SDL keeps this as the size to return to.
  SDL_SetWindowSize(window_, static_cast<int>(desired_width_), static_cast<int>(desired_height_));
}

bool SDLWindow::Open() {
  if (open_) {
    return true;
  }
  SDL_ShowWindow(window_);
  // Set before the listeners are told, so IsOpen is already true in OnOpened and a nested Open
  // returns at once.
  open_ = true;
  // Read straight from SDL, because the focus event is handled only when the loop next delivers
  // events.
  focused_ = (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
  ForEachListener([&](WindowListener* l, UIEvent& e) { l->OnOpened(e); });
  return true;
}

// Works in three rounds: ask, announce, confirm. The first refusal ends the asking, so listeners
// after it are not asked, and nobody is told of closing. The window is still open during OnClosing
// but no longer during OnClosed. The SDL window is hidden, not destroyed, so Open can show it
// again.
void SDLWindow::RequestClose() {
  if (!open_) {
    return;
  }
  bool allowed = true;
  ForEachListener([&](WindowListener* l, UIEvent& e) {
    if (allowed && !l->OnCloseRequested(e)) {
      allowed = false;
    }
  });
  if (!allowed) {
    return;
  }
  ForEachListener([&](WindowListener* l, UIEvent& e) { l->OnClosing(e); });
  open_ = false;
  SDL_HideWindow(window_);
  ForEachListener([&](WindowListener* l, UIEvent& e) { l->OnClosed(e); });
}

template <typename F>
void SDLWindow::ForEachListener(F&& f) {
  // Listeners may remove themselves while they are told.
  std::vector<WindowListener*> listeners = listeners_;
  for (WindowListener* listener : listeners) {
    // The loop runs over a copy, so a listener that an earlier one removed is still in it. Looking
    // it up in the live list avoids calling a pointer that may be gone; listeners added meanwhile
    // wait for the next notification.
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
      continue;
    }
    UIEvent event{this};
    f(listener, event);
  }
}

// Goes through the listeners in ascending order until one returns true, which means it took the
// input. Callers whose lambda returns false reach them all.
template <typename F>
bool SDLWindow::ForEachInputListener(F&& f) {
  auto listeners = input_listeners_;
  for (const auto& [order, listener] : listeners) {
    if (f(listener)) {
      return true;
    }
  }
  return false;
}

void SDLWindow::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      if (event.window.windowID == window_id_) {
        HandleWindowEvent(event.window);
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // SDL gives keyboard events window id 0 when no window has keyboard focus; those are
      // accepted as well.
      if (event.key.windowID == window_id_ || event.key.windowID == 0) {
        ForwardKey(event.key);
      }
      break;
    case SDL_TEXTINPUT:
      if (event.text.windowID == window_id_ || event.text.windowID == 0) {
        KeyEvent key;
        key.window = this;
        key.text = event.text.text;
        ForEachInputListener([&](WindowInputListener* l) {
          l->OnTextInput(key);
          return false;
        });
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (event.button.windowID == window_id_) {
        MouseEvent m{this, event.button.x, event.button.y, event.button.button};
        bool down = event.type == SDL_MOUSEBUTTONDOWN;
        ForEachInputListener([&](WindowInputListener* l) {
          down ? l->OnMouseDown(m) : l->OnMouseUp(m);
          return false;
        });
      }
      break;
    case SDL_MOUSEMOTION:
      if (event.motion.windowID == window_id_) {
        MouseEvent m{this, event.motion.x, event.motion.y, 0};
        ForEachInputListener([&](WindowInputListener* l) {
          l->OnMouseMove(m);
          return false;
        });
      }
      break;
    case SDL_MOUSEWHEEL:
      if (event.wheel.windowID == window_id_) {
        // For the wheel, the x and y fields carry the scroll amounts, not a pointer position.
        MouseEvent m{this, event.wheel.x, event.wheel.y, 0};
        ForEachInputListener([&](WindowInputListener* l) {
          l->OnMouseWheel(m);
          return false;
        });
      }
      break;
    case SDL_DROPFILE:
      if (event.drop.windowID == window_id_) {
        ForEachListener([&](WindowListener* l, UIEvent& e) { l->OnFileDrop(e); });
      }
      if (event.drop.file) {
        SDL_free(event.drop.file);
      }
      break;
    // A quit event names no window, so there is no id to compare; the listeners can still refuse.
    case SDL_QUIT:
      // The system asks the program to end (a signal, the last window going).
      RequestClose();
      break;
    default:
      break;
  }
}

void SDLWindow::HandleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    // SDL sends this for size changes made by the program as well as by the user, so handling this
    // one event covers both.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      ForEachListener([&](WindowListener* l, UIEvent& e) { l->OnResize(e); });
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      focused_ = true;
      ForEachListener([&](WindowListener* l, UIEvent& e) { l->OnGotFocus(e); });
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      focused_ = false;
      ForEachListener([&](WindowListener* l, UIEvent& e) { l->OnLostFocus(e); });
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      // A move to another display may change the DPI too, so each listener gets both calls, the
      // monitor first.
      ForEachListener([&](WindowListener* l, UIEvent& e) {
        l->OnMonitorUpdate(e);
        l->OnDpiChanged(e);
      });
      break;
    case SDL_WINDOWEVENT_CLOSE:
      RequestClose();
      break;
    default:
      break;
  }
}

void SDLWindow::ForwardKey(const SDL_KeyboardEvent& event) {
  KeyEvent key;
  key.window = this;
  key.key_code = event.keysym.sym;
  key.down = event.type == SDL_KEYDOWN;
  key.repeat = event.repeat != 0;
  // The SDL masks cover the left and right keys together, so either one makes the test nonzero.
  key.shift = (event.keysym.mod & KMOD_SHIFT) != 0;
  key.ctrl = (event.keysym.mod & KMOD_CTRL) != 0;
  key.alt = (event.keysym.mod & KMOD_ALT) != 0;
  // One KeyEvent is shared down the line, so what a listener changes in it is seen by the next;
  // the first to return true ends the delivery.
  ForEachInputListener([&](WindowInputListener* l) { return l->OnKey(key); });
}

}  // namespace tol::ui
