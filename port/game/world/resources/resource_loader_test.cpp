/*
 * Runs whole resource requests: a test writes files into temporary roots, loose or packed,
 * acquires them by name and kind, pumps the manager until they settle, then looks at the guest
 * memory and releases them. Recording chunk handlers append to one shared list, which tests clear
 * between the load and the release to judge each alone. Several tests compare the allocators' used
 * bytes before and after, so a load that keeps memory after its release shows up. The fixture must
 * exist first, since it builds the registries, the handlers and the file layer.
 */
#include "port/game/world/resources/resource_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "kit/system/call_log.h"
#include "platform/files/platform_files.h"
#include "platform/gpu/gpu_types.h"
#include "platform/shader/shader_compiler.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/resources/mesh.h"
#include "port/game/render/resources/model_file.h"
#include "port/game/render/resources/render_resource.h"
#include "port/game/render/shaders/precompiled_shaders.h"
#include "port/game/render/shaders/shader_cache.h"
#include "port/game/render/shaders/shader_worker.h"
#include "port/game/script/bridge/identifier_registries.h"
#include "port/game/script/instance/state_variable_tree.h"
#include "port/game/script/vm/script_abi.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/resources/chunk_handlers.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/ui/packed_block_resource.h"
#include "port/game/world/ui/ui_data_set.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/model_table_builder.h"
#include "testing/render_resource_builder.h"
#include "tools/chunkfile/chunk_file_builder.h"
#include "tools/package/package_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedFileRoots;
using orv::tools::Bytes;

// One recorded handler call. The meaning of the last two fields depends on the handler: a plain
// load notes the data address and its first word, a plain finish the parameter and the companion
// base, and the asset handlers put the current data set in the third.
struct Handled {
  std::string op;
  u32 payload;
  u32 second;
  u32 third;
};

// The handlers are free functions called through guest tables and cannot reach the fixture, so the
// record is shared by the whole program and cleared in SetUp.
std::vector<Handled>& HandlerCalls() {
  static std::vector<Handled> calls;
  return calls;
}

void HandlerUnused(u32) {}
// Reads the first data word, so a chunk sent through this handler needs at least four bytes of
// data.
void HandlerLoad(u32, u32 payload, u32 data) { HandlerCalls().push_back({"load", payload, data, Load<u32>(data)}); }
void HandlerFinish(u32, u32 payload, u32 parameter, u32 base) {
  HandlerCalls().push_back({"finish", payload, parameter, base});
}
void HandlerRelease(u32, u32 payload, u32 parameter) { HandlerCalls().push_back({"release", payload, parameter, 0}); }

// Asset handlers also note the data set they were handed through.
void AssetLoad(u32, u32 payload, u32 data) {
  // The data set is read at the moment of the call, because it is current only during a dispatch
  // or a release and is 0 again afterwards.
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
  // The array holds 4-byte slots, so the byte distance divided by 4 is the number of texture files
  // registered so far.
  const GrowableArray& named = DataSetAt(CurrentUiDataSet().get()).textureIndex.named;
  HandlerCalls().push_back({"texture", payload, (named.last - named.first) / 4, CurrentUiDataSet().get()});
}

// The named records (texture files) of a data set's texture index.
std::vector<UiNamedRecord> NamedRecords(u32 data_set) {
  std::vector<UiNamedRecord> out;
  const GrowableArray& named = DataSetAt(data_set).textureIndex.named;
  for (u32 slot = named.first; slot < named.last; slot += 4) {
    // Each slot holds the address of a record, not the record itself; the copies stay readable
    // whatever happens to the set.
    out.push_back(*Translate<UiNamedRecord>(Load<u32>(slot)));
  }
  return out;
}

Bytes Deflate(const Bytes& data) {
  // compressBound gives the largest size the stream can take. compress2 then overwrites it with
  // the real length, to which the buffer is cut.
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
    if (d >= blocks.size() || blocks[d].empty()) {
      // An absent block still takes its 12 table bytes, all zero, so the blocks after it keep
      // their numbers.
      table.resize(table.size() + 12, 0);
      continue;
    }
    Bytes stream = Deflate(blocks[d]);
    // Offsets count from the start of the file. The table takes 6 * 12 = 72 bytes, so the first
    // stream begins at 72 and the next at 72 plus the length of the first.
    orv::tools::AppendU32(table, static_cast<u32>(72 + body.size()));
    orv::tools::AppendU32(table, static_cast<u32>(blocks[d].size()));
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

class ResourceLoaderTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Calls left by an earlier test would otherwise be counted in this one.
    HandlerCalls().clear();
    roots_ = std::make_unique<ScopedFileRoots>();
    AssetChunkRegistry::Construct();
    SceneDataChunkRegistry::Construct();
    // The slot order is what the dispatch relies on: slot 1 is the load, 2 the finish and 3 the
    // release. Slot 0 is filled with a routine that does nothing.
    u32 recording = image_.DispatchTable(
        {ImageBuilder::Bind(GuestEntry<&HandlerUnused>), ImageBuilder::Bind(GuestEntry<&HandlerLoad>),
         ImageBuilder::Bind(GuestEntry<&HandlerFinish>), ImageBuilder::Bind(GuestEntry<&HandlerRelease>)});
    SetChunkHandlerClass(kChunkColi, recording);
    SetChunkHandlerClass(
        kChunkScne, image_.DispatchTable(
                        {ImageBuilder::Bind(GuestEntry<&HandlerUnused>), ImageBuilder::Bind(GuestEntry<&AssetLoad>),
                         ImageBuilder::Bind(GuestEntry<&AssetFinish>), ImageBuilder::Bind(GuestEntry<&AssetRelease>)}));
    // Differs from the scene chunk's table only in its finish, which counts the texture files.
    SetChunkHandlerClass(kChunkPtex, image_.DispatchTable({ImageBuilder::Bind(GuestEntry<&HandlerUnused>),
                                                           ImageBuilder::Bind(GuestEntry<&AssetLoad>),
                                                           ImageBuilder::Bind(GuestEntry<&TextureChunkFinish>),
                                                           ImageBuilder::Bind(GuestEntry<&AssetRelease>)}));
    RegisterSceneChunkHandlers();
    layer_ = FileSystem::Create();
    FileSystem::Init(layer_);
  }
  void TearDown() override {
    // The layer goes first, while the roots its files were read from still stand.
    FileSystem::Destroy();
    roots_.reset();
    GuestTest::TearDown();
  }

  u32 Text(std::string_view s) { return image_.Text(s); }
  void Acquire(const std::string& name, u32 kind) { ResourceManager::Acquire(layer_, Text(name), kind, 1); }
  void Release(const std::string& name) { ResourceManager::Release(layer_, Text(name)); }
  u32 EntryOf(const std::string& name) {
    // Entries are found by the key made from the requested name, and the answer is 0 when there is
    // none.
    return ResourceManager::FindEntry(layer_, ResourceManager::KeyOf(Text(name)));
  }
  // Valid only between an Acquire and the Release of the same name, because the entry address is
  // used without a check.
  ResourceEntry& E(const std::string& name) { return *Translate<ResourceEntry>(EntryOf(name)); }
  // Pumps until the entry is settled, then answers 1 for loaded and 0 for every other state,
  // failure included.
  u8 Wait(const std::string& name) {
    ResourceManager::WaitForResource(layer_, Text(name));
    return E(name).state == kResourceLoaded ? 1 : 0;
  }
  Bytes GuestBytes(u32 address, u32 size) {
    Bytes b(size);
    tol::memory::Read(b.data(), address, size);
    return b;
  }

  ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
  u32 layer_ = 0;
};

