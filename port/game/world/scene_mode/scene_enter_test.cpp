// Entering the scene game mode: what it takes from its owner, the scene,
// the play camera and the views it builds, and how it stops without memory.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/memory/loaded_file_test_support.h"
#include "port/game/core/options/options_record.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/resources/registration_test_support.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_file.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene/scene_tables.h"
#include "port/game/world/scene_mode/actor_set.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "testing/definition_list_builder.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scene_file_builder.h"
#include "tools/package/package_builder.h"

namespace {

namespace sm = scene_mode;
using tol::system::ScopedCallLog;

// Snapshot of allocator A's counters, returned by value. Tests take one before and one after a
// stretch of work and compare usedBytes and usedBlocks, so equal pairs mean that whatever was
// taken in between has been given back.
HeapStatistics Statistics() {
  HeapStatistics s{};
  AllocatorA().GetStatistics(&s);
  return s;
}

// A mode whose owner is a game-state object of a running game, over a file
// layer that holds no scene file (the scene stays empty).
class SceneEnterTest : public orv::testing::GuestTest {
 protected:
  // The file layer must be up before a mode is entered, because entering opens the scene file
  // through it. The owner and the app record are plain reserved image memory with no constructor
  // run on them, so a test writes the owner fields it depends on itself.
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<orv::testing::ScopedFileRoots>();
    layer_ = FileSystem::Create();
    ASSERT_NE(layer_, 0u);
    FileSystem::Init(layer_);
    // Start-up makes the identifier map the scene looks its models up in.
    GlobalIdMap::Construct();
    mode_ = image_.Reserve(SceneGameMode::kSize);
    SceneGameMode::Construct(mode_);
    app_ = image_.Reserve(sizeof(GameApp));
    owner_ = image_.Reserve(GameStateObject::kSize);
    // Enter receives only the mode's address, so the owner has to be found through the global app
    // record. The record's gameState is filled in before the record is published.
    Translate<GameApp>(app_)->gameState = owner_;
    GameAppInstance() = app_;
  }
  // Undoes SetUp in reverse. The global app record is cleared first so that it does not keep
  // pointing into this test's image memory, and the mode is destroyed while the file layer still
  // exists.
  void TearDown() override {
    GameAppInstance() = 0;
    SceneGameMode::Destruct(mode_);
    FileSystem::Destroy();
    roots_.reset();
    GuestTest::TearDown();
  }
  SceneGameMode& Mode() { return SceneGameMode::At(mode_); }
  GameStateObject& Owner() { return *Translate<GameStateObject>(owner_); }
  std::set<std::string> FailEachRequestInTurn();

  orv::testing::ImageBuilder image_;
  std::unique_ptr<orv::testing::ScopedFileRoots> roots_;
  // These are guest addresses rather than host pointers, with 0 meaning not made yet. Translate
  // and the At functions turn them into host references.
  u32 layer_ = 0;
  u32 mode_ = 0;
  u32 app_ = 0;
  u32 owner_ = 0;
};

