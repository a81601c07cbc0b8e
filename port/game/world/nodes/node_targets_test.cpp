/*
 * Checks how a node picks a target, answers a seeker, runs its timer, retires and takes its radius
 * from its record. Sets made by the fixture report to one recording sink, and events are read back
 * as codes from the shared call list. The table tests build new nodes for each row, set the fields
 * that matter by hand and call the class function directly, because helper nodes carry recording
 * tables in which AcceptsSeeker and Retire only log. Tests about dispatch construct their node
 * without the helper, so that the class's own table answers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/generated/default/port_addresses.h"

namespace {

using node_test::Call;
using node_test::Calls;
using node_test::NodeTest;

// A row that picks among neighbours needs FreshSet first: nodes attached for an earlier row stay
// in set_ and could be found again.
class NodeTargetsTest : public NodeTest {
 protected:
  void SetUp() override {
    // The base step comes first because it empties the call list and initialises the allocators
    // that MakeSet draws on.
    NodeTest::SetUp();
    sink_ = RecordingSink();
    set_ = MakeSet(6, 6, sink_);
  }

  // A roaming seeker at the origin whose record searches `radius` around.
  u32 Seeker(f32 radius) {
    u32 node = RoamingNode(0.0f, 0.0f, 0.5f);
    Store<f32>(NodeAs<TypeNodeMid>(node).record, radius);
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, node));
    return node;
  }
  // The team goes into active, which steers the score: in the rows below a candidate of team 0
  // outscores one of team 1, whatever the distance.
  u32 Candidate(f32 x, f32 y, u8 team) {
    u32 node = PlacedNode(x, y, 0.25f);
    NodeAs<TypeNodeMid>(node).active = team;
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, node));
    return node;
  }
  // A new set for the next row of a table.
  void FreshSet() {
    Calls().clear();
    // The earlier set is not torn down. Its nodes cannot turn up in the next row, because
    // SelectTarget searches the set that owns the seeker.
    set_ = MakeSet(6, 6, sink_);
  }
  // Event codes in the order they were sent, from every node together; the recording sink stores
  // the code as the call's argument.
  std::vector<u32> Codes() const {
    std::vector<u32> codes;
    for (const Call& c : CallsOf("notify")) {
      codes.push_back(c.argument);
    }
    return codes;
  }

  u32 sink_ = 0;
  u32 set_ = 0;
};

// --- SelectTarget

TEST_F(NodeTargetsTest, SelectTargetPrefersScoreThenDistanceAndKeepsTheCurrentTargetAgainstEquals) {
  // This local type hides the fixture's Candidate function for the rest of the test, so the
  // function has to be called through this.
  struct Candidate {
    f32 x, y;
    u8 team;
  };
  struct Row {
    const char* name;
    std::vector<Candidate> candidates;
    int current;  // index of the current target, -1 none
    int expected;
  };
  // The rows rely on the query listing nodes in the order they were attached. In the second row
  // both squared distances are 1, so the later node is not strictly nearer and wins only by being
  // the current target. In the third the current target is held at 4 and then loses to 1, so being
  // current gives no protection against a nearer equal.
  const Row rows[] = {
      {"equal distance: the first met wins", {{1, 0, 0}, {0, 1, 0}}, -1, 0},
      {"equal distance: a later current target wins", {{1, 0, 0}, {0, 1, 0}}, 1, 1},
      {"current target first, a strictly nearer one later wins", {{2, 0, 0}, {1, 0, 0}}, 0, 1},
      {"current target first, an equally near one later does not", {{1, 0, 0}, {0, 1, 0}}, 0, 0},
      {"all scoring zero: the nearest", {{3, 0, 1}, {2, 0, 1}, {2.5f, 0, 1}}, -1, 1},
      {"a better score beats a nearer candidate", {{1, 0, 1}, {3, 0, 0}}, -1, 1},
  };
  for (const Row& row : rows) {
    FreshSet();
    // A radius of 4 covers the farthest candidate, at 3, so reach never decides a row.
    u32 seeker = Seeker(4.0f);
    std::vector<u32> nodes;
    for (const auto& c : row.candidates) {
      nodes.push_back(this->Candidate(c.x, c.y, c.team));
    }
    if (row.current >= 0) {
      RefPtr::Reset(seeker + offsetof(TypeNodeMid, sourceLink), nodes[row.current]);
    }
    EXPECT_EQ(TypeNodeMid::SelectTarget(seeker, 12), nodes[row.expected]) << row.name;
  }
}

TEST_F(NodeTargetsTest, SelectTargetAnswersNoneWithoutCandidatesRecordOrOwner) {
  u32 seeker = Seeker(1.0f);
  Candidate(3.0f, 0.0f, 0);  // out of reach
  // The seeker is in the set as well, at distance zero, so this answer also shows that it does not
  // find itself.
  EXPECT_EQ(TypeNodeMid::SelectTarget(seeker, 12), 0u) << "nothing in reach";

  u32 near = Candidate(0.5f, 0.0f, 0);
  EXPECT_EQ(TypeNodeMid::SelectTarget(seeker, 12), near);
  NodeAs<TypeNodeMid>(seeker).record = 0;
  EXPECT_EQ(TypeNodeMid::SelectTarget(seeker, 12), 0u) << "a seeker without a record has no search radius";

  // Never attached, so its owner is 0. The radius is still filled in, which leaves the missing set
  // as the one cause of the empty answer.
  u32 loose = RoamingNode(0.0f, 0.0f, 0.5f);
  Store<f32>(NodeAs<TypeNodeMid>(loose).record, 4.0f);
  EXPECT_EQ(TypeNodeMid::SelectTarget(loose, 12), 0u) << "a seeker of no set has nothing to search";
}

// --- AcceptsSeeker

TEST_F(NodeTargetsTest, AcceptsSeekerFollowsTheSeekersKindTeamAndSwitch) {
  struct Row {
    const char* name;
    u8 seeker_kind;
    u8 seeker_team;
    u8 seeker_switch;
    u8 candidate_team;
    bool expected;
  };
  // Only an unswitched seeker of kind 2 compares teams with the candidate, as 4 with 4 or 4 with
  // 3. The switched one needs team 0 of its own and ignores the candidate's 5.
  const Row rows[] = {
      {"kind 3 with a team and no switch", 3, 1, 0, 0, true},
      {"kind 3 without a team", 3, 0, 0, 0, false},
      {"kind 3 with its switch", 3, 1, 1, 0, false},
      {"kind 2 switched, no team", 2, 0, 1, 5, true},
      {"kind 2 switched, a team", 2, 1, 1, 1, false},
      {"kind 2 unswitched, same team", 2, 4, 0, 4, true},
      {"kind 2 unswitched, other team", 2, 4, 0, 3, false},
      {"kind 4", 4, 0, 0, 0, true},
      {"kind 1", 1, 1, 0, 1, false},
      {"kind 5", 5, 1, 0, 1, false},
  };
  for (const Row& row : rows) {
    u32 candidate = RoamingNode(0, 0, 1);
    u32 seeker = RoamingNode(0, 0, 1);
    // The kind is overwritten after construction so that one node class can stand for every seeker
    // kind.
    NodeRoot(seeker).kind = row.seeker_kind;
    NodeAs<TypeNodeMid>(seeker).active = row.seeker_team;
    NodeAs<TypeNodeMid>(seeker).guarded = row.seeker_switch;
    NodeAs<TypeNodeMid>(candidate).active = row.candidate_team;
    EXPECT_EQ(TypeNodeVariant::AcceptsSeeker(candidate, seeker), row.expected ? 1u : 0u) << row.name;
  }
}

TEST_F(NodeTargetsTest, RetiredEnteringOrIsolatedCandidatesAreNeverFound) {
  u32 seeker = RoamingNode(0, 0, 1);
  NodeRoot(seeker).kind = 4;  // would find anything
  struct Row {
    const char* name;
    void (*spoil)(u32);
  };
  const Row rows[] = {
      {"retired", [](u32 n) { NodeRoot(n).retired = 1; }},
      {"entering", [](u32 n) { NodeAs<TypeNodeVariant>(n).entryProgress = 0.01f; }},
      {"isolated", [](u32 n) { NodeAs<TypeNodeMid>(n).passive = 1; }},
  };
  // Each row takes a new candidate and first sees it accepted, so the refusal afterwards can come
  // only from the one field that was spoiled.
  for (const Row& row : rows) {
    u32 candidate = RoamingNode(0, 0, 1);
    EXPECT_EQ(TypeNodeVariant::AcceptsSeeker(candidate, seeker), 1u) << row.name << " (before)";
    row.spoil(candidate);
    EXPECT_EQ(TypeNodeVariant::AcceptsSeeker(candidate, seeker), 0u) << row.name;
  }
}

TEST_F(NodeTargetsTest, RoamingTablesAnswerTheSeekerQuery) {
  // Constructed directly: RoamingNode would install a recording table, whose AcceptsSeeker answers
  // from RefusingNodes and never reaches the class's own rule.
  u32 node = VariantObjectKind3::Construct(NewNode(sizeof(VariantObjectKind3)), 0, 0);
  u32 seeker = RoamingNode(0, 0, 1);
  NodeRoot(seeker).kind = 4;
  EXPECT_EQ(GuestVirtualCall<u32>(node, node_slot::Offset(node_slot::kAcceptsSeeker), seeker), 1u);
}

// --- StepTimer

TEST_F(NodeTargetsTest, StepTimerRunsToOneAndReportsEveryCallFromThere) {
  struct Row {
    const char* name;
    f32 gate;
    f32 dt;
    s32 answer;
    f32 gate_after;
    bool notified;
  };
  // Duration 2 throughout.
  const Row rows[] = {
      {"running", 0.0f, 1.0f, 1, 0.5f, false},
      {"reaches exactly one", 0.5f, 1.0f, 0, 1.0f, true},
      {"passes one and is pinned", 0.75f, 2.0f, 0, 1.0f, true},
      {"already at one reports again", 1.0f, 0.0f, 0, 1.0f, true},
  };
  for (const Row& row : rows) {
    Calls().clear();
    u32 node = PlacedNode(0, 0, 1);
    ASSERT_TRUE(TypeNodeSet::AttachNode(set_, node));
    TypeNodeBase& n = NodeAs<TypeNodeBase>(node);
    Store<f32>(n.subParams, 2.0f);
    n.gate = row.gate;
    EXPECT_EQ(TypeNodeBase::StepTimer(node, row.dt), row.answer) << row.name;
    EXPECT_EQ(f32{n.gate}, row.gate_after) << row.name;
    const std::vector<Call> expected = row.notified ? std::vector<Call>{Call{"notify", node, 16}} : std::vector<Call>{};
    EXPECT_EQ(CallsOf("notify"), expected) << row.name;
  }
}

TEST_F(NodeTargetsTest, StepTimerWithoutATimingRecordChangesNothing) {
  u32 node = ParamObjectKind3::Construct(NewNode(sizeof(ParamObjectKind3)), 0);  // no timing part
  ASSERT_TRUE(TypeNodeSet::AttachNode(set_, node));
  NodeAs<TypeNodeBase>(node).gate = 0.25f;
  // The answer is the same 1 as for a running timer, so a caller cannot tell the two apart. The
  // early return also comes before the duration is loaded as the divisor.
  EXPECT_EQ(TypeNodeBase::StepTimer(node, 5.0f), 1);
  EXPECT_EQ(f32{NodeAs<TypeNodeBase>(node).gate}, 0.25f);
  EXPECT_TRUE(CallsOf("notify").empty());
}

TEST_F(NodeTargetsTest, PlacedLeavesRunTheirTimerAsTheirUpdate) {
  // PlacedNode would not do here: its recording table takes the update slot from the root class,
  // not from this one.
  u32 node = ParamObjectKind1::Construct(NewNode(sizeof(ParamObjectKind1)), 0);
  ASSERT_TRUE(TypeNodeSet::AttachNode(set_, node));
  Store<f32>(NodeAs<TypeNodeBase>(node).subParams, 1.0f);
  GuestVirtualCall<void>(node, node_slot::Offset(node_slot::kUpdate), 0.25f);
  EXPECT_EQ(f32{NodeAs<TypeNodeBase>(node).gate}, 0.25f);
}

// --- Retire

TEST_F(NodeTargetsTest, RetireNotifiesByKindAndFlagOnce) {
  struct Row {
    const char* name;
    bool roaming;
    u32 flag;
    u32 code;
  };
  // The flag is masked with 0xFF, so 0x100 counts as false. It picks between codes 2 and 3 for
  // placed nodes and is ignored for roaming ones.
  const Row rows[] = {
      {"placed, flag false", false, 0, 2},
      {"placed, flag true", false, 1, 3},
      {"placed, only the flag's low byte counts", false, 0x100, 2},
      {"roaming, flag false", true, 0, 4},
      {"roaming, flag true", true, 1, 4},
  };
  for (const Row& row : rows) {
    FreshSet();
    u32 node = row.roaming ? RoamingNode(0, 0, 1) : PlacedNode(0, 0, 1);
    if (row.roaming) {
      Store<f32>(NodeAs<TypeNodeVariant>(node).variantRecord + 12, 1.5f);
    }
    ASSERT_TRUE(TypeNodeSet::AttachNode(set_, node));
    NodeSet(set_).retiredSum = 0.5f;
    TypeNodeMid::Retire(node, row.flag);
    // A repeat must stop at the retired check: otherwise the code would appear twice and the
    // roaming sum would be 0.5 + 1.5 + 1.5 = 3.5 instead of 2.
    TypeNodeMid::Retire(node, row.flag);  // a second time changes nothing
    EXPECT_EQ(Codes(), std::vector<u32>{row.code}) << row.name;
    EXPECT_EQ(NodeRoot(node).retired, 1) << row.name;
    EXPECT_EQ(f32{NodeSet(set_).retiredSum}, row.roaming ? 2.0f : 0.5f) << row.name;
  }
}

TEST_F(NodeTargetsTest, RetireOfANodeWithoutOwnerOrRecordIsSafe) {
  u32 loose = PlacedNode(0, 0, 1);
  TypeNodeMid::Retire(loose, 0);
  EXPECT_EQ(NodeRoot(loose).retired, 0) << "a node of no set is never retired this way";

  u32 plain = TypeNodeVariant::Construct(NewNode(sizeof(TypeNodeVariant)), 4, 0);
  ASSERT_TRUE(TypeNodeSet::AttachNode(set_, plain));
  TypeNodeMid::Retire(plain, 0);
  // One code in total, so the ownerless node above sent nothing either.
  EXPECT_EQ(Codes(), std::vector<u32>{4});
  EXPECT_EQ(f32{NodeSet(set_).retiredSum}, 0.0f) << "a plain roaming node has no retire value";
}

TEST_F(NodeTargetsTest, RetireFreesTheCellWhenTheClassAsksForTheVisit) {
  u32 node = PlacedNode(0, 0, 1);
  // A table like the node's whose NeedsVisitOnRetire answers true.
  std::vector<u32> slots(node_slot::kCount);
  // The slots are copied into a new table because the recording table is shared by all nodes of
  // the class in this test; changing it in place would change them too.
  for (u32 i = 0; i < node_slot::kCount; ++i) {
    slots[i] = Load<u32>(NodeRoot(node).classTable + node_slot::Offset(i));
  }
  slots[node_slot::kNeedsVisitOnRetire] = orv::addr::kNodeAnswerOne;
  NodeRoot(node).classTable = image_.DispatchTable(slots);
  ASSERT_TRUE(TypeNodeSet::AttachNode(set_, node));
  const s32 cell = TypeNodeSet::CellIndex(set_, 2, 3);
  // The cell is assigned by hand, without a placing step. Retire passes this column and row to
  // UpdateCellMode, so they must name the same cell whose flags are set to 3 below.
  NodeRoot(node).cellColumn = 2;
  NodeRoot(node).cellRow = 3;
  NodeRoot(node).cellIndex = cell;
  Store<u8>(NodeSet(set_).cellFlags + cell, 3);
  TypeNodeMid::Retire(node, 0);
  EXPECT_EQ(Load<u8>(NodeSet(set_).cellFlags + cell), 0) << "the node's taken cell is released";
  EXPECT_EQ(NodeSet(set_).routeRequested, 1);
}

TEST_F(NodeTargetsTest, RetireIsSlotEightOfTheClassesWithBehaviour) {
  // Read from the class tables themselves, since recording tables replace this slot.
  const u32 tables[] = {TypeNodeClassTableWords().base, TypeNodeClassTableWords().variant,
                        TypeNodeClassTableWords().paramObject[0], TypeNodeClassTableWords().variantObject[3]};
  for (u32 table : tables) {
    EXPECT_EQ(Load<u32>(table + node_slot::Offset(node_slot::kRetire)), orv::addr::kTypeNodeMidRetire);
  }
}

// --- ApplyParams

TEST_F(NodeTargetsTest, ApplyParamsTakesTheBodyRadiusFromTheRecordWhenThereIsOne) {
  u32 node = PlacedNode(0, 0, 0.75f);
  // Offset 8 is the body radius; the radius given to PlacedNode is written straight to the node
  // and differs, so the change is visible.
  Store<f32>(NodeAs<TypeNodeMid>(node).record + 8, 1.25f);
  TypeNodeMid::ApplyParams(node);
  EXPECT_EQ(f32{NodeRoot(node).radius}, 1.25f);
  NodeAs<TypeNodeMid>(node).record = 0;
  NodeRoot(node).radius = 0.75f;
  TypeNodeMid::ApplyParams(node);
  EXPECT_EQ(f32{NodeRoot(node).radius}, 0.75f) << "no record, no change";
}

}  // namespace
