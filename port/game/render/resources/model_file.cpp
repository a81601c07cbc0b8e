#include "port/game/render/resources/model_file.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/renderer/resource_fixups.h"
#include "port/game/render/resources/render_resource.h"

namespace {

constexpr u32 kTextureDataOffset = 56;
constexpr u32 kTextureHeaderOffset = 4;
constexpr u32 kListedRecordWord = 4;
constexpr u32 kRecord24Extent = 24;

void RelocateWord(u32 at, u32 base) { Store<u32>(at, Load<u32>(at) + base); }
// A list entry's address once relocated; 0 for a stored 0, which names no
// record. Followed as the game does (tested only after the base is
// added), a stored 0 would lead to the file's own head and rewrite it as
// a texture record, render resource or listed record; such entries stay 0
// and are skipped.
u32 Entry(u32 at, u32 base) {
  const u32 stored = Load<u32>(at);
  return stored != 0 ? stored + base : 0;
}

// Relocates a list entry unless it is a stored 0, and answers it.
u32 RelocateEntry(u32 at, u32 base) {
  if (Load<u32>(at) != 0) {
    RelocateWord(at, base);
  }
  return Load<u32>(at);
}

HoldingAllocation BlockOf(u32 address) {
  HoldingAllocation block;
  if (!FindHoldingAllocation(address, &block)) {
    block = {};
  }
  return block;
}

// Checks every word the fix-up reads or writes before one is written. The
// words it writes, and those whose values it takes as addresses or counts,
// must not overlap: a record laid over a list would be relocated twice and
// lead out of the block. Render resources and the fix-up table check
// themselves when their turn comes, and may write anywhere in the block, so
// what follows them is checked again after them. None of it may lie over a
// record the caller holds, nor may a fix-up target.
class FileCheck {
 public:
  FileCheck(u32 file, u32 main, u32 physical, const HoldingAllocation& main_block,
            const HoldingAllocation& physical_block, const LoadedRecords* held)
      : file_(file),
        main_(main),
        physical_(physical),
        block_(main_block),
        physical_block_(physical_block),
        held_(held) {}

  bool Passes() {
    if (!Holds(file_, sizeof(ModelFile))) {
      return Refuse("its head is outside its block", file_);
    }
    Use(file_, sizeof(ModelFile));
    const ModelFile& f = *Translate<ModelFile>(file_);
    const u32 textures = f.textures + main_;
    if (!HoldsArray(textures, f.textureCount, 4)) {
      return Refuse("its texture list is outside its block", textures);
    }
    for (u32 i = 0; i < f.textureCount; ++i) {
      Use(textures + 4 * i, 4);
      const u32 record = Entry(textures + 4 * i, main_);
      if (record == 0) {
        continue;
      }
      if (!Holds(record, kModelFileTextureRecordSize)) {
        return Refuse("a texture record is outside its block", record);
      }
      Use(record, kModelFileTextureRecordSize);
      const u64 data = u64{Load<u32>(record + kTextureDataOffset)} + physical_;
      if (data > 0xFFFFFFFFu || !physical_block_.Holds(static_cast<u32>(data), 1)) {
        return Refuse("a texture's data is outside the physical block", record + kTextureDataOffset);
      }
    }
    const u32 resources = f.resources + main_;
    if (!HoldsArray(resources, f.resourceCount, 4)) {
      return Refuse("its resource list is outside its block", resources);
    }
    Use(resources, 4 * u64{f.resourceCount});
    for (u32 i = 0; i < f.resourceCount; ++i) {
      const u32 resource = Entry(resources + 4 * i, main_);
      if (resource != 0 && !Holds(resource, 4)) {
        return Refuse("a render resource is outside its block", resource);
      }
    }
    return Rest(false);
  }