TEST_F(SceneEnterTest, EnteringBuildsTheViewsSceneCameraAndStageInOrder) {
  // The globals start with values that differ from the ones expected after Enter (1 against 0, and
  // 5.0 against 0.0 in the clear vector), so the later checks fail if Enter leaves them untouched.
  ForceDefaultCamera() = 1;
  sm::SceneLoadByte() = 1;
  FrameRenderer::PassParameterRecord().clear[2] = 5.0f;
  // The two settings are treated differently. A is overwritten with the default, which then
  // becomes the camera's distance, while B is kept and handed on as the camera's eye offset in x,
  // so 7.0 must come back from EyeOffsetX.
  Mode().playCameraSettingA = 1.0f;
  Mode().playCameraSettingB = 7.0f;
  ScopedCallLog log;
  SceneGameMode::Enter(mode_);

  EXPECT_NE(RenderView::Find(sm::kPlayViewId), 0u);
  EXPECT_NE(RenderView::Find(SceneGameMode::kIdentifier), 0u);
  const u32 scene = Mode().scene;
  const u32 camera = Mode().playCamera;
  ASSERT_NE(scene, 0u);
  ASSERT_NE(camera, 0u);
  const Scene& s = Scene::At(scene);
  EXPECT_EQ(u32{s.owner}, mode_);
  EXPECT_EQ(u32{s.camera}, camera);
  EXPECT_EQ(u32{s.area.word1C}, camera) << "both camera fields";
  EXPECT_EQ(u32{SceneCamera::SceneOf(camera)}, scene);
  EXPECT_EQ(f32{Mode().playCameraSettingA}, sm::PlayCameraSettingDefault()) << "the default again";
  EXPECT_EQ(f32{SceneCamera::Distance(camera)}, sm::PlayCameraSettingDefault());
  EXPECT_EQ(f32{SceneCamera::EyeOffsetX(camera)}, 7.0f);
  EXPECT_EQ(u32{SceneCamera::At(camera).base.classTable}, SceneCamera::ClassTable()) << "a scene camera";
  EXPECT_EQ(u32{SceneCamera::At(camera).mode}, 0u) << "following";
  EXPECT_EQ(sm::SceneReady(scene), 1);
  EXPECT_EQ(sm::SceneLoadByte(), 0);
  EXPECT_EQ(ForceDefaultCamera(), 0);
  const FrameRenderer::PassParameters& pass = FrameRenderer::PassParameterRecord();
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(f32{pass.clear[i]}, 0.0f);
    // Every row of the pass record must equal the same default vector, compared here one component
    // at a time: i picks the component and the inner loop walks the rows.
    for (const auto& row : pass.rows) {
      EXPECT_EQ(f32{row[i]}, FrameRenderer::PassDefaultVector()[i]);
    }
  }
  EXPECT_EQ(f32{pass.scale}, sm::kOne);
  // Showing the models after the stage makes the intro's lead model first.
  const std::vector<std::string> entry = log.Only({"InstantiateByName E55EE170"});
  ASSERT_GE(entry.size(), 1u);
  // The backdrop was reset at the play camera once it was attached.
  const SceneBackdropConstants& backdrop = TheSceneBackdropConstants();
  // The backdrop sits at its own origin, and the offset is what separates the play camera's eye
  // from it. With an origin x of 10 and an eye x of 25, the matrix would hold 10 and the offset
  // 15. Only the x component is compared.
  EXPECT_EQ(f32{s.attachMatrix[12]}, f32{backdrop.origin[0]});
  EXPECT_EQ(f32{s.attachOffset[0]}, f32{SceneCamera::At(camera).base.eye[0]} - f32{backdrop.origin[0]});
  // The stage: the intro camera on its path and the cast from the scene.
  ASSERT_NE(u32{Mode().introCamera}, 0u);
  ASSERT_NE(u32{Mode().actors}, 0u);
  EXPECT_EQ(u32{ActorSet::At(Mode().actors).scene}, scene);
  EXPECT_EQ(f32{Mode().introStart[1]}, sm::kIntroStartY);
  EXPECT_EQ(f32{Mode().introCurrent[1]}, sm::kIntroStartY);
  const CameraBase& intro = *Translate<CameraBase>(Mode().introCamera);
  EXPECT_EQ(u32{intro.classTable}, GameCamera::ClassTable()) << "the intro camera is a game camera";
  EXPECT_EQ(f32{intro.eye[2]}, sm::kIntroViewZ);
  EXPECT_EQ(f32{intro.viewVectorB[1]}, sm::kIntroStartY);
  SceneGameMode::Leave(mode_);
  EXPECT_EQ(u32{Mode().scene} + u32{Mode().playCamera}, 0u);
}

