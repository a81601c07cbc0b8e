// The state step every node with behaviour runs each frame: the speed
// factor and its debounced slowed state, two ramps, the active phase, and
// the source and child links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/walker_test_support.h"

namespace {

using node_test::Call;
using node_test::Calls;
using node_test::ImageBuilder;
using node_test::NodeTest;

void OnActivate(u32 node) { Calls().push_back({"OnActivate", node, 0}); }
void OnDeactivate(u32 node) { Calls().push_back({"OnDeactivate", node, 0}); }

class NodeStateUpdateTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    walker_test::SetWalkerTuning();
    sink_ = RecordingSink();
    set_ = MakeSet(4, 4, sink_);
  }

  // A placed leaf of the set whose activation callbacks record.
  u32 Node() {
    const u32 node = PlacedNode(0.0f, 0.0f, 0.5f);
    const u32 table = image_.Reserve(node_slot::kCount * 4, 4);
    tol::memory::Copy(table, Load<u32>(node), node_slot::kCount * 4);
    Store<u32>(table + node_slot::Offset(node_slot::kOnActivate),
               ImageBuilder::Bind(::GuestEntry<&OnActivate>, "Recording::OnActivate"));
    Store<u32>(table + node_slot::Offset(node_slot::kOnDeactivate),
               ImageBuilder::Bind(::GuestEntry<&OnDeactivate>, "Recording::OnDeactivate"));
    Store<u32>(node, table);
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, node));
    return node;
  }

  std::vector<std::string> Heard(u32 node) {
    std::vector<std::string> out;
    for (const Call& c : Calls()) {
      if (c.node == node && c.what == "notify") {
        out.push_back("event " + std::to_string(c.argument));
      } else if (c.node == node && (c.what == "OnActivate" || c.what == "OnDeactivate")) {
        out.push_back(c.what);
      }
    }
    return out;
  }

  u32 sink_ = 0;
  u32 set_ = 0;
};

// One table of frames, run for a positive and a negative reload period.
// Times and rates are binary fractions, so every value is exact.
TEST_F(NodeStateUpdateTest, FramesOfTheStateStepForBothSignsOfThePeriod) {
  struct Frame {
    f32 dt;
    f32 target;  // asked for before the frame
    f32 scale;
    u8 slowed, last;
    f32 slow_ramp;
    std::vector<std::string> heard[2];  // beside the speed events, by period
    u8 active[2];
    f32 timer[2];
    f32 active_ramp[2];
  };
  const Frame frames[] = {
      // dt = 0: nothing moves, the request still lapses and the phase may start.
      {0.0f, 0.5f, 1.0f, 0, 1, 0.0f, {{"OnActivate"}, {"OnActivate"}}, {1, 1}, {0.5f, 0.25f}, {0.0f, 0.0f}},
      // Below one for the second update in a row: slowed, event 13 once.
      {0.125f, 0.5f, 0.75f, 1, 1, 0.25f, {{"event 13"}, {"event 13"}}, {1, 1}, {0.375f, 0.125f}, {0.25f, 0.25f}},
      {0.125f, 0.5f, 0.5f, 1, 1, 0.5f, {{}, {}}, {1, 1}, {0.25f, 0.0f}, {0.5f, 0.5f}},
      // Back at one once: not yet unslowed.
      {0.125f, 1.0f, 0.75f, 1, 0, 0.75f, {{}, {}}, {1, 1}, {0.125f, -0.125f}, {0.75f, 0.75f}},
      {0.125f,
       1.0f,
       1.0f,
       0,
       0,
       0.5f,
       {{"event 14"}, {"event 14", "OnDeactivate"}},
       {1, 0},
       {0.0f, -1.0f},
       {1.0f, 0.5f}},
      // The factor equals the target: the slowed state stays as it is.
      {0.125f, 1.0f, 1.0f, 0, 0, 0.25f, {{}, {}}, {1, 0}, {-0.125f, -1.0f}, {1.0f, 0.25f}},
      {0.125f, 1.0f, 1.0f, 0, 0, 0.0f, {{"OnDeactivate"}, {}}, {0, 0}, {0.5f, -1.0f}, {0.75f, 0.0f}},
      // A non-negative period restarts the phase on the next update.
      {0.125f, 1.0f, 1.0f, 0, 0, 0.0f, {{"OnActivate"}, {}}, {1, 0}, {0.5f, -1.0f}, {1.0f, 0.0f}},
  };
  const f32 periods[2] = {0.5f, -1.0f};
  const f32 first_timer[2] = {0.5f, 0.25f};
  for (int p = 0; p < 2; ++p) {
    ActivePeriod() = periods[p];
    const u32 node = Node();
    TypeNodeMid& n = NodeAs<TypeNodeMid>(node);
    n.activeTimer = first_timer[p];
    int index = 0;
    for (const Frame& f : frames) {
      const std::string what = "period " + std::to_string(periods[p]) + ", frame " + std::to_string(index++);
      Calls().clear();
      n.speedTarget = f.target;
      TypeNodeMid::UpdateParams(node, f.dt);
      EXPECT_EQ(f32{n.speedScale}, f.scale) << what;
      EXPECT_EQ(f32{n.speedTarget}, 1.0f) << what << ": the request lapses";
      EXPECT_EQ(n.slowed, f.slowed) << what;
      EXPECT_EQ(n.slowedLastFrame, f.last) << what;
      EXPECT_EQ(f32{n.slowRamp}, f.slow_ramp) << what;
      EXPECT_EQ(Heard(node), f.heard[p]) << what;
      EXPECT_EQ(n.active, f.active[p]) << what;
      EXPECT_EQ(f32{n.activeTimer}, f.timer[p]) << what;
      EXPECT_EQ(f32{n.activeRamp}, f.active_ramp[p]) << what;
    }
  }
}

