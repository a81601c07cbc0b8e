#include "port/game/render/mesh/mesh_definition.h"

#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/renderer/render_log.h"

namespace {

// The resource's allocation, and the relocation of one offset into it.
struct Relocation {
  u32 definition;
  u32 base;
  HoldingAllocation block;

  // base + offset when `length` bytes there lie inside the block on an
  // `alignment`-byte boundary (the alignment of the record read there),
  // else 0 with a log line naming the field.
  u32 Address(u32 offset, u64 length, u32 alignment, const char* field) const {
    const u64 address = u64{base} + offset;
    if (address >= block.start && address + length <= block.end() && address % alignment == 0) {
      return static_cast<u32>(address);
    }
    TOL_LOG_WARN(RenderLog(),
                 "mesh definition {:08X} of the resource at {:08X}: {} offset {:08X} ({} bytes, {}-byte aligned) lies "
                 "outside its {}-byte block at {:08X} or off its alignment; stored as absent",
                 definition, base, field, offset, length, alignment, block.size, block.start);
    return 0;
  }
  // Relocates the word at `word` in place when it is not 0.
  u32 Field(be<u32>& word, u64 length, u32 alignment, const char* field) const {
    if (word != 0u) {
      word = Address(word, length, alignment, field);
    }
    return word;
  }
};

}  // namespace

// guest 0x824DBE88
u32 MeshDefinition::Relocate(u32 definition, u32 base) {
  Relocation r{definition, base, {}};
  if (!FindHoldingAllocation(base, &r.block) || !r.block.Holds(definition, sizeof(MeshDefinition)) ||
      definition % alignof(MeshDefinition) != 0) {
    TOL_LOG_WARN(RenderLog(),
                 "mesh definition {:08X} lies outside the allocation of its resource at {:08X} or off its word; left "
                 "as it is",
                 definition, base);
    return definition;
  }
  MeshDefinition& d = *Translate<MeshDefinition>(definition);

  // What the relocation writes besides the definition must not lie over
  // it: the definition's words are relocated once, here.
  LoadedRecords records;
  records.Add(definition, sizeof(MeshDefinition), "mesh definition", definition);

  // A definition without a batch relocates its part's word +4 itself. It is
  // the part's flag word to the material draw and nothing reads through it,
  // so it takes the base whatever it becomes.
  const bool has_batch = d.batch != 0u;
  if (const u32 part = r.Field(d.part, kMeshPartDataOffset + 4, 4, "mesh part"); part != 0 && !has_batch) {
    if (records.Add(part, kMeshPartDataOffset + 4, "mesh part", definition) == LoadedRecords::Claim::kOverlap) {
      TOL_LOG_WARN(RenderLog(),
                   "mesh definition {:08X}: its mesh part at {:08X} lies over the definition; stored "
                   "as absent",
                   definition, part);
      d.part = 0;
    } else {
      be<u32>& word = *Translate<be<u32>>(part + kMeshPartDataOffset);
      if (word != 0u) {
        word = word + base;
      }
    }
  }

  for (be<u32>& block : d.blocks) {
    if (const u32 address = r.Field(block, 4, 4, "size block"); address != 0) {
      if (const u32 size = Load<u32>(address); size > kMeshBlockHeaderSize) {
        Store<u32>(address, size - kMeshBlockHeaderSize);
      }
    }
  }

  const s32 count = d.itemCount;
  const u64 items_size = count > 0 ? u64{sizeof(MeshDefinitionItem)} * static_cast<u32>(count) : 0;
  if (const u32 items = r.Field(d.items, items_size, alignof(MeshDefinitionItem), "item array");
      items != 0 && count > 0) {
    const f32 lower = Load<f32>(kMeshItemLowerBound);
    const f32 raised = Load<f32>(kMeshItemRaisedValue);
    for (s32 i = 0; i < count; ++i) {
      MeshDefinitionItem& item = Translate<MeshDefinitionItem>(items)[i];
      if (item.kind == kRaisedValueKind && lower < item.value && item.value < raised) {
        item.value = raised;
      }
    }
  }

  r.Field(d.word224, 1, 1, "+224");
  // The word names the batch's material, which relocates its own tables:
  // one that does not fit the block, or lies over the definition, is
  // stored as absent.
  if (const u32 batch = r.Field(d.batch, kMeshPartSize, 4, "mesh batch"); batch != 0) {
    if (const char* why = MeshPart::RelocateWithin(batch, base, r.block, &records, definition); why != nullptr) {
      TOL_LOG_WARN(RenderLog(),
                   "mesh definition {:08X}: its batch's material at {:08X} is refused ({}); stored as "
                   "absent",
                   definition, batch, why);
      d.batch = 0;
    }
  }
  return definition;
}
GUEST_FUNCTION(0x824DBE88, MeshDefinition::Relocate);

// guest 0x824DC080
u32 MeshDefinition::RelocateIfPresent(u32 definition, u32 base) {
  return definition != 0 ? Relocate(definition, base) : 0;
}
GUEST_FUNCTION(0x824DC080, MeshDefinition::RelocateIfPresent);
