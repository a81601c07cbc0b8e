// The avatar viewer: construction, activation (display values, resources,
// a fresh view), loading (a pending scene, a missing node, the manifest or
// a random avatar, a failed allocation), the model step, the buttons, the
// debug camera, release, the grid and drawing.
#include "port/game/render/avatar/avatar_viewer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_avatar.h"
#include "platform/online/platform_profiles.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/avatar/avatar_model.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/system/engine/debug_camera.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "testing/debug_lines.h"
#include "testing/definition_list_builder.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

namespace ap = avatar_viewer;
using orv::testing::DefinitionListBuilder;
using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;

constexpr char kViewName[] = "AvatarViewerViewName";  // 20 characters
constexpr char kNodeName[] = "AVATAR";
constexpr char kClipName[] = "idle";
// The second model's id. It lets a list hold a model that must not be picked, gives the viewer's
// object list an earlier member, and supplies a root list that lacks the wanted node.
constexpr u32 kOtherModel = 0xA0000002;

// The load step of the preview's resource kind: logs the name it loads.
s32 LoggedLoadStep(u32 /*manager*/, u32 entry) {
  // The entry's name word is a guest address, so it is translated twice: once to reach the entry,
  // once to reach its text.
  const std::string name = Translate<char>(Translate<ResourceEntry>(entry)->name);
  tol::system::CallLog::Record("load " + name);
  // A data word together with an answer of 1 ends the load in a single step. HeldLoadStep answers
  // 0 instead, which keeps the resource pending.
  Translate<ResourceEntry>(entry)->data = 0xD0000000;
  return 1;
}
// The data word set by the load steps is a plain marker and not an allocated block, so an unload
// has nothing to free. The button test also uses this function to fill a class table with slots
// that do nothing.
void NoUnload(u32 /*manager*/, u32 /*entry*/) {}

// Fixture with a constructed viewer, an image holding the texts and constants the viewer reads, a
// file system whose loads finish in one step, and a system object that answers the screen size. It
// registers neither the view nor a scene root, so each test chooses which of them the viewer will
// find.
class AvatarViewerTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(0x820E3A40, 0.0f);
    image_.WordAt(0x820E3A44, 0x3F000000);
    image_.FloatAt(0x8252AB60, 0.25f);
    image_.FloatAt(0x820BF7A4, 1.0f);
    // The two resource texts are what the load steps see as entry names, so the log checks and the
    // EntryOf lookups must spell them in the same way.
    image_.TextAt(ap::kSceneResource, "preview/scene");
    image_.TextAt(ap::kWaitedResource, "preview/avatar");
    image_.TextAt(ap::kViewName, kViewName);
    image_.TextAt(ap::kNodeName, kNodeName);
    image_.TextAt(ap::kClipName, kClipName);
    // The sizes count the terminator, hence the subtraction. The header gives these names as an
    // address and a length, so a text of another length here would not match the name the viewer
    // looks up.
    static_assert(sizeof(kViewName) - 1 == ap::kViewNameLength && sizeof(kNodeName) - 1 == ap::kNodeNameLength);
    GlobalIdMap::Construct();
    AssetChunkRegistry::Construct();
    ASSERT_NE(FileSystem::Create(), 0u);
    FileSystem::Init(FileSystemInstance());
    // Both steps go into the slot of kind 2, the kind the scene resources are acquired with.
    // AvatarViewerRunTest later puts its own load step in the same slot.
    ResourceLoadStepTable().get()[ap::kResourceKind] = ImageBuilder::Bind(GuestEntry<&LoggedLoadStep>, "LoadStep");
    ResourceUnloadTable().get()[ap::kResourceKind] = ImageBuilder::Bind(GuestEntry<&NoUnload>, "NoUnload");

    system_ = std::make_unique<RecordingClass>(image_);
    // The system object's class is recorded, so calls to its slots reach the handlers set by
    // Screen. InstallPad later writes the input manager into this same object.
    SystemServicesInstance() = image_.Object(system_->table(), 64);
    Screen(1280, 720);

    viewer_ = image_.Reserve(sizeof(AvatarViewer));
    // Fills the block with a pattern before construction, so a word the constructor skips shows as
    // 0xA5A5A5A5 and cannot pass for a cleared one. The state word keeps this pattern, so tests
    // that need a state must set it or call Activate.
    std::memset(Translate<void>(viewer_), 0xA5, sizeof(AvatarViewer));
    AvatarViewer::Construct(viewer_);
  }
  void TearDown() override {
    FileSystem::Destroy();
    // The instance word is global while the object it names belongs to this fixture, so it is
    // cleared before the base fixture ends.
    SystemServicesInstance() = 0;
    GuestTest::TearDown();
  }
  // The system object's two 64-bit answers.
  void Screen(u64 width, u64 height) {
    // The answer goes back in the full 64 bits of r3, the register for return values. A second
    // call to Screen sets new answers, which lets one test go through several screen sizes.
    system_->OnCall(system_slot::kGetScreenWidth, [width](tol::PPCContext& c) {
      c.r[3].u64 = width;
      tol::system::CallLog::Record("width");
    });
    system_->OnCall(system_slot::kGetScreenHeight, [height](tol::PPCContext& c) {
      c.r[3].u64 = height;
      tol::system::CallLog::Record("height");
    });
  }
  // Registers the view name's entry, whose +8 is a list of one definition.
  void RegisterView() {
    DefinitionListBuilder b(AllocateMemory);
    b.Add({.id = 0xB0000001, .nodes = {{}}, .animations = {}, .model = false, .name = nullptr});
    // The map entry pairs the name's hash with a record of three words, and the third, at +8,
    // points to the definition list. The map gets its own 8 bytes for the node.
    GlobalIdMap::Insert(image_.Reserve(8), image_.Words({NameId(kViewName), image_.Words({0, 0, b.Build()})}));
  }
  // A container with the preview node (playing the clip) and one other
  // model, and a model record whose request has ended.
  void ReadyToBuild(u32 status = 0) {
    clip_ = std::make_unique<RecordingClass>(image_);
    DefinitionListBuilder b(AllocateMemory);
    const u32 item = b.Add(
        {.id = NameId(kNodeName), .nodes = {{}}, .animations = {NameId(kClipName)}, .model = true, .name = nullptr});
    b.Add({.id = kOtherModel, .nodes = {{}}, .animations = {}, .model = true, .name = nullptr});
    // Replaces the node's animation list with one pointer to a recorded object, which consists of
    // a class table word only. Starting the clip therefore reaches the recording class.
    Store<u32>(Load<u32>(item + DefinitionListBuilder::kItemAnimations), image_.Words({clip_->table()}));
    P().sceneRoot = b.Build();
    P().model = image_.Reserve(sizeof(AvatarModel));
    // The request's status sits at +36. The default of 0 counts as ended, while
    // kAvatarRequestPending makes FinishLoad wait.
    Store<u32>(P().model + 36, status);
    P().state = kAvatarViewerLoading;
  }
  AvatarViewer& P() { return AvatarViewer::At(viewer_); }

  ImageBuilder image_;
  std::unique_ptr<RecordingClass> system_;
  std::unique_ptr<RecordingClass> clip_;
  u32 viewer_ = 0;
};

