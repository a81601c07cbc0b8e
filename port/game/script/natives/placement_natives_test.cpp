// The placement functions: bare instances placed through a parent matrix
// of their own, the rotation rows against a double-precision product of the
// same single-precision sines and cosines, models placed through their
// transform and node overrides, and instances hung on another instance's
// node matrices, which let go when that instance is released.
#include "port/game/script/natives/placement_natives.h"

#include <array>
#include <cmath>
#include <numbers>

#include "kit/system/call_log.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/maths/static_vectors.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/render/instance/parent_matrices.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/script/natives/layer_native_test_support.h"

namespace {

using namespace layer_test;
namespace T = TransformNatives;
using Matrix = std::array<std::array<f64, 4>, 4>;

// Spelled out as a number, so these tests fail if the flag bit used by the natives moves.
constexpr u32 kOwnParent = 0x40;
// Two units in the last place of values in [0.5, 1): the rows of a rotation.
constexpr f64 kTwoUlp = 2.0 / (1 << 24);

// Rx(t1) Ry(t2) Ry(t3) in double precision from single-precision sines and
// cosines, as the rows are specified.
Matrix Reference(f32 t1, f32 t2, f32 t3) {
  // Sines and cosines are rounded to single and widened again, so the reference starts from the
  // same inputs as the native and the difference left is the rounding of the products.
  auto c = [](f32 t) { return static_cast<f64>(static_cast<f32>(std::cos(static_cast<f64>(t)))); };
  auto s = [](f32 t) { return static_cast<f64>(static_cast<f32>(std::sin(static_cast<f64>(t)))); };
  const Matrix x{{{1, 0, 0, 0}, {0, c(t1), s(t1), 0}, {0, -s(t1), c(t1), 0}, {0, 0, 0, 1}}};
  auto y = [&](f32 t) { return Matrix{{{c(t), 0, -s(t), 0}, {0, 1, 0, 0}, {s(t), 0, c(t), 0}, {0, 0, 0, 1}}}; };
  // Sums in double precision from a zeroed result, with the left factor acting first as in the
  // native's row convention.
  auto mul = [](const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (u32 i = 0; i < 4; ++i)
      for (u32 j = 0; j < 4; ++j)
        for (u32 k = 0; k < 4; ++k) out[i][j] += a[i][k] * b[k][j];
    return out;
  };
  return mul(mul(x, y(t2)), y(t3));
}

// Widening a float to double is exact, so whole matrices read here can be compared with EXPECT_EQ
// when no rounding is expected.
Matrix Read(u32 matrix) {
  Matrix m{};
  for (u32 i = 0; i < 4; ++i)
    for (u32 j = 0; j < 4; ++j) m[i][j] = Load<f32>(matrix + 16 * i + 4 * j);
  return m;
}

// The largest difference of any single lane, so one limit covers the rotation part, the zero lanes
// and the fourth row together.
f64 Distance(const Matrix& a, const Matrix& b) {
  f64 d = 0;
  for (u32 i = 0; i < 4; ++i)
    for (u32 j = 0; j < 4; ++j) d = std::max(d, std::abs(a[i][j] - b[i][j]));
  return d;
}

// Adds to the layer fixture the image constants that placing models needs, and builders for
// instances and models with chosen node identifiers. The blocks come from the game's own
// allocator, which lets the tests follow ownership through the count of used blocks.
class PlacementNativesTest : public LayerNativeTest {
 protected:
  void SetUp() override {
    LayerNativeTest::SetUp();
    for (u32 i = 0; i < 4; ++i) image_.FloatAt(kQuaternionTraceThreshold + 4 * i, 0.0f);
    // Gives the lanes 0.125, 0.25, 0.375 and 0.5, so a default rotation is told apart from zeros
    // and from identity. They must be in the image before InitStaticVectorB copies them.
    for (u32 i = 0; i < 4; ++i) image_.FloatAt(kImageDefaultRotation + 4 * i, 0.125f * static_cast<f32>(i + 1));
    InitStaticVectorB();  // the default rotation copied from the image's
  }
  // Clears by whole words, so the size has to be a multiple of 4.
  static u32 Zeroed(u32 size) {
    const u32 block = AllocateMemory(size);
    for (u32 b = 0; b < size; b += 4) Store<u32>(block + b, 0);
    return block;
  }
  // An instance of a definition whose nodes carry `ids`, with one node
  // matrix per node, matrix i filled with 100 i + lane.
  u32 Instance(const std::vector<u32>& ids) {
    const u32 n = static_cast<u32>(ids.size());
    // One block holds the definition's fields in its first 0x100 bytes, then the table of node
    // addresses, then the nodes at 16 bytes each. With three nodes the table starts at 0x100 and
    // the nodes at 0x10C, 0x11C and 0x12C.
    const u32 definition = Zeroed(0x100 + 4 * n + 16 * n);
    Store<u32>(definition + offsetof(RenderResource, nodeCount), n);
    Store<u32>(definition + offsetof(RenderResource, nodeTable), definition + 0x100);
    for (u32 i = 0; i < n; ++i) {
      const u32 node = definition + 0x100 + 4 * n + 16 * i;
      Store<u32>(definition + 0x100 + 4 * i, node);
      Store<u32>(node + kNodeIdOffset, ids[i]);
    }
    const u32 instance = Zeroed(kRenderInstanceSize);
    RenderInstance& r = RenderInstance::At(instance);
    r.definition = definition;
    r.worldMatrices = Zeroed(64 * n);
    // Float 17 becomes 101: matrix 1, lane 1.
    for (u32 i = 0; i < 16 * n; ++i) Store<f32>(r.worldMatrices + 4 * i, static_cast<f32>(100 * (i / 16) + i % 16));
    return instance;
  }
  // A model whose first instance has those nodes, each with an override.
  u32 Model(const std::vector<u32>& ids) {
    const u32 model = AllocateMemory(sizeof(ModelObject));
    // Construction comes first, because the fields set below must replace whatever it stores.
    ModelObject::Construct(model, 0);
    ModelObject& m = ModelObject::At(model);
    m.firstInstance = Instance(ids);
    m.overrideCount = static_cast<u32>(ids.size());
    // One 64-byte matrix and one flag word per node, all zero, so a test can tell which node's
    // override was written.
    m.overrideMatrices = Zeroed(64 * static_cast<u32>(ids.size()));
    m.overrideFlags = Zeroed(4 * static_cast<u32>(ids.size()));
    return model;
  }
  static u32 Parent(u32 instance) { return RenderInstance::At(instance).parent; }
  static u32 Flags(u32 instance) { return RenderInstance::At(instance).flags; }
};

TEST_F(PlacementNativesTest, ABareInstanceIsPlacedOnlyOnceItHasAParentMatrixOfItsOwn) {
  tol::system::ScopedCallLog log;
  const u32 instance = NewInstance();
  // Drops whatever creating the instance logged, so the calls counted below come from the natives
  // alone.
  log.Clear();
  Call(&T::SetPosition, {Int(0), InstanceHandle(instance), Float(1), Float(2), Float(3)});
  Call(&T::SetRotation, {Int(0), InstanceHandle(instance), Float(0.5f), Float(0), Float(0)});
  EXPECT_EQ(Parent(instance), 0u);
  // With no parent matrix both natives return before the rebuild, so no call is logged.
  EXPECT_TRUE(log.Only({"RenderInstance::UpdateTransforms"}).empty());

  // The address is that of the live instance but the type code says model. ObjectOf goes by the
  // code, so the result is never an instance and no matrix is made.
  Call(&T::CreateParentMatrix, {Int(0), ModelHandle(instance)});
  EXPECT_EQ(Parent(instance), 0u) << "a model handle is no instance";
  Call(&T::CreateParentMatrix, {Int(0), InstanceHandle(instance)});
  const u32 parent = Parent(instance);
  ASSERT_NE(parent, 0u);
  // Exact equality works although the reference has -sin(0) in it, since negative zero compares
  // equal to zero.
  EXPECT_EQ(Read(parent), Reference(0, 0, 0)) << "identity";
  EXPECT_EQ(Flags(instance) & kOwnParent, kOwnParent);
  EXPECT_EQ(ParentMatrixTable::OwnedBy(instance), parent);
  Call(&T::CreateParentMatrix, {Int(0), InstanceHandle(instance)});
  EXPECT_EQ(Parent(instance), parent) << "one is kept";

  Call(&T::SetPosition, {Int(0), InstanceHandle(instance), Float(1), Float(2), Float(3)});
  EXPECT_EQ(Read(parent), (Matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}}));
  Call(&T::SetRotation, {Int(0), InstanceHandle(instance), Float(0.3f), Float(0.5f), Float(0.7f)});
  Matrix expected = Reference(0.3f, 0.5f, 0.7f);
  // The reference has no translation, so its fourth row is replaced by the position set before the
  // rotation.
  expected[3] = {1, 2, 3, 1};
  EXPECT_LE(Distance(Read(parent), expected), kTwoUlp) << "the rotation keeps the position";
  Call(&T::SetPosition, {Int(0), InstanceHandle(instance), Float(-4), Float(5), Float(6)});
  EXPECT_EQ(Read(parent), (Matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-4, 5, 6, 1}}}))
      << "a position resets the rotation";
  // Two positions and one rotation each rebuild once; creating the matrix and the refused calls
  // add none.
  EXPECT_EQ(log.Only({"RenderInstance::UpdateTransforms"}).size(), 3u);
}

