/*
 * Backs the flag bytes and frame-render settings with file-local handles and hands each out by
 * mutable reference, so a caller's write lands in the shared value itself. Model destruction has
 * an empty body, so calling it changes nothing.
 */
#include "port/game/world/match/game_mode_services.h"

#include <cstring>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/match/match_mode.h"

namespace {

// Internal linkage keeps these handles out of other files, which go through the accessors below.
GuestGlobal<u8> g_node_family_switch("NodeFamilySwitchByte");
GuestGlobal<u8> g_render_layer_flag("RenderLayerFlagByte");
GuestGlobal<u8> g_material_flag("MaterialFlagByte");
GuestGlobal<u8> g_frame_render_flag("FrameRenderFlagByte");
GuestGlobal<FrameRenderSettings> g_frame_render_settings("FrameRendererSettings");

}  // namespace

// ---------------------------------------------------------------------------

void MatchMode::DestroyModel(u32 /*object_block*/) {}

u8& NodeFamilySwitchByte() { return g_node_family_switch.get(); }

// ---------------------------------------------------------------------------

u8& RenderLayerFlagByte() { return g_render_layer_flag.get(); }
u8& MaterialFlagByte() { return g_material_flag.get(); }
u8& FrameRenderFlagByte() { return g_frame_render_flag.get(); }
FrameRenderSettings& FrameRendererSettings() { return g_frame_render_settings.get(); }
