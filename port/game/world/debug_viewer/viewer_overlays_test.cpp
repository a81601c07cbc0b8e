/*
 * Draws overlays and whole viewer frames from guest data built by hand, then checks the debug
 * lines, logged calls and recorded GPU calls that result. Three fixtures build on one another: the
 * first makes a viewer and shapes whose lines are easy to count, the second adds a device and
 * bound settings for DebugViewer::Render, and the third puts its own request visitor in place to
 * watch the item search. Instance leaves the definition, matrices and parts it built in the
 * fixture, where the other helpers and the tests adjust them before drawing. PrepareDebugLines
 * starts the line count afresh between drawings that are counted separately.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/system_services.h"
#include "port/game/render/camera/camera.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/hierarchy/hierarchy_draw.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/instance/pose_targets.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/world/debug_viewer/viewer_menu_entries.h"
#include "port/game/world/debug_viewer/viewer_object_groups.h"
#include "port/game/world/debug_viewer/viewer_overlays.h"
#include "port/game/world/debug_viewer/viewer_test_support.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/property_menu/property_page.h"
#include "testing/debug_lines.h"
#include "testing/gpu_test_device.h"

namespace {

namespace ov = viewer_overlay;

class ViewerOverlaysTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    NewViewer();
    // Each sphere is one point at its top, each box twelve edges.
    orv::testing::WriteDebugSphereAngles(orv::testing::kSphereAsPolePoint);
    orv::testing::WriteBoxEdgeTable(orv::testing::BoxEdgeTable::kWords);
    orv::testing::PrepareDebugLines();
  }
  // A box record: its leading matrix scales by `scale`, its half extents are
  // all 1.
  static void ShapeBox(u32 record, f32 scale) {
    for (u32 d = 0; d < 3; ++d) {
      // A step of 20 bytes is one row of 16 plus one column of 4, so this writes the diagonal at
      // 0, 20 and 40. The last diagonal element, at 60, stays 1 so that the scale does not touch
      // it.
      Store<f32>(record + d * 20, scale);
    }
    Store<f32>(record + 60, 1.0f);
    for (u32 lane = 0; lane < 4; ++lane) {
      Store<f32>(record + kViewerPartHalfExtentsOffset + 4 * lane, 1.0f);
    }
  }
  // The bounds of the i-th box among the lines, as {min x, max x, min y, max y}.
  static std::array<f32, 4> BoxBounds(u32 i) {
    // Box i owns the lines from 12 * i on, which holds only while nothing but boxes has been drawn
    // since the lists were prepared.
    const orv::testing::DebugLineBounds b = orv::testing::BoundsOf(orv::testing::ReadDebugLines(), 12 * i, 12);
    return {b.min[0], b.max[0], b.min[1], b.max[1]};
  }
  // The viewer's setting fields hold the guest address of a script value, not the number itself. A
  // test can therefore change a bound setting later through the payload alone.
  ScriptValue* Bind(be<u32>& field, s32 value) {
    ScriptValue* v = Int(value);
    field = tol::memory::HostToGuest(v);
    return v;
  }
  u32 LineCount() const { return orv::testing::ReadDebugLines().count; }
  u32 LineColour(u32 i) const { return orv::testing::ReadDebugLines().lines[i].startColor; }

  // An instance of `nodes` nodes, identity node matrices moved by the
  // translations given, and the parts given as {kind, node}.
  u32 Instance(u32 nodes, const std::vector<std::pair<u16, u16>>& parts = {}) {
    const u32 table = image_.Reserve(nodes * 4, 4);
    for (u32 i = 0; i < nodes; ++i) {
      const u32 node = image_.Reserve(sizeof(HierarchyNode), 4);
      // Both links are ended, so every node stands alone and a walk from node 0 stays on it.
      Translate<HierarchyNode>(node)->firstChild = kNoHierarchyNode;
      Translate<HierarchyNode>(node)->nextSibling = kNoHierarchyNode;
      Store<u32>(table + i * 4, node);
    }
    // The keyed table word is not written here. The case without a marker relies on reserved
    // memory reading as zero.
    definition_ = image_.Reserve(64, 4);
    Translate<RenderResource>(definition_)->nodeCount = nodes;
    Translate<RenderResource>(definition_)->nodeTable = table;
    // The extra 4 bytes keep the table's address valid and its size above zero when there are no
    // parts.
    const u32 part_table = image_.Reserve(static_cast<u32>(parts.size()) * 4 + 4, 4);
    parts_.clear();
    for (u32 j = 0; j < parts.size(); ++j) {
      const u32 part = image_.Reserve(112, 16);
      Store<u16>(part + kViewerPartKindOffset, parts[j].first);
      Store<u16>(part + kViewerPartNodeOffset, parts[j].second);
      Store<u32>(part_table + j * 4, part);
      parts_.push_back(part);
    }
    Store<u32>(definition_ + kViewerDefinitionPartCountOffset, static_cast<u32>(parts.size()));
    Store<u32>(definition_ + kViewerDefinitionPartTableOffset, part_table);
    matrices_ = image_.Reserve(nodes * 64, 16);
    for (u32 i = 0; i < nodes; ++i) {
      for (u32 d = 0; d < 4; ++d) {
        // Offsets 0, 20, 40 and 60 are the diagonal; the remaining elements keep the zeros of the
        // reserved memory.
        Store<f32>(matrices_ + i * 64 + d * 20, 1.0f);
      }
    }
    // No node states are stored, so DrawInstanceHierarchy draws the axes and returns before its
    // node drawing. Holding adds them for the tests that need a walk.
    const u32 instance = image_.Reserve(kRenderInstanceSize, 16);
    Store<u32>(instance + kRenderInstanceDefinitionOffset, definition_);
    Store<u32>(instance + kRenderInstanceBoneMatricesOffset, matrices_);
    return instance;
  }
  u32 Node(u32 i) const { return Load<u32>(Translate<RenderResource>(definition_)->nodeTable + i * 4); }
  // Adds a keyed table with one entry to the definition built last, so Instance has to run first.
  // The marker's address sits at byte 12, where DrawInstanceBounds looks for it: 4 for the count
  // word plus 8 into the entry. The box itself stays unshaped until ShapeBox is called on marker_.
  void AddMarker() {
    marker_ = image_.Reserve(80, 16);
    const u32 table = image_.Reserve(16, 4);
    Store<u32>(table, 1);
    Store<u32>(table + 8, 0x907E8832);
    Store<u32>(table + 12, marker_);
    Store<u32>(definition_ + kViewerDefinitionKeyedTableOffset, table);
  }

  // These describe the instance built last. Another call to Instance replaces them, so matrices,
  // nodes and parts must be adjusted before the next one is built.
  u32 definition_ = 0;
  u32 matrices_ = 0;
  u32 marker_ = 0;
  std::vector<u32> parts_;
};

TEST_F(ViewerOverlaysTest, GridModesCountOnlyTheirLowBits) {
  // 8 has none of the three bits that DrawGrid tests, while 7 below has them all.
  Bind(V().gridPlanes, 8);
  DebugViewer::DrawGrid();
  EXPECT_EQ(LineCount(), 0u);
  Translate<ScriptValue>(V().gridPlanes)->payload = 7;
  DebugViewer::DrawGrid();
  // Both ends of the range get a line: -10, -9, ... 10.
  const u32 per_plane = 2 * 21;
  ASSERT_EQ(LineCount(), 3 * per_plane);
  // Within a plane, even lines carry the first colour and odd lines the second. The x-z and x-y
  // planes share their first colour, so the x-y plane is recognised by its second, at 42 + 1.
  EXPECT_EQ(LineColour(0), 0xFF0000FFu);
  EXPECT_EQ(LineColour(1), 0x0000FFFFu) << "the x-z plane first";
  EXPECT_EQ(LineColour(per_plane + 1), 0x00FF00FFu) << "then the x-y plane";
  EXPECT_EQ(LineColour(2 * per_plane), 0x00FF00FFu) << "then the y-z plane";
}

TEST_F(ViewerOverlaysTest, GridLineCountFollowsTheStep) {
  const struct {
    f32 step;
    u32 lines;
  } rows[] = {{1.0f, 5}, {0.5f, 9}, {1.5f, 3}, {4.0f, 2}};
  // The half extent is 2, so t starts at -2. A step of 1.5 gives -2, -0.5 and 1, and the next
  // value, 2.5, is past the limit: 3 passes. A step of 4 gives just -2 and 2. Each pass adds two
  // lines.
  for (const auto& row : rows) {
    orv::testing::PrepareDebugLines();
    DrawGridPlane(1, 2, {1, 0, 0, 0}, {0, 0, 1, 0}, {2, 2, 2, 2}, {row.step, row.step, row.step, row.step});
    EXPECT_EQ(LineCount(), 2 * row.lines) << "step " << row.step;
  }
  // The last row, with step 4, leaves four lines. Two from the end is the first line of the second
  // pass, which runs along z at x = 2.
  const orv::testing::DebugLineRecord last = orv::testing::ReadDebugLines().lines[LineCount() - 2];
  EXPECT_EQ(last.start[0], 2.0f) << "a step reaching the half extent exactly draws the line there";
}

TEST_F(ViewerOverlaysTest, ASphereCentreIsTransformedAndItsRadiusNot) {
  // Three parts on the same node, of which only the first has a kind that draws.
  const u32 instance = Instance(1, {{1, 0}, {4, 0}, {0, 0}});
  const u32 s = parts_[0] + kViewerPartSphereOffset;
  Store<f32>(s, 1.0f);
  Store<f32>(s + 4, 0.0f);
  Store<f32>(s + 8, 0.0f);
  Store<f32>(s + 12, 0.5f);
  // Scale by 2 and move by (10, 20, 30).
  Store<f32>(matrices_, 2.0f);
  Store<f32>(matrices_ + 48, 10.0f);
  Store<f32>(matrices_ + 52, 20.0f);
  Store<f32>(matrices_ + 56, 30.0f);
  DrawInstanceBounds(instance);
  ASSERT_EQ(LineCount(), 1u) << "kinds 4 and 0 draw nothing";
  const orv::testing::DebugLineRecord top = orv::testing::ReadDebugLines().lines[0];
  // x is 1 * 2 + 10 = 12, and the centre's z of 30 plus the radius gives 30.5. A radius scaled by
  // 2 would end at 31.
  EXPECT_EQ((std::array<f32, 3>{top.start[0], top.start[1], top.start[2]}), (std::array<f32, 3>{12, 20, 30.5f}))
      << "the sphere's top: centre moved, radius 0.5 as stored";
  EXPECT_EQ(top.startColor, ov::kSphereColour);
}

TEST_F(ViewerOverlaysTest, BoxesAndPartsOnMissingNodes) {
  // The third part names node 5 of a one-node instance. It needs no shape, because it is skipped
  // before its box is read.
  const u32 instance = Instance(1, {{2, 0}, {3, 0}, {2, 5}});
  ShapeBox(parts_[0], 2.0f);
  ShapeBox(parts_[1], 1.0f);
  DrawInstanceBounds(instance);
  ASSERT_EQ(LineCount(), 2u * 12u) << "the part on node 5 is left out";
  EXPECT_EQ(LineColour(0), ov::kBoxColour);
  EXPECT_EQ(LineColour(12), ov::kSecondBoxColour);
  // The node matrix is the identity, so the spread comes from the part alone: half extent 1 times
  // scale 2 gives -2 to 2.
  EXPECT_EQ(BoxBounds(0), (std::array<f32, 4>{-2, 2, -2, 2})) << "shaped by the part's own matrix";
  EXPECT_EQ(BoxBounds(1), (std::array<f32, 4>{-1, 1, -1, 1}));
}

TEST_F(ViewerOverlaysTest, MarkerBoxFallbacks) {
  {
    const u32 instance = Instance(2);
    DrawInstanceBounds(instance);
    EXPECT_EQ(LineCount(), 0u) << "no keyed table, no marker";
  }
  {
    orv::testing::PrepareDebugLines();
    const u32 instance = Instance(2);
    AddMarker();
    ShapeBox(marker_, 1.0f);
    // The default item matrix moves by -7 along x.
    for (u32 i = 0; i < 16; ++i) {
      // Elements 0, 5, 10 and 15 are the diagonal of the 4x4 matrix.
      Store<f32>(DefaultItemMatrix() + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    }
    Store<f32>(DefaultItemMatrix() + 48, -7.0f);
    DrawInstanceBounds(instance);
    ASSERT_EQ(LineCount(), 12u);
    // The node ids are left at zero, so both searches fail and the default matrix applies: -7 - 1
    // = -8 and -7 + 1 = -6 along x.
    EXPECT_EQ(BoxBounds(0), (std::array<f32, 4>{-8, -6, -1, 1})) << "no node matches either name";
    EXPECT_EQ(LineColour(0), ov::kMarkerColour);
  }
  {
    orv::testing::PrepareDebugLines();
    const u32 instance = Instance(3);
    AddMarker();
    ShapeBox(marker_, 1.0f);
    // 2 * 64 is the start of node 2's matrix and 52 the y lane of its translation row.
    Store<f32>(matrices_ + 2 * 64 + 52, 40.0f);  // node 2 moves by 40 along y
    // The second name goes on the earlier node on purpose. A search in node order would stop at
    // node 0 and put the box at -1 to 1 along y instead of 39 to 41.
    Store<u32>(Node(0) + 8, NameId(std::string_view(ov::kMarkerNodeNameB, 4)));
    Store<u32>(Node(2) + 8, NameId(std::string_view(ov::kMarkerNodeNameA, 12)));
    DrawInstanceBounds(instance);
    ASSERT_EQ(LineCount(), 12u);
    EXPECT_EQ(BoxBounds(0), (std::array<f32, 4>{-1, 1, 39, 41})) << "the first name wins over an earlier second";
  }
}

TEST_F(ViewerOverlaysTest, TheSelectedNodesTripodIsTheLongOne) {
  const u32 instance = Instance(2);
  const u32 menu = PropertyPage::Construct(image_.Reserve(sizeof(PropertyPage), 4), Text("objects"));
  const u32 entry = image_.Reserve(36, 4);
  PropertyItem::Construct(entry);
  // The drawing compares addresses, so the item must carry the node's own guest address.
  Translate<PropertyItem>(entry)->userWord = Node(1);
  PropertyPage::AddItem(menu, entry);
  Translate<PropertyPage>(menu)->currentItem = entry;
  V().objectMenu = menu;
  auto tripod_lengths = [&] {
    std::vector<f32> lengths;
    // A tripod is three lines, and the first of each runs along x. With identity matrices its x
    // extent is the axis length.
    for (u32 i = 0; i < orv::testing::ReadDebugLines().count; i += 3) {
      lengths.push_back(orv::testing::ReadDebugLines().lines[i].end[0] -
                        orv::testing::ReadDebugLines().lines[i].start[0]);
    }
    return lengths;
  };
  DrawInstanceHierarchy(instance);
  EXPECT_EQ(tripod_lengths(), (std::vector<f32>{1.0f, ov::kSelectedAxisLength}));
  orv::testing::PrepareDebugLines();
  // The current item stays set, so closing the page is the only thing that takes the selection
  // away.
  Translate<PropertyPage>(menu)->isOpen = 0;
  DrawInstanceHierarchy(instance);
  EXPECT_EQ(tripod_lengths(), (std::vector<f32>{1.0f, 1.0f})) << "with the object menu closed";
}

TEST_F(ViewerOverlaysTest, AnInstanceWithoutDefinitionDrawsNothing) {
  // The definition word reads as zero, and both functions return on that before they look at
  // matrices or nodes.
  const u32 instance = image_.Reserve(kRenderInstanceSize, 16);
  DrawInstanceBounds(instance);
  DrawInstanceHierarchy(instance);
  EXPECT_EQ(LineCount(), 0u);
}

class ViewerRenderTest : public ViewerOverlaysTest {
 protected:
  void SetUp() override {
    ViewerOverlaysTest::SetUp();
    *DeviceInstance() = orv::testing::CreateTestGpuDevice(image_, 640, 480);
    ASSERT_NE(DeviceInstance()->value(), 0u);
    // Every setting gets a script value of 0, so a test turns on just the one it is about by
    // writing its payload.
    for (be<u32>* b : {&V().choiceA, &V().choiceB, &V().choiceC, &V().switchE, &V().switchF, &V().gridPlanes}) {
      Bind(*b, 0);
    }
    for (int i = 0; i < 3; ++i) {
      ViewerObjectGroup& g =
          *Translate<ViewerObjectGroup>(V().groups + static_cast<u32>(i) * sizeof(ViewerObjectGroup));
      g.name = Text("g");
    }
  }
};

TEST_F(ViewerRenderTest, EveryGroupDrawsWithoutTheSelectionSwitch) {
  // An instance is selected but switchF stays 0, and the selection alone must not replace the
  // groups.
  V().selectedInstance = Instance(1);
  tol::system::ScopedCallLog calls;
  DebugViewer::Render();
  // SetUp names three records, yet the count covers the whole table, so having a name is not what
  // decides whether a record is drawn.
  EXPECT_EQ(calls.Only({"ObjectLists::DrawAll"}).size(), 64u) << "every record of the table";
  EXPECT_TRUE(calls.Only({"RenderInstance::PrepareFrame"}).empty());
}

TEST_F(ViewerRenderTest, TheSelectionAloneWithTheSwitchAndOverlaysAloneWithChoiceTwo) {
  V().selectedInstance = Instance(1);
  Translate<ScriptValue>(V().switchF)->payload = 1;
  {
    tol::system::ScopedCallLog calls;
    DebugViewer::Render();
    EXPECT_EQ(calls.Only({"RenderInstance::PrepareFrame", "ObjectLists::DrawAll"}),
              (std::vector<std::string>{"RenderInstance::PrepareFrame"}));
  }
  // The selection and switchF are left as they were, so the only change that can silence both
  // calls is choiceB.
  Translate<ScriptValue>(V().choiceB)->payload = 2;
  tol::system::ScopedCallLog calls;
  DebugViewer::Render();
  EXPECT_TRUE(calls.Only({"RenderInstance::PrepareFrame", "ObjectLists::DrawAll"}).empty());
}

TEST_F(ViewerRenderTest, TheFillModeIsSolidAfterEveryFrame) {
  Translate<ScriptValue>(V().switchE)->payload = 1;
  GpuRecorder::Get().ClearCalls();
  DebugViewer::Render();
  const std::vector<GpuCall> fills = GpuRecorder::Get().CallsNamed("GpuSetFillMode");
  // One call turns wireframe on and the second puts solid back. The recorder's final state is
  // checked too, because that is what the next drawing inherits.
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].args.back(), kGpuFillWireframe);
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kFillMode), kGpuFillSolid);
}

TEST_F(ViewerRenderTest, TheBackgroundColourIsPackedFromTheVectorAndClearsOnlyWithAnOutputSet) {
  const u32 vector = image_.Reserve(16, 16);
  Store<f32>(vector, 1.0f);
  V().vectorF = vector;
  const u32 system = image_.Reserve(sizeof(SystemServices), 16);
  SystemServicesInstance() = system;
  SystemServices& s = *Translate<SystemServices>(system);
  struct Case {
    const char* what;
    u32 current;
    u32 output;  // the word the current index selects
    bool clears;
  };
  const Case cases[] = {
      {"the current output set", 1, 0x82700000, true},
      {"no set at the current index", 0, 0, false},
      {"an index outside the two sets", 2, 0x82700000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.currentTarget = c.current;
    // An index outside the two finds both sets filled.
    s.targets[0] = c.current < 2 ? 0u : c.output;
    s.targets[1] = c.current < 2 ? 0u : c.output;
    // Within range only the selected slot is filled, so reading the other slot would show up as a
    // missing clear in the first case.
    if (c.current < 2) s.targets[c.current] = c.output;
    GpuRecorder::Get().ClearCalls();
    DebugViewer::Render();
    const std::vector<GpuCall> clears = GpuRecorder::Get().CallsNamed("GpuClear");
    ASSERT_EQ(clears.size(), c.clears ? 1u : 0u);
    if (c.clears) {
      // The vector's first lane of 1.0 becomes FF in bits 16 to 23, and its zero lanes give zero
      // bytes.
      EXPECT_EQ(clears[0].args[4], 0x00FF0000u);
    }
  }
  // The services address is global, so it is reset rather than left pointing at this test's block.
  SystemServicesInstance() = 0;
}

// What the scene-node family's request visitor does, as far as the search
// needs it: it answers found when the node it is asked about holds the
// target. It notes each node with the instance being walked.
struct SearchSeen {
  u32 instance;
  u32 node_object;
  bool operator==(const SearchSeen&) const = default;
};
// The visitor is reached through a guest dispatch table and gets no fixture pointer, so its notes
// are kept outside the fixture. SetUp empties them before each test.
std::vector<SearchSeen> g_search_seen;

u8 SearchVisit(u32 visitor, u32 /*item*/) {
  DrawRequestVisitor& v = *Translate<DrawRequestVisitor>(visitor);
  // Noted before the comparison, so the node that ends the search is in the list as well.
  g_search_seen.push_back({CurrentDrawObject(), CurrentSceneNode()});
  if (CurrentSceneNode() == v.target) {
    v.result = 1;
  }
  // The answer is the same for a find and a miss; only the visitor's result word tells them apart.
  return 1;
}

