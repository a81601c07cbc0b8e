// Render instances built from loaded definitions and torn down again,
// with the real allocators, camera list and resource fix-up.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/lists/sorted_list.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/guest_matrix_kernels.h"
#include "port/game/render/instance/pose_targets.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/lighting/instance_lighting.h"
#include "port/game/render/materials/material_draw.h"
#include "port/game/render/particles/particle_emitters.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/render_resource_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RenderResourceBuilder;
using orv::testing::ScopedLogCapture;
using Node = RenderResourceBuilder::Node;
namespace failure = allocation_failure_testing;

// The fixture owns only the definition blocks listed in blocks_. Instance records from NewRecord
// and Make belong to the test that asked for them, which has to call Destroy, or FreeMemory when
// nothing was built, before it ends; TearDown does not look for them.
class RenderInstanceCreationTest : public orv::testing::GuestTest {
 protected:
  // Instances point into their definitions, so the test body must have destroyed them by now. The
  // blocks are freed before the base fixture's teardown runs.
  void TearDown() override {
    for (u32 block : blocks_) FreeMemory(block);
    GuestTest::TearDown();
  }
  // Counts blocks of allocator A alone. Tests take the number before and after a create and
  // destroy pair, so a lost block shows as a difference of one whatever else is allocated.
  static u32 UsedBlocks() {
    HeapStatistics statistics{};
    AllocatorA().GetStatistics(&statistics);
    return statistics.usedBlocks;
  }
  // The definition loaded and fixed up where allocator A put it.
  u32 Place(const RenderResourceBuilder& b) {
    const std::vector<u8> bytes = b.Stored();
    const u32 block = AllocateMemory(static_cast<u32>(bytes.size()));
    tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
    // Listed before the fix-up is checked, so the block is freed even when that expectation fails.
    blocks_.push_back(block);
    // The stored bytes hold offsets from the block's start; the fix-up turns them into addresses.
    // It answers the block on success and 0 on refusal.
    EXPECT_EQ(RenderResource::FixupAfterLoad(block, block, block), block);
    return block;
  }
  // h nodes: the root with the others as its chain of children.
  static RenderResourceBuilder Flat(u32 h, u16 root_flags = 0) {
    RenderResourceBuilder b;
    // For h = 3 the root's first child is 1, node 1's next sibling is 2 and node 2 ends the chain
    // with 0xFFFF. With h = 1 the root has no child, and with h = 0 the loop adds no node at all,
    // which the identifier test uses.
    for (u32 i = 0; i < h; ++i) {
      Node n;
      // The root gets 0x100, the value tests expect when an instance takes its identifier from the
      // root node.
      n.id = 0x100 + i;
      n.firstChild = (i == 0 && h > 1) ? u16{1} : u16{0xFFFF};
      n.nextSibling = (i > 0 && i + 1 < h) ? static_cast<u16>(i + 1) : u16{0xFFFF};
      n.flags = i == 0 ? root_flags : u16{0};
      b.AddNode(n);
    }
    return b;
  }
  // The record is one block of allocator A, so a test that counts used blocks before calling this
  // sees one more until the record is freed. It is zeroed, so a field a refused creation leaves
  // alone reads as 0.
  u32 NewRecord() {
    const u32 instance = AllocateAligned(16, kRenderInstanceSize);
    std::memset(Translate<u8>(instance), 0, kRenderInstanceSize);
    return instance;
  }
  // Made, then (at the end of the test or by Destroy) torn down and freed.
  u32 Make(u32 definition, u32 identifier = 0, u32 join = 1) {
    // A non-zero join asks for a place in the active list; whether the instance gets one also
    // depends on its definition. A failed creation is reported but does not stop the test, and the
    // record is returned either way.
    const u32 instance = NewRecord();
    EXPECT_TRUE(RenderInstance::InitFromDefinition(instance, definition, identifier, join));
    return instance;
  }
  // ReleaseResources reads the record to find what it must give back and leaves the record itself
  // allocated, so it has to run before the record is freed.
  static void Destroy(u32 instance) {
    RenderInstance::ReleaseResources(instance);
    FreeMemory(instance);
  }
  // Follows nextActive from the head, so the result is in list order. The cap of 16 ends the walk
  // if a broken link makes the list circular; the comparison then fails instead of hanging.
  static std::vector<u32> ActiveList() {
    std::vector<u32> out;
    for (u32 i = ActiveInstances().head; i != 0 && out.size() < 16; i = RenderInstance::At(i).nextActive) {
      out.push_back(i);
    }
    return out;
  }
  // Reads raw camera fields: the word at 16 links to the next camera and the word at 192 is the
  // identifier. The cap of 64 serves the same purpose as the one in ActiveList.
  static std::vector<u32> ListedCameraIds() {
    std::vector<u32> out;
    for (u32 c = SortedCameraList::Get().first; c != 0 && out.size() < 64; c = Load<u32>(c + 16)) {
      out.push_back(Load<u32>(c + 192));
    }
    return out;
  }
  // Addresses of definition blocks and definition lists, freed in TearDown.
  std::vector<u32> blocks_;
};

TEST_F(RenderInstanceCreationTest, TheDataBlockHoldsEachAreaOnlyWhenTheModelHasIt) {
  // Counts of nodes, texture coordinate entries, parameters, emitters and cameras, with the data
  // block size they must give. A node takes two 64-byte matrices and one state byte, the state
  // bytes are rounded up to 16, and a coordinate entry takes 48 bytes.
  struct Case {
    u32 h, o, m, g, c;
    u64 size;
  };
  // The lock mask has one bit per parameter in whole words: 5 or 32 parameters need 4 bytes, 33
  // need 8. The total is rounded up to 16, so 256 + 16 + 132 + 8 + 4 + 8 = 424 becomes 432, and
  // 2388 becomes 2400.
  const Case cases[] = {
      {1, 0, 0, 0, 0, 144},    // 128 + 16
      {3, 2, 0, 0, 0, 496},    // 384 + 16 + 96
      {2, 0, 5, 0, 0, 304},    // 256 + 16 + 20 + 4, padded
      {2, 0, 33, 1, 2, 432},   // 256 + 16 + 132 + 8 + 4 + 8, padded
      {17, 1, 32, 0, 0, 2400}  // 2176 + 32 + 128 + 4 + 48, padded
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "h " << k.h << " o " << k.o << " m " << k.m << " g " << k.g << " c " << k.c);
    EXPECT_EQ(RenderInstance::DataBlockSize(k.h, k.o, k.m, k.g, k.c), k.size);
    RenderResourceBuilder b = Flat(k.h);
    for (u32 i = 0; i < k.o; ++i) b.AddUv({});
    std::vector<u32> defaults;
    // The defaults differ by index, so a value copied to the wrong slot is noticed.
    for (u32 i = 0; i < k.m; ++i) defaults.push_back(0xD0 + i);
    b.Parameters(defaults).Emitters(k.g).Cameras(k.c);
    const u32 definition = Place(b);
    // Taken after the definition is placed and before the record is made, so the final comparison
    // covers the record, the data block and whatever emitters and cameras allocate.
    const u32 used = UsedBlocks();
    const u32 instance = Make(definition);
    const RenderInstance& r = RenderInstance::At(instance);
    const u32 local = r.localMatrices;
    HoldingAllocation block;
    ASSERT_TRUE(FindHoldingAllocation(local, &block));
    EXPECT_EQ(block.start, local) << "the local matrices begin the block";
    // The allocation may be larger than the size asked for, so this is a lower bound.
    EXPECT_GE(block.end() - local, k.size);
    EXPECT_EQ(u32{r.worldMatrices}, local + 64 * k.h);
    EXPECT_EQ(u32{r.nodeStates}, local + 128 * k.h);
    // A fresh instance starts with the state byte of every node at 1.
    for (u32 i = 0; i < k.h; ++i) EXPECT_EQ(Load<u8>(r.nodeStates + i), 1u);
    EXPECT_EQ(r.rotationScale != 0u, k.o > 0);
    EXPECT_EQ(r.parameterValues != 0u, k.m > 0);
    EXPECT_EQ(r.lockMask != 0u, k.m > 0);
    EXPECT_EQ(r.parts != 0u, k.g > 0);
    EXPECT_EQ(r.cameras != 0u, k.c > 0);
    for (u32 i = 0; i < k.m; ++i) EXPECT_EQ(Load<u32>(r.parameterValues + 4 * i), 0xD0 + i);
    // The word count rounds up, so 33 parameters check two mask words and 0 parameters check none,
    // in which case the null lockMask is not read.
    for (u32 w = 0; w < (k.m + 31) / 32; ++w) EXPECT_EQ(Load<u32>(r.lockMask + 4 * w), 0u);
    EXPECT_EQ(r.mark, 1u);
    EXPECT_EQ(r.flags & kRenderInstanceRebuiltFlag, kRenderInstanceRebuiltFlag);
    Destroy(instance);
    EXPECT_EQ(UsedBlocks(), used) << "teardown gives back every block";
  }
}

