#pragma once

// Big-endian loads and stores in host byte buffers: images, packages and
// modules that tools and start-up build before they reach guest memory or
// disk, and files read before they are placed there.

#include "kit/core/types.h"

namespace tol {

inline void StoreBigEndian16(u8* at, u32 value) {
  at[0] = static_cast<u8>(value >> 8);
  at[1] = static_cast<u8>(value);
}

inline void StoreBigEndian32(u8* at, u32 value) {
  at[0] = static_cast<u8>(value >> 24);
  at[1] = static_cast<u8>(value >> 16);
  at[2] = static_cast<u8>(value >> 8);
  at[3] = static_cast<u8>(value);
}

inline u16 LoadBigEndian16(const u8* at) { return static_cast<u16>((u32{at[0]} << 8) | u32{at[1]}); }

inline u32 LoadBigEndian32(const u8* at) {
  return (u32{at[0]} << 24) | (u32{at[1]} << 16) | (u32{at[2]} << 8) | u32{at[3]};
}

}  // namespace tol
