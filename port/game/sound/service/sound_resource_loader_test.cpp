/*
 * Exercises the resource manager's sound kinds through a shared fixture: a test acquires a name
 * with its kind number, waits for the outcome, then looks at the entry left behind. The bank tests
 * lay files out under a scratch game root first, and compare the platform's open handle count
 * before and after, so a handle left open by success or failure shows up.
 */
#include "port/game/sound/service/sound_resource_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/files/platform_files.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/script/instance/state_variable_tree.h"
#include "port/game/script/vm/script_abi.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/resources/resource_loader_test_support.h"
#include "tools/package/package_builder.h"

namespace {

using orv::testing::ResourceLoaderFixture;
using orv::testing::ScopedFileRoots;
using orv::tools::Bytes;

class ResourceLoaderTest : public ResourceLoaderFixture {};

TEST_F(ResourceLoaderTest, SoundDefinitionsWithoutTheFrameworkEndWithoutReading) {
  Acquire("ambience", 10);
  Acquire("music", 12);
  Acquire("effects#loud", 11);
  Acquire("voice", 9);
  for (const char* name : {"ambience", "music", "effects#loud", "voice"}) {
    EXPECT_EQ(Wait(name), 1) << name;
    EXPECT_EQ(E(name).data, 0u) << name;
  }
  // Kind 15 ends as 0, which shows that the 1 answered above is not given to just any kind number.
  Acquire("wrong kind", 15);
  EXPECT_EQ(Wait("wrong kind"), 0);
}

// Filler bytes behind the four-byte signature. The size must be at least 4, or the copy would run
// past the buffer.
Bytes WaveBank(size_t size) {
  Bytes bank(size, 0x5A);
  std::memcpy(bank.data(), "WBND", 4);
  return bank;
}

TEST_F(ResourceLoaderTest, BanksStreamFromALooseFileOrAPackageWithoutASoundService) {
  ASSERT_EQ(SoundServiceInstance(), 0u) << "no service: the waits on its requests are skipped";
  ScopedFileRoots::Write(roots_->game() / "sound" / "banks" / "Music.xwb", WaveBank(5000));
  // A second entry of other bytes follows the bank, so a size that took in more than the bank's
  // own entry would differ from 4096.
  orv::tools::PackageBuilder package;
  package.Add("sound/banks/fx.xwb", WaveBank(4096));
  package.Add("sound/banks/after.xwb", Bytes(3000, 0xEE));
  ScopedFileRoots::Write(roots_->game() / "sound.pkg", package.Build());
  FileSystem::MountPackage(layer_, Text("sound.pkg"));
  // Counted after the mount, so the package's own handle is part of the baseline.
  u32 handles = PlatformOpenHandleCount();

  struct Case {
    const char* name;
    u32 size;
  };
  // "music" is asked for in lower case while the file on disk is Music.xwb: the lookup has to
  // bridge the case.
  for (const Case& c : {Case{"music", 5000}, Case{"fx", 4096}}) {
    Acquire(c.name, 13);
    ASSERT_EQ(Wait(c.name), 1) << c.name;
    EXPECT_EQ(E(c.name).size, c.size) << c.name;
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
  // Four ways to fail: no file, a file of size 0, 3000 bytes without the signature, and two bytes,
  // fewer than the signature needs.
  for (const char* name : {"absent", "empty", "noise", "tiny"}) {
    Acquire(name, 13);
    EXPECT_EQ(Wait(name), 0) << name;
    EXPECT_EQ(E(name).state, kResourceFailed) << name;
    EXPECT_EQ(PlatformOpenHandleCount(), handles) << name << ": nothing stays open";
  }
}

TEST_F(ResourceLoaderTest, ABankThatShrinksBeforeItsReadFails) {
  std::filesystem::path file = roots_->game() / "sound" / "banks" / "short.xwb";
  ScopedFileRoots::Write(file, WaveBank(6000));
  u32 handles = PlatformOpenHandleCount();
  Acquire("short", 13);
  // Two updates bring the entry to step 2, where the size of 6000 is known but the read is still
  // to come. Cutting the file to 100 bytes earlier would merely load a smaller file.
  FileSystem::Update(layer_);
  FileSystem::Update(layer_);
  ASSERT_EQ(E("short").loadStep, 2u) << "resolved, size taken at open";
  std::filesystem::resize_file(file, 100);
  EXPECT_EQ(Wait("short"), 0) << "fewer bytes than the file held is a failure";
  EXPECT_EQ(PlatformOpenHandleCount(), handles);
}

TEST_F(ResourceLoaderTest, TheGameStateOptionRenamesAKindEightRequest) {
  Acquire("plain", 8);
  EXPECT_EQ(Wait("plain"), 1);
  EXPECT_STREQ(Translate<char>(E("plain").name), "plain") << "the option is 0 while its variable does not exist";

  u32 node = image_.Reserve(sizeof(StateVariableNode), 4);
  auto* v = Translate<StateVariableNode>(node);
  // The variable is found by the hash of its name. With the value 1 linked in, "voice" goes
  // through "{}_" and becomes "voice_"; "plain" was finished before the variable existed.
  v->key = NameId(kSoundNameOptionVariable);
  v->value.type = ScriptType::Int;
  v->value.payload = 1;
  ASSERT_EQ(StateVariableTree::LinkNode(kStateVariableRootSlot, node), 1u);
  Acquire("voice", 8);
  EXPECT_EQ(Wait("voice"), 1);
  EXPECT_STREQ(Translate<char>(E("voice").name), "voice_") << "the name takes the option's form";
  Release("voice");
  Release("plain");
}

}  // namespace
