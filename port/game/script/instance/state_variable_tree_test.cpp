/*
 * Drives the global state variable tree in guest memory and compares its answers with direct reads
 * of its nodes, blocks and reference counts. The fixture runs the static initialisers before each
 * test, so a test starts from the one tree at its fixed guest address. Values travel through a
 * single reserved argument slot: a test fills the slot, a set consumes it, and the answer is read
 * back through the address that a lookup gives. Two seeded random tests check the tree's shape and
 * its remembered lookups against independent walks. The last test runs a quick store and the
 * general assign-then-release side by side and demands the same outcome.
 */
#include "port/game/script/instance/state_variable_tree.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ScopedLogCapture;
using Tree = StateVariableTree;

// Answers a reference into guest memory, not a copy, so an assignment through it changes the
// linked node itself.
StateVariableNode& NodeAt(u32 node) { return *Translate<StateVariableNode>(node); }
StateVariableBlock& BlockAt(u32 block) { return *Translate<StateVariableBlock>(block); }

// Counts the captured messages that carry this one assertion's text. Other messages, such as the
// out-of-memory report, are not counted, so a caller can compare the number before and after a
// step within one capture.
u32 AssertionsIn(const ScopedLogCapture& log) {
  const std::vector<std::string> messages = log.Messages();
  return static_cast<u32>(std::count_if(messages.begin(), messages.end(),
                                        [](const std::string& m) { return m.find("(type 22)") != std::string::npos; }));
}

class StateVariableTreeTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Has to come before a test touches the tree, because its class table, first block and empty
    // root are set up here.
    RunStaticInitialisers();  // the array type, and the tree itself
    value_ = image_.Reserve(sizeof(ScriptValue));
  }
  void TearDown() override {
    // No operation writes through an answer: both shared nil values stay nil.
    for (u32 nil : {kStateTreeNilValue, kNilScriptValueAddress}) {
      EXPECT_EQ(Load<u32>(nil), 0u) << std::hex << nil;
      EXPECT_EQ(Load<u32>(nil + 4), 0u) << std::hex << nil;
    }
    GuestTest::TearDown();
  }

  // The test's value argument, holding a reference of its own as the
  // natives' temporaries do.
  ScriptValue* Arg(u32 payload, s32 type) {
    // The same slot serves each call, so a second Arg overwrites the first. Hand the pointer to a
    // consuming operation before asking for another, and never build two arguments for one call.
    ScriptValue* v = Translate<ScriptValue>(value_);
    v->ConstructAlt(payload, type);
    return v;
  }
  ScriptValue* Int(s32 v) { return Arg(static_cast<u32>(v), ScriptType::Int); }
  // A counted string the test holds one reference of.
  u32 String(std::string_view text) {
    // A new block starts without a holder, so the AddRefBlock below makes the count 1. The answer
    // is the address of the text, which is what a string value carries as payload; Count steps
    // back by kTextOffset to reach the block again.
    const u32 block = ScriptString::CreateFromHostText(text);
    EXPECT_NE(block, 0u);
    ScriptString::AddRefBlock(block);
    return block + ScriptString::kTextOffset;
  }
  static u16 Count(u32 text) { return ScriptString::Count(text - ScriptString::kTextOffset); }
  // An absent key gives the tree's shared nil here, which reads as payload 0. A test that must
  // tell absent from nil uses Contains or NodeOf.
  static const ScriptValue& Value(u32 key) { return *Translate<ScriptValue>(Tree::Find(key)); }
  // The form of Find that takes the root slot answers the node's address, 0 when absent, where the
  // form above answers the address of the value inside the node.
  static u32 NodeOf(u32 key) { return Tree::Find(kStateVariableRootSlot, key); }

  // Takes every block allocator A can give, largest first; answers them.
  static std::vector<u32> ExhaustAllocatorA() {
    std::vector<u32> taken;
    // Sizes halve from 16 MiB down to 8 bytes, and each is requested until refused, first plainly
    // and then with the node blocks' alignment, so neither kind of request finds room afterwards.
    // The caller has to free every address in the list to make the allocator usable again.
    for (u32 size = 1u << 24; size >= 8; size /= 2) {
      for (u32 b = AllocatorA().Allocate(size, 0); b != 0; b = AllocatorA().Allocate(size, 0)) {
        taken.push_back(b);
      }
      for (u32 b = AllocateAligned(kStateVariableBlockAlignment, size); b != 0;
           b = AllocateAligned(kStateVariableBlockAlignment, size)) {
        taken.push_back(b);
      }
    }
    return taken;
  }

  orv::testing::ImageBuilder image_;
  u32 value_ = 0;
};

