// The tracked list and the binding pools in guest memory of the real
// allocators.

#include "port/game/world/objects/tracked_object.h"

#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "testing/guest_test.h"

namespace {

// Builds object lists in guest memory and reads them back as host vectors of guest addresses, so a
// whole list can be compared in one expectation.
class TrackedObjectTest : public orv::testing::GuestTest {
 protected:
  // Objects linked in order as the list's head onwards.
  std::vector<u32> MakeList(u32 n) {
    std::vector<u32> objects;
    for (u32 i = 0; i < n; ++i) {
      const u32 o = AllocateMemory(sizeof(TrackedObject));
      // Zeroes the links and the stamp, since CheckList and Destruct read them before anything
      // else here sets them all.
      TrackedObject::At(o) = TrackedObject{};
      if (!objects.empty()) {
        TrackedObject::At(objects.back()).next = o;
        TrackedObject::At(o).previous = objects.back();
      }
      objects.push_back(o);
    }
    // The head is replaced, not extended, so a test can call this repeatedly and each list starts
    // on its own.
    TrackedObject::Head() = objects.empty() ? 0u : objects.front();
    return objects;
  }
  static std::vector<u32> Walk() {
    std::vector<u32> objects;
    // The limit of 16 lets a list that was wrongly closed into a ring fail the comparison instead
    // of looping for ever.
    for (u32 o = TrackedObject::Head(); o != 0 && objects.size() < 16; o = TrackedObject::At(o).next) {
      objects.push_back(o);
    }
    return objects;
  }
  static u32 UsedA() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s.usedBytes;
  }
};

TEST_F(TrackedObjectTest, DestroyingUnlinksTheObjectWhereverItStands) {
  struct Row {
    const char* what;
    u32 count;
    u32 destroyed;
  };
  // The four positions take different branches of the unlinking: with or without a predecessor,
  // with or without a successor, and with or without a change of head.
  for (const Row row : {Row{"the only object", 1, 0}, Row{"the head of three", 3, 0}, Row{"the middle of three", 3, 1},
                        Row{"the last of three", 3, 2}}) {
    SCOPED_TRACE(row.what);
    std::vector<u32> list = MakeList(row.count);
    const u32 victim = list[row.destroyed];
    TrackedObject::Destruct(victim);
    // The expected list is the host copy without the victim, so the order of the survivors is
    // checked too.
    list.erase(list.begin() + row.destroyed);
    EXPECT_EQ(Walk(), list);
    EXPECT_EQ(TrackedObject::CheckList(), 1u) << "the back links agree";
    if (!list.empty()) {
      // When the head is destroyed, its successor must inherit the victim's previous link, which
      // is 0.
      EXPECT_EQ(TrackedObject::At(list.front()).previous, 0u);
    }
    EXPECT_EQ(TrackedObject::At(victim).classTable, TrackedObject::ClassTableAddress());
  }
}

TEST_F(TrackedObjectTest, TheCheckFindsWrongBackLinksAndStopsOnACycle) {
  std::vector<u32> list = MakeList(3);
  EXPECT_EQ(TrackedObject::CheckList(), 1u);
  // Only a back link is wrong here, so the walk still reaches the end of the list and answers 0
  // from there.
  TrackedObject::At(list[1]).previous = list[2];
  EXPECT_EQ(TrackedObject::CheckList(), 0u) << "the second object's previous link is wrong";
  // The back link is repaired before the ring is closed from the third object to the first, so the
  // walk comes back to an object that already carries the current stamp.
  TrackedObject::At(list[1]).previous = list[0];
  TrackedObject::At(list[2]).next = list[0];
  TrackedObject::At(list[0]).previous = list[2];
  EXPECT_EQ(TrackedObject::CheckList(), 0u) << "a cycle answers 0 and the walk returns";
  const u32 stamp = TrackedObject::Stamp();
  EXPECT_EQ(TrackedObject::CheckList(), 0u);
  EXPECT_EQ(TrackedObject::Stamp(), stamp + 1) << "one new stamp per check";
}

TEST_F(TrackedObjectTest, TheDeletingDestructorFreesOnlyWithBitZero) {
  // Taken before either pass: with flags 0 the test frees the object itself, with flags 1 the
  // destructor does, and both must return to this figure.
  const u32 before = UsedA();
  for (u32 flags : {0u, 1u}) {
    std::vector<u32> list = MakeList(1);
    TrackedObject::At(list[0]).classTable = TrackedObject::ClassTableAddress();
    // Called through slot 0 of the class table, so the table entry and the guest registration are
    // exercised along with the function.
    GuestVirtualCall<u32>(list[0], 0, flags);
    EXPECT_EQ(TrackedObject::Head(), 0u);
    if (flags == 0) {
      FreeMemory(list[0]);
    }
  }
  EXPECT_EQ(UsedA(), before);
}

