// The backdrop reset: the old backdrop destroyed, the attach matrix from
// the default rotation and the origin, the offset to the camera, the group
// instantiated anew and hung from the attach matrix, standing still.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/maths/static_vectors.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/blend/animation_playback.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_camera.h"
#include "testing/definition_list_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::DefinitionListBuilder;
using orv::testing::RecordingClass;

// The id the fixture puts into the backdrop constants, so it is the group that ResetBackdrop looks
// up.
constexpr u32 kGroupId = 0x0BADD00D;
// A group that the library can hold but the reset must not pick; it brings in kOtherNode, which no
// backdrop should contain.
constexpr u32 kOtherGroupId = 0x12345678;
constexpr u32 kFirstNode = 0x1000A001;
constexpr u32 kSecondNode = 0x1000A002;
constexpr u32 kOtherNode = 0x1000A003;

// Starts from numbers that are easy to trace: identity rotation, scale 2, origin (1, 2, 3) and
// camera eye (11, 12, 13). A reset then gives a matrix diagonal of 2 and an offset of 10 on each
// axis.
class BackdropTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    SceneBackdropConstants& k = TheSceneBackdropConstants();
    k.groupId = kGroupId;
    k.origin[0] = 1.0f;
    k.origin[1] = 2.0f;
    k.origin[2] = 3.0f;
    DefaultRotation() = GuestVector4{0.0f, 0.0f, 0.0f, 1.0f};
    // Must exist before Library() runs, because that reads clips_->table() for the clip object.
    clips_ = std::make_unique<RecordingClass>(image_);
    scene_ = image_.Reserve(sizeof(Scene));
    // A scale other than 1, so that a matrix built without it would fail the diagonal checks.
    S().attachScale = 2.0f;
    camera_ = image_.Reserve(sizeof(SceneCamera));
    SceneCamera& c = SceneCamera::At(camera_);
    c.base.eye[0] = 11.0f;
    c.base.eye[1] = 12.0f;
    c.base.eye[2] = 13.0f;
    S().camera = camera_;
    // The unwanted group is listed first, so taking the first group instead of matching the id
    // would show up in the tests.
    Library({kOtherGroupId, kGroupId});
  }

  Scene& S() { return Scene::At(scene_); }
  // The model library: three model nodes that play the group track, and
  // the groups asked for (the backdrop's holds two of the nodes).
  void Library(const std::vector<u32>& groups) {
    // Points the scene at a newly built library without touching models already in the scene's
    // list, so a test can swap libraries between two resets.
    DefinitionListBuilder b(AllocateMemory);
    for (const u32 node : {kFirstNode, kSecondNode, kOtherNode}) {
      b.Add({.id = node, .nodes = {{}}, .animations = {GroupTrackIdentifier()}, .model = true, .name = nullptr});
    }
    for (const u32 group : groups) {
      // The two kinds of group differ in both size and nodes, so instantiating the wrong one
      // changes the count as well as the ids.
      b.AddGroup(group, group == kGroupId ? std::vector<u32>{kFirstNode, kSecondNode} : std::vector<u32>{kOtherNode});
    }
    const u32 library = b.Build();
    // The track's clip: an object with a class table.
    const u32 clip = image_.Words({clips_->table()});
    for (const u32 node : {kFirstNode, kSecondNode, kOtherNode}) {
      // Follows the node's animations pointer and overwrites the first word there with the clip's
      // address. The three nodes share one clip object.
      Store<u32>(Load<u32>(NodeList::FindByNameHash(library, node) + DefinitionListBuilder::kItemAnimations), clip);
    }
    S().modelLibrary = library;
  }
  // Collects the models from the head of the list along their next links, so the result keeps list
  // order. An empty list gives an empty vector.
  std::vector<u32> Backdrop() {
    std::vector<u32> models;
    for (u32 m = S().auxModelList.models; m != 0; m = ModelObject::At(m).next) {
      models.push_back(m);
    }
    return models;
  }
  // Finds the node through the model's first render instance and its definition pointer, so the
  // model must have an instance.
  static u32 NodeOf(u32 model) {
    return DefinitionListBuilder::IdOf(
        Load<u32>(ModelObject::At(model).firstInstance + kRenderInstanceDefinitionOffset));
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<RecordingClass> clips_;
  u32 scene_ = 0;
  u32 camera_ = 0;
};

// The log spans both resets. It must hold no destructor call after the first, so the two calls
// counted at the end belong to the second.
TEST_F(BackdropTest, AResetTwiceInARowLeavesOneCopy) {
  tol::system::ScopedCallLog log;
  Scene::ResetBackdrop(scene_);
  const std::vector<u32> first = Backdrop();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(NodeOf(first[0]), kSecondNode) << "members land in reverse order";
  EXPECT_EQ(NodeOf(first[1]), kFirstNode);
  // The list was empty before the first reset, so DestroyAll had nothing to delete.
  EXPECT_TRUE(log.Only({"ModelObject::DeletingDestructor"}).empty());
  Scene::ResetBackdrop(scene_);
  ASSERT_EQ(Backdrop().size(), 2u) << "one copy";
  EXPECT_EQ(log.Only({"ModelObject::DeletingDestructor"}).size(), 2u) << "the first copy was destroyed";
}

