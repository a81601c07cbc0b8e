/*
 * Drives the linear arena allocator, its lock byte, the arena table and the level operations of
 * the sound service against arenas laid out by hand in guest memory. The window addresses are
 * plain numbers compared with what allocation returns, so the expected values follow from base,
 * size and alignment alone. The allocation switch, the two selected arenas and the default
 * alignment are shared guest globals, and the tests set them before the calls that read them. A
 * second fixture adds a service object with two levels, whose tables point at arenas made by the
 * first fixture's helper.
 */
#include "port/game/sound/service/memory_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/service/service_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

// Gives each test a builder for guest structures and a shortcut from a guest address to the arena
// stored there.
class MemoryArenaTest : public orv::testing::GuestTest {
 protected:
  // An open arena over [base, base + size).
  u32 Arena(u32 base, u32 size) {
    // Only base, current and size are written, without a constructor call. The arena therefore has
    // no name or identifier set here, and it counts as open because the reserved memory leaves the
    // lock byte at 0. Tests that look arenas up by identifier construct them instead.
    u32 arena = image_.Reserve(sizeof(MemoryArena), 4);
    MemoryArena& a = *Translate<MemoryArena>(arena);
    a.base = base;
    a.current = base;
    a.size = size;
    return arena;
  }
  MemoryArena& Of(u32 arena) { return *Translate<MemoryArena>(arena); }
  ImageBuilder image_;
};

TEST_F(MemoryArenaTest, BlocksAreCutAtAlignedAddressesAndMustEndBeforeTheEnd) {
  // The base is deliberately not a multiple of 4, which tells rounding of the absolute address
  // from rounding of the offset: 0x90100002 goes up to 0x90100004, whereas an offset of 0 would
  // have stayed at 0x90100002. The window ends at 0x90100042.
  u32 arena = Arena(0x90100002, 64);
  EXPECT_EQ(MemoryArena::Allocate(arena, 8, 4), 0x90100004u) << "the absolute address is rounded";
  EXPECT_EQ(Of(arena).current, 0x9010000Cu);
  EXPECT_EQ(MemoryArena::Allocate(arena, 4, 16), 0x90100010u);
  // A request of 0 bytes succeeds and answers the current pointer without moving it, so the next
  // block may get the same address.
  EXPECT_EQ(MemoryArena::Allocate(arena, 0, 1), 0x90100014u);
  // 0x90100014 + 46 = 0x90100042, the arena's end: refused, the rounding kept.
  EXPECT_EQ(MemoryArena::Allocate(arena, 46, 4), 0u);
  // One byte less fits: 45 is below the 46 bytes left, and current moves to 0x90100041. The single
  // byte that remains cannot be handed out, since a block has to end strictly before the end.
  EXPECT_EQ(MemoryArena::Allocate(arena, 45, 4), 0x90100014u);
  EXPECT_EQ(MemoryArena::Allocate(arena, 1, 1), 0u) << "nothing fits before the end";
}

TEST_F(MemoryArenaTest, LockedArenasAndImpossibleRequestsAnswerNothing) {
  u32 arena = Arena(0x90100000, 64);
  Of(arena).locked = 1;
  EXPECT_EQ(MemoryArena::Allocate(arena, 4, 4), 0u);
  EXPECT_EQ(Of(arena).current, 0x90100000u);
  // The lock is tested ahead of size and alignment, so the arena has to be open again for the next
  // refusals to come from those checks.
  Of(arena).locked = 0;

  // A size that wraps past 2^32 used to pass as a small block.
  EXPECT_EQ(MemoryArena::Allocate(arena, 0xFFFFFFF0, 4), 0u);
  EXPECT_EQ(Of(arena).current, 0x90100000u);

  // The capture has to exist before the call whose log message it looks for.
  ScopedLogCapture capture;
  EXPECT_EQ(MemoryArena::Allocate(arena, 4, 0), 0u);
  EXPECT_TRUE(capture.Contains("tw/td trap hit (type 22)")) << "alignment 0 is the caller's fault";
}

TEST_F(MemoryArenaTest, TheSwitchChoosesThePrimaryArenaOrAllocatorA) {
  u32 block = AllocateFrameworkMemory(8);
  EXPECT_TRUE(AllocatorA().Owns(block)) << "switch off";

  u32 arena = Arena(0x90100000, 64);
  // With the switch on, only the selected arena is asked. A zero selection answers 0 even though
  // the same request succeeded through the allocator a moment ago.
  ArenaSwitch() = 1;
  EXPECT_EQ(AllocateFrameworkMemory(8), 0u) << "switch on without a primary arena: no fallback";
  CurrentArena() = arena;
  EXPECT_EQ(AllocateFrameworkMemory(6), 0x90100000u);
  // The 6-byte block left current at 0x90100006, which alignment 4 rounds up to 0x90100008.
  EXPECT_EQ(AllocateFrameworkMemory(8), 0x90100008u) << "alignment 4";
}