// The state word at +4 is the one word the constructor leaves, so it must still hold the fill
// pattern while everything from +8 up to the end reads 0.
TEST_F(AvatarViewerTest, ConstructionSetsTheTableAndClearsAllButTheStateWord) {
  EXPECT_EQ(P().classTable.value(), AvatarViewer::kClassTable);
  EXPECT_EQ(P().state.value(), 0xA5A5A5A5u);
  for (u32 at = 8; at < sizeof(AvatarViewer); at += 4) {
    EXPECT_EQ(Load<u32>(viewer_ + at), 0u) << "+" << at;
  }
}

TEST_F(AvatarViewerTest, BeginSetsTheDisplayValuesLoadsTheSceneAndMakesAFreshView) {
  RegisterView();
  // Puts a view of the same name in place and makes it the current one. Activate then has
  // something to replace, and the checks below can tell the new view from the old.
  const u32 old_view = RenderView::FindOrCreate(NameId(kViewName));
  ASSERT_NE(old_view, 0u);
  Store<u32>(kCurrentRenderView, old_view);
  tol::system::ScopedCallLog log;
  AvatarViewer::Activate(viewer_);

  // The filter keeps just these five entries, so other logged calls do not matter but the order of
  // these does: screen size first, then the two loads, then the instance.
  EXPECT_EQ(log.Only({"width", "height", "load preview/scene", "load preview/avatar", "InstanceList::CreateInstances"}),
            (std::vector<std::string>{"width", "height", "load preview/scene", "load preview/avatar",
                                      "InstanceList::CreateInstances"}));
  EXPECT_EQ(Load<f32>(ap::kAspect), 1.7777778f);
  EXPECT_EQ(Load<f32>(ap::kDisplayVector), 0.0f);
  EXPECT_EQ(Load<f32>(ap::kDisplayVector + 4), 0.25f);
  EXPECT_EQ(Load<u32>(ap::kDisplayVector + 8), 0x3F000000u);
  EXPECT_EQ(Load<u8>(ap::kViewerShown), 1u);
  EXPECT_EQ(Load<u8>(ap::kViewerActive), 1u);
  // The second resource is the one Activate waits for, so it must be loaded by the time the call
  // returns.
  EXPECT_EQ(ResourceManager::IsPending(FileSystemInstance(), ap::kWaitedResource), 0);
  // The earlier view of the name is gone and no longer current.
  EXPECT_EQ(RenderView::Find(NameId(kViewName)), 0u);
  EXPECT_NE(Load<u32>(kCurrentRenderView), old_view);
  EXPECT_NE(Load<u32>(kRenderViewStateWord) & 1u, 0u);
  EXPECT_NE(P().instance.value(), 0u);
  EXPECT_EQ(P().state.value(), kAvatarViewerStartLoad);
}

