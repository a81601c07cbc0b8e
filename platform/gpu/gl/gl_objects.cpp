#include "platform/gpu/gl/gl_objects.h"

#include "kit/host/ui/host_gpu_objects.h"

namespace gpu_gl {

GLuint MakeTexture(GLenum target) {
  GLuint texture = 0;
  glCreateTextures(target, 1, &texture);
  tol::ui::NoteHostGpuObjectsMade(tol::ui::HostGpuObject::kTexture);
  return texture;
}

void FreeTexture(GLuint texture) {
  if (texture == 0) return;
  glDeleteTextures(1, &texture);
  tol::ui::NoteHostGpuObjectsFreed(tol::ui::HostGpuObject::kTexture);
}

GLuint MakeFramebuffer() {
  GLuint framebuffer = 0;
  glCreateFramebuffers(1, &framebuffer);
  tol::ui::NoteHostGpuObjectsMade(tol::ui::HostGpuObject::kRenderTarget);
  return framebuffer;
}

void FreeFramebuffer(GLuint framebuffer) {
  if (framebuffer == 0) return;
  glDeleteFramebuffers(1, &framebuffer);
  tol::ui::NoteHostGpuObjectsFreed(tol::ui::HostGpuObject::kRenderTarget);
}

GLuint MakeBuffer() {
  GLuint buffer = 0;
  glCreateBuffers(1, &buffer);
  tol::ui::NoteHostGpuObjectsMade(tol::ui::HostGpuObject::kBuffer);
  return buffer;
}

void FreeBuffer(GLuint buffer) {
  if (buffer == 0) return;
  glDeleteBuffers(1, &buffer);
  tol::ui::NoteHostGpuObjectsFreed(tol::ui::HostGpuObject::kBuffer);
}

}  // namespace gpu_gl
