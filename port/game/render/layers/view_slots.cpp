#include "port/game/render/layers/view_slots.h"

#include "kit/system/call_log.h"
#include "port/game/world/frame/frame_globals.h"

namespace {
GuestGlobal<be<u32>> g_render_mode_word("RenderModeWord");
}  // namespace

u32 ActivateViewSlot(u32 slot) {
  tol::system::CallLog::Record("ActivateViewSlot");
  return slot < kViewSlotCount && ViewCamera(slot) != 0u ? 1 : 0;
}

void UpdateViewSlots() { tol::system::CallLog::Record("UpdateViewSlots"); }
void ViewSlots::BroadcastVector(u32) { tol::system::CallLog::Record("ViewSlots::BroadcastVector"); }

f32 ComputeViewAspect(u32 slot) {
  const u32 table = ViewLayoutTable();
  return table != 0 ? Load<f32>(table + (slot & 0x3FFFFFFF) * 16) : 0.0f;
}

be<u32>& RenderModeWord() { return g_render_mode_word.get(); }
