/*
 * Runs the script module cache against files in a scoped game folder and checks the name table,
 * the module tree and the resource entries it leaves behind. The fixture puts the three texts the
 * cache reads into guest memory and creates the file system layer, so a test writes its files
 * first, then scans, then loads by identifier. Packages are assembled on the spot with chosen
 * module names, so a file's stem can differ from the modules inside it.
 */
#include "port/game/script/instance/script_module_cache.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/package/package_builder.h"
#include "tools/script_asm/script_asm.h"

namespace {

using C = ScriptModuleCache;
using orv::testing::ScopedFileRoots;

class ScriptModuleCacheTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    roots_ = std::make_unique<ScopedFileRoots>();
    // The cache reads these texts at fixed guest addresses, so they must be in place before a scan
    // or a load.
    image_.TextAt(kScriptFolderText, kScriptFolder);
    image_.TextAt(kScriptExtensionText, kScriptExtension);
    image_.TextAt(kScriptPathFormatText, kScriptPathFormat);
    layer_ = FileSystem::Create();
    FileSystem::Init(layer_);
  }
  void TearDown() override {
    // The file system goes first, while its folder and the guest memory still exist.
    FileSystem::Destroy();
    roots_.reset();
    GuestTest::TearDown();
  }

  std::filesystem::path Folder() const { return roots_->game() / kScriptFolder; }
  void File(const std::string& name, const std::vector<u8>& bytes = {}) {
    ScopedFileRoots::Write(Folder() / name, bytes);
  }
  // A script package holding modules that do nothing, one per name.
  static std::vector<u8> Package(const std::vector<std::string>& names) {
    std::vector<orv::tools::ScriptPackageModule> modules;
    for (const std::string& name : names) {
      // The modules share one trivial body; only the name and its identifier tell them apart in
      // the tree.
      auto result = orv::script_asm::Assemble("    push.nil\n    return\n");
      modules.push_back({NameId(name), name, result.module.bytes});
    }
    return orv::tools::ScriptPackageFile(modules);
  }
  // The scanned entries as {directory, name, stem key}.
  struct Listed {
    u8 directory;
    std::string name;
    u32 key;
    bool operator==(const Listed&) const = default;
  };
  static std::vector<Listed> Scanned() {
    std::vector<Listed> listed;
    for (u32 i = 0; i < C::Count(); ++i) {
      listed.push_back({C::Entry(i).directory, C::Entry(i).name, C::Entry(i).stemKey});
    }
    return listed;
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
  // The file system's guest address, which the tests also hand to ResourceManager as the manager.
  u32 layer_ = 0;
};

TEST_F(ScriptModuleCacheTest, TheScanListsTheFilesWithTheExtensionByTheirLowerCasedStem) {
  File("B.SCB");       // an upper-case name and extension
  File("a.test.scb");  // several dots: the stem ends at the first
  File(".scb");        // the extension alone is not enough
  File("notes.txt");   // another extension
  File("b.v2.scb");    // the same stem as B.SCB
  std::filesystem::create_directories(Folder() / "sub.scb");
  std::filesystem::create_directories(Folder() / "plain");
  // Stale values in the count and the scan word show that the scan resets both: a count left at 99
  // would put the first name in entry 99.
  C::Count() = 99;
  Store<u32>(C::kScanWord, 7);
  C::ScanModuleFiles();
  // The platform lists a folder in the byte order of the names.
  EXPECT_EQ(Scanned(), (std::vector<Listed>{{0, "b.scb", NameId("b")},
                                            {0, "a.test.scb", NameId("a")},
                                            {0, "b.v2.scb", NameId("b")},
                                            {1, "sub.scb", NameId("sub")}}));
  EXPECT_EQ(Load<u32>(C::kScanWord), 0u);
}

