// The package directory look-up at its guest addresses: the path hash,
// the binary search of one package, the list of mounted packages searched
// newest first, the suffix-index getter and the file layer's small
// callbacks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "port/game/core/maps/static_maps.h"
#include "port/game/world/resources/file_layer_callbacks.h"
#include "port/game/world/resources/file_system.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/package/package_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedFileRoots;
using orv::tools::Bytes;
using orv::tools::PackageBuilder;

// The tests reach these routines by guest address through GuestCall, so the binding at each
// address is exercised along with the routine.
constexpr u32 kHashPackagePath = 0x824A2BA0;
constexpr u32 kPackageTableFind = 0x824A2C18;
constexpr u32 kAddPackage = 0x824A2C78;
constexpr u32 kGetNameSuffixIndex = 0x824A2CF8;

class PackageLookupTest : public orv::testing::GuestTest {
 protected:
  // The temporary roots are in place before the file layer is created, and Init runs only when
  // Create has answered a non-zero address; the assertion ends the set-up otherwise.
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    AssetChunkRegistry::Construct();
    layer_ = FileSystem::Create();
    ASSERT_NE(layer_, 0u);
    FileSystem::Init(layer_);
  }
  // Takes things down in the reverse order, so the layer is gone before the folders its files came
  // from.
  void TearDown() override {
    FileSystem::Destroy();
    roots_.reset();
    GuestTest::TearDown();
  }

  u32 Text(std::string_view s) { return image_.Text(s); }

  // A package record in the test's memory: the header, then entries with
  // the given keys (ascending) whose offset words hold their index.
  u32 PackageRecord(const std::vector<u32>& keys, s32 last_index) {
    const u32 record = image_.Reserve(kPackageHeaderSize + static_cast<u32>(keys.size()) * sizeof(PackageEntry));
    PackageDirectory& p = *Translate<PackageDirectory>(record);
    // Stored as given and not derived from the number of keys, so a test can hide entries that are
    // in memory: one key with a last index of -1 makes a record in which no look-up may find
    // anything.
    p.lastIndex = last_index;
    p.firstEntry = record + kPackageHeaderSize;
    for (u32 i = 0; i < keys.size(); ++i) {
      PackageEntry& e = *Translate<PackageEntry>(p.firstEntry + i * sizeof(PackageEntry));
      e.key = keys[i];
      e.offset = i;
    }
    return record;
  }

  // The bytes of a file read whole through the layer's plain read.
  Bytes ReadWhole(const std::string& name) {
    // Two words that the read fills: the data address at +0 and the size at +4.
    const u32 words = image_.Reserve(8);
    FileSystem::BeginRead(layer_, Text(name), words, words + 4, 0, 1);
    // PollRead answers 0 while the read is under way, so this spins until it has ended, with or
    // without data.
    while (FileSystem::PollRead(layer_, 0) == 0) {
    }
    const u32 data = Load<u32>(words);
    // A data word of 0 means that nothing arrived; the size word is then not looked at and the
    // result is empty.
    Bytes bytes(data != 0 ? Load<u32>(words + 4) : 0);
    if (data != 0) {
      tol::memory::Read(bytes.data(), data, static_cast<u32>(bytes.size()));
      // The bytes have been copied out by now, so the guest block can go back to the layer.
      FileSystem::FreeLoaded(layer_, data, 0);
    }
    return bytes;
  }

  // Walks from the newest package through the word at +0 of each record, which links to the next
  // older one; 0 ends the list.
  u32 MountedCount() const {
    u32 n = 0;
    for (u32 p = ResourceManager::At(layer_).packages; p != 0; p = Load<u32>(p)) {
      ++n;
    }
    return n;
  }

  ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
  u32 layer_ = 0;
};

