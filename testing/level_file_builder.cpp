/*
 * Builds a level file in memory as a 16-byte header, an optional block of extra words, then
 * fixed-length records, all big-endian. The version decides the record length, and a field that
 * does not fit that length is left out. A chosen fault bends one aspect of the result, mostly the
 * header's claims, while the rest is built as usual.
 */
#include "testing/level_file_builder.h"

#include <bit>
#include <cstdint>

namespace orv::testing {

namespace {

using tol::u16;
using tol::u32;
using tol::u8;

void Put32(std::vector<u8>& out, size_t at, u32 value) {
  // A word that would cross the end is dropped whole, not written in part.
  if (at + 4 > out.size()) {
    return;
  }
  for (u32 i = 0; i < 4; ++i) {
    out[at + i] = static_cast<u8>(value >> (24 - 8 * i));
  }
}

void Put8(std::vector<u8>& out, size_t at, u8 value) {
  if (at < out.size()) {
    out[at] = value;
  }
}

void Append32(std::vector<u8>& out, u32 value) {
  out.resize(out.size() + 4);
  Put32(out, out.size() - 4, value);
}

}  // namespace

u32 LevelFileBuilder::RecordLength() const {
  if (version_ <= 2) {
    return 16;
  }
  if (version_ == 3) {
    return 48;
  }
  // The short payload gives records of 26 + 24 = 50 bytes. Versions up to 3 have returned by now,
  // so their length ignores the payload.
  const u32 payload = fault_ == LevelFault::kShortRecords ? 26u : payload_;
  return payload + 24;
}

std::vector<u8> LevelFileBuilder::Build() const {
  // Only the header claims version 1; the extra block and record length still follow version_.
  const u16 version = fault_ == LevelFault::kVersionOne ? u16{1} : version_;
  std::vector<u8> extra;
  // Explicit words replace the limits and timings entirely, even when the list is empty.
  if (hasExtraWords_) {
    for (const u32 w : extraWords_) {
      Append32(extra, w);
    }
  } else if (hasLimits_) {
    for (const u32 w : limits_) {
      Append32(extra, w);
    }
    if (version_ >= 6) {
      Append32(extra, timings_[0]);
    }
    if (version_ >= 7) {
      Append32(extra, timings_[1]);
    }
  }

  const u32 length = RecordLength();
  std::vector<u8> out(16);
  out[0] = static_cast<u8>(version >> 8);
  out[1] = static_cast<u8>(version);
  out[2] = boardSize_;
  // The faults below change only the claimed sizes; the blocks that follow are written at their
  // real ones.
  u32 count = static_cast<u32>(records_.size());
  u32 extra_length = static_cast<u32>(extra.size());
  if (fault_ == LevelFault::kRecordsPastEnd) {
    count += 1000;
  } else if (fault_ == LevelFault::kCountWraps) {
    // A positive count whose product with the length is a multiple of 2^32,
    // which a 32-bit product reads as 0 (the record lengths are even).
    count = static_cast<u32>((std::uint64_t{1} << 32) / (length & (0u - length)));
  } else if (fault_ == LevelFault::kExtraPastEnd) {
    extra_length = 0xFFFFFFF0u;
  }
  // With 48-byte records, kCountWraps takes the lowest set bit, 16, and gives a count of
  // 0x10000000. The product is 0x300000000, whose low 32 bits are 0.
  Put32(out, 4, count);
  Put32(out, 8, extra_length);
  Put32(out, 12, fault_ == LevelFault::kShortRecords ? 26u : payload_);
  for (const u8 b : extra) {
    out.push_back(b);
  }

  for (const LevelRecord& r : records_) {
    const size_t at = out.size();
    // New bytes are zero, so gaps between fields and fields skipped for length read as 0.
    out.resize(at + length);
    Put32(out, at, r.kind);
    Put32(out, at + 4, std::bit_cast<u32>(r.angle));
    Put32(out, at + 8, r.param);
    Put8(out, at + 12, r.row);
    Put8(out, at + 13, r.column);
    if (length >= 20) {
      Put32(out, at + 16, r.amount);
    }
    if (length >= 23) {
      Put8(out, at + 21, r.targetRow);
      Put8(out, at + 22, r.targetColumn);
    }
    for (u32 k = 0; k < 6; ++k) {
      // All six words need 51 bytes. A 48-byte record takes five, as the fifth ends at 47 and the
      // sixth would end at 51.
      if (27 + 4 * (k + 1) <= length) {
        Put32(out, at + 27 + 4 * k, r.extra[k]);
      }
    }
  }
  if (fault_ == LevelFault::kCutHeader) {
    // Ends the file inside the header, two bytes into the extra length at offset 8.
    out.resize(10);
  }
  return out;
}

}  // namespace orv::testing