// A resource its fix-up refused still holds offsets: no instance, camera
// or emitter is made of it, and nothing is left allocated.
TEST_F(RenderInstanceCreationTest, ARefusedResourceMakesNoInstanceCameraOrEmitter) {
  // Place is not used here because it expects the fix-up to succeed; the block is still listed so
  // that TearDown frees it.
  const std::vector<u8> bytes = Flat(2).CameraIds({9}).Emitters(1).Stored();
  const u32 block = AllocateMemory(static_cast<u32>(bytes.size()));
  tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
  blocks_.push_back(block);
  // Its camera entry 5 MiB past the block.
  Store<u32>(block + Load<u32>(block + 0x34), 0x500000);
  ScopedLogCapture log;
  ASSERT_EQ(RenderResource::FixupAfterLoad(block, block, block), 0u);
  // Counted before NewRecord, which explains the one extra block expected after the three
  // refusals.
  const u32 used = UsedBlocks();
  const u32 instance = NewRecord();
  EXPECT_FALSE(RenderInstance::InitFromDefinition(instance, block, 0, 1));
  EXPECT_EQ(RenderResource::CreateCamera(block, 0, instance), 0u);
  EXPECT_EQ(RenderResource::CreateEmitter(block, 0, instance), 0u);
  EXPECT_EQ(UsedBlocks(), used + 1) << "only the record the test made";
  EXPECT_TRUE(log.Contains("was refused"));
  // Nothing was built in the record, so it is freed directly and ReleaseResources is not called on
  // it.
  FreeMemory(instance);
}

