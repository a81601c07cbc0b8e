#pragma once

// The debug viewer's table of mode routines in the image, and a least
// driver that runs them in the mode's order: the start, then each frame
// the step (which may ask to leave), the groups' step and the drawing,
// then the leaving. Least form until the code that selects the mode runs
// the table itself.

#include <array>
#include <functional>

#include "port/generated/default/orvendrake_pch.h"

namespace viewer_routine {
inline constexpr u32 kInit = 0;
inline constexpr u32 kUpdate = 1;
inline constexpr u32 kUpdateGroups = 2;
inline constexpr u32 kRender = 3;
inline constexpr u32 kRenderSimple = 4;
inline constexpr u32 kExit = 5;
inline constexpr u32 kCount = 6;
}  // namespace viewer_routine

// The table's guest address: six code addresses in the order above.
u32 DebugViewerRoutineTable();

// Runs the mode for at most `max_frames` frames through the table; before
// each frame's step, `before_frame(frame)` runs when given. Answers the
// frames stepped.
u32 RunDebugViewerMode(u32 max_frames, const std::function<void(u32)>& before_frame = {});
