/*
 * Exercises the model object end to end: its creation and destruction, transform writes and
 * blending, node overrides, render instances and animator. Tests build a model either in image
 * memory through the fixture or through the game allocator, drive it by direct calls or through
 * its class table, then compare fields, matrix words, used bytes or logged calls. Order matters in
 * the transform tests: the frame counter is set before a write, because the write compares it with
 * the model's stamp, and a write must come before a rebuild, which otherwise leaves the matrix
 * alone.
 */
#include "port/game/world/objects/model_object.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_file_test_support.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/objects/object_constants.h"
#include "testing/definition_list_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// Holds the image that the hand-built guest structures are reserved from. Models made by NewModel
// live there and not in allocator A, so they must not be passed to the destructor with bit 0 set,
// which frees the model.
class ModelObjectTest : public orv::testing::GuestTest {
 protected:
  // Reads allocator A's current total. A test that takes it before and after its work detects a
  // lost block by any difference between the two.
  u32 UsedBytes() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s.usedBytes;
  }
  // The model leaves construction with a snap pending, so the first Write to it fills the previous
  // and the current half alike. Tests that need two different halves therefore write twice, in two
  // frames.
  u32 NewModel() {
    const u32 model = image_.Reserve(sizeof(ModelObject));
    ModelObject::Construct(model, 0);
    return model;
  }
  static ModelObject& M(u32 model) { return ModelObject::At(model); }
  static void SetFrame(u32 frame) { GetFrameCounters().activeFrameCounter = frame; }
  static void Write(u32 model, GuestVector4 p, GuestVector4 q, u32 snap = 0) {
    ModelObject::SetTransform(&M(model), &p, &q, snap);
  }
  // A first instance whose definition has `nodes` nodes and whose local
  // matrices are `matrices` (0 for none).
  u32 AttachInstance(u32 model, u32 nodes, u32 matrices) {
    // Reserves just far enough to hold the part count word, the last definition field the tests
    // use. The node count is at +8, and tests that look nodes up by name add the node table at +12
    // themselves.
    const u32 definition = image_.Reserve(kDefinitionPartCountOffset + 4);
    Store<u32>(definition + 8, nodes);
    const u32 instance = image_.Reserve(kRenderInstanceSize);
    RenderInstance::At(instance).definition = definition;
    RenderInstance::At(instance).localMatrices = matrices;
    // The flag starts set so that a test can see the transform update clear it when it gives the
    // instance its parent.
    RenderInstance::At(instance).flags = kRenderInstanceNoParentFlag;
    // This replaces the first instance without linking the old one. A test that wants a chain
    // calls the helper for the last instance first and sets the next field itself.
    M(model).firstInstance = instance;
    return instance;
  }
  // Copies the sixteen big-endian words into host floats, so that whole rows can be compared as
  // vectors. Elements 12 to 14 are the translation.
  static std::vector<f32> World(u32 model) {
    std::vector<f32> out;
    for (const be<f32>& v : M(model).world) out.push_back(v);
    return out;
  }
  ImageBuilder image_;
};

constexpr GuestVector4 kNoTurn{0, 0, 0, 1};

TEST_F(ModelObjectTest, CreationNamesTheModelAndDestructionFreesItAndItsComponent) {
  EXPECT_EQ(ModelObject::CreateByName(0, image_.Text("box")), 0u) << "no item, no model";
  const u32 before = UsedBytes();
  const u32 model = ModelObject::CreateByName(image_.Reserve(kRenderResourceSize), image_.Text("box"));
  ASSERT_NE(model, 0u);
  const ModelObject& m = ModelObject::At(model);
  EXPECT_EQ(m.nameHash, NameId("box"));
  EXPECT_EQ(m.flags, model_flag::kAfterConstruction);
  EXPECT_EQ(f32{m.scale.y}, 1.0f);
  // The group comes from the allocator, unlike the image-built ones in other tests, because
  // destroying the model deletes its component and must give these bytes back.
  const u32 group = AllocateMemory(sizeof(InstanceGroup));
  InstanceGroup::Construct(group);
  ModelObject::At(model).component = group;
  // Argument 1 has bit 0 set, so the call frees the model's own 256 bytes after destructing it.
  // Without that bit the byte count below could not return to its starting value.
  GuestVirtualCall<u32>(model, model_slot::kDestroy, 1u);
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_EQ(ModelObject::CreateFromNodeList(0, 1, image_.Text("box")), 0u);
}

TEST_F(ModelObjectTest, ConstructionStartsFromTheIdentityRotationAndUnitScale) {
  // Puts the w of the starting rotation into guest memory before construction; the rotation checks
  // below expect both halves to carry it.
  image_.FloatAt(kIdentityRotation + 12, 1.0f);
  const u32 model = image_.Reserve(sizeof(ModelObject));
  // Fills the whole block with a nonzero pattern first, so that a field found zero afterwards was
  // cleared by the constructor and was not zero by luck.
  for (u32 b = 0; b < sizeof(ModelObject); b += 4) Store<u32>(model + b, 0xDEADBEEF);
  ModelObject::Construct(model, image_.Text("crate"));
  const ModelObject& m = M(model);
  EXPECT_EQ(m.classTable, ModelObjectClassTable());
  EXPECT_EQ(m.nameHash, NameId("crate"));
  EXPECT_EQ(f32{m.rotation.w}, 1.0f);
  EXPECT_EQ(f32{m.previousRotation.w}, 1.0f);
  EXPECT_EQ(f32{m.scale.w}, 1.0f);
  EXPECT_EQ(f32{m.pivot.x}, 0.0f);
  // These words are counts, links and pointers to owned blocks. One left with the old pattern
  // would be followed or freed as if it were a real address.
  for (u32 word :
       {m.overrideCount.value(), m.frameStamp.value(), m.blockCount.value(), m.next.value(), m.firstInstance.value(),
        m.component.value(), m.overrideController.value(), m.ownedBlock.value(), m.secondMatrices.value(),
        m.overrideMatrices.value(), m.overrideFlags.value(), m.countedBlock.value()}) {
    EXPECT_EQ(word, 0u);
  }
}

