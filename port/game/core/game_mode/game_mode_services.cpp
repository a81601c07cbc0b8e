#include "port/game/core/game_mode/game_mode_services.h"

#include <cstring>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/match/match_mode.h"

namespace {

GuestGlobal<u8> g_node_family_switch("NodeFamilySwitchByte");
GuestGlobal<u8> g_render_layer_flag("RenderLayerFlagByte");
GuestGlobal<u8> g_material_flag("MaterialFlagByte");
GuestGlobal<u8> g_frame_render_flag("FrameRenderFlagByte");
GuestGlobal<FrameRenderSettings> g_frame_render_settings("FrameRendererSettings");

GuestGlobal<be<u32>> g_reset_sides_count("MatchModeResetSidesCount");

}  // namespace

// ---------------------------------------------------------------------------

// The stage comes with the match's stage set-up; until then setting it up
// only lets it be drawn.
void MatchMode::SetUpStage(u32 mode) { MatchMode::At(mode).stageShown = 1; }

void MatchMode::TearDownStage(u32 mode) {
  MatchMode& m = MatchMode::At(mode);
  m.boundInstanceList = 0;
  m.stageShown = 0;
}

void MatchMode::DestroyModel(u32 /*object_block*/) {}

void MatchMode::ResetSides(u32 /*mode*/, u32 /*full*/) {
  MatchModeResetSidesCount() = MatchModeResetSidesCount() + 1;
}

be<u32>& MatchModeResetSidesCount() { return g_reset_sides_count.get(); }

u8& NodeFamilySwitchByte() { return g_node_family_switch.get(); }

// ---------------------------------------------------------------------------

void LayoutNodeItems(u32 /*unused*/) {}


// ---------------------------------------------------------------------------

u8& RenderLayerFlagByte() { return g_render_layer_flag.get(); }
u8& MaterialFlagByte() { return g_material_flag.get(); }
u8& FrameRenderFlagByte() { return g_frame_render_flag.get(); }
FrameRenderSettings& FrameRendererSettings() { return g_frame_render_settings.get(); }
