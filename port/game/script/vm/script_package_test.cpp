/*
 * Builds script packages in guest memory, registers them and checks the block's bytes, the module
 * tree and the log afterwards. PackageBuilder writes a block of fixed layout, and the tests find
 * or damage its parts through the same offset methods that placed them. Tests of refused packages
 * copy the bytes after the damage and before Register, so equal bytes afterwards show that no
 * offset was resolved. The last tests cover a single self-relative word, the choice of a native by
 * its number and the two entry points that store a caller context, using free functions that
 * record what reaches them.
 */
#include "port/game/script/vm/script_package.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/loaded_file_test_support.h"
#include "port/game/script/vm/script_module.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

// The header ends at 36, so the targets at 40, 44 and 64 all lie past it. A record table that
// reaches into the header is refused.
constexpr u32 kRecords = 64;     // record table, 32 bytes per record
constexpr u32 kPackageRef = 40;  // what every record's package reference gives
constexpr u32 kData = 44;        // what the header's field at 32 and the records' data give
// The value table starts at 80: 4 bytes of count, 8 for the one value and 4 for the text bring the
// module to 96.
constexpr u32 kModuleSize = 96;  // header, value table with one text, the text

// A package block as the file holds it: every address a self-relative offset.
struct PackageBuilder {
  std::vector<u32> keys;

  // With n keys the size is 64 + 128 * n. Two keys, as most of the refusal tests use, give 320
  // bytes with records at 64 and 96 and modules at 128 and 224.
  u32 Size() const {
    return kRecords + 32 * static_cast<u32>(keys.size()) + kModuleSize * static_cast<u32>(keys.size());
  }
  u32 ModuleOffset(u32 i) const { return kRecords + 32 * static_cast<u32>(keys.size()) + kModuleSize * i; }
  u32 RecordOffset(u32 i) const { return kRecords + 32 * i; }

  // Writes the package into a new block of allocator A.
  u32 Build() const {
    u32 block = AllocateMemory(Size());
    // Whatever is not written below keeps the filler, including the records' link fields, so
    // lookups work only if insertion sets the links itself.
    tol::memory::Fill(block, 0xEE, Size());
    // An offset counts from the field that holds it, not from the block: the word at 8 holds 64 -
    // 8 = 56, and adding the field's own address gives block + 64.
    auto relative = [&](u32 field, u32 target) { Store<u32>(block + field, target - field); };
    relative(8, kRecords);
    Store<s32>(block + 12, static_cast<s32>(keys.size()));
    relative(32, kData);
    for (u32 i = 0; i < keys.size(); ++i) {
      u32 r = RecordOffset(i);
      Store<u32>(block + r + 16, keys[i]);
      relative(r + 20, kData);
      relative(r + 24, kPackageRef);
      relative(r + 28, ModuleOffset(i));
      u32 m = block + ModuleOffset(i);
      // Header words that are not set here must read as 0 rather than as filler, among them the
      // count at 48 and the prepared flag.
      tol::memory::Fill(m, 0, kModuleSize);
      std::memcpy(Translate<char>(m), kScriptModuleSignature, 7);
      Translate<ScriptModuleHeader>(m)->valueTableOffset = 80;
      // No functions: the table's count is the header's unused zero word at 48.
      Translate<ScriptModuleHeader>(m)->functionTableOffset = 48;
      Store<s32>(m + 80, 1);
      Store<u32>(m + 84, 8);  // the text 8 bytes past the stored value
      Store<u32>(m + 88, 0x85);
      // Three bytes take in the terminator. The last module's text therefore sits in the final
      // four bytes of the block, which the cases of a missing terminator and of a file one word
      // short depend on.
      std::memcpy(Translate<char>(m + 92), "hi", 3);
    }
    return block;
  }
};

class ScriptPackageTest : public orv::testing::GuestTest {
 protected:
  // Reads a running total: each successful Register adds its records, and Unregister takes nothing
  // off.
  u32 ModuleCount() const { return Load<u32>(ScriptModuleTree::kModuleCountWord); }
  std::vector<u8> Bytes(u32 block, u32 size) const {
    std::vector<u8> b(size);
    tol::memory::Read(b.data(), block, size);
    return b;
  }
  ImageBuilder image_;
};

