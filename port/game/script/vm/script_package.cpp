#include "port/game/script/vm/script_package.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "kit/core/state_reset.h"
#include "kit/host/report_once.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_native_lookup.h"
#include "port/generated/default/port_addresses.h"

namespace {

// The package block as it lies in its allocation. A field holds an offset
// from itself until the package is first registered, and the address it
// gives from then on (also after Unregister).
class PackageView {
 public:
  PackageView(u32 block, u32 size) : block_(block), end_(u64{block} + size) {}

  // The record table's word tells the two states apart: as an address it lies
  // inside the block, as an offset from block + 8 it is smaller than the
  // block's size, which no allocation's address is.
  bool Resolved() const { return Inside(Load<u32>(block_ + 8), 0); }

  // What a field stands for in the current state.
  u32 Target(u32 field) const { return resolved_ ? Load<u32>(field) : field + Load<u32>(field); }

  // Empty when the package may be linked; otherwise what is wrong.
  std::string Check() {
    resolved_ = Resolved();
    const u32 records = Target(block_ + 8);
    const s32 count = Load<s32>(block_ + 12);
    if (!Inside(records, 0) || records - block_ < sizeof(ScriptPackageHeader)) {
      return fmt::format("the record table at offset {} lies outside the block or over its header", records - block_);
    }
    // Records carry the module tree's links, a record of words.
    if ((records & 3) != 0) {
      return fmt::format("the record table at offset {} does not start on a word", records - block_);
    }
    if (!Inside(Target(block_ + 32), 0)) {
      return "the field at offset 32 points outside the block";
    }
    if (count > 0 && !Inside(records, u64{32} * static_cast<u32>(count))) {
      return fmt::format("{} records of 32 bytes from offset {} run past the block's {} bytes", count, records - block_,
                         end_ - block_);
    }
    // What registering writes: the two header fields it resolves, and each
    // record (its links and resolved fields, its key read later).
    Footprints footprints;
    footprints.Add(0, {{block_ + 8, 4}, {block_ + 32, 4}}, {});
    u32 package = 0;
    for (s32 i = 0; i < count; ++i) {
      u32 record = records + static_cast<u32>(i) * 32;
      if (!Inside(Target(record + 20), 0)) {
        return fmt::format("record {}: its data field points outside the block", i);
      }
      u32 p = Target(record + 24);
      if (!Inside(p, 0) || (i > 0 && p != package)) {
        return fmt::format("record {}: its package reference {:08X} is not the package's", i, p);
      }
      package = p;
      footprints.Add(0, {{record, 32}}, {{record, 32}});
      const u32 module = Target(record + 28);
      ScriptModule::Footprint footprint;
      if (std::string fault = CheckModule(module, &footprint); !fault.empty()) {
        return fmt::format("record {}: {}", i, fault);
      }
      footprints.Add(module, footprint.writes, footprint.reads);
    }
    if (std::string fault = footprints.Apart(); !fault.empty()) {
      return fault;
    }
    return {};
  }

  bool resolved() const { return resolved_; }

 private:
  // [address, address + bytes) lies in the block.
  bool Inside(u32 address, u64 bytes) const { return address >= block_ && address + bytes <= end_; }

  // A module the package's registration prepares: the module check itself,
  // run before anything is resolved. One prepared by an earlier
  // registration passed it then, and nothing more is written to it.
  std::string CheckModule(u32 module, ScriptModule::Footprint* footprint) const {
    if ((module & 3) == 0 && Inside(module, ScriptModule::kHeaderSize) && ScriptModule::PreparedExtent(module) != 0) {
      return {};
    }
    return ScriptModule::Check(module, block_, static_cast<u32>(end_ - block_), footprint);
  }

  // The writes and later reads of the package and of each of its modules,
  // by owner (0 for the package itself). Registering one must not change
  // what another was checked with: every write lies apart from every other
  // write, and from every other owner's reads.
  class Footprints {
   public:
    void Add(u32 owner, const std::vector<std::pair<u32, u32>>& writes, const std::vector<std::pair<u32, u32>>& reads) {
      if (owner != 0 && !owners_.insert(owner).second) {
        return;  // a module that several records name
      }
      for (auto [at, size] : writes) {
        writes_.push_back({at, size, owner});
      }
      for (auto [at, size] : reads) {
        reads_.push_back({at, size, owner});
      }
    }

