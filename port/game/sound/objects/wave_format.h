#pragma once

// Sound files carry their format record in the little-endian layout of the
// RIFF format chunk; the sound service turns it into the game's byte order
// in place, once, before any field is read. Both layouts are the published
// WAVEFORMATEX (18 bytes) and XMA2WAVEFORMATEX (52 bytes, the first 18 being
// the basic record), neither with padding.

#include "port/generated/default/orvendrake_pch.h"

namespace wave_format {
inline constexpr u32 kFormatTag = 0;              // u16
inline constexpr u32 kChannels = 2;               // u16
inline constexpr u32 kSamplesPerSecond = 4;       // u32
inline constexpr u32 kAverageBytesPerSecond = 8;  // u32
inline constexpr u32 kBlockAlign = 12;            // u16
inline constexpr u32 kBitsPerSample = 14;         // u16
inline constexpr u32 kExtraSize = 16;             // u16
inline constexpr u32 kSize = 18;

inline constexpr u32 kStreamCount = 18;     // u16
inline constexpr u32 kChannelMask = 20;     // u32
inline constexpr u32 kSamplesEncoded = 24;  // u32
inline constexpr u32 kBytesPerBlock = 28;   // u32
inline constexpr u32 kPlayBegin = 32;       // u32
inline constexpr u32 kPlayLength = 36;      // u32
inline constexpr u32 kLoopBegin = 40;       // u32
inline constexpr u32 kLoopLength = 44;      // u32
inline constexpr u32 kLoopCount = 48;       // u8
inline constexpr u32 kEncoderVersion = 49;  // u8
inline constexpr u32 kBlockCount = 50;      // u16
inline constexpr u32 kXma2Size = 52;
}  // namespace wave_format

// Reverses the byte order of the seven fields of the basic record at
// `record`; touches bytes 0 to 17 only.
void SwapWaveFormat(u32 record);
// Reverses the fifteen multi-byte fields of the XMA2 record at `record` and
// leaves the loop count and encoder version bytes; bytes 0 to 51 only.
void SwapXma2WaveFormat(u32 record);
