#pragma once

// The sound formats the audio engine takes, as the game describes them in
// guest memory, and the engine's own block decoder for the two it decodes
// itself: 16-bit (and 8-bit) PCM and ADPCM. xWMA goes through libavcodec
// (xwma_decoder.h).

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

namespace tol::audio_engine {

inline constexpr u16 kFormatPcm = 0x0001;
inline constexpr u16 kFormatAdpcm = 0x0002;
inline constexpr u16 kFormatXwma = 0x0161;
inline constexpr u16 kFormatXma2 = 0x0166;

// A 32-bit field on a 16-bit boundary, as the format records place them.
struct SplitU32 {
  be<u16> high;
  be<u16> low;
  operator u32() const { return (u32{high} << 16) | u32{low}; }
  SplitU32& operator=(u32 value) {
    high = static_cast<u16>(value >> 16);
    low = static_cast<u16>(value);
    return *this;
  }
};
static_assert(sizeof(SplitU32) == 4 && alignof(SplitU32) == 2);

// The common head of every format record.
struct WaveFormat {
  be<u16> tag;              // +0
  be<u16> channels;         // +2
  SplitU32 sampleRate;      // +4
  SplitU32 bytesPerSecond;  // +8
  be<u16> blockAlign;       // +12
  be<u16> bitsPerSample;    // +14
  be<u16> extraSize;        // +16
};
static_assert(sizeof(WaveFormat) == 18);

struct AdpcmCoefficient {
  be<s16> first;
  be<s16> second;
};

// The format's seven standard predictor pairs, which every ADPCM format
// record carries.
inline constexpr u32 kAdpcmCoefficientCount = 7;
inline constexpr s16 kAdpcmStandardCoefficients[kAdpcmCoefficientCount][2] = {
    {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
// How each 4-bit code scales the step size (in 256ths), and the step's bounds.
inline constexpr s32 kAdpcmAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                             768, 614, 512, 409, 307, 230, 230, 230};
inline constexpr s32 kAdpcmMinimumDelta = 16;
inline constexpr s32 kAdpcmMaximumDelta = 0x7FFFFFFF / 768;
// Each block opens with a 7-byte header per channel: predictor, step and
// the first two samples.
inline constexpr u32 kAdpcmHeaderPerChannel = 7;

// The ADPCM format: the head, its samples per block and coefficient table.
struct AdpcmWaveFormat {
  WaveFormat head;                                        // +0
  be<u16> samplesPerBlock;                                // +18
  be<u16> coefficientCount;                               // +20
  AdpcmCoefficient coefficients[kAdpcmCoefficientCount];  // +22
};
static_assert(sizeof(AdpcmWaveFormat) == 50);
static_assert(std::is_trivially_copyable_v<AdpcmWaveFormat>);

// How 16-bit PCM samples are stored in the game's buffers. The console's
// sound data is big-endian; the switch is here for little-endian data.
enum class PcmByteOrder { kBig, kLittle };
inline constexpr PcmByteOrder kPcmByteOrder = PcmByteOrder::kBig;

inline constexpr u32 kMaxChannels = 8;

// What a voice decodes: checked once at creation.
struct DecodedFormat {
  u16 tag = 0;
  u32 channels = 0;
  u32 sampleRate = 0;
  u32 bytesPerSecond = 0;
  u32 blockAlign = 0;
  u32 bits = 0;
  u32 samplesPerBlock = 1;  // frames a block decodes to (1 for PCM; xWMA: see its packet table)
  std::array<std::array<s32, 2>, kAdpcmCoefficientCount> coefficients{};
};

// The format record at a guest address, checked; nullopt (and `why` says
// why) for formats the engine refuses: no channels or more than it mixes,
// block alignment 0, a rate of 0, an unknown tag, PCM other than 8 or 16
// bits, xWMA of more than two channels or no byte rate, or a tag without a
// decoder here.
std::optional<DecodedFormat> ReadFormat(u32 address, std::string* why);

// Frames a buffer of `bytes` holds: whole blocks times samples per block
// (not for xWMA, whose frames only its decoder knows).
u32 FramesInBytes(const DecodedFormat& format, u32 bytes);

// Decodes one ADPCM block of `bytes` bytes into `out` (interleaved,
// samplesPerBlock frames, scaled to [-1, 1)). False when the block is
// shorter than its header; `out` is then silence.
bool DecodeAdpcmBlock(const DecodedFormat& format, const u8* block, u32 bytes, f32* out);

// One PCM frame at `data` (host pointer to the frame's first byte).
void ReadPcmFrame(const DecodedFormat& format, const u8* data, f32* out);

}  // namespace tol::audio_engine
