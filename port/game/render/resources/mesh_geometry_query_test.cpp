#include "port/game/render/resources/mesh_geometry_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "testing/guest_test.h"

namespace {

class MeshGeometryQueryTest : public orv::testing::GuestTest {
 protected:
  static u32 Zeroed(u32 size) {
    const u32 block = AllocateMemory(size);
    for (u32 b = 0; b < size; b += 4) {
      Store<u32>(block + b, 0);
    }
    return block;
  }
  // One triangle per mesh in the model-space plane z = height, around the
  // origin; mesh m sits on node m.
  static u32 Resource(const std::vector<f32>& heights) {
    const u32 n = static_cast<u32>(heights.size());
    const u32 resource = Zeroed(0x30);
    const u32 list = Zeroed(4 * n);
    for (u32 m = 0; m < n; ++m) {
      const u32 mesh = Zeroed(sizeof(CollisionMesh));
      const u32 triangle = Zeroed(kCollisionTriangleSize);
      const f32 corners[3][2] = {{-5, -5}, {5, -5}, {0, 8}};
      for (u32 c = 0; c < 3; ++c) {
        Store<f32>(triangle + 16 * c, corners[c][0]);
        Store<f32>(triangle + 16 * c + 4, corners[c][1]);
        Store<f32>(triangle + 16 * c + 8, heights[m]);
      }
      CollisionMesh& record = *Translate<CollisionMesh>(mesh);
      record.node = static_cast<u16>(m);
      record.triangleCount = 1;
      record.triangles = triangle;
      Store<u32>(list + 4 * m, mesh);
    }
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
  for (const Row& r : {
           Row{"identity", 0, 1, false, {0, 0, 5, 1}, {0, 0, -5, 1}, 5, 0, 0, 0, 0, 0, 1},
           Row{"translated", 10, 1, false, {11, 0, 5, 1}, {11, 0, -5, 1}, 5, 11, 0, 0, 0, 0, 1},
           Row{"scaled: the distance is the model's", 0, 2, false, {2, 0, 10, 1}, {2, 0, -10, 1}, 5, 2, 0, 0, 0, 0, 2},
           Row{"turned", 10, 1, true, {10, 1, 5, 1}, {10, 1, -5, 1}, 5, 10, 1, 0, 0, 0, 1},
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
  ASSERT_EQ(Query(Resource({6, 7}), Matrices(2, 0, 1, false), a, b), 1);
  EXPECT_EQ(s32{Hit()->mesh}, 1);
  ASSERT_EQ(Query(Resource({7, 7}), Matrices(2, 0, 1, false), a, b), 1);
  EXPECT_EQ(s32{Hit()->mesh}, 0);
}

TEST_F(MeshGeometryQueryTest, WithoutDetailsOnlyTheAnswerComes) {
  Store<s32>(hit_, 77);
  EXPECT_EQ(Query(Resource({0}), Matrices(1, 0, 1, false), {0, 0, 5, 1}, {0, 0, -5, 1}, 0), 1);
  EXPECT_EQ(u32{result_.written}, 0u);
  EXPECT_EQ(Load<s32>(hit_), 77);
  EXPECT_EQ(Query(Resource({0}), Matrices(1, 0, 1, false), {20, 0, 5, 1}, {20, 0, -5, 1}), 0) << "a miss";
}

TEST_F(MeshGeometryQueryTest, AMeshListOrNodeOutsideTheResourceIsNotRead) {
  const u32 resource = Resource({0});
  Store<u32>(resource + kResourceCollisionMeshCountOffset, 5000);
  EXPECT_EQ(Query(resource, Matrices(1, 0, 1, false), {0, 0, 5, 1}, {0, 0, -5, 1}), 0);
  const u32 second = Resource({0});
  Store<u32>(second + 8, 0);  // the mesh's node is past the node count
  EXPECT_EQ(Query(second, Matrices(1, 0, 1, false), {0, 0, 5, 1}, {0, 0, -5, 1}), 0);
}

}  // namespace
