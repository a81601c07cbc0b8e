// The avatar preview: construction, Begin's display values, resources and
// fresh view, the model step (pending, built, a node that cannot be made),
// the step's states and the transform refresh's guards.
#include "port/game/render/avatar/avatar_preview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/containers/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/net/avatar/avatar_model.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/model_instantiation.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "testing/definition_list_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

namespace ap = avatar_preview;
using orv::testing::DefinitionListBuilder;
using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;

// Begin hashes a fixed count of characters, so a new text here must keep the length; SetUp checks
// that at compile time.
constexpr char kViewName[] = "AvatarPreviewViewOne";  // 20 characters
constexpr char kNodeName[] = "AVATAR";
constexpr char kClipName[] = "idle";
// Differs from the node name's hash, so a lookup of the preview node never matches this model.
constexpr u32 kOtherModel = 0xA0000002;

// The load step of the preview's resource kind: logs the name it loads.
s32 LoggedLoadStep(u32 /*manager*/, u32 entry) {
  const std::string name = Translate<char>(Translate<ResourceEntry>(entry)->name);
  tol::system::CallLog::Record("load " + name);
  // Fills the data word and answers 1 without opening a file, so Begin's wait can run with nothing
  // on disk.
  Translate<ResourceEntry>(entry)->data = 0xD0000000;
  return 1;
}
// The load step allocates nothing, so there is nothing to give back.
void NoUnload(u32 /*manager*/, u32 /*entry*/) {}

// Lays out the constants and texts that the preview reads from guest memory, a file system with a
// logging load step, a system object with scripted screen sizes, and a freshly constructed
// preview. Each test then adds what it needs: RegisterView for the part of Begin that needs an
// entry, ReadyToBuild for the model step.
class AvatarPreviewTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // These four addresses repeat the constants private to avatar_preview.cpp and have to change
    // together with them.
    image_.FloatAt(0x820E3A40, 0.0f);
    // These are the bits of 0.5, chosen apart from zero so that a test can tell a copy of this
    // word from a plain 0 in the display vector's third element.
    image_.WordAt(0x820E3A44, 0x3F000000);
    image_.FloatAt(0x8252AB60, 0.25f);
    image_.FloatAt(0x820BF7A4, 1.0f);
    image_.TextAt(ap::kSceneResource, "preview/scene");
    image_.TextAt(ap::kWaitedResource, "preview/avatar");
    image_.TextAt(ap::kViewName, kViewName);
    image_.TextAt(ap::kNodeName, kNodeName);
    image_.TextAt(ap::kClipName, kClipName);
    // A wrong length would make Begin or OnModelReady hash a different text than NameId does here,
    // and the lookups would miss.
    static_assert(sizeof(kViewName) - 1 == ap::kViewNameLength && sizeof(kNodeName) - 1 == ap::kNodeNameLength);
    GlobalIdMap::Construct();
    AssetChunkRegistry::Construct();
    ASSERT_NE(FileSystem::Create(), 0u);
    FileSystem::Init(FileSystemInstance());
    // The table is indexed by resource kind, so only the preview's kind gets the logging step.
    ResourceLoadStepTable().get()[ap::kResourceKind] = ImageBuilder::Bind(GuestEntry<&LoggedLoadStep>, "LoadStep");
    ResourceUnloadTable().get()[ap::kResourceKind] = ImageBuilder::Bind(GuestEntry<&NoUnload>, "NoUnload");

    system_ = std::make_unique<RecordingClass>(image_);
    SystemServicesInstance() = image_.Object(system_->table(), 64);
    Screen(1280, 720);

    preview_ = image_.Reserve(sizeof(AvatarPreview));
    // The filler makes every byte non-zero before construction, which shows both what the
    // constructor clears and what it leaves.
    std::memset(Translate<void>(preview_), 0xA5, sizeof(AvatarPreview));
    AvatarPreview::Construct(preview_);
  }
  void TearDown() override {
    FileSystem::Destroy();
    // The global would otherwise keep the address of an object that belongs to this test's image.
    SystemServicesInstance() = 0;
    GuestTest::TearDown();
  }
  // The system object's two 64-bit answers.
  void Screen(u64 width, u64 height) {
    // Register r3 carries a PowerPC function's result; all 64 bits are written because Begin reads
    // the answers as s64. The size is captured by value, so the handler stays valid after Screen
    // returns.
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
    // The pair is the name's hash and the address of three words. The third word, at +8, is the
    // definition list that Begin hands to CreateInstances.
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
    // The item's single animation becomes an object made of nothing but a class table, so virtual
    // calls on the clip land in the recording class.
    Store<u32>(Load<u32>(item + DefinitionListBuilder::kItemAnimations), image_.Words({clip_->table()}));
    P().container = b.Build();
    P().model = image_.Reserve(sizeof(AvatarModel));
    // This is the request word that OnModelReady compares with 997; the default of 0 therefore
    // counts as ended.
    Store<u32>(P().model + 36, status);
    P().state = kAvatarPreviewWaitForModel;
  }
  AvatarPreview& P() { return AvatarPreview::At(preview_); }

  ImageBuilder image_;
  std::unique_ptr<RecordingClass> system_;
  std::unique_ptr<RecordingClass> clip_;
  u32 preview_ = 0;
};

