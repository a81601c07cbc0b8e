#pragma once

// A table of the game image that maps names to values: 8-byte entries
// {address of a zero-terminated name, u32 value}, ended by an entry whose
// name address is 0. It is found by a name's identifier.

#include "port/generated/default/orvendrake_pch.h"

// Where the image keeps the table; 0 reads as an empty table.
be<u32>& StaticNameTableAddress();

// Bounds on what a walk of image data will follow.
inline constexpr u32 kMaxStaticNameEntries = 4096;
inline constexpr u32 kMaxStaticNameLength = 256;

struct StaticNameTable {
  // The value of the first entry whose name hashes to the identifier, or 0.
  static u32 FindValue(u32 identifier);
  static u32 FindValueIn(u32 table, u32 identifier);
};