// The last case has a width of 2^32 and a height of 2^31. Cut to 32 bits the width would be 0 and
// the aspect 0, while the full values give 2.0. No view entry is registered here, so the test also
// shows that the aspect is written even when no view can be made.
TEST_F(AvatarViewerTest, TheAspectDividesTheTwo64BitAnswersInFloatingPoint) {
  const struct {
    u64 width, height;
    f32 aspect;
  } cases[] = {{1280, 720, 1.7777778f}, {640, 480, 4.0f / 3.0f}, {u64{1} << 32, u64{1} << 31, 2.0f}};
  for (const auto& c : cases) {
    Screen(c.width, c.height);
    AvatarViewer::Activate(viewer_);
    EXPECT_EQ(Load<f32>(ap::kAspect), c.aspect) << c.width << " x " << c.height;
  }
}

TEST_F(AvatarViewerTest, BeginWithoutTheViewEntryMakesNothing) {
  const u32 view = RenderView::FindOrCreate(NameId(kViewName));
  // A marker in the instance word. Without the view's entry Activate must leave both this word and
  // the existing view alone, although it still sets the state to 0.
  P().instance = 0x12345678;
  tol::system::ScopedCallLog log;
  AvatarViewer::Activate(viewer_);
  EXPECT_EQ(P().state.value(), kAvatarViewerStartLoad);
  EXPECT_EQ(P().instance.value(), 0x12345678u);
  EXPECT_EQ(RenderView::Find(NameId(kViewName)), view);
  EXPECT_TRUE(log.Only({"InstanceList::CreateInstances"}).empty());
}

TEST_F(AvatarViewerTest, TheModelStepWaitsForAModelWhoseRequestHasEnded) {
  // The first pass has no model at all and the second has one whose request is still running. Both
  // must leave the state, the object list and the scale matrix untouched, so that a later frame
  // can try again.
  for (const bool pending : {false, true}) {
    ReadyToBuild(kAvatarRequestPending);
    if (!pending) {
      P().model = 0;
    }
    AvatarViewer::FinishLoad(viewer_);
    EXPECT_EQ(P().state.value(), kAvatarViewerLoading) << pending;
    EXPECT_EQ(P().modelObject.value(), 0u) << pending;
    EXPECT_EQ(P().objects.models.value(), 0u) << pending;
    EXPECT_EQ(Load<f32>(ap::kScaleMatrix), 0.0f) << pending;
  }
}

TEST_F(AvatarViewerTest, AReadyModelGetsItsScaledNodePlayingTheClip) {
  ReadyToBuild();
  const u32 earlier = InstantiateByName(P().sceneRoot, kOtherModel, 0);
  ASSERT_NE(earlier, 0u);
  // Makes another model object the head of the viewer's list. The new one must go in front of it
  // and keep it as its next, which an empty list could not show.
  P().objects.models = earlier;
  AvatarViewer::FinishLoad(viewer_);

  ASSERT_EQ(P().state.value(), kAvatarViewerRunning);
  const u32 instance = P().modelObject;
  ASSERT_NE(instance, 0u);
  EXPECT_EQ(P().objects.models.value(), instance);
  const ModelObject& m = ModelObject::At(instance);
  EXPECT_EQ(m.next.value(), earlier);

  // The clip by its hash, at the image's rate, without a blend, endlessly.
  const u32 layer = InstanceGroup::At(m.component).activeLayers;
  ASSERT_NE(layer, 0u);
  const AnimationPlayback& play = AnimationPlayback::At(layer);
  EXPECT_EQ(play.trackId.value(), HashNameLookup2(ap::kClipName, 4, kNameSeed));
  EXPECT_EQ(play.speed.value(), 1.0f);
  EXPECT_EQ(play.weight.value(), 1.0f);
  EXPECT_EQ(play.loops.value(), 0x7FFFFFFFu);

  for (u32 row = 0; row < 4; ++row) {
    for (u32 column = 0; column < 4; ++column) {
      // The expected matrix is diagonal: 100, 100, 100 and 1. The last entry stays 1 because a 100
      // there would cancel the scale in homogeneous coordinates.
      const f32 expected = row != column ? 0.0f : row == 3 ? 1.0f : 100.0f;
      EXPECT_EQ(Load<f32>(ap::kScaleMatrix + 16 * row + 4 * column), expected) << row << "," << column;
    }
  }
  // Bit 0 marks the shared scale matrix as built. The test of the node that cannot be made expects
  // this word to stay 0.
  EXPECT_EQ(Load<u32>(ap::kScaleMatrixOnce) & 1u, 1u);
  const RenderInstance& r = RenderInstance::At(m.firstInstance);
  // The instance's parent is the address of the scale matrix itself, so the matrix must stay in
  // place for as long as the instance uses it.
  EXPECT_EQ(r.parent.value(), ap::kScaleMatrix);
  EXPECT_EQ(r.flags & 0x40, 0x40);

  // Running, the update no longer builds; the destructor takes the node.
  EXPECT_EQ(AvatarViewer::Update(viewer_), 0u);
  EXPECT_EQ(P().modelObject.value(), instance);
  EXPECT_EQ(P().state.value(), kAvatarViewerRunning);
  AvatarViewer::Destruct(viewer_);
  EXPECT_EQ(P().classTable.value(), AvatarViewer::kBaseClassTable);
  EXPECT_EQ(P().objects.models.value(), 0u);
}