TEST_F(MemoryArenaTest, EverySiteKindOfTheSwitch) {
  const u32 primary = Arena(0x90100002, 64);
  const u32 secondary = Arena(0x90200004, 64);
  // The secondary site takes its alignment from this global, not from an argument. With 8, the
  // start 0x90200004 is rounded to 0x90200008.
  ArenaAlignment() = 8;
  struct Row {
    const char* site;
    u32 (*allocate)(u32);
    u32 on_without_arena;
    u32 on_with_arenas;
  };
  // The lambdas capture nothing, so they convert to the plain function pointer in Row, and the
  // aligned site can bind its 16 while keeping the one-argument shape.
  const Row rows[] = {
      {"primary, alignment 4", [](u32 size) { return AllocateFrameworkMemory(size); }, 0, 0x90100004},
      {"primary, its own alignment 16", [](u32 size) { return AllocateFrameworkMemoryAligned(size, 16); }, 0,
       0x90100010},
      {"secondary, the default alignment", [](u32 size) { return AllocateFrameworkBuffer(size); }, 0, 0x90200008},
  };
  for (const Row& row : rows) {
    ArenaSwitch() = 0;
    CurrentArena() = 0;
    CurrentTemporaryArena() = 0;
    // Both pointers are rewound for each row because the first two rows cut from the same primary
    // arena. Without this the second row would start at 0x9010000C rather than at 0x90100002.
    Of(primary).current = 0x90100002;
    Of(secondary).current = 0x90200004;
    EXPECT_TRUE(AllocatorA().Owns(row.allocate(8))) << row.site << ": switch off";
    ArenaSwitch() = 1;
    EXPECT_EQ(row.allocate(8), row.on_without_arena) << row.site << ": no arena, no fallback";
    CurrentArena() = primary;
    CurrentTemporaryArena() = secondary;
    EXPECT_EQ(row.allocate(8), row.on_with_arenas) << row.site;
  }
}

TEST_F(MemoryArenaTest, UsageFiguresAndReportsChangeNothing) {
  ASSERT_EQ(ArenaTable::Create(2), 0u);
  const u32 arena = Arena(0x90100000, 0x3000);
  // 0x17FF is 6143 bytes, one short of 6 KB, so the division gives 5. The free figure is 12 - 5 =
  // 7, taken from the rounded numbers and not from the 6145 bytes that are left.
  Of(arena).current = 0x90100000 + 0x17FF;
  // The reports walk the table, so an unregistered arena would not be visited and the comparison
  // below would prove nothing.
  ASSERT_EQ(MemoryArena::Register(arena), 0u);
  CurrentTemporaryArena() = arena;
  const MemoryArena::Usage u = MemoryArena::UsageOf(arena);
  EXPECT_EQ(u.usedKilobytes, 5) << "rounded towards zero";
  EXPECT_EQ(u.sizeKilobytes, 12);
  EXPECT_EQ(u.freeKilobytes, 7);
  EXPECT_TRUE(u.selected);
  EXPECT_FALSE(u.locked);
  const MemoryArena before = Of(arena);
  EXPECT_EQ(MemoryArena::ReportAll(), 0u);
  MemoryArena::ReportAllScaled();
  EXPECT_EQ(std::memcmp(&before, &Of(arena), sizeof(MemoryArena)), 0);
}

TEST_F(MemoryArenaTest, ConstructorsNameTheArenaAndCutLongNames) {
  u32 arena = image_.Reserve(sizeof(MemoryArena), 4);
  MemoryArena::ConstructWithRegion(arena, 0x90100000, 64, image_.Text("level"));
  EXPECT_EQ(Of(arena).table, MemoryArena::kClassTable);
  EXPECT_EQ(Of(arena).current, 0x90100000u);
  EXPECT_EQ(Of(arena).identifier, NameId("level"));

  // 40 characters fill all 32 bytes of the field and leave no terminator. The last byte is then
  // set to 0, which keeps 31 characters, and the identifier is hashed from those, so a lookup by
  // the full name's hash would miss.
  const std::string long_name(40, 'n');
  ScopedLogCapture capture;
  MemoryArena::Construct(arena, image_.Text(long_name.c_str()));
  EXPECT_TRUE(capture.Contains("Arena name longer than 31 characters cut"));
  EXPECT_EQ(Of(arena).base, 0u);
  EXPECT_EQ(Of(arena).size, 0u);
  EXPECT_EQ(std::string(Of(arena).name), std::string(31, 'n')) << "cut to stay terminated";
  EXPECT_EQ(Of(arena).identifier, NameId(std::string(31, 'n')));
}

