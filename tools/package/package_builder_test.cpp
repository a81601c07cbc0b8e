/*
 * Checks the builders by reading their bytes back: big-endian words at known offsets for the
 * layout, zlib's uncompress for the contents. The first three tests call the builders in memory.
 * The last one runs the command-line tool in a temporary directory and compares its output byte
 * for byte with a package built in process, so it leans on the layout the other tests pin down.
 */
#include "tools/package/package_builder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

namespace {

using orv::tools::Bytes;

// Reads a big-endian word; the caller must keep at + 3 inside the buffer.
tol::u32 WordAt(const Bytes& b, size_t at) {
  return (tol::u32{b[at]} << 24) | (tol::u32{b[at + 1]} << 16) | (tol::u32{b[at + 2]} << 8) | b[at + 3];
}

TEST(PackageBuilderTest, DirectoryIsSortedByTheLayersKeys) {
  orv::tools::PackageBuilder builder;
  ASSERT_TRUE(builder.Add("b.bin", Bytes{1, 2, 3}));
  ASSERT_TRUE(builder.Add("a/c.bin", Bytes{4}));
  EXPECT_FALSE(builder.Add("A\\C.BIN", Bytes{5})) << "case and slash variants share a key";
  Bytes p = builder.Build();
  EXPECT_EQ(WordAt(p, 0), 0u);
  EXPECT_EQ(WordAt(p, 4), 0u);
  // Two files went in and the duplicate was refused, so the directory is the 24-byte header plus 2
  // * 20 bytes of entries, 64 in all.
  EXPECT_EQ(WordAt(p, 8), 24u + 40u);
  EXPECT_EQ(WordAt(p, 12), 1u);
  EXPECT_LT(WordAt(p, 24), WordAt(p, 44));
  // The two entries begin at 24 and 44, and the word 4 bytes into each is its file's offset.
  for (size_t e : {24u, 44u}) {
    EXPECT_EQ(WordAt(p, e + 4) % 2048, 0u);
  }
  EXPECT_EQ(orv::tools::PackageBuilder::KeyFor("a/c.bin"), orv::tools::PackageBuilder::KeyFor("A\\C.BIN"));
  EXPECT_EQ(WordAt(orv::tools::PackageBuilder().Build(), 12), 0xFFFFFFFFu) << "an empty package has last index -1";
}

TEST(PackageBuilderTest, CompressedFilesCarryTheirPayloadSize) {
  Bytes payload(10000, 'x');
  Bytes file = orv::tools::CompressedFile(payload);
  Bytes raw(4 + payload.size());
  uLongf size = static_cast<uLongf>(raw.size());
  // `size` goes in as the room in `raw` and comes out as the length written. The room is exactly
  // the size word plus the payload, so a longer stream would not give Z_OK.
  ASSERT_EQ(uncompress(raw.data(), &size, file.data(), static_cast<uLong>(file.size())), Z_OK);
  EXPECT_EQ(WordAt(raw, 0), 10000u);
  EXPECT_EQ(raw[4], 'x');
}

TEST(PackageBuilderTest, PackedFilesTableTheirPresentBlocksAndUnpackToThem) {
  // Slots 0, 2 and 5 are filled, so the table has gaps both between and next to present blocks.
  const std::vector<Bytes> blocks = {Bytes(5000, 'a'), {}, Bytes{1, 2, 3}, {}, {}, Bytes(70000, 'z')};
  const Bytes file = orv::tools::PackedBlockFile(blocks);
  for (size_t d = 0; d < 6; ++d) {
    SCOPED_TRACE(d);
    const tol::u32 offset = WordAt(file, 12 * d), unpacked = WordAt(file, 12 * d + 4),
                   packed = WordAt(file, 12 * d + 8);
    if (blocks[d].empty()) {
      // The OR is zero only when all three words are.
      EXPECT_EQ(offset | unpacked | packed, 0u) << "an absent block";
      continue;
    }
    EXPECT_EQ(offset % 4, 0u);
    ASSERT_LE(size_t{offset} + packed, file.size());
    EXPECT_EQ(unpacked, blocks[d].size());
    Bytes out(unpacked);
    uLongf size = unpacked;
    ASSERT_EQ(uncompress(out.data(), &size, file.data() + offset, packed), Z_OK);
    EXPECT_EQ(out, blocks[d]);
  }
  EXPECT_THROW(orv::tools::PackedBlockFile(std::vector<Bytes>(7, Bytes{1})), std::runtime_error) << "seven blocks";
}

TEST(PackageBuilderTest, TheToolWritesWhatTheBuilderBuilds) {
  namespace fs = std::filesystem;
  fs::path dir =
      fs::temp_directory_path() / fmt::format("orv-package-{}", ::testing::UnitTest::GetInstance()->random_seed());
  fs::create_directories(dir);
  std::ofstream(dir / "a.bin", std::ios::binary) << "alpha";
  std::string command = fmt::format("{} {} scenes/a.bin={} --compress text/a.bin={}", ORV_MAKE_PACKAGE,
                                    (dir / "out.pkg").string(), (dir / "a.bin").string(), (dir / "a.bin").string());
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(dir / "out.pkg", std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  orv::tools::PackageBuilder expected;
  Bytes alpha{'a', 'l', 'p', 'h', 'a'};
  expected.Add("scenes/a.bin", alpha);
  expected.Add("text/a.bin", orv::tools::CompressedFile(alpha));
  EXPECT_EQ(written, expected.Build());
  EXPECT_NE(
      std::system(
          fmt::format("{} {} x=y=/nonexistent 2>/dev/null", ORV_MAKE_PACKAGE, (dir / "bad.pkg").string()).c_str()),
      0);
  fs::remove_all(dir);
}

}  // namespace