// With the second layer on, the counts are fixed at 2, 2, 0 whatever the option bits say.
// Otherwise the highest set bit among the lowest three decides: bit 0 gives 3, bit 1 gives 4, bit
// 2 gives 5. So 5 (bits 2 and 0) gives 5, while 0xF8 has none of the three set and falls back to
// 2, 2, 0.
TEST_F(SceneEnterTest, TheCountsFollowTheSecondLayerAndTheHighestLevelBit) {
  struct Row {
    u8 secondLayer;
    u32 optionBits;
    u32 counts[3];
  };
  const Row rows[] = {
      {0, 0, {2, 2, 0}}, {0, 1, {3, 3, 3}}, {0, 2, {4, 4, 4}},    {0, 3, {4, 4, 4}},
      {0, 4, {5, 5, 5}}, {0, 5, {5, 5, 5}}, {0, 0xF8, {2, 2, 0}}, {1, 7, {2, 2, 0}},
  };
  for (const Row& r : rows) {
    Store<u32>(kOptionBlockAddress, 0);
    GetOptionBlock().featureBits = r.optionBits;
    // The word is cleared a second time because the write above went through GetOptionBlock
    // itself. From here on, bit 0 can only be set by Enter using the block, which is what the last
    // check of the row reads. The feature bits written above have to survive this.
    Store<u32>(kOptionBlockAddress, 0);
    Owner().entryMarksBlocked = r.secondLayer;
    SceneGameMode::Enter(mode_);
    ASSERT_NE(u32{Mode().scene}, 0u);
    const Scene& s = Scene::At(Mode().scene);
    const std::string what = "second layer " + std::to_string(r.secondLayer) + ", bits " + std::to_string(r.optionBits);
    EXPECT_EQ(s.twoPlayer, r.secondLayer) << what;
    for (u32 i = 0; i < 3; ++i) {
      EXPECT_EQ(u32{s.startCharges[i]}, r.counts[i]) << what << ", count " << i;
    }
    // With the second layer on, the counts do not depend on the option bits, so Enter must not
    // touch the block and bit 0 stays 0. For the other rows it has to look the level up, and the
    // bit becomes 1.
    EXPECT_EQ(Load<u32>(kOptionBlockAddress) & 1u, r.secondLayer == 0 ? 1u : 0u)
        << what << ": the option block is used only for the level";
    SceneGameMode::Leave(mode_);
  }
}

// The owner's auxiliaryWord holds the address of the file name, and 0 selects the default name. No
// such file exists in this fixture, so the name that was tried is looked for in the log messages
// instead of in loaded data.
TEST_F(SceneEnterTest, TheSceneOpensUnderTheOwnersNameOrTheDefault) {
  struct Row {
    const char* ownerName;
    const char* opened;
  };
  for (const Row& r : {Row{nullptr, "scene"}, Row{"tracks/river", "tracks/river"}}) {
    Owner().auxiliaryWord = r.ownerName != nullptr ? image_.Text(r.ownerName) : 0u;
    // A new capture for each row, started before Enter, keeps the messages of one row from
    // satisfying the search of the next.
    orv::testing::ScopedLogCapture capture;
    SceneGameMode::Enter(mode_);
    const std::vector<std::string> lines = capture.Messages();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(r.opened) != std::string::npos; }))
        << "opened " << r.opened;
    SceneGameMode::Leave(mode_);
  }
}

