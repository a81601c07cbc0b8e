/*
 * Drives node links through construction, activation, updates and teardown, and checks their
 * state, fade values, reference counts and the calls recorded by the test support. A link built on
 * two nodes fades in, waits, fades out once released, finishes and is then retired by a later
 * update; the fade times in its record decide how many updates that takes. The remaining tests
 * cover the node timer, the event posts and the weighing of entries. Tests clear the recorded
 * calls after setting up, so that the lists they compare hold only the step under test.
 */
#include "port/game/world/nodes/type_node_link.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "port/game/core/classes/fatal_error.h"
#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_members.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

using node_test::AllocatorUse;
using node_test::Call;
using node_test::Calls;
using node_test::kTrapText;
using node_test::NodeTest;
using node_test::ScopedLogCapture;

constexpr u32 kCreateEvent = 0x31;
constexpr u32 kReleaseEvent = 0x32;

class TypeNodeLinkTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    sink_ = RecordingSink();
    // The set is given the sink's address, so the sink has to exist first.
    set_ = MakeSet(4, 3, sink_);
  }

  u32 Record(f32 rate, f32 fade_in, f32 fade_out) {
    u32 record = image_.Reserve(sizeof(LinkRecord), 4);
    *Translate<LinkRecord>(record) = LinkRecord{rate, fade_in, fade_out, kCreateEvent, kReleaseEvent};
    return record;
  }
  // A link between two attached nodes, itself attached, held only by the set.
  u32 Link(u32 parent, u32 target, u32 record) {
    // Construct leaves the link with one reference and attaching adds the set's own. Releasing
    // before the attach would drop the count to zero and destroy the link.
    u32 link = TypeNodeLink::Construct(NewNode(sizeof(TypeNodeLink)), parent, target, record);
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, link));
    RefCountedObject::Release(link);
    return link;
  }
  // The reference points straight into the link's memory, so it must not be used after the link is
  // freed.
  TypeNodeLink& L(u32 link) { return *Translate<TypeNodeLink>(link); }
  s32 Refs(u32 node) { return NodeRoot(node).refCount; }
  std::vector<Call> Events() { return CallsOf("notify"); }

  u32 sink_ = 0;
  u32 set_ = 0;
};

TEST_F(TypeNodeLinkTest, ConstructionJoinsBothEndsAndStartsFadingIn) {
  u32 parent = PlacedNode(1, 2, 1);
  u32 target = RoamingNode(3, 4, 1);
  u32 record = Record(1, 0.5f, 0.5f);
  u32 link = NewNode(sizeof(TypeNodeLink));
  // The fill makes every later check depend on a write by Construct; in zeroed memory a skipped
  // phase or fade would still read as 0.
  tol::memory::Fill(link, 0xEE, sizeof(TypeNodeLink));
  EXPECT_EQ(TypeNodeLink::Construct(link, parent, target, record), link);
  const TypeNodeLink& l = L(link);
  EXPECT_EQ(l.root.classTable, TypeNodeClassTableWords().link);
  EXPECT_EQ(l.root.kind, TypeNodeLink::kKind);
  EXPECT_EQ(l.root.refCount, 1);
  EXPECT_EQ(l.root.cellIndex, -1) << "a whole root";
  EXPECT_EQ(l.parent, parent);
  EXPECT_EQ(l.target, target);
  EXPECT_EQ(l.record, record);
  EXPECT_EQ(l.state, TypeNodeLink::kFadingIn);
  EXPECT_EQ(l.activated, 0);
  EXPECT_EQ(f32{l.phase}, 0.0f);
  EXPECT_EQ(f32{l.fadeIn}, 0.0f);
  EXPECT_EQ(f32{l.fadeOut}, 0.0f);
  // The ends come from different helpers, so a constructor that swapped them would show here: 2
  // belongs to the placed node and 3 to the roaming one.
  EXPECT_EQ(l.parentKind, 2);
  EXPECT_EQ(l.targetKind, 3);
  // One reference is the creator's and the second was taken by the link.
  EXPECT_EQ(Refs(parent), 2);
  EXPECT_EQ(Refs(target), 2);
}

