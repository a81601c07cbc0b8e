#pragma once

// A packed file of six zlib blocks held while it is unpacked block by block,
// a bounded slice per step, and then published into its own UI data set:
// blocks 2 and 5 become named records of the set's texture index, blocks 0
// and 3 are chunk streams whose companions are blocks 1 and 4.

#include <string>
#include <type_traits>

#include "port/game/world/ui/ui_data_set.h"
#include "port/generated/default/orvendrake_pch.h"

// zlib's stream record as the 32-bit game lays it out. The inflation itself
// runs on a host stream kept for the resource; this record mirrors its
// positions and counts.
struct GuestZStream {
  be<u32> nextIn;    // +0
  be<u32> availIn;   // +4
  be<u32> totalIn;   // +8
  be<u32> nextOut;   // +12
  be<u32> availOut;  // +16
  be<u32> totalOut;  // +20
  be<u32> msg;       // +24
  be<u32> state;     // +28
  be<u32> zalloc;    // +32
  be<u32> zfree;     // +36
  be<u32> opaque;    // +40
  be<s32> dataType;  // +44
  be<u32> adler;     // +48
  be<u32> reserved;  // +52
};
static_assert(sizeof(GuestZStream) == 56);

// The packed file's table entry of one block.
struct PackedBlockEntry {
  be<u32> offset;    // of the compressed stream from the file's start
  be<u32> unpacked;  // 0: the block is absent
  be<u32> packed;
};
static_assert(sizeof(PackedBlockEntry) == 12);
inline constexpr u32 kPackedBlockCount = 6;
inline constexpr u32 kPackedTableSize = kPackedBlockCount * sizeof(PackedBlockEntry);

struct PackedBlockResource {
  be<u32> fileImage;     // +0: the packed file as read into memory
  be<s32> currentBlock;  // +4: 0 to 5 while unpacking, 6 when all are done
  UiDataSet dataSet;     // +8
  be<u32> identifier;    // +760: the names of the two named blocks are made from it
  GuestZStream stream;   // +764
  be<u32> remaining;     // +820: packed bytes of the current block not yet given to zlib
  be<u32> input;         // +824: next packed byte
  be<u32> output;        // +828: the current block's buffer, or 0
  u8 bounce;             // +832: 1 for blocks 2 and 5, inflated through a bounce buffer
  u8 allocationMode;     // +833: chooses the allocators' operations
  u8 padding[2];         // +834
  be<u32> next;          // +836: the global list of packed resources

  // guest 0x82488300: makes `block` (0 to 6) the current block and prepares
  // its inflation; a block that cannot be taken from the file is absent.
  static void LoadCompressedBlock(u32 resource, s32 block);
  // guest 0x824880C0: feeds at most four 32 KiB slices of the current block
  // to zlib; 1 when the block is done.
  static u32 InflateStep(u32 resource);
  // InflateStep, then the next block when this one is done.
  static void Advance(u32 resource);
  static u32 IsLoaded(u32 resource);
  // guest 0x824881D0: publishes the unpacked blocks once all six are done.
  static void Publish(u32 resource);

  // Starts a resource on a packed file image that its creator holds.
  static void Begin(u32 resource, u32 file_image, u32 identifier, u8 allocation_mode);
  static void Append(u32 resource);
  // guest 0x82487FD8
  static void RemoveFromList(u32 resource);
  static u32 FindById(u32 identifier);
  // True when the file's table names the block present, or cannot be read,
  // and the block holds no unpacked buffer: its place, its stream or its
  // buffer failed, where an absent block simply has none.
  static bool BlockMissing(u32 resource, s32 block);
};
static_assert(sizeof(PackedBlockResource) == 840);
static_assert(offsetof(PackedBlockResource, dataSet) == 8 && offsetof(PackedBlockResource, identifier) == 760);
static_assert(offsetof(PackedBlockResource, stream) == 764 && offsetof(PackedBlockResource, remaining) == 820);
static_assert(offsetof(PackedBlockResource, bounce) == 832 && offsetof(PackedBlockResource, next) == 836);
static_assert(std::is_trivially_copyable_v<PackedBlockResource>);

// Head of the global list of packed resources.
inline constexpr u32 kPackedResourceListHead = 0x8267CF40;

// Withdraws what Publish registered and frees the six block buffers and the
// data set's texture index; the creator then unlinks and frees the record.
void UnloadTextResources(u32 resource);

// Bytes of packed input per slice and slices per step.
inline constexpr u32 kInflateSlice = 32768;
inline constexpr u32 kInflateSlicesPerStep = 4;

// The names of the two named blocks: a constant of the game image, applied
// to the identifier. They differ, and are what the consumers look up.
std::string PackedBlockName(u32 block, u32 identifier);