class ViewerSelectedItemTest : public ViewerRenderTest {
 protected:
  void SetUp() override {
    ViewerRenderTest::SetUp();
    g_search_seen.clear();
    HierarchyVisitorClasses& classes = HierarchyVisitorClassTables();
    // SearchVisit takes the second slot, the one the walk calls for each batch.
    classes.requestVisitor =
        image_.DispatchTable({0, orv::testing::ImageBuilder::Bind(::GuestEntry<&SearchVisit>, "SearchVisit")});
    classes.requestVisitorBase = image_.DispatchTable({0, 0});
  }
  // A one-node instance whose shown root holds `object` (a mesh node with
  // one batch, so the visitor is asked once).
  u32 Holding(u32 object) {
    const u32 instance = Instance(1);
    HierarchyNode& root = *Translate<HierarchyNode>(Node(0));
    // With this flag objectOrCount is read as the object's address instead of a count.
    root.flags = kHierarchyNodeSingleObject;
    root.objectOrCount = object;
    const u8 shown = 1;
    Store<u32>(instance + kRenderInstanceNodeStatesOffset, image_.Bytes(&shown, 1));
    return instance;
  }
  // The search compares addresses, so each call yields a mesh distinct from the earlier ones.
  u32 Mesh() {
    const u32 mesh = image_.Reserve(sizeof(MeshNode), 4);
    Translate<MeshNode>(mesh)->batchCount = 1;
    Translate<MeshNode>(mesh)->batchTable = image_.Words({image_.Reserve(sizeof(MeshBatch), 16)});
    return mesh;
  }
  ViewerObjectGroup& G(u32 i) { return *Translate<ViewerObjectGroup>(V().groups + i * sizeof(ViewerObjectGroup)); }
  // Gives the viewer a new object menu whose single entry is also the current item. With open 0
  // the item remains current while the page is closed, which separates that case from having no
  // item.
  void Select(u32 item, u8 open = 1) {
    const u32 menu = PropertyPage::Construct(image_.Reserve(sizeof(PropertyPage), 4), Text("objects"));
    const u32 entry = image_.Reserve(36, 4);
    PropertyItem::Construct(entry);
    Translate<PropertyItem>(entry)->userWord = item;
    PropertyPage::AddItem(menu, entry);
    Translate<PropertyPage>(menu)->currentItem = entry;
    Translate<PropertyPage>(menu)->isOpen = open;
    V().objectMenu = menu;
  }
};

