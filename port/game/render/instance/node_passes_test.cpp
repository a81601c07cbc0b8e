// The unscaled world-matrix rebuild, the oriented-node pass and the node
// stack, over instances built from loaded definitions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/node_stack.h"
#include "port/game/render/instance/render_instance.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/render_resource_builder.h"

namespace {

using orv::testing::RenderResourceBuilder;
using orv::testing::ScopedLogCapture;
using Node = RenderResourceBuilder::Node;
using Matrix = std::array<double, 16>;

// Marks a node whose children come from its link entries (levels) instead of firstChild. It is
// combined with a kind, as in kLinks | 1.
constexpr u16 kLinks = 0x0010;

// Row-major product for row vectors: a node's world matrix is its local matrix times its parent's
// world matrix, with the translation in elements 12 to 14. Doubles keep the reference's own
// rounding well below the tolerance.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix out{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) out[i * 4 + j] += a[i * 4 + k] * b[k * 4 + j];
    }
  }
  return out;
}

// Owns the instances and guest blocks that the tests create, and gives them back in TearDown.
class NodePassesTest : public orv::testing::GuestTest {
 protected:
  // Instances go before blocks because their records point at definitions that lie in those
  // blocks. The base class comes last, since the frees still need the guest heap.
  void TearDown() override {
    for (u32 i : instances_) {
      RenderInstance::ReleaseResources(i);
      FreeMemory(i);
    }
    for (u32 block : blocks_) FreeMemory(block);
    GuestTest::TearDown();
  }
  // Copies a built definition into guest memory, fixes it up in place and initialises an instance
  // from it. Both addresses are recorded for TearDown, so callers free nothing. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  u32 Make(const RenderResourceBuilder& b) {
    const std::vector<u8> bytes = b.Stored();
    const u32 block = AllocateMemory(static_cast<u32>(bytes.size()));
    tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
    blocks_.push_back(block);
    EXPECT_EQ(RenderResource::FixupAfterLoad(block, block, block), block);
    const u32 instance = AllocateAligned(16, kRenderInstanceSize);
    // Heap memory may hold old data, so the record is zeroed before it is initialised.
    for (u32 i = 0; i < kRenderInstanceSize; i += 4) Store<u32>(instance + i, 0);
    EXPECT_TRUE(RenderInstance::InitFromDefinition(instance, block, 0, 0));
    instances_.push_back(instance);
    return instance;
  }
  static Matrix Read(u32 at) {
    Matrix m{};
    for (u32 i = 0; i < 16; ++i) m[i] = Load<f32>(at + 4 * i);
    return m;
  }
  static Matrix Local(u32 instance, u32 node) { return Read(RenderInstance::At(instance).localMatrices + 64 * node); }
  static Matrix World(u32 instance, u32 node) { return Read(RenderInstance::At(instance).worldMatrices + 64 * node); }
  // Puts one value in all sixteen elements, so a later read shows whether a pass rewrote the
  // matrix.
  static void Fill(u32 instance, u32 node, float v) {
    for (u32 i = 0; i < 16; ++i) Store<f32>(RenderInstance::At(instance).worldMatrices + 64 * node + 4 * i, v);
  }
  // The unscaled rebuild normalises with refined estimates, so its results are compared within
  // 1e-4 and not bit for bit.
  static void ExpectNear(const Matrix& a, const Matrix& b, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-4) << what << " element " << i;
  }
  std::vector<u32> instances_;
  std::vector<u32> blocks_;
};

// A root turned and moved, its child offset, and the child's child.
RenderResourceBuilder Chain(float root_scale) {
  Node root;
  root.firstChild = 1;
  // Quaternions are x, y, z, w and hold half angles: 45 degrees gives sin 22.5 = 0.3827 and cos
  // 22.5 = 0.9239.
  root.rotation = {0.0f, 0.38268343f, 0.0f, 0.92387953f};  // 45 degrees about y
  root.translation = {1, 2, 3};
  root.scale = {root_scale, root_scale, root_scale};
  Node child;
  child.parent = 0;
  child.firstChild = 2;
  child.translation = {0, 0, 4};
  child.rotation = {0.25881905f, 0.0f, 0.0f, 0.96592583f};  // 30 degrees about x
  Node grandchild;
  grandchild.parent = 1;
  grandchild.translation = {1, 0, 0};
  RenderResourceBuilder b;
  // The order of adding sets the indices that parent and firstChild refer to. Parents must come
  // before their children, because the rebuild skips a node whose owner is not a lower index.
  b.AddNode(root).AddNode(child).AddNode(grandchild);
  return b;
}

