/*
 * Checks how a stored render resource, whose links are offsets, becomes the form used in memory,
 * whose links are guest addresses, and how the tables inside it answer lookups. A fix-up test
 * typically builds the bytes with RenderResourceBuilder, puts them in guest memory, runs the
 * fix-up and compares the block with the form the builder predicts for that address. Bad input has
 * to come back as 0 with a log line and not one byte changed, so the snapshot is taken after the
 * damage and before the call. The scoped call log shows whether mesh relocation was reached, and
 * the scoped log capture shows what was reported.
 */
#include "port/game/render/resources/render_resource.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/core/memory/loaded_file_test_support.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/render_resource_builder.h"

namespace {

using orv::testing::GuardedInput;
using orv::testing::RenderResourceBuilder;
using orv::testing::ScopedLogCapture;
using Node = RenderResourceBuilder::Node;

constexpr u16 kMesh = kRenderNodeMesh;
constexpr u16 kLod = kRenderNodeLevelOfDetail;

// Copies guest bytes into a host vector, so a snapshot keeps its value when the block is written
// later and two states can be compared with one EXPECT_EQ.
std::vector<u8> Read(u32 address, u32 size) {
  std::vector<u8> out(size);
  tol::memory::Read(out.data(), address, size);
  return out;
}

// Root 0 (a mesh node with a fix-up table of its own) with children 1 and
// 2; 2 is a level-of-detail node whose second level has no batch and leads
// to node 3.
RenderResourceBuilder SampleResource() {
  RenderResourceBuilder b;
  // Node 3 carries both flags on purpose: the mesh flag wins, so its single level is left alone
  // and only its own batch is prepared. Node 1 has no flags and prepares nothing.
  b.AddNode({.firstChild = 1, .flags = kMesh, .fixupTable = true})
      .AddNode({.nextSibling = 2})
      .AddNode({.firstChild = 3, .flags = kLod, .levels = {{2.0f, true, 0xFFFF}, {4.0f, false, 3}}})
      .AddNode({.flags = kMesh | kLod, .levels = {{1.0f}}});
  b.AddUv({0.5f, 0.25f, 1.0f, 2.0f, 3.0f});
  b.AddCollisionMesh({.node = 1, .triangles = {{}}});
  // The identifier 0x20 appears twice so that a lookup can show which of two equal entries it
  // returns. With three controllers the valid indices are 0 to 2.
  b.Drawables(2).Cameras(1).Emitters(2).Controller(0x10).Controller(0x20).Controller(0x20);
  b.Parameters({1, 2, 3});
  b.ResourceFixupTable(true);
  return b;
}

class RenderResourceTest : public orv::testing::GuestTest {
 protected:
  // Puts the bytes in an allocation of their own, because FixupAfterLoad takes its bounds from the
  // allocation holding the base. The caller releases the block with FreeMemory.
  u32 Place(const std::vector<u8>& bytes) {
    const u32 block = AllocateMemory(static_cast<u32>(bytes.size()));
    tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
    return block;
  }
};

TEST_F(RenderResourceTest, TheStoredFormFixedUpIsTheRelocatedForm) {
  const RenderResourceBuilder b = SampleResource();
  const std::vector<u8> stored = b.Stored();
  const u32 block = Place(stored);
  tol::system::ScopedCallLog calls;
  ScopedLogCapture log;
  // A successful fix-up returns the resource's address and a refused one returns 0. The same block
  // is passed for the physical base, as this sample needs no separate physical data.
  EXPECT_EQ(RenderResource::FixupAfterLoad(block, block, block), block);
  EXPECT_EQ(Read(block, static_cast<u32>(stored.size())), b.Relocated(block));
  EXPECT_FALSE(RenderResource::Failed(block));
  // Batches of node 0, of node 3 (a mesh node, its levels untouched) and
  // the first level of node 2; the level without a batch prepares none.
  EXPECT_EQ(calls.Only({"MeshNode::Relocate"}).size(), 3u);
  // The emitter definitions' own pointer fields are part of the relocated
  // form; the builder's definitions hold none.
  EXPECT_TRUE(log.Messages().empty());

  // Loaded again: every address is now far past the block, so a second
  // fix-up is refused and writes nothing.
  const std::vector<u8> fixed = Read(block, static_cast<u32>(stored.size()));
  EXPECT_EQ(RenderResource::FixupAfterLoad(block, block, block), 0u);
  EXPECT_TRUE(log.Contains("refused"));
  EXPECT_EQ(Read(block, static_cast<u32>(stored.size())), fixed);
  // Failed answered false for this same address after the first fix-up, so the mark follows the
  // latest attempt on the block, even though the contents are still the good relocated form.
  EXPECT_TRUE(RenderResource::Failed(block));
  FreeMemory(block);
}

TEST_F(RenderResourceTest, AGuardedBlockIsFixedUpWithinItsOwnBounds) {
  const RenderResourceBuilder b = SampleResource();
  GuardedInput physical(std::vector<u8>(64, 0));
  GuardedInput main(b.Stored());
  // FixupWithin is handed the bounds of both blocks as address and size pairs, where
  // FixupAfterLoad looks them up. The guarded inputs are exactly as long as their data, so the
  // bounds have no slack at the end.
  EXPECT_EQ(RenderResource::FixupWithin(main.address(), main.address(), physical.address(),
                                        {main.address(), main.size()}, {physical.address(), physical.size()}),
            main.address());
  EXPECT_EQ(Read(main.address(), main.size()), b.Relocated(main.address()));
  EXPECT_EQ(Read(physical.address(), physical.size()), std::vector<u8>(64, 0));
}

// Each damage of a stored resource, given as a change to its stored bytes.
struct Damage {
  const char* name;
  // Takes the builder as well as the block, since the position of a node, the fix-up table or the
  // collision list depends on the layout the builder chose.
  std::function<void(u32 block, const RenderResourceBuilder& b)> apply;
};

TEST_F(RenderResourceTest, ADamagedResourceLeavesBothBlocksAsTheyWere) {
  // Every change is made while the block still holds offsets, so an offset loaded from it needs
  // the block's address added before use. The sample has nodes 0 to 3, which makes 4 the first
  // child index out of range. Links must lead forward: node 2 pointing at child 1, or node 1
  // naming itself as sibling, would let a walk over the nodes go backwards or never end.
  const Damage damages[] = {
      {"a node count past the block", [](u32 r, auto&) { Store<u32>(r + 0x08, 0x4000); }},
      {"a controller count past the block", [](u32 r, auto&) { Store<u32>(r + 0x4C, 0x10000); }},
      {"a node's child index N", [](u32 r, auto& b) { Store<u16>(r + b.NodeOffset(0) + 2, 4); }},
      {"a parent after its child", [](u32 r, auto& b) { Store<u16>(r + b.NodeOffset(2) + 2, 1); }},
      {"a sibling loop", [](u32 r, auto& b) { Store<u16>(r + b.NodeOffset(1) + 4, 1); }},
      {"a level-of-detail node without levels", [](u32 r, auto& b) { Store<u32>(r + b.NodeOffset(2) + 0x14, 0); }},
      {"a level leading to an earlier node",
       [](u32 r, auto& b) { Store<u16>(r + Load<u32>(r + b.NodeOffset(2) + 0x18) + 8, 1); }},
      {"a fix-up table past the block", [](u32 r, auto& b) { Store<u32>(r + b.FixupTableOffset(), 0x100000); }},
      {"a fix-up target past the block", [](u32 r, auto& b) { Store<u32>(r + b.FixupTableOffset() + 12, 0xFFFF00); }},
      {"a node record past the block", [](u32 r, auto&) { Store<u32>(Load<u32>(r + 0x0C) + r + 4, 0x7FFFFF00); }},
      {"a node record off its word boundary", [](u32 r, auto&) { Store<u32>(Load<u32>(r + 0x0C) + r + 4, 0x71); }},
      {"a collision mesh off its vector boundary",
       [](u32 r, auto& b) { Store<u32>(r + b.CollisionListOffset(), Load<u32>(r + b.CollisionListOffset()) + 4); }},
      {"a collision mesh past the block", [](u32 r, auto& b) { Store<u32>(r + b.CollisionListOffset(), 0x7FFFFF00); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // Built anew for every case, so one damage can't carry over into the next.
    const RenderResourceBuilder b = SampleResource();
    // Filled with 0xA5 rather than zero, so that a stray write of zeros would show as well.
    GuardedInput physical(std::vector<u8>(32, 0xA5));
    GuardedInput main(b.Stored());
    d.apply(main.address(), b);
    // Taken after the damage: the refusal must keep the damaged bytes as they are, not restore the
    // good ones.
    const std::vector<u8> before = Read(main.address(), main.size());
    tol::system::ScopedCallLog calls;
    ScopedLogCapture log;
    EXPECT_EQ(RenderResource::FixupWithin(main.address(), main.address(), physical.address(),
                                          {main.address(), main.size()}, {physical.address(), physical.size()}),
              0u);
    EXPECT_EQ(Read(main.address(), main.size()), before);
    EXPECT_EQ(Read(physical.address(), physical.size()), std::vector<u8>(32, 0xA5));
    // An ASSERT, not an EXPECT, because the next check calls front() on the messages and that is
    // undefined on an empty list.
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_TRUE(log.Contains("at offset")) << "the line names where: " << log.Messages().front();
    // An empty result means the refusal came before any mesh node or emitter definition was
    // touched, so there is no half-done work to undo.
    EXPECT_TRUE(calls.Only({"MeshNode::Relocate", "ParticleEmitterDef::Fixup"}).empty());
    EXPECT_TRUE(RenderResource::Failed(main.address()));
  }
}

// Two mesh nodes, each drawing a triangle through a batch, a part with one
// texture stage and a mesh, and a camera definition following node 1.
RenderResourceBuilder MeshResource() {
  RenderResourceBuilder::Mesh mesh;
  mesh.vertices = {{.position = {0, 0, 0}}, {.position = {1, 0, 0}}, {.position = {0, 1, 0}}};
  mesh.indices = {0, 1, 2};
  RenderResourceBuilder b;
  // Both nodes get equal but separate mesh records, which lets a case lay a record of node 1 over
  // one of node 0 and expect the overlap to be found.
  b.AddNode({.firstChild = 1, .flags = kMesh, .mesh = mesh}).AddNode({.flags = kMesh, .mesh = mesh});
  b.CameraDefinitions({{.id = 5, .node = 1, .fieldOfView = 60.0f}});
  return b;
}

// Offsets of a stored mesh resource's records, read from the block.
struct MeshOffsets {
  u32 block;
  const RenderResourceBuilder& b;
  u32 Word(u32 offset) const { return Load<u32>(block + offset); }
  void Set(u32 offset, u32 value) const { Store<u32>(block + offset, value); }
  // For a mesh node the word at 0x14 of the node record leads to its mesh node. In a
  // level-of-detail node the same word is the number of levels, so this must not be used on one.
  u32 MeshNodeOf(u32 node) const { return Word(b.NodeOffset(node) + 0x14); }
  u32 BatchEntry(u32 node) const { return Word(MeshNodeOf(node) + 0x14); }
  // BatchEntry gives the offset of the node's batch table, and the table's first word gives the
  // batch. Two loads are therefore needed here, and changing the table word redirects the node to
  // another batch.
  u32 Batch(u32 node) const { return Word(BatchEntry(node)); }
  u32 Part(u32 node) const { return Word(Batch(node) + 136); }
  u32 CameraEntry() const { return Word(0x34); }
};

// Whatever a mesh node's relocation or an instance would follow outside the
// block, off its boundary or over another record refuses the resource
// before a word is written: the check answers for the relocation, so the
// relocation never refuses half-way and leaves nothing half relocated
// behind an answer of "accepted".
TEST_F(RenderResourceTest, ARecordTheFixupOrAnInstanceWouldFollowBadlyRefusesTheResourceUntouched) {
  struct MeshDamage {
    const char* name;
    std::function<void(const MeshOffsets&)> apply;
    const char* said;  // in the one log line
  };
  // The cases cover three kinds of fault: a record out of bounds, off its boundary, or over
  // another record. Batches need 16 bytes, so a good offset plus 8 is refused although it is word
  // aligned, while a camera definition needs only 4 and is refused at plus 2. Batch(0) + 16 is
  // aligned and in bounds, so only the overlap can refuse it.
  const MeshDamage damages[] = {
      {"a camera definition 5 MiB past the block", [](auto& m) { m.Set(m.CameraEntry(), 0x500000); },
       "camera definition 0"},
      {"a camera definition off its word", [](auto& m) { m.Set(m.CameraEntry(), m.Word(m.CameraEntry()) + 2); },
       "4-byte boundary"},
      {"a camera definition on the resource's header", [](auto& m) { m.Set(m.CameraEntry(), 0x10); },
       "lies over the render resource header"},
      {"a mesh node over the resource's header", [](auto& m) { m.Set(m.b.NodeOffset(0) + 0x14, 0x08); },
       "lies over the render resource header"},
      {"two mesh nodes over each other", [](auto& m) { m.Set(m.b.NodeOffset(1) + 0x14, m.MeshNodeOf(0) + 8); },
       "mesh node"},
      {"a mesh node's batch table past the block", [](auto& m) { m.Set(m.MeshNodeOf(0) + 0x14, 0x7FFFFF00); },
       "batch table"},
      {"a batch entry at an odd offset", [](auto& m) { m.Set(m.BatchEntry(0), m.Batch(0) + 1); }, "16-byte"},
      {"a batch entry on 8 bytes", [](auto& m) { m.Set(m.BatchEntry(0), m.Batch(0) + 8); }, "16-byte"},
      {"a batch over the other node's batch", [](auto& m) { m.Set(m.BatchEntry(1), m.Batch(0) + 16); }, "lies over"},
      {"index data past the physical block", [](auto& m) { m.Set(m.Batch(0) + 144, 0x100000); }, "index data"},
      {"a texture stage list past the block", [](auto& m) { m.Set(m.Part(0) + 120, 0x7FFFFF00); },
       "texture stage list"},
      {"a texture stage past the block", [](auto& m) { m.Set(m.Word(m.Part(0) + 120), 0x7FFFFF00); }, "texture stage"},
      {"a part over its batch", [](auto& m) { m.Set(m.Batch(0) + 136, m.Batch(0) + 16); }, "lies over"},
      {"an input list the part counts, missing",
       [](auto& m) {
         // ORs the bit in so that the part's other bits in this word survive and the claimed list
         // is the only thing wrong with it.
         m.Set(m.Part(0) + 4, m.Word(m.Part(0) + 4) | 1);
         m.Set(m.Part(0) + 36, 1);
       },
       "word list"},
  };
  for (const MeshDamage& d : damages) {
    SCOPED_TRACE(d.name);
    const RenderResourceBuilder b = MeshResource();
    // Holds the index data the batches refer to. The offset at 144 of a batch is measured against
    // this block, not the main one, so 0x100000 is refused for lying past the physical bounds.
    GuardedInput physical(b.Physical());
    GuardedInput main(b.Stored());
    d.apply(MeshOffsets{main.address(), b});
    const std::vector<u8> before = Read(main.address(), main.size());
    const std::vector<u8> data = Read(physical.address(), physical.size());
    tol::system::ScopedCallLog calls;
    ScopedLogCapture log;
    EXPECT_EQ(RenderResource::FixupWithin(main.address(), main.address(), physical.address(),
                                          {main.address(), main.size()}, {physical.address(), physical.size()}),
              0u);
    EXPECT_EQ(Read(main.address(), main.size()), before);
    EXPECT_EQ(Read(physical.address(), physical.size()), data);
    ASSERT_EQ(log.Messages().size(), 1u);
    // Checks the reason as well as the refusal; otherwise a case could pass because some unrelated
    // check had rejected the resource first.
    EXPECT_TRUE(log.Contains(d.said)) << log.Messages().front();
    EXPECT_TRUE(log.Contains("at offset")) << "the line names where: " << log.Messages().front();
    EXPECT_TRUE(calls.Only({"MeshNode::Relocate", "MeshBatch::SetupVertexData"}).empty());
    EXPECT_TRUE(RenderResource::Failed(main.address()));
  }

  // The resource undamaged: both meshes set up, the camera list relocated.
  const RenderResourceBuilder b = MeshResource();
  GuardedInput physical(b.Physical());
  GuardedInput main(b.Stored());
  ScopedLogCapture log;
  ASSERT_EQ(RenderResource::FixupWithin(main.address(), main.address(), physical.address(),
                                        {main.address(), main.size()}, {physical.address(), physical.size()}),
            main.address());
  EXPECT_TRUE(log.Messages().empty());
  // Needs both addresses, since links into the physical block are relocated by a different base
  // from links within the main block.
  const std::vector<u8> relocated = b.Relocated(main.address(), physical.address());
  // Reads a guest word from host bytes, most significant byte first: 00 00 01 20 gives 0x120
  // whatever the host's byte order. The argument is an offset into the vector, so a guest address
  // must first have the block's address subtracted.
  const auto relocated_word = [&relocated](u32 at) {
    return u32{relocated[at]} << 24 | u32{relocated[at + 1]} << 16 | u32{relocated[at + 2]} << 8 | relocated[at + 3];
  };
  // The fix-up has run, so this word is already an address and can be loaded through directly,
  // without adding the block.
  const u32 list = Load<u32>(main.address() + 0x34);
  EXPECT_EQ(list, relocated_word(0x34));
  EXPECT_EQ(Load<u32>(list), relocated_word(list - main.address())) << "the camera definition";
  for (u32 node = 0; node < 2; ++node) {
    SCOPED_TRACE(node);
    const u32 mesh_node = Load<u32>(main.address() + b.NodeOffset(node) + 0x14);
    const u32 batch = Load<u32>(Load<u32>(mesh_node + 0x14));
    // The extra parentheses are required: the preprocessor doesn't treat braces as grouping, so
    // the comma inside them would otherwise split the macro's argument in two.
    EXPECT_TRUE((HoldingAllocation{main.address(), main.size()}.Holds(batch, sizeof(MeshBatch))));
    EXPECT_NE(Translate<MeshBatch>(batch)->indexBuffer, 0u) << "set up with its index header";
  }
}

TEST_F(RenderResourceTest, ANodeListedTwiceIsPreparedOnce) {
  RenderResourceBuilder b;
  b.AddNode({.firstChild = 1, .flags = kMesh}).AddNode({.flags = kMesh});
  const std::vector<u8> stored = b.Stored();
  const u32 block = Place(stored);
  // Entry 1 names node 0's record as well.
  const u32 table = block + Load<u32>(block + 0x0C);
  // Both entries now hold node 0's offset, so no entry of the table leads to node 1's record any
  // more. The resource is still accepted; a repeated node is logged and skipped rather than
  // refused.
  Store<u32>(table + 4, Load<u32>(table));
  std::vector<u8> expected = b.Relocated(block);
  // The prediction was made for the undamaged table, so entry 1 has to take over entry 0's
  // relocated address, byte by byte. Had node 0 been relocated twice, its base would have been
  // added twice.
  for (u32 i = 0; i < 4; ++i) expected[table - block + 4 + i] = expected[table - block + i];
  tol::system::ScopedCallLog calls;
  ScopedLogCapture log;
  EXPECT_EQ(RenderResource::FixupAfterLoad(block, block, block), block);
  EXPECT_TRUE(log.Contains("met before"));
  EXPECT_EQ(calls.Only({"MeshNode::Relocate"}).size(), 1u);
  // Node 1's record is left as stored; everything else as relocated.
  std::vector<u8> after = Read(block, static_cast<u32>(stored.size()));
  for (u32 i = 0; i < 0x70; ++i) expected[b.NodeOffset(1) + i] = stored[b.NodeOffset(1) + i];
  // And so is its mesh node.
  const u32 mesh_node = Load<u32>(block + b.NodeOffset(1) + 0x14);
  for (u32 i = 0; i < RenderResourceBuilder::kBatchSize; ++i) expected[mesh_node + i] = stored[mesh_node + i];
  EXPECT_EQ(after, expected);
  FreeMemory(block);
}

TEST_F(RenderResourceTest, NullsAndBasesOutsideAnyAllocation) {
  ScopedLogCapture log;
  // A null record answers 0 whatever base comes with it, so an absent resource or node needs no
  // test by the caller.
  EXPECT_EQ(RenderResource::FixupIfPresent(0, 0x40000000, 0), 0u);
  EXPECT_EQ(RenderNode::FixupIfPresent(0, 0x40000000, 0), 0u);
  const u32 block = AllocateMemory(0x100);
  // The base lies outside the block just allocated, so no bounds can be found for it and the
  // fix-up refuses before reading through the address.
  EXPECT_EQ(RenderResource::FixupAfterLoad(0x10000000, 0x10000000, 0), 0u);
  EXPECT_TRUE(log.Contains("no allocation holds its base"));
  FreeMemory(block);
}

TEST_F(RenderResourceTest, ARegistryNodeFixupPreparesItsBatchOrItsLevels) {
  RenderResourceBuilder b;
  b.AddNode({.flags = kLod, .levels = {{1.0f, true, 0xFFFF}, {2.0f, true, 0xFFFF}}});
  const std::vector<u8> stored = b.Stored();
  const u32 block = Place(stored);
  const u32 node = block + b.NodeOffset(0);
  tol::system::ScopedCallLog calls;
  // Here the node's address is passed already resolved, while the links inside its record are
  // still offsets from the block.
  EXPECT_EQ(RenderNode::FixupIfPresent(node, block, block), node);
  EXPECT_EQ(Load<u32>(node + 0x0C), node);
  const u32 levels = Load<u32>(node + 0x18);
  for (u32 k = 0; k < 2; ++k) {
    // A level takes 12 bytes and its batch offset is the second word, so level 1's sits 16 bytes
    // into the list. The stored copy supplies the original offset, since the block's own word has
    // been overwritten by the fix-up.
    const u32 at = levels - block + 12 * k + 4;
    const u32 offset = u32{stored[at]} << 24 | u32{stored[at + 1]} << 16 | u32{stored[at + 2]} << 8 | stored[at + 3];
    EXPECT_EQ(Load<u32>(levels + 12 * k + 4), block + offset) << "level " << k;
  }
  EXPECT_EQ(calls.Only({"MeshNode::Relocate"}).size(), 2u);
  FreeMemory(block);
}

TEST_F(RenderResourceTest, TheControllerTableAnswersByIdentifierAndIndex) {
  const RenderResourceBuilder b = SampleResource();
  const u32 block = Place(b.Stored());
  ASSERT_EQ(RenderResource::FixupAfterLoad(block, block, block), block);
  const u32 entries = block + b.ControllerTableOffset();
  // An entry is three words. The first is the controller that FindById and GetFirst return, and
  // the second is what GetSecondAt returns.
  auto controller = [&](u32 i) { return Load<u32>(entries + 12 * i); };
  auto second = [&](u32 i) { return Load<u32>(entries + 12 * i + 4); };
  EXPECT_EQ(ResourceTable::FindById(block, 0x20), controller(1)) << "the first of two equal identifiers";
  EXPECT_EQ(ResourceTable::FindById(block, 0x10), controller(0));
  EXPECT_EQ(ResourceTable::FindById(block, 0x30), 0u);
  EXPECT_EQ(ResourceTable::FindById(0, 0x10), 0u);
  EXPECT_EQ(ResourceTable::GetFirst(block), controller(0));
  EXPECT_EQ(ResourceTable::GetSecondAt(block, 2), second(2));
  EXPECT_EQ(ResourceTable::GetSecondAt(block, 3), 0u);
  EXPECT_EQ(ResourceTable::GetIdAt(block, 1), 0x20);
  // GetIdAt reports a bad index as -1, where the lookups returning addresses use 0. The index
  // 0xFFFFFFFF must be refused too: scaled by 12 in 32 bits it would wrap to just before the
  // table.
  EXPECT_EQ(ResourceTable::GetIdAt(block, 3), -1);
  EXPECT_EQ(ResourceTable::GetIdAt(block, 0xFFFFFFFF), -1);
  // Claims 16777216 entries of 12 bytes, or 192 MiB. The lookups refuse the whole table, even for
  // entry 0 which is still in place, so the count is checked after the fix-up too.
  Store<u32>(block + 0x4C, 0x01000000);
  {
    ScopedLogCapture log;
    EXPECT_EQ(ResourceTable::FindById(block, 0x10), 0u) << "a table past its block";
    EXPECT_EQ(ResourceTable::GetIdAt(block, 0), -1);
  }
  // With no entries, index 0 is already out of range, and GetFirst must answer 0 instead of
  // reading the old first entry.
  Store<u32>(block + 0x4C, 0);
  EXPECT_EQ(ResourceTable::GetFirst(block), 0u);
  EXPECT_EQ(ResourceTable::GetSecondAt(block, 0), 0u);
  FreeMemory(block);
}

// A resource cut short, read into a block whose spare bytes still hold the
// rest of it: the block's bounds end with the file, so the cut resource is
// refused with its line, both blocks untouched, whatever the spare bytes
// hold.
TEST_F(RenderResourceTest, AResourceCutShortIsRefusedThoughItsBlockStillHoldsTheRest) {
  struct Cut {
    const char* name;
    u32 bytes;  // taken off the file's end
    bool fixed;
  };
  const Cut cuts[] = {
      {"the whole resource", 0, true},
      {"one byte short", 1, false},
      {"one word short", 4, false},
      {"sixteen bytes short", 16, false},
  };
  const RenderResourceBuilder b = SampleResource();
  const std::vector<u8> stored = b.Stored();
  const u32 size = static_cast<u32>(stored.size());
  // The file ends with the last record the fix-up reads: the builder pads
  // its form past it.
  u32 end = 0;
  {
    const u32 block = Place(stored);
    // Tries growing lengths, a word at a time, until the check returns no complaint. The body is
    // empty because the condition does the work, and CheckWithin only inspects, so one block
    // serves every length. If no length passes, end finishes above size and the ASSERT below stops
    // the test.
    for (end = 4;
         end <= size && !RenderResource::CheckWithin(block, block, block, {block, end}, {block, end}, nullptr).empty();
         end += 4) {
    }
    FreeMemory(block);
  }
  ASSERT_LE(end, size) << "the whole form passes";
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.name);
    // Gives the file length as shorter than the bytes supplied, so the tail of the resource
    // remains in memory beyond the end of the file.
    const loaded_file_test::LoadedFile file(stored, end - c.bytes);
    const u32 block = file.address();
    ASSERT_NE(block, 0u);
    ScopedLogCapture log;
    const u32 answer = RenderResource::FixupAfterLoad(block, block, block);
    if (c.fixed) {
      EXPECT_EQ(answer, block);
      const std::vector<u8> relocated = b.Relocated(block);
      EXPECT_EQ(Read(block, end), std::vector<u8>(relocated.begin(), relocated.begin() + end));
    } else {
      EXPECT_EQ(answer, 0u);
      EXPECT_TRUE(log.Contains(fmt::format("Render resource {:08X} refused: ", block))) << "one line saying so";
      // The length quoted must be the exact one: were end 1024, the case one byte short would have
      // to say 1023, which a size rounded up to an allocation step could not.
      EXPECT_TRUE(log.Contains(fmt::format("the block of {} bytes at {:08X}", end - c.bytes, block)))
          << "bounded by the file, not by its rounded block";
      // Reads the full stored size, beyond the cut, so a write into the spare bytes would be
      // noticed too.
      EXPECT_EQ(Read(block, size), stored) << "untouched";
      EXPECT_TRUE(RenderResource::Failed(block));
    }
  }
}

TEST_F(RenderResourceTest, AnIdentifierListAnswersTheFirstIndex) {
  const u32 block = AllocateMemory(0x80);
  const u32 records = block + 0x20;
  const u32 ids[] = {7, 9, 9};
  for (u32 i = 0; i < 3; ++i) {
    // The list holds addresses of records, 16 bytes apart from 0x40, with the identifier at 8 in
    // each. The last one ends at 0x6C, inside the 0x80 bytes allocated.
    Store<u32>(records + 4 * i, block + 0x40 + 16 * i);
    Store<u32>(block + 0x40 + 16 * i + 8, ids[i]);
  }
  Store<u32>(block + 8, 3);
  Store<u32>(block + 12, records);
  EXPECT_EQ(IdList::IndexOfId(block, 9), 1);
  EXPECT_EQ(IdList::IndexOfId(block, 7), 0);
  EXPECT_EQ(IdList::IndexOfId(block, 8), -1);
  Store<u32>(records, 0);  // an empty slot is passed over
  EXPECT_EQ(IdList::IndexOfId(block, 7), -1);
  // That many slots would take 4 MiB, far past the block. Identifier 9 is still at index 1, so the
  // answer -1 shows that the list is refused as a whole and not searched up to the block's end.
  Store<u32>(block + 8, 0x100000);
  ScopedLogCapture log;
  EXPECT_EQ(IdList::IndexOfId(block, 9), -1);
  FreeMemory(block);
}

}  // namespace

