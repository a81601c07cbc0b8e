#include "port/game/world/resources/resource_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "port/game/world/resources/resource_loader_test_support.h"
#include "tools/package/package_builder.h"

namespace {

using orv::testing::HandlerCalls;
using orv::testing::ResourceLoaderFixture;
using orv::testing::ScopedFileRoots;
using orv::testing::UsedBytes;
using orv::tools::Bytes;

class ResourceLoaderTest : public ResourceLoaderFixture {};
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
  ExpectMissingFilesFail({kKindSingleFile, kKindShaderSource, kKindCompressedFile, kKindChunkPair});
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

}  // namespace