TEST_F(PackageLookupTest, PathsHashFromTheirLastByteIgnoringCaseAndSlashAgainstBackslash) {
  struct Row {
    const char* path;
    u32 hash;
  };
  // The hash starts at the last byte. For "abc" it is 67 for 'C', then 67 * 131 + 66 = 8843, then
  // 8843 * 131 + 65 = 1158498, which is 0x0011AD62.
  const Row rows[] = {
      {"abc", 0x0011AD62},  // ('c' + 'b' * 131) + 'a' * 131^2, upper-cased
      {"ABC", 0x0011AD62},  // upper case alike
      {"/", 92},            // a slash counts as a backslash
      {"\\", 92},
      {"\x80", 0xFFFFFF80},  // a byte of 0x80 or above counts negative
      {"\xFF", 0xFFFFFFFF},
      {"a\xE9", 0xFFFFFFE9u * 131u + 'A'},  // ... in the middle of the sum too
      {"", 0},                              // the empty name
  };
  for (const Row& row : rows) {
    // The guest routine and the package builder's hash are held to the same value, because a
    // package written with other keys could not be searched by the game's hash.
    EXPECT_EQ(GuestCall<u32>(kHashPackagePath, Text(row.path)), row.hash) << "'" << row.path << "'";
    EXPECT_EQ(HashPackagePathText(row.path), row.hash) << "the package builder hashes alike: '" << row.path << "'";
  }
  // Case and slashes differ on both sides, so the two only agree when each side folds them.
  EXPECT_EQ(GuestCall<u32>(kHashPackagePath, Text("game:\\Data/Menu.BIN")),
            HashPackagePathText("GAME:/data\\menu.bin"));
}

TEST_F(PackageLookupTest, OnePackageIsSearchedByUnsignedKeyUpToItsLastIndex) {
  // The keys ascend as unsigned numbers and straddle 0x80000000. A signed comparison would place
  // the last two before 3 and send the binary search the wrong way.
  const std::vector<u32> keys = {3, 40, 41, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0};
  const u32 package = PackageRecord(keys, static_cast<s32>(keys.size()) - 1);
  for (u32 i = 0; i < keys.size(); ++i) {
    const u32 entry = GuestCall<u32>(kPackageTableFind, package, keys[i]);
    ASSERT_NE(entry, 0u) << "key " << keys[i];
    // Each entry's offset word holds its own index, so this shows that exactly the right entry was
    // found and not just some entry.
    EXPECT_EQ(Translate<PackageEntry>(entry)->offset, i) << "key " << keys[i];
  }
  // Covers a key below the first, keys in the gaps and one above the last.
  for (u32 absent : {0u, 4u, 42u, 0x80000001u, 0xFFFFFFFFu}) {
    EXPECT_EQ(GuestCall<u32>(kPackageTableFind, package, absent), 0u) << "key " << absent;
  }
  // A shorter last index hides the entries after it.
  Translate<PackageDirectory>(package)->lastIndex = 2;
  // Key 41 sits at index 2 and is still inside; 0x7FFFFFFF at index 3 is now outside, though its
  // entry is still in memory.
  EXPECT_NE(GuestCall<u32>(kPackageTableFind, package, 41u), 0u);
  EXPECT_EQ(GuestCall<u32>(kPackageTableFind, package, 0x7FFFFFFFu), 0u);
  // Key 3 is the very first entry, so it would be found if a negative last index were taken as a
  // large unsigned number.
  for (s32 none : {-1, -2, static_cast<s32>(0x80000000)}) {
    Translate<PackageDirectory>(package)->lastIndex = none;
    EXPECT_EQ(GuestCall<u32>(kPackageTableFind, package, 3u), 0u) << "last index " << none;
  }
}

