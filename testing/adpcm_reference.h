#pragma once

// libavcodec's MS-ADPCM decoder, the tests' reference for the port's own
// decoding of the same blocks.

#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

// Decodes whole blocks of `block_align` bytes into interleaved samples;
// empty when the decoder cannot be opened.
std::vector<tol::s16> DecodeAdpcmWithLibav(const std::vector<tol::u8>& bytes, tol::u32 channels, tol::u32 block_align);

}  // namespace orv::testing