TEST_F(NodePassesTest, AScaledParentGivesItsChildrenTheWorldOfAnUnscaledOne) {
  const u32 scaled = Make(Chain(2.0f));
  const u32 plain = Make(Chain(1.0f));
  RenderInstance::UpdateTransformsUnscaled(scaled);
  RenderInstance::UpdateTransformsUnscaled(plain);
  EXPECT_NE(RenderInstance::At(scaled).flags & kRenderInstanceRebuiltFlag, 0);
  // Without a parent transform the root's world matrix is a copy of its local one, so the root
  // keeps its own scale.
  ExpectNear(World(scaled, 0), Local(scaled, 0), "root");
  const Matrix root = World(plain, 0);
  // This root's axes already have unit length, so orthonormalising them changes nothing and the
  // plain product holds.
  ExpectNear(World(plain, 1), Multiply(Local(plain, 1), root), "child of the unscaled root");
  // The root is left out of this comparison, since the two roots differ by their scale.
  for (u32 node = 1; node < 3; ++node) {
    ExpectNear(World(scaled, node), World(plain, node), "scale left out");
  }
  // Element 14 is the z position. With the root's scale the child's offset of 4 would give 3 + 8 *
  // 0.707 = 8.66; without it the result is 3 + 4 * 0.707 = 5.83, so the two differ by about 2.8.
  EXPECT_GT(std::abs(Multiply(Local(scaled, 1), World(scaled, 0))[14] - World(scaled, 1)[14]), 1.0)
      << "an inherited scale would have moved the child";
}

// A record that holds a definition but was never built from it (the
// creation's least form makes such records) is only marked.
TEST_F(NodePassesTest, ARecordWithoutItsDataBlockIsOnlyMarked) {
  const u32 built = Make(Chain(1.0f));
  const u32 bare = AllocateAligned(16, kRenderInstanceSize);
  for (u32 i = 0; i < kRenderInstanceSize; i += 4) Store<u32>(bare + i, 0);
  // Listed as a plain block and not as an instance, so TearDown frees it without calling
  // ReleaseResources on a record that was never initialised.
  blocks_.push_back(bare);
  RenderInstance::At(bare).definition = RenderInstance::At(built).definition;
  RenderInstance::UpdateTransformsUnscaled(bare);
  // The flag is set before the rebuild looks for its matrices, so it appears even though the pass
  // then returns early.
  EXPECT_EQ(RenderInstance::At(bare).flags, kRenderInstanceRebuiltFlag);
  EXPECT_EQ(RenderInstance::At(bare).localMatrices | RenderInstance::At(bare).worldMatrices, 0u);
}

TEST_F(NodePassesTest, ZeroStatesSpreadDownButOtherStatesDoNot) {
  const u32 instance = Make(Chain(1.0f));
  const u32 states = RenderInstance::At(instance).nodeStates;
  // Nodes are visited in table order, so a zero reaches later generations within one pass. Node 1
  // starts at 0 itself, and node 2 drops from 1 to 0 because of it; the root is never changed by
  // the spread.
  const u8 before[3] = {6, 0, 1};
  for (u32 i = 0; i < 3; ++i) Store<u8>(states + i, before[i]);
  RenderInstance::UpdateTransformsUnscaled(instance);
  EXPECT_EQ(Load<u8>(states + 0), 6);
  EXPECT_EQ(Load<u8>(states + 1), 0) << "a parent state of 6 keeps the child's own";
  EXPECT_EQ(Load<u8>(states + 2), 0) << "a parent state of 0 spreads";
}

