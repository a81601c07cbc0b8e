/*
 * Runs the destructor forms with recording routines bound as their teardown steps, then compares
 * the recorded steps, the tables left behind and the heap's block count. The routines append to a
 * shared step list and measure addresses against a shared current object. A test that calls a
 * destructor directly must therefore set that object first if one of its steps is given an
 * address.
 */
#include "port/game/core/classes/engine_destructors.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/classes/deleting_destructor_test_support.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using destructor_test::Destructor;
using destructor_test::g_object;
using destructor_test::g_steps;
using destructor_test::kOwnTable;

constexpr u32 kBaseTable = 0x820F2000;
constexpr u32 kWriterTable = 0x820F3000;

// Records the step's name, a mark if the object does not carry its own table at that moment, and
// the distance from the object: "member" at object + 856 becomes "member+856". The table is read
// from the whole object even when the step works on an embedded part, so a destructor that stores
// its own table too late, or the base table too early, changes the text and fails the comparison.
void Step(const char* name, u32 address) {
  g_steps.push_back(std::string(name) + (Load<u32>(g_object) == kOwnTable ? "" : " (not own table)") +
                    (address == g_object ? "" : "+" + std::to_string(address - g_object)));
}
void Teardown(u32 object) { Step("teardown", object); }
void MemberTeardown(u32 member) { Step("member", member); }
// The answer of 1 is ignored by the destructor, which goes on either way.
u32 Cancel(u32 request) {
  Step("cancel", request);
  return 1;
}
void ResetChannels(u32 member) { Step("reset channels", member); }
// Takes a key and not an address, so it bypasses Step, whose distance from the object would mean
// nothing here.
u32 RemoveByKey(u32 key) {
  g_steps.push_back("remove key " + std::to_string(key));
  return 0;
}
void ReleaseByName(u32 name) { g_steps.push_back("release name " + std::to_string(name)); }
void ReleaseValue(u32 value) { Step("release value", value); }

using EngineDestructorsTest = DeletingDestructorTest;

TEST_F(EngineDestructorsTest, GenericFormsRunTheirStepsUnderTheOwnTable) {
  struct Row {
    const char* name;
    Destructor destroy;
    std::vector<std::string> steps;
    // Table expected in the object's first word afterwards; it is the base table only for the row
    // that binds a nonzero one.
    u32 final_table;
  };
  const Row rows[] = {
      {"teardown", TeardownDeletingDestructor<kOwnTable, Teardown>, {"teardown"}, kOwnTable},
      {"teardown and member",
       TeardownAndMemberDeletingDestructor<kOwnTable, Teardown, 856, MemberTeardown>,
       {"teardown", "member+856"},
       kOwnTable},
      {"member then base",
       MemberTeardownDeletingDestructor<kOwnTable, 40, MemberTeardown, kBaseTable>,
       {"member+40"},
       kBaseTable},
      {"member, no base", MemberTeardownDeletingDestructor<kOwnTable, 40, MemberTeardown, 0>, {"member+40"}, kOwnTable},
      {"session member",
       SessionMemberDeletingDestructor<kOwnTable, ResetChannels, 64, kWriterTable>,
       {"reset channels"},
       kOwnTable},
  };
  for (const Row& row : rows) {
    // These rows need no preparation, as their routines read nothing but the object's table.
    EXPECT_EQ(RunWithFlags(row.destroy, [](u32) {}), row.steps) << row.name;
    EXPECT_EQ(last_table_, row.final_table) << row.name;
  }
}

TEST_F(EngineDestructorsTest, TheSessionMemberResetsItsEmbeddedWriter) {
  const u32 object = HeapObject();
  // The bound routine goes through Step, which reads this object's table and subtracts its
  // address, so it must be set before the direct call.
  g_object = object;
  SessionMemberDeletingDestructor<kOwnTable, ResetChannels, 64, kWriterTable>(object, 0);
  EXPECT_EQ(Load<u32>(object + 64), kWriterTable);
}

TEST_F(EngineDestructorsTest, AnOnlineTaskCancelsOnlyAPendingRequest) {
  constexpr Destructor destroy = OnlineTaskDeletingDestructor<kOwnTable, 12, 16, Cancel>;
  // The request is passed by address, object + 16, and not as a loaded word, hence "cancel+16".
  EXPECT_EQ(RunWithFlags(destroy, [](u32 o) { Store<u8>(o + 12, 0x80); }), (std::vector<std::string>{"cancel+16"}));
  // 0x7F sets every bit except 0x80, so no other bit may trigger the cancel.
  EXPECT_TRUE(RunWithFlags(destroy, [](u32 o) { Store<u8>(o + 12, 0x7F); }).empty()) << "no pending bit, no cancel";
}

