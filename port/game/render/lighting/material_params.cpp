#include "port/game/render/lighting/material_params.h"

#include <bit>

namespace {

constexpr u32 kValuesOffset = offsetof(MaterialParamChunk, values);

// Value k of the chunk as a float: its own word, or the instance's table
// entry it indexes. An index past the table's allocation uses the chunk's
// own word, as when there is no table.
f32 Value(u32 chunk, u32 k, u32 mask, u32 table, const HoldingAllocation& table_block) {
  const u32 word = Load<u32>(chunk + kValuesOffset + 4 * k);
  if ((mask & (1u << k)) != 0 && table != 0) {
    const u64 entry = u64{table} + 4 * u64{word};
    if (entry + 4 <= table_block.end() && (entry & 3) == 0) {
      return Load<f32>(static_cast<u32>(entry));
    }
    TOL_LOG_WARN(GetCoreLogCategory(), "Material chunk {:08X}: override {} past the instance's table {:08X}", chunk,
                 word, table);
  }
  return std::bit_cast<f32>(word);
}

struct Override {
  u32 mask = 0;
  u32 table = 0;
  HoldingAllocation block;
};

Override OverrideOf(u32 chunk, u32 instance) {
  Override o;
  o.mask = Load<u32>(chunk + offsetof(MaterialParamChunk, overrideMask));
  o.table = Load<u32>(instance + kMaterialInstanceTableOffset);
  if (o.table != 0 && o.mask != 0 && !FindHoldingAllocation(o.table, &o.block)) {
    o.block = {o.table, 0};  // nothing is known of it: no entry is taken
  }
  return o;
}

}  // namespace

void MaterialParams::GetVector3(u32 out, u32 chunk, u32 instance) {
  if (Load<u32>(chunk + offsetof(MaterialParamChunk, resource)) != 0) {
    for (u32 i = 0; i < 4; ++i) Store<f32>(out + 4 * i, 1.0f);
    return;
  }
  const Override o = OverrideOf(chunk, instance);
  f32 v[4];
  for (u32 k = 3; k >= 1; --k) {
    v[k] = Value(chunk, k, o.mask, o.table, o.block);
  }
  v[0] = Load<f32>(kMaterialVector3W);
  Store<f32>(out, v[1]);
  Store<f32>(out + 4, v[2]);
  Store<f32>(out + 8, v[3]);
  Store<f32>(out + 12, v[0]);
}
GUEST_FUNCTION(0x824D4F90, MaterialParams::GetVector3);

void MaterialParams::RelocateResourceWithin(u32 chunk, u32 load, const HoldingAllocation& block) {
  const u32 field = chunk + offsetof(MaterialParamChunk, resource);
  if (!block.Holds(field, 4) || (chunk & 3) != 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Material chunk {:08X} outside its block", chunk);
    return;
  }
  const u32 stored = Load<u32>(field);
  if (stored == 0) {
    return;
  }
  const u32 record = stored + load;
  if (record == 0) {
    Store<u32>(field, 0);
    return;
  }
  if (!block.Holds(record, kBoundResourceRecordSize) || (record & 3) != 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Material chunk {:08X}: bound resource at {:08X} outside its block", chunk,
                 record);
    Store<u32>(field, 0);
    return;
  }
  Store<u32>(field, record);
  const u32 inner_field = record + kBoundResourceInnerOffset;
  const u32 inner = Load<u32>(inner_field);
  if (inner == 0) {
    return;
  }
  const u32 relocated = inner + load;
  if (!block.Holds(relocated, 1)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Material chunk {:08X}: resource offset {:08X} outside its block", chunk, inner);
    Store<u32>(inner_field, 0);
    return;
  }
  Store<u32>(inner_field, relocated);
}

// guest 0x824D4F50, reached through the loader's table of routines
void MaterialParams::RelocateResource(u32 chunk, u32 load) {
  HoldingAllocation block;
  if (!FindHoldingAllocation(chunk, &block)) {
    block = {chunk, 0};  // no bounds known: every address is refused
  }
  RelocateResourceWithin(chunk, load, block);
}
GUEST_FUNCTION(0x824D4F50, MaterialParams::RelocateResource);

// guest 0x824D5050, reached through the loader's table of routines
void MaterialParams::RelocateResourceIfPresent(u32 chunk, u32 load) {
  if (chunk != 0) {
    RelocateResource(chunk, load);
  }
}
GUEST_FUNCTION(0x824D5050, MaterialParams::RelocateResourceIfPresent);
