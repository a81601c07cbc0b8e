// The whole path of scene loading: fixture scene files inside a fixture
// package, mounted on the real file layer, acquired through the resource
// manager as kind-1 resources and turned into the scene's objects.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/system/motion_path/motion_path.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/race/track_trigger.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_file.h"
#include "port/game/world/scene/scene_loader.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene/scene_tables.h"
#include "testing/debug_lines.h"
#include "testing/definition_list_builder.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scene_file_builder.h"
#include "tools/package/package_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::SceneFileBuilder;
using orv::testing::SceneHeaderFields;
using orv::testing::SceneObjectFields;
using orv::testing::ScenePointXY;
using orv::testing::SceneShapeFields;
using orv::testing::SceneTableEntry;
using orv::testing::ScopedFileRoots;
using Bytes = std::vector<u8>;

// The builder keeps its own record sizes. Comparing them with the loader's structures at compile
// time stops the fixtures from drifting away from the layout the loader reads.
static_assert(SceneFileBuilder::kHeaderSize == sizeof(SceneFileHeader));
static_assert(SceneFileBuilder::kObjectRecordSize == sizeof(SceneObjectRecord));
static_assert(SceneFileBuilder::kShapeRecordSize == sizeof(SceneShapeRecord));

constexpr u32 kSquareClass = 3;
constexpr u32 kBarClass = 4;
// The only model the fixture's library holds. Square objects get it, bars get none.
constexpr u32 kSquareModel = 0xAAAA0003;
// Both outlines repeat their first point at the end, so five points make four edges. The square
// measures 2 by 2 and the bar 2 by 1.
const std::vector<ScenePointXY> kSquare = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
const std::vector<ScenePointXY> kBar = {{0, 0}, {2, 0}, {2, 1}, {0, 1}, {0, 0}};

constexpr const char* kSceneName = "scenes/track1.scn";

// The fixture scene: five objects (two with the same identifier), two
// groups and a link shape.
Bytes FixtureScene() {
  // The header mixes zero fields, which must take defaults, with set ones, which must be copied.
  SceneHeaderFields header;
  header.trackLength = 500.0f;
  header.setting16 = 7;
  header.setting20 = 0.0f;  // the default's value
  header.setting24 = 2.5f;
  header.colour = 0;  // the default colour
  SceneFileBuilder file;
  file.Header(header);
  file.Object({.kind = 0, .classId = kSquareClass, .values = {60, 10}, .identifier = 0x101});
  // Kind 13 is the one whose scale changes the outline: the bar's width of 2 must become 4.
  file.Object({.kind = 13, .classId = kBarClass, .values = {100, 20}, .scale = 2, .identifier = 0x102});
  // An extended record: angle 7 is read as the duration, scale 30 as the trigger position, and the
  // six values as parameters. It names no class.
  file.Object({.kind = 9, .values = {1, 2, 3, 4, 5, 6}, .angle = 7, .scale = 30, .word40 = 0x55, .identifier = 0x103});
  // The angle is half of pi, one quarter turn and so an odd one, which gives a kind-5 object its
  // special centre. The negative x tests the cell range left of zero.
  file.Object({.kind = 5, .classId = kSquareClass, .values = {-30, 0}, .angle = 1.5707964f, .identifier = 0x104});
  // Repeats the first object's identifier. Since a member search stops at the first match, this
  // one must stay without a group and keep its own group number 9.
  file.Object({.kind = 0, .classId = kSquareClass, .values = {200, 0}, .identifier = 0x101, .groupId = 0x9});
  SceneShapeFields group;
  group.identifier = 0x201;
  group.points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  // Two identifiers that resolve, one that no record has, and one that belongs to the next shape
  // record and so is not yet known when this group is loaded.
  group.members = {0x101, 0x103, 0x999, 0x202};
  group.x = 5;
  group.y = 6;
  group.z = 7;
  file.Shape(group);
  SceneShapeFields link;
  link.identifier = 0x202;
  link.kind = 12;
  // Four points with no closing one: the outline has three edges, and the link is marked closed by
  // its own word further down.
  link.points = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  link.speed = 3;
  link.angle = 2;
  link.targetId = 0x102;
  link.word418 = 1;
  link.closed = 1;
  file.Shape(link);
  SceneShapeFields outer;
  outer.identifier = 0x203;
  outer.points = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
  // Names the first group, which precedes it in the file, so the lookup has to fall through from
  // the object list to the active list.
  outer.members = {0x201, 0x104};
  file.Shape(outer);
  return file.Build();
}

