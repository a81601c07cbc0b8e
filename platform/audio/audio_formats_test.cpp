/*
 * Checks PCM byte order, the silence of a too-short ADPCM block and the cap on its samples per
 * block, using ADPCM records built in guest memory by the fixture.
 */
#include "platform/audio/audio_formats.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/core/guest_memory.h"
#include "platform/os/process_heap.h"
#include "testing/guest_test.h"

namespace {

using namespace tol;
using namespace tol::audio_engine;

class AudioFormatsTest : public orv::testing::GuestTest {
 protected:
  // Fills in just enough for ReadFormat to accept the record. The byte rate stays 0, which is not
  // checked for ADPCM, and the pairs after the first stay zero.
  u32 Adpcm(u16 channels, u16 align, u16 samples_per_block) {
    const u32 f = PlatformHeapAlloc(PlatformGetProcessHeap(), kHeapZeroMemory, sizeof(AdpcmWaveFormat));
    AdpcmWaveFormat& w = *memory::Translate<AdpcmWaveFormat>(f);
    w.head.tag = kFormatAdpcm;
    w.head.channels = channels;
    w.head.sampleRate = 22050;
    w.head.blockAlign = align;
    w.head.bitsPerSample = 4;
    w.head.extraSize = 32;
    w.samplesPerBlock = samples_per_block;
    w.coefficientCount = 7;
    w.coefficients[0].first = 256;
    return f;
  }
};

TEST_F(AudioFormatsTest, PcmFramesAreReadInTheConsolesByteOrder) {
  DecodedFormat f;
  f.tag = kFormatPcm;
  f.channels = 2;
  f.bits = 16;
  f.blockAlign = 4;
  // 0x4000 is 16384, half of 32768; 0x8000 is -32768.
  const u8 frame[] = {0x40, 0x00, 0x80, 0x00};  // +0.5 and -1.0, big-endian
  f32 out[2];
  ReadPcmFrame(f, frame, out);
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[1], -1.0f);
}

TEST_F(AudioFormatsTest, AnAdpcmBlockShorterThanItsHeaderIsSilence) {
  std::string why;
  // Five bytes cannot hold a mono block's seven-byte header.
  const std::optional<DecodedFormat> f = ReadFormat(Adpcm(1, 5, 4), &why);
  ASSERT_TRUE(f.has_value()) << why;
  const u8 block[5] = {0, 0x10, 0, 0x7F, 0x7F};
  // Starting from 1.0 shows that the decoder itself writes the silence. The record's own count of
  // 4 is kept, as a 5-byte block gives no limit to apply.
  std::vector<f32> out(f->samplesPerBlock * 1, 1.0f);
  EXPECT_FALSE(DecodeAdpcmBlock(*f, block, 5, out.data()));
  for (f32 s : out) {
    EXPECT_EQ(s, 0.0f);
  }
}

TEST_F(AudioFormatsTest, AdpcmSamplesPerBlockNeverExceedWhatTheBlockHolds) {
  std::string why;
  // A 32-byte mono block holds 2 + (32 - 7) x 2 = 52 frames, not 500.
  const std::optional<DecodedFormat> f = ReadFormat(Adpcm(1, 32, 500), &why);
  ASSERT_TRUE(f.has_value()) << why;
  EXPECT_EQ(f->samplesPerBlock, 52u);
  // Of the 106 bytes, the last 10 are no whole block and add no frames.
  EXPECT_EQ(FramesInBytes(*f, 32 * 3 + 10), 3u * 52u);
}

}  // namespace