TEST_F(AvatarViewerTest, ANodeThatCannotBeMadeEndsThePreviewWithNothingWritten) {
  ReadyToBuild();
  DefinitionListBuilder b(AllocateMemory);
  b.Add({.id = kOtherModel, .nodes = {{}}, .animations = {}, .model = true, .name = nullptr});
  // Replaces the root list with one that lacks the wanted node, while the model itself stays
  // ready. The node is then the only reason for the failure.
  P().sceneRoot = b.Build();
  orv::testing::ScopedLogCapture log;
  AvatarViewer::FinishLoad(viewer_);
  EXPECT_EQ(P().state.value(), kAvatarViewerFailed);
  EXPECT_EQ(P().modelObject.value(), 0u);
  EXPECT_EQ(P().objects.models.value(), 0u);
  // A matrix still at 0 and a clear once word show that the node is made first and the scale set
  // up only after that succeeds.
  EXPECT_EQ(Load<f32>(ap::kScaleMatrix), 0.0f);
  EXPECT_EQ(Load<u32>(ap::kScaleMatrixOnce), 0u);
  EXPECT_TRUE(log.Contains("cannot be made"));
  // Finished: the step answers so and builds nothing again.
  EXPECT_EQ(AvatarViewer::Update(viewer_), 1u);
  EXPECT_EQ(P().state.value(), kAvatarViewerFailed);
}

