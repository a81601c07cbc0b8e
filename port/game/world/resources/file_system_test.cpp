/*
 * Drives the file layer over files written for each test and checks what arrives in guest memory.
 * A test writes a file or a built package, begins a read that names two guest words, polls it to
 * its end, then compares the bytes the data word points to and frees the block. A read that fails
 * shows in those same words, which end at 0. The layer holds one read at a time, so a read is
 * polled out before the next can begin. Allocator totals and the platform's open handle count show
 * whether a failed read or mount kept something.
 */
#include "port/game/world/resources/file_system.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/files/platform_files.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/package/package_builder.h"

namespace {

using orv::testing::ScopedFileRoots;
using orv::tools::Bytes;
using orv::tools::PackageBuilder;

// The generator is seeded and mt19937's sequence is fixed by the standard, so equal size and seed
// give equal bytes on each run, and a failing comparison can be repeated.
Bytes Pattern(size_t size, u32 seed) {
  std::mt19937 random(seed);
  Bytes b(size);
  for (auto& x : b) {
    x = static_cast<u8>(random() % 7);  // compressible, but not trivially
  }
  return b;
}

// Taken before and after a failing read to show that its buffer went back. The flag must name the
// allocator the read used, as the two keep separate totals.
u32 UsedBytes(bool allocator_b) {
  HeapStatistics s{};
  if (allocator_b) {
    AllocatorB().GetStatistics(&s);
  } else {
    AllocatorA().GetStatistics(&s);
  }
  return s.usedBytes;
}

// Holds the state a test shares: the roots, the layer and the two words a read reports through.
// Order matters at both ends: the roots stand before the layer is created, and the layer is
// destroyed before the handles are counted, since a mounted package may hold its file open until
// then. The roots go last, once nothing reads from them.
class FileSystemTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    AssetChunkRegistry::Construct();
    layer_ = FileSystem::Create();
    ASSERT_NE(layer_, 0u);
    FileSystem::Init(layer_);
    // Eight bytes hold the data word at +0 and the size word at +4, which the reads fill in guest
    // byte order.
    words_ = image_.Reserve(8);
  }
  void TearDown() override {
    FileSystem::Destroy();
    EXPECT_EQ(PlatformOpenHandleCount(), 0u) << "every handle is closed with the file layer";
    roots_.reset();
    GuestTest::TearDown();
  }

  u32 Text(std::string_view s) { return image_.Text(s); }
  u32 DataWord() const { return words_; }
  u32 SizeWord() const { return words_ + 4; }
  u32 Data() const { return Load<u32>(words_); }
  u32 Size() const { return Load<u32>(words_ + 4); }
  Bytes GuestBytes(u32 address, u32 size) {
    Bytes b(size);
    tol::memory::Read(b.data(), address, size);
    return b;
  }

  void WriteGame(const std::string& relative, const Bytes& data) {
    ScopedFileRoots::Write(roots_->game() / relative, data);
  }
  void Mount(const std::string& package) { FileSystem::MountPackage(layer_, Text(package)); }
  // Follows the list by loading the first word of each directory, its next link, until that is 0.
  // An empty list counts 0.
  u32 PackageCount() {
    u32 n = 0;
    for (u32 p = ResourceManager::At(layer_).packages; p != 0; p = Load<u32>(p)) {
      ++n;
    }
    return n;
  }

  // Starts a read and polls it to its end; answers the number of polls.
  int ReadWhole(const std::string& name, bool compressed, bool allocator_b = false, bool aligned = true) {
    if (compressed) {
      FileSystem::BeginCompressedRead(layer_, Text(name), DataWord(), SizeWord(), allocator_b, aligned);
    } else {
      FileSystem::BeginRead(layer_, Text(name), DataWord(), SizeWord(), allocator_b, aligned);
    }
    // Starts at 1 to count the poll that ends the loop, so a read that is over at the first poll
    // answers 1. The count tells nothing of success; callers look at the data word for that.
    int polls = 1;
    while (FileSystem::PollRead(layer_, 0) == 0) {
      ++polls;
    }
    return polls;
  }

  // A failed read leaves 0 in the data word and has no block to give back. The flag has to match
  // the one the read was begun with, or the block would go to the wrong allocator.
  void FreeRead(bool allocator_b = false) {
    if (Data() != 0) {
      FileSystem::FreeLoaded(layer_, Data(), allocator_b);
    }
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
  u32 layer_ = 0;
  u32 words_ = 0;
};

