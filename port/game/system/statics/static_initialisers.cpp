/*
 * Collects initialisers from the registrars in a host-side list, runs them sorted by guest
 * address, and keeps the exit routines they register as a stack in guest memory. The list of
 * initialisers is shared by the whole process, while the done flag and the exit list belong to one
 * address space.
 */
#include "port/game/system/statics/static_initialisers.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace {

// A function-local static exists from its first use, so registrars in other source files can add
// to it whatever order those files are initialised in.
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
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  return addresses;
}

void RunStaticInitialisers() {
  if (g_initialised.get() != 0) {
    return;
  }
  // Set before the loop, so a nested call returns at once.
  g_initialised.get() = 1;
  std::vector<std::pair<u32, StaticInitialiser>> order = Initialisers();
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [address, initialiser] : order) {
    initialiser();
  }
}

void RegisterExitRoutine(u32 guest_address) {
  ExitList& list = g_exit_list.get();
  // With 256 routines waiting, the next one is reported and dropped.
  if (!GuestCheck(list.count < kExitListCapacity)) {
    return;
  }
  list.routines[list.count] = guest_address;
  list.count = list.count + 1;
}

void RunExitRoutines() {
  ExitList& list = g_exit_list.get();
  while (list.count != 0) {
    // Taken off before the call, so a routine registered meanwhile runs next.
    u32 i = list.count - 1;
    u32 routine = list.routines[i];
    list.routines[i] = 0;
    list.count = i;
    GuestCall(routine);
  }
}

u32 ExitRoutineCount() { return g_exit_list.get().count; }
