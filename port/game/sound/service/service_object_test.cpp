/*
 * Checks the service object through guest memory: a fixture builds one service with small lists,
 * and the tests drive its methods directly or through the slots of its class table. The stubs at
 * the top stand in for a few of those slots and report back through globals, so a test sets the
 * globals first, makes the call, then reads what was recorded. Playable objects come from a
 * scripted set that logs the calls made to them, which is how order and count are judged.
 * Services, lists and vectors are passed as guest addresses and translated to host references for
 * inspection. The later tests cover the registry's sorted look-up and the lock classes, the last
 * one with a second thread.
 */
#include "port/game/sound/service/service_object.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "port/game/core/maths/float_routines.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/type_names_test_support.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using orv::testing::ImageBuilder;
using playable_test::Call;
using playable_test::kSingleType;
using playable_test::PlayableObjects;

u32 g_apply_answer = 0;
u32 g_applies = 0;
// Clears the pending flag whatever it answers. A test that wants another apply after a failed one
// therefore has to set listenerChanged again before the next Update.
u32 ApplyListener(u32 service) {
  ++g_applies;
  Translate<ServiceObject>(service)->listenerChanged = 0;
  return g_apply_answer;
}

// SetUp does not reset this count or g_query, so a test that depends on them sets them before the
// call.
u32 g_created_slots = 0;
u32 CreateSlot(u32 service, u32 index) {
  // Slots 0 to g_created_slots - 1 can be made.
  if (index < g_created_slots) {
    // The value is non-zero even for index 0, so a made slot can be told from an empty one.
    Translate<ServiceObject>(service)->slots[index] = 0x90F00000 + index;
  }
  // The answer is 0 whether or not a slot was made. When CreateSlots reports a failure, it can
  // only have learnt of it from the slot that stayed empty.
  return 0;
}

u32 g_query = 0;
u32 Query(u32) { return g_query; }

// Gives each test a freshly constructed service whose eleven lists have room for four elements
// apiece. The class table entries are bound before any test calls through them, and the two
// counters that ApplyListener uses start at zero.
class ServiceObjectTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Both constants are read from the image at run time, so a test can overwrite one to prove
    // where a result comes from, as the listener matrix test does with the zero.
    image_.FloatAt(kFrameworkZero, 0.0f);
    image_.FloatAt(kFrameworkUnit, 1.0f);
    FillFrameworkTypeWords();
    g_apply_answer = 0;
    g_applies = 0;
    // The service's own slots the tests answer for.
    image_.WordAt(kServiceObjectClassTable + service_slot::kApplyListener,
                  ImageBuilder::Bind(GuestEntry<&ApplyListener>, "Apply listener"));
    image_.WordAt(kServiceObjectClassTable + service_slot::kCreateSlot,
                  ImageBuilder::Bind(GuestEntry<&CreateSlot>, "Create slot"));
    image_.WordAt(kServiceObjectClassTable + service_slot::kQuery, ImageBuilder::Bind(GuestEntry<&Query>, "Query"));
    objects_ = std::make_unique<PlayableObjects>(image_);
    service_ = image_.Reserve(sizeof(ServiceObject));
    ServiceObject::Construct(service_);
    // Construction leaves the lists with no array and capacity 0, so without this step the first
    // Put would fail its capacity check.
    for (IndexedList* list :
         {&S().voices, &S().firstSlots, &S().secondSlots, &S().registered, &S().members, &S().loading, &S().streams,
          &S().finishing, &S().searchable, &S().classEight, &S().classNine}) {
      PooledArray::Reserve(tol::memory::HostToGuest(list), kCapacity);
    }
  }
  void TearDown() override {
    // The scripted objects were built on the image, so they are dropped before the base class
    // takes the guest set-up down.
    objects_.reset();
    GuestTest::TearDown();
  }
  ServiceObject& S() { return *Translate<ServiceObject>(service_); }
  // Appends straight to the list's memory, past the service's own add methods, so neither
  // duplicates nor order are checked. A full list fails the assertion, which leaves this helper
  // but not the test that called it.
  static void Put(IndexedList& list, u32 element) {
    ASSERT_LT(list.size, list.capacity);
    Store<u32>(list.data + static_cast<u32>(list.size.value()) * 4, element);
    list.size = list.size + 1;
  }
  // Copies out the elements below size; slots between size and capacity are not looked at.
  static std::vector<u32> Elements(const IndexedList& list) {
    std::vector<u32> out;
    for (s32 i = 0; i < list.size; ++i) out.push_back(Load<u32>(list.data + static_cast<u32>(i) * 4));
    return out;
  }
  // Makes a new record on each call, so two calls with one identifier give two objects that differ
  // in address alone.
  u32 Object(u32 identifier) { return objects_->NewObject(identifier, kSingleType); }
  // Returns the guest address of three consecutive floats, the form in which the listener methods
  // take their vectors.
  u32 Vector(f32 x, f32 y, f32 z) { return image_.Floats({x, y, z}); }

  // Tests that fill a list to its limit count on this value: a fifth element has to be refused.
  static constexpr s32 kCapacity = 4;
  ImageBuilder image_;
  std::unique_ptr<PlayableObjects> objects_;
  u32 service_ = 0;
};

