/*
 * Checks the sound files made by the RIFF builders against libavformat, an independent reader of
 * the same bytes. In the first test each file goes to disk for Demux and also into guest memory
 * for WaveData::ParseRiffImage, and the two results must agree. The second test never runs the
 * game's parser: it holds the demuxer's results for the compressed kinds against fixed numbers.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>
#include <string>
#include <vector>

#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/memory_arena.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/riff/riff_builder.h"

namespace {

using orv::tools::RiffBytes;

struct Demuxed {
  int channels = 0;
  int rate = 0;
  int block_align = 0;
  s64 bytes = 0;
};

// What libavformat's wave demuxer reads of a file.
Demuxed Demux(const std::string& path) {
  Demuxed out;
  // The xWMA decoder is not what is compared; its complaints are noise.
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* ctx = nullptr;
  // On failure avformat_open_input frees the context itself, so the early return has nothing to
  // close. The zeros it returns then fail the callers' comparisons too.
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) != 0) {
    ADD_FAILURE() << "the demuxer refused " << path;
    return out;
  }
  // Packets read while probing are buffered and handed out again by av_read_frame, so the byte
  // count below still starts at the first packet.
  avformat_find_stream_info(ctx, nullptr);
  const AVCodecParameters* p = ctx->streams[0]->codecpar;
  out.channels = p->ch_layout.nb_channels;
  out.rate = p->sample_rate;
  out.block_align = p->block_align;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(ctx, packet) == 0) {
    // Packets are counted undecoded, so the sum is the stored payload, not the size of the decoded
    // sound.
    out.bytes += packet->size;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&ctx);
  return out;
}

class SoundFormatDemuxerTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<orv::testing::ScopedFileRoots>();
    ArenaSwitch() = 0;
    // ApplyChunk takes the data address modulo this value, but only after dataSize is stored, and
    // ParseRiffImage ignores its result, so alignment does not affect the comparisons.
    ArenaAlignment() = 8;
  }
  void TearDown() override {
    // The roots go before the base class tears down, the reverse of the order in SetUp.
    roots_.reset();
    GuestTest::TearDown();
  }
  std::unique_ptr<orv::testing::ScopedFileRoots> roots_;
  orv::testing::ImageBuilder image_;
};

TEST_F(SoundFormatDemuxerTest, TheBuildersFilesParseAsTheWaveDemuxerReadsThem) {
  struct Row {
    const char* name;
    RiffBytes file;
    bool pcm;
  };
  std::vector<s16> samples(300);
  for (size_t i = 0; i < samples.size(); ++i) {
    // The largest sample is 299 * 37 = 11063, so the ramp never overflows s16.
    samples[i] = static_cast<s16>(i * 37);
  }
  const std::vector<Row> rows = {
      {"mono PCM", orv::tools::PcmWaveFile(1, 22050, samples), true},
      {"stereo PCM", orv::tools::PcmWaveFile(2, 44100, samples), true},
      {"stereo PCM, 18-byte format", orv::tools::PcmWaveFile(2, 48000, samples, 18), true},
      {"xWMA", orv::tools::XwmaFile(2, 48000, 6000, 2230, 2, 4096), false},
  };
  int n = 0;
  for (const Row& row : rows) {
    const auto path = roots_->game() / ("s" + std::to_string(n++) + ".wav");
    orv::testing::ScopedFileRoots::Write(path, row.file);
    const Demuxed expected = Demux(path.string());

    const u32 record = image_.Reserve(sizeof(WaveData), 4);
    std::memset(Translate<u8>(record), 0, sizeof(WaveData));
    const u32 extension = image_.Reserve(sizeof(WaveFormatRecord), 4);
    std::memset(Translate<u8>(extension), 0, sizeof(WaveFormatRecord));
    // LoadPacketTable refuses an extension without this id. The extension must also be attached
    // before the parse, since FillFromFormat stores blockAlign only when formatRecord is set.
    Translate<WaveFormatRecord>(extension)->typeNameId = WaveFormatTypeId();
    Translate<WaveData>(record)->formatRecord = extension;
    // The last argument bounds the chunk walk by the image's size. The result is not checked: a
    // failed parse leaves the record's zeros, which the expectations catch. The walk swaps chunk
    // sizes in place, so an image can be parsed only once.
    WaveData::ParseRiffImage(0, record, image_.Bytes(row.file.data(), static_cast<u32>(row.file.size())),
                             static_cast<u32>(row.file.size()), 1);
    const WaveData& w = *Translate<WaveData>(record);
    EXPECT_EQ(w.channelCount.value(), expected.channels) << row.name;
    // Rates this small are exact in f32, so plain equality holds.
    EXPECT_EQ(w.floatSetting.value(), static_cast<f32>(expected.rate)) << row.name;
    EXPECT_EQ(Translate<WaveFormatRecord>(extension)->other.blockAlign.value(), static_cast<u32>(expected.block_align))
        << row.name;
    if (row.pcm) {
      EXPECT_EQ(w.dataSize.value(), expected.bytes) << row.name << ": every byte of the data chunk";
    }
  }
}

// The compressed kinds the game reads other than through the demuxer's
// order (ADPCM as stored, XMA2 copied whole): the builder's records are
// what a standard reader takes them for.
TEST_F(SoundFormatDemuxerTest, TheBuildersCompressedFilesAreWhatTheWaveDemuxerReads) {
  struct Row {
    const char* name;
    RiffBytes file;
    Demuxed expected;
  };
  // The byte counts are block size times block count, such as 256 * 4 = 1024 for mono ADPCM and
  // 2230 * 3 = 6690 for xWMA. A block_align of -1 means that field is not compared.
  const std::vector<Row> rows = {
      {"mono MS-ADPCM", orv::tools::AdpcmWaveFile(1, 22050, 256, 4), {1, 22050, 256, 1024}},
      {"stereo MS-ADPCM", orv::tools::AdpcmWaveFile(2, 44100, 1024, 2), {2, 44100, 1024, 2048}},
      {"xWMA", orv::tools::XwmaFile(2, 48000, 6000, 2230, 3, 4096), {2, 48000, 2230, 6690}},
      {"XMA2", orv::tools::Xma2WaveFile(2, 48000, 8192, 2048, 2), {2, 48000, -1, 4096}},
  };
  int n = 0;
  for (const Row& row : rows) {
    const auto path = roots_->game() / ("c" + std::to_string(n++) + ".wav");
    orv::testing::ScopedFileRoots::Write(path, row.file);
    const Demuxed got = Demux(path.string());
    EXPECT_EQ(got.channels, row.expected.channels) << row.name;
    EXPECT_EQ(got.rate, row.expected.rate) << row.name;
    if (row.expected.block_align >= 0) {
      EXPECT_EQ(got.block_align, row.expected.block_align) << row.name;
    }
    EXPECT_EQ(got.bytes, row.expected.bytes) << row.name;
  }
}

}  // namespace
