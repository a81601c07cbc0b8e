// Opening a race scene from a fixture scene file on the real file layer:
// the racer pool, the players on the start line, the chaser, the finish
// marker, the tuning scale and the models of the loaded objects.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/race_test_support.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_file.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene/scene_tables.h"
#include "port/game/world/scene_types/animated_model.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"
#include "testing/scene_file_builder.h"
#include "tools/package/package_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::SceneFileBuilder;
using orv::testing::SceneHeaderFields;
using orv::testing::ScenePointXY;
using orv::testing::SceneTableEntry;
using orv::testing::ScopedFileRoots;

constexpr u32 kSquareClass = 3;
// The model of the square in each quarter's record: its record number in
// the low byte.
constexpr u32 kQuarterModel = 0xAAAA0000;
constexpr u32 kFirstPad = 2;
constexpr u32 kSecondPad = 3;
constexpr const char* kSceneName = "scenes/opening.scn";
constexpr f32 kQuarter = 1.57079637f;  // one quarter turn in radians

class SceneOpeningTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    layer_ = race_test::MountSceneFileLayer();
    ASSERT_NE(layer_, 0u);
    // The image: one square object class with its outline and its model in
    // every quarter's definition record.
    race_test::WriteSquareClass(image_, kSquareClass, kQuarterModel, 1);
    // The game state names the players' pads.
    const u32 state = image_.Reserve(GameStateObject::kSize);
    Translate<GameStateObject>(state)->pairZeroId = kFirstPad;
    Translate<GameStateObject>(state)->pairOneId = kSecondPad;
    const u32 game = image_.Reserve(sizeof(GameApp));
    Translate<GameApp>(game)->gameState = state;
    GameAppInstance() = game;

    scene_ = AllocatorA().Allocate(sizeof(Scene), 0);
    ASSERT_NE(scene_, 0u);
    Scene::Construct(scene_, 0);
    std::vector<u32> models;
    for (u32 r = 0; r < kSceneModelRecordCount; ++r) {
      models.push_back(kQuarterModel + r);
    }
    Scene::At(scene_).modelLibrary = race_test::SceneModelLibrary(image_, models);
  }
  void TearDown() override {
    Scene::Destroy(scene_);
    FileSystem::Destroy();
    roots_.reset();
    GuestTest::TearDown();
  }

  void MountScene(const std::vector<u8>& bytes) {
    orv::tools::PackageBuilder package;
    package.Add(kSceneName, bytes);
    ScopedFileRoots::Write(roots_->game() / "opening.pkg", package.Build());
    FileSystem::MountPackage(layer_, image_.Text("opening.pkg"));
  }
  // Squares at quarter-turn counts and of kinds, along x.
  struct Placed {
    u8 kind;
    f32 quarters;
  };
  static std::vector<u8> SceneBytes(const std::vector<Placed>& objects) {
    SceneHeaderFields header;
    header.trackLength = 500.0f;
    SceneFileBuilder file;
    file.Header(header);
    f32 x = 10.0f;
    for (const Placed& p : objects) {
      file.Object({.kind = p.kind, .classId = kSquareClass, .values = {x, 0}, .angle = p.quarters * kQuarter});
      x += 10.0f;
    }
    return file.Build();
  }
  void Open() { Scene::OpenFront(scene_, image_.Text(kSceneName)); }
  // A node list of bound definitions named by the identifiers, its array in
  // an allocation as loaded lists are.
  u32 NodeListOf(const std::vector<u32>& names) { return race_test::BoundNodeList(image_, names, 64); }
  static void RegisterGroup(u32 group, u32 list) { race_test::RegisterGroup(group, list); }
  // The name of the node the racer's holder made its model from; 0 without
  // a holder.
  static u32 HolderName(u32 racer) {
    const u32 holder = Racer::At(racer).modelHolder;
    const u32 model = holder != 0 ? u32{AnimatedModel::At(holder).model} : 0u;
    const u32 instance = model != 0 ? u32{ModelObject::At(model).firstInstance} : 0u;
    const u32 definition = instance != 0 ? Load<u32>(instance + kRenderInstanceDefinitionOffset) : 0u;
    return definition != 0 ? Load<u32>(NodeList::NamedRecord(definition) + NodeList::kRecordNameOffset) : 0u;
  }
  Scene& S() { return Scene::At(scene_); }
  std::vector<u32> Objects() {
    std::vector<u32> out;
    for (u32 o = S().objectChain.head; o != 0; o = SceneObject::At(o).next) {
      out.push_back(o);
    }
    return out;
  }

  std::unique_ptr<ScopedFileRoots> roots_;
  u32 layer_ = 0;
  ImageBuilder image_;
  u32 scene_ = 0;
};

