#include "port/game/render/instance/renderer_draw_state.h"

namespace {
GuestGlobal<be<u32>> g_draw_mode("RendererDrawMode");
GuestGlobal<be<u32>> g_active_record("RendererActiveRecord");
GuestGlobal<RendererRecord> g_main_record("RendererMainRecord");
}  // namespace

be<u32>& RendererDrawState::DrawMode() { return g_draw_mode.get(); }
be<u32>& RendererDrawState::ActiveRecord() { return g_active_record.get(); }
RendererRecord& RendererDrawState::MainRecord() { return g_main_record.get(); }

void RendererDrawState::ActivateMainRecord() {
  g_main_record.get().link = g_active_record.get();
  g_active_record.get() = g_main_record.address();
}
