/*
 * Checks how the sound service's memory arenas move through their phases, by calling
 * ObjectRegistry on a service object built in a test image. The fixture binds the service's update
 * and release slots to local functions that record their calls in globals, so a test can see what
 * was asked of the service. A test has to follow the phase order itself: SetupArenas, then
 * EnterLevelArenas, then the release, split or pair calls. A refused call answers 1 and a
 * successful one 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using SO = ServiceObject;

constexpr u32 kBlockSize = 4096;
constexpr u32 kStreamState = 120;

struct Names {
  u32 text;
  const char* name;
  // Guest address of the word that holds the arena's identifier. The pairs have none here, as
  // their full names, such as PairA1, are only formed at set-up.
  u32 idWord;  // 0: none
};
constexpr Names kNames[] = {
    {0x820F0834, "PrimaryStart", 0x8315D8C0},
    {0x820F0804, "SecondaryStart", 0x8315D8BC},
    {0x820F0824, "PrimaryLevel", 0x8315D8B8},
    {0x820F07F4, "SecondaryLevel", 0x8315D8B4},
    {0x820F0814, "PairA", 0},
    {0x820F07E4, "PairB", 0},
};

// What the service's update (+4) and its release of arena objects (+72)
// were asked.
u32 g_updates = 0;
u32 g_idle_after = 0;  // updates after which the stream goes idle; 0: never
u32 g_stream = 0;
std::vector<std::pair<u32, u32>> g_released;

u32 UpdateService(u32 /*service*/, u32 elapsed) {
  EXPECT_EQ(elapsed, 20u);
  // Counted before the compare, so with g_idle_after at 3 the third update itself makes the stream
  // idle.
  ++g_updates;
  if (g_idle_after != 0 && g_updates == g_idle_after) Store<u32>(g_stream + kStreamState, 0);
  return 0;
}
u32 ReleaseArenaObjects(u32 /*service*/, u32 a, u32 b) {
  g_released.emplace_back(a, b);
  return 0;
}

class ArenaPhasesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // These globals outlive a test and must be cleared. g_stream may keep an old address, because
    // it is only used while g_idle_after is not 0.
    g_updates = 0;
    g_idle_after = 0;
    g_released.clear();
    for (const Names& n : kNames) {
      image_.TextAt(n.text, n.name);
      if (n.idWord != 0) {
        // The identifier comes from a scratch arena built with the same name, so the id word
        // agrees with whatever MemoryArena::Construct derives from the text. The text must be in
        // the image before this runs.
        const u32 scratch = image_.Reserve(sizeof(MemoryArena), 4);
        image_.WordAt(n.idWord, Translate<MemoryArena>(MemoryArena::Construct(scratch, n.text))->identifier);
      }
    }
    image_.TextAt(0x820F0914, "%s%d");
    // With an alignment of 8, a size of 10 becomes 16; the pair test depends on this.
    image_.HalfAt(kArenaAlignmentAddress, 8);
    // The slot constants are byte offsets, hence the division by 4. A slot that is not filled
    // below stays 0.
    std::vector<u32> slots(service_slot::kUnlock / 4 + 1, 0);
    slots[service_slot::kUpdate / 4] = ImageBuilder::Bind(GuestEntry<&UpdateService>, "Service update");
    slots[service_slot::kReleaseArenaObjects / 4] =
        ImageBuilder::Bind(GuestEntry<&ReleaseArenaObjects>, "Release arena objects");
    slots[service_slot::kLock / 4] = orv::addr::kServiceObjectLock;
    slots[service_slot::kUnlock / 4] = orv::addr::kServiceObjectUnlock;
    service_ = image_.Object(image_.DispatchTable(slots), sizeof(ServiceObject));
    // Each list gets storage for 4 words but no entries; a test adds a stream by writing both the
    // data word and the size.
    for (IndexedList* list : {&S().streams, &S().registered}) {
      list->data = image_.Reserve(16, 4);
      list->capacity = 4;
    }
    block1_ = image_.Reserve(kBlockSize, 16);
    block2_ = image_.Reserve(kBlockSize, 16);
  }
  ServiceObject& S() { return *Translate<ServiceObject>(service_); }
  u32 Field(u32 index) { return S().levelArenas[index]; }
  MemoryArena& A(u32 arena) { return *Translate<MemoryArena>(arena); }
  // Reads the entered arenas in order, by count and not by capacity, so a missing or extra entry
  // changes the length compared.
  std::vector<u32> Table() {
    const ArenaTable& t = *Translate<ArenaTable>(ArenaTable::kAddress);
    std::vector<u32> out;
    for (u32 i = 0; i < t.count; ++i) out.push_back(Load<u32>(t.arenas + i * 4));
    return out;
  }
  u32 Setup(u8 pairs) { return ObjectRegistry::SetupArenas(service_, block1_, kBlockSize, block2_, kBlockSize, pairs); }
  u32 Pair(u32 array, u32 i) { return Load<u32>(array + i * 4); }

  ImageBuilder image_;
  u32 service_ = 0, block1_ = 0, block2_ = 0;
};