TEST_F(ServiceObjectTest, ConstructionLeavesEmptyListsAZeroListenerAndClosedRequestBlocks) {
  const u32 service = image_.Reserve(sizeof(ServiceObject));
  // The pattern shows which fields construction writes. One it skips still reads 0xAB per byte, as
  // listenerChanged and levelState do below.
  std::memset(Translate<u8>(service), 0xAB, sizeof(ServiceObject));
  EXPECT_EQ(ServiceObject::Construct(service), service);
  const ServiceObject& s = *Translate<ServiceObject>(service);
  EXPECT_EQ(s.base.classTable, kServiceObjectClassTable);
  EXPECT_EQ(s.base.typeNameId, NamedObjectTypeId());
  EXPECT_EQ(s.base.identifier, NameId(framework_type_name::kServiceObject)) << "named by the image's text";
  for (const IndexedList* list : {&s.voices, &s.firstSlots, &s.secondSlots, &s.registered, &s.members, &s.loading,
                                  &s.streams, &s.finishing, &s.searchable, &s.classEight, &s.classNine}) {
    // Joining the fields with OR gives zero only if all four are zero.
    EXPECT_EQ(
        list->data | static_cast<u32>(list->size) | static_cast<u32>(list->capacity) | static_cast<u32>(list->cursor),
        0u);
  }
  for (const be<f32>* v : {s.listenerPosition, s.listenerVelocity, s.listenerUp, s.listenerFront}) {
    // Compares bits, since a float comparison would also accept negative zero.
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(std::bit_cast<u32>(f32{v[i]}), 0u);
  }
  EXPECT_EQ(s.listenerChanged, 0xABu) << "left alone";
  EXPECT_EQ(s.requestKind, 2u);
  // The two request blocks sit at byte offsets 292 and 488 of the service. Each starts with its
  // class word and holds its handle eight bytes in.
  for (u32 block : {service + 292, service + 488}) {
    EXPECT_EQ(Load<u32>(block), kAsyncFileClass);
    EXPECT_EQ(Load<u32>(block + 8), kAsyncFileNoHandle);
  }
  EXPECT_EQ(s.reverbMix | s.reserved680 | s.slotCount, 0u);
  for (u8 f : s.flags) EXPECT_EQ(f, 0u);
  EXPECT_EQ(s.levelState, 0xABABABABu) << "not the construction's";
}

std::vector<u32> g_setup_steps;
// One function is instantiated per slot, because a stub receives only the service and could not
// otherwise tell which slot it was called through.
template <u32 Slot>
u32 SetupStep(u32) {
  g_setup_steps.push_back(Slot);
  return 0;
}

TEST_F(ServiceObjectTest, TheCountTableReservesTheListsInItsOrderAndTheFinishingListAlwaysSixteen) {
  for (u32 slot : {service_slot::kSetupStepA, service_slot::kSetupStepB, service_slot::kSetupStepC}) {
    const auto entry = slot == service_slot::kSetupStepA   ? GuestEntry<&SetupStep<service_slot::kSetupStepA>>
                       : slot == service_slot::kSetupStepB ? GuestEntry<&SetupStep<service_slot::kSetupStepB>>
                                                           : GuestEntry<&SetupStep<service_slot::kSetupStepC>>;
    image_.WordAt(kServiceObjectClassTable + slot, ImageBuilder::Bind(entry, "Set-up step"));
  }
  // Every array comes from one arena, so their addresses tell the order.
  const u32 arena = image_.Reserve(sizeof(MemoryArena), 4);
  MemoryArena& a = *Translate<MemoryArena>(arena);
  a.base = image_.Reserve(4096, 16);
  a.current = a.base;
  a.size = 4096;
  // With the switch on, the reservations below are taken from the current arena. Both are global
  // state, so the switch is put back to 0 at the end of the test.
  ArenaSwitch() = 1;
  CurrentArena() = arena;
  const u32 service = image_.Reserve(sizeof(ServiceObject));
  ServiceObject::Construct(service);
  ServiceObject& s = *Translate<ServiceObject>(service);
  // Set to a non-zero value so that the clearing by InitialiseLists can be seen.
  s.child = 0x90001000;
  const u32 table = image_.Reserve(sizeof(ServiceListCounts));
  // Ten 16-bit counts, two bytes apart. They are all different, so a count applied to the wrong
  // list shows up as a wrong capacity. The finishing list has no entry here, and the searchable
  // list takes the eighth entry, 7, although it is reserved last.
  const u16 counts[10] = {22, 3, 45, 12, 6, 5, 8, 7, 40, 9};
  for (u32 i = 0; i < 10; ++i) Store<u16>(table + 2 * i, counts[i]);

  g_setup_steps.clear();
  EXPECT_EQ(ObjectRegistry::InitialiseLists(service, table), 0u);
  struct Row {
    const char* what;
    const IndexedList& list;
    s32 capacity;
  };
  // The rows stand in the expected order of reservation, not in table order; the address check in
  // the loop depends on that.
  const Row rows[] = {
      {"the registry list", s.registered, 22},
      {"the loading list", s.loading, 3},
      {"the members", s.members, 45},
      {"the voices", s.voices, 12},
      {"the streams", s.streams, 6},
      {"the finishing list", s.finishing, kFinishingListCapacity},
      {"the first slots", s.firstSlots, 5},
      {"the second slots", s.secondSlots, 8},
      {"class 8", s.classEight, 40},
      {"class 9", s.classNine, 9},
      {"the searchable list", s.searchable, 7},
  };
  // Starting from 0 makes the first row's check also demand that its list got an array at all.
  u32 previous = 0;
  for (const Row& row : rows) {
    EXPECT_EQ(row.list.capacity, row.capacity) << row.what;
    EXPECT_EQ(row.list.size, 0) << row.what;
    EXPECT_GT(u32{row.list.data}, previous) << row.what << " is reserved after the one before it";
    previous = row.list.data;
  }
  // Construction gives the object the general named-object type; InitialiseLists replaces it with
  // the service's own.
  EXPECT_EQ(s.base.typeNameId, ServiceObjectTypeId());
  EXPECT_EQ(s.child, 0u);
  EXPECT_EQ(s.word692, 1u);
  EXPECT_EQ(g_setup_steps,
            (std::vector<u32>{service_slot::kSetupStepA, service_slot::kSetupStepB, service_slot::kSetupStepC}));

  const u32 finishing = s.finishing.data;
  // Reserving a second time with the same table must keep the finishing list's array, so its
  // address is compared with the one noted before the call.
  ObjectRegistry::ReserveLists(service, table);
  EXPECT_EQ(s.finishing.data, finishing) << "an existing finishing list is left alone";
  ArenaSwitch() = 0;
}