// Runs the loader against a real file layer and real allocators. SetUp builds what a load looks
// things up in: the resource steps for kind 1, the class and shape tables, the model records and a
// one-model library. The scene is kept as a guest address, and the helpers translate it anew on
// each use.
class SceneLoaderTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    layer_ = FileSystem::Create();
    ASSERT_NE(layer_, 0u);
    // The file layer comes up after the scoped roots, and TearDown goes the other way round, so
    // the layer does not outlive the directories it reads from.
    FileSystem::Init(layer_);
    // Start-up makes the identifier map the scene's object pools look in.
    GlobalIdMap::Construct();
    // Kind 1 reads a single file here; the program's table gives the kind to
    // the scene bundle.
    ResourceLoadStepTable().get()[kSceneFileResourceKind] =
        ImageBuilder::Bind(GuestEntry<&ResourceLoader::SingleFileStep>, "ResourceLoader::SingleFileStep");
    ResourceUnloadTable().get()[kSceneFileResourceKind] =
        ImageBuilder::Bind(GuestEntry<&ResourceLoader::SingleFileUnload>, "ResourceLoader::SingleFileUnload");

    orv::testing::WriteSceneTable(
        image_, kSceneObjectClassTable,
        {SceneTableEntry{kSquareClass, kSquare, 0xFF112233}, SceneTableEntry{kBarClass, kBar, 0xFF445566}});
    orv::testing::WriteSceneTable(image_, kSceneShapeTable,
                                  {SceneTableEntry{kSquareClass, kSquare}, SceneTableEntry{kBarClass, kBar}});
    // Each record is first filled with the no-model value and then given a model for the square
    // class alone. The bar therefore loads without a model whichever record its rotation selects.
    for (u32 record = 0; record < kSceneModelRecordCount; ++record) {
      for (u32 i = 0; i < kSceneModelRecordEntries; ++i) {
        SceneModelRecords()[record * kSceneModelRecordEntries + i] = kSceneNoModel;
      }
      SceneModelRecords()[record * kSceneModelRecordEntries + kSquareClass] = kSquareModel;
    }
    // 33 and 77 appear in no fixture header, so finding one of them after a load proves that it
    // came from the default or the reset global.
    image_.FloatAt(kSceneSetting20Default, 33.0f);
    image_.FloatAt(kSceneTrackLengthReset, 77.0f);

    scene_ = AllocatorA().Allocate(sizeof(Scene), 0);
    ASSERT_NE(scene_, 0u);
    Scene::Construct(scene_, 0);
    orv::testing::DefinitionListBuilder library(AllocateMemory);
    library.AddModels({kSquareModel});
    Scene::At(scene_).modelLibrary = library.Build();
  }
  void TearDown() override {
    // The last test destroys the layer itself, so this call must also work when the layer is
    // already gone.
    FileSystem::Destroy();
    roots_.reset();
    GuestTest::TearDown();
  }

  // Packs the files into one package and mounts it.
  void Mount(const std::vector<std::pair<std::string, Bytes>>& files) {
    orv::tools::PackageBuilder package;
    for (const auto& [name, bytes] : files) {
      package.Add(name, bytes);
    }
    // Each call writes a new package, scenes0.pkg, then scenes1.pkg, so a test can mount a second
    // one while the first stays in use.
    const std::string file = "scenes" + std::to_string(mounts_++) + ".pkg";
    ScopedFileRoots::Write(roots_->game() / file, package.Build());
    FileSystem::MountPackage(layer_, image_.Text(file));
  }
  void Open(const char* name) { Scene::OpenFront(scene_, image_.Text(name)); }
  // Calls the loader directly, without the opening steps of OpenFront. It takes the cell that
  // holds the scene's address, which is why sceneCell is passed and not scene_.
  void LoadScene(const char* name) { Scene::LoadFromFile(S().sceneCell, image_.Text(name)); }
  // The manager forgets an entry once its last reference is released, so a false result after a
  // load shows that Acquire and Release were balanced.
  bool HoldsEntry(const char* name) {
    return ResourceManager::FindEntry(layer_, ResourceManager::KeyOf(image_.Text(name))) != 0;
  }
  // Covers AllocatorA only. Tests compare two readings, so the absolute figure does not matter.
  static u32 UsedBytes() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s.usedBytes;
  }

  Scene& S() { return Scene::At(scene_); }
  SceneObject& O(u32 object) { return SceneObject::At(object); }
  // Follows the forward links only; ExpectConsistentLists compares the back links and the tail
  // with this walk.
  std::vector<u32> Objects() {
    std::vector<u32> out;
    for (u32 o = S().objectChain.head; o != 0; o = O(o).next) {
      out.push_back(o);
    }
    return out;
  }
  std::vector<u32> Active() {
    std::vector<u32> out;
    for (u32 o = S().activeChain.head; o != 0; o = SceneObjectGroup::At(o).activeNext) {
      out.push_back(o);
    }
    return out;
  }
  std::vector<u32> Identifiers(const std::vector<u32>& objects) {
    std::vector<u32> out;
    for (u32 o : objects) {
      out.push_back(O(o).identifier);
    }
    return out;
  }
  // Both lists walk from head to tail with matching back links.
  void ExpectConsistentLists() {
    // `previous` is passed in because the two lists keep their back links in different fields. An
    // empty walk requires both ends to be 0: a stale tail would make the next append write into an
    // old object.
    const auto check = [](const SceneChain& chain, const std::vector<u32>& walk, auto previous) {
      if (walk.empty()) {
        EXPECT_EQ(chain.head, 0u);
        EXPECT_EQ(chain.tail, 0u);
        return;
      }
      EXPECT_EQ(chain.tail, walk.back());
      EXPECT_EQ(previous(walk.front()), 0u);
      for (size_t i = 1; i < walk.size(); ++i) {
        EXPECT_EQ(previous(walk[i]), walk[i - 1]);
      }
    };
    check(S().objectChain, Objects(), [this](u32 o) { return u32{O(o).previous}; });
    check(S().activeChain, Active(), [](u32 o) { return u32{SceneObjectGroup::At(o).activePrevious}; });
  }

  ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
  u32 layer_ = 0;
  u32 scene_ = 0;
  int mounts_ = 0;
};

