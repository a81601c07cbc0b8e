// Node layout blocks built by the test builder, copied into an allocation
// of the real allocators the way a loaded file is.

#include "port/game/world/objects/node_layout.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/node_layout_builder.h"

namespace {

using orv::testing::BuildNodeLayout;
using orv::testing::NodeLayoutBlock;
using orv::testing::NodeLayoutElementSpec;
using orv::testing::NodeLayoutItemSpec;
using orv::testing::NodeLayoutNodeSpec;

// The four kinds differ from one another, so an item of the sample matches at most one kind word
// of the handle. kOtherKind is in no handle word and takes the path of a kind the relocation
// doesn't know.
constexpr u32 kKindA = 0xA0A0A0A0;
constexpr u32 kKindOffset = 0x0FF5E7;
constexpr u32 kKindC = 0xC0C0C0C0;
constexpr u32 kKindD = 0xD0D0D0D0;
constexpr u32 kOtherKind = 0x12345678;
// Neither 0 nor a count these blocks can have, so a field still holding it was not written, while
// a 0 in elementCount shows a refusal.
constexpr u32 kUnset = 0xCDCDCDCD;

class NodeLayoutTest : public orv::testing::GuestTest {
 protected:
  // The block in a fresh allocation of exactly its size.
  u32 Load(const NodeLayoutBlock& block) {
    // Relocate looks up the allocation that holds the block and takes its end as the limit of
    // every range check, so the block needs an allocation of its own. This member also hides the
    // global Load template, which is why the tests write ::Load<u32>.
    const u32 address = AllocateMemory(static_cast<u32>(block.bytes.size()));
    EXPECT_NE(address, 0u);
    std::memcpy(Translate<u8>(address), block.bytes.data(), block.bytes.size());
    return address;
  }
  NodeLayoutHandle Handle(u32 block) {
    NodeLayoutHandle h{};
    h.block = block;
    h.elementCount = kUnset;
    h.elements = kUnset;
    h.kindA = kKindA;
    h.kindOffset = kKindOffset;
    h.kindC = kKindC;
    h.kindD = kKindD;
    return h;
  }
  static std::vector<u8> Bytes(u32 address, size_t size) {
    const u8* p = Translate<u8>(address);
    return {p, p + size};
  }

  orv::testing::ImageBuilder image_;
};

// Two elements of one hash, the second never found; the default element;
// nodes of one hash in the first element.
std::vector<NodeLayoutElementSpec> SampleLayout() {
  // Hash 0xE0 appears twice among the elements and 0x01 twice among the first element's nodes, so
  // a find that went on past its first match would answer a different address.
  return {
      {0xE0,
       {{0x01, {{kKindOffset, 0x10, 7}, {kKindA, 0x20, 8}, {kOtherKind, 0x30, 9}}},
        {0x01, {{kKindOffset, 0x40, 0}}},
        {NameId("hinge"), {}}}},
      {0xE0, {{0x01, {}}}},
      {NameId(node_layout::kDefaultElementName), {{0x02, {{kKindD, 0x50, 0}}}}},
  };
}

TEST_F(NodeLayoutTest, AValidBlockRelocatesAndEachFindAnswersTheFirstMatch) {
  const NodeLayoutBlock b = BuildNodeLayout(SampleLayout());
  const u32 d = Load(b);
  NodeLayoutHandle h = Handle(d);
  NodeLayout::Relocate(&h);

  EXPECT_EQ(h.elementCount, 3u);
  EXPECT_EQ(h.elements, d + 8);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(::Load<u32>(d + b.ElementSlot(i)), d + b.elementOffsets[i]) << "element " << i;
  }
  EXPECT_EQ(::Load<u32>(d + b.NodeSlot(0, 2)), d + b.nodeOffsets[0][2]);
  const u32 n0 = d + b.nodeOffsets[0][0];
  // Items start 76 bytes into the node and take 12 bytes each, so the three items lie at 76, 88
  // and 100. Only the word at +4 of an item can change: here 0x10 becomes d + 0x10.
  EXPECT_EQ(::Load<u32>(n0 + 76 + 4), d + 0x10) << "an item of the offset kind carries a block offset";
  EXPECT_EQ(::Load<u32>(n0 + 76 + 8), 7u) << "its third word stays";
  EXPECT_EQ(::Load<u32>(n0 + 88 + 4), 0x20u) << "kind A is left";
  EXPECT_EQ(::Load<u32>(n0 + 100 + 4), 0x30u) << "other kinds are left";
  EXPECT_EQ(::Load<u32>(d + b.nodeOffsets[2][0] + 76 + 4), 0x50u) << "kind D is left";

