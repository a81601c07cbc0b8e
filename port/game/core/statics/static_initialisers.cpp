/*
 * Collects initialisers as their registrars are constructed, runs them in address order, and keeps
 * the stack of routines to call at exit. The collected list belongs to the host process, while the
 * done flag and the exit list are guest globals, so a new address space runs the same initialisers
 * again. Initialisers normally add their destructors as they run, so exit processing takes them
 * down in reverse.
 */
#include "port/game/core/statics/static_initialisers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "kit/host/report_once.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/startup_log.h"

namespace {

// A local static is built on first use, so registrars in other source files can add to it whatever
// order the host constructs its globals in.
std::vector<std::pair<u32, StaticInitialiser>>& Initialisers() {
  static std::vector<std::pair<u32, StaticInitialiser>> list;
  return list;
}

// The exit list lives in guest memory, so each address space has its own.
constexpr u32 kExitListCapacity = 256;
struct ExitList {
  be<u32> count;
  std::array<be<u32>, kExitListCapacity> routines;
};
const GuestGlobal<ExitList> g_exit_list("Exit routine list");
const GuestGlobal<be<u32>> g_initialised("Static initialisation done");

// A real image may register destructors the port has not rebuilt yet: say
// so once per address, not at every run of a test binary.
bool FirstReportOf(u32 address) {
  static tol::ReportOnce reported;
  return reported.First(address);
}

}  // namespace

StaticInitialiserRegistrar::StaticInitialiserRegistrar(u32 guest_address, StaticInitialiser initialiser) {
  Initialisers().emplace_back(guest_address, initialiser);
}

std::vector<u32> StaticInitialiserAddresses() {
  std::vector<u32> addresses;
  for (const auto& entry : Initialisers()) {
    addresses.push_back(entry.first);
  }
  std::sort(addresses.begin(), addresses.end());
  // unique drops only neighbouring duplicates, so the sort must come first. RunStaticInitialisers
  // does not drop them: two entries under one address both run.
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  return addresses;
}

void RunStaticInitialisers() {
  if (g_initialised.get() != 0) {
    return;
  }
  // Set before the loop, so a nested call from an initialiser returns at once.
  g_initialised.get() = 1;
  // Sorting a copy leaves the shared list in registration order.
  std::vector<std::pair<u32, StaticInitialiser>> order = Initialisers();
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [address, initialiser] : order) {
    initialiser();
  }
}

void RegisterExitRoutine(u32 guest_address) {
  ExitList& list = g_exit_list.get();
  // Indices run from 0 to 255; once 256 routines wait, a further one is not stored.
  if (!GuestCheck(list.count < kExitListCapacity)) {
    return;
  }
  list.routines[list.count] = guest_address;
  list.count = list.count + 1;
}

void RunExitRoutines() {
  ExitList& list = g_exit_list.get();
  // The count is read again on each pass. With A and B listed, B is taken from index 1; if it
  // registers C, C lands at index 1 and runs before A.
  while (list.count != 0) {
    u32 i = list.count - 1;
    u32 routine = list.routines[i];
    list.routines[i] = 0;
    list.count = i;
    if (tol::runtime::LookupFunction(routine) == nullptr) {
      if (FirstReportOf(routine)) {
        TOL_LOG_WARN(StartupLog(), "No destructor at {:08X}; skipped", routine);
      }
      // The entry is already off the list, so skipping it cannot loop forever.
      continue;
    }
    TOL_LOG_TRACE(StartupLog(), "Destructor {:08X}", routine);
    GuestCall(routine);
  }
}

u32 ExitRoutineCount() { return g_exit_list.get().count; }

std::vector<u32> ExitRoutines() {
  const ExitList& list = g_exit_list.get();
  std::vector<u32> routines;
  // The second bound keeps the walk inside the array whatever the count in guest memory says.
  for (u32 i = 0; i < list.count && i < kExitListCapacity; ++i) {
    routines.push_back(list.routines[i]);
  }
  return routines;
}

namespace static_family {

void ZeroAndRegister(u32 global, u32 size, u32 destructor) {
  tol::memory::Fill(global, 0, size);
  RegisterExitRoutine(destructor);
}

void RegisterOnly(u32 destructor) { RegisterExitRoutine(destructor); }

void CopyConstantsAndRegister(u32 global, u32 constants, u32 size, u32 empty_destructor) {
  // memmove allows the two ranges to overlap.
  std::memmove(Translate<u8>(global), Translate<u8>(constants), size);
  RegisterExitRoutine(empty_destructor);
}

void HashName(u32 global, u32 name, u32 length) { Store<u32>(global, HashNameLookup2(name, length, kNameSeed)); }

}  // namespace static_family

void AtExit(u32 routine) { RegisterExitRoutine(routine); }
GUEST_FUNCTION(0x82351B00, AtExit);

void RunExitProcessing() { RunExitRoutines(); }
GUEST_FUNCTION(0x82352B90, RunExitProcessing);
