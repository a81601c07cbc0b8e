/*
 * Notes the request in the call log, and does nothing while recording is off.
 */
#include "kit/system/achievement_overlay.h"

#include <string>

#include "kit/system/call_log.h"

namespace tol::system {

void ShowAchievementsOverlay(u32 user_index) {
  if (CallLog::recording()) {
    CallLog::Record("PlatformShowAchievementsUI " + std::to_string(user_index));
  }
}

}  // namespace tol::system
