/*
 * Takes a packed file's six blocks through loading, publication and unloading, and checks what
 * each stage leaves in guest memory and in the log. The fixture begins a resource on a file image,
 * advances it until it reports loaded, reads the inflated blocks back through the resource's data
 * set, then unlinks and frees it. Publication comes after loading because it works on the buffers
 * the steps filled. Where a test compares allocator usage before the start and after unloading, a
 * leaked buffer shows up as a difference.
 */
#include "port/game/world/ui/packed_block_resource.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_file_test_support.h"
#include "port/game/world/chunks/asset_chunks.h"
#include "port/game/world/ui/ui_test_support.h"
#include "testing/chunk_stream_builder.h"
#include "testing/packed_file_builder.h"

namespace {

using orv::testing::BuildPackedFile;
using orv::testing::PackedFile;
using orv::testing::ScopedLogCapture;
using ui_test::UiTest;
using Blocks = std::array<std::optional<std::vector<u8>>, 6>;

constexpr u32 kId = 0x1A2B3C4D;

// A chunk kind of the tests' own: its handler records each load with the
// data set current during it.
constexpr u32 kRecordedChunkTag = orv::testing::FourCc("TREC");
struct RecordedLoad {
  u32 payload;
  u32 dataSet;
};
// A function-local static, because the handler is a plain function with no context of its own. It
// outlives each run, so a test clears it before publishing.
std::vector<RecordedLoad>& RecordedLoads() {
  static std::vector<RecordedLoad> loads;
  return loads;
}
// Reads the current data set during the call: publication puts the previous one back afterwards,
// so a later look would miss it.
void RecordLoad(u32 /*handler*/, u32 payload, u32 /*data*/) {
  RecordedLoads().push_back({payload, CurrentUiDataSet().get().value()});
}
void IgnoreChunk(u32 /*handler*/, u32 /*payload*/, u32 /*parameter*/) {}

// A fixed seed gives the same bytes on every run, and random bytes hardly deflate, so the packed
// size stays close to `size`.
std::vector<u8> Random(u32 size, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> v(size);
  for (u8& b : v) b = static_cast<u8>(rng());
  return v;
}

// Deflates well: i * 7 repeats every 256 bytes, and i >> 9 changes the run every 512, so v[0] and
// v[256] are 0 but v[512] is 1. A slice written to the wrong offset can therefore show up.
std::vector<u8> Pattern(u32 size) {
  std::vector<u8> v(size);
  for (u32 i = 0; i < size; ++i) v[i] = static_cast<u8>((i * 7) ^ (i >> 9));
  return v;
}

class PackedBlockResourceTest : public UiTest {
 protected:
  PackedBlockResource& R() { return *Translate<PackedBlockResource>(resource_); }

  // Starts a resource on the file, in allocator A's memory.
  void Start(const PackedFile& file, u8 mode = 1) {
    file_ = InAllocatorA(file.bytes);
    StartAt(file_, mode);
  }
  void StartAt(u32 file_image, u8 mode = 1) {
    resource_ = AllocateMemory(sizeof(PackedBlockResource));
    // Nonzero filler, so a field that Begin leaves unset holds 0xCDCDCDCD rather than a zero that
    // would pass for a proper start.
    tol::memory::Fill(resource_, 0xCD, sizeof(PackedBlockResource));
    PackedBlockResource::Begin(resource_, file_image, kId, mode);
    PackedBlockResource::Append(resource_);
  }
  // Steps until loaded; answers the steps taken.
  u32 StepToLoaded() {
    u32 steps = 0;
    // The bound turns a resource that never finishes into a failed expectation below instead of a
    // hang.
    while (PackedBlockResource::IsLoaded(resource_) == 0 && steps < 10000) {
      PackedBlockResource::Advance(resource_);
      ++steps;
    }
    EXPECT_EQ(PackedBlockResource::IsLoaded(resource_), 1u) << "the resource finishes";
    return steps;
  }
  // Copies the block out of guest memory. A block with address 0 gives `size` zero bytes, which is
  // an empty vector when its size is 0 too.
  std::vector<u8> Unpacked(u32 d) {
    const UiBlockSlot& s = R().dataSet.blocks[d];
    std::vector<u8> v(s.size);
    if (s.address != 0) tol::memory::Read(v.data(), s.address, s.size);
    return v;
  }
  // Needs no finished load. The text resources go first, while the resource still holds their
  // addresses; it leaves the global list before its memory is freed, or the list would lead into
  // freed memory. file_ stays 0 when a test calls StartAt itself, and the image is then left to
  // its owner.
  void Unload() {
    UnloadTextResources(resource_);
    PackedBlockResource::RemoveFromList(resource_);
    FreeMemory(resource_);
    if (file_ != 0) FreeMemory(file_);
  }

