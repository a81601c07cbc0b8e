/*
 * Checks the in-place byte-order reversal of the basic and XMA2 format records, both inside a
 * small RIFF file and on bare numbered bytes. The writers build little-endian images as byte
 * vectors, the fixture places them in guest memory, and a swap must run before Load can read the
 * fields as their true values. The file tests compare field values; the numbered tests compare raw
 * bytes, so they also show which bytes moved and that the two bytes after the record stayed.
 */
#include "port/game/sound/objects/wave_format.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// Little-endian writers for building files as disks hold them.
void Le16(std::vector<u8>& out, u16 v) {
  // Low byte first whatever the host's own order: 0x166 becomes 66 01.
  out.push_back(static_cast<u8>(v));
  out.push_back(static_cast<u8>(v >> 8));
}
void Le32(std::vector<u8>& out, u32 v) {
  // The low half goes first, so 0x00012345 is stored as 45 23 01 00.
  Le16(out, static_cast<u16>(v));
  Le16(out, static_cast<u16>(v >> 16));
}
void Tag(std::vector<u8>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(tag[i]));
}

// A RIFF WAVE file's head: "RIFF", size, "WAVE", then the format chunk whose
// payload starts at byte 20.
std::vector<u8> RiffHead(const std::vector<u8>& format) {
  std::vector<u8> file;
  Tag(file, "RIFF");
  Le32(file, static_cast<u32>(4 + 8 + format.size()));
  Tag(file, "WAVE");
  Tag(file, "fmt ");
  Le32(file, static_cast<u32>(format.size()));
  for (u8 b : format) file.push_back(b);
  Tag(file, "data");
  Le32(file, 0);
  return file;
}
// 12 bytes of RIFF header ("RIFF", size, "WAVE") and 8 of chunk header ("fmt ", size) come before
// the payload.
constexpr u32 kFormatOffset = 20;

std::vector<u8> PcmFormat() {
  std::vector<u8> f;
  Le16(f, 1);  // PCM
  Le16(f, 2);  // stereo
  Le32(f, 44100);
  Le32(f, 176400);
  // Two channels of 16 bits make 4 bytes a frame, and 44100 frames of 4 bytes give the 176400
  // above.
  Le16(f, 4);
  Le16(f, 16);
  Le16(f, 0);
  return f;
}

std::vector<u8> Xma2Format() {
  std::vector<u8> f;
  Le16(f, 0x166);  // XMA2
  Le16(f, 2);
  Le32(f, 48000);
  // All four bytes differ, so a partly reversed field could not read back as the same value.
  Le32(f, 0x00012345);
  Le16(f, 2048);
  Le16(f, 16);
  // 34 = 52 - 18, the bytes beyond the basic record.
  Le16(f, 34);   // the XMA2 fields that follow
  Le16(f, 1);    // streams
  Le32(f, 0x3);  // front left and right
  Le32(f, 0x000A0B0C);
  Le32(f, 0x10000);
  Le32(f, 0);
  Le32(f, 0x000A0000);
  Le32(f, 0x100);
  Le32(f, 0x9000);
  f.push_back(255);  // loop count
  f.push_back(4);    // encoder version
  Le16(f, 3);
  return f;
}

class WaveFormatTest : public orv::testing::GuestTest {
 protected:
  u32 Place(const std::vector<u8>& bytes) { return image_.Bytes(bytes.data(), static_cast<u32>(bytes.size())); }
  // Copies the bytes as they lie in memory, with no order conversion, unlike Load.
  std::vector<u8> Read(u32 address, u32 size) {
    std::vector<u8> out(size);
    std::memcpy(out.data(), Translate<u8>(address), size);
    return out;
  }
  // 0, 1, 2, ... n - 1 followed by two guard bytes.
  u32 Numbered(u32 n) {
    // Each byte holds its own offset, so after a swap its value tells where it came from.
    std::vector<u8> bytes(n + 2);
    for (u32 i = 0; i < n; ++i) bytes[i] = static_cast<u8>(i);
    bytes[n] = 0xEE;
    bytes[n + 1] = 0xEE;
    return Place(bytes);
  }

  ImageBuilder image_;
};

