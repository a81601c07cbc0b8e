#include "port/game/script/vm/script_module.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kit/core/state_reset.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_decoded_code.h"
#include "port/game/script/vm/script_log.h"
#include "port/game/script/vm/script_stack.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/script/vm/script_vm.h"

namespace {

struct Block {
  u32 begin;
  u32 size;
  bool Contains(u32 address) const { return address - begin < size; }
};

struct ModuleState {
  std::vector<Block> blocks;             // declared, innermost last
  std::unordered_map<u32, u32> extents;  // prepared module -> bytes to its block's end
  u32 fixModule = 0;                     // the preparation in progress
  u32 fixExtent = 0;
  bool fixFailed = false;
};

ModuleState& State() {
  static ModuleState state;
  return state;
}

const tol::StateResetRegistrar g_reset("script modules", [] { State() = ModuleState{}; });

// Whether [address, address + size) lies within `extent` bytes from `base`.
bool Within(u32 base, u32 extent, u32 address, u64 size) {
  u32 offset = address - base;
  return offset <= extent && size <= extent - offset;
}

// Whether a zero-terminated text starts at `address` and ends within the range.
bool TextWithin(u32 base, u32 extent, u32 address) {
  if (!Within(base, extent, address, 1)) {
    return false;
  }
  u32 room = extent - (address - base);
  return std::memchr(Translate<const char>(address), 0, room) != nullptr;
}

s32 TypeWord(u32 value) { return Load<s32>(value + 4); }

// The checks a stored module passes before anything in it is fixed up. They
// follow the fix-up's own walk, so that what is checked is what preparation
// and the machine later read: the header, the tables and their counts, every
// stored text and every constant container reached from the value table.
// Every range that preparation writes must also stay clear of the header and
// of every other such range, or fixing up one value could change another
// after it was checked; and the tables the loader and the machines read
// later (functions, imports) must stay clear of every word that preparation
// and binding write (the header's prepared flag and reference count among
// them), or what was checked is not what is read.
class ModuleCheck {
 public:
  ModuleCheck(u32 module, u32 extent) : module_(module), extent_(extent) {}

  bool Run() {
    const ScriptModule& m = ScriptModule::At(module_);
    s32 code_size = m.codeSize;
    if (code_size < 0 || !Span(m.codeOffset, static_cast<u32>(code_size))) {
      return Fail(fmt::format("code ({} bytes at +0x{:X}) leaves the block", code_size, m.codeOffset.value()));
    }
    if (!CheckFunctions(m, static_cast<u32>(code_size)) || !CheckValues(m) || !CheckImports(m)) {
      return false;
    }
    if (!Span(m.sourceNameTableOffset, 0)) {
      return Fail(fmt::format("source-name table offset 0x{:X} leaves the block", m.sourceNameTableOffset.value()));
    }
    return CheckWritesApart();
  }

  const std::string& fault() const { return fault_; }

  // After a successful Run, as guest ranges.
  ScriptModule::Footprint TakeFootprint() const {
    ScriptModule::Footprint f;
    for (const Write& w : writes_) {
      if (w.size != 0) {
        f.writes.emplace_back(module_ + w.offset, w.size);
      }
    }
    f.reads.emplace_back(module_, ScriptModule::kHeaderSize);
    for (const Read& r : reads_) {
      f.reads.emplace_back(module_ + r.offset, r.size);
    }
    return f;
  }

 private:
  struct Frame {
    u32 items;     // first stored value of the container
    u32 values;    // stored values it holds
    u32 next = 0;  // the next one to check
  };

  bool Fail(std::string why) {
    fault_ = std::move(why);
    return false;
  }

  bool Span(u32 offset, u64 size) const { return offset <= extent_ && size <= extent_ - offset; }
  bool Range(u32 address, u64 size) const { return Within(module_, extent_, address, size); }

  void Written(u32 address, u32 size) { writes_.push_back({address - module_, size}); }
  void ReadLater(u32 offset, u32 size, const char* what) { reads_.push_back({offset, size, what}); }