TEST_F(AvatarPreviewTest, ConstructionSetsTheTableAndClearsAllButTheStateWord) {
  EXPECT_EQ(P().classTable.value(), AvatarPreview::kClassTable);
  // The state still shows the filler, which proves that the constructor skipped it.
  EXPECT_EQ(P().state.value(), 0xA5A5A5A5u);
  // Covers the eleven words from +8 to +48.
  for (u32 at = 8; at < sizeof(AvatarPreview); at += 4) {
    EXPECT_EQ(Load<u32>(preview_ + at), 0u) << "+" << at;
  }
}

TEST_F(AvatarPreviewTest, BeginSetsTheDisplayValuesLoadsTheSceneAndMakesAFreshView) {
  RegisterView();
  const u32 old_view = RenderView::FindOrCreate(NameId(kViewName));
  ASSERT_NE(old_view, 0u);
  // The old view is made current first, so the test can see both that it is removed and that it
  // stops being current.
  Store<u32>(kCurrentRenderView, old_view);
  tol::system::ScopedCallLog log;
  AvatarPreview::Begin(preview_);

  // The filter keeps only the listed calls, so their order is compared while other recorded calls
  // are ignored. Both loads must come before the instances are made.
  EXPECT_EQ(log.Only({"width", "height", "load preview/scene", "load preview/avatar", "InstanceList::CreateInstances"}),
            (std::vector<std::string>{"width", "height", "load preview/scene", "load preview/avatar",
                                      "InstanceList::CreateInstances"}));
  EXPECT_EQ(Load<f32>(ap::kAspect), 1.7777778f);
  EXPECT_EQ(Load<f32>(ap::kDisplayVector), 0.0f);
  EXPECT_EQ(Load<f32>(ap::kDisplayVector + 4), 0.25f);
  // A zero here would mean that the first constant was used twice instead of the word after it.
  EXPECT_EQ(Load<u32>(ap::kDisplayVector + 8), 0x3F000000u);
  EXPECT_EQ(Load<u8>(ap::kPreviewShown), 1u);
  EXPECT_EQ(Load<u8>(ap::kPreviewActive), 1u);
  // Only the second resource is checked, since it is the one Begin waits for.
  EXPECT_EQ(ResourceManager::IsPending(FileSystemInstance(), ap::kWaitedResource), 0);
  // The earlier view of the name is gone and no longer current.
  EXPECT_EQ(RenderView::Find(NameId(kViewName)), 0u);
  EXPECT_NE(Load<u32>(kCurrentRenderView), old_view);
  EXPECT_NE(Load<u32>(kRenderViewStateWord) & 1u, 0u);
  EXPECT_NE(P().instances.value(), 0u);
  EXPECT_EQ(P().state.value(), kAvatarPreviewLoadModel);
}

