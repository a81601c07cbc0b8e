/*
 * Reserves one block of physical memory, turns a table of offsets into guest addresses inside it,
 * and separately creates the cube target's texture and its colour and depth surfaces. The results
 * live in guest globals that the accessors return by reference, so a write through them changes
 * the shared word. Neither function looks for an earlier run: each call allocates or creates
 * again, so guarding against repeats is up to the caller.
 */
#include "port/game/render/draw/target_memory.h"

#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/memory/alloc_attributes.h"
#include "port/game/render/renderer/render_target_set.h"

namespace {

GuestGlobal<std::array<be<u32>, kTargetPlacementCount>> g_placements(0x8267CB60);
GuestGlobal<be<u32>> g_cube_texture(0x8267CA94);
GuestGlobal<be<u32>> g_cube_colour(0x82659674);
GuestGlobal<be<u32>> g_cube_depth(0x82659670);

constexpr u32 kColourFormat = 0x18280186;
constexpr u32 kDepthFormat = 0x1A220197;

tol::LogCategoryId RenderLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("render");
  return id;
}

}  // namespace

GuestGlobal<std::array<be<u32>, kTargetPlacementCount>>& TargetPlacements() { return g_placements; }
be<u32>& CubeTargetTexture() { return g_cube_texture.get(); }
be<u32>& CubeTargetColourSurface() { return g_cube_colour.get(); }
be<u32>& CubeTargetDepthSurface() { return g_cube_depth.get(); }

void FrameRenderer::LayoutTargetMemory() {
  const u32 block = AllocateWithAttributes(kTargetMemoryBytes, kTargetMemoryAttributes);
  if (block == 0) {
    // Placements near address 0 would have every target resolve over low
    // memory.
    TOL_LOG_CRITICAL(RenderLog(), "No memory for the frame targets' block of {} bytes", kTargetMemoryBytes);
    // The error record has to lie in guest memory because RaiseFatalError is given a guest
    // address.
    GuestStackFrame frame(sizeof(ExceptionRecord));
    ExceptionRecord* record = frame.as<ExceptionRecord>();
    record->classTable = kOutOfMemoryErrorClassTable;
    record->what = 0;
    RaiseFatalError(frame.address());
  }
  auto& words = g_placements.get();
  for (u32 i = 0; i < kTargetPlacementCount; ++i) {
    words[i] = block + kTargetPlacementOffsets[i];
  }
}
GUEST_FUNCTION(0x824D28D8, FrameRenderer::LayoutTargetMemory);

void FrameRenderer::CreateCubeTarget() {
  CubeTargetTexture() = TextureRecord::CreateCube();
  GpuSurfaceParameters place{};
  CubeTargetColourSurface() = GpuCreateSurface(kCubeTargetEdge, kCubeTargetEdge, kColourFormat, 0, &place);
  const u32 colour = CubeTargetColourSurface();
  if (colour == 0) {
    TOL_LOG_WARN(RenderLog(), "No colour surface for the cube target; its depth starts at tile 0");
    place.edramOffset = 0;
  } else {
    // The surface gives its size in bytes while edramOffset counts tiles, hence the division: a
    // colour surface of three tiles' bytes puts the depth at tile 3. The zeroed parameters placed
    // the colour at tile 0, so its size is also its end.
    place.edramOffset = Translate<GpuSurface>(colour)->edramSize.value() / kGpuEdramTileBytes;
  }
  CubeTargetDepthSurface() = GpuCreateSurface(kCubeTargetEdge, kCubeTargetEdge, kDepthFormat, 0, &place);
}
GUEST_FUNCTION(0x824D3FF8, FrameRenderer::CreateCubeTarget);