TEST_F(ServiceObjectTest, WithoutATableOnlyTheIdentityAndTheLevelFieldsAreSet) {
  const u32 service = image_.Reserve(sizeof(ServiceObject));
  ServiceObject::Construct(service);
  ServiceObject& s = *Translate<ServiceObject>(service);
  // A leftover value, so that the zero read afterwards is the work of ReserveLists and not of
  // construction.
  s.levelArenas[2] = 0x90002000;
  ObjectRegistry::ReserveLists(service, 0);
  EXPECT_EQ(s.base.typeNameId, ServiceObjectTypeId());
  EXPECT_EQ(s.levelArenas[2], 0u);
  EXPECT_EQ(s.finishing.data | s.registered.data, 0u) << "nothing reserved";
}

// Two flags are followed here: listenerChanged on the service and positionChanged on the voice. A
// call marks the voices when the vectors differ from the stored ones, or when an earlier change
// has not been applied yet.
TEST_F(ServiceObjectTest, TheSameListenerTwiceIsOneChangeAndVoicesAreMarkedWhileItIsPending) {
  const u32 voice = Object(1);
  Put(S().voices, voice);
  CommonParameters& v = Translate<CommonObject>(voice)->params;
  const u32 p = Vector(1, 2, 3);
  const u32 w = Vector(0, 0, 4);
  const u32 up = Vector(0, 1, 0);
  const u32 front = Vector(0, 0, 1);
  EXPECT_EQ(ServiceObject::SetListener(service_, p, w, up, front), 0u);
  EXPECT_EQ(S().listenerChanged, 1u);
  EXPECT_EQ(v.positionChanged, 1u);
  // Clears only the voice's mark. The service's flag is still 1, because no Update has applied the
  // change, and that alone makes the next identical call mark the voice again.
  v.positionChanged = 0;
  ServiceObject::SetListener(service_, p, w, up, front);
  EXPECT_EQ(v.positionChanged, 1u) << "still pending: marked again";

  S().listenerChanged = 0;  // applied
  v.positionChanged = 0;
  ServiceObject::SetListener(service_, p, w, up, front);
  EXPECT_EQ(S().listenerChanged, 0u) << "the same vectors change nothing";
  EXPECT_EQ(v.positionChanged, 0u);
  ServiceObject::SetListener(service_, p, w, up, Vector(0, 0, -1));
  EXPECT_EQ(S().listenerChanged, 1u) << "the front alone";
  EXPECT_EQ(f32{S().listenerFront[2]}, -1.0f);
}

TEST_F(ServiceObjectTest, DeadZoneValuesCountAsUnchangedAndNaNAsChanged) {
  const u32 up = Vector(0, 1, 0);
  const u32 front = Vector(0, 0, 1);
  // Half the upper edge of the snap window, so both this value and its negative fall within the
  // dead zone.
  const f32 inside = kSnapWindowHigh / 2;
  ServiceObject::SetListener(service_, Vector(0, 0, 0), Vector(inside, -inside, 5), up, front);
  EXPECT_EQ(f32{S().listenerVelocity[0]}, kSnapValue) << "filtered";
  EXPECT_EQ(f32{S().listenerVelocity[2]}, 5.0f);
  S().listenerChanged = 0;
  // The position's x and the signs of the velocity differ from the first call, but filtering turns
  // them into the same stored replacement before the comparison, so no change is seen.
  ServiceObject::SetListener(service_, Vector(inside, 0, 0), Vector(-inside, inside, 5), up, front);
  EXPECT_EQ(S().listenerChanged, 0u) << "dead-zone values equal the stored replacement";
  // Position and velocity filter to what is already stored, which leaves the x of up as the one
  // difference that can raise the flag.
  ServiceObject::SetListener(service_, Vector(0, 0, 0), Vector(0, 0, 5), Vector(inside, 1, 0), front);
  EXPECT_EQ(S().listenerChanged, 1u) << "up is not filtered";
  EXPECT_EQ(f32{S().listenerUp[0]}, inside);

  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const u32 with_nan = Vector(nan, 0, 0);
  ServiceObject::SetListener(service_, with_nan, Vector(0, 0, 5), Vector(inside, 1, 0), front);
  // The NaN is stored by now and the flag is cleared, so the identical call that follows can raise
  // it only because NaN differs from itself.
  S().listenerChanged = 0;
  ServiceObject::SetListener(service_, with_nan, Vector(0, 0, 5), Vector(inside, 1, 0), front);
  EXPECT_EQ(S().listenerChanged, 1u) << "NaN never compares equal";
  EXPECT_TRUE(std::isnan(f32{S().listenerPosition[0]}));

  // Room for four vectors of 12 bytes each: position at 0, velocity at 12, up at 24 and front at
  // 36. Offset 20 is thus the velocity's z, and offset 24 the x of up.
  const u32 out = image_.Reserve(48);
  EXPECT_EQ(ServiceObject::GetListener(service_, out, out + 12, out + 24, out + 36), 0u);
  EXPECT_EQ(Load<f32>(out + 20), 5.0f);
  EXPECT_EQ(Load<f32>(out + 24), inside);
}

