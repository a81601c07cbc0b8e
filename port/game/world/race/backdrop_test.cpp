// The backdrop reset: the old backdrop destroyed, the attach matrix from
// the default rotation and the origin, the offset to the camera, the group
// instantiated anew and hung from the attach matrix, standing still.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/model_instantiation.h"
#include "port/game/system/engine/quaternion.h"
#include "port/game/system/statics/static_vectors.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/blend/animation_playback.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_camera.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using model_instantiation_testing::ScopedChildBuilder;
using orv::testing::RecordedCall;
using orv::testing::RecordingClass;

constexpr u32 kGroupId = 0x0BADD00D;
constexpr u32 kOtherGroupId = 0x12345678;
constexpr u8 kOtherInstanceFlag = 0x02;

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
    models_ = std::make_unique<RecordingClass>(image_);
    players_ = std::make_unique<RecordingClass>(image_);
    players_->Answer(instance_group_slot::kTypeHash, kInstanceGroupTypeHash);
    scene_ = image_.Reserve(sizeof(Scene));
    S().attachScale = 2.0f;
    camera_ = image_.Reserve(sizeof(SceneCamera));
    SceneCamera& c = SceneCamera::At(camera_);
    c.base.eye[0] = 11.0f;
    c.base.eye[1] = 12.0f;
    c.base.eye[2] = 13.0f;
    S().camera = camera_;
    Library({kOtherGroupId, kGroupId});
  }

  Scene& S() { return Scene::At(scene_); }
  // The model library: a node list with its child entries, one per group.
  void Library(const std::vector<u32>& groups) {
    const u32 library = AllocateMemory(16);
    const u32 table = AllocateMemory(12 * static_cast<u32>(groups.size()));
    for (u32 i = 0; i < groups.size(); ++i) {
      Store<u32>(table + 12 * i, groups[i]);
      Store<u32>(table + 12 * i + 4, 2);
      Store<u32>(table + 12 * i + 8, 0);
    }
    Store<u32>(library + SceneChildEntries::kCountOffset, static_cast<u32>(groups.size()));
    Store<u32>(library + SceneChildEntries::kTableOffset, table);
    S().modelLibrary = library;
  }
  // Makes the group's two children: one with a render instance, one without.
  ScopedChildBuilder Builder() {
    return ScopedChildBuilder([this](u32 owner, u32 entry, u32 library) {
      EXPECT_EQ(owner, scene_ + offsetof(Scene, auxModelList));
      EXPECT_EQ(Load<u32>(entry), kGroupId);
      EXPECT_EQ(library, u32{S().modelLibrary});
      ObjectLists& lists = *Translate<ObjectLists>(owner);
      for (const bool with_instance : {true, false}) {
        const u32 model = image_.Reserve(sizeof(ModelObject));
        ModelObject& m = ModelObject::At(model);
        m.classTable = models_->table();
        m.component = image_.Reserve(sizeof(InstanceGroup));
        Store<u32>(m.component, players_->table());
        const u32 layer = image_.Reserve(kLayerEntrySize);
        AnimationPlayback::At(layer).speed = 1.0f;
        InstanceGroup::At(m.component).activeLayers = layer;
        if (with_instance) {
          m.firstInstance = image_.Reserve(kRenderInstanceSize);
          RenderInstance::At(m.firstInstance).flags = kRenderInstanceNoParentFlag | kOtherInstanceFlag;
        }
        m.next = lists.models;
        lists.models = model;
      }
    });
  }
  std::vector<u32> Backdrop() {
    std::vector<u32> models;
    for (u32 m = S().auxModelList.models; m != 0; m = ModelObject::At(m).next) {
      models.push_back(m);
    }
    return models;
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<RecordingClass> models_;
  std::unique_ptr<RecordingClass> players_;
  u32 scene_ = 0;
  u32 camera_ = 0;
};

