// Mesh definitions of a loaded render resource: the input is the resource,
// in a block of allocator A of exactly its size, with a definition at its
// start, relocated by the block's own address. Every address the
// relocation leaves in the definition lies inside the block.

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/mesh/mesh_definition.h"
#include "port/game/render/mesh/mesh_part.h"

namespace {

void SetUp() {
  InitGlobalAllocators();
  Store<f32>(kMeshItemLowerBound, 0.5f);
  Store<f32>(kMeshItemRaisedValue, 2.0f);
}

void CheckInside(const HoldingAllocation& block, u32 address, u64 length, const char* field) {
  if (address != 0 && !block.Holds(address, static_cast<u32>(length))) {
    orv::fuzz::Fail(fmt::format("the relocated {} lies outside the resource", field));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  const u32 resource = orv::fuzz::InAllocatorA({data, size});
  HoldingAllocation block;
  if (resource == 0 || !FindHoldingAllocation(resource, &block)) {
    return 0;
  }
  MeshDefinition::RelocateIfPresent(resource, resource);
  if (!block.Holds(resource, sizeof(MeshDefinition))) {
    return 0;
  }
  const MeshDefinition& d = *Translate<MeshDefinition>(resource);
  const s32 count = d.itemCount;
  CheckInside(block, d.items, count > 0 ? 32 * static_cast<u64>(count) : 0, "item array");
  for (const be<u32>& b : d.blocks) {
    CheckInside(block, b, 4, "size block");
  }
  CheckInside(block, d.word224, 1, "+224 record");
  // The batch word names the batch's material, relocated as a mesh part.
  CheckInside(block, d.batch, kMeshPartSize, "mesh batch's material");
  CheckInside(block, d.part, 8, "mesh part");
  return 0;
}
