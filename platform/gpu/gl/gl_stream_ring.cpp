/*
 * Hands out slices of a mapped buffer in ring order. Take aligns the head, moves a slice that
 * would cross a quarter or the end, and calls EnterQuarter when the quarter changes. Create has to
 * succeed first; until then Take answers an empty slice.
 */
#include "platform/gpu/gl/gl_stream_ring.h"

#include "platform/gpu/gl/gl_objects.h"

namespace gpu_gl {

bool GlStreamRing::Create(GLsizeiptr size) {
  Destroy();
  buffer_ = MakeBuffer();
  const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  glNamedBufferStorage(buffer_, size, nullptr, flags);
  mapped_ = static_cast<tol::u8*>(glMapNamedBufferRange(buffer_, 0, size, flags));
  if (mapped_ == nullptr) {
    Destroy();
    return false;
  }
  size_ = size;
  head_ = 0;
  quarter_ = 0;
  return true;
}

void GlStreamRing::Destroy() {
  for (GLsync& fence : fences_) {
    if (fence != nullptr) glDeleteSync(fence);
    fence = nullptr;
  }
  if (buffer_ != 0) {
    if (mapped_ != nullptr) glUnmapNamedBuffer(buffer_);
    FreeBuffer(buffer_);
  }
  buffer_ = 0;
  mapped_ = nullptr;
  size_ = 0;
}

void GlStreamRing::EnterQuarter(int quarter) {
  // The quarter left behind is fenced; the one entered waits for its own.
  if (fences_[quarter_] == nullptr) {
    fences_[quarter_] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  }
  quarter_ = quarter;
  if (GLsync fence = fences_[quarter]; fence != nullptr) {
    // The first wait has a zero timeout and only polls, so waits_ counts quarters the GPU had not
    // finished. The second flushes and waits up to ten seconds.
    if (glClientWaitSync(fence, 0, 0) == GL_TIMEOUT_EXPIRED) {
      ++waits_;
      glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64{1000000000} * 10);
    }
    glDeleteSync(fence);
    fences_[quarter] = nullptr;
  }
}

GlStreamRing::Slice GlStreamRing::Take(GLsizeiptr size, GLsizeiptr alignment) {
  const GLsizeiptr quarter_size = size_ / kQuarters;
  if (mapped_ == nullptr || size > quarter_size) {
    return {};
  }
  GLsizeiptr at = (head_ + alignment - 1) & ~(alignment - 1);
  // A slice never straddles two quarters, so one fence covers it.
  const int first = static_cast<int>(at / quarter_size) % kQuarters;
  const int last = static_cast<int>((at + size - 1) / quarter_size) % kQuarters;
  // In a ring of 4096 bytes, head 1000 with size 100 and alignment 16 gives 1008, which would end
  // in the second quarter, so the slice starts at 1024. Head 4000 with size 200 passes the end and
  // starts at 0.
  if (at + size > size_ || first != last) {
    at = at + size > size_ ? 0 : static_cast<GLsizeiptr>(last) * quarter_size;
  }
  const int quarter = static_cast<int>(at / quarter_size);
  if (quarter != quarter_) {
    EnterQuarter(quarter);
  }
  head_ = at + size;
  return {mapped_ + at, at};
}

}  // namespace gpu_gl