namespace {

// An emitter definition's own offsets: made absolute when they lead inside
// the block, the resource refused when one leads past it.
TEST(RenderResourceEmitterFixupTest, DefinitionOffsetsAreRelocatedOrRefused) {
  // This test has no fixture, so it sets up the guest environment itself, before the first
  // allocation.
  orv::testing::GuestEnvironment env;
  struct Case {
    const char* name;
    u32 force_count;
    u32 table_past_end;  // bytes the colour table reaches past the block
    bool refused;
    bool no_forces = false;  // the force offset stored as 0, which the fix-up keeps
  };
  const Case cases[] = {
      {"inside the block", 1, 0, false},
      {"force records past the block", 1000, 0, true},
      {"a lifetime table past the block", 0, 4, true},
      {"force records counted at offset 0", 1, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderResourceBuilder b;
    b.AddNode({}).Emitters(1);
    const std::vector<u8> stored = b.Stored();
    const u32 size = static_cast<u32>(stored.size());
    const u32 block = AllocateMemory(size);
    tol::memory::Write(block, stored.data(), size);
    HoldingAllocation holding;
    // The end of the allocation can lie beyond the requested size, and the fix-up judges against
    // the allocation. The table below is therefore placed from these bounds and not from size.
    ASSERT_TRUE(FindHoldingAllocation(block, &holding));
    const u32 list = block + Load<u32>(block + 0x3C);
    const u32 definition = block + Load<u32>(list);
    // The force records over the definition itself; the colour table's
    // header says shift 15, so it needs two entries after it.
    Store<u32>(definition + 204, c.force_count);
    // Leading back to the definition gives an offset that is certainly inside the block, so only
    // the count decides: one record fits, 1000 run past the end. An offset of 0 means no records,
    // which contradicts a count of 1 and is refused.
    Store<u32>(definition + 208, c.no_forces ? 0u : definition - block);
    // A header word and two entries of 4 bytes fill exactly the last 12 bytes. Moving the start on
    // by 4 leaves room for only 8.
    const u32 table = holding.start + holding.size - 12 + c.table_past_end;
    Store<u32>(definition + 212, table - block);
    if (c.table_past_end == 0) Store<u32>(table, 15);
    ScopedLogCapture log;
    const u32 answer = RenderResource::FixupAfterLoad(block, block, block);
    EXPECT_EQ(answer == 0, c.refused);
    EXPECT_EQ(log.Messages().size(), c.refused ? 1u : 0u);
    if (!c.refused) {
      EXPECT_EQ(Load<u32>(definition + 208), definition);
      EXPECT_EQ(Load<u32>(definition + 212), table);
      // An offset of 0 stands for absent and must not have the base added, or it would turn into
      // the address of the resource itself.
      EXPECT_EQ(Load<u32>(definition + 224), 0u) << "no path stays 0";
    }
    FreeMemory(block);
  }
}

}  // namespace
