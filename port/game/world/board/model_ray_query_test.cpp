/*
 * Tests the ray record against real triangle meshes laid out in guest memory. Each mesh is one
 * large horizontal triangle, and the standard ray starts at height 10 and points straight down, so
 * a hit's distance is 10 minus the triangle's height. The attribute word tells which triangle was
 * kept. Building the ray anew clears the previous hit, which is why the tests do it before each
 * search.
 */
#include "port/game/world/board/model_ray_query.h"

#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/mesh_geometry_builder.h"

namespace {

class ModelRayQueryTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    query_ = Translate<ModelRayQuery>(image_.Reserve(sizeof(ModelRayQuery)));
    matrices_ = AllocateMemory(64);
    // Entries 0, 5, 10 and 15 are the diagonal, so this is the identity matrix and mesh heights
    // are also world heights.
    for (u32 i = 0; i < 16; ++i) {
      Store<f32>(matrices_ + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    }
  }
  // Clears whole words, so the size has to be a multiple of four.
  static u32 Zeroed(u32 size) {
    const u32 block = AllocateMemory(size);
    for (u32 b = 0; b < size; b += 4) {
      Store<u32>(block + b, 0);
    }
    return block;
  }
  // A render instance whose one collision mesh is a large triangle in the
  // plane z = height, its attribute word `tag`.
  u32 Instance(f32 height, u32 tag) {
    const u32 resource = Zeroed(0x30);
    const u32 list = Zeroed(4);
    orv::testing::MeshGeometryBuilder b;
    // The corners surround (1, 2), the x and y of the standard ray, so whether it hits depends
    // only on the height.
    b.Add({{-50, -50, height}, {50, -50, height}, {0, 80, height}, tag});
    Store<u32>(list, b.Place([](u32 size) { return Zeroed(size); }));
    Store<u32>(resource + 8, 1);
    Store<u32>(resource + kResourceCollisionMeshCountOffset, 1);
    Store<u32>(resource + kResourceCollisionMeshListOffset, list);
    const u32 instance = Zeroed(kRenderInstanceSize);
    RenderInstance::At(instance).definition = resource;
    RenderInstance::At(instance).worldMatrices = matrices_;
    return instance;
  }
  // A model whose instance chain is `instances`, in order.
  u32 Model(const std::vector<u32>& instances) {
    // Only the links between neighbours are written; the last instance keeps the zero it was
    // allocated with, which ends the chain. An empty list leaves the model without instances.
    const u32 model = image_.Reserve(sizeof(ModelObject));
    u32 previous = 0;
    for (u32 i : instances) {
      if (previous == 0) {
        ModelObject::At(model).firstInstance = i;
      } else {
        RenderInstance::At(previous).next = i;
      }
      previous = i;
    }
    return model;
  }
  // A ray straight down from (1, 2, 10).
  void Ray(f32 length) {
    // The w values of 7 are deliberately neither one nor zero, as BuildRay replaces them.
    const GuestVector4 origin{1, 2, 10, 7};
    const GuestVector4 down{0, 0, -1, 7};
    BuildRay(query_, &origin, &down, length);
  }

  orv::testing::ImageBuilder image_;
  ModelRayQuery* query_ = nullptr;
  u32 matrices_ = 0;
};

// With length 4 the end is 1 + 4 * 0.5 = 3 in x and 3 - 4 * 2 = -5 in z. The w inputs of 9 would
// show up if they were copied.
TEST_F(ModelRayQueryTest, BuildRaySetsTheEndPointAndPresetDistance) {
  const GuestVector4 origin{1, 2, 3, 9};
  const GuestVector4 direction{0.5f, 0, -2, 9};
  BuildRay(query_, &origin, &direction, 4.0f);
  EXPECT_EQ(f32{query_->origin.w}, PoolOne()) << "the fourth components are not taken";
  EXPECT_EQ(f32{query_->direction.w}, PoolZero());
  EXPECT_EQ(f32{query_->end.x}, 3.0f);
  EXPECT_EQ(f32{query_->end.z}, -5.0f);
  EXPECT_EQ(f32{query_->end.w}, PoolOne());
  EXPECT_EQ(f32{query_->closest.distance.z}, 4.0f);
  EXPECT_EQ(query_->hit, 0);
  BuildRay(query_, &origin, &direction, 0.0f);
  EXPECT_EQ(f32{query_->end.x}, 1.0f) << "a ray of length 0 ends where it starts";
  EXPECT_EQ(f32{query_->end.z}, 3.0f);
  EXPECT_EQ(f32{query_->closest.distance.w}, 0.0f);
}

