#pragma once

// Writes playfield level files of versions 2 to 7: the header, an extra
// block (the three slot limits, then the timing words by version) and the
// piece records at the version's length. One switch per kind of damage
// makes a file that claims more than it holds.

#include <array>
#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

struct LevelRecord {
  tol::u32 kind = 0;
  float angle = 0.0f;
  tol::u32 param = 0;
  tol::u8 row = 0;
  tol::u8 column = 0;
  tol::u32 amount = 0;  // kind 10, version 3 and later
  tol::u8 targetRow = 0;
  tol::u8 targetColumn = 0;
  // Kind 11: the second cell's row and column; switches: the two range
  // values; kind 9: six values. Written only where the record has room.
  std::array<tol::u32, 6> extra{};
};

enum class LevelFault {
  kNone,
  kCutHeader,       // the file ends inside its header
  kVersionOne,      // a version below the first one read
  kExtraPastEnd,    // the extra block claims more bytes than follow
  kRecordsPastEnd,  // the record count claims more records than follow
  kCountWraps,      // count x length passes 32 bits
  kShortRecords,    // version 4 and later: records too short for their fields
};

class LevelFileBuilder {
 public:
  // Every record's length from version 4 is this payload + 24.
  static constexpr tol::u32 kDefaultPayload = 28;

  explicit LevelFileBuilder(tol::u16 version) : version_(version) {}

  LevelFileBuilder& BoardSize(tol::u8 size) {
    boardSize_ = size;
    return *this;
  }
  // An extra block with the three limits (12 bytes, more with timings).
  LevelFileBuilder& Limits(tol::u32 first, tol::u32 second, tol::u32 third) {
    limits_ = {first, second, third};
    hasLimits_ = true;
    return *this;
  }
  // The timing words the version reads: the first timing value (version 6)
  // and the time limit (version 7).
  LevelFileBuilder& Timings(tol::u32 timing, tol::u32 time_limit) {
    timings_ = {timing, time_limit};
    return *this;
  }
  // The extra block as these words, whatever the limits and timings say.
  LevelFileBuilder& ExtraWords(const std::vector<tol::u32>& words) {
    extraWords_ = words;
    hasExtraWords_ = true;
    return *this;
  }
  LevelFileBuilder& Payload(tol::u32 payload) {
    payload_ = payload;
    return *this;
  }
  LevelFileBuilder& Add(const LevelRecord& record) {
    records_.push_back(record);
    return *this;
  }
  LevelFileBuilder& Break(LevelFault fault) {
    fault_ = fault;
    return *this;
  }

  tol::u32 RecordLength() const;
  std::vector<tol::u8> Build() const;

 private:
  tol::u16 version_;
  tol::u8 boardSize_ = 10;
  bool hasLimits_ = false;
  std::array<tol::u32, 3> limits_{};
  std::array<tol::u32, 2> timings_{};
  bool hasExtraWords_ = false;
  std::vector<tol::u32> extraWords_;
  tol::u32 payload_ = kDefaultPayload;
  std::vector<LevelRecord> records_;
  LevelFault fault_ = LevelFault::kNone;
};

}  // namespace orv::testing