TEST_F(SceneLoaderTest, AFixtureSceneLoadsThroughTheFileLayerIntoBothLists) {
  Mount({{kSceneName, FixtureScene()}});
  // Opened before the load so that the order of model creation and the final state reset is
  // recorded.
  tol::system::ScopedCallLog calls;
  Open(kSceneName);

  // The header's settings and their defaults.
  EXPECT_EQ(Load<f32>(kSceneTrackLength), 500.0f);
  EXPECT_EQ(Load<f32>(kSceneSetting20), 33.0f) << "the zero value takes the default global";
  EXPECT_EQ(Load<f32>(kSceneSetting24), 2.5f);
  EXPECT_EQ(Load<u32>(kSceneColour), kSceneColourDefault);
  EXPECT_EQ(S().area.headerSetting, 7u);
  EXPECT_EQ(S().loaderValue, 7u);

  // Both lists in file order.
  const std::vector<u32> objects = Objects();
  const std::vector<u32> active = Active();
  // The extended object, third in the file, must sit between base objects: both kinds of record
  // are appended to the same list as they are read.
  ASSERT_EQ(Identifiers(objects), (std::vector<u32>{0x101, 0x102, 0x103, 0x104, 0x101}));
  ASSERT_EQ(Identifiers(active), (std::vector<u32>{0x201, 0x202, 0x203}));
  ExpectConsistentLists();

  const SceneObject& square = O(objects[0]);
  EXPECT_EQ(square.kind, 0u);
  EXPECT_EQ(square.colour, 0xFF112233u) << "the class's colour";
  EXPECT_EQ(s32{square.polygon.count}, 5);
  EXPECT_EQ(f32{square.polygon.width}, 2.0f);
  EXPECT_EQ(square.extentFlag, 1);
  EXPECT_EQ(square.groupId, 0x201u) << "the group's identifier replaces the record's";

  const SceneObject& scaled = O(objects[1]);
  EXPECT_EQ(scaled.kind, 13u);
  EXPECT_EQ(f32{scaled.polygon.width}, 4.0f) << "kind 13 scales its outline";
  EXPECT_EQ(scaled.model, 0u) << "the model record names no model for the bar";

  const TrackTrigger& trigger = TrackTrigger::At(objects[2]);
  EXPECT_EQ(trigger.base.classTable, kTrackTriggerClassTableAddress);
  EXPECT_EQ(trigger.base.kind, 9u);
  EXPECT_EQ(f32{trigger.base.x}, 30.0f);
  EXPECT_EQ(f32{trigger.triggerX}, 30.0f);
  EXPECT_EQ(f32{trigger.duration}, 7.0f);
  EXPECT_EQ(f32{trigger.params[5]}, 6.0f);
  EXPECT_EQ(trigger.recordWord, 0x55u);
  EXPECT_EQ(trigger.base.extentFlag, 0);

  const SceneObject& turned = O(objects[3]);
  EXPECT_EQ(f32{turned.polygon.centreX}, 1.0f) << "an odd quarter turn of kind 5";

  // Models: the square class has one in every quarter's record.
  for (u32 i : {0u, 3u, 4u}) {
    ASSERT_NE(O(objects[i]).model, 0u) << "object " << i;
    const ModelObject& m = ModelObject::At(O(objects[i]).model);
    EXPECT_NE(m.flags & model_flag::kShown, 0u);
    EXPECT_EQ(f32{m.position.x}, f32{O(objects[i]).x});
  }

  // Group membership: the first object of an identifier, first list first;
  // a member found nowhere (0x999, and the link shape that comes later) is
  // left out.
  const SceneObjectGroup& group = SceneObjectGroup::At(active[0]);
  // The record's four words leave two members. Slots are filled from the front, so the third must
  // be empty, with no gaps for the two that were not found.
  EXPECT_EQ(group.members[0], 0x101u);
  EXPECT_EQ(group.members[1], 0x103u);
  EXPECT_EQ(group.members[2], 0u);
  EXPECT_EQ(O(objects[0]).group, active[0]);
  EXPECT_EQ(O(objects[2]).group, active[0]);
  EXPECT_EQ(O(objects[4]).group, 0u) << "the second object of the identifier is not the member";
  EXPECT_EQ(O(objects[4]).groupId, 0x9u);
  EXPECT_EQ(f32{group.base.z}, 7.0f);
  const SceneObjectGroup& outer = SceneObjectGroup::At(active[2]);
  EXPECT_EQ(outer.members[0], 0x201u) << "a group found in the second list";
  EXPECT_EQ(outer.members[1], 0x104u);
  EXPECT_EQ(group.base.group, active[2]);
  EXPECT_EQ(group.base.groupId, 0x203u);

  // The link shape and its target.
  const MotionPath& path = MotionPath::At(active[1]);
  EXPECT_EQ(path.group.base.classTable, kMotionPathClassTableAddress);
  // The record holds only the identifier 0x102; the address is filled in after both tables are
  // loaded.
  EXPECT_EQ(path.target, objects[1]);
  EXPECT_EQ(path.targetId, 0x102u);
  EXPECT_EQ(path.closed, 1);
  EXPECT_EQ(path.mode, 0u);
  EXPECT_EQ(f32{path.speed}, 3.0f);
  EXPECT_EQ(f32{path.group.base.angle}, 2.0f);
  EXPECT_EQ(f32{path.group.base.polygon.width}, 5.0f) << "four units and the link shape's one";
  EXPECT_EQ(O(objects[1]).movingPath, active[1]);

  // Cells and bounds.
  struct Cells {
    u32 object;
    u8 first;
    u8 last;
  };
  // The expected cells grow with x: 30 gives 1, 60 gives 2, 100 gives 4 and 200 gives 8, while the
  // object at -30 gives 0xFF.
  for (const Cells& c : {Cells{objects[0], 2, 2}, Cells{objects[1], 4, 4}, Cells{objects[2], 1, 1},
                         Cells{objects[3], 0xFF, 0xFF}, Cells{objects[4], 8, 8}, Cells{active[0], 0, 0}}) {
    EXPECT_EQ(O(c.object).firstCell, c.first) << "object " << O(c.object).identifier;
    EXPECT_EQ(O(c.object).lastCell, c.last) << "object " << O(c.object).identifier;
  }
  EXPECT_EQ(f32{S().area.minX}, -30.0f);
  EXPECT_EQ(f32{S().area.maxX}, 200.0f);
  EXPECT_EQ(f32{S().area.minY}, 0.0f);
  EXPECT_EQ(f32{S().area.maxY}, 20.0f);

  EXPECT_FALSE(HoldsEntry(kSceneName)) << "the file is released";
  EXPECT_NE(S().chaser, 0u);
  EXPECT_EQ(u32{S().slots[0]}, u32{S().variants[0][0]}) << "the players were set up";
  EXPECT_EQ(calls.Only({"InstantiateByName AAAA0003"}).size(), 3u) << "the square's model, three times";
  const std::vector<std::string> order = calls.Only({"InstantiateByName AAAA0003", "Scene::ResetState"});
  // Checked before front() and back(), which are undefined on an empty vector.
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "InstantiateByName AAAA0003");
  // The state reset has to follow the last model, since it is meant to see the complete scene.
  EXPECT_EQ(order.back(), "Scene::ResetState");
}

