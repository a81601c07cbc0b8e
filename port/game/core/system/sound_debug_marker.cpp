/*
 * Keeps reported markers in one list behind a lock: showing appends to it and taking empties it,
 * so a marker is handed out once, in the order recorded.
 */
#include "port/game/core/system/sound_debug_marker.h"

#include <mutex>

#include "kit/system/call_log.h"

namespace {

// Held for every use of the list Markers() returns.
std::mutex g_lock;
std::vector<SoundDebugMarker>& Markers() {
  static std::vector<SoundDebugMarker> markers;
  return markers;
}

}  // namespace

void ShowSoundDebugMarker(f32 x, f32 y, f32 z, f32 minimum_distance, f32 maximum_distance, u8 running) {
  tol::system::CallLog::Record("ShowSoundDebugMarker");
  std::lock_guard lock(g_lock);
  Markers().push_back({x, y, z, minimum_distance, maximum_distance, running});
}

std::vector<SoundDebugMarker> TakeSoundDebugMarkers() {
  std::lock_guard lock(g_lock);
  std::vector<SoundDebugMarker> taken;
  taken.swap(Markers());
  return taken;
}
