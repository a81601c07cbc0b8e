#pragma once

// The attribute word that comes with every attribute-tagged allocation, and
// the front that routes such requests to allocator A, allocator B or the
// platform's default allocator.

#include "port/generated/default/orvendrake_pch.h"

//   bit 31     physical memory
//   bit 30     zero-fill
//   bits 28-29 memory kind: 2 allocator A, 0 or 3 allocator B, 1 the platform
//   bits 24-27 alignment code (DecodeAllocAlignment)
//   bits 16-23 allocator identifier: 0, 140, 141 and 151 (from the top) are
//              the game's; any other goes to the platform
//   bits 0-15  a tag the front does not read
struct AllocAttributes {
  u32 word;

  bool physical() const { return (word >> 31) != 0; }
  bool zeroFill() const { return ((word >> 30) & 1) != 0; }
  u32 kind() const { return (word >> 28) & 3; }
  u32 alignmentCode() const { return (word >> 24) & 0xF; }
  u32 allocatorId() const { return (word >> 16) & 0xFF; }
  u32 tag() const { return word & 0xFFFF; }

  // Identifiers 140, 141 and 151 are bits 0, 1 and 11 of 0x803 from 140 on.
  bool forGameAllocators() const {
    const u32 id = allocatorId();
    return kind() != 1 && (id == 0 || (id - 140 <= 11 && ((0x803u >> (id - 140)) & 1) != 0));
  }
  bool fromTop() const { return allocatorId() == 151; }
  bool forAllocatorA() const { return kind() == 2; }
};

// The word of the latest AllocateWithAttributes request.
GuestGlobal<be<u32>>& LastAllocAttributes();

// guest 0x824BDFF8
u32 AllocateWithAttributes(u32 size, u32 word);
// Ownership decides, B first, whatever the word says; blocks neither
// allocator owns go to the platform with the word.
void FreeWithAttributes(u32 block, u32 word);
// The usable size of a block the platform path produced.
u32 GetAllocationSize(u32 block, u32 word);
