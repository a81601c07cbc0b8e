#include "port/game/world/resources/resource_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/core/containers/static_maps.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/renderer/shader_worker.h"
#include "port/game/world/resources/chunk_handlers.h"
#include "port/game/world/resources/file_system.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/chunkfile/chunk_file_builder.h"
#include "tools/package/package_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedFileRoots;
using orv::tools::Bytes;

struct Handled {
  std::string op;
  u32 payload;
  u32 second;
  u32 third;
};

std::vector<Handled>& HandlerCalls() {
  static std::vector<Handled> calls;
  return calls;
}

void HandlerUnused(u32) {}
void HandlerLoad(u32, u32 payload, u32 data) { HandlerCalls().push_back({"load", payload, data, Load<u32>(data)}); }
void HandlerFinish(u32, u32 payload, u32 parameter, u32 base) {
  HandlerCalls().push_back({"finish", payload, parameter, base});
}
void HandlerRelease(u32, u32 payload, u32 parameter) { HandlerCalls().push_back({"release", payload, parameter, 0}); }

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
    HandlerCalls().clear();
    roots_ = std::make_unique<ScopedFileRoots>();
    AssetChunkRegistry::Construct();
    SceneDataChunkRegistry::Construct();
    u32 recording = image_.DispatchTable(
        {ImageBuilder::Bind(GuestEntry<&HandlerUnused>), ImageBuilder::Bind(GuestEntry<&HandlerLoad>),
         ImageBuilder::Bind(GuestEntry<&HandlerFinish>), ImageBuilder::Bind(GuestEntry<&HandlerRelease>)});
    SetChunkHandlerClass(kChunkColi, recording);
    RegisterSceneChunkHandlers();
    layer_ = FileSystem::Create();
    FileSystem::Init(layer_);
  }
  void TearDown() override {
    FileSystem::Destroy();
    roots_.reset();
    GuestTest::TearDown();
  }

  u32 Text(std::string_view s) { return image_.Text(s); }
  void Acquire(const std::string& name, u32 kind) { ResourceManager::Acquire(layer_, Text(name), kind, 1); }
  void Release(const std::string& name) { ResourceManager::Release(layer_, Text(name)); }
  u32 EntryOf(const std::string& name) {
    return ResourceManager::FindEntry(layer_, ResourceManager::KeyOf(Text(name)));
  }
  ResourceEntry& E(const std::string& name) { return *Translate<ResourceEntry>(EntryOf(name)); }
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
  u32 used = UsedBytes(false);

  Acquire("props/a.bin", kKindSingleFile);
  Acquire("shaders/basic.txt", kKindShaderSource);
  Acquire("data/big.bin", kKindCompressedFile);
  EXPECT_EQ(ResourceManager::IsPending(layer_, Text("props/a.bin")), 1);
  ASSERT_EQ(Wait("data/big.bin"), 1) << "a wait pumps the queue up to the entry";
  EXPECT_EQ(E("props/a.bin").state, kResourceLoaded);
  EXPECT_EQ(GuestBytes(E("props/a.bin").data, 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(E("shaders/basic.txt").size, 2u);
  EXPECT_EQ(Load<u8>(E("shaders/basic.txt").data + 2), 0) << "shader sources are terminated";
  EXPECT_EQ(E("data/big.bin").size, 100000u);
  EXPECT_EQ(GuestBytes(E("data/big.bin").data, 4), (Bytes{9, 9, 9, 9}));

  Release("props/a.bin");
  Release("shaders/basic.txt");
  Release("data/big.bin");
  EXPECT_EQ(ResourceManager::At(layer_).entries.count, 0u);
  EXPECT_GE(used + 64, UsedBytes(false)) << "data and entries go back";
}

TEST_F(ResourceLoaderTest, MissingFilesFailTheirLoads) {
  for (u32 kind : {kKindSingleFile, kKindShaderSource, kKindGameStateRecord, kKindCompressedFile, kKindChunkPair}) {
    std::string name = "missing" + std::to_string(kind) + ".bin";
    Acquire(name, kind);
    EXPECT_EQ(Wait(name), 0) << kind;
    EXPECT_EQ(E(name).state, kResourceFailed) << kind;
    Release(name);
  }
}

TEST_F(ResourceLoaderTest, ShaderFilesArePostedEvenWithoutData) {
  ScopedFileRoots::Write(roots_->game() / "shaders" / "sky_xvu.bin", "xyz");
  Acquire("shaders/sky_xvu.bin", kKindShaderFile);
  Acquire("shaders/none.bin", kKindShaderFile);
  Wait("shaders/none.bin");
  const std::vector<ShaderFilePost>& posts = ShaderWorker::Posted();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].operation, 0u);
  EXPECT_EQ(posts[0].data, E("shaders/sky_xvu.bin").data);
  EXPECT_EQ(posts[0].size, 3u);
  EXPECT_EQ(posts[1].operation, 1u);
  EXPECT_EQ(posts[1].data, 0u);
}

