#pragma once

// The passes drawn from the active camera and the shadow map's binding.
// Least forms: the camera view pass and the shadow texture's binding record
// their names in the kit's call log, so call orders can be checked. The
// cameras themselves are the render instances'
// (port/game/render/instance/camera.h); the pools are render_item_pool.h's.

#include <type_traits>

#include "port/game/render/camera/render_item_pool.h"
#include "port/game/render/camera/shadow_pass.h"
#include "port/game/render/instance/camera.h"
#include "port/generated/default/orvendrake_pch.h"

void RenderCameraViewPass(u32 pool);
// The overlay view's pass and the view's own draw (records its call).
void RenderOverlayViewPass(u32 view);