TEST_F(SceneLoaderTest, LoadedOutlinesAnswerContactsAndShowByTheGroupRules) {
  Mount({{kSceneName, FixtureScene()}});
  Open(kSceneName);
  const std::vector<u32> objects = Objects();
  const std::vector<u32> active = Active();
  ASSERT_EQ(objects.size(), 5u);
  ASSERT_EQ(active.size(), 3u);

  // The kind-13 bar at (100, 20), scaled by 2: below its first edge, which
  // runs toward +x, it slides back along it.
  const u32 contact = image_.Reserve(sizeof(OutlineContact));
  OutlineContact& c = *Translate<OutlineContact>(contact);
  c.direction = 1;
  // The scaled bar's first edge runs from (100, 20) to (104, 20), so this point lies beside its
  // middle, half a unit below it.
  const u32 point = image_.Floats({102, 19.5f});
  GuestVirtualCall<void>(objects[1], scene_slot::kSimulate, point, contact, 1u);
  EXPECT_EQ(c.startIndex, 0u);
  EXPECT_EQ(c.endIndex, 1u);
  EXPECT_EQ(c.direction, 1);
  EXPECT_EQ(f32{c.tangent[0]}, -1.0f);
  EXPECT_EQ(f32{c.normal[1]}, -1.0f);

  // The free square at (200, 0): above its top edge, the probe across the
  // chord before it meets that edge.
  image_.FloatAt(kSceneKind5CentreX, 4.0f);  // the probe length
  // The square covers x from 200 to 202 and y from 0 to 2. The point is one unit over the top
  // edge, hence the distance of 1, and the probe must land on y = 2. The probe length is changed
  // only after the load, because the same address supplies the kind-5 centre and the model scale
  // factor.
  const ScenePoint above{201.5f, 3.0f};
  ScenePoint probe{0.0f, 0.0f};
  EXPECT_EQ(ScenePolygon::DistanceToPoint(&O(objects[4]).polygon, &above, &probe), 1.0f);
  EXPECT_NEAR(f32{probe.x}, 200.5f, 1e-4);
  EXPECT_NEAR(f32{probe.y}, 2.0f, 1e-4);

  // The group rules of the outline display: in mode 0 only unchained
  // objects of kinds other than 12 and 13; in mode 1 every one.
  struct Row {
    const char* what;
    u32 object;
    bool mode0;
  };
  // In mode 0 the two grouped objects are hidden by their group, the bar and the link shape by
  // their kinds 13 and 12. The free square shares an identifier with a hidden one, which shows
  // that the rule follows the object's own group link and not its identifier.
  const std::vector<Row> rows = {
      {"the square in a group", objects[0], false}, {"the kind-13 bar", objects[1], false},
      {"the kind-5 member", objects[3], false},     {"the free square", objects[4], true},
      {"the kind-12 link shape", active[1], false}, {"the outermost group", active[2], true},
  };
  for (const Row& row : rows) {
    for (s32 mode : {0, 1}) {
      S().mode = mode;
      orv::testing::PrepareDebugLines();
      SceneObjectGroup::DrawOutline(row.object);
      // An outline of n points is drawn as n - 1 edges: 4 for the squares and 3 for the link
      // shape, whose last point does not return to the first.
      const u32 edges = static_cast<u32>(s32{O(row.object).polygon.count}) - 1;
      ASSERT_GT(edges, 0u) << row.what;
      EXPECT_EQ(u32{orv::testing::ReadDebugLines().count}, (mode == 1 || row.mode0) ? edges : 0u)
          << row.what << ", mode " << mode;
    }
  }
}