TEST_F(ScriptPackageTest, RegisteringResolvesLinksAndPreparesEveryRecord) {
  // The keys are not in ascending order, so a record's position in the table differs from its
  // position by key.
  PackageBuilder p{{0x30, 0x10, 0x20}};
  u32 block = p.Build();
  EXPECT_EQ(ScriptPackage::Register(block), 3u);
  EXPECT_EQ(Load<u32>(block + 8), block + kRecords);
  EXPECT_EQ(Load<u32>(block + 32), block + kData);
  EXPECT_EQ(ModuleCount(), 3u);
  for (u32 i = 0; i < 3; ++i) {
    u32 record = block + p.RecordOffset(i);
    const ScriptModuleRecord& r = *Translate<ScriptModuleRecord>(record);
    EXPECT_EQ(GuestCall<u32>(orv::addr::kScriptModuleTreeFindEntry, p.keys[i]), record);
    EXPECT_EQ(r.data, block + kData);
    EXPECT_EQ(r.package, block + kPackageRef);
    EXPECT_EQ(r.module, block + p.ModuleOffset(i));
    EXPECT_EQ(Translate<ScriptModuleHeader>(r.module)->prepared, 1u);
    // The word at 84 held 8, and preparing the module turned it into its own address plus 8, which
    // is the text at 92.
    EXPECT_EQ(Load<u32>(r.module + 84), r.module + 92) << "the module's text is fixed up";
  }
  EXPECT_EQ(ScriptModuleTree::Find(0x40), 0u);
  EXPECT_EQ(ScriptPackage::Register(0), 0u) << "a null block";
}

TEST_F(ScriptPackageTest, UnregisteringOnePackageLeavesTheOther) {
  // The keys of the two packages interleave, so taking out the first package removes entries from
  // between those of the second.
  PackageBuilder a{{0x10, 0x30, 0x50, 0x70}};
  PackageBuilder b{{0x20, 0x40, 0x60}};
  u32 block_a = a.Build();
  u32 block_b = b.Build();
  ScriptPackage::Register(block_a);
  ScriptPackage::Register(block_b);
  EXPECT_EQ(ModuleCount(), 7u);
  ScriptPackage::Unregister(block_a);
  for (u32 key : a.keys) {
    EXPECT_EQ(ScriptModuleTree::Find(key), 0u) << std::hex << key;
  }
  for (u32 i = 0; i < b.keys.size(); ++i) {
    EXPECT_EQ(ScriptModuleTree::Find(b.keys[i]), block_b + b.RecordOffset(i)) << std::hex << b.keys[i];
  }
  EXPECT_EQ(ModuleCount(), 7u) << "a running total: unregistering does not lower it";
  ScriptPackage::Unregister(block_b);
  EXPECT_EQ(Load<u32>(ScriptModuleTree::kRootSlot), 0u);
  ScriptPackage::Unregister(block_b);  // an empty tree
  ScriptPackage::Unregister(0);
}

TEST_F(ScriptPackageTest, APackageWithoutRecordsResolvesItsHeaderOnly) {
  for (s32 count : {0, -5}) {
    SCOPED_TRACE(count);
    // Without keys the block is 64 bytes long and its record table starts exactly at the block's
    // end, which is accepted because no record is read from it.
    PackageBuilder p{{}};
    u32 block = p.Build();
    Store<s32>(block + 12, count);
    EXPECT_EQ(ScriptPackage::Register(block), 0u);
    EXPECT_EQ(Load<u32>(block + 8), block + kRecords);
    EXPECT_EQ(Load<u32>(block + 32), block + kData);
    EXPECT_EQ(ScriptPackage::Register(block), 0u) << "and never twice";
    EXPECT_EQ(Load<u32>(block + 8), block + kRecords);
  }
}

