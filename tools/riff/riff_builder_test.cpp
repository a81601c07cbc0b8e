/*
 * Checks the sound file builders at fixed byte offsets, then checks the command against the
 * builders. The helpers read little-endian fields and list a file's chunks, so the first test can
 * confirm the layout before it looks at single fields. The last test runs the command through the
 * shell and expects the same bytes the library gives for the same settings, so it tests the
 * passing of arguments and not the formats themselves.
 */
#include "tools/riff/riff_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

using orv::tools::RiffBytes;

tol::u32 Le16(const RiffBytes& b, size_t at) { return tol::u32{b[at]} | (tol::u32{b[at + 1]} << 8); }
tol::u32 Le32(const RiffBytes& b, size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }

// The chunks of a RIFF file, walked as a reader of the format does.
std::vector<std::pair<std::string, size_t>> Chunks(const RiffBytes& b) {
  std::vector<std::pair<std::string, size_t>> out;
  // Starts after the 12 bytes of "RIFF", size and form, and steps by the 8-byte chunk header plus
  // the stated size, with no rounding to even. It ends when no whole chunk header is left.
  for (size_t at = 12; at + 8 <= b.size(); at += 8 + Le32(b, at + 4)) {
    out.emplace_back(std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4),
                     Le32(b, at + 4));
  }
  return out;
}

// Each kind's format fields, where a reader of the format finds them.
TEST(RiffBuilderTest, TheCompressedFormatsCarryTheirOwnRecords) {
  const RiffBytes adpcm = orv::tools::AdpcmWaveFile(2, 22050, 512, 3);
  // Fatal on a mismatch, because the offsets below hold only for this chunk layout.
  ASSERT_EQ(Chunks(adpcm), (std::vector<std::pair<std::string, size_t>>{{"fmt ", 50}, {"data", 1536}}));
  EXPECT_EQ(Le32(adpcm, 4), adpcm.size() - 8);
  // The format body starts at byte 20, after the 12-byte file header and the 8-byte chunk header,
  // so each offset here less 20 is the place within the format.
  EXPECT_EQ(Le16(adpcm, 20), 2u);
  EXPECT_EQ(Le16(adpcm, 32), 512u);
  EXPECT_EQ(Le16(adpcm, 36), 32u) << "extra bytes";
  EXPECT_EQ(Le16(adpcm, 38), 500u) << "samples per block: (512 - 14) * 2 / 2 + 2";
  EXPECT_EQ(Le16(adpcm, 40), 7u) << "coefficient pairs";
  // The pairs start at 42 with 4 bytes each, which puts the second at 46.
  EXPECT_EQ(Le16(adpcm, 46), 512u) << "the second pair's first coefficient";
  // The sound data starts at 12 + 8 + 50 + 8 = 78. Two predictor bytes, one per channel, come
  // before the low byte of the first delta.
  EXPECT_EQ(adpcm[78 + 2], 16u) << "the first block's first delta";
  const RiffBytes game = orv::tools::AdpcmFormatBody(1, 8000, 256, true);
  EXPECT_EQ(game[0], 0u);
  EXPECT_EQ(game[1], 2u) << "the game's order puts the high byte first";

  const RiffBytes xwma = orv::tools::XwmaFile(2, 48000, 6000, 2230, 3, 4096);
  ASSERT_EQ(Chunks(xwma), (std::vector<std::pair<std::string, size_t>>{{"fmt ", 18}, {"dpds", 12}, {"data", 6690}}));
  EXPECT_EQ(std::string(xwma.begin() + 8, xwma.begin() + 12), "XWMA");
  EXPECT_EQ(Le16(xwma, 20), 0x161u);
  EXPECT_EQ(Le32(xwma, 28), 6000u);
  // The table's body starts at 46, after the 18-byte format, so this is the third entry: 3 * 4096.
  EXPECT_EQ(Le32(xwma, 46 + 8), 12288u) << "cumulative decoded bytes";

  const RiffBytes xma2 = orv::tools::Xma2WaveFile(2, 48000, 8192, 4096, 2);
  ASSERT_EQ(Chunks(xma2), (std::vector<std::pair<std::string, size_t>>{{"fmt ", 52}, {"data", 8192}}));
  EXPECT_EQ(Le16(xma2, 20), 0x166u);
  EXPECT_EQ(Le16(xma2, 36), 34u);
  EXPECT_EQ(Le16(xma2, 38), 1u) << "streams";
  EXPECT_EQ(Le32(xma2, 48), 4096u) << "bytes per block";
  EXPECT_EQ(Le32(xma2, 56), 8192u) << "play length";
  EXPECT_EQ(Le16(xma2, 70), 2u) << "block count";
}