    std::string Apart() {
      std::sort(writes_.begin(), writes_.end(), [](const Range& a, const Range& b) { return a.at < b.at; });
      for (size_t i = 1; i < writes_.size(); ++i) {
        if (u64{writes_[i - 1].at} + writes_[i - 1].size > writes_[i].at) {
          return fmt::format("what registering writes at {:08X} overlaps what it writes at {:08X}", writes_[i].at,
                             writes_[i - 1].at);
        }
      }
      for (const Range& r : reads_) {
        // The writes are apart and sorted: those that may meet r start
        // before its end, the first of them at most one before its start.
        auto w =
            std::upper_bound(writes_.begin(), writes_.end(), r.at, [](u32 at, const Range& x) { return at < x.at; });
        if (w != writes_.begin()) {
          --w;
        }
        for (; w != writes_.end() && w->at < u64{r.at} + r.size; ++w) {
          if (w->owner != r.owner && u64{w->at} + w->size > r.at) {
            return fmt::format("what registering writes at {:08X} overlaps a table read later at {:08X}", w->at, r.at);
          }
        }
      }
      return {};
    }

   private:
    struct Range {
      u32 at;
      u32 size;
      u32 owner;
    };
    std::vector<Range> writes_;
    std::vector<Range> reads_;
    std::unordered_set<u32> owners_;
  };

  u32 block_;
  u64 end_;
  bool resolved_ = false;
};

}  // namespace

void ResolveSelfRelative(u32 address) { Store<u32>(address, address + Load<u32>(address)); }

u32 ScriptPackage::Register(u32 block) {
  bool refused = false;
  return Register(block, &refused);
}

u32 ScriptPackage::Register(u32 block, bool* refused) {
  *refused = true;
  if (block == 0) {
    return 0;
  }
  u32 size = 0;
  if (!LoadedBlockSize(block, &size) || size < sizeof(ScriptPackageHeader)) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Script package {:08X}: not a block of the allocators that holds a header",
                  block);
    return 0;
  }
  // Nothing is resolved before the whole package has been checked.
  PackageView view(block, size);
  if (std::string fault = view.Check(); !fault.empty()) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Script package {:08X} ({} bytes) rejected: {}", block, size, fault);
    return 0;
  }
  ScriptPackageHeader& header = *Translate<ScriptPackageHeader>(block);
  const s32 count = header.count;
  const u32 records = view.Target(block + 8);
  if (view.resolved()) {
    // Its offsets were resolved by an earlier registration; they must not be
    // resolved again. A package whose records are still linked is refused.
    for (s32 i = 0; i < count; ++i) {
      u32 record = records + static_cast<u32>(i) * 32;
      if (ScriptModuleTree::Find(Translate<ScriptModuleRecord>(record)->key) == record) {
        TOL_LOG_ERROR(GetCoreLogCategory(), "Script package {:08X} is already registered", block);
        *refused = false;  // the registration that holds it stands
        return 0;
      }
    }
  } else {
    ResolveSelfRelative(block + 8);
    ResolveSelfRelative(block + 32);
  }
  // Fresh modules are checked against the package's allocation as they are
  // prepared; those of a package registered before are prepared already.
  std::optional<ScriptModuleBlock> fresh;
  if (!view.resolved()) {
    fresh.emplace(block, size);
  }
  u32 handled = 0;
  for (s32 i = 0; i < count; ++i) {
    u32 record = records + static_cast<u32>(i) * 32;
    if (!view.resolved()) {
      ResolveSelfRelative(record + 20);
      ResolveSelfRelative(record + 28);
      ResolveSelfRelative(record + 24);
    }
    ScriptModuleTree::Insert(record);
    ScriptModule::Prepare(Translate<ScriptModuleRecord>(record)->module);
    ++handled;
  }
  Store<u32>(ScriptModuleTree::kModuleCountWord, Load<u32>(ScriptModuleTree::kModuleCountWord) + handled);
  *refused = false;
  return handled;
}

