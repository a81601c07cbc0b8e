/*
 * Checks both falloff routines against small hand-computed cases in guest memory. One fixture
 * plants the image constants, a box, a reference object and a value record, then evaluates the
 * scalar for a given mode, kind and position. A second fixture builds on it to prepare constant
 * records, pre-filled so that untouched elements can be told from written ones. The last test
 * covers the weights that stay cached between calls.
 */
#include "port/game/render/lighting/falloff_desc.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/lighting/material_params.h"
#include "port/game/render/renderer/transform_cache.h"
#include "testing/guest_test.h"

namespace {

using Vec4 = std::array<f32, 4>;

// Shared state for the scalar tests. The members hold guest addresses, not host pointers, and are
// allocated afresh for each test.
class FalloffDescTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The sources are planted before any call, because the weights are copied from them on first
    // use. They differ from one another, so a swapped pair would change the luminance.
    Store<f32>(kLuminanceWeightX, 0.25f);
    Store<f32>(kLuminanceWeightY, 0.5f);
    Store<f32>(kLuminanceWeightZ, 0.125f);
    Store<f32>(kFalloffPowerNumerator, 3.0f);
    Store<f64>(kFalloffPowerBase, 2.0);
    Store<f32>(kMaterialVector3W, 0.0f);
    SetWorldTranslation(0);
    // Identity axes, a centre at the origin and half extents of 1 put the faces at -1 and 1 on
    // each axis, so a reference at x = 3 is 2 away.
    box_ = Vectors({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    half_ = Vectors({{1, 1, 1, 0}});
    // The position takes the last 16 of these 64 bytes, from offset 48.
    reference_ = AllocateMemory(64);
    values_ = AllocateMemory(sizeof(FalloffValues));
    FalloffValues& v = *Translate<FalloffValues>(values_);
    v = {};
    // Every field that is read gets a different value, so a result shows which ones went into it:
    // w times s is 6, w alone is 2 and the constant is 0.5.
    v.constant = 0.5f;
    v.inner = 1.0f;
    v.slope = 0.5f;
    v.factor = 2.0f;
    v.second = 3.0f;
    v.reference = reference_;
    out_ = AllocateMemory(16);
  }
  // Packs the rows one after another in a 16-byte aligned block, which matters because vector
  // addresses are rounded down to 16 when read.
  static u32 Vectors(std::initializer_list<Vec4> rows) {
    const u32 block = AllocateAlignedFromBottom(16, 16 * static_cast<u32>(rows.size()));
    u32 at = block;
    for (const Vec4& r : rows) {
      for (u32 i = 0; i < 4; ++i) Store<f32>(at + 4 * i, r[i]);
      at += 16;
    }
    return block;
  }
  // The cache's world matrix a translation along x; its local-space matrix
  // follows from it.
  static void SetWorldTranslation(f32 x) {
    // Points are row vectors, so the translation goes in the fourth row.
    TransformCache::SetWorld(Vectors({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, 0, 0, 1}}));
  }
  static u32 Chunk(u32 mode, s32 kind, Vec4 colour = {}) {
    const u32 chunk = AllocateMemory(sizeof(MaterialParamChunk));
    MaterialParamChunk& c = *Translate<MaterialParamChunk>(chunk);
    // Cleared first, as the descriptor below is a second view of the same bytes and would
    // otherwise be wiped.
    c = {};
    FalloffDesc& d = *Translate<FalloffDesc>(chunk);
    d.mode = mode;
    d.extra[0] = 4.5f;
    d.extra[1] = 5.5f;
    d.kind = kind;
    // The colour is the vector parameter: x, y, z after the scalar w.
    for (u32 k = 0; k < 3; ++k) c.values[k + 1] = std::bit_cast<u32>(colour[k]);
    c.values[0] = std::bit_cast<u32>(colour[3]);
    return chunk;
  }
  f32 Evaluate(u32 mode, s32 kind, Vec4 reference) {
    for (u32 i = 0; i < 4; ++i) Store<f32>(reference_ + kFalloffReferencePositionOffset + 4 * i, reference[i]);
    // No case expects -99, so an element left unwritten fails the comparison below.
    for (u32 i = 0; i < 4; ++i) Store<f32>(out_ + 4 * i, -99.0f);
    // The chunk's colour stays zero here, since the scalar does not depend on it.
    FalloffDesc::EvaluateScalar(out_, Chunk(mode, kind), box_, half_, values_);
    const f32 r = Load<f32>(out_);
    for (u32 i = 1; i < 4; ++i) EXPECT_EQ(Load<f32>(out_ + 4 * i), r) << "every element";
    return r;
  }
  u32 box_ = 0, half_ = 0, reference_ = 0, values_ = 0, out_ = 0;
};