  bool CheckFunctions(const ScriptModule& m, u32 code_size) {
    u32 table = m.functionTableOffset;
    if (!Span(table, 4)) {
      return Fail(fmt::format("function table offset 0x{:X} leaves the block", table));
    }
    s32 count = Load<s32>(module_ + table);
    if (count < 0 || !Span(table + 4, u64{static_cast<u32>(count)} * sizeof(ScriptFunctionEntry))) {
      return Fail(fmt::format("function table of {} entries leaves the block", count));
    }
    ReadLater(table, 4 + static_cast<u32>(count) * sizeof(ScriptFunctionEntry), "function table");
    // The table may lie at any offset: its words are read one by one.
    u32 previous = 0;
    for (s32 i = 0; i < count; ++i) {
      const u32 entry = module_ + table + 4 + static_cast<u32>(i) * sizeof(ScriptFunctionEntry);
      const u32 id = Load<u32>(entry);
      const u32 position = Load<u32>(entry + 4);
      if (position >= code_size) {
        return Fail(fmt::format("function {:08X} starts at {} outside the code", id, position));
      }
      if (i > 0 && id <= previous) {
        return Fail(fmt::format("function table is not in ascending order at entry {}", i));
      }
      previous = id;
    }
    return true;
  }

  bool CheckValues(const ScriptModule& m) {
    u32 table = m.valueTableOffset;
    if (!Span(table, 4)) {
      return Fail(fmt::format("value table offset 0x{:X} leaves the block", table));
    }
    // Stored values, containers and their elements are records of words,
    // read as such by the machine.
    if ((table & 3) != 0) {
      return Fail(fmt::format("value table offset 0x{:X} is off its word", table));
    }
    s32 count = Load<s32>(module_ + table);
    if (count < 0 || !Span(table + 4, u64{static_cast<u32>(count)} * sizeof(ScriptValue))) {
      return Fail(fmt::format("value table of {} values leaves the block", count));
    }
    Written(module_ + table + 4, static_cast<u32>(count) * sizeof(ScriptValue));
    for (s32 i = 0; i < count; ++i) {
      if (!CheckStoredValue(module_ + table + 4 + static_cast<u32>(i) * sizeof(ScriptValue), i)) {
        return false;
      }
    }
    return true;
  }

  bool CheckImports(const ScriptModule& m) {
    u32 table = m.importTableOffset;
    if (table == 0) {
      return true;
    }
    if (!Span(table, 4)) {
      return Fail(fmt::format("import table offset 0x{:X} leaves the block", table));
    }
    s32 count = Load<s32>(module_ + table);
    if (count > 0 && !Span(table + 4, u64{static_cast<u32>(count)} * 4)) {
      return Fail(fmt::format("import table of {} names leaves the block", count));
    }
    ReadLater(table, 4 + (count > 0 ? static_cast<u32>(count) * 4 : 0), "import table");
    return true;
  }

  // One stored value of the value table and everything reached from it, in
  // the order the fix-up visits them.
  bool CheckStoredValue(u32 value, s32 index) {
    std::vector<Frame> stack;
    u32 at = value;
    while (true) {
      u32 object = 0;
      s32 kind = 0;
      if (!CheckOne(at, index, &object, &kind)) {
        return false;
      }
      if (object != 0 && visited_.insert(object).second) {
        if (stack.size() >= kScriptModuleMaxNesting) {
          return Fail(fmt::format("value {}: constants nest deeper than {}", index, kScriptModuleMaxNesting));
        }
        Frame frame;
        if (!CheckContainer(object, kind, index, &frame)) {
          return false;
        }
        stack.push_back(frame);
      }
      // The next stored value: the next element of the innermost container
      // that has one left.
      while (!stack.empty() && stack.back().next == stack.back().values) {
        stack.pop_back();
      }
      if (stack.empty()) {
        return true;
      }
      Frame& top = stack.back();
      at = top.items + top.next * sizeof(ScriptValue);
      ++top.next;
    }
  }

  bool CheckOne(u32 value, s32 index, u32* object, s32* kind) {
    u32 word = static_cast<u32>(TypeWord(value));
    bool marked = (word & ScriptType::FixUpFlag) != 0;
    s32 type = marked ? static_cast<s32>(word & 0x7F) : static_cast<s32>(word);
    u32 payload = Load<u32>(value);
    if (type < 0 || type >= ScriptTypeRegistry::Count()) {
      return Fail(fmt::format("value {}: type code {} is not registered", index, static_cast<s32>(word)));
    }
    switch (type) {
      case ScriptType::String:
      case ScriptType::StaticString: {
        u32 text = marked ? value + payload : payload;
        if (!TextWithin(module_, extent_, text)) {
          return Fail(fmt::format("value {}: text at 0x{:08X} does not end inside the block", index, text));
        }
        return true;
      }
      case ScriptType::Array:
      case ScriptType::Table: {
        u32 expected = type == ScriptType::Array ? ScriptArray::Descriptor() : ScriptTable::Descriptor();
        if (ScriptTypeRegistry::Entry(type) != expected) {
          return Fail(fmt::format("value {}: no container descriptor at type code {}", index, type));
        }
        if (!marked) {
          return Fail(fmt::format("value {}: a constant container without its fix-up mark", index));
        }
        *object = value + payload;
        *kind = type;
        return true;
      }
      default:
        return true;
    }
  }

