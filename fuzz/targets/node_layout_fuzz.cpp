// Node layout blocks: the input is four item kinds of the caller's handle
// (A, the offset kind, C, D), a mode byte, then the block, in a block of
// allocator A of exactly its size as a loaded file is. Mode bit 0 relocates
// one element on its own (at the offset of the block's first element
// slot), else the whole block. Every element and node the finds answer
// then lies in the block with its table or its items, and a refused block
// is left byte for byte as it was loaded.

#include <fmt/format.h>

#include <vector>

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/world/objects/node_layout.h"
#include "testing/image_builder.h"

namespace {

namespace nl = node_layout;

// A guest text for the by-name find, in the image builder's range.
constexpr u32 kName = orv::testing::kScratchStart;

void SetUp() {
  InitGlobalAllocators();
  static constexpr char kText[] = "hinge";
  tol::memory::Write(kName, kText, sizeof(kText));
}

// Reads of the finds' answers, each checked against the block first.
struct Block {
  HoldingAllocation bounds;

  void Expect(u32 address, u64 length, const char* what) const {
    if (address < bounds.start || address + length > bounds.end()) {
      orv::fuzz::Fail(fmt::format("{} at {:08X} ({} bytes) lies outside the block {:08X}+{}", what, address, length,
                                  bounds.start, bounds.size));
    }
  }
  // The element's node table and every node's items, as the callers walk
  // them after a find.
  void ExpectElement(u32 element) const {
    Expect(element, nl::kElementNodeTableOffset, "an element");
    const u32 count = Load<u32>(element + nl::kElementNodeCountOffset);
    Expect(element + nl::kElementNodeTableOffset, u64{count} * 4, "an element's node table");
    for (u32 j = 0; j < count && j < 256; ++j) {
      const u32 node = Load<u32>(element + nl::kElementNodeTableOffset + 4 * j);
      ExpectNode(node);
      if (NodeLayout::FindNode(element, Load<u32>(node + nl::kNodeNameOffset)) == 0) {
        orv::fuzz::Fail("a node of an element is not found by its own hash");
      }
    }
  }
  void ExpectNode(u32 node) const {
    Expect(node, nl::kNodeItemsOffset, "a node");
    const u32 items = Load<u32>(node + nl::kNodeItemCountOffset);
    Expect(node + nl::kNodeItemsOffset, u64{items} * nl::kItemSize, "a node's items");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::fuzz::InputReader in(data, size);
  NodeLayoutHandle handle{};
  handle.kindA = in.U32();
  handle.kindOffset = in.U32();
  handle.kindC = in.U32();
  handle.kindD = in.U32();
  const u8 mode = in.U8();
  const std::span<const u8> bytes = in.Rest();
  const u32 block = orv::fuzz::InAllocatorA(bytes);
  Block b;
  if (block == 0 || !FindHoldingAllocation(block, &b.bounds)) {
    return 0;
  }
  const std::vector<u8> loaded(bytes.begin(), bytes.end());
  auto unchanged = [&] {
    for (size_t i = 0; i < loaded.size(); ++i) {
      if (Load<u8>(block + static_cast<u32>(i)) != loaded[i]) {
        return false;
      }
    }
    return true;
  };
  handle.block = block;
  handle.elementCount = 0xCDCDCDCD;

  if ((mode & 1) != 0) {
    if (bytes.size() < nl::kBlockTableOffset + 4) {
      return 0;
    }
    const u32 element = block + Load<u32>(block + nl::kBlockTableOffset);
    NodeLayout::RelocateElement(&handle, block, element);
    if (handle.elementCount == 0u) {
      if (!unchanged()) {
        orv::fuzz::Fail("a refused element was half relocated");
      }
      return 0;
    }
    b.ExpectElement(element);
    return 0;
  }

  NodeLayout::Relocate(&handle);
  const u32 count = handle.elementCount;
  if (count == 0) {
    // Refused, or a block of no elements: nothing is written either way.
    if (!unchanged()) {
      orv::fuzz::Fail("a refused block was half relocated");
    }
    return 0;
  }
  b.Expect(handle.elements, u64{count} * 4, "the element table");
  for (u32 i = 0; i < count && i < 256; ++i) {
    const u32 element = Load<u32>(handle.elements + 4 * i);
    b.ExpectElement(element);
    const u32 found = NodeLayout::FindElement(&handle, Load<u32>(element));
    b.ExpectElement(found);
    NodeLayout::FindNodeByName(element, kName);
  }
  if (const u32 fallback = NodeLayout::FindDefaultElement(&handle); fallback != 0) {
    b.ExpectElement(fallback);
  }
  return 0;
}