TEST_F(ResourceLoaderTest, SingleFilesLoadFromAPackageAndUnloadByKind) {
  orv::tools::PackageBuilder package;
  package.Add("props/a.bin", Bytes{1, 2, 3});
  package.Add("shaders/basic.txt", Bytes{'a', 'b'});
  package.Add("data/big.bin", orv::tools::CompressedFile(Bytes(100000, 9)));
  ScopedFileRoots::Write(roots_->game() / "data.pkg", package.Build());
  FileSystem::MountPackage(layer_, Text("data.pkg"));
  // Taken after the mount, so what the package itself occupies is not counted against the three
  // loads.
  u32 used = UsedBytes(false);

  Acquire("props/a.bin", kKindSingleFile);
  Acquire("shaders/basic.txt", kKindShaderSource);
  Acquire("data/big.bin", kKindCompressedFile);
  // Nothing has pumped the manager yet, so the request can only be waiting.
  EXPECT_EQ(ResourceManager::IsPending(layer_, Text("props/a.bin")), 1);
  ASSERT_EQ(Wait("data/big.bin"), 1) << "a wait pumps the queue up to the entry";
  EXPECT_EQ(E("props/a.bin").state, kResourceLoaded);
  EXPECT_EQ(GuestBytes(E("props/a.bin").data, 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(E("shaders/basic.txt").size, 2u);
  // The terminator sits right behind the two bytes and is not part of the size.
  EXPECT_EQ(Load<u8>(E("shaders/basic.txt").data + 2), 0) << "shader sources are terminated";
  // The size is that of the unpacked data, not of the file in the package.
  EXPECT_EQ(E("data/big.bin").size, 100000u);
  EXPECT_EQ(GuestBytes(E("data/big.bin").data, 4), (Bytes{9, 9, 9, 9}));

  Release("props/a.bin");
  Release("shaders/basic.txt");
  Release("data/big.bin");
  EXPECT_EQ(ResourceManager::At(layer_).entries.count, 0u);
  // The comparison allows the allocator to end up to 64 bytes above its start.
  EXPECT_GE(used + 64, UsedBytes(false)) << "data and entries go back";
}

// A table file of model files: {count, entries {identifier, name, model
// file, 0}}, then per entry a model file with no lists (its last record
// right behind its head, words +8 and +20 offsets from the model file) and
// the name. Every word is an offset from where it is measured from.
Bytes ModelTableFile(const std::vector<std::pair<u32, std::string>>& entries) {
  // The count word and one 16-byte entry per model file come first; everything else is appended
  // behind them.
  Bytes out(4 + 16 * entries.size(), 0);
  // Stores a word highest byte first, as the guest reads it, and lengthens the file when the word
  // lies past its end.
  auto word = [&out](u32 at, u32 value) {
    if (out.size() < at + 4) out.resize(at + 4, 0);
    for (u32 i = 0; i < 4; ++i) out[at + i] = static_cast<u8>(value >> (24 - 8 * i));
  };
  word(0, static_cast<u32>(entries.size()));
  for (u32 i = 0; i < entries.size(); ++i) {
    // The model file begins at the current end, which the padding of the name before it keeps on a
    // multiple of 4.
    const u32 file = static_cast<u32>(out.size());
    word(4 + 16 * i, entries[i].first);
    word(4 + 16 * i + 8, file);
    out.resize(file + sizeof(ModelFile) + 24, 0);
    // This offset counts from the model file, not from the table, so the record found through it
    // starts right behind the head.
    word(file + offsetof(ModelFile, record24), sizeof(ModelFile));
    word(file + sizeof(ModelFile) + 8, 0x40);
    word(file + sizeof(ModelFile) + 20, 0x44);
    // Set only now, because the name lies behind the model file and its place is known once that
    // has been added.
    word(4 + 16 * i + 4, static_cast<u32>(out.size()));
    out.insert(out.end(), entries[i].second.begin(), entries[i].second.end());
    // Adds one to four zero bytes, so the name is ended even when its length already fits: 8 bytes
    // become 12, and 9 become 12 as well.
    out.resize((out.size() + 4) & ~size_t{3}, 0);
  }
  return out;
}

TEST_F(ResourceLoaderTest, KindTwoRegistersATableOfModelFilesAndUnregistersItOnRelease) {
  // The loaded table registers its entries in this map, so it has to exist before the request.
  GlobalIdMap::Construct();
  ScopedFileRoots::Write(roots_->game() / "two.scn", ModelTableFile({{0x51, "first"}, {0x52, "second"}}));
  const u32 used = UsedBytes(false);
  Acquire("two.scn", kKindSingleFile);
  ASSERT_EQ(Wait("two.scn"), 1);
  const u32 data = E("two.scn").data;
  for (u32 i = 0; i < 2; ++i) {
    const u32 entry = data + 4 + 16 * i;
    const RegistrationEntry& e = *Translate<RegistrationEntry>(entry);
    // The map holds the address of the table's entry, not of the model file: entry 1 is at data +
    // 4 + 16 = data + 20.
    EXPECT_EQ(GlobalIdMap::Find(0x51 + i), entry) << i;
    EXPECT_EQ(std::string(Translate<char>(e.name)), i == 0 ? "first" : "second") << "names become addresses";
    const u32 file = e.object;
    ASSERT_GT(file, data) << i;
    EXPECT_EQ(Load<u32>(file + offsetof(ModelFile, record24)), file + sizeof(ModelFile))
        << "each model file is fixed up by its own address";
    EXPECT_EQ(Load<u32>(file + sizeof(ModelFile) + 8), file + 0x40);
    EXPECT_EQ(Load<u32>(file + sizeof(ModelFile) + 20), file + 0x44);
  }
  // Opened after the load, so the calls counted below belong to the release alone.
  tol::system::ScopedCallLog log;
  Release("two.scn");
  const std::vector<std::string> calls = log.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "InstanceList::ApplyWalkC"), 2)
      << "each model file's instances are let go";
  EXPECT_EQ(GlobalIdMap::Find(0x51), 0u) << "unregistered before the file goes";
  EXPECT_EQ(GlobalIdMap::Find(0x52), 0u);
  EXPECT_GE(used + 64, UsedBytes(false));
}

