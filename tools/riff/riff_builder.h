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
RiffBytes PcmWaveFile(tol::u16 channels, tol::u32 rate, const std::vector<tol::s16>& samples, tol::u32 fmt_size = 16);

// Samples each MS-ADPCM block of `block_align` bytes holds per channel: two
// in the block header, two per byte and channel after it.
tol::u32 AdpcmSamplesPerBlock(tol::u16 channels, tol::u16 block_align);
// The 50-byte MS-ADPCM format: the wave format, 32 extra bytes, the samples
// per block and the seven standard coefficient pairs. Little-endian as
// files store it, or with `game_order` every field in the game's order.
RiffBytes AdpcmFormatBody(tol::u16 channels, tol::u32 rate, tol::u16 block_align, bool game_order = false);
// An MS-ADPCM WAVE file of `blocks` silent blocks.
RiffBytes AdpcmWaveFile(tol::u16 channels, tol::u32 rate, tol::u16 block_align, tol::u32 blocks,
                        bool game_order = false);

// A mono MS-ADPCM WAVE file that holds `samples`, each block encoded with
// the second coefficient pair (the slope of the last two samples), the
// last block filled up with zero samples; the format as AdpcmFormatBody
// writes it.
RiffBytes AdpcmEncodedWaveFile(tol::u32 rate, tol::u16 block_align, const std::vector<tol::s16>& samples,
                               bool game_order = false);

// An xWMA file: an 18-byte format (tag 0x161, 16 bits), a `dpds` packet
// table whose entry i is (i + 1) * `decoded_per_packet`, and `packets`
// packets of `block_align` bytes.
RiffBytes XwmaFile(tol::u16 channels, tol::u32 rate, tol::u32 bytes_per_second, tol::u16 block_align, tol::u32 packets,
                   tol::u32 decoded_per_packet);

// The 52-byte XMA2 format: the wave format (tag 0x166, 16 bits, 34 extra
// bytes), one stream, `samples` encoded samples played and not looped,
// blocks of `block_bytes`.
RiffBytes Xma2FormatBody(tol::u16 channels, tol::u32 rate, tol::u32 samples, tol::u32 block_bytes,
                         tol::u16 block_count);
// An XMA2 WAVE file of `block_count` zero blocks of `block_bytes`.
RiffBytes Xma2WaveFile(tol::u16 channels, tol::u32 rate, tol::u32 samples, tol::u32 block_bytes, tol::u16 block_count);

// A sound bank's data: the sounds back to back, each starting at a
// multiple of `alignment`, and the decimal offsets that name them.
struct RiffBank {
  RiffBytes bytes;
  std::vector<tol::u32> offsets;
};
RiffBank BankOf(const std::vector<RiffBytes>& sounds, tol::u32 alignment = 4);

}  // namespace orv::tools
