#pragma once

// What a GPU system that draws with OpenGL offers the graphics runtime's
// host back end: a context for the thread it draws on, sharing objects
// with the window's, and the hand-off of each presented frame to the
// window.
//
// The runtime draws on its submission thread; the window paints on the UI
// thread. A presented frame is a texture of the shared context that the
// runtime leaves untouched, with its fence, until it hands over a later
// frame (it keeps a ring of them). The window waits on the fence in its own
// context before sampling and copies what it shows out of the texture
// within the hand-off's lock, so a later hand-off waits at most for that
// copy and the window waits at most for the frame it shows: neither thread
// waits for the other longer than one present.

#include <array>
#include <optional>

#include "kit/core/types.h"

namespace tol::ui {

// A display's gamma ramp: each channel's 256 entries, 0 to 65535, by the
// channel's 8-bit value.
struct HostGammaRamp {
  std::array<u16, 256> red{};
  std::array<u16, 256> green{};
  std::array<u16, 256> blue{};
  bool operator==(const HostGammaRamp&) const = default;
};

struct HostFrame {
  u32 texture = 0;  // GL texture name, 2-D, in the shared context
  u32 width = 0;    // the texture's size
  u32 height = 0;
  // The part of the texture to show (the presented rectangle), in texels,
  // upper-left origin: the texture's row 0 is the picture's top row, as the
  // runtime draws with an upper-left clip origin. A rectangle reaching past
  // the texture is cut to it; an empty one shows the whole texture.
  u32 x = 0;
  u32 y = 0;
  u32 shown_width = 0;
  u32 shown_height = 0;
  // GLsync made after the frame's last command; may be null. It stays the
  // runtime's (the window never deletes it).
  void* fence = nullptr;
  u64 serial = 0;  // counts presents
  // The ramp the window shows the texture through, which its texels do not
  // hold yet; none: as they are.
  std::optional<HostGammaRamp> ramp = std::nullopt;
};

class HostGpuLink {
 public:
  virtual ~HostGpuLink() = default;
  // Makes an OpenGL 4.5 core context current on the calling thread, one
  // that shares objects with the window's; false (with one log line) when
  // none can be had. The back end calls it once on the thread it draws on.
  virtual bool MakeRenderContextCurrent() = 0;
  // Ends the calling thread's render context (at shutdown; a thread that
  // ends with it current lets it go as well).
  virtual void ReleaseRenderContext() = 0;
  // The frame the runtime presented; the window shows it from its next
  // paint. Called on the thread whose render context is current (it
  // flushes that context, so that the window's wait on the fence ends).
  virtual void SubmitFrame(const HostFrame& frame) = 0;
};

}  // namespace tol::ui