TEST_F(SceneLoaderTest, HeaderSettingsAndTheirDefaults) {
  struct Row {
    const char* what;
    SceneHeaderFields header;
    s32 mode;
    f32 setting20;
    f32 setting24;
    u32 colour;
    u32 loader_value;
  };
  SceneHeaderFields copied;
  copied.setting16 = 3;
  copied.setting20 = 4.0f;
  copied.setting24 = 5.0f;
  copied.colour = 0x01020304;
  // Only setting16 is given, so the two float settings and the colour must come from their
  // defaults.
  SceneHeaderFields zeros;
  zeros.setting16 = 8;
  image_.FloatAt(kSceneSetting24Default, 6.0f);
  const std::vector<Row> rows = {
      {"values copied", copied, 0, 4.0f, 5.0f, 0x01020304, 3},
      {"zeros take the defaults", zeros, 0, 33.0f, 6.0f, kSceneColourDefault, 8},
      {"mode 1 keeps the loader value", copied, 1, 4.0f, 5.0f, 0x01020304, 0xEEEE},
  };
  std::vector<std::pair<std::string, Bytes>> files;
  for (size_t i = 0; i < rows.size(); ++i) {
    // A file of just the 36-byte header, which is complete when both counts are zero.
    files.push_back({"scenes/h" + std::to_string(i), SceneFileBuilder().Header(rows[i].header).Build()});
  }
  Mount(files);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    S().mode = row.mode;
    // A marker no header here contains: if it is still there after the load, the loader did not
    // write the value.
    S().loaderValue = 0xEEEE;
    // Put in by hand because the loader only widens bounds; with no objects to look at, the value
    // has to survive the load.
    S().area.minX = -5.0f;
    // A new log for each row, so the single state reset expected below belongs to this row's load.
    tol::system::ScopedCallLog calls;
    LoadScene(files[i].first.c_str());
    EXPECT_EQ(Load<f32>(kSceneSetting20), row.setting20) << row.what;
    EXPECT_EQ(Load<f32>(kSceneSetting24), row.setting24) << row.what;
    EXPECT_EQ(Load<u32>(kSceneColour), row.colour) << row.what;
    EXPECT_EQ(S().loaderValue, row.loader_value) << row.what;
    EXPECT_EQ(f32{S().area.minX}, -5.0f) << "no objects leave the bounds as they were: " << row.what;
    EXPECT_EQ(calls.Only({"Scene::ResetState"}).size(), 1u) << "an empty file still ends the load: " << row.what;
    EXPECT_FALSE(HoldsEntry(files[i].first.c_str())) << row.what;
  }
  SceneHeaderFields nan;
  nan.setting20 = std::nanf("");
  // A second package on top of the first; the name is new, so it cannot be answered by an earlier
  // file.
  Mount({{"scenes/nan", SceneFileBuilder().Header(nan).Build()}});
  LoadScene("scenes/nan");
  EXPECT_TRUE(std::isnan(Load<f32>(kSceneSetting20))) << "a NaN is not the zero value: it is copied";
}