TEST_F(SceneOpeningTest, OnePlayerOpeningBuildsThePoolPlacesPlayerOneAndMakesChaserAndMarker) {
  MountScene(SceneBytes({{0, 0.0f}}));
  SceneTuningScale() = 2.0f;
  Store<f32>(RacerTuningRecord(0, 0) + 4 * kTuningFloats, 3.0f);
  // The racers' holders come from the registered group's nodes, one per
  // model name.
  const std::vector<std::string> racer_names = {"RacerPlayerOne", "RacerPlayerTwo", "RacerKind0",
                                                "RacerKind1",     "RacerKind2",     "RacerKind3"};
  std::vector<u32> nodes;
  for (const std::string& name : racer_names) {
    nodes.push_back(NameId(name));
  }
  RegisterGroup(NameId(kAnimatedModelGroupName), NodeListOf(nodes));
  Open();

  // Forty racers, slot-major, the kinds in order, each set up with the
  // holder of its name.
  for (u32 slot = 0; slot < kSceneSlotCount; ++slot) {
    for (u32 kind = 0; kind < kSceneRacerKinds; ++kind) {
      const u32 racer = S().variants[slot][kind];
      ASSERT_NE(racer, 0u) << "slot " << slot << " kind " << kind;
      EXPECT_EQ(u32{Racer::At(racer).kindIndex}, kind) << "slot " << slot;
      const std::string name = kind == 0 && slot < 2 ? racer_names[slot] : "RacerKind" + std::to_string(kind);
      EXPECT_EQ(HolderName(racer), NameId(name)) << "slot " << slot << " kind " << kind;
    }
  }

  // Player one in slot 0, placed on lane 0.
  const u32 player = S().variants[0][0];
  EXPECT_EQ(u32{S().slots[0]}, player);
  for (u32 slot = 1; slot < kSceneSlotCount; ++slot) {
    EXPECT_EQ(u32{S().slots[slot]}, 0u) << "slot " << slot;
  }
  const Racer& r = Racer::At(player);
  EXPECT_EQ(u32{r.playerNumber}, 1u);
  EXPECT_EQ(r.base.drawn, 1);
  EXPECT_EQ(r.inPlay, 1);
  EXPECT_EQ(f32{r.base.x}, f32{SceneStartOffsets().x});
  EXPECT_EQ(f32{r.base.y}, 0.0f);
  EXPECT_EQ(u32{r.padIndex}, kFirstPad);
  EXPECT_EQ(u32{r.laneIndex}, 0u);
  EXPECT_EQ(u32{r.colour}, 0xFFFF0000u);
  EXPECT_EQ(u32{r.tuning}, RacerTuningRecord(0, 0));

  // The chaser tracks player one; the marker is hidden and locked.
  ASSERT_NE(u32{S().chaser}, 0u);
  EXPECT_EQ(u32{Chaser::At(S().chaser).racer1}, player);
  const u32 marker = S().markerModel;
  ASSERT_NE(marker, 0u);
  const ModelObject& m = ModelObject::At(marker);
  EXPECT_EQ(m.flags & model_flag::kShown, 0u);
  EXPECT_NE(m.flags & 0x08u, 0u);
  EXPECT_EQ(u32{S().modelList.models}, marker) << "the marker heads the model list";
  EXPECT_EQ(f32{m.scale.x}, f32{TheSceneOpeningConstants().markerScale});

  EXPECT_EQ(Load<f32>(RacerTuningRecord(0, 0)), 6.0f) << "the working tuning float is scaled";
  EXPECT_EQ(S().raceDecided | S().raceWon, 0);
}