  const u32 e0 = NodeLayout::FindElement(&h, 0xE0);
  EXPECT_EQ(e0, d + b.elementOffsets[0]) << "the first of two elements with the hash";
  EXPECT_EQ(NodeLayout::FindElement(&h, 0xE1), 0u);
  EXPECT_EQ(NodeLayout::FindDefaultElement(&h), d + b.elementOffsets[2]);
  EXPECT_EQ(NodeLayout::FindNode(e0, 0x01), n0) << "the first of two nodes with the hash";
  EXPECT_EQ(NodeLayout::FindNode(e0, 0x03), 0u);
  // The lookup hashes the guest text itself, so this passes only if its hash equals the NameId
  // stored in the node.
  EXPECT_EQ(NodeLayout::FindNodeByName(e0, image_.Text("hinge")), d + b.nodeOffsets[0][2]);
  // Element 0 is answered before any load, so the result of a failed FindElement can be passed
  // straight on.
  EXPECT_EQ(NodeLayout::FindNode(0, 0x01), 0u);
}

TEST_F(NodeLayoutTest, AZeroHandleIsUntouchedAndAnEmptyBlockOnlyGetsItsTable) {
  NodeLayoutHandle none = Handle(0);
  NodeLayout::Relocate(&none);
  EXPECT_EQ(none.elementCount, kUnset);
  EXPECT_EQ(none.elements, kUnset);

  // With a count of 0 no slot is visited and no write is planned, yet the handle is still filled
  // in. That differs from a refusal, which leaves elements as it was.
  const NodeLayoutBlock b = BuildNodeLayout({});
  const u32 d = Load(b);
  NodeLayoutHandle h = Handle(d);
  NodeLayout::Relocate(&h);
  EXPECT_EQ(h.elementCount, 0u);
  EXPECT_EQ(h.elements, d + 8);
  EXPECT_EQ(Bytes(d, b.bytes.size()), b.bytes);
  EXPECT_EQ(NodeLayout::FindElement(&h, 0), 0u);
}

TEST_F(NodeLayoutTest, AnItemKindEqualToTheOffsetKindAndAnotherIsLeft) {
  const NodeLayoutBlock b = BuildNodeLayout({{0xE0, {{0x01, {{kKindOffset, 0x10, 0}}}}}});
  // Each pass loads a new copy, because a relocation changes the block in place. The excluded
  // kinds are tested before the offset kind, so a kind that is both stays unrelocated.
  for (auto word : {&NodeLayoutHandle::kindA, &NodeLayoutHandle::kindC, &NodeLayoutHandle::kindD}) {
    const u32 d = Load(b);
    NodeLayoutHandle h = Handle(d);
    h.*word = kKindOffset;
    NodeLayout::Relocate(&h);
    EXPECT_EQ(::Load<u32>(d + b.nodeOffsets[0][0] + 80), 0x10u) << "handle word "
                                                                << (h.kindA == kKindOffset   ? 12
                                                                    : h.kindC == kKindOffset ? 20
                                                                                             : 24);
    // A refused block would keep 0x10 as well; the count of 1 shows that this one was accepted.
    EXPECT_EQ(h.elementCount, 1u);
  }
}

TEST_F(NodeLayoutTest, TwoReferencesToOneNodeRelocateItsItemsOnce) {
  NodeLayoutBlock b = BuildNodeLayout({{0xE0, {{0x01, {{kKindOffset, 0x10, 0}}}}}, {0xE1, {{0x02, {}}}}});
  // Both elements now name the first element's node, and node 0x02 is no longer reached.
  b.Patch(b.NodeSlot(1, 0), b.nodeOffsets[0][0]);
  const u32 d = Load(b);
  NodeLayoutHandle h = Handle(d);
  NodeLayout::Relocate(&h);
  ASSERT_EQ(h.elementCount, 2u);
  EXPECT_EQ(NodeLayout::FindNode(NodeLayout::FindElement(&h, 0xE1), 0x01), d + b.nodeOffsets[0][0]);
  // The base is added once, giving d + 0x10 and not 2 * d + 0x10.
  EXPECT_EQ(::Load<u32>(d + b.nodeOffsets[0][0] + 80), d + 0x10);
}

struct Damage {
  const char* name;
  void (*apply)(NodeLayoutBlock& b);
};