TEST_F(SceneLoaderTest, MalformedFilesLeaveAConsistentSceneAndHoldNoReference) {
  SceneHeaderFields counts_past_the_end;
  // 1000 object records and the header need 36 + 1000 * 56 = 56036 bytes, while the file holds a
  // single record. The loader must refuse it before reading any record.
  counts_past_the_end.objectCount = 1000;
  SceneHeaderFields version3;
  version3.version = 3;
  version3.trackLength = 900.0f;
  version3.colour = 0x0A0B0C0D;
  SceneShapeFields many_points;
  many_points.identifier = 0x301;
  // The count claims 200 points although only four are given; the record still has its full fixed
  // size, so only the cap is tested.
  many_points.pointCount = 200;
  many_points.points = {{0, 0}, {3, 0}, {3, 3}, {0, 0}};
  struct Row {
    const char* what;
    const char* name;
    Bytes file;  // empty: the package does not hold the name
    size_t objects;
    size_t shapes;
    const char* log;
  };
  const std::vector<Row> rows = {
      {"counts past the end", "scenes/counts",
       SceneFileBuilder().Header(counts_past_the_end).Object({.classId = kSquareClass}).Build(), 0, 0, "need"},
      {"200 points", "scenes/points", SceneFileBuilder().Shape(many_points).Build(), 0, 1, "200 outline points"},
      {"version 3", "scenes/v3", SceneFileBuilder().Header(version3).Object({.classId = kSquareClass}).Build(), 0, 0,
       "version 3"},
      {"an unknown class", "scenes/class",
       SceneFileBuilder()
           .Object({.classId = 0x99, .identifier = 1})
           .Object({.classId = kSquareClass, .identifier = 2})
           .Build(),
       1, 0, "names class 00000099"},
      {"a missing name", "scenes/missing", {}, 0, 0, "nothing was loaded under this name"},
      // The read's buffer is whole granules, but its bounds end with the
      // file: the header is refused before a word past the file is read.
      {"data too short for a header", "scenes/short", Bytes(20, 4), 0, 0, "the loaded data holds 20 bytes"},
  };
  std::vector<std::pair<std::string, Bytes>> files;
  for (const Row& row : rows) {
    // Rows without bytes stay out of the package, so their load finds nothing under the name.
    if (!row.file.empty()) {
      files.push_back({row.name, row.file});
    }
  }
  Mount(files);
  // A first load and reset settles what the file layer sets up once.
  LoadScene(rows[0].name);
  for (const Row& row : rows) {
    // Resets before the first reading and again before the second, so both are taken with an empty
    // scene and any difference is memory the load kept.
    Scene::ResetObjects(scene_);
    const u32 used = UsedBytes();
    // One capture per row; otherwise a message from an earlier row could satisfy the check.
    orv::testing::ScopedLogCapture log;
    LoadScene(row.name);
    EXPECT_EQ(Objects().size(), row.objects) << row.what;
    EXPECT_EQ(Active().size(), row.shapes) << row.what;
    ExpectConsistentLists();
    // Holds for refused files as well: the reference taken by the load must be given back on the
    // failing paths too.
    EXPECT_FALSE(HoldsEntry(row.name)) << row.what;
    if (row.log != nullptr) {
      EXPECT_TRUE(log.Contains(row.log)) << row.what;
    }
    Scene::ResetObjects(scene_);
    EXPECT_EQ(UsedBytes(), used) << "nothing is left allocated: " << row.what;
  }
}