TEST_F(ViewerSelectedItemTest, TheSearchWalksLooseInstancesThenObjectsGroupByGroupAndStopsAtTheFirstFind) {
  const u32 other = Mesh();
  const u32 target = Mesh();
  const u32 later = Mesh();
  // Group 1: a loose instance holding another mesh, then an object whose
  // second instance holds the target. Group 2 also holds it: never reached.
  const u32 loose = Holding(other);
  // Group 0 stays empty, so the search has to pass over it to get here.
  G(1).lists.instances = loose;
  const u32 model = image_.Reserve(sizeof(ModelObject), 16);
  const u32 first = Holding(later);
  const u32 second = Holding(target);
  ModelObject::At(model).firstInstance = first;
  Store<u32>(first + kRenderInstanceNextOffset, second);
  G(1).lists.models = model;
  G(2).lists.instances = Holding(target);

  Select(target);
  EXPECT_EQ(DebugViewer::DrawSelectedItem(), 1u);
  // The instance in group 2 is absent from the list although it holds the target, which shows that
  // the walk ended at the first find.
  EXPECT_EQ(g_search_seen, (std::vector<SearchSeen>{{loose, other}, {first, later}, {second, target}}))
      << "loose instances first, then each object's chain; the walk names its instance";
  EXPECT_EQ(CurrentDrawObject(), 0u) << "cleared after each walk";

  struct Row {
    const char* what;
    u32 item;
    u8 open;
  };
  // The mesh made in the first row is in no group, so that search has to run to its end. The other
  // two rows must be turned down before any instance is walked.
  for (const Row& r : {Row{"an item no group holds", Mesh(), 1}, Row{"the object menu closed", target, 0},
                       Row{"no item selected", 0, 1}}) {
    g_search_seen.clear();
    Select(r.item, r.open);
    EXPECT_EQ(DebugViewer::DrawSelectedItem(), 0u) << r.what;
    if (r.open == 0 || r.item == 0) {
      EXPECT_TRUE(g_search_seen.empty()) << r.what << ": no walk";
    } else {
      // The four are the loose instance, the two in the object's chain and the one in group 2.
      EXPECT_EQ(g_search_seen.size(), 4u) << r.what << ": every instance of every group";
    }
  }
}

}  // namespace
