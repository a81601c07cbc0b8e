#pragma once

// The precompiled shader caches' resource kind: a cache file, once read,
// goes to the shader cache as a vertex or a pixel set by its name.

#include "port/game/world/resources/resource_loader.h"

struct ShaderFileLoader {
  static s32 ShaderFileStep(u32 manager, u32 entry);
};
