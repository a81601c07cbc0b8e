/*
 * Maps guest code addresses to host functions. Static registrations collect in a vector that is
 * sorted on first search; run-time ones live in a map under the state lock and cover a static one
 * at the same address. Both are mirrored into leaves that are read without a lock, and run-time
 * changes inside the image's code range also rewrite the slot in guest memory. LookupFunction
 * tries the slot, then the leaves, with the locked search as the path for unaligned addresses and
 * an unsorted table. Locks nest in one order: state, mapping cache, sort.
 */
#include "kit/core/function_table.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "kit/core/guest_call_inline.h"
#include "kit/core/guest_layout.h"
#include "kit/core/guest_memory.h"

namespace tol::runtime {

namespace detail {
// The installed image's ranges, written under the state lock. Constant-
// initialised outside the state, so that every indirect call reads them
// without the state's first-use check.
constinit ImageRanges g_image{};
// Constant-initialised, so registrars of other files may touch them before
// this file's own initialisers run.
constinit std::atomic<bool> g_static_sorted{false};
constinit std::atomic<PPCFunc**> g_direct_leaves[kDirectLeaves]{};
}  // namespace detail

namespace {

using detail::g_image;
using detail::g_static_sorted;

// Static registrations: built during static initialisation, read-only after.
std::vector<RegisteredFunction>& StaticTable() {
  // Built on first use, because registrars in other files may run before this file's own
  // initialisers.
  static std::vector<RegisteredFunction> table;
  return table;
}

std::atomic<bool>& StaticSorted() { return g_static_sorted; }

std::mutex& SortLock() {
  static std::mutex lock;
  return lock;
}

// Every 4-byte-aligned guest address that has a host function, mirrored from
// the registrations (a run-time one over a static one at the same address),
// so that indirect calls find their function with two loads and no lock.
// Leaves come on the first registration in their 64 KiB of guest addresses
// and stay for the process; calloc leaves untouched pages uncommitted.
// Writers hold the state lock.
// The leaves live in detail::g_direct_leaves, which the hot callers' inline
// look-up reads (FindDirectFunction).
class DirectTable {
 public:
  static constexpr u32 kLeafShift = detail::kDirectLeafShift;
  // One entry per aligned address: a 64 KiB leaf holds 16384. Address 0x82110010 is entry 4 of
  // leaf 0x8211.
  static constexpr u32 kLeafEntries = 1u << (kLeafShift - 2);

  PPCFunc* Find(u32 address) const { return detail::FindDirectFunction(address); }

