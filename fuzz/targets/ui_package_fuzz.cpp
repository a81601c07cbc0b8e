// A whole UI package: a packed file from the input unpacked and published,
// every layout it registers activated, the UI updated and both lists of the
// default canvas drawn into a queue frame and flushed, its texts decoded and measured with its fonts, the
// layouts deactivated and the package unloaded. Unloading must give back
// every block and leave nothing registered.

#include "fuzz/targets/ui_target_support.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/world/ui/packed_block_resource.h"

namespace {

constexpr u32 kIdentifier = 0x0BADF00D;
constexpr u32 kMaxSteps = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&ui_fuzz::SetUpUi);
  const ui_fuzz::Usage before = ui_fuzz::AllocatorUsage();
  const u32 file = orv::fuzz::InAllocatorA({data, size});
  const u32 resource = AllocateMemory(sizeof(PackedBlockResource));
  if (file == 0 || resource == 0) {
    return 0;
  }
  tol::memory::Fill(resource, 0, sizeof(PackedBlockResource));
  PackedBlockResource::Begin(resource, file, kIdentifier, 1);
  PackedBlockResource::Append(resource);
  u32 steps = 0;
  while (PackedBlockResource::IsLoaded(resource) == 0 && steps++ < kMaxSteps) {
    PackedBlockResource::Advance(resource);
  }
  PackedBlockResource::Publish(resource);
  const u32 set = resource + offsetof(PackedBlockResource, dataSet);

  for (u32 id : ui_fuzz::LayoutIds()) {
    ActivateUiLayoutById(id, 1, 0);
    FindUiLayoutText(id, 0x7E57);
  }
  UpdateUi();
  // Drawn into a queue frame: the elements and texts reach the real
  // drawers, and the flush (without shaders) empties the queue.
  DrawQueue::CreateVertexBuffers();
  DrawQueue::BeginFrame();
  DrawDefaultCanvasLowerList();
  DrawDefaultCanvasUpperList();
  DrawQueue::Flush();
  ui_fuzz::LookUps(set);
  DeactivateAllUiLayouts();

  UnloadTextResources(resource);
  PackedBlockResource::RemoveFromList(resource);
  FreeMemory(resource);
  FreeMemory(file);
  ui_fuzz::ExpectUnloaded(before, "UI package unloaded");
  return 0;
}
