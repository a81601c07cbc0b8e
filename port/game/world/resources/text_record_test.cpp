/*
 * Builds packed text files in memory, runs them through TextRecord and checks the inflated bytes,
 * the list order, the handler calls and the heap use afterwards. PackedFile lays out the table and
 * the streams, Record places a copy in allocator A and initialises a record over it, and
 * StepUntilReady drives the record to its end. The last test takes the longer path instead: a file
 * on disk, requested by name through ResourceManager. Handler calls go to one shared log that
 * SetUp empties before each test.
 */
#include "port/game/world/resources/text_record.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "port/game/core/containers/static_maps.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/world/resources/chunk_handlers.h"
#include "port/game/world/resources/file_system.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/chunkfile/chunk_file_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedFileRoots;
using orv::tools::Bytes;

// One handler call as the log keeps it. The bundle is the scene bundle current during the call,
// which shows where a handler would register its content.
struct Call {
  std::string op;
  u32 payload;
  u32 bundle;
};
// The handlers are plain functions and can't reach the fixture, so the log is a static that
// outlives each test.
std::vector<Call>& Calls() {
  static std::vector<Call> calls;
  return calls;
}
void Unused(u32) {}
void OnLoad(u32, u32 payload, u32) { Calls().push_back({"load", payload, CurrentSceneBundle().get()}); }
void OnFinish(u32, u32 payload, u32) { Calls().push_back({"finish", payload, CurrentSceneBundle().get()}); }
void OnRelease(u32, u32 payload, u32) { Calls().push_back({"release", payload, CurrentSceneBundle().get()}); }

// compressBound gives room for the worst case; compress2 then overwrites size with the real
// length, and the buffer shrinks to it. Level 0 stores the data uncompressed, which makes the
// stream longer than its data.
Bytes Deflate(const Bytes& data, int level = 6) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
  out.resize(size);
  return out;
}

// The fixed seed gives the same bytes on each run. Such bytes hardly compress, so the stream's
// length stays close to the data's and the slice counts can be planned.
Bytes Random(size_t n, u32 seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (u8& v : b) {
    v = static_cast<u8>(rng());
  }
  return b;
}

// One block of a packed file: its data, or its table words given outright.
struct Block {
  Bytes data;
  std::optional<Bytes> stream = std::nullopt;  // the compressed stream, when not data's own
  std::optional<u32> unpacked = std::nullopt;  // the table's unpacked size, when not data's
  std::optional<u32> offset = std::nullopt;    // the table's offset, when not where it lies
};

// Writes the six table entries, then the streams back to back. The table takes 6 * 12 = 72 bytes,
// so the first present block lies at offset 72 and the next at 72 plus the first stream's length,
// unless a block overrides its offset.
Bytes PackedFile(const std::vector<Block>& blocks) {
  Bytes table;
  Bytes body;
  for (size_t d = 0; d < kTextBlockCount; ++d) {
    const Block* b = d < blocks.size() ? &blocks[d] : nullptr;
    // A block without data and without a forced size still gets its three zero words: the table
    // must keep six entries, or later blocks would slide to another index.
    if (b == nullptr || (b->data.empty() && !b->unpacked)) {
      for (int w = 0; w < 3; ++w) {
        orv::tools::AppendU32(table, 0);
      }
      continue;
    }
    Bytes stream = b->stream ? *b->stream : Deflate(b->data);
    orv::tools::AppendU32(table, b->offset.value_or(static_cast<u32>(kTextTableSize + body.size())));
    orv::tools::AppendU32(table, b->unpacked.value_or(static_cast<u32>(b->data.size())));
    orv::tools::AppendU32(table, static_cast<u32>(stream.size()));
    body.insert(body.end(), stream.begin(), stream.end());
  }
  table.insert(table.end(), body.begin(), body.end());
  return table;
}

u32 UsedBytes(bool allocator_b) {
  HeapStatistics s{};
  if (allocator_b) {
    AllocatorB().GetStatistics(&s);
  } else {
    AllocatorA().GetStatistics(&s);
  }
  return s.usedBytes;
}

class TextRecordTest : public orv::testing::GuestTest {
 protected:
  // The registry is constructed before the handler class is set in it, and the file roots stand
  // before the file layer is created. TearDown takes these down in the opposite order.
  void SetUp() override {
    GuestTest::SetUp();
    Calls().clear();
    roots_ = std::make_unique<ScopedFileRoots>();
    AssetChunkRegistry::Construct();
    SetChunkHandlerClass(
        kChunkScne,
        image_.DispatchTable({ImageBuilder::Bind(GuestEntry<&Unused>), ImageBuilder::Bind(GuestEntry<&OnLoad>),
                              ImageBuilder::Bind(GuestEntry<&OnFinish>), ImageBuilder::Bind(GuestEntry<&OnRelease>)}));
    layer_ = FileSystem::Create();
    FileSystem::Init(layer_);
  }
  void TearDown() override {
    FileSystem::Destroy();
    roots_.reset();
    GuestTest::TearDown();
  }

