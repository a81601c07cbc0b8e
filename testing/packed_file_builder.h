#pragma once

// Builder of the game's packed files: a 72-byte table {offset, unpacked
// size, packed size} for six blocks, then each present block as a zlib
// stream. Tests damage the result through the returned places.

#include <array>
#include <optional>
#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

struct PackedFile {
  struct Place {
    tol::u32 offset = 0;    // of the packed stream in the file
    tol::u32 unpacked = 0;  // 0: absent
    tol::u32 packed = 0;
  };
  std::vector<tol::u8> bytes;
  std::array<Place, 6> places;

  // Rewrites table entry d from places[d].
  void WriteTable(int d);
};

// Present blocks are compressed at `level` (zlib's 0 to 9).
PackedFile BuildPackedFile(const std::array<std::optional<std::vector<tol::u8>>, 6>& blocks, int level = 6);

}  // namespace orv::testing