TEST_F(ArenaPhasesTest, TheSetupCutsTheBlocksIntoNamedArenasTurnsTheSwitchOnAndIsRefusedASecondTime) {
  ASSERT_EQ(Setup(0), 0u);
  const u32 primary = Field(SO::kPrimaryStartArena), secondary = Field(SO::kSecondaryStartArena);
  EXPECT_EQ(std::string(A(primary).name), "PrimaryStart");
  EXPECT_EQ(u32{A(primary).base}, block1_);
  EXPECT_EQ(u32{A(secondary).base}, block2_);
  EXPECT_EQ(u32{A(Field(SO::kPrimaryLevelArena)).size}, 0u) << "the level arenas start empty";
  EXPECT_EQ(Table(),
            (std::vector<u32>{primary, secondary, Field(SO::kPrimaryLevelArena), Field(SO::kSecondaryLevelArena)}));
  // The capacity is four named arenas plus two for each pair: 4 here, 8 with two pairs.
  EXPECT_EQ(u32{Translate<ArenaTable>(ArenaTable::kAddress)->capacity}, 4u) << "n = 0";
  // The OR is 0 only when both addresses are 0.
  EXPECT_EQ(S().objectArenaTable | S().temporaryArenaTable, 0u) << "no pair arrays";
  EXPECT_EQ(u32{CurrentArena()}, primary);
  EXPECT_EQ(u32{CurrentTemporaryArena()}, secondary);
  EXPECT_EQ(u32{S().levelState}, 1u);
  EXPECT_EQ(ArenaSwitch(), 1);
  // The block's very first address comes back, so the set-up itself has taken nothing from it.
  EXPECT_EQ(AllocateFrameworkMemory(8), block1_) << "framework allocations now come from the primary arena";

  const auto table = Table();
  EXPECT_EQ(Setup(0), 1u);
  EXPECT_EQ(ObjectRegistry::SetupArenas(service_, 0, 0, 0, 0, 5), 1u) << "set up already, whatever n";
  EXPECT_EQ(Field(SO::kPrimaryStartArena), primary);
  EXPECT_EQ(Table(), table) << "nothing created";
}

TEST_F(ArenaPhasesTest, MoreThan127PairsAreRefusedBeforeAnythingIsMade) {
  orv::testing::ScopedLogCapture log;
  // 128 still fits the u8 parameter, so it arrives as 128 and not as a wrapped, smaller count.
  EXPECT_EQ(Setup(128), 1u);
  EXPECT_EQ(Field(SO::kPrimaryStartArena), 0u);
  EXPECT_EQ(ArenaSwitch(), 0);
  EXPECT_TRUE(log.Contains("at most 127"));
  // Success here also shows that the refused call left nothing behind that would block a later
  // set-up.
  EXPECT_EQ(Setup(127), 0u) << "127 is the most";
}

