/*
 * Hashes a run of bytes in guest memory with the lookup2 scheme: 12-byte groups are added into
 * three words and mixed, then the tail and the length go through one last mix. The guest entry
 * first makes the key contiguous for the host where it crosses into the high range.
 */
#include "port/game/core/names/name_hash.h"

#include <vector>

// Each line uses the words just updated above it, so their order is part of the result.
void HashLookup2Mix(u32& a, u32& b, u32& c) {
  a = (a - b - c) ^ (c >> 13);
  b = (b - c - a) ^ (a << 8);
  c = (c - a - b) ^ (b >> 13);
  a = (a - b - c) ^ (c >> 12);
  b = (b - c - a) ^ (a << 16);
  c = (c - a - b) ^ (b >> 5);
  a = (a - b - c) ^ (c >> 3);
  b = (b - c - a) ^ (a << 10);
  c = (c - a - b) ^ (b >> 15);
}

u32 HashNameLookup2Bytes(const u8* k, u32 length, u32 initial) {
  u32 a = 0x9E3779B9;
  u32 b = 0x9E3779B9;
  u32 c = initial;
  u32 remaining = length;
  // Built bytewise, so the result depends on neither host byte order nor the key's alignment.
  auto word = [](const u8* p) { return u32{p[0]} | (u32{p[1]} << 8) | (u32{p[2]} << 16) | (u32{p[3]} << 24); };
  while (remaining >= 12) {
    a += word(k);
    b += word(k + 4);
    c += word(k + 8);
    HashLookup2Mix(a, b, c);
    k += 12;
    remaining -= 12;
  }
  // The length takes c's low byte, so tail bytes 8 to 10 start at shift 8. An empty key is still
  // mixed.
  c += length;
  switch (remaining) {
    case 11:
      c += u32{k[10]} << 24;
      [[fallthrough]];
    case 10:
      c += u32{k[9]} << 16;
      [[fallthrough]];
    case 9:
      c += u32{k[8]} << 8;
      [[fallthrough]];
    case 8:
      b += u32{k[7]} << 24;
      [[fallthrough]];
    case 7:
      b += u32{k[6]} << 16;
      [[fallthrough]];
    case 6:
      b += u32{k[5]} << 8;
      [[fallthrough]];
    case 5:
      b += k[4];
      [[fallthrough]];
    case 4:
      a += u32{k[3]} << 24;
      [[fallthrough]];
    case 3:
      a += u32{k[2]} << 16;
      [[fallthrough]];
    case 2:
      a += u32{k[1]} << 8;
      [[fallthrough]];
    case 1:
      a += k[0];
      break;
    default:
      break;
  }
  HashLookup2Mix(a, b, c);
  return c;
}

// guest 0x82422F68
u32 HashNameLookup2(u32 key, u32 length, u32 initial) {
  // The key is read in place; a key crossing into the shifted top range is
  // read through its own translation per byte run.
  if (key < tol::layout::kHighRangeStart && u64{key} + length > tol::layout::kHighRangeStart) {
    // With 4 bytes below the boundary and a length of 10, the reads take 4 and 6 bytes.
    std::vector<u8> copy(length);
    tol::memory::Read(copy.data(), key, tol::layout::kHighRangeStart - key);
    tol::memory::Read(copy.data() + (tol::layout::kHighRangeStart - key), tol::layout::kHighRangeStart,
                      length - (tol::layout::kHighRangeStart - key));
    return HashNameLookup2Bytes(copy.data(), length, initial);
  }
  return HashNameLookup2Bytes(Translate<u8>(key), length, initial);
}
GUEST_FUNCTION(0x82422F68, HashNameLookup2);