TEST_F(ScriptModuleCacheTest, OnlyTheFirstHundredAndTwentyEightQualifyingFilesAreListed) {
  // The numbers are padded to three digits so that byte order equals numeric order: m000 to m127
  // fill the table, and m128 and m129 are left out.
  for (u32 i = 0; i < 130; ++i) {
    File(fmt::format("m{:03}.scb", i));
  }
  C::ScanModuleFiles();
  ASSERT_EQ(C::Count(), C::kCapacity);
  EXPECT_EQ(std::string(C::Entry(127).name), "m127.scb");
  EXPECT_EQ(C::Entry(127).stemKey, NameId("m127"));
}

// No file is written here, so FindFirst finds nothing and the count keeps the zero the scan stored
// at its start.
TEST_F(ScriptModuleCacheTest, AScanOfAMissingFolderListsNothing) {
  C::ScanModuleFiles();
  EXPECT_EQ(C::Count(), 0u);
}

TEST_F(ScriptModuleCacheTest, LoadingByKeyLoadsTheFirstListedPackageAndAnswersTheModulesRecord) {
  File("alpha.scb", Package({"alpha", "beta"}));
  // Both files have the stem "alpha", since a stem ends at the first '.'; Load stops at the first
  // entry with that key.
  File("alpha.zz.scb", Package({"gamma"}));  // listed after alpha.scb
  File("empty.scb", Package({"other"}));
  C::ScanModuleFiles();
  const u32 record = C::Load(NameId("alpha"));
  ASSERT_NE(record, 0u);
  EXPECT_EQ(record, ScriptModuleTree::Find(NameId("alpha")));
  EXPECT_NE(ScriptModuleTree::Find(NameId("beta")), 0u) << "the whole package is in the tree";
  EXPECT_EQ(ScriptModuleTree::Find(NameId("gamma")), 0u) << "the second file of the stem is not read";
  EXPECT_NE(ResourceManager::FindEntry(layer_, ResourceManager::KeyOf(image_.Text("scripts\\alpha.scb"))), 0u)
      << "a resource of the formatted path";

  EXPECT_EQ(C::Load(NameId("empty")), 0u) << "a package without a module of its stem";
  EXPECT_NE(ScriptModuleTree::Find(NameId("other")), 0u) << "it was loaded all the same";
  // The number of resource entries is taken just before the unlisted key is tried, so an acquire
  // for it would show as a difference.
  const u32 entries = ResourceManager::At(layer_).entries.count;
  EXPECT_EQ(C::Load(NameId("unlisted")), 0u);
  EXPECT_EQ(ResourceManager::At(layer_).entries.count, entries) << "nothing is loaded for an unlisted key";
}

TEST_F(ScriptModuleCacheTest, APathThatDoesNotFitOrAFormatWithAnotherConversionIsRefused) {
  // The name has 254 characters, which the scan still accepts; with the eight of "scripts\" the
  // path comes to 262, over the limit of 259.
  const std::string long_name = std::string(250, 'x') + ".scb";
  File(long_name, Package({std::string(250, 'x')}));
  File("short.scb", Package({"short"}));
  C::ScanModuleFiles();
  ASSERT_EQ(C::Count(), 2u);
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(C::Load(NameId(std::string(250, 'x'))), 0u);
  EXPECT_TRUE(log.Contains("longer than 259 characters"));
  // The format is read anew at each load, so replacing it after the scan takes effect. The "%s" is
  // accepted and the "%d" after it is refused.
  image_.TextAt(kScriptPathFormatText, "%s\\%d");
  EXPECT_EQ(C::Load(NameId("short")), 0u);
  EXPECT_TRUE(log.Contains("is not one text conversion"));
  // Both refusals come before Acquire, so the manager has no entry for either file.
  EXPECT_EQ(ResourceManager::At(layer_).entries.count, 0u);
}

TEST_F(ScriptModuleCacheTest, PreloadLoadsANamedPackage) {
  File("pre.scb", Package({"pre"}));
  // No scan has run: Preload takes a finished path and does not consult the name table.
  C::Preload(image_.Text("scripts\\pre.scb"));
  EXPECT_NE(ScriptModuleTree::Find(NameId("pre")), 0u);
}

