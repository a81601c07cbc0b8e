#include "port/game/render/particles/bone_palette.h"

#include "kit/system/call_log.h"

namespace {

tol::LogCategoryId RenderLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("render");
  return id;
}

}  // namespace

// The constant shadow belongs to the graphics runtime, which is not wired
// to the skinning code yet; the upload is only reported and recorded.
void SetBonePaletteConstants(u32 mesh_node, u32 palette_argument) {
  tol::system::CallLog::Record("SetBonePaletteConstants");
  TOL_LOG_TRACE(RenderLog(), "bone palette of mesh node {:08X} argument {:08X}", mesh_node, palette_argument);
}

u64 GpuPendingMaskFrom8(u32 n) {
  constexpr u64 kFrom8 = ~u64{0} >> 8;
  if (n < 8 || n > 63) {
    return kFrom8;
  }
  return kFrom8 & ~((u64{1} << (63 - n)) - 1);
}

u64 BonePaletteDirtyMask(u32 register_count) { return GpuPendingMaskFrom8((register_count + 34) / 4); }

u32 ReturnZero() { return 0; }
