#pragma once

// The asset chunk walks: a loaded chunk stream (in place) is handed chunk by
// chunk to the handler registered for each chunk's four-character code in
// the asset chunk registry (IntMap); the companion stream holds one data
// chunk per chunk, walked in step. Unloading walks the stream again and lets
// each handler release what it made.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// A loaded stream: {address, size}, passed by value.
struct ChunkSpan {
  u32 address;
  u32 size;
};

// The chunk frame, 16 bytes before each payload.
struct ChunkHeader {
  be<u32> tag;            // +0: four-character code ('KFRM' = 0x4B46524D)
  be<u32> size;           // +4: bytes from this header to the next
  be<u32> payloadLength;  // +8: also the chunk parameter the handlers receive
  be<u32> magic;          // +12
};
static_assert(sizeof(ChunkHeader) == 16);

inline constexpr u32 kChunkMagic = 0x44332211;
// A companion data chunk: only its size word (+4) is read; its data starts
// 20 bytes in.
inline constexpr u32 kCompanionHeaderSize = 20;

// A chunk handler's class operations, in table order after one the walks
// do not use: Load (payload, companion data), Finish (payload, chunk
// parameter), Release (payload, chunk parameter).
inline constexpr u32 kChunkHandlerLoadSlot = 4;
inline constexpr u32 kChunkHandlerFinishSlot = 8;
inline constexpr u32 kChunkHandlerReleaseSlot = 12;

struct AssetChunks {
  // The load walk (the UI package's LoadChunkStream). A chunk without the
  // magic ends it; so does a chunk or companion chunk whose size or payload
  // does not fit the stream, or a chunk size off the word grid, with a log
  // line. Where the walk ends early it clears the magic of the chunk it
  // stopped at, so that the release walk ends there too.
  static void DispatchAll(ChunkSpan stream, ChunkSpan companion);
  // The release walk (UnloadChunkStream), over the stream alone: exactly
  // the chunks the load walk handed over.
  static void ReleaseAll(ChunkSpan stream);
};

// The UI package's names of the two walks.
inline void LoadChunkStream(ChunkSpan stream, ChunkSpan companion) { AssetChunks::DispatchAll(stream, companion); }
inline void UnloadChunkStream(ChunkSpan stream) { AssetChunks::ReleaseAll(stream); }

// Registers a handler object of the class at `class_table` under the code,
// unless the code already has one (the first stays).
void RegisterAssetChunkHandler(u32 code, u32 class_table);
// The handler registered under the code, or 0.
u32 FindAssetChunkHandler(u32 code);