TEST_F(AvatarViewerTest, TheTransformRefreshNeedsItsSwitchAndARenderInstance) {
  // A model made from a definition of one node. The refresh walks the
  // instance's node hierarchy, which leaves the walk's current-node word at
  // "no node" when it ends: a word the test marks shows whether it ran.
  DefinitionListBuilder b(AllocateMemory);
  b.Add({.id = kOtherModel, .nodes = {{}}, .animations = {}, .model = true, .name = nullptr});
  const u32 model = InstantiateByName(b.Build(), kOtherModel, 0);
  ASSERT_NE(model, 0u);
  const u32 first = ModelObject::At(model).firstInstance;
  ASSERT_NE(first, 0u);
  ASSERT_NE(RenderInstance::At(first).nodeStates.value(), 0u);
  // Any value other than kNoHierarchyNode would do. It is written again before each row, because a
  // row that walks the hierarchy overwrites it.
  constexpr u32 kMarked = 5;
  struct Row {
    const char* name;
    u8 on;
    bool model, instance;
    bool walks;
  };
  const Row rows[] = {
      {"switch off", 0, true, true, false},
      {"switch on", 1, true, true, true},
      {"switch on, a model without a render instance", 1, true, false, false},
      {"switch on, no model", 1, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one model, so its instance word is taken away and put back from the saved
    // value. After the loop it is restored once more, because the last row leaves it at 0.
    ModelObject::At(model).firstInstance = row.instance ? first : 0u;
    P().modelObject = row.model ? model : 0u;
    Store<u8>(ap::kTransformRefresh, row.on);
    CurrentHierarchyNodeIndex() = kMarked;
    AvatarViewer::UpdateTransforms(viewer_);
    EXPECT_EQ(CurrentHierarchyNodeIndex().value(), row.walks ? u32{kNoHierarchyNode} : kMarked);
  }
  ModelObject::At(model).firstInstance = first;
  Store<u8>(ap::kTransformRefresh, 0);
}

// The viewer in its states 0 and 2 with the first controller, the scene
// root registered under its name, the scene resources loading by hand.
class AvatarViewerRunTest : public AvatarViewerTest {
 protected:
  void SetUp() override {
    AvatarViewerTest::SetUp();
    // Must come after the base SetUp, which fills the same slot with LoggedLoadStep.
    ResourceLoadStepTable().get()[ap::kResourceKind] = ImageBuilder::Bind(GuestEntry<&HeldLoadStep>, "HeldLoadStep");
    // The flag is static because the load step is a plain function without access to the fixture.
    // It therefore outlives a test and has to be reset here.
    g_hold_loads = false;
    InstallPad();
    orv::testing::PrepareDebugLines();
    Store<u8>(kAvatarLibraryUp, 1);
    // The three toggles are shared by every viewer and not held in the object, so a value left by
    // an earlier test would change what the next viewer does.
    AvatarViewerGridToggle() = 0;
    AvatarViewerRandomToggle() = 0;
    AvatarViewerRefreshToggle() = 0;
    P().state = kAvatarViewerStartLoad;  // as Activate leaves it
  }
  static s32 HeldLoadStep(u32 /*manager*/, u32 entry) {
    // While loads are held the step answers 0 and sets no data, so the entry stays pending however
    // often it is tried.
    if (g_hold_loads) {
      return 0;
    }
    Translate<ResourceEntry>(entry)->data = 0xD0000000;
    return 1;
  }
  void InstallPad() {
    manager_ = image_.Reserve(kInputManagerSize);
    // The input manager hangs on the system object, so this works only once the base SetUp has
    // made that object.
    Translate<SystemServicesBase>(SystemServicesInstance())->inputManager = manager_;
    InputManager& m = *Translate<InputManager>(manager_);
    m.Construct();
    pad_ = image_.Reserve(sizeof(InputController));
    InputController& pad = Pad();
    pad.Construct();
    pad.AllocateStateBuffers();
    // Gives each channel the state word one above its own number, for example word 10 for channel
    // 9. The second bound keeps that word inside the controller's channel count.
    for (u32 k = 0; k < kInputChannelCount && k + 1 < pad.channelCount; ++k) {
      pad.channelMap[k] = k + 1;
    }
    pad.SelectReadBuffer();
    pad.connectedReported = 1;
    m.controllers[0] = pad_;
    m.controllerCount = 1;
  }
  InputController& Pad() { return *Translate<InputController>(pad_); }
  // Sets both the held bit 0x01 and the press bit 0x10. The viewer's buttons act on the press bit,
  // so Hold, which sets 0x01 alone, does not trigger them.
  void Press(u32 channel) { Pad().buttonFlags[0][channel] |= 0x11; }
  void Hold(u32 channel, f32 value) {
    // Writes the value into the buffer currently selected for reading, at the channel's mapped
    // word. SelectReadBuffer must have run before this, as InstallPad sees to.
    Pad().SetWord(Pad().readBuffer, Pad().MappedIndex(channel), value);
    Pad().buttonFlags[0][channel] |= 0x01;
  }
  void ReleaseButtons() { std::memset(Pad().buttonFlags, 0, sizeof(Pad().buttonFlags)); }
  // The scene root's list: the model node (a render resource named AVATAR)
  // and one other; answers the model node's item.
  u32 RegisterSceneRoot() {
    // The returned item is the definition of the wanted node. A test compares it with the model's
    // target to show that the avatar goes under this node and not under the other one.
    DefinitionListBuilder b(AllocateMemory);
    const u32 item = b.Add({.id = NameId(kNodeName), .nodes = {{}}, .animations = {}, .model = true, .name = nullptr});
    b.Add({.id = kOtherModel, .nodes = {{}}, .animations = {}, .model = true, .name = nullptr});
    root_list_ = b.Build();
    GlobalIdMap::Insert(image_.Reserve(8),
                        image_.Words({NameId(ap::kSceneRootName), image_.Words({0, 0, root_list_})}));
    return item;
  }
  // Both scene resources acquired as Activate leaves them.
  void AcquireScene(bool loaded) {
    // Set before the two acquisitions, so that no load step can finish a resource that is meant to
    // stay pending.
    g_hold_loads = !loaded;
    ResourceManager::Acquire(FileSystemInstance(), ap::kSceneResource, ap::kResourceKind, 0);
    ResourceManager::Acquire(FileSystemInstance(), ap::kWaitedResource, ap::kResourceKind, 0);
    // Waiting makes sense only when the step can finish. With loads held it answers 0 each time,
    // so the helper returns with both resources pending.
    if (loaded) {
      ResourceManager::WaitForResource(FileSystemInstance(), ap::kSceneResource);
      ResourceManager::WaitForResource(FileSystemInstance(), ap::kWaitedResource);
    }
  }
  u32 EntryOf(const char* name) { return ResourceManager::FindEntry(FileSystemInstance(), NameId(name)); }
  // A model object of the recording class in the viewer's list.
  u32 RecordedModelObject(u32 flags) {
    // A new recording class per call, so the recorded calls start empty. The object becomes both
    // the head of the viewer's list and its model object, the same pair FinishLoad leaves.
    objects_ = std::make_unique<RecordingClass>(image_);
    const u32 object = image_.Object(objects_->table(), sizeof(ModelObject));
    ModelObject::At(object).flags = flags;
    P().objects.models = object;
    P().modelObject = object;
    return object;
  }

  static inline bool g_hold_loads = false;
  u32 manager_ = 0;
  u32 pad_ = 0;
  u32 root_list_ = 0;
  std::unique_ptr<RecordingClass> objects_;
};

TEST_F(AvatarViewerRunTest, AScenePendingKeepsStateZeroAndTouchesNothing) {
  RegisterSceneRoot();
  AcquireScene(false);
  ASSERT_NE(ResourceManager::IsPending(FileSystemInstance(), ap::kSceneResource), 0);
  // Counting starts after the scene is set up, so the three frames below account for any request
  // found.
  allocation_failure_testing::CountRequests();
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(AvatarViewer::Update(viewer_), 0u);
  }
  EXPECT_EQ(allocation_failure_testing::RequestsCounted(), 0u) << "nothing allocated";
  allocation_failure_testing::Disarm();
  EXPECT_EQ(P().state.value(), kAvatarViewerStartLoad);
  EXPECT_EQ(P().model.value(), 0u);
  EXPECT_EQ(P().sceneRoot.value(), 0u);
  EXPECT_EQ(AvatarViewerRandomToggle(), 0u);
}