TEST_F(FalloffDescTest, TheScalarByModeKindAndDistance) {
  struct Row {
    const char* name;
    u32 mode;
    s32 kind;
    Vec4 reference;
    f32 expected;
  };
  const Vec4 at3{3, 0, 0, 1}, inside{0.5f, 0.25f, 0, 1};
  // At x = 3 the distance is 2, so the spread is 1 + (2 - 1) = 2 and w times s is 6. Kind 1 gives
  // 6 / 2 = 3, kind 3 gives 6 / 16 = 0.375 and the linear kinds give 6 * 2 = 12.
  const Row rows[] = {
      {"mode 5 at d = 2", 5, 0, at3, 1.0f},
      {"mode 5 at d = 0.5: within the inner distance", 5, 0, {1.5f, 0, 0, 1}, 2.0f},
      {"mode 5 inside the box", 5, 0, inside, 2.0f},
      {"mode 5 at d = 4: fallen off", 5, 0, {5, 0, 0, 1}, 0.0f},
      {"mode 1, kind 1", 1, 1, at3, 3.0f},
      {"mode 2, kind 1", 2, 1, at3, 3.0f},
      {"mode 1, kind 2", 1, 2, at3, 1.5f},
      {"mode 2, kind 3", 2, 3, at3, 0.375f},
      {"mode 1, kind -1: linear", 1, -1, at3, 12.0f},
      {"mode 2, kind 4: linear", 2, 4, at3, 12.0f},
      {"mode 1, kind 1, inside the box", 1, 1, inside, 6.0f},
      {"mode 1, kind -1, inside the box: d = 0", 1, -1, inside, 0.0f},
      {"mode 3: the constant", 3, 2, at3, 0.5f},
      {"mode 2, kind 0: w", 2, 0, at3, 2.0f},
      {"mode 1, kind 0: w s", 1, 0, at3, 6.0f},
      {"mode 0", 0, 1, at3, 0.0f},
      {"mode 4", 4, 1, at3, 0.0f},
      {"mode 6", 6, 1, at3, 0.0f},
  };
  for (const Row& r : rows) {
    EXPECT_FLOAT_EQ(Evaluate(r.mode, r.kind, r.reference), r.expected) << r.name;
  }
}

TEST_F(FalloffDescTest, TheDistanceIsTakenThroughTheTransformCache) {
  // The box lies at world x = 10: a reference at 13 is 2 from its face.
  SetWorldTranslation(10);
  // The reference is at 3 in local space, where the nearest box point is 1; taken back out that is
  // 11, and 13 - 11 = 2.
  EXPECT_FLOAT_EQ(Evaluate(5, 0, {13, 0, 0, 1}), 1.0f);
  EXPECT_FLOAT_EQ(Evaluate(1, -1, {13, 0, 0, 1}), 12.0f);
  EXPECT_FLOAT_EQ(Evaluate(1, -1, {10.5f, 0.5f, 0, 1}), 0.0f) << "inside the moved box";
  // The opposite face: local -7 meets the box at -1, which is 9 in the world, so the result is 6 *
  // 6 = 36.
  EXPECT_FLOAT_EQ(Evaluate(1, -1, {3, 0, 0, 1}), 36.0f) << "6 from the face at x = 9";
}

