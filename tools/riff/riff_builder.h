#pragma once

// RIFF sound files as the game's loaders read them: a WAVE or XWMA form of
// little-endian chunks, for tests and fuzz seeds.

#include <string>
#include <vector>

#include "kit/core/types.h"

namespace orv::tools {

using RiffBytes = std::vector<tol::u8>;

struct RiffChunk {
  std::string tag;  // four characters
  RiffBytes data;
};

// The 'fmt ' body: 16 bytes (no extension size), 18, 50 (an MS-ADPCM
// format, its own fields zero) or 52 (an XMA2 format, its own fields zero).
RiffBytes WaveFormatBody(tol::u16 tag, tol::u16 channels, tol::u32 rate, tol::u16 bits, tol::u16 block_align,
                         tol::u32 size);
// Cumulative decoded-byte counts, one little-endian word per packet.
RiffBytes PacketTableBody(const std::vector<tol::u32>& counts);
// "RIFF", the size of what follows, the form and the chunks in order (no
// padding; the loaders step by the chunk sizes alone).
RiffBytes RiffFile(const std::string& form, const std::vector<RiffChunk>& chunks);
// A PCM WAVE file of 16-bit samples (interleaved), with a `fmt ` of `fmt_size`.
RiffBytes PcmWaveFile(tol::u16 channels, tol::u32 rate, const std::vector<tol::s16>& samples,
                      tol::u32 fmt_size = 16);

}  // namespace orv::tools
