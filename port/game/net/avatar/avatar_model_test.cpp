// The avatar record's asset request (library not ready, a failed start,
// missing buffers, readiness), the allocator identifiers, and the release:
// everything the record and the build own goes back to allocator A, a
// pending request is cancelled, foreign parts are kept.
#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/net/avatar/avatar_test_support.h"
#include "port/game/net/avatar/avatar_visitors.h"
#include "port/game/render/mesh/mesh_part.h"

namespace {

using namespace avatar_test;

class AvatarModelTest : public AvatarTest {};

// Three meshes over two components, so a full build makes three batches; the tests count on that 3
// and on the two bones. The third texture of the first component is the one with two images.
AvatarAssetBuilder TwoComponents() {
  AvatarAssetBuilder b;
  b.Add({.meshes = {{.kind = 0}, {.kind = 4}}, .textures = {{}, {}, {.images = 2}}})
      .Add({.meshes = {{.kind = 1}}, .textures = {{}}})
      .AddBone({.position = {1, 2, 3}})
      .AddBone({});
  return b;
}

TEST_F(AvatarModelTest, WithTheLibraryNotReadyNothingIsAllocatedAndTheReleaseFreesOnlyTheRecord) {
  // The fixture's SetUp marks the library ready, so the flag is cleared by hand here.
  Store<u8>(kAvatarLibraryUp, 0);
  // Taken before the record is allocated, so the equality at the end also proves that the record's
  // own block went back.
  const AllocatorUse start = UseOfA();
  const u32 model = AllocateMemory(kAvatarModelSize);
  std::memset(Translate<u8>(model), 0, kAvatarModelSize);
  EXPECT_EQ(AvatarAssets::Create(model), 0u);
  EXPECT_EQ(M(model).assetResult.value(), 0u);
  EXPECT_EQ(M(model).gpuBuffer.value(), 0u);
  tol::system::ScopedCallLog log;
  Release(model);
  EXPECT_EQ(Load<u32>(holder_), 0u);
  EXPECT_EQ(UseOfA(), start);
  // A word holding 0 calls nothing of the platform.
  log.Clear();
  AvatarModel::Release(holder_);
  EXPECT_TRUE(log.Only({"PlatformCancelOverlapped"}).empty());
}

TEST_F(AvatarModelTest, AStartThatFailsAnswersOneWritesOneDebugLineAndReadsAsAFailedRequest) {
  PlatformSetAvatarAssets(TwoComponents().Build());
  PlatformFailAvatarAssetStarts(true);
  orv::testing::ScopedLogCapture capture;
  const u32 definition = Definition({0, 1});
  const u32 model = AllocateMemory(kAvatarModelSize);
  std::memset(Translate<u8>(model), 0, kAvatarModelSize);
  M(model).metadata = metadata_;
  EXPECT_EQ(AvatarAssets::Create(model), 1u);
  M(model).targetModel = definition;
  EXPECT_EQ(M(model).request[0].value(), 1627u) << "not 0, which would read as done and well";
  u32 lines = 0;
  for (const std::string& m : capture.Messages()) lines += m.find("1627") != std::string::npos ? 1 : 0;
  EXPECT_EQ(lines, 1u);
  // Done means no more than not pending: a failed start is done too, and BuildParts has to look at
  // the status itself before it reads the result.
  EXPECT_EQ(AvatarModel::IsAssetRequestDone(model), 1u);
  AvatarModel::BuildParts(model);
  EXPECT_EQ(MeshNodeOf(definition).batchCount.value(), 0u) << "nothing is built from an unwritten result";
  Release(model);
}

TEST_F(AvatarModelTest, ReadinessAndTheGameAllocatorIdentifiers) {
  EXPECT_EQ(AvatarModel::IsAssetRequestDone(0), 0u);
  const u32 model = image_.Reserve(kAvatarModelSize, 4);
  // Of these statuses only 997 keeps a record waiting; success and failure alike end the wait.
  for (auto [status, done] : {std::pair{997u, 0u}, {0u, 1u}, {1627u, 1u}, {1223u, 1u}}) {
    M(model).request[0] = status;
    EXPECT_EQ(AvatarModel::IsAssetRequestDone(model), done) << status;
  }
  for (u32 id : {0u, 140u, 141u, 151u}) EXPECT_EQ(IsGameAllocatorId(id), 1u) << id;
  // The neighbours of the accepted values, so a range test such as 140 to 151 would fail on 142
  // and 150.
  for (u32 id : {1u, 139u, 142u, 150u, 152u}) EXPECT_EQ(IsGameAllocatorId(id), 0u) << id;
}

TEST_F(AvatarModelTest, BuildingAndReleasingReturnsAllocatorAToItsStart) {
  PlatformSetAvatarAssets(TwoComponents().Build());
  const u32 definition = Definition({0, 1, 2});
  const AllocatorUse start = UseOfA();
  const u32 model = Built(definition);
  const MeshNode& node = MeshNodeOf(definition);
  ASSERT_EQ(node.batchCount.value(), 3u);
  for (u32 i = 0; i < 3; ++i) EXPECT_NE(Load<u32>(node.batchTable + 4 * i), 0u) << i;
  // Component 0, texture 2, image 1: the second image of the only texture that has two, so the
  // slot is filled only if the build goes past the first image.
  EXPECT_NE(M(model).textureSlots[0][2][1].value(), 0u);
  EXPECT_NE(UseOfA(), start);
  Release(model);
  EXPECT_EQ(Load<u32>(holder_), 0u);
  EXPECT_EQ(UseOfA(), start);
  // The definition outlives the record, so its node can still be read here; its tables must be 0,
  // or a later build or release would take freed memory for its own.
  EXPECT_EQ(node.batchCount.value(), 0u);
  EXPECT_EQ(node.batchTable.value(), 0u);
  EXPECT_EQ(node.boneNodeIndices.value(), 0u);
  EXPECT_EQ(node.boneOffsetMatrices.value(), 0u);
  EXPECT_EQ(node.boneCount.value(), 2u) << "the bone count stays";
}

TEST_F(AvatarModelTest, ASecondBuildIntoTheSameDefinitionFreesTheFirstBuildsBatches) {
  PlatformSetAvatarAssets(TwoComponents().Build());
  const u32 definition = Definition({0, 1, 2});
  const AllocatorUse start = UseOfA();
  const u32 first = Built(definition);
  const MeshNode& node = MeshNodeOf(definition);
  // The first record is still alive here: its batches hang on the definition, not on the record,
  // so the second build has to free them itself or they are lost.
  const u32 second = Built(definition);
  ASSERT_EQ(node.batchCount.value(), 3u);
  for (u32 i = 0; i < 3; ++i) EXPECT_NE(Load<u32>(node.batchTable + 4 * i), 0u) << i;
  // The newer record goes first and empties the shared definition; the older one then finds no
  // parts and returns just what it holds itself.
  Release(second);
  Release(first);
  EXPECT_EQ(UseOfA(), start) << "nothing of either build is left";
}

TEST_F(AvatarModelTest, AReleaseWhileTheRequestIsPendingCancelsItAndFreesEverything) {
  PlatformSetAvatarAssets(TwoComponents().Build());
  PlatformScriptRequests("avatar.assets", RequestOutcome::Never());
  const u32 definition = Definition({0});
  const AllocatorUse start = UseOfA();
  const u32 model = Create(definition);
  PlatformAdvanceRequests();
  EXPECT_EQ(AvatarModel::IsAssetRequestDone(model), 0u);
  EXPECT_EQ(PlatformRunningRequestCount(), 1u);
  // Opened after the request was started, so the log holds the release's calls alone.
  tol::system::ScopedCallLog log;
  Release(model);
  EXPECT_EQ(log.Only({"PlatformCancelOverlapped"}).size(), 1u);
  EXPECT_EQ(PlatformRunningRequestCount(), 0u) << "nothing writes the freed buffers later";
  EXPECT_EQ(UseOfA(), start);
}

TEST_F(AvatarModelTest, ABatchWhosePartHasAnotherNameLosesTheBatchButKeepsThePart) {
  const u32 definition = Definition({0});
  MeshNode& node = MeshNodeOf(definition);
  const u32 foreign = image_.Reserve(kMeshPartSize, 16);
  const u32 name = image_.Reserve(16);
  std::memcpy(Translate<char>(name), "SkinPart", 9);
  Store<u32>(foreign + kMeshPartNameOffset, name);
  Store<u32>(foreign + kMeshPartStageCountOffset, 1);
  const u32 borrowed = image_.Reserve(4);
  // A marker behind the foreign part's one-entry stage list: it shows whether the release wrote to
  // a list that is not its own.
  Store<u32>(borrowed, 0x12345678);
  Store<u32>(foreign + kMeshPartStageListOffset, borrowed);
  const AllocatorUse start = UseOfA();
  const u32 ours = MeshBatch::Create();
  const u32 theirs = MeshBatch::Create();
  Translate<MeshBatch>(theirs)->materialPart = foreign;
  Translate<MeshBatch>(ours)->materialPart = MeshPart::Create();
  // Batches go into entries 0 and 2, the second at byte 8; entry 1 is given none, so the release
  // has to get past a gap.
  node.batchCount = 3;
  MeshNode::AllocateBatchArray(tol::memory::HostToGuest(&node), 3);
  Store<u32>(node.batchTable, ours);
  Store<u32>(node.batchTable + 8, theirs);
  AvatarModel::ReleaseParts(definition);
  EXPECT_EQ(UseOfA(), start) << "both batches, our part and the table are freed";
  EXPECT_EQ(Load<u32>(borrowed), 0x12345678u) << "the foreign part is left alone";
  EXPECT_EQ(node.batchCount.value(), 0u);
}

// A loaded definition's mesh node points its tables into the block that
// holds it (a table of count 0 at the block's start): the build and the
// release free only what the build allocated, never the load's block.
TEST_F(AvatarModelTest, ALoadedNodesTablesStayWithItsBlock) {
  PlatformSetAvatarAssets(TwoComponents().Build());
  const u32 definition = Definition({0, 1, 2}, 1, true);
  u32 size = 0;
  ASSERT_TRUE(LoadedBlockSize(definition, &size));
  MeshNode& node = MeshNodeOf(definition);
  ASSERT_EQ(node.batchTable.value(), definition) << "the fix-up rebased the empty table onto the block";
  // Measured with the loaded block in place: equal use later means the block is still there and
  // nothing else is.
  const AllocatorUse loaded = UseOfA();

  struct Case {
    const char* name;
    bool build;
  };
  // Both cases run on one definition, and a release leaves the node's tables 0, so each pass
  // points them into the block again.
  for (const Case c : {Case{"released unbuilt", false}, Case{"built, then released", true}}) {
    SCOPED_TRACE(c.name);
    // A loaded batch table (the node's last word) whose batch sits at the
    // block's start, and bone tables inside the block.
    node.batchCount = 1;
    node.batchTable = tol::memory::HostToGuest(&node.extra);
    node.extra = definition;
    node.boneCount = 1;
    node.boneNodeIndices = definition;
    node.boneOffsetMatrices = definition + 64;
    const u32 model = c.build ? Built(definition) : Create(definition);
    if (c.build) {
      ASSERT_EQ(node.batchCount.value(), 3u);
      EXPECT_NE(node.boneNodeIndices.value(), definition) << "the build's own bone arrays";
    }
    Release(model);
    EXPECT_EQ(UseOfA(), loaded);
    u32 after = 0;
    EXPECT_TRUE(LoadedBlockSize(definition, &after));
    EXPECT_EQ(after, size);
    EXPECT_EQ(node.batchCount.value(), 0u);
    EXPECT_EQ(node.batchTable.value(), 0u);
    EXPECT_EQ(node.boneNodeIndices.value(), 0u);
    EXPECT_EQ(node.boneOffsetMatrices.value(), 0u);
  }
}

TEST_F(AvatarModelTest, AMissingBufferFreesTheOtherAndStartsNothing) {
  PlatformSetAvatarAssets(AvatarAssetSet{std::vector<u8>(20, 0), std::vector<u8>(16, 0), {}, 0xFFFFFF00});
  const AllocatorUse start = UseOfA();
  const u32 model = AllocateMemory(kAvatarModelSize);
  std::memset(Translate<u8>(model), 0, kAvatarModelSize);
  // The answer is 1 as the library is ready; it does not say that a request was started.
  EXPECT_EQ(AvatarAssets::Create(model), 1u);
  // Both words must read 0, also the one whose buffer was obtained and freed again, or the release
  // would free it twice.
  EXPECT_EQ(M(model).assetResult.value(), 0u);
  EXPECT_EQ(M(model).gpuBuffer.value(), 0u);
  EXPECT_EQ(PlatformRunningRequestCount(), 0u);
  // 0 would let the build read the result and 997 would keep the record waiting for ever, so the
  // status has to be something else.
  EXPECT_NE(M(model).request[0].value(), 0u) << "read as a failed request";
  EXPECT_NE(M(model).request[0].value(), 997u);
  Release(model);
  EXPECT_EQ(UseOfA(), start);
}

}  // namespace
