#pragma once

// The passes that draw a render item pool in its sorted order from the
// active camera, each item with the draw state it was queued with, and the
// shadow map's binding. The cameras themselves are the render instances'
// (port/game/render/instance/camera.h); the pools are render_item_pool.h's.

#include <type_traits>

#include "port/game/render/camera/render_item_pool.h"
#include "port/game/render/camera/shadow_pass.h"
#include "port/game/render/instance/camera.h"
#include "port/generated/default/orvendrake_pch.h"

// The frame's main pass: the items from the tail to the head, switching
// views and render contexts as the items ask and applying each item's
// context value; the view and context are put back after.
void RenderCameraViewPass(u32 pool);
// The object overlays' pass: the same walk without context switching,
// alpha testing off while it runs and on (reference 16) after.
void RenderOverlayViewPass(u32 pool);
// The post-scene pass's walk from the head: mesh batches drawn with the
// shaders already bound, and callbacks; particle items are skipped.
void RenderSimpleItemPass(u32 pool);
