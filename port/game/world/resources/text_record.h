#pragma once

// A language text record: a loaded file of six zlib-compressed blocks,
// inflated a bounded slice per step and kept in a global list by key. When
// all six are done its blocks are published into its own chunk read state:
// blocks 0 and 3 are chunk files whose companions are blocks 1 and 4, and
// blocks 2 and 5 are texture files registered in its sprite library.

#include <string>
#include <type_traits>

#include "port/game/world/resources/resource_loader.h"

// zlib's stream record as the 32-bit game lays it out. The inflation runs on
// a host stream kept for the record; this one mirrors its counts.
struct GuestZStream {
  be<u32> nextIn;    // +0
  be<u32> availIn;   // +4
  be<u32> totalIn;   // +8
  be<u32> nextOut;   // +12
  be<u32> availOut;  // +16
  be<u32> totalOut;  // +20
  be<u32> words[8];  // +24: message, state, allocation routines, ...
};
static_assert(sizeof(GuestZStream) == 56);

// The file's table: one entry per block at its start.
struct TextBlockEntry {
  be<u32> offset;    // of the block's stream from the file's start
  be<u32> unpacked;  // 0: the block is absent
  be<u32> packed;    // bytes of its stream
};
static_assert(sizeof(TextBlockEntry) == 12);
inline constexpr u32 kTextBlockCount = 6;
inline constexpr s32 kTextBlocksDone = 6;
inline constexpr u32 kTextTableSize = kTextBlockCount * sizeof(TextBlockEntry);

struct TextRecord {
  be<u32> data;            // +0: the loaded file
  be<s32> blockState;      // +4: block being inflated; 6 when all are done
  SceneBundle chunkState;  // +8: slots, sprite library; loaded = publishing, dispatched = published
  be<u32> key;             // +760
  GuestZStream stream;     // +764
  be<u32> remaining;       // +820: packed bytes of the block not yet fed
  be<u32> input;           // +824: next packed byte
  be<u32> output;          // +828: next output byte (bounce mode), else the block
  u8 bounce;               // +832: blocks 2 and 5 inflate through a bounce buffer
  u8 allocFlag;            // +833
  u8 padding[2];
  be<u32> next;  // +836

  static TextRecord& At(u32 record) { return *Translate<TextRecord>(record); }

  static void Init(u32 record, u32 data, u8 alloc_flag, u32 key);
  static void Append(u32 record);
  static u32 FindByKey(u32 key);
  static u32 IsReady(u32 record);
  // Feeds at most four slices of 32 KiB of the current block; 1 when the
  // block is done (its input used up, or it failed and was dropped).
  static u32 InflateSome(u32 record);
  static void Step(u32 record);
  // Makes `block` (0 to 6) current and prepares its inflation.
  static void LoadCompressedBlock(u32 record, s32 block);
  // Once all six blocks are done: the texture files to the sprite library,
  // the chunk files through the asset chunk handlers.
  static void Publish(u32 record);
  static void RemoveFromList(u32 record);
};
static_assert(sizeof(TextRecord) == 840);
static_assert(offsetof(TextRecord, chunkState) == 8 && offsetof(TextRecord, key) == 760);
static_assert(offsetof(TextRecord, stream) == 764 && offsetof(TextRecord, remaining) == 820);
static_assert(offsetof(TextRecord, bounce) == 832 && offsetof(TextRecord, next) == 836);
static_assert(std::is_trivially_copyable_v<TextRecord>);

// Withdraws what Publish registered and frees the block buffers; the record
// itself stays for its owner to unlink and free.
void UnloadTextResources(u32 record);

// The names of a record's two texture blocks, made from its key; the port's
// choice for the image's two formats.
std::string TextBlockName(u32 block, u32 key);

GuestGlobal<be<u32>>& TextRecordListHead();

inline constexpr u32 kInflateSlice = 32768;
inline constexpr u32 kInflateSlicesPerStep = 4;