TEST_F(ScriptPackageTest, ARegisteredPackageIsRefusedUntilUnregistered) {
  PackageBuilder p{{0x11, 0x22}};
  u32 block = p.Build();
  ASSERT_EQ(ScriptPackage::Register(block), 2u);
  // Resolving a word a second time would add the field's address again, so any repeated step would
  // show up in this copy.
  std::vector<u8> after_first = Bytes(block, p.Size());
  {
    ScopedLogCapture capture;
    EXPECT_EQ(ScriptPackage::Register(block), 0u);
    EXPECT_TRUE(capture.Contains("is already registered"));
  }
  EXPECT_EQ(Bytes(block, p.Size()), after_first) << "nothing resolved twice";
  EXPECT_EQ(ModuleCount(), 2u);
  ScriptPackage::Unregister(block);
  EXPECT_EQ(ScriptModuleTree::Find(0x11), 0u);
  EXPECT_EQ(ScriptPackage::Register(block), 2u) << "registered again after Unregister";
  EXPECT_EQ(ScriptModuleTree::Find(0x22), block + p.RecordOffset(1));
  EXPECT_EQ(Translate<ScriptModuleRecord>(block + p.RecordOffset(1))->module, block + p.ModuleOffset(1));
  // Two records were added by each of the two successful calls; the refused call between them
  // added none.
  EXPECT_EQ(ModuleCount(), 4u);
}