TEST_F(TypeNodeLinkTest, ARecordWithoutFadeInTimeStartsWaiting) {
  // NaN compares false with everything, so a test written as time <= 0 would miss it; all three
  // values must count as no fade-in time.
  for (f32 time : {0.0f, -1.0f, std::numeric_limits<f32>::quiet_NaN()}) {
    u32 link = Link(PlacedNode(0, 0, 1), PlacedNode(0, 0, 1), Record(1, time, 1));
    EXPECT_EQ(L(link).state, TypeNodeLink::kWaiting) << "fade-in time " << time;
    // The skipped fade-in reads as complete, not as never started.
    EXPECT_EQ(f32{L(link).fadeIn}, 1.0f) << "fade-in time " << time;
  }
}

TEST_F(TypeNodeLinkTest, AReleaseInTheSameFrameFadesOutWithOneEvent) {
  // Without a fade-in time the link is already waiting, so the release can take effect inside
  // ActivateOnce. The fade-out time of 4 then makes an update of 1 add a quarter.
  u32 link = Link(PlacedNode(0, 0, 1), PlacedNode(0, 0, 1), Record(1, 0, 4));
  Calls().clear();
  EngineObject::ActivateOnce(link);
  EXPECT_EQ(L(link).state, TypeNodeLink::kFadingOut);
  EXPECT_EQ(L(link).activated, 1);
  TypeNodeLink::Update(link, 1);
  EXPECT_EQ(L(link).state, TypeNodeLink::kFadingOut);
  EXPECT_EQ(f32{L(link).fadeOut}, 0.25f);
  // Activation has already started the fade-out, and the update that follows must not post the
  // release event a second time.
  EXPECT_EQ(Events(), (std::vector<Call>{{"notify", link, kReleaseEvent}}));
}

TEST_F(TypeNodeLinkTest, WithoutFadeOutTimeTheLinkFinishesOneUpdateLater) {
  u32 link = Link(PlacedNode(0, 0, 1), PlacedNode(0, 0, 1), Record(1, 0, 0));
  EngineObject::ActivateOnce(link);
  TypeNodeLink::Update(link, 0.1f);
  // The missing fade-out time completes the fade at once, with fadeOut at 1, but retiring is left
  // to the next update. Code that polls the link can therefore see kFinished while retired is
  // still 0.
  EXPECT_EQ(L(link).state, TypeNodeLink::kFinished);
  EXPECT_EQ(f32{L(link).fadeOut}, 1.0f);
  EXPECT_EQ(L(link).root.retired, 0);
  TypeNodeLink::Update(link, 0.1f);
  EXPECT_EQ(L(link).root.retired, 1);
}

// The release is asked for in every update once the link is activated; it
// takes effect in the update after the fade-in has completed.
TEST_F(TypeNodeLinkTest, ALinkReleasedWhileFadingInFinishesItsFadeFirst) {
  // With a fade-in time of 2, two updates of 1 bring fadeIn to 0.5 and then 1. The second only
  // reaches kWaiting and posts nothing; the third starts the fade-out and already advances it by
  // 0.5 / 1.
  u32 link = Link(PlacedNode(0, 0, 1), PlacedNode(0, 0, 1), Record(1, 2, 1));
  Calls().clear();
  EngineObject::ActivateOnce(link);
  EXPECT_EQ(L(link).state, TypeNodeLink::kFadingIn);
  TypeNodeLink::Update(link, 1);
  EXPECT_EQ(L(link).state, TypeNodeLink::kFadingIn);
  EXPECT_EQ(f32{L(link).fadeIn}, 0.5f);
  TypeNodeLink::Update(link, 1);
  EXPECT_EQ(L(link).state, TypeNodeLink::kWaiting);
  EXPECT_EQ(f32{L(link).fadeIn}, 1.0f);
  EXPECT_TRUE(Events().empty());
  TypeNodeLink::Update(link, 0.5f);
  EXPECT_EQ(L(link).state, TypeNodeLink::kFadingOut);
  EXPECT_EQ(f32{L(link).fadeOut}, 0.5f);
  EXPECT_EQ(Events(), (std::vector<Call>{{"notify", link, kReleaseEvent}}));
}

