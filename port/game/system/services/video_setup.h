#pragma once

// The display mode, the graphics device and the two output targets made at
// the start of start-up; the globals the rest of the game reads them by are
// in core/system/video_device.h.

#include "port/game/core/system/video_device.h"
#include "port/generated/default/orvendrake_pch.h"

struct SystemServices;

// One output target: a 1280 x 720 set with a depth surface that is bound
// but neither cleared nor resolved, in the front-buffer format; 0 when it
// cannot be made.
u32 CreateOutputTarget();

// Video mode, present parameters, device, output targets, viewport,
// title-safe area and wide-screen fields of the system object.
void SetupVideoDevice(SystemServices* self);
