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
// The loose-open buffer and the whole-name buffer of the look-up by name.
inline constexpr u32 kAsyncFileOpenPathSize = 255;
inline constexpr u32 kAsyncFileNameSize = 128;
inline constexpr u32 kAsyncFileRequestSize = 20;
inline constexpr u32 kAsyncFileKindCode = 4;
inline constexpr u32 kAsyncFileSectorAlignment = 2048;
// Image texts: the loose path's format (one text) and the asset name's
// format (the base path, then the name).
inline constexpr u32 kAsyncFilePathFormat = 0x8200080C;
inline constexpr u32 kAsyncFileNameFormat = 0x820E46BC;

// Result states of the last read.
inline constexpr u32 kAsyncReadNone = 0;
inline constexpr u32 kAsyncReadFailed = 1;
inline constexpr u32 kAsyncReadCompleted = 2;
inline constexpr u32 kAsyncReadInPackage = 4;

struct AsyncFile {
  be<u32> classTable;  // +0
  u8 sharedHandle;     // +4: the handle is a package's, not closed with the record
  u8 unused5[3];
  be<u32> handle;  // +8: kAsyncFileNoHandle when none
  be<u32> word12;  // +12
  u8 overlapped;   // +16: reads name their offset
  u8 pending;      // +17: an overlapped read is outstanding
  u8 unused18[2];
  be<u32> resultState;            // +20
  be<u32> resultValue;            // +24: bytes moved, or the platform error
  be<u32> word28;                 // +28
  be<u32> request;                // +32: the request block, 0 when none
  be<u32> position;               // +36: bytes read so far from the start offset
  be<u32> word40;                 // +40
  be<u32> fileSize;               // +44: kAsyncFileUnknownSize when not known
  be<u32> startOffset;            // +48: where the data begins in its file
  char path[kAsyncFilePathSize];  // +52: the name the package look-up formatted

  static AsyncFile& At(u32 record) { return *Translate<AsyncFile>(record); }

  // guest 0x823E42D0: an empty record with its 20-byte request block from
  // the allocation switch (request 0 when none could be had).
  static u32 Setup(u32 record);
  // guest 0x823E41A8: 0 when the loose file at `path` (a guest text, '/'
  // read as '\\') was opened; 1 when it is missing, its size cannot be had
  // or the path does not fit the open buffer.
  static u32 OpenPath(u32 record, u32 path, u8 overlapped);
  // guest 0x823E3D80: 1 while an overlapped read is outstanding; once 0,
  // resultState and resultValue tell how the last read ended.
  static u32 PollRead(u32 record);
  // guest 0x823E3E48: reads `size` bytes at start offset + position; 0 when
  // the read started (or was done), 1 when it could not be issued. A
  // synchronous read's count goes to `count_word` and leaves the state 0.
  static u32 Read(u32 record, u32 buffer, u32 size, u32 count_word, u8 overlapped);
  // guest 0x823E4050: the next read starts `offset` bytes past the start
  // offset; 1 when there is no handle (or, overlapped, no request block).
  static u32 Seek(u32 record, u32 offset);
  // guest 0x823E3FD8: the handle's file pointer to `out`; 0xFFFFFFFF and 1
  // when there is none.
  static u32 GetPosition(u32 record, u32 out);
  // guest 0x823E40D8
  static u32 IsOpen(u32 record);
  // guest 0x823E3D40: the size to `out`; 1 when it is not known.
  static u32 GetSize(u32 record, u32 out);
  // guest 0x823E3D60: the last read's state and value; answers 0.
  static u32 GetLastResult(u32 record, u32 state_out, u32 value_out);
  // guest 0x823E3D20
  static u32 GetKindCode(u32 record);
  // guest 0x823E3D28: the read alignment an overlapped (non-zero) or a
  // plain reader needs.
  static u32 GetAlignmentFor(u8 overlapped);
  // 0 when closed (the record is then empty), 1 when the platform refused.
  static u32 Close(u32 record);
  // Back to the plain record class; the request block is let go.
  static void Destruct(u32 record);
  // A record embedded where the game gives it less room than the port's
  // record keeps the path text the look-up stores only as far as `room`
  // bytes (terminator included); the set-up gives a record the whole room
  // again. The path there is only a copy: the look-up opens from its own.
  static void LimitPathRoom(u32 record, u32 room);
  static u32 PathRoom(u32 record);
};
static_assert(offsetof(AsyncFile, handle) == 8 && offsetof(AsyncFile, overlapped) == 16);
static_assert(offsetof(AsyncFile, resultState) == 20 && offsetof(AsyncFile, request) == 32);
static_assert(offsetof(AsyncFile, fileSize) == 44 && offsetof(AsyncFile, path) == 52);
static_assert(sizeof(AsyncFile) == 308);
static_assert(std::is_trivially_copyable_v<AsyncFile>);

struct AssetRef {
  // Points a set-up record at the named asset under the framework's base
  // path: a mounted package's entry first (its handle shared), else the
  // loose file. 0 when found; 1 when not, when there is no name or when the
  // whole name does not fit its buffer.
  static u32 ResolveByName(u32 record, u32 name, u8 overlapped);
};

// The framework's base path for its assets, 64 bytes; until the framework
// sets its own, assets sit under the game's default base path.
inline constexpr u32 kSoundBasePathAddress = 0x8266C980;
inline constexpr u32 kSoundBasePathSize = 64;