TEST_F(PlacementNativesTest, AFailedAllocationLeavesTheInstanceWithoutAParentMatrix) {
  orv::testing::ScopedLogCapture capture;
  const u32 instance = NewInstance();
  const u8 flags = static_cast<u8>(Flags(instance));
  {
    // The instance is created outside this scope and so gets its memory normally; the failure is
    // set up only for the request made by the native.
    const allocation_failure_testing::ScopedRequestFailure failure(0);
    Call(&T::CreateParentMatrix, {Int(0), InstanceHandle(instance)});
  }
  EXPECT_EQ(Parent(instance), 0u);
  EXPECT_EQ(Flags(instance), flags);
  EXPECT_TRUE(capture.Contains("no memory"));
}

TEST_F(PlacementNativesTest, RotationRowsMatchTheDoubleProductAndTheThirdAngleTurnsAboutY) {
  const u32 instance = NewInstance();
  Call(&T::CreateParentMatrix, {Int(0), InstanceHandle(instance)});
  // Covers negative angles, quarter turns, a very small angle and 10 radians, which is more than a
  // full turn.
  const std::array<std::array<f32, 3>, 6> angles = {{{0.3f, 0.5f, 0.7f},
                                                     {-1.2f, 2.5f, -0.4f},
                                                     {3.0f, -3.0f, 1.0f},
                                                     {0.0f, 1.5707964f, 1.5707964f},
                                                     {1e-3f, 6.0f, -6.0f},
                                                     {10.0f, 0.1f, 0.2f}}};
  // Each call rewrites the same parent matrix, but Read returns a copy, so two results can be
  // compared within one expression.
  auto rotate = [&](f32 a, f32 b, f32 c) {
    Call(&T::SetRotation, {Int(0), InstanceHandle(instance), Float(a), Float(b), Float(c)});
    return Read(Parent(instance));
  };
  for (const auto& [a, b, c] : angles) {
    EXPECT_LE(Distance(rotate(a, b, c), Reference(a, b, c)), kTwoUlp) << a << " " << b << " " << c;
    if (a == 0.0f) continue;
    // Two turns about one axis add up, so with a first angle of 0 the angles 0.5 and 0.7 must
    // match a single turn of 1.2. The wider limit leaves room for the rounding of b + c and of its
    // own sine and cosine.
    EXPECT_LE(Distance(rotate(0, b, c), rotate(0, b + c, 0)), 4 * kTwoUlp) << b << " + " << c;
  }
}

