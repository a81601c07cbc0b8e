#pragma once

// What a GPU system that draws with OpenGL offers the graphics runtime's
// host back end: a context for the game's thread, sharing objects with the
// window's, and the hand-off of each presented frame to the window.
//
// The runtime draws on the game's thread; the window paints on the UI
// thread. A presented frame is a texture of the shared context that the
// runtime leaves untouched until it hands over a later frame (it keeps a
// ring of them), with a fence the window waits on in its own context
// before sampling, so that neither thread waits for the other longer than
// one present.

#include "kit/core/types.h"

namespace tol::ui {

struct HostFrame {
  u32 texture = 0;  // GL texture name, 2-D, in the shared context
  u32 width = 0;    // the texture's size
  u32 height = 0;
  // The part of the texture to show (the presented rectangle), in texels,
  // upper-left origin.
  u32 x = 0;
  u32 y = 0;
  u32 shown_width = 0;
  u32 shown_height = 0;
  void* fence = nullptr;  // GLsync made after the frame's last command; may be null
  u64 serial = 0;         // counts presents
};

class HostGpuLink {
 public:
  virtual ~HostGpuLink() = default;
  // Makes an OpenGL 4.5 core context current on the calling thread, one
  // that shares objects with the window's; false (with one log line) when
  // none can be had. The back end calls it once on the game's thread.
  virtual bool MakeRenderContextCurrent() = 0;
  // Ends the calling thread's render context (at shutdown).
  virtual void ReleaseRenderContext() = 0;
  // The frame the runtime presented; the window shows it from its next
  // paint. Safe from the game's thread.
  virtual void SubmitFrame(const HostFrame& frame) = 0;
};

}  // namespace tol::ui