// Each case aims at one check. A count of 0x40000000 times 4 is 0x100000000, which would be 0 in
// 32 bits, so the length is computed in 64. An element at size - 8 has 8 bytes left of the 72 it
// needs. An element at the first one's offset + 4 has its count word at + 72, the first node slot,
// which is already planned as a write. In the last case hash 0xE0 is read as 224 items, or 2688
// bytes.
const Damage kDamages[] = {
    {"a count past the end", [](NodeLayoutBlock& b) { b.Patch(NodeLayoutBlock::kCountWord, 0x40000000); }},
    {"an element offset past the end",
     [](NodeLayoutBlock& b) { b.Patch(b.ElementSlot(1), static_cast<u32>(b.bytes.size()) - 8); }},
    {"an element offset that wraps", [](NodeLayoutBlock& b) { b.Patch(b.ElementSlot(0), 0xFFFFFFF0); }},
    {"an unaligned element offset", [](NodeLayoutBlock& b) { b.Patch(b.ElementSlot(2), b.elementOffsets[2] + 2); }},
    {"an unaligned node offset", [](NodeLayoutBlock& b) { b.Patch(b.NodeSlot(0, 1), b.nodeOffsets[0][1] + 1); }},
    {"a node offset past the end",
     [](NodeLayoutBlock& b) { b.Patch(b.NodeSlot(2, 0), static_cast<u32>(b.bytes.size()) - 40); }},
    {"a node count past the element", [](NodeLayoutBlock& b) { b.Patch(b.NodeCountWord(2), 1000); }},
    {"an item count past the block", [](NodeLayoutBlock& b) { b.Patch(b.ItemCountWord(2, 0), 3); }},
    {"an element over another's node table",
     [](NodeLayoutBlock& b) { b.Patch(b.ElementSlot(1), b.elementOffsets[0] + 4); }},
    // A record reached as a node and as an element is checked as both.
    {"a node that is also an element, its node count past the block",
     [](NodeLayoutBlock& b) {
       b.Patch(b.elementOffsets[1], 0);  // no items as a node
       // The first element reaches this record as a node before the table reaches it as an
       // element. With one shared set of visited records the second visit would be skipped and
       // this count never checked.
       b.Patch(b.NodeCountWord(1), 1000);
       b.Patch(b.NodeSlot(0, 1), b.elementOffsets[1]);
     }},
    {"an element that is also its own node, its hash an item count past the block",
     [](NodeLayoutBlock& b) { b.Patch(b.NodeSlot(0, 1), b.elementOffsets[0]); }},
};

TEST_F(NodeLayoutTest, AMalformedBlockStaysAsLoadedAndEveryFindAnswersZero) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    NodeLayoutBlock b = BuildNodeLayout(SampleLayout());
    damage.apply(b);
    const u32 d = Load(b);
    NodeLayoutHandle h = Handle(d);
    NodeLayout::Relocate(&h);
    // Some faults sit in the third element, found only after the first two are planned, so writing
    // during the walk would show here. The comparison is with the damaged bytes, as loaded.
    EXPECT_EQ(Bytes(d, b.bytes.size()), b.bytes) << "no word relocated";
    EXPECT_EQ(h.elementCount, 0u);
    EXPECT_EQ(NodeLayout::FindElement(&h, 0xE0), 0u);
    EXPECT_EQ(NodeLayout::FindDefaultElement(&h), 0u);
  }
}

TEST_F(NodeLayoutTest, ABlockNoAllocationHoldsIsRefused) {
  const NodeLayoutBlock b = BuildNodeLayout(SampleLayout());
  // The bytes are valid, but this memory does not come from AllocateMemory, so no end is known to
  // check them against.
  const u32 d = image_.Reserve(static_cast<u32>(b.bytes.size()));
  std::memcpy(Translate<u8>(d), b.bytes.data(), b.bytes.size());
  NodeLayoutHandle h = Handle(d);
  NodeLayout::Relocate(&h);
  EXPECT_EQ(h.elementCount, 0u);
  EXPECT_EQ(Bytes(d, b.bytes.size()), b.bytes);
}

TEST_F(NodeLayoutTest, AnElementRelocatesOnItsOwnAgainstTheBase) {
  NodeLayoutBlock b = BuildNodeLayout(SampleLayout());
  const u32 d = Load(b);
  NodeLayoutHandle h = Handle(d);
  const u32 e0 = d + b.elementOffsets[0];
  // The element is passed as an address, not as an offset, while the offsets inside it are still
  // taken from the base.
  NodeLayout::RelocateElement(&h, d, e0);
  EXPECT_EQ(NodeLayout::FindNode(e0, 0x01), d + b.nodeOffsets[0][0]);
  EXPECT_EQ(::Load<u32>(d + b.nodeOffsets[0][0] + 80), d + 0x10);
  EXPECT_EQ(::Load<u32>(d + b.ElementSlot(0)), b.elementOffsets[0]) << "the block's table is not touched";
  // Success leaves the handle alone; only a refusal writes to it, setting the count to 0 as below.
  EXPECT_EQ(h.elementCount, kUnset);

  // The builder's bytes still hold offsets, since only the guest copy was relocated, so they can
  // be damaged and loaded again.
  b.Patch(b.NodeCountWord(1), 1000);
  const u32 bad = Load(b);
  NodeLayoutHandle hb = Handle(bad);
  NodeLayout::RelocateElement(&hb, bad, bad + b.elementOffsets[1]);
  EXPECT_EQ(hb.elementCount, 0u);
  EXPECT_EQ(Bytes(bad, b.bytes.size()), b.bytes);
}

}  // namespace