TEST_F(AvatarViewerRunTest, AMissingModelNodeFailsAndReleasesBothSceneResources) {
  AcquireScene(true);  // no scene root registered: no node
  ASSERT_NE(EntryOf("preview/scene"), 0u);
  AvatarViewer::Update(viewer_);
  EXPECT_EQ(P().state.value(), kAvatarViewerFailed);
  // AcquireScene took one reference to each resource. Finding no entry shows that the failure path
  // gave both back.
  EXPECT_EQ(EntryOf("preview/scene"), 0u) << "its only reference released";
  EXPECT_EQ(EntryOf("preview/avatar"), 0u) << "the second resource too";
  EXPECT_EQ(P().model.value(), 0u);
  EXPECT_EQ(AvatarViewer::Update(viewer_), 1u) << "failed: nothing more happens";
}

TEST_F(AvatarViewerRunTest, ALoadStartsTheAvatarUnderTheModelNodeAndWithoutAManifestTurnsRandom) {
  const u32 node = RegisterSceneRoot();
  AcquireScene(true);
  AvatarViewer::Update(viewer_);
  ASSERT_EQ(P().state.value(), kAvatarViewerLoading);
  EXPECT_EQ(P().sceneRoot.value(), root_list_);
  ASSERT_NE(P().model.value(), 0u);
  const AvatarModel& m = *Translate<AvatarModel>(P().model);
  EXPECT_EQ(m.targetModel.value(), node) << "the node the avatar is shown under";
  ASSERT_NE(m.metadata.value(), 0u);
  // No player signed in has a manifest: a random description, and the
  // toggle stays on for later loads.
  EXPECT_EQ(AvatarViewerRandomToggle(), 1u);
  u32 set = 0;
  // The bytes of a random description cannot be predicted, so the test counts those that are not 0
  // and asks for at least one.
  for (u32 i = 0; i < kAvatarMetadataSize; ++i) set += Load<u8>(m.metadata + i) != 0 ? 1u : 0u;
  EXPECT_GT(set, 0u) << "the random description was written";
}

TEST_F(AvatarViewerRunTest, AFailedModelAllocationLeavesTheViewerWithoutAModel) {
  RegisterSceneRoot();
  AcquireScene(true);
  orv::testing::ScopedLogCapture log;
  {
    // The failure lasts for this block only. The second update runs with allocation working again
    // and still stays in the loading state, because that state waits for a model and does not ask
    // for one.
    allocation_failure_testing::ScopedRequestFailure fail(0, AllocatorKind::kA);
    AvatarViewer::Update(viewer_);
  }
  EXPECT_EQ(P().model.value(), 0u);
  EXPECT_TRUE(log.Contains("no memory for the avatar model"));
  EXPECT_EQ(P().state.value(), kAvatarViewerLoading);
  AvatarViewer::Update(viewer_);
  EXPECT_EQ(P().state.value(), kAvatarViewerLoading) << "nothing to finish";
}

TEST_F(AvatarViewerRunTest, EachButtonTogglesOrReleasesOncePerPress) {
  const struct {
    u32 channel;
    // The lambdas capture nothing, so they convert to plain function pointers. They return the
    // toggle's current value as a copy, which is read afresh after each update.
    u8 (*value)();
  } toggles[] = {
      {ap::kGridChannel, [] { return AvatarViewerGridToggle(); }},
      {ap::kRandomChannel, [] { return AvatarViewerRandomToggle(); }},
      {ap::kRefreshChannel, [] { return AvatarViewerRefreshToggle(); }},
  };
  P().state = kAvatarViewerRunning;
  for (const auto& t : toggles) {
    Press(t.channel);
    AvatarViewer::Update(viewer_);
    EXPECT_EQ(t.value(), 1u) << "channel " << t.channel;
    ReleaseButtons();
    AvatarViewer::Update(viewer_);
    EXPECT_EQ(t.value(), 1u) << "held no longer: no change, channel " << t.channel;
    Press(t.channel);
    AvatarViewer::Update(viewer_);
    EXPECT_EQ(t.value(), 0u) << "the next press turns it off, channel " << t.channel;
    ReleaseButtons();
  }
  // A held button without the press bit changes nothing.
  Pad().buttonFlags[0][ap::kGridChannel] = 0x01;
  AvatarViewer::Update(viewer_);
  EXPECT_EQ(AvatarViewerGridToggle(), 0u);
  ReleaseButtons();
  // The release channel drops the model object once.
  const u32 object = RecordedModelObject(model_flag::kShown);
  // Eight slots, 0x00 to 0x1C, that all do nothing. The release ends by calling the restart slot,
  // and with this table the viewer stays in the running state and does not activate again.
  P().classTable = image_.DispatchTable(std::vector<u32>(8, ImageBuilder::Bind(GuestEntry<&NoUnload>, "Nothing")));
  Press(ap::kReleaseChannel);
  AvatarViewer::Update(viewer_);
  EXPECT_EQ(P().modelObject.value(), 0u);
  EXPECT_EQ(objects_->CallsTo(model_slot::kDestroy).size(), 1u);
  // The test leaves the press flags set, so this update meets the release button again with the
  // model object already 0. The count of destroy calls must not grow.
  AvatarViewer::Update(viewer_);
  EXPECT_EQ(objects_->CallsTo(model_slot::kDestroy).size(), 1u) << "nothing left to release";
  (void)object;
}

