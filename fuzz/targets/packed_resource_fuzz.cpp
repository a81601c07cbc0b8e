// Packed six-block resources: a packed file from the input, held in a block
// of allocator A as the file layer leaves it, unpacked block by block,
// published into the resource's data set, looked up, and unloaded.
// Unloading must give back every block and leave nothing registered.

#include "fuzz/targets/ui_target_support.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/ui/packed_block_resource.h"

namespace {

constexpr u32 kIdentifier = 0x0BADF00D;
// Blocks unpack in slices; no file of the allowed size needs more steps.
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
  // The allocation mode follows the file's last byte, so both are reached.
  PackedBlockResource::Begin(resource, file, kIdentifier, size > 0 ? data[size - 1] & 1 : 0);
  PackedBlockResource::Append(resource);
  u32 steps = 0;
  while (PackedBlockResource::IsLoaded(resource) == 0 && steps++ < kMaxSteps) {
    PackedBlockResource::Advance(resource);
  }
  if (PackedBlockResource::IsLoaded(resource) == 0) {
    orv::fuzz::Fail("a packed resource never finished unpacking");
  }
  PackedBlockResource::Publish(resource);
  ui_fuzz::LookUps(resource + offsetof(PackedBlockResource, dataSet));
  UnloadTextResources(resource);
  PackedBlockResource::RemoveFromList(resource);
  FreeMemory(resource);
  FreeMemory(file);
  ui_fuzz::ExpectUnloaded(before, "packed resource unloaded");
  return 0;
}