  // The records, the record list, the fix-up table and the last record, as
  // the block holds them now; `again` when the render resources have run.
  bool Rest(bool again) {
    if (again) {
      Use(file_, sizeof(ModelFile));
    }
    const ModelFile& f = *Translate<ModelFile>(file_);
    const u32 records = f.records + main_;
    if (!HoldsArray(records, f.recordCount, kModelFileRecordSize)) {
      return Refuse("its records are outside its block", records);
    }
    for (u32 i = 0; i < f.recordCount; ++i) {
      Use(records + kModelFileRecordSize * i + 8, 4);
    }
    const u32 list = f.list + main_;
    if (!HoldsArray(list, f.listCount, 4)) {
      return Refuse("its record list is outside its block", list);
    }
    Use(list, 4 * u64{f.listCount});
    for (u32 i = 0; i < f.listCount; ++i) {
      const u32 record = Entry(list + 4 * i, main_);
      if (record != 0) {
        if (!Holds(record, kListedRecordWord + 4)) {
          return Refuse("a listed record is outside its block", record);
        }
        Use(record + kListedRecordWord, 4);
      }
    }
    if (f.fixupTable != 0u) {
      const u32 table = f.fixupTable + main_;
      if (const std::string why = ResourceFixups::StoredFault(table, main_, block_, block_); !why.empty()) {
        return Refuse(fmt::format("its fix-up table: {}", why), table);
      }
      Use(table, ResourceFixups::StoredSize(table));
      if (!TargetsClearOfHeld(table)) {
        return false;
      }
    }
    if (!LastRecord()) {
      return false;
    }
    return Apart();
  }

  // The last record as the block holds it once the fix-up table has run.
  bool LastRecordAgain() {
    Use(file_, sizeof(ModelFile));
    return LastRecord() && Apart();
  }

  // The words and records of the file the last passing check noted, as
  // records of the load that nothing else may lie over.
  void Claim(LoadedRecords* records) const {
    for (const auto& [start, end] : records_) {
      records->Add(static_cast<u32>(start), static_cast<u32>(end - start), "model file word", file_);
    }
  }

 private:
  bool LastRecord() {
    const u32 record = Translate<ModelFile>(file_)->record24 + main_;
    if (!Holds(record, kRecord24Extent)) {
      return Refuse("its last record is outside its block", record);
    }
    Use(record + 8, 4);
    Use(record + 20, 4);
    return true;
  }

  // Whether the ranges noted since the last call lie apart; starts over,
  // keeping them as the file's records.
  bool Apart() {
    std::sort(used_.begin(), used_.end());
    size_t over = 0;  // the first range that starts inside the one before
    for (size_t i = 1; i < used_.size() && over == 0; ++i) {
      over = used_[i - 1].second > used_[i].first ? i : 0;
    }
    const u32 at = over != 0 ? static_cast<u32>(used_[over].first) : 0;
    records_ = std::move(used_);
    used_.clear();
    if (over != 0) {
      return Refuse("its records overlap its lists or each other", at);
    }
    return ClearOfHeld();
  }

  // Whether the file's words lie over none of the caller's records.
  bool ClearOfHeld() const {
    if (held_ == nullptr) {
      return true;
    }
    LoadedRecords probe = *held_;
    for (const auto& [start, end] : records_) {
      if (probe.Add(static_cast<u32>(start), static_cast<u32>(end - start), "model file word", file_) ==
          LoadedRecords::Claim::kOverlap) {
        return Refuse(fmt::format("its words lie over {}", probe.Describe(block_.start)), static_cast<u32>(start));
      }
    }
    return true;
  }

  // Whether no entry of the checked fix-up table targets a word of the
  // caller's records: a routine writes its target.
  bool TargetsClearOfHeld(u32 table) const {
    if (held_ == nullptr) {
      return true;
    }
    LoadedRecords probe = *held_;
    for (u32 i = 0, n = Load<u32>(table); i < n; ++i) {
      const u32 entry = table + ResourceFixups::kCountSize + u32{sizeof(ResourceFixupEntry)} * i;
      const u32 target = Load<u32>(entry + offsetof(ResourceFixupEntry, target)) + main_;
      if (probe.Add(target, 4, "fix-up target", file_) == LoadedRecords::Claim::kOverlap) {
        return Refuse(fmt::format("fix-up entry {} targets {}", i, probe.Describe(block_.start)), target);
      }
    }
    return true;
  }

  bool Holds(u32 address, u32 length) const { return (address & 3) == 0 && block_.Holds(address, length); }
  bool HoldsArray(u32 address, u32 count, u32 size) const {
    const u64 bytes = u64{count} * size;
    return (address & 3) == 0 && address >= block_.start && u64{address} + bytes <= block_.end();
  }
  void Use(u32 address, u64 length) {
    if (length != 0) {
      used_.emplace_back(address, u64{address} + length);
    }
  }
  // One line naming the file and the offset in its block of what refused it.
  bool Refuse(std::string_view why, u32 at) const {
    TOL_LOG_WARN(GetCoreLogCategory(), "Model file {:08X} refused: {} (offset {:08X})", file_, why, at - block_.start);
    return false;
  }

