#pragma once

// Loaded data for the loaders' tests: a file in a block as the file layer's
// read leaves it (a block of allocator A from the top of its heap, rounded
// up past the file to the layer's read granule, and noted as holding the
// file), and a loaded record in an allocation of its own.

#include <algorithm>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/generated/default/orvendrake_pch.h"

namespace loaded_file_test {

// The file layer's read granule and its blocks' alignment.
inline constexpr u32 kReadGranule = 2048;
inline constexpr u32 kBlockAlignment = 64;

class LoadedFile {
 public:
  // The first `length` bytes of `bytes` as the file; the rest lies in the
  // block's spare bytes past it, as a longer file read into the same block
  // before would have left them.
  LoadedFile(const std::vector<u8>& bytes, u32 length) {
    const u32 stored = std::max(static_cast<u32>(bytes.size()), length);
    const u32 rounded = (stored + kReadGranule - 1) & ~(kReadGranule - 1);
    block_ = AllocatorA().AllocateFromTopAligned(std::max(rounded, kReadGranule), kBlockAlignment, 0);
    if (block_ != 0) {
      std::fill_n(Translate<u8>(block_), std::max(rounded, kReadGranule), u8{0});
      std::copy(bytes.begin(), bytes.end(), Translate<u8>(block_));
      NoteLoadedFile(block_, length);
    }
  }
  explicit LoadedFile(const std::vector<u8>& bytes) : LoadedFile(bytes, static_cast<u32>(bytes.size())) {}
  ~LoadedFile() {
    if (block_ != 0) AllocatorA().Free(block_);
  }
  LoadedFile(const LoadedFile&) = delete;
  LoadedFile& operator=(const LoadedFile&) = delete;

  u32 address() const { return block_; }

 private:
  u32 block_ = 0;
};

// A zeroed block of allocator A of `size` bytes: a record of loaded data,
// which the walks over it find in an allocation.
inline u32 Zeroed(u32 size) {
  const u32 block = AllocateMemory(size);
  if (block != 0) std::fill_n(Translate<u8>(block), size, u8{0});
  return block;
}

}  // namespace loaded_file_test