// A definition no fix-up went over (a container's, a built one) is checked
// by the instance itself: of one in an allocation, every list and record
// the instance and its lighting read lies in that allocation.
TEST_F(RenderInstanceCreationTest, ADefinitionWhoseRecordsLeaveItsBlockMakesNoInstance) {
  RenderResourceBuilder::Mesh mesh;
  mesh.vertices = {{.position = {0, 0, 0}}, {.position = {1, 0, 0}}, {.position = {0, 1, 0}}};
  mesh.indices = {0, 1, 2};
  // Flat's sibling chain ends at node 2, so the mesh node 3 and the level-of-detail node 4 added
  // below are not on it. Damage to them must be found all the same.
  RenderResourceBuilder b = Flat(3);
  b.AddNode({.flags = kRenderNodeMesh, .mesh = mesh})
      .AddNode({.flags = kRenderNodeLevelOfDetail, .levels = {{1.0f}}})
      .CameraIds({9})
      .Emitters(1);
  struct Case {
    const char* name;
    u32 at;     // a word of the relocated block, as an offset
    u32 value;  // its new value, an offset from the block
  };
  const u32 size = static_cast<u32>(b.Stored().size());
  // Reads a big-endian word of the stored, offset-based form: bytes 00 00 01 40 give 0x140.
  // Results can therefore be used as positions in the block and fed back in to follow one more
  // link.
  auto word = [&b](u32 at) {
    const std::vector<u8> bytes = b.Stored();
    return u32{bytes[at]} << 24 | u32{bytes[at + 1]} << 16 | u32{bytes[at + 2]} << 8 | bytes[at + 3];
  };
  // Node 3's word at 0x14 leads to its mesh node, whose own word at 0x14 leads to the batch list.
  // Two more reads give the first batch, and adding 4 to that moves it off its boundary by a small
  // step instead of sending it past the block.
  const u32 mesh_node = word(b.NodeOffset(3) + 0x14);
  const Case cases[] = {
      {"the emitter list past the block", 0x3C, size + 64},
      {"a camera definition past the block", word(0x34), size + 0x1000},
      {"a mesh node past the block", b.NodeOffset(3) + 0x14, size + 0x100},
      {"a batch off its 16-byte boundary", word(mesh_node + 0x14), word(word(mesh_node + 0x14)) + 4},
      {"links past the block", b.NodeOffset(4) + 0x18, size + 0x10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a fresh block, so the damage of one does not carry over into the next.
    const u32 block = AllocateMemory(size);
    blocks_.push_back(block);
    // The relocated bytes already hold addresses for this block, so no fix-up runs on them and the
    // check made during instance creation is the one under test.
    const std::vector<u8> relocated = b.Relocated(block);
    tol::memory::Write(block, relocated.data(), size);
    const u32 instance = NewRecord();
    // The same block must first make an instance; the later refusal can then come only from the
    // one word changed in between.
    ASSERT_TRUE(RenderInstance::InitFromDefinition(instance, block, 0, 0)) << "undamaged";
    Destroy(instance);
    // A relocated block holds addresses, so the offset from the case is turned into one by adding
    // the block.
    Store<u32>(block + c.at, block + c.value);
    const u32 used = UsedBlocks();
    ScopedLogCapture log;
    const u32 again = NewRecord();
    EXPECT_FALSE(RenderInstance::InitFromDefinition(again, block, 0, 0));
    EXPECT_TRUE(log.Contains("No render instance"));
    EXPECT_EQ(UsedBlocks(), used + 1) << "nothing but the record";
    FreeMemory(again);
  }
}

TEST_F(RenderInstanceCreationTest, TheIdentifierFallsBackToTheRootNodes) {
  const u32 with_nodes = Place(Flat(2));
  const u32 without = Place(Flat(0));
  // An identifier given by the caller wins. Zero means none was given: the root's 0x100 is used,
  // or 0 when the definition has no nodes.
  const u32 a = Make(with_nodes, 0x77);
  const u32 b = Make(with_nodes, 0);
  const u32 c = Make(without, 0);
  EXPECT_EQ(u32{RenderInstance::At(a).id}, 0x77u);
  EXPECT_EQ(u32{RenderInstance::At(b).id}, 0x100u);
  EXPECT_EQ(u32{RenderInstance::At(c).id}, 0u);
  for (u32 i : {a, b, c}) Destroy(i);
}

TEST_F(RenderInstanceCreationTest, OnlyAskedInstancesWithEmittersOrOrientedNodesJoinTheActiveList) {
  const u32 plain = Place(Flat(2));
  const u32 emitting = Place(Flat(2).Emitters(1));
  const u32 oriented = Place(Flat(2, kNodeKindOriented));
  // Of the five, a asks to join but has neither emitters nor oriented nodes, and d has an emitter
  // but does not ask. The other three are appended at the tail in the order they were made.
  const u32 a = Make(plain, 0, 1);
  const u32 b = Make(emitting, 0, 1);
  const u32 c = Make(oriented, 0, 1);
  const u32 d = Make(emitting, 0, 0);
  const u32 e = Make(emitting, 0, 1);
  EXPECT_EQ(ActiveList(), (std::vector<u32>{b, c, e}));
  EXPECT_EQ(u32{ActiveInstances().tail}, e);
  EXPECT_EQ(u32{RenderInstance::At(c).orientedCount}, 1u);
  EXPECT_EQ(Load<u32>(RenderInstance::At(c).orientedNodes), 0u) << "the root is the oriented node";
  // The order of teardown covers the unlinking cases one by one: two instances outside the list,
  // then the middle entry, the tail, and last the single entry that is both head and tail.
  Destroy(a);
  Destroy(d);
  EXPECT_EQ(ActiveList(), (std::vector<u32>{b, c, e})) << "instances in no list leave it alone";
  Destroy(c);
  EXPECT_EQ(ActiveList(), (std::vector<u32>{b, e}));
  Destroy(e);
  EXPECT_EQ(u32{ActiveInstances().tail}, b);
  Destroy(b);
  EXPECT_EQ(u32{ActiveInstances().head}, 0u);
  EXPECT_EQ(u32{ActiveInstances().tail}, 0u);
}

TEST_F(RenderInstanceCreationTest, TeardownRemovesExactlyItsOwnCameras) {
  const u32 first = Place(Flat(1).CameraIds({9, 5}));
  const u32 second = Place(Flat(1).CameraIds({7}));
  // The list is compared with its earlier state rather than with an empty one, so cameras already
  // in it do not matter.
  const std::vector<u32> before = ListedCameraIds();
  const u32 count = SortedCameraList::Get().count;
  const u32 a = Make(first);
  const u32 b = Make(second);
  EXPECT_EQ(u32{SortedCameraList::Get().count}, count + 3);
  std::vector<u32> ids = ListedCameraIds();
  std::vector<u32> ours;
  // Keeps only the three identifiers made here, in list order, which leaves their order relative
  // to each other to be compared.
  for (u32 id : ids) {
    if (id == 5 || id == 7 || id == 9) ours.push_back(id);
  }
  EXPECT_EQ(ours, (std::vector<u32>{5, 7, 9})) << "kept in ascending identifier order";
  // The instance's own table follows the definition, so its first camera is 9, although the global
  // list puts 5 before it.
  const u32 camera = Load<u32>(RenderInstance::At(a).cameras);
  EXPECT_EQ(u32{Translate<InstanceCamera>(camera)->owner}, a);
  EXPECT_EQ(InstanceEntries::First(a), camera) << "the entry list is the camera table";
  EXPECT_EQ(Load<u32>(camera + 192), 9u);
  Destroy(a);
  ids = ListedCameraIds();
  // The second instance's camera has to survive the first one's teardown, even though it stands
  // between 5 and 9 in the sorted list.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 7u), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 5u), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 9u), 0);
  Destroy(b);
  EXPECT_EQ(ListedCameraIds(), before);
}

TEST_F(RenderInstanceCreationTest, FailedEmitterAndCameraAllocationsLeaveNullEntries) {
  const u32 definition = Place(Flat(2).Emitters(2).CameraIds({3, 4}));
  // The emitters' and cameras' requests are the last six of a creation:
  // each emitter, then its vertex format, then the two cameras.
  const u32 probe = NewRecord();
  failure::CountRequests(AllocatorKind::kA);
  ASSERT_TRUE(RenderInstance::InitFromDefinition(probe, definition, 0, 1));
  const u32 requests = failure::RequestsCounted();
  Destroy(probe);
  // Six requests for emitters and cameras, and at least one earlier one for the data block.
  ASSERT_GE(requests, 7u);
  failure::Disarm();
  struct Case {
    // Position of the failing request counted back from the last: 6 is the first emitter, 4 the
    // second, 2 the first camera and 1 the second. Positions 5 and 3 are the vertex formats, which
    // these cases leave alone.
    u32 from_end;
    // The loops below run over 0 and 1, so an index of 2 matches neither and says that no entry of
    // that kind is null.
    u32 emitter_null, camera_null;  // index of the null entry, or 2
  };
  for (const Case k : {Case{6, 0, 2}, Case{4, 1, 2}, Case{2, 2, 0}, Case{1, 2, 1}}) {
    SCOPED_TRACE(k.from_end);
    const u32 used = UsedBlocks();
    // The record is allocated before the failure is armed; otherwise it would be counted as a
    // request and shift the failing one.
    const u32 instance = NewRecord();
    {
      // Request numbers start at 0. If the trial counted 10 requests, a distance of 6 makes number
      // 4 fail. The inner scope ends the arming before anything else allocates.
      failure::ScopedRequestFailure fail(requests - k.from_end, AllocatorKind::kA);
      // An emitter or camera that cannot be allocated does not fail the creation; its slot just
      // stays null.
      ASSERT_TRUE(RenderInstance::InitFromDefinition(instance, definition, 0, 1));
    }
    const RenderInstance& r = RenderInstance::At(instance);
    for (u32 i = 0; i < 2; ++i) {
      const u32 emitter = Load<u32>(r.parts + 4 * i);
      EXPECT_EQ(emitter == 0, i == k.emitter_null) << "emitter " << i;
      if (emitter != 0) {
        EXPECT_EQ(u32{ParticleEmitter::At(emitter).renderInstance}, instance) << "emitter " << i << " initialised";
      }
      EXPECT_EQ(Load<u32>(r.cameras + 4 * i) == 0, i == k.camera_null) << "camera " << i;
    }
    ParticleTimeStep() = {0.25f, 0.25f, 0.25f, 0.25f};
    GetFrameCounters().frameCounter = 40;
    // The update has to step over a null slot and still reach the emitter after it, which the
    // frame stamp of 40 shows.
    RenderInstance::UpdateEmitters(instance);
    for (u32 i = 0; i < 2; ++i) {
      if (const u32 emitter = Load<u32>(r.parts + 4 * i); emitter != 0) {
        EXPECT_EQ(s32{ParticleEmitter::At(emitter).updateStamp}, 40) << "emitter " << i << " updated";
      }
    }
    // Teardown meets the same null slots and must still give back everything else.
    Destroy(instance);
    EXPECT_EQ(UsedBlocks(), used);
  }
}

TEST_F(RenderInstanceCreationTest, ABadDefinitionOrNoDataBlockIsRefusedWithoutWritingTheInstance) {
  // A sound definition, spoilt after its fix-up one field at a time.
  Node root;
  root.flags = 0x0010;
  // Both levels of the root link to node 1, which gives the bad link case a Branch to spoil.
  root.levels = {{0.0f, false, 1}, {0.0f, false, 1}};
  RenderResourceBuilder sound;
  sound.AddNode(root).AddNode({});
  const u32 definition0 = Place(sound);
  const u32 table = Translate<RenderResource>(definition0)->nodeTable;
  // These references point into the placed block, so the changes below alter the definition that
  // is already fixed up, and refusing it falls to the instance's own check.
  HierarchyNode& r0 = *Translate<HierarchyNode>(Load<u32>(table));
  const u32 node1 = Load<u32>(table + 4);
  HierarchyNode& r1 = *Translate<HierarchyNode>(node1);
  // One fault and the way to take it back. The undo restores the exact old value, so the next case
  // again starts from a sound definition with a single fault.
  struct Spoil {
    const char* what;
    std::function<void()> apply, undo;
  };
  // There are two nodes, so the indices allowed are 0 and 1, with 0xFFFF for none. Index 2 is the
  // first one outside, and a parent has to come earlier than its child, so node 1 may not name
  // itself.
  const Spoil spoils[] = {
      {"a parent that does not precede", [&] { r1.owner = 1; }, [&] { r1.owner = 0; }},
      {"a child past the nodes", [&] { r0.firstChild = 5; }, [&] { r0.firstChild = 0xFFFF; }},
      {"a sibling past the nodes", [&] { r1.nextSibling = 2; }, [&] { r1.nextSibling = 0xFFFF; }},
      {"a link past the nodes", [&] { r0.Branch(1).child = 9; }, [&] { r0.Branch(1).child = 1; }},
      {"too many nodes", [&] { Translate<RenderResource>(definition0)->nodeCount = 0x10000; },
       [&] { Translate<RenderResource>(definition0)->nodeCount = 2; }},
      // A loaded node table may hold null entries.
      {"a missing node", [&] { Store<u32>(table + 4, 0); }, [&] { Store<u32>(table + 4, node1); }},
      {"a node off its word", [&] { Store<u32>(table + 4, node1 + 2); }, [&] { Store<u32>(table + 4, node1); }},
      {"a bind pose that does not hold the nodes",
       [&] {
         Translate<RenderResource>(definition0)->bindScales =
             Translate<RenderResource>(definition0)->bindScales + 0x10000;
       },
       [&] {
         Translate<RenderResource>(definition0)->bindScales =
             Translate<RenderResource>(definition0)->bindScales - 0x10000;
       }},
  };
  for (const Spoil& spoil : spoils) {
    SCOPED_TRACE(spoil.what);
    const u32 definition = definition0;
    spoil.apply();
    const u32 instance = NewRecord();
    // Filling with 0xAB instead of the zeros from NewRecord makes a stray write of 0 visible as
    // well.
    std::memset(Translate<u8>(instance), 0xAB, kRenderInstanceSize);
    ScopedLogCapture log;
    EXPECT_FALSE(RenderInstance::InitFromDefinition(instance, definition, 0, 1));
    EXPECT_TRUE(log.Contains("No render instance"));
    for (u32 b = 0; b < kRenderInstanceSize; ++b) ASSERT_EQ(Load<u8>(instance + b), 0xABu) << "byte " << b;
    // The record still holds the filler, so it may not go through ReleaseResources.
    FreeMemory(instance);
    spoil.undo();
  }
  // Proves that the undo steps left the definition usable, so the refusals above were not caused
  // by an earlier fault still in place.
  Destroy(Make(definition0));  // sound again
  const u32 definition = Place(Flat(2));
  const u32 instance = NewRecord();
  // Counted after the record is made, unlike in the tests above, so the number must come out
  // exactly equal.
  const u32 used = UsedBlocks();
  {
    // Request 0 is the next one made from allocator A, here the data block. Its failure must be
    // found before the definition is written to the record.
    failure::ScopedRequestFailure fail(0, AllocatorKind::kA);
    ScopedLogCapture log;
    EXPECT_FALSE(RenderInstance::InitFromDefinition(instance, definition, 0, 1));
    EXPECT_TRUE(log.Contains("no data block"));
  }
  EXPECT_EQ(u32{RenderInstance::At(instance).definition}, 0u);
  EXPECT_EQ(UsedBlocks(), used);
  FreeMemory(instance);
}

TEST_F(RenderInstanceCreationTest, LockedParametersKeepTheirValues) {
  struct Case {
    u32 m;
    // Bit i % 32 of word i / 32 locks parameter i, so {0x80000000, 1} locks 31 and 32, the two on
    // either side of the word boundary.
    std::vector<u32> locks;  // mask words
    u32 count;
  };
  // The last two cases set no locks and vary the count: 40 of 64 leaves parameters 40 to 63 at
  // their defaults, and 1000 for 33 parameters must stop at 33.
  const Case cases[] = {
      {32, {0}, 32},    {32, {1u << 5}, 32}, {33, {0, 1}, 33}, {33, {0, 0}, 33}, {64, {0x80000000u, 1}, 64},
      {64, {0, 0}, 40}, {33, {0, 0}, 1000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "m " << k.m << " count " << k.count);
    const u32 instance = Make(Place(Flat(1).Parameters(std::vector<u32>(k.m, 0xDEF))));
    const RenderInstance& r = RenderInstance::At(instance);
    for (size_t w = 0; w < k.locks.size(); ++w) Store<u32>(r.lockMask + 4 * static_cast<u32>(w), k.locks[w]);
    // Values beyond the parameters lie in the next words: none is read.
    const u32 values = AllocateMemory(4 * k.m + 16);
    for (u32 i = 0; i < k.m + 4; ++i) Store<u32>(values + 4 * i, 0x1000 + i);
    RenderInstance::ApplyParameterValues(instance, values, k.count);
    for (u32 i = 0; i < k.m; ++i) {
      const bool locked = (k.locks[i / 32] >> (i % 32)) & 1;
      // A parameter changes only if it is unlocked and the caller's count reaches it; otherwise it
      // must still read 0xDEF, which no supplied value equals.
      const bool copied = !locked && i < k.count;
      EXPECT_EQ(Load<u32>(r.parameterValues + 4 * i), copied ? 0x1000 + i : 0xDEFu) << "parameter " << i;
    }
    FreeMemory(values);
    Destroy(instance);
  }
}

TEST_F(RenderInstanceCreationTest, TeardownReturnsTheEmittersBytesAndFreesTheirBuffers) {
  const u32 instance = Make(Place(Flat(1).Emitters(2)));
  const u32 table = RenderInstance::At(instance).parts;
  const u32 used = UsedBlocks();
  for (u32 i = 0; i < 2; ++i) {
    const u32 emitter = Load<u32>(table + 4 * i);
    ParticleEmitter& e = ParticleEmitter::At(emitter);
    // The emitters hold 100 and 200, so together with the 5 already in the pool teardown must
    // bring the returned count to 305.
    e.particleCount = 100 * (i + 1);
    // Takes the second emitter's vertex format away, so teardown also has to handle an emitter
    // without one. This accounts for the one block fewer checked below.
    if (i == 1) {
      FreeMemory(e.vertexFormat);
      e.vertexFormat = 0;
    }
  }
  // Set after the instance is made, so both counters start from known values whatever creation did
  // to them.
  GlobalParticlePool().freeCount = 1000;
  GlobalParticlePool().returnedCount = 5;
  ParticleEmitter::At(Load<u32>(table)).emitting = 0;
  RenderInstance::ShowEmitters(instance);
  EXPECT_EQ(ParticleEmitter::At(Load<u32>(table)).emitting, 1u);
  EXPECT_EQ(UsedBlocks(), used - 1);
  RenderInstance::ReleaseResources(instance);
  EXPECT_EQ(s32{GlobalParticlePool().returnedCount}, 305);
  // Teardown adds to the returned count alone; the free count changes when an emitter update folds
  // the two together.
  EXPECT_EQ(s32{GlobalParticlePool().freeCount}, 1000);
  // The resources are already released, so only the record is left. Destroy would release them a
  // second time.
  FreeMemory(instance);
}

TEST_F(RenderInstanceCreationTest, EveryActiveInstanceFoldsTheParticleCounters) {
  ParticlePool& pool = GlobalParticlePool();
  // Folding adds the returned count to the free count and sets the returned count to 0. Doing it
  // again right away adds 0, so several active instances in one pass do not count the same
  // particles twice.
  pool.freeCount = 1000;
  pool.returnedCount = 5;
  ParticleTimeStep() = {0.25f, 0.25f, 0.25f, 0.25f};
  GetFrameCounters().frameCounter = 12;
  RenderInstance::UpdateAllEmitters();
  EXPECT_EQ(s32{pool.freeCount}, 1000) << "an empty list folds nothing";
  EXPECT_EQ(s32{pool.returnedCount}, 5);
  const u32 a = Make(Place(Flat(1).Emitters(3)));
  const u32 b = Make(Place(Flat(1, kNodeKindOriented)));  // active without emitters
  // Both instances are active, so the fold runs for each: the first takes 1000 + 5 to 1005 and the
  // second adds nothing.
  RenderInstance::UpdateAllEmitters();
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(s32{ParticleEmitter::At(Load<u32>(RenderInstance::At(a).parts + 4 * i)).updateStamp}, 12)
        << "emitter " << i;
  }
  EXPECT_EQ(s32{pool.freeCount}, 1005);
  // A new amount returned shows the fold done by the instance without emitters: 1005 + 7 = 1012.
  pool.returnedCount = 7;
  RenderInstance::UpdateEmitters(b);
  EXPECT_EQ(s32{pool.freeCount}, 1012) << "an instance without emitters still folds";
  EXPECT_EQ(s32{pool.returnedCount}, 0);
  Destroy(a);
  Destroy(b);
}