TEST_F(ScriptModuleCacheTest, TheLoadedModulesAreListedInAscendingOrderOfTheirKeys) {
  std::vector<std::string> names = {"delta", "alpha", "charlie", "bravo", "echo"};
  File("all.scb", Package(names));
  C::ScanModuleFiles();
  EXPECT_EQ(C::Load(NameId("all")), 0u) << "no module is named after the file; the package loads all the same";
  // The tree is ordered by identifier and not by spelling, so the expected names are sorted by
  // their hashes.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return NameId(a) < NameId(b); });
  const u32 out = image_.Reserve(sizeof(ScriptValue), 8);
  auto* list = Translate<ScriptValue>(out);
  *list = ScriptValue{0x1234, ScriptType::Int};  // taken as holding nothing
  C::ListLoadedModules(list);
  ASSERT_EQ(list->type, ScriptType::Array);
  ASSERT_EQ(ScriptArray::Length(list), 5);
  for (s32 i = 0; i < 5; ++i) {
    const ScriptValue& name = *Translate<ScriptValue>(ScriptArray::ElementAddress(list, i));
    EXPECT_EQ(name.type, ScriptType::String) << i;
    EXPECT_EQ(GuestTextAt(name.payload), names[i]) << i;
    // The value's payload points at the text, and the string's block starts two bytes before it. A
    // count of 1 shows that the temporary reference was released.
    EXPECT_EQ(ScriptString::Count(name.payload - 2), 1u) << "only the array holds it";
  }
  list->Release();

  // More modules than the count word says: the extra names have no place.
  Store<u32>(ScriptModuleTree::kModuleCountWord, 2);
  *list = ScriptValue{};
  C::ListLoadedModules(list);
  ASSERT_EQ(ScriptArray::Length(list), 2);
  // The walk still starts at the smallest key, so the two places hold the first two names in key
  // order.
  EXPECT_EQ(GuestTextAt(Translate<ScriptValue>(ScriptArray::ElementAddress(list, 1))->payload), names[1]);
  list->Release();
}

// Stands in for the array type's create slot and leaves the output untouched, so it stays nil as
// ListLoadedModules cleared it.
u32 CreateNothing(u32, u32) { return 0; }

TEST_F(ScriptModuleCacheTest, WithoutAnArrayNoNameIsBuilt) {
  File("one.scb", Package({"one"}));
  C::ScanModuleFiles();
  ASSERT_NE(C::Load(NameId("one")), 0u);
  auto& descriptor = *Translate<ScriptTypeDescriptor>(ScriptArray::Descriptor());
  const u32 table = descriptor.classTable;
  std::vector<u32> slots(ScriptTypeSlot::Count);
  // The slots are copied so that the replacement table differs from the real one in a single
  // entry.
  for (u32 i = 0; i < ScriptTypeSlot::Count; ++i) {
    slots[i] = Load<u32>(table + 4 * i);
  }
  // The slot constants are byte offsets, and the division by 4 turns one into an index of 32-bit
  // words.
  slots[ScriptTypeSlot::Create / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&CreateNothing>, "CreateNothing");
  descriptor.classTable = image_.DispatchTable(slots);
  orv::testing::ScopedLogCapture log;
  const u32 out = image_.Reserve(sizeof(ScriptValue), 8);
  *Translate<ScriptValue>(out) = ScriptValue{0x55, ScriptType::Int};
  C::ListLoadedModules(Translate<ScriptValue>(out));
  EXPECT_TRUE(log.Contains("tw/td trap hit (type 22)"));
  EXPECT_EQ(Translate<ScriptValue>(out)->type, ScriptType::Nil) << "the output was cleared and holds no array";
  // Puts the real class table back, so that nothing after this test creates arrays through the
  // stub.
  descriptor.classTable = table;
}

}  // namespace
