/*
 * Builds a file of up to six zlib-compressed blocks behind a 72-byte table of 12-byte entries, one
 * per block. BuildPackedFile appends a block, notes its place, then has WriteTable copy that place
 * into the table as big-endian words.
 */
#include "testing/packed_file_builder.h"

#include <fmt/format.h>
#include <zlib.h>

#include <cstdlib>

namespace orv::testing {

using tol::u32;

void PackedFile::WriteTable(int d) {
  const u32 at = static_cast<u32>(d) * 12;
  const u32 words[3] = {places[d].offset, places[d].unpacked, places[d].packed};
  for (int w = 0; w < 3; ++w) {
    for (int i = 0; i < 4; ++i) {
      bytes.at(at + w * 4 + i) = static_cast<tol::u8>(words[w] >> (24 - 8 * i));
    }
  }
}

PackedFile BuildPackedFile(const std::array<std::optional<std::vector<tol::u8>>, 6>& blocks, int level) {
  PackedFile file;
  file.bytes.assign(72, 0);
  for (int d = 0; d < 6; ++d) {
    // An absent or empty block adds no bytes and its table entry stays zero.
    if (!blocks[d].has_value() || blocks[d]->empty()) {
      continue;
    }
    const std::vector<tol::u8>& data = *blocks[d];
    uLongf packed = compressBound(static_cast<uLong>(data.size()));
    std::vector<tol::u8> out(packed);
    // `packed` goes in as the buffer's capacity and comes out as the compressed length.
    if (compress2(out.data(), &packed, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) {
      fmt::print(stderr, "BuildPackedFile: compress2 failed for block {}\n", d);
      std::abort();
    }
    out.resize(packed);
    file.places[d] = {static_cast<u32>(file.bytes.size()), static_cast<u32>(data.size()), static_cast<u32>(packed)};
    file.bytes.insert(file.bytes.end(), out.begin(), out.end());
    // Keeps the next block on a 4-byte boundary; the padding is not counted in the packed size
    // already noted.
    while (file.bytes.size() % 4 != 0) {
      file.bytes.push_back(0);
    }
    file.WriteTable(d);
  }
  return file;
}

}  // namespace orv::testing
