#pragma once

// The bounds of a loaded block: the allocation of the global allocators
// that holds an address, and where a file was read into it, the file's
// bytes within it. Routines that work in place on loaded data (byte swaps,
// relocations) keep their reads and writes inside it.

#include <map>
#include <string>

#include "port/generated/default/orvendrake_pch.h"

struct HoldingAllocation {
  u32 start = 0;
  u32 size = 0;

  u64 end() const { return u64{start} + size; }
  // True when the `length` bytes at `address` lie inside the allocation.
  bool Holds(u32 address, u32 length) const { return address >= start && u64{address} + length <= end(); }
};

// The allocation in use, of allocator A or B, whose bytes include `address`,
// or the kernel's physical block that starts there; false when no
// allocation holds it. An allocation that holds a loaded file (see
// NoteLoadedFile) ends with the file: an address in the rounded read's
// spare bytes past it is held by nothing.
bool FindHoldingAllocation(u32 address, HoldingAllocation* out);

// The size of the allocation of allocator A or B that starts at `block`,
// or of the file it holds: the bounds of a loaded file, which the file
// layer reads into a block of its own. False when no allocation starts
// there.
bool LoadedBlockSize(u32 block, u32* size);

// Notes that the heap block of allocator A or B at `block` holds a file of
// `length` bytes there (its reads round the block up past the file): its
// bounds end with the file from now on, until the block is given back. A
// length of 0, or one that reaches the block's end, changes nothing; so
// does a block of the pools, whose blocks the allocators do not number.
void NoteLoadedFile(u32 block, u32 length);

// The records a load's fix-up reaches, each an extent of the loaded block
// with the kind of record it is and the record that reaches it (its owner:
// a render resource, the model file). A fix-up relocates the words of each
// record once, so a record may be reached again only as itself: the same
// extent, kind and owner. Any other overlap means records of the file lie
// over each other, and relocating both would move the shared words twice.
class LoadedRecords {
 public:
  enum class Claim : u8 { kNew, kAgain, kOverlap };

  // The `length` bytes at `address` as a record of `kind` (a text that
  // lives as long as the set, named in log lines). An empty extent claims
  // nothing.
  Claim Add(u32 address, u32 length, const char* kind, u32 owner);
  // After kOverlap: what the overlap met, "kind at offset X" from `start`.
  std::string Describe(u32 start) const;

 private:
  struct Record {
    u64 end;
    const char* kind;
    u32 owner;
  };
  std::map<u32, Record> records_;
  u32 met_start_ = 0;
  const char* met_kind_ = "";
  bool met_ = false;
};