TEST_F(StateVariableTreeTest, TheStaticInitialiserBuildsTheTreeAndItsExitRoutineOnlyRestoresTheClassTable) {
  const StateVariableTree& tree = TheStateVariableTree();
  EXPECT_EQ(tree.classTable, kStateVariableTreeClassTable);
  EXPECT_EQ(tree.root, 0u);
  ASSERT_NE(tree.firstBlock, 0u);
  EXPECT_EQ(tree.currentBlock, tree.firstBlock);
  EXPECT_EQ(tree.firstBlock % kStateVariableBlockAlignment, 0u);
  EXPECT_EQ(BlockAt(tree.firstBlock).count, 0u);
  Tree::SetValue(5, Int(7));
  // Scribbled over so that the restoration can be seen: the exit routine has to write the word
  // back, while the variable set just before must survive it.
  TheStateVariableTree().classTable = 0x1234;
  RunExitRoutines();
  EXPECT_EQ(tree.classTable, kStateVariableTreeClassTable);
  EXPECT_EQ(Value(5).payload, 7u) << "nothing is freed";
}

TEST_F(StateVariableTreeTest, NodesComeFromBlocksOf128AndTheNextBlockArrivesWithThe128th) {
  const u32 first = TheStateVariableTree().firstBlock;
  std::vector<u32> blocks = {first};
  for (u32 i = 0; i < 300; ++i) {
    // The multiplier is odd, so the products stay distinct modulo 2^32, and they jump about: i = 0
    // gives 0x9E3779B9 and i = 1 gives 0x3C6EF372. Nodes are therefore handed out in an order
    // unrelated to key order, and the tree must rebalance without moving them.
    const u32 key = 0x9E3779B9u * (i + 1);
    Tree::SetValue(key, Int(static_cast<s32>(i)));
    const StateVariableTree& tree = TheStateVariableTree();
    // The current block changes as soon as the 128th node is handed out. At i = 127 the new block
    // is already there, yet the node just made lies in the old one at 8 + 127 * 28 = 3564, its
    // last place; i = 128 takes the first place of the new block, at offset 8.
    if (tree.currentBlock != blocks.back()) {
      blocks.push_back(tree.currentBlock);
      EXPECT_TRUE(i == 127 || i == 255) << "a new block after node " << i + 1;
      EXPECT_EQ(BlockAt(blocks[blocks.size() - 2]).next, blocks.back()) << "linked behind the full one";
      EXPECT_EQ(BlockAt(blocks.back()).count, 0u) << "the new block is there before any node is asked of it";
      EXPECT_EQ(blocks.back() % kStateVariableBlockAlignment, 0u);
    }
    // The node of variable i is node i % 128 of block i / 128.
    EXPECT_EQ(NodeOf(key),
              blocks[i / 128] + offsetof(StateVariableBlock, nodes) + (i % 128) * sizeof(StateVariableNode));
  }
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(BlockAt(blocks[0]).count, 128u);
  EXPECT_EQ(BlockAt(blocks[1]).count, 128u);
  EXPECT_EQ(BlockAt(blocks[2]).count, 300u - 256u);
  EXPECT_EQ(BlockAt(blocks[2]).next, 0u);
  // Read again once all 300 are in, since later inserts relink earlier nodes and each must still
  // carry its own value.
  for (u32 i = 0; i < 300; ++i) {
    EXPECT_EQ(Value(0x9E3779B9u * (i + 1)).payload, i);
  }
}