// The four vectors land word for word as stored, NaN payloads included,
// wherever the caller puts them (apart, unaligned, in the high range), and
// nothing around them is touched.
TEST_F(ServiceObjectTest, TheListenerIsCopiedOutWordForWordAndNothingElseIsWritten) {
  // Bit patterns rather than floats, since some of them, such as NaN payloads, could be altered on
  // the way through a floating-point register. Every word is different, so a misplaced one is
  // noticed.
  const u32 stored[12] = {0x3F800000, 0x7FA00001, 0xFF800000, 0x80000000, 0x00000001, 0x7FC12345,
                          0x40490FDB, 0xC2F60000, 0x00800000, 0x3EAAAAAB, 0x7F7FFFFF, 0xBF000000};
  be<f32>* fields[4] = {S().listenerPosition, S().listenerVelocity, S().listenerUp, S().listenerFront};
  for (u32 i = 0; i < 12; ++i) {
    // Stores the swapped raw word directly, without converting through a host float, so the field
    // holds exactly the listed pattern.
    fields[i / 3][i % 3] = be<f32>::FromRaw(tol::ByteSwap(stored[i]));
  }
  const u32 low = image_.Reserve(256, 16);
  const u32 high = tol::layout::kHighRangeStart + 0x2000;
  // Three of the addresses are not multiples of four. The 12-byte targets do not overlap: within
  // the low block they cover offsets 2 to 13, 40 to 51 and 101 to 112.
  const u32 outs[4] = {low + 2, low + 101, high + 7, low + 40};
  const u8 kFill = 0xA5;
  tol::memory::Fill(low, kFill, 256);
  tol::memory::Fill(high, kFill, 64);
  EXPECT_EQ(ServiceObject::GetListener(service_, outs[0], outs[1], outs[2], outs[3]), 0u);
  // Collects the 48 byte addresses that may change. The scan afterwards requires each other byte
  // of the two filled ranges, 272 of 320, to hold the fill value still.
  std::set<u32> written;
  for (u32 v = 0; v < 4; ++v) {
    for (u32 w = 0; w < 3; ++w) {
      EXPECT_EQ(Load<u32>(outs[v] + w * 4), stored[v * 3 + w]) << "vector " << v << " word " << w;
      for (u32 b = 0; b < 4; ++b) {
        written.insert(outs[v] + w * 4 + b);
      }
    }
  }
  for (const auto& [from, size] : {std::pair{low, 256u}, std::pair{high, 64u}}) {
    for (u32 a = from; a < from + size; ++a) {
      if (!written.contains(a)) {
        ASSERT_EQ(Load<u8>(a), kFill) << fmt::format("byte {:08X} written", a);
      }
    }
  }
}

// The matrix with every step rounded as the game rounds: a fused operation
// is exact in double and rounded once to single.
std::vector<f32> ReferenceMatrix(const f32 p[3], const f32 u[3], const f32 f[3]) {
  // The product of two singles fits in a double without loss. The third operand arrives as a
  // single, so a product passed there has already been rounded once.
  auto fmsub = [](f32 a, f32 b, f32 c) { return static_cast<f32>(static_cast<f64>(a) * b - static_cast<f64>(c)); };
  auto fmadd = [](f32 a, f32 b, f32 c) { return static_cast<f32>(static_cast<f64>(a) * b + static_cast<f64>(c)); };
  // The side vector is the cross product of up and front. For up (0, 1, 0) and front (0, 0, 1) it
  // is (1, 0, 0).
  const f32 s[3] = {fmsub(u[1], f[2], u[2] * f[1]), fmsub(u[2], f[0], u[0] * f[2]), fmsub(u[0], f[1], u[1] * f[0])};
  // The order matters for the last bit: the x product is rounded first, then y and z are added by
  // fused steps.
  auto dot = [&](const f32 a[3]) { return fmadd(p[2], a[2], fmadd(p[1], a[1], p[0] * a[0])); };
  // Rows of four: one component each of side, up and front, then a zero. The last row holds the
  // negated dot products with the position. Only 15 elements are returned, because the sixteenth
  // is not written by the method and is checked separately.
  return {s[0], u[0], f[0], 0.0f, s[1], u[1], f[1], 0.0f, s[2], u[2], f[2], 0.0f, -dot(s), -dot(u), -dot(f)};
}

