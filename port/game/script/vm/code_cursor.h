#pragma once

// A cursor over module code: one guest word holding the address of the next
// bytecode byte. Operands are big-endian and may be unaligned; each read
// moves the cursor past them.

#include <bit>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct CodeCursor {
  be<u32> address;

  void Set(u32 to) { address = to; }
  u32 Advance(s32 bytes) {
    address = address + static_cast<u32>(bytes);
    return address;
  }
  u16 ReadU16() {
    u16 v = Load<u16>(address);
    address = address + 2;
    return v;
  }
  u32 ReadU32() {
    u32 v = Load<u32>(address);
    address = address + 4;
    return v;
  }
  f32 ReadFloat() { return std::bit_cast<f32>(ReadU32()); }
};
static_assert(sizeof(CodeCursor) == 4);
static_assert(std::is_trivially_copyable_v<CodeCursor>);