// Checks order, parent links, heights and balance; answers the subtree's
// height (-1 for none) and collects its keys in order.
s32 CheckSubtree(u32 node, u32 parent, std::vector<u32>& keys, bool& ok) {
  // With -1 for an empty subtree a leaf comes out as max(-1, -1) + 1 = 0, the height a leaf
  // stores. A node with a single leaf child has heights 0 and -1 below it, which is still
  // balanced.
  if (node == 0) {
    return -1;
  }
  const StateVariableNode& n = NodeAt(node);
  // The caller passes the address it came from, and 0 for the root, so a rotation that forgot to
  // update a parent link shows up here.
  if (n.parent != parent) {
    ok = false;
    ADD_FAILURE() << "node " << n.key << " has parent " << n.parent << ", not " << parent;
  }
  const s32 left = CheckSubtree(n.left, node, keys, ok);
  // Pushed between the two recursions, which lists the keys in ascending order when the tree is
  // ordered. The caller's comparison with a std::set then finds misplaced, lost and duplicated
  // keys at once.
  keys.push_back(n.key);
  const s32 right = CheckSubtree(n.right, node, keys, ok);
  const s32 height = std::max(left, right) + 1;
  // The stored height is compared with the one computed from the children, not trusted, because
  // rebalancing decisions made from a stale height would go wrong later. The flag is only ever
  // cleared here, so the caller must start it at true.
  if (static_cast<s32>(n.height.value()) != height || std::abs(left - right) > 1) {
    ok = false;
    ADD_FAILURE() << "node " << n.key << ": height " << n.height << " (should be " << height << "), children " << left
                  << " and " << right;
  }
  return height;
}

