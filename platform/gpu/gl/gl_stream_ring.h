#pragma once

// One persistently mapped buffer that the back end writes each draw's
// fresh data into (vertices of draws from memory, expanded indices,
// constants): written once, drawn from, and written over only after the
// GPU is past it, which a fence per quarter tells.

#include <array>

#include "kit/core/types.h"
#include "platform/gpu/gl/gl_api.h"

namespace gpu_gl {

class GlStreamRing {
 public:
  struct Slice {
    tol::u8* bytes = nullptr;  // where to write; null when the request is larger than the ring
    GLintptr offset = 0;       // in the buffer
  };

  bool Create(GLsizeiptr size);
  void Destroy();
  // Lets go of the buffer's name without a GL call (its context is gone).
  void Forget() { *this = GlStreamRing{}; }
  // Room for `size` bytes at `alignment` (a power of two).
  Slice Take(GLsizeiptr size, GLsizeiptr alignment);
  GLuint buffer() const { return buffer_; }
  // Times the ring had to wait for the GPU.
  tol::u64 waits() const { return waits_; }

 private:
  static constexpr int kQuarters = 4;
  void EnterQuarter(int quarter);

  GLuint buffer_ = 0;
  tol::u8* mapped_ = nullptr;
  GLsizeiptr size_ = 0;
  GLsizeiptr head_ = 0;
  int quarter_ = 0;
  std::array<GLsync, kQuarters> fences_{};
  tol::u64 waits_ = 0;
};

}  // namespace gpu_gl