TEST_F(TypeNodeLinkTest, ThePhaseCyclesThroughZeroToOne) {
  struct Row {
    const char* what;
    f32 start, rate, dt;
    f32 expected;
  };
  // The phase gains rate times dt and loses whole turns only while it is above one: 0.5 + 0.5 * 1
  // stays at 1, while 0.5 + 3 * 1 = 3.5 comes back to 0.5. The expected values are written as sums
  // so that they round as f32 arithmetic does.
  const Row rows[] = {
      {"1.55 wraps to 0.55", 0.8f, 0.5f, 1.5f, 0.8f + 0.75f - 1.0f},
      {"exactly one stays", 0.5f, 0.5f, 1.0f, 1.0f},
      {"a negative rate is not wrapped", 0.25f, -1.0f, 1.0f, -0.75f},
      {"several turns", 0.5f, 3.0f, 1.0f, 0.5f + 3.0f - 3.0f},
  };
  for (const Row& row : rows) {
    u32 link = Link(PlacedNode(0, 0, 1), PlacedNode(0, 0, 1), Record(row.rate, 1, 1));
    // Construct sets the phase to 0, so the starting value has to be stored after the link is
    // built.
    L(link).phase = row.start;
    TypeNodeLink::Update(link, row.dt);
    EXPECT_EQ(f32{L(link).phase}, row.expected) << row.what;
  }
}

// Subtracting one from such phases never brings them down.
TEST_F(TypeNodeLinkTest, HugeAndEndlessPhasesStillEndTheUpdate) {
  // Near 3.0e9 neighbouring f32 values are 256 apart, so taking one away rounds back to the same
  // number and a loop of subtractions would never end.
  const f32 huge = 3.0e9f;
  for (f32 rate : {huge, std::numeric_limits<f32>::infinity()}) {
    u32 link = Link(PlacedNode(0, 0, 1), PlacedNode(0, 0, 1), Record(rate, 1, 1));
    TypeNodeLink::Update(link, 1);
    const f32 phase = L(link).phase;
    // Put as "not above one" so that NaN passes too, which is what fmod gives for infinity. Only
    // the finite rate has an exact result, 0, because 3.0e9 is a whole number.
    EXPECT_FALSE(phase > 1.0f) << "rate " << rate;
    if (rate == huge) {
      EXPECT_EQ(phase, std::fmod(huge, 1.0f));
    }
  }
}

TEST_F(TypeNodeLinkTest, TheLinkFollowsBothEndsAtTheParentsTimeScale) {
  u32 parent = PlacedNode(1, 2, 1);
  u32 target = RoamingNode(5, 6, 1);
  // The scale turns the update of 2 into a step of 1. Without it both fadeIn (2 / 4) and phase
  // (0.25 * 2) would come to 0.5 instead of 0.25.
  NodeAs<TypeNodeMid>(parent).speedScale = 0.5f;
  u32 link = Link(parent, target, Record(0.25f, 4, 1));
  TypeNodeLink::Update(link, 2);
  const TypeNodeLink& l = L(link);
  EXPECT_EQ(f32{l.root.posX}, 1.0f);
  EXPECT_EQ(f32{l.root.posY}, 2.0f);
  EXPECT_EQ(f32{l.targetPosX}, 5.0f);
  EXPECT_EQ(f32{l.targetPosY}, 6.0f);
  EXPECT_EQ(f32{l.fadeIn}, 0.25f) << "0.5 * 2 / 4";
  EXPECT_EQ(f32{l.phase}, 0.25f) << "0.25 * 2 * 0.5";
}

