#pragma once

// Builds the fix-up table of a loaded resource as its file holds it: the
// entry count n, then n 12-byte entries {word 0, type identifier, target
// offset from the resource's base}, big-endian. Resource builders embed it
// where the resource's header points.

#include <vector>

#include "kit/core/types.h"
#include "testing/chunk_stream_builder.h"

namespace orv::testing {

class FixupTableBuilder {
 public:
  static constexpr tol::u32 kEntrySize = 12;
  static constexpr tol::u32 kEntriesOffset = 4;
  static constexpr tol::u32 kTargetOffset = 8;  // within an entry

  struct Entry {
    tol::u32 type = 0;
    tol::u32 offset = 0;
    tol::u32 word0 = 0;  // not read by the walk
  };

  FixupTableBuilder& Add(tol::u32 type, tol::u32 offset, tol::u32 word0 = 0);
  const std::vector<Entry>& entries() const { return entries_; }

  // Size of the table's bytes.
  tol::u32 size() const { return kEntriesOffset + kEntrySize * static_cast<tol::u32>(entries_.size()); }
  // The table, with the entries' count.
  std::vector<tol::u8> Bytes() const { return Bytes(static_cast<tol::u32>(entries_.size())); }
  // The same entries under a count word of one's own, for damaged tables.
  std::vector<tol::u8> Bytes(tol::u32 count) const;
  // Appends the table to `out` at a 4-byte boundary; answers its offset.
  tol::u32 AppendTo(ByteWriter& out) const;
  // Offset of entry `index`'s target word within the table.
  static constexpr tol::u32 TargetWord(tol::u32 index) { return kEntriesOffset + kEntrySize * index + kTargetOffset; }

 private:
  void Write(ByteWriter& out, tol::u32 count) const;

  std::vector<Entry> entries_;
};

}  // namespace orv::testing
