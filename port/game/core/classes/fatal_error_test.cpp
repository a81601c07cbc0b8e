/*
 * Checks the release of reference-counted objects and the fatal error path. The release tests put
 * recording functions into a class table and compare the order of calls. The fatal tests match
 * what a child process prints, because raising an error does not return. Calls by guest address go
 * through the registered entries, while direct calls use the C++ functions.
 */
#include "port/game/core/classes/fatal_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// What the class operations of the test objects saw, in order.
std::vector<std::string> g_calls;

void ReleaseResources(u32 object) { g_calls.push_back(fmt::format("release {:08X}", object)); }
void Destroy(u32 object, u32 flags) { g_calls.push_back(fmt::format("destroy {:08X} {}", object, flags)); }
// Address read by DestroyLooksAtSlot, which is handed only the object and the flags; set it before
// the release that runs the destroy step.
u32 g_slot = 0;
void DestroyLooksAtSlot(u32, u32) { g_calls.push_back(fmt::format("slot holds {:08X}", Load<u32>(g_slot))); }

class RefCountedObjectTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_calls.clear();
    u32 release = ImageBuilder::Bind(GuestEntry<&ReleaseResources>, "ReleaseResources");
    u32 destroy = ImageBuilder::Bind(GuestEntry<&Destroy>, "Destroy");
    // Entries 4 and 5 lie at byte offsets 16 and 20, the two slots Release calls.
    table_ = image_.DispatchTable({0, 0, 0, 0, release, destroy});
  }

  u32 Object(s32 count) {
    // 64 bytes leave room for the count, which takes bytes 56 to 59.
    u32 object = image_.Object(table_, 64);
    Store<s32>(object + RefCountedObject::kRefCountOffset, count);
    return object;
  }
  s32 Count(u32 object) { return Load<s32>(object + RefCountedObject::kRefCountOffset); }

  ImageBuilder image_;
  u32 table_ = 0;
};

TEST_F(RefCountedObjectTest, OnlyTheLastReleaseReleasesAndDestroysOnce) {
  u32 object = Object(2);
  // The first release goes through the guest entry and the second through the C++ function; both
  // work on the same count, 2 to 1 to 0.
  EXPECT_EQ(GuestCall<u32>(0x821345D0, object), 0u);
  EXPECT_EQ(Count(object), 1);
  EXPECT_TRUE(g_calls.empty()) << "a release that leaves a reference calls nothing";
  EXPECT_EQ(RefCountedObject::Release(object), 0u);
  EXPECT_EQ(Count(object), 0);
  EXPECT_EQ(g_calls,
            (std::vector<std::string>{fmt::format("release {:08X}", object), fmt::format("destroy {:08X} 1", object)}));
}

TEST_F(RefCountedObjectTest, ReleasingAtZeroOnlyMakesTheCountNegative) {
  u32 object = Object(0);
  // The class operations run only when the count read was exactly 1, so starting from 0 calls
  // neither.
  RefCountedObject::Release(object);
  EXPECT_EQ(Count(object), -1);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(RefCountedObjectTest, ReleaseSlotClearsTheSlotBeforeTheObjectGoes) {
  u32 looks = ImageBuilder::Bind(GuestEntry<&DestroyLooksAtSlot>, "DestroyLooksAtSlot");
  // Only the destroy entry is filled, so the single recorded call is the one that looks at the
  // slot.
  u32 object = image_.Object(image_.DispatchTable({0, 0, 0, 0, 0, looks}), 64);
  Store<s32>(object + RefCountedObject::kRefCountOffset, 1);
  g_slot = image_.Words({object});
  RefCountedObject::ReleaseSlot(g_slot);
  EXPECT_EQ(Load<u32>(g_slot), 0u);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"slot holds 00000000"})) << "slot 5 is empty and is skipped";

  g_calls.clear();
  RefCountedObject::ReleaseSlot(g_slot);  // empty slot
  EXPECT_TRUE(g_calls.empty());
  // Still 0 and not -1: with an empty slot, ReleaseSlot returns before it reaches any object.
  EXPECT_EQ(Count(object), 0);
}

// The fatal path ends the process; each case runs in a child.
class FatalErrorDeathTest : public orv::testing::GuestTest {
 protected:
  // In this style the child starts the test program anew and runs only the one test, instead of
  // continuing from a bare fork, so the fixture is set up again there.
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  ImageBuilder image_;
};

// Prints to stderr because that is the output a death test matches. It returns normally, so the
// raise step after it must still run.
void HookThatReturns(u32 exception) { fmt::print(stderr, "hook saw {:08X}\n", exception); }
void RaiseStepThatReturns(u32 exception) { fmt::print(stderr, "raise step of {:08X}\n", exception); }

TEST_F(FatalErrorDeathTest, HookThenRaiseStepThenFailFastThenBugCheck) {
  u32 step = ImageBuilder::Bind(GuestEntry<&RaiseStepThatReturns>, "RaiseStep");
  // Entry 2 is at byte offset 8, the slot RaiseFatalError calls, and 8 bytes is the size of an
  // exception record.
  u32 exception = image_.Object(image_.DispatchTable({0, 0, step}), 8);
  FatalErrorRaiseHook().get() = ImageBuilder::Bind(GuestEntry<&HookThatReturns>, "Hook");
  std::string address = fmt::format("{:08X}", exception);
  // One pattern holds all four texts in sequence, so a wrong order fails as well as a missing
  // step.
  EXPECT_DEATH(GuestCall<void>(0x82129A80, exception),
               "hook saw " + address + ".*raise step of " + address +
                   ".*Fail-fast report, status 0xC0000417.*KeBugCheck\\(0x0000001E\\)");
}

TEST_F(FatalErrorDeathTest, WithoutHookOrKnownRaiseStepTheFailFastStillEnds) {
  // The class table is nonzero, so the raise step is looked up, and ending in the bug check must
  // not depend on finding it.
  u32 exception = image_.Words({kOutOfMemoryErrorClassTable, 0});
  EXPECT_DEATH(RaiseFatalError(exception), "Fail-fast report.*KeBugCheck\\(0x0000001E\\)");
}

TEST_F(FatalErrorDeathTest, ContainerErrorsNameTheirKindAndEndInTheFatalPath) {
  // Only this error has a known table to match; the length and out-of-range records carry 0.
  EXPECT_DEATH(RaiseOutOfMemoryError(), "out of memory.*class table 820E3F40.*KeBugCheck");
  EXPECT_DEATH(ThrowLengthError("map/set<T> too long"), "length error: map/set<T> too long.*KeBugCheck");
  EXPECT_DEATH(ThrowOutOfRange("invalid map/set<T> iterator"), "out of range: invalid map/set<T> iterator.*KeBugCheck");
}

TEST_F(RefCountedObjectTest, TheDebugPrintTakesAnyArgumentsAndDoesNothing) {
  u32 text = image_.Text("value %d");
  // Reached by guest address because the entry has no function declared for C++ callers; the first
  // letter of the text shows it was not overwritten.
  GuestCall<void>(0x82133A18, text, 1u, 2u, 3u);
  EXPECT_EQ(Load<u8>(text), 'v');
}

}  // namespace