TEST_F(WaveFormatTest, PcmFormatChunkOfAWaveFileReadsInTheGamesOrder) {
  const u32 file = Place(RiffHead(PcmFormat()));
  const u32 record = file + kFormatOffset;
  // Until this runs, the stored tag bytes 01 00 would load as 0x0100, not 1.
  SwapWaveFormat(record);
  using namespace wave_format;
  EXPECT_EQ(Load<u16>(record + kFormatTag), 1u);
  EXPECT_EQ(Load<u16>(record + kChannels), 2u);
  EXPECT_EQ(Load<u32>(record + kSamplesPerSecond), 44100u);
  EXPECT_EQ(Load<u32>(record + kAverageBytesPerSecond), 176400u);
  EXPECT_EQ(Load<u16>(record + kBlockAlign), 4u);
  EXPECT_EQ(Load<u16>(record + kBitsPerSample), 16u);
  EXPECT_EQ(Load<u16>(record + kExtraSize), 0u);
  // The tag has no terminator, so the length 4 is given.
  EXPECT_EQ(std::string(Translate<char>(record + 18), 4), "data") << "the next chunk is untouched";
}

TEST_F(WaveFormatTest, Xma2FormatChunkOfAWaveFileReadsInTheGamesOrder) {
  const u32 file = Place(RiffHead(Xma2Format()));
  const u32 record = file + kFormatOffset;
  SwapXma2WaveFormat(record);
  using namespace wave_format;
  EXPECT_EQ(Load<u16>(record + kFormatTag), 0x166u);
  EXPECT_EQ(Load<u32>(record + kSamplesPerSecond), 48000u);
  EXPECT_EQ(Load<u32>(record + kAverageBytesPerSecond), 0x12345u);
  EXPECT_EQ(Load<u16>(record + kBlockAlign), 2048u);
  EXPECT_EQ(Load<u16>(record + kExtraSize), 34u);
  EXPECT_EQ(Load<u16>(record + kStreamCount), 1u);
  EXPECT_EQ(Load<u32>(record + kChannelMask), 3u);
  EXPECT_EQ(Load<u32>(record + kSamplesEncoded), 0x000A0B0Cu);
  EXPECT_EQ(Load<u32>(record + kBytesPerBlock), 0x10000u);
  EXPECT_EQ(Load<u32>(record + kPlayLength), 0x000A0000u);
  EXPECT_EQ(Load<u32>(record + kLoopBegin), 0x100u);
  EXPECT_EQ(Load<u32>(record + kLoopLength), 0x9000u);
  EXPECT_EQ(Load<u8>(record + kLoopCount), 255u);
  EXPECT_EQ(Load<u8>(record + kEncoderVersion), 4u);
  EXPECT_EQ(Load<u16>(record + kBlockCount), 3u);
  EXPECT_EQ(std::string(Translate<char>(record + 52), 4), "data");
}

TEST_F(WaveFormatTest, BasicRecordReversesEachFieldAndNothingBeyond) {
  const u32 record = Numbered(18);
  SwapWaveFormat(record);
  EXPECT_EQ(Read(record, 20),
            (std::vector<u8>{1, 0, 3, 2, 7, 6, 5, 4, 11, 10, 9, 8, 13, 12, 15, 14, 17, 16, 0xEE, 0xEE}));
}

TEST_F(WaveFormatTest, Xma2RecordReversesItsFieldsAndKeepsTheTwoSingleBytes) {
  const u32 record = Numbered(52);
  SwapXma2WaveFormat(record);
  std::vector<u8> expected = {1, 0, 3, 2, 7, 6, 5, 4, 11, 10, 9, 8, 13, 12, 15, 14, 17, 16, 19, 18};
  // Seven four-byte fields, offsets 20 to 44, each listed from its last byte down: the first gives
  // 23, 22, 21, 20.
  for (u8 group = 20; group < 48; group += 4) {
    for (int k = 3; k >= 0; --k) expected.push_back(static_cast<u8>(group + k));
  }
  // Offsets 48 and 49 are single-byte fields and keep their places; the block count at 50 is
  // reversed.
  expected.insert(expected.end(), {48, 49, 51, 50, 0xEE, 0xEE});
  EXPECT_EQ(Read(record, 54), expected);
}

TEST_F(WaveFormatTest, EachSwapIsItsOwnInverse) {
  for (u32 size : {18u, 52u}) {
    const u32 record = Numbered(size);
    // The two guard bytes are part of the comparison.
    const std::vector<u8> before = Read(record, size + 2);
    auto swap = size == 18 ? SwapWaveFormat : SwapXma2WaveFormat;
    swap(record);
    swap(record);
    EXPECT_EQ(Read(record, size + 2), before) << size << "-byte record";
  }
}

}  // namespace
