/*
 * Collects records and lays them out as one big-endian table. Offset words are first written as 0
 * and patched once the position of their target is known. Build changes nothing in the builder, so
 * it can be called again after more records are added.
 */
#include "testing/record_table_builder.h"

#include <bit>

#include "testing/chunk_stream_builder.h"

namespace orv::testing {

RecordTableBuilder::Value RecordTableBuilder::Float(tol::u32 identifier, tol::u32 type, float value) {
  return Value{identifier, type, std::bit_cast<tol::u32>(value), {}, false};
}

RecordTableBuilder::Value RecordTableBuilder::Text(tol::u32 identifier, tol::u32 type, std::string text) {
  // The word stays 0 until Build patches in the text's offset.
  return Value{identifier, type, 0, std::move(text), true};
}

RecordTableBuilder& RecordTableBuilder::Record(tol::u32 name_identifier, std::vector<SubRecord> subs) {
  records_.push_back(Rec{name_identifier, std::move(subs)});
  return *this;
}

std::vector<tol::u8> RecordTableBuilder::Build() const {
  ByteWriter out;
  // Entries of {name, offset} start at 8, so record 1 has its offset word at 20.
  out.U32(0).U32(static_cast<tol::u32>(records_.size()));
  std::vector<tol::u32> record_slots;
  for (const Rec& r : records_) {
    out.U32(r.name);
    record_slots.push_back(out.size());
    out.U32(0);
  }
  struct Pending {
    tol::u32 word;
    std::string text;
  };
  std::vector<Pending> texts;
  for (size_t r = 0; r < records_.size(); ++r) {
    out.PatchU32(record_slots[r], out.size());
    out.U32(static_cast<tol::u32>(records_[r].subs.size()));
    // All offset words of a record are written before its first sub-record, which keeps them side
    // by side.
    std::vector<tol::u32> sub_slots;
    for (size_t s = 0; s < records_[r].subs.size(); ++s) {
      sub_slots.push_back(out.size());
      out.U32(0);
    }
    for (size_t s = 0; s < records_[r].subs.size(); ++s) {
      const SubRecord& sub = records_[r].subs[s];
      out.PatchU32(sub_slots[s], out.size());
      const tol::u32 values_word = out.size();
      out.U32(0).U32(sub.identifier);
      // The value table follows its sub-record directly, so this offset is values_word + 8.
      out.PatchU32(values_word, out.size());
      out.U32(static_cast<tol::u32>(sub.values.size()));
      for (const Value& v : sub.values) {
        out.U32(v.identifier).U32(v.type);
        if (v.isText) {
          // Must be noted before the word is written, while the size is still that word's
          // position.
          texts.push_back({out.size(), v.text});
        }
        out.U32(v.word);
      }
    }
  }
  for (const Pending& t : texts) {
    out.PatchU32(t.word, out.size());
    out.Text(t.text);
  }
  out.AlignTo(4);
  return out.bytes();
}

}  // namespace orv::testing