TEST_F(FileSystemTest, PackageKeysIgnoreCaseAndSlashesAndReadBytesSigned) {
  // Worked from the last letter, upper-cased: 67, then 67 * 131 + 66 = 8843, then 8843 * 131 + 65
  // = 1158498.
  EXPECT_EQ(HashPackagePath(Text("abc")), 1158498u);
  EXPECT_EQ(HashPackagePath(Text("ABC")), 1158498u);
  EXPECT_EQ(HashPackagePath(Text("game:\\Data/X.bin")), HashPackagePath(Text("GAME:/data\\x.BIN")));
  // The byte 0xE9 is taken signed as -23, which wraps to 0xFFFFFFE9; read unsigned it would give
  // 0xE9 and match no key built the signed way.
  EXPECT_EQ(HashPackagePath(Text("\xE9")), 0xFFFFFFE9u);
  EXPECT_EQ(HashPackagePath(Text("")), 0u);
  EXPECT_EQ(HashPackagePath(Text("game:\\a\\b.bin")), HashPackagePathText("game:\\a\\b.bin"));
}

TEST_F(FileSystemTest, PathsGoUnderTheBasePathAndAreBounded) {
  u32 out = image_.Reserve(kMaxFilePath + 1);
  ASSERT_TRUE(FileSystem::BuildPath(layer_, Text("scenes/intro.bin"), out));
  EXPECT_STREQ(Translate<char>(out), "game:\\scenes\\intro.bin");
  // "game:\" takes six characters, so a name of 253 makes exactly 259 and fits with its terminator
  // in the 260 bytes. One more character is refused, and the buffer is left as an empty string,
  // not a cut path.
  EXPECT_TRUE(FileSystem::BuildPath(layer_, Text(std::string(kMaxFilePath - 6, 'a')), out));
  EXPECT_FALSE(FileSystem::BuildPath(layer_, Text(std::string(kMaxFilePath - 5, 'a')), out));
  EXPECT_EQ(Load<u8>(out), 0);
}

TEST_F(FileSystemTest, PlainAndTextReadsRoundTheirBuffers) {
  // Exactly one granule, the edge of the rounding: a plain read needs no second granule, while a
  // text needs 2049 bytes for its terminator and so rounds up to 4096.
  Bytes file = Pattern(2048, 1);
  WriteGame("Data/Exact.bin", file);
  EXPECT_EQ(FileSystem::PollRead(layer_, 0), 1) << "nothing in flight";
  ReadWhole("data/EXACT.BIN", false);
  ASSERT_NE(Data(), 0u);
  EXPECT_EQ(Size(), 2048u);
  EXPECT_EQ(GuestBytes(Data(), 2048), file);
  be<u32> block_size{};
  AllocatorA().GetBlockSize(Data(), &block_size);
  EXPECT_GE(block_size, 2048u);
  EXPECT_LT(block_size, 4096u);
  FreeRead();

  FileSystem::BeginReadText(layer_, Text("data\\exact.bin"), DataWord(), SizeWord(), 1);
  while (FileSystem::PollRead(layer_, 0) == 0) {
  }
  ASSERT_NE(Data(), 0u);
  AllocatorA().GetBlockSize(Data(), &block_size);
  EXPECT_GE(block_size, 4096u);
  EXPECT_EQ(Load<u8>(Data() + 2048), 0) << "the text is terminated";
  FreeRead();
}

