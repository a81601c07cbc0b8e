#pragma once

#include "kit/core/types.h"

namespace tol::system {

// The system's achievements overlay for a signed-in user (0 to 3). No
// overlay is drawn on the host yet: the call is recorded in the call log as
// "PlatformShowAchievementsUI <user>".
void ShowAchievementsOverlay(u32 user_index);

}  // namespace tol::system
