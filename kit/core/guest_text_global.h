#pragma once

#include <array>
#include <cstddef>

#include "kit/core/guest_globals.h"

namespace tol {

// A text of the globals block: `text` with its terminator, in every address
// space.
template <size_t N>
GuestGlobal<std::array<char, N>> GuestTextGlobal(const char* name, const char (&text)[N]) {
  std::array<char, N> bytes{};
  for (size_t i = 0; i < N; ++i) {
    bytes[i] = text[i];
  }
  return GuestGlobal<std::array<char, N>>(name, bytes);
}

}  // namespace tol