// A read's block is rounded up past the file: the block's bounds, as the
// loaders ask for them, end with the file (a text's with its terminator),
// not with the rounded block, whichever read brought it and from
// whichever allocator.
TEST_F(FileSystemTest, AReadBlocksBoundsEndWithItsFile) {
  enum class Read { kPlain, kText, kCompressed };
  struct Case {
    const char* name;
    Read read;
    u32 size;  // the file's, or the compressed file's payload
    bool allocator_b;
    u32 bounds;
  };
  const Case cases[] = {
      {"a plain read one word short of the granule", Read::kPlain, kReadGranule - 4, false, kReadGranule - 4},
      {"a plain read of a byte past the granule", Read::kPlain, kReadGranule + 1, false, kReadGranule + 1},
      // Past the sizes allocator B's pools serve, whose blocks are not
      // numbered and keep their own bounds.
      {"a plain read into allocator B", Read::kPlain, 9000, true, 9000},
      {"a text", Read::kText, 1000, false, 1001},
      {"a compressed file's payload", Read::kCompressed, 3 * kStreamChunkSize + 123, false, 3 * kStreamChunkSize + 123},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = Pattern(c.size, 7);
    WriteGame("bounded.bin", c.read == Read::kCompressed ? orv::tools::CompressedFile(bytes, 9) : bytes);
    if (c.read == Read::kText) {
      FileSystem::BeginReadText(layer_, Text("bounded.bin"), DataWord(), SizeWord(), 1);
      while (FileSystem::PollRead(layer_, 0) == 0) {
      }
    } else {
      ReadWhole("bounded.bin", c.read == Read::kCompressed, c.allocator_b);
    }
    ASSERT_NE(Data(), 0u);
    ASSERT_EQ(GuestBytes(Data(), c.size), bytes);
    HoldingAllocation block;
    // Probes both sides of the end. For the file of 2049 bytes in a 4096-byte block, offset 2048
    // must be found and offset 2049 must not. A neighbouring block may hold the address past the
    // end, so the second probe also compares the start.
    ASSERT_TRUE(FindHoldingAllocation(Data() + c.bounds - 1, &block)) << "the file's last byte";
    EXPECT_EQ(block.start, Data());
    EXPECT_EQ(block.size, c.bounds);
    EXPECT_FALSE(FindHoldingAllocation(Data() + c.bounds, &block) && block.start == Data())
        << "the block's spare bytes past the file";
    u32 size = 0;
    ASSERT_TRUE(LoadedBlockSize(Data(), &size));
    EXPECT_EQ(size, c.bounds);
    FreeRead(c.allocator_b);
  }
}

TEST_F(FileSystemTest, AMissingFileDeliversNothingAndStartsNothing) {
  // A value other than 0 is put in first, so the 0 read back proves that the begin call itself
  // cleared the word.
  Store<u32>(DataWord(), 0x12345678);
  FileSystem::BeginRead(layer_, Text("nowhere.bin"), DataWord(), SizeWord(), 0, 1);
  EXPECT_EQ(Data(), 0u);
  EXPECT_EQ(Size(), 0u);
  EXPECT_EQ(FileSystem::PollRead(layer_, 0), 1);
  // A name that climbs out of the base path delivers no data, just as a missing file does.
  FileSystem::BeginRead(layer_, Text("../escape.bin"), DataWord(), SizeWord(), 0, 1);
  EXPECT_EQ(Data(), 0u);
}