TEST_F(TypeNodeLinkTest, ALinkWhoseParentFinishesFadesOutAndHandsEveryReferenceBack) {
  // Taken before the local set and its nodes are allocated, so the comparison at the end holds
  // only if all of them are freed. The fixture's own set is already counted in both readings.
  const auto before = AllocatorUse();
  u32 set = MakeSet(4, 3, sink_);
  u32 parent = PlacedNode(0, 0, 1);
  u32 target = RoamingNode(1, 1, 1);
  ASSERT_TRUE(TypeNodeSet::AttachNode(set, parent));
  ASSERT_TRUE(TypeNodeSet::AttachNode(set, target));
  // Read after attaching, so these counts include the set's references and the later checks see
  // just what the link adds or gives back.
  const s32 parent_refs = Refs(parent);
  const s32 target_refs = Refs(target);
  u32 link = TypeNodeLink::Construct(NewNode(sizeof(TypeNodeLink)), parent, target, Record(1, 0, 2));
  ASSERT_TRUE(TypeNodeSet::AttachNode(set, link));
  RefCountedObject::Release(link);
  EXPECT_EQ(Refs(parent), parent_refs + 1);
  Calls().clear();

  // Marking the parent only sets its retired byte. The link notices in its next update, where it
  // drops its reference and starts its own release, without ever having been activated.
  TypeNode::MarkRetired(parent);
  TypeNodeLink::Update(link, 1);
  EXPECT_EQ(L(link).parent, 0u) << "a finished parent is let go";
  EXPECT_EQ(Refs(parent), parent_refs);
  EXPECT_EQ(L(link).state, TypeNodeLink::kFadingOut);
  EXPECT_EQ(f32{L(link).fadeOut}, 0.5f);
  EXPECT_EQ(Events(), (std::vector<Call>{{"notify", link, kReleaseEvent}}));
  // The fade-out time is 2, so the second update of 1 completes the fade and the third retires the
  // link.
  TypeNodeLink::Update(link, 1);
  EXPECT_EQ(L(link).state, TypeNodeLink::kFinished);
  TypeNodeLink::Update(link, 1);
  EXPECT_EQ(L(link).root.retired, 1);
  EXPECT_EQ(Events().size(), 1u) << "the release is reported once";
  EXPECT_EQ(Refs(target), target_refs + 1) << "the target has not finished";

  // Taken out of its set, the link lets go of its target and is destroyed.
  TypeNodeSet::DetachNode(set, link);
  EXPECT_EQ(Refs(target), target_refs);
  EXPECT_EQ(Refs(parent), parent_refs);
  // These are the creator's references. The set still holds its own to both ends, and those go
  // when it is destructed, before its block is freed.
  RefCountedObject::Release(parent);
  RefCountedObject::Release(target);
  TypeNodeSet::Destruct(set);
  FreeMemory(set);
  EXPECT_EQ(AllocatorUse(), before) << "the link and both ends were freed";
}

TEST_F(TypeNodeLinkTest, ClearingAndDestroyingLetGoOfTheEndsInTheirOrders) {
  struct Row {
    const char* what;
    void (*run)(u32 link);
    bool parent_first;
  };
  const Row rows[] = {
      {"ClearReferences", TypeNodeLink::ClearReferences, true},
      {"Destruct", TypeNodeLink::Destruct, false},
  };
  for (const Row& row : rows) {
    u32 parent = PlacedNode(0, 0, 1);
    u32 target = PlacedNode(0, 0, 1);
    u32 link = TypeNodeLink::Construct(NewNode(sizeof(TypeNodeLink)), parent, target, Record(1, 1, 1));
    // With the creator's references gone the link is the sole holder, so letting go of an end
    // destroys it and the order of the destructor calls shows the order of release.
    RefCountedObject::Release(parent);
    RefCountedObject::Release(target);
    Calls().clear();
    row.run(link);
    const u32 first = row.parent_first ? parent : target;
    const u32 second = row.parent_first ? target : parent;
    // The 1 in each call is the flags value, whose bit 0 asks for the object's memory to be freed
    // as well.
    EXPECT_EQ(CallsOf("DeletingDestructor"),
              (std::vector<Call>{{"DeletingDestructor", first, 1}, {"DeletingDestructor", second, 1}}))
        << row.what;
    // Neither function frees the link's own block, so its fields can still be read here.
    EXPECT_EQ(L(link).parent, 0u) << row.what;
    EXPECT_EQ(L(link).target, 0u) << row.what;
  }
}