// Prepares constant records on top of the base fixture, whose planted weights, numerator and base
// fix the expected numbers.
class FalloffConstantsTest : public FalloffDescTest {
 protected:
  FalloffConstants& Prepare(u32 mode, s32 kind) {
    record_ = AllocateAlignedFromBottom(16, sizeof(FalloffConstants));
    FalloffConstants& r = *Translate<FalloffConstants>(record_);
    r = {};
    // A marker for elements the mode leaves alone; the expected rows repeat the 9 wherever nothing
    // may be written.
    for (u32 i = 0; i < 4; ++i) r.k[i] = 9.0f;
    r.instance = AllocateMemory(80);
    Store<u32>(r.instance + kMaterialInstanceTableOffset, 0);
    FalloffDesc::PrepareConstants(Chunk(mode, kind, {0.2f, 0.4f, 0.6f, 0.8f}), record_);
    return r;
  }
  static Vec4 Read(const be<f32>* v) { return {v[0], v[1], v[2], v[3]}; }
  u32 record_ = 0;
};

TEST_F(FalloffConstantsTest, ConstantsByMode) {
  // Comes to 0.05 + 0.2 + 0.075 = 0.325. It is grouped like the code under test because the rows
  // are compared exactly, where another order could differ in the last bit.
  const f32 lum = (0.25f * 0.2f + 0.5f * 0.4f) + 0.125f * 0.6f;
  const Vec4 c{0.2f, 0.4f, 0.6f, 0.8f};
  const Vec4 scaled{0.2f * 0.8f, 0.4f * 0.8f, 0.6f * 0.8f, 0.8f};
  struct Row {
    const char* name;
    u32 mode;
    s32 kind;
    Vec4 k, colour;
  };
  const Row rows[] = {
      {"mode 0: alpha lum, the colour scaled", 0, 0, {0.8f * lum, 9, 9, 9}, scaled},
      {"mode 1, kind 2: the inverse power", 1, 2, {9, 0.8f * (3.0f / 4.0f), 2, lum}, c},
      {"mode 2, kind 1", 2, 1, {9, 0.8f * (3.0f / 2.0f), 1, lum}, c},
      {"mode 2, kind 0: alpha root lum", 2, 0, {9, 9, 9, 0.8f * std::sqrt(lum)}, c},
      {"mode 5: the chunk's extras", 5, 3, {9, 4.5f, 5.5f, 0.8f * lum}, scaled},
  };
  for (const Row& r : rows) {
    const FalloffConstants& out = Prepare(r.mode, r.kind);
    EXPECT_EQ(Read(out.k), r.k) << r.name;
    EXPECT_EQ(Read(out.colour), r.colour) << r.name;
  }
}

TEST_F(FalloffConstantsTest, TheLuminanceWeightsAreBuiltOnce) {
  // Planted before the first call so that a write to the fourth element would show.
  Store<f32>(kLuminanceWeightsAddress + 12, 42.0f);
  Prepare(0, 0);
  EXPECT_EQ(Load<u32>(kLuminanceWeightsGuardAddress) & 1u, 1u);
  EXPECT_EQ(Load<f32>(kLuminanceWeightsAddress + 4), 0.5f);
  EXPECT_EQ(Load<f32>(kLuminanceWeightsAddress + 12), 42.0f) << "element 3 is not written";
  const f32 first = Read(Prepare(0, 0).k)[0];
  // If the weights were built again, k[0] would jump from about 0.26 to about 16.2.
  Store<f32>(kLuminanceWeightX, 100.0f);
  EXPECT_EQ(Read(Prepare(0, 0).k)[0], first) << "the image's value is read only once";
}

}  // namespace
