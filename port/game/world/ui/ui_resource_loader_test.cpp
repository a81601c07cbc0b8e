#include "port/game/world/ui/ui_resource_loader.h"

#include <gtest/gtest.h>

#include <zlib.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/world/resources/resource_loader_test_support.h"
#include "port/game/world/ui/packed_block_resource.h"
#include "port/game/world/ui/ui_data_set.h"
#include "tools/package/package_builder.h"

namespace {

using orv::testing::Handled;
using orv::testing::HandlerCalls;
using orv::testing::HandlerUnused;
using orv::testing::ImageBuilder;
using orv::testing::ResourceLoaderFixture;
using orv::testing::ScopedFileRoots;
using orv::testing::UsedBytes;
using orv::tools::Bytes;

// Asset handlers also note the data set they were handed through.
void AssetLoad(u32, u32 payload, u32 data) {
  // The tests read these fields back as op, payload, second and third. For a load, second is the
  // guest address of the companion data; for a finish or release it is the chunk parameter.
  HandlerCalls().push_back({"load", payload, data, CurrentUiDataSet().get()});
}
void AssetFinish(u32, u32 payload, u32 parameter) {
  HandlerCalls().push_back({"finish", payload, parameter, CurrentUiDataSet().get()});
}
void AssetRelease(u32, u32 payload, u32 parameter) {
  HandlerCalls().push_back({"release", payload, parameter, CurrentUiDataSet().get()});
}
// A texture chunk notes how many texture files its data set holds by then.
void TextureChunkFinish(u32, u32 payload, u32) {
  // The index is a guest array of 4-byte slots bounded by byte addresses, so the distance divided
  // by 4 is the number of registered files. It goes in the log's second field, where the other
  // finish handler puts the chunk parameter.
  const GrowableArray& named = DataSetAt(CurrentUiDataSet().get()).textureIndex.named;
  HandlerCalls().push_back({"texture", payload, (named.last - named.first) / 4, CurrentUiDataSet().get()});
}

// The named records (texture files) of a data set's texture index.
std::vector<UiNamedRecord> NamedRecords(u32 data_set) {
  std::vector<UiNamedRecord> out;
  const GrowableArray& named = DataSetAt(data_set).textureIndex.named;
  // Each slot holds the guest address of a record, not the record itself, hence the load before
  // the translation. An empty index has first equal to last and gives an empty vector.
  for (u32 slot = named.first; slot < named.last; slot += 4) {
    out.push_back(*Translate<UiNamedRecord>(Load<u32>(slot)));
  }
  return out;
}

Bytes Deflate(const Bytes& data) {
  // compressBound gives the worst-case size, so the output buffer cannot be too small. compress2
  // then overwrites size with the real stream length, and the buffer is cut to it.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

// A packed file of six blocks: the table {offset, unpacked, packed} per
// block, then the streams; an empty block is absent.
Bytes PackedFile(const std::vector<Bytes>& blocks) {
  Bytes table;
  Bytes body;
  for (size_t d = 0; d < 6; ++d) {
    // A block that is empty or past the end of the list still gets its 12-byte row, all zero. The
    // table therefore has six rows for any input, which the fixed stream offset below relies on.
    if (d >= blocks.size() || blocks[d].empty()) {
      table.resize(table.size() + 12, 0);
      continue;
    }
    Bytes stream = Deflate(blocks[d]);
    // Offsets count from the start of the file, and the table takes 6 * 12 = 72 bytes. The first
    // stream sits at 72; if it packs to 100 bytes, the next one sits at 172. The offset must be
    // taken before this stream is appended to the body.
    orv::tools::AppendU32(table, static_cast<u32>(72 + body.size()));
    orv::tools::AppendU32(table, static_cast<u32>(blocks[d].size()));
    orv::tools::AppendU32(table, static_cast<u32>(stream.size()));
    body.insert(body.end(), stream.begin(), stream.end());
  }
  table.insert(table.end(), body.begin(), body.end());
  return table;
}
// Replaces the handlers of the two chunk kinds the tests use with the logging ones above. The
// slots are, in order, one that these tests expect to stay unused, then load, finish and release.
class ResourceLoaderTest : public ResourceLoaderFixture {
 protected:
  void SetAssetHandlerClasses() override {
    SetChunkHandlerClass(
        kChunkScne, image_.DispatchTable(
                        {ImageBuilder::Bind(GuestEntry<&HandlerUnused>), ImageBuilder::Bind(GuestEntry<&AssetLoad>),
                         ImageBuilder::Bind(GuestEntry<&AssetFinish>), ImageBuilder::Bind(GuestEntry<&AssetRelease>)}));
    // Differs from the scene kind in the finish slot, so a texture chunk logs "texture" and the
    // file count where a scene chunk logs "finish" and its parameter.
    SetChunkHandlerClass(kChunkPtex, image_.DispatchTable({ImageBuilder::Bind(GuestEntry<&HandlerUnused>),
                                                           ImageBuilder::Bind(GuestEntry<&AssetLoad>),
                                                           ImageBuilder::Bind(GuestEntry<&TextureChunkFinish>),
                                                           ImageBuilder::Bind(GuestEntry<&AssetRelease>)}));
  }
};

TEST_F(ResourceLoaderTest, ASceneBundleReadsItsSixFilesDispatchesAndUnloads) {
  orv::tools::AssetChunkFileBuilder main_file;
  // The companion bytes are distinct so that a big-endian load of them, 0x11223344, proves which
  // chunk's data reached the handler. The payload is 8 bytes long, the value expected later as the
  // chunk parameter.
  main_file.Add(kChunkScne, Bytes(8, 1), Bytes{0x11, 0x22, 0x33, 0x44});
  main_file.Add(kChunkPtex, Bytes(12, 3), Bytes(4, 0));
  orv::tools::AssetChunkFileBuilder language_file;
  language_file.Add(kChunkScne, Bytes(12, 2), Bytes{0x55, 0x66, 0x77, 0x88});
  orv::tools::PackageBuilder package;
  package.Add("scenes/level.tex", Bytes(0x3000, 7));
  package.Add("scenes/level.sca", main_file.primary());
  package.Add("scenes/level.scb", main_file.companion());
  package.Add("scenes/level_en.tex", Bytes(0x1000, 8));
  package.Add("scenes/level_en.sca", language_file.primary());
  package.Add("scenes/level_en.scb", language_file.companion());
  // The package has to be on disk before it is mounted by name.
  ScopedFileRoots::Write(roots_->game() / "scenes.pkg", package.Build());
  FileSystem::MountPackage(layer_, Text("scenes.pkg"));
  // A first load and release settles what the allocators set up once.
  Acquire("scenes/level", kKindSceneBundle);
  // Pumps until the entry is no longer pending, so the release that follows acts on a finished
  // load.
  Wait("scenes/level");
  Release("scenes/level");
  // Drops the calls of the warm-up load, and the byte counts taken next become the baseline that
  // the final release must return to exactly.
  HandlerCalls().clear();
  u32 used_a = UsedBytes(false);
  u32 used_b = UsedBytes(true);

  Acquire("scenes/level", kKindSceneBundle);
  u32 pumps = 0;
  // The reads finish on the file layer's own thread: on a loaded machine
  // that takes many pumps, so the bound is a hang guard, not a count.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Pumps by hand instead of calling Wait because the number of pumps is itself checked. If the
  // deadline ends the loop, the state assertion below fails rather than the test hanging.
  while (ResourceManager::IsPending(layer_, Text("scenes/level")) != 0 && std::chrono::steady_clock::now() < give_up) {
    FileSystem::Update(layer_);
    ++pumps;
    std::this_thread::yield();
  }
  ASSERT_EQ(E("scenes/level").state, kResourceLoaded);
  // Six files at one read per pump, plus one pump for the dispatch, make 7 the least possible.
  EXPECT_GE(pumps, 7u) << "one read per pump, then the dispatch";
  u32 bundle = E("scenes/level").data;
  const UiDataSet& b = DataSetAt(bundle);
  EXPECT_EQ(b.publishing, 1);
  EXPECT_EQ(b.published, 1);
  EXPECT_EQ(b.blocks[kBundleFileP].size, 0x3000u);
  EXPECT_EQ(b.blocks[kBundleFileL].size, 0x1000u);
  EXPECT_EQ(b.blocks[kBundleFileC].size, language_file.primary().size());
  // The two texture files take 0x3000 + 0x1000 = 0x4000 bytes. The check is a lower bound, so
  // extra bytes spent by the allocator do not matter.
  EXPECT_GE(UsedBytes(true), used_b + 0x4000) << "texture files go to allocator B";
  // The current set is in force only during the dispatch; the load must leave it cleared.
  EXPECT_EQ(CurrentUiDataSet().get(), 0u);

  ASSERT_EQ(HandlerCalls().size(), 6u);
  // Two calls per chunk: the main file's scene chunk, its texture chunk, then the language file's
  // scene chunk. Each chunk is finished before the next one is loaded.
  const std::vector<std::string> ops = {"load", "finish", "load", "texture", "load", "finish"};
  for (size_t i = 0; i < ops.size(); ++i) {
    EXPECT_EQ(HandlerCalls()[i].op, ops[i]) << i;
    EXPECT_EQ(HandlerCalls()[i].third, bundle) << "handlers reach the bundle, call " << i;
  }
  // The payload is an address inside the loaded block, past the chunk header, so the chunk is used
  // in place and the block must stay allocated as long as the handlers' objects do.
  EXPECT_EQ(HandlerCalls()[0].payload, b.blocks[kBundleFileA].address + kChunkPayloadOffset);
  EXPECT_EQ(Load<u32>(HandlerCalls()[0].second), 0x11223344u) << "the companion data";
  EXPECT_EQ(HandlerCalls()[1].second, 8u) << "the chunk parameter";
  // The count is 1 here although two files are registered by the end, so the language texture file
  // joins the index only after this main chunk has finished.
  EXPECT_EQ(HandlerCalls()[3].second, 1u) << "the texture file is registered before the chunks that use it";
  EXPECT_EQ(Load<u32>(HandlerCalls()[4].second), 0x55667788u) << "then the language chunk";
  std::vector<UiNamedRecord> files = NamedRecords(bundle);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].data, b.blocks[kBundleFileP].address);
  EXPECT_STREQ(files[0].name, "scenes/level.tex");
  EXPECT_STREQ(files[1].name, "scenes/level_en.tex");

