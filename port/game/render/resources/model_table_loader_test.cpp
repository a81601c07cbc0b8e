/*
 * Runs files through the real kind-2 load and release, and checks that a table of model files ends
 * up relocated and registered while a file that fits no table keeps its bytes. Each file is made
 * in memory, by ModelTableFile or the model table builder, written under the game root, acquired,
 * waited for and then read back at the entry's data address. The load answers 1 whether or not a
 * table was registered, so the tests judge by the identifier map, the loaded bytes and the log.
 * The map is shared state: tests that look identifiers up construct it before their first Acquire.
 */
#include "port/game/render/resources/model_table_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/resources/identifier_registries.h"
#include "port/game/render/resources/mesh.h"
#include "port/game/render/resources/model_file.h"
#include "port/game/render/resources/render_resource.h"
#include "port/game/world/resources/resource_loader_test_support.h"
#include "testing/model_table_builder.h"
#include "testing/render_resource_builder.h"

namespace {

using orv::testing::ResourceLoaderFixture;
using orv::testing::ScopedFileRoots;
using orv::testing::UsedBytes;
using orv::tools::Bytes;

class ResourceLoaderTest : public ResourceLoaderFixture {};

// A table file of model files: {count, entries {identifier, name, model
// file, 0}}, then per entry a model file with no lists (its last record
// right behind its head, words +8 and +20 offsets from the model file) and
// the name. Every word is an offset from where it is measured from.
Bytes ModelTableFile(const std::vector<std::pair<u32, std::string>>& entries) {
  // The count and all entries are laid down as zeros first, so model files and names can be
  // appended behind them. The entry's fourth word, the data offset, is not written again: 0 puts
  // the physical base at the table's start, which the loader accepts as inside the file.
  Bytes out(4 + 16 * entries.size(), 0);
  auto word = [&out](u32 at, u32 value) {
    if (out.size() < at + 4) out.resize(at + 4, 0);
    // Words are stored big-endian, as Load<u32> and the be<u32> fields read them: 0x51 becomes 00
    // 00 00 51.
    for (u32 i = 0; i < 4; ++i) out[at + i] = static_cast<u8>(value >> (24 - 8 * i));
  };
  word(0, static_cast<u32>(entries.size()));
  for (u32 i = 0; i < entries.size(); ++i) {
    const u32 file = static_cast<u32>(out.size());
    word(4 + 16 * i, entries[i].first);
    word(4 + 16 * i + 8, file);
    out.resize(file + sizeof(ModelFile) + 24, 0);
    // Unlike the entry's words, which count from the table's start, this one counts from the model
    // file: 0x28, the first byte behind the head.
    word(file + offsetof(ModelFile, record24), sizeof(ModelFile));
    // The last record runs from 0x28 to 0x40, so 0x40 and 0x44 point just behind it, and neither
    // relocated word leads back onto the head or the record.
    word(file + sizeof(ModelFile) + 8, 0x40);
    word(file + sizeof(ModelFile) + 20, 0x44);
    word(4 + 16 * i + 4, static_cast<u32>(out.size()));
    out.insert(out.end(), entries[i].second.begin(), entries[i].second.end());
    // Adding 4 before rounding down leaves at least one zero behind the name and keeps the next
    // model file on a word boundary, both of which the loader demands. A name ending at 87 is
    // padded to 88, one ending at 88 to 92.
    out.resize((out.size() + 4) & ~size_t{3}, 0);
  }
  return out;
}

TEST_F(ResourceLoaderTest, KindTwoRegistersATableOfModelFilesAndUnregistersItOnRelease) {
  GlobalIdMap::Construct();
  ScopedFileRoots::Write(roots_->game() / "two.scn", ModelTableFile({{0x51, "first"}, {0x52, "second"}}));
  // Read after Construct and before Acquire, so only the load and its release lie between this
  // reading and the last one.
  const u32 used = UsedBytes(false);
  Acquire("two.scn", kKindSingleFile);
  ASSERT_EQ(Wait("two.scn"), 1);
  const u32 data = E("two.scn").data;
  for (u32 i = 0; i < 2; ++i) {
    const u32 entry = data + 4 + 16 * i;
    const RegistrationEntry& e = *Translate<RegistrationEntry>(entry);
    // The map answers the address of the 16-byte table entry, not of the model file; the model
    // file is reached through the entry's object word.
    EXPECT_EQ(GlobalIdMap::Find(0x51 + i), entry) << i;
    EXPECT_EQ(std::string(Translate<char>(e.name)), i == 0 ? "first" : "second") << "names become addresses";
    const u32 file = e.object;
    ASSERT_GT(file, data) << i;
    // The stored word was 0x28. Relocated by the table's base instead of the model file's, it
    // would be data + 0x28 and miss the record.
    EXPECT_EQ(Load<u32>(file + offsetof(ModelFile, record24)), file + sizeof(ModelFile))
        << "each model file is fixed up by its own address";
    EXPECT_EQ(Load<u32>(file + sizeof(ModelFile) + 8), file + 0x40);
    EXPECT_EQ(Load<u32>(file + sizeof(ModelFile) + 20), file + 0x44);
  }
  // Opened only now, so that the count covers the release and not the load.
  tol::system::ScopedCallLog log;
  Release("two.scn");
  const std::vector<std::string> calls = log.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "InstanceList::ApplyWalkC"), 2)
      << "each model file's instances are let go";
  EXPECT_EQ(GlobalIdMap::Find(0x51), 0u) << "unregistered before the file goes";
  EXPECT_EQ(GlobalIdMap::Find(0x52), 0u);
  // The release may leave at most 64 bytes more in use than before the load.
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
  const Bytes stored = table.Stored();
  ScopedFileRoots::Write(roots_->game() / "built.scn", stored);
  const u32 used = UsedBytes(false);
  // ModelTableStep hands on the single-file answer even when a model file's fix-up is refused, so
  // the log is needed to tell a refusal from a success.
  orv::testing::ScopedLogCapture log;
  Acquire("built.scn", kKindSingleFile);
  ASSERT_EQ(Wait("built.scn"), 1);
  const u32 data = E("built.scn").data;
  ASSERT_EQ(E("built.scn").size, stored.size());
  // The expected bytes depend on where the file was read to, so they are worked out after the
  // load. Comparing the whole file also catches a word changed that should have been left alone.
  EXPECT_EQ(GuestBytes(data, static_cast<u32>(stored.size())), table.Relocated(data));
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(GlobalIdMap::Find(0x71 + i), data + table.EntryOffset(i)) << i;
    EXPECT_FALSE(RenderResource::Failed(data + table.ModelOffset(i) + table.kResource)) << i;
  }
  for (const std::string& m : log.Messages()) {
    EXPECT_EQ(m.find("refused"), std::string::npos) << m;
  }
  tol::system::ScopedCallLog calls;
  Release("built.scn");
  const std::vector<std::string> names = calls.calls();
  EXPECT_EQ(std::count(names.begin(), names.end(), "InstanceList::ApplyWalkC"), 2);
  EXPECT_EQ(GlobalIdMap::Find(0x71), 0u);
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
  // The plain resource comes first so that the crate is the second list entry, at resources + 4;
  // relocating just the first entry would not pass.
  table.Add(0x81, "crate", std::vector<RenderResourceBuilder>{plain, crate});
  const Bytes stored = table.Stored();
  ScopedFileRoots::Write(roots_->game() / "crate.scn", stored);
  orv::testing::ScopedLogCapture log;
  Acquire("crate.scn", kKindSingleFile);
  ASSERT_EQ(Wait("crate.scn"), 1);
  const u32 data = E("crate.scn").data;
  ASSERT_EQ(GlobalIdMap::Find(0x81), data + table.EntryOffset(0));
  const u32 file = data + table.ModelOffset(0);
  const u32 physical = data + table.DataOffset(0);
  // With the data behind the model file the two bases differ, so an offset relocated by the wrong
  // one shows up below.
  ASSERT_GT(table.DataOffset(0), table.ModelOffset(0));
  const ModelFile& f = *Translate<ModelFile>(file);
  ASSERT_EQ(u32{f.resourceCount}, 2u);
  ASSERT_EQ(u32{f.textureCount}, 1u) << "the part's texture is the file's";
  const u32 resource = Load<u32>(f.resources + 4);
  EXPECT_FALSE(RenderResource::Failed(resource));

  const u32 node = Load<u32>(Translate<RenderResource>(resource)->nodeTable);
  const u32 mesh_node = Load<u32>(node + 0x14);
  ASSERT_GT(mesh_node, file);
  const MeshNode& n = *Translate<MeshNode>(mesh_node);
  ASSERT_EQ(u32{n.batchCount}, 1u);
  const u32 batch = Load<u32>(n.batchTable);
  const MeshBatch& b = *Translate<MeshBatch>(batch);
  EXPECT_EQ(u32{b.indexCount}, 1u) << "three indices, one triangle";
  EXPECT_EQ(u32{b.indexData}, physical + 0u) << "the indices lead the resource's data";
  EXPECT_EQ(Load<u16>(b.indexData + 2), 1u);
  EXPECT_NE(u32{b.indexBuffer}, 0u) << "an index header was made";

  const Mesh& m = *Translate<Mesh>(b.mesh);
  // Three position floats, three normal floats and two texture coordinates make 8 * 4 = 32 bytes a
  // vertex, and three vertices make 96.
  EXPECT_EQ(u32{m.stride}, 32u);
  EXPECT_EQ(ComputeVertexStride(m.elements), 32u) << "the elements agree with the stored stride";
  EXPECT_EQ(u32{m.size}, 96u);
  EXPECT_EQ(u32{m.vertexFlags}, kMeshAttributePosition | kMeshAttributeNormal | kMeshAttributeTexCoord0);
  EXPECT_NE(u32{m.layout}, 0u);
  EXPECT_EQ(Load<f32>(m.data + 32), 2.0f) << "the second vertex's x";
  // Vertex 2 starts at byte 64 and its v is the eighth float, 28 bytes in, the last word of the
  // 96.
  EXPECT_EQ(Load<f32>(m.data + 64 + 28), 1.0f) << "the third vertex's v";
  EXPECT_EQ(Mesh::FindPositionElement(b.mesh), 0);

  const MeshPart& part = *Translate<MeshPart>(b.materialPart);
  EXPECT_EQ(std::string(Translate<char>(part.name)), "CrateSet");
  EXPECT_EQ(part.faceMode, 2);
  EXPECT_EQ(u32{part.block.count0}, 2u);
  EXPECT_EQ(Load<f32>(part.block.array0 + 4), 0.5f) << "the float table";
  EXPECT_EQ(u32{part.block.counts[2]}, 2u);
  EXPECT_EQ(Load<u32>(part.block.arrays[2] + 4), 0x22u) << "a parameter array";
  // A stored 0 must not have the base added, or the empty array would seem to lie at the base.
  EXPECT_EQ(u32{part.block.arrays[0]}, 0u) << "an empty array stays none";
  ASSERT_EQ(u32{part.textureCount}, 1u);
  const MaterialTextureStage& stage = *Translate<MaterialTextureStage>(Load<u32>(part.textures));
  const u32 texture = stage.texture;
  EXPECT_EQ(texture, Load<u32>(f.textures)) << "the stage names the file's texture record";
  EXPECT_EQ(std::string(Translate<char>(Load<u32>(texture))), "crate");
  const u32 texels = Load<u32>(texture + 56);
  // Remainders are compared instead of asking for 0, because the texels are aligned relative to
  // the data base, and that base lies wherever the file was read to.
  EXPECT_EQ(texels % orv::testing::ModelTableBuilder::kDataAlignment, physical % 4096u);
  EXPECT_GT(texels, m.data);
  const GpuTextureHeader& header = *Translate<GpuTextureHeader>(texture + 4);
  EXPECT_EQ(u32{header.common.type}, kGpuResourceTexture);
  // Only the upper 20 bits are compared; the low 12 bits of the word are left out on both sides.
  EXPECT_EQ(u32{header.fetch.words[1]} & 0xFFFFF000u, texels & 0xFFFFF000u) << "the header names the texels";
  // Sizes are stored less one: width 8 gives 7 in the low bits, height 2 gives 1 from bit 13 up.
  EXPECT_EQ(u32{header.fetch.words[2]}, 7u | (1u << 13)) << "8 x 2";
  for (const std::string& message : log.Messages()) {
    EXPECT_EQ(message.find("refused"), std::string::npos) << message;
  }
  for (const int level : log.Levels()) {
    EXPECT_LT(level, static_cast<int>(spdlog::level::warn));
  }
  Release("crate.scn");
  EXPECT_EQ(GlobalIdMap::Find(0x81), 0u);
}