// Two model files whose render resources the resource builder made, read
// through the real kind-2 step: the whole file ends as the builder's
// relocated form at the address it was read to.
TEST_F(ResourceLoaderTest, KindTwoLeavesATableOfBuiltModelFilesAsTheBuildersRelocatedForm) {
  GlobalIdMap::Construct();
  using orv::testing::RenderResourceBuilder;
  RenderResourceBuilder crates;
  crates.AddNode({.firstChild = 1, .fixupTable = true}).AddNode({}).Cameras(1).Controller(0x10).Parameters({1, 2});
  crates.ResourceFixupTable(true);
  RenderResourceBuilder lamps;
  lamps.AddNode({}).AddUv({0.5f, 0.25f, 1.0f, 2.0f, 3.0f}).AddCollisionMesh({.node = 0, .triangles = {{}}});
  lamps.Drawables(2).Emitters(1);
  orv::testing::ModelTableBuilder table;
  table.Add(0x71, "crates", crates).Add(0x72, "lamps", lamps);
  // The stored form is what goes into the file, with offsets; the relocated form is asked for
  // later, when the address of the data is known.
  const Bytes stored = table.Stored();
  ScopedFileRoots::Write(roots_->game() / "built.scn", stored);
  const u32 used = UsedBytes(false);
  orv::testing::ScopedLogCapture log;
  Acquire("built.scn", kKindSingleFile);
  ASSERT_EQ(Wait("built.scn"), 1);
  const u32 data = E("built.scn").data;
  ASSERT_EQ(E("built.scn").size, stored.size());
  // Comparing every byte finds both an offset that was left alone and a word that should not have
  // been changed.
  EXPECT_EQ(GuestBytes(data, static_cast<u32>(stored.size())), table.Relocated(data));
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(GlobalIdMap::Find(0x71 + i), data + table.EntryOffset(i)) << i;
    EXPECT_FALSE(RenderResource::Failed(data + table.ModelOffset(i) + table.kResource)) << i;
  }
  // A refused part of a model file is reported in the log while the load itself can still succeed,
  // so the messages are searched too.
  for (const std::string& m : log.Messages()) {
    EXPECT_EQ(m.find("refused"), std::string::npos) << m;
  }
  tol::system::ScopedCallLog calls;
  Release("built.scn");
  const std::vector<std::string> names = calls.calls();
  EXPECT_EQ(std::count(names.begin(), names.end(), "InstanceList::ApplyWalkC"), 2);
  EXPECT_EQ(GlobalIdMap::Find(0x71), 0u);
  // The whole map is empty, not just without the two identifiers looked up.
  EXPECT_EQ(GlobalIdMap::Map().Count(), 0u);
  EXPECT_GE(used + 64, UsedBytes(false)) << "the allocator is back at its start";
}

