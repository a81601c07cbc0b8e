/*
 * Checks the object registry's look-ups, inserts, acquisitions, stops and pauses against a
 * registry laid out in guest memory. A test fills the registry's lists through PlayableObjects,
 * makes the call, then compares the answer with the list contents, the lock trace or the recorded
 * playable calls. In a lock trace a positive number is a lock of that class and its negative the
 * unlock, so {5, -5} is one balanced section. Both recordings grow through a test, so a check of a
 * single call clears them first.
 */
#include "port/game/sound/service/object_registry.h"

#include <array>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using playable_test::Call;
using playable_test::kGroupType;
using playable_test::kOtherType;
using playable_test::kSingleType;
using playable_test::LockTrace;
using playable_test::PlayableObjects;
using tol::system::ScopedCallLog;

// The objects are built on image_, which is therefore declared first. Calls without a registry
// argument, such as FindCached or PauseAll, depend on the Install in SetUp, because they find the
// registry through kInstanceWord.
class ObjectRegistryTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
  }
  void TearDown() override {
    // The scripted objects go before the base fixture is torn down, the reverse of the order in
    // SetUp.
    objects_.reset();
    GuestTest::TearDown();
  }
  u32 registry() const { return objects_->registry(); }
  LockTrace& locks() { return objects_->locks(); }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<PlayableObjects> objects_;
};

TEST_F(ObjectRegistryTest, TheRegistryListIsSearchedInHalvesUnderLockFiveWithUnsignedIdentifiers) {
  const u32 five = objects_->Add(5, kSingleType);
  // In unsigned order the list is 5, 9, 0x80000000. Read as signed, 0x80000000 would be the lowest
  // number, and a halving search for it would turn towards the wrong end.
  const u32 big = objects_->Add(0x80000000, kOtherType);
  const u32 nine = objects_->Add(9, kGroupType);
  struct Row {
    const char* what;
    u32 identifier;
    u32 found;
  };
  const Row rows[] = {
      {"the first", 5, five}, {"the middle", 9, nine},   {"above every signed identifier: the last", 0x80000000, big},
      {"between two", 7, 0},  {"below every one", 0, 0}, {"above every one", 0xFFFFFFFF, 0},
  };
  for (const Row& row : rows) {
    // Without the clear, the trace would still hold the pairs of the earlier rows and the
    // comparison with one pair would fail.
    locks().clear();
    EXPECT_EQ(ObjectRegistry::FindById(registry(), row.identifier), row.found) << row.what;
    EXPECT_EQ(locks(), (LockTrace{5, -5})) << row.what;
  }
  EXPECT_EQ(ObjectRegistry::FindById(0, 5), 0u) << "no registry";
}

TEST_F(ObjectRegistryTest, AnEmptyRegistryListAnswersWithoutReadingItsArray) {
  objects_->record().registered.data = 0;  // a read there would fault
  EXPECT_EQ(ObjectRegistry::FindById(registry(), 5), 0u);
  // The lock is taken and released even when there is nothing to search, so the emptiness test
  // happens inside the locked section.
  EXPECT_EQ(locks(), (LockTrace{5, -5}));
}