TEST_F(SceneLoaderTest, TheMalformedFilesDetails) {
  SceneHeaderFields version3;
  version3.version = 3;
  version3.trackLength = 900.0f;
  version3.colour = 0x0A0B0C0D;
  SceneShapeFields many_points;
  many_points.identifier = 0x301;
  many_points.pointCount = 200;
  many_points.points = {{0, 0}, {3, 0}, {3, 3}, {0, 0}};
  Mount({{"scenes/v3", SceneFileBuilder().Header(version3).Build()},
         {"scenes/points", SceneFileBuilder().Shape(many_points).Build()}});
  LoadScene("scenes/v3");
  // The refused file's colour stays in force, which fixes the order of the settings and the
  // version test.
  EXPECT_EQ(Load<u32>(kSceneColour), 0x0A0B0C0Du) << "the settings come before the version test";
  EXPECT_EQ(Load<f32>(kSceneTrackLength), 77.0f) << "then the track length takes the reset value";
  LoadScene("scenes/points");
  ASSERT_EQ(Active().size(), 1u);
  // The count is cut from 200 to the outline's capacity of 128. The 124 unset points all lie at
  // (0, 0), inside the triangle's extent, so the width stays 3.
  EXPECT_EQ(s32{O(Active()[0]).polygon.count}, 128);
  EXPECT_EQ(f32{O(Active()[0]).polygon.width}, 3.0f) << "points past the fourth are zeros";
}

