/*
 * Pins down the intersection code layer by layer: segment against sphere, segment against one
 * triangle, then whole mesh records, where the sphere is tried before the triangles. It goes on to
 * the guest entry point with its register arguments, to relocation of stored offsets, and to
 * malformed records. Outputs live in one guest block filled with a marker value, so the tests can
 * tell which outputs a call wrote and which it left alone. That block has to be refilled with
 * Clear before each call whose untouched outputs are checked.
 */
#include "port/game/render/resources/mesh_geometry.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/mesh_geometry_builder.h"

namespace {

using orv::testing::GuardedInput;
using orv::testing::MeshGeometryBuilder;
using orv::testing::ScopedLogCapture;
using Tri = MeshGeometryBuilder::Triangle;

// A value that none of the expected results use, so finding it in an output means the call did not
// write there.
constexpr f32 kUntouched = -77.0f;

struct Expect4 {
  f32 x, y, z, w;
};

void ExpectLanes(const GuestVector4& v, const Expect4& e, const char* what) {
  EXPECT_FLOAT_EQ(f32{v.x}, e.x) << what;
  EXPECT_FLOAT_EQ(f32{v.y}, e.y) << what;
  EXPECT_FLOAT_EQ(f32{v.z}, e.z) << what;
  EXPECT_FLOAT_EQ(f32{v.w}, e.w) << what;
}

// The 96 bytes at out_ are four vectors, Out(0) to Out(3), in the first 64 bytes, then eight
// words, Word(0) to Word(7), from +64. Clear covers both parts, as 24 floats.
class MeshGeometryTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    out_ = AllocateAlignedFromBottom(16, 96);
    Clear();
  }
  void Clear() {
    for (u32 i = 0; i < 24; ++i) Store<f32>(out_ + 4 * i, kUntouched);
  }
  GuestVector4& Out(u32 i) { return *Translate<GuestVector4>(out_ + 16 * i); }
  be<u32>& Word(u32 i) { return *Translate<be<u32>>(out_ + 64 + 4 * i); }
  static u32 Place(const MeshGeometryBuilder& b) {
    return b.Place([](u32 size) { return AllocateAlignedFromBottom(16, size); });
  }
  u32 out_ = 0;
};

TEST_F(MeshGeometryTest, SegmentsAgainstTheUnitSphere) {
  struct Row {
    const char* name;
    SegmentLanes a, b;
    u32 answer;
    // Kept apart from the answer, because a miss may still write the distance.
    std::optional<f32> distance;  // none: not written
    std::optional<Expect4> point;
  };
  // The first segment starts at z = -5 and enters at z = -1, hence 4. The second enters at the
  // same distance but is only 2 long, so it misses with the distance written and the point left
  // alone. A start inside gives distance 0 and the start itself as the point, except for a segment
  // of length 0, which is a miss.
  const Row rows[] = {
      {"through it", {0, 0, -5, 1}, {0, 0, 5, 1}, 1, 4.0f, Expect4{0, 0, -1, 1}},
      {"ending before it", {0, 0, -5, 1}, {0, 0, -3, 1}, 0, 4.0f, std::nullopt},
      {"from its centre", {0, 0, 0, 1}, {0, 0, 5, 1}, 1, 0.0f, Expect4{0, 0, 0, 1}},
      {"from inside, off centre", {0, 0.5f, 0, 1}, {0, 0.5f, 5, 1}, 1, 0.0f, Expect4{0, 0.5f, 0, 1}},
      {"passing at distance 2", {2, 0, -5, 1}, {2, 0, 5, 1}, 0, std::nullopt, std::nullopt},
      {"moving away from outside", {0, 0, 2, 1}, {0, 0, 5, 1}, 0, std::nullopt, std::nullopt},
      {"of length 0, inside", {0, 0, 0, 1}, {0, 0, 0, 1}, 0, std::nullopt, std::nullopt},
  };
  for (const Row& r : rows) {
    Clear();
    EXPECT_EQ(SegmentSphereIntersect(&Out(0), &Out(1), r.a, r.b, {0, 0, 0, 1}), r.answer) << r.name;
    const f32 d = r.distance.value_or(kUntouched);
    ExpectLanes(Out(0), {d, d, d, d}, r.name);
    ExpectLanes(Out(1), r.point.value_or(Expect4{kUntouched, kUntouched, kUntouched, kUntouched}), r.name);
  }
}

