/*
 * Drives the suffixed-name and text-bank natives from small scripts and checks the guest state
 * they leave: the bank list, reference counts, unpacked blocks and chunks handed to a handler. The
 * bank tests build a packed file, write it under the file roots, load it as a plain resource and
 * then let a script make a bank of it, in that order, because the native makes banks of loaded
 * resources. Progress is counted in script resumes, since a bank inflates one step per resume. The
 * chunk counter is a global that SetUp sets back to zero.
 */
#include "port/game/script/natives/text_bank_natives.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/script/natives/natives_test_support.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/world/chunks/asset_chunks.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/ui/packed_block_resource.h"
#include "port/game/world/ui/ui_texture_index.h"
#include "testing/chunk_stream_builder.h"
#include "testing/file_roots.h"
#include "testing/packed_file_builder.h"

namespace {

using namespace natives_test;
using orv::testing::BuildPackedFile;
using orv::testing::ImageBuilder;
using orv::testing::PackedFile;
using orv::testing::ScopedFileRoots;
using orv::testing::ScopedLogCapture;
using Blocks = std::array<std::optional<std::vector<u8>>, 6>;
using Pool = ScriptInstancePool;

// A chunk kind of the tests' own whose handler counts the chunks loaded.
constexpr u32 kCountedChunk = orv::testing::FourCc("TCNT");
// Raised by CountLoad through the guest dispatch table, which has no room for a test object; hence
// a global. A test with several loads sees the running sum.
u32 g_chunks_loaded = 0;
void CountLoad(u32, u32, u32) { ++g_chunks_loaded; }
void IgnoreChunk(u32, u32, u32) {}

// Seeded, so a run is repeatable. Random bytes hardly compress, which keeps a block's packed size
// close to its unpacked size and lets GoodBlocks force several inflate steps.
std::vector<u8> Random(u32 size, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> v(size);
  for (u8& b : v) b = static_cast<u8>(rng());
  return v;
}

// The shifted index changes the value every 128 bytes, so a slice inflated to the wrong place
// shows up in a comparison, which a constant fill would hide.
std::vector<u8> Pattern(u32 size) {
  std::vector<u8> v(size);
  for (u32 i = 0; i < size; ++i) v[i] = static_cast<u8>((i * 13) ^ (i >> 7));
  return v;
}

class TextBankNativesTest : public ScriptsTest {
 protected:
  // The file roots must stand before the file layer is made, and the layer before a test loads a
  // file. Of the four table entries the second alone counts; the others are empty or do nothing,
  // so the counter rises by one per chunk loaded.
  void SetUp() override {
    ScriptsTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    layer_ = FileSystem::Create();
    ASSERT_NE(layer_, 0u);
    FileSystem::Init(layer_);
    g_chunks_loaded = 0;
    const u32 load = ImageBuilder::Bind(GuestEntry<&CountLoad>, "CountLoad");
    const u32 ignore = ImageBuilder::Bind(GuestEntry<&IgnoreChunk>, "IgnoreChunk");
    RegisterAssetChunkHandler(kCountedChunk, image_.DispatchTable({0, load, ignore, ignore}));
  }
  // Undoes SetUp backwards: the file layer goes while its roots still exist, and the base fixture
  // goes last.
  void TearDown() override {
    FileSystem::Destroy();
    roots_.reset();
    ScriptsTest::TearDown();
  }

