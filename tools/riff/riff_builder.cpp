/*
 * Builds sound files in memory by appending fields to byte vectors. The format functions write a
 * `fmt ` body, the file functions pair it with sound data, and RiffFile wraps the chunks and fills
 * in their sizes; BankOf then joins finished files. A field's position follows only from the order
 * of the Put calls, so adding, dropping or moving one shifts all that come after it. Nothing is
 * kept between calls, so equal arguments give equal bytes.
 */
#include "tools/riff/riff_builder.h"

#include <algorithm>

#include "platform/audio/audio_formats.h"

namespace orv::tools {
namespace {

namespace ae = tol::audio_engine;

void Put16(RiffBytes& out, tol::u32 v) {
  out.push_back(static_cast<tol::u8>(v));
  out.push_back(static_cast<tol::u8>(v >> 8));
}
void Put32(RiffBytes& out, tol::u32 v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutBig16(RiffBytes& out, tol::u32 v) {
  out.push_back(static_cast<tol::u8>(v >> 8));
  out.push_back(static_cast<tol::u8>(v));
}
void PutBig32(RiffBytes& out, tol::u32 v) {
  PutBig16(out, v >> 16);
  PutBig16(out, v & 0xFFFF);
}
// Writes exactly four bytes: a shorter tag is filled with blanks and a longer one is cut.
void PutTag(RiffBytes& out, const std::string& tag) {
  for (size_t i = 0; i < 4; ++i) {
    out.push_back(static_cast<tol::u8>(i < tag.size() ? tag[i] : ' '));
  }
}

}  // namespace

RiffBytes WaveFormatBody(tol::u16 tag, tol::u16 channels, tol::u32 rate, tol::u16 bits, tol::u16 block_align,
                         tol::u32 size) {
  RiffBytes out;
  Put16(out, tag);
  Put16(out, channels);
  Put32(out, rate);
  // Compressed formats: a plausible rate, not one the samples imply.
  Put32(out, tag == 1 ? rate * block_align : rate / 2);
  Put16(out, block_align);
  Put16(out, bits);
  // The extension size counts what follows the first 18 bytes: 0 for a `size` of 18, 32 for 50 and
  // 34 for 52. At 16 the field itself is left out.
  if (size > 16) {
    Put16(out, size - 18);
  }
  // Zero-fills the extension fields, which brings the body to the full `size`.
  out.resize(size, 0);
  return out;
}

RiffBytes PacketTableBody(const std::vector<tol::u32>& counts) {
  RiffBytes out;
  for (tol::u32 c : counts) {
    Put32(out, c);
  }
  return out;
}

RiffBytes RiffFile(const std::string& form, const std::vector<RiffChunk>& chunks) {
  RiffBytes body;
  PutTag(body, form);
  for (const RiffChunk& c : chunks) {
    PutTag(body, c.tag);
    Put32(body, static_cast<tol::u32>(c.data.size()));
    body.insert(body.end(), c.data.begin(), c.data.end());
  }
  RiffBytes out;
  PutTag(out, "RIFF");
  // Counts the form and the chunks but not the tag and this word, so it is the file's length less
  // 8.
  Put32(out, static_cast<tol::u32>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

RiffBytes PcmWaveFile(tol::u16 channels, tol::u32 rate, const std::vector<tol::s16>& samples, tol::u32 fmt_size) {
  RiffBytes data;
  for (tol::s16 s : samples) {
    Put16(data, static_cast<tol::u16>(s));
  }
  return RiffFile(
      "WAVE",
      {{"fmt ", WaveFormatBody(1, channels, rate, 16, static_cast<tol::u16>(channels * 2), fmt_size)}, {"data", data}});
}

// Returns 0 when the block cannot hold its headers or there are no channels, which also keeps the
// division valid. For 512 bytes and two channels: (512 - 14) * 2 / 2 + 2 = 500.
tol::u32 AdpcmSamplesPerBlock(tol::u16 channels, tol::u16 block_align) {
  if (channels == 0 || block_align < ae::kAdpcmHeaderPerChannel * channels) {
    return 0;
  }
  return (block_align - ae::kAdpcmHeaderPerChannel * channels) * 2u / channels + 2u;
}

RiffBytes AdpcmFormatBody(tol::u16 channels, tol::u32 rate, tol::u16 block_align, bool game_order) {
  const tol::u32 per_block = AdpcmSamplesPerBlock(channels, block_align);
  RiffBytes out;
  // `game_order` reaches the fields of the format alone; the chunk sizes and the block contents
  // are little-endian either way.
  auto put16 = [&](tol::u32 v) { game_order ? PutBig16(out, v) : Put16(out, v); };
  auto put32 = [&](tol::u32 v) { game_order ? PutBig32(out, v) : Put32(out, v); };
  put16(2);
  put16(channels);
  put32(rate);
  // Average bytes per second, from blocks per second times block size: 22050 * 512 / 500 gives
  // 22579. The product is taken in 64 bits since it can pass 32, and 0 stands in when a block
  // holds no samples.
  put32(per_block != 0 ? static_cast<tol::u32>(tol::u64{rate} * block_align / per_block) : 0);
  put16(block_align);
  put16(4);
  put16(32);
  put16(per_block);
  put16(ae::kAdpcmCoefficientCount);
  for (const auto& pair : ae::kAdpcmStandardCoefficients) {
    put16(static_cast<tol::u16>(pair[0]));
    put16(static_cast<tol::u16>(pair[1]));
  }
  return out;
}

RiffBytes AdpcmWaveFile(tol::u16 channels, tol::u32 rate, tol::u16 block_align, tol::u32 blocks, bool game_order) {
  // Each block: per channel a predictor 0 and an initial delta of 16, then
  // zero samples and zero nibbles.
  RiffBytes block(block_align, 0);
  for (tol::u32 c = 0; c < channels && ae::kAdpcmHeaderPerChannel * channels <= block_align; ++c) {
    // The predictor bytes of all channels come first, then a 16-bit delta for each, so with two
    // channels the low bytes of the deltas are at 2 and 4.
    block[channels + 2u * c] = 16;
  }
  RiffBytes data;
  for (tol::u32 i = 0; i < blocks; ++i) {
    data.insert(data.end(), block.begin(), block.end());
  }
  return RiffFile("WAVE", {{"fmt ", AdpcmFormatBody(channels, rate, block_align, game_order)}, {"data", data}});
}

RiffBytes AdpcmEncodedWaveFile(tol::u32 rate, tol::u16 block_align, const std::vector<tol::s16>& samples,
                               bool game_order) {
  constexpr tol::s32 kFirst = 512, kSecond = -256;  // coefficient pair 1
  const tol::u32 per_block = AdpcmSamplesPerBlock(1, block_align);
  RiffBytes data;
  // A block too small for its header has `per_block` 0; without that test the step would be 0 and
  // the loop would not end.
  for (size_t start = 0; per_block >= 2 && start < samples.size(); start += per_block) {
    // Reads past the last sample give 0, which fills up the final block.
    auto at = [&](size_t i) -> tol::s32 { return start + i < samples.size() ? samples[start + i] : 0; };
    tol::s32 older = at(0), newer = at(1);
    tol::s32 delta = 16;
    // The 7-byte header: the pair's index, the delta, then the newer sample before the older.
    // These two samples are stored whole, so the coding below begins at the third.
    data.push_back(1);
    Put16(data, static_cast<tol::u16>(delta));
    Put16(data, static_cast<tol::u16>(newer));
    Put16(data, static_cast<tol::u16>(older));
    tol::u8 pending = 0;
    for (tol::u32 i = 2; i < per_block; ++i) {
      // The decoder's own steps, so that its state follows the encoder's.
      const tol::s32 predicted = (newer * kFirst + older * kSecond) / 256;
      const tol::s32 error = at(i) - predicted;
      // Rounds to the nearest step with halves away from zero. With a delta of 16, an error of 20
      // gives 28 / 16 = 1 and an error of -30 gives -(38 / 16) = -2.
      tol::s32 code = error >= 0 ? (error + delta / 2) / delta : -((-error + delta / 2) / delta);
      code = std::clamp(code, -8, 7);
      const tol::s32 value = std::clamp(predicted + code * delta, -32768, 32767);
      // The history takes the decoded value, not the input sample, so coding errors are seen and
      // corrected by later steps instead of adding up.
      older = newer;
      newer = value;
      const tol::u8 nibble = static_cast<tol::u8>(code & 0xF);
      // The step for the next sample depends on the nibble just written, so this must follow the
      // use of `delta` above.
      delta = std::clamp((ae::kAdpcmAdaptation[nibble] * delta) >> 8, ae::kAdpcmMinimumDelta, ae::kAdpcmMaximumDelta);
      // The first sample of a pair goes in the high nibble. A mono block holds an even number of
      // samples, so no nibble is left pending at its end.
      if (i % 2 == 0) {
        pending = static_cast<tol::u8>(nibble << 4);
      } else {
        data.push_back(static_cast<tol::u8>(pending | nibble));
      }
    }
  }
  return RiffFile("WAVE", {{"fmt ", AdpcmFormatBody(1, rate, block_align, game_order)}, {"data", data}});
}

RiffBytes XwmaFile(tol::u16 channels, tol::u32 rate, tol::u32 bytes_per_second, tol::u16 block_align, tol::u32 packets,
                   tol::u32 decoded_per_packet) {
  RiffBytes format;
  Put16(format, 0x161);
  Put16(format, channels);
  Put32(format, rate);
  Put32(format, bytes_per_second);
  Put16(format, block_align);
  Put16(format, 16);
  Put16(format, 0);
  std::vector<tol::u32> counts;
  // Counting from 1 makes each entry the total up to and including its packet: 4096, 8192, 12288
  // for three packets of 4096.
  for (tol::u32 i = 1; i <= packets; ++i) {
    counts.push_back(i * decoded_per_packet);
  }
  return RiffFile(
      "XWMA",
      {{"fmt ", format}, {"dpds", PacketTableBody(counts)}, {"data", RiffBytes(tol::u64{packets} * block_align, 0)}});
}

RiffBytes Xma2FormatBody(tol::u16 channels, tol::u32 rate, tol::u32 samples, tol::u32 block_bytes,
                         tol::u16 block_count) {
  RiffBytes out;
  Put16(out, 0x166);
  Put16(out, channels);
  Put32(out, rate);
  Put32(out, rate * channels * 2u);
  Put16(out, channels * 2u);
  Put16(out, 16);
  // The bytes that follow this word, which must match the fields below: 34 + 18 makes the 52-byte
  // body.
  Put16(out, 34);
  Put16(out, 1);                            // streams
  Put32(out, channels == 2 ? 0x3u : 0x4u);  // channel mask: front pair, or centre
  Put32(out, samples);                      // encoded
  Put32(out, block_bytes);
  Put32(out, 0);        // play begin
  Put32(out, samples);  // play length
  Put32(out, 0);        // loop begin
  Put32(out, 0);        // loop length
  out.push_back(0);     // loop count
  out.push_back(4);     // encoder version
  Put16(out, block_count);
  return out;
}

RiffBytes Xma2WaveFile(tol::u16 channels, tol::u32 rate, tol::u32 samples, tol::u32 block_bytes, tol::u16 block_count) {
  return RiffFile("WAVE", {{"fmt ", Xma2FormatBody(channels, rate, samples, block_bytes, block_count)},
                           {"data", RiffBytes(tol::u64{block_bytes} * block_count, 0)}});
}

RiffBank BankOf(const std::vector<RiffBytes>& sounds, tol::u32 alignment) {
  RiffBank bank;
  for (const RiffBytes& sound : sounds) {
    // Padding goes in front of a sound, so none trails the last one. Skipping 0 and 1 also avoids
    // a division by zero. With 16, a bank of 50 bytes grows to 65 / 16 * 16 = 64.
    if (alignment > 1) {
      bank.bytes.resize((bank.bytes.size() + alignment - 1) / alignment * alignment, 0);
    }
    bank.offsets.push_back(static_cast<tol::u32>(bank.bytes.size()));
    bank.bytes.insert(bank.bytes.end(), sound.begin(), sound.end());
  }
  return bank;
}

}  // namespace orv::tools