  bool CheckContainer(u32 object, s32 kind, s32 index, Frame* frame) {
    if (!Range(object, 16)) {
      return Fail(fmt::format("value {}: container at 0x{:08X} leaves the block", index, object));
    }
    if ((object & 3) != 0) {
      return Fail(fmt::format("value {}: container at 0x{:08X} is off its word", index, object));
    }
    s32 count = Load<s32>(object);
    if (count < 0) {
      return Fail(fmt::format("value {}: container at 0x{:08X} has {} elements", index, object, count));
    }
    static_assert(offsetof(ScriptArray, elements) == 8 && offsetof(ScriptTable, entries) == 8);
    const u32 items = StoredContainerElements(object + 8);
    if (items == 0) {
      return Fail(fmt::format("value {}: container at 0x{:08X} has no stored element offset", index, object));
    }
    u32 per = kind == ScriptType::Array ? 1 : 2;
    u64 bytes = u64{static_cast<u32>(count)} * per * sizeof(ScriptValue);
    if ((items & 3) != 0 || !Range(items, bytes)) {
      return Fail(fmt::format("value {}: elements of the container at 0x{:08X} leave the block", index, object));
    }
    Written(object, 16);
    Written(items, static_cast<u32>(bytes));
    frame->items = items;
    frame->values = static_cast<u32>(count) * per;
    return true;
  }

  bool CheckWritesApart() {
    writes_.push_back({0, ScriptModule::kHeaderSize});
    std::sort(writes_.begin(), writes_.end(), [](const Write& a, const Write& b) { return a.offset < b.offset; });
    u64 end = 0;
    for (const Write& w : writes_) {
      if (w.size == 0) {
        continue;
      }
      if (w.offset < end) {
        return Fail(fmt::format("stored values overlap the header or each other at +0x{:X}", w.offset));
      }
      end = u64{w.offset} + w.size;
    }
    // What is written then: the stored values and containers, and of the
    // header only its prepared flag and reference count.
    writes_.erase(std::find_if(writes_.begin(), writes_.end(),
                               [](const Write& w) { return w.offset == 0 && w.size == ScriptModule::kHeaderSize; }));
    writes_.push_back({offsetof(ScriptModule, prepared), 4});
    writes_.push_back({offsetof(ScriptModule, referenceCount), 4});
    std::sort(writes_.begin(), writes_.end(), [](const Write& a, const Write& b) { return a.offset < b.offset; });
    // The writes are apart and sorted: a read range meets one when it
    // starts before that write's end and ends after its start.
    for (const Read& r : reads_) {
      auto after = std::upper_bound(writes_.begin(), writes_.end(), r.offset,
                                    [](u32 offset, const Write& w) { return offset < w.offset; });
      const bool meets_previous =
          after != writes_.begin() && u64{std::prev(after)->offset} + std::prev(after)->size > r.offset;
      bool meets_next = false;
      for (auto w = after; w != writes_.end() && w->offset < u64{r.offset} + r.size; ++w) {
        meets_next = meets_next || w->size != 0;
      }
      if (meets_previous || meets_next) {
        return Fail(
            fmt::format("the {} at +0x{:X} overlaps words that preparation or binding writes", r.what, r.offset));
      }
    }
    return true;
  }

  struct Write {
    u32 offset;
    u32 size;
  };
  struct Read {
    u32 offset;
    u32 size;
    const char* what;
  };

  u32 module_;
  u32 extent_;
  std::string fault_;
  std::unordered_set<u32> visited_;
  std::vector<Write> writes_;
  std::vector<Read> reads_;
};

const Block* EnclosingBlock(u32 module) {
  const auto& blocks = State().blocks;
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    if (it->Contains(module)) {
      return &*it;
    }
  }
  return nullptr;
}

bool SignatureMatches(u32 module) {
  return std::strncmp(Translate<const char>(module), kScriptModuleSignature, kScriptModuleSignatureLength) == 0;
}

void ReportUnprepared(u32 module, std::string_view why) {
  TOL_LOG_ERROR(GetScriptLogCategory(), "Script module {:08X} is malformed and stays unprepared: {}", module, why);
}

}  // namespace