TEST_F(EngineDestructorsTest, TheBitWriterOnlyRestoresItsTableAndNeverFrees) {
  EXPECT_TRUE(RunWithFlags(
                  BitWriterDestructor<kWriterTable>, [](u32) {}, false)
                  .empty());
  const u32 writer = HeapObject();
  // Flags 1 would free the object in the other forms; here the block stays owned by the test,
  // which reads it and then frees it.
  BitWriterDestructor<kWriterTable>(writer, 1);
  EXPECT_EQ(Load<u32>(writer), kWriterTable);
  FreeMemory(writer);
}

TEST_F(EngineDestructorsTest, ARegisteredSessionFreesItsBufferLeavesTheRegistryAndResetsItsWriter) {
  constexpr Destructor destroy = RegisteredSessionDeletingDestructor<kOwnTable, 8, 12, RemoveByKey, 20, kWriterTable>;
  // The key is loaded from +12 and passed by value, so the step shows 77 itself.
  EXPECT_EQ(RunWithFlags(destroy, [](u32 o) { Store<u32>(o + 12, 77); }), (std::vector<std::string>{"remove key 77"}));
  const u32 object = HeapObject();
  Store<u32>(object + 8, AllocateMemory(kHeapSized));
  // Counted with both object and buffer allocated; flags 0 keep the object, so the drop of one
  // block is the buffer alone.
  const u32 used = UsedBlocks();
  destroy(object, 0);
  EXPECT_EQ(UsedBlocks(), used - 1) << "the buffer is freed";
  EXPECT_EQ(Load<u32>(object + 8), 0u);
  EXPECT_EQ(Load<u32>(object + 20), kWriterTable);
  FreeMemory(object);
}

TEST_F(EngineDestructorsTest, AGlobalValuePropertyNodeReleasesItsNameThenItsValuesLastFirst) {
  constexpr Destructor destroy =
      GlobalValuePropertyNodeDeletingDestructor<kOwnTable, 8, 16, ReleaseByName, ReleaseValue, kBaseTable>;
  // The values are 8 bytes apart from +16, and i runs 2, 1, 0: 16 + 16 = 32, then 24, then 16. The
  // absence of the table mark also shows that the base table is stored only after the last value.
  EXPECT_EQ(
      RunWithFlags(destroy, [](u32 o) { Store<u32>(o + 8, 1234); }),
      (std::vector<std::string>{"release name 1234", "release value+32", "release value+24", "release value+16"}));
}

TEST_F(EngineDestructorsTest, AGraphicsHolderReleasesItsResource) {
  constexpr Destructor destroy = GpuResourceHolderDeletingDestructor<kOwnTable, kBaseTable>;
  const u32 resource = image_.Reserve(sizeof(GpuResource), 16);
  Store<u32>(resource + 4, 2);
  // Each run clears the holder's pointer, so the count can fall from 2 to 0 only because the
  // preparation puts the resource back for another run.
  RunWithFlags(destroy, [&](u32 o) { Store<u32>(o + 4, resource); });
  EXPECT_EQ(Load<u32>(resource + 4), 0u) << "each run drops one reference; the count stops at 0";
  EXPECT_EQ(last_word4_, 0u) << "the holder lets go of it";
  const u32 holder = HeapObject();
  // Flags 0 keep the holder, so its table and cleared pointer can still be read.
  destroy(holder, 0);
  EXPECT_EQ(Load<u32>(holder), kBaseTable);
  EXPECT_EQ(Load<u32>(holder + 4), 0u);
  FreeMemory(holder);
}

TEST_F(EngineDestructorsTest, TheGameObjectClearsTheGlobalGameObjectPointer) {
  // Points the global at the object first, so the zero read afterwards must come from the
  // destructor. The destructor clears the pointer without comparing it to the object.
  RunWithFlags(GameAppDeletingDestructor, [](u32 o) { GameAppInstance() = o; });
  EXPECT_EQ(GameAppInstance(), 0u);
}

}  // namespace