TEST_F(RenderInstanceCreationTest, LightsJoinTheCurrentViewOnlyWhileDrawingAndAViewIsCurrent) {
  const u32 definition = Place(Flat(1).Drawables(2));
  struct Case {
    u8 drawing;
    u32 view;
    bool registered;
  };
  // The view is made once and stays for all three cases, so its entry count also shows whether the
  // previous case left anything behind.
  const u32 view = RenderView::FindOrCreate(0x51);
  for (const Case k : {Case{1, view, true}, Case{0, view, false}, Case{1, 0, false}}) {
    SCOPED_TRACE(testing::Message() << int{k.drawing} << " " << k.view);
    // Creation reads both the switch and the current view, so they have to be set before Make.
    DrawingSwitch() = k.drawing;
    Store<u32>(kCurrentRenderView, k.view);
    const u32 instance = Make(definition);
    EXPECT_EQ((RenderInstance::At(instance).flags & kRenderInstanceLightsFlag) != 0, k.registered);
    const RenderView& v = *Translate<RenderView>(view);
    EXPECT_EQ(u32{v.entryCount}, k.registered ? 2u : 0u) << "both lights in the view";
    if (k.registered) {
      EXPECT_EQ(u32{v.entries[1].instance}, instance);
    }
    Destroy(instance);
    EXPECT_EQ(u32{v.entryCount}, 0u) << "released, out of every view";
  }
  // These are globals outside the fixture, so the test puts back the switch and leaves no view
  // current.
  DrawingSwitch() = 1;
  Store<u32>(kCurrentRenderView, 0);
}