  void Set(u32 address, PPCFunc* function) {
    // Unaligned addresses have no entry here; only SearchRegisteredFunction finds them.
    if ((address & 3) != 0) {
      return;
    }
    auto& slot = detail::g_direct_leaves[address >> kLeafShift];
    PPCFunc** leaf = slot.load(std::memory_order_relaxed);
    if (leaf == nullptr) {
      // Clearing an address whose leaf was never made needs no allocation, as a missing leaf
      // already means no function.
      if (function == nullptr) {
        return;
      }
      leaf = static_cast<PPCFunc**>(std::calloc(kLeafEntries, sizeof(PPCFunc*)));
      if (leaf == nullptr) {
        fmt::print(stderr, "Out of memory for the direct function table\n");
        std::abort();
      }
      // Published only after calloc has zeroed it, so a reader that acquires the pointer sees
      // empty entries, not garbage.
      slot.store(leaf, std::memory_order_release);
    }
    std::atomic_ref<PPCFunc*>(leaf[(address & 0xFFFF) >> 2]).store(function, std::memory_order_release);
  }
};

static_assert(std::atomic_ref<PPCFunc*>::required_alignment <= alignof(std::max_align_t));

constinit DirectTable g_direct;

struct DynamicEntry {
  PPCFunc* function;
  std::string name;
};

// The lock guards the map and the address counter, and also serialises writes to g_image and the
// leaves.
struct RuntimeState {
  std::shared_mutex lock;
  std::map<u32, DynamicEntry> dynamic;
  u32 next_assigned = layout::kAssignedFunctionStart;
  std::vector<PPCFuncMapping> mappings;
};

RuntimeState& State() {
  static RuntimeState state;
  return state;
}

// Sorts once, with the flag checked again under the lock so that a thread which waited does not
// sort a second time. The release store pairs with the acquire load above: whoever sees true also
// sees the sorted rows, and may search them without a lock as long as no registrar adds more.
void SortStatic() {
  auto& table = StaticTable();
  if (StaticSorted().load(std::memory_order_acquire)) {
    return;
  }
  std::lock_guard guard(SortLock());
  if (StaticSorted().load(std::memory_order_relaxed)) {
    return;
  }
  std::sort(table.begin(), table.end(),
            [](const RegisteredFunction& a, const RegisteredFunction& b) { return a.guest_address < b.guest_address; });
  // Equal addresses are neighbours after the sort, so comparing each row with the one before finds
  // every duplicate.
  for (size_t i = 1; i < table.size(); ++i) {
    if (table[i].guest_address == table[i - 1].guest_address) {
      fmt::print(stderr, "Guest address 0x{:08X} registered twice ({} and {})\n", table[i].guest_address,
                 table[i - 1].name, table[i].name);
      std::abort();
    }
  }
  StaticSorted().store(true, std::memory_order_release);
}

const RegisteredFunction* FindStatic(u32 address) {
  SortStatic();
  const auto& table = StaticTable();
  auto it = std::lower_bound(table.begin(), table.end(), address,
                             [](const RegisteredFunction& f, u32 a) { return f.guest_address < a; });
  if (it != table.end() && it->guest_address == address) {
    return &*it;
  }
  return nullptr;
}

PPCFunc* StaticOrNone(u32 address) {
  const RegisteredFunction* f = FindStatic(address);
  return f != nullptr ? f->function : nullptr;
}

}  // namespace

GuestFunctionRegistrar::GuestFunctionRegistrar(u32 guest_address, PPCFunc* function, const char* name) {
  auto& state = State();
  std::unique_lock guard(state.lock);
  StaticTable().push_back({guest_address, function, name});
  // The new row sits at the end, out of order, so the next search must sort again before it can
  // bisect.
  StaticSorted().store(false, std::memory_order_release);
  if (!state.dynamic.contains(guest_address)) {
    g_direct.Set(guest_address, function);
  }
}

const std::vector<RegisteredFunction>& RegisteredFunctions() {
  SortStatic();
  return StaticTable();
}

const PPCFuncMapping* BuildFunctionMappings(u32 code_base, u32 code_size) {
  static std::mutex lock;
  static std::map<std::pair<u32, u32>, std::vector<PPCFuncMapping>> built;
  std::lock_guard guard(lock);
  // Rows are built once per range and later registrations do not change them. Map nodes do not
  // move, so the returned pointer survives further insertions; the closing zero row keeps even an
  // empty range from being built again.
  auto& rows = built[{code_base, code_size}];
  if (rows.empty()) {
    for (const auto& f : RegisteredFunctions()) {
      if (f.guest_address >= code_base && f.guest_address - code_base < code_size) {
        rows.push_back({f.guest_address, f.function});
      }
    }
    rows.push_back({0, nullptr});
  }
  return rows.data();
}

void InstallImage(const ImageRanges& ranges, const PPCFuncMapping* mappings) {
  auto& state = State();
  std::unique_lock guard(state.lock);
  g_image = ranges;
  if (mappings == nullptr) {
    // Runs with the state lock held, so the mapping builder must not take that lock itself.
    mappings = BuildFunctionMappings(ranges.code_base, ranges.code_size);
  }
  for (const PPCFuncMapping* m = mappings; m->guest != 0; ++m) {
    u32 address = static_cast<u32>(m->guest);
    if (!ranges.InCode(address) || (address & 3) != 0) {
      continue;
    }
    // Code advances 4 bytes per 8-byte slot, hence the doubling: 0x10 past the code base is 0x20
    // into the table, slot 4. The pointer is copied in host byte order, and LookupFunction reads
    // it back the same way.
    u32 slot = ranges.IndirectTableAddress() + (address - ranges.code_base) * 2;
    std::memcpy(memory::TranslateRaw(slot), &m->host, sizeof(PPCFunc*));
  }
}

const ImageRanges& CurrentImage() { return g_image; }

void ResetImage() {
  auto& state = State();
  std::unique_lock guard(state.lock);
  // Empty ranges make InCode false for every address, so look-ups stop consulting the slots in
  // guest memory.
  g_image = {};
  // Must come before the clear, since the map is the only list of which leaf entries to uncover.
  for (const auto& [address, entry] : state.dynamic) {
    g_direct.Set(address, StaticOrNone(address));
  }
  state.dynamic.clear();
  state.next_assigned = layout::kAssignedFunctionStart;
}

namespace {

[[gnu::always_inline]] inline PPCFunc* Resolve(u32 guest_address) {
  // Until the static registrations are sorted (and checked for duplicates)
  // the general path does that first.
  if ((guest_address & 3) == 0 && g_static_sorted.load(std::memory_order_acquire)) [[likely]] {
    return g_direct.Find(guest_address);
  }
  return SearchRegisteredFunction(guest_address);
}

}  // namespace

PPCFunc* ResolveIndirectFunction(u32 guest_address) { return Resolve(guest_address); }

PPCFunc* SearchRegisteredFunction(u32 guest_address) {
  auto& state = State();
  {
    // The shared lock covers only the run-time search, which goes first so that its entries win
    // over static ones.
    std::shared_lock guard(state.lock);
    auto it = state.dynamic.find(guest_address);
    if (it != state.dynamic.end()) {
      return it->second.function;
    }
  }
  if (const RegisteredFunction* f = FindStatic(guest_address)) {
    return f->function;
  }
  return nullptr;
}

u32 RegisterHostFunction(PPCFunc* function, u32 guest_address, const char* name) {
  auto& state = State();
  std::unique_lock guard(state.lock);
  if (guest_address == 0) {
    // Assigned addresses go up in steps of 4 and are not reused after an unregister; only a reset
    // or a restore moves the counter back.
    guest_address = state.next_assigned;
    state.next_assigned += 4;
    if (state.next_assigned >= layout::kAssignedFunctionEnd) {
      fmt::print(stderr, "Out of assigned host-function addresses\n");
      std::abort();
    }
  }
  state.dynamic[guest_address] = {function, name ? name : ""};
  g_direct.Set(guest_address, function);
  // LookupFunction reads the slot before the leaves, so without this write it would keep returning
  // the old function. Before guest memory exists there is no slot to write.
  if (g_image.InCode(guest_address) && memory::Base() != nullptr) {
    u32 slot = g_image.IndirectTableAddress() + (guest_address - g_image.code_base) * 2;
    std::memcpy(memory::TranslateRaw(slot), &function, sizeof(PPCFunc*));
  }
  return guest_address;
}

void UnregisterHostFunction(u32 guest_address) {
  auto& state = State();
  std::unique_lock guard(state.lock);
  if (state.dynamic.erase(guest_address) != 0) {
    g_direct.Set(guest_address, StaticOrNone(guest_address));
  }
  if (g_image.InCode(guest_address) && memory::Base() != nullptr) {
    u32 slot = g_image.IndirectTableAddress() + (guest_address - g_image.code_base) * 2;
    PPCFunc* none = nullptr;
    // Removing a cover brings the static function back instead of leaving the slot empty.
    if (const RegisteredFunction* f = FindStatic(guest_address)) {
      none = f->function;
    }
    std::memcpy(memory::TranslateRaw(slot), &none, sizeof(PPCFunc*));
  }
}

std::function<void()> KeepHostFunctions() {
  auto& state = State();
  std::shared_lock guard(state.lock);
  // The closure owns copies of the map and counter, so it can be run again after every input.
  return [dynamic = state.dynamic, next = state.next_assigned] {
    auto& s = State();
    std::unique_lock restore_guard(s.lock);
    // Uncover the current entries first, then lay the kept ones over them. In the other order an
    // address present in both maps would lose its function.
    for (const auto& [address, entry] : s.dynamic) {
      g_direct.Set(address, StaticOrNone(address));
    }
    s.dynamic = dynamic;
    for (const auto& [address, entry] : s.dynamic) {
      g_direct.Set(address, entry.function);
    }
    s.next_assigned = next;
  };
}

PPCFunc* LookupFunction(u32 guest_address) {
  const ImageRanges& image = g_image;
  if (image.InCode(guest_address) && (guest_address & 3) == 0 && memory::Base() != nullptr) {
    PPCFunc* f;
    u32 slot = image.IndirectTableAddress() + (guest_address - image.code_base) * 2;
    std::memcpy(&f, memory::TranslateRaw(slot), sizeof(f));
    // An empty slot is not a final answer: the leaves may still know a run-time function at that
    // address.
    if (f != nullptr) {
      return f;
    }
  }
  return Resolve(guest_address);
}

std::string_view FunctionName(u32 guest_address) {
  if (const RegisteredFunction* f = FindStatic(guest_address)) {
    return f->name;
  }
  auto& state = State();
  std::shared_lock guard(state.lock);
  auto it = state.dynamic.find(guest_address);
  if (it != state.dynamic.end()) {
    // This view points into the map's string, so it lasts only until the entry is replaced or
    // removed.
    return it->second.name;
  }
  return {};
}

}  // namespace tol::runtime
