/*
 * Turns the offsets in a loaded fix-up table into addresses, in place, and runs the routine
 * registered for an entry's type. Apply looks up the allocations that bound the table and its
 * targets, ApplyWithin has the whole table checked through StoredFault, and only then does the
 * walk write. Check and walk both compute addresses with TargetOf, so they agree on what an entry
 * names. A table is good for one walk: afterwards its words hold addresses, and another walk would
 * add the base again.
 */
#include "port/game/render/renderer/resource_fixups.h"

#include <memory>
#include <string>

#include <fmt/format.h>

#include "kit/core/state_reset.h"
#include "kit/host/report_once.h"
#include "port/game/world/resources/relocation_types.h"
#include "port/generated/default/port_addresses.h"

namespace {

constexpr u32 kEntrySize = sizeof(ResourceFixupEntry);
constexpr u32 kTargetSize = 4;

// Routine addresses already reported as leading nowhere: a table is applied
// per load, and one missing routine would otherwise log for every entry of
// every load. Starts over with each address space.
std::unique_ptr<tol::ReportOnce>& Unresolved() {
  static std::unique_ptr<tol::ReportOnce> reported = std::make_unique<tol::ReportOnce>();
  return reported;
}
const tol::StateResetRegistrar g_reset_unresolved("unresolved fix-up routines",
                                                  [] { Unresolved() = std::make_unique<tol::ReportOnce>(); });

// The sum wraps at 32 bits, so an offset can reach backwards: base 0x300 bytes into a block plus
// offset 0xFFFFFF10 gives 0x210 bytes into it. Meaningful only while the entry still holds its
// offset.
u32 TargetOf(u32 table, u32 index, u32 base) {
  return Load<u32>(table + ResourceFixups::kCountSize + kEntrySize * index + offsetof(ResourceFixupEntry, target)) +
         base;
}

bool Accepts(u32 table, u32 base, const HoldingAllocation& table_block, const HoldingAllocation& block) {
  if (const std::string why = ResourceFixups::StoredFault(table, base, table_block, block); !why.empty()) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Fix-up table {:08X} refused: {}", table, why);
    return false;
  }
  return true;
}

// A routine address with no function behind it is not an error for the walk: the entry keeps its
// relocated target and the caller goes on.
void CallRoutine(u32 routine, u32 type, u32 target, u32 base, u32 context) {
  PPCFunc* function = tol::runtime::LookupFunction(routine);
  if (function == nullptr) {
    if (Unresolved()->First(routine)) {
      TOL_LOG_WARN(GetCoreLogCategory(),
                   "Nothing is registered at fix-up routine {:08X} of type {:08X}; its targets are only relocated",
                   routine, type);
    }
    return;
  }
  tol::abi::GuestCallResolved<void>(function, routine, target, base, context);
}

}  // namespace

// Everything the walk will touch, checked before it writes: the table's
// words and the targets its offsets give, each on its word boundary.
std::string ResourceFixups::StoredFault(u32 table, u32 base, const HoldingAllocation& table_block,
                                        const HoldingAllocation& block) {
  // Once the count word is known to fit, the room computed below is at least kCountSize, so the
  // subtraction for first_outside cannot go below zero.
  if ((table & 3) != 0 || !table_block.Holds(table, kCountSize)) {
    return fmt::format("its count word does not lie aligned in its allocation ({:08X}, {} bytes)", table_block.start,
                       table_block.size);
  }
  const u32 n = Load<u32>(table);
  // Computed in 64 bits because the count is unchecked: 0x40000000 entries need 12884901892 bytes,
  // which would wrap to 4 in 32 bits and seem to fit.
  const u64 needed = kCountSize + u64{kEntrySize} * n;
  const u64 room = table_block.end() - table;
  if (needed > room) {
    // Entries that fit whole, which is also the index of the first that does not: with 28 bytes of
    // room, (28 - 4) / 12 = 2.
    const u64 first_outside = (room - kCountSize) / kEntrySize;
    return fmt::format(
        "entry {} of {} lies past its allocation; the table at offset {:08X} needs {} bytes, the "
        "allocation has {} from there",
        first_outside, n, table - table_block.start, needed, room);
  }
  // Runs only after the table's extent is proven, since TargetOf reads each entry from memory.
  for (u32 i = 0; i < n; ++i) {
    const u32 target = TargetOf(table, i, base);
    if (!block.Holds(target, kTargetSize) || (target & 3) != 0) {
      return fmt::format(
          "entry {} targets offset {:08X} from base {:08X}, whose {} bytes lie outside the block of "
          "{} bytes at {:08X} or off their word boundary",
          i, target - base, base, kTargetSize, block.size, block.start);
    }
  }
  return {};
}

u32 ResourceFixups::ApplyWithin(u32 table, u32 base, u32 context, const HoldingAllocation& table_block,
                                const HoldingAllocation& block) {
  if (!Accepts(table, base, table_block, block)) {
    return 0;
  }
  // Read once, so a routine that changes the count word does not change the length of the walk.
  const u32 n = Load<u32>(table);
  for (u32 i = 0; i < n; ++i) {
    const u32 entry = table + kCountSize + kEntrySize * i;
    const u32 target = TargetOf(table, i, base);
    // A routine may write into the table it was called from; what it leaves
    // must still name the block.
    if (!block.Holds(target, kTargetSize)) {
      TOL_LOG_WARN(GetCoreLogCategory(),
                   "Fix-up table {:08X}: entry {} was rewritten during the walk to offset {:08X}, outside the block "
                   "of {} bytes at {:08X}; the walk stops",
                   table, i, target - base, block.size, block.start);
      // Entries before this one stay relocated and their routines have run; unlike a refusal up
      // front, nothing is undone.
      return 0;
    }
    // Stored before the routine is called, so a routine that looks at its own entry finds the
    // finished address.
    Store<u32>(entry + offsetof(ResourceFixupEntry, target), target);
    const u32 type = Load<u32>(entry + offsetof(ResourceFixupEntry, type));
    const u32 record = RelocationTypes::Find(type);
    if (record == 0) {
      continue;
    }
    const u32 routine = Load<u32>(record + offsetof(RelocationType, routine));
    if (routine != 0) {
      CallRoutine(routine, type, target, base, context);
    }
  }
  return table;
}

u32 ResourceFixups::Apply(u32 table, u32 base, u32 context) {
  HoldingAllocation table_block;
  HoldingAllocation block;
  if (!FindHoldingAllocation(table, &table_block)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Fix-up table {:08X} refused: no allocation holds it", table);
    return 0;
  }
  // The base gets its own lookup because the table and its targets may lie in different
  // allocations.
  if (!FindHoldingAllocation(base, &block)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Fix-up table {:08X} refused: no allocation holds its base {:08X}", table, base);
    return 0;
  }
  return ApplyWithin(table, base, context, table_block, block);
}
GUEST_FUNCTION(orv::addr::kResourceFixupsApply, ResourceFixups::Apply);
