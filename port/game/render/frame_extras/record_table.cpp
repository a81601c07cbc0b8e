#include "port/game/render/frame_extras/record_table.h"

#include <algorithm>
#include <vector>

#include "port/game/core/names/name_hash.h"

namespace {

constexpr u32 kTableHeaderSize = 8;
constexpr u32 kTableEntrySize = 8;
constexpr u32 kSubRecordSize = 8;

// The words relocation rewrites, gathered before any of them is written so
// that a table that fails half-way is left as it was.
struct Rewrites {
  std::vector<u32> words;  // addresses of offset words
};

// Reads the table's links either as stored offsets (bias 0) or as
// relocated addresses (bias = the table's address).
class Checker {
 public:
  Checker(u32 base, u32 bias, const HoldingAllocation& bounds) : base_(base), bias_(bias), bounds_(bounds) {}

  // The address of `length` bytes that the link word `link` leads to, 0
  // when they leave the bounds or are misaligned.
  u32 Follow(u32 link, u64 length) const { return At(u64{link} - bias_, length); }
  // The address of `length` bytes at `offset` from the table, 0 when they
  // leave the bounds or are misaligned.
  u32 At(s64 offset, u64 length) const {
    const s64 address = s64{base_} + offset;
    if (offset % 4 != 0 || address < s64{bounds_.start} || u64(address) + length > bounds_.end()) {
      return 0;
    }
    return static_cast<u32>(address);
  }
  // True when a 0-terminated text starts where `link` leads, inside the
  // bounds.
  bool IsText(u32 link) const {
    const s64 address = s64{base_} + (s64{link} - bias_);
    if (address < s64{bounds_.start}) {
      return false;
    }
    for (u64 a = u64(address); a < bounds_.end(); ++a) {
      if (Load<u8>(static_cast<u32>(a)) == 0) {
        return true;
      }
    }
    return false;
  }

 private:
  u32 base_;
  s64 bias_;
  HoldingAllocation bounds_;
};

void Note(Rewrites* out, u32 word) {
  if (out != nullptr) {
    out->words.push_back(word);
  }
}

// Walks the whole table; with `out` it collects the link words.
bool Walk(u32 base, u32 bias, const HoldingAllocation& bounds, u32 text_type, Rewrites* out) {
  const Checker check(base, bias, bounds);
  if (check.At(0, kTableHeaderSize) == 0) {
    return false;
  }
  const u32 records = Load<u32>(base + 4);
  if (check.At(kTableHeaderSize, u64{records} * kTableEntrySize) == 0) {
    return false;
  }
  for (u32 r = 0; r < records; ++r) {
    const u32 slot = base + kTableHeaderSize + r * kTableEntrySize + 4;
    const u32 record = check.Follow(Load<u32>(slot), 4);
    if (record == 0) {
      return false;
    }
    Note(out, slot);
    const u32 subs = Load<u32>(record);
    if (check.At(s64{record} - base + 4, u64{subs} * 4) == 0) {
      return false;
    }
    for (u32 s = 0; s < subs; ++s) {
      const u32 sub_slot = record + 4 + s * 4;
      const u32 sub = check.Follow(Load<u32>(sub_slot), kSubRecordSize);
      if (sub == 0) {
        return false;
      }
      Note(out, sub_slot);
      const u32 values = check.Follow(Load<u32>(sub), 4);
      if (values == 0) {
        return false;
      }
      Note(out, sub);
      const u32 count = Load<u32>(values);
      if (check.At(s64{values} - base + 4, u64{count} * sizeof(NamedValueEntry)) == 0) {
        return false;
      }
      for (u32 e = 0; e < count; ++e) {
        const u32 entry = values + 4 + e * sizeof(NamedValueEntry);
        if (Load<u32>(entry + 4) == text_type) {
          if (!check.IsText(Load<u32>(entry + 8))) {
            return false;
          }
          Note(out, entry + 8);
        }
      }
    }
  }
  return true;
}

}  // namespace