TEST_F(ScriptPackageTest, BadPackagesAreRejectedWhole) {
  PackageBuilder p{{0x5, 0x6}};
  struct Row {
    const char* what;
    std::function<void(u32 block)> damage;
  };
  // Each row breaks one thing in an otherwise good package. Offsets wrap, so 0xFFFFF000 in the
  // field at 32 points 4064 bytes before the block. The differing package reference gives 96 + 24
  // + 8 = 128, which lies inside the block, so only the comparison with record 0's value of 40 can
  // refuse it.
  const Row rows[] = {
      {"the record count runs past the block", [](u32 b) { Store<s32>(b + 12, 1000); }},
      {"the record table lies past the block", [](u32 b) { Store<u32>(b + 8, 0x100000); }},
      {"the record table lies over the header", [](u32 b) { Store<u32>(b + 8, 0); }},
      // Records carry the module tree's links, read as words.
      {"the record table lies off its word", [](u32 b) { Store<u32>(b + 8, Load<u32>(b + 8) + 1); }},
      {"the field at 32 points before the block", [](u32 b) { Store<u32>(b + 32, 0xFFFFF000); }},
      {"a record's module lies past the block", [&](u32 b) { Store<u32>(b + p.RecordOffset(1) + 28, 0x10000); }},
      {"a record's data lies past the block", [&](u32 b) { Store<u32>(b + p.RecordOffset(0) + 20, 0x10000); }},
      {"two package references differ", [&](u32 b) { Store<u32>(b + p.RecordOffset(1) + 24, 8); }},
      {"a module's value table lies past the block",
       [&](u32 b) { Store<u32>(b + p.ModuleOffset(0) + 24, 0x7FFFFFF0); }},
      {"a module's values run past the block", [&](u32 b) { Store<s32>(b + p.ModuleOffset(1) + 80, 50); }},
      {"a stored text lies past the block", [&](u32 b) { Store<u32>(b + p.ModuleOffset(0) + 84, 0x100000); }},
      {"a stored text has no terminator in the block",
       [&](u32 b) { Store<u32>(b + p.ModuleOffset(1) + 84, p.Size() - p.ModuleOffset(1) - 84 - 1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new block for each row keeps the damage of one row out of the next.
    u32 block = p.Build();
    row.damage(block);
    // The damaged offset is 320 - 224 - 84 - 1 = 11, which makes the text start at 308 + 11 = 319,
    // the last byte. That byte is 0 as built and would pass as an empty text, so it is overwritten
    // to leave no terminator before the end.
    if (std::string(row.what).find("terminator") != std::string::npos) {
      Store<u8>(block + p.Size() - 1, 'x');
    }
    std::vector<u8> before = Bytes(block, p.Size());
    ScopedLogCapture capture;
    EXPECT_EQ(ScriptPackage::Register(block), 0u);
    EXPECT_TRUE(capture.Contains("rejected"));
    EXPECT_EQ(Bytes(block, p.Size()), before) << "nothing resolved";
    EXPECT_EQ(Load<u32>(ScriptModuleTree::kRootSlot), 0u) << "nothing linked";
    EXPECT_EQ(ModuleCount(), 0u);
  }
  // A block the allocators do not know has no bounds to check against.
  u32 outside = image_.Reserve(p.Size(), 16);
  ScopedLogCapture capture;
  EXPECT_EQ(ScriptPackage::Register(outside), 0u);
  EXPECT_TRUE(capture.Contains("not a block of the allocators"));
}

// A package cut short, read into a block whose spare bytes still hold the
// rest of it: the block's bounds end with the file, so the cut package is
// rejected whole with its line, whatever the spare bytes hold.
TEST_F(ScriptPackageTest, APackageCutShortIsRejectedThoughItsBlockStillHoldsTheRest) {
  PackageBuilder p{{0x5, 0x6}};
  struct Cut {
    const char* name;
    u32 bytes;  // taken off the file's end
  };
  // The file of 320 bytes shrinks to 316, 224, 128 and 112. The first cut removes just the last
  // text, the third ends exactly behind the record table, and the fourth ends in the middle of
  // record 1, which spans 96 to 128.
  const Cut cuts[] = {
      {"one word short", 4},
      {"its last module gone", kModuleSize},
      {"every module gone", 2 * kModuleSize},
      {"its last record half gone", 2 * kModuleSize + 16},
  };
  const u32 built = p.Build();
  const std::vector<u8> stored = Bytes(built, p.Size());
  FreeMemory(built);
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.name);
    const loaded_file_test::LoadedFile file(stored, p.Size() - c.bytes);
    ASSERT_NE(file.address(), 0u);
    ScopedLogCapture capture;
    EXPECT_EQ(ScriptPackage::Register(file.address()), 0u);
    EXPECT_TRUE(capture.Contains(
        fmt::format("Script package {:08X} ({} bytes) rejected: ", file.address(), p.Size() - c.bytes)))
        << "one line, bounded by the file";
    // The comparison covers the full 320 bytes, so it also shows that the rest of the package
    // really was still there behind the file's end.
    EXPECT_EQ(Bytes(file.address(), p.Size()), stored) << "nothing resolved";
    EXPECT_EQ(Load<u32>(ScriptModuleTree::kRootSlot), 0u) << "nothing linked";
  }
  // The whole file, in the same kind of block, registers.
  const loaded_file_test::LoadedFile whole(stored);
  EXPECT_EQ(ScriptPackage::Register(whole.address()), 2u);
  EXPECT_EQ(ModuleCount(), 2u);
  ScriptPackage::Unregister(whole.address());
}

TEST_F(ScriptPackageTest, AModuleThatCannotBePreparedRejectsThePackageWhole) {
  // The module check itself, run over the package before anything is
  // resolved: a package holding a module no machine could bind is malformed.
  PackageBuilder p{{0x7, 0x8}};
  u32 block = p.Build();
  // Only the second module is bad. Module 0 must stay untouched too, which holds only if every
  // module is checked before the first one is changed.
  Store<s32>(block + p.ModuleOffset(1) + 16, 0x10000);  // code past the package
  std::vector<u8> before = Bytes(block, p.Size());
  ScopedLogCapture capture;
  // The return value 0 also stands for an empty or already registered package, so the flag is what
  // tells a refusal apart.
  bool refused = false;
  EXPECT_EQ(ScriptPackage::Register(block, &refused), 0u);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(capture.Contains("rejected: record 1: code"));
  EXPECT_EQ(Bytes(block, p.Size()), before) << "nothing resolved or fixed up, in either module";
  EXPECT_EQ(Load<u32>(ScriptModuleTree::kRootSlot), 0u);
}

TEST_F(ScriptPackageTest, ModulesThatWouldWriteIntoEachOthersTablesRejectThePackage) {
  PackageBuilder p{{0x7, 0x8}};
  u32 block = p.Build();
  // Module 0's import table is module 1's prepared flag: a count of 0 when
  // checked, 1 once module 1 is prepared.
  const u32 flag = p.ModuleOffset(1) + offsetof(ScriptModule, prepared);
  // Table offsets in a module header count from the module's start. Module 1 begins 96 bytes after
  // module 0, so the stored value is 96 plus the flag's offset within its header.
  Translate<ScriptModuleHeader>(block + p.ModuleOffset(0))->importTableOffset = flag - p.ModuleOffset(0);
  std::vector<u8> before = Bytes(block, p.Size());
  ScopedLogCapture capture;
  EXPECT_EQ(ScriptPackage::Register(block), 0u);
  EXPECT_TRUE(capture.Contains("overlaps a table read later"));
  EXPECT_EQ(Bytes(block, p.Size()), before) << "nothing resolved or prepared";
  EXPECT_EQ(Load<u32>(ScriptModuleTree::kRootSlot), 0u);
}

TEST_F(ScriptPackageTest, SelfRelativeOffsetsResolveOnce) {
  u32 word = image_.Words({0xFFFFFFF0});
  GuestCall<void>(orv::addr::kResolveSelfRelativeEntry, word);
  EXPECT_EQ(Load<u32>(word), word - 16) << "offsets wrap modulo 2^32";
}

// Kept outside the fixture because Handler is a free function without access to it; a test that
// uses the list clears it first.
std::vector<std::string> g_calls;

// Records four argument registers, so a moved or lost one is visible, and answers a distinctive
// value to show that the native's result reaches the caller.
u32 Handler(u32 r3, u32 r4, u32 r5, u32 r6) {
  g_calls.push_back(fmt::format("handler {:X} {:X} {:X} {:X}", r3, r4, r5, r6));
  return 0x77;
}

TEST_F(ScriptPackageTest, CallNativeSelectsTheGroupThenTheNative) {
  g_calls.clear();
  // The group arrays are image data.
  const u32 array = 0x82600000;
  // In 0x7F0203 bits 8 to 15 give group 2 and bits 0 to 7 give index 3, so the native's address
  // belongs in the fourth word of the array; the bits above are ignored.
  image_.WordAt(array + 3 * 4, ImageBuilder::Bind(GuestEntry<&Handler>, "Handler"));
  image_.WordAt(NativeGroupTable::EntryAddress(2), array);
  // (first, number, second, further): the second moves into the number's
  // place, the registers after it stay as they were; only the number's low
  // 16 bits count.
  EXPECT_EQ(GuestCall<u32>(kScriptVmCallNative, 0xAu, 0x7F0203u, 0xBu, 0xCu), 0x77u);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"handler A B B C"}));
}

