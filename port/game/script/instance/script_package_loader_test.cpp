/*
 * Drives the script package kind through the resource manager with a malformed package and with
 * missing files, and checks that both loads end as failed.
 */
#include "port/game/script/instance/script_package_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "port/game/world/resources/resource_loader_test_support.h"

namespace {

using orv::testing::ResourceLoaderFixture;
using orv::testing::ScopedFileRoots;
using orv::testing::UsedBytes;
using orv::tools::Bytes;

class ResourceLoaderTest : public ResourceLoaderFixture {};

TEST_F(ResourceLoaderTest, AMalformedScriptPackageFailsItsLoadAndGivesItsBlockBack) {
  // One record whose table lies far outside the package's 64 bytes.
  Bytes package(64, 0);
  package[8] = 0x7F;  // the record table's offset
  package[15] = 1;    // one record
  // The header words are big-endian: 0x7F in byte 8 makes the table offset 0x7F000000, and 1 in
  // byte 15 makes the count 1.
  ScopedFileRoots::Write(roots_->game() / "broken.pkg", package);
  // Read before the acquire, so that the package's block would show in the comparison after the
  // release.
  const u32 used = UsedBytes(false);
  Acquire("broken.pkg", kKindGameStateRecord);
  EXPECT_EQ(Wait("broken.pkg"), 0) << "its waiters finish, and the load has failed";
  EXPECT_EQ(E("broken.pkg").state, kResourceFailed);
  EXPECT_EQ(E("broken.pkg").data, 0u);
  const u32 result = image_.Reserve(4);
  ResourceManager::GetByName(result, layer_, Text("broken.pkg"));
  EXPECT_EQ(Load<u32>(result), 0u);
  Release("broken.pkg");
  EXPECT_GE(used + 64, UsedBytes(false)) << "the package's block goes back";
}

TEST_F(ResourceLoaderTest, MissingFilesFailTheirLoads) { ExpectMissingFilesFail({kKindGameStateRecord}); }

}  // namespace
