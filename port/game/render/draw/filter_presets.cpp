/*
 * Keeps the filter presets, the filter constants and the view-effects switch as guest globals
 * behind reference accessors; loading zeroes the presets, while selecting one only leaves an entry
 * in the call log.
 */
#include "port/game/render/draw/filter_presets.h"

#include <cstring>
#include <string>

#include "kit/system/call_log.h"

namespace {
GuestGlobal<FilterPresetRecords> g_presets("FilterPresets");
}  // namespace

FilterPresetRecords& FilterPresets() { return g_presets.get(); }

void LoadFilterPresets() {
  tol::system::CallLog::Record("LoadFilterPresets");
  // Clears all three records together, 3 x 100 = 300 bytes.
  std::memset(static_cast<void*>(FilterPresets().data()), 0, sizeof(FilterPresetRecords));
}

namespace {
GuestGlobal<CameraFilterBlock> g_filter_block("CameraFilterConstants");
GuestGlobal<std::array<be<f32>, 4>> g_filter_w("CameraFilterW");
GuestGlobal<u8> g_view_effects("ViewEffectsEnabled");
}  // namespace

CameraFilterBlock& CameraFilterConstants() { return g_filter_block.get(); }
std::array<be<f32>, 4>& CameraFilterW() { return g_filter_w.get(); }
u8& ViewEffectsEnabled() { return g_view_effects.get(); }

void SelectFilterPreset(u32 index) {
  // Avoids building the string when nothing is recording.
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record("SelectFilterPreset " + std::to_string(index));
  }
}
