#include "port/game/world/ui/panel_controller.h"

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "port/game/core/containers/avl_tree.h"

void PanelController::PlayTransition(u32 /*controller*/, u32 from_key, u32 to_key, u32 second_to_key, s32 flag_a,
                                     s32 flag_b, s32 flag_c) {
  tol::system::CallLog::Record(fmt::format("PanelController::PlayTransition {:08X} {:08X} {:08X} {} {} {}", from_key,
                                           to_key, second_to_key, flag_a, flag_b, flag_c));
}

void PlayTextWidgetKey(u32 widget_id, u32 key) {
  tol::system::CallLog::Record(fmt::format("PlayTextWidgetKey {:08X} {:08X}", widget_id, key));
}

void StepPanelRootWidgets() { tol::system::CallLog::Record("StepPanelRootWidgets"); }

void UiLayoutTree::DrawNodeById(u32 identifier, u32 first_pass, u32 second_pass) {
  tol::system::CallLog::Record(
      fmt::format("UiLayoutTree::DrawNodeById {:08X} {} {}", identifier, first_pass, second_pass));
}

u32 CreateRegisteredObject(u32 identifier, u32 argument, f32 width, f32 height) {
  tol::system::CallLog::Record(
      fmt::format("CreateRegisteredObject {:08X} {} {} {}", identifier, argument, width, height));
  return 0;
}