TEST_F(ModelObjectTest, TwoWritesInOneFrameKeepThePreviousValuesFromBeforeTheFirst) {
  const u32 model = NewModel();
  SetFrame(5);
  Write(model, {1, 2, 3, 0}, kNoTurn);  // the construction's pending snap
  EXPECT_EQ(f32{M(model).previousPosition.x}, 1.0f) << "a pending snap writes both halves";
  EXPECT_EQ(M(model).flags & model_flag::kSnapPending, 0u);
  EXPECT_EQ(M(model).frameStamp, 5u);
  SetFrame(6);
  Write(model, {4, 5, 6, 0}, kNoTurn);
  // The stamp already equals 6 here, so this write replaces only the current half. Position goes
  // 1, then 4, then 7 while the previous x stays 1; moving 4 into it would make the blend start
  // from a pose that was never a frame's final one.
  Write(model, {7, 8, 9, 0}, kNoTurn);
  EXPECT_EQ(f32{M(model).previousPosition.x}, 1.0f) << "from before the first write of the frame";
  EXPECT_EQ(f32{M(model).position.x}, 7.0f);
  EXPECT_EQ(M(model).frameStamp, 6u);
  SetFrame(7);
  // The last argument asks for the snap explicitly, although none is pending and the frame is new.
  // An ordinary write would have left 9 in the previous z, so 12 shows that both halves were
  // written.
  Write(model, {10, 11, 12, 0}, kNoTurn, 1);
  EXPECT_EQ(f32{M(model).previousPosition.z}, 12.0f) << "a snap asked for writes both halves";
  EXPECT_NE(M(model).flags & model_flag::kTransformWritten, 0u);
}

TEST_F(ModelObjectTest, AWriteAfterHideDoesNotBlendFromTheOldPose) {
  const u32 model = NewModel();
  SetFrame(1);
  Write(model, {1, 1, 1, 0}, kNoTurn);
  M(model).flags = M(model).flags | model_flag::kShown;
  ModelObject::Hide(model);
  EXPECT_EQ(M(model).flags & model_flag::kShown, 0u);
  EXPECT_NE(M(model).flags & model_flag::kSnapPending, 0u);
  SetFrame(2);
  // Hide left a snap pending, so this write fills both halves. Without it, a model shown again at
  // (5, 6, 7) would slide there from the (1, 1, 1) it had before it was hidden.
  Write(model, {5, 6, 7, 0}, {0, 1, 0, 0});
  const ModelObject& m = M(model);
  EXPECT_EQ(f32{m.previousPosition.y}, 6.0f);
  EXPECT_EQ(f32{m.previousRotation.y}, 1.0f);
  EXPECT_EQ(m.flags & model_flag::kSnapPending, 0u);
}

TEST_F(ModelObjectTest, OnlyANegativeOrUndefinedDotProductTurnsThePreviousRotation) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Case {
    GuestVector4 next;
    bool negated;
  };
  // The first write is the identity rotation, so the dot product with each case is simply its w,
  // or NaN when a lane is NaN. The results are -1, NaN, 0 and 0.8, and only the first two turn the
  // sign.
  const Case cases[] = {
      {{0, 0, 0, -1}, true},   // negative
      {{nan, 0, 0, 1}, true},  // not a number
      {{1, 0, 0, 0}, false},   // exactly zero
      {{0, 0, 0.6f, 0.8f}, false},
  };
  for (const Case& c : cases) {
    const u32 model = NewModel();
    SetFrame(1);
    Write(model, {0, 0, 0, 0}, kNoTurn);
    SetFrame(2);
    // This write moves the identity into the previous half and then settles its sign. q and -q are
    // the same rotation, so negating the previous one changes no pose but makes the blend take the
    // shorter way round.
    Write(model, {0, 0, 0, 0}, c.next);
    EXPECT_EQ(f32{M(model).previousRotation.w}, c.negated ? -1.0f : 1.0f) << c.next.x << " " << c.next.w;
  }
}

TEST_F(ModelObjectTest, TheHalfwayBlendPlacesTheTranslationHalfway) {
  const u32 model = NewModel();
  const u32 instance = AttachInstance(model, 0, 0);
  SetFrame(1);
  Write(model, {0, 0, 0, 0}, kNoTurn);
  SetFrame(2);
  Write(model, {2, 4, 6, 0}, kNoTurn);
  // Each lane goes half of the way: x is 0 + (2 - 0) * 0.5 = 1, and y and z become 2 and 3 in the
  // same way. The positions have w 0, yet the matrix's last element is 1, so the rebuild sets it
  // and does not blend it.
  ModelObject::UpdateTransform(model, {0.5f, 0.5f, 0.5f, 0.5f});
  const std::vector<f32> w = World(model);
  EXPECT_EQ(std::vector<f32>(w.begin() + 12, w.end()), (std::vector<f32>{1, 2, 3, 1}));
  EXPECT_EQ(std::vector<f32>(w.begin(), w.begin() + 4), (std::vector<f32>{1, 0, 0, 0}));
  // The parent is the guest address of the matrix inside the model, not a copy, so later rebuilds
  // reach the instance without another assignment.
  EXPECT_EQ(RenderInstance::At(instance).parent, model + offsetof(ModelObject, world));
  EXPECT_EQ(RenderInstance::At(instance).flags & kRenderInstanceNoParentFlag, 0u);

  // Without a transform write the matrix stays as it is.
  const u32 unwritten = NewModel();
  // Seven is a value the rebuild would not leave across all sixteen words, so an unchanged matrix
  // shows that the rebuild was skipped for lack of a written transform.
  for (be<f32>& v : M(unwritten).world) v = 7.0f;
  ModelObject::UpdateTransform(unwritten, kFullBlend);
  EXPECT_EQ(World(unwritten), std::vector<f32>(16, 7.0f));
}