  u32 file_ = 0;
  u32 resource_ = 0;
};

TEST_F(PackedBlockResourceTest, AFileWithoutBlocksFinishesAtOnceAndStillPublishes) {
  const ui_test::Usage before = ui_test::AllocatorUsage();
  Start(BuildPackedFile({}));
  const ui_test::Usage started = ui_test::AllocatorUsage();
  EXPECT_EQ(StepToLoaded(), 6u) << "one step per absent block";
  EXPECT_EQ(ui_test::AllocatorUsage(), started) << "no block buffer was taken";
  PackedBlockResource::Publish(resource_);
  EXPECT_EQ(R().dataSet.published, 1);
  EXPECT_EQ(R().dataSet.publishing, 1);
  EXPECT_EQ(u32{R().dataSet.textureIndex.named.first}, 0u) << "nothing registered";
  EXPECT_EQ(CurrentUiDataSet().get().value(), 0u);
  Unload();
  EXPECT_EQ(ui_test::AllocatorUsage(), before);
}

TEST_F(PackedBlockResourceTest, BlocksInflateOverSeveralStepsIntoBuffersOfTheirAllocators) {
  Blocks blocks;
  blocks[0] = Random(300000, 1);  // incompressible: more than one step of packed input
  blocks[2] = Pattern(200000);    // through the bounce buffer, many rounds per slice
  blocks[4] = std::vector<u8>(100, 0x5A);
  blocks[5] = Random(70000, 2);
  const ui_test::Usage before = ui_test::AllocatorUsage();
  const PackedFile file = BuildPackedFile(blocks);
  // Guards the step count below: more packed input than two steps can take means block 0 needs a
  // third, even if the slice constants change.
  ASSERT_GT(file.places[0].packed, 2 * kInflateSlicesPerStep * kInflateSlice);
  Start(file);
  // Block 0 needs at least three steps and the other five blocks at least one each, absent ones
  // included: 3 + 5 = 8.
  EXPECT_GE(StepToLoaded(), 6u + 2) << "the large block takes three steps of four slices";
  for (u32 d : {0u, 2u, 4u, 5u}) {
    EXPECT_EQ(Unpacked(d), *blocks[d]) << "block " << d;
  }
  EXPECT_EQ(u32{R().dataSet.blocks[1].address}, 0u);
  EXPECT_EQ(u32{R().dataSet.blocks[0].address} % 64, 0u);
  EXPECT_EQ(u32{R().dataSet.blocks[2].address} % 4096, 0u) << "named blocks are whole pages of allocator B";
  EXPECT_TRUE(AllocatorB().Owns(R().dataSet.blocks[5].address));
  be<u32> size = 0;
  ASSERT_TRUE(AllocatorA().GetBlockSize(R().dataSet.blocks[4].address, &size));
  EXPECT_GE(u32{size}, 128u) << "100 bytes round up to 128";
  PackedBlockResource::Publish(resource_);
  // first and last bound an array of 4-byte record addresses, so the byte distance over 4 is the
  // number of records.
  EXPECT_EQ((u32{R().dataSet.textureIndex.named.last} - u32{R().dataSet.textureIndex.named.first}) / 4, 2u)
      << "blocks 2 and 5 are named records; block 0 without block 1 dispatches nothing";
  const u32 named = Load<u32>(R().dataSet.textureIndex.named.first);
  EXPECT_EQ(std::string(Translate<UiNamedRecord>(named)->name), PackedBlockName(2, kId));
  // Both names come from the same id, so the block index alone has to keep them apart.
  EXPECT_NE(PackedBlockName(2, kId), PackedBlockName(5, kId));
  Unload();
  EXPECT_EQ(ui_test::AllocatorUsage(), before) << ui_test::Describe(ui_test::AllocatorUsage());
}

TEST_F(PackedBlockResourceTest, PublishingGivesTheOuterDataSetBack) {
  Start(BuildPackedFile({}));
  StepToLoaded();
  const u32 outer = NewDataSet();
  // Stands in for a publication that happens while another data set is being loaded.
  CurrentUiDataSet().get() = outer;
  PackedBlockResource::Publish(resource_);
  EXPECT_EQ(R().dataSet.published, 1);
  EXPECT_EQ(CurrentUiDataSet().get().value(), outer) << "the data set current before the publication";
  // Zero is what a publication without an outer set leaves current, as the first test checks.
  CurrentUiDataSet().get() = 0;
  Unload();
}

TEST_F(PackedBlockResourceTest, AChunkStreamIsPublishedOnlyWithItsCompanion) {
  const u32 load = orv::testing::ImageBuilder::Bind(GuestEntry<&RecordLoad>, "RecordLoad");
  const u32 ignore = orv::testing::ImageBuilder::Bind(GuestEntry<&IgnoreChunk>, "IgnoreChunk");
  // The recording routine sits in slot 1 of the dispatch table; the slots after it get a routine
  // that does nothing.
  RegisterAssetChunkHandler(kRecordedChunkTag, image_.DispatchTable({0, load, ignore, ignore}));
  orv::testing::ChunkStreamBuilder first;
  first.Add(kRecordedChunkTag, {1, 2, 3, 4}, {9});
  orv::testing::ChunkStreamBuilder second;
  second.Add(kRecordedChunkTag, {5, 6, 7, 8}, {9});

  struct Row {
    const char* what;
    std::array<bool, 6> present;
    std::vector<u32> loadedBlocks;  // whose stream reached the handler, in order
  };
  const Row rows[] = {
      {"both pairs", {true, true, false, true, true, false}, {0, 3}},
      {"block 0 without block 1", {true, false, false, true, true, false}, {3}},
      {"block 1 without block 0", {false, true, false, true, true, false}, {3}},
      {"block 3 without block 4", {true, true, false, true, false, false}, {0}},
  };
  // Indexed by block: each stream is followed by its companion, 0 with 1 and 3 with 4. No row
  // marks block 2 or 5 present, so the null entries are never dereferenced.
  const std::vector<u8>* contents[6] = {&first.stream(),  &first.companion(),  nullptr,
                                        &second.stream(), &second.companion(), nullptr};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Blocks blocks;
    for (u32 d = 0; d < 6; ++d) {
      if (row.present[d]) blocks[d] = *contents[d];
    }
    RecordedLoads().clear();
    ScopedLogCapture log;
    Start(BuildPackedFile(blocks));
    StepToLoaded();
    PackedBlockResource::Publish(resource_);
    std::vector<u32> loaded;
    for (const RecordedLoad& l : RecordedLoads()) {
      // The payload follows its 16-byte chunk frame at the start of the block.
      for (u32 d : {0u, 3u}) {
        // The payload address tells which block a load came from, so `loaded` shows both the
        // blocks and their order.
        if (l.payload == R().dataSet.blocks[d].address + 16) loaded.push_back(d);
      }
      // The data set is embedded in the resource, so its guest address is the resource's plus the
      // member's offset.
      EXPECT_EQ(l.dataSet, resource_ + offsetof(PackedBlockResource, dataSet))
          << "handlers load into the resource's own data set";
    }
    EXPECT_EQ(loaded, row.loadedBlocks);
    EXPECT_FALSE(log.Contains("Chunk data stream")) << "a stream without its companion is not walked at all";
    Unload();
  }
}