TEST_F(MemoryArenaTest, LockedArenasRefuseResetsAndKeepTheirCurrentOnANewRegion) {
  u32 arena = Arena(0x90100000, 64);
  ASSERT_NE(MemoryArena::Allocate(arena, 8, 4), 0u);
  EXPECT_EQ(MemoryArena::Unlock(arena), 1u) << "open already";
  EXPECT_EQ(MemoryArena::Lock(arena), 0u);
  EXPECT_EQ(MemoryArena::Lock(arena), 1u) << "closing a closed arena";
  EXPECT_EQ(Of(arena).locked, 1u);
  EXPECT_EQ(MemoryArena::Reset(arena), 1u);
  EXPECT_EQ(Of(arena).current, 0x90100008u);
  // The new window is 0x90200000 to 0x90200010, but current still points into the old one. It
  // reaches the new base only through the Unlock and Reset that follow, in that order, as Reset
  // refuses a locked arena.
  MemoryArena::SetRegion(arena, 0x90200000, 16);
  EXPECT_EQ(Of(arena).base, 0x90200000u);
  EXPECT_EQ(Of(arena).current, 0x90100008u) << "a locked arena keeps its current";
  EXPECT_EQ(MemoryArena::Unlock(arena), 0u);
  EXPECT_EQ(MemoryArena::Reset(arena), 0u);
  EXPECT_EQ(Of(arena).current, 0x90200000u);
}

TEST_F(MemoryArenaTest, OnlyALockedArenaGivesItsRestToAnEmptyOne) {
  u32 source = Arena(0x90100000, 64);
  u32 other = Arena(0, 0);
  // 16 of 64 bytes are used, so the rest handed over below starts at 0x90100010 and is 48 bytes
  // long. The source keeps its own base, size and current.
  ASSERT_NE(MemoryArena::Allocate(source, 16, 4), 0u);
  EXPECT_EQ(MemoryArena::GiveRemainder(source, other), 1u) << "open source";
  MemoryArena::Lock(source);
  EXPECT_EQ(MemoryArena::GiveRemainder(source, 0), 1u);
  EXPECT_EQ(MemoryArena::GiveRemainder(source, source), 1u);
  EXPECT_EQ(MemoryArena::GiveRemainder(source, other), 0u);
  EXPECT_EQ(Of(other).base, 0x90100010u);
  EXPECT_EQ(Of(other).size, 48u);
  EXPECT_EQ(Of(other).current, 0x90100010u);
  EXPECT_EQ(MemoryArena::GiveRemainder(source, other), 1u) << "other has a size";

  // A full source hands on an empty range at its end.
  u32 full = Arena(0x90300000, 8);
  // With current at base + size the free count is 0. The hand-over still answers 0, and because
  // the receiver's size stays 0 it continues to count as empty.
  Of(full).current = 0x90300008;
  Of(full).locked = 1;
  u32 empty = Arena(0, 0);
  EXPECT_EQ(MemoryArena::GiveRemainder(full, empty), 0u);
  EXPECT_EQ(Of(empty).base, 0x90300008u);
  EXPECT_EQ(Of(empty).size, 0u);
}