TEST_F(PackageLookupTest, EqualKeysInTwoPackagesFindThePackageAddedLastAndEmptyOnesAreSkipped) {
  const u32 key = HashPackagePathText("game:\\same.bin");
  const u32 first = PackageRecord({key}, 0);
  // The shared key is the second entry here, so the entry address expected below is one entry past
  // the header.
  const u32 second = PackageRecord({1, key}, 1);
  const u32 empty = PackageRecord({key}, -1);  // its entry is past its last index
  ResourceManager& m = ResourceManager::At(layer_);
  GuestCall(kAddPackage, layer_, first);
  EXPECT_EQ(m.packages, first);
  EXPECT_EQ(Translate<PackageDirectory>(first)->next, 0u) << "the first keeps the links the loader cleared";
  GuestCall(kAddPackage, layer_, second);
  GuestCall(kAddPackage, layer_, empty);
  EXPECT_EQ(m.packages, empty);
  // Each added package becomes the head of the list, so following next leads from the newest to
  // the oldest: empty, second, first.
  EXPECT_EQ(Translate<PackageDirectory>(empty)->next, second);
  EXPECT_EQ(Translate<PackageDirectory>(second)->previous, empty);
  EXPECT_EQ(Translate<PackageDirectory>(second)->next, first);
  EXPECT_EQ(Translate<PackageDirectory>(first)->previous, second);
  EXPECT_EQ(Translate<PackageDirectory>(empty)->previous, 0u);

  be<u32> found[2] = {0xAAAAAAAA, 0xAAAAAAAA};
  ASSERT_EQ(ResourceManager::FindPackageEntry(layer_, Text("game:/SAME.bin"), &found[0], &found[1]), 1);
  EXPECT_EQ(found[0], second) << "the newest package holding the key";
  EXPECT_EQ(found[1], second + kPackageHeaderSize + sizeof(PackageEntry));
  // Both words still hold addresses from the successful look-up, so the zeros below prove that a
  // failed one clears them.
  EXPECT_EQ(ResourceManager::FindPackageEntry(layer_, Text("game:\\other.bin"), &found[0], &found[1]), 0);
  EXPECT_EQ(found[0], 0u);
  EXPECT_EQ(found[1], 0u);
  m.packages = 0;  // the records are the test's, not the layer's
}

TEST_F(PackageLookupTest, MountedPackagesWithOneNameReadFromTheLastMounted) {
  PackageBuilder older;
  // The two files named same.bin differ in length and in content, 7 bytes of 1 against 9 bytes of
  // 2, so the bytes read tell which package they came from.
  older.Add("same.bin", Bytes(7, 1));
  older.Add("older.bin", Bytes(3, 3));
  PackageBuilder newer;
  newer.Add("same.bin", Bytes(9, 2));
  ScopedFileRoots::Write(roots_->game() / "older.pkg", older.Build());
  ScopedFileRoots::Write(roots_->game() / "newer.pkg", newer.Build());
  ScopedFileRoots::Write(roots_->game() / "empty.pkg", PackageBuilder().Build());
  FileSystem::MountPackage(layer_, Text("older.pkg"));
  FileSystem::MountPackage(layer_, Text("newer.pkg"));
  FileSystem::MountPackage(layer_, Text("empty.pkg"));
  ASSERT_EQ(MountedCount(), 3u);
  // The head of the list is the package mounted last, and a package built without files carries -1
  // as its last index.
  EXPECT_EQ(Translate<PackageDirectory>(ResourceManager::At(layer_).packages)->lastIndex, -1);
  EXPECT_EQ(ReadWhole("same.bin"), Bytes(9, 2)) << "the package mounted last wins; the empty one is passed over";
  EXPECT_EQ(ReadWhole("older.bin"), Bytes(3, 3));
}