TEST_F(ObjectRegistryTest, TheLockedLookUpScansTheSecondSlotListThenTheFirstWithTheirCursors) {
  const u32 both_second = objects_->AddSlotEntry(3, true);
  // The same identifier stands in both lists under different addresses, so the address that comes
  // back tells which list answered.
  objects_->AddSlotEntry(3, false);
  const u32 unnamed = objects_->AddSlotEntry(0, false);
  const u32 first_only = objects_->AddSlotEntry(6, false);
  // An empty slot inside the second list is skipped.
  IndexedList& second = objects_->record().secondSlots;
  // The entry is appended at index 1. The two stores then move it to index 2 and empty index 1,
  // and the size is set to 3 by hand so that the moved entry still counts. The second list now
  // reads 3, empty, 4.
  const u32 four = objects_->AddSlotEntry(4, true);
  Store<u32>(second.data + 8, four);
  Store<u32>(second.data + 4, 0);
  second.size = 3;

  EXPECT_EQ(ObjectRegistry::FindByIdLocked(registry(), 3), both_second) << "the second list is asked first";
  EXPECT_EQ(locks(), (LockTrace{4, -4}));
  // A hit leaves the cursor on the index of the entry found, here slot 0.
  EXPECT_EQ(second.cursor, 0);
  locks().clear();
  EXPECT_EQ(ObjectRegistry::FindByIdLocked(registry(), 6), first_only);
  // Identifier 6 is only in the first list, so the second is scanned in vain. Its lock class 4 is
  // released before class 3 is taken; the two are never nested here.
  EXPECT_EQ(locks(), (LockTrace{4, -4, 3, -3})) << "one lock class at a time";
  EXPECT_EQ(second.cursor, 3) << "the second list was scanned to its end";
  // Zero is searched for like another identifier. The empty slot in the second list must not pass
  // for a match, or this would not reach the entry in the first list.
  EXPECT_EQ(ObjectRegistry::FindByIdLocked(registry(), 0), unnamed) << "an entry made without a name";
  EXPECT_EQ(ObjectRegistry::FindByIdLocked(registry(), 4), four);
  EXPECT_EQ(ObjectRegistry::FindByIdLocked(registry(), 99), 0u);
  EXPECT_EQ(ObjectRegistry::FindByIdLocked(0, 3), 0u) << "no registry";
}

TEST_F(ObjectRegistryTest, TheDataAndPendingSearchesFindTheLowerIndexSkippingEmptySlots) {
  // Both searches take the registry and an identifier, so one body can test them through a pointer
  // to the list member and a pointer to the function.
  struct ListCase {
    const char* what;
    IndexedList ServiceObject::*list;
    u32 (*search)(u32, u32);
    // For the pending list the class is 0, and since -0 is 0 the expected trace is {0, 0}: two
    // entries, of which the second is the unlock.
    s32 lock;
  };
  const ListCase cases[] = {
      {"data records", &ServiceObject::members, ObjectRegistry::FindDataRecord, 6},
      {"pending objects", &ServiceObject::loading, ObjectRegistry::FindPendingById, 0},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Slots: empty, 7 (first), 8, 7 (second); a fifth slot past the count.
    const u32 first = image_.Reserve(12, 4);
    const u32 other = image_.Reserve(12, 4);
    const u32 second = image_.Reserve(12, 4);
    const u32 beyond = image_.Reserve(12, 4);
    Store<u32>(first + 8, 7);
    Store<u32>(other + 8, 8);
    Store<u32>(second + 8, 7);
    Store<u32>(beyond + 8, 9);
    IndexedList& list = objects_->record().*c.list;
    list.data = image_.Reserve(20, 4);
    for (u32 i = 0; i < 5; ++i) {
      Store<u32>(list.data + i * 4, std::array<u32, 5>{0, first, other, second, beyond}[i]);
    }
    // Five slots are filled but only four count. Identifier 9 sits at index 4, inside the
    // capacity, so finding it would mean that the search is bounded by the capacity and not by the
    // size.
    list.size = 4;
    list.capacity = 5;
    locks().clear();
    EXPECT_EQ(c.search(registry(), 7), first) << "the lower index of a duplicate";
    EXPECT_EQ(locks(), (LockTrace{c.lock, -c.lock}));
    EXPECT_EQ(c.search(registry(), 8), other);
    EXPECT_EQ(c.search(registry(), 9), 0u) << "past the count";
    EXPECT_EQ(c.search(registry(), 0), 0u) << "an empty slot matches nothing";
    // Index 1 still holds the record after two searches found others or itself, so a search hands
    // out the address and leaves the list as it was.
    EXPECT_EQ(Load<u32>(list.data + 4), first) << "nothing removed";
    EXPECT_EQ(c.search(0, 7), 0u) << "no registry";
  }
}

