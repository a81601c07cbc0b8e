#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/core/types.h"

namespace tol::ui {

class Presenter;
class Window;
class WindowedAppContext;

struct UIEvent {
  Window* window = nullptr;
};

// Notifications of a window, in the kit's slot order.
class WindowListener {
 public:
  virtual ~WindowListener() = default;
  virtual void OnOpened(UIEvent&) {}
  virtual void OnClosing(UIEvent&) {}
  // Asked before the window honours a close request; false keeps it open.
  virtual bool OnCloseRequested(UIEvent&) { return true; }
  virtual void OnMonitorUpdate(UIEvent&) {}
  virtual void OnFileDrop(UIEvent&) {}
  virtual void OnDpiChanged(UIEvent&) {}
  virtual void OnResize(UIEvent&) {}
  virtual void OnGotFocus(UIEvent&) {}
  virtual void OnLostFocus(UIEvent&) {}
  virtual void OnClosed(UIEvent&) {}
};

struct KeyEvent {
  Window* window = nullptr;
  int key_code = 0;  // SDL key code
  bool down = false;
  bool repeat = false;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  const char* text = nullptr;  // typed text (UTF-8) of a text-input event
};

struct MouseEvent {
  Window* window = nullptr;
  int x = 0;
  int y = 0;
  int button = 0;
};

// Input notifications of a window, in the kit's slot order.
class WindowInputListener {
 public:
  virtual ~WindowInputListener() = default;
  // Answers true when the key was consumed.
  virtual bool OnKey(KeyEvent&) { return false; }
  virtual void OnKeyChar(KeyEvent&) {}
  virtual void OnMouseDown(MouseEvent&) {}
  virtual void OnMouseMove(MouseEvent&) {}
  virtual void OnMouseUp(MouseEvent&) {}
  virtual void OnMouseWheel(MouseEvent&) {}
  virtual void OnTouch(MouseEvent&) {}
  virtual void OnTextInput(KeyEvent&) {}
};

// A window of the host. The SDL implementation lives with the presentation
// code; tests use doubles of this interface.
class Window {
 public:
  static constexpr u32 kReferenceDpi = 96;

  // The SDL window on the context's UI thread; none when it cannot be made
  // (or the context is not an SDL one).
  static std::unique_ptr<Window> Create(WindowedAppContext& context, const std::string& title);
  // The logical size the flags ask for: window_width and window_height when
  // set, else the parts of resolution ("WIDTHxHEIGHT"); 0 means the default.
  // A size outside 1 to 16384 (0 for resolution's parts) is ignored with a
  // warning.
  static void ResolveConfiguredLogicalSize(u32& width, u32& height);

  virtual ~Window() = default;

  // Open states: the window exists on screen (open and not closing).
  virtual bool IsOpen() const = 0;
  virtual bool HasFocus() const = 0;
  // The window is made where no one sees it (no display: SDL's offscreen or
  // dummy video driver), so nothing is shown for a person to look at.
  virtual bool IsOffScreen() const { return false; }
  // Physical size of the client area in pixels.
  virtual u32 GetActualPhysicalWidth() const = 0;
  virtual u32 GetActualPhysicalHeight() const = 0;
  // Current DPI; 0 when the system does not say.
  virtual u32 GetDpi() const = 0;
  virtual u32 GetReferenceDpi() const { return kReferenceDpi; }

  // Settings; doubles may ignore them.
  virtual void SetTitle(const std::string&) {}
  virtual void SetFullscreen(bool) {}
  virtual bool IsFullscreen() const { return false; }
  // Applies the full-screen kind (exclusive or borderless) and size the
  // flags ask for now.
  virtual void RefreshFullscreen() {}
  virtual void SetMonitor(s32) {}
  // Logical size of the windowed client area; 0 takes the default.
  virtual void SetDesiredLogicalSize(u32, u32) {}
  virtual bool Open() { return true; }

  // The presenter that draws into this window (null: none). A presenter is
  // bound here, unbound from the window it had before.
  void SetPresenter(Presenter* presenter);
  Presenter* presenter() const { return presenter_; }

  void AddListener(WindowListener* listener);
  void RemoveListener(WindowListener* listener);
  void AddInputListener(WindowInputListener* listener, u32 order);
  void RemoveInputListener(WindowInputListener* listener);

 protected:
  std::vector<WindowListener*> listeners_;
  std::vector<std::pair<u32, WindowInputListener*>> input_listeners_;
  Presenter* presenter_ = nullptr;
};

}  // namespace tol::ui