TEST_F(PackageLookupTest, AMountedPackageWithABadLastIndexIsRefused) {
  PackageBuilder builder;
  builder.Add("a.bin", Bytes(10, 1));
  builder.Add("b.bin", Bytes(10, 2));
  // Two files give a last index of 1, so 2 in the first row is the smallest value that is out of
  // range.
  const Bytes good = builder.Build();
  struct Row {
    const char* what;
    u32 lastIndex;
    bool mounted;
  };
  const Row rows[] = {
      {"one entry more than the directory holds", 2, false},
      {"far past the directory", 1000000, false},
      {"the largest index", 0x7FFFFFFF, false},
      {"negative: no entries", 0xFFFFFFFE, true},
      {"the most negative", 0x80000000, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes bad = good;
    // Writes the last index over bytes 12 to 15 of the file, highest byte first: 1000000 becomes
    // 00 0F 42 40.
    for (int i = 0; i < 4; ++i) {
      bad[12 + i] = static_cast<u8>(row.lastIndex >> (24 - 8 * i));
    }
    ScopedFileRoots::Write(roots_->game() / "bad.pkg", bad);
    // Taken anew for each row, because the packages of the rows with a negative index stay
    // mounted.
    const u32 before = MountedCount();
    orv::testing::ScopedLogCapture log;
    FileSystem::MountPackage(layer_, Text("bad.pkg"));
    EXPECT_EQ(MountedCount(), before + (row.mounted ? 1 : 0));
    EXPECT_EQ(log.Contains("not mounted"), !row.mounted);
    if (row.mounted) {
      be<u32> found[2];
      EXPECT_EQ(ResourceManager::FindPackageEntry(layer_, Text("game:\\a.bin"), &found[0], &found[1]), 0)
          << "a package without entries holds nothing";
    }
  }
}

TEST_F(PackageLookupTest, TheSuffixIndexIsTheLanguageVariant) {
  for (u32 variant : {0u, 4u, 10u}) {
    ResourceManager::At(layer_).languageVariant = variant;
    EXPECT_EQ(GuestCall<u32>(kGetNameSuffixIndex, layer_), variant);
  }
}

struct ForwardedCall {
  // The zero field starts as all ones, so a 0 found in it later must have been passed by the
  // forwarder.
  u32 object = 0, word = 0, zero = 0xFFFFFFFF;
};
ForwardedCall g_forwarded;
u32 RecordForwarded(u32 object, u32 word, u32 zero) {
  g_forwarded = {object, word, zero};
  // The answer differs from the word handed in, so a forwarder that gave back its own argument in
  // place of the operation's result would be noticed.
  return word ^ 0x5A5A5A5A;
}

TEST_F(PackageLookupTest, TheForwardersHandTheRecordsSecondWordToOperation48) {
  // The operation is a byte offset into a table of 4-byte slots, hence the division; the table
  // ends right after the slot that is used.
  std::vector<u32> slots(kForwardedOperation / 4 + 1, 0);
  slots[kForwardedOperation / 4] = ImageBuilder::Bind(GuestEntry<&RecordForwarded>, "RecordForwarded");
  const u32 object = image_.Object(image_.DispatchTable(slots), 16);
  const u32 forwarders[] = {0x824A2CA8, 0x824A2CC0, 0x824A2CD8};
  for (u32 i = 0; i < 3; ++i) {
    // The three words differ from each other and between records, so only a load from +4 of the
    // right record gives 0x1000 + i.
    const u32 record = image_.Words({0xDEAD0000 + i, 0x1000 + i, 0xBEEF0000});
    g_forwarded = {};
    EXPECT_EQ(GuestCall<u32>(forwarders[i], object, record), (0x1000 + i) ^ 0x5A5A5A5A) << "forwarder " << i;
    EXPECT_EQ(g_forwarded.object, object);
    EXPECT_EQ(g_forwarded.word, 0x1000 + i);
    EXPECT_EQ(g_forwarded.zero, 0u);
  }
  GuestCall(0x824A2CA0, object, 0x1234u);  // the empty callback takes anything and does nothing
  // Still the word of the last forwarder, 0x1000 + 2, so the callback did not reach the operation.
  EXPECT_EQ(g_forwarded.word, 0x1002u);
}

}  // namespace