TEST_F(ObjectRegistryTest, TheTypedLookUpAnswersOnlyPlayableObjectsAndRecordsItsHits) {
  const u32 single = objects_->Add(0x10, kSingleType);
  const u32 group = objects_->Add(0x20, kGroupType);
  objects_->Add(0x30, kOtherType);
  // An object really is registered under 0xFFFFFFFF. The answer 0 with an empty lock trace
  // therefore shows that this identifier is turned away before the list is searched, not that the
  // search failed.
  objects_->Add(0xFFFFFFFF, kSingleType);
  struct Row {
    const char* what;
    u32 identifier;
    u32 found;
    LockTrace locks;
  };
  const Row rows[] = {
      {"a single object", 0x10, single, {5, -5}},
      {"a group", 0x20, group, {5, -5}},
      {"another class, although registered", 0x30, 0, {5, -5}},
      {"-1 is no object, without a look-up", 0xFFFFFFFF, 0, {}},
      {"unknown", 0x40, 0, {5, -5}},
  };
  for (const Row& row : rows) {
    locks().clear();
    // Marker values make a write visible. A hit on 0x10 must replace both words with the
    // identifier and the object, while a miss or a wrong class must leave 0xAAAA and 0xBBBB
    // standing.
    Store<u32>(ObjectRegistry::kLastHitIdentifier, 0xAAAA);
    Store<u32>(ObjectRegistry::kLastHitObject, 0xBBBB);
    EXPECT_EQ(ObjectRegistry::FindTypedCached(row.identifier), row.found) << row.what;
    EXPECT_EQ(locks(), row.locks) << row.what;
    EXPECT_EQ(Load<u32>(ObjectRegistry::kLastHitIdentifier), row.found != 0 ? row.identifier : 0xAAAAu) << row.what;
    EXPECT_EQ(Load<u32>(ObjectRegistry::kLastHitObject), row.found != 0 ? row.found : 0xBBBBu) << row.what;
  }
  // Identifier 0x10 is still in the list, so the 0 comes from the cleared instance word alone.
  image_.WordAt(ObjectRegistry::kInstanceWord, 0);
  EXPECT_EQ(ObjectRegistry::FindTypedCached(0x10), 0u) << "before the sound system exists";
}

TEST_F(ObjectRegistryTest, TheCachedLookUpScansOncePerIdentifierAndForgetsAMiss) {
  const u32 entry = objects_->AddSlotEntry(0x77, true);
  EXPECT_EQ(ObjectRegistry::FindCached(0x77), entry);
  EXPECT_EQ(ObjectRegistry::FindCached(0x77), entry);
  // Two calls leave one lock pair. The entry is in the second list, so that pair is of class 4 and
  // the first list is not touched.
  EXPECT_EQ(locks(), (LockTrace{4, -4})) << "the second answer came from the cache";
  locks().clear();
  EXPECT_EQ(ObjectRegistry::FindCached(0x88), 0u);
  EXPECT_EQ(ObjectRegistry::FindCached(0x88), 0u);
  // A miss has to go through both lists, which costs the four trace entries 4, -4, 3, -3; the
  // repeated miss pays them again.
  EXPECT_EQ(locks(), (LockTrace{4, -4, 3, -3, 4, -4, 3, -3})) << "a miss is not cached";
  locks().clear();
  EXPECT_EQ(ObjectRegistry::FindCached(0x77), entry);
  EXPECT_EQ(locks(), (LockTrace{4, -4})) << "the miss replaced the cached hit";
  // The call before this one found 0x77, so an answer of 0 now means that the instance word is
  // checked ahead of the cache.
  image_.WordAt(ObjectRegistry::kInstanceWord, 0);
  EXPECT_EQ(ObjectRegistry::FindCached(0x77), 0u) << "before the sound system exists";
}

TEST_F(ObjectRegistryTest, TheEntryStateResetClearsBothSlotListsAndNothingElse) {
  const u32 entries[] = {objects_->AddSlotEntry(1, true), objects_->AddSlotEntry(2, false)};
  const u32 object = objects_->Add(3, kSingleType);
  for (u32 e : {entries[0], entries[1], object}) {
    // This marks the five words from +44 to +60. The reset owns only +48, +52 and +56, and the
    // marked words on either side reveal a write that runs over.
    for (u32 offset = 44; offset < 64; offset += 4) Store<u32>(e + offset, 0x55555555);
  }
  EXPECT_EQ(ObjectRegistry::ResetAllEntryStates(), 0u);
  for (u32 e : entries) {
    // The three words joined by OR give 0 only if every one of them is 0.
    EXPECT_EQ(Load<u32>(e + 48) | Load<u32>(e + 52) | Load<u32>(e + 56), 0u) << "entry " << Load<u32>(e + 8);
    EXPECT_EQ(Load<u32>(e + 44), 0x55555555u) << "the word before the fields";
    EXPECT_EQ(Load<u32>(e + 60), 0x55555555u) << "the word after them";
  }
  EXPECT_EQ(Load<u32>(object + 48), 0x55555555u) << "the registry list's objects are not entries";
  EXPECT_TRUE(locks().empty()) << "the reset takes no lock";
}

}  // namespace

