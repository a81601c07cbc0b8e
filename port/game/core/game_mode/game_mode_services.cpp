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

// The least sprite bank's one page block.
constexpr u32 kPageBlockSize = 64;

}  // namespace

// ---------------------------------------------------------------------------

// The view fit comes with the match's screen transforms; until then the view
// keeps its start values.
void MatchMode::FitToViewport(u32 /*mode*/, f32 /*x*/, f32 /*y*/, f32 /*width*/, f32 /*height*/,
                              f32 /*target_width*/, f32 /*target_height*/) {}

void MatchMode::DestroyModel(u32 /*object_block*/) {}

u8& NodeFamilySwitchByte() { return g_node_family_switch.get(); }

void SpriteBank::Construct(u32 bank) {
  std::memset(Translate<u8>(bank), 0, kSize);
  Translate<SpriteBank>(bank)->pages = AllocateMemory(kPageBlockSize);
}

// The sheets' sprite definitions come with the sprite bank; until then no
// identifier names a sprite.
u32 SpriteBank::CreateSprite(u32 /*bank*/, u32 /*sheet*/, u32 /*identifier*/, f32 /*width*/, u32 /*pivot*/) {
  return 0;
}

void SpriteBank::Destroy(u32 bank) {
  SpriteBank& b = *Translate<SpriteBank>(bank);
  if (b.pages != 0u) {
    FreeMemory(b.pages);
    b.pages = 0;
  }
}

// ---------------------------------------------------------------------------

void LayoutNodeItems(u32 /*unused*/) {}


// ---------------------------------------------------------------------------

u8& RenderLayerFlagByte() { return g_render_layer_flag.get(); }
u8& MaterialFlagByte() { return g_material_flag.get(); }
u8& FrameRenderFlagByte() { return g_frame_render_flag.get(); }
FrameRenderSettings& FrameRendererSettings() { return g_frame_render_settings.get(); }
