/*
 * Keeps the viewer's routine addresses in a guest table and drives the mode by loading each
 * address from it at the moment of the call. The exit routine runs after the loop whether the
 * frame limit or the step ended it.
 */
#include "port/game/world/debug_viewer/viewer_mode.h"

#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;
using RoutineTable = std::array<be<u32>, viewer_routine::kCount>;

// The order must match the viewer_routine indices, since Routine finds an address by index * 4.
const GuestGlobal<RoutineTable> g_routines("DebugViewer routine table",
                                           RoutineTable{a::kDebugViewerInit, a::kDebugViewerUpdate,
                                                        a::kDebugViewerUpdateGroups, a::kDebugViewerRender,
                                                        a::kDebugViewerRenderSimple, a::kDebugViewerExit});

u32 Routine(u32 index) { return Load<u32>(g_routines.address() + index * 4); }

}  // namespace

u32 DebugViewerRoutineTable() { return g_routines.address(); }

u32 RunDebugViewerMode(u32 max_frames, const std::function<void(u32)>& before_frame) {
  GuestCall<void>(Routine(viewer_routine::kInit));
  u32 frame = 0;
  for (; frame < max_frames; ++frame) {
    if (before_frame) {
      before_frame(frame);
    }
    // Leaving skips the groups' step and the drawing, and the frame isn't counted: an answer of 1
    // in frame 10 returns 10.
    if (GuestCall<s32>(Routine(viewer_routine::kUpdate)) == 1) {
      break;
    }
    GuestCall<void>(Routine(viewer_routine::kUpdateGroups));
    GuestCall<void>(Routine(viewer_routine::kRender));
  }
  GuestCall<void>(Routine(viewer_routine::kExit));
  return frame;
}