TEST_F(ArenaPhasesTest, PairsAreNamedFromTheImagesFormatAndEnteredAfterTheFourNamedArenas) {
  ASSERT_EQ(Setup(2), 0u);
  EXPECT_EQ(u32{Translate<ArenaTable>(ArenaTable::kAddress)->capacity}, 8u);
  const u32 first1 = Pair(S().objectArenaTable, 1), second0 = Pair(S().temporaryArenaTable, 0);
  EXPECT_EQ(std::string(A(first1).name), "PairA1");
  EXPECT_EQ(std::string(A(second0).name), "PairB0");
  const auto table = Table();
  ASSERT_EQ(table.size(), 8u);
  // The pairs interleave: PairA0, PairB0, then PairA1, and not the whole of one array before the
  // other.
  EXPECT_EQ(table[4], Pair(S().objectArenaTable, 0));
  EXPECT_EQ(table[5], second0);
  EXPECT_EQ(table[6], first1);
}

TEST_F(ArenaPhasesTest, EnteringTheLevelPhaseLocksTheStartupArenasAndHandsTheirRestOn) {
  EXPECT_EQ(ObjectRegistry::EnterLevelArenas(service_), 1u) << "phase 0";
  ASSERT_EQ(Setup(0), 0u);
  // The level arena has to begin right behind this allocation: with 100 of the 4096 bytes used,
  // 3996 are handed on.
  const u32 kept = AllocateFrameworkMemory(100);
  ASSERT_EQ(ObjectRegistry::EnterLevelArenas(service_), 0u);
  const u32 primary_level = Field(SO::kPrimaryLevelArena);
  EXPECT_EQ(A(Field(SO::kPrimaryStartArena)).locked, 1);
  EXPECT_EQ(u32{A(primary_level).base}, kept + 100);
  EXPECT_EQ(u32{A(primary_level).size}, block1_ + kBlockSize - (kept + 100));
  // Nothing was taken from the second block, so it is handed on whole.
  EXPECT_EQ(u32{A(Field(SO::kSecondaryLevelArena)).size}, kBlockSize);
  EXPECT_EQ(u32{CurrentArena()}, primary_level);
  EXPECT_EQ(u32{CurrentTemporaryArena()}, Field(SO::kSecondaryLevelArena));
  EXPECT_EQ(u32{S().levelState}, 2u);
  EXPECT_EQ(ObjectRegistry::EnterLevelArenas(service_), 1u) << "phase 2";
}

TEST_F(ArenaPhasesTest, TheReleaseWaitsForTheStreamsThenRewindsTheLevelArenas) {
  ASSERT_EQ(Setup(0), 0u);
  ASSERT_EQ(ObjectRegistry::EnterLevelArenas(service_), 0u);
  const u32 level_base = A(Field(SO::kPrimaryLevelArena)).base;
  g_stream = image_.Reserve(256, 16);
  Store<u32>(g_stream + kStreamState, 1);
  Store<u32>(S().streams.data, g_stream);
  S().streams.size = 1;
  struct Row {
    const char* what;
    u32 idleAfter;
    u32 updates;
  };
  // In the second row the stream stays busy, so the wait gives up after 200 updates of 20 each,
  // 4000 in all, and the release still goes ahead.
  for (const Row& row : {Row{"the stream goes idle after 3 updates", 3, 3}, Row{"a stream never idle", 0, 200}}) {
    g_updates = 0;
    g_idle_after = row.idleAfter;
    Store<u32>(g_stream + kStreamState, 1);
    g_released.clear();
    // Moves the arena off its base first; otherwise the next allocation could return level_base
    // itself and the comparison would fail.
    AllocateFrameworkMemory(64);
    EXPECT_GT(AllocateFrameworkMemory(16), level_base) << row.what << ": the level arena in use";
    ASSERT_EQ(ObjectRegistry::ReleaseLevelArenas(service_), 0u) << row.what;
    EXPECT_EQ(g_updates, row.updates) << row.what;
    // The whole vector is compared, so a second release call in the same row would fail too.
    EXPECT_EQ(g_released,
              (std::vector<std::pair<u32, u32>>{{Field(SO::kPrimaryLevelArena), Field(SO::kSecondaryLevelArena)}}))
        << row.what;
    EXPECT_EQ(AllocateFrameworkMemory(16), level_base) << row.what << ": allocation restarts at the level base";
  }
}

