/*
 * Fills a zeroed 120-byte buffer at fixed offsets and returns it whole or cut short.
 */
#include "testing/framework_record_builder.h"

#include "kit/core/big_endian_bytes.h"
#include "kit/core/byte_order.h"

namespace orv::testing {

namespace {

void Put32(std::vector<tol::u8>& b, tol::u32 at, tol::u32 v, bool swapped) {
  tol::StoreBigEndian32(&b[at], swapped ? tol::ByteSwap(v) : v);
}

void Put16(std::vector<tol::u8>& b, tol::u32 at, tol::u16 v, bool swapped) {
  const tol::u16 w = swapped ? tol::ByteSwap(v) : v;
  b[at] = static_cast<tol::u8>(w >> 8);
  b[at + 1] = static_cast<tol::u8>(w);
}

}  // namespace

std::vector<tol::u8> StoredFrameworkRecord(const StoredRecordFields& f) {
  std::vector<tol::u8> b(120, 0);
  const bool s = f.otherByteOrder;
  // The type code is stored big-endian in both forms; the words after it follow the chosen order.
  Put32(b, 0, f.typeCode, false);
  Put32(b, 4, f.typeNameId, s);
  Put32(b, 8, f.identifier, s);
  for (tol::u32 at = 12; at < 36; at += 4) Put32(b, at, 0x3F800000, s);
  Put32(b, 36, f.slotEntry, s);
  Put32(b, 40, 7, s);
  Put32(b, 44, 0xFFFFFFFF, s);
  Put32(b, 48, f.dataRecord, s);
  Put32(b, 52, f.registered, s);
  // Each word carries its own offset in its low byte, 0x3F000038 at 56 and 0x3F00003C at 60, so a
  // copy from the wrong place shows.
  for (tol::u32 at = 56; at < 80; at += 4) Put32(b, at, 0x3F000000 + at, s);
  Put16(b, 80, 120, s);
  Put16(b, 82, 300, s);
  Put32(b, 84, 0x40000000, s);
  Put32(b, 88, 0x40400000, s);
  b[93] = 1;
  Put32(b, 96, 0x3F800000, s);
  Put16(b, 100, 600, s);
  Put16(b, 108, 2, s);
  Put32(b, 112, f.source, s);
  // Cutting comes last because the stores above index b unchecked; a size over 120 leaves all 120
  // bytes.
  b.resize(f.size < b.size() ? f.size : b.size());
  return b;
}

}  // namespace orv::testing
