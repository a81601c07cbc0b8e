/*
 * Makes and deletes OpenGL objects and reports each one to the program's live counts, one report
 * for each object. The names come from plain GL calls, so the context that owns them must be
 * current on the calling thread. A name made by one function here must go back through the Free
 * function of the same kind, or two counts drift apart. Free takes the name by value: the caller's
 * own copy keeps the old number and has to be cleared or dropped by the caller.
 */
#include "platform/gpu/gl/gl_objects.h"

#include "kit/host/ui/host_gpu_objects.h"

namespace gpu_gl {

GLuint MakeTexture(GLenum target) {
  GLuint texture = 0;
  glCreateTextures(target, 1, &texture);
  tol::ui::NoteHostGpuObjectsMade(tol::ui::HostGpuObject::kTexture);
  return texture;
}

// The early return keeps the count true: a name of 0 was never counted as made, so it must not be
// counted as freed.
void FreeTexture(GLuint texture) {
  if (texture == 0) return;
  glDeleteTextures(1, &texture);
  tol::ui::NoteHostGpuObjectsFreed(tol::ui::HostGpuObject::kTexture);
}

GLuint MakeFramebuffer() {
  GLuint framebuffer = 0;
  glCreateFramebuffers(1, &framebuffer);
  // Framebuffers are counted as render targets; FreeFramebuffer has to name the same kind.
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

GLuint MakeSampler() {
  GLuint sampler = 0;
  glCreateSamplers(1, &sampler);
  tol::ui::NoteHostGpuObjectsMade(tol::ui::HostGpuObject::kSampler);
  return sampler;
}

void FreeSampler(GLuint sampler) {
  if (sampler == 0) return;
  glDeleteSamplers(1, &sampler);
  tol::ui::NoteHostGpuObjectsFreed(tol::ui::HostGpuObject::kSampler);
}

GLuint MakeShader(GLenum stage) {
  const GLuint shader = glCreateShader(stage);
  tol::ui::NoteHostGpuObjectsMade(tol::ui::HostGpuObject::kShader);
  return shader;
}

// GL keeps a deleted shader alive while it is still attached to a program.
void FreeShader(GLuint shader) {
  if (shader == 0) return;
  glDeleteShader(shader);
  tol::ui::NoteHostGpuObjectsFreed(tol::ui::HostGpuObject::kShader);
}

GLuint MakeProgram() {
  const GLuint program = glCreateProgram();
  tol::ui::NoteHostGpuObjectsMade(tol::ui::HostGpuObject::kProgram);
  return program;
}

void FreeProgram(GLuint program) {
  if (program == 0) return;
  glDeleteProgram(program);
  tol::ui::NoteHostGpuObjectsFreed(tol::ui::HostGpuObject::kProgram);
}

GLuint MakeVertexArray() {
  GLuint vao = 0;
  glCreateVertexArrays(1, &vao);
  tol::ui::NoteHostGpuObjectsMade(tol::ui::HostGpuObject::kVertexArray);
  return vao;
}

void FreeVertexArray(GLuint vao) {
  if (vao == 0) return;
  glDeleteVertexArrays(1, &vao);
  tol::ui::NoteHostGpuObjectsFreed(tol::ui::HostGpuObject::kVertexArray);
}

}  // namespace gpu_gl
