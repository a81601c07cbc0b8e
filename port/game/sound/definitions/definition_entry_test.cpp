/*
 * Checks creation of sound definition entries by type-name hash in a small guest image built for
 * each test. The fixture writes four names of its own, then runs the matching name initialisers,
 * so the hash words hold values the tests can compute themselves. CreateByTypeHash is then tried
 * against the ordinary allocator, an engine arena, an arena without room and an allocator made to
 * refuse. Request counters and the captured log tell apart the failures that all answer 0.
 */
#include "port/game/sound/definitions/definition_entry.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/names/name_hash_constants.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/sound/service/memory_arena.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

const std::string kNames[4] = {"Plain", "KindZero", "KindOne", "KindTwo"};

u32 Hash(const std::string& name) {
  return HashNameLookup2Bytes(reinterpret_cast<const u8*>(name.data()), static_cast<u32>(name.size()),
                              kDefinitionNameSeed);
}

class DefinitionEntryTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    InitGlobalAllocators();
    // The name pointers go in first, because an initialiser hashes the text it finds through its
    // pointer at the moment it runs.
    for (u32 i = 0; i < 4; ++i) {
      image_.WordAt(kDefinitionEntryTypeNamePointers[i], image_.Text(kNames[i]));
    }
    for (u32 i = 0; i < 4; ++i) {
      RunTypeNameInitialiser(i);
    }
  }
  // The start-up's name identifier whose word is the entry's.
  static void RunTypeNameInitialiser(u32 entry) {
    // The constant is found by the guest word it fills, so the order of kNameHashConstants does
    // not matter. An entry without a match is reported as a failure instead of leaving its word
    // unset.
    for (const NameHashConstant& constant : kNameHashConstants) {
      if (constant.global == kDefinitionEntryTypeIdWords[entry]) {
        InitNameHashConstant(constant);
        return;
      }
    }
    ADD_FAILURE() << "no name identifier for entry " << entry;
  }
  // Here entry is a guest address as returned by CreateByTypeHash, not the index 0 to 3 that
  // RunTypeNameInitialiser takes.
  static const DefinitionEntry& At(u32 entry) { return *Translate<DefinitionEntry>(entry); }

  ImageBuilder image_;
};

TEST_F(DefinitionEntryTest, TheInitialisersHashTheImagesNamesIntoTheirWords) {
  const u32 words[4] = {0x8315DB58, 0x8315DB54, 0x8315DB4C, 0x8315DB50};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(Load<u32>(words[i]), Hash(kNames[i])) << kNames[i];
  }
  // The fixture runs the initialisers by hand, so their presence in the start-up list needs a
  // check of its own.
  const std::vector<u32> initialisers = StaticInitialiserAddresses();
  for (u32 address : {0x824E1550u, 0x824E15A8u, 0x824E1608u, 0x824E1668u}) {
    EXPECT_NE(std::find(initialisers.begin(), initialisers.end(), address), initialisers.end()) << address;
  }

  // An image without the name (the port's own title) leaves the word as it was.
  Store<u32>(0x82526B84, 0);
  // This is the word of entry 2 in the list above; the marker differs from 0, so a word cleared by
  // mistake would show.
  Store<u32>(0x8315DB4C, 0x1234);
  RunTypeNameInitialiser(2);
  EXPECT_EQ(Load<u32>(0x8315DB4C), 0x1234u);
}

TEST_F(DefinitionEntryTest, EachTypeNameMakesItsClassAndTheKindIsTheEntryNumberLessOne) {
  struct Row {
    u32 entry;
    u32 table;
    u32 name_id;
    u8 kind;
  };
  const Row rows[] = {
      {0, 0x820F3070, 0xFFFFFFFF, 0xEE}, {1, 0x820F3078, 0, 0}, {2, 0x820F3078, 0, 1}, {3, 0x820F3078, 0, 2}};
  for (const Row& row : rows) {
    allocation_failure_testing::CountRequests(AllocatorKind::kA);
    const u32 entry = DefinitionEntry::CreateByTypeHash(Hash(kNames[row.entry]));
    ASSERT_NE(entry, 0u) << row.entry;
    EXPECT_EQ(allocation_failure_testing::RequestsCounted(), 1u) << "from allocator A while the switch is clear";
    // Offset 8 is the kind byte. Filling it with 0xEE for entry 0 lets one comparison serve all
    // rows; the other rows get their own byte written back.
    Store<u8>(entry + 8, row.entry == 0 ? 0xEE : Load<u8>(entry + 8));  // the plain class has no kind
    EXPECT_EQ(At(entry).classTable, row.table) << row.entry;
    EXPECT_EQ(At(entry).nameId, row.name_id) << row.entry;
    EXPECT_EQ(At(entry).kind, row.kind) << row.entry;
  }
  allocation_failure_testing::CountRequests();
  EXPECT_EQ(DefinitionEntry::CreateByTypeHash(Hash("")), 0u) << "the empty name matches none of these";
  EXPECT_EQ(DefinitionEntry::CreateByTypeHash(Hash("Other")), 0u);
  EXPECT_EQ(allocation_failure_testing::RequestsCounted(), 0u) << "nothing is allocated for an unknown type";
  allocation_failure_testing::Disarm();
}

TEST_F(DefinitionEntryTest, WithTheArenaSwitchOnEntriesComeFromTheEngineArena) {
  const u32 arena = image_.Reserve(sizeof(MemoryArena));
  const u32 area = image_.Reserve(64);
  MemoryArena& a = *Translate<MemoryArena>(arena);
  a.base = area;
  a.size = 64;
  // Starting 2 bytes in makes the alignment visible: 2 is rounded up to 4, and the 16 bytes taken
  // from there leave current at 20.
  a.current = area + 2;
  ArenaSwitch() = 1;
  CurrentArena() = arena;

  const u32 entry = DefinitionEntry::CreateByTypeHash(Hash(kNames[1]));
  EXPECT_EQ(entry, area + 4) << "aligned to 4";
  EXPECT_EQ(a.current, area + 20);
  EXPECT_EQ(At(entry).classTable, 0x820F3078u);

  // A full arena answers 0: no entry, and a log line.
  a.current = area + 60;
  {
    ScopedLogCapture log;
    // Only 4 of the 64 bytes are left, while the entry above took 16.
    EXPECT_EQ(DefinitionEntry::CreateByTypeHash(Hash(kNames[0])), 0u);
    EXPECT_TRUE(log.Contains("No memory for a definition entry"));
  }
  // Without an arena nothing is asked of any allocator.
  CurrentArena() = 0;
  allocation_failure_testing::CountRequests();
  EXPECT_EQ(DefinitionEntry::CreateByTypeHash(Hash(kNames[0])), 0u);
  EXPECT_EQ(allocation_failure_testing::RequestsCounted(), 0u);
  allocation_failure_testing::Disarm();
  ArenaSwitch() = 0;
}

TEST_F(DefinitionEntryTest, AFailingAllocatorLeavesNoEntryAndIsLogged) {
  ScopedLogCapture log;
  {
    allocation_failure_testing::ScopedRequestFailure failure(0, AllocatorKind::kA);
    EXPECT_EQ(DefinitionEntry::CreateByTypeHash(Hash(kNames[3])), 0u);
    // An unknown type would answer 0 as well; this shows that a request was really made and
    // refused.
    EXPECT_TRUE(allocation_failure_testing::Refused());
  }
  EXPECT_TRUE(log.Contains("No memory for a definition entry"));
  EXPECT_NE(DefinitionEntry::CreateByTypeHash(Hash(kNames[3])), 0u) << "the next request is served";
}

}  // namespace
