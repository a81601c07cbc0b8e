#include "port/game/core/util/script_package.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/state_reset.h"
#include "kit/host/report_once.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/script_module.h"
#include "port/generated/default/port_addresses.h"

namespace {

// The size of the allocation that starts at `block`, from the allocator that
// owns it; false when no allocator knows the block.
bool AllocationSize(u32 block, u32* size) {
  be<u32> answer = 0;
  if (GlobalAllocatorA& a = AllocatorA(); a.Owns(block)) {
    if (a.GetBlockSize(block, &answer) == 0) {
      return false;
    }
  } else if (GlobalAllocatorB& b = AllocatorB(); b.Owns(block)) {
    if (b.GetBlockSize(block, &answer) == 0) {
      return false;
    }
  } else {
    return false;
  }
  *size = answer;
  return true;
}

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
    if (!Inside(Target(block_ + 32), 0)) {
      return "the field at offset 32 points outside the block";
    }
    if (count > 0 && !Inside(records, u64{32} * static_cast<u32>(count))) {
      return fmt::format("{} records of 32 bytes from offset {} run past the block's {} bytes", count, records - block_,
                         end_ - block_);
    }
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
      if (std::string fault = CheckModule(Target(record + 28)); !fault.empty()) {
        return fmt::format("record {}: {}", i, fault);
      }
    }
    return {};
  }

  bool resolved() const { return resolved_; }

 private:
  // [address, address + bytes) lies in the block.
  bool Inside(u32 address, u64 bytes) const { return address >= block_ && address + bytes <= end_; }

  // What preparing the module reads and writes: its header and, while it is
  // not prepared, its stored values and the texts they lead to.
  std::string CheckModule(u32 module) const {
    if (!Inside(module, sizeof(ScriptModuleHeader))) {
      return fmt::format("the module at {:08X} does not fit in the block", module);
    }
    const ScriptModuleHeader& header = *Translate<ScriptModuleHeader>(module);
    if (header.prepared != 0) {
      return {};
    }
    u64 table = u64{module} + header.valueTableOffset;
    if (table > 0xFFFFFFFFu || !Inside(static_cast<u32>(table), 4)) {
      return "its value table lies outside the block";
    }
    s32 values = Load<s32>(static_cast<u32>(table));
    if (values > 0 && !Inside(static_cast<u32>(table) + 4, u64{8} * static_cast<u32>(values))) {
      return fmt::format("its {} stored values run past the block", values);
    }
    for (s32 i = 0; i < values; ++i) {
      u32 value = static_cast<u32>(table) + 4 + static_cast<u32>(i) * 8;
      u32 type = Load<u32>(value + 4);
      if ((type & kStoredValueFixUpFlag) == 0 || ((type & 0x7F) != 5 && (type & 0x7F) != 6)) {
        continue;
      }
      u32 text = value + Load<u32>(value);
      if (!Inside(text, 1) || std::memchr(Translate<char>(text), 0, static_cast<size_t>(end_ - text)) == nullptr) {
        return fmt::format("stored value {}: its text is not a terminated text inside the block", i);
      }
    }
    return {};
  }

  u32 block_;
  u64 end_;
  bool resolved_ = false;
};

}  // namespace

void ResolveSelfRelative(u32 address) { Store<u32>(address, address + Load<u32>(address)); }

u32 ScriptPackage::Register(u32 block) {
  if (block == 0) {
    return 0;
  }
  u32 size = 0;
  if (!AllocationSize(block, &size) || size < sizeof(ScriptPackageHeader)) {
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
  return handled;
}

void ScriptPackage::Unregister(u32 block) {
  u32 node = Load<u32>(ScriptModuleTree::kRootSlot);
  if (block == 0 || node == 0) {
    return;
  }
  u32 size = 0;
  if (!AllocationSize(block, &size) || size < sizeof(ScriptPackageHeader)) {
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
  return block != 0 && AllocationSize(block, &size) && address >= block && address - block < size;
}

u32 NativeGroupTable::FunctionWordAddress(u32 number) {
  const tol::runtime::ImageRanges& image = tol::runtime::CurrentImage();
  u32 array = Load<u32>(EntryAddress((number >> 8) & 0xFF));
  u32 word = array + (number & 0xFF) * 4;
  // The arrays are image data: a word that points elsewhere is no array.
  if (array == 0 || array - image.image_base >= image.image_size || word - image.image_base > image.image_size - 4) {
    return 0;
  }
  return word;
}

namespace {

std::unique_ptr<tol::ReportOnce>& ReportedNatives() {
  static std::unique_ptr<tol::ReportOnce> reported = std::make_unique<tol::ReportOnce>();
  return reported;
}
const tol::StateResetRegistrar kResetReportedNatives("reported script natives",
                                                     [] { ReportedNatives() = std::make_unique<tol::ReportOnce>(); });

}  // namespace

// guest 0x82476D88
void ScriptVmCallNative(PPCContext& ctx, u8* base) {
  u32 number = ctx.r[4].u32 & 0xFFFF;
  u32 word = NativeGroupTable::FunctionWordAddress(number);
  u32 native = word != 0 ? Load<u32>(word) : 0;
  PPCFunc* function = native != 0 ? tol::runtime::LookupFunction(native) : nullptr;
  if (function == nullptr) [[unlikely]] {
    // The game calls whatever the table holds; here a number that leads to no
    // native stops the script with a nil result instead of calling nowhere.
    if (ReportedNatives()->First(number)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Script native {:04X} leads to no function (guest {:08X}); the script stops",
                   number, native);
    }
    ScriptValue& result = Translate<NativeCallRecord>(ctx.r[5].u32)->result;
    result.Release();
    result = ScriptValue{};
    Translate<ScriptVm>(ctx.r[3].u32)->runState = ScriptRunState::Stopped;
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
