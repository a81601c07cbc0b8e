// The vehicle-kind banner a new rival kind's entry shows.

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/ui/ui_layout_registry.h"

namespace {

constexpr u32 kBannerLayout = 0x44F143DF;
constexpr u32 kBannerObject = 0xEC637AE2;

}  // namespace

void SceneGameMode::AnnounceVehicleKind(u32 /*mode*/, u32 kind) {
  ActivateUiLayoutById(kBannerLayout, 1, 0);
  tol::system::CallLog::Record(fmt::format("SceneGameMode::AnnounceVehicleKind {} {:08X}", kind, kBannerObject));
}
