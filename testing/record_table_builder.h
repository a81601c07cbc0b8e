#pragma once

// Builds a named-record table as its data file holds it (the layout the
// port's table reader documents): a state word 0 and the record entries,
// then each record's sub-record offsets, the sub-records and their value
// tables, big-endian. Values are floats, words or texts.

#include <string>
#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

class RecordTableBuilder {
 public:
  struct Value {
    tol::u32 identifier = 0;
    tol::u32 type = 0;
    tol::u32 word = 0;
    std::string text;  // written after the tables when `isText` is set
    bool isText = false;
  };
  struct SubRecord {
    tol::u32 identifier = 0;
    std::vector<Value> values;
  };

  static Value Float(tol::u32 identifier, tol::u32 type, float value);
  static Value Text(tol::u32 identifier, tol::u32 type, std::string text);

  RecordTableBuilder& Record(tol::u32 name_identifier, std::vector<SubRecord> subs);
  std::vector<tol::u8> Build() const;

  // Offsets in the built table: the record count word, and the offset word
  // of record `index`.
  static constexpr tol::u32 kRecordCountWord = 4;
  static constexpr tol::u32 RecordOffsetWord(tol::u32 index) { return 8 + 8 * index + 4; }

 private:
  struct Rec {
    tol::u32 name = 0;
    std::vector<SubRecord> subs;
  };
  std::vector<Rec> records_;
};

}  // namespace orv::testing