TEST_F(StateVariableTreeTest, SeededRandomInsertsKeepTheTreeOrderedAndBalanced) {
  const u32 seed = 20240917;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  std::set<u32> expected;
  for (u32 i = 0; i < 1500; ++i) {
    const u32 key = random() % 4000;  // repeats set existing variables
    expected.insert(key);
    // The payload is the key plus one, so key 0 stores 1 and cannot be confused with the zero
    // payload of the nil value.
    Tree::SetValue(key, Int(static_cast<s32>(key) + 1));
  }
  std::vector<u32> keys;
  bool ok = true;
  const s32 height = CheckSubtree(TheStateVariableTree().root, 0, keys, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(keys, std::vector<u32>(expected.begin(), expected.end())) << "in key order, each once";
  // An AVL tree of height 14, counted in edges, needs at least 1596 nodes, so 1500 inserts cannot
  // exceed height 13 and the limit of 15 is met with room to spare.
  EXPECT_LE(height, 15) << "an AVL tree of " << keys.size() << " nodes";
  for (u32 key : expected) {
    EXPECT_EQ(Value(key).payload, key + 1);
  }
  // Keys are drawn from 0 to 3999, so 4001 is certain to be absent.
  EXPECT_EQ(Tree::Find(4001), kStateTreeNilValue);
  EXPECT_EQ(Tree::Contains(4001), 0);
}

// Lookups remember where they found each key; whatever changes the tree in
// between, every answer must be the one a fresh descent gives.
TEST_F(StateVariableTreeTest, LookupsAgreeWithAFreshDescentThroughEveryKindOfTreeChange) {
  const u32 seed = 77031;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  // Every third index becomes a multiple of 2^21, for example 3 gives 0x600000, so those keys have
  // equal low bits and compete for the same remembered places. The other indices are spread over
  // the whole range.
  constexpr u32 kKeys = 600;
  // Keys that share a cache set as well as spread ones.
  auto key_of = [](u32 i) { return i % 3 == 0 ? i << 21 : 0x9E3779B9u * (i + 1); };
  // A set of an existing variable adds its node again, so addresses can repeat and a later removal
  // may be handed a node that is already out of the tree.
  std::vector<u32> nodes;  // every node ever linked, for removal and relinking
  // Walks all 600 keys after each step, present or not. Besides checking the answers, this
  // refreshes the remembered places, so the next change meets lookups that have just been made and
  // could have gone stale.
  auto check_all = [&](u32 step) {
    for (u32 i = 0; i < kKeys; ++i) {
      const u32 key = key_of(i);
      const u32 node = FindStateVariableNodeByDescent(key);
      // A lookup answers the value inside the node, so a node at N is expected as N + 4.
      const u32 expected = node != 0 ? node + static_cast<u32>(offsetof(StateVariableNode, value)) : kStateTreeNilValue;
      ASSERT_EQ(Tree::Find(key), expected) << "step " << step << ", key " << std::hex << key;
      ASSERT_EQ(Tree::Contains(key), node != 0 ? 1 : 0) << "step " << step;
    }
  };
  for (u32 step = 0; step < 400; ++step) {
    const u32 key = key_of(random() % kKeys);
    switch (random() % 8) {
      case 0:
      case 1:
      case 2:  // a new or existing variable
        Tree::SetValue(key, Int(static_cast<s32>(step)));
        if (const u32 node = NodeOf(key); node != 0) {
          nodes.push_back(node);
        }
        break;
      case 3:  // unlinked by the general removal, the node keeps its key
        if (!nodes.empty()) {
          Tree::Remove(kStateVariableRootSlot, nodes[random() % nodes.size()]);
        }
        break;
      case 4:  // a node relinked, possibly under another key
        if (!nodes.empty()) {
          const u32 node = nodes[random() % nodes.size()];
          // The key may be rewritten only once the node has left the tree; changing it while
          // linked would break the order that a descent relies on.
          if (Tree::Remove(kStateVariableRootSlot, node) != 0 && random() % 2 == 0) {
            NodeAt(node).key = key;
          }
          Tree::LinkNode(kStateVariableRootSlot, node);
        }
        break;
      case 5:  // a rotation at the root, which leaves the tree ordered
        Tree::RotateLeftRight(kStateVariableRootSlot);
        Tree::RotateRightLeft(kStateVariableRootSlot);
        break;
      case 6:  // the tree object built again: every variable gone at once
        // One step in eight gets here and one in eight of those rebuilds, about six times in 400
        // steps. More frequent rebuilding would keep the tree too small for the other changes to
        // matter.
        if (random() % 8 == 0) {
          Tree::Construct();
          // The collected addresses belong to the discarded tree, and relinking one would bring an
          // old node into the new tree.
          nodes.clear();
        }
        break;
      default:  // lookups only
        Tree::Find(key);
        break;
    }
    check_all(step);
    // A failed ASSERT inside the lambda returns from the lambda alone, so the loop has to look for
    // it and stop here.
    if (HasFatalFailure()) {
      return;
    }
  }
}

TEST_F(StateVariableTreeTest, LookupsAfterTheAddressSpaceIsPutBackOrSwitchedReadTheTreeAsItIs) {
  std::vector<u8> before(sizeof(StateVariableTree));
  // Saves the tree record alone, not the node blocks. After it is written back the old node still
  // lies in memory with key 0x51, and only the empty root tells that the variable is gone.
  tol::memory::Read(before.data(), kStateVariableTreeAddress, sizeof(StateVariableTree));
  Tree::SetValue(0x51, Int(9));
  ASSERT_EQ(Value(0x51).payload, 9u);

  // Put back as the fuzzing harness does: kit state first, then the bytes.
  tol::ResetRegisteredState();
  tol::memory::Write(kStateVariableTreeAddress, before.data(), sizeof(StateVariableTree));
  EXPECT_EQ(Tree::Find(0x51), kStateTreeNilValue);
  Tree::SetValue(0x51, Int(10));
  ASSERT_EQ(Value(0x51).payload, 10u);

  {
    // Another address space, whose tree was never built, though the same
    // place holds a node of the same key.
    const u32 node = NodeOf(0x51);
    tol::memory::GuestMemory other;
    tol::memory::SetCurrent(&other);
    // Puts the key at the start of the node's place, exactly where a remembered address would
    // look. An answer based on that address would be wrong, since this space's tree has no such
    // variable.
    Store<u32>(node, 0x51);
    EXPECT_EQ(Tree::Find(0x51), kStateTreeNilValue);
    EXPECT_EQ(Tree::Contains(0x51), 0);
    // Switched back before the block ends, because the other address space is destroyed there and
    // the check below reads the current one.
    tol::memory::SetCurrent(&env_->memory());
  }
  EXPECT_EQ(Value(0x51).payload, 10u);
}

TEST_F(StateVariableTreeTest, AStringSetTwiceGivesBothCountsBack) {
  const u32 first = String("first");
  const u32 second = String("second");
  // The string starts at 1; the argument makes it 2, the tree's copy 3, and dropping the
  // argument's reference brings it back to 2. Passing the raw text address without Arg's reference
  // would leave the count one short.
  Tree::SetValue(1, Arg(first, ScriptType::String));
  EXPECT_EQ(Count(first), 2) << "the test's and the tree's";
  Tree::SetValue(1, Arg(second, ScriptType::String));
  EXPECT_EQ(Count(first), 1) << "the first string lost the tree's reference";
  EXPECT_EQ(Count(second), 2);
  EXPECT_EQ(Value(1).payload, second);
  Tree::SetValue(1, Int(3));
  EXPECT_EQ(Count(second), 1) << "back to the test's own";
  EXPECT_EQ(Value(1).type, ScriptType::Int);
}

TEST_F(StateVariableTreeTest, SettingANodesOwnValueChangesNothing) {
  const u32 text = String("held");
  Tree::SetValue(2, Arg(text, ScriptType::String));
  ASSERT_EQ(Count(text), 2);
  ScriptValue* own = Translate<ScriptValue>(Tree::Find(2));
  // Source and destination are the same value here. Assigning and then releasing the source would
  // drop the tree's own reference, so the set has to recognise this case and leave the value
  // alone.
  Tree::SetValue(2, own);
  EXPECT_EQ(Count(text), 2) << "the tree's only reference is kept";
  EXPECT_EQ(Value(2).payload, text);
  EXPECT_EQ(Value(2).type, ScriptType::String);

  Tree::DeclareArray(3, 2);
  Tree::SetElement(3, 1, Arg(text, ScriptType::String));
  // Three holders: the test, variable 2 and element 1 of the array.
  ASSERT_EQ(Count(text), 3);
  Tree::SetElement(3, 1, Translate<ScriptValue>(Tree::GetElement(3, 1)));
  EXPECT_EQ(Count(text), 3) << "an element's own value likewise";
}

TEST_F(StateVariableTreeTest, ArraysAnswerTheirElementsOnlyInsideTheirCount) {
  Tree::DeclareArray(10, 4);
  ASSERT_EQ(Value(10).type, ScriptType::Array);
  EXPECT_EQ(ScriptArray::At(Value(10).payload).count, 4);
  EXPECT_NE(NodeOf(10), 0u);
  EXPECT_EQ(TheStateVariableTree().currentBlock, TheStateVariableTree().firstBlock);
  EXPECT_EQ(BlockAt(TheStateVariableTree().firstBlock).count, 0u) << "an array's node is an allocation of its own";

  struct Row {
    s32 index;
    bool inside;
  };
  // Indices 0 and 3 are the ends of a four-element array, with 4 and -1 just outside. The most
  // negative index matters because times 8 it wraps to 0 in 32 bits, so without a range check it
  // would reach element 0.
  const Row rows[] = {{0, true},    {3, true}, {4, false}, {-1, false}, {static_cast<s32>(0x80000000), false},
                      {1000, false}};
  for (const Row& row : rows) {
    // Written for outside indices too. Such a store must go nowhere, and the fixture's teardown
    // confirms that it did not land in the shared nil.
    Tree::SetElement(10, row.index, Int(100 + row.index));
    const u32 answer = Tree::GetElement(10, row.index);
    if (row.inside) {
      EXPECT_EQ(answer, ScriptArray::At(Value(10).payload).elements + row.index * 8u) << row.index;
      EXPECT_EQ(Translate<ScriptValue>(answer)->payload, static_cast<u32>(100 + row.index)) << row.index;
    } else {
      EXPECT_EQ(answer, kNilScriptValueAddress) << "index " << row.index << ": the machine's nil";
    }
  }
  EXPECT_EQ(Translate<ScriptValue>(Tree::GetElement(10, 1))->type, ScriptType::Nil) << "elements start nil";

  // A second declaration of the key changes nothing, whatever it holds.
  Tree::DeclareArray(10, 9);
  EXPECT_EQ(ScriptArray::At(Value(10).payload).count, 4);
  Tree::SetValue(11, Int(5));
  Tree::DeclareArray(11, 2);
  EXPECT_EQ(Value(11).type, ScriptType::Int);
  // An absent variable: the tree's nil, and the value is still consumed.
  EXPECT_EQ(Tree::GetElement(12, 0), kStateTreeNilValue);
  const u32 text = String("dropped");
  Tree::SetElement(12, 0, Arg(text, ScriptType::String));
  EXPECT_EQ(Count(text), 1);
  EXPECT_EQ(Tree::Contains(12), 0);
  // A count the array type refuses leaves the variable nil.
  Tree::DeclareArray(13, -1);
  EXPECT_EQ(Tree::Contains(13), 1);
  EXPECT_EQ(Value(13).type, ScriptType::Nil);
}

TEST_F(StateVariableTreeTest, ElementOperationsOnAVariableThatIsNoArrayRaiseTheAssertionAndDoNothing) {
  const u32 text = String("kept");
  Tree::SetValue(20, Arg(text, ScriptType::String));
  const u32 other = String("other");
  ScopedLogCapture log;
  Tree::SetElement(20, 0, Arg(other, ScriptType::String));
  EXPECT_EQ(AssertionsIn(log), 2u) << "raised twice";
  EXPECT_EQ(Count(other), 1) << "the value is still consumed";
  EXPECT_EQ(Value(20).payload, text) << "the variable is untouched";
  EXPECT_EQ(Count(text), 2);
  // The variable exists but has no elements, so the answer is the machine's nil and not the
  // tree's, which stands for an absent variable.
  EXPECT_EQ(Tree::GetElement(20, 0), kNilScriptValueAddress);
  EXPECT_EQ(AssertionsIn(log), 3u) << "raised once more";
}

TEST_F(StateVariableTreeTest, AFrozenArraysElementsAreNotWritten) {
  Tree::DeclareArray(30, 2);
  ScriptArray& a = ScriptArray::At(Value(30).payload);
  // The marker count replaces the real one directly in guest memory and makes the array refuse
  // element writes, while reads still work. The ordinary count of 1 is put back at the end.
  a.referenceCount = kFrozenContainerCount;
  Tree::SetElement(30, 0, Int(9));
  EXPECT_EQ(Translate<ScriptValue>(Tree::GetElement(30, 0))->type, ScriptType::Nil);
  a.referenceCount = 1;
}

TEST_F(StateVariableTreeTest, ByteValuesAndNamesGoThroughTheSameTree) {
  // The byte is widened without its sign: 0xFE is stored as the integer 254, not -2.
  Tree::SetByteValue(40, 0xFE);
  EXPECT_EQ(Value(40).payload, 0xFEu);
  EXPECT_EQ(Value(40).type, ScriptType::Int);
  Tree::SetValue(NameId("Volume"), Int(8));
  Tree::SetValue(NameId(""), Int(6));
  EXPECT_EQ(Translate<ScriptValue>(Tree::FindByName(image_.Text("Volume")))->payload, 8u);
  EXPECT_EQ(Translate<ScriptValue>(Tree::FindByName(image_.Text("")))->payload, 6u)
      << "the empty name is the identifier of zero bytes";
  EXPECT_EQ(Tree::FindByName(image_.Text("Absent")), kStateTreeNilValue);
}

TEST_F(StateVariableTreeTest, FailedAllocationsReleaseTheValueAndCreateNothing) {
  const u32 text = String("unstored");
  // Uses up all but one node of the first block, so the next new variable takes the last node and
  // triggers the request for another block at a moment when nothing can be allocated.
  for (u32 i = 0; i < 127; ++i) {
    Tree::SetValue(1000 + i, Int(1));
  }
  const std::vector<u32> taken = ExhaustAllocatorA();
  Tree::SetValue(2000, Int(2));  // the 128th node: the next block cannot be had
  EXPECT_EQ(Value(2000).payload, 2u);
  EXPECT_EQ(TheStateVariableTree().currentBlock, TheStateVariableTree().firstBlock);
  {
    ScopedLogCapture log;
    // The block is full and has no successor, so this set asks for one again, is refused, and must
    // still consume its argument: the count goes from 1 to 2 in Arg and back to 1.
    Tree::SetValue(2001, Arg(text, ScriptType::String));
    EXPECT_TRUE(log.Contains("no memory"));
  }
  EXPECT_EQ(Tree::Contains(2001), 0);
  EXPECT_EQ(Count(text), 1) << "the value was released";
  // An array variable's node is an allocation of its own, so this fails independently of the full
  // block and must leave no half-made variable behind.
  Tree::DeclareArray(2002, 3);
  EXPECT_EQ(Tree::Contains(2002), 0);
  for (u32 block : taken) {
    AllocatorA().Free(block);
  }
  Tree::SetValue(2001, Arg(text, ScriptType::String));
  EXPECT_EQ(Value(2001).payload, text) << "the block is asked for again";
  EXPECT_NE(TheStateVariableTree().currentBlock, TheStateVariableTree().firstBlock);
  EXPECT_EQ(BlockAt(TheStateVariableTree().firstBlock).next, TheStateVariableTree().currentBlock);
  Tree::DeclareArray(2002, 3);
  EXPECT_EQ(Value(2002).type, ScriptType::Array);
}

TEST_F(StateVariableTreeTest, TheOperationsAreReachedAtTheirGuestAddresses) {
  // Each call goes through the guest address instead of the C++ function, which checks the binding
  // and the argument passing. The reads further down depend on the variables 50, 51 and 52 made
  // here.
  GuestCall(0x824A2940u, 50u, Int(4));     // SetValue
  GuestCall(0x824A2B68u, 51u, 9u);         // SetByteValue
  GuestCall(0x824A27C8u, 52u, 2);          // DeclareArray
  GuestCall(0x824A2878u, 52u, 1, Int(5));  // SetElement
  EXPECT_EQ(Translate<ScriptValue>(GuestCall<u32>(0x824A26E0u, 50u))->payload, 4u);
  EXPECT_EQ(GuestCall<u32>(0x824A2730u, 51u), 1u);
  EXPECT_EQ(Translate<ScriptValue>(GuestCall<u32>(0x824A2648u, 52u, 1))->payload, 5u);
  EXPECT_EQ(GuestCall<u32>(0x824A2778u, image_.Text("nothing")), kStateTreeNilValue);
  // Takes the address of the tree object, unlike the calls above, which take a key or a name.
  GuestCall(0x824A2638u, kStateVariableTreeAddress);
  EXPECT_EQ(TheStateVariableTree().classTable, kStateVariableTreeClassTable);
}

// The reference calls a counting descriptor receives, in order, across both
// ways of storing.
std::vector<std::string>& ReferenceCalls() {
  // Kept in a function because the two recorders below are plain functions bound as guest entries
  // and cannot carry a capture. The list outlives a single run, so whoever compares calls must
  // clear it first.
  static std::vector<std::string> calls;
  return calls;
}
void RecordAddRef(u32, u32 payload) { ReferenceCalls().push_back(fmt::format("addref {:X}", payload)); }
void RecordRelease(u32, u32 payload) { ReferenceCalls().push_back(fmt::format("release {:X}", payload)); }

// A type whose descriptor counts its own payloads; answers its code.
s32 InstallCountingType(orv::testing::ImageBuilder& image) {
  std::vector<u32> slots;
  for (u32 i = 0; i < ScriptTypeSlot::Count; ++i) {
    // Starts from the base type's own slots, so only the two reference operations behave
    // differently. Slots are 4 bytes wide and the slot constants are byte offsets, hence the
    // division by 4 when they index this vector.
    slots.push_back(Load<u32>(ScriptTypeDescriptor::BaseClassTable() + 4 * i));
  }
  slots[ScriptTypeSlot::AddRef / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&RecordAddRef>, "counting AddRef");
  slots[ScriptTypeSlot::Release / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&RecordRelease>, "counting Release");
  const u32 table = image.DispatchTable(slots);
  const u32 descriptor = image.Reserve(sizeof(ScriptTypeDescriptor), 16);
  ScriptTypeDescriptor& d = *Translate<ScriptTypeDescriptor>(descriptor);
  d.Construct(image.Text("counting"));
  // Set after Construct so that the counting table is the one the descriptor ends up with.
  d.classTable = table;
  return d.code;
}

TEST_F(StateVariableTreeTest, TheStoreOfASetAgreesWithAssignThenReleaseForEveryKindOfValue) {
  const s32 counting = InstallCountingType(image_);
  const u32 text_a = String("a");
  const u32 text_b = String("b");
  // The test holds more references than any case drops, so no block is freed.
  for (u32 text : {text_a, text_b}) {
    Store<u16>(text - ScriptString::kTextOffset, 5);
  }
  // Read after the counting type is installed, so the code lies past that type as well.
  const s32 past_count = ScriptTypeRegistry::Count();
  struct Case {
    const char* name;
    ScriptValue old_value;
    ScriptValue new_value;
  };
  // The checks at the end of the test pick rows 6, 10 and 11 by position, so add new rows at the
  // end.
  const Case cases[] = {
      {"int over int", {7, ScriptType::Int}, {8, ScriptType::Int}},
      {"float over nil", {0, ScriptType::Nil}, {0x3F800000, ScriptType::Float}},
      {"nil over uint", {9, ScriptType::UInt}, {0, ScriptType::Nil}},
      {"object address over static text", {0x100, ScriptType::StaticString}, {0x200, ScriptType::ObjectAddress}},
      {"string over int", {1, ScriptType::Int}, {text_a, ScriptType::String}},
      {"int over string", {text_a, ScriptType::String}, {2, ScriptType::Int}},
      {"string over another", {text_a, ScriptType::String}, {text_b, ScriptType::String}},
      {"string over itself", {text_b, ScriptType::String}, {text_b, ScriptType::String}},
      {"counting over int", {3, ScriptType::Int}, {0xABC0, counting}},
      {"int over counting", {0xABC0, counting}, {4, ScriptType::Int}},
      {"counting over counting", {0xABC0, counting}, {0xDEF0, counting}},
      {"code past the count over int", {5, ScriptType::Int}, {6, past_count}},
      {"int over a code past the count", {6, past_count}, {5, ScriptType::Int}},
      {"negative code over int", {5, ScriptType::Int}, {6, -1}},
  };
  const u32 destination = image_.Reserve(sizeof(ScriptValue));
  const u32 source = image_.Reserve(sizeof(ScriptValue));
  struct Outcome {
    ScriptValue destination;
    ScriptValue source;
    u16 count_a;
    u16 count_b;
    std::vector<std::string> calls;
    u32 assertions;
  };
  // Performs one case from a fixed start: both string counts at 5, the two values copied in raw
  // without taking references, and the call list empty. The counts afterwards therefore show the
  // store's effect alone, and the two ways of storing can be compared exactly.
  auto run = [&](const Case& c, bool general) {
    for (u32 text : {text_a, text_b}) {
      Store<u16>(text - ScriptString::kTextOffset, 5);
    }
    *Translate<ScriptValue>(destination) = c.old_value;
    *Translate<ScriptValue>(source) = c.new_value;
    ReferenceCalls().clear();
    ScopedLogCapture log;
    ScriptValue* d = Translate<ScriptValue>(destination);
    ScriptValue* s = Translate<ScriptValue>(source);
    if (general) {
      d->Assign(s);
      s->Release();
    } else {
      StoreConsumedValue(d, s);
    }
    // Copies everything out while the log capture is still active, because the next run reuses the
    // same two slots, counts and call list.
    return Outcome{*d, *s, Count(text_a), Count(text_b), ReferenceCalls(), AssertionsIn(log)};
  };
  for (const Case& c : cases) {
    const Outcome expected = run(c, true);
    const Outcome actual = run(c, false);
    EXPECT_EQ(actual.destination.payload, expected.destination.payload) << c.name;
    EXPECT_EQ(actual.destination.type, expected.destination.type) << c.name;
    // The source is compared as well, since the quick path must leave it in the state that Release
    // leaves it in.
    EXPECT_EQ(actual.source.payload, expected.source.payload) << c.name;
    EXPECT_EQ(actual.source.type, expected.source.type) << c.name;
    EXPECT_EQ(actual.count_a, expected.count_a) << c.name << ": string a's count";
    EXPECT_EQ(actual.count_b, expected.count_b) << c.name << ": string b's count";
    EXPECT_EQ(actual.calls, expected.calls) << c.name << ": the descriptor's reference calls";
    EXPECT_EQ(actual.assertions, expected.assertions) << c.name << ": assertions raised";
  }
  // The table reaches the general path's effects, not only the copy.
  EXPECT_EQ(run(cases[10], true).calls, (std::vector<std::string>{"release ABC0", "addref DEF0", "release DEF0"}));
  EXPECT_EQ(run(cases[11], true).assertions, 2u) << "the new value's reference and its release";
  // String a starts at 5 and loses the destination's reference, which gives 4. String b gains one
  // from the assignment and loses one with the source's release, ending at 5.
  EXPECT_EQ(run(cases[6], true).count_a, 4);
}

}  // namespace
