/*
 * Serialises fix-up entries behind a count word, which a caller may set apart from the real number
 * of entries.
 */
#include "testing/fixup_table_builder.h"

namespace orv::testing {

FixupTableBuilder& FixupTableBuilder::Add(tol::u32 type, tol::u32 offset, tol::u32 word0) {
  entries_.push_back({type, offset, word0});
  return *this;
}

void FixupTableBuilder::Write(ByteWriter& out, tol::u32 count) const {
  out.U32(count);
  for (const Entry& e : entries_) {
    out.U32(e.word0).U32(e.type).U32(e.offset);
  }
}

std::vector<tol::u8> FixupTableBuilder::Bytes(tol::u32 count) const {
  ByteWriter out;
  Write(out, count);
  return out.bytes();
}

tol::u32 FixupTableBuilder::AppendTo(ByteWriter& out) const {
  // Aligning comes before the offset is taken, so the answer points at the count word: 13 becomes
  // 16.
  out.AlignTo(4);
  const tol::u32 at = out.size();
  Write(out, static_cast<tol::u32>(entries_.size()));
  return at;
}

}  // namespace orv::testing
