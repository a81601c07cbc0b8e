#pragma once

// The sound service's streaming-file record: one open file (loose, or an
// entry of a mounted package) read in place, overlapped or synchronously,
// and the look-up that points a record at a named asset.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kAsyncFileClass = 0x820F0A08;
inline constexpr u32 kAsyncFileNoHandle = 0xFFFFFFFF;
inline constexpr u32 kAsyncFileUnknownSize = 0xFFFFFFFF;
inline constexpr u32 kAsyncFilePathSize = 256;

// Result states of the last read.
inline constexpr u32 kAsyncReadNone = 0;
inline constexpr u32 kAsyncReadFailed = 1;
inline constexpr u32 kAsyncReadCompleted = 2;
inline constexpr u32 kAsyncReadInPackage = 4;

struct AsyncFile {
  be<u32> classTable;   // +0
  u8 sharedHandle;      // +4: the handle is a package's, not closed with the record
  u8 unused5[3];
  be<u32> handle;       // +8: kAsyncFileNoHandle when none
  be<u32> word12;       // +12
  u8 overlapped;        // +16: reads name their offset
  u8 pending;           // +17: an overlapped read is outstanding
  u8 unused18[2];
  be<u32> resultState;  // +20
  be<u32> resultValue;  // +24: bytes moved, or the platform error
  be<u32> word28;       // +28
  be<u32> request;      // +32: the request block, 0 when none
  be<u32> position;     // +36: bytes read so far from the start offset
  be<u32> word40;       // +40
  be<u32> fileSize;     // +44: kAsyncFileUnknownSize when not known
  be<u32> startOffset;  // +48: where the data begins in its file
  char path[kAsyncFilePathSize];  // +52
  // The least record carries its own request block.
  be<u32> requestBlock[5];  // +308

  static AsyncFile& At(u32 record) { return *Translate<AsyncFile>(record); }

  static void Setup(u32 record);
  // 0 when the loose file at `path` (a guest text) was opened.
  static u32 OpenPath(u32 record, u32 path, u8 overlapped);
  // Non-zero while an overlapped read is outstanding; once 0, resultState
  // and resultValue tell how the last read ended.
  static u32 PollRead(u32 record);
  // Reads `size` bytes at the position; 0 when the read started (or was
  // done at once), 1 when it could not be issued. The count of a read that
  // was done at once goes to `count_word` when that is not 0.
  static u32 Read(u32 record, u32 buffer, u32 size, u32 count_word, u8 overlapped);
  // 0 when closed (the record is then empty), 1 when the platform refused.
  static u32 Close(u32 record);
  // Back to the plain record class; the request block is let go.
  static void Destruct(u32 record);
};
static_assert(offsetof(AsyncFile, handle) == 8 && offsetof(AsyncFile, overlapped) == 16);
static_assert(offsetof(AsyncFile, resultState) == 20 && offsetof(AsyncFile, request) == 32);
static_assert(offsetof(AsyncFile, fileSize) == 44 && offsetof(AsyncFile, path) == 52);
static_assert(sizeof(AsyncFile) == 328);
static_assert(std::is_trivially_copyable_v<AsyncFile>);

struct AssetRef {
  // Points a set-up record at the named asset: a mounted package's entry
  // first, else the loose file. 0 when found, 1 when not (or no name).
  static u32 ResolveByName(u32 record, u32 name, u8 overlapped);
};

// The framework's base path for its assets, 64 bytes; until the framework
// sets its own, assets sit under the game's default base path.
inline constexpr u32 kSoundBasePathAddress = 0x8266C980;
inline constexpr u32 kSoundBasePathSize = 64;
