#pragma once

// A sound group as a data file stores it for a load in place: the 204-byte
// record, the sentinel and two chain nodes, then the two member records,
// one after another; the chain's words are offsets from the block's start
// and the members are identifiers. Each field can be set to a bad value to
// make a damaged block.

#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

struct StoredGroup {
  tol::s32 count = 2;
  tol::u32 head = 204;
  tol::u32 nodes[2] = {212, 220};
  tol::u32 entries[2] = {228, 272};
  tol::u32 lastNext = 0;
  tol::u32 members[2] = {0x41, 0x42};
  tol::u32 size = 316;  // the block's bytes
};

inline std::vector<tol::u8> StoredGroupBytes(const StoredGroup& s) {
  std::vector<tol::u8> b(s.size, 0);
  auto word = [&b](tol::u32 at, tol::u32 value) {
    if (at <= b.size() && b.size() - at >= 4) {
      for (tol::u32 i = 0; i < 4; ++i) {
        b[at + i] = static_cast<tol::u8>(value >> (24 - 8 * i));
      }
    }
  };
  word(188, static_cast<tol::u32>(s.count));
  word(192, s.head);
  word(196, s.head);
  word(200, s.head);
  word(s.head + 4, s.nodes[0]);
  word(s.nodes[0], s.entries[0]);
  word(s.nodes[0] + 4, s.nodes[1]);
  word(s.nodes[1], s.entries[1]);
  word(s.nodes[1] + 4, s.lastNext);
  word(s.entries[0] + 40, s.members[0]);
  word(s.entries[1] + 40, s.members[1]);
  return b;
}

}  // namespace orv::testing
