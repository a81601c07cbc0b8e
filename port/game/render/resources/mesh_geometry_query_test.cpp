/*
 * Checks the geometry query in two ways. MeshGeometryQueryTest builds resources, mesh records and
 * node matrices in guest memory and queries them with the real intersection code.
 * ScriptedQueryTest reuses those builders but replaces the per-mesh function with ScriptedTest,
 * which returns prepared answers and records the segments it receives, so the transforms and the
 * choice between meshes are seen on their own. The script and the recorded segments are globals
 * that work as a pair: the number of segments recorded so far selects the next answer, so both
 * must be reset together between runs.
 */
#include "port/game/render/resources/mesh_geometry_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "testing/guest_test.h"
#include "testing/mesh_geometry_builder.h"

namespace {

class MeshGeometryQueryTest : public orv::testing::GuestTest {
 protected:
  // Clears in 4-byte steps, so the size should be a multiple of 4, as it is for the callers here.
  // The builders below rely on the zeros and store just the fields that differ.
  static u32 Zeroed(u32 size) {
    const u32 block = AllocateMemory(size);
    for (u32 b = 0; b < size; b += 4) {
      Store<u32>(block + b, 0);
    }
    return block;
  }
  // One triangle per mesh in the model-space plane z = height, around the
  // origin, facing up (normal (0, 0, 130)), inside a large bounding sphere;
  // mesh m sits on node m.
  static u32 Resource(const std::vector<f32>& heights) {
    const u32 n = static_cast<u32>(heights.size());
    const u32 resource = Zeroed(0x30);
    const u32 list = Zeroed(4 * n);
    for (u32 m = 0; m < n; ++m) {
      orv::testing::MeshGeometryBuilder b;
      // The normal is the cross product of the edges (10, 0, 0) and (5, 13, 0), which gives z = 10
      // * 13 = 130; it is not of unit length.
      b.Node(static_cast<u16>(m)).Add({{-5, -5, heights[m]}, {5, -5, heights[m]}, {0, 8, heights[m]}, 0});
      Store<u32>(list + 4 * m, b.Place([](u32 size) { return AllocateAlignedFromBottom(16, size); }));
    }
    // The word at +8 is the node count. It has to exceed the highest node used, n - 1, or the
    // query skips that mesh.
    Store<u32>(resource + 8, n);
    Store<u32>(resource + kResourceCollisionMeshCountOffset, n);
    Store<u32>(resource + kResourceCollisionMeshListOffset, list);
    return resource;
  }
  // Row-vector matrices, one per node: scale s about z and x, y, then a
  // quarter turn about z when turned, then the translation.
  static u32 Matrices(u32 count, f32 tx, f32 scale, bool turned) {
    const u32 m = Zeroed(64 * count);
    for (u32 i = 0; i < count; ++i) {
      const u32 base = m + 64 * i;
      // With scale 1 and tx 10, the turned matrix takes the model point (1, 0, 0) to (10, 1, 0): x
      // becomes y, then the translation is added.
      if (turned) {
        Store<f32>(base + 4, scale);    // x goes to y
        Store<f32>(base + 16, -scale);  // y goes to -x
      } else {
        Store<f32>(base + 0, scale);
        Store<f32>(base + 20, scale);
      }
      Store<f32>(base + 40, scale);
      Store<f32>(base + 48, tx);
      Store<f32>(base + 60, 1.0f);
    }
    return m;
  }
  GeometryHit* Hit() { return Translate<GeometryHit>(hit_); }
  // Resets the result record on each call, so a written word of 1 comes from this query. The hit
  // block is left as it was, which lets a test plant a value there and see whether it survives.
  u8 Query(u32 resource, u32 matrices, GuestVector4 a, GuestVector4 b, u32 details = 1) {
    result_ = {};
    result_.hits = hit_;
    result_.details = details;
    return MeshGeometryQuery(resource, matrices, &a, &b, &result_);
  }
  void SetUp() override {
    GuestTest::SetUp();
    hit_ = Zeroed(sizeof(GeometryHit));
  }
  u32 hit_ = 0;
  GeometryQueryResult result_{};
};

TEST_F(MeshGeometryQueryTest, HitsAreMovedThroughTheNodeMatrix) {
  struct Row {
    const char* name;
    f32 tx, scale;
    bool turned;
    GuestVector4 a, b;
    f32 distance, px, py, pz, nx, ny, nz;
  };
  // In the scaled row the world start (2, 0, 10) becomes (1, 0, 5) in the model, so the distance
  // is 5 though the world gap is 10, and the normal doubles to 260. In the turned row the world
  // point (10, 1) is the model's (1, 0).
  for (const Row& r : {
           Row{"identity", 0, 1, false, {0, 0, 5, 1}, {0, 0, -5, 1}, 5, 0, 0, 0, 0, 0, 130},
           Row{"translated", 10, 1, false, {11, 0, 5, 1}, {11, 0, -5, 1}, 5, 11, 0, 0, 0, 0, 130},
           Row{"scaled: the distance is the model's",
               0,
               2,
               false,
               {2, 0, 10, 1},
               {2, 0, -10, 1},
               5,
               2,
               0,
               0,
               0,
               0,
               260},
           Row{"turned", 10, 1, true, {10, 1, 5, 1}, {10, 1, -5, 1}, 5, 10, 1, 0, 0, 0, 130},
       }) {
    ASSERT_EQ(Query(Resource({0}), Matrices(1, r.tx, r.scale, r.turned), r.a, r.b), 1) << r.name;
    EXPECT_EQ(u32{result_.written}, 1u) << r.name;
    const GeometryHit& h = *Hit();
    EXPECT_EQ(s32{h.node}, 0) << r.name;
    EXPECT_EQ(s32{h.mesh}, 0) << r.name;
    EXPECT_FLOAT_EQ(f32{h.distance.x}, r.distance) << r.name;
    EXPECT_FLOAT_EQ(f32{h.distance.w}, r.distance) << r.name;
    EXPECT_NEAR(f32{h.point.x}, r.px, 1e-5f) << r.name;
    EXPECT_NEAR(f32{h.point.y}, r.py, 1e-5f) << r.name;
    EXPECT_NEAR(f32{h.point.z}, r.pz, 1e-5f) << r.name;
    EXPECT_EQ(f32{h.point.w}, 1.0f) << r.name;
    EXPECT_NEAR(f32{h.normal.x}, r.nx, 1e-5f) << r.name;
    EXPECT_NEAR(f32{h.normal.y}, r.ny, 1e-5f) << r.name;
    EXPECT_NEAR(f32{h.normal.z}, r.nz, 1e-5f) << r.name;
  }
}

TEST_F(MeshGeometryQueryTest, TheNearestMeshWinsAndTheFirstOfEqualOnes) {
  const GuestVector4 a{0, 0, 10, 1};
  const GuestVector4 b{0, 0, -10, 1};
  // From z = 10 the planes at 6 and 7 are 4 and 3 away, so the second mesh replaces the first.
  ASSERT_EQ(Query(Resource({6, 7}), Matrices(2, 0, 1, false), a, b), 1);
  EXPECT_EQ(s32{Hit()->mesh}, 1);
  // At equal distance the second mesh is not strictly nearer, so mesh 0 stays.
  ASSERT_EQ(Query(Resource({7, 7}), Matrices(2, 0, 1, false), a, b), 1);
  EXPECT_EQ(s32{Hit()->mesh}, 0);
}

TEST_F(MeshGeometryQueryTest, WithoutDetailsOnlyTheAnswerComes) {
  // 77 sits in the node word, the first of the hit block, so a write of the block would replace it
  // with 0.
  Store<s32>(hit_, 77);
  EXPECT_EQ(Query(Resource({0}), Matrices(1, 0, 1, false), {0, 0, 5, 1}, {0, 0, -5, 1}, 0), 1);
  EXPECT_EQ(u32{result_.written}, 0u);
  EXPECT_EQ(Load<s32>(hit_), 77);
  // At x = 20 the segment passes beside the triangle, whose corners reach no further than 5 from
  // the axis in x.
  EXPECT_EQ(Query(Resource({0}), Matrices(1, 0, 1, false), {20, 0, 5, 1}, {20, 0, -5, 1}), 0) << "a miss";
}

TEST_F(MeshGeometryQueryTest, AMeshListOrNodeOutsideTheResourceIsNotRead) {
  const u32 resource = Resource({0});
  // The list holds one address, 4 bytes, while 5000 entries would need 20000, so the whole query
  // ends with 0.
  Store<u32>(resource + kResourceCollisionMeshCountOffset, 5000);
  EXPECT_EQ(Query(resource, Matrices(1, 0, 1, false), {0, 0, 5, 1}, {0, 0, -5, 1}), 0);
  const u32 second = Resource({0});
  Store<u32>(second + 8, 0);  // the mesh's node is past the node count
  EXPECT_EQ(Query(second, Matrices(1, 0, 1, false), {0, 0, 5, 1}, {0, 0, -5, 1}), 0);
}

// A per-mesh test that answers what the test scripts for each mesh, in
// model space, and keeps the segments it was handed.
struct Scripted {
  bool hit;
  GuestVector4 point;
  GuestVector4 normal;
  u32 triangle;
  u32 attribute;
};
std::vector<Scripted> g_script;
std::vector<std::pair<GuestVector4, GuestVector4>> g_segments;

bool ScriptedTest(u32 /*mesh*/, const GuestVector4& a, const GuestVector4& b, GuestVector4* normal, GuestVector4* point,
                  u32* triangle, u32* attribute) {
  // One entry is used per call, in mesh order. Meshes that the query skips use none, and a call
  // beyond the script makes at() throw.
  const Scripted& s = g_script.at(g_segments.size());
  g_segments.push_back({a, b});
  // A scripted miss leaves the outputs alone, so the query's own defaults remain in them.
  if (s.hit) {
    *point = s.point;
    *normal = s.normal;
    *triangle = s.triangle;
    *attribute = s.attribute;
  }
  return s.hit;
}

class ScriptedQueryTest : public MeshGeometryQueryTest {
 protected:
  // The globals outlive a single test, and leftover segments would shift the index into the next
  // script.
  void SetUp() override {
    MeshGeometryQueryTest::SetUp();
    g_script.clear();
    g_segments.clear();
  }
  // The world segment is fixed, from z = 5 to z = -5 on the z axis, so the expected values in the
  // tests depend on the matrices and the script alone.
  u8 Run(u32 resource, u32 matrices, u32 details = 1) {
    result_ = {};
    result_.hits = hit_;
    result_.details = details;
    const GuestVector4 a{0, 0, 5, 1};
    const GuestVector4 b{0, 0, -5, 1};
    return MeshGeometryQueryWith(resource, matrices, &a, &b, &result_, ScriptedTest);
  }
  static void ExpectVector(const GuestVector4& v, f32 x, f32 y, f32 z, f32 w) {
    EXPECT_NEAR(f32{v.x}, x, 1e-5f);
    EXPECT_NEAR(f32{v.y}, y, 1e-5f);
    EXPECT_NEAR(f32{v.z}, z, 1e-5f);
    // w is compared exactly because the query sets it as a constant, while x, y and z come out of
    // matrix arithmetic.
    EXPECT_EQ(f32{v.w}, w);
  }
};

TEST_F(ScriptedQueryTest, TheSegmentGoesIntoModelSpaceAndTheHitComesBackOut) {
  struct Row {
    const char* name;
    f32 tx, scale;
    bool turned;
    GuestVector4 model_start;
    GuestVector4 model_hit, model_normal;
    f32 distance;
    f32 point[3], normal[3];
  };
  // Scripted hits need not lie on the segment, since the query measures from the model start to
  // the reported point. Translated: (1, 0, 0) - (-10, 0, 5) = (11, 0, -5), and 121 + 25 = 146.
  // Turned: (1, -10, -5) gives 126. Scaled: (1, 0, -2.5) gives 7.25.
  const Row rows[] = {
      {"identity", 0, 1, false, {0, 0, 5, 1}, {0, 0, 0, 1}, {0, 0, 1, 0}, 5, {0, 0, 0}, {0, 0, 1}},
      {"translated",
       10,
       1,
       false,
       {-10, 0, 5, 1},
       {1, 0, 0, 1},
       {0, 0, 1, 0},
       std::sqrt(146.0f),
       {11, 0, 0},
       {0, 0, 1}},
      {"turned and translated",
       10,
       1,
       true,
       {0, 10, 5, 1},
       {1, 0, 0, 1},
       {1, 0, 0, 0},
       std::sqrt(126.0f),
       {10, 1, 0},
       {0, 1, 0}},
      {"scaled: the model's distance, the normal not renormalised",
       0,
       2,
       false,
       {0, 0, 2.5f, 1},
       {1, 0, 0, 1},
       {1, 0, 0, 0},
       std::sqrt(7.25f),
       {2, 0, 0},
       {2, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    g_script = {{true, r.model_hit, r.model_normal, 3, 0xA77}};
    g_segments.clear();
    // The resource's triangle plays no part here, but its record must still be a real one, because
    // the query checks the address and node before calling the function.
    ASSERT_EQ(Run(Resource({0}), Matrices(1, r.tx, r.scale, r.turned)), 1);
    ASSERT_EQ(g_segments.size(), 1u);
    ExpectVector(g_segments[0].first, r.model_start.x, r.model_start.y, r.model_start.z, 1.0f);
    const GeometryHit& h = *Hit();
    EXPECT_EQ(u32{result_.written}, 1u);
    EXPECT_EQ(s32{h.node}, 0);
    EXPECT_EQ(s32{h.mesh}, 0);
    EXPECT_EQ(s32{h.triangle}, 3);
    EXPECT_EQ(u32{h.attribute}, 0xA77u);
    EXPECT_FLOAT_EQ(f32{h.distance.y}, r.distance);
    ExpectVector(h.point, r.point[0], r.point[1], r.point[2], 1.0f);
    ExpectVector(h.normal, r.normal[0], r.normal[1], r.normal[2], 0.0f);
  }
}

TEST_F(ScriptedQueryTest, TheNearerMeshWinsAndOfEqualOnesTheFirst) {
  const GuestVector4 up{0, 0, 1, 0};
  g_script = {{true, {0, 0, 1, 1}, up, 0, 0}, {true, {0, 0, 2, 1}, up, 1, 0}};  // distances 4 and 3
  ASSERT_EQ(Run(Resource({0, 0}), Matrices(2, 0, 1, false)), 1);
  EXPECT_EQ(s32{Hit()->mesh}, 1);
  EXPECT_EQ(s32{Hit()->node}, 1);
  g_script = {{true, {0, 0, 2, 1}, up, 0, 0}, {true, {0, 0, 2, 1}, up, 1, 0}};
  // Without this the next run would ask for entry 2 of a script that has two entries.
  g_segments.clear();
  ASSERT_EQ(Run(Resource({0, 0}), Matrices(2, 0, 1, false)), 1);
  EXPECT_EQ(s32{Hit()->mesh}, 0);
}

TEST_F(ScriptedQueryTest, WithoutDetailsNothingIsWrittenAndHitsPastTheLimitDoNotCount) {
  g_script = {{true, {0, 0, 0, 1}, {0, 0, 1, 0}, 0, 0}};
  Store<s32>(hit_, 77);
  EXPECT_EQ(Run(Resource({0}), Matrices(1, 0, 1, false), 0), 1);
  EXPECT_EQ(u32{result_.written}, 0u);
  EXPECT_EQ(Load<s32>(hit_), 77);

  // A hit 5 away against a limit of 4 (squared 16): no hit.
  const GuestVector4 limit = GeometryQueryLimit();
  // The limit is a squared distance: the hit at the origin is 5 from the start, and 25 is not
  // below 16.
  GeometryQueryLimit().y = 16.0f;
  g_segments.clear();
  EXPECT_EQ(Run(Resource({0}), Matrices(1, 0, 1, false)), 0);
  EXPECT_EQ(u32{result_.written}, 0u);
  EXPECT_EQ(Load<s32>(hit_), 77);
  // Puts the shared limit back for later queries. The checks above are EXPECT, which carry on
  // after a failure, so this line is still reached.
  GeometryQueryLimit() = limit;
}

TEST_F(MeshGeometryQueryTest, SphereKindsAreDecidedByTheBoundingSphereAlone) {
  const u32 resource = Resource({0});
  CollisionMesh& mesh = *Translate<CollisionMesh>(Load<u32>(Load<u32>(resource + kResourceCollisionMeshListOffset)));
  // Centre (0, 0, 20) and radius 2: a segment coming down from z = 30 enters at z = 22.
  mesh.bounds = {0, 0, 20, 2};  // far from the triangle
  for (u16 kind : {kCollisionMeshSphereKindA, kCollisionMeshSphereKindB}) {
    SCOPED_TRACE(kind);
    mesh.kind = kind;
    ASSERT_EQ(Query(resource, Matrices(1, 0, 1, false), {0, 0, 30, 1}, {0, 0, 0, 1}), 1);
    EXPECT_FLOAT_EQ(f32{Hit()->point.z}, 22.0f);
    EXPECT_EQ(s32{Hit()->triangle}, -1);
    // This segment crosses the triangle at z = 0 but stays clear of the sphere, whose lowest point
    // is z = 18.
    EXPECT_EQ(Query(resource, Matrices(1, 0, 1, false), {0, 0, 5, 1}, {0, 0, -5, 1}), 0) << "the triangle alone";
  }
  mesh.kind = 0;
  // For kind 0 the triangle decides again, once the sphere is large enough to let the segment
  // through to it.
  mesh.bounds = {0, 0, 0, 1000};
  EXPECT_EQ(Query(resource, Matrices(1, 0, 1, false), {0, 0, 5, 1}, {0, 0, -5, 1}), 1);
}

}  // namespace