// A model file whose mesh node draws a mesh, read through the real kind-2
// step: every offset of the node, batch, mesh, material part, stage and
// texture record becomes the address it names, the vertex, index and texel
// data on the entry's data base, and the runtime's headers describe them.
TEST_F(ResourceLoaderTest, KindTwoRelocatesAModelFilesMeshPartAndTextureOntoItsDataBase) {
  GlobalIdMap::Construct();
  using orv::testing::RenderResourceBuilder;
  RenderResourceBuilder::Mesh mesh;
  // Each vertex is a position, a normal and a texture coordinate: 3 + 3 + 2 floats make 32 bytes,
  // and three of them the 96 bytes expected below.
  mesh.vertices = {{{0, 0, 0}, {0, 0, 1}, {0, 0}}, {{2, 0, 0}, {0, 0, 1}, {1, 0}}, {{0, 3, 0}, {0, 0, 1}, {0, 1}}};
  mesh.indices = {0, 1, 2};
  mesh.material.name = "CrateSet";
  mesh.material.floats = {0.25f, 0.5f};
  mesh.material.arrays[2] = {0x11, 0x22};
  mesh.material.faceMode = 2;
  mesh.material.textureName = "crate";
  mesh.material.textureWidth = 8;
  mesh.material.textureHeight = 2;
  RenderResourceBuilder plain;
  plain.AddNode({});
  RenderResourceBuilder crate;
  crate.AddNode({.flags = 0x0008, .mesh = mesh});
  orv::testing::ModelTableBuilder table;
  // The resource with the mesh is the second of two, so the test also shows that resources after
  // the first are relocated.
  table.Add(0x81, "crate", std::vector<RenderResourceBuilder>{plain, crate});
  const Bytes stored = table.Stored();
  ScopedFileRoots::Write(roots_->game() / "crate.scn", stored);
  orv::testing::ScopedLogCapture log;
  Acquire("crate.scn", kKindSingleFile);
  ASSERT_EQ(Wait("crate.scn"), 1);
  const u32 data = E("crate.scn").data;
  ASSERT_EQ(GlobalIdMap::Find(0x81), data + table.EntryOffset(0));
  const u32 file = data + table.ModelOffset(0);
  // Where the model's vertex, index and texel data begin, behind the model file itself.
  const u32 physical = data + table.DataOffset(0);
  ASSERT_GT(table.DataOffset(0), table.ModelOffset(0));
  const ModelFile& f = *Translate<ModelFile>(file);
  ASSERT_EQ(u32{f.resourceCount}, 2u);
  ASSERT_EQ(u32{f.textureCount}, 1u) << "the part's texture is the file's";
  // The resource table is a list of 4-byte addresses, so +4 is the second one, the crate.
  const u32 resource = Load<u32>(f.resources + 4);
  EXPECT_FALSE(RenderResource::Failed(resource));

  const u32 node = Load<u32>(Translate<RenderResource>(resource)->nodeTable);
  const u32 mesh_node = Load<u32>(node + 0x14);
  // A word still holding its offset would be a small number; past the model file's start it must
  // have become an address.
  ASSERT_GT(mesh_node, file);
  const MeshNode& n = *Translate<MeshNode>(mesh_node);
  ASSERT_EQ(u32{n.batchCount}, 1u);
  const u32 batch = Load<u32>(n.batchTable);
  const MeshBatch& b = *Translate<MeshBatch>(batch);
  EXPECT_EQ(u32{b.indexCount}, 1u) << "three indices, one triangle";
  EXPECT_EQ(u32{b.indexData}, physical + 0u) << "the indices lead the resource's data";
  // Indices are 16 bits wide, so the second one is at +2 and has the value 1.
  EXPECT_EQ(Load<u16>(b.indexData + 2), 1u);
  EXPECT_NE(u32{b.indexBuffer}, 0u) << "an index header was made";

  const Mesh& m = *Translate<Mesh>(b.mesh);
  EXPECT_EQ(u32{m.stride}, 32u);
  // The stride is worked out again from the vertex elements, so a wrong element list cannot hide
  // behind a correct stored number.
  EXPECT_EQ(ComputeVertexStride(m.elements), 32u) << "the elements agree with the stored stride";
  EXPECT_EQ(u32{m.size}, 96u);
  EXPECT_EQ(u32{m.vertexFlags}, kMeshAttributePosition | kMeshAttributeNormal | kMeshAttributeTexCoord0);
  EXPECT_NE(u32{m.layout}, 0u);
  // Vertices are 32 bytes apart, so this is the first float of the second vertex, whose position
  // is {2, 0, 0}.
  EXPECT_EQ(Load<f32>(m.data + 32), 2.0f) << "the second vertex's x";
  // The third vertex starts at 64 and its last float, v, lies 28 bytes in.
  EXPECT_EQ(Load<f32>(m.data + 64 + 28), 1.0f) << "the third vertex's v";
  EXPECT_EQ(Mesh::FindPositionElement(b.mesh), 0);

  const MeshPart& part = *Translate<MeshPart>(b.materialPart);
  EXPECT_EQ(std::string(Translate<char>(part.name)), "CrateSet");
  EXPECT_EQ(part.faceMode, 2);
  EXPECT_EQ(u32{part.block.count0}, 2u);
  EXPECT_EQ(Load<f32>(part.block.array0 + 4), 0.5f) << "the float table";
  EXPECT_EQ(u32{part.block.counts[2]}, 2u);
  EXPECT_EQ(Load<u32>(part.block.arrays[2] + 4), 0x22u) << "a parameter array";
  // An empty array must not be given the data base: 0 has to stay 0, or it would look like an
  // array that is there.
  EXPECT_EQ(u32{part.block.arrays[0]}, 0u) << "an empty array stays none";
  ASSERT_EQ(u32{part.textureCount}, 1u);
  const MaterialTextureStage& stage = *Translate<MaterialTextureStage>(Load<u32>(part.textures));
  const u32 texture = stage.texture;
  // The stage and the file's texture list have to reach the same record, or a change to one would
  // not be seen through the other.
  EXPECT_EQ(texture, Load<u32>(f.textures)) << "the stage names the file's texture record";
  EXPECT_EQ(std::string(Translate<char>(Load<u32>(texture))), "crate");
  const u32 texels = Load<u32>(texture + 56);
  EXPECT_EQ(texels % orv::testing::ModelTableBuilder::kDataAlignment, physical % 4096u);
  EXPECT_GT(texels, m.data);
  const GpuTextureHeader& header = *Translate<GpuTextureHeader>(texture + 4);
  EXPECT_EQ(u32{header.common.type}, kGpuResourceTexture);
  // The low twelve bits of the word are masked out, so only the 4096-byte page of the address is
  // compared.
  EXPECT_EQ(u32{header.fetch.words[1]} & 0xFFFFF000u, texels & 0xFFFFF000u) << "the header names the texels";
  // The sizes are stored less one, the width in the low bits and the height from bit 13: 8 gives
  // 7, and 2 gives 1 << 13.
  EXPECT_EQ(u32{header.fetch.words[2]}, 7u | (1u << 13)) << "8 x 2";
  for (const std::string& message : log.Messages()) {
    EXPECT_EQ(message.find("refused"), std::string::npos) << message;
  }
  // Nothing at warning level or above may be logged, which also catches complaints worded without
  // "refused".
  for (const int level : log.Levels()) {
    EXPECT_LT(level, static_cast<int>(spdlog::level::warn));
  }
  Release("crate.scn");
  EXPECT_EQ(GlobalIdMap::Find(0x81), 0u);
}