  HandlerCalls().clear();
  Release("scenes/level");
  // One release for each of the three chunks, made with the bundle set as current again.
  ASSERT_EQ(HandlerCalls().size(), 3u);
  for (const Handled& h : HandlerCalls()) {
    EXPECT_EQ(h.op, "release");
    EXPECT_EQ(h.third, bundle);
  }
  EXPECT_EQ(HandlerCalls()[2].second, 12u) << "the language chunk last";
  EXPECT_EQ(CurrentUiDataSet().get(), 0u);
  // Equality with the baseline shows that the blocks, the data set and the index records all went
  // back to their allocators.
  EXPECT_EQ(UsedBytes(false), used_a);
  EXPECT_EQ(UsedBytes(true), used_b);
}

TEST_F(ResourceLoaderTest, ASceneBundleWithoutSomeFilesLoadsWhatArrived) {
  orv::tools::AssetChunkFileBuilder main_file;
  main_file.Add(kChunkScne, Bytes(8, 1), Bytes(4, 0));
  // No language files: the language-independent part loads.
  ScopedFileRoots::Write(roots_->game() / "alone.sca", main_file.primary());
  ScopedFileRoots::Write(roots_->game() / "alone.scb", main_file.companion());
  // A chunk file without its companion is neither dispatched nor released.
  ScopedFileRoots::Write(roots_->game() / "half.sca", main_file.primary());
  ScopedFileRoots::Write(roots_->game() / "half_en.sca", main_file.primary());

  Acquire("alone", kKindSceneBundle);
  // Wait answers 1 for a loaded entry and 0 for a failed one, as the missing language text at the
  // end of the tests shows.
  ASSERT_EQ(Wait("alone"), 1);
  // One chunk gives a load and a finish; the absent language chunk file leaves its block address
  // at 0 and adds no calls.
  ASSERT_EQ(HandlerCalls().size(), 2u);
  EXPECT_EQ(DataSetAt(E("alone").data).blocks[kBundleFileC].address, 0u);
  Acquire("half", kKindSceneBundle);
  ASSERT_EQ(Wait("half"), 1);
  // The log was not cleared, so a total still at 2 means the half bundle dispatched nothing from
  // either of its chunk files.
  EXPECT_EQ(HandlerCalls().size(), 2u);
  Acquire("nothing", kKindSceneBundle);
  EXPECT_EQ(Wait("nothing"), 1) << "a bundle answers loaded even with no file at all";

  HandlerCalls().clear();
  Release("half");
  Release("nothing");
  // Release has to mirror the load: chunks that were not dispatched for lack of a companion must
  // not be released either.
  EXPECT_TRUE(HandlerCalls().empty());
  Release("alone");
  EXPECT_EQ(HandlerCalls().size(), 1u);
}