void RecordTableReader::Init(RecordTableReader* reader) {
  reader->data = 0;
  reader->relocated = 0;
  for (u32 i = 0; i < 4; ++i) {
    reader->typeIds[i] = NameId(kRecordValueTypeNames[i]);
  }
}

bool RecordTable::Relocate(RecordTableReader* reader) {
  HoldingAllocation bounds;
  if (reader->data == 0 || !FindHoldingAllocation(reader->data, &bounds)) {
    return false;
  }
  return RelocateWithin(reader, bounds);
}

bool RecordTable::RelocateWithin(RecordTableReader* reader, const HoldingAllocation& bounds) {
  const u32 base = reader->data;
  if (base == 0 || !bounds.Holds(base, kTableHeaderSize)) {
    return false;
  }
  const u32 state = Load<u32>(base);
  const u32 text_type = reader->typeIds[kRecordTextType];
  if (state == kStateRelocated) {
    // Opened before; data that only claims so is checked all the same.
    if (!Walk(base, base, bounds, text_type, nullptr)) {
      return false;
    }
    reader->relocated = 1;
    return true;
  }
  if (state != kStateOffsets) {
    return false;
  }
  Rewrites rewrites;
  if (!Walk(base, 0, bounds, text_type, &rewrites)) {
    return false;
  }
  // A link word that several entries share is rewritten once: a second
  // rewrite would add the base twice.
  std::sort(rewrites.words.begin(), rewrites.words.end());
  rewrites.words.erase(std::unique(rewrites.words.begin(), rewrites.words.end()), rewrites.words.end());
  std::vector<u32> before;
  before.reserve(rewrites.words.size());
  Store<u32>(base, kStateRelocated);
  for (u32 word : rewrites.words) {
    before.push_back(Load<u32>(word));
    Store<u32>(word, base + before.back());
  }
  // A table whose counts and links overlap can change under its own
  // rewrite; only one that still holds together as addresses is kept.
  if (!Walk(base, base, bounds, text_type, nullptr)) {
    for (size_t i = rewrites.words.size(); i-- > 0;) {
      Store<u32>(rewrites.words[i], before[i]);
    }
    Store<u32>(base, kStateOffsets);
    return false;
  }
  reader->relocated = 1;
  return true;
}

u32 RecordTable::FindRecord(const RecordTableReader* reader, u32 identifier) {
  if (reader->data == 0 || reader->relocated == 0) {
    return 0;
  }
  const u32 base = reader->data;
  const u32 records = Load<u32>(base + 4);
  for (u32 r = 0; r < records; ++r) {
    const u32 entry = base + kTableHeaderSize + r * kTableEntrySize;
    if (Load<u32>(entry) == identifier) {
      return Load<u32>(entry + 4);
    }
  }
  return 0;
}

u32 RecordTable::FindMainRecord(const RecordTableReader* reader) { return FindRecord(reader, NameId(kMainRecordName)); }

u32 RecordTable::FindSubRecord(u32 record, u32 identifier) {
  if (record == 0) {
    return 0;
  }
  const u32 subs = Load<u32>(record);
  for (u32 s = 0; s < subs; ++s) {
    const u32 sub = Load<u32>(record + 4 + s * 4);
    if (Load<u32>(sub + 4) == identifier) {
      return sub;
    }
  }
  return 0;
}

const NamedValueEntry* NamedValueTable::Find(u32 sub_record, u32 identifier) {
  if (sub_record == 0) {
    return nullptr;
  }
  const u32 values = Load<u32>(sub_record);
  const u32 count = Load<u32>(values);
  for (u32 e = 0; e < count; ++e) {
    const auto* entry = Translate<NamedValueEntry>(values + 4 + e * sizeof(NamedValueEntry));
    if (entry->identifier == identifier) {
      return entry;
    }
  }
  return nullptr;
}
