#include "port/game/render/draw/filter_presets.h"

#include <cstring>

#include "kit/system/call_log.h"

namespace {
GuestGlobal<FilterPresetRecords> g_presets("FilterPresets");
}  // namespace

FilterPresetRecords& FilterPresets() { return g_presets.get(); }

void LoadFilterPresets() {
  tol::system::CallLog::Record("LoadFilterPresets");
  std::memset(static_cast<void*>(FilterPresets().data()), 0, sizeof(FilterPresetRecords));
}