TEST_F(BackdropTest, AResetTwiceInARowLeavesOneCopy) {
  const ScopedChildBuilder builder = Builder();
  Scene::ResetBackdrop(scene_);
  const std::vector<u32> first = Backdrop();
  ASSERT_EQ(first.size(), 2u);
  Scene::ResetBackdrop(scene_);
  const std::vector<u32> second = Backdrop();
  ASSERT_EQ(second.size(), 2u) << "one copy";
  std::vector<u32> deleted;
  for (const RecordedCall& call : models_->CallsTo(model_slot::kDestroy)) {
    EXPECT_EQ(call.r[0], 1u) << "deleted and freed";
    deleted.push_back(call.object);
  }
  EXPECT_EQ(deleted, first) << "the first copy was destroyed";
  EXPECT_NE(second[0], first[0]);
}

TEST_F(BackdropTest, TheInstancesHangFromTheAttachMatrixAtRateZero) {
  const ScopedChildBuilder builder = Builder();
  S().altMode = 1;
  S().altModeParams[0] = 0.5f;
  Scene::ResetBackdrop(scene_);
  const std::vector<u32> models = Backdrop();
  ASSERT_EQ(models.size(), 2u);
  u32 hung = 0;
  for (const u32 model : models) {
    const u32 instance = ModelObject::At(model).firstInstance;
    if (instance == 0) {
      continue;  // kept in the list, attached to nothing
    }
    ++hung;
    EXPECT_EQ(u32{RenderInstance::At(instance).parent}, scene_ + offsetof(Scene, attachMatrix));
    EXPECT_EQ(RenderInstance::At(instance).flags, kOtherInstanceFlag) << "bit 0x40 cleared, the others kept";
  }
  EXPECT_EQ(hung, 1u);
  for (const u32 model : models) {
    const u32 layer = InstanceGroup::At(ModelObject::At(model).component).activeLayers;
    EXPECT_EQ(f32{AnimationPlayback::At(layer).speed}, 0.0f) << "every backdrop model stands still";
  }
}

TEST_F(BackdropTest, TheAttachMatrixIsTheScaledDefaultRotationAtTheOrigin) {
  struct Case {
    const char* what;
    GuestVector4 rotation;
    f32 diagonal[3];
    f32 w;
  };
  const Case cases[] = {
      {"no rotation", GuestVector4{0.0f, 0.0f, 0.0f, 1.0f}, {2.0f, 2.0f, 2.0f}, 1.0f},
      {"half a turn about z", GuestVector4{0.0f, 0.0f, 1.0f, 0.0f}, {-2.0f, -2.0f, 2.0f}, 0.0f},
  };
  for (const Case& c : cases) {
    DefaultRotation() = c.rotation;
    Scene::ResetBackdrop(scene_);
    const be<f32>* m = S().attachMatrix;
    for (u32 row = 0; row < 3; ++row) {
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
  EXPECT_EQ(f32{S().attachOffset[0]}, 10.0f);
  EXPECT_EQ(f32{S().attachOffset[1]}, 10.0f);
  EXPECT_EQ(f32{S().attachOffset[2]}, 10.0f);

  // A scene without a camera keeps the offset it had.
  S().camera = 0;
  S().attachOffset[0] = 99.0f;
  Scene::ResetBackdrop(scene_);
  EXPECT_EQ(f32{S().attachOffset[0]}, 99.0f);
}

TEST_F(BackdropTest, WithoutTheGroupTheOldBackdropGoesAndTheListStaysEmpty) {
  {
    const ScopedChildBuilder builder = Builder();
    Scene::ResetBackdrop(scene_);
  }
  ASSERT_EQ(Backdrop().size(), 2u);
  Library({kOtherGroupId});
  tol::system::ScopedCallLog log;
  const ScopedChildBuilder builder = Builder();
  Scene::ResetBackdrop(scene_);
  EXPECT_TRUE(Backdrop().empty());
  EXPECT_EQ(models_->CallsTo(model_slot::kDestroy).size(), 2u);
  EXPECT_TRUE(log.Only({"NodeList::InstantiateChildByName 0BADD00D"}).empty()) << "nothing instantiated";
}

}  // namespace