  u32 file_;
  u32 main_;
  u32 physical_;
  const HoldingAllocation& block_;
  const HoldingAllocation& physical_block_;
  const LoadedRecords* held_;
  std::vector<std::pair<u64, u64>> used_;  // [start, end) of each word or record
  std::vector<std::pair<u64, u64>> records_;
};

}  // namespace

u32 ModelFile::FixupAfterLoad(u32 file, u32 main_base, u32 physical_base, const LoadedRecords* held) {
  return FixupWithin(file, main_base, physical_base, BlockOf(main_base), BlockOf(physical_base), held);
}

u32 ModelFile::FixupWithin(u32 file, u32 main_base, u32 physical_base, const HoldingAllocation& main_block,
                           const HoldingAllocation& physical_block, const LoadedRecords* held) {
  FileCheck check(file, main_base, physical_base, main_block, physical_block, held);
  if (!check.Passes()) {
    return 0;
  }
  // The head as checked: every count and list below is read from it once,
  // before a word is written, so that nothing the fix-up writes changes
  // how far it goes.
  const ModelFile head = *Translate<ModelFile>(file);
  const u32 textures = head.textures + main_base;
  const u32 resources = head.resources + main_base;

  // Every render resource is checked before any of them is fixed up, over
  // no word of the file's, no record of the caller's and no record of
  // another resource: one refused refuses the file, with nothing written.
  LoadedRecords records = held != nullptr ? *held : LoadedRecords();
  check.Claim(&records);
  std::vector<u32> listed;
  for (u32 i = 0; i < head.resourceCount; ++i) {
    const u32 resource = Entry(resources + 4 * i, main_base);
    if (resource == 0 || std::find(listed.begin(), listed.end(), resource) != listed.end()) {
      continue;  // a resource listed twice is fixed up once
    }
    listed.push_back(resource);
    if (const std::string why =
            RenderResource::CheckWithin(resource, main_base, physical_base, main_block, physical_block, &records);
        !why.empty()) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Model file {:08X} refused: render resource {} at offset {:08X}: {}", file, i,
                   resource - main_block.start, why);
      return 0;
    }
  }

  Store<u32>(file + offsetof(ModelFile, textures), textures);
  for (u32 i = 0; i < head.textureCount; ++i) {
    if (const u32 record = RelocateEntry(textures + 4 * i, main_base); record != 0) {
      RelocateWord(record, main_base);
      RelocateWord(record + kTextureDataOffset, physical_base);
      GpuRelocateResourceHeader(record + kTextureHeaderOffset, Load<u32>(record + kTextureDataOffset));
    }
  }
  Store<u32>(file + offsetof(ModelFile, resources), resources);
  for (u32 i = 0; i < head.resourceCount; ++i) {
    RelocateEntry(resources + 4 * i, main_base);
  }
  for (const u32 resource : listed) {
    if (RenderResource::FixupWithin(resource, main_base, physical_base, main_block, physical_block) == 0) {
      // Checked above: this is not met, but a file is never half accepted.
      TOL_LOG_WARN(GetCoreLogCategory(), "Model file {:08X} refused: render resource at offset {:08X}", file,
                   resource - main_block.start);
      return 0;
    }
  }
  // Nothing above writes the file's later words; the check says so again.
  if (!check.Rest(true)) {
    return 0;
  }
  const u32 records_at = head.records + main_base;
  Store<u32>(file + offsetof(ModelFile, records), records_at);
  for (u32 i = 0; i < head.recordCount; ++i) {
    RelocateWord(records_at + kModelFileRecordSize * i + 8, main_base);
  }
  const u32 list = head.list + main_base;
  Store<u32>(file + offsetof(ModelFile, list), list);
  for (u32 i = 0; i < head.listCount; ++i) {
    if (const u32 record = RelocateEntry(list + 4 * i, main_base);
        record != 0 && Load<u32>(record + kListedRecordWord) != 0) {
      RelocateWord(record + kListedRecordWord, main_base);
    }
  }
  if (head.fixupTable != 0u) {
    const u32 table = head.fixupTable + main_base;
    Store<u32>(file + offsetof(ModelFile, fixupTable), table);
    ResourceFixups::ApplyWithin(table, main_base, physical_base, main_block, main_block);
  }
  if (!check.LastRecordAgain()) {
    return 0;  // the fix-up table moved the last record out of reach
  }
  RelocateWord(file + offsetof(ModelFile, record24), main_base);
  const ModelFile& f = *Translate<ModelFile>(file);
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