TEST_F(NodePassesTest, WithoutKindOneNodesTheOrientedPassChangesNothing) {
  const u32 instance = Make(Chain(1.0f));
  for (u32 node = 0; node < 3; ++node) Fill(instance, node, 7.0f);
  // A leftover index: the pass must reset it even when it has no node to walk from.
  CurrentHierarchyNodeIndex() = 5;
  tol::system::ScopedCallLog calls;
  RenderInstance::UpdateOrientedNodes(instance);
  for (u32 node = 0; node < 3; ++node) EXPECT_EQ(World(instance, node)[5], 7.0);
  EXPECT_TRUE(calls.calls().empty());
  // The rebuilt flag is cleared outside the walk, so this holds for an instance without oriented
  // nodes too.
  EXPECT_EQ(RenderInstance::At(instance).flags & kRenderInstanceRebuiltFlag, 0);
  EXPECT_EQ(u32{CurrentHierarchyNodeIndex()}, kNoHierarchyNode);
}

// Extracts the node identifiers from the recorded orientation calls, in call order. The prefix is
// 35 characters long with its final space, so what remains is the decimal identifier.
std::vector<std::string> Hooks(const tol::system::ScopedCallLog& calls) {
  std::vector<std::string> out;
  for (const std::string& c : calls.calls()) {
    if (c.rfind("RenderInstance::OrientNodeToCamera ", 0) == 0) out.push_back(c.substr(35));
  }
  return out;
}

TEST_F(NodePassesTest, TheOrientedPassDerivesSubtreesAndHooksNodesInWalkOrder) {
  // 0 (kind 1) -> 1 (kind 2) -> 3 (kind 3); 1's sibling 2 (kind 2).
  RenderResourceBuilder b = Chain(1.0f);
  Node root;
  root.id = 10;
  root.flags = 1;
  root.firstChild = 1;
  root.translation = {1, 2, 3};
  root.rotation = {0.0f, 0.38268343f, 0.0f, 0.92387953f};
  Node a;
  a.id = 11;
  a.flags = 2;
  a.firstChild = 3;
  a.nextSibling = 2;
  a.translation = {0, 1, 0};
  Node sibling;
  sibling.id = 12;
  sibling.flags = 2;
  sibling.translation = {0, 0, 5};
  Node grandchild;
  grandchild.id = 13;
  grandchild.parent = 1;
  grandchild.flags = 3;
  grandchild.translation = {2, 0, 0};
  const u32 instance = Make(RenderResourceBuilder().AddNode(root).AddNode(a).AddNode(sibling).AddNode(grandchild));
  // Four nodes have a kind but only one start is listed: the walk from the root reaches the other
  // three.
  ASSERT_EQ(u32{RenderInstance::At(instance).orientedCount}, 1u);
  // Calls are recorded only while a log like this is alive, so it has to exist before the pass
  // runs.
  tol::system::ScopedCallLog calls;
  RenderInstance::UpdateOrientedNodes(instance);
  // Node 11 pushes its child 13 and then its sibling 12. The stack hands back the last push first,
  // so the sibling is turned before the child.
  EXPECT_EQ(Hooks(calls), (std::vector<std::string>{"10", "11", "12", "13"}));
  // The hooks turn every node's axes to the camera; positions derive from
  // the parents' turned matrices.
  auto position = [](const Matrix& m) {
    // Drops the three axis rows, which the camera changes after the product is taken, and keeps
    // the translation row.
    return Matrix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, m[12], m[13], m[14], m[15]};
  };
  ExpectNear(position(World(instance, 0)), position(Local(instance, 0)), "root without a parent transform");
  // The parent's matrix is read after the pass, in its turned form. That is also the form the
  // child was multiplied with, because a node is turned before its children are pushed.
  ExpectNear(position(World(instance, 1)), position(Multiply(Local(instance, 1), World(instance, 0))), "child");
  ExpectNear(position(World(instance, 2)), position(Multiply(Local(instance, 2), World(instance, 0))), "its sibling");
  ExpectNear(position(World(instance, 3)), position(Multiply(Local(instance, 3), World(instance, 1))), "grandchild");
  EXPECT_EQ(u32{CurrentHierarchyNodeIndex()}, kNoHierarchyNode);
  EXPECT_EQ(NodeStack::Count(), 0u);
}

