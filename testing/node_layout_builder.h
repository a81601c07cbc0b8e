#pragma once

// Builder of node layout blocks: a header with the element table, then each
// element followed by its nodes, every reference a byte offset from the
// block start, all words big-endian. Tests take the offsets of what they
// built and damage words with Patch to make malformed blocks.

#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

struct NodeLayoutItemSpec {
  tol::u32 kind = 0;
  tol::u32 value = 0;
  tol::u32 third = 0;
};

struct NodeLayoutNodeSpec {
  tol::u32 hash = 0;
  std::vector<NodeLayoutItemSpec> items;
};

struct NodeLayoutElementSpec {
  tol::u32 hash = 0;
  std::vector<NodeLayoutNodeSpec> nodes;
};

struct NodeLayoutBlock {
  std::vector<tol::u8> bytes;
  std::vector<tol::u32> elementOffsets;
  std::vector<std::vector<tol::u32>> nodeOffsets;  // per element

  // Offsets of the words tests damage.
  static constexpr tol::u32 kCountWord = 4;
  tol::u32 ElementSlot(tol::u32 i) const { return 8 + 4 * i; }
  tol::u32 NodeCountWord(tol::u32 element) const { return elementOffsets[element] + 68; }
  tol::u32 NodeSlot(tol::u32 element, tol::u32 j) const { return elementOffsets[element] + 72 + 4 * j; }
  tol::u32 ItemCountWord(tol::u32 element, tol::u32 j) const { return nodeOffsets[element][j]; }

  void Patch(tol::u32 offset, tol::u32 value);
  tol::u32 Word(tol::u32 offset) const;
};

NodeLayoutBlock BuildNodeLayout(const std::vector<NodeLayoutElementSpec>& elements);

}  // namespace orv::testing