TEST_F(PackedBlockResourceTest, BothAllocationModesServeTheBlocks) {
  Blocks blocks;
  blocks[1] = Pattern(5000);
  blocks[2] = Pattern(6000);
  const ui_test::Usage before = ui_test::AllocatorUsage();
  // Mode 0, where the other tests take the default 1. One plain block and one named block are
  // used, and the named one must still start on a page.
  Start(BuildPackedFile(blocks), 0);
  StepToLoaded();
  EXPECT_EQ(Unpacked(1), *blocks[1]);
  EXPECT_EQ(Unpacked(2), *blocks[2]);
  EXPECT_EQ(u32{R().dataSet.blocks[2].address} % 4096, 0u);
  Unload();
  EXPECT_EQ(ui_test::AllocatorUsage(), before);
}

TEST_F(PackedBlockResourceTest, DamagedBlocksAreLeftOutAndTheResourceStillFinishes) {
  // Each case damages block 0 alone. Most change its place and write the table again; the corrupt
  // stream changes the file's bytes and leaves the table as it was.
  struct Case {
    const char* name;
    std::function<void(PackedFile&)> damage;
    const char* logged;
  } cases[] = {
      {"a truncated stream",
       [](PackedFile& f) {
         // Still inside the file, so the bounds hold and the fault appears only when the input
         // runs out before the stream ends.
         f.places[0].packed /= 2;
         f.WriteTable(0);
       },
       "not complete"},
      {"a corrupt stream",
       [](PackedFile& f) {
         // XOR with a nonzero value changes each of the 64 bytes, halfway into the packed data.
         for (u32 i = 0; i < 64; ++i) f.bytes[f.places[0].offset + f.places[0].packed / 2 + i] ^= 0xA5;
       },
       "block 0"},
      {"a block outside the file",
       [](PackedFile& f) {
         // 0x100000 is 1048576, far beyond a file that holds about 91000 bytes of contents.
         f.places[0].offset = 0x100000;
         f.WriteTable(0);
       },
       "outside"},
      {"a block running past the file",
       [](PackedFile& f) {
         // The start is still good; only the end, 65536 bytes further on, leaves the file. A check
         // of the offset alone would let this through.
         f.places[0].packed += 0x10000;
         f.WriteTable(0);
       },
       "outside"},
      {"an unpacked size larger than the stream gives",
       [](PackedFile& f) {
         // The table promises 90010 bytes, but the stream ends after 90000.
         f.places[0].unpacked += 10;
         f.WriteTable(0);
       },
       "not complete"},
      {"an unpacked size smaller than the stream gives",
       [](PackedFile& f) {
         // The stream holds 90000 bytes for a block of 89990, so the last ten must not be written
         // past it.
         f.places[0].unpacked -= 10;
         f.WriteTable(0);
       },
       "block 0"},
      {"an unpacked size that wraps when rounded",
       [](PackedFile& f) {
         // Rounded up to a multiple of 64 or 128 this is 0x100000000, which is 0 in 32 bits: an
         // unchecked rounding would ask for an empty buffer and then inflate into it.
         f.places[0].unpacked = 0xFFFFFFF0;
         f.WriteTable(0);
       },
       "too large"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Blocks blocks;
    blocks[0] = Random(90000, 3);
    blocks[3] = Pattern(1000);
    PackedFile file = BuildPackedFile(blocks);
    c.damage(file);
    const ui_test::Usage before = ui_test::AllocatorUsage();
    ScopedLogCapture log;
    Start(file);
    StepToLoaded();
    EXPECT_EQ(u32{R().dataSet.blocks[0].address}, 0u) << "treated as absent";
    EXPECT_EQ(u32{R().dataSet.blocks[0].size}, 0u);
    EXPECT_EQ(Unpacked(3), *blocks[3]) << "the other blocks are unaffected";
    EXPECT_TRUE(log.Contains(c.logged));
    PackedBlockResource::Publish(resource_);
    EXPECT_EQ(R().dataSet.published, 1);
    Unload();
    EXPECT_EQ(ui_test::AllocatorUsage(), before) << ui_test::Describe(ui_test::AllocatorUsage());
  }
}

// A packed file cut short, read into a block whose spare bytes still hold
// the rest of it: the block's bounds end with the file, so the block the
// cut reaches is left out with its line, whatever the spare bytes hold,
// and the block before it still loads.
TEST_F(PackedBlockResourceTest, ABlockCutOffTheFileIsLeftOutThoughItsBlockStillHoldsTheRest) {
  Blocks blocks;
  blocks[0] = Pattern(1000);
  blocks[3] = Random(5000, 4);
  const PackedFile file = BuildPackedFile(blocks);
  const PackedFile::Place& last = file.places[3];
  ASSERT_GT(last.offset, file.places[0].offset) << "block 3's stream ends the file";
  const u32 end = last.offset + last.packed;
  // The file may go on past its last stream, so the cuts are measured from the stream's end; a
  // byte taken off any padding would not reach block 3.
  ASSERT_LE(end, file.bytes.size());
  struct Cut {
    const char* name;
    u32 bytes;  // taken off the end of the last stream
  };
  const Cut cuts[] = {
      {"the whole file", 0},
      {"one byte short", 1},
      {"one word short", 4},
      {"the last stream half gone", last.packed / 2},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.name);
    const ui_test::Usage before = ui_test::AllocatorUsage();
    {
      // Gets all the bytes but a shorter file size. One byte short, block 3 ends at `end` while
      // the file ends at end - 1, so it lies outside.
      const loaded_file_test::LoadedFile loaded(file.bytes, end - c.bytes);
      ASSERT_NE(loaded.address(), 0u);
      ScopedLogCapture log;
      // StartAt keeps file_ at 0, so Unload does not free the image that `loaded` holds. The inner
      // scope ends before usage is compared.
      StartAt(loaded.address());
      StepToLoaded();
      EXPECT_EQ(Unpacked(0), *blocks[0]) << "the block before the cut";
      if (c.bytes == 0) {
        EXPECT_EQ(Unpacked(3), *blocks[3]);
        EXPECT_FALSE(log.Contains("Packed resource"));
      } else {
        EXPECT_EQ(u32{R().dataSet.blocks[3].address}, 0u) << "treated as absent";
        EXPECT_EQ(u32{R().dataSet.blocks[3].size}, 0u);
        EXPECT_TRUE(log.Contains(fmt::format("block 3 at +{} of {} bytes lies outside the {}-byte file", last.offset,
                                             last.packed, end - c.bytes)))
            << "one line, bounded by the file";
      }
      Unload();
    }
    EXPECT_EQ(ui_test::AllocatorUsage(), before) << ui_test::Describe(ui_test::AllocatorUsage());
  }
}

