#pragma once

#include <array>
#include <span>

#include "kit/core/types.h"

namespace tol {

// SipHash-2-4: a keyed 64-bit hash of a message under a 128-bit key, the
// key's and the message's bytes read little-endian as the algorithm says.
u64 SipHash24(const std::array<u8, 16>& key, std::span<const u8> message);

}  // namespace tol