TEST(RiffBuilderTest, ABankPlacesEachSoundAtAnAlignedOffset) {
  const RiffBytes a = orv::tools::PcmWaveFile(1, 8000, std::vector<tol::s16>(3, 1));  // 50 bytes
  const RiffBytes b = orv::tools::PcmWaveFile(2, 8000, std::vector<tol::s16>(2, 2));
  const orv::tools::RiffBank bank = orv::tools::BankOf({a, b, a}, 16);
  // The first sound ends at 50 and the next starts at 64; that one is 48 bytes long and ends at
  // 112, already a multiple of 16, so no padding follows it.
  ASSERT_EQ(bank.offsets, (std::vector<tol::u32>{0, 64, 112}));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), bank.bytes.begin() + 64));
  EXPECT_EQ(bank.bytes.size(), 112 + a.size());
}

TEST(RiffBuilderTest, TheCommandWritesWhatTheBuilderBuilds) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / fmt::format("orv-riff-{}", ::testing::UnitTest::GetInstance()->random_seed());
  fs::create_directories(dir);
  auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return RiffBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Returns the status of the shell command. Stdout goes to one file that each run overwrites, so
  // a bank's offsets must be read before the next run.
  auto run = [&](const std::string& args) {
    return std::system(fmt::format("{} {} 2>/dev/null >{}", ORV_MAKE_RIFF, args, (dir / "stdout").string()).c_str());
  };
  struct Row {
    std::string args;
    RiffBytes expected;
  };
  // The second row leaves out channels and rate and so relies on the command's defaults of 1 and
  // 22050. The last one expects 0 and 97, the start of the ramp the command writes for pcm.
  const std::vector<Row> rows = {
      {"adpcm {} channels=2 rate=22050 block=512 blocks=3", orv::tools::AdpcmWaveFile(2, 22050, 512, 3)},
      {"adpcm {} block=256 blocks=1 order=game", orv::tools::AdpcmWaveFile(1, 22050, 256, 1, true)},
      {"xwma {} channels=2 rate=48000 bytes=6000 block=2230 packets=3 decoded=4096",
       orv::tools::XwmaFile(2, 48000, 6000, 2230, 3, 4096)},
      {"xma2 {} channels=2 rate=48000 samples=8192 block=4096 blocks=2",
       orv::tools::Xma2WaveFile(2, 48000, 8192, 4096, 2)},
      {"pcm {} channels=1 rate=8000 samples=2 fmt=18", orv::tools::PcmWaveFile(1, 8000, {0, 97}, 18)},
  };
  for (const Row& row : rows) {
    const fs::path out = dir / "out.wav";
    // The row's text is a format string known only at run time, hence fmt::runtime; its braces
    // take the output path.
    ASSERT_EQ(run(fmt::format(fmt::runtime(row.args), out.string())), 0) << row.args;
    EXPECT_EQ(read(out), row.expected) << row.args;
  }

  const RiffBytes a = orv::tools::PcmWaveFile(1, 8000, std::vector<tol::s16>(3, 1));
  // The file is 50 bytes: 12 of header, 24 of format chunk, 8 of data chunk header and three
  // samples. The temporary stream closes at the end of the statement, before the command reads the
  // file.
  std::ofstream(dir / "a.wav", std::ios::binary).write(reinterpret_cast<const char*>(a.data()), 50);
  ASSERT_EQ(run(fmt::format("bank {} {} {} align=16", (dir / "b.bnk").string(), (dir / "a.wav").string(),
                            (dir / "a.wav").string())),
            0);
  EXPECT_EQ(read(dir / "b.bnk"), orv::tools::BankOf({a, a}, 16).bytes);
  std::ifstream offsets(dir / "stdout");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(offsets), std::istreambuf_iterator<char>()), "0\n64\n");

  // Each row fails at a different check: 17 is within the range for fmt but is neither 16 nor 18,
  // a minus sign is refused, and two channels need 14 bytes of block header. Then come an unknown
  // setting, an unknown kind, a bank with no sounds and a sound that cannot be opened.
  for (const char* bad : {"pcm {} fmt=17", "pcm {} channels=-1", "adpcm {} channels=2 block=10", "xwma {} colour=red",
                          "flac {}", "bank {}", "bank {} /nonexistent.wav"}) {
    EXPECT_NE(run(fmt::format(fmt::runtime(bad), (dir / "bad.wav").string())), 0) << bad;
  }
  fs::remove_all(dir);
}

}  // namespace