TEST_F(NodePassesTest, LinkEntriesOfNoNodeAreSkippedAndLoopingLinksEnd) {
  Node root;
  root.id = 20;
  root.flags = kLinks | 1;
  // The last value of an entry is the child's index, and 0xFFFF names no node. The middle entry
  // must be passed over without ending the list.
  root.levels = {{0.0f, false, 1}, {0.0f, false, 0xFFFF}, {0.0f, false, 2}};
  Node one;
  one.id = 21;
  one.flags = 2;
  one.translation = {0, 3, 0};
  Node two;
  two.id = 22;
  two.flags = 2;
  const u32 instance = Make(RenderResourceBuilder().AddNode(root).AddNode(one).AddNode(two));
  {
    tol::system::ScopedCallLog calls;
    RenderInstance::UpdateOrientedNodes(instance);
    EXPECT_EQ(Hooks(calls), (std::vector<std::string>{"20", "22", "21"})) << "pushed in link order, popped last first";
    ExpectNear(World(instance, 1), Multiply(Local(instance, 1), World(instance, 0)), "linked child");
  }
  // Node 1's link turned back to the root after loading.
  Node looping_root = root;
  looping_root.levels = {{0.0f, false, 1}};
  Node back;
  back.flags = kLinks;
  // The link names no node while the definition is loaded and is pointed at the root only
  // afterwards, so the loop exists for the pass alone.
  back.levels = {{0.0f, false, 0xFFFF}};
  const u32 looping = Make(RenderResourceBuilder().AddNode(looping_root).AddNode(back));
  const u32 table = Translate<RenderResource>(RenderInstance::At(looping).definition)->nodeTable;
  // The second word of the table is node 1's address. The walk now goes 0, 1, 0, 1 and so on, with
  // one entry on the stack each time, so the stack's capacity would never stop it. The visit bound
  // does: 2 nodes plus 2 links allow four visits, and the fifth raises the warning.
  Translate<HierarchyNode>(Load<u32>(table + 4))->Branch(0).child = 0;
  ScopedLogCapture log;
  RenderInstance::UpdateOrientedNodes(looping);
  EXPECT_TRUE(log.Contains("node links loop"));
  EXPECT_EQ(u32{CurrentHierarchyNodeIndex()}, kNoHierarchyNode);
  // Ending early must also empty the stack, which is shared by all instances.
  EXPECT_EQ(NodeStack::Count(), 0u);
}

TEST_F(NodePassesTest, TheNodeStackKeepsCopiesAndRefusesPastItsCapacity) {
  const u32 matrix = AllocateMemory(64);
  for (u32 i = 0; i < 16; ++i) Store<f32>(matrix + 4 * i, static_cast<f32>(i));
  // The stack is one global, so the test starts by emptying it.
  NodeStack::Clear();
  ASSERT_TRUE(NodeStack::Push(7, matrix));
  // Changed between the two pushes: entry 0 keeps 0.0 as its first element and entry 1 gets 99.0.
  Store<f32>(matrix, 99.0f);
  ASSERT_TRUE(NodeStack::Push(8, matrix));
  EXPECT_EQ(NodeStack::Pop(), 8);
  EXPECT_EQ(NodeStack::Pop(), 7);
  // Popping lowers the count but leaves the matrix in place, so at count 0 entry 0 can still be
  // read. The oriented pass relies on this to fetch the matrix of the node it has just popped.
  EXPECT_EQ(Load<f32>(NodeStack::MatrixAt(NodeStack::Count())), 0.0f) << "the copy, not the source";
  // The index-only push leaves the entry's matrix; the matrix pop copies it.
  const u32 out = AllocateMemory(64);
  EXPECT_EQ(NodeStack::IsEmpty(), 1u);
  ASSERT_TRUE(NodeStack::Push(9, matrix));
  EXPECT_EQ(NodeStack::Pop(), 9);
  // Entry 0 still holds the matrix that came with node 9, and this push replaces only the index.
  ASSERT_TRUE(NodeStack::Push(5));
  EXPECT_EQ(NodeStack::IsEmpty(), 0u);
  EXPECT_EQ(NodeStack::PopWithMatrix(out), 5);
  EXPECT_EQ(Load<f32>(out), 99.0f) << "the matrix the entry held";
  EXPECT_EQ(Load<f32>(out + 60), 15.0f);
  // A marker to show that popping from an empty stack writes nothing to the output.
  Store<f32>(out, -1.0f);
  EXPECT_EQ(NodeStack::PopWithMatrix(out), kNoHierarchyNode) << "an empty stack";
  EXPECT_EQ(Load<f32>(out), -1.0f) << "and the output untouched";
  FreeMemory(out);
  for (u32 i = 0; i < NodeStack::kCapacity; ++i) ASSERT_TRUE(NodeStack::Push(static_cast<u16>(i), matrix));
  ScopedLogCapture log;
  // Both forms are refused with one warning each, hence two messages. The matrix form pushes the
  // index first and copies only if that succeeds, so a refused push overwrites no entry.
  EXPECT_FALSE(NodeStack::Push(1, matrix));
  EXPECT_FALSE(NodeStack::Push(1));
  EXPECT_EQ(log.Messages().size(), 2u);
  EXPECT_TRUE(log.Contains("node stack full"));
  EXPECT_EQ(NodeStack::Count(), NodeStack::kCapacity);
  NodeStack::Clear();
  FreeMemory(matrix);
}

