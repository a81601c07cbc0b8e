#pragma once

// The back end's host objects of the kinds the program counts live.

#include "platform/gpu/gl/gl_api.h"

namespace gpu_gl {

// Every kind of host object the back end makes is made and freed through
// these, so
// that the program's live host object counts cover the back end's. Freeing
// name 0 does nothing.
GLuint MakeTexture(GLenum target);
void FreeTexture(GLuint texture);
GLuint MakeFramebuffer();
void FreeFramebuffer(GLuint framebuffer);
GLuint MakeBuffer();
void FreeBuffer(GLuint buffer);
GLuint MakeSampler();
void FreeSampler(GLuint sampler);
GLuint MakeShader(GLenum stage);
void FreeShader(GLuint shader);
GLuint MakeProgram();
void FreeProgram(GLuint program);
GLuint MakeVertexArray();
void FreeVertexArray(GLuint vao);

}  // namespace gpu_gl