TEST_F(FileSystemTest, PackagesRoundTripPlainRangedAndCompressedFiles) {
  Bytes plain = Pattern(5000, 2);
  Bytes big = Pattern(300000, 3);
  PackageBuilder one;
  one.Add("scenes/intro.bin", plain);
  one.Add("text/big.bin", orv::tools::CompressedFile(big));
  one.Add("shared.bin", Bytes{1});
  WriteGame("one.pkg", one.Build());
  PackageBuilder two;
  two.Add("shared.bin", Bytes{2, 2});
  WriteGame("two.pkg", two.Build());
  Mount("one.pkg");
  Mount("two.pkg");
  ASSERT_EQ(PackageCount(), 2u);
  // The list head is the newest mount, so its previous link at +4 is 0 and lookups meet two.pkg
  // before one.pkg. That order is what lets a later package override shared.bin.
  u32 first = ResourceManager::At(layer_).packages;
  EXPECT_EQ(Load<u32>(first + 4), 0u) << "the newest package heads the list";
  EXPECT_STREQ(Translate<char>(Load<u32>(first + 16)), "two.pkg");

  ReadWhole("Scenes\\INTRO.bin", false);
  ASSERT_EQ(Size(), plain.size());
  EXPECT_EQ(GuestBytes(Data(), Size()), plain);
  FreeRead();

  ReadWhole("shared.bin", false);
  EXPECT_EQ(GuestBytes(Data(), Size()), (Bytes{2, 2})) << "the package mounted last wins";
  FreeRead();

  for (bool allocator_b : {false, true}) {
    ReadWhole("text/big.bin", true, allocator_b);
    ASSERT_NE(Data(), 0u) << allocator_b;
    ASSERT_EQ(Size(), big.size());
    EXPECT_EQ(GuestBytes(Data(), Size()), big);
    FreeRead(allocator_b);
  }

  // A name in no package is read as a loose file under the base path.
  Bytes loose = Pattern(100, 4);
  WriteGame("loose.bin", loose);
  ReadWhole("LOOSE.BIN", false);
  EXPECT_EQ(GuestBytes(Data(), Size()), loose);
  FreeRead();

  u32 buffer = image_.Reserve(64);
  // Offset 10 and count 20 cover bytes 10 to 29. The answer is nonzero when the range was read and
  // 0 when the file is absent.
  EXPECT_NE(FileSystem::ReadRange(layer_, Text("loose.bin"), buffer, 10, 20, 0), 0u);
  EXPECT_EQ(GuestBytes(buffer, 20), Bytes(loose.begin() + 10, loose.begin() + 30));
  EXPECT_EQ(FileSystem::ReadRange(layer_, Text("absent.bin"), buffer, 0, 20, 0), 0u);
}

TEST_F(FileSystemTest, ALooseCompressedFileStreamsInChunks) {
  Bytes payload = Pattern(3 * kStreamChunkSize + 123, 5);
  Bytes file = orv::tools::CompressedFile(payload, 0);  // stored: larger than the payload, several chunks
  ASSERT_GT(file.size(), 2 * kStreamChunkSize);
  WriteGame("stored.z", file);
  int polls = ReadWhole("stored.z", true);
  ASSERT_NE(Data(), 0u);
  EXPECT_EQ(GuestBytes(Data(), Size()), payload);
  // The payload alone is three chunks and 123 bytes, and level 0 stores it without shrinking it,
  // so the file spans at least four chunks.
  EXPECT_GE(polls, 4) << "one chunk per poll at least";
  FreeRead();
}

// One damaged word: the value replaces four bytes at the offset in an otherwise good package. With
// two entries the directory is 24 + 2 * 20 = 64 bytes, the first entry at 24 and the second at 44,
// so 44 + 4 is the second entry's file offset.
struct BadPackage {
  const char* label;
  size_t offset;
  u32 value;
};

TEST_F(FileSystemTest, MalformedPackagesAreNotMountedAndTheirHandlesClosed) {
  PackageBuilder builder;
  builder.Add("a.bin", Bytes(10, 1));
  builder.Add("b.bin", Bytes(10, 2));
  Bytes good = builder.Build();
  const BadPackage cases[] = {
      {"directory larger than the file", 8, 0x100000},
      {"directory smaller than its header", 8, 20},
      {"last index past the directory", 12, 2},
      {"entry past the end of the file", 24 + 8, 0x100000},
      {"entry offset past the end", 44 + 4, 0xFFFFFFF0},
      {"entries out of key order", 24, 0xFFFFFFFF},
      // Checked against the file before a block of that size is asked for.
      {"directory of nearly 4 GiB", 8, 0xFFFFFF00},
  };
  for (const BadPackage& c : cases) {
    Bytes bad = good;
    for (int i = 0; i < 4; ++i) {
      // Package words are big-endian, so the high byte goes first: 0x100000 is written as 00 10 00
      // 00.
      bad[c.offset + i] = static_cast<u8>(c.value >> (24 - 8 * i));
    }
    WriteGame("bad.pkg", bad);
    orv::testing::ScopedLogCapture log;
    Mount("bad.pkg");
    EXPECT_EQ(PackageCount(), 0u) << c.label;
    EXPECT_EQ(PlatformOpenHandleCount(), 0u) << c.label;
    EXPECT_TRUE(log.Contains("not mounted")) << c.label;
  }
  // Twenty bytes end inside the 24-byte header, so there is no whole directory to check.
  WriteGame("short.pkg", Bytes(good.begin(), good.begin() + 20));
  Mount("short.pkg");
  Mount("missing.pkg");
  EXPECT_EQ(PackageCount(), 0u);

  // Last index -1 mounts and holds nothing; the good one then works.
  WriteGame("empty.pkg", PackageBuilder().Build());
  Mount("empty.pkg");
  WriteGame("good.pkg", good);
  Mount("good.pkg");
  EXPECT_EQ(PackageCount(), 2u);
  ReadWhole("b.bin", false);
  EXPECT_EQ(GuestBytes(Data(), Size()), Bytes(10, 2));
  FreeRead();
}

