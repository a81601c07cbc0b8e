#pragma once

// A run of bytes packaged as a typed block with two additive checksums over
// big-endian words.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// What the callers hand over.
struct ChecksumRequest {
  be<u32> length;       // +0: payload bytes
  be<u32> unused[2];    // +4
  be<u32> header;       // +12: the block header
  be<u32> destination;  // +16: where the payload goes
  be<u32> source;       // +20
};
static_assert(sizeof(ChecksumRequest) == 24);

// The block header; the total checksum also covers the payload words that
// follow it in memory.
struct ChecksummedBlockHeader {
  be<u32> totalChecksum;    // +0
  be<u32> type;             // +4: always 19
  be<u32> payloadChecksum;  // +8
  be<u32> payloadLength;    // +12
};
static_assert(sizeof(ChecksummedBlockHeader) == 16);

inline constexpr u32 kChecksummedBlockType = 19;

// Copies the payload into place and fills the header: the payload checksum
// sums the whole payload words at the destination, the total checksum the
// header words from the type on and the (length / 4) words after the header,
// all modulo 2^32.
void WriteChecksummedBlock(u32 request);