  // A bank of two counted chunks in blocks 0 and 1, a named block 2 and a
  // block 5 of more packed bytes than one step feeds.
  static Blocks GoodBlocks() {
    // The stream and its companion come from one builder and belong together: block 0 holds the
    // chunks, block 1 their companion data. Blocks 3 and 4 stay without a value, so the absent
    // case is covered as well.
    orv::testing::ChunkStreamBuilder chunks;
    chunks.Add(kCountedChunk, {1, 2, 3, 4}, {5});
    chunks.Add(kCountedChunk, {6, 7, 8, 9}, {10});
    Blocks blocks;
    blocks[0] = chunks.stream();
    blocks[1] = chunks.companion();
    blocks[2] = Pattern(70000);
    blocks[5] = Random(300000, 7);
    return blocks;
  }
  void WriteBank(const std::string& file, const std::vector<u8>& bytes) {
    ScopedFileRoots::Write(roots_->game() / file, bytes);
  }
  // Loads the file as a plain resource, as a script would before its bank.
  void LoadFile(const std::string& file) {
    // The reference taken here is not given back, so a loaded file starts at a count of 1 and a
    // bank on it makes 2. The wait makes the data present before a script asks for a bank.
    const u32 name = image_.Text(file);
    ResourceManager::Acquire(layer_, name, kKindSingleFile, 0);
    ResourceManager::WaitForResource(layer_, name);
  }
  // Takes the full file name with its suffix, not the base name a script passes; answers 0 when
  // the file layer has no entry.
  u32 EntryOf(const std::string& file) { return ResourceManager::FindEntry(layer_, NameId(file)); }
  u32 RefCount(const std::string& file) {
    const u32 e = EntryOf(file);
    return e != 0 ? u32{Translate<ResourceEntry>(e)->refCount} : 0u;
  }
  static u32 Bank(const std::string& file) { return PackedBlockResource::FindById(NameId(file)); }
  // Walks the guest list from its head, so it counts finished and unfinished banks alike,
  // including several of one name.
  static u32 ListLength() {
    u32 n = 0;
    for (u32 r = Load<u32>(kPackedResourceListHead); r != 0; r = Translate<PackedBlockResource>(r)->next) {
      ++n;
    }
    return n;
  }
  // Spawns a script that loads the bank and records 1 when the load native
  // is done; answers the resumes it took after the spawn.
  u32 LoadBank(const std::string& base, const std::string& module) {
    // The record must be cleared first, because an empty record is what tells the loop that the
    // load native is still waiting. The spawn already runs the script up to its first wait, so 0
    // means the native ended inside the spawn. The limit of 100 resumes turns an endless wait into
    // a failed expectation.
    Recorded().clear();
    Module(module, R"(
.variables 0
    push.text ")" + base +
                       R"("
    native 1, {loadbank}
    pop
    push.int8 1
    native 1, {record}
    pop
    end
)");
    Pool::Spawn(NameId(module), 20, 0);
    u32 resumes = 0;
    while (Recorded().empty() && resumes < 100) {
      Pool::Update();
      ++resumes;
    }
    EXPECT_EQ(Recorded().size(), 1u) << "the load native ended";
    return resumes;
  }
  // For scripts that must not wait: an empty pool right after the spawn proves that the script ran
  // to its end in one go.
  void RunOnce(const std::string& module, const std::string& source) {
    Module(module, source);
    Pool::Spawn(NameId(module), 20, 0);
    EXPECT_EQ(Pool::Count(), 0u);
  }
  // A block without an address gives zeros of the slot's size. The length comes from the slot
  // itself, so comparing the result with the expected bytes checks the recorded size too.
  static std::vector<u8> Unpacked(u32 bank, u32 d) {
    const UiBlockSlot& s = Translate<PackedBlockResource>(bank)->dataSet.blocks[d];
    std::vector<u8> v(s.size);
    if (s.address != 0) tol::memory::Read(v.data(), s.address, s.size);
    return v;
  }
  // The bounds are guest addresses of four-byte entries: a span of 8 bytes means two records.
  static u32 NamedRecords(u32 bank) {
    const UiTextureIndex& index = Translate<PackedBlockResource>(bank)->dataSet.textureIndex;
    return (u32{index.named.last} - u32{index.named.first}) / 4;
  }

