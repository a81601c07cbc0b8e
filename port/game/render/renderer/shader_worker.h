#pragma once

// The shader-build worker's intake of loaded shader files: a posted request
// carries the file's data and size. The least form: the requests wait in a
// queue that nothing consumes yet (the worker thread comes with the shader
// caches).

#include <vector>

#include "port/generated/default/orvendrake_pch.h"

struct ShaderFilePost {
  u32 operation;  // 0: PostShaderFileA, 1: PostShaderFileB
  u32 data;
  u32 size;
};

struct ShaderFileIntake {
  static void PostShaderFileA(u32 data, u32 size);
  static void PostShaderFileB(u32 data, u32 size);
  // The requests posted so far, oldest first.
  static const std::vector<ShaderFilePost>& Posted();
};
