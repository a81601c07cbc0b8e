#pragma once

#include <string_view>

#include "port/generated/default/orvendrake_pch.h"

// Name identifiers: lookup2 over a name's bytes. Identifiers stored in data
// files and compiled scripts are compared with these, so they must match bit
// for bit.

inline constexpr u32 kNameSeed = 0x04C11DB7;

void HashLookup2Mix(u32& a, u32& b, u32& c);

// Over `length` bytes of guest memory at `key`.
u32 HashNameLookup2(u32 key, u32 length, u32 initial);

// Over host bytes (names the port itself spells).
u32 HashNameLookup2Bytes(const u8* key, u32 length, u32 initial);

// The identifier of a name: its bytes without the terminating zero, with the name seed.
inline u32 NameId(std::string_view name) {
  return HashNameLookup2Bytes(reinterpret_cast<const u8*>(name.data()), static_cast<u32>(name.size()), kNameSeed);
}