// The match mode asks for its sprite sheet with the sprite-sheet kind and
// reads what it gets as a UI data set: the kind loads a scene bundle, whose
// chunks reach the handlers with the set, and unloads it as one.
TEST_F(ResourceLoaderTest, TheSpriteSheetKindLoadsAndUnloadsABundle) {
  orv::tools::AssetChunkFileBuilder main_file;
  main_file.Add(kChunkPtex, Bytes(12, 3), Bytes(4, 0));
  // The suffix is appended to the whole name, so the ".scn" in it stays and the path becomes
  // "parts.scn.sca".
  ScopedFileRoots::Write(roots_->game() / "parts.scn.sca", main_file.primary());
  ScopedFileRoots::Write(roots_->game() / "parts.scn.scb", main_file.companion());
  ScopedFileRoots::Write(roots_->game() / "parts.scn.tex", Bytes(0x2000, 5));

  Acquire("parts.scn", kKindSpriteSheet);
  ASSERT_EQ(Wait("parts.scn"), 1);
  const u32 sheet = E("parts.scn").data;
  const UiDataSet& set = DataSetAt(sheet);
  EXPECT_EQ(set.published, 1);
  EXPECT_EQ(set.blocks[kBundleFileA].size, main_file.primary().size());
  EXPECT_EQ(set.blocks[kBundleFileP].size, 0x2000u);
  ASSERT_EQ(HandlerCalls().size(), 2u) << "the texture chunk's load and finish";
  EXPECT_EQ(HandlerCalls()[0].op, "load");
  EXPECT_EQ(HandlerCalls()[1].op, "texture");
  // The handlers must see the same set that the entry hands out as its data, since that is what
  // the user of the sheet reads.
  for (const Handled& h : HandlerCalls()) EXPECT_EQ(h.third, sheet) << h.op;
  ASSERT_EQ(NamedRecords(sheet).size(), 1u);
  EXPECT_STREQ(NamedRecords(sheet)[0].name, "parts.scn.tex");

  HandlerCalls().clear();
  Release("parts.scn");
  ASSERT_EQ(HandlerCalls().size(), 1u);
  EXPECT_EQ(HandlerCalls()[0].op, "release");
  EXPECT_EQ(HandlerCalls()[0].third, sheet);
}