TEST_F(ResourceLoaderTest, KindTwoKeepsFilesThatHoldNoFittingTableAsRead) {
  GlobalIdMap::Construct();
  // A well-formed table with one entry; most of the cases below break a single word of it, so each
  // tests one check.
  const Bytes table = ModelTableFile({{0x61, "one"}});
  struct Case {
    const char* what;
    Bytes file;
  };
  std::vector<Case> cases = {
      {"a world file", Bytes{'T', 'u', 'r', 'D', 0, 0, 0, 0, 'E', 'O', 'F', 'M'}},
      {"three bytes", Bytes{0, 0, 1}},
      {"a count past the end", Bytes{0, 0, 0, 2, 0, 0, 0, 0x61, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // Changes one word of a copy. The only entry starts at 4, so its name offset is at 8, its model
  // file offset at 12 and its fourth word at 16.
  auto damaged = [&table](u32 at, u32 value) {
    Bytes b = table;
    for (u32 i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(value >> (24 - 8 * i));
    return b;
  };
  cases.push_back({"a name past the end", damaged(8, static_cast<u32>(table.size()))});
  // The name now starts on the last byte, which is turned from zero into a letter, so the file
  // ends before the name does.
  Bytes unended = damaged(8, static_cast<u32>(table.size()) - 1);
  unended.back() = 'x';
  cases.push_back({"a name without its end", unended});
  cases.push_back({"a model file running past the end", damaged(12, static_cast<u32>(table.size()) - 8)});
  // The offset 22 lies inside the file, so only its alignment, not being a multiple of 4, can rule
  // it out.
  cases.push_back({"a model file off its alignment", damaged(12, 22)});
  cases.push_back({"a data offset past the end", damaged(16, static_cast<u32>(table.size()) + 1)});
  // The size itself is the first offset outside the file; the case before it is one further.
  cases.push_back({"a physical block just past the end", damaged(16, static_cast<u32>(table.size()))});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedFileRoots::Write(roots_->game() / "plain.bin", c.file);
    Acquire("plain.bin", kKindSingleFile);
    ASSERT_EQ(Wait("plain.bin"), 1) << "the load succeeds";
    // The words must be exactly as read, so the table has to be checked as a whole before the
    // first offset is turned into an address.
    EXPECT_EQ(GuestBytes(E("plain.bin").data, static_cast<u32>(c.file.size())), c.file) << "no word written";
    EXPECT_EQ(GlobalIdMap::Find(0x61), 0u) << "nothing registered";
    Release("plain.bin");
  }
}

TEST_F(ResourceLoaderTest, MissingFilesFailTheirLoads) {
  // The scene bundle's kinds are not in the list, because a bundle answers loaded even when none
  // of its files exist.
  for (u32 kind : {kKindSingleFile, kKindShaderSource, kKindGameStateRecord, kKindCompressedFile, kKindChunkPair}) {
    std::string name = "missing" + std::to_string(kind) + ".bin";
    Acquire(name, kind);
    EXPECT_EQ(Wait(name), 0) << kind;
    // A failed entry stays with the manager until it is released, so its state can still be read
    // here.
    EXPECT_EQ(E(name).state, kResourceFailed) << kind;
    Release(name);
  }
}

TEST_F(ResourceLoaderTest, AMalformedScriptPackageFailsItsLoadAndGivesItsBlockBack) {
  // One record whose table lies far outside the package's 64 bytes.
  Bytes package(64, 0);
  package[8] = 0x7F;  // the record table's offset
  package[15] = 1;    // one record
  ScopedFileRoots::Write(roots_->game() / "broken.pkg", package);
  const u32 used = UsedBytes(false);
  Acquire("broken.pkg", kKindGameStateRecord);
  EXPECT_EQ(Wait("broken.pkg"), 0) << "its waiters finish, and the load has failed";
  EXPECT_EQ(E("broken.pkg").state, kResourceFailed);
  EXPECT_EQ(E("broken.pkg").data, 0u);
  // GetByName writes its answer through this address, and a failed resource has to give 0.
  const u32 result = image_.Reserve(4);
  ResourceManager::GetByName(result, layer_, Text("broken.pkg"));
  EXPECT_EQ(Load<u32>(result), 0u);
  Release("broken.pkg");
  EXPECT_GE(used + 64, UsedBytes(false)) << "the package's block goes back";
}

TEST_F(ResourceLoaderTest, ShaderCacheFilesReachTheirKindsHandlerEvenWithoutData) {
  // One vertex record (28-byte key, no words, compiled code); the loader
  // tells the kinds by the vertex marker and the second worker adds it.
  ShaderWorker::ResumeAll();
  Bytes vertex(28, 0);
  // The lowest byte of the key's first word, so the key reads as 0x51 followed by six zero words,
  // the same seven words looked up at the end.
  vertex[3] = 0x51;
  // The count of words between the key and the code; with 0 the size of the code follows at once.
  orv::tools::AppendU32(vertex, 0);
  const std::vector<u8> code = ShaderCompilerMicrocode("vs_3_0", "float4 main() : POSITION { return 0; }");
  orv::tools::AppendU32(vertex, static_cast<u32>(code.size()));
  vertex.insert(vertex.end(), code.begin(), code.end());
  ScopedFileRoots::Write(roots_->game() / "shaders" / "sky_xvu_0.vsc", vertex);
  orv::testing::ScopedLogCapture capture;
  Acquire("shaders/sky_xvu_0.vsc", kKindShaderFile);
  Acquire("shaders/none_xpu_0.psc", kKindShaderFile);
  // Waiting for the second request pumps the first one as well, so both have been handed on.
  Wait("shaders/none_xpu_0.psc");
  // The flag is set on a worker's thread after the load routine has finished, so the wait above
  // does not cover it, and it is read atomically.
  while (std::atomic_ref<u8>(ShaderCacheState().vertexSetLoaded).load() == 0) {
  }
  const u32 key = image_.Words({0x51, 0, 0, 0, 0, 0, 0});
  EXPECT_NE(ShaderCache::FindVertexEntry(ShaderCacheState().VertexRootSlot(), key), 0u);
  EXPECT_EQ(ShaderCacheState().vertexSetLoaded, 1);
  EXPECT_EQ(ShaderCacheState().pixelSetLoaded, 1) << "a missing file counts as consumed, so that it is released";
}

TEST_F(ResourceLoaderTest, AChunkPairDispatchesWithItsCompanionAndReleasesOnUnload) {
  orv::tools::SceneDataChunkFileBuilder file;
  file.Add(kChunkColi, 7, Bytes(8, 1), Bytes{0xAB, 0xCD, 0xEF, 0x01});
  ScopedFileRoots::Write(roots_->game() / "levels" / "one.cha", file.bytes());
  // Named as the loader derives it: the last character of one.cha replaced by 'g'.
  ScopedFileRoots::Write(roots_->game() / "levels" / "one.chg", Bytes(3000, 5));
  // A first load and release settles what the allocators set up once.
  Acquire("levels/one.cha", kKindChunkPair);
  Wait("levels/one.cha");
  Release("levels/one.cha");
  HandlerCalls().clear();
  // Both allocators are watched, since the companion is read into the other one than the chunk
  // file.
  u32 used_a = UsedBytes(false);
  u32 used_b = UsedBytes(true);
  Acquire("levels/one.cha", kKindChunkPair);
  ASSERT_EQ(Wait("levels/one.cha"), 1);
  ChunkPairRecord& r = *Translate<ChunkPairRecord>(E("levels/one.cha").data);
  // The entry's size is the sum of the two files.
  EXPECT_EQ(E("levels/one.cha").size, file.bytes().size() + 3000);
  ASSERT_EQ(HandlerCalls().size(), 2u);
  EXPECT_EQ(HandlerCalls()[0].op, "load");
  // The chunk's data bytes AB CD EF 01 read as one guest word, which shows that the handler was
  // given the data and not the payload.
  EXPECT_EQ(HandlerCalls()[0].third, 0xABCDEF01u);
  EXPECT_EQ(HandlerCalls()[1].op, "finish");
  // The parameter given to the chunk when it was built.
  EXPECT_EQ(HandlerCalls()[1].second, 7u);
  EXPECT_EQ(HandlerCalls()[1].third, r.fileB) << "Finish gets the companion's base";
  EXPECT_NE(r.fileB, 0u);

  HandlerCalls().clear();
  Release("levels/one.cha");
  ASSERT_FALSE(HandlerCalls().empty());
  EXPECT_EQ(HandlerCalls()[0].op, "release");
  // Exact equality is possible because the earlier load and release have already made the
  // allocations that stay.
  EXPECT_EQ(UsedBytes(false), used_a);
  EXPECT_EQ(UsedBytes(true), used_b);
}

TEST_F(ResourceLoaderTest, AChunkPairWithoutItsCompanionStillDispatches) {
  orv::tools::SceneDataChunkFileBuilder file;
  // Four data bytes are the least the recording load handler can read from.
  file.Add(kChunkColi, 2, {}, Bytes(4, 0));
  ScopedFileRoots::Write(roots_->game() / "two.cha", file.bytes());
  Acquire("two.cha", kKindChunkPair);
  ASSERT_EQ(Wait("two.cha"), 1);
  // One load and one finish, the same as with a companion, so the missing file does not stop the
  // dispatch.
  ASSERT_EQ(HandlerCalls().size(), 2u);
  EXPECT_EQ(HandlerCalls()[1].third, 0u) << "a null companion base";
  Release("two.cha");
}

TEST_F(ResourceLoaderTest, SoundDefinitionsWithoutTheFrameworkEndWithoutReading) {
  Acquire("ambience", 10);
  Acquire("music", 12);
  Acquire("effects#loud", 11);
  Acquire("voice", 9);
  for (const char* name : {"ambience", "music", "effects#loud", "voice"}) {
    EXPECT_EQ(Wait(name), 1) << name;
    // The entry counts as loaded although nothing was read, so code that uses these kinds has to
    // expect a data word of 0.
    EXPECT_EQ(E(name).data, 0u) << name;
  }
  Acquire("wrong kind", 15);
  EXPECT_EQ(Wait("wrong kind"), 0);
}

Bytes WaveBank(size_t size) {
  Bytes bank(size, 0x5A);
  // The four-letter mark leads the bank and the rest is filler, so the size must be at least 4.
  std::memcpy(bank.data(), "WBND", 4);
  return bank;
}

TEST_F(ResourceLoaderTest, BanksStreamFromALooseFileOrAPackageWithoutASoundService) {
  ASSERT_EQ(SoundServiceInstance(), 0u) << "no service: the waits on its requests are skipped";
  // Stored with a capital letter and requested without, so the look-up of the loose file has to
  // ignore case.
  ScopedFileRoots::Write(roots_->game() / "sound" / "banks" / "Music.xwb", WaveBank(5000));
  orv::tools::PackageBuilder package;
  package.Add("sound/banks/fx.xwb", WaveBank(4096));
  package.Add("sound/banks/after.xwb", Bytes(3000, 0xEE));
  // Another file follows fx.xwb in the package, so a read that ran past its 4096 bytes would take
  // in foreign data instead of meeting the end of the file.
  ScopedFileRoots::Write(roots_->game() / "sound.pkg", package.Build());
  FileSystem::MountPackage(layer_, Text("sound.pkg"));
  // Counted after the mount, so the handle that the package keeps open belongs to the baseline.
  u32 handles = PlatformOpenHandleCount();

  struct Case {
    const char* name;
    u32 size;
  };
  for (const Case& c : {Case{"music", 5000}, Case{"fx", 4096}}) {
    Acquire(c.name, 13);
    ASSERT_EQ(Wait(c.name), 1) << c.name;
    EXPECT_EQ(E(c.name).size, c.size) << c.name;
    // The entry's data is a bank object and not the bytes of the file.
    const BankObject& bank = *Translate<BankObject>(E(c.name).data);
    EXPECT_EQ(bank.type, kBankObjectType) << c.name;
    EXPECT_EQ(bank.opened, 1u) << c.name;
    EXPECT_EQ(bank.size, c.size) << c.name;
    EXPECT_EQ(PlatformOpenHandleCount(), handles) << c.name << ": the loose file is closed, the package kept";
  }
}

TEST_F(ResourceLoaderTest, BanksThatCannotBeResolvedSizedReadOrOpenFail) {
  ScopedFileRoots::Write(roots_->game() / "sound" / "banks" / "empty.xwb", Bytes{});
  ScopedFileRoots::Write(roots_->game() / "sound" / "banks" / "noise.xwb", Bytes(3000, 0xEE));
  ScopedFileRoots::Write(roots_->game() / "sound" / "banks" / "tiny.xwb", Bytes{'W', 'B'});
  u32 handles = PlatformOpenHandleCount();
  // One name for each way to fail: no file, a file of no bytes, a full-sized file without the bank
  // mark, and one shorter than the mark.
  for (const char* name : {"absent", "empty", "noise", "tiny"}) {
    Acquire(name, 13);
    EXPECT_EQ(Wait(name), 0) << name;
    EXPECT_EQ(E(name).state, kResourceFailed) << name;
    // Checked after every name, so a handle left open is blamed on the right case.
    EXPECT_EQ(PlatformOpenHandleCount(), handles) << name << ": nothing stays open";
  }
}

TEST_F(ResourceLoaderTest, ABankThatShrinksBeforeItsReadFails) {
  std::filesystem::path file = roots_->game() / "sound" / "banks" / "short.xwb";
  ScopedFileRoots::Write(file, WaveBank(6000));
  u32 handles = PlatformOpenHandleCount();
  Acquire("short", 13);
  // Two pumps take the load to step 2: the file is resolved and its size noted, but the read has
  // not been completed. Waiting instead would run past that point.
  FileSystem::Update(layer_);
  FileSystem::Update(layer_);
  ASSERT_EQ(E("short").loadStep, 2u) << "resolved, size taken at open";
  // The file on disk drops from 6000 bytes to 100 while the entry still expects 6000.
  std::filesystem::resize_file(file, 100);
  EXPECT_EQ(Wait("short"), 0) << "fewer bytes than the file held is a failure";
  EXPECT_EQ(PlatformOpenHandleCount(), handles);
}

TEST_F(ResourceLoaderTest, TheGameStateOptionRenamesAKindEightRequest) {
  // The first request runs before the variable is created, which covers the default.
  Acquire("plain", 8);
  EXPECT_EQ(Wait("plain"), 1);
  EXPECT_STREQ(Translate<char>(E("plain").name), "plain") << "the option is 0 while its variable does not exist";

  // The node lives in guest memory and is linked by address, so the test needs no script to set
  // the option.
  u32 node = image_.Reserve(sizeof(StateVariableNode), 4);
  auto* v = Translate<StateVariableNode>(node);
  v->key = NameId(kSoundNameOptionVariable);
  v->value.type = ScriptType::Int;
  v->value.payload = 1;
  // A 1 means that the node was added; without that the second request would quietly test the
  // default again.
  ASSERT_EQ(StateVariableTree::LinkNode(kStateVariableRootSlot, node), 1u);
  Acquire("voice", 8);
  EXPECT_EQ(Wait("voice"), 1);
  // The entry is still found under "voice", so the renaming changes the name used for the file and
  // not the key of the entry.
  EXPECT_STREQ(Translate<char>(E("voice").name), "voice_") << "the name takes the option's form";
  Release("voice");
  Release("plain");
}

TEST_F(ResourceLoaderTest, ASceneBundleReadsItsSixFilesDispatchesAndUnloads) {
  orv::tools::AssetChunkFileBuilder main_file;
  // Payloads of different lengths, 8, 12 and 12 bytes, and distinct companion data identify each
  // chunk in the recorded calls.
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
  ScopedFileRoots::Write(roots_->game() / "scenes.pkg", package.Build());
  FileSystem::MountPackage(layer_, Text("scenes.pkg"));
  // A first load and release settles what the allocators set up once.
  Acquire("scenes/level", kKindSceneBundle);
  Wait("scenes/level");
  Release("scenes/level");
  HandlerCalls().clear();
  // Taken after the first round, so the final comparison can be exact for both allocators.
  u32 used_a = UsedBytes(false);
  u32 used_b = UsedBytes(true);

  Acquire("scenes/level", kKindSceneBundle);
  u32 pumps = 0;
  // The reads finish on the file layer's own thread: on a loaded machine
  // that takes many pumps, so the bound is a hang guard, not a count.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ResourceManager::IsPending(layer_, Text("scenes/level")) != 0 && std::chrono::steady_clock::now() < give_up) {
    FileSystem::Update(layer_);
    ++pumps;
    // Lets the file layer's thread run; without it this loop could starve the very reads it waits
    // for.
    std::this_thread::yield();
  }
  ASSERT_EQ(E("scenes/level").state, kResourceLoaded);
  // Six files at one read per pump and one pump for the dispatch make at least seven.
  EXPECT_GE(pumps, 7u) << "one read per pump, then the dispatch";
  u32 bundle = E("scenes/level").data;
  const UiDataSet& b = DataSetAt(bundle);
  EXPECT_EQ(b.publishing, 1);
  EXPECT_EQ(b.published, 1);
  EXPECT_EQ(b.blocks[kBundleFileP].size, 0x3000u);
  EXPECT_EQ(b.blocks[kBundleFileL].size, 0x1000u);
  EXPECT_EQ(b.blocks[kBundleFileC].size, language_file.primary().size());
  // The two texture files take 0x3000 + 0x1000 = 0x4000 bytes there.
  EXPECT_GE(UsedBytes(true), used_b + 0x4000) << "texture files go to allocator B";
  // Back at 0 after the dispatch; if the bundle stayed current, handlers run later could register
  // into it.
  EXPECT_EQ(CurrentUiDataSet().get(), 0u);

  ASSERT_EQ(HandlerCalls().size(), 6u);
  // A load and a finish per chunk, in file order. The texture chunk stands in the middle, and its
  // finish is recorded under its own name.
  const std::vector<std::string> ops = {"load", "finish", "load", "texture", "load", "finish"};
  for (size_t i = 0; i < ops.size(); ++i) {
    EXPECT_EQ(HandlerCalls()[i].op, ops[i]) << i;
    EXPECT_EQ(HandlerCalls()[i].third, bundle) << "handlers reach the bundle, call " << i;
  }
  // The handler gets the payload in place, inside the loaded chunk file and past the chunk's
  // header, so the file must stay loaded as long as the bundle does.
  EXPECT_EQ(HandlerCalls()[0].payload, b.blocks[kBundleFileA].address + kChunkPayloadOffset);
  EXPECT_EQ(Load<u32>(HandlerCalls()[0].second), 0x11223344u) << "the companion data";
  // Equal to the length of the payload, 8 bytes for this chunk; the language chunk is told apart
  // below by its 12.
  EXPECT_EQ(HandlerCalls()[1].second, 8u) << "the chunk parameter";
  // Only one texture file is known at this point: the main one is there, while the language one is
  // added later.
  EXPECT_EQ(HandlerCalls()[3].second, 1u) << "the texture file is registered before the chunks that use it";
  EXPECT_EQ(Load<u32>(HandlerCalls()[4].second), 0x55667788u) << "then the language chunk";
  std::vector<UiNamedRecord> files = NamedRecords(bundle);
  ASSERT_EQ(files.size(), 2u);
  // The record points at the loaded block itself rather than at a copy.
  EXPECT_EQ(files[0].data, b.blocks[kBundleFileP].address);
  EXPECT_STREQ(files[0].name, "scenes/level.tex");
  EXPECT_STREQ(files[1].name, "scenes/level_en.tex");

  HandlerCalls().clear();
  Release("scenes/level");
  ASSERT_EQ(HandlerCalls().size(), 3u);
  // Every release must still see the bundle as the current data set, so that a handler can take
  // its things out of the right one.
  for (const Handled& h : HandlerCalls()) {
    EXPECT_EQ(h.op, "release");
    EXPECT_EQ(h.third, bundle);
  }
  // The third release carries the 12-byte parameter, so the order of release is the same as the
  // order of loading.
  EXPECT_EQ(HandlerCalls()[2].second, 12u) << "the language chunk last";
  EXPECT_EQ(CurrentUiDataSet().get(), 0u);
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
  // Both the main and the language chunk file of this bundle lack their companions, so neither
  // part may be dispatched.
  ScopedFileRoots::Write(roots_->game() / "half_en.sca", main_file.primary());

  Acquire("alone", kKindSceneBundle);
  ASSERT_EQ(Wait("alone"), 1);
  // One chunk gives one load and one finish.
  ASSERT_EQ(HandlerCalls().size(), 2u);
  EXPECT_EQ(DataSetAt(E("alone").data).blocks[kBundleFileC].address, 0u);
  Acquire("half", kKindSceneBundle);
  ASSERT_EQ(Wait("half"), 1);
  // The count has not moved, so the half bundle loaded without a single handler call.
  EXPECT_EQ(HandlerCalls().size(), 2u);
  Acquire("nothing", kKindSceneBundle);
  EXPECT_EQ(Wait("nothing"), 1) << "a bundle answers loaded even with no file at all";

  HandlerCalls().clear();
  Release("half");
  Release("nothing");
  // Chunks that were never loaded must not be released, or a handler would take out what it never
  // put in.
  EXPECT_TRUE(HandlerCalls().empty());
  Release("alone");
  // Only the bundle whose chunk was dispatched sends a release.
  EXPECT_EQ(HandlerCalls().size(), 1u);
}

// The match mode asks for its sprite sheet with the sprite-sheet kind and
// reads what it gets as a UI data set: the kind loads a scene bundle, whose
// chunks reach the handlers with the set, and unloads it as one.
TEST_F(ResourceLoaderTest, TheSpriteSheetKindLoadsAndUnloadsABundle) {
  orv::tools::AssetChunkFileBuilder main_file;
  // A single texture chunk, so that its finish can show whether the texture file was registered in
  // time.
  main_file.Add(kChunkPtex, Bytes(12, 3), Bytes(4, 0));
  ScopedFileRoots::Write(roots_->game() / "parts.scn.sca", main_file.primary());
  ScopedFileRoots::Write(roots_->game() / "parts.scn.scb", main_file.companion());
  // The suffixes are added to the whole requested name, so parts.scn keeps its own ending in front
  // of them.
  ScopedFileRoots::Write(roots_->game() / "parts.scn.tex", Bytes(0x2000, 5));

  Acquire("parts.scn", kKindSpriteSheet);
  ASSERT_EQ(Wait("parts.scn"), 1);
  const u32 sheet = E("parts.scn").data;
  // The entry's data is read as a data set, the way the users of this kind read it.
  const UiDataSet& set = DataSetAt(sheet);
  EXPECT_EQ(set.published, 1);
  EXPECT_EQ(set.blocks[kBundleFileA].size, main_file.primary().size());
  EXPECT_EQ(set.blocks[kBundleFileP].size, 0x2000u);
  ASSERT_EQ(HandlerCalls().size(), 2u) << "the texture chunk's load and finish";
  EXPECT_EQ(HandlerCalls()[0].op, "load");
  EXPECT_EQ(HandlerCalls()[1].op, "texture");
  // The third field is the data set that was current during the call, which must be the loaded
  // sheet.
  for (const Handled& h : HandlerCalls()) EXPECT_EQ(h.third, sheet) << h.op;
  ASSERT_EQ(NamedRecords(sheet).size(), 1u);
  EXPECT_STREQ(NamedRecords(sheet)[0].name, "parts.scn.tex");

  HandlerCalls().clear();
  Release("parts.scn");
  ASSERT_EQ(HandlerCalls().size(), 1u);
  EXPECT_EQ(HandlerCalls()[0].op, "release");
  // The unload makes the sheet current again for its release.
  EXPECT_EQ(HandlerCalls()[0].third, sheet);
}

TEST_F(ResourceLoaderTest, ALanguageTextInflatesOverPumpsPublishesAndUnloads) {
  orv::tools::AssetChunkFileBuilder chunks;
  chunks.Add(kChunkScne, Bytes(8, 4), Bytes(4, 6));
  // Large enough to need more than one step of unpacking, while the second texture is small; the
  // two fill values tell them apart.
  Bytes texture_a(200000, 1);
  Bytes texture_b(9000, 2);
  // The packed file holds the chunk file and its companion in blocks 0 and 1 and textures in
  // blocks 2 and 5; blocks 3 and 4 are absent.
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
  // The packed resource is listed under the full file name with its language suffix and ending,
  // not under the name that was requested.
  u32 key = NameId("text/menu_en.lng");
  u32 record = PackedBlockResource::FindById(key);
  ASSERT_NE(record, 0u);
  const UiDataSet& set = Translate<PackedBlockResource>(record)->dataSet;
  EXPECT_EQ(set.blocks[2].size, texture_a.size());
  // The last of the 9000 bytes, so the block was unpacked to its end.
  EXPECT_EQ(Load<u8>(set.blocks[5].address + 8999), 2);
  // The data set is embedded in the packed resource, so its address is the record's plus the
  // offset of the field.
  u32 set_address = record + offsetof(PackedBlockResource, dataSet);
  ASSERT_EQ(HandlerCalls().size(), 2u);
  EXPECT_EQ(HandlerCalls()[0].payload, set.blocks[0].address + kChunkPayloadOffset);
  EXPECT_EQ(HandlerCalls()[1].third, set_address) << "handlers register into the resource's own data set";
  std::vector<UiNamedRecord> files = NamedRecords(set_address);
  // Blocks 2 and 5 give a record each; the absent blocks 3 and 4 give none.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, PackedBlockName(2, key));

  HandlerCalls().clear();
  Release("text/menu");
  ASSERT_EQ(HandlerCalls().size(), 1u);
  EXPECT_EQ(HandlerCalls()[0].op, "release");
  // The entry holds no data of its own, so the release has to find the packed resource by name and
  // take it out of the list.
  EXPECT_EQ(PackedBlockResource::FindById(key), 0u);
  EXPECT_EQ(UsedBytes(false), used_a);
  EXPECT_EQ(UsedBytes(true), used_b);

  Acquire("text/none", kKindLanguageText);
  EXPECT_EQ(Wait("text/none"), 0) << "a missing file fails the load";
}

}  // namespace