  std::unique_ptr<ScopedFileRoots> roots_;
  u32 layer_ = 0;
};

TEST_F(TextBankNativesTest, TheImageCarriesTheSuffixesAndTheFormatOfTheLoader) {
  EXPECT_STREQ(Translate<char>(kSuffixedNameFormatText), "%s%s.lng");
  for (u32 i = 0; i < kResourceNameSuffixCount; ++i) {
    EXPECT_STREQ(Translate<char>(Load<u32>(kResourceNameSuffixTable + 4 * i)), LanguageSuffix(i)) << i;
  }
  const std::vector<u8> title = synthetic_title::BuildImage();
  EXPECT_STREQ(reinterpret_cast<const char*>(&title[kSuffixedNameFormatText - synthetic_title::kImageBase]), "%s%s.lng")
      << "the title's own image carries them too";
  // Byte 16 is entry 4 of the table. The title image is raw bytes, so the word is put together
  // most significant byte first and must equal the one in the running image.
  const u8* word = &title[kResourceNameSuffixTable + 16 - synthetic_title::kImageBase];
  EXPECT_EQ(Load<u32>(kResourceNameSuffixTable + 16),
            (u32{word[0]} << 24) | (u32{word[1]} << 16) | (u32{word[2]} << 8) | u32{word[3]});
}

TEST_F(TextBankNativesTest, TheBankStagesAreTheGuestRoutinesOfThePackedResource) {
  // Prepare, step, finish, unlink and unload, where the game's tables reach them.
  for (u32 address : {0x82488300u, 0x824880C0u, 0x824881D0u, 0x82487FD8u, 0x824884E0u}) {
    EXPECT_NE(tol::runtime::LookupFunction(address), nullptr) << std::hex << address;
  }
  WriteBank("tiny_en.lng", BuildPackedFile({}).bytes);
  LoadFile("tiny_en.lng");
  LoadBank("tiny", "tiny");
  const u32 bank = Bank("tiny_en.lng");
  ASSERT_NE(bank, 0u);
  // The bank has to leave the list before its memory is freed, or the list would still lead to it;
  // its texts are unloaded while the object is still there.
  GuestCall(0x82487FD8u, bank);  // unlinks
  GuestCall(0x824884E0u, bank);  // unloads its texts
  EXPECT_EQ(ListLength(), 0u);
  FreeMemory(bank);
}

TEST_F(TextBankNativesTest, SuffixedNamesTakeTheIndexedSuffixAndNamesThatDoNotFitAreRefused) {
  struct Row {
    u32 index;
    const char* name;
  };
  const Row rows[] = {
      {0, "menu_en.lng"},  {4, "menu_fr.lng"},  {5, "menu_de.lng"},  {6, "menu_it.lng"},
      {10, "menu_es.lng"}, {14, "menu_en.lng"}, {15, "menu_en.lng"}, {0xFFFFFFFF, "menu_en.lng"},  // past the table
  };
  const u32 out = image_.Reserve(kSuffixedNameSize);
  for (const Row& row : rows) {
    // Indices 0 to 14 lie in the table; 15 and the largest value lie past it and must give entry
    // 0's suffix.
    ResourceManager::At(layer_).languageVariant = row.index;
    ASSERT_TRUE(FormatSuffixedName(layer_, image_.Text("menu"), out)) << row.index;
    EXPECT_STREQ(Translate<char>(out), row.name) << row.index;
  }
  ResourceManager::At(layer_).languageVariant = 0;
  // The suffix and extension "_en.lng" take 7 characters: 248 + 7 = 255, and the terminator fills
  // the 256th byte. One character more needs 257 bytes and is refused.
  EXPECT_TRUE(FormatSuffixedName(layer_, image_.Text(std::string(248, 'a')), out)) << "255 characters fit";
  EXPECT_FALSE(FormatSuffixedName(layer_, image_.Text(std::string(249, 'a')), out));

  const std::string long_name(300, 'b');
  ScopedLogCapture log;
  // The wait switch is set here, yet RunOnce demands an end within the spawn, so a refused name
  // must not leave the script waiting for a resource that will not come.
  RunOnce("long", R"(
.variables 0
    push.text ")" + long_name +
                      R"("
    push.int8 1
    native 2, {acquiresuffixed}
    pop
    push.text ")" + long_name +
                      R"("
    native 1, {getsuffixed}
    native 1, {record}
    pop
    end
)");
  EXPECT_EQ(ResourceManager::At(layer_).entries.count, 0u) << "a name that does not fit acts as missing";
  EXPECT_EQ(Recorded(), (std::vector<Value>{Id(0)}));
  EXPECT_TRUE(log.Contains("does not fit"));
}

TEST_F(TextBankNativesTest, SuffixedResourcesAreAcquiredOnceFetchedAndReleased) {
  Module("suffixed", R"(
.variables 0
    push.text "level"
    native 1, {acquiresuffixed}     ; never waits
    pop
    push.text "level"
    push.int8 2
    push.int8 3
    native 3, {acquiresuffixed}     ; any nonzero switch waits, any nonzero flag counts
    pop
    push.text "level"
    native 1, {getsuffixed}
    native 1, {record}
    pop
    push.text "level"
    native 1, {releasesuffixed}
    pop
    push.text "absent"
    native 1, {getsuffixed}
    native 1, {record}              ; 0
    pop
    end
)");
  Pool::Spawn(NameId("suffixed"), 20, 0);
  u32 frames = 0;
  // File reads complete on the platform's worker: frames are bounded by time.
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       Pool::Count() != 0 && std::chrono::steady_clock::now() < give_up; ++frames) {
    // Both updates are needed in a frame: the file layer's moves the load along, and the pool's
    // resumes the script waiting for it.
    FileSystem::Update(layer_);
    Pool::Update();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  // Asserted, not just expected, because the two recorded values are indexed below; a script still
  // waiting at the time limit would leave fewer.
  ASSERT_EQ(Recorded().size(), 2u);
  ASSERT_NE(EntryOf("level_en.lng"), 0u);
  const ResourceEntry& e = *Translate<ResourceEntry>(EntryOf("level_en.lng"));
  EXPECT_EQ(e.kind, 1u);
  EXPECT_EQ(e.refCount, 1u) << "two acquisitions, one release";
  EXPECT_EQ(Recorded()[0], Id(e.data));
  EXPECT_EQ(Recorded()[1], Id(0));
  EXPECT_GE(frames, 2u) << "the second acquisition waited for the load";
}

TEST_F(TextBankNativesTest, ABankInflatesOneStepPerResumeAndPublishesOnceDone) {
  const Blocks blocks = GoodBlocks();
  const PackedFile file = BuildPackedFile(blocks);
  // One step feeds at most kInflateSlicesPerStep slices, so more packed bytes than two steps take
  // need a third. That gives 5 + 3 = 8 steps: one in the spawn and seven on resumes, with an
  // eighth resume to publish.
  ASSERT_GT(file.places[5].packed, 2 * kInflateSlicesPerStep * kInflateSlice) << "block 5 takes three steps";
  WriteBank("menu_en.lng", file.bytes);
  LoadFile("menu_en.lng");
  const u32 resumes = LoadBank("menu", "loader");
  // Blocks 0 to 4 take a step each, block 5 three, and the call that finds
  // the bank done publishes it; the first step ran in the spawn itself.
  EXPECT_EQ(resumes, 8u);
  const u32 bank = Bank("menu_en.lng");
  ASSERT_NE(bank, 0u);
  const PackedBlockResource& r = *Translate<PackedBlockResource>(bank);
  // Blocks are numbered 0 to 5, so 6 means that the last one has been passed.
  EXPECT_EQ(r.currentBlock, 6);
  EXPECT_EQ(r.dataSet.published, 1);
  for (u32 d = 0; d < 6; ++d) {
    if (!blocks[d].has_value()) {
      EXPECT_EQ(u32{r.dataSet.blocks[d].address}, 0u) << "block " << d << " is absent";
      continue;
    }
    // zlib's own one-shot inflate of the block's stream is the reference.
    std::vector<u8> expected(file.places[d].unpacked);
    uLongf size = static_cast<uLongf>(expected.size());
    // The size goes in as the room available; Z_OK also confirms that the stream fits the unpacked
    // size in the file's table.
    ASSERT_EQ(uncompress(expected.data(), &size, &file.bytes[file.places[d].offset], file.places[d].packed), Z_OK);
    EXPECT_EQ(Unpacked(bank, d), expected) << "block " << d;
  }
  EXPECT_EQ(g_chunks_loaded, 2u) << "the chunk stream was published with its companion";
  EXPECT_EQ(NamedRecords(bank), 2u) << "blocks 2 and 5 are named records";
  EXPECT_EQ(RefCount("menu_en.lng"), 2u) << "the loader's reference and the bank's own";

  // A second load finds the finished bank first: it ends at once, and its
  // own new bank stays behind it, unstepped.
  EXPECT_EQ(LoadBank("menu", "again"), 0u);
  EXPECT_EQ(ListLength(), 2u);
  EXPECT_EQ(Bank("menu_en.lng"), bank);
  EXPECT_EQ(g_chunks_loaded, 2u) << "published once";
  EXPECT_EQ(RefCount("menu_en.lng"), 3u);
}

TEST_F(TextBankNativesTest, UnloadingRemovesTheFirstBankOfTheNameAndGivesItsReferenceBack) {
  const PackedFile file = BuildPackedFile(GoodBlocks());
  WriteBank("menu_en.lng", file.bytes);
  WriteBank("help_en.lng", BuildPackedFile({}).bytes);
  LoadFile("menu_en.lng");
  LoadFile("help_en.lng");
  LoadBank("menu", "menu");
  LoadBank("help", "help");
  const u32 help = Bank("help_en.lng");
  // The menu bank was made first and is the head, so new banks join at the end. Unloading it
  // therefore tests the removal of a head that has a successor.
  ASSERT_EQ(Load<u32>(kPackedResourceListHead), Bank("menu_en.lng"));
  // The loader lets its own reference go: the banks keep the files loaded.
  ResourceManager::Release(layer_, image_.Text("menu_en.lng"));
  ASSERT_EQ(RefCount("menu_en.lng"), 1u);
  EXPECT_NE(Translate<ResourceEntry>(EntryOf("menu_en.lng"))->data, 0u);

  RunOnce("unloader", R"(
.variables 0
    push.text "menu"
    native 1, {unloadbank}
    pop
    push.text "menu"
    native 1, {unloadbank}      ; a second time: nothing is left to remove
    pop
    end
)");
  EXPECT_EQ(Bank("menu_en.lng"), 0u);
  EXPECT_EQ(Load<u32>(kPackedResourceListHead), help) << "its successor is the head";
  EXPECT_EQ(EntryOf("menu_en.lng"), 0u) << "the bank's reference was the last: the file is unloaded";
  EXPECT_EQ(RefCount("help_en.lng"), 2u);

  // A name with no resource behind it makes no bank and does not wait.
  EXPECT_EQ(LoadBank("nothing", "nothing"), 0u);
  EXPECT_EQ(ListLength(), 1u);
}

TEST_F(TextBankNativesTest, AMalformedBankIsRemovedWithoutAWaitAndRegistersNothing) {
  struct Case {
    const char* what;
    std::function<void(PackedFile&)> damage;
    // Counts resumes after the spawn, whose own run takes block 0; a fault there gives 0, one in
    // block 2 gives 2 and one in block 5 gives 5.
    u32 resumes;  // of the load native before it ends: the blocks before the broken one
  };
  const Case cases[] = {
      {"a truncated stream",
       [](PackedFile& f) {
         // The table holds the block's place, so a changed place has no effect on the file until
         // its entry is written back.
         f.places[0].packed /= 2;
         f.WriteTable(0);
       },
       0},
      {"a corrupt stream",
       [](PackedFile& f) {
         // Starts 8 bytes in, past the two-byte zlib header, so the header stays valid and the
         // fault lies in the compressed data.
         for (u32 i = 0; i < 16; ++i) f.bytes[f.places[0].offset + 8 + i] ^= 0xA5;
       },
       0},
      {"a larger unpacked size",
       [](PackedFile& f) {
         // The stream now ends 10 bytes before the declared size is filled; the next size case is
         // the reverse, with output left over when the room is full.
         f.places[0].unpacked += 10;
         f.WriteTable(0);
       },
       0},
      {"a smaller unpacked size",
       [](PackedFile& f) {
         f.places[0].unpacked -= 4;
         f.WriteTable(0);
       },
       0},
      {"a block outside the file",
       [](PackedFile& f) {
         f.places[0].offset = 0x100000;
         f.WriteTable(0);
       },
       0},
      {"an unpacked size that wraps when rounded",
       [](PackedFile& f) {
         // The value is 16 below 2^32, so rounding it up to a coarser unit passes 32 bits and
         // gives 0, which would pass for a tiny block.
         f.places[0].unpacked = 0xFFFFFFF0;
         f.WriteTable(0);
       },
       0},
      {"a file shorter than its table", [](PackedFile& f) { f.bytes.resize(40); }, 0},
      // Blocks 0 to 4 are stepped (the first in the first call), then the
      // last block's place lies past the loaded data.
      {"the last block running past the file",
       [](PackedFile& f) {
         f.places[5].packed += 0x10000;
         f.WriteTable(5);
       },
       5},
      // After blocks 0 and 1; the good chunk stream before it is not published.
      {"a later block's corrupt stream",
       [](PackedFile& f) {
         // Blocks 0 and 1 inflate well before this one fails. With the chunk counter still at 0,
         // the case shows that publishing waits for the whole bank.
         for (u32 i = 0; i < 32; ++i) f.bytes[f.places[2].offset + f.places[2].packed / 2 + i] ^= 0x5A;
       },
       2},
  };
  u32 n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh name per case, bad0, bad1 and so on, keeps the file entries and reference counts of
    // the cases apart while they share one file layer.
    const std::string base = "bad" + std::to_string(n++);
    const std::string file_name = base + "_en.lng";
    PackedFile file = BuildPackedFile(GoodBlocks());
    c.damage(file);
    WriteBank(file_name, file.bytes);
    LoadFile(file_name);
    ScopedLogCapture log;
    EXPECT_EQ(LoadBank(base, "load" + base), c.resumes) << "the broken block ends the load without a wait";
    EXPECT_TRUE(log.Contains("Text bank '" + file_name + "'")) << "the log names the bank";
    EXPECT_EQ(Bank(file_name), 0u) << "the bank is removed";
    // The count left is the one LoadFile took; 2 would mean that the removed bank had kept its
    // reference.
    EXPECT_EQ(RefCount(file_name), 1u) << "its reference went with it";
    EXPECT_EQ(g_chunks_loaded, 0u) << "nothing is registered";
  }
  EXPECT_EQ(ListLength(), 0u);
}

}  // namespace
