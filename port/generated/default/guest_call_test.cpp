/*
 * Tests how host C++ and guest code call each other. Functions are registered under guest
 * addresses or bound to dispatch slots, then called through GuestCall or GuestVirtualCall, so that
 * arguments and results pass through the thread's register context. The last test runs the guest
 * atomics from several host threads on one word.
 */
#include <gtest/gtest.h>

#include "port/generated/default/orvendrake_pch.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// A guest record with a dispatch table in its first word.
struct Counter {
  be<u32> table;  // +0
  be<u32> count;  // +4
  be<f32> scale;  // +8

  u32 Add(u32 n) {
    count = count + n;
    return count;
  }
  f32 Scaled(f32 x) const { return x * scale; }
};
static_assert(sizeof(Counter) == 12);

// Each position has its own weight, so swapped or lost arguments change the sum unless their
// values are equal.
u32 SumOfTen(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, u32 h, u32 i, u32 j) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j;
}

// Mixes integer and float parameters on purpose. A null counter adds 100, which shows that address
// 0 arrived as a null pointer.
f64 Mix(s32 i, f32 x, Counter* counter, f64 y, bool flag) {
  return i + x + y + (counter ? static_cast<f64>(counter->count) : 100.0) + (flag ? 1000.0 : 0.0);
}

s16 Negative() { return -3; }

GuestPtr<Counter> Self(GuestPtr<Counter> p) { return p; }

// The tests below call by these literal addresses, so a changed number must be changed there too.
GUEST_FUNCTION(0x82110100, Counter::Add);
GUEST_FUNCTION(0x82110104, Counter::Scaled);
GUEST_FUNCTION(0x82110108, SumOfTen);
GUEST_FUNCTION(0x8211010C, Mix);
GUEST_FUNCTION(0x82110110, Negative);
GUEST_FUNCTION(0x82110114, Self);

class GuestCallTest : public orv::testing::GuestTest {};

TEST_F(GuestCallTest, VirtualCallsGoThroughTheDispatchTableInGuestMemory) {
  ImageBuilder image;
  u32 table = image.DispatchTable({0x82110100, 0x82110104});
  u32 object = image.Object(table, sizeof(Counter));
  Translate<Counter>(object)->scale = 0.5f;
  // The object address becomes the method's this. The count starts at 0, so the two calls give 5
  // and then 5 + 2 = 7.
  EXPECT_EQ(GuestVirtualCall<u32>(object, 0, 5u), 5u);
  EXPECT_EQ(GuestVirtualCall<u32>(object, 0, 2u), 7u);
  EXPECT_EQ(GuestVirtualCall<f32>(object, 4, 3.0f), 1.5f);
}

TEST_F(GuestCallTest, SlotsBoundToHostFunctionsWithoutGuestAddresses) {
  ImageBuilder image;
  // Bind supplies an address to put in the table for a function that was registered without one of
  // its own choosing.
  u32 bound = ImageBuilder::Bind(GuestEntry<&Negative>, "Negative");
  u32 table = image.DispatchTable({bound});
  u32 object = image.Object(table, 8);
  EXPECT_EQ(GuestVirtualCall<s32>(object, 0), -3);
  EXPECT_EQ(context().r[3].s64, -3) << "signed results are sign-extended in r3";
}

TEST_F(GuestCallTest, IntegerArgumentsPastR10TravelInTheCallersArgumentArea) {
  u32 sp = context().r[1].u32;
  EXPECT_EQ(GuestCall<u32>(0x82110108, 1u, 1u, 1u, 1u, 1u, 1u, 1u, 1u, 1u, 1u), 55u);
  // The first eight arguments fill r3 to r10. Only the two on the stack are non-zero here: 9 * 100
  // + 10 * 1000 = 10900.
  EXPECT_EQ(GuestCall<u32>(0x82110108, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 100u, 1000u), 10900u);
  EXPECT_EQ(context().r[1].u32, sp) << "the call leaves r1 as it found it";
}

TEST_F(GuestCallTest, FloatsFromF1AndIntegersFromR3CountSeparately) {
  ImageBuilder image;
  u32 counter = image.Object(0, sizeof(Counter));
  Translate<Counter>(counter)->count = 20;
  // The integers take r3, r4 and r5 while the floats take f1 and f2, whatever their order in the
  // signature. The sum is 1019.75.
  EXPECT_EQ(GuestCall<f64>(0x8211010C, -1, 0.5f, counter, 0.25, true), -1 + 0.5 + 0.25 + 20 + 1000);
  EXPECT_EQ(GuestCall<f64>(0x8211010C, 2, 1.0f, 0u, 2.0, false), 2 + 1.0 + 2.0 + 100);
  EXPECT_EQ(context().f[1].f64, 105.0);
}

TEST_F(GuestCallTest, GuestPointersTravelAsAddresses) {
  GuestPtr<Counter> p(0x40000040);
  EXPECT_EQ(GuestCall<GuestPtr<Counter>>(0x82110114, p).address(), 0x40000040u);
}

TEST_F(GuestCallTest, RegisteredFunctionsAppearInTheImageFunctionTable) {
  const tol::PPCFuncMapping* rows = tol::runtime::BuildFunctionMappings(0x82110000, 0x3E2B70);
  bool found = false;
  // A row with guest address 0 ends the table.
  for (; rows->guest != 0; ++rows) {
    found |= rows->guest == 0x82110108 && rows->host == GuestEntry<&SumOfTen>;
  }
  EXPECT_TRUE(found);
}

TEST_F(GuestCallTest, GuestAtomicsSeeEachOther) {
  Store<u32>(0x40000000, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) {
        // The four threads add 1000 each. A plain load and store could lose additions, and the
        // total would fall short of 4000.
        GuestAtomicAdd<u32>(0x40000000, 1);
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(Load<u32>(0x40000000), 4000u);
  EXPECT_TRUE(GuestCompareExchange<u32>(0x40000000, 4000, 1));
  // The word is 1 by now, so the comparison fails and stores nothing. The exchange below therefore
  // still finds 1.
  EXPECT_FALSE(GuestCompareExchange<u32>(0x40000000, 4000, 2));
  EXPECT_EQ(GuestAtomicExchange<u32>(0x40000000, 9), 1u);
}

}  // namespace