TEST_F(MeshGeometryTest, SegmentsAgainstOneTriangle) {
  const u32 triangle = AllocateAlignedFromBottom(16, kCollisionTriangleSize);
  // The edges (1, 0, 0) and (0, 1, 0) give the normal (0, 0, 1), so the front faces up and heights
  // above the plane equal z.
  const f32 corners[3][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
  for (u32 c = 0; c < 3; ++c) {
    for (u32 k = 0; k < 4; ++k) Store<f32>(triangle + 16 * c + 4 * k, corners[c][k]);
  }
  struct Row {
    const char* name;
    f32 x, y, from, to;
    u32 answer;
    std::optional<f32> value;  // the height, or t on a hit; none: not written
  };
  // One output has two meanings. From z = 1 to -1 a hit gives t = 1 / 2 = 0.5, while the same
  // segment outside the triangle leaves the start's height, 1. Ending above the plane leaves 2.
  // Coming from the back writes nothing. Edges, corners and either end lying on the plane count as
  // hits, with t = 0 or 1 at the ends.
  const Row rows[] = {
      {"inside", 0.2f, 0.2f, 1, -1, 1, 0.5f},
      {"from the back", 0.2f, 0.2f, -1, 1, 0, std::nullopt},
      {"outside: the height stays", 0.8f, 0.8f, 1, -1, 0, 1.0f},
      {"on the hypotenuse", 0.5f, 0.5f, 1, -1, 1, 0.5f},
      {"on a corner", 0, 0, 1, -1, 1, 0.5f},
      {"ending above the plane", 0.2f, 0.2f, 2, 1, 0, 2.0f},
      {"starting on the plane", 0.2f, 0.2f, 0, -1, 1, 0.0f},
      {"ending on the plane", 0.2f, 0.2f, 1, 0, 1, 1.0f},
  };
  for (const Row& r : rows) {
    Clear();
    EXPECT_EQ(SegmentTriangleIntersect(triangle, &Out(0), &Out(1), &Out(2), {r.x, r.y, r.from, 1}, {r.x, r.y, r.to, 1}),
              r.answer)
        << r.name;
    // The normal is expected in each row, including the misses.
    ExpectLanes(Out(0), {0, 0, 1, 0}, r.name);
    const f32 v = r.value.value_or(kUntouched);
    ExpectLanes(Out(2), {v, v, v, v}, r.name);
    if (r.answer == 1) {
      // Rebuilds the hit height from t: from 1 to -1 with t = 0.5 gives 1 - 2 * 0.5 = 0, which is
      // the plane.
      const f32 z = r.from + (r.to - r.from) * v;
      ExpectLanes(Out(1), {r.x, r.y, z, 1}, r.name);
    } else {
      EXPECT_EQ(f32{Out(1).x}, kUntouched) << r.name;
    }
  }
  Clear();
  EXPECT_EQ(SegmentTriangleIntersect(triangle, &Out(0), &Out(1), &Out(2), {0, 0, 1, 1}, {1, 1, 1, 1}), 0u)
      << "parallel to the plane";
  EXPECT_EQ(f32{Out(2).x}, kUntouched);
}

// A flat triangle at height z around the z axis, facing up.
Tri Flat(f32 z, u32 value) { return {{-4, -4, z}, {4, -4, z}, {0, 4, z}, value}; }

TEST_F(MeshGeometryTest, TheNearestTriangleWinsAndOfEqualOnesTheLater) {
  struct Row {
    const char* name;
    u16 kind;
    std::vector<Tri> triangles;
    u32 answer;
    Expect4 point;
    u32 index, value;
    bool normal_written;
  };
  const u32 none = 0xFFFFFFFF;
  // The segment runs down from z = 8 and enters the sphere of radius 4 at z = 4. Flat(9) lies
  // above the start, so it is not met; the answer is then false, yet the point holds the sphere's
  // entry and both words hold none. Kinds 1 and 2 give the same outputs with the answer true. Of
  // two triangles at the same depth the later wins, unlike meshes in the geometry query, where the
  // first does.
  const Row rows[] = {
      {"stacked, the upper first", 0, {Flat(2, 0xA0), Flat(1, 0xA1)}, 1, {0, 0, 2, 1}, 0, 0xA0, true},
      {"stacked, the upper last", 0, {Flat(1, 0xA0), Flat(2, 0xA1)}, 1, {0, 0, 2, 1}, 1, 0xA1, true},
      {"two at the same depth", 0, {Flat(2, 0xA0), Flat(2, 0xA1)}, 1, {0, 0, 2, 1}, 1, 0xA1, true},
      {"a lower one after the hit", 0, {Flat(2, 0xA0), Flat(-2, 0xA1), Flat(1, 0xA2)}, 1, {0, 0, 2, 1}, 0, 0xA0, true},
      {"none met: the sphere's entry", 0, {Flat(9, 0xA0)}, 0, {0, 0, 4, 1}, none, none, false},
      {"no triangles", 0, {}, 0, {0, 0, 4, 1}, none, none, false},
      {"kind 1: the sphere alone", 1, {Flat(2, 0xA0)}, 1, {0, 0, 4, 1}, none, none, false},
      {"kind 2: the sphere alone", 2, {Flat(2, 0xA0)}, 1, {0, 0, 4, 1}, none, none, false},
  };
  for (const Row& r : rows) {
    MeshGeometryBuilder b;
    b.Kind(r.kind).Sphere(0, 0, 0, 4);
    for (const Tri& t : r.triangles) b.Add(t);
    const u32 mesh = Place(b);
    Clear();
    // Starting from 5 shows that none is really stored when no triangle is met, and not just left
    // over.
    u32 index = 5, value = 5;
    EXPECT_EQ(MeshGeometry::IntersectSegment(mesh, {0, 0, 8, 1}, {0, 0, -8, 1}, &Out(0), &Out(1), &index, &value),
              r.answer == 1)
        << r.name;
    ExpectLanes(Out(1), r.point, r.name);
    EXPECT_EQ(index, r.index) << r.name;
    EXPECT_EQ(value, r.value) << r.name;
    if (r.normal_written) {
      // The edges (8, 0, 0) and (4, 8, 0) have the cross product z = 8 * 8 = 64, so the normal is
      // passed on without being scaled to length 1.
      ExpectLanes(Out(0), {0, 0, 64, 0}, r.name);
    } else {
      EXPECT_EQ(f32{Out(0).x}, kUntouched) << r.name;
    }
  }
}

TEST_F(MeshGeometryTest, ASphereMissWritesNothing) {
  MeshGeometryBuilder b;
  // The triangle lies across the segment's path but the sphere is off at x = 20, so the false
  // answer shows that the sphere test comes first and ends the call.
  b.Sphere(20, 0, 0, 1).Add(Flat(0, 1));
  u32 index = 5, value = 6;
  EXPECT_FALSE(MeshGeometry::IntersectSegment(Place(b), {0, 0, 8, 1}, {0, 0, -8, 1}, &Out(0), &Out(1), &index, &value));
  EXPECT_EQ(f32{Out(0).x}, kUntouched);
  EXPECT_EQ(f32{Out(1).x}, kUntouched);
  EXPECT_EQ(index, 5u);
  EXPECT_EQ(value, 6u);
}

TEST_F(MeshGeometryTest, TheGuestEntryWritesBigEndianWords) {
  MeshGeometryBuilder b;
  // Flat(9) is above the start and takes index 0, so the hit has index 1. The four bytes of
  // 0x11223344 all differ, so a wrong byte order would show.
  b.Sphere(0, 0, 0, 4).Add(Flat(9, 1)).Add(Flat(1, 0x11223344));
  const u32 mesh = Place(b);
  // Out(2) and Out(3) carry the segment's ends into the call here, while Out(0), Out(1) and the
  // first two words receive the results.
  Out(2) = {0, 0, 8, 1};
  Out(3) = {0, 0, -8, 1};
  PPCContext& ctx = context();
  // Arguments go in r3 to r9 in the order of IntersectSegment: mesh, start, end, normal, point,
  // index, value. The last six are guest addresses into out_, and the answer comes back in r3.
  ctx.r[3].u64 = mesh;
  ctx.r[4].u64 = out_ + 32;
  ctx.r[5].u64 = out_ + 48;
  ctx.r[6].u64 = out_;
  ctx.r[7].u64 = out_ + 16;
  ctx.r[8].u64 = out_ + 64;
  ctx.r[9].u64 = out_ + 68;
  tol::runtime::LookupFunction(0x824D5760)(ctx, tol::memory::Base());
  EXPECT_EQ(ctx.r[3].u32, 1u);
  EXPECT_EQ(u32{Word(0)}, 1u);
  EXPECT_EQ(u32{Word(1)}, 0x11223344u);
  EXPECT_FLOAT_EQ(f32{Out(1).z}, 1.0f);
}

TEST_F(MeshGeometryTest, RelocationAddsTheLoadAddressAndKeepsArraysInsideTheBlock) {
  MeshGeometryBuilder b;
  b.Add(Flat(1, 7)).Add(Flat(2, 8));
  const std::vector<u8> stored = b.Stored();
  const u32 block = AllocateAlignedFromBottom(16, b.Size());
  // Relocation overwrites the offsets in place with addresses, so the stored bytes are written
  // afresh before each relocation of the record.
  const auto load = [&] { tol::memory::Write(block, stored.data(), static_cast<u32>(stored.size())); };
  const HoldingAllocation bounds{block, b.Size()};
  CollisionMesh& mesh = *Translate<CollisionMesh>(block);

  load();
  // Both arguments are the block because the record sits at its very start, so the load address
  // and the record's address are the same.
  MeshGeometry::RelocateIfPresent(block, block);
  EXPECT_EQ(u32{mesh.attributes}, block + MeshGeometryBuilder::kValuesOffset);
  EXPECT_EQ(u32{mesh.triangles}, block + b.TrianglesOffset());
  MeshGeometry::RelocateIfPresent(0, block);  // nothing for no record

  struct Row {
    const char* name;
    u32 count, values, triangles;
    u32 expected_values, expected_triangles;  // offsets from the block, ~0: stored as 0
    u32 lines;
  };
  const u32 zero = ~0u;
  // With no triangles both words move unchecked, so 0 becomes the block's address. 400 triangles
  // fit neither array, which zeroes both words and logs twice. A triangle offset moved by 4 loses
  // its 16-byte alignment and is zeroed, while the values stay. Two values need 8 bytes but only 4
  // remain at Size() - 4, so there the values alone are zeroed.
  const Row rows[] = {
      {"no triangles: both words still move, even from 0", 0, 0, 0, 0, 0, 0},
      {"no triangles: an offset far out is never read", 0, 0x7FFF0000, 0, 0x7FFF0000, 0, 0},
      {"a count past the block", 400, 0x80, b.TrianglesOffset(), zero, zero, 2},
      {"triangles off their vector boundary", 2, 0x80, b.TrianglesOffset() + 4, 0x80, zero, 1},
      {"values past the block", 2, b.Size() - 4, b.TrianglesOffset(), zero, b.TrianglesOffset(), 1},
  };
  for (const Row& r : rows) {
    load();
    mesh.triangleCount = r.count;
    mesh.attributes = r.values;
    mesh.triangles = r.triangles;
    ScopedLogCapture log;
    MeshGeometry::RelocateWithin(block, block, bounds);
    EXPECT_EQ(u32{mesh.attributes}, r.expected_values == zero ? 0u : block + r.expected_values) << r.name;
    EXPECT_EQ(u32{mesh.triangles}, r.expected_triangles == zero ? 0u : block + r.expected_triangles) << r.name;
    EXPECT_EQ(log.Messages().size(), r.lines) << r.name;
  }
}

TEST_F(MeshGeometryTest, AMalformedRecordBeforeAGuardPageIsNotRead) {
  MeshGeometryBuilder good;
  good.Sphere(0, 0, 0, 4).Add(Flat(1, 1));
  struct Row {
    const char* name;
    u32 count;
    s32 values, triangles;  // from the block's start
  };
  // The good record has one triangle, so a count of 2 runs past the end. At 48 bytes a triangle,
  // 0x05555556 of them come to 2^32 + 32, which 32-bit arithmetic would take for 32 bytes. The
  // value offset 0x82 is inside the block but not a multiple of 4.
  const Row rows[] = {
      {"a count past the end", 2, 0x80, static_cast<s32>(good.TrianglesOffset())},
      {"a count that wraps 32 bits of triangles", 0x05555556, 0x80, static_cast<s32>(good.TrianglesOffset())},
      {"triangles past the end", 1, 0x80, static_cast<s32>(good.Size())},
      {"triangles before the block", 1, 0x80, -0x40},
      {"values past the end", 1, static_cast<s32>(good.Size()), static_cast<s32>(good.TrianglesOffset())},
      {"values off their word", 1, 0x82, static_cast<s32>(good.TrianglesOffset())},
  };
  for (const Row& r : rows) {
    std::vector<u8> bytes = good.Stored();
    GuardedInput input(bytes);
    const u32 at = input.address();
    CollisionMesh& mesh = *Translate<CollisionMesh>(at);
    mesh.triangleCount = r.count;
    // These words hold addresses here, not offsets, since the intersection expects a record that
    // is already relocated.
    mesh.attributes = at + static_cast<u32>(r.values);
    // The cast wraps a negative offset, and the 32-bit sum wraps back: -0x40 gives at - 0x40, just
    // before the block.
    mesh.triangles = at + static_cast<u32>(r.triangles);
    Clear();
    u32 index = 5, value = 6;
    ScopedLogCapture log;
    EXPECT_FALSE(MeshGeometry::IntersectSegmentWithin(at, {at, input.size()}, {0, 0, 8, 1}, {0, 0, -8, 1}, &Out(0),
                                                      &Out(1), &index, &value))
        << r.name;
    // One line is logged per refused record, and no output changes, not even the sphere's entry
    // point, although the segment does cross the sphere.
    EXPECT_EQ(log.Messages().size(), 1u) << r.name;
    EXPECT_EQ(f32{Out(0).x}, kUntouched) << r.name;
    EXPECT_EQ(f32{Out(1).x}, kUntouched) << r.name;
    EXPECT_EQ(index, 5u) << r.name;
    EXPECT_EQ(value, 6u) << r.name;
  }
  // The record itself cut short by the page.
  const std::vector<u8> whole = good.Stored();
  const std::vector<u8> cut(whole.begin(), whole.begin() + 0x70);
  GuardedInput input(cut);
  u32 index = 5, value = 6;
  // The bounds give the shortened length of 0x70, which ends before the values that start at 0x80.
  EXPECT_FALSE(MeshGeometry::IntersectSegmentWithin(input.address(), {input.address(), input.size()}, {0, 0, 8, 1},
                                                    {0, 0, -8, 1}, &Out(0), &Out(1), &index, &value));
}

}  // namespace