struct BadCompressed {
  const char* label;
  Bytes file;
};

TEST_F(FileSystemTest, MalformedCompressedFilesFailAndFreeTheirBuffers) {
  Bytes payload = Pattern(700000, 6);
  Bytes good = orv::tools::CompressedFile(payload);
  Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  Bytes corrupt = good;
  corrupt[good.size() / 3] ^= 0x5A;
  corrupt[good.size() / 3 + 1] ^= 0xA5;
  // Builds a valid zlib stream whose stated size is wrong: the first four inflated bytes are the
  // payload size, big-endian, and the payload follows. Inflating works, so the mismatch has to be
  // caught by comparing sizes.
  auto with_size = [&](u32 stated) {
    Bytes raw(4);
    raw[0] = static_cast<u8>(stated >> 24);
    raw[1] = static_cast<u8>(stated >> 16);
    raw[2] = static_cast<u8>(stated >> 8);
    raw[3] = static_cast<u8>(stated);
    raw.insert(raw.end(), payload.begin(), payload.end());
    uLongf bound = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(bound);
    compress2(out.data(), &bound, raw.data(), static_cast<uLong>(raw.size()), 6);
    out.resize(bound);
    return out;
  };
  const BadCompressed cases[] = {
      {"truncated stream", truncated},
      {"corrupt stream", corrupt},
      {"payload size too large", with_size(static_cast<u32>(payload.size() + 1000))},
      {"payload size too small", with_size(static_cast<u32>(payload.size() - 1000))},
      {"payload size beyond any deflate ratio", with_size(0x7FFFFFFF)},
      {"not zlib at all", Bytes(3000, 0xEE)},
      {"empty file", Bytes{}},
  };
  WriteGame("good.z", good);
  for (bool allocator_b : {false, true}) {
    // A first good read settles what the allocators set up once.
    ReadWhole("good.z", true, allocator_b);
    FreeRead(allocator_b);
    for (const BadCompressed& c : cases) {
      WriteGame("bad.z", c.file);
      u32 used = UsedBytes(allocator_b);
      ReadWhole("bad.z", true, allocator_b);
      EXPECT_EQ(Data(), 0u) << c.label;
      EXPECT_EQ(Size(), 0u) << c.label;
      EXPECT_EQ(UsedBytes(allocator_b), used) << c.label << ": the payload buffer is freed";
      EXPECT_EQ(FileSystem::At(layer_).currentFile, 0xFFFFFFFFu) << c.label;
    }
  }
  ReadWhole("good.z", true);
  EXPECT_EQ(GuestBytes(Data(), Size()), payload);
  FreeRead();
}

