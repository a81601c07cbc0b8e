/*
 * Hands out one big-endian guest word by reference, so writes land there.
 */
#include "port/game/render/instance/renderer_draw_state.h"

namespace {
GuestGlobal<be<u32>> g_draw_mode("RendererDrawMode");
}  // namespace

be<u32>& RendererDrawState::DrawMode() { return g_draw_mode.get(); }