TEST_F(SceneOpeningTest, TwoPlayerOpeningPutsBothPlayersOnTheirLanesWithoutAReset) {
  MountScene(SceneBytes({}));
  S().twoPlayer = 1;
  Open();
  const u32 a = S().variants[0][0];
  const u32 b = S().variants[1][0];
  EXPECT_EQ(u32{S().slots[0]}, b);
  EXPECT_EQ(u32{S().slots[1]}, a);
  const Racer& ra = Racer::At(a);
  const Racer& rb = Racer::At(b);
  EXPECT_EQ(u32{rb.playerNumber}, 1u);
  EXPECT_EQ(u32{ra.playerNumber}, 2u);
  EXPECT_EQ(f32{rb.base.y}, f32{SceneStartOffsets().y[6]}) << "player one starts at the sixth offset";
  EXPECT_EQ(u32{rb.laneIndex}, 0u);
  EXPECT_EQ(u32{rb.padIndex}, kFirstPad);
  EXPECT_EQ(u32{rb.colour}, 0xFFFFFF00u);
  EXPECT_EQ(f32{ra.base.y}, f32{SceneStartOffsets().y[1]});
  EXPECT_EQ(u32{ra.laneIndex}, 1u);
  EXPECT_EQ(u32{ra.padIndex}, kSecondPad);
  EXPECT_EQ(u32{Chaser::At(S().chaser).racer2}, a);
}

TEST_F(SceneOpeningTest, ObjectsTakeTheModelOfTheirQuarterTurn) {
  // Class 5 keeps the truncated count; the others round half away from 0.
  MountScene(SceneBytes({{5, 1.9f}, {0, 1.9f}, {0, 1.2f}, {0, -1.0f}, {0, -2.0f}, {0, 3.0f}, {0, 4.0f}}));
  tol::system::ScopedCallLog calls;
  Open();
  const std::vector<u32> objects = Objects();
  ASSERT_EQ(objects.size(), 7u);
  // The models asked for, in load order, name their records.
  const std::vector<std::string> asked = calls.Only({"InstantiateByName AAAA0000", "InstantiateByName AAAA0001",
                                                     "InstantiateByName AAAA0002", "InstantiateByName AAAA0003"});
  const u32 expected_record[] = {3, 2, 3, 1, 0, 1, 0};
  ASSERT_EQ(asked.size(), objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    EXPECT_EQ(asked[i], fmt::format("InstantiateByName {:08X}", kQuarterModel + expected_record[i])) << "object " << i;
    const u32 model = SceneObject::At(objects[i]).model;
    ASSERT_NE(model, 0u) << "object " << i;
    EXPECT_NE(ModelObject::At(model).flags & model_flag::kShown, 0u) << "shown, object " << i;
  }
}

TEST_F(SceneOpeningTest, AnEntryOfNoneOrAnIndexPastTheRecordsGivesNoModel) {
  SceneModelRecords()[kSquareClass] = kSceneNoModel;  // record 0
  MountScene(SceneBytes({{0, 0.0f}, {0, 1.0f}}));
  Open();
  const std::vector<u32> objects = Objects();
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(u32{SceneObject::At(objects[0]).model}, 0u) << "None names no model";
  EXPECT_NE(u32{SceneObject::At(objects[1]).model}, 0u);

  const u32 past = objects[1];
  SceneObject::At(past).model = 0;
  SceneObject::At(past).polygon.shapeId = kSceneModelRecordEntries;
  orv::testing::ScopedLogCapture capture;
  Scene::InstantiateObjects(scene_, past);
  EXPECT_EQ(u32{SceneObject::At(past).model}, 0u);
  EXPECT_TRUE(capture.Contains("model index 28")) << "one line says why";
}

}  // namespace

namespace {

TEST_F(SceneOpeningTest, ARacerWithoutMemoryIsNotSetUpAndLeavesItsPlayerSlotEmpty) {
  {
    // The first request of the pool is slot 0's kind-0 racer.
    allocation_failure_testing::ScopedRequestFailure fail(0, AllocatorKind::kA);
    Scene::CreateVariants(scene_);
    EXPECT_TRUE(allocation_failure_testing::Refused());
  }
  EXPECT_EQ(u32{S().variants[0][0]}, 0u);
  EXPECT_NE(u32{S().variants[0][1]}, 0u) << "the rest of the pool is built";
  EXPECT_NE(u32{S().variants[1][0]}, 0u);
  Scene::SetUpPlayers(scene_);
  EXPECT_EQ(u32{S().slots[0]}, 0u) << "one player: no racer for slot 0";
  S().twoPlayer = 1;
  Scene::SetUpPlayers(scene_);
  EXPECT_EQ(u32{S().slots[0]}, u32{S().variants[1][0]});
  EXPECT_EQ(u32{S().slots[1]}, 0u) << "two players: player two has no racer";
}

}  // namespace