TEST_F(MemoryArenaTest, TheTableRegistersSelectsAndFindsByIdentifier) {
  ASSERT_EQ(ArenaTable::Create(2), 0u);
  u32 a = image_.Reserve(sizeof(MemoryArena), 4);
  u32 b = image_.Reserve(sizeof(MemoryArena), 4);
  u32 c = image_.Reserve(sizeof(MemoryArena), 4);
  MemoryArena::ConstructWithRegion(a, 0x90100000, 64, image_.Text("one"));
  // Same text as the first arena, hence the same identifier. Registration does not look for
  // duplicates, so table order decides which one a lookup finds.
  MemoryArena::ConstructWithRegion(b, 0x90200000, 64, image_.Text("one"));
  MemoryArena::Construct(c, image_.Text("two"));
  EXPECT_EQ(MemoryArena::SelectPrimaryById(NameId("one")), 1u) << "empty table";
  EXPECT_EQ(CurrentArena(), 0u);
  EXPECT_EQ(MemoryArena::Register(a), 0u);
  EXPECT_EQ(MemoryArena::Register(b), 0u);
  EXPECT_EQ(MemoryArena::Register(c), 1u) << "full";
  EXPECT_EQ(ArenaTable::FindById(NameId("one")), a) << "the first of equal identifiers";
  EXPECT_EQ(ArenaTable::FindById(NameId("two")), 0u);

  EXPECT_EQ(MemoryArena::SelectPrimaryById(NameId("one")), 0u);
  EXPECT_EQ(MemoryArena::SelectSecondary(b), 0u);
  EXPECT_EQ(MemoryArena::SelectSecondary(0), 1u);
  EXPECT_EQ(CurrentTemporaryArena(), b);
  EXPECT_EQ(MemoryArena::IsSelected(a) + MemoryArena::IsSelected(b) + MemoryArena::IsSelected(c), 2u);
  // The arena named "two" exists but was refused by the full table, and lookups see only
  // registered arenas.
  EXPECT_EQ(MemoryArena::SelectSecondaryById(NameId("two")), 1u);
  EXPECT_EQ(CurrentTemporaryArena(), 0u) << "an unknown identifier clears the selection";

  // The identifier is read from this word on each call, so storing it is enough to make the
  // getters find the first arena.
  Store<u32>(kWellKnownArenaIdWord, NameId("one"));
  EXPECT_EQ(MemoryArena::GetWellKnownBase(), 0x90100000u);
  EXPECT_EQ(MemoryArena::GetWellKnownSize(), 64u);
  MemoryArena::Allocate(a, 8, 4);
  MemoryArena::Lock(a);
  EXPECT_EQ(MemoryArena::ResetById(NameId("one")), 1u) << "locked";
  EXPECT_EQ(MemoryArena::ResetById(NameId("two")), 1u) << "unknown";
}

TEST_F(MemoryArenaTest, TableCreationFollowsTheSwitch) {
  ArenaSwitch() = 1;
  EXPECT_EQ(ArenaTable::Create(4), 1u) << "switch on, no current object arena";
  CurrentArena() = Arena(0x90100002, 64);
  EXPECT_EQ(ArenaTable::Create(4), 0u);
  EXPECT_EQ(Translate<ArenaTable>(ArenaTable::kAddress)->arenas, 0x90100004u);
  // 0x40000000 pointers of 4 bytes make exactly 2^32, which would become 0 in 32 bits and pass as
  // an empty block. The size is computed in 64 bits and refused before the table is touched.
  EXPECT_EQ(ArenaTable::Create(0x40000000), 1u) << "an array past 32 bits";
}

TEST_F(MemoryArenaTest, ClosingTheCurrentPairAndTemporaryAllocations) {
  EXPECT_EQ(ArenaTable::CloseCurrent(), 1u) << "no arenas: refused, nothing read";
  EXPECT_EQ(ArenaTable::AllocateTemporary(8), 0u);
  u32 object = Arena(0x90100000, 64);
  u32 temporary = Arena(0x90200004, 64);
  CurrentArena() = object;
  CurrentTemporaryArena() = temporary;
  ArenaAlignment() = 8;
  EXPECT_EQ(ArenaTable::AllocateTemporary(4), 0x90200008u) << "the arena alignment";
  EXPECT_EQ(ArenaTable::CloseCurrent(), 0u);
  EXPECT_EQ(Of(object).locked + Of(temporary).locked, 2u);
  EXPECT_EQ(ArenaTable::CloseCurrent(), 1u) << "closed already";
  EXPECT_EQ(ArenaTable::AllocateTemporary(4), 0u);
  // Only one of the pair is reopened. The next close locks it, finds the other locked already and
  // answers 1 without undoing the first lock, so an answer of 1 does not mean that nothing
  // changed.
  Of(object).locked = 0;
  EXPECT_EQ(ArenaTable::CloseCurrent(), 1u) << "one of them was closed";
  EXPECT_EQ(Of(object).locked, 1u) << "both closed afterwards";
  EXPECT_EQ(MemoryArena::UnlockSelected(), 0u);
  EXPECT_EQ(Of(object).locked + Of(temporary).locked, 0u);
}

// Builds a service with two levels, each with an object arena and a temporary arena. Each table is
// 8 bytes, two guest pointers, and level i gets the windows at 0x90100000 and 0x90200000 plus i *
// 0x100.
class LevelArenaTest : public MemoryArenaTest {
 protected:
  void SetUp() override {
    MemoryArenaTest::SetUp();
    service_ = image_.Reserve(sizeof(ServiceObject), 4);
    objects_ = image_.Reserve(8, 4);
    temporaries_ = image_.Reserve(8, 4);
    for (u32 i = 0; i < 2; ++i) {
      Store<u32>(objects_ + i * 4, Arena(0x90100000 + i * 0x100, 64));
      Store<u32>(temporaries_ + i * 4, Arena(0x90200000 + i * 0x100, 64));
    }
    S().levelCount = 2;
    S().objectArenaTable = objects_;
    S().temporaryArenaTable = temporaries_;
  }
  ServiceObject& S() { return *Translate<ServiceObject>(service_); }
  u32 service_ = 0, objects_ = 0, temporaries_ = 0;
};