// The entry list is kept beside the record: a record given back and built
// again at the same address starts without the last instance's.
TEST_F(RenderInstanceCreationTest, ARebuiltRecordKeepsNoEntriesOfTheLastInstance) {
  const u32 definition = Place(Flat(1).Parameters({1, 2}));
  // The record is zeroed once, here. The second round builds on whatever the release left in it,
  // which is the situation under test.
  const u32 instance = NewRecord();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(RenderInstance::InitFromDefinition(instance, definition, 0, 0));
    EXPECT_EQ(InstanceEntries::First(instance), 0u) << "a definition without cameras lists no entry";
    EXPECT_EQ(Load<u32>(RenderInstance::At(instance).lockMask), 0u) << "nothing locked";
    RenderInstance::ReleaseResources(instance);
  }
  // The last round has already released the resources, so only the record is freed.
  FreeMemory(instance);
}

// Each entry of a definition list gets its own instance, identified by its
// root node and joining the active list when it has emitters; the chain
// runs from the last made back, and an entry that gets none starts it again.
TEST_F(RenderInstanceCreationTest, ADefinitionListChainsItsInstancesFromTheLastMade) {
  const u32 plain = Place(Flat(2));
  const u32 emitting = Place(Flat(1).Emitters(1));
  struct Case {
    const char* name;
    std::vector<u32> entries;
    // Indices in the order the next links give them. With the middle entry refused, only entry 2
    // is reached; with the last refused, the answer is 0 and the chain is empty.
    std::vector<u32> chain;  // indices into entries, from the answer on
  };
  const Case cases[] = {
      {"three made", {plain, emitting, plain}, {2, 1, 0}},
      {"a refused entry in the middle", {plain, 0, plain}, {2}},
      {"the last refused", {plain, plain, 0}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The list is a count, the address of the entries and then the entries themselves, which here
    // follow directly at offset 8. A null entry stands for a definition that gets no instance.
    const u32 list = AllocateMemory(8 + 4 * static_cast<u32>(k.entries.size()));
    blocks_.push_back(list);
    Store<u32>(list, static_cast<u32>(k.entries.size()));
    Store<u32>(list + 4, list + 8);
    for (u32 i = 0; i < k.entries.size(); ++i) Store<u32>(list + 8 + 4 * i, k.entries[i]);
    const u32 used = UsedBlocks();
    ScopedLogCapture log;
    u32 instance = InstanceList::CreateInstances(list);
    for (const u32 index : k.chain) {
      ASSERT_NE(instance, 0u) << index;
      const RenderInstance& r = RenderInstance::At(instance);
      EXPECT_EQ(r.definition, k.entries[index]);
      EXPECT_EQ(r.id, 0x100u) << "the root node's identifier";
      // At most one instance of a chain has emitters, so the active list equals this instance
      // alone exactly when its entry is the emitting one. In the first case the list is empty
      // again by the time entry 0 is reached.
      EXPECT_EQ(ActiveList() == std::vector<u32>{instance}, k.entries[index] == emitting);
      // The link is read before Destroy frees the record that holds it.
      const u32 next = r.next;
      Destroy(instance);
      instance = next;
    }
    EXPECT_EQ(instance, 0u);
    // Instances made before a refused entry are not reachable from the answer and remain
    // allocated, so the block count is compared only where the chain covers every entry.
    if (k.chain.size() == k.entries.size()) {
      EXPECT_EQ(UsedBlocks(), used) << "every block back after the chain's teardown";
    }
  }
}

// Showing puts an instance with drawables into the current view once, and
// only while instances may be shown and a view is current; hiding takes it
// out of every view only when it is in them. Empty emitter slots are skipped.
TEST_F(RenderInstanceCreationTest, ShowAndHideKeepTheViewMembershipOnce) {
  const u32 definition = Place(Flat(1).Drawables(1).Emitters(2));
  const u32 view = RenderView::FindOrCreate(0x52);
  struct Case {
    const char* name;
    u8 drawing;
    u32 view;
    // How many times Show and then Hide are called; the counts of 2 check that a repeat changes
    // nothing.
    u32 shows;
    u32 hides;
    size_t added;
    // Non-zero when hiding has an entry to take out of the view. It is told apart by the view's
    // constant slot, not by the entry count, which ends at 0 in every case.
    size_t removed;
  };
  const Case cases[] = {
      {"shown twice", 1, view, 2, 1, 1, 1},
      {"hidden, never shown", 1, view, 0, 2, 0, 0},
      {"showing switched off", 0, view, 1, 1, 0, 0},
      {"no current view", 1, 0, 1, 1, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // With the switch off, creation does not put the light in a view, so an entry found later can
    // only come from Show.
    DrawingSwitch() = 0;  // created outside every view
    const u32 used = UsedBlocks();
    const u32 instance = Make(definition);
    RenderInstance& r = RenderInstance::At(instance);
    // Destroy gives up what the emitter holds and FreeMemory the emitter itself. Both are needed
    // for the block count at the end to match once the slot is null.
    ParticleEmitter::Destroy(Load<u32>(r.parts));
    FreeMemory(Load<u32>(r.parts));
    Store<u32>(r.parts, 0);  // as after a failed emitter allocation
    const u32 emitter = Load<u32>(r.parts + 4);
    DrawingSwitch() = k.drawing;
    Store<u32>(kCurrentRenderView, k.view);
    RenderView& v = *Translate<RenderView>(view);
    for (u32 i = 0; i < k.shows; ++i) RenderInstance::Show(instance);
    // Two calls of Show must give one entry; with the switch off or no current view there is none.
    EXPECT_EQ(u32{v.entryCount}, k.added) << "the light joins once";
    // A removal forgets the view's constant slots.
    v.constantSlots[0] = 3;
    // Emitters are started whenever Show is called, even with the switch off or no current view.
    // Those conditions decide only about the lights.
    if (k.shows != 0) {
      EXPECT_EQ(Load<u8>(emitter + ParticleEmitterFields::kEmitting), 1u) << "emitting";
    }
    EXPECT_EQ((r.flags & kRenderInstanceLightsFlag) != 0, k.added != 0);
    // Sets the byte after the emitting one too. Hide must clear both, and the 16-bit read below
    // covers the pair at once.
    Store<u8>(emitter + ParticleEmitterFields::kEmitting + 1, 1);
    for (u32 i = 0; i < k.hides; ++i) RenderInstance::Hide(instance);
    EXPECT_EQ(Load<u16>(emitter + ParticleEmitterFields::kEmitting), 0u) << "both emitter bytes";
    EXPECT_EQ(r.flags & kRenderInstanceLightsFlag, 0u);
    EXPECT_EQ(u32{v.entryCount}, 0u);
    EXPECT_EQ(v.constantSlots[0], k.removed != 0 ? RenderView::kNoSlot : 3u);
    // HideEmitters is checked by itself from a fresh start, with the instance already out of the
    // view.
    Store<u8>(emitter + ParticleEmitterFields::kEmitting, 1);
    RenderInstance::HideEmitters(instance);
    EXPECT_EQ(Load<u8>(emitter + ParticleEmitterFields::kEmitting), 0u);
    Destroy(instance);
    EXPECT_EQ(UsedBlocks(), used);
  }
  DrawingSwitch() = 1;
  Store<u32>(kCurrentRenderView, 0);
}

TEST_F(RenderInstanceCreationTest, ScriptParametersOverrideOnlyIndicesTheModelHas) {
  // 34 parameters take two lock words. Index 33 is bit 1 of the second word and index 1 is bit 1
  // of the first, so both words must read 0x2.
  std::vector<u32> defaults(34, 0);
  const u32 instance = Make(Place(Flat(1).Parameters(defaults)));
  const RenderInstance& r = RenderInstance::At(instance);
  RenderInstance::SetParameter(instance, 33, 2.5f);
  RenderInstance::SetParameter(instance, 1, -1.0f);
  EXPECT_EQ(Load<f32>(r.parameterValues + 4 * 33), 2.5f);
  EXPECT_EQ(Load<f32>(r.parameterValues + 4), -1.0f);
  EXPECT_EQ(Load<u32>(r.lockMask), 0x2u);
  EXPECT_EQ(Load<u32>(r.lockMask + 4), 0x2u);
  ScopedLogCapture log;
  // Index 34 is the first one outside, although its lock bit would still fall inside the second
  // word. That word must stay at 0x2, so the check has to go by the parameter count and not by the
  // size of the mask.
  RenderInstance::SetParameter(instance, 34, 9.0f);
  RenderInstance::SetParameter(instance, 0xFFFFFFFF, 9.0f);
  // One message for each refused index.
  EXPECT_EQ(log.Messages().size(), 2u);
  EXPECT_EQ(Load<u32>(r.lockMask + 4), 0x2u);
  EXPECT_EQ(Load<u32>(r.lockMask + 8), 0u) << "the word after the override bits";
  Destroy(instance);
}

// Root (kind 1) with children 1 (kind 0, with child 3 of kind 1, whose
// child 5 is of kind 1 too) and 2 (kind 0, with child 4 of kind 1): the
// root's own subtree is walked, siblings before children, and nothing
// below node 3 is listed.
TEST_F(RenderInstanceCreationTest, SpecialNodesStopAtKindOneBelowTheRoot) {
  RenderResourceBuilder b;
  const u16 none = 0xFFFF;
  // The tables are indexed by node, so column 3 describes node 3: parent 1, first child 5, no
  // sibling, kind 1.
  const u16 parents[] = {0, 0, 0, 1, 2, 3};
  const u16 children[] = {1, 3, 4, 5, none, none};
  const u16 siblings[] = {none, 2, none, none, none, none};
  const u16 kinds[] = {1, 0, 0, 1, 1, 1};
  for (u32 i = 0; i < 6; ++i) {
    Node n;
    n.parent = parents[i];
    n.firstChild = children[i];
    n.nextSibling = siblings[i];
    n.flags = kinds[i];
    n.id = 0x200 + i;
    b.AddNode(n);
  }
  const u32 instance = Make(Place(b));
  const RenderInstance& r = RenderInstance::At(instance);
  // Four nodes are of kind 1, but node 5 lies below node 3 and is not reached. From node 1 the
  // walk goes to sibling 2 and its child 4, then back to node 1's child 3, so the list of node
  // indices reads 0, 4, 3.
  ASSERT_EQ(u32{r.orientedCount}, 3u);
  EXPECT_EQ(Load<u32>(r.orientedNodes), 0u);
  EXPECT_EQ(Load<u32>(r.orientedNodes + 4), 4u) << "the sibling's subtree first";
  EXPECT_EQ(Load<u32>(r.orientedNodes + 8), 3u);
  Destroy(instance);
}

namespace {

using Rows = std::array<std::array<f32, 4>, 4>;

// Sixteen consecutive floats, row after row: i = 13 goes to row 3, column 1, which holds the
// second translation value.
void StoreRows(u32 at, const Rows& m) {
  for (u32 i = 0; i < 16; ++i) Store<f32>(at + 4 * i, m[i / 4][i % 4]);
}
Rows LoadRows(u32 at) {
  Rows m{};
  for (u32 i = 0; i < 16; ++i) m[i / 4][i % 4] = Load<f32>(at + 4 * i);
  return m;
}

}  // namespace

// The inverse of every node's world matrix lands in the lighting item
// block; the source's fourth column does not count.
TEST_F(RenderInstanceCreationTest, TheBatchInverseWritesOneInversePerNode) {
  const u32 instance = Make(Place(Flat(2)));
  RenderInstance& r = RenderInstance::At(instance);
  // Translation is in the last row. The inverse moves by -5/2, -6/3 and -7/4, that is -2.5, -2 and
  // -1.75. The 9s in the fourth column must have no effect on it, and its own fourth column must
  // come out as 0, 0, 0, 1.
  const Rows scaled = {{{2, 0, 0, 9}, {0, 3, 0, 9}, {0, 0, 4, 9}, {5, 6, 7, 9}}};
  const Rows sheared = {{{1, 2, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 1}}};
  // Without a parent the refresh makes the root's world matrix its local one.
  StoreRows(r.localMatrices, scaled);
  RenderInstance::RefreshTransformsAndCofactors(MeshBatchPart(instance), instance);
  EXPECT_EQ(LoadRows(r.worldMatrices), scaled);
  // The word at 8 of the instance's batch part is the address of the inverses, 64 bytes for each
  // node in node order.
  const u32 items = Load<u32>(MeshBatchPart(instance) + 8);
  const Rows scaled_inverse = {{{0.5f, 0, 0, 0}, {0, 1.0f / 3, 0, 0}, {0, 0, 0.25f, 0}, {-2.5f, -2, -1.75f, 1}}};
  const Rows got = LoadRows(items);
  for (u32 i = 0; i < 4; ++i)
    for (u32 j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(got[i][j], scaled_inverse[i][j]) << i << "," << j;
  // Node 1's world matrix is written directly and the batch called by itself, because a refresh
  // derives world matrices from the local ones. The inverse's last row is (1, 1, 1) times the
  // inverse shear, negated: (-1, 1, -1).
  StoreRows(r.worldMatrices + 64, sheared);
  ComputeMatrixCofactorsBatch(MeshBatchPart(instance), instance);
  const Rows sheared_inverse = {{{1, -2, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, 1, -1, 1}}};
  EXPECT_EQ(LoadRows(items + 64), sheared_inverse);
  Destroy(instance);
}

// The batch keeps its last inverses with the bytes they came from: over
// repeats, one-bit changes and not-finite or degenerate matrices, every
// inverse has the bytes the kernel gives for the node's matrix.
TEST_F(RenderInstanceCreationTest, KeptInversesGiveTheKernelsBytes) {
  const u32 instance = Make(Place(Flat(2)));
  const RenderInstance& r = RenderInstance::At(instance);
  const u32 items = Load<u32>(MeshBatchPart(instance) + 8);
  const f32 inf = std::numeric_limits<f32>::infinity();
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const f32 tiny = std::numeric_limits<f32>::denorm_min();
  std::vector<Rows> cases = {
      {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
      {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {{{2, 0, 0, 9}, {0, 3, 0, 9}, {0, 0, 4, 9}, {5, 6, 7, 9}}},
      {{{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}, {1, 1, 1, 1}}},
      {{{nan, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
      {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {inf, 0, 0, 1}}},
      {{{tiny, 0, 0, 0}, {0, tiny, 0, 0}, {0, 0, tiny, 0}, {1, 2, 3, 1}}},
      {{{-0.0f, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, nan}}},
  };
  // A fixed seed makes the 40 random matrices repeat from run to run, so a failing case number can
  // be found again.
  std::mt19937 rng(94);
  std::uniform_real_distribution<f32> value(-3.0f, 3.0f);
  for (int c = 0; c < 40; ++c) {
    Rows m{};
    for (auto& row : m)
      for (f32& x : row) x = value(rng);
    cases.push_back(m);
  }
  // Runs the batch, then computes each node's inverse afresh with the kernel. The comparison is by
  // bytes because a NaN is unequal to itself and -0 equals 0, so comparing floats would report
  // false failures and miss real ones.
  auto check = [&](const char* what, size_t c) {
    ComputeMatrixCofactorsBatch(MeshBatchPart(instance), instance);
    for (u32 k = 0; k < 2; ++k) {
      alignas(16) u8 expected[64];
      guest_matrix::lanes::CofactorInverse(expected, Translate<u8>(r.worldMatrices + 64 * k));
      EXPECT_EQ(std::memcmp(Translate<u8>(items + 64 * k), expected, 64), 0) << what << " case " << c << " node " << k;
    }
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    // Node 1 holds the case before, so each node sees the cases in turn.
    StoreRows(r.worldMatrices, cases[c]);
    // Node 1 gets case c + 1, wrapping from 47 back to 0, so the two nodes hold different matrices
    // and an inverse kept for one cannot pass for the other's.
    StoreRows(r.worldMatrices + 64, cases[(c + 1) % cases.size()]);
    check("first", c);
    // Nothing has changed since the last call, so here a kept inverse may be used and must be the
    // right one.
    check("repeat", c);
    for (u32 word = 0; word < 16; ++word) {
      const u32 at = r.worldMatrices + 4 * word;
      // Flips one bit, a different position in each word: bit 0 of word 0 up to bit 30 of word 15.
      // Even a change in the fourth column, which the inverse ignores, must leave the result equal
      // to the kernel's. Node 1 is not touched.
      Store<u32>(at, Load<u32>(at) ^ (1u << (word * 2)));
      check("changed", c);
      // The same flip again restores the word; the inverse of the changed matrix may not be left
      // behind.
      Store<u32>(at, Load<u32>(at) ^ (1u << (word * 2)));
      check("restored", c);
    }
  }
  Destroy(instance);
}

namespace {

// The three arguments of one hook call, kept so that order and values can be compared afterwards.
struct HookCall {
  u32 entry, emitter, third;
};
// Global because the hook is a plain function with no argument that could lead back to the test.
// It has to be cleared before every round.
std::vector<HookCall> g_hook_calls;
void RecordHook(u32 entry, u32 emitter, u32 third) { g_hook_calls.push_back({entry, emitter, third}); }

}  // namespace

// Two passes of one render frame refresh the kernel data once; the linked
// instance's and the instance's facing nodes are re-derived while their
// matrices changed; every hook runs for every emitter with particles.
TEST_F(RenderInstanceCreationTest, PreparingAFrameDoesTheOncePerFrameWorkOnce) {
  orv::testing::ImageBuilder image;
  const u32 hook = ImageBuilder::Bind(::GuestEntry<&RecordHook>, "RecordHook");
  // The second word of the hook object is the function's address. The entries are built from the
  // last to the first, since each holds the address of the one after it and 0 ends the list.
  const u32 hook_object = image.Words({0, hook});
  const u32 second_entry = image.Words({hook_object, 0});
  const u32 first_entry = image.Words({hook_object, second_entry});
  EmitterHookList().get() = first_entry;
  g_hook_calls.clear();

  const u32 instance = Make(Place(Flat(2).Emitters(3)));
  const u32 linked = Make(Place(Flat(1, kNodeKindOriented)));
  const u32 plain_link = Make(Place(Flat(1)));
  RenderInstance& r = RenderInstance::At(instance);
  const u32 emitters[3] = {Load<u32>(r.parts), Load<u32>(r.parts + 4), Load<u32>(r.parts + 8)};
  // The word at 52 is the live particle count. The emitter in the middle has none and must get no
  // hook call.
  Store<u32>(emitters[0] + 52, 3);  // live particles
  Store<u32>(emitters[1] + 52, 0);
  Store<u32>(emitters[2] + 52, 1);

  InstanceLighting& lighting = *Translate<InstanceLighting>(MeshBatchPart(instance));
  const u32 coefficients = image.Reserve(4 * kVectorKernelFloats, 16);
  const u32 source = image.Reserve(4 * kVectorKernelFloats, 16);
  lighting.coefficients = coefficients;
  // Turns the kernel on and gives it its source; the result goes to the lighting's coefficients.
  // Both buffers are reserved with 16-byte alignment.
  VectorKernelSwitch().get() = 1;
  VectorKernelArgument().get() = source;
  RenderFrameCounter().get() = 7;

  for (const u32 link : {linked, plain_link}) {
    SCOPED_TRACE(link == linked ? "linked with facing nodes" : "linked without");
    r.reserved = link;
    // The rebuilt flag is set afresh, so its state after the passes shows whether PrepareFrame
    // used it up on the linked instance.
    RenderInstance::At(link).flags = kRenderInstanceRebuiltFlag;
    g_hook_calls.clear();
    for (int pass = 0; pass < 2; ++pass) {
      // The source changes from 1 to 2 between the passes. A coefficient still at 1 after the
      // second shows that the kernel did not run again in the same frame.
      Store<f32>(source, 1.0f + pass);
      // The cached material state and the draw object are spoilt before both passes, because
      // resetting them belongs to every pass and not to the once-a-frame work.
      MaterialStateCache() = MaterialStateWords{1, 1, 1};
      CurrentDrawObject() = 0x1234;
      RenderInstance::PrepareFrame(instance);
      EXPECT_EQ(Load<f32>(coefficients), 1.0f) << "pass " << pass << ": the kernel ran once this frame";
      EXPECT_EQ(lighting.frameStamp, 7);
      EXPECT_EQ(lighting.updateFlag, 1u);
      EXPECT_EQ(MaterialStateCache().faceMode, 3u);
      EXPECT_EQ(MaterialStateCache().blendMode, 5u);
      EXPECT_EQ(MaterialStateCache().third, 0xFFFFFFFFu);
      EXPECT_EQ(CurrentDrawObject(), 0u);
      EXPECT_EQ(r.flags & kRenderInstanceRebuiltFlag, kRenderInstanceRebuiltFlag);
    }
    // The flag is cleared on the link that has facing nodes and stays on the one without. The
    // instance itself has none either and keeps its flag.
    EXPECT_EQ(RenderInstance::At(link).flags & kRenderInstanceRebuiltFlag,
              link == linked ? 0u : kRenderInstanceRebuiltFlag);
    ASSERT_EQ(g_hook_calls.size(), 8u) << "two hooks, two emitters with particles, two passes";
    // One pass in order: for one emitter the hooks run from the head of the list, then comes the
    // next emitter with particles. The second pass repeats the same four calls, hence the index i
    // % 4.
    const HookCall expected[4] = {{first_entry, emitters[0], 0},
                                  {second_entry, emitters[0], 0},
                                  {first_entry, emitters[2], 0},
                                  {second_entry, emitters[2], 0}};
    for (u32 i = 0; i < 8; ++i) {
      EXPECT_EQ(g_hook_calls[i].entry, expected[i % 4].entry) << i;
      EXPECT_EQ(g_hook_calls[i].emitter, expected[i % 4].emitter) << i;
      EXPECT_EQ(g_hook_calls[i].third, 0u) << i;
    }
    // A new frame number is what makes the refresh run again, and the stamp follows it from 7 to
    // 8.
    RenderFrameCounter().get() = 8;
    Store<f32>(source, 1.0f);
    RenderInstance::PrepareFrame(instance);
    EXPECT_EQ(lighting.frameStamp, 8) << "the next frame refreshes again";
    RenderFrameCounter().get() = 7;
    // With the counter back at 7, a stamp of -1 matches no frame used here, so the round with the
    // other link refreshes on its first pass again.
    lighting.frameStamp = -1;
  }
  // The coefficients lie in the test's own image, so the lighting lets go of them before the
  // instance is destroyed. The switch, the argument and the hook list are global and are cleared
  // for the same reason.
  lighting.coefficients = 0;
  VectorKernelSwitch().get() = 0;
  VectorKernelArgument().get() = 0;
  EmitterHookList().get() = 0;
  for (const u32 i : {instance, linked, plain_link}) Destroy(i);
}

}  // namespace
