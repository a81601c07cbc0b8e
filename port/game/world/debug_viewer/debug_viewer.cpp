/*
 * Holds the word through which the viewer is found and fills a fresh viewer with its start values.
 * Construct does not store the address in that word, so CurrentDebugViewer stays null until the
 * caller or other code does.
 */
#include "port/game/world/debug_viewer/debug_viewer.h"

namespace {
GuestGlobal<be<u32>> g_instance("DebugViewerInstance");
}  // namespace

GuestGlobal<be<u32>>& DebugViewerInstance() { return g_instance; }

DebugViewer* CurrentDebugViewer() {
  const u32 viewer = g_instance.get();
  return viewer != 0 ? Translate<DebugViewer>(viewer) : nullptr;
}

u32 DebugViewer::Construct(u32 address) {
  DebugViewer& v = *Translate<DebugViewer>(address);
  v.mainMenu = 0;
  v.fileEntry = 0;
  v.objectMenu = 0;
  v.loadState = 1;
  v.controlMode = 1;
  for (auto& s : v.statistics) {
    s = 0;
  }
  v.toggleFlag = 0;
  // Every binding from choiceC to floatF starts unbound.
  for (be<u32>* w = &v.choiceC; w <= &v.floatF; ++w) {
    *w = 0;
  }
  v.appliedTrackValue = viewer_constants::kInitialTrackValue;
  v.groups = 0;
  v.groupCount = static_cast<s32>(kViewerInitialGroupCount);
  v.selectedGroup = -1;
  v.selectedInstance = 0;
  v.baseEntry = 0;
  v.baseInstances = 0;
  for (auto& c : v.channelRepeat) {
    c = 0;
  }
  // Lies behind channelRepeat, outside the run from choiceC to floatF, so the loop above misses
  // it.
  v.switchD = 0;
  return address;
}
