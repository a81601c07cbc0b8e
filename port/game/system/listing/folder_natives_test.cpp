// The folder-listing native: one element per match, a file's name without
// its suffix (lower-cased on request), a folder's element left alone, and a
// name without memory left alone too.
#include "port/game/system/listing/folder_natives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/natives/ui_native_test_support.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/system/listing/folder_listing.h"
#include "testing/file_roots.h"

namespace {

using native_test::Int;
using orv::testing::ScopedFileRoots;

// Wraps guest text as a static string value, the form in which the tests pass the folder and the
// suffix.
ScriptValue Static(u32 address) { return ScriptValue{address, ScriptType::StaticString}; }

class FolderNativesTest : public native_test::UiNativeTest {
 protected:
  void SetUp() override {
    UiNativeTest::SetUp();
    // Run after the base set-up and before any native is called.
    RunStaticInitialisers();
    roots_ = std::make_unique<ScopedFileRoots>();
    for (const char* name : {"Level1.DAT", "level2.dat", "notes.txt"}) {
      ScopedFileRoots::Write(roots_->game() / "maps" / name, "x");
    }
    // A folder whose name also ends in the suffix, so that it gets a row in the table but no text
    // in the array.
    std::filesystem::create_directories(roots_->game() / "maps" / "maps.dat");
  }
  void TearDown() override {
    roots_.reset();
    UiNativeTest::TearDown();
  }
  // The array's elements by the table's order: the text, or "(nil)".
  std::map<std::string, std::string> List(s32 lower) {
    const ScriptValue r =
        Call(&ListFolderFilesNative, {Static(image_.Text("maps")), Static(image_.Text(".dat")), Int(lower)});
    EXPECT_EQ(r.type, ScriptType::Array);
    const u32 count = FolderListingCount();
    // Folders count too: for the fixture's files this is 3, not 2.
    EXPECT_EQ(ScriptArray::Length(&r), static_cast<s32>(count));
    std::map<std::string, std::string> out;
    for (u32 i = 0; i < count; ++i) {
      const FolderListingEntry& e = FolderListingAt(i);
      const ScriptValue& v = *Translate<ScriptValue>(ScriptArray::ElementAddress(&r, static_cast<s32>(i)));
      // Files are keyed by identifier because the native has already cut, and perhaps lower-cased,
      // their names in the table. A folder's row is skipped there, so its full name can still
      // serve as the key.
      const std::string key = e.isDirectory ? "folder " + std::string(e.name) : "id " + std::to_string(e.identifier);
      out[key] = v.type == ScriptType::String ? std::string(GuestTextAt(v.payload)) : "(nil)";
      if (v.type == ScriptType::String) {
        // The 16-bit word at the start of the block counts the holders; 2 would mean that the
        // native kept its own hold after storing the string.
        EXPECT_EQ(Load<u16>(v.payload - ScriptString::kTextOffset), 1u) << "held by the array alone";
      }
    }
    // Released only after the texts are copied out, because the strings live as long as the array
    // holds them.
    Record().result.Release();
    return out;
  }
  std::unique_ptr<ScopedFileRoots> roots_;
};

TEST_F(FolderNativesTest, FilesGiveTheirNamesWithoutTheSuffixAndFoldersStayNil) {
  const std::string level1 = "id " + std::to_string(NameId("Level1"));
  const std::string level2 = "id " + std::to_string(NameId("level2"));
  EXPECT_EQ(List(0),
            (std::map<std::string, std::string>{{level1, "Level1"}, {level2, "level2"}, {"folder maps.dat", "(nil)"}}));
  // "Level1.DAT" now reads "level1" but is still found under the identifier of "Level1", which the
  // scan computed before the native changed any letter.
  EXPECT_EQ(List(1),
            (std::map<std::string, std::string>{{level1, "level1"}, {level2, "level2"}, {"folder maps.dat", "(nil)"}}))
      << "lower case on request; the identifier keeps the case the name was found in";
}

TEST_F(FolderNativesTest, ANameWithoutMemoryLeavesItsElementAsTheArrayMadeIt) {
  // The scan allocates nothing; the array is the first request of the small
  // blocks when it comes from them, so fail each request in turn until a
  // name's string is the one refused.
  bool seen = false;
  // Eight requests bound the search, which stops early once a name's string has been refused.
  for (u32 n = 0; n < 8 && !seen; ++n) {
    orv::testing::ScopedLogCapture log;
    std::map<std::string, std::string> listed;
    {
      // Limited to the inner block, so requests work normally again before the next round starts.
      allocation_failure_testing::ScopedRequestFailure fail(n, AllocatorKind::kSmallBlocks);
      const ScriptValue r =
          Call(&ListFolderFilesNative, {Static(image_.Text("maps")), Static(image_.Text(".dat")), Int(0)});
      // Without a refusal the round shows nothing, and without an array there are no elements to
      // read; either way the result is released before the next try.
      if (!allocation_failure_testing::Refused() || r.type != ScriptType::Array) {
        Record().result.Release();
        continue;
      }
      u32 nil_files = 0;
      for (u32 i = 0; i < FolderListingCount(); ++i) {
        const ScriptValue& v = *Translate<ScriptValue>(ScriptArray::ElementAddress(&r, static_cast<s32>(i)));
        // The folder's element is nil in any case, so only rows of files are counted.
        nil_files += FolderListingAt(i).isDirectory == 0 && v.type == ScriptType::Nil ? 1 : 0;
      }
      Record().result.Release();
      // The refusal may have hit some other request; the logged warning tells that it was a name's
      // string.
      if (log.Contains("no memory for the name")) {
        // Of the two files only one lost its string, so the loop in the native went on after the
        // failure.
        EXPECT_EQ(nil_files, 1u);
        seen = true;
      }
    }
  }
  EXPECT_TRUE(seen) << "a refused name string was met";
}

}  // namespace