// Holds the machine's context word as it was while the called function ran. Reading it only after
// the wrapper returned would not prove that the store came first.
u32 g_seen_context = 0;
u32 CallAtOffsetWithLocals(u32 vm, u32 out, u32 context) {
  g_seen_context = Load<u32>(vm + kScriptVmCallerContextOffset);
  return out + context;
}
// Combines both arguments so that each can be read from the result: 3 * 16 + 2 = 0x32. Had the
// context 0xD0 been passed on as the mode, the result would be 0x100.
u32 Resume(u32 vm, u32 out, u32 mode) {
  g_seen_context = Load<u32>(vm + kScriptVmCallerContextOffset);
  return out * 16 + mode;
}

TEST_F(ScriptPackageTest, MachineEntryWrappersStoreTheContextFirst) {
  tol::runtime::RegisterHostFunction(GuestEntry<&CallAtOffsetWithLocals>, kScriptVmCallAtOffsetWithLocals, "Call");
  tol::runtime::RegisterHostFunction(GuestEntry<&Resume>, kScriptVmResume, "Resume");
  u32 vm = image_.Reserve(64, 4);
  EXPECT_EQ(GuestCall<u32>(0x82476DF0, vm, 5u, 0xC0u), 0xC5u) << "arguments passed on unchanged";
  EXPECT_EQ(g_seen_context, 0xC0u);
  EXPECT_EQ(GuestCall<u32>(orv::addr::kScriptVmResumeWithContextEntry, vm, 3u, 0xD0u), 0x32u)
      << "Resume gets 2 as its third argument";
  EXPECT_EQ(g_seen_context, 0xD0u);
  // Both registrations are taken out again even after a mismatch above, since EXPECT, unlike
  // ASSERT, does not leave the test.
  tol::runtime::UnregisterHostFunction(kScriptVmCallAtOffsetWithLocals);
  tol::runtime::UnregisterHostFunction(kScriptVmResume);
}

}  // namespace
