#pragma once

// The render-list object: a list-linked object of the camera base's kind
// (links at +16 and +20) that the global initialisation keeps in static
// storage.
//
// Least form: Construct gives the object the base table, no links and its
// own class table, and records its call; the render objects give it its
// fields.

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kRenderListObjectClassTable = 0x820F0114;

namespace RenderListObject {
// guest 0x82407D38
u32 Construct(u32 object);
}  // namespace RenderListObject