TEST_F(AvatarViewerRunTest, TheModelObjectsFrameRunsOnlyWhileItIsActive) {
  P().state = kAvatarViewerRunning;
  RecordedModelObject(0);
  AvatarViewer::Update(viewer_);
  EXPECT_TRUE(objects_->CallsTo(model_slot::kUpdate).empty()) << "inactive";
  ModelObject::At(P().modelObject).flags = model_flag::kShown;
  AvatarViewer::Update(viewer_);
  EXPECT_EQ(objects_->CallsTo(model_slot::kUpdate).size(), 1u);
}

TEST_F(AvatarViewerRunTest, TheSticksSteerTheDebugCameraInEitherCameraBranch) {
  Hold(9, 0.5f);
  Hold(10, -0.25f);
  Hold(12, 1.0f);
  // The word holds 0.75 but the channel's held bit is clear, so the camera must receive 0. This
  // shows that the bit is checked and the word is not simply read.
  Translate<InputController>(pad_)->SetWord(Pad().readBuffer, Pad().MappedIndex(11), 0.75f);  // not held: 0
  const u32 camera = DebugCamera::Instance();
  // The override branch: the default-camera byte set and drawing with the
  // default camera.
  ForceDefaultCamera() = 1;
  OverrideCamera() = 0;
  {
    tol::system::ScopedCallLog log;
    AvatarViewer::UpdateCamera(viewer_);
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"DebugCamera::Update 0.5 -0.25 0 1"}))
        << "channel 11 is not held: 0";
  }
  EXPECT_EQ(OverrideCamera().value(), camera);
  ForceDefaultCamera() = 0;
  OverrideCamera() = 0;
  // Otherwise it becomes the camera the frame draws with, with the layout's
  // aspect.
  DebugCamera::At(camera).camera.base.projectionDirty = 0;
  ViewCount() = 1;
  SelectedViewIndex() = 0;
  ViewRect(0) = image_.Words({0, 0, 0x44A00000, 0x44340000});  // 1280 x 720
  AvatarViewer::UpdateCamera(viewer_);
  EXPECT_EQ(GetActiveCamera(), camera);
  EXPECT_EQ(DebugCamera::At(camera).camera.base.aspectRatio.value(), ComputeItemLayoutFloats(0));
  EXPECT_EQ(DebugCamera::At(camera).camera.base.projectionDirty, 1u);
  // The two branches exclude each other: once the debug camera becomes the active one, the
  // override word must stay as the test cleared it.
  EXPECT_EQ(OverrideCamera().value(), 0u);
}

TEST_F(AvatarViewerRunTest, AReleaseRunsItsStepsInOrderAndASecondOneIsHarmless) {
  AcquireScene(true);
  // Allocated like a real model, since the release gives the block up, and then zeroed so that the
  // release finds no stray pointers in its fields.
  P().model = AllocateMemory(kAvatarModelSize);
  std::memset(Translate<void>(P().model), 0, kAvatarModelSize);
  const u32 object = RecordedModelObject(model_flag::kShown);
  auto viewer_class = std::make_unique<RecordingClass>(image_);
  // With a recorded class the restart is only noted. Activate does not run, so the resources it
  // would acquire again stay gone and the checks on their entries hold.
  P().classTable = viewer_class->table();
  AvatarViewer::ReleaseAvatar(viewer_);
  EXPECT_EQ(P().model.value(), 0u) << "the model released and its word cleared";
  EXPECT_EQ(P().modelObject.value(), 0u);
  EXPECT_EQ(P().objects.models.value(), 0u) << "out of the live list";
  EXPECT_EQ(objects_->Slots(), (std::vector<u32>{model_slot::kUpdateAndDrawNoHook, model_slot::kDestroy}));
  EXPECT_EQ(objects_->CallsTo(model_slot::kUpdateAndDrawNoHook)[0].r[0], 1u) << "its second operation with 1";
  EXPECT_EQ(EntryOf("preview/scene"), 0u);
  EXPECT_EQ(EntryOf("preview/avatar"), 0u);
  EXPECT_EQ(viewer_class->Slots(), (std::vector<u32>{ap::kSlotRestart})) << "the restart last";
  // Again: nothing is left to release; only the restart runs.
  objects_->Clear();
  viewer_class->Clear();
  AvatarViewer::ReleaseAvatar(viewer_);
  EXPECT_TRUE(objects_->calls().empty());
  EXPECT_EQ(viewer_class->Slots(), (std::vector<u32>{ap::kSlotRestart}));
  (void)object;
}