TEST_F(PackedBlockResourceTest, AFileImageThatIsNoAllocationGivesNoBlocks) {
  Blocks blocks;
  blocks[0] = Pattern(100);
  const PackedFile file = BuildPackedFile(blocks);
  // Placed straight in the test image rather than by an allocator, so there is no allocation from
  // which to learn the file's size.
  const u32 image = image_.Bytes(file.bytes.data(), static_cast<u32>(file.bytes.size()));
  ScopedLogCapture log;
  StartAt(image);
  StepToLoaded();
  EXPECT_EQ(u32{R().dataSet.blocks[0].address}, 0u);
  EXPECT_TRUE(log.Contains("not a loaded file"));
  Unload();
}

TEST_F(PackedBlockResourceTest, UnloadingMidwayStopsTheInflation) {
  Blocks blocks;
  blocks[0] = Random(400000, 4);
  const ui_test::Usage before = ui_test::AllocatorUsage();
  Start(BuildPackedFile(blocks));
  PackedBlockResource::Advance(resource_);
  // Confirms the case is the intended one: 400000 random bytes are too many for one step, so
  // unloading meets a half-filled buffer.
  ASSERT_EQ(R().currentBlock, 0) << "still inflating block 0";
  Unload();
  EXPECT_EQ(ui_test::AllocatorUsage(), before);
}