TEST_F(PlacementNativesTest, AModelIsPlacedThroughItsTransformAndANodeTurnsAboutZ) {
  // The identifier 0x20 occurs twice, at indices 1 and 2, so the test can tell the first match
  // from a later one.
  const u32 model = Model({0x10, 0x20, 0x20});
  ModelObject& m = ModelObject::At(model);
  Call(&T::SetPosition, {Int(0), ModelHandle(model), Float(1), Float(2), Float(3)});
  EXPECT_EQ(m.position.x.value(), 1.0f);
  EXPECT_EQ(m.position.y.value(), 2.0f);
  EXPECT_EQ(m.position.z.value(), 3.0f);
  EXPECT_EQ(m.rotation.w.value(), DefaultRotation().w.value()) << "the default orientation";
  // The first lane of the default rotation stored in SetUp.
  EXPECT_EQ(m.rotation.x.value(), 0.125f);
  EXPECT_NE(m.flags & model_flag::kTransformWritten, 0u);

  const f32 t = 0.8f;
  Call(&T::SetRotation, {Int(0), ModelHandle(model), Float(t), Float(0), Float(0)});
  EXPECT_EQ(m.position.x.value(), 1.0f) << "the position stays";
  // A turn by t about x is the quaternion (sin(t/2), 0, 0, cos(t/2)); for 0.8 that is about 0.389
  // and 0.921.
  EXPECT_NEAR(m.rotation.x.value(), std::sin(t / 2), 1e-6);
  EXPECT_NEAR(m.rotation.y.value(), 0.0, 1e-6);
  EXPECT_NEAR(m.rotation.z.value(), 0.0, 1e-6);
  EXPECT_NEAR(m.rotation.w.value(), std::cos(t / 2), 1e-6);
  EXPECT_EQ(m.previousRotation.x.value(), m.rotation.x.value()) << "set at once";

  Call(&T::SetNodeRotationZ, {ModelHandle(model), Id(0x20), Int(0), Int(0), Float(std::numbers::pi_v<f32> / 2)});
  const Matrix rz{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  // Index 1 lies 64 bytes into the override array. The limit is not zero because the cosine of the
  // single-precision quarter turn is about -4.4e-8.
  EXPECT_LE(Distance(Read(m.overrideMatrices + 64), rz), 1e-7) << "the first node of the identifier";
  EXPECT_EQ(Load<u32>(m.overrideFlags + 4), 0x05u);
  // The second node with the same identifier stays without an override.
  EXPECT_EQ(Load<u32>(m.overrideFlags + 8), 0u);
  // The last of these carries the model's real address under the identifier type, so it is the
  // type code and not the address that gets it refused. Node 0x10 is used because its flag word is
  // still 0.
  for (const ScriptValue& wrong : {InstanceHandle(m.firstInstance), ModelHandle(0), Id(model)}) {
    Call(&T::SetNodeRotationZ, {wrong, Id(0x10), Int(0), Int(0), Float(1)});
  }
  EXPECT_EQ(Load<u32>(m.overrideFlags), 0u) << "only a model handle";
}

TEST_F(PlacementNativesTest, AnAttachedInstanceFollowsTheFirstNodeAndLetsGoWhenItsParentIsReleased) {
  const u32 parent = Instance({0x10, 0x20, 0x20});
  const u32 holder = Model({0x30, 0x40});
  // The count is taken around NewInstance to learn how many blocks a child takes, which the final
  // count needs.
  const u32 before_child = Statistics().usedBlocks;
  const u32 child = NewInstance();
  const u32 child_blocks = Statistics().usedBlocks - before_child;
  // The layer's list now holds the child, which is how DestroyAll finds it at the end.
  ObjectLists::PushInstance(&NodeLayers::Lists(0), child);
  Call(&T::CreateParentMatrix, {Int(0), InstanceHandle(child)});
  const u32 with_matrix = Statistics().usedBlocks;

  struct Row {
    const char* what;
    std::vector<ScriptValue> args;
    u32 parent;  // the child's parent matrix afterwards; 0: as before
  };
  // The rows run in order on one child. The first three are refused and leave its own matrix in
  // place; the last two replace it, the second of them starting from a borrowed matrix.
  const Row rows[] = {
      {"a missing node", {InstanceHandle(child), InstanceHandle(parent), Id(0x99)}, 0},
      {"a parent of another type", {InstanceHandle(child), Id(parent), Id(0x10)}, 0},
      {"no child", {InstanceHandle(0), InstanceHandle(parent), Id(0x10)}, 0},
      {"a model stands for its first instance",
       {InstanceHandle(child), ModelHandle(holder), Id(0x40)},
       RenderInstance::At(ModelObject::At(holder).firstInstance).worldMatrices + 64},
      {"the first of two nodes",
       {InstanceHandle(child), InstanceHandle(parent), Id(0x20)},
       RenderInstance::At(parent).worldMatrices + 64},
  };
  // Starts as the matrix made by CreateParentMatrix, so a refused row is held to that address and
  // not merely to a nonzero one.
  u32 expected = Parent(child);
  for (const Row& row : rows) {
    Call(&T::AttachToNode, row.args);
    if (row.parent != 0) expected = row.parent;
    EXPECT_EQ(Parent(child), expected) << row.what;
  }
  EXPECT_EQ(Flags(child) & kOwnParent, 0u);
  // Two attachments succeeded but only one block is gone: the first freed the child's own matrix,
  // and the second had only a borrowed one to replace.
  EXPECT_EQ(Statistics().usedBlocks.value(), with_matrix - 1) << "the replaced matrix of its own is freed";
  EXPECT_EQ(ParentMatrixTable::OwnedBy(child), 0u);

  // Placing it writes the borrowed node matrix; that decides no free.
  Call(&T::SetPosition, {Int(0), InstanceHandle(child), Float(7), Float(8), Float(9)});
  EXPECT_EQ(Read(RenderInstance::At(parent).worldMatrices + 64)[3], (std::array<f64, 4>{7, 8, 9, 1}));
  // Placing sets the flag even for a borrowed matrix, so the flag alone does not tell who owns it.
  EXPECT_EQ(Flags(child) & kOwnParent, kOwnParent);

  // Releasing the parent also clears the child's link, so the child does not keep an address
  // inside the released instance's matrices.
  RenderInstance::ReleaseResources(parent);
  EXPECT_EQ(Parent(child), 0u) << "the parent's node matrices are gone";
  EXPECT_EQ(Flags(child) & kOwnParent, 0u);
  Call(&T::CreateParentMatrix, {Int(0), InstanceHandle(child)});
  EXPECT_NE(Parent(child), 0u) << "a matrix of its own again";
  NodeLayers::DestroyAll();
  // Takes off the blocks of the child itself and one more for its parent matrix.
  EXPECT_EQ(Statistics().usedBlocks.value(), with_matrix - child_blocks - 1)
      << "the child and its matrix are freed with the layer";
}

TEST_F(PlacementNativesTest, AFullTableOfParentMatricesRefusesWithoutLeakOrChange) {
  orv::testing::ScopedLogCapture capture;
  for (u32 i = 0; i < ParentMatrixTable::kCapacity; ++i) {
    // Fills every entry under made-up instance addresses, 16 apart so that they are all distinct,
    // and with matrix 0, so no real block stands behind them.
    ASSERT_TRUE(ParentMatrixTable::Adopt(0x90000000 + 16 * i, 0));
  }
  const u32 parent = Instance({0x10});
  const u32 child = NewInstance();
  const u32 blocks = Statistics().usedBlocks;
  // Creating gets its memory and is then refused by the table, while attaching is refused before
  // the child is touched. Both are expected to leave the child without a parent.
  Call(&T::CreateParentMatrix, {Int(0), InstanceHandle(child)});
  Call(&T::AttachToNode, {InstanceHandle(child), InstanceHandle(parent), Id(0x10)});
  EXPECT_EQ(Parent(child), 0u);
  EXPECT_EQ(Statistics().usedBlocks.value(), blocks) << "the matrix that found no entry is freed";
  EXPECT_TRUE(capture.Contains("table of parent matrices is full"));
  // One free entry is enough for the same attachment to succeed. The node has index 0, so the
  // child's matrix address is the start of the parent's array.
  ParentMatrixTable::Release(0x90000000);
  Call(&T::AttachToNode, {InstanceHandle(child), InstanceHandle(parent), Id(0x10)});
  EXPECT_EQ(Parent(child), RenderInstance::At(parent).worldMatrices.value()) << "a freed entry is used again";
}

}  // namespace