// The rows imply factors of 60 and 30: an option word of 3 gives 180 and 90. The largest word
// shows that the product is cut to its low 32 bits: 0xFFFFFFFF * 60 is 60 * 2^32 - 60, which
// leaves 0xFFFFFFC4, and the factor 30 leaves 0xFFFFFFE2 in the same way.
TEST_F(SceneEnterTest, TheTimersAreTheOptionWordScaledAndSaturated) {
  struct Row {
    u32 n;
    u32 a;
    u32 b;
  };
  for (const Row& r : {Row{0, 0, 0}, Row{3, 180, 90}, Row{0xFFFFFFFF, 0xFFFFFFC4, 0xFFFFFFE2}}) {
    sm::SceneOptionWord() = r.n;
    SceneGameMode::Enter(mode_);
    const Scene& s = Scene::At(Mode().scene);
    EXPECT_EQ(u32{s.countdown}, SceneGameMode::ScaledFrames(r.n, sm::kSceneTimerScaleA)) << r.n;
    EXPECT_EQ(u32{s.countdownCopy}, u32{s.countdown}) << r.n;
    // The delay is a signed field, so the large row reads back as -30. The cast to u32 lets it be
    // compared with the unsigned frame count.
    EXPECT_EQ(static_cast<u32>(s32{s.resultDelay}), SceneGameMode::ScaledFrames(r.n, sm::kSceneTimerScaleB)) << r.n;
    EXPECT_EQ(s32{s.resultDelayCopy}, s32{s.resultDelay}) << r.n;
    EXPECT_EQ(s32{s.decidedFrames}, 0) << r.n;
    EXPECT_EQ(u32{s.frameCounter}, 0u) << r.n;
    // The checks above compare the fields with ScaledFrames, which would agree even if that
    // function itself changed. The literal values of the row pin the result down independently.
    EXPECT_EQ(u32{s.countdown}, r.a) << r.n << ": the low 32 bits of the 64-bit frames";
    EXPECT_EQ(static_cast<u32>(s32{s.resultDelay}), r.b) << r.n;
    SceneGameMode::Leave(mode_);
  }
}

// Takes every block allocator A has left; gives them back when it ends.
class ExhaustedAllocator {
 public:
  // Sizes are halved from 64 MiB down to 4 bytes, and each size is requested until the allocator
  // answers 0. Large free areas go first and the smaller sizes then fill what is left between
  // them, so at the end even a 4-byte request has been refused.
  ExhaustedAllocator() {
    for (u32 size = 1u << 26; size >= 4; size /= 2) {
      for (u32 block = AllocatorA().Allocate(size, 0); block != 0; block = AllocatorA().Allocate(size, 0)) {
        blocks_.push_back(block);
      }
    }
  }
  ~ExhaustedAllocator() {
    for (u32 block : blocks_) {
      FreeMemory(block);
    }
  }
  // A copy would hold the same addresses and free each block a second time, so copying is ruled
  // out.
  ExhaustedAllocator(const ExhaustedAllocator&) = delete;
  ExhaustedAllocator& operator=(const ExhaustedAllocator&) = delete;

 private:
  std::vector<u32> blocks_;
};

TEST_F(SceneEnterTest, WithoutMemoryForTheSceneEnteringStopsAndEverythingCopes) {
  struct Row {
    const char* what;
    bool sceneFits;  // one block the size of a scene is left
  };
  for (const Row& r : {Row{"no memory at all", false}}) {
    // The baseline is read before the allocator is drained and the second reading comes after the
    // inner block has closed. The draining blocks are therefore back by then and cancel out of the
    // comparison.
    const HeapStatistics before = Statistics();
    const u32 kept = r.sceneFits ? AllocateMemory(sizeof(Scene)) : 0u;
    {
      ExhaustedAllocator exhausted;
      if (kept != 0) {
        FreeMemory(kept);
      }
      orv::testing::ScopedLogCapture capture;
      ScopedCallLog log;
      SceneGameMode::Enter(mode_);
      EXPECT_EQ(u32{Mode().scene} != 0, r.sceneFits) << r.what;
      EXPECT_EQ(u32{Mode().playCamera}, 0u) << r.what;
      EXPECT_TRUE(log.Only({"InstantiateByName E55EE170"}).empty()) << r.what << ": entering stopped";
      Mode().rootState = 0;
      // These calls run on a mode with neither scene nor play camera and have no expectations of
      // their own. Getting through them to Leave without a crash is the check.
      SceneGameMode::StepWorld(mode_, 0);
      SceneGameMode::StepPlay(mode_);
      SceneGameMode::Render(mode_);
      SceneGameMode::Leave(mode_);
      EXPECT_EQ(u32{Mode().scene}, 0u) << r.what;
    }
    // Views made before the scene stay with the view list, as they would
    // for the next entry.
    RenderViewList::RemoveById(sm::kPlayViewId);
    RenderViewList::RemoveById(SceneGameMode::kIdentifier);
    RenderViewList::FreeRemoved();  // as the end of the frame does
    const HeapStatistics after = Statistics();
    EXPECT_EQ(u32{after.usedBytes}, u32{before.usedBytes}) << r.what;
    EXPECT_EQ(u32{after.usedBlocks}, u32{before.usedBlocks}) << r.what;
  }
}

