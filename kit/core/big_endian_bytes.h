#pragma once

// Big-endian stores into host byte buffers: images, packages and modules
// that tools and start-up build before they reach guest memory or disk.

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

}  // namespace tol
