#pragma once

// The head of a loaded model file: its render resources, textures, small
// records and fix-up table, used in place once the file's offsets have
// been turned into addresses.

#include <type_traits>

#include "port/game/core/memory/loaded_block.h"
#include "port/generated/default/orvendrake_pch.h"

struct ModelFile {
  be<u32> resourceCount;  // +0x00
  be<u32> resources;      // +0x04: resourceCount RenderResource offsets
  be<u32> textureCount;   // +0x08
  be<u32> textures;       // +0x0C: textureCount 60-byte texture record offsets
  be<u32> recordCount;    // +0x10
  be<u32> records;        // +0x14: recordCount 12-byte records, word +8 relocated
  be<u32> listCount;      // +0x18
  be<u32> list;           // +0x1C: listCount record offsets, each record's word +4 relocated
  be<u32> fixupTable;     // +0x20: ResourceFixups table, 0 for none
  be<u32> record24;       // +0x24: a record whose words +8 and +20 are relocated

  // Relocates the file by the main base (the physical base for texture
  // data), fixes each render resource up and applies the fix-up table.
  // The file comes from disk: its head, every list and every record it
  // addresses must lie in the allocation holding the main base and texture
  // data in the one holding the physical base, and no record may lie over
  // a list or the head, or nothing is written and one line is logged. A
  // file whose render resources or fix-up table moved its later words out
  // of reach stops there. A stored 0 in a list names no record and stays
  // 0. Answers the file, 0 when refused. `held` are records of the load
  // the caller keeps in the file's block (the table naming the file): a
  // file whose words, render resources or fix-up targets lie over one of
  // them is refused the same way.
  static u32 FixupAfterLoad(u32 file, u32 main_base, u32 physical_base, const LoadedRecords* held = nullptr);
  // The same against blocks the caller knows.
  static u32 FixupWithin(u32 file, u32 main_base, u32 physical_base, const HoldingAllocation& main_block,
                         const HoldingAllocation& physical_block, const LoadedRecords* held = nullptr);
  // 0 for no file, else FixupAfterLoad.
  static u32 FixupIfPresent(u32 file, u32 main_base, u32 physical_base);
};
static_assert(sizeof(ModelFile) == 0x28);
static_assert(std::is_trivially_copyable_v<ModelFile>);

inline constexpr u32 kModelFileRecordSize = 12;
inline constexpr u32 kModelFileTextureRecordSize = 60;
