/*
 * Sets up and tears down a group of plain global blocks in guest memory: vertex lists, a critical
 * section, flag and record words, a registry vector and a resource handler. An initialiser
 * typically clears its block and puts a destructor's guest address on the exit list, though some
 * do only one of the two. The table near the end ties functions to guest addresses, and one global
 * object walks it during the program's own static initialisation. Initialiser and destructor meet
 * only through those addresses, so both places must name the same one.
 */
#include "port/game/system/statics/container_statics.h"

#include "kit/system/critical_section.h"
#include "port/game/core/maps/ordered_map.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/statics/static_initialisers.h"

namespace {

using namespace ContainerStatics;

constexpr u32 kDebugVertexListSize = 20;
// This is a byte offset into the list, the fourth of its five words, and not a size.
constexpr u32 kVertexAllocation = 12;  // the list's one block

// A list that never got storage frees nothing; either way it ends zeroed.
template <u32 List>
void DestroyDebugVertexList() {
  // The pointer has to be read before the fill below wipes it. Since the list ends zeroed, a
  // second run would find null here and free nothing.
  if (const u32 block = Load<u32>(List + kVertexAllocation); block != 0) {
    FreeMemoryArray(block);
  }
  tol::memory::Fill(List, 0, kDebugVertexListSize);
}

// The destructor is passed as a bare address, so the compiler cannot check that it belongs to this
// list; the pairing rests on the table rows.
template <u32 List, u32 Destructor>
void InitDebugVertexList() {
  static_family::ZeroAndRegister(List, kDebugVertexListSize, Destructor);
}

void InitStaticCriticalSection() {
  tol::kernel::RtlInitializeCriticalSection(Translate<tol::kernel::RtlCriticalSection>(kCriticalSection));
  RegisterExitRoutine(0x824E2320);
}

void InitOnlineFlagBlock() {
  // Only the top bit of this byte is cleared, so 0xFF becomes 0x7F and the other seven bits keep
  // their values.
  Store<u8>(kOnlineFlagBlock + 1, Load<u8>(kOnlineFlagBlock + 1) & 0x7F);
  // Seven words, bytes 4 to 31; byte 0 and bytes 2 and 3 are left as they were.
  tol::memory::Fill(kOnlineFlagBlock + 4, 0, 7 * 4);
  RegisterExitRoutine(0x824E2328);
}

// Touches just the two words at 256 and 260 of each of the four records and registers nothing for
// exit.
void InitRecordTailWords() {
  for (u32 k = 0; k < 4; ++k) {
    const u32 record = kTailRecords + k * kTailRecordSize;
    Store<u32>(record + 256, 0);
    Store<u32>(record + 260, 0);
  }
}

template <u32 Block>
void InitFiveWordBlock() {
  tol::memory::Fill(Block, 0, 5 * 4);
}

void RegisterRegistryVectorTeardown() { static_family::RegisterOnly(0x824E2750); }

void DestroyRegistryVector() {
  // The first word points to the storage. Only that storage is released, with no per-element
  // clean-up, and then all three words are cleared.
  if (const u32 begin = Load<u32>(kRegistryVector); begin != 0) {
    DeallocateStorage(begin);
  }
  tol::memory::Fill(kRegistryVector, 0, 3 * 4);
}

void RegisterResourceHandlerTeardown() { static_family::RegisterOnly(0x824E2A98); }
// Nothing is freed here: the handler's first word is just set back to the base class value.
void DestroyResourceHandler() { Store<u32>(kResourceHandler, kResourceHandlerBaseClass); }

// Initialisers that put one of the empty destructors on the exit list.
template <u32 Destructor>
void RegisterEmptyExitFunction() {
  static_family::RegisterOnly(Destructor);
}

struct Entry {
  u32 address;
  PPCFunc* function;
  const char* name;
  // Doubles as the row's kind: the registration loop below tests it for null.
  StaticInitialiser initialiser;  // null for a destructor
};

// The function is a template argument because the guest wrapper is instantiated from it at compile
// time, while the same pointer is also kept for the initialiser list.
template <StaticInitialiser F>
constexpr Entry Initialiser(u32 address, const char* name) {
  return {address, ::GuestEntry<F>, name, F};
}
template <StaticInitialiser F>
constexpr Entry Destructor(u32 address, const char* name) {
  return {address, ::GuestEntry<F>, name, nullptr};
}

const Entry kEntries[] = {
    Initialiser<&InitDebugVertexList<kDebugVertexLists[0], 0x824E21A0>>(0x824DE7B8, "InitDebugVertexList"),
    Initialiser<&InitDebugVertexList<kDebugVertexLists[1], 0x824E2200>>(0x824DE7F0, "InitDebugVertexList"),
    Initialiser<&InitDebugVertexList<kDebugVertexLists[2], 0x824E2260>>(0x824DE828, "InitDebugVertexList"),
    Initialiser<&InitDebugVertexList<kDebugVertexLists[3], 0x824E22C0>>(0x824DE860, "InitDebugVertexList"),
    Destructor<&DestroyDebugVertexList<kDebugVertexLists[0]>>(0x824E21A0, "DestroyDebugVertexList"),
    Destructor<&DestroyDebugVertexList<kDebugVertexLists[1]>>(0x824E2200, "DestroyDebugVertexList"),
    Destructor<&DestroyDebugVertexList<kDebugVertexLists[2]>>(0x824E2260, "DestroyDebugVertexList"),
    Destructor<&DestroyDebugVertexList<kDebugVertexLists[3]>>(0x824E22C0, "DestroyDebugVertexList"),
    Initialiser<&InitStaticCriticalSection>(0x824DE8B0, "InitStaticCriticalSection"),
    Initialiser<&InitOnlineFlagBlock>(0x824DE8E8, "InitOnlineFlagBlock"),
    Initialiser<&InitRecordTailWords>(0x824DE998, "InitRecordTailWords"),
    Initialiser<&RegisterEmptyExitFunction<0x824E23B0>>(0x824DEBD0, "RegisterEmptyExitFunction"),
    Initialiser<&InitFiveWordBlock<kTransportBlocks[0]>>(0x824DED20, "InitFiveWordBlock"),
    Initialiser<&InitFiveWordBlock<kTransportBlocks[1]>>(0x824DED48, "InitFiveWordBlock"),
    Initialiser<&RegisterRegistryVectorTeardown>(0x824DEFA8, "RegisterRegistryVectorTeardown"),
    Destructor<&DestroyRegistryVector>(0x824E2750, "DestroyRegistryVector"),
    Initialiser<&RegisterEmptyExitFunction<0x824E2A78>>(0x824E0040, "RegisterEmptyExitFunction"),
    Initialiser<&RegisterEmptyExitFunction<0x824E2A80>>(0x824E0050, "RegisterEmptyExitFunction"),
    Initialiser<&RegisterEmptyExitFunction<0x824E2A88>>(0x824E0060, "RegisterEmptyExitFunction"),
    Initialiser<&RegisterResourceHandlerTeardown>(0x824E00A8, "RegisterResourceHandlerTeardown"),
    Destructor<&DestroyResourceHandler>(0x824E2A98, "DestroyResourceHandler"),
    Initialiser<&RegisterEmptyExitFunction<0x824E2B20>>(0x824E0260, "RegisterEmptyExitFunction"),
};

struct Registrations {
  Registrations() {
    for (const Entry& e : kEntries) {
      // Both registrars are locals that end with the iteration, so the registration rests entirely
      // on what their constructors do.
      const tol::runtime::GuestFunctionRegistrar function(e.address, e.function, e.name);
      if (e.initialiser != nullptr) {
        const StaticInitialiserRegistrar initialiser(e.address, e.initialiser);
      }
    }
  }
};
// Must stay below the table: objects in one source file are initialised in order of definition,
// and this constructor reads the rows.
const Registrations g_registrations;

}  // namespace