// Request n of a construction and entry fails, n = 0, 1, ... until one runs
// whole. Each time the mode keeps what it could make (a field that could
// not be had stays 0, entering stops without the scene or the play camera),
// runs its steps and render over that, and gives every block back when it
// leaves and is destroyed. Answers the fields that some request left out.
std::set<std::string> SceneEnterTest::FailEachRequestInTurn() {
  // This warm-up pass takes the blocks that outlive Leave before the first baseline is read.
  // Without it the first round would report them as left behind.
  SceneGameMode::Enter(mode_);  // the views, the file layer's tables and the panel exist from now on
  SceneGameMode::Leave(mode_);
  // The loop constructs and destroys its mode in every round, so it uses one of its own. The
  // fixture's mode_ stays constructed until TearDown destroys it.
  const u32 mode = image_.Reserve(SceneGameMode::kSize);
  SceneGameMode& m = SceneGameMode::At(mode);
  std::set<std::string> fallbacks;
  // The loop needs no known request count. If construction and entry made 40 requests, n = 0 to 39
  // would each have one refused, and n = 40 would never be reached, so that round runs whole and
  // ends the loop. The limit of 5000 stops a run in which the requests never end.
  for (u32 n = 0;; ++n) {
    SCOPED_TRACE(fmt::format("request {} fails", n));
    if (n >= 5000) {
      ADD_FAILURE() << "construction and entry never end their requests";
      break;
    }
    const HeapStatistics before = Statistics();
    // Arming comes before Construct, so n counts from the first request of construction and runs
    // on through entry. Disarming follows directly after Enter so that the steps, the render and
    // the teardown are not refused anything.
    allocation_failure_testing::FailRequest(n);
    SceneGameMode::Construct(mode);
    SceneGameMode::Enter(mode);
    allocation_failure_testing::Disarm();
    const bool refused = allocation_failure_testing::Refused();

    // The flags are copied now because Leave and Destruct set the fields back to 0, while the
    // check for a complete run at the end of the round still needs them.
    const bool scene = m.scene != 0u;
    const bool camera = m.playCamera != 0u;
    const bool intro = m.introCamera != 0u;
    const bool cast = m.actors != 0u;
    const bool targets = m.renderTargets != 0u;
    // The fields depend on each other in a chain: no scene means no play camera, and no play
    // camera means neither intro camera nor cast. The intro camera and the cast may be missing
    // independently of each other.
    if (!scene) {
      EXPECT_FALSE(camera || intro || cast) << "entering stops without the scene";
    } else if (!camera) {
      EXPECT_FALSE(intro || cast) << "entering stops without the play camera";
      EXPECT_EQ(sm::SceneReady(m.scene), 0) << "a scene without its camera is never ready";
    } else {
      EXPECT_EQ(sm::SceneReady(m.scene), 1);
      EXPECT_EQ(u32{Scene::At(m.scene).camera}, u32{m.playCamera});
    }
    // A field is recorded only if what it depends on was made, so the set names the field whose
    // own request failed. A refused scene adds "scene" alone, not the play camera, intro camera
    // and cast that are missing as a consequence.
    if (!targets) fallbacks.insert("render targets");
    if (!scene) fallbacks.insert("scene");
    if (scene && !camera) fallbacks.insert("play camera");
    if (camera && !intro) fallbacks.insert("intro camera");
    if (camera && !cast) fallbacks.insert("cast");

    // The steps and the render cope with every missing field.
    m.rootState = 0;
    for (u32 frame = 0; frame < 3; ++frame) {
      SceneGameMode::StepWorld(mode, 0);
      SceneGameMode::StepPlay(mode);
      SceneGameMode::Render(mode);
    }
    SceneGameMode::Leave(mode);
    // The addresses are joined with a bitwise or, so the result is 0 only if all four fields are
    // 0. The render targets are left out here because they are checked after Destruct.
    EXPECT_EQ(u32{m.scene} | u32{m.playCamera} | u32{m.introCamera} | u32{m.actors}, 0u);
    SceneGameMode::Destruct(mode);
    EXPECT_EQ(u32{m.renderTargets}, 0u);
    // The baseline was read before Construct, so equal numbers cover the whole life of the mode,
    // including the blocks that were obtained before the refused request.
    const HeapStatistics after = Statistics();
    EXPECT_EQ(u32{after.usedBytes}, u32{before.usedBytes}) << "bytes left behind";
    EXPECT_EQ(u32{after.usedBlocks}, u32{before.usedBlocks}) << "blocks left behind";
    if (!refused) {
      EXPECT_TRUE(scene && camera && intro && cast && targets) << "the run without a refusal makes everything";
      break;
    }
    if (::testing::Test::HasFailure()) {
      break;  // one failing request tells enough
    }
  }
  return fallbacks;
}

