#pragma once

// The game object as far as the frame's render code reaches it so far.

#include "port/generated/default/orvendrake_pch.h"

// The game object in main's frame; 0 before and after the frame loop.
be<u32>& GameAppInstance();

// The renderer record the game object points to: the index of the current
// render-target set, then the array of RenderTargetSet pointers it selects.
struct RendererTargets {
  be<u32> current;  // +0
  // +4: the set pointers
};

struct GameApp {
  // The word of the game object that points to its renderer record (its
  // fifth word).
  static constexpr u32 kRendererOffset = 16;

  // The render-target set the renderer record currently selects.
  static u32 CurrentRenderTargetSet(u32 game);
};
