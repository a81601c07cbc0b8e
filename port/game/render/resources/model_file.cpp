#include "port/game/render/resources/model_file.h"

#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/renderer/resource_fixups.h"
#include "port/game/render/resources/render_resource.h"

namespace {

constexpr u32 kTextureDataOffset = 56;
constexpr u32 kTextureHeaderOffset = 4;
constexpr u32 kListedRecordWord = 4;
constexpr u32 kRecord24Extent = 24;

void RelocateWord(u32 at, u32 base) { Store<u32>(at, Load<u32>(at) + base); }
u32 Relocated(u32 at, u32 base) { return Load<u32>(at) + base; }

HoldingAllocation BlockOf(u32 address) {
  HoldingAllocation block;
  if (!FindHoldingAllocation(address, &block)) {
    block = {};
  }
  return block;
}

// Checks every word the fix-up reads or writes before one is written.
class FileCheck {
 public:
  FileCheck(u32 file, u32 main, u32 physical, const HoldingAllocation& main_block,
            const HoldingAllocation& physical_block)
      : file_(file), main_(main), physical_(physical), block_(main_block), physical_block_(physical_block) {}

  bool Passes() {
    if (!Holds(file_, sizeof(ModelFile))) {
      return Refuse("its head is outside its block");
    }
    const ModelFile& f = *Translate<ModelFile>(file_);
    const u32 textures = f.textures + main_;
    if (!HoldsArray(textures, f.textureCount, 4)) {
      return Refuse("its texture list is outside its block");
    }
    for (u32 i = 0; i < f.textureCount; ++i) {
      const u32 record = Relocated(textures + 4 * i, main_);
      if (record == 0) {
        continue;
      }
      if (!Holds(record, kModelFileTextureRecordSize)) {
        return Refuse("a texture record is outside its block");
      }
      const u64 data = u64{Load<u32>(record + kTextureDataOffset)} + physical_;
      if (data > 0xFFFFFFFFu || !physical_block_.Holds(static_cast<u32>(data), 1)) {
        return Refuse("a texture's data is outside the physical block");
      }
    }
    const u32 resources = f.resources + main_;
    if (!HoldsArray(resources, f.resourceCount, 4)) {
      return Refuse("its resource list is outside its block");
    }
    for (u32 i = 0; i < f.resourceCount; ++i) {
      const u32 resource = Relocated(resources + 4 * i, main_);
      if (resource != 0 && !Holds(resource, 4)) {
        return Refuse("a render resource is outside its block");
      }
    }
    if (!HoldsArray(f.records + main_, f.recordCount, kModelFileRecordSize)) {
      return Refuse("its records are outside its block");
    }
    const u32 list = f.list + main_;
    if (!HoldsArray(list, f.listCount, 4)) {
      return Refuse("its record list is outside its block");
    }
    for (u32 i = 0; i < f.listCount; ++i) {
      const u32 record = Relocated(list + 4 * i, main_);
      if (record != 0 && !Holds(record, kListedRecordWord + 4)) {
        return Refuse("a listed record is outside its block");
      }
    }
    if (f.fixupTable != 0u && !Holds(f.fixupTable + main_, 4)) {
      return Refuse("its fix-up table is outside its block");
    }
    if (!Holds(f.record24 + main_, kRecord24Extent)) {
      return Refuse("its last record is outside its block");
    }
    return true;
  }

 private:
  bool Holds(u32 address, u32 length) const { return (address & 3) == 0 && block_.Holds(address, length); }
  bool HoldsArray(u32 address, u32 count, u32 size) const {
    const u64 bytes = u64{count} * size;
    return (address & 3) == 0 && address >= block_.start && u64{address} + bytes <= block_.end();
  }
  bool Refuse(const char* why) const {
    TOL_LOG_WARN(GetCoreLogCategory(), "Model file {:08X} refused: {}", file_, why);
    return false;
  }

  u32 file_;
  u32 main_;
  u32 physical_;
  const HoldingAllocation& block_;
  const HoldingAllocation& physical_block_;
};

}  // namespace

u32 ModelFile::FixupAfterLoad(u32 file, u32 main_base, u32 physical_base) {
  return FixupWithin(file, main_base, physical_base, BlockOf(main_base), BlockOf(physical_base));
}

u32 ModelFile::FixupWithin(u32 file, u32 main_base, u32 physical_base, const HoldingAllocation& main_block,
                           const HoldingAllocation& physical_block) {
  if (!FileCheck(file, main_base, physical_base, main_block, physical_block).Passes()) {
    return 0;
  }
  ModelFile& f = *Translate<ModelFile>(file);
  RelocateWord(file + offsetof(ModelFile, textures), main_base);
  for (u32 i = 0; i < f.textureCount; ++i) {
    const u32 entry = f.textures + 4 * i;
    RelocateWord(entry, main_base);
    if (const u32 record = Load<u32>(entry); record != 0) {
      RelocateWord(record, main_base);
      RelocateWord(record + kTextureDataOffset, physical_base);
      GpuRelocateResourceHeader(record + kTextureHeaderOffset, Load<u32>(record + kTextureDataOffset));
    }
  }
  RelocateWord(file + offsetof(ModelFile, resources), main_base);
  for (u32 i = 0; i < f.resourceCount; ++i) {
    const u32 entry = f.resources + 4 * i;
    RelocateWord(entry, main_base);
    if (const u32 resource = Load<u32>(entry); resource != 0) {
      RenderResource::FixupWithin(resource, main_base, physical_base, main_block, physical_block);
    }
  }
  RelocateWord(file + offsetof(ModelFile, records), main_base);
  for (u32 i = 0; i < f.recordCount; ++i) {
    RelocateWord(f.records + kModelFileRecordSize * i + 8, main_base);
  }
  RelocateWord(file + offsetof(ModelFile, list), main_base);
  for (u32 i = 0; i < f.listCount; ++i) {
    const u32 entry = f.list + 4 * i;
    RelocateWord(entry, main_base);
    if (const u32 record = Load<u32>(entry); record != 0 && Load<u32>(record + kListedRecordWord) != 0) {
      RelocateWord(record + kListedRecordWord, main_base);
    }
  }
  if (f.fixupTable != 0u) {
    RelocateWord(file + offsetof(ModelFile, fixupTable), main_base);
    if (f.fixupTable != 0u) {
      ResourceFixups::ApplyWithin(f.fixupTable, main_base, physical_base, main_block, main_block);
    }
  }
  RelocateWord(file + offsetof(ModelFile, record24), main_base);
  RelocateWord(f.record24 + 8, main_base);
  RelocateWord(f.record24 + 20, main_base);
  return file;
}

// guest 0x82407A48: what the identifier map runs on each registered entry's
// object, the {count, list} head that the instance walks take.
u32 ModelFile::FixupIfPresent(u32 file, u32 main_base, u32 physical_base) {
  return file != 0 ? FixupAfterLoad(file, main_base, physical_base) : 0;
}
GUEST_FUNCTION(0x82407A48, ModelFile::FixupIfPresent);
