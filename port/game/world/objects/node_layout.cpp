#include "port/game/world/objects/node_layout.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "port/game/core/memory/loaded_block.h"
#include "port/game/core/names/name_hash.h"

namespace {

namespace nl = node_layout;

// The relocation's writes, gathered from the block's original bytes before
// any is made, so that a bad block is never half relocated.
class RelocationPlan {
 public:
  RelocationPlan(const NodeLayoutHandle& handle, u32 base, HoldingAllocation bounds)
      : handle_(handle), base_(base), bounds_(bounds) {}

  const std::string& fault() const { return fault_; }

  // Element slots of the block's table: n words at the block + 8.
  bool AddTable(u32 block, u32 count) {
    const u32 table = block + nl::kBlockTableOffset;
    if (!Fits(table, u64{count} * 4)) {
      return Fail("the element table runs past the block");
    }
    for (u32 i = 0; i < count; ++i) {
      const u32 slot = table + 4 * i;
      u32 element = 0;
      if (!Reference(slot, nl::kElementNodeTableOffset, &element) || !AddElement(element)) {
        return false;
      }
    }
    return true;
  }

  bool AddElement(u32 element) {
    if (!Aligned(element) || !Fits(element, nl::kElementNodeTableOffset)) {
      return Fail("an element lies outside the block");
    }
    if (!elements_.insert(element).second) {
      return true;
    }
    const u32 count_word = element + nl::kElementNodeCountOffset;
    if (!MarkCount(count_word)) {
      return false;
    }
    const u32 count = Load<u32>(count_word);
    const u32 table = element + nl::kElementNodeTableOffset;
    if (!Fits(table, u64{count} * 4)) {
      return Fail("an element's node count runs past the block");
    }
    for (u32 j = 0; j < count; ++j) {
      u32 node = 0;
      if (!Reference(table + 4 * j, nl::kNodeItemsOffset, &node) || !AddNode(node)) {
        return false;
      }
    }
    return true;
  }

  // Makes the writes; only after every check passed.
  void Apply() const {
    for (const auto& [address, value] : written_) {
      Store<u32>(address, value);
    }
  }

 private:
  enum Mark : u8 { kUntouched, kCount, kWritten };

  bool AddNode(u32 node) {
    if (!nodes_.insert(node).second) {
      return true;
    }
    const u32 count_word = node + nl::kNodeItemCountOffset;
    if (!MarkCount(count_word)) {
      return false;
    }
    const u32 count = Load<u32>(count_word);
    const u32 items = node + nl::kNodeItemsOffset;
    if (!Fits(items, u64{count} * nl::kItemSize)) {
      return Fail("a node's item count runs past the block");
    }
    for (u32 k = 0; k < count; ++k) {
      const u32 item = items + k * nl::kItemSize;
      const u32 kind = Load<u32>(item);
      if (kind == handle_.kindA || kind == handle_.kindC || kind == handle_.kindD || kind != handle_.kindOffset) {
        continue;
      }
      if (!AddWrite(item + 4, Load<u32>(item + 4) + base_)) {
        return false;
      }
    }
    return true;
  }

  // A slot holding an offset from the base to a record of at least
  // `record_size` bytes: the slot becomes the record's address.
  bool Reference(u32 slot, u64 record_size, u32* record) {
    const u32 offset = Load<u32>(slot);
    const u64 address = u64{base_} + offset;
    if ((offset & 3) != 0 || address > 0xFFFFFFFFu || !Fits(static_cast<u32>(address), record_size)) {
      return Fail("an offset points outside the block or is not 4-aligned");
    }
    *record = static_cast<u32>(address);
    return AddWrite(slot, *record);
  }

  // Every word is read as a count or written once; a block whose records
  // overlap so that a write would change a count, or two writes disagree,
  // is refused.
  bool MarkCount(u32 address) {
    Mark& m = marks_[address];
    if (m == kWritten) {
      return Fail("records overlap");
    }
    m = kCount;
    return true;
  }
  bool AddWrite(u32 address, u32 value) {
    Mark& m = marks_[address];
    if (m == kCount) {
      return Fail("records overlap");
    }
    if (m == kWritten) {
      // Two references to one record write the same address: harmless.
      return written_[address] == value || Fail("records overlap");
    }
    m = kWritten;
    written_[address] = value;
    return true;
  }