TEST_F(AvatarViewerRunTest, TheGridIsDrawnOnlyWithItsToggle) {
  AvatarViewer::Render(viewer_);
  EXPECT_EQ(orv::testing::ReadDebugLines().count, 0u) << "toggle off: nothing queued";
  AvatarViewerGridToggle() = 1;
  AvatarViewer::Render(viewer_);
  const orv::testing::DebugLines lines = orv::testing::ReadDebugLines();
  // Lines at -20 to 20 spacings make 41 positions, and each gives one line per ground axis, so 82
  // in all.
  ASSERT_EQ(lines.count, 82u);
  for (const auto& l : lines.lines) {
    EXPECT_EQ(l.startColor, 0xFFFFFFFFu);
    EXPECT_EQ(l.endColor, 0xFFFFFFFFu);
    EXPECT_EQ(l.start[1], ap::kGridHeight);
    EXPECT_EQ(l.end[1], ap::kGridHeight);
  }
  // The first pair: across the third axis at -20 spacings, then across the
  // first.
  EXPECT_EQ(lines.lines[0].start[0], -20 * ap::kGridSpacing);
  EXPECT_EQ(lines.lines[0].start[2], -ap::kGridExtent);
  EXPECT_EQ(lines.lines[0].end[2], ap::kGridExtent);
  EXPECT_EQ(lines.lines[1].start[2], -20 * ap::kGridSpacing);
  EXPECT_EQ(lines.lines[1].start[0], -ap::kGridExtent);
  EXPECT_EQ(lines.lines[81].end[0], ap::kGridExtent);
  EXPECT_EQ(lines.lines[81].start[2], 20 * ap::kGridSpacing);
}

TEST_F(AvatarViewerRunTest, RenderingDrawsTheModelObjectAndTheCameraPassWithItsSecondPool) {
  RecordedModelObject(model_flag::kShown);
  tol::system::ScopedCallLog log;
  AvatarViewer::Render(viewer_);
  EXPECT_EQ(log.Only({"DrawNodeChildren"}), (std::vector<std::string>{"DrawNodeChildren"}));
  // Clears just the viewer's own word; the object stays in the list. Drawing must therefore depend
  // on this word and not on the list.
  P().modelObject = 0;
  log.Clear();
  AvatarViewer::Render(viewer_);
  EXPECT_TRUE(log.Only({"DrawNodeChildren"}).empty()) << "no model object, nothing drawn";
}

TEST_F(AvatarViewerRunTest, APlayersManifestIsUsedUntilTheRandomToggleIsOn) {
  orv::testing::ScopedFileRoots roots;
  UserProfile ann;
  ann.userId = 0x0009000000000A11ull;
  ann.name = "Ann";
  ann.pad = 0;
  // A single repeated byte makes the player's description easy to recognise: the first and last
  // bytes checked below show that the whole block was copied.
  ann.avatar.assign(kProfileAvatarBytes, 0x5A);
  PlatformSetProfiles({ann});
  RegisterSceneRoot();
  AcquireScene(true);
  AvatarViewer::Update(viewer_);
  ASSERT_NE(P().model.value(), 0u);
  const u32 description = Translate<AvatarModel>(P().model)->metadata;
  EXPECT_EQ(Load<u8>(description), 0x5Au) << "the player's own avatar";
  EXPECT_EQ(Load<u8>(description + kProfileAvatarBytes - 1), 0x5Au);
  EXPECT_EQ(AvatarViewerRandomToggle(), 0u);
  // The toggle pressed while running: the next load is random.
  AvatarViewerRandomToggle() = 1;
  AvatarModel::Release(viewer_ + offsetof(AvatarViewer, model));
  // Set by hand because releasing the model alone does not restart the viewer, and the load begins
  // only in state 0.
  P().state = kAvatarViewerStartLoad;
  AvatarViewer::Update(viewer_);
  ASSERT_NE(P().model.value(), 0u);
  u32 own = 0;
  for (u32 i = 0; i < kProfileAvatarBytes; ++i) own += Load<u8>(description + i) == 0x5A ? 1u : 0u;
  EXPECT_LT(own, kProfileAvatarBytes / 2) << "a made-up avatar, not the player's";
  // The signed-in players are global, and another test counts on nobody being signed in to get a
  // random avatar.
  tol::kernel::ClearLocalUsers();
}

}  // namespace
