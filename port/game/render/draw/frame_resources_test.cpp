// The frame renderer's start-up resources: the effect records, the item
// collectors and their operations, the shader triple and holders, the
// small textures, and the calls of a start-up for two views against a
// golden log.
#include "port/game/render/draw/frame_resources.h"

#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/draw/frame_pass_test_support.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/pixel_shader_holders.h"
#include "port/game/render/frame_extras/post_process_params.h"
#include "port/game/render/frame_extras/record_table.h"
#include "port/game/render/instance/block_holder.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/generated/default/port_addresses.h"
#include "testing/file_roots.h"
#include "testing/golden_file.h"
#include "testing/record_table_builder.h"
#include "testing/screen_system.h"
#include "tools/package/package_builder.h"

namespace {

using orv::testing::ImageBuilder;
namespace fr = FrameRenderer;

// Counts the used blocks of allocator A, so a test can compare the figure before and after an
// operation.
u32 UsedBlocksA() {
  HeapStatistics statistics{};
  AllocatorA().GetStatistics(&statistics);
  return statistics.usedBlocks;
}

class FrameResourcesTest : public FramePassTest {
 protected:
  void SetUp() override {
    FramePassTest::SetUp();
    orv::testing::InstallSystemWithScreen(image_);
    // Two side-by-side halves, each as left, top, width, height: the second starts at x 0.5 and is
    // 0.5 wide.
    ViewRect(0) = Vector(0.0f, 0.0f, 0.5f, 1.0f);
    ViewRect(1) = Vector(0.5f, 0.0f, 0.5f, 1.0f);
    // The image's E0 to E3, each of its own.
    ViewEffectImageValues& e = ViewEffectConstants();
    // Gives 10 to 13, 20 to 23, 30 to 33 and 40 to 43. With no value repeated, a swapped row or
    // component shows up; the default placeholders repeat 1.0 and would hide it.
    for (u32 k = 0; k < 4; ++k) {
      e.rows[0][k] = 10.0f + static_cast<f32>(k);
      e.rows[1][k] = 20.0f + static_cast<f32>(k);
      e.rows[2][k] = 30.0f + static_cast<f32>(k);
      e.e3[k] = 40.0f + static_cast<f32>(k);
    }
  }
  // The pool is embedded in the holder, so its guest address is the holder's plus the member's
  // offset. The reference stays bound to that memory and shows later changes.
  static RenderItemPool& Pool(u32 holder) {
    return *Translate<RenderItemPool>(holder + static_cast<u32>(offsetof(BlockHolder, pool)));
  }
  static std::array<f32, 4> Plain(const be<f32> (&v)[4]) { return {v[0], v[1], v[2], v[3]}; }
};

// Runs with a single view, yet checks all four slots, because the records and small textures are
// made for every slot whatever the view count.
TEST_F(FrameResourcesTest, StartUpMakesEveryResourceWithItsFirstValues) {
  ViewCount() = 1;
  fr::CreateResources();
  const ViewEffectImageValues& e = ViewEffectConstants();
  for (u32 view = 0; view < kTargetSlotCount; ++view) {
    SCOPED_TRACE(view);
    const ViewEffectParams& p = ViewEffects(view);
    EXPECT_EQ(f32{p.filterStrength}, 0.0f) << "the camera filter stays off";
    EXPECT_EQ(p.combineEnable, 0) << "and the two-texture combine";
    EXPECT_EQ(Plain(p.combine0), Plain(e.rows[0]));
    // E1 is expected in combine2 and E2 in combine1, so here combine2 starts at 20 and combine1 at
    // 30.
    EXPECT_EQ(Plain(p.combine2), Plain(e.rows[1]));
    EXPECT_EQ(Plain(p.combine1), Plain(e.rows[2]));
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(Plain(p.composite[k]), Plain(e.e3)) << k;
    EXPECT_EQ(Plain(p.composite[3]), (std::array<f32, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(Plain(p.composite[4]), (std::array<f32, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(f32{p.compositeScalar1}, 1.0f);
    EXPECT_EQ(f32{p.compositeScalar2}, 1.0f);
    EXPECT_EQ(f32{p.filterParameter}, 0.0f);
    EXPECT_EQ(p.filterPresetIndex, 0u);
  }
  // Records must lie 160 bytes apart from the fixed base: 0x8307D9A0 + 0xA0 = 0x8307DA40 for view
  // 1.
  EXPECT_EQ(tol::memory::HostToGuest(&ViewEffects(1)), kViewEffectRecords + 160);

  const u32 tables[2] = {ItemCollectorTableA(), ItemCollectorTableB()};
  EXPECT_NE(tables[0], tables[1]) << "two subclasses";
  for (u32 i = 0; i < 2; ++i) {
    const u32 collector = RenderItemBucket(i);
    ASSERT_NE(collector, 0u) << i;
    EXPECT_EQ(Translate<BlockHolder>(collector)->classTable, tables[i]);
    EXPECT_EQ(Pool(collector).capacity, kCollectorCapacity);
    EXPECT_NE(Pool(collector).items, 0u);
  }

  const u32 triple = FrameQuadShaderSet();
  ASSERT_NE(triple, 0u);
  EXPECT_EQ(Translate<QuadShaderSet>(triple)->mode, 1) << "first selector";
  EXPECT_EQ(Translate<QuadShaderSet>(triple)->variant, 0) << "second selector";
  for (u32 i = 0; i < kFrameHolderCount; ++i) {
    ASSERT_NE(FrameShaderHolder(i), 0u) << i;
    // Compares the microcode each shader was made from, which would catch a holder built from a
    // neighbour's entry.
    EXPECT_EQ(gpu().shader_microcode(Translate<PixelShaderHolder>(FrameShaderHolder(i))->shader),
              kFrameHolderMicrocode[i])
        << "holder " << i + 1 << " from its own blob";
  }

  const auto creations = gpu().CallsNamed("GpuCreateTexture");
  // One texture per slot, not per view in use: the view count is 1 and four are still made.
  ASSERT_EQ(creations.size(), 4u);
  for (u32 view = 0; view < kTargetSlotCount; ++view) {
    EXPECT_EQ(creations[view].args, (std::vector<u64>{8, 8, 1, 1, 0, 0x18280186, 0, 3}));
    ASSERT_NE(ViewSmallTexture(view), 0u);
    GpuTextureDesc desc{};
    GpuGetTextureDesc(ViewSmallTexture(view), 0, &desc);
    EXPECT_EQ(desc.width, 8u);
    EXPECT_EQ(desc.height, 8u);
  }
  // Each slot owns a texture of its own rather than sharing one.
  EXPECT_NE(ViewSmallTexture(0), ViewSmallTexture(3));
  EXPECT_NE(fr::ViewRenderTargetSet(0), 0u) << "the targets come last";
  EXPECT_NE(fr::CaptureTarget(), 0u);
}

TEST_F(FrameResourcesTest, ClearingTheItemListsKeepsCapacityAndStorage) {
  ViewCount() = 0;
  fr::CreateResources();
  const u32 first = RenderItemBucket(0);
  const u32 storage = Pool(first).items;
  // Made-up values stand in for a collector in use. They are never followed as addresses; they
  // only need to be nonzero so that the reset is visible.
  Pool(first).head = 0x1234;
  Pool(first).tail = 0x5678;
  Pool(first).third = 3;
  Pool(first).used = 3;
  fr::ClearItemLists();
  for (u32 i = 0; i < 2; ++i) {
    const RenderItemPool& p = Pool(RenderItemBucket(i));
    EXPECT_EQ(p.head, 0u);
    EXPECT_EQ(p.tail, 0u);
    EXPECT_EQ(p.third, 0u);
    EXPECT_EQ(p.used, 0u);
    EXPECT_EQ(p.capacity, kCollectorCapacity);
  }
  // The same storage address shows that the reset did not free and allocate again.
  EXPECT_EQ(Pool(first).items, storage);
  RenderItemBucket(1) = 0;
  fr::ClearItemLists();  // a collector that was never made is skipped
  EXPECT_EQ(Pool(first).capacity, kCollectorCapacity);
}

TEST_F(FrameResourcesTest, AFullCollectorsThirdAddTakesNothingUntilItIsReset) {
  const u32 holder = image_.Reserve(sizeof(BlockHolder));
  BlockHolder::Construct(holder, 4);
  RenderItemPool& pool = Pool(holder);
  // used equals the capacity of 4, which is what makes the pool full. The odd head and tail values
  // make a stray write to either show in the comparison below.
  pool.used = 4;
  pool.third = 4;
  pool.head = 0xAAAA0000;
  pool.tail = 0xBBBB0000;
  // A copy, whereas pool is a reference to the live memory, so the two can differ after the add.
  const RenderItemPool before = pool;
  // A source record whose part record is zero and which has no owner.
  const u32 source = image_.Reserve(256);
  // Offset 48 holds the address of the part record, which therefore needs memory of its own.
  Store<u32>(source + 48, image_.Reserve(256));
  BlockHolder::AddItemVariant3(holder, source);
  EXPECT_EQ(std::memcmp(&before, &pool, sizeof(pool)), 0) << "the pool is unchanged";
  BlockHolder::Reset(holder);
  EXPECT_EQ(pool.capacity, 4u);
  EXPECT_EQ(pool.items, before.items);
  EXPECT_EQ(pool.head, 0u);
  EXPECT_EQ(pool.used, 0u);
  // The same add as before, now through its guest address, which is also what the collector tables
  // store. This checks that the address leads to a working function, and that the reset made room:
  // used goes from 0 to 1.
  GuestCall<void>(orv::addr::kBlockHolderAddItemVariant3, holder, source);
  EXPECT_EQ(pool.used, 1u);
  EXPECT_EQ(pool.head, pool.items) << "the first record of the storage";
}

// The destructor is called with flag 0, which leaves the holder's own memory allocated. That is
// why the holder can still be read afterwards and must be freed by the test.
TEST_F(FrameResourcesTest, DestroyingACollectorFreesExactlyItsPoolStorage) {
  const u32 holder = AllocateMemory(sizeof(BlockHolder));
  BlockHolder::Construct(holder, 4);
  // Taken after Construct, so both the holder and its pool storage are in the count and only the
  // storage should leave it.
  const u32 before = UsedBlocksA();
  GuestCall<u32>(orv::addr::kBlockHolderDeletingDestructor, holder, 0u);
  EXPECT_EQ(UsedBlocksA(), before - 1) << "one block: the storage";
  EXPECT_EQ(Translate<BlockHolder>(holder)->classTable, kBlockHolderClassTable);
  FreeMemory(holder);
}

TEST_F(FrameResourcesTest, TheCollectorsTablesReachTheirOperations) {
  ViewCount() = 0;
  fr::CreateResources();
  const u32 collector = RenderItemBucket(0);
  Pool(collector).used = 2;
  // Byte 20 is slot 5 of the table, the reset. Going through the object's class table tests the
  // table's order as well as the function.
  GuestVirtualCall<void>(collector, 20);
  EXPECT_EQ(Pool(collector).used, 0u) << "reset";
  GuestVirtualCall<void>(collector, kRenderContextFlushSlot);  // the chain's flush does nothing
  EXPECT_EQ(Pool(collector).capacity, kCollectorCapacity);
}

// The calls of a start-up for two views: effect records, collectors,
// shaders, textures, the block, the capture target and both views' sets.
TEST_F(FrameResourcesTest, StartUpReadsThePostProcessSetsFromTheirTable) {
  // The table in a mounted package on the file layer; kind 1 as a single
  // file (the program's own table gives kind 1 to the scene bundle).
  orv::testing::ScopedFileRoots roots;
  // The layer must exist and be initialised before the package can be mounted on it.
  const u32 layer = FileSystem::Create();
  ASSERT_NE(layer, 0u);
  FileSystem::Init(layer);
  // Both handlers are replaced before CreateResources runs, since loading the post-process sets is
  // the first thing it does.
  ResourceLoadStepTable().get()[kPostProcessResourceKind] =
      ImageBuilder::Bind(GuestEntry<&ResourceLoader::SingleFileStep>, "ResourceLoader::SingleFileStep");
  ResourceUnloadTable().get()[kPostProcessResourceKind] =
      ImageBuilder::Bind(GuestEntry<&ResourceLoader::SingleFileUnload>, "ResourceLoader::SingleFileUnload");
  // Every value in the table is given this one type.
  const u32 type = NameId(kRecordValueTypeNames[0]);
  orv::testing::RecordTableBuilder table;
  std::vector<orv::testing::RecordTableBuilder::SubRecord> sets;
  for (u32 k = 0; k < kPostProcessSetCount; ++k) {
    orv::testing::RecordTableBuilder::SubRecord set{.identifier = NameId(kPostProcessSetNames[k]), .values = {}};
    for (u32 i = 0; i < kPostProcessParamCount; ++i) {
      // Set k's parameter i is 100 * (k + 1) + i, so set 0 starts at 100 and set 1 at 200. A value
      // read from the wrong set or position then differs from the expected one.
      set.values.push_back(
          orv::testing::RecordTableBuilder::Float(kPostProcessParamIds[i], type, 100.0f * static_cast<f32>(k + 1) + i));
    }
    sets.push_back(set);
  }
  table.Record(NameId(kMainRecordName), sets);
  orv::tools::PackageBuilder package;
  package.Add(std::string(kPostProcessResourceName), table.Build());
  orv::testing::ScopedFileRoots::Write(roots.game() / "pp.pkg", package.Build());
  // The package file is written first, then mounted under the same name.
  FileSystem::MountPackage(layer, image_.Text("pp.pkg"));

  ViewCount() = 1;
  fr::CreateResources();
  for (u32 k = 0; k < kPostProcessSetCount; ++k) {
    for (u32 i = 0; i < kPostProcessParamCount; ++i) {
      ASSERT_EQ(f32{PostProcessParamSets()[k].p[i]}, 100.0f * static_cast<f32>(k + 1) + i) << k << " " << i;
    }
  }
  FileSystem::Destroy();
}

// Guards the sequence of GPU calls: a step added, dropped or moved in CreateResources changes the
// lines, even if the resources come out the same.
TEST_F(FrameResourcesTest, StartUpForTwoViewsMatchesItsGoldenLog) {
  ViewCount() = 2;
  // Drops the calls made while the fixture was set up, so the log begins with CreateResources
  // itself.
  gpu().ClearCalls();
  fr::CreateResources();
  std::vector<std::string> calls;
  for (const GpuCall& call : gpu().calls()) {
    std::string line = call.name;
    // Sizes, formats and flags; addresses depend on where memory lies.
    if (call.name == "GpuCreateSurface" || call.name == "GpuCreateTexture" || call.name == "GpuInitTextureHeader") {
      // A texture header contributes its first five arguments only, the surface and texture
      // creations all of theirs. Any other call is logged by name alone.
      const size_t count = call.name == "GpuInitTextureHeader" ? 5 : call.args.size();
      for (size_t i = 0; i < count; ++i) line += fmt::format(" {:#x}", call.args[i]);
    }
    calls.push_back(line);
  }
  orv::testing::ExpectGoldenLines(std::filesystem::path(FRAME_PASS_TESTDATA) / "two_view_resources.log", calls,
                                  "the resource calls");
}

}  // namespace
