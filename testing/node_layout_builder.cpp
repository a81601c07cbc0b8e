/*
 * Flattens a description of elements, nodes and items into one block in a single forward pass. The
 * cursor `at` marks the end of what is laid out; the offset of an element or node goes into its
 * parent's slot as soon as it is known, and into the offset lists that the block's helpers read.
 */
#include "testing/node_layout_builder.h"

namespace orv::testing {

namespace {

// Writes past the end extend the block with zeros, so Patch can lengthen it too, whereas Word
// throws there.
void PutWord(std::vector<tol::u8>& bytes, tol::u32 offset, tol::u32 value) {
  if (bytes.size() < offset + 4) {
    bytes.resize(offset + 4, 0);
  }
  for (tol::u32 i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<tol::u8>(value >> (24 - 8 * i));
  }
}

}  // namespace

void NodeLayoutBlock::Patch(tol::u32 offset, tol::u32 value) { PutWord(bytes, offset, value); }

tol::u32 NodeLayoutBlock::Word(tol::u32 offset) const {
  tol::u32 v = 0;
  for (tol::u32 i = 0; i < 4; ++i) {
    v = v << 8 | bytes.at(offset + i);
  }
  return v;
}

NodeLayoutBlock BuildNodeLayout(const std::vector<NodeLayoutElementSpec>& elements) {
  NodeLayoutBlock block;
  const auto count = static_cast<tol::u32>(elements.size());
  PutWord(block.bytes, 0, 0);
  PutWord(block.bytes, 4, count);
  // One element with one node of two items: element at 12, node at 88, items from 164, end at 188.
  tol::u32 at = 8 + 4 * count;
  block.bytes.resize(at, 0);
  for (tol::u32 i = 0; i < count; ++i) {
    const NodeLayoutElementSpec& e = elements[i];
    const tol::u32 element = at;
    const auto nodes = static_cast<tol::u32>(e.nodes.size());
    block.elementOffsets.push_back(element);
    block.nodeOffsets.emplace_back();
    PutWord(block.bytes, block.ElementSlot(i), element);
    PutWord(block.bytes, element, e.hash);
    PutWord(block.bytes, element + 68, nodes);
    at = element + 72 + 4 * nodes;
    // Reserves the fixed part and the node slots before the nodes follow; the bytes between the
    // hash and the count stay zero.
    block.bytes.resize(at, 0);
    for (tol::u32 j = 0; j < nodes; ++j) {
      const NodeLayoutNodeSpec& n = e.nodes[j];
      const tol::u32 node = at;
      block.nodeOffsets.back().push_back(node);
      PutWord(block.bytes, element + 72 + 4 * j, node);
      PutWord(block.bytes, node, static_cast<tol::u32>(n.items.size()));
      PutWord(block.bytes, node + 4, n.hash);
      at = node + 76;
      block.bytes.resize(at, 0);
      for (const NodeLayoutItemSpec& item : n.items) {
        PutWord(block.bytes, at, item.kind);
        PutWord(block.bytes, at + 4, item.value);
        PutWord(block.bytes, at + 8, item.third);
        at += 12;
      }
    }
  }
  return block;
}

}  // namespace orv::testing
