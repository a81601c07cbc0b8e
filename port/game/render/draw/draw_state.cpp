#include "port/game/render/draw/draw_state.h"

namespace {

const GuestGlobal<be<u32>> g_draw_device("DrawDevice");
const GuestGlobal<be<u32>> g_alpha_ref_cache("AlphaRefCache");

}  // namespace

be<u32>& DrawDevice() { return g_draw_device.get(); }
be<u32>& AlphaRefCache() { return g_alpha_ref_cache.get(); }