TEST_F(ServiceObjectTest, TheListenerMatrixMatchesTheFusedRoundingAndLeavesItsLastElement) {
  // A fixed seed repeats the same vectors on each run, so a failing round can be reproduced.
  std::mt19937 rng(1142);
  std::uniform_real_distribution<f32> d(-100.0f, 100.0f);
  u32 unfused_differs = 0;
  for (u32 round = 0; round < 200; ++round) {
    const f32 p[3] = {d(rng), d(rng), d(rng)};
    const f32 u[3] = {d(rng), d(rng), d(rng)};
    const f32 f[3] = {d(rng), d(rng), d(rng)};
    const u32 matrix = image_.Reserve(64);
    // A marker in the sixteenth element, to show that the method leaves it alone.
    Store<u32>(matrix + 60, 0x12345678);
    // The velocity is not read: an address that faults.
    ServiceObject::ComputeListenerMatrix(matrix, Vector(p[0], p[1], p[2]), 0, Vector(u[0], u[1], u[2]),
                                         Vector(f[0], f[1], f[2]));
    const std::vector<f32> expected = ReferenceMatrix(p, u, f);
    for (u32 i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(std::bit_cast<u32>(Load<f32>(matrix + i * 4)), std::bit_cast<u32>(expected[i]))
          << "element " << i << " of round " << round << " (seed 1142)";
    }
    EXPECT_EQ(Load<u32>(matrix + 60), 0x12345678u);
    // The same dot product with ordinary separate operations. If it agreed with the fused result
    // in every round, the exact comparison above would not prove that the method uses fused
    // arithmetic.
    const f32 plain = -(p[0] * expected[0] + p[1] * expected[4] + p[2] * expected[8]);
    unfused_differs += plain != expected[12] ? 1 : 0;
  }
  EXPECT_GT(unfused_differs, 0u) << "the vectors tell fused from unfused arithmetic";

  // Changing the image's zero to 0.5 must change the fourth column, which shows that the method
  // reads the constant instead of using a literal.
  image_.FloatAt(kFrameworkZero, 0.5f);
  const u32 matrix = image_.Reserve(64);
  ServiceObject::ComputeListenerMatrix(matrix, Vector(0, 0, 0), 0, Vector(0, 1, 0), Vector(0, 0, 1));
  // These are compared as floats, so the negative zeros also match positive ones; the sign was
  // covered by the bit comparison in the rounds above.
  const f32 identity[15] = {1, 0, 0, 0.5f, 0, 1, 0, 0.5f, 0, 0, 1, 0.5f, -0.0f, -0.0f, -0.0f};
  for (u32 i = 0; i < 15; ++i) EXPECT_EQ(Load<f32>(matrix + i * 4), identity[i]) << "element " << i;
}

TEST_F(ServiceObjectTest, TheFramePassGoesThroughClassesFourThreeOneSevenAndNine) {
  struct Member {
    IndexedList ServiceObject::*list;
    u32 identifier;
  };
  // One object per list, with an identifier that names its class. The registered, loading and
  // class 8 lists are filled too, so the test can show that the frame pass leaves 5, 10 and 8 out.
  const Member members[] = {
      {&ServiceObject::voices, 1},     {&ServiceObject::firstSlots, 3}, {&ServiceObject::secondSlots, 4},
      {&ServiceObject::registered, 5}, {&ServiceObject::streams, 7},    {&ServiceObject::classNine, 9},
      {&ServiceObject::loading, 10},   {&ServiceObject::classEight, 8},
  };
  for (const Member& m : members) Put(S().*m.list, Object(m.identifier));
  S().listenerChanged = 0;
  EXPECT_EQ(ServiceObject::Update(service_, 16), 0u);
  std::vector<u32> order;
  for (const Call& c : objects_->CallsTo(framework_slot::kUpdate)) {
    order.push_back(Translate<NamedObject>(c.object)->identifier);
    EXPECT_EQ(c.argument, 16u);
  }
  EXPECT_EQ(order, (std::vector<u32>{4, 3, 1, 7, 9}));
  EXPECT_EQ(g_applies, 0u) << "the listener had not changed";

  // The log keeps growing across calls, so it is emptied before each step that counts updates.
  objects_->calls().clear();
  S().listenerChanged = 1;
  g_apply_answer = 6;
  EXPECT_EQ(ServiceObject::Update(service_, 16), 6u);
  EXPECT_EQ(g_applies, 1u);
  EXPECT_TRUE(objects_->CallsTo(framework_slot::kUpdate).empty()) << "a failed apply skips the passes";

  objects_->calls().clear();
  S().listenerChanged = 1;
  g_apply_answer = 0;
  EXPECT_EQ(ServiceObject::Update(service_, 16), 0u);
  EXPECT_EQ(objects_->CallsTo(framework_slot::kUpdate).size(), 5u);
  objects_->calls().clear();
  EXPECT_EQ(ServiceObject::UpdateList5(service_, 2), 0u) << "the registry pass runs alone";
  ASSERT_EQ(objects_->CallsTo(framework_slot::kUpdate).size(), 1u);
  EXPECT_EQ(Translate<NamedObject>(objects_->CallsTo(framework_slot::kUpdate)[0].object)->identifier, 5u);
}

// An update that takes its object out of the registered list moves the
// list's cursor back: the pass goes on from the cursor the update left.
std::vector<u32> g_updated;
// Guest address of the list that RemovingUpdate edits; the test sets it before the pass starts.
u32 g_updated_list = 0;
u32 RemovingUpdate(u32 object, u32 /*argument*/) {
  const u32 identifier = Translate<NamedObject>(object)->identifier;
  g_updated.push_back(identifier);
  // Odd identifiers remove themselves. From 1, 2, 3, 4 the pass updates 1, which goes and moves
  // the cursor back, then 2, which stays, then 3, which goes, then 4. With two elements left, the
  // cursor stops at 2.
  if (identifier % 2 == 1) {
    PooledArray::RemoveCurrent(g_updated_list);
  }
  return 0;
}

