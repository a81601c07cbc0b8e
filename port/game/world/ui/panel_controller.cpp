/*
 * Writes each transition request to the call log as one line, keys in eight hex digits and flags
 * in decimal, leaving out the controller.
 */
#include "port/game/world/ui/panel_controller.h"

#include <fmt/format.h>

#include "kit/system/call_log.h"

void PanelController::PlayTransition(u32 /*controller*/, u32 from_key, u32 to_key, u32 second_to_key, s32 flag_a,
                                     s32 flag_b, s32 flag_c) {
  tol::system::CallLog::Record(fmt::format("PanelController::PlayTransition {:08X} {:08X} {:08X} {} {} {}", from_key,
                                           to_key, second_to_key, flag_a, flag_b, flag_c));
}
