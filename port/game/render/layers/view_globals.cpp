/*
 * Binds the view and render-path state to guest memory and hands it out through small accessors.
 * Most return a mutable reference, so a write through one changes the global itself; a refused
 * slot index is the exception. Camera and viewport entries hold guest addresses, with 0 for an
 * empty slot, which the view-slot operations test before use.
 */
#include "port/game/render/layers/view_globals.h"

#include <array>

#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/layers/view_slots.h"

namespace {

template <typename T, size_t N>
using Array = std::array<T, N>;

// The view slots are the game's words, shared with the view-slot natives.
GuestGlobal<be<u32>> g_view_count(0x8267CE44);
GuestGlobal<Array<be<u32>, kViewSlotCount>> g_view_cameras(0x8267CE98);
GuestGlobal<Array<be<u32>, kViewSlotCount>> g_view_rects(0x8267CEA8);
GuestGlobal<be<u32>> g_selected_view("SelectedViewIndex");
// The current slot and the override camera have no known place in the
// game's data; the default-camera mode byte and the default camera have.
GuestGlobal<be<u32>> g_override_camera("OverrideCamera");
GuestGlobal<u8> g_force_default_camera(ViewSlots::kDefaultCameraModeByte);
GuestGlobal<Camera> g_default_camera(ViewSlots::kDefaultCamera);

GuestGlobal<be<u32>> g_pool_pair("MainRenderBin");
GuestGlobal<u8> g_reduced_render("ReducedRenderFlag");
GuestGlobal<u8> g_full_render("FullRenderMarker");
GuestGlobal<u8> g_multi_view("MultiViewFlag");
GuestGlobal<u8> g_shadows_enabled("ShadowsEnabled", u8{1});
GuestGlobal<u8> g_single_view_flag(0x8267CE2F);
GuestGlobal<Array<be<f32>, 4>> g_single_view_record(0x83169400);
GuestGlobal<Array<be<f32>, kSingleViewRenderValueCount>> g_single_view_values(0x8252CE08);
GuestGlobal<be<u32>> g_view_layout_option(0x8267D060);
GuestGlobal<be<u32>> g_clear_colour(0x8267CA38);

}  // namespace

// The count is returned unclamped, so a loop over the slots must cap it at kViewSlotCount, as
// FilledSlots does.
be<u32>& ViewCount() { return g_view_count.get(); }

be<u32>& ViewCamera(u32 slot) {
  static be<u32> refused;
  if (!GuestCheck(slot < kViewSlotCount)) {
    // A reference must come back even for a bad index such as 4. Clearing the shared word on each
    // refusal keeps an earlier stray write from being read back as a camera.
    refused = 0;
    return refused;
  }
  return g_view_cameras.get()[slot];
}

be<u32>& ViewRect(u32 slot) {
  static be<u32> refused;
  if (!GuestCheck(slot < kViewSlotCount)) {
    refused = 0;
    return refused;
  }
  return g_view_rects.get()[slot];
}

be<u32>& SelectedViewIndex() { return g_selected_view.get(); }
be<u32>& OverrideCamera() { return g_override_camera.get(); }
u8& ForceDefaultCamera() { return g_force_default_camera.get(); }
Camera& DefaultCamera() { return g_default_camera.get(); }
// The same word as ViewRect(0), so RemoveViewSlot(0) and ResetViewSlots change it too.
be<u32>& ViewLayoutTable() { return g_view_rects.get()[0]; }
u32 DefaultViewLayoutTable() { return ViewSlots::kDefaultRect; }
be<u32>& MainRenderBinPointer() { return g_pool_pair.get(); }
u8& ReducedRenderFlag() { return g_reduced_render.get(); }
u8& FullRenderMarker() { return g_full_render.get(); }
u8& MultiViewFlag() { return g_multi_view.get(); }
u8& ShadowsEnabled() { return g_shadows_enabled.get(); }
void PushRenderList() {
  // A bin address of 0 pushes nothing.
  if (const u32 bin = MainRenderBinPointer(); bin != 0) {
    PushRenderContext(bin);
  }
}
u8& SingleViewLayoutFlag() { return g_single_view_flag.get(); }
// Gives the guest address, the form a ViewRect entry stores, rather than a reference to the
// floats.
u32 SingleViewLayoutRecord() { return g_single_view_record.address(); }
Array<be<f32>, kSingleViewRenderValueCount>& SingleViewRenderValues() { return g_single_view_values.get(); }
be<u32>& ViewLayoutScriptOption() { return g_view_layout_option.get(); }
be<u32>& ClearColour() { return g_clear_colour.get(); }