TEST_F(ServiceObjectTest, APassGoesOnFromTheCursorAnUpdateLeft) {
  // These objects need a class table whose update is the removing stub, so they are built by hand
  // instead of through the scripted set. The table reaches just as far as the update slot.
  const u32 table = image_.Reserve(framework_slot::kUpdate + 4);
  image_.WordAt(table + framework_slot::kUpdate, ImageBuilder::Bind(GuestEntry<&RemovingUpdate>, "Removing update"));
  for (u32 identifier = 1; identifier <= 4; ++identifier) {
    const u32 object = image_.Reserve(sizeof(NamedObject));
    Translate<NamedObject>(object)->classTable = table;
    Translate<NamedObject>(object)->identifier = identifier;
    Put(S().registered, object);
  }
  g_updated.clear();
  g_updated_list = tol::memory::HostToGuest(&S().registered);
  EXPECT_EQ(ServiceObject::UpdateList5(service_, 16), 0u);
  EXPECT_EQ(g_updated, (std::vector<u32>{1, 2, 3, 4})) << "every object once, none skipped";
  std::vector<u32> left;
  for (u32 e : Elements(S().registered)) left.push_back(Translate<NamedObject>(e)->identifier);
  EXPECT_EQ(left, (std::vector<u32>{2, 4}));
  EXPECT_EQ(S().registered.cursor, 2) << "the cursor ends where the walk found the end";
}

TEST_F(ServiceObjectTest, AdjacentFinishedObjectsAreBothReleasedAndStreamsGetTheirRelease) {
  const u32 a = Object(1);
  const u32 b = Object(2);
  const u32 c = Object(3);
  const u32 d = Object(4);
  for (u32 o : {a, b, c, d}) Put(S().finishing, o);
  Put(S().streams, b);
  objects_->SetFinished(a, 1);
  objects_->SetFinished(b, 1);
  objects_->SetFinished(d, 1);
  // The 9 must not surface from ReleaseFinished, which still answers 0. It is returned when
  // ReleaseFromStreams is called directly.
  objects_->SetReleaseAnswer(b, 9);
  EXPECT_EQ(ServiceObject::ReleaseFinished(service_), 0u);
  // The finished a and b are neighbours: if the walk moved on after removing a, it would step over
  // b and leave it in the list.
  EXPECT_EQ(Elements(S().finishing), (std::vector<u32>{c}));
  EXPECT_EQ(Load<u32>(S().finishing.data + 4), 0u) << "the freed slots are cleared";
  EXPECT_EQ(objects_->CallsTo(framework_slot::kIsFinished).size(), 4u) << "each object asked once";
  ASSERT_EQ(objects_->CallsTo(framework_slot::kStreamRelease).size(), 1u);
  EXPECT_EQ(objects_->CallsTo(framework_slot::kStreamRelease)[0].object, b) << "only the stream is given back";
  // This direct call makes a stream release of its own, so the count of releases is checked before
  // it. It also shows that b is still in the stream list after ReleaseFinished.
  EXPECT_EQ(ServiceObject::ReleaseFromStreams(service_, b), 9u);
  EXPECT_EQ(ServiceObject::ReleaseFromStreams(service_, a), ServiceObject::kNotAStream);
}

TEST_F(ServiceObjectTest, AVoiceIsAddedOncePerIdentifierAndAFullListDropsIt) {
  const u32 first = Object(0x10);
  EXPECT_EQ(ServiceObject::AddPositioned(service_, 0), 1u);
  EXPECT_EQ(ServiceObject::AddPositioned(service_, first), 0u);
  EXPECT_EQ(ServiceObject::AddPositioned(service_, first), 1u) << "the framework set-up's second add";
  EXPECT_EQ(ServiceObject::AddPositioned(service_, Object(0x10)), 1u) << "another record with the identifier";
  // The list already holds 0x10, so 0x11 to 0x13 fill it and 0x14 finds no room. That call still
  // answers 0: the return value tells a caller about null and duplicate objects, not about a full
  // list.
  for (u32 id = 0x11; id < 0x11 + kCapacity; ++id) EXPECT_EQ(ServiceObject::AddPositioned(service_, Object(id)), 0u);
  EXPECT_EQ(S().voices.size, kCapacity) << "the last one found no slot";
  EXPECT_EQ(Translate<NamedObject>(Elements(S().voices).back())->identifier, 0x13u);
}

TEST_F(ServiceObjectTest, LinkingNeedsBothEntriesOfTheClassThreeList) {
  const u32 a = Object(0xA);
  const u32 b = Object(0xB);
  Put(S().firstSlots, b);
  // The target b is placed before a, so the link cannot depend on the order of the entries.
  Put(S().firstSlots, a);
  Put(S().secondSlots, Object(0xC));
  // A marker in the link field, so that a failed call that wrote there would be noticed.
  Store<u32>(a + 12, 0x77);
  EXPECT_EQ(ServiceObject::LinkById(service_, 0xA, 0xC), ServiceObject::kLinkMissing) << "C is in another list";
  EXPECT_EQ(ServiceObject::LinkById(service_, 0xD, 0xB), ServiceObject::kLinkMissing);
  EXPECT_EQ(Load<u32>(a + 12), 0x77u) << "nothing changed";
  EXPECT_EQ(ServiceObject::LinkById(service_, 0xA, 0xB), 0u);
  EXPECT_EQ(Load<u32>(a + 12), b) << "A's link field points at B";
}

TEST_F(ServiceObjectTest, MembersComeAndGoFromTheirListsInPlace) {
  const u32 a = Object(1);
  const u32 b = Object(2);
  const u32 c = Object(3);
  for (u32 o : {a, b, c}) Put(S().members, o);
  EXPECT_EQ(ServiceObject::RemoveMember(service_, b), 0u);
  EXPECT_EQ(Elements(S().members), (std::vector<u32>{a, c}));
  EXPECT_EQ(ServiceObject::RemoveMember(service_, b), 0u) << "not there: nothing changes";
  EXPECT_EQ(Elements(S().members), (std::vector<u32>{a, c}));

  Put(S().loading, a);
  Put(S().loading, c);
  EXPECT_EQ(ServiceObject::RemoveLoading(service_, a), 0u);
  EXPECT_EQ(Elements(S().loading), (std::vector<u32>{c}));

  Put(S().searchable, Object(0x20));
  const u32 wanted = Object(0x21);
  Put(S().searchable, wanted);
  EXPECT_EQ(ServiceObject::FindInList2(service_, 0x21), wanted);
  EXPECT_EQ(ServiceObject::FindInList2(service_, 0x22), 0u);

  // Five adds to a list of four. The dropped one answers 0 like the others, so only the size
  // reveals it.
  for (u32 i = 0; i < kCapacity + 1; ++i) EXPECT_EQ(ServiceObject::AddToClass8(service_, Object(0x30 + i)), 0u);
  EXPECT_EQ(S().classEight.size, kCapacity) << "a full list takes nothing";
}

