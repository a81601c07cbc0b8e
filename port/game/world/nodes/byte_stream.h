#pragma once

// The node family's byte stream: a counted reader over a private copy of a
// map file. The file's numbers are little-endian, so every multi-byte read
// reverses the bytes as it copies them into memory. A read that finds too
// few bytes marks the stream failed and empties it, so a loader can read a
// whole section and test the stream once at its end.

#include <cstddef>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct ByteStream {
  be<u32> context;    // +0: the word the stream was opened with
  be<u32> buffer;     // +4: the private copy
  be<u32> cursor;     // +8: the next byte
  be<u32> remaining;  // +12: bytes left after the cursor
  u8 failed;          // +16: 1 once a read has failed
  u8 pad[3];

  // Nothing to read: every word 0, failed.
  static u32 Construct(u32 stream);
  // remaining := 0, failed := 1.
  static void Fail(u32 stream);
  // Copies a whole map file into a buffer of the stream's own and checks
  // its frame: "TurD", the payload length L, the payload, "EOFM", and not
  // one byte more. On success the stream reads the payload alone. A file
  // too short for a frame fails before anything is allocated; a frame that
  // does not check out keeps its copy in `buffer` for FreeBuffer.
  static u32 OpenFramed(u32 stream, u32 image, u32 size, u32 context);
  // Frees the stream's copy, once.
  static void FreeBuffer(u32 stream);
  // Advances `count` bytes; too few left fails and empties the stream.
  static u32 Skip(u32 stream, u32 count);

  // One byte; at the end of the stream the destination gets 0, the stream
  // fails and the answer is 0. Reads while bytes remain even after a
  // failure.
  static u32 ReadByte(u32 stream, u32 destination);
  // One number of `count` bytes, reversed. Too few bytes left, or a stream
  // that has already failed: the destination is zero-filled, the stream
  // fails and is emptied, and the answer is 0.
  static u32 ReadBytes(u32 stream, u32 destination, u32 count);
  // `count` bytes as they stand; too few left fails as ReadElements does.
  static u32 ReadRaw(u32 stream, u32 destination, u32 count);
  // A string: its length in base-128 groups (low group first, at most four
  // bytes), then its bytes. Stores a new zero-terminated copy in
  // `destination`, or 0 for a zero length when `absent_when_empty` is set.
  // A fifth length byte, a length past the end and a failed allocation fail
  // the stream without emptying it; the bytes stay unread.
  static u32 ReadString(u32 stream, u32 destination, u8 absent_when_empty);
  // `count` numbers of `size` bytes each, each reversed; failing as
  // ReadBytes does (every destination byte zero-filled).
  static u32 ReadElements(u32 stream, u32 destination, u32 size, u32 count);

  // The family's typed reads.
  static u32 ReadU32(u32 stream, u32 destination);
  static u32 ReadU16(u32 stream, u32 destination);
  // Stores 1 for a non-zero byte, else 0 (also at the end of the stream).
  static u32 ReadBool(u32 stream, u32 destination);
  static u32 ReadU32Array(u32 stream, u32 destination, u32 count);

  static u32 HasFailed(u32 stream);
  // 1 when no byte remains.
  static u32 IsEmpty(u32 stream);
};
static_assert(sizeof(ByteStream) == 20);
static_assert(offsetof(ByteStream, buffer) == 4 && offsetof(ByteStream, remaining) == 12);
static_assert(offsetof(ByteStream, cursor) == 8 && offsetof(ByteStream, failed) == 16);
static_assert(std::is_trivially_copyable_v<ByteStream>);