TEST_F(TypeNodeLinkTest, ActivationWithoutAnOwnerOnlyMarksTheLink) {
  // This link is never attached to a set. The same kind of record in an attached link goes to
  // kFadingOut on activation; here the state stays at kWaiting and no event is posted.
  u32 link =
      TypeNodeLink::Construct(NewNode(sizeof(TypeNodeLink)), PlacedNode(0, 0, 1), PlacedNode(0, 0, 1), Record(1, 0, 1));
  Calls().clear();
  EngineObject::ActivateOnce(link);
  EXPECT_EQ(L(link).activated, 1);
  EXPECT_EQ(L(link).state, TypeNodeLink::kWaiting);
  EXPECT_TRUE(Events().empty());
}

// --- The timer step and the event posts

TEST_F(TypeNodeLinkTest, TheTimerRunsToThePeriodAndRetiresTheNode) {
  struct Row {
    const char* what;
    bool roaming;
    f32 period;
    std::vector<f32> steps;
    std::vector<u32> answers;
    u32 first_event;  // 0: none
    f32 timer_after;
  };
  // The roaming row runs 0.5, 0.75, then 1.25, which is cut to the period of 1 and answers 1.
  // Steps of zero or less leave the timer alone and post nothing. A negative period answers 1 at
  // once, without an event, a retirement or a change to the timer.
  const Row rows[] = {
      {"a fresh placed node with period 0", false, 0, {0.5f}, {1}, 19, 0},
      {"a roaming node", true, 1, {0.5f, 0.25f, 0.5f}, {0, 0, 1}, 20, 1},
      {"no time passes", false, 1, {0, -1}, {0, 0}, 0, 0},
      {"a negative period is always over", false, -1, {0.5f}, {1}, 0, 0},
  };
  for (const Row& row : rows) {
    u32 node = row.roaming ? RoamingNode(0, 0, 1) : PlacedNode(0, 0, 1);
    ASSERT_TRUE(TypeNodeSet::AttachNode(set_, node));
    // The period is the second float of the record.
    u32 record = image_.Floats({0, row.period});
    NodeAs<TypeNodeMid>(node).record = record;
    Calls().clear();
    for (size_t i = 0; i < row.steps.size(); ++i) {
      EXPECT_EQ(TypeNode::StepTimer(node, row.steps[i]), row.answers[i]) << row.what << ": step " << i;
    }
    std::vector<Call> expected;
    if (row.first_event != 0) {
      expected.push_back({"notify", node, row.first_event});
    }
    EXPECT_EQ(Events(), expected) << row.what << ": the event comes only while the timer is zero";
    // An answer of 1 alone does not prove a retirement: the row with the negative period answers 1
    // as well and must record no Retire call.
    const bool retired = row.answers.back() == 1 && row.period >= 0;
    EXPECT_EQ(CallsOf("Retire").size(), retired ? 1u : 0u) << row.what;
    EXPECT_EQ(f32{NodeAs<TypeNodeMid>(node).auxValue}, row.timer_after) << row.what;
  }
}

TEST_F(TypeNodeLinkTest, TheTimerOfAFinishedOrUnownedNode) {
  u32 finished = PlacedNode(0, 0, 1);
  NodeAs<TypeNodeMid>(finished).record = image_.Floats({0, 1});
  TypeNode::MarkRetired(finished);
  // A retired node answers 1 before its timer is looked at: the period of 1 has not run out, and
  // the timer stays at 0.
  EXPECT_EQ(TypeNode::StepTimer(finished, 0.5f), 1u);
  EXPECT_EQ(f32{NodeAs<TypeNodeMid>(finished).auxValue}, 0.0f);

  u32 unowned = PlacedNode(0, 0, 1);
  NodeAs<TypeNodeMid>(unowned).record = image_.Floats({0, 1});
  Calls().clear();
  // Without a set the timer still advances, to 0.5 of 1; only the event is dropped.
  EXPECT_EQ(TypeNode::StepTimer(unowned, 0.5f), 0u);
  EXPECT_TRUE(Events().empty()) << "no set, no one to tell";
  EXPECT_EQ(f32{NodeAs<TypeNodeMid>(unowned).auxValue}, 0.5f);

  u32 bare = PlacedNode(0, 0, 1);
  NodeAs<TypeNodeMid>(bare).record = 0;
  // The capture must exist before the call, since it has to see the trap text logged during it.
  // The step then still returns, with 0.
  ScopedLogCapture capture;
  EXPECT_EQ(TypeNode::StepTimer(bare, 0.5f), 0u);
  EXPECT_TRUE(capture.Contains(kTrapText)) << "a node without a record has no period";
}