// The class-table entries read the caller's blend vector from guest
// memory: each lane must reach the blend as it is, in its own lane, so the
// world matrix is the one the same factor gives handed over directly.
TEST_F(ModelObjectTest, TheBlendVectorOfTheDrawEntryIsTheFactorAsGiven) {
  struct Case {
    const char* name;
    BlendFactor t;
  };
  const Case cases[] = {
      {"every lane its own value", {0.25f, 0.5f, 0.75f, 0.125f}},
      {"a lane past one and a negative one", {1.5f, -0.25f, 0.3f, 0.9f}},
      {"the full blend", {1.0f, 1.0f, 1.0f, 1.0f}},
      {"a tiny lane and a zero", {1e-30f, 0.0f, 0.6f, 0.1f}},
  };
  // Sixteen bytes of guest memory hold the four lanes. The table entry takes this address, whereas
  // the direct call takes the host array.
  const u32 vector = image_.Reserve(16);
  for (const Case& c : cases) {
    u32 models[2];
    for (u32& model : models) {
      // Both models get the same two poses in the same frames, so the route by which the factor
      // arrives is their only difference.
      model = NewModel();
      AttachInstance(model, 0, 0);
      SetFrame(1);
      Write(model, {1, 2, 3, 0}, {0.2f, -0.3f, 0.1f, 0.9f});
      SetFrame(2);
      Write(model, {-5, 7, 0.5f, 0}, {-0.4f, 0.5f, 0.6f, 0.2f});
      // The draw entry does nothing for a model that is not shown, so the flag must be set for the
      // matrix to be rebuilt at all.
      M(model).flags = M(model).flags | model_flag::kShown;
    }
    ModelObject::UpdateTransform(models[0], c.t);
    for (u32 i = 0; i < 4; ++i) Store<f32>(vector + 4 * i, c.t[i]);
    GuestVirtualCall<void>(models[1], model_slot::kUpdateAndDrawNoHook, 2u, vector);  // bit 1: no mesh batch
    EXPECT_EQ(World(models[1]), World(models[0])) << c.name;
  }
  // No vector means the current transform.
  const u32 model = NewModel();
  SetFrame(1);
  Write(model, {1, 2, 3, 0}, kNoTurn);
  SetFrame(2);
  Write(model, {4, 5, 6, 0}, kNoTurn);
  M(model).flags = M(model).flags | model_flag::kShown;
  // A vector address of 0 selects the full blend. The translation must be the second write's (4,
  // 5, 6); a factor of zeros would have given (1, 2, 3).
  GuestVirtualCall<void>(model, model_slot::kUpdateAndDrawNoHook, 2u, 0u);
  const std::vector<f32> w = World(model);
  EXPECT_EQ(std::vector<f32>(w.begin() + 12, w.end()), (std::vector<f32>{4, 5, 6, 1}));
}

TEST_F(ModelObjectTest, PivotAndScaleShapeTheWorldMatrix) {
  const u32 model = NewModel();
  M(model).scale = GuestVector4{2, 3, 4, 1};
  M(model).pivot = GuestVector4{1, 2, 3, 0};
  const f32 h = std::sqrt(0.5f);
  Write(model, {10, 20, 30, 0}, {0, 0, h, h});  // a quarter turn about z
  ModelObject::UpdateTransform(model, kFullBlend);
  const std::vector<f32> w = World(model);
  // The turn maps x to y and y to -x, and each row is scaled by its own axis: 2, 3 and 4. The
  // pivot (1, 2, 3) run through those rows gives 1 * 2 = 2 in y, 2 * -3 = -6 in x and 3 * 4 = 12
  // in z, which is added to the position for (4, 22, 42).
  const f32 expected[16] = {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 10 - 6, 20 + 2, 30 + 12, 1};
  // The tolerance grows with the expected value, and the added 1 keeps it above zero for the
  // entries that should be 0. An exact comparison would not suit, since h is a rounded root.
  for (u32 i = 0; i < 16; ++i) EXPECT_NEAR(w[i], expected[i], 2e-6f * (1 + std::abs(expected[i]))) << i;
}

// Rows of the rotation of a unit quaternion, computed in double.
std::array<double, 9> ReferenceRows(double x, double y, double z, double w) {
  // Normalises again in double, because a quaternion normalised in single precision is still off
  // unit length by a rounding error that would otherwise count against the rebuild.
  const double n = std::sqrt(x * x + y * y + z * z + w * w);
  x /= n, y /= n, z /= n, w /= n;
  return {1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),
          2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
          2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y)};
}

TEST_F(ModelObjectTest, RotationRowsOfRandomUnitQuaternionsStayWithinTwoUlp) {
  // A fixed seed gives the same thousand quaternions on each run, so a failure can be repeated.
  std::mt19937 rng(2024);
  std::normal_distribution<f32> gauss(0.0f, 1.0f);
  const u32 model = NewModel();
  constexpr double kUlpOfOne = std::numeric_limits<f32>::epsilon();  // the rows' entries lie in [-1, 1]
  double worst = 0;
  for (int i = 0; i < 1000; ++i) {
    f32 q[4];
    f32 n = 0;
    for (f32& c : q) {
      // Four normal samples divided by their length spread evenly over all rotations, which
      // separate uniform samples would not.
      c = gauss(rng);
      n += c * c;
    }
    for (f32& c : q) c /= std::sqrt(n);
    // The snap makes both halves equal, so the blend adds nothing and the error measured is that
    // of the normalisation and the row formula alone.
    Write(model, {0, 0, 0, 0}, {q[0], q[1], q[2], q[3]}, 1);
    ModelObject::UpdateTransform(model, kFullBlend);
    const std::array<double, 9> ref = ReferenceRows(q[0], q[1], q[2], q[3]);
    const std::vector<f32> w = World(model);
    for (u32 r = 0; r < 3; ++r) {
      for (u32 c = 0; c < 3; ++c) {
        // The world matrix has four words to a row and the reference three, hence the two strides.
        // The scale is 1, so the rows can be compared without dividing it out.
        worst = std::max(worst, std::abs(double{w[4 * r + c]} - ref[3 * r + c]) / kUlpOfOne);
      }
      EXPECT_EQ(w[4 * r + 3], 0.0f);
    }
  }
  EXPECT_LE(worst, 2.0);
}

