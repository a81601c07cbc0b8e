#pragma once

// What the storage manager's crash test and its child agree on: the user,
// the title and the payload of each generation.

#include <string>

#include "kit/core/types.h"

namespace storage_crash {

inline constexpr tol::u64 kUser = 0x0009000000C0FFEEull;
inline constexpr tol::u32 kTitle = 0x4F520001;
inline constexpr tol::u32 kPayloadBytes = 500;

// Every byte depends on the generation, so two generations never share a
// block that a torn write could mix up unnoticed.
inline std::string Payload(tol::u32 generation) {
  std::string bytes(kPayloadBytes, '\0');
  tol::u32 x = generation * 2654435761u + 7;
  for (char& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

}  // namespace storage_crash