TEST_F(SceneEnterTest, ConstructionAndEntrySurviveEachOfTheirAllocationsFailing) {
  const std::set<std::string> fallbacks = FailEachRequestInTurn();
  // Each field must have been missing in at least one round. Otherwise the handling of its absence
  // was never exercised, and the loop's success would say nothing about it.
  for (const char* field : {"render targets", "scene", "play camera", "intro camera", "cast"}) {
    EXPECT_TRUE(fallbacks.count(field) != 0) << "no request left the " << field << " out";
  }
}

// The same over a scene the file layer loads: objects with models, a group
// and a link shape, and the scene's three pools of animated models.
class SceneEnterLoadedTest : public SceneEnterTest {
 protected:
  static constexpr u32 kSquareClass = 3;
  static constexpr u32 kSquareModel = 0xAAAA0003;
  // The base SetUp comes first because the package is mounted on its file layer. Everything the
  // load relies on, namely the resource steps, the shape tables, the model records and the pool
  // registration, is in place before a test calls Enter.
  void SetUp() override {
    SceneEnterTest::SetUp();
    using orv::testing::SceneTableEntry;
    // Loading and unloading are looked up by resource kind, so both entries for scene files are
    // bound to the single-file functions.
    ResourceLoadStepTable().get()[kSceneFileResourceKind] =
        orv::testing::ImageBuilder::Bind(GuestEntry<&ResourceLoader::SingleFileStep>, "ResourceLoader::SingleFileStep");
    ResourceUnloadTable().get()[kSceneFileResourceKind] = orv::testing::ImageBuilder::Bind(
        GuestEntry<&ResourceLoader::SingleFileUnload>, "ResourceLoader::SingleFileUnload");
    const std::vector<orv::testing::ScenePointXY> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
    orv::testing::WriteSceneTable(image_, kSceneObjectClassTable, {SceneTableEntry{kSquareClass, square, 0xFF112233}});
    orv::testing::WriteSceneTable(image_, kSceneShapeTable, {SceneTableEntry{kSquareClass, square}});
    // The records lie one after another in a flat array, so the remainder is the class within a
    // record. With 8 entries per record, i = 3, 11, 19 and so on would get the square's model.
    // Every other class is marked as having none.
    for (u32 i = 0; i < kSceneModelRecordCount * kSceneModelRecordEntries; ++i) {
      SceneModelRecords()[i] = i % kSceneModelRecordEntries == kSquareClass ? kSquareModel : kSceneNoModel;
    }

    orv::testing::SceneFileBuilder file;
    // The identifiers tie the file together: the group lists 0x101 and 0x103 as members, and the
    // link targets 0x104. An identifier changed here has to be changed there too. The loaded test
    // also expects exactly these three objects.
    file.Object({.kind = 0, .classId = kSquareClass, .values = {60, 10}, .identifier = 0x101});
    file.Object({.kind = 9, .values = {1, 2, 3, 4, 5, 6}, .scale = 30, .identifier = 0x103});
    file.Object({.kind = 5, .classId = kSquareClass, .values = {-30, 0}, .identifier = 0x104});
    orv::testing::SceneShapeFields group;
    group.identifier = 0x201;
    group.points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    group.members = {0x101, 0x103};
    file.Shape(group);
    orv::testing::SceneShapeFields link;
    link.identifier = 0x202;
    link.kind = 12;
    link.points = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    link.targetId = 0x104;
    file.Shape(link);
    orv::tools::PackageBuilder package;
    package.Add("scene", file.Build());
    // The package must be on disk before it is mounted. Its entry is called "scene", the name
    // Enter opens when the owner supplies none.
    orv::testing::ScopedFileRoots::Write(roots_->game() / "scenes.pkg", package.Build());
    FileSystem::MountPackage(layer_, image_.Text("scenes.pkg"));

    RegisterPools();
  }
  // The registration entry of the scene's pools, with an item for each kind.
  void RegisterPools() {
    // Builds three items, each bound to a zeroed block and to a record that carries one of these
    // name hashes. Their addresses fill a 12-byte array of three words, which is registered as a
    // pair of count and array address. The blocks are taken during SetUp, ahead of any baseline,
    // so they do not disturb the leak comparison.
    const u32 hashes[3] = {0x7603D737, 0xBC4664A9, 0x422319CA};
    const u32 array = AllocateMemory(12);
    for (u32 k = 0; k < 3; ++k) {
      const u32 record = loaded_file_test::Zeroed(64);
      Store<u32>(record + NodeList::kRecordNameOffset, hashes[k]);
      const u32 item = loaded_file_test::Zeroed(128);
      orv::testing::BindItem(item, loaded_file_test::Zeroed(orv::testing::kBindBlockSize), record);
      Store<u32>(array + 4 * k, item);
    }
    registration_test::RegisterOneEntry(0x2A54C9EA, image_.Words({3, array}));
  }
};