// Gives each pool a range of eight records, 8 * 24 = 192 bytes, with an empty free list, and
// offers helpers that append bindings to the global list.
class ObjectBindingTest : public TrackedObjectTest {
 protected:
  void SetUp() override {
    TrackedObjectTest::SetUp();
    for (BindingPool* pool : {&BindingPool::A(), &BindingPool::B()}) {
      const u32 range = AllocateMemory(kRecords * sizeof(ObjectBinding));
      *pool = BindingPool{};
      pool->rangeStart = range;
      pool->rangeEnd = range + kRecords * sizeof(ObjectBinding);
    }
  }
  // Record i of a pool, linked at the end of the binding list.
  u32 Bind(BindingPool& pool, u32 i, u32 object) { return Link(pool.rangeStart + i * sizeof(ObjectBinding), object); }
  // Takes a record from anywhere, which is how a binding outside both pools is made. `last_` is
  // not updated by removals, so link all records before removing any.
  u32 Link(u32 record, u32 object) {
    ObjectBinding::At(record) = ObjectBinding{};
    ObjectBinding::At(record).object = object;
    if (last_ != 0) {
      ObjectBinding::At(last_).next = record;
    } else {
      ObjectBinding::Head() = record;
    }
    last_ = record;
    ObjectBinding::Count() = ObjectBinding::Count() + 1;
    return record;
  }
  static std::vector<u32> Bindings() {
    std::vector<u32> records;
    for (u32 r = ObjectBinding::Head(); r != 0 && records.size() < 32; r = ObjectBinding::At(r).next) {
      records.push_back(r);
    }
    return records;
  }
  // Lists the most recently pushed record first; the limit guards against a ring.
  static std::vector<u32> FreeList(const BindingPool& pool) {
    std::vector<u32> records;
    for (u32 r = pool.firstFree; r != 0 && records.size() < 32; r = ObjectBinding::At(r).freeLink) {
      records.push_back(r);
    }
    return records;
  }

  static constexpr u32 kRecords = 8;
  u32 last_ = 0;
};

TEST_F(ObjectBindingTest, DestroyingAnObjectReturnsEveryBindingOfItToItsPool) {
  std::vector<u32> list = MakeList(2);
  const u32 x = list[0];
  const u32 y = list[1];
  BindingPool& a = BindingPool::A();
  BindingPool& b = BindingPool::B();
  // The list becomes x1, y1, x2, y2, loose, x3, y3. Removing x's records therefore covers the
  // head, a single record between kept ones, and two neighbours in a row.
  const u32 x1 = Bind(a, 0, x);
  const u32 y1 = Bind(a, 1, y);
  const u32 x2 = Bind(b, 0, x);
  const u32 y2 = Bind(b, 1, y);
  const u32 loose = Link(AllocateMemory(sizeof(ObjectBinding)), x);  // in neither pool
  const u32 x3 = Bind(a, 2, x);
  const u32 y3 = Bind(b, 2, y);

  TrackedObject::Destruct(x);
  EXPECT_EQ(Bindings(), (std::vector<u32>{y1, y2, y3})) << "the others keep their order";
  EXPECT_EQ(ObjectBinding::Count(), 3u) << "four bindings of the object counted down";
  // x1 is met and pushed first, then x3 on top of it, so the free list reads in reverse order of
  // removal.
  EXPECT_EQ(FreeList(a), (std::vector<u32>{x3, x1})) << "pushed on pool A in list order";
  EXPECT_EQ(FreeList(b), (std::vector<u32>{x2}));
  EXPECT_EQ(a.freeCount, 2u);
  EXPECT_EQ(b.freeCount, 1u);
  EXPECT_EQ(ObjectBinding::At(loose).freeLink, 0u) << "a record of neither pool is not pooled";
  EXPECT_EQ(Walk(), (std::vector<u32>{y}));

  // A record in both ranges goes to A.
  b.rangeStart = a.rangeStart;
  // With both ranges equal, only the order of the tests in Release decides. ReleaseCounted does
  // not unlink y1 from the binding list; it lowers the count from 3 to 2 and pools the record.
  b.rangeEnd = a.rangeEnd;
  BindingPool::ReleaseCounted(y1);
  EXPECT_EQ(FreeList(a).front(), y1);
  EXPECT_EQ(b.freeCount, 1u);
  EXPECT_EQ(ObjectBinding::Count(), 2u);
}

TEST_F(ObjectBindingTest, RemovingFromAnEmptyListOrForAnUnboundObjectChangesNothing) {
  ObjectBinding::Count() = 5;  // left as it is without bindings
  // The argument is only compared with the bindings' object fields, never followed, so any number
  // will do. The count of 5 disagrees with the empty list on purpose, to show that the early
  // return does not write it.
  ObjectBinding::RemoveAllFor(0x1234);
  EXPECT_EQ(ObjectBinding::Count(), 5u);
  ObjectBinding::Count() = 0;
  const u32 r = Bind(BindingPool::A(), 0, 0x4000);
  ObjectBinding::RemoveAllFor(0x5000);
  EXPECT_EQ(Bindings(), (std::vector<u32>{r}));
  EXPECT_EQ(ObjectBinding::Count(), 1u);
  EXPECT_EQ(BindingPool::A().freeCount, 0u);
}

}  // namespace