ScriptModuleBlock::ScriptModuleBlock(u32 begin, u32 size) {
  // A block crossing the shifted top of the address space is not contiguous
  // on the host; nothing the allocators hand out does that.
  if (begin < tol::layout::kHighRangeStart && u64{begin} + size > tol::layout::kHighRangeStart) {
    size = 0;
  }
  ModuleState& state = State();
  Block block{begin, size};
  std::erase_if(state.extents, [&](const auto& entry) { return block.Contains(entry.first); });
  ScriptCodeCache::ForgetRange(begin, size);
  state.blocks.push_back(block);
}

ScriptModuleBlock::~ScriptModuleBlock() { State().blocks.pop_back(); }

static_assert(kStoredValueFixUpFlag == static_cast<u32>(ScriptType::FixUpFlag));

namespace {

// Everything Prepare checks before it writes, with the bytes from the
// module to its block's end.
std::string CheckStored(u32 module, u32 extent, ScriptModule::Footprint* footprint) {
  // Its header is a record of words.
  if ((module & 3) != 0) {
    return "it does not start on a word";
  }
  if (extent < ScriptModule::kHeaderSize) {
    return fmt::format("the block ends {} bytes into the header", extent);
  }
  if (!GuestCheck(SignatureMatches(module))) {
    return "the signature does not match";
  }
  if (ScriptModule::At(module).prepared != 0) {
    // A stored module never carries the flag; one that does was not fixed up.
    return "the stored module is marked as prepared";
  }
  ModuleCheck check(module, extent);
  if (!check.Run()) {
    return check.fault();
  }
  if (footprint != nullptr) {
    *footprint = check.TakeFootprint();
  }
  return {};
}

}  // namespace

std::string ScriptModule::Check(u32 module, u32 block, u32 block_size, Footprint* footprint) {
  if (!Block{block, block_size}.Contains(module)) {
    return "it lies outside its data block";
  }
  return CheckStored(module, block + block_size - module, footprint);
}

void ScriptModule::Prepare(u32 module) {
  ModuleState& state = State();
  // Preparation happens once; a later call (a package registered again)
  // only checks the signature, wherever its block is declared.
  if (state.extents.contains(module) && At(module).prepared != 0) {
    if (!GuestCheck(SignatureMatches(module))) {
      ReportUnprepared(module, "the signature does not match");
    }
    return;
  }
  const Block* block = EnclosingBlock(module);
  if (block == nullptr) {
    ReportUnprepared(module, "it lies in no declared data block");
    return;
  }
  u32 extent = block->begin + block->size - module;
  if (std::string fault = CheckStored(module, extent, nullptr); !fault.empty()) {
    ReportUnprepared(module, fault);
    return;
  }
  ScriptModule& m = At(module);
  state.fixModule = module;
  state.fixExtent = extent;
  state.fixFailed = false;
  u32 table = module + m.valueTableOffset;
  s32 count = Load<s32>(table);
  for (s32 i = 0; i < count; ++i) {
    FixUpValue(table + 4 + static_cast<u32>(i) * sizeof(ScriptValue));
  }
  bool failed = state.fixFailed;
  state.fixModule = 0;
  state.fixExtent = 0;
  if (failed) {
    ReportUnprepared(module, "a constant left the block while it was fixed up");
    return;
  }
  m.prepared = 1;
  state.extents[module] = extent;
  TOL_LOG_DEBUG(GetScriptLogCategory(), "Script module {:08X} prepared ({} values)", module, count);
}

void ScriptModule::FixUpValue(u32 value) {
  s32 word = TypeWord(value);
  if ((word & ScriptType::FixUpFlag) == 0) {
    // A counted text inside a module would have its count and, at 0, its
    // memory handed to the small-block allocator; module texts are static.
    if (word == ScriptType::String) {
      Store<s32>(value + 4, ScriptType::StaticString);
    }
    return;
  }
  s32 type = word & 0x7F;
  Store<s32>(value + 4, type == ScriptType::String ? ScriptType::StaticString : type);
  if (type == ScriptType::String || type == ScriptType::StaticString) {
    u32 text = value + Load<u32>(value);
    if (CheckFixUpText(text)) {
      Store<u32>(value, text);
    }
    return;
  }
  if (type == ScriptType::Nil || !ScriptTypeRegistry::CheckCode(type)) {
    return;
  }
  if (u32 descriptor = ScriptTypeRegistry::DescriptorOf(type)) {
    GuestVirtualCall(descriptor, ScriptTypeSlot::FixUpLoadedValue, value);
  }
}