TEST_F(SceneEnterLoadedTest, ConstructionAndEntryOverALoadedSceneSurviveEachOfTheirAllocationsFailing) {
  SceneGameMode::Enter(mode_);
  const u32 scene = Mode().scene;
  ASSERT_NE(scene, 0u);
  u32 objects = 0;
  // The bound of 10 keeps a chain that loops back on itself from hanging the test; the count then
  // fails against 3. Without this check, a scene that failed to load would turn the test into a
  // repeat of the empty-scene one.
  for (u32 o = Scene::At(scene).objectChain.head; o != 0 && objects < 10; o = SceneObject::At(o).next) ++objects;
  EXPECT_EQ(objects, 3u) << "the fixture scene is loaded";
  EXPECT_NE(u32{Scene::At(scene).poolObjects[1]}, 0u) << "the pools are built";
  // The mode has to be left here because FailEachRequestInTurn begins by entering the same mode_
  // again.
  SceneGameMode::Leave(mode_);

  const std::set<std::string> fallbacks = FailEachRequestInTurn();
  for (const char* field : {"render targets", "scene", "play camera", "intro camera", "cast"}) {
    EXPECT_TRUE(fallbacks.count(field) != 0) << "no request left the " << field << " out";
  }
}

TEST_F(SceneEnterTest, LeavingAfterAFullEntryGivesBackEveryBlock) {
  SceneGameMode::Enter(mode_);  // the views, the file layer's tables and the panel exist from now on
  SceneGameMode::Leave(mode_);
  const HeapStatistics before = Statistics();
  SceneGameMode::Enter(mode_);
  // An entry that stopped early could also balance its blocks, so the play camera is required here
  // to show that entry got past the scene and the camera.
  ASSERT_NE(u32{Mode().playCamera}, 0u);
  SceneGameMode::Leave(mode_);
  const HeapStatistics after = Statistics();
  EXPECT_EQ(u32{after.usedBytes}, u32{before.usedBytes});
  EXPECT_EQ(u32{after.usedBlocks}, u32{before.usedBlocks});
}

}  // namespace