TEST_F(TypeNodeLinkTest, EventPostsClearTheSourceFirst) {
  u32 node = PlacedNode(0, 0, 1);
  ASSERT_TRUE(TypeNodeSet::AttachNode(set_, node));
  u32 unowned = PlacedNode(0, 0, 1);
  Calls().clear();
  TypeNode::PostEvent12(node);
  TypeNode::PostEvent11(node);
  TypeNode::PostEvent12(unowned);
  // The source is cleared even for the node without a set, which then gets no notify.
  EXPECT_EQ(Calls(), (std::vector<Call>{{"SetSource", node, 0},
                                        {"notify", node, 12},
                                        {"SetSource", node, 0},
                                        {"notify", node, 11},
                                        {"SetSource", unowned, 0}}));
}

TEST_F(TypeNodeLinkTest, EntriesAreWeighedByTagKindAndClass) {
  auto node = [&](u8 kind, u8 active, u8 kind_index) {
    u32 n = PlacedNode(0, 0, 1);
    NodeRoot(n).kind = kind;
    NodeAs<TypeNodeMid>(n).active = active;
    NodeAs<TypeNodeMid>(n).kindIndex = kind_index;
    return n;
  };
  struct Row {
    const char* what;
    u32 node;
    s32 weight;
  };
  // Being tagged lowers the weight of kind 3, class 2 from 3 to 2. The zero rows matter as well,
  // since a weight of 0 still has to be written into the entry.
  const Row rows[] = {
      {"kind 4, untagged", node(4, 0, 0), 5},
      {"kind 3 of class 2, tagged", node(3, 1, 2), 2},
      {"kind 3 of class 2, untagged", node(3, 0, 2), 3},
      {"kind 3 of class 1, tagged", node(3, 1, 1), 0},
      {"kind 2, untagged", node(2, 0, 2), 1},
      {"no node", 0, 0},
  };
  std::vector<u32> words;
  for (const Row& row : rows) {
    // Each entry is three words, 12 bytes: the node, a word that must survive, and a filler that
    // the score replaces.
    words.insert(words.end(), {row.node, 0x1234, 0x7777});
  }
  u32 entries = image_.Reserve(static_cast<u32>(words.size() * 4), 4);
  for (size_t i = 0; i < words.size(); ++i) {
    Store<u32>(entries + static_cast<u32>(i) * 4, words[i]);
  }
  // The answer is the largest weight, not the sum: 5 out of 5, 2, 3, 0, 1 and 0.
  EXPECT_EQ(TypeNodeBase::WeighEntries(entries, 6), 5);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const NeighbourEntry& e = *Translate<NeighbourEntry>(entries + static_cast<u32>(i) * 12);
    EXPECT_EQ(e.score, rows[i].weight) << rows[i].what;
    EXPECT_EQ(Load<u32>(entries + static_cast<u32>(i) * 12 + 4), 0x1234u) << rows[i].what;
  }
  // Starts at the second entry with a count of one. Reading one entry too many would find the
  // weight 3 that follows and return that.
  EXPECT_EQ(TypeNodeBase::WeighEntries(entries + 12, 1), 2) << "the highest of those given";
  EXPECT_EQ(TypeNodeBase::WeighEntries(entries, 0), 0);
  // The count is signed, and a negative one must behave like an empty list instead of turning into
  // a huge unsigned length.
  EXPECT_EQ(TypeNodeBase::WeighEntries(entries, -3), 0);
}

}  // namespace