TEST_F(ServiceObjectTest, SlotsAreCreatedUntilTheFirstThatStaysEmpty) {
  g_created_slots = 10;
  EXPECT_EQ(ServiceObject::CreateSlots(service_), 0u);
  // Slots left over from the first run would look like successes in the second, so they are
  // emptied first.
  for (u32 i = 0; i < 10; ++i) S().slots[i] = 0;
  // Indices 0 to 3 are filled and index 4 stays empty, which turns the answer into 1.
  g_created_slots = 4;
  EXPECT_EQ(ServiceObject::CreateSlots(service_), 1u);
  EXPECT_NE(S().slots[3], 0u) << "the slots made stay";
  EXPECT_EQ(S().slots[5], 0u) << "nothing after the first failure";
  // The low byte is zero on purpose: an answer cut down to one byte would read as no query, while
  // HasQuery has to give 1.
  g_query = 0x100;
  EXPECT_EQ(ServiceObject::HasQuery(service_), 1u);
  g_query = 0;
  EXPECT_EQ(ServiceObject::HasQuery(service_), 0u);
}

TEST_F(ServiceObjectTest, TheResetRestoresTheLevelsMarksTheListenerAndUpdatesTheChild) {
  const u32 child = Object(0x44);
  S().child = child;
  // Each field gets a value that the reset has to change, so none of the checks can pass on what
  // construction left behind.
  S().levelFactor = 0.25f;
  S().rampValue = 600;
  S().rampByte = 1;
  S().voiceSearchStart = 7;
  S().listenerChanged = 0;
  GuestVirtualCall<void>(service_, service_slot::kReset);
  EXPECT_EQ(f32{S().levelFactor}, 1.0f);
  EXPECT_EQ(S().rampValue | S().rampByte | S().voiceSearchStart, 0u);
  EXPECT_EQ(S().listenerChanged, 1u);
  EXPECT_EQ(objects_->CallsTo(framework_slot::kUpdate).size(), 1u);
}

TEST_F(ServiceObjectTest, AttachedObjectsAreASetUntilTheyDetach) {
  const u32 a = Object(1);
  const u32 b = Object(2);
  EXPECT_EQ(GuestVirtualCall<u32>(service_, service_slot::kAttach, a), 0u);
  GuestVirtualCall<u32>(service_, service_slot::kAttach, a);
  GuestVirtualCall<u32>(service_, service_slot::kAttach, b);
  EXPECT_EQ(ServiceObject::ActiveCount(service_), 2u) << "a second start keeps the object once";
  EXPECT_EQ(ServiceObject::Attach(service_, 0), 1u);
  GuestVirtualCall<u32>(service_, service_slot::kDetach, a);
  EXPECT_FALSE(ServiceObject::IsActive(service_, a)) << "one stop forgets it";
  EXPECT_TRUE(ServiceObject::IsActive(service_, b));
  // Detaching an object that is no longer in the set changes nothing: b is still counted.
  ServiceObject::Detach(service_, a);
  EXPECT_EQ(ServiceObject::ActiveCount(service_), 1u);
}