bool ScriptModule::CheckFixUpRange(u32 address, u32 size) {
  ModuleState& state = State();
  if (state.fixModule == 0) {
    return true;
  }
  if (Within(state.fixModule, state.fixExtent, address, size)) {
    return true;
  }
  GuestCheck(false);
  state.fixFailed = true;
  return false;
}

bool ScriptModule::CheckFixUpText(u32 text) {
  ModuleState& state = State();
  if (state.fixModule == 0 || TextWithin(state.fixModule, state.fixExtent, text)) {
    return true;
  }
  GuestCheck(false);
  state.fixFailed = true;
  return false;
}

u32 ScriptModule::PreparedExtent(u32 module) {
  const auto& extents = State().extents;
  auto it = extents.find(module);
  return it == extents.end() ? 0 : it->second;
}

// guest 0x823EC300
u32 ScriptModule::FindFunction(u32 identifier, u32 module) {
  // Only a prepared module's table is known to lie inside its block.
  if (module == 0 || PreparedExtent(module) == 0) {
    return 0xFFFFFFFF;
  }
  u32 table = module + At(module).functionTableOffset;
  s32 count = Load<s32>(table);
  // An empty table has no entry 0 to read.
  if (count <= 0) {
    return 0xFFFFFFFF;
  }
  // Preparation allows the table at any offset.
  auto entry = [table](s32 i) { return table + 4 + static_cast<u32>(i) * sizeof(ScriptFunctionEntry); };
  s32 lo = 0;
  s32 hi = count;
  s32 mid = count / 2;
  while (true) {
    u32 key = Load<u32>(entry(mid));
    if (key == identifier) {
      return Load<u32>(entry(mid) + 4);
    }
    if (mid == lo) {
      return 0xFFFFFFFF;
    }
    if (key > identifier) {
      hi = mid;
    } else {
      lo = mid;
    }
    mid = lo + (hi - lo) / 2;
  }
}
GUEST_FUNCTION(0x823EC300, ScriptModule::FindFunction);

// --- binding a module to a machine --------------------------------------------

// guest 0x823F0130
void ScriptVm::LoadModule(u32 new_module) {
  ScriptStack::FreeStorage(this);
  if (module != 0) {
    ReleaseModuleImports();
  }
  // A module that preparation did not accept is never bound: the machine
  // is left without one, and calls into it do nothing.
  bool bindable = new_module != 0 && ScriptModule::PreparedExtent(new_module) != 0 && SignatureMatches(new_module) &&
                  ScriptModule::At(new_module).prepared != 0;
  if (!GuestCheck(bindable)) {
    TOL_LOG_ERROR(GetScriptLogCategory(), "Script machine {:08X}: module {:08X} is not prepared and is not bound",
                  address(), new_module);
    SetModule(0);
    return;
  }
  SetModule(new_module);
  pc = new_module + ScriptModule::At(new_module).codeOffset;
  BindModuleImports();
}
GUEST_FUNCTION(0x823F0130, ScriptVm::LoadModule);

// guest 0x823F00A0
void ScriptVm::UnloadModule() {
  ScriptStack::FreeStorage(this);
  if (module != 0) {
    ReleaseModuleImports();
    SetModule(0);
  }
}
GUEST_FUNCTION(0x823F00A0, ScriptVm::UnloadModule);

void ScriptVm::Destroy() {
  classTable = BaseClassTable();
  UnloadModule();
}

namespace {

// The bound module's import table: its count (0 for none) and first name.
s32 Imports(u32 module, u32* names) {
  u32 table = ScriptModule::At(module).importTableOffset;
  if (table == 0) {
    return 0;
  }
  *names = module + table + 4;
  return Load<s32>(module + table);
}

}  // namespace

void ScriptVm::BindModuleImports() {
  u32 names = 0;
  s32 count = module != 0 ? Imports(module, &names) : 0;
  for (s32 i = 0; i < count; ++i) {
    GlobalValue::Acquire(Load<u32>(names + static_cast<u32>(i) * 4));
  }
}

// guest 0x823EFC08
void ScriptVm::ReleaseModuleImports() {
  u32 names = 0;
  s32 count = module != 0 ? Imports(module, &names) : 0;
  for (s32 i = 0; i < count; ++i) {
    GlobalValue::ReleaseByName(Load<u32>(names + static_cast<u32>(i) * 4));
  }
}
GUEST_FUNCTION(0x823EFC08, ScriptVm::ReleaseModuleImports);
