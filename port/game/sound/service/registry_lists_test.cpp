/*
 * Checks how the registry's slot lists are filled, searched, compacted and linked, and which lock
 * classes are held meanwhile. Most tests lay out a list's slots directly, call one operation, then
 * compare the slots, the size and the recorded lock trace. In a trace, a class number stands for
 * taking that lock and its negative for releasing it. The last test replaces the recording with
 * the service object's own lock functions and adds from two threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "port/game/sound/service/object_registry.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using playable_test::kSingleType;
using playable_test::LockTrace;
using playable_test::PlayableObjects;

// Reads up to the capacity instead of the size, so that empty slots and anything beyond the size
// show in the comparison.
std::vector<u32> Slots(const IndexedList& list) {
  std::vector<u32> out;
  for (s32 i = 0; i < list.capacity; ++i) out.push_back(Load<u32>(list.data + static_cast<u32>(i) * 4));
  return out;
}

class RegistryListsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
  }
  void TearDown() override {
    objects_.reset();
    GuestTest::TearDown();
  }
  u32 registry() const { return objects_->registry(); }
  ServiceObject& S() { return objects_->record(); }
  LockTrace& locks() { return objects_->locks(); }
  // A list of `capacity` slots holding the given entries (0 = empty).
  void Fill(IndexedList& list, s32 capacity, const std::vector<u32>& entries) {
    list.data = image_.Reserve(static_cast<u32>(capacity) * 4, 4);
    list.capacity = capacity;
    s32 count = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      Store<u32>(list.data + static_cast<u32>(i) * 4, entries[i]);
      count += entries[i] != 0 ? 1 : 0;
    }
    list.size = count;
  }
  u32 Object(u32 identifier) { return objects_->NewObject(identifier, kSingleType); }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<PlayableObjects> objects_;
};

// The five adds share one behaviour and differ in list and lock class. The third slot list expects
// an empty trace, as its add takes no lock.
TEST_F(RegistryListsTest, FreeSlotAddsFillTheLowestGapUnderTheirClassAndAFullListKeepsTheEntryOut) {
  struct Row {
    const char* add;
    u32 (*call)(u32, u32);
    IndexedList ServiceObject::*list;
    LockTrace lock;
  };
  const Row rows[] = {
      {"bank", ObjectRegistry::AddBank, &ServiceObject::loading, {0, 0}},
      {"linked record", ObjectRegistry::AddLinkedRecord, &ServiceObject::members, {6, -6}},
      {"fourth slot", ObjectRegistry::AddToFourthSlotList, &ServiceObject::classEight, {8, -8}},
      {"fifth slot", ObjectRegistry::AddToFifthSlotList, &ServiceObject::classNine, {9, -9}},
      {"third slot", ObjectRegistry::AddToThirdSlotList, &ServiceObject::finishing, {}},
  };
  for (const Row& row : rows) {
    IndexedList& list = S().*row.list;
    const u32 a = Object(0x11), b = Object(0x22), c = Object(0x33);
    // The size starts at 2 with the gap at index 1. Adding c fills that gap and makes it 3, which
    // leaves no room for d.
    Fill(list, 3, {a, 0, b});
    locks().clear();
    EXPECT_EQ(row.call(registry(), c), 0u) << row.add;
    EXPECT_EQ(Slots(list), (std::vector<u32>{a, c, b})) << row.add << ": the lowest empty slot";
    EXPECT_EQ(list.size, 3) << row.add;
    EXPECT_EQ(locks(), row.lock) << row.add;
    const u32 d = Object(0x44);
    orv::testing::ScopedLogCapture log;
    // A full list is not visible in the answer. A caller that must know whether the entry was
    // stored has to look at the list, and here the log line is the sign.
    EXPECT_EQ(row.call(registry(), d), 0u) << row.add << ": full, still 0";
    EXPECT_EQ(Slots(list), (std::vector<u32>{a, c, b})) << row.add;
    EXPECT_TRUE(log.Contains("list full")) << row.add;
    if (row.list == &ServiceObject::loading) {
      EXPECT_EQ(S().lastBank, d) << "the last bank even when it was not added";
    }
  }
  EXPECT_EQ(ObjectRegistry::AddToThirdSlotList(registry(), 0), 1u) << "a null entry";
}

// Duplicates are judged by identifier and not by address: the second object with 0x501 is a
// different one and is still refused with 1. A full list, in contrast, drops the entry and answers
// 0.
TEST_F(RegistryListsTest, AStreamIsAddedOncePerIdentifier) {
  const u32 first = Object(0x501);
  Fill(S().streams, 2, {});
  EXPECT_EQ(ObjectRegistry::AddStream(registry(), 0), 1u);
  locks().clear();
  EXPECT_EQ(ObjectRegistry::AddStream(registry(), first), 0u);
  EXPECT_EQ(locks(), (LockTrace{7, -7}));
  EXPECT_EQ(ObjectRegistry::AddStream(registry(), Object(0x501)), 1u) << "the same identifier";
  EXPECT_EQ(ObjectRegistry::AddStream(registry(), Object(0x502)), 0u);
  EXPECT_EQ(ObjectRegistry::AddStream(registry(), Object(0x503)), 0u) << "full: dropped, 0";
  EXPECT_EQ(S().streams.size, 2);
}

TEST_F(RegistryListsTest, IdentifierScansSkipGapsAndAnswerTheFirstMatch) {
  // Two objects share identifier 7, so getting a and not b proves that the lowest slot wins.
  const u32 a = Object(7), b = Object(7), c = Object(9);
  struct Row {
    const char* scan;
    u32 (*call)(u32, u32);
    IndexedList ServiceObject::*list;
    s32 lock_class;
  };
  const Row rows[] = {
      {"fifth", ObjectList::FindById, &ServiceObject::classNine, 9},
      {"fourth", ObjectRegistry::FindInFourthSlotList, &ServiceObject::classEight, 8},
  };
  for (const Row& row : rows) {
    IndexedList& list = S().*row.list;
    Fill(list, 4, {});
    EXPECT_EQ(row.call(registry(), 7), 0u) << row.scan << ": empty";
    Fill(list, 4, {0, a, b, c});
    // Fill leaves the size at 3, and a scan bounded by that would stop before c at index 3.
    list.size = 4;  // the gap counts in the scan's bound
    locks().clear();
    EXPECT_EQ(row.call(registry(), 7), a) << row.scan;
    EXPECT_EQ(locks(), (LockTrace{row.lock_class, -row.lock_class})) << row.scan;
    EXPECT_EQ(row.call(registry(), 9), c) << row.scan;
    EXPECT_EQ(row.call(registry(), 8), 0u) << row.scan;
  }
}

// Removing b at index 1 moves c down into its place, so a walk that continues from the cursor must
// not skip c. The cursor therefore goes to 0, and its next step reaches index 1 again. Removing an
// absent entry answers 0 as well and leaves the list unchanged.
TEST_F(RegistryListsTest, RemovingALinkedRecordClosesTheGapAndStepsTheCursorBack) {
  const u32 a = Object(1), b = Object(2), c = Object(3);
  Fill(S().members, 4, {a, b, c});
  locks().clear();
  EXPECT_EQ(ObjectRegistry::RemoveLinkedRecord(registry(), b), 0u);
  EXPECT_EQ(Slots(S().members), (std::vector<u32>{a, c, 0, 0}));
  EXPECT_EQ(S().members.size, 2);
  EXPECT_EQ(S().members.cursor, 0) << "one before the removed slot";
  EXPECT_EQ(locks(), (LockTrace{6, -6}));
  EXPECT_EQ(ObjectRegistry::RemoveLinkedRecord(registry(), b), 0u) << "not there";
  EXPECT_EQ(Slots(S().members), (std::vector<u32>{a, c, 0, 0}));
  EXPECT_EQ(S().members.size, 2);
}

TEST_F(RegistryListsTest, LinksStoreTheSecondEntryInTheFirstOrAnswerTwo) {
  const u32 a = Object(0xA), b = Object(0xB), c = Object(0xC);
  // The entries are spread over both lists so that each lookup can also be tried with an
  // identifier that exists, but only in the other list.
  Fill(S().secondSlots, 4, {b, a});
  Fill(S().firstSlots, 4, {c});
  locks().clear();
  EXPECT_EQ(ObjectRegistry::LinkSecondSlotEntries(registry(), 0xA, 0xB), 0u);
  // The link word receives the second entry's address, not its identifier.
  EXPECT_EQ(Load<u32>(a + ObjectRegistry::kLinkWord), b);
  EXPECT_EQ(locks(), (LockTrace{4, -4}));
  EXPECT_EQ(ObjectRegistry::LinkSecondSlotEntries(registry(), 0xA, 0xC), 2u) << "C is in the first list";
  EXPECT_EQ(ObjectRegistry::LinkSecondSlotEntries(registry(), 0xA, 0xA), 2u) << "an entry is not both";
  EXPECT_EQ(Load<u32>(a + ObjectRegistry::kLinkWord), b) << "a missing entry changes nothing";

  locks().clear();
  EXPECT_EQ(ObjectRegistry::LinkFirstToSecond(registry(), 0xC, 0xA), 0u);
  EXPECT_EQ(Load<u32>(c + ObjectRegistry::kLinkWord), a);
  EXPECT_EQ(locks(), (LockTrace{3, -3, 4, -4})) << "class 3 is left before class 4 is taken";
  locks().clear();
  EXPECT_EQ(ObjectRegistry::LinkFirstToSecond(registry(), 0xA, 0xB), 2u) << "A is not in the first list";
  // The first lookup failed, so the second list's lock was not taken at all.
  EXPECT_EQ(locks(), (LockTrace{3, -3}));
  EXPECT_EQ(ObjectRegistry::LinkFirstToSecond(registry(), 0xC, 0xC), 2u);
}

// Two guest threads adding to two lists through the service object's own
// lock classes lose no entry.
class RegistryListsThreadsTest : public orv::testing::GuestTest {};

TEST_F(RegistryListsThreadsTest, TwoGuestThreadsAddUnderTheirLockClasses) {
  orv::testing::ImageBuilder image;
  // The table only has to reach the unlock entry, and the two functions in it are the service
  // object's real ones, so the threads really exclude each other.
  std::vector<u32> slots(service_slot::kUnlock / 4 + 1, 0);
  slots[service_slot::kLock / 4] = orv::addr::kServiceObjectLock;
  slots[service_slot::kUnlock / 4] = orv::addr::kServiceObjectUnlock;
  const u32 registry = image.Object(image.DispatchTable(slots), sizeof(ServiceObject));
  ServiceObject& s = *Translate<ServiceObject>(registry);
  constexpr s32 kPerThread = 300;
  for (IndexedList* list : {&s.classEight, &s.classNine}) {
    // The capacity is exactly what both threads add, 600 slots, so one lost entry would leave a
    // zero behind.
    list->data = image.Reserve(2 * kPerThread * 4, 4);
    list->capacity = 2 * kPerThread;
  }
  // The entries are plain numbers, since these adds store them without needing an object there.
  // The first thread's values end at 0x910004AC, well below the second's start at 0x92000000, so
  // all 600 are distinct and none is zero.
  auto adder = [registry](u32 base) {
    for (s32 i = 0; i < kPerThread; ++i) {
      ObjectRegistry::AddToFourthSlotList(registry, base + static_cast<u32>(i) * 4);
      ObjectRegistry::AddToFifthSlotList(registry, base + static_cast<u32>(i) * 4);
    }
  };
  {
    tol::cpu::GuestThread one("adder one", 0x10000, [&] { adder(0x91000000); });
    tol::cpu::GuestThread two("adder two", 0x10000, [&] { adder(0x92000000); });
  }
  for (const IndexedList* list : {&s.classEight, &s.classNine}) {
    EXPECT_EQ(list->size, 2 * kPerThread);
    std::vector<u32> held = Slots(*list);
    // Sorting brings equal values together, which std::unique needs in order to find a duplicate.
    std::sort(held.begin(), held.end());
    EXPECT_EQ(std::unique(held.begin(), held.end()), held.end()) << "no slot written twice";
    EXPECT_EQ(std::count(held.begin(), held.end(), 0u), 0);
  }
}

}  // namespace