TEST_F(ResourceLoaderTest, ALanguageTextInflatesOverPumpsPublishesAndUnloads) {
  orv::tools::AssetChunkFileBuilder chunks;
  chunks.Add(kChunkScne, Bytes(8, 4), Bytes(4, 6));
  // The first texture is much larger than the other blocks, to make its inflation the long one;
  // the differing fill bytes tell the two textures apart.
  Bytes texture_a(200000, 1);
  Bytes texture_b(9000, 2);
  // The packed blocks follow the order of the bundle's six slots. Slots 3 and 4, the language
  // chunk file and its companion, are left empty, so just one chunk is dispatched.
  ScopedFileRoots::Write(roots_->game() / "text" / "menu_en.lng",
                         PackedFile({chunks.primary(), chunks.companion(), texture_a, {}, {}, texture_b}));
  // A first load and release settles what the allocators set up once.
  Acquire("text/menu", kKindLanguageText);
  Wait("text/menu");
  Release("text/menu");
  HandlerCalls().clear();
  u32 used_a = UsedBytes(false);
  u32 used_b = UsedBytes(true);

  Acquire("text/menu", kKindLanguageText);
  ASSERT_EQ(Wait("text/menu"), 1);
  EXPECT_EQ(E("text/menu").data, 0u) << "the content lives in the packed resource";
  // The packed resource is found by the hash of the full path, language suffix and extension
  // included, not by the name passed to Acquire.
  u32 key = NameId("text/menu_en.lng");
  u32 record = PackedBlockResource::FindById(key);
  ASSERT_NE(record, 0u);
  const UiDataSet& set = Translate<PackedBlockResource>(record)->dataSet;
  EXPECT_EQ(set.blocks[2].size, texture_a.size());
  // Index 8999 is the last byte of the 9000-byte block, so its fill value shows that the stream
  // was inflated to the end.
  EXPECT_EQ(Load<u8>(set.blocks[5].address + 8999), 2);
  // The data set is embedded in the packed resource, so its guest address is the record's address
  // plus the member offset.
  u32 set_address = record + offsetof(PackedBlockResource, dataSet);
  ASSERT_EQ(HandlerCalls().size(), 2u);
  EXPECT_EQ(HandlerCalls()[0].payload, set.blocks[0].address + kChunkPayloadOffset);
  EXPECT_EQ(HandlerCalls()[1].third, set_address) << "handlers register into the resource's own data set";
  std::vector<UiNamedRecord> files = NamedRecords(set_address);
  ASSERT_EQ(files.size(), 2u);
  // Textures from a packed file have no path of their own; their name is made from the block
  // index, here 2, and the resource key.
  EXPECT_EQ(files[0].name, PackedBlockName(2, key));

  HandlerCalls().clear();
  Release("text/menu");
  ASSERT_EQ(HandlerCalls().size(), 1u);
  EXPECT_EQ(HandlerCalls()[0].op, "release");
  // The release must also take the resource out of the lookup, or a later search would return
  // freed memory.
  EXPECT_EQ(PackedBlockResource::FindById(key), 0u);
  EXPECT_EQ(UsedBytes(false), used_a);
  EXPECT_EQ(UsedBytes(true), used_b);

  Acquire("text/none", kKindLanguageText);
  EXPECT_EQ(Wait("text/none"), 0) << "a missing file fails the load";
}

}  // namespace