TEST_F(NodeStateUpdateTest, ANodeOfNoMapTellsNoSink) {
  const u32 node = PlacedNode(0.0f, 0.0f, 0.5f);
  TypeNodeMid& n = NodeAs<TypeNodeMid>(node);
  n.slowedLastFrame = 1;
  n.speedScale = 0.5f;
  n.speedTarget = 0.5f - 0.25f;
  TypeNodeMid::UpdateParams(node, 0.125f);
  EXPECT_EQ(n.slowed, 1);
  EXPECT_TRUE(CallsOf("notify").empty());
}

// The source stays within (link range + its radius) times the factor, and
// goes when it refuses the link.
TEST_F(NodeStateUpdateTest, TheSourceLinkHoldsUpToTheReach) {
  const u32 record = image_.Reserve(12, 4);
  Store<f32>(record, 1.0f);  // link range
  struct Row {
    const char* what;
    bool with_record;
    f32 x, y;
    bool refuses;
    bool dropped;
  };
  const Row rows[] = {
      {"exactly at the reach", true, 1.5f, 0.0f, false, false},
      {"just beyond it", true, 1.5f, 0.01f, false, true},
      {"near, but refusing", true, 0.1f, 0.0f, true, true},
      {"no record: the range is zero, the source's radius remains", false, 0.5f, 0.0f, false, false},
      {"no record, beyond the source's radius", false, 0.75f, 0.0f, false, true},
  };
  for (const Row& row : rows) {
    const u32 node = PlacedNode(0.0f, 0.0f, 0.5f);
    NodeAs<TypeNodeMid>(node).record = row.with_record ? record : 0u;
    const u32 source = PlacedNode(row.x, row.y, 0.5f);
    RefPtr::Reset(node + offsetof(TypeNodeMid, sourceLink), source);
    node_test::RefusingNodes().clear();
    if (row.refuses) {
      node_test::RefusingNodes().push_back(source);
    }
    Calls().clear();
    TypeNodeMid::UpdateParams(node, 0.0f);
    const bool dropped = CallsOf("SetSource") == std::vector<Call>{{"SetSource", node, 0}};
    EXPECT_EQ(dropped, row.dropped) << row.what;
    EXPECT_EQ(CallsOf("AcceptsSeeker"), (std::vector<Call>{{"AcceptsSeeker", source, node}})) << row.what;
  }
}

TEST_F(NodeStateUpdateTest, AFinishedChildIsLetGoOnTheNextUpdate) {
  const u32 node = Node();
  const u32 child = PlacedNode(0.0f, 0.0f, 0.5f);
  const u32 link = node + offsetof(TypeNodeMid, childLink);
  RefPtr::Reset(link, child);
  TypeNodeMid::UpdateParams(node, 0.125f);
  EXPECT_EQ(RefPtr::Get(link), child) << "still running";
  const s32 references = NodeRoot(child).refCount;
  NodeRoot(child).retired = 1;
  TypeNodeMid::UpdateParams(node, 0.125f);
  EXPECT_EQ(RefPtr::Get(link), 0u);
  EXPECT_EQ(NodeRoot(child).refCount, references - 1);
}

}  // namespace