  bool Aligned(u32 address) const { return ((address - bounds_.start) & 3) == 0 && (address & 3) == 0; }
  bool Fits(u32 address, u64 length) const { return address >= bounds_.start && address + length <= bounds_.end(); }
  bool Fail(const char* fault) {
    fault_ = fault;
    return false;
  }

  const NodeLayoutHandle& handle_;
  u32 base_;
  HoldingAllocation bounds_;
  std::unordered_map<u32, Mark> marks_;  // by word address; absent = untouched
  std::unordered_map<u32, u32> written_;
  // Records planned once, however often referenced. Elements and nodes
  // apart: a record reached as both is checked as both, for the finds read
  // it as both.
  std::unordered_set<u32> elements_;
  std::unordered_set<u32> nodes_;
  std::string fault_;
};

// The allocation that holds the block, from the block start on.
bool BlockBounds(u32 block, HoldingAllocation* bounds) {
  HoldingAllocation holding;
  if (!FindHoldingAllocation(block, &holding) || (block & 3) != 0) {
    return false;
  }
  bounds->start = block;
  bounds->size = static_cast<u32>(holding.end() - block);
  return true;
}

void Refuse(NodeLayoutHandle* handle, u32 block, const std::string& fault) {
  TOL_LOG_WARN(GetCoreLogCategory(), "Node layout block {:08X} is left unrelocated: {}", block, fault);
  handle->elementCount = 0;
}

}  // namespace

void NodeLayout::Relocate(NodeLayoutHandle* handle) {
  const u32 block = handle->block;
  if (block == 0) {
    return;
  }
  HoldingAllocation bounds;
  if (!BlockBounds(block, &bounds) || bounds.size < nl::kBlockTableOffset) {
    Refuse(handle, block, "no allocation holds its header");
    return;
  }
  const u32 count = Load<u32>(block + nl::kBlockCountOffset);
  RelocationPlan plan(*handle, block, bounds);
  if (!plan.AddTable(block, count)) {
    Refuse(handle, block, plan.fault());
    return;
  }
  handle->elements = block + nl::kBlockTableOffset;
  handle->elementCount = count;
  plan.Apply();
}

void NodeLayout::RelocateElement(NodeLayoutHandle* handle, u32 base, u32 element) {
  HoldingAllocation bounds;
  if (!BlockBounds(base, &bounds)) {
    Refuse(handle, base, "no allocation holds it");
    return;
  }
  RelocationPlan plan(*handle, base, bounds);
  if (!plan.AddElement(element)) {
    Refuse(handle, base, plan.fault());
    return;
  }
  plan.Apply();
}

u32 NodeLayout::FindElement(const NodeLayoutHandle* handle, u32 hash) {
  const u32 count = handle->elementCount;
  for (u32 i = 0; i < count; ++i) {
    const u32 element = Load<u32>(handle->elements + 4 * i);
    if (Load<u32>(element) == hash) {
      return element;
    }
  }
  return 0;
}

u32 NodeLayout::FindDefaultElement(const NodeLayoutHandle* handle) {
  return FindElement(handle, NameId(nl::kDefaultElementName));
}

u32 NodeLayout::FindNode(u32 element, u32 hash) {
  if (element == 0) {
    return 0;
  }
  const u32 count = Load<u32>(element + nl::kElementNodeCountOffset);
  for (u32 j = 0; j < count; ++j) {
    const u32 node = Load<u32>(element + nl::kElementNodeTableOffset + 4 * j);
    if (Load<u32>(node + nl::kNodeNameOffset) == hash) {
      return node;
    }
  }
  return 0;
}

u32 NodeLayout::FindNodeByName(u32 element, u32 name) {
  const u32 length = static_cast<u32>(std::strlen(Translate<char>(name)));
  return FindNode(element, HashNameLookup2(name, length, kNameSeed));
}
