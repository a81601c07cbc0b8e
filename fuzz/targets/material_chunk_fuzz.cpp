// A material parameter chunk as a loader leaves it, with an instance's
// override table: the input is a byte giving the table's length in floats,
// the table, then the chunk block, in a block of allocator A of exactly its
// size. The chunk is relocated by its block's address, then read as a
// three- and four-component parameter and as a falloff. Relocation leaves
// every address it keeps inside the block.

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/lighting/falloff_desc.h"
#include "port/game/render/lighting/material_params.h"
#include "port/game/render/resources/material_parameters.h"

namespace {

void SetUp() { InitGlobalAllocators(); }

void CheckInside(const HoldingAllocation& block, u32 address, u32 length, const char* field) {
  if (address != 0 && !block.Holds(address, length)) {
    orv::fuzz::Fail(fmt::format("the relocated {} lies outside the chunk's block", field));
  }
}

u32 Zeroed(u32 size) {
  const u32 at = AllocateAlignedFromBottom(16, size);
  for (u32 b = 0; at != 0 && b < size; b += 4) Store<u32>(at + b, 0);
  return at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::fuzz::InputReader in(data, size);
  const u32 floats = in.U8();
  const auto table_bytes = in.Bytes(4 * size_t{floats});
  const u32 table = floats == 0 ? 0 : orv::fuzz::InAllocatorA(table_bytes);
  const u32 chunk = orv::fuzz::InAllocatorA(in.Rest());
  HoldingAllocation block;
  if (chunk == 0 || !FindHoldingAllocation(chunk, &block)) {
    return 0;
  }
  MaterialParams::RelocateResourceIfPresent(chunk, chunk);
  if (!block.Holds(chunk, sizeof(MaterialParamChunk))) {
    return 0;
  }
  const u32 resource = Load<u32>(chunk + offsetof(MaterialParamChunk, resource));
  CheckInside(block, resource, kBoundResourceRecordSize, "bound resource");
  if (resource != 0) {
    CheckInside(block, Load<u32>(resource + kBoundResourceInnerOffset), 1, "resource offset");
  }

  const u32 instance = Zeroed(80);
  const u32 out = Zeroed(16);
  const u32 constants = Zeroed(sizeof(FalloffConstants));
  const u32 values = Zeroed(sizeof(FalloffValues));
  const u32 box = Zeroed(64);
  const u32 half = Zeroed(16);
  const u32 reference = Zeroed(64);
  if (instance == 0 || out == 0 || constants == 0 || values == 0 || box == 0 || half == 0 || reference == 0) {
    return 0;
  }
  Store<u32>(instance + kMaterialInstanceTableOffset, table);
  MaterialParams::GetVector3(out, chunk, instance);
  MaterialParams::GetVector4(out, chunk, instance);
  Store<u32>(constants + offsetof(FalloffConstants, instance), instance);
  FalloffDesc::PrepareConstants(chunk, constants);
  Store<u32>(values + offsetof(FalloffValues, reference), reference);
  FalloffDesc::EvaluateScalar(out, chunk, box, half, values);
  return 0;
}