// Facing nodes: a node record of the kind, a world matrix and a camera
// whose view rows are set by hand (nothing to rebuild).
class FacingNodeTest : public orv::testing::GuestTest {
 protected:
  using Rows = std::array<std::array<f32, 4>, 4>;
  void SetUp() override {
    GuestTest::SetUp();
    camera_ = image_.Reserve(sizeof(CameraBase), 16);
    // The orientation code reads only orientationOff from the instance, so the record needs no
    // definition and no matrices.
    instance_ = image_.Reserve(kRenderInstanceSize, 16);
    node_ = image_.Reserve(sizeof(HierarchyNode), 16);
    matrix_ = image_.Reserve(64, 16);
  }
  // View rows whose second and third columns are the up axis u and the
  // third axis f.
  void Camera(std::array<f32, 3> u, std::array<f32, 3> f) {
    // The first column is left alone, because the code under test asks the camera only for its up
    // axis and its third axis.
    CameraBase& c = *Translate<CameraBase>(camera_);
    for (u32 i = 0; i < 3; ++i) {
      c.view[i][1] = u[i];
      c.view[i][2] = f[i];
    }
  }
  // Runs one orientation and returns the resulting matrix. The kind becomes the node's whole flags
  // value, and the matrix is written anew on each call because the guest copy is changed in place.
  Rows Orient(u16 kind, const Rows& m) {
    Translate<HierarchyNode>(node_)->flags = kind;
    for (u32 i = 0; i < 16; ++i) Store<f32>(matrix_ + 4 * i, m[i / 4][i % 4]);
    RenderInstance::OrientNodeToCamera(instance_, camera_, node_, matrix_);
    Rows out{};
    for (u32 i = 0; i < 16; ++i) out[i / 4][i % 4] = Load<f32>(matrix_ + 4 * i);
    return out;
  }
  static void ExpectNear(const Rows& got, const Rows& want) {
    for (u32 i = 0; i < 4; ++i)
      for (u32 j = 0; j < 4; ++j) EXPECT_NEAR(got[i][j], want[i][j], 1e-5) << i << "," << j;
  }
  orv::testing::ImageBuilder image_;
  u32 camera_ = 0, instance_ = 0, node_ = 0, matrix_ = 0;
};

