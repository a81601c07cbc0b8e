/*
 * Drives the exit list with small host functions bound to guest addresses, each of which records
 * its name and the length of the list at the moment it runs. A table of cases checks the order of
 * the walk, a registration made during it, addresses with no function or an empty one, and a
 * window close. Two further tests cover how often an address with no function is reported, and the
 * platform libraries' registrations. The recorded calls live in file-level variables, which each
 * table case sets again before it registers anything.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/system/kernel_state.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/system/statics/platform_statics.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// Global because the routines take no arguments and have no other way to report; cleared at the
// start of each table case.
std::vector<std::string> g_calls;
u32 g_late = 0;  // what the registering routine puts on the list

// Each routine notes its name and how many entries were left on the list
// when it was called: its own entry is already gone.
void Note(const char* name) { g_calls.push_back(std::string(name) + "@" + std::to_string(ExitRoutineCount())); }
void RoutineA() { Note("a"); }
void RoutineB() { Note("b"); }
void RoutineC() { Note("c"); }
// Notes itself before it registers, so its own count leaves the new entry out. With one entry
// below it, it records r@1, and the routine it adds then runs next and records c@1.
void Registering() {
  Note("r");
  RegisterExitRoutine(g_late);
}

// Each call is written as name@entries left. A routine that records nothing, such as the empty
// destructor, shows only through the counts of its neighbours.
struct ExitCase {
  const char* what;
  std::vector<const char*> registered;  // in registration order
  bool window_closes;
  std::vector<std::string> calls;
  const char* logged;  // a line the walk logs, or nullptr
};

// Turns a case's short name into a guest address, binding the host routine on the way. Any name
// not listed is parsed as hexadecimal, so a mistyped one throws from std::stoul or becomes an
// address with no function.
u32 Address(const std::string& name) {
  if (name == "a") return ImageBuilder::Bind(GuestEntry<&RoutineA>, "RoutineA");
  if (name == "b") return ImageBuilder::Bind(GuestEntry<&RoutineB>, "RoutineB");
  if (name == "c") return ImageBuilder::Bind(GuestEntry<&RoutineC>, "RoutineC");
  if (name == "r") return ImageBuilder::Bind(GuestEntry<&Registering>, "Registering");
  if (name == "empty") return kEmptyDestructors[0];
  return static_cast<u32>(std::stoul(name, nullptr, 16));  // an address with nothing behind it
}

using ExitRoutinesTest = orv::testing::GuestTest;

// Each case on fresh guest memory.
TEST(ExitRoutinesTableTest, TheWalkRunsLastRegisteredFirstAndSkipsWhatIsNotThere) {
  // For a, b, c the walk takes c with two entries left, b with one and a with none. A skipped
  // entry is taken off the list as well, which is why a still records 0 after 824E2FF0.
  const ExitCase cases[] = {
      {"last registered first, each entry cleared before its call",
       {"a", "b", "c"},
       false,
       {"c@2", "b@1", "a@0"},
       nullptr},
      {"one registered during the walk runs next", {"a", "r", "b"}, false, {"b@2", "r@1", "c@1", "a@0"}, nullptr},
      {"a destructor with no function is logged and skipped",
       {"a", "824E2FF0", "b"},
       false,
       {"b@2", "a@0"},
       "No destructor at 824E2FF0; skipped"},
      {"an empty destructor is called and the walk goes on", {"a", "empty", "b"}, false, {"b@2", "a@0"}, nullptr},
      {"a window close runs none", {"a", "b"}, true, {}, nullptr},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.what);
    orv::testing::GuestEnvironment fresh;
    g_calls.clear();
    g_late = Address("c");
    for (const char* name : c.registered) {
      RegisterExitRoutine(Address(name));
    }
    orv::testing::ScopedLogCapture log;
    if (c.window_closes) {
      // The host ends the title and the process without exit processing.
      tol::system::KernelState().TerminateTitle();
      // The entries are still on the list, which shows that the walk did not run at all, rather
      // than ran without effect.
      EXPECT_EQ(ExitRoutineCount(), c.registered.size());
    } else {
      RunExitRoutines();
      EXPECT_EQ(ExitRoutineCount(), 0u);
    }
    EXPECT_EQ(g_calls, c.calls);
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Contains(c.logged));
    }
    // Cases that expect no log line must not have skipped a routine unnoticed.
    EXPECT_FALSE(c.logged == nullptr && log.Contains("No destructor")) << "nothing skipped";
  }
}

TEST_F(ExitRoutinesTest, AMissingDestructorIsReportedOnceOnly) {
  // A different address from the one in the table above, because a report is made once for an
  // address and that test may already have used up its own.
  constexpr u32 kMissing = 0x824E2FF8;
  RegisterExitRoutine(kMissing);
  {
    orv::testing::ScopedLogCapture log;
    RunExitRoutines();
    EXPECT_TRUE(log.Contains("No destructor at 824E2FF8; skipped"));
  }
  RegisterExitRoutine(kMissing);
  orv::testing::ScopedLogCapture again;
  RunExitRoutines();
  // The second walk still removes the entry; only the log line is left out.
  EXPECT_FALSE(again.Contains("824E2FF8"));
  EXPECT_EQ(ExitRoutineCount(), 0u);
}

TEST_F(ExitRoutinesTest, ThePlatformLibrariesSetUpAndCleanUpAsNoOperations) {
  // All the initialisers are looked up, but only the first is called below.
  for (u32 initialiser : kPlatformLibraryInitialisers) {
    EXPECT_NE(tol::runtime::LookupFunction(initialiser), nullptr) << std::hex << initialiser;
  }
  for (u32 routine : kPlatformLibraryDestructors) {
    RegisterExitRoutine(routine);
  }
  for (u32 routine : kEmptyDestructors) {
    RegisterExitRoutine(routine);
  }
  const u32 before = ExitRoutineCount();
  GuestCall(kPlatformLibraryInitialisers.front());
  EXPECT_EQ(ExitRoutineCount(), before) << "the set-up registers nothing";
  orv::testing::ScopedLogCapture log;
  RunExitRoutines();
  EXPECT_EQ(ExitRoutineCount(), 0u);
  // The walk logs an address it finds no function for, so silence means that both platform
  // destructors and all the empty ones are bound.
  EXPECT_FALSE(log.Contains("No destructor"));
}

}  // namespace