TEST_F(AvatarPreviewTest, TheAspectDividesTheTwo64BitAnswersInFloatingPoint) {
  // The first two sizes would both give 1 in integer division. The last has a width of 2 to the
  // 32nd, whose low 32 bits are zero, so reading half of the register would give 0 instead of 2.
  const struct {
    u64 width, height;
    f32 aspect;
  } cases[] = {{1280, 720, 1.7777778f}, {640, 480, 4.0f / 3.0f}, {u64{1} << 32, u64{1} << 31, 2.0f}};
  for (const auto& c : cases) {
    Screen(c.width, c.height);
    AvatarPreview::Begin(preview_);
    EXPECT_EQ(Load<f32>(ap::kAspect), c.aspect) << c.width << " x " << c.height;
  }
}

TEST_F(AvatarPreviewTest, BeginWithoutTheViewEntryMakesNothing) {
  const u32 view = RenderView::FindOrCreate(NameId(kViewName));
  // A non-zero marker tells a field left alone from a field that was cleared.
  P().instances = 0x12345678;
  tol::system::ScopedCallLog log;
  AvatarPreview::Begin(preview_);
  EXPECT_EQ(P().state.value(), kAvatarPreviewLoadModel);
  EXPECT_EQ(P().instances.value(), 0x12345678u);
  // The view survives because its removal sits behind the same test as the creation of the
  // instances.
  EXPECT_EQ(RenderView::Find(NameId(kViewName)), view);
  EXPECT_TRUE(log.Only({"InstanceList::CreateInstances"}).empty());
}

TEST_F(AvatarPreviewTest, TheModelStepWaitsForAModelWhoseRequestHasEnded) {
  for (const bool pending : {false, true}) {
    // Both rounds start with a pending request. The first then takes the model away and meets the
    // zero test, while the second keeps it and meets the status test.
    ReadyToBuild(kAvatarRequestPending);
    if (!pending) {
      P().model = 0;
    }
    AvatarPreview::OnModelReady(preview_);
    EXPECT_EQ(P().state.value(), kAvatarPreviewWaitForModel) << pending;
    EXPECT_EQ(P().instance.value(), 0u) << pending;
    EXPECT_EQ(P().objects.models.value(), 0u) << pending;
    // The matrix would hold 100 in this cell if the step had gone past its guard.
    EXPECT_EQ(Load<f32>(ap::kScaleMatrix), 0.0f) << pending;
  }
}

TEST_F(AvatarPreviewTest, AReadyModelGetsItsScaledNodePlayingTheClip) {
  ReadyToBuild();
  const u32 earlier = InstantiateByName(P().container, kOtherModel, 0);
  ASSERT_NE(earlier, 0u);
  // With a model already in the list, the test can check that the new instance goes in front and
  // keeps the old one as its next.
  P().objects.models = earlier;
  AvatarPreview::OnModelReady(preview_);

  ASSERT_EQ(P().state.value(), kAvatarPreviewRunning);
  const u32 instance = P().instance;
  ASSERT_NE(instance, 0u);
  EXPECT_EQ(P().objects.models.value(), instance);
  const ModelObject& m = ModelObject::At(instance);
  EXPECT_EQ(m.next.value(), earlier);

  // The clip by its hash, at the image's rate, without a blend, endlessly.
  const u32 layer = InstanceGroup::At(m.component).activeLayers;
  ASSERT_NE(layer, 0u);
  const AnimationPlayback& play = AnimationPlayback::At(layer);
  // The playback is found by the hash of the four clip characters, the same value that
  // OnModelReady passes to the play slot.
  EXPECT_EQ(play.trackId.value(), HashNameLookup2(ap::kClipName, 4, kNameSeed));
  EXPECT_EQ(play.speed.value(), 1.0f);
  EXPECT_EQ(play.weight.value(), 1.0f);
  EXPECT_EQ(play.loops.value(), 0x7FFFFFFFu);

  for (u32 row = 0; row < 4; ++row) {
    for (u32 column = 0; column < 4; ++column) {
      // The expected diagonal is 100, 100, 100, 1, with zeros elsewhere.
      const f32 expected = row != column ? 0.0f : row == 3 ? 1.0f : 100.0f;
      EXPECT_EQ(Load<f32>(ap::kScaleMatrix + 16 * row + 4 * column), expected) << row << "," << column;
    }
  }
  EXPECT_EQ(Load<u32>(ap::kScaleMatrixOnce) & 1u, 1u);
  const RenderInstance& r = RenderInstance::At(m.firstInstance);
  EXPECT_EQ(r.parent.value(), ap::kScaleMatrix);
  EXPECT_EQ(r.flags & 0x40, 0x40);

  // Running, the step no longer builds; the destructor takes the node.
  tol::system::ScopedCallLog log;
  EXPECT_EQ(AvatarPreview::Step(preview_), 0u);
  EXPECT_EQ(log.calls(), std::vector<std::string>{"AvatarPreview::Run"});
  // The list held the new instance and the earlier one; an empty head afterwards shows that both
  // have left it.
  AvatarPreview::Destruct(preview_);
  EXPECT_EQ(P().classTable.value(), AvatarPreview::kBaseClassTable);
  EXPECT_EQ(P().objects.models.value(), 0u);
}

