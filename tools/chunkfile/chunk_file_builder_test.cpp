/*
 * Checks the layouts of both builders by reading big-endian words and bytes at fixed offsets. It
 * then runs the command-line tool as a separate process and compares the files it writes, byte for
 * byte, with what the asset builder gives for the same input.
 */
#include "tools/chunkfile/chunk_file_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

namespace {

using orv::tools::Bytes;

// Needs at + 3 to lie inside the vector, so the tests assert a vector's size before they read
// words from it.
tol::u32 WordAt(const Bytes& b, size_t at) {
  return (tol::u32{b[at]} << 24) | (tol::u32{b[at + 1]} << 16) | (tol::u32{b[at + 2]} << 8) | b[at + 3];
}

TEST(ChunkFileBuilderTest, AssetChunksAndTheirCompanionsLineUp) {
  orv::tools::AssetChunkFileBuilder builder;
  builder.Add(orv::tools::FourCc("SCNE"), Bytes{1, 2, 3}, Bytes{9}).Add(orv::tools::FourCc("KFRM"), 7, {}, {});
  const Bytes& a = builder.primary();
  const Bytes& b = builder.companion();
  // SCNE takes 16 + 3 = 19 bytes, padded to 20, so KFRM starts at 20. Its empty payload leaves
  // just the 16-byte header.
  ASSERT_EQ(a.size(), 20u + 16u);
  EXPECT_EQ(WordAt(a, 0), 0x53434E45u);
  EXPECT_EQ(WordAt(a, 4), 20u) << "16-byte header, 3 payload bytes, padded to 4";
  EXPECT_EQ(WordAt(a, 8), 3u) << "the parameter is the payload length";
  EXPECT_EQ(WordAt(a, 12), 0x44332211u);
  EXPECT_EQ(a[16], 1);
  EXPECT_EQ(WordAt(a, 20), 0x4B46524Du);
  EXPECT_EQ(WordAt(a, 28), 7u);
  // The first companion is 20 + 1 = 21 bytes, padded to 24. KFRM has no companion data but still
  // gets its 20 header bytes, with the size word at 24 + 4 = 28.
  ASSERT_EQ(b.size(), 24u + 20u);
  EXPECT_EQ(WordAt(b, 4), 24u);
  EXPECT_EQ(b[20], 9) << "companion data starts 20 bytes into its chunk";
  EXPECT_EQ(WordAt(b, 28), 20u);
}

TEST(ChunkFileBuilderTest, SceneDataChunksComeInPairs) {
  orv::tools::SceneDataChunkFileBuilder builder;
  builder.Add(orv::tools::FourCc("COLI"), 5, Bytes{1, 2, 3, 4}, Bytes{7, 7});
  const Bytes& out = builder.bytes();
  // Nothing is padded here: 16 + 4 = 20 bytes, then 20 + 2 = 22. The data starts at 20 + 20 = 40.
  ASSERT_EQ(out.size(), 20u + 22u);
  EXPECT_EQ(WordAt(out, 4), 20u);
  EXPECT_EQ(WordAt(out, 8), 5u);
  EXPECT_EQ(WordAt(out, 24), 22u);
  EXPECT_EQ(out[40], 7);
}

TEST(ChunkFileBuilderTest, TheToolWritesWhatTheBuilderBuilds) {
  namespace fs = std::filesystem;
  fs::path dir =
      fs::temp_directory_path() / fmt::format("orv-chunks-{}", ::testing::UnitTest::GetInstance()->random_seed());
  fs::create_directories(dir);
  {
    // Each stream is a temporary, closed at the end of its statement, so the bytes are on disk
    // before the tool reads them.
    std::ofstream(dir / "p.bin", std::ios::binary) << "abcde";
    std::ofstream(dir / "c.bin", std::ios::binary) << "xy";
  }
  // KFRM has no comma and so no companion data, and its parameter 0x10 replaces the default, the
  // payload length 5.
  std::string command =
      fmt::format("{} asset {} {} SCNE={},{} KFRM={}@0x10", ORV_MAKE_CHUNKS, (dir / "a").string(), (dir / "b").string(),
                  (dir / "p.bin").string(), (dir / "c.bin").string(), (dir / "p.bin").string());
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  orv::tools::AssetChunkFileBuilder expected;
  Bytes p{'a', 'b', 'c', 'd', 'e'};
  expected.Add(orv::tools::FourCc("SCNE"), p, Bytes{'x', 'y'}).Add(orv::tools::FourCc("KFRM"), 0x10, p, {});
  EXPECT_EQ(read(dir / "a"), expected.primary());
  EXPECT_EQ(read(dir / "b"), expected.companion());
  EXPECT_NE(std::system(fmt::format("{} asset {} 2>/dev/null", ORV_MAKE_CHUNKS, (dir / "a").string()).c_str()), 0);
  fs::remove_all(dir);
}

}  // namespace