TEST_F(ResourceLoaderTest, AChunkPairDispatchesWithItsCompanionAndReleasesOnUnload) {
  orv::tools::SceneDataChunkFileBuilder file;
  file.Add(kChunkColi, 7, Bytes(8, 1), Bytes{0xAB, 0xCD, 0xEF, 0x01});
  ScopedFileRoots::Write(roots_->game() / "levels" / "one.cha", file.bytes());
  ScopedFileRoots::Write(roots_->game() / "levels" / "one.chg", Bytes(3000, 5));
  // A first load and release settles what the allocators set up once.
  Acquire("levels/one.cha", kKindChunkPair);
  Wait("levels/one.cha");
  Release("levels/one.cha");
  HandlerCalls().clear();
  u32 used_a = UsedBytes(false);
  u32 used_b = UsedBytes(true);
  Acquire("levels/one.cha", kKindChunkPair);
  ASSERT_EQ(Wait("levels/one.cha"), 1);
  ChunkPairRecord& r = *Translate<ChunkPairRecord>(E("levels/one.cha").data);
  EXPECT_EQ(E("levels/one.cha").size, file.bytes().size() + 3000);
  ASSERT_EQ(HandlerCalls().size(), 2u);
  EXPECT_EQ(HandlerCalls()[0].op, "load");
  EXPECT_EQ(HandlerCalls()[0].third, 0xABCDEF01u);
  EXPECT_EQ(HandlerCalls()[1].op, "finish");
  EXPECT_EQ(HandlerCalls()[1].second, 7u);
  EXPECT_EQ(HandlerCalls()[1].third, r.fileB) << "Finish gets the companion's base";
  EXPECT_NE(r.fileB, 0u);

  HandlerCalls().clear();
  Release("levels/one.cha");
  ASSERT_FALSE(HandlerCalls().empty());
  EXPECT_EQ(HandlerCalls()[0].op, "release");
  EXPECT_EQ(UsedBytes(false), used_a);
  EXPECT_EQ(UsedBytes(true), used_b);
}

TEST_F(ResourceLoaderTest, AChunkPairWithoutItsCompanionStillDispatches) {
  orv::tools::SceneDataChunkFileBuilder file;
  file.Add(kChunkColi, 2, {}, Bytes(4, 0));
  ScopedFileRoots::Write(roots_->game() / "two.cha", file.bytes());
  Acquire("two.cha", kKindChunkPair);
  ASSERT_EQ(Wait("two.cha"), 1);
  ASSERT_EQ(HandlerCalls().size(), 2u);
  EXPECT_EQ(HandlerCalls()[1].third, 0u) << "a null companion base";
  Release("two.cha");
}

TEST_F(ResourceLoaderTest, SoundDefinitionsWithoutTheFrameworkEndWithoutReading) {
  Acquire("ambience", 10);
  Acquire("music", 12);
  Acquire("effects#loud", 11);
  Acquire("voice", 9);
  Acquire("bank", 13);
  for (const char* name : {"ambience", "music", "effects#loud", "voice"}) {
    EXPECT_EQ(Wait(name), 1) << name;
    EXPECT_EQ(E(name).data, 0u) << name;
  }
  EXPECT_EQ(Wait("bank"), 0) << "banks need the sound service's streaming files";
  Acquire("wrong kind", 15);
  EXPECT_EQ(Wait("wrong kind"), 0);
}

}  // namespace