TEST_F(AvatarPreviewTest, ANodeThatCannotBeMadeEndsThePreviewWithNothingWritten) {
  ReadyToBuild();
  DefinitionListBuilder b(AllocateMemory);
  b.Add({.id = kOtherModel, .nodes = {{}}, .animations = {}, .model = true, .name = nullptr});
  // The container is swapped for one that lacks the node's name, so the model guard passes and the
  // instantiation is what fails.
  P().container = b.Build();
  orv::testing::ScopedLogCapture log;
  AvatarPreview::OnModelReady(preview_);
  EXPECT_EQ(P().state.value(), kAvatarPreviewFinished);
  EXPECT_EQ(P().instance.value(), 0u);
  EXPECT_EQ(P().objects.models.value(), 0u);
  EXPECT_EQ(Load<f32>(ap::kScaleMatrix), 0.0f);
  // The mark is still clear, so WriteScaleMatrix was not reached.
  EXPECT_EQ(Load<u32>(ap::kScaleMatrixOnce), 0u);
  EXPECT_TRUE(log.Contains("cannot be made"));
  // Finished: the step answers so and builds nothing again.
  EXPECT_EQ(AvatarPreview::Step(preview_), 1u);
  EXPECT_EQ(P().state.value(), kAvatarPreviewFinished);
}

TEST_F(AvatarPreviewTest, TheStepRunsTheStatesPart) {
  const struct {
    u32 state;
    u32 answer;
    std::vector<std::string> calls;
  } cases[] = {
      {kAvatarPreviewLoadModel, 0, {"AvatarPreview::LoadModel"}},
      {kAvatarPreviewWaitForModel, 0, {}},
      {kAvatarPreviewRunning, 0, {"AvatarPreview::Run"}},
      {kAvatarPreviewFinished, 1, {}},
  };
  // The same preview serves all the cases. In the waiting state its model is still 0 from
  // construction, so the model step returns at once and records nothing.
  for (const auto& c : cases) {
    P().state = c.state;
    tol::system::ScopedCallLog log;
    EXPECT_EQ(AvatarPreview::Step(preview_), c.answer) << c.state;
    EXPECT_EQ(log.calls(), c.calls) << c.state;
    // With no model present, none of the four states moves on by itself.
    EXPECT_EQ(P().state.value(), c.state);
  }
}

TEST_F(AvatarPreviewTest, TheTransformRefreshNeedsItsSwitchAndARenderInstance) {
  // A model record without a render instance: the refresh has nothing to
  // walk, with the switch on or off.
  P().instance = image_.Reserve(sizeof(ModelObject));
  // With the switch off the first guard returns. With it on, the record's zero first instance is
  // what stops the refresh.
  for (const u8 on : {0, 1}) {
    Store<u8>(ap::kTransformRefresh, on);
    AvatarPreview::UpdateTransforms(preview_);
  }
  // The switch is still on from the loop, so this call is stopped by the missing model object
  // alone.
  P().instance = 0;
  AvatarPreview::UpdateTransforms(preview_);
  // There is no result to compare; the test passes when each call returns without touching a
  // missing object.
  SUCCEED();
}

}  // namespace