namespace {

// The registry list's identifiers, in list order.
std::vector<u32> RegisteredIdentifiers(const ServiceObject& s) {
  std::vector<u32> ids;
  for (s32 i = 0; i < s.registered.size; ++i) {
    // The guest array is read directly instead of through FindById, so the order can be checked
    // without leaning on the search that depends on it.
    ids.push_back(Translate<NamedObject>(Load<u32>(s.registered.data + static_cast<u32>(i) * 4))->identifier);
  }
  return ids;
}

TEST_F(ObjectRegistryTest, InsertionKeepsTheRegistryListSortedUnsignedAndWithoutDuplicates) {
  const ServiceObject& s = objects_->record();
  // The order 5, 1, 3 covers an insert into an empty list, one at the front and one in the middle.
  // NewObject does not list the object, so the sorting is left to InsertSorted.
  for (u32 id : {5u, 1u, 3u}) {
    locks().clear();
    EXPECT_EQ(ObjectRegistry::InsertSorted(registry(), objects_->NewObject(id, kSingleType)), 0u);
    EXPECT_EQ(locks(), (LockTrace{5, -5}));
  }
  EXPECT_EQ(RegisteredIdentifiers(s), (std::vector<u32>{1, 3, 5}));
  const u32 again = objects_->NewObject(3, kGroupType);
  // A dropped duplicate answers 0 just as a successful insert does, so a caller cannot tell them
  // apart by the result; only the list and FindById show which object stayed.
  EXPECT_EQ(ObjectRegistry::InsertSorted(registry(), again), 0u);
  EXPECT_EQ(RegisteredIdentifiers(s), (std::vector<u32>{1, 3, 5})) << "a second 3 is dropped";
  EXPECT_NE(ObjectRegistry::FindById(registry(), 3), again) << "the first stays";
  // 0x80000000 goes in before 0x7FFFFFFF, so the second must be placed in front of the first,
  // which a signed comparison would get wrong. 0xFFFFFFFF and 0 are the two ends of the range.
  for (u32 id : {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0u}) {
    ObjectRegistry::InsertSorted(registry(), objects_->NewObject(id, kSingleType));
  }
  EXPECT_EQ(RegisteredIdentifiers(s), (std::vector<u32>{0, 1, 3, 5, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF}));
  for (u32 id : RegisteredIdentifiers(s)) {
    EXPECT_NE(ObjectRegistry::FindById(registry(), id), 0u) << id;
  }
}

// The look-up answers from a host index of the list once the registry's
// lock class operations are the service's own; each insert keeps that index
// up (or makes it afresh at a new end of the range). After every insert of
// identifiers in a seeded random order, the look-up answers as the sorted
// list does: every identifier found, the identifier after each one that is
// not there missed.
TEST_F(ObjectRegistryTest, TheIndexKeptUpByEachInsertAnswersAsTheSortedList) {
  // The slot constants are byte offsets, so dividing by 4 gives the index of the unlock slot and
  // adding 1 includes it in the copy.
  const u32 words = service_slot::kUnlock / 4 + 1;
  const u32 own = image_.Reserve(words * 4, 4);
  // The other slots keep their scripted functions; only lock and unlock are replaced. The
  // registry's first word is its dispatch table, and it is switched to the copy before the first
  // insert. Lock traces cannot be expected in this test.
  tol::memory::Copy(own, Load<u32>(registry()), words * 4);
  Store<u32>(own + service_slot::kLock, orv::addr::kServiceObjectLock);
  Store<u32>(own + service_slot::kUnlock, orv::addr::kServiceObjectUnlock);
  Store<u32>(registry(), own);
  constexpr u32 kSeed = 2088;
  std::mt19937 rng(kSeed);
  std::map<u32, u32> listed;
  // The loop stops exactly at the list's capacity. One more insert would be dropped by the
  // registry but still be entered in the map, and the two would disagree.
  while (listed.size() < static_cast<size_t>(PlayableObjects::kListCapacity)) {
    // Mostly inside the range so far; now and then a new lowest or highest.
    const u32 identifier = listed.size() % 16 == 3 ? rng() % 64 : listed.size() % 16 == 9 ? ~(rng() % 64) : rng();
    // A repeated identifier would be dropped by the insert, leaving the first object in place
    // while the map took the second. The size has not changed, so the next round draws from the
    // same range.
    if (listed.count(identifier) != 0) {
      continue;
    }
    const u32 object = objects_->NewObject(identifier, kSingleType);
    ASSERT_EQ(ObjectRegistry::InsertSorted(registry(), object), 0u);
    listed[identifier] = object;
    // The whole set is asked again after each insert, because an insert shifts the entries behind
    // it and could spoil answers that were right before.
    for (const auto& [id, listed_object] : listed) {
      ASSERT_EQ(ObjectRegistry::FindById(registry(), id), listed_object)
          << "identifier " << id << " after " << listed.size() << " inserts (seed " << kSeed << ")";
      // The next identifier up is the nearest possible miss. For 0xFFFFFFFF the sum wraps to 0,
      // which is then asked for unless it is listed.
      if (listed.count(id + 1) == 0) {
        ASSERT_EQ(ObjectRegistry::FindById(registry(), id + 1), 0u)
            << "identifier " << id + 1 << " after " << listed.size() << " inserts (seed " << kSeed << ")";
      }
    }
  }
}

TEST_F(ObjectRegistryTest, AFullRegistryListDropsTheObjectAnswersZeroAndSaysWhich) {
  IndexedList& list = objects_->record().registered;
  // Only the stated capacity shrinks; the array behind it is larger, so a stray third element
  // would land in readable memory at +8, where the check below looks for it.
  list.capacity = 2;
  ObjectRegistry::InsertSorted(registry(), objects_->NewObject(20, kSingleType));
  ObjectRegistry::InsertSorted(registry(), objects_->NewObject(10, kSingleType));
  orv::testing::ScopedLogCapture log;
  // 0xABCD0015 sorts behind 10 and 20, so its place would be index 2, the first one past the
  // capacity. The answer is 0 as for a successful insert, which leaves the log line as the sign of
  // the loss.
  EXPECT_EQ(ObjectRegistry::InsertSorted(registry(), objects_->NewObject(0xABCD0015, kSingleType)), 0u);
  EXPECT_EQ(RegisteredIdentifiers(objects_->record()), (std::vector<u32>{10, 20}));
  EXPECT_EQ(Load<u32>(list.data + 8), 0u) << "nothing written past the capacity";
  EXPECT_TRUE(log.Contains("Object registry full (2 objects): ABCD0015 not registered"));
}

TEST_F(ObjectRegistryTest, TheFirstAcquisitionHandsOutTheTemplateAndLaterOnesNumberedInstances) {
  const u32 tmpl = objects_->Add(0x100, kSingleType);
  const CommonParameters& t = Translate<CommonObject>(tmpl)->params;
  EXPECT_EQ(ObjectRegistry::AcquireById(registry(), 0x999), 0u) << "not registered";

  // The first acquisition activates the template itself and answers with its own identifier; no
  // instance is asked for.
  EXPECT_EQ(ObjectRegistry::AcquireById(registry(), 0x100), 0x100u);
  EXPECT_EQ(t.master, tmpl) << "the template is its own master";
  EXPECT_EQ(objects_->CallsTo(framework_slot::kActivate).size(), 1u);
  EXPECT_TRUE(objects_->CallsTo(framework_slot::kGetInstance).empty());

  const u32 scripted = objects_->NewObject(0x2001, kSingleType);
  // The script covers two GetInstance calls: the first yields the prepared object, the second
  // yields 0 for a failure. From the third call on the fake makes its own instances.
  objects_->ScriptInstances(tmpl, {scripted, 0});
  EXPECT_EQ(ObjectRegistry::AcquireById(registry(), 0x100), 0x2001u);
  EXPECT_EQ(t.useCount, 1u);
  EXPECT_EQ(Translate<CommonObject>(scripted)->params.master, tmpl) << "the instance knows its master";
  EXPECT_EQ(ObjectRegistry::AcquireById(registry(), 0x100), 0u) << "GetInstance made none";
  EXPECT_EQ(t.useCount, 2u) << "the failed clone keeps the count";
  // The use count is raised before GetInstance is called and is not lowered after the failure, so
  // this call is numbered 3 and answers 0x100 + 3.
  EXPECT_EQ(ObjectRegistry::AcquireById(registry(), 0x100), 0x103u) << "the fake's own instance: template + 3";
  std::vector<u32> numbers;
  for (const Call& c : objects_->CallsTo(framework_slot::kGetInstance)) numbers.push_back(c.argument);
  EXPECT_EQ(numbers, (std::vector<u32>{1, 2, 3})) << "GetInstance gets the new use count";
  EXPECT_EQ(objects_->CallsTo(framework_slot::kActivate).size(), 1u) << "only the first acquisition activates";
}

TEST_F(ObjectRegistryTest, ARefusedActivationAnswersZeroAndKeepsTheTemplateItsOwnMaster) {
  const u32 tmpl = objects_->Add(0x200, kGroupType);
  // As a word 0x100 is not zero, but its low byte is, so it reads as a refusal.
  objects_->SetActivateAnswer(tmpl, 0x100);  // only the low byte counts
  EXPECT_EQ(ObjectRegistry::AcquireById(registry(), 0x200), 0u);
  EXPECT_EQ(Translate<CommonObject>(tmpl)->params.master, tmpl);
  // The refused activation has still made the template its own master, so activation is not tried
  // again and the next acquisition gets instance 1, 0x200 + 1.
  EXPECT_EQ(ObjectRegistry::AcquireById(registry(), 0x200), 0x201u) << "then instances";

  objects_->Add(0x300, kOtherType);
  EXPECT_EQ(ObjectRegistry::AcquireTypedById(0x300), 0u) << "another class";
  EXPECT_EQ(ObjectRegistry::AcquireTypedById(ObjectRegistry::kNoIdentifier), 0u);
  // The typed call draws on the same use count as AcquireById, so it continues with 2 and answers
  // 0x202.
  EXPECT_EQ(ObjectRegistry::AcquireTypedById(0x200), 0x202u);
  // Registration is asked without regard to class: 0x300 counts as registered although the typed
  // acquisition refused it.
  EXPECT_EQ(ObjectRegistry::IsRegistered(0x300), 1u);
  EXPECT_EQ(ObjectRegistry::IsRegistered(0x301), 0u);
}

class StopInArenaTest : public ObjectRegistryTest {
 protected:
  // An arena of the arena table over [base, base + size).
  void AddArena(u32 identifier, u32 base, u32 size) {
    const u32 arena = image_.Reserve(sizeof(MemoryArena), 4);
    MemoryArena& a = *Translate<MemoryArena>(arena);
    a.base = base;
    a.size = size;
    a.current = base;
    a.identifier = identifier;
    ArenaTable& table = *Translate<ArenaTable>(ArenaTable::kAddress);
    // The first call of a test gives the table its array of four addresses, 16 bytes; a test can
    // add at most four arenas.
    if (table.arenas == 0u) {
      table.arenas = image_.Reserve(16, 4);
      table.capacity = 4;
    }
    Store<u32>(table.arenas + table.count * 4, arena);
    table.count = table.count + 1;
  }
  // The addresses come in the order of the calls, so comparing with a list also checks the order
  // in which the registry walks its objects.
  std::vector<u32> Stopped() {
    std::vector<u32> out;
    for (const Call& c : objects_->CallsTo(framework_slot::kStop)) out.push_back(c.object);
    return out;
  }
};

TEST_F(StopInArenaTest, EveryObjectOrThoseInsideTheNamedArenaAreStoppedUnderLockFive) {
  const u32 a = objects_->Add(1, kSingleType);
  const u32 b = objects_->Add(2, kOtherType);
  const u32 c = objects_->Add(3, kGroupType);
  // The range ends where c begins, so c is outside and a lies below it. This needs the objects to
  // lie at rising addresses in the order they were added.
  AddArena(0xA1, b, c - b);       // holds b only
  // A known arena of size 0 stops nothing, whereas an unknown identifier stops everything; the
  // rows keep these two cases apart.
  AddArena(0xA2, 0x90F00000, 0);  // holds nothing
  struct Row {
    const char* what;
    u32 arena;
    std::vector<u32> stopped;
  };
  const Row rows[] = {
      {"no arena: every object", 0, {a, b, c}},
      {"an arena the table does not know: every object", 0xBEEF, {a, b, c}},
      {"the arena's range, its last byte excluded", 0xA1, {b}},
      {"an empty arena holds no object", 0xA2, {}},
  };
  for (const Row& row : rows) {
    objects_->calls().clear();
    locks().clear();
    EXPECT_EQ(ObjectRegistry::StopObjectsInArena(registry(), row.arena), 0u) << row.what;
    EXPECT_EQ(Stopped(), row.stopped) << row.what;
    // One pair is expected even when three objects are stopped, so the lock spans the walk and is
    // not taken per object.
    EXPECT_EQ(locks(), (LockTrace{5, -5})) << row.what << ": Stop runs under the lock";
  }
}

TEST_F(ObjectRegistryTest, PauseAndResumeReachOnlyThePlayableClassesAndResumeSkipsHeldObjects) {
  const u32 single = objects_->Add(1, kSingleType);
  const u32 held = objects_->Add(2, kGroupType);
  const u32 other = objects_->Add(3, kOtherType);
  // The pairs are a frame and the answer from that frame on: held from frame 0, free from frame 4.
  objects_->ScriptHeld(held, {{0, 1}, {4, 0}});
  // The pause also mutes the reverb, so the record needs a mixer whose flag can be read back.
  const u32 mixer = ReverbMixer::Construct(image_.Reserve(sizeof(ReverbMixer), 16), registry());
  objects_->record().reverbMix = mixer;

  ScopedCallLog log;
  EXPECT_EQ(ObjectSystem::PauseAll(), 0u);
  EXPECT_EQ(Translate<ReverbMixer>(mixer)->control.reverbMuted, 1) << "the pause mutes the service's reverb";
  std::vector<Call> pauses = objects_->CallsTo(framework_slot::kPause);
  ASSERT_EQ(pauses.size(), 2u);
  EXPECT_EQ(pauses[0].object, single);
  EXPECT_EQ(pauses[1].object, held);
  EXPECT_TRUE(locks().empty()) << "the walk takes no lock";

  objects_->calls().clear();
  EXPECT_EQ(ObjectSystem::ResumeAll(), 0u);
  std::vector<Call> resumes = objects_->CallsTo(framework_slot::kResume);
  ASSERT_EQ(resumes.size(), 1u);
  EXPECT_EQ(resumes[0].object, single) << "a held object stays paused";
  EXPECT_EQ(objects_->CallsTo(framework_slot::kIsHeld).size(), 2u) << "asked of both playable objects only";
  objects_->SetFrame(4);
  objects_->calls().clear();
  ObjectSystem::ResumeAll();
  // The single object was resumed before and is resumed again, so ResumeAll does not skip objects
  // that are already running.
  EXPECT_EQ(objects_->CallsTo(framework_slot::kResume).size(), 2u) << "no longer held from frame 4";
  for (const Call& call : objects_->calls()) EXPECT_NE(call.object, other);
  EXPECT_EQ(Translate<ReverbMixer>(mixer)->control.reverbMuted, 0) << "the resume lifts the pause's mute";

  image_.WordAt(ObjectRegistry::kInstanceWord, 0);
  // With no instance both calls answer 1, in contrast to the 0 of a completed walk.
  EXPECT_EQ(ObjectSystem::PauseAll(), 1u);
  EXPECT_EQ(ObjectSystem::ResumeAll(), 1u);
}

}  // namespace