TEST_F(FacingNodeTest, EachKindRebuildsTheAxesKeepingScaleAndPosition) {
  const f32 c = std::cos(0.5f), s = std::sin(0.5f);
  struct Case {
    const char* what;
    u16 kind;
    std::array<f32, 3> up, forward;
    Rows before, after;
  };
  // Row lengths are taken before any row is replaced. In the first case row 0 becomes 2 * (up x
  // forward) = (0, 2, 0). Kinds 2 and 3 scale the kept column without normalising it, so column
  // (2, 0, 0) in a row of length 2 gives 4, and column (0, 3, 0) in a row of length 3 gives 9. In
  // the last two cases an axis has no length to normalise, and the code returns before it stores
  // anything.
  const Case cases[] = {
      {"kind 1 takes the camera's axes with scale 2",
       1,
       {0, 0, 1},
       {1, 0, 0},
       {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {4, 5, 6, 1}}},
       {{{0, 2, 0, 0}, {0, 0, 2, 0}, {2, 0, 0, 0}, {4, 5, 6, 1}}}},
      {"kind 1 keeps a zero first row",
       1,
       {0, 1, 0},
       {0, 0, 1},
       {{{0, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 1}}},
       {{{0, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 1}}}},
      {"kind 2 turns about the first column",
       2,
       {0, 1, 0},
       {0, 0, 1},
       {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {7, 8, 9, 1}}},
       {{{c, -s, 0, 0}, {s, c, 0, 0}, {0, 0, 1, 0}, {7, 8, 9, 1}}}},
      {"kind 2 keeps the column times the row length",
       2,
       {0, 1, 0},
       {0, 0, 1},
       {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 5, 0}, {0, 0, 0, 1}}},
       {{{4, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 5, 0}, {0, 0, 0, 1}}}},
      {"kind 3 keeps the second column times the row length",
       3,
       {0, 1, 0},
       {0, 0, 1},
       {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 5, 0}, {0, 0, 0, 1}}},
       {{{2, 0, 0, 0}, {0, 9, 0, 0}, {0, 0, 5, 0}, {0, 0, 0, 1}}}},
      {"kind 0 is left alone",
       0,
       {0, 0, 1},
       {1, 0, 0},
       {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {4, 5, 6, 1}}},
       {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {4, 5, 6, 1}}}},
      {"kind 2 with the camera along the kept column keeps the matrix",
       2,
       {0, 1, 0},
       {1, 0, 0},
       {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 3, 3, 1}}},
       {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 3, 3, 1}}}},
      {"kind 3 with a zero kept column keeps the matrix",
       3,
       {0, 1, 0},
       {0, 0, 1},
       {{{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {3, 3, 3, 1}}},
       {{{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {3, 3, 3, 1}}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Camera(k.up, k.forward);
    ExpectNear(Orient(k.kind, k.before), k.after);
  }
  // Kind 1 with a uniform scale along a turned camera: rows of length s.
  const f32 h = std::sqrt(0.5f);
  // Both axes have unit length and are perpendicular, and up x forward is (1, 0, 0), so each
  // rebuilt row should be exactly as long as the old one.
  Camera({0, h, h}, {0, -h, h});
  const Rows turned = Orient(1, {{{3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {1, 2, 3, 1}}});
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_NEAR(std::hypot(turned[i][0], turned[i][1], turned[i][2]), 3.0, 1e-5) << i;
  }
  // Compared exactly, since only the first three rows are replaced.
  EXPECT_EQ(turned[3], (std::array<f32, 4>{1, 2, 3, 1}));
}

TEST_F(FacingNodeTest, AnOverrideSourceReplacesTheCamera) {
  const u32 source = image_.Reserve(64, 16);
  // The nines must not reach the result: the fourth column is written as 0 and the translation row
  // stays the node's own.
  const Rows override_rows = {{{0, 0, 2, 9}, {0, 1, 0, 9}, {1, 0, 0, 9}, {9, 9, 9, 9}}};
  for (u32 i = 0; i < 16; ++i) Store<f32>(source + 4 * i, override_rows[i / 4][i % 4]);
  RenderInstance::At(instance_).orientationOff = source;
  // Must come before the loop, which sets camera_ to 0 in its second round.
  Camera({0, 1, 0}, {0, 0, 1});
  // The override is looked at before the camera and the kind, so it works without a camera and for
  // kind 0. Its rows are scaled by the node's row lengths 2, 3 and 4 but not normalised: 2 * (0,
  // 0, 2) gives (0, 0, 4).
  for (const u32 camera : {camera_, 0u}) {
    camera_ = camera;
    ExpectNear(Orient(0, {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {5, 6, 7, 1}}}),
               {{{0, 0, 4, 0}, {0, 3, 0, 0}, {4, 0, 0, 0}, {5, 6, 7, 1}}});
  }
}

}  // namespace