TEST_F(ModelRayQueryTest, ProjectionOntoItselfKeepsTheVector) {
  const GuestVector4 b{3, -4, 12, 0};
  const GuestVector4 p = ProjectOnto(b, b);
  EXPECT_FLOAT_EQ(f32{p.x}, 3.0f);
  EXPECT_FLOAT_EQ(f32{p.y}, -4.0f);
  EXPECT_FLOAT_EQ(f32{p.z}, 12.0f);
  // Projecting onto an axis of length 2 must still give b's own x: the dot product 6 over the
  // square 4, times 2, is 3.
  const GuestVector4 axis{2, 0, 0, 0};
  const GuestVector4 q = ProjectOnto(axis, b);
  EXPECT_FLOAT_EQ(f32{q.x}, 3.0f);
  EXPECT_EQ(f32{q.y}, 0.0f);
}

TEST_F(ModelRayQueryTest, TheFirstHitIsKeptWhateverItsDistance) {
  Ray(1.0f);  // shorter than the way to the triangle
  // The geometry query tests the segment the ray spans, so give it room.
  query_->end = {1, 2, -100, 1};
  ModelRayQuery::TestModel(query_, Instance(4.0f, 0x11));
  ASSERT_EQ(query_->hit, 1);
  EXPECT_FLOAT_EQ(f32{query_->closest.distance.x}, 6.0f);
  EXPECT_FLOAT_EQ(f32{query_->closest.point.x}, 1.0f);
  EXPECT_FLOAT_EQ(f32{query_->closest.point.y}, 2.0f);
  EXPECT_FLOAT_EQ(f32{query_->closest.point.z}, 4.0f);
  EXPECT_EQ(u32{query_->closest.attribute}, 0x11u);
  // An instance of 0 returns at once and leaves the kept hit alone.
  ModelRayQuery::TestModel(query_, 0);
  EXPECT_EQ(u32{query_->closest.attribute}, 0x11u);
}

TEST_F(ModelRayQueryTest, OnlyAStrictlyNearerHitReplacesTheKeptOne) {
  Ray(50.0f);
  ModelRayQuery::TestModelChain(query_, Model({Instance(5.0f, 1), Instance(5.0f, 2)}));
  EXPECT_EQ(u32{query_->closest.attribute}, 1u) << "an equal distance keeps the first hit";
  Ray(50.0f);
  // The distances are 8, 5 and 7: the second replaces the first, and the third is refused.
  ModelRayQuery::TestModelChain(query_, Model({Instance(2.0f, 1), Instance(5.0f, 2), Instance(3.0f, 3)}));
  EXPECT_EQ(u32{query_->closest.attribute}, 2u) << "the nearest of the chain wins";
  EXPECT_FLOAT_EQ(f32{query_->closest.distance.y}, 5.0f);
  Ray(50.0f);
  // This triangle lies at height 20, above the ray's start at 10, while the segment runs
  // downwards.
  ModelRayQuery::TestModelChain(query_, Model({Instance(20.0f, 1)}));
  EXPECT_EQ(query_->hit, 0) << "a triangle behind the ray is not hit";
  ModelRayQuery::TestModelChain(query_, 0);
  EXPECT_EQ(query_->hit, 0);
}

TEST_F(ModelRayQueryTest, FieldModelsAndBareInstancesAreAllTested) {
  BoardField* field = BoardField::At(image_.Reserve(sizeof(BoardField)));
  // Init comes before the lists are filled, so the entries stored below are not overwritten by it.
  BoardField::Init(field);
  const u32 far = Model({Instance(1.0f, 1)});
  const u32 near = Model({Instance(3.0f, 2)});
  ModelObject::At(far).next = near;
  field->lists.models = far;
  const u32 bare = Instance(6.0f, 3);
  field->lists.instances = bare;
  Ray(50.0f);
  BoardField::TestRayModels(query_, field);
  // The distances are 9 and 7 for the models and 4 for the bare instance, so the hit from the
  // first list must carry over and then be beaten.
  EXPECT_EQ(u32{query_->closest.attribute}, 3u) << "the second list's instance is nearest";
  // The added instance is 2 away and is reached only through the link from the bare one, so it
  // also checks that the second list is followed.
  RenderInstance::At(bare).next = Instance(8.0f, 4);
  Ray(50.0f);
  BoardField::TestRayModels(query_, field);
  EXPECT_EQ(u32{query_->closest.attribute}, 4u);
  // The ray is rebuilt first; otherwise the hit of the search before would still be set and the
  // check for a null field would fail.
  Ray(50.0f);
  BoardField::TestRayModels(query_, nullptr);
  EXPECT_EQ(query_->hit, 0);
}

}  // namespace