TEST_F(LevelArenaTest, LevelsPickTheirArenasAndPartialSelectionsKeepTheTemporaryOne) {
  EXPECT_EQ(ServiceObject::GetLevelArena(service_, 1, 1), Load<u32>(objects_ + 4));
  EXPECT_EQ(ServiceObject::GetLevelArena(service_, 1, 0), Load<u32>(temporaries_ + 4));
  EXPECT_EQ(ServiceObject::GetLevelArena(service_, 2, 1), 0u) << "level equal to the count";

  EXPECT_EQ(ServiceObject::SelectLevel(service_, 0), 0u);
  EXPECT_EQ(CurrentArena(), Load<u32>(objects_));
  EXPECT_EQ(CurrentTemporaryArena(), Load<u32>(temporaries_));
  // Level 1 now lacks its temporary arena. SelectLevel stores the object arena before it looks up
  // the temporary one, so its failure leaves a mixed pair selected, while ReopenLevel looks up
  // both before it writes and changes nothing.
  Store<u32>(temporaries_ + 4, 0);
  EXPECT_EQ(ServiceObject::SelectLevel(service_, 1), 1u);
  EXPECT_EQ(CurrentArena(), Load<u32>(objects_ + 4)) << "the object arena switched";
  EXPECT_EQ(CurrentTemporaryArena(), Load<u32>(temporaries_)) << "the old temporary arena kept";
  // Level 2 is outside the count, so the object lookup already gives 0 and neither selection is
  // written.
  EXPECT_EQ(ServiceObject::SelectLevel(service_, 2), 1u);
  EXPECT_EQ(CurrentArena(), Load<u32>(objects_ + 4));

  Of(Load<u32>(objects_ + 4)).locked = 1;
  EXPECT_EQ(ServiceObject::ReopenLevel(service_, 1), 1u) << "no temporary arena";
  EXPECT_EQ(Of(Load<u32>(objects_ + 4)).locked, 1u);
  Of(Load<u32>(objects_)).locked = 1;
  EXPECT_EQ(ServiceObject::ReopenLevel(service_, 0), 0u);
  EXPECT_EQ(Of(Load<u32>(objects_)).locked, 0u);
}

TEST_F(LevelArenaTest, LevelArenasCloseOnlyInTheLevelPhase) {
  struct Case {
    const char* what;
    u32 phase;
    bool start_closed, with_first, level_closed;
    u32 answer;
  };
  // After the succeeding row, each row breaks one condition, so a refusal can be traced to that
  // condition.
  const Case cases[] = {
      {"closes both", ServiceObject::kLevelPhase, true, true, false, 0},
      {"start-up phase", 1, true, true, false, 1},
      {"start-up arena open", ServiceObject::kLevelPhase, false, true, false, 1},
      {"level arena closed already", ServiceObject::kLevelPhase, true, true, true, 1},
      {"no secondary level arena", ServiceObject::kLevelPhase, true, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // New arenas for each case keep lock bytes set by one row from reaching the next.
    const u32 first = c.with_first ? Arena(0x90300000, 64) : 0;
    const u32 second = Arena(0x90300100, 64);
    const u32 third = Arena(0x90300200, 64);
    Of(second).locked = c.start_closed ? 1 : 0;
    Of(third).locked = c.level_closed ? 1 : 0;
    S().levelState = c.phase;
    S().levelArenas[ServiceObject::kSecondaryLevelArena] = first;
    S().levelArenas[ServiceObject::kPrimaryStartArena] = second;
    S().levelArenas[ServiceObject::kPrimaryLevelArena] = third;
    EXPECT_EQ(ServiceObject::CloseLevelArenas(service_), c.answer);
    // The start-up arena is only a precondition and is not locked by the call; the two level
    // arenas are what it closes. The row without a first arena is judged by its answer alone, as
    // address 0 must not be read as an arena.
    if (c.answer == 0) {
      EXPECT_EQ(Of(first).locked + Of(third).locked, 2u);
    } else if (first != 0) {
      EXPECT_EQ(Of(first).locked, 0u) << "nothing changed";
      EXPECT_EQ(Of(third).locked, c.level_closed ? 1u : 0u);
    }
  }
}

}  // namespace