TEST_F(SceneLoaderTest, ReloadingAfterAResetBringsAllocatorUsageBack) {
  Mount({{kSceneName, FixtureScene()}});
  Open(kSceneName);
  ASSERT_EQ(Objects().size(), 5u);
  Scene::ResetObjects(scene_);
  ExpectConsistentLists();
  // The baseline is taken after one full load and reset, so whatever the first opening sets up and
  // keeps is not mistaken for growth.
  const u32 after_first_reset = UsedBytes();
  // Loading the same file repeatedly makes even a small block left behind by each round show up
  // against the fixed baseline.
  for (int round = 0; round < 3; ++round) {
    LoadScene(kSceneName);
    ASSERT_EQ(Objects().size(), 5u);
    ASSERT_EQ(Active().size(), 3u);
    Scene::ResetObjects(scene_);
    EXPECT_EQ(UsedBytes(), after_first_reset) << "round " << round;
  }
}

TEST_F(SceneLoaderTest, ABundleRecordUnderKind1IsRefusedAndTheSceneStaysEmpty) {
  // The program's table: kind 1 is the six-file scene bundle, whose data is
  // a UI data set, not a scene image.
  InstallResourceLoaders();
  // The install call above replaces the single-file step that SetUp bound to kind 1, so this test
  // must not rely on that binding.
  orv::testing::ScopedLogCapture log;
  LoadScene("scenes/bundle");
  EXPECT_TRUE(Objects().empty());
  EXPECT_TRUE(Active().empty());
  EXPECT_FALSE(HoldsEntry("scenes/bundle"));
  EXPECT_TRUE(log.Contains("Scene file scenes/bundle")) << "refused with a log line";
}

TEST_F(SceneLoaderTest, AnImageIsBoundedByTheAllocationThatHoldsIt) {
  const Bytes file = FixtureScene();
  const u32 size = static_cast<u32>(file.size());
  struct Row {
    const char* what;
    u32 allocated;  // a multiple of 32, which the allocator keeps exact; 0: outside the allocators
    size_t objects;
  };
  // The fixture takes 36 + 5 * 56 + 3 * 1564 = 5008 bytes. Rounded up to a multiple of 32 the
  // block holds 5024 and the load succeeds; rounded down it holds 4992, 16 too few, and the tables
  // are refused. The third row lies in no allocation, counts as 0 bytes and fails at the header.
  for (const Row& row : {Row{"room for the file", (size + 31) & ~31u, 5}, Row{"short of the file", size & ~31u, 0},
                         Row{"no allocation", 0, 0}}) {
    // LoadSceneImage does not empty the scene itself, so the objects of the previous row have to
    // be removed first.
    Scene::ResetObjects(scene_);
    const u32 image = row.allocated != 0 ? AllocateMemory(row.allocated) : image_.Reserve(size);
    ASSERT_NE(image, 0u);
    // The short block receives only as much of the file as fits. Its header is whole, so the
    // refusal comes from the table sizes.
    const u32 copied = row.allocated != 0 ? std::min(size, row.allocated) : size;
    tol::memory::Write(image, file.data(), copied);
    if (row.allocated != 0) {
      HoldingAllocation holding;
      ASSERT_TRUE(FindHoldingAllocation(image, &holding));
      ASSERT_EQ(holding.end() - image, row.allocated) << row.what;
    }
    orv::testing::ScopedLogCapture log;
    EXPECT_EQ(LoadSceneImage(scene_, image, "in memory"), row.objects != 0) << row.what;
    EXPECT_EQ(Objects().size(), row.objects) << row.what;
    ExpectConsistentLists();
    if (row.objects == 0) {
      EXPECT_TRUE(log.Contains("Scene file in memory")) << row.what;
    }
    if (row.allocated != 0) {
      // Freed while the scene still holds its objects, which works because the loader copies what
      // it keeps out of the image.
      FreeMemory(image);
    }
  }
}

}  // namespace

namespace {

TEST_F(SceneLoaderTest, WithoutAFileLayerTheSceneStaysEmptyAndOneLineSaysSo) {
  // Takes away the layer that SetUp made, so the loader finds no file system instance and returns
  // before it acquires anything.
  FileSystem::Destroy();
  orv::testing::ScopedLogCapture capture;
  tol::system::ScopedCallLog calls;
  LoadScene(kSceneName);
  EXPECT_TRUE(capture.Contains("no file layer"));
  // The state reset follows only an accepted image, so its absence shows that the load ended
  // early.
  EXPECT_TRUE(calls.Only({"Scene::ResetState"}).empty()) << "nothing was loaded";
  EXPECT_EQ(u32{S().objectChain.head}, 0u);
}

}  // namespace