TEST_F(ArenaPhasesTest, OutsideTheLevelPhaseTheReleaseOnlyWaits) {
  ASSERT_EQ(Setup(0), 0u);
  // Only the set-up has run, so the level phase is not reached: the answer is 1 and the release
  // slot is not called.
  EXPECT_EQ(ObjectRegistry::ReleaseLevelArenas(service_), 1u);
  EXPECT_TRUE(g_released.empty());
  EXPECT_EQ(g_updates, 0u) << "no streams: idle at once";
}

TEST_F(ArenaPhasesTest, TheLevelMemorySplitsIntoPairsOrGivesOnePairItsSizes) {
  ASSERT_EQ(Setup(2), 0u);
  EXPECT_EQ(ObjectRegistry::SplitLevelArenas(service_, 1), 1u) << "the start-up arena is still open";
  ASSERT_EQ(ObjectRegistry::EnterLevelArenas(service_), 0u);
  EXPECT_EQ(ObjectRegistry::SplitLevelArenas(service_, 3), 1u) << "more pairs than there are";
  {
    // Less free than the split keeps back: refused, no region wraps round.
    MemoryArena& level = A(Field(SO::kPrimaryLevelArena));
    const u32 current = level.current;
    level.current = level.base + level.size - 4;
    EXPECT_EQ(ObjectRegistry::SplitLevelArenas(service_, 1), 1u);
    EXPECT_EQ(u32{A(Pair(S().objectArenaTable, 0)).size}, 0u);
    // The real position has to come back, or the 12 bytes PreparePair takes below would not fit
    // into the 4 left free.
    level.current = current;
  }
  EXPECT_EQ(ObjectRegistry::PreparePair(service_, 2, 16, 16), 1u) << "no pair 2";
  EXPECT_EQ(ObjectRegistry::PreparePair(service_, 1, 0, 16), 1u) << "size 0";
  // The second size asks for 4104 bytes of an arena that holds 4096.
  EXPECT_EQ(ObjectRegistry::PreparePair(service_, 1, 16, kBlockSize + 8), 1u) << "more than is free";
  // The two sizes round differently: the first 10 goes to 12, the next multiple of 4, and the
  // second to 16, the next multiple of 8.
  ASSERT_EQ(ObjectRegistry::PreparePair(service_, 1, 10, 10), 0u);
  const u32 first = Pair(S().objectArenaTable, 1), second = Pair(S().temporaryArenaTable, 1);
  EXPECT_EQ(u32{A(first).size}, 12u) << "rounded to 4";
  EXPECT_EQ(u32{A(second).size}, 16u) << "rounded to the arena alignment";
  EXPECT_EQ(u32{CurrentArena()}, first);
  EXPECT_EQ(A(Field(SO::kPrimaryLevelArena)).locked, 1);
  EXPECT_EQ(ObjectRegistry::PreparePair(service_, 1, 4, 8), 1u) << "the pair has memory already";

  // PreparePair left the level arena locked, so it is opened again before the split.
  ASSERT_EQ(ObjectRegistry::UnlockLevelArenas(service_), 0u);
  ASSERT_EQ(ObjectRegistry::SplitLevelArenas(service_, 1), 0u);
  const u32 pair0 = Pair(S().objectArenaTable, 0);
  EXPECT_GT(u32{A(pair0).size}, 0u);
  EXPECT_EQ(u32{A(pair0).size} % 4, 0u);
  EXPECT_EQ(u32{CurrentArena()}, pair0);
  EXPECT_EQ(A(pair0).locked, 0) << "pair 0 takes the allocations";
  EXPECT_EQ(ObjectRegistry::ResetPair(service_, 0), 0u);
  // A reset passes both arenas of the pair to the release slot, the one from objectArenaTable
  // first.
  EXPECT_EQ(g_released.back(), (std::pair<u32, u32>{pair0, Pair(S().temporaryArenaTable, 0)}));
  EXPECT_EQ(ObjectRegistry::ResetPair(service_, 2), 1u);
  EXPECT_EQ(ObjectRegistry::StopPairObjects(service_, 2), 1u);
}

}  // namespace
