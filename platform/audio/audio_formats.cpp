/*
 * Turns a format record in guest memory into a checked DecodedFormat, and uses that to turn ADPCM
 * blocks and PCM frames into interleaved floats. ReadFormat has to come first: the other functions
 * divide by the block alignment or index fixed arrays by channel without checking again. Nothing
 * is kept between calls, as an ADPCM block carries its own starting state in its header.
 */
#include "platform/audio/audio_formats.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "kit/core/guest_memory.h"

namespace tol::audio_engine {

namespace {

constexpr f32 kFrom16 = 1.0f / 32768.0f;

s16 ReadLe16(const u8* p) { return static_cast<s16>(static_cast<u16>(p[0] | (p[1] << 8))); }

std::string Hex(u16 tag) { return fmt::format("0x{:03x}", tag); }

}  // namespace

std::optional<DecodedFormat> ReadFormat(u32 address, std::string* why) {
  // `why` may be null, and is written only on a refusal; a successful read leaves the caller's
  // string as it was.
  auto refuse = [why](std::string text) -> std::optional<DecodedFormat> {
    if (why != nullptr) {
      *why = std::move(text);
    }
    return std::nullopt;
  };
  if (address == 0) {
    return refuse("no format");
  }
  // Only the 18-byte head is read until the tag proves to be ADPCM, since a shorter record may end
  // there.
  const WaveFormat& head = *memory::Translate<WaveFormat>(address);
  DecodedFormat f;
  f.tag = head.tag;
  f.channels = head.channels;
  f.sampleRate = head.sampleRate;
  f.bytesPerSecond = head.bytesPerSecond;
  f.blockAlign = head.blockAlign;
  f.bits = head.bitsPerSample;
  if (f.tag == kFormatXma2) {
    return refuse("format " + Hex(f.tag) + ", codec kind 8: no decoder, voice refused");
  }
  if (f.tag != kFormatPcm && f.tag != kFormatAdpcm && f.tag != kFormatXwma) {
    return refuse("format " + Hex(f.tag) + ": unknown kind, voice refused");
  }
  // The upper limit also keeps the per-channel arrays in DecodeAdpcmBlock within bounds.
  if (f.channels == 0 || f.channels > kMaxChannels) {
    return refuse("format " + Hex(f.tag) + " with " + std::to_string(f.channels) + " channels, voice refused");
  }
  if (f.blockAlign == 0) {
    return refuse("format " + Hex(f.tag) + " with block alignment 0, voice refused");
  }
  if (f.sampleRate == 0) {
    return refuse("format " + Hex(f.tag) + " with sample rate 0, voice refused");
  }
  if (f.tag == kFormatPcm) {
    if ((f.bits != 8 && f.bits != 16) || f.blockAlign != f.channels * (f.bits / 8)) {
      return refuse("PCM format of " + std::to_string(f.bits) + " bits, block alignment " +
                    std::to_string(f.blockAlign) + ", voice refused");
    }
    // samplesPerBlock stays at its default of 1, so a PCM block is one frame.
    return f;
  }
  if (f.tag == kFormatXwma) {
    // WMA codes one or two channels, and its packets' size follows the byte rate.
    if (f.channels > 2 || f.bytesPerSecond == 0) {
      return refuse("xWMA format with " + std::to_string(f.channels) + " channels and " +
                    std::to_string(f.bytesPerSecond) + " bytes per second, voice refused");
    }
    return f;
  }
  const AdpcmWaveFormat& adpcm = *memory::Translate<AdpcmWaveFormat>(address);
  // The 32 extra bytes are two counts and seven coefficient pairs: 2 + 2 + 7 x 4.
  if (head.extraSize < 32 || adpcm.coefficientCount < kAdpcmCoefficientCount) {
    return refuse("ADPCM format without its coefficient table, voice refused");
  }
  for (u32 i = 0; i < kAdpcmCoefficientCount; ++i) {
    f.coefficients[i] = {adpcm.coefficients[i].first, adpcm.coefficients[i].second};
  }
  // A block never decodes to more frames than its nibbles hold.
  const u32 header = kAdpcmHeaderPerChannel * f.channels;
  // Two nibbles a byte, shared among the channels, plus the header's two frames: a 70-byte stereo
  // block gives (70 - 14) x 2 / 2 + 2 = 58. The comparison comes first because the unsigned
  // subtraction would wrap.
  const u32 most = f.blockAlign > header ? (f.blockAlign - header) * 2 / f.channels + 2 : 0;
  f.samplesPerBlock = std::min<u32>(adpcm.samplesPerBlock, most);
  if (f.samplesPerBlock == 0) {
    f.samplesPerBlock = adpcm.samplesPerBlock;  // every block is short: silence, logged at play
  }
  if (f.samplesPerBlock == 0) {
    return refuse("ADPCM format of 0 samples per block, voice refused");
  }
  return f;
}

u32 FramesInBytes(const DecodedFormat& format, u32 bytes) { return bytes / format.blockAlign * format.samplesPerBlock; }

bool DecodeAdpcmBlock(const DecodedFormat& format, const u8* block, u32 bytes, f32* out) {
  const u32 channels = format.channels;
  const u32 frames = format.samplesPerBlock;
  // Clearing first means that a block cut short ends in silence, not in old data.
  std::fill(out, out + static_cast<size_t>(frames) * channels, 0.0f);
  if (bytes < kAdpcmHeaderPerChannel * channels) {
    return false;
  }
  std::array<s32, kMaxChannels> c1{}, c2{}, delta{}, s1{}, s2{};
  for (u32 c = 0; c < channels; ++c) {
    // The predictor number comes from the sound data, so it is held to the last pair, 6.
    const u32 predictor = std::min<u32>(block[c], kAdpcmCoefficientCount - 1);
    c1[c] = format.coefficients[predictor][0];
    c2[c] = format.coefficients[predictor][1];
    // The header is grouped by field, not by channel. In stereo the predictors are at bytes 0-1,
    // the steps at 2-5, the newer samples at 6-9 and the older ones at 10-13, little-endian
    // whatever kPcmByteOrder says.
    delta[c] = ReadLe16(block + channels + 2 * c);
    s1[c] = ReadLe16(block + 3 * channels + 2 * c);
    s2[c] = ReadLe16(block + 5 * channels + 2 * c);
  }
  // The header's two samples come out first, the older one first.
  for (u32 c = 0; c < channels && frames > 0; ++c) {
    out[c] = static_cast<f32>(s2[c]) * kFrom16;
  }
  for (u32 c = 0; c < channels && frames > 1; ++c) {
    out[channels + c] = static_cast<f32>(s1[c]) * kFrom16;
  }
  const u8* nibbles = block + kAdpcmHeaderPerChannel * channels;
  const u32 nibble_count = (bytes - kAdpcmHeaderPerChannel * channels) * 2;
  const u32 wanted = frames > 2 ? (frames - 2) * channels : 0;
  for (u32 n = 0; n < std::min(nibble_count, wanted); ++n) {
    // Nibbles go round the channels, high half first: in stereo a byte holds one code for each
    // side, in mono two successive samples.
    const u32 c = n % channels;
    const u8 byte = nibbles[n / 2];
    const s32 code = (n % 2 == 0) ? (byte >> 4) : (byte & 0xF);
    const s32 signed_code = code >= 8 ? code - 16 : code;
    // With the pair {256, 0}, a last sample of 1000 and a step of 16, code 0xE (-2) gives 1000 -
    // 32 = 968. The step becomes 230 x 16 >> 8 = 14, raised to the minimum of 16.
    s32 predicted = ((s1[c] * c1[c]) + (s2[c] * c2[c])) / 256;  // truncated toward zero
    predicted += signed_code * delta[c];
    predicted = std::clamp(predicted, -32768, 32767);
    // The history moves on before s1 is overwritten, and takes the clamped value, which the next
    // prediction builds on.
    s2[c] = s1[c];
    s1[c] = predicted;
    // Damaged data can grow the step without bound; it stops where the
    // next product still fits.
    delta[c] = std::clamp((kAdpcmAdaptation[code] * delta[c]) >> 8, kAdpcmMinimumDelta, kAdpcmMaximumDelta);
    out[(2 + n / channels) * channels + c] = static_cast<f32>(predicted) * kFrom16;
  }
  return true;
}

void ReadPcmFrame(const DecodedFormat& format, const u8* data, f32* out) {
  // 8-bit samples are unsigned around 128: 0 gives -1.0 and 255 gives 127/128.
  if (format.bits == 8) {
    for (u32 c = 0; c < format.channels; ++c) {
      out[c] = (static_cast<f32>(data[c]) - 128.0f) / 128.0f;
    }
    return;
  }
  for (u32 c = 0; c < format.channels; ++c) {
    const u8* p = data + 2 * c;
    const u16 raw = kPcmByteOrder == PcmByteOrder::kBig ? static_cast<u16>((p[0] << 8) | p[1])
                                                        : static_cast<u16>(p[0] | (p[1] << 8));
    out[c] = static_cast<f32>(static_cast<s16>(raw)) * kFrom16;
  }
}

}  // namespace tol::audio_engine
