#pragma once

// The debug viewer's two free cameras, globals of the drawing code: the
// viewer constructs the first at each start of its mode and lets the pad
// drive the one its camera entry chooses.

#include "port/generated/default/orvendrake_pch.h"

// Guest addresses of the two 304-byte cameras.
u32 ViewerCamera();
u32 AltViewerCamera();