TEST_F(PackedBlockResourceTest, TheLastBlockIndexOnlySetsTheCurrentBlock) {
  Start(BuildPackedFile({}));
  R().remaining = 77;
  // Blocks run from 0 to 5, so 6 means that none is left. The marker 77 in `remaining` shows that
  // no new block was set up.
  PackedBlockResource::LoadCompressedBlock(resource_, 6);
  EXPECT_EQ(R().currentBlock, 6);
  EXPECT_EQ(u32{R().remaining}, 77u);
  R().remaining = 0;
  Unload();
}

TEST_F(PackedBlockResourceTest, TheGlobalListKeepsAppendOrder) {
  std::vector<u32> records;
  for (u32 i = 0; i < 4; ++i) {
    // Bare records that never went through Begin: the list needs only their link and identifier.
    const u32 r = image_.Reserve(sizeof(PackedBlockResource), 4);
    Translate<PackedBlockResource>(r)->identifier = 10 + i;
    PackedBlockResource::Append(r);
    records.push_back(r);
  }
  auto order = [] {
    std::vector<u32> ids;
    // The limit of 10 ends the walk if a bad link closes the list into a ring.
    for (u32 r = Load<u32>(kPackedResourceListHead); r != 0 && ids.size() < 10;
         r = Translate<PackedBlockResource>(r)->next) {
      ids.push_back(Translate<PackedBlockResource>(r)->identifier);
    }
    return ids;
  };
  EXPECT_EQ(order(), (std::vector<u32>{10, 11, 12, 13}));
  EXPECT_EQ(PackedBlockResource::FindById(12), records[2]);
  EXPECT_EQ(PackedBlockResource::FindById(99), 0u);
  PackedBlockResource::RemoveFromList(records[0]);
  EXPECT_EQ(order(), (std::vector<u32>{11, 12, 13})) << "the head's successor becomes the head";
  PackedBlockResource::RemoveFromList(records[3]);
  EXPECT_EQ(order(), (std::vector<u32>{11, 12})) << "the last one's predecessor ends the list";
  PackedBlockResource::RemoveFromList(records[0]);
  EXPECT_EQ(order(), (std::vector<u32>{11, 12})) << "a resource not in the list changes nothing";
}

}  // namespace
