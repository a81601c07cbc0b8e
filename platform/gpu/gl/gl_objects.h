#pragma once

// The back end's host objects of the kinds the program counts live.

#include "platform/gpu/gl/gl_api.h"

namespace gpu_gl {

// Textures, framebuffers and buffers are made and freed through these, so
// that the program's live host object counts cover the back end's. Freeing
// name 0 does nothing.
GLuint MakeTexture(GLenum target);
void FreeTexture(GLuint texture);
GLuint MakeFramebuffer();
void FreeFramebuffer(GLuint framebuffer);
GLuint MakeBuffer();
void FreeBuffer(GLuint buffer);

}  // namespace gpu_gl