TEST_F(FileSystemTest, AnEmptyPayloadReadsAsAnEmptyFile) {
  // The builder's compressed file of no bytes: a size word of 0 and the
  // stream's end right after it.
  WriteGame("empty.z", orv::tools::CompressedFile({}));
  for (bool allocator_b : {false, true}) {
    SCOPED_TRACE(allocator_b ? "allocator B" : "allocator A");
    ReadWhole("empty.z", true, allocator_b);
    // Measured while the block is still held, so the total must drop once it is freed, even though
    // the size is 0.
    const u32 used = UsedBytes(allocator_b);
    EXPECT_NE(Data(), 0u) << "the read delivers data";
    EXPECT_EQ(Size(), 0u);
    EXPECT_EQ(FileSystem::At(layer_).currentFile, 0xFFFFFFFFu);
    FreeRead(allocator_b);
    EXPECT_LT(UsedBytes(allocator_b), used) << "its block goes back";
  }
}

TEST_F(FileSystemTest, AReadThatEndsShortOfTheFileFails) {
  Bytes file = Pattern(10000, 7);
  WriteGame("shrinks.bin", file);
  ReadWhole("shrinks.bin", false);  // settles what the allocator sets up once
  FreeRead();
  u32 used = UsedBytes(false);
  // Holding requests opens a gap between the begin call, which sizes the buffer for 10000 bytes,
  // and the read itself. The file is cut to 3000 bytes in that gap; releasing the requests first
  // could let the read finish whole.
  PlatformHoldFileRequests(true);
  FileSystem::BeginRead(layer_, Text("shrinks.bin"), DataWord(), SizeWord(), 0, 1);
  EXPECT_NE(Data(), 0u);
  EXPECT_EQ(FileSystem::PollRead(layer_, 0), 0) << "the request reads pending";
  std::filesystem::resize_file(roots_->game() / "shrinks.bin", 3000);
  PlatformHoldFileRequests(false);
  PlatformDrainFileRequests();
  EXPECT_EQ(FileSystem::PollRead(layer_, 0), 1);
  EXPECT_EQ(Data(), 0u);
  EXPECT_EQ(UsedBytes(false), used);
}

TEST_F(FileSystemTest, OneReadAtATime) {
  WriteGame("a.bin", Bytes(10, 1));
  // Without the hold, a ten-byte read could be over before the second one begins, and nothing
  // would be refused.
  PlatformHoldFileRequests(true);
  FileSystem::BeginRead(layer_, Text("a.bin"), DataWord(), SizeWord(), 0, 1);
  u32 other = image_.Reserve(8);
  orv::testing::ScopedLogCapture log;
  FileSystem::BeginRead(layer_, Text("a.bin"), other, other + 4, 0, 1);
  EXPECT_EQ(Load<u32>(other), 0u);
  EXPECT_TRUE(log.Contains("another read is in flight"));
  PlatformHoldFileRequests(false);
  while (FileSystem::PollRead(layer_, 0) == 0) {
  }
  EXPECT_EQ(GuestBytes(Data(), Size()), Bytes(10, 1));
  FreeRead();
}

TEST_F(FileSystemTest, WholeFileWritesReplaceTheFileAndReadBackFromTheSamePlace) {
  FileSystem::WriteWholeFile(layer_, Text("game:\\save\\options.bin"), Text("a long first version"), 20);
  FileSystem::WriteWholeFile(layer_, Text("game:\\save\\options.bin"), Text("short"), 5);
  // The first write is 20 bytes and the second 5, so a write over the old file without replacing
  // it would leave 15 old bytes behind.
  EXPECT_EQ(ScopedFileRoots::Read(roots_->user() / "save" / "options.bin"), "short") << "no stale tail";
  EXPECT_FALSE(std::filesystem::exists(roots_->user() / "save" / "options.bin.tmp"));
  EXPECT_FALSE(std::filesystem::exists(roots_->game() / "save"));
  // The write to a "game:" path landed under the user root, and the plain name has to find it
  // there.
  ReadWhole("save/options.bin", false);
  EXPECT_EQ(GuestBytes(Data(), Size()), (Bytes{'s', 'h', 'o', 'r', 't'}));
  FreeRead();
  orv::testing::ScopedLogCapture log;
  FileSystem::WriteWholeFile(layer_, Text("cache:\\x.bin"), Text("x"), 1);
  EXPECT_TRUE(log.Contains("cannot create"));
}

}  // namespace