  // A record over a copy of the file in allocator A, as a read leaves it.
  u32 Record(const Bytes& file, u32 key = 0x1234) {
    // file_ keeps only the newest buffer, so a test that frees it has to do so before it calls
    // Record again.
    file_ = AllocatorA().AllocateAligned(static_cast<u32>(file.size()), 64, 0);
    tol::memory::Write(file_, file.data(), static_cast<u32>(file.size()));
    u32 record = AllocatorA().Allocate(sizeof(TextRecord), 0);
    std::memset(Translate<u8>(record), 0, sizeof(TextRecord));
    TextRecord::Init(record, file_, 1, key);
    return record;
  }
  void StepUntilReady(u32 record) {
    // The bound turns a record that never gets ready into a failed expectation instead of an
    // endless loop.
    for (int i = 0; i < 1000 && TextRecord::IsReady(record) == 0; ++i) {
      TextRecord::Step(record);
    }
  }
  // Copies as many bytes as the slot's size says from the slot's address. Use it only for blocks
  // that were kept; a dropped one has address 0.
  Bytes SlotBytes(u32 record, u32 block) {
    const SceneBundleFile& f = TextRecord::At(record).chunkState.files[block];
    Bytes b(f.size);
    tol::memory::Read(b.data(), f.address, f.size);
    return b;
  }

  ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
  u32 layer_ = 0;
  u32 file_ = 0;
};

TEST_F(TextRecordTest, EachStepFeedsAtMostFourSlices) {
  // Stored blocks: the stream is a little longer than its data.
  Bytes data = Random(140000, 7);
  // Four slices hold 4 * 32768 = 131072 bytes. The stored stream is a little over 140000, so the
  // first call leaves some 8900 bytes and the second uses them up.
  Bytes stream = Deflate(data, 0);
  ASSERT_GT(stream.size(), 4u * kInflateSlice);
  u32 record = Record(PackedFile({{data, stream}}));
  // Init has already made block 0 current, so its whole stream is waiting before the first call.
  EXPECT_EQ(TextRecord::At(record).remaining, stream.size());

  EXPECT_EQ(TextRecord::InflateSome(record), 0u);
  EXPECT_EQ(TextRecord::At(record).remaining, stream.size() - 4 * kInflateSlice);
  EXPECT_EQ(TextRecord::InflateSome(record), 1u) << "the rest ends the block";
  EXPECT_EQ(TextRecord::At(record).remaining, 0u);
  EXPECT_EQ(SlotBytes(record, 0), data);
  // Each step takes the next block; absent ones finish at once.
  for (s32 block = 1; block <= kTextBlocksDone; ++block) {
    TextRecord::Step(record);
    EXPECT_EQ(TextRecord::At(record).blockState, block);
  }
  UnloadTextResources(record);
}

TEST_F(TextRecordTest, DamagedBlocksAreLeftOutAndTheRestLoads) {
  Bytes good(5000, 3);
  Bytes text = Random(3000, 11);
  Bytes stream = Deflate(text);
  // Each case damages one thing and leaves the other table words as PackedFile works them out. The
  // text has 3000 bytes: a size of 3500 is never filled and 2000 is too small. Offset 8 falls
  // inside the 72-byte table, and 0x100000 is far beyond a file of a few kilobytes.
  struct Case {
    const char* what;
    Block bad;
  } cases[] = {
      {"a stream cut short", {text, Bytes(stream.begin(), stream.end() - 10)}},
      {"an unpacked size the stream does not reach", {text, stream, 3500u}},
      {"a stream longer than its unpacked size", {text, stream, 2000u}},
      {"an offset past the file", {text, stream, std::nullopt, 0x100000u}},
      {"an offset inside the table", {text, stream, std::nullopt, 8u}},
      {"bytes that are no stream", {text, Random(400, 5)}},
  };
  // A first record settles what the allocators set up once.
  u32 first = Record(PackedFile({{good}, {good}, {good}}));
  StepUntilReady(first);
  UnloadTextResources(first);
  // UnloadTextResources frees the block buffers, while the file copy and the record belong to the
  // test.
  AllocatorA().Free(file_);
  AllocatorA().Free(first);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both counts are taken before Record, so the file copy, the record and any buffer of a
    // dropped block must all be gone again at the end.
    u32 used_a = UsedBytes(false);
    u32 used_b = UsedBytes(true);
    // The damaged block once as a chunk file's companion (straight into its
    // buffer) and once as a texture file (through the bounce buffer).
    u32 record = Record(PackedFile({{good}, c.bad, {good}, {}, {}, c.bad}));
    StepUntilReady(record);
    // A damaged block doesn't hold up the record: it still becomes ready, and the dropped block
    // shows only by its zero address.
    ASSERT_EQ(TextRecord::IsReady(record), 1u);
    const SceneBundle& state = TextRecord::At(record).chunkState;
    EXPECT_EQ(state.files[1].address, 0u);
    EXPECT_EQ(state.files[5].address, 0u);
    EXPECT_EQ(SlotBytes(record, 0), good);
    EXPECT_EQ(SlotBytes(record, 2), good);
    UnloadTextResources(record);
    AllocatorA().Free(file_);
    AllocatorA().Free(record);
    EXPECT_EQ(UsedBytes(false), used_a);
    EXPECT_EQ(UsedBytes(true), used_b);
  }
}