// The rebuild reads its six vectors as whole rows: every field must reach
// its own lane of its own step. Each case's matrix is compared bit for bit
// with the rebuild's formula evaluated on the fields one by one (a single
// NaN at most per case, so which operand carries it cannot matter).
TEST_F(ModelObjectTest, TheWorldMatrixIsTheRebuildOfEachFieldInItsOwnLane) {
  // This NaN carries a payload, and the results are compared as bits, so it has to come through
  // the rebuild just as it does through the formula below.
  const f32 nan = std::bit_cast<f32>(0x7FC12345u);
  const f32 inf = std::numeric_limits<f32>::infinity();
  struct Case {
    GuestVector4 previousPosition, position, previousRotation, rotation, scale, pivot;
    BlendFactor t;
  };
  const Case cases[] = {
      {{1, 2, 3, 4},
       {5, -6, 7, 8},
       {0.1f, 0.2f, 0.3f, 0.9f},
       {-0.4f, 0.5f, 0.6f, 0.2f},
       {2, 3, 4, 5},
       {7, -8, 9, 10},
       {0.25f, 0.5f, 0.75f, 0.125f}},
      {{-3, 0.5f, 11, 0}, {4, 4, -2, 0}, {0, 0, 0, 1}, {0.7f, 0, 0, 0.7f}, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}},
      {{1e30f, -1e-30f, 3, 0},
       {-1e30f, 2e-38f, -3, 0},
       {3, -2, 1, 0.5f},
       {-1, 4, 2, -3},
       {0.5f, -2, 1e-3f, 0},
       {1e3f, 1e-3f, -5, 2},
       {0.3f, 0.7f, 0.9f, 0.1f}},
      // A zero quaternion, an infinite one and NaNs in single fields.
      {{0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 4}, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {{0, 0, 0, 0}, {1, 2, 3, 4}, {inf, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 1, 1}, {0, 1, 0, 0}, {0, 0, 0, 0}},
      {{nan, 0, 0, 0}, {1, 2, 3, 4}, {0, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {{0, 0, 0, 0}, {1, 2, 3, 4}, {0, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 1, 1}, {0, 0, nan, 0}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {{0, 0, 0, 0}, {1, 2, 3, 4}, {0, 0, 0, 1}, {0, 1, 0, 1}, {1, nan, 1, 1}, {1, 1, 1, 0}, {0.5f, 0.5f, 0.5f, 0.5f}},
  };
  const u32 model = NewModel();
  for (size_t c = 0; c < std::size(cases); ++c) {
    const Case& k = cases[c];
    ModelObject& m = M(model);
    // The fields are set directly because SetTransform would choose the previous half itself and
    // might turn its sign. The test needs each value to reach the rebuild exactly as listed.
    m.previousPosition = k.previousPosition;
    m.position = k.position;
    m.previousRotation = k.previousRotation;
    m.rotation = k.rotation;
    m.scale = k.scale;
    m.pivot = k.pivot;
    // The rebuild runs only while this mark is set. It is set for each case, since the one model
    // is reused and a skipped rebuild would leave the previous case's matrix.
    m.flags = m.flags | model_flag::kTransformWritten;
    ModelObject::UpdateTransform(model, k.t);

    const auto& t = k.t;
    const GuestVector4 &p0 = k.previousPosition, &p1 = k.position, &q0 = k.previousRotation, &q1 = k.rotation;
    // Each lane has its own weight. In the first case x is 0.1 + (-0.4 - 0.1) * 0.25 = -0.025 and
    // w is 0.9 + (0.2 - 0.9) * 0.125 = 0.8125, so swapped lanes would show in the result.
    const f32 x = q0.x + (q1.x - q0.x) * t[0], y = q0.y + (q1.y - q0.y) * t[1], z = q0.z + (q1.z - q0.z) * t[2],
              w = q0.w + (q1.w - q0.w) * t[3];
    // The blend is rounded to single precision, then the length is taken in double. A zero
    // quaternion makes s infinite and 0 * s NaN, so the expected rows are NaN too; no fallback
    // rotation is expected.
    const f64 s = 1.0 / std::sqrt(f64{x} * x + f64{y} * y + f64{z} * z + f64{w} * w);
    const f64 qx = x * s, qy = y * s, qz = z * s, qw = w * s;
    const f64 sx = k.scale.x, sy = k.scale.y, sz = k.scale.z;
    // Each entry is rounded to single precision once, after the scale is applied. Rounding before
    // the scale could change the last bit, which this comparison would report.
    const f32 r[3][3] = {
        {static_cast<f32>((1.0 - 2.0 * (qy * qy + qz * qz)) * sx), static_cast<f32>(2.0 * (qx * qy + qw * qz) * sx),
         static_cast<f32>(2.0 * (qx * qz - qw * qy) * sx)},
        {static_cast<f32>(2.0 * (qx * qy - qw * qz) * sy), static_cast<f32>((1.0 - 2.0 * (qx * qx + qz * qz)) * sy),
         static_cast<f32>(2.0 * (qy * qz + qw * qx) * sy)},
        {static_cast<f32>(2.0 * (qx * qz + qw * qy) * sz), static_cast<f32>(2.0 * (qy * qz - qw * qx) * sz),
         static_cast<f32>((1.0 - 2.0 * (qx * qx + qy * qy)) * sz)}};
    // Positions blend in single precision throughout. The first case gives 1 + 4 * 0.25 = 2, 2 - 8
    // * 0.5 = -2 and 3 + 4 * 0.75 = 6.
    const f32 p[3] = {p0.x + (p1.x - p0.x) * t[0], p0.y + (p1.y - p0.y) * t[1], p0.z + (p1.z - p0.z) * t[2]};
    const GuestVector4& v = k.pivot;
    u32 expected[16];
    for (u32 i = 0; i < 3; ++i) {
      for (u32 j = 0; j < 3; ++j) expected[4 * i + j] = std::bit_cast<u32>(r[i][j]);
      // The fourth column is a constant 0, 0, 0, 1. The w values of position, scale and pivot are
      // nonzero in some cases to show that they do not leak into the matrix.
      expected[4 * i + 3] = 0;
      // The pivot goes through the rows already scaled and rounded, and the position is added
      // last. Floating-point addition depends on its order, so a regrouped sum might miss by a
      // bit.
      expected[12 + i] = std::bit_cast<u32>(v.x * r[0][i] + v.y * r[1][i] + v.z * r[2][i] + p[i]);
    }
    expected[15] = std::bit_cast<u32>(1.0f);
    for (u32 i = 0; i < 16; ++i) {
      EXPECT_EQ(Load<u32>(model + offsetof(ModelObject, world) + 4 * i), expected[i]) << "case " << c << " word " << i;
    }
  }
}

// The four combinations of an override's flag word against the products
// they stand for; the pending bit ends cleared.
TEST_F(ModelObjectTest, PendingOverridesReplaceOrMultiplyTheNodeMatrix) {
  struct Case {
    u32 flags;
    int product;  // -1 untouched, 0 override alone, 1 node x override, 2 override x second, 3 override x node
  };
  // Bit 0x01 marks the override pending, and the other bits choose the product. The last case has
  // 0x02 without 0x01, so its node must stay untouched although a product is named.
  const Case cases[] = {{0x01, 0}, {0x03, 1}, {0x05, 2}, {0x11, 3}, {0x02, -1}};
  // Builds sixteen distinct entries rising by 0.25 from the seed. Different seeds give matrices
  // whose products differ when the operands are swapped, so the cases can tell node x override
  // from override x node.
  auto matrix = [this](f32 seed) {
    const u32 m = image_.Reserve(64);
    for (u32 i = 0; i < 16; ++i) Store<f32>(m + 4 * i, seed + static_cast<f32>(i) * 0.25f);
    return m;
  };
  for (const Case& c : cases) {
    const u32 model = NewModel();
    const u32 node = matrix(1.0f);
    AttachInstance(model, 1, node);
    // A second copy from the same seed, because the frame update writes its result over the node's
    // matrix and the expected product still needs the old value.
    const u32 original = matrix(1.0f);
    const u32 override_matrix = matrix(-2.0f);
    const u32 second = matrix(0.5f);
    M(model).overrideCount = 1;
    M(model).overrideMatrices = override_matrix;
    M(model).secondMatrices = second;
    M(model).overrideFlags = image_.Words({c.flags});
    ModelObject::UpdateFrame(model, kFullBlend);
    const u32 expected = image_.Reserve(64);
    switch (c.product) {
      case -1:
        std::memcpy(Translate<u8>(expected), Translate<u8>(original), 64);
        break;  // not pending
      case 0:
        std::memcpy(Translate<u8>(expected), Translate<u8>(override_matrix), 64);
        break;
      case 1:
        Matrix4x4Multiply(expected, original, override_matrix);
        break;
      case 2:
        Matrix4x4Multiply(expected, override_matrix, second);
        break;
      default:
        Matrix4x4Multiply(expected, override_matrix, original);
        break;
    }
    for (u32 i = 0; i < 16; ++i) {
      EXPECT_EQ(Load<f32>(node + 4 * i), Load<f32>(expected + 4 * i)) << "flags " << c.flags << " entry " << i;
    }
    // Only the pending bit goes: 0x03 becomes 0x02 and 0x11 becomes 0x10. An override is thus
    // applied once per request, while its kind of product is remembered.
    EXPECT_EQ(Load<u32>(M(model).overrideFlags), c.flags & ~1u);
  }
}

TEST_F(ModelObjectTest, AnOverrideCountPastTheNodesWritesOnlyTheNodesThereAre) {
  const u32 model = NewModel();
  // There is room for eight matrices although the definition has three nodes, so a loop running to
  // the override count would land in the pattern and be seen.
  const u32 nodes = image_.Reserve(8 * 64);
  for (u32 b = 0; b < 8 * 64; b += 4) Store<u32>(nodes + b, 0xA5A5A5A5);
  AttachInstance(model, 3, nodes);
  const u32 overrides = image_.Reserve(8 * 64);
  for (u32 b = 0; b < 8 * 64; b += 4) Store<f32>(overrides + b, 1.5f);
  M(model).overrideCount = 8;
  M(model).overrideMatrices = overrides;
  M(model).overrideFlags = image_.Words({1, 1, 1, 1, 1, 1, 1, 1});
  ModelObject::UpdateFrame(model, kFullBlend);
  // Offset 2 * 64 + 60 is the last element of the third matrix, so the last valid node was written
  // to its end.
  EXPECT_EQ(Load<f32>(nodes + 2 * 64 + 60), 1.5f) << "the third node is written";
  for (u32 b = 3 * 64; b < 8 * 64; b += 4) ASSERT_EQ(Load<u32>(nodes + b), 0xA5A5A5A5u) << b;
  EXPECT_EQ(Load<u32>(M(model).overrideFlags + 12), 1u) << "an override past the nodes stays pending";
}

TEST_F(ModelObjectTest, SetNodeOverrideMarksTheNamedNodeOnly) {
  const u32 model = NewModel();
  // The name hash is the node record's third word, at +8, which is what the lookup compares.
  const u32 node_a = image_.Words({0, 0, 0x111});
  const u32 node_b = image_.Words({0, 0, 0x222});
  const u32 table = AllocateMemory(8);
  Store<u32>(table, node_a);
  Store<u32>(table + 4, node_b);
  const u32 instance = AttachInstance(model, 2, 0);
  Store<u32>(RenderInstance::At(instance).definition + 12, table);
  const u32 source = image_.Floats({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
  // The count and the array pointers are still 0 from construction, so this call has nowhere to
  // write and must return without storing anything.
  ModelObject::SetNodeOverride(model, 0x222, source);  // no override arrays yet
  M(model).overrideCount = 2;
  M(model).overrideMatrices = image_.Reserve(128);
  M(model).overrideFlags = image_.Words({0, 0x12});
  ModelObject::SetNodeOverride(model, 0x333, source);
  EXPECT_EQ(Load<u32>(M(model).overrideFlags + 4), 0x12u) << "a node the definition lacks";
  ModelObject::SetNodeOverride(model, 0x222, source);
  // The old word 0x12 is replaced, not added to: its bits 0x10 and 0x02 disappear and 0x05
  // remains, pending with the override x second product. Merging the two would have given 0x17.
  EXPECT_EQ(Load<u32>(M(model).overrideFlags + 4), 0x05u);
  // The node is at index 1, so its matrix starts 64 bytes in, and +60 is its last element: the
  // whole source matrix was copied.
  EXPECT_EQ(Load<f32>(M(model).overrideMatrices + 64 + 60), 9.0f);
  EXPECT_EQ(Load<u32>(M(model).overrideFlags), 0u);
}

TEST_F(ModelObjectTest, TheDeletingDestructorReturnsEveryBlock) {
  const u32 before = UsedBytes();
  const u32 source = image_.Reserve(kRenderResourceSize);
  const u32 model = ModelObject::CreateByName(source, image_.Text("crate"));
  ASSERT_NE(model, 0u);
  const u32 second = RenderInstance::Create(source, 0, 0);
  // Links a second instance behind the one made at creation, so that the destructor has to walk
  // the chain and not just release its head.
  RenderInstance::At(M(model).firstInstance).next = second;
  ModelObject::CreateAnimator(model, kTrackAnimatorType);
  ASSERT_NE(M(model).component, 0u);
  ModelObject& m = M(model);
  m.ownedBlock = AllocateMemory(32);
  m.secondMatrices = AllocateMemory(64);
  m.overrideMatrices = AllocateMemory(64);
  m.overrideFlags = AllocateMemory(4);
  m.countedBlock = AllocateMemory(40);
  m.overrideCount = 1;
  m.blockCount = 10;
  EXPECT_GT(UsedBytes(), before);
  // Destruct releases what the model owns but keeps the model's own block, so the reference m can
  // still be read. The cleared pointers are what let the second destruction below pass over blocks
  // already freed.
  ModelObject::Destruct(model);
  EXPECT_EQ(m.overrideMatrices, 0u);
  EXPECT_EQ(m.overrideFlags, 0u);
  EXPECT_EQ(m.secondMatrices, 0u);
  EXPECT_EQ(m.blockCount, 0u);
  GuestVirtualCall<u32>(model, model_slot::kDestroy, 1u);  // a second destruction frees nothing twice
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(ModelObjectTest, ANullSourceNeitherCreatesNorAllocates) {
  const u32 before = UsedBytes();
  tol::system::ScopedCallLog calls;
  EXPECT_EQ(ModelObject::CreateByName(0, image_.Text("crate")), 0u);
  // The call log shows that the null source was noticed before an instance was made; the byte
  // count alone would not tell this from one made and released again.
  EXPECT_TRUE(calls.Only({"RenderInstance::Create"}).empty());
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(ModelObjectTest, AModelThatFindsNoMemoryLeavesNothingBehind) {
  // Allocator A runs out of model-sized blocks; the smaller render instance
  // still finds room, the model does not.
  std::vector<u32> taken;
  // Takes blocks of the model's size until the allocator answers 0. Gaps too small for a model may
  // remain, and the render instance is expected to fit in one.
  for (u32 b = AllocatorA().Allocate(sizeof(ModelObject), 0); b != 0;
       b = AllocatorA().Allocate(sizeof(ModelObject), 0)) {
    taken.push_back(b);
  }
  ASSERT_FALSE(taken.empty());
  const u32 source = image_.Reserve(kRenderResourceSize);
  // The baseline is taken after the allocator has been filled, so the final comparison covers only
  // the failed creation.
  const u32 before = UsedBytes();
  tol::system::ScopedCallLog calls;
  EXPECT_EQ(ModelObject::CreateByName(source, image_.Text("crate")), 0u);
  // The instance is made before the model's block is requested. When that request fails there is
  // no model to own the instance, so the creation has to release it itself.
  EXPECT_EQ(calls.Only({"RenderInstance::ReleaseResources"}).size(), 1u) << "the instance made was released";
  EXPECT_EQ(UsedBytes(), before);
  for (u32 b : taken) FreeMemory(b);
}

// Flag 0x1000 sends every instance of the chain to the unscaled rebuild,
// the others to the ordinary one; either marks it rebuilt.
TEST_F(ModelObjectTest, TheInstanceUpdateChoosesTheRebuildByTheUnscaledFlag) {
  for (const bool unscaled : {false, true}) {
    SCOPED_TRACE(unscaled);
    const u32 model = NewModel();
    // The tail is attached first; attaching the head then replaces it as the first instance, and
    // the link is set by hand.
    const u32 second = AttachInstance(model, 0, 0);
    const u32 first = AttachInstance(model, 0, 0);
    RenderInstance::At(first).next = second;
    // The flags are assigned outright, which leaves only the choice of rebuild under test and
    // keeps the first instance's mesh batch from being drawn.
    M(model).flags = model_flag::kNoMeshBatch | (unscaled ? model_flag::kAlternateTransforms : 0u);
    tol::system::ScopedCallLog calls;
    ModelObject::UpdateInstances(model);
    // Only the ordinary rebuild appears in the log under this name, so two calls mean both
    // instances took it. The rebuilt flag checked below shows that the unscaled path reached both
    // as well.
    EXPECT_EQ(calls.Only({"RenderInstance::UpdateTransforms"}).size(), unscaled ? 0u : 2u);
    for (const u32 instance : {first, second}) {
      EXPECT_NE(RenderInstance::At(instance).flags & kRenderInstanceRebuiltFlag, 0);
    }
  }
}

TEST_F(ModelObjectTest, ShowingUpdatesAndTheFrameUpdateRunsTheInstancesAndTheAnimator) {
  const u32 model = NewModel();
  M(model).flags = 0;
  tol::system::ScopedCallLog calls;
  ModelObject::UpdateAndShow(model);
  EXPECT_EQ(M(model).flags & model_flag::kShown, model_flag::kShown);
  EXPECT_EQ(calls.Only({"ModelObject::UpdateTransform", "ModelObject::UpdateInstances"}),
            (std::vector<std::string>{"ModelObject::UpdateTransform", "ModelObject::UpdateInstances"}));

  calls.Clear();
  const u32 shown = NewModel();
  const u32 shown_instance = AttachInstance(shown, 0, 0);
  // The flag is added to those left by construction. The test never sets the shown flag itself,
  // and the emitter call expected below depends on the model being shown.
  M(shown).flags = M(shown).flags | model_flag::kAlternateTransforms;
  GuestVirtualCall<void>(shown, model_slot::kUpdateAndDrawNoHook, 2u, 0u);  // bit 1: no mesh batch
  EXPECT_EQ(calls.Only({"RenderInstance::UpdateTransforms", "DrawMeshBatch", "RenderInstance::UpdateEmitters"}),
            (std::vector<std::string>{"RenderInstance::UpdateEmitters"}));
  EXPECT_NE(RenderInstance::At(shown_instance).flags & kRenderInstanceRebuiltFlag, 0) << "the unscaled rebuild";
  calls.Clear();
  ModelObject::Hide(shown);
  // Options 0 would allow the frame update and the mesh batch, and the 1 asks for the animator
  // hook, so the hidden state alone keeps the model from doing any work.
  GuestVirtualCall<void>(shown, model_slot::kUpdateAndDraw, 0u, 1u, 0u);
  EXPECT_TRUE(calls.Only({"ModelObject::RunAnimatorUpdate", "RenderInstance::UpdateEmitters"}).empty())
      << "a hidden model is neither stepped nor drawn";
}

TEST_F(ModelObjectTest, EventCallbacksGoToEveryLayerEntryOfAnInstanceGroup) {
  const u32 model = image_.Reserve(sizeof(ModelObject));
  ModelObject::Construct(model, 0);
  ModelObject::InstallEventCallback(model, 1, 2, 3, 4);  // no component: nothing happens

  const u32 group = image_.Reserve(sizeof(InstanceGroup));
  InstanceGroup::Construct(group);
  ModelObject::At(model).component = group;
  const u32 first = image_.Reserve(kLayerEntrySize);
  const u32 second = image_.Reserve(kLayerEntrySize);
  // The entries form a singly linked list from activeLayers. Two are needed to show that the walk
  // goes beyond the head.
  InstanceGroup::At(group).activeLayers = first;
  Store<u32>(first + kLayerEntryNext, second);
  ModelObject::InstallEventCallback(model, 0x11, 0x22, 0x33, 0x44);
  for (u32 entry : {first, second}) {
    EXPECT_EQ(Load<u32>(entry + kLayerEntryCallback), 0x11u);
    // The four parameters are stored as consecutive words, so +12 is the fourth.
    EXPECT_EQ(Load<u32>(entry + kLayerEntryCallback + 12), 0x44u);
  }

  // The second entry now points back to the first. The walk has to stop by its own limit, since it
  // would never meet a null link here.
  Store<u32>(second + kLayerEntryNext, first);  // a list that loops ends at the cap
  ModelObject::InstallEventCallback(model, 0x55, 0, 0, 0);
  EXPECT_EQ(Load<u32>(first + kLayerEntryCallback), 0x55u);

  const u32 other = image_.Reserve(sizeof(InstanceGroup));
  InstanceGroup::Construct(other);
  EXPECT_EQ(GuestVirtualCall<u32>(other, instance_group_slot::kTypeHash), kInstanceGroupTypeHash);
  // Without a render instance there is no clip table to play from.
  EXPECT_EQ(GuestVirtualCall<u32>(other, instance_group_slot::kPlay, 0xF7050A5Bu, 1.0f, 0.0f, 0x7FFFFFFFu, 0.0f), 0u);
  // The refused play must also leave the list empty; an entry added before the failure would stay
  // behind without a clip.
  EXPECT_EQ(InstanceGroup::At(other).activeLayers, 0u);
}

TEST_F(ModelObjectTest, ANodeListMakesTheModelOfItsNamedItem) {
  // A resource of one node, its root named 0x77.
  const u32 root = loaded_file_test::Zeroed(64);
  Store<u32>(root + NodeList::kRecordNameOffset, 0x77);
  const u32 item = loaded_file_test::Zeroed(kRenderResourceSize);
  orv::testing::BindItem(item, loaded_file_test::Zeroed(orv::testing::kBindBlockSize), root);
  const u32 list = AllocateMemory(12);
  // The list is a count, a pointer to the item array, and here the array itself directly behind
  // them at +8.
  Store<u32>(list, 1);
  Store<u32>(list + 4, list + 8);
  Store<u32>(list + 8, item);
  EXPECT_EQ(ModelObject::CreateFromNodeList(list, 0x78, image_.Text("box")), 0u) << "no item of that hash";
  const u32 model = ModelObject::CreateFromNodeList(list, 0x77, image_.Text("box"));
  ASSERT_NE(model, 0u);
  // The instance refers to the very item found in the list, not to a copy, so the item must
  // outlive the model.
  EXPECT_EQ(Load<u32>(ModelObject::At(model).firstInstance + kRenderInstanceDefinitionOffset), item);
}

// Part lengths are clamped between the pool's zero and the ceiling.
TEST_F(ModelObjectTest, PartLengthsAreClampedAndPartSizesGoBackToTheBudget) {
  const u32 model = NewModel();
  const u32 part_a = image_.Reserve(96);
  const u32 part_b = image_.Reserve(96);
  const u32 instance = AttachInstance(model, 0, 0);
  // The parts loops take their bound from the definition and the pointers from the instance, so
  // both must agree on 2.
  Store<u32>(RenderInstance::At(instance).definition + kDefinitionPartCountOffset, 2);
  RenderInstance::At(instance).parts = image_.Words({part_a, part_b});
  const f32 ceiling = PartLengthCeiling();
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  // The cases cover a length in range, one above, one below and NaN. The added 1 keeps the second
  // case above the ceiling even if that were 0.
  const std::pair<f32, f32> cases[] = {
      {0.25f * ceiling, 0.25f * ceiling}, {2 * ceiling + 1, ceiling}, {-1.0f, 0.0f}, {nan, ceiling}};
  for (const auto& [length, expected] : cases) {
    ModelObject::SetPartsLength(model, length);
    // Checks the second part, which shows that the loop went past the first.
    EXPECT_EQ(Load<f32>(part_b + kPartLengthOffset), expected) << length;
  }
  Store<u32>(part_a + kPartBlockSizeOffset, 100);
  Store<u32>(part_b + kPartBlockSizeOffset, 28);
  EXPECT_EQ(ModelObject::SumPartSizes(model), 128u);
  PartByteCounter() = 1000;
  // Gives 100 + 28 = 128 back to the budget, so 1000 becomes 1128. The sizes are cleared as well,
  // and a repeated release would add nothing.
  ModelObject::ReleasePartSizes(model);
  EXPECT_EQ(PartByteCounter(), 1128u);
  EXPECT_EQ(ModelObject::SumPartSizes(model), 0u);
  RenderInstance::At(instance).id = 0x42;
  EXPECT_EQ(ModelObject::FindInstanceById(model, 0x42), instance);
  EXPECT_EQ(ModelObject::FindInstanceById(model, 0x43), 0u);
  EXPECT_EQ(ModelObject::HasResource(model, 0x42), 0u) << "a definition without a table";
}

// The counters are globals because the stubs below are bound as plain guest functions and cannot
// capture anything from the test.
u32 g_animator_updates = 0;
u32 g_animator_hooks = 0;
void AnimatorUpdate(u32, u32) { ++g_animator_updates; }
void AnimatorHook(u32) { ++g_animator_hooks; }
void AnimatorNothing(u32) {}

// The animator steps in the frame update only while both of its flags are
// set; its after-transform hook runs whenever there is one.
TEST_F(ModelObjectTest, TheFrameUpdateStepsTheAnimatorOnlyWithBothFlags) {
  // Every slot gets a callable stub first, so a call to a slot this test does not count lands
  // harmlessly; the two that matter are then replaced.
  std::vector<u32> slots(17, ImageBuilder::Bind(GuestEntry<&AnimatorNothing>, "nothing"));
  slots[animator_slot::kUpdate / 4] = ImageBuilder::Bind(GuestEntry<&AnimatorUpdate>, "update");
  slots[animator_slot::kAfterTransform / 4] = ImageBuilder::Bind(GuestEntry<&AnimatorHook>, "hook");
  const u32 animator = image_.Object(image_.DispatchTable(slots), 56);
  struct Case {
    u32 flags;
    u32 frame_updates;  // through UpdateFrame
    u32 slot_updates;   // through the model's +12
  };
  // The second case separates the two paths: with only the runs flag, the model's own slot steps
  // the animator but the frame update does not. The in-frame flag alone allows neither.
  const Case cases[] = {{model_flag::kAnimatorInFrame | model_flag::kAnimatorRuns, 1, 1},
                        {model_flag::kAnimatorRuns, 0, 1},
                        {model_flag::kAnimatorInFrame, 0, 0}};
  for (const Case& c : cases) {
    const u32 model = NewModel();
    M(model).component = animator;
    M(model).flags = c.flags;
    g_animator_updates = g_animator_hooks = 0;
    ModelObject::UpdateFrame(model, kFullBlend);
    EXPECT_EQ(g_animator_updates, c.frame_updates) << c.flags;
    EXPECT_EQ(g_animator_hooks, 1u) << c.flags;
    // The count is reset between the two paths so that a step made by the frame update is not
    // credited to the slot call.
    g_animator_updates = 0;
    GuestVirtualCall<void>(model, model_slot::kRunAnimatorUpdate, 0u);
    EXPECT_EQ(g_animator_updates, c.slot_updates) << c.flags;
  }
}

TEST_F(ModelObjectTest, WalkInstanceNodesTakesTheValueThenTheNodeName) {
  const u32 model = NewModel();
  const u32 table = AllocateMemory(8);
  Store<u32>(table, image_.Words({0, 0, 0x111}));
  Store<u32>(table + 4, image_.Words({0, 0, 0x222}));
  const u32 instance = AttachInstance(model, 2, 0);
  Store<u32>(RenderInstance::At(instance).definition + 12, table);
  // One state byte per node, in the order of the node table. The length is passed because the
  // literal consists of zero bytes.
  const u32 states = image_.Bytes("\x00\x00", 2);
  RenderInstance::At(instance).nodeStates = states;
  ModelObject::WalkInstanceNodes(model, -1, 0x222, 0);
  ModelObject::WalkInstanceNodes(model, static_cast<s32>(render_node_mode::kBoth), 0x333, 0);
  EXPECT_EQ(Load<u8>(states + 1), 0u) << "a negative value or an unknown node changes nothing";
  ModelObject::WalkInstanceNodes(model, static_cast<s32>(render_node_mode::kBoth), 0x222, 0);
  // The second node's state byte becomes 0x06 for this mode, while the first byte stays 0 because
  // the subtree argument is 0.
  EXPECT_EQ(Load<u8>(states + 1), 0x06u);
  EXPECT_EQ(Load<u8>(states), 0u) << "the named node alone";
}

}  // namespace