void ScriptPackage::Unregister(u32 block) {
  u32 node = Load<u32>(ScriptModuleTree::kRootSlot);
  if (block == 0 || node == 0) {
    return;
  }
  u32 size = 0;
  if (!LoadedBlockSize(block, &size) || size < sizeof(ScriptPackageHeader)) {
    return;
  }
  PackageView view(block, size);
  // A block never registered has offsets where the walk wants addresses.
  if (!view.Resolved() || !view.Check().empty() || Load<s32>(block + 12) <= 0) {
    return;
  }
  const IntrusiveTree tree(ScriptModuleTree::kLayout);
  u32 package = Translate<ScriptModuleRecord>(Load<u32>(block + 8))->package;
  while (tree.Link(node).left != 0) {
    node = tree.Link(node).left;
  }
  while (node != 0) {
    // The successor is found first, so removing the element never disturbs the walk.
    u32 next;
    if (tree.Link(node).right != 0) {
      next = tree.Link(node).right;
      while (tree.Link(next).left != 0) {
        next = tree.Link(next).left;
      }
    } else {
      u32 child = node;
      next = tree.Link(node).parent;
      while (next != 0 && tree.Link(next).left != child) {
        child = next;
        next = tree.Link(next).parent;
      }
    }
    if (Translate<ScriptModuleRecord>(node)->package == package) {
      ScriptModuleTree::Remove(node);
    }
    node = next;
  }
}

bool ScriptPackage::Holds(u32 block, u32 address) {
  u32 size = 0;
  return block != 0 && LoadedBlockSize(block, &size) && address >= block && address - block < size;
}

u32 NativeGroupTable::FunctionWordAddress(u32 number) { return ScriptNativeWordAddress(number); }

namespace {

std::unique_ptr<tol::ReportOnce>& ReportedNatives() {
  static std::unique_ptr<tol::ReportOnce> reported = std::make_unique<tol::ReportOnce>();
  return reported;
}
const tol::StateResetRegistrar kResetReportedNatives("reported script natives",
                                                     [] { ReportedNatives() = std::make_unique<tol::ReportOnce>(); });

}  // namespace

void StopAtMissingNative(u32 vm, u32 record, u32 number, u32 native) {
  // The game calls whatever the table holds; here a number that leads to no
  // native stops the script with a nil result instead of calling nowhere.
  if (ReportedNatives()->First(number)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Script native {:04X} leads to no function (guest {:08X}); the script stops",
                 number, native);
  }
  ScriptValue& result = Translate<NativeCallRecord>(record)->result;
  result.Release();
  result = ScriptValue{};
  Translate<ScriptVm>(vm)->runState = ScriptRunState::Stopped;
}

// guest 0x82476D88
void ScriptVmCallNative(PPCContext& ctx, u8* base) {
  u32 native;
  PPCFunc* function = FindScriptNative(ctx.r[4].u32, &native);
  if (function == nullptr) [[unlikely]] {
    StopAtMissingNative(ctx.r[3].u32, ctx.r[5].u32, ctx.r[4].u32 & 0xFFFF, native);
    return;
  }
  ctx.r[4].u64 = ctx.r[5].u64;
  function(ctx, base);
}

namespace {

// Continues in a machine operation with the registers as they are.
void ContinueIn(u32 target, PPCContext& ctx, u8* base) {
  PPCFunc* function = tol::runtime::LookupFunction(target);
  if (function == nullptr) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Nothing is registered at guest code {:08X}; the call answers 0", target);
    ctx.r[3].u64 = 0;
    return;
  }
  function(ctx, base);
}

}  // namespace

// guest 0x82476DF0
void ScriptVmCallWithContext(PPCContext& ctx, u8* base) {
  Store<u32>(ctx.r[3].u32 + kScriptVmCallerContextOffset, ctx.r[5].u32);
  ContinueIn(kScriptVmCallAtOffsetWithLocals, ctx, base);
}

void ScriptVmResumeWithContext(PPCContext& ctx, u8* base) {
  Store<u32>(ctx.r[3].u32 + kScriptVmCallerContextOffset, ctx.r[5].u32);
  ctx.r[5].u64 = 2;
  ContinueIn(kScriptVmResume, ctx, base);
}

static const tol::runtime::GuestFunctionRegistrar kCallWithContext(0x82476DF0, &ScriptVmCallWithContext,
                                                                   "ScriptVm::CallWithContext");
static const tol::runtime::GuestFunctionRegistrar kResumeWithContext(orv::addr::kScriptVmResumeWithContextEntry,
                                                                     &ScriptVmResumeWithContext,
                                                                     "ScriptVm::ResumeWithContext");
static const tol::runtime::GuestFunctionRegistrar kCallNative(kScriptVmCallNative, &ScriptVmCallNative,
                                                              "ScriptVm::CallNative");
GUEST_FUNCTION(orv::addr::kResolveSelfRelativeEntry, ResolveSelfRelative);
GUEST_FUNCTION(orv::addr::kScriptModuleTreeFindEntry, ScriptModuleTree::Find);