TEST_F(TextRecordTest, TheListKeepsAppendOrderAndUnlinksAnyRecord) {
  u32 a = Record(PackedFile({}), 1);
  u32 b = Record(PackedFile({}), 2);
  u32 c = Record(PackedFile({}), 3);
  for (u32 r : {a, b, c}) {
    TextRecord::Append(r);
  }
  EXPECT_EQ(TextRecord::FindByKey(2), b);
  EXPECT_EQ(TextRecord::At(b).next, c);
  // The list runs a, b, c. Taking out the head leaves b, c; taking out the tail then leaves b
  // alone.
  TextRecord::RemoveFromList(a);
  EXPECT_EQ(TextRecordListHead().get(), b) << "the head's successor heads the list";
  TextRecord::RemoveFromList(c);
  EXPECT_EQ(TextRecord::At(b).next, 0u) << "the last one's predecessor ends the list";
  // The record is no longer linked, so this second removal must change nothing.
  TextRecord::RemoveFromList(a);
  EXPECT_EQ(TextRecordListHead().get(), b);
  EXPECT_EQ(TextRecord::FindByKey(3), 0u);
}

TEST_F(TextRecordTest, ALanguageTextLoadsPublishesAndUnloads) {
  orv::tools::AssetChunkFileBuilder chunks;
  // One chunk yields two files: the primary becomes block 0 and its companion block 1.
  chunks.Add(kChunkScne, Bytes(8, 4), Bytes(4, 6));
  // 70000 is 2 * 32768 + 4464, so this texture needs three input slices, while the 9000 equal
  // bytes of the other pack into a single one.
  Bytes texture_a = Random(70000, 1);
  Bytes texture_b(9000, 2);
  ScopedFileRoots::Write(roots_->game() / "text" / "menu_en.lng",
                         PackedFile({{chunks.primary()}, {chunks.companion()}, {texture_a}, {}, {}, {texture_b}}));
  // The request names neither the language nor the extension. The resource entry is keyed by this
  // short name, the text record by the full name text/menu_en.lng, hence the two different lookups
  // below.
  u32 name = image_.Text("text/menu");
  // A first load and release settles what the allocators set up once.
  ResourceManager::Acquire(layer_, name, kKindLanguageText, 1);
  ResourceManager::WaitForResource(layer_, name);
  ResourceManager::Release(layer_, name);
  // Drops the calls of the first round, so the counts below belong to the second load alone.
  Calls().clear();
  u32 used_a = UsedBytes(false);
  u32 used_b = UsedBytes(true);

  ResourceManager::Acquire(layer_, name, kKindLanguageText, 1);
  ResourceManager::WaitForResource(layer_, name);
  u32 entry = ResourceManager::FindEntry(layer_, ResourceManager::KeyOf(name));
  ASSERT_EQ(Translate<ResourceEntry>(entry)->state, kResourceLoaded);
  EXPECT_EQ(Translate<ResourceEntry>(entry)->data, 0u) << "the content lives in the text record";
  u32 record = TextRecord::FindByKey(NameId("text/menu_en.lng"));
  ASSERT_NE(record, 0u);
  EXPECT_EQ(SlotBytes(record, 2), texture_a);
  EXPECT_EQ(SlotBytes(record, 5), texture_b);
  u32 state = record + offsetof(TextRecord, chunkState);
  // The single chunk gives one load and one finish call, in that order.
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[0].op, "load");
  EXPECT_EQ(Calls()[0].payload, TextRecord::At(record).chunkState.files[0].address + kChunkPayloadOffset);
  EXPECT_EQ(Calls()[1].bundle, state) << "handlers register into the record's own state";
  const SpriteLibrary& sprites = TextRecord::At(record).chunkState.sprites;
  // first and last bound an array of 4-byte guest addresses, so their distance divided by 4 is the
  // number of registered texture files: blocks 2 and 5.
  ASSERT_EQ((sprites.files.last - sprites.files.first) / 4, 2u);
  EXPECT_EQ(Translate<SpriteFileRecord>(Load<u32>(sprites.files.first))->path,
            TextBlockName(2, NameId("text/menu_en.lng")));

  Calls().clear();
  ResourceManager::Release(layer_, name);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].op, "release");
  EXPECT_EQ(TextRecord::FindByKey(NameId("text/menu_en.lng")), 0u);
  EXPECT_EQ(UsedBytes(false), used_a);
  EXPECT_EQ(UsedBytes(true), used_b);

  // No file was written for this name. The wait must still end, with the entry marked as failed.
  u32 missing = image_.Text("text/none");
  ResourceManager::Acquire(layer_, missing, kKindLanguageText, 1);
  ResourceManager::WaitForResource(layer_, missing);
  EXPECT_EQ(Translate<ResourceEntry>(ResourceManager::FindEntry(layer_, ResourceManager::KeyOf(missing)))->state,
            kResourceFailed);
}

}  // namespace