TEST_F(BackdropTest, TheInstancesHangFromTheAttachMatrixAtRateZero) {
  S().altMode = 1;
  // A value other than 0, so the layer speed of 0 expected below cannot be just a copy of this
  // parameter.
  S().altModeParams[0] = 0.5f;
  Scene::ResetBackdrop(scene_);
  const std::vector<u32> models = Backdrop();
  ASSERT_EQ(models.size(), 2u);
  for (const u32 model : models) {
    const u32 instance = ModelObject::At(model).firstInstance;
    ASSERT_NE(instance, 0u);
    // The parent must be the address of the matrix inside the scene itself, not that of a copy.
    EXPECT_EQ(u32{RenderInstance::At(instance).parent}, scene_ + offsetof(Scene, attachMatrix));
    EXPECT_EQ(RenderInstance::At(instance).flags & kRenderInstanceNoParentFlag, 0) << "bit 0x40 cleared";
    const u32 layer = InstanceGroup::At(ModelObject::At(model).component).activeLayers;
    // Has to stop the test on 0, since the next line reads a playback object at this address.
    ASSERT_NE(layer, 0u) << "the group track was started";
    EXPECT_EQ(f32{AnimationPlayback::At(layer).speed}, 0.0f) << "every backdrop model stands still";
  }
}

// Entry 15 takes the quaternion's w instead of a fixed 1, which the half turn reveals because its
// w is 0.
TEST_F(BackdropTest, TheAttachMatrixIsTheScaledDefaultRotationAtTheOrigin) {
  struct Case {
    const char* what;
    GuestVector4 rotation;
    f32 diagonal[3];
    f32 w;
  };
  // For the half turn (0, 0, 1, 0) the rotation's diagonal is 1 - 2 x 1 = -1 for x and y, and 1
  // for z. Times the scale of 2 that gives -2, -2, 2.
  const Case cases[] = {
      {"no rotation", GuestVector4{0.0f, 0.0f, 0.0f, 1.0f}, {2.0f, 2.0f, 2.0f}, 1.0f},
      {"half a turn about z", GuestVector4{0.0f, 0.0f, 1.0f, 0.0f}, {-2.0f, -2.0f, 2.0f}, 0.0f},
  };
  for (const Case& c : cases) {
    // The reset reads the shared default rotation at the time of the call, so it has to be set
    // before each case's reset.
    DefaultRotation() = c.rotation;
    Scene::ResetBackdrop(scene_);
    const be<f32>* m = S().attachMatrix;
    for (u32 row = 0; row < 3; ++row) {
      // Runs over four columns, so the zero that ends each of the first three rows is checked too.
      for (u32 col = 0; col < 4; ++col) {
        EXPECT_EQ(f32{m[row * 4 + col]}, row == col ? c.diagonal[row] : 0.0f) << c.what << " [" << row << col << "]";
      }
    }
    EXPECT_EQ(f32{m[12]}, 1.0f) << c.what;
    EXPECT_EQ(f32{m[13]}, 2.0f) << c.what;
    EXPECT_EQ(f32{m[14]}, 3.0f) << c.what;
    EXPECT_EQ(f32{m[15]}, c.w) << c.what << ": the rotation's fourth component";
  }
}

TEST_F(BackdropTest, TheAttachOffsetLeadsFromTheOriginToTheCamera) {
  Scene::ResetBackdrop(scene_);
  // Eye minus origin: 11 - 1, 12 - 2 and 13 - 3.
  EXPECT_EQ(f32{S().attachOffset[0]}, 10.0f);
  EXPECT_EQ(f32{S().attachOffset[1]}, 10.0f);
  EXPECT_EQ(f32{S().attachOffset[2]}, 10.0f);

  // A scene without a camera keeps the offset it had.
  S().camera = 0;
  // With a camera the reset would overwrite this with 10, so finding 99 afterwards proves that the
  // offset was left alone.
  S().attachOffset[0] = 99.0f;
  Scene::ResetBackdrop(scene_);
  EXPECT_EQ(f32{S().attachOffset[0]}, 99.0f);
}

TEST_F(BackdropTest, WithoutTheGroupTheOldBackdropGoesAndTheListStaysEmpty) {
  Scene::ResetBackdrop(scene_);
  ASSERT_EQ(Backdrop().size(), 2u);
  // The new library lacks the backdrop's group, but the two old models are still in the scene's
  // list.
  Library({kOtherGroupId});
  // Opened after the first reset, so it holds just the calls of the second.
  tol::system::ScopedCallLog log;
  Scene::ResetBackdrop(scene_);
  EXPECT_TRUE(Backdrop().empty());
  // The reset destroys the old list before it looks up the group, so the models go even when
  // nothing replaces them.
  EXPECT_EQ(log.Only({"ModelObject::DeletingDestructor"}).size(), 2u);
  EXPECT_TRUE(log.Only({"ObjectLists::InstantiateGroup 0BADD00D"}).empty()) << "nothing instantiated";
}

}  // namespace