// Runs a stop that looks an object up again, under lock class 5.
u32 g_registry = 0;
// The registry's look-up keeps a host copy of its list; every answer is
// still the list's as it is now, whatever changed it since the last one.
TEST_F(ServiceObjectTest, TheRegistryLookUpAnswersFromTheListAsItIsNow) {
  // The array of four is exchanged for one of 64, enough for the 55 objects inserted at first and
  // the two added later.
  IndexedList& list = S().registered;
  list.data = image_.Reserve(64 * 4);
  list.capacity = 64;
  // The expected state, kept beside the list. Each change to the list is mirrored here, and the
  // look-ups are judged against it.
  std::map<u32, u32> registered;
  auto insert = [&](u32 id) {
    registered[id] = Object(id);
    ObjectRegistry::InsertSorted(service_, registered[id]);
  };
  for (u32 i = 0; i < 24; ++i) insert(0x0A000000u * i + 7);  // spread out
  for (u32 i = 0; i < 30; ++i) insert(0x90000000u + i * 2);  // crowded together
  insert(0xFFFFFFFF);
  // Finds an object's slot by its address. Indexing the map would add an empty entry for an
  // unknown identifier, so call this only while the identifier is registered.
  auto slot_of = [&](u32 id) {
    const std::vector<u32> elements = Elements(list);
    return static_cast<u32>(std::find(elements.begin(), elements.end(), registered[id]) - elements.begin());
  };
  // Asks for each identifier and both its neighbours, so near misses are covered as well as hits.
  // For 0xFFFFFFFF the upper neighbour wraps to 0, which is not registered and must give 0.
  auto expect_answers = [&](const char* after) {
    for (const auto& [id, object] : registered) {
      for (u32 asked : {id - 1, id, id + 1}) {
        const auto it = registered.find(asked);
        EXPECT_EQ(ObjectRegistry::FindById(service_, asked), it != registered.end() ? it->second : 0u)
            << after << ": " << std::hex << asked;
      }
    }
  };
  expect_answers("inserted");

  // A look-up has already run, so a copy of the list may exist. The identifier 0x90000001 lands in
  // the crowded part, and 3 goes to the front, which shifts every other element.
  insert(0x90000001);
  insert(3);
  expect_answers("inserted after a look-up");

  const u32 replacement = Object(0x90000010);
  // Written straight into the list's memory with the size unchanged and no registry method
  // involved, so the look-up has to notice the new object by itself.
  Store<u32>(list.data + slot_of(0x90000010) * 4, replacement);
  registered[0x90000010] = replacement;
  // Asked before anything else, so that no other look-up can have refreshed the copy in between.
  EXPECT_EQ(ObjectRegistry::FindById(service_, 0x90000010), replacement) << "asked first";
  expect_answers("an object replaced in its slot");

  // The neighbours are 0x90000002 and 0x90000006, so the list stays sorted with 0x90000005 in this
  // place.
  Translate<NamedObject>(registered[0x90000004])->identifier = 0x90000005;
  registered[0x90000005] = registered[0x90000004];
  registered.erase(0x90000004);
  EXPECT_EQ(ObjectRegistry::FindById(service_, 0x90000005), registered[0x90000005]) << "asked first";
  expect_answers("an identifier changed in place, the order kept");

  // The slot has to be found before the map entry is erased, as slot_of reads the object from the
  // map.
  const u32 gone = slot_of(0x0A000007);
  for (s32 i = static_cast<s32>(gone); i + 1 < list.size; ++i) {
    Store<u32>(list.data + static_cast<u32>(i) * 4, Load<u32>(list.data + static_cast<u32>(i + 1) * 4));
  }
  list.size = list.size - 1;
  registered.erase(0x0A000007);
  expect_answers("an object removed");

  // Out of order, the halving search misses what it passes by.
  list.size = 0;
  std::vector<u32> five;
  for (u32 id : {10u, 20u, 30u, 40u, 50u}) {
    five.push_back(Object(id));
    ObjectRegistry::InsertSorted(service_, five.back());
  }
  // Looks up 20 while the list is sorted, so a remembered answer would exist when the order is
  // broken next.
  EXPECT_EQ(ObjectRegistry::FindById(service_, 20), five[1]);
  // Exchanges the second and fourth slots, giving 10, 40, 30, 20, 50. A search for 20 compares
  // with 30 in the middle and goes left, where 20 no longer is; 40 is missed on the right in the
  // same way. The other three are still found.
  Store<u32>(list.data + 4, five[3]);
  Store<u32>(list.data + 12, five[1]);
  const u32 answers[] = {five[0], 0, five[2], 0, five[4]};
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_EQ(ObjectRegistry::FindById(service_, 10 * (i + 1)), answers[i]) << "out of order: " << 10 * (i + 1);
  }
}

u32 g_found_in_stop = 0;
u32 StopThatLooksUp(u32 object) {
  // Runs while StopObjectsInArena is still at work, and the result is kept so the test can see
  // that the nested look-up finished with the right object.
  g_found_in_stop = ObjectRegistry::FindById(g_registry, Translate<NamedObject>(object)->identifier);
  return 0;
}

TEST_F(ServiceObjectTest, LockClassesAreRecursiveAndHeldByOneThreadAtATime) {
  // A stop under class 5 that takes class 5 again does not hang.
  const u32 table = image_.DispatchTable(std::vector<u32>(framework_slot::kStop / 4 + 1, 0));
  image_.WordAt(table + framework_slot::kStop, ImageBuilder::Bind(GuestEntry<&StopThatLooksUp>, "Stop"));
  const u32 object = image_.Object(table, sizeof(CommonObject));
  Translate<NamedObject>(object)->identifier = 0x55;
  Put(S().registered, object);
  g_registry = service_;
  EXPECT_EQ(ObjectRegistry::StopObjectsInArena(service_, 0), 0u);
  EXPECT_EQ(g_found_in_stop, object);

  // Taken through the service, while the other thread passes 0 as the service. That thread still
  // has to wait, so a lock belongs to its class and not to a service object.
  GuestVirtualCall<void>(service_, service_slot::kLock, 5u);
  std::atomic<bool> other_class{false};
  std::atomic<bool> same_class{false};
  std::thread other([&] {
    for (u32 c = 0; c < ServiceObject::kLockClasses; ++c) {
      // Takes the other classes first. If one of them were tied to class 5, other_class would not
      // become true and the wait below would not end.
      if (c != 5) ServiceObject::Lock(0, c);
    }
    other_class = true;
    ServiceObject::Lock(0, 5);
    same_class = true;
    for (u32 c = 0; c < ServiceObject::kLockClasses; ++c) {
      // The thread releases what it took itself, class 5 included, before it ends.
      ServiceObject::Unlock(0, c);
    }
  });
  while (!other_class) std::this_thread::yield();
  // Gives the other thread time to get class 5 if the lock failed to hold it back; without the
  // pause the check could pass merely because that thread had not run yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // An expectation and not an assertion: leaving the test here would destroy a thread that has not
  // been joined, which ends the whole program.
  EXPECT_FALSE(same_class) << "class 5 is held by this thread; every other class was free";
  // Must come before the join, since the other thread cannot finish until class 5 is free.
  GuestVirtualCall<void>(service_, service_slot::kUnlock, 5u);
  other.join();
  EXPECT_TRUE(same_class);
}

}  // namespace