TEST_F(ResourceLoaderTest, KindTwoKeepsFilesThatHoldNoFittingTableAsRead) {
  GlobalIdMap::Construct();
  // This table is 88 bytes long: count at 0, identifier at 4, name offset at 8, model file offset
  // at 12, data offset at 16, the model file at 20, its last record at 60 and the name at 84. The
  // damages below overwrite the words at 8, 12 and 16.
  const Bytes table = ModelTableFile({{0x61, "one"}});
  struct Case {
    const char* what;
    Bytes file;
  };
  // The first and third files fail on the count: two entries need 32 bytes, but only 16 follow the
  // count. The second is too short to hold a count at all.
  std::vector<Case> cases = {
      {"a world file", Bytes{'T', 'u', 'r', 'D', 0, 0, 0, 0, 'E', 'O', 'F', 'M'}},
      {"three bytes", Bytes{0, 0, 1}},
      {"a count past the end", Bytes{0, 0, 0, 2, 0, 0, 0, 0x61, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  auto damaged = [&table](u32 at, u32 value) {
    Bytes b = table;
    for (u32 i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(value >> (24 - 8 * i));
    return b;
  };
  cases.push_back({"a name past the end", damaged(8, static_cast<u32>(table.size()))});
  // The name offset 87 is inside the file, but the byte there becomes 'x', so no terminating zero
  // is found before the end.
  Bytes unended = damaged(8, static_cast<u32>(table.size()) - 1);
  unended.back() = 'x';
  cases.push_back({"a name without its end", unended});
  // Offset 80 is aligned, but 80 + 40 = 120 runs past 88.
  cases.push_back({"a model file running past the end", damaged(12, static_cast<u32>(table.size()) - 8)});
  // 22 + 40 = 62 would fit, so only the alignment check can turn this one down.
  cases.push_back({"a model file off its alignment", damaged(12, 22)});
  cases.push_back({"a data offset past the end", damaged(16, static_cast<u32>(table.size()) + 1)});
  // An offset equal to the size is refused only because the entry names a model file, whose
  // physical base would then lie in the next allocation.
  cases.push_back({"a physical block just past the end", damaged(16, static_cast<u32>(table.size()))});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedFileRoots::Write(roots_->game() / "plain.bin", c.file);
    Acquire("plain.bin", kKindSingleFile);
    ASSERT_EQ(Wait("plain.bin"), 1) << "the load succeeds";
    // The table is checked as a whole before its first word is changed, so even a file with a
    // single bad word must come back byte for byte.
    EXPECT_EQ(GuestBytes(E("plain.bin").data, static_cast<u32>(c.file.size())), c.file) << "no word written";
    EXPECT_EQ(GlobalIdMap::Find(0x61), 0u) << "nothing registered";
    Release("plain.bin");
  }
}

// ModelTableStep hands on an answer of 0 or less before it looks for a table.
TEST_F(ResourceLoaderTest, MissingFilesFailTheirLoads) { ExpectMissingFilesFail({kKindSingleFile}); }

}  // namespace
