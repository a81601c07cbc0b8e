// The scene container: its chains and section index, slots and racer pool,
// a new attempt, construction and teardown.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/render/resources/registration_test_support.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/blend/animation_playback.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/race/track_trigger.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;
using tol::system::ScopedCallLog;

// Runs the Scene functions on guest memory and checks the words they leave in the scene, its
// chains and its slots. The fixture constructs one scene per test, and its helpers link objects by
// hand, which leaves the span tables stale until a test calls ResetState. Recording classes take
// the place of virtual classes and log the calls that reach them, a drained allocator forces the
// paths without memory, and block counts taken before and after an operation show whether
// everything owned was given back.
HeapStatistics Statistics() {
  HeapStatistics s{};
  AllocatorA().GetStatistics(&s);
  return s;
}

class SceneContainerTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The map is built before the scene because a constructed scene's model library word is an
    // entry of this map.
    GlobalIdMap::Construct();
    keep_ = AllocateMemory(16);  // the allocator exists before any count
    scene_ = AllocateMemory(sizeof(Scene));
    Scene::Construct(scene_, 0);
    // One section per unit of track length.
    SceneSectionScale() = -1.0f;
  }
  void TearDown() override { GuestTest::TearDown(); }

  Scene& S() { return Scene::At(scene_); }
  // At the fixture's scale the scene counts three sections more than the track length, so a wanted
  // count of 7 stores 4. Only the length is written here; sectionCount follows at the next
  // ResetState.
  void SetSectionCount(s32 count) { Store<f32>(kSceneTrackLength, static_cast<f32>(count - 3)); }

  // A base object of chain A in the section, appended at the tail.
  u32 AppendObject(u8 section) {
    const u32 object = AllocateMemory(sizeof(SceneObject));
    SceneObject::Construct(object, scene_);
    SceneObject& o = SceneObject::At(object);
    o.firstCell = section;
    // The object's next word is not written, so the chain ends here only because Construct leaves
    // that word 0. The span tables do not learn of the object either.
    o.previous = S().objectChain.tail;
    if (S().objectChain.tail != 0u) {
      SceneObject::At(S().objectChain.tail).next = object;
    } else {
      S().objectChain.head = object;
    }
    S().objectChain.tail = object;
    return object;
  }
  // A group of chain B in the section, appended at the tail.
  u32 AppendActive(u8 section) {
    const u32 object = AllocateMemory(sizeof(SceneObjectGroup));
    SceneObjectGroup::Construct(object, scene_);
    SceneObjectGroup& g = SceneObjectGroup::At(object);
    g.base.firstCell = section;
    // Chain B runs through the group's own link words, not through those of its base, which belong
    // to chain A.
    g.activePrevious = S().activeChain.tail;
    if (S().activeChain.tail != 0u) {
      SceneObjectGroup::At(S().activeChain.tail).activeNext = object;
    } else {
      S().activeChain.head = object;
    }
    S().activeChain.tail = object;
    return object;
  }
  // Chain A walked forward; every back link and the tail checked on the way.
  std::vector<u32> ChainA() {
    std::vector<u32> objects;
    u32 previous = 0;
    // The cap of 64 ends the walk if broken links form a loop, so a test that uses this must keep
    // its chain shorter than that.
    for (u32 o = S().objectChain.head; o != 0 && objects.size() < 64; o = SceneObject::At(o).next) {
      EXPECT_EQ(u32{SceneObject::At(o).previous}, previous) << "back link of chain-A object " << objects.size();
      previous = o;
      objects.push_back(o);
    }
    EXPECT_EQ(u32{S().objectChain.tail}, previous) << "the tail is the last object of chain A";
    return objects;
  }
  // A racer as the scene reads it, in a slot.
  u32 Racer(u32 slot, u32 player_number, f32 x = 0.0f, u8 racing = 0, u32 table = 0) {
    // With the default table of 0 the racer has no virtual functions, so a test whose scene calls
    // into its racers must pass a recording class's table.
    const u32 racer = image_.Reserve(sizeof(::Racer));
    Store<u32>(racer, table);
    SceneSlotObject::PlayerNumber(racer) = player_number;
    SceneSlotObject::X(racer) = x;
    SceneSlotObject::Racing(racer) = racing;
    // A slot number of kSceneSlotCount or more builds a racer that sits in no slot, which the
    // variant search test uses to fill the pool.
    if (slot < kSceneSlotCount) {
      S().slots[slot] = racer;
    }
    return racer;
  }

  ImageBuilder image_;
  u32 keep_ = 0;
  u32 scene_ = 0;
};

// Takes every block allocator A has left, from its heap and its pools; the
// blocks go back when it ends.
class ExhaustedAllocator {
 public:
  ExhaustedAllocator() {
    // Halves the request from 64 MiB down to 4 bytes and repeats each size until it fails, so the
    // smaller sizes use up the fragments that the larger ones could not. The block limit bounds
    // the loop if the allocator keeps answering.
    for (u32 size = 1u << 26; size >= 4; size /= 2) {
      while (blocks_.size() < 4000000) {
        const u32 block = AllocatorA().Allocate(size, 0);
        if (block == 0) {
          break;
        }
        blocks_.push_back(block);
      }
    }
  }
  ~ExhaustedAllocator() {
    for (u32 block : blocks_) {
      FreeMemory(block);
    }
  }
  // A copy would hold the same addresses and free them a second time.
  ExhaustedAllocator(const ExhaustedAllocator&) = delete;
  ExhaustedAllocator& operator=(const ExhaustedAllocator&) = delete;

 private:
  std::vector<u32> blocks_;
};

// ---------------------------------------------------------------------------
// Span tables

struct SpanQuery {
  // The two indexes count positions in the row's section list. One pair serves both chains,
  // because the test appends an object to each chain for every section listed.
  s32 section;
  s32 first;  // index of the object FindSpanFirst* answers
  s32 last;   // index of the object FindSpanLast* answers
};
struct SpanRow {
  const char* what;
  std::vector<u8> sections;  // of the objects in chain order, in both chains
  s32 count;                 // the section count the track length asks for
  s32 mode;
  s32 indexed;  // the count the scene keeps
  std::vector<SpanQuery> queries;
};

// Builds both chains with the same sections, so each query is answered four times: first and last
// object, in chain A and in chain B.
TEST_F(SceneContainerTest, SpanLookupsFindTheNearestRecordedRunInBothChains) {
  // In the first row section 0 records objects 0 and 1, section 2 records 2 and 4, and section 5
  // records first object 5 but no last, as its run meets the chain's end. Section 3 therefore goes
  // down to object 2, and up past section 5 to the tail, object 5. In the capped row section 200
  // is not indexed but still ends the run of 125, so object 2 is both first and last there, and a
  // lookup of 126 gets the tail, object 3.
  const std::vector<SpanRow> rows = {
      {"sections with gaps; the last run reaches the chain end",
       {0, 0, 2, 2, 2, 5},
       7,
       0,
       7,
       {{-5, 0, 1},
        {-1, 0, 1},
        {0, 0, 1},
        {1, 0, 4},
        {2, 2, 4},
        {3, 2, 5},
        {4, 2, 5},
        {5, 5, 5},
        {6, 5, 5},
        {7, 5, 5},
        {100, 5, 5}}},
      {"a count of 0: every lookup gives the chain ends", {0, 1, 2}, 0, 0, 0, {{-1, 0, 2}, {0, 0, 2}, {5, 0, 2}}},
      {"a negative count: the chain ends", {0, 1, 2}, -7, 0, -7, {{0, 0, 2}, {1, 0, 2}, {3, 0, 2}}},
      {"a track of 500 sections keeps 126",
       {0, 0, 125, 200},
       500,
       0,
       126,
       {{0, 0, 1}, {125, 2, 2}, {126, 2, 3}, {300, 2, 3}, {1, 0, 2}}},
      {"mode 1 freezes the scene: the chain ends", {0, 0, 2, 2, 2, 5}, 7, 1, 7, {{0, 0, 5}, {2, 0, 5}, {6, 0, 5}}},
  };
  for (const SpanRow& r : rows) {
    // One scene serves all rows, so the objects of the row before must go first.
    Scene::ResetObjects(scene_);
    std::vector<u32> a;
    std::vector<u32> b;
    for (u8 section : r.sections) {
      a.push_back(AppendObject(section));
      b.push_back(AppendActive(section));
    }
    // Mode and track length are set before ResetState, which derives the section count from the
    // length. Mode 1 still gets its count of 7; it is the lookups that ignore the spans.
    S().mode = r.mode;
    SetSectionCount(r.count);
    orv::testing::ScopedLogCapture capture;
    Scene::ResetState(scene_);
    EXPECT_EQ(s32{S().sectionCount}, r.indexed) << r.what;
    EXPECT_EQ(capture.Messages().size(), r.count > kSceneMaxSections ? 1u : 0u) << r.what << ": one line for a cap";
    // Entries from the kept count to the table's end must be 0, which also shows that nothing of
    // an earlier row survives the rebuild. A count of -7 checks the table from entry 0.
    for (s32 k = std::max(r.indexed, 0); k < static_cast<s32>(kSceneSectionSpans); ++k) {
      EXPECT_EQ(u32{S().objectSpans[k].first} | u32{S().objectSpans[k].last}, 0u) << r.what << ": entry " << k;
    }
    for (const SpanQuery& q : r.queries) {
      EXPECT_EQ(Scene::FindSpanFirstObject(scene_, q.section), a[q.first]) << r.what << ", section " << q.section;
      EXPECT_EQ(Scene::FindSpanLastObject(scene_, q.section), a[q.last]) << r.what << ", section " << q.section;
      EXPECT_EQ(Scene::FindSpanFirstActive(scene_, q.section), b[q.first]) << r.what << ", section " << q.section;
      EXPECT_EQ(Scene::FindSpanLastActive(scene_, q.section), b[q.last]) << r.what << ", section " << q.section;
    }
  }
}

TEST_F(SceneContainerTest, SectionCountWrapsAndNotANumberTrackLengthIndexesNothing) {
  // An object in section 0 would fill entry 0 as soon as one section were indexed, so the empty
  // entry below proves that none was.
  AppendObject(0);
  for (f32 length : {std::numeric_limits<f32>::quiet_NaN(), -std::numeric_limits<f32>::infinity()}) {
    Store<f32>(kSceneTrackLength, length);
    Scene::ResetState(scene_);
    EXPECT_LE(s32{S().sectionCount}, 0) << "length " << length;
    EXPECT_EQ(u32{S().objectSpans[0].first}, 0u);
  }
}

TEST_F(SceneContainerTest, OnePassSpansEqualThePerSectionWalkOnRandomChains) {
  // A fixed seed repeats the same 200 chains on every run, and the failure messages name seed and
  // round so that a failing chain can be rebuilt.
  const u32 seed = 0x5EC7;
  std::mt19937 rng(seed);
  std::vector<u32> pool;
  for (u32 i = 0; i < 300; ++i) {
    // Allocated as groups because a group has the link words of both chains: its own and those in
    // its base.
    pool.push_back(image_.Reserve(sizeof(SceneObjectGroup)));
  }
  for (u32 round = 0; round < 200; ++round) {
    // Mostly ascending sections in runs, with strays, repeats and sections
    // past the count, linked through both chains' words.
    const u32 length = rng() % pool.size();
    // The count starts at -3, so some rounds have nothing to index, and a length of 0 gives an
    // empty chain.
    const s32 count = static_cast<s32>(rng() % (kSceneMaxSections + 1)) - 3;
    u32 section = 0;
    for (u32 i = 0; i < length; ++i) {
      const u32 roll = rng() % 16;
      if (roll < 3) {
        section += 1 + rng() % 3;
      }
      // A stray takes a random byte but leaves the running section as it is, so the run goes on
      // after it. That splits a section into several runs, of which both functions must record the
      // first alone.
      const u32 value = roll == 15 ? rng() % 256 : section;
      SceneObjectGroup& g = SceneObjectGroup::At(pool[i]);
      g.base.firstCell = static_cast<u8>(value);
      const u32 next = i + 1 < length ? pool[i + 1] : 0u;
      const u32 previous = i > 0 ? pool[i - 1] : 0u;
      g.base.next = next;
      g.base.previous = previous;
      g.activeNext = next;
      g.activePrevious = previous;
    }
    const u32 head = length > 0 ? pool[0] : 0u;
    for (u32 next_offset : {scene_spans::kChainANext, scene_spans::kChainBNext}) {
      // Both tables start zeroed for every chain, since Fill takes a null first entry to mean a
      // section it has not met yet.
      SectionSpan one[kSceneSectionSpans] = {};
      SectionSpan walk[kSceneSectionSpans] = {};
      scene_spans::Fill(one, count, head, next_offset);
      scene_spans::FillBySection(walk, count, head, next_offset);
      for (u32 k = 0; k < kSceneSectionSpans; ++k) {
        // The slow walk goes through the chain once per section and keeps no state between
        // sections, which makes it the reference for the single pass.
        ASSERT_EQ(u32{one[k].first}, u32{walk[k].first}) << "seed " << seed << " round " << round << " span " << k;
        ASSERT_EQ(u32{one[k].last}, u32{walk[k].last}) << "seed " << seed << " round " << round << " span " << k;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Adding, removing and finding objects

TEST_F(SceneContainerTest, AddedObjectsStandBeforeTheLastObjectOfTheirSection) {
  Store<f32>(kSceneTrackHeight, 7.5f);
  const u32 position = image_.Floats({30.0f, -2.0f});
  SetSectionCount(5);

  // The lookup in an empty chain returns its tail, 0, which AddObject treats like section -1: it
  // appends.
  const u32 into_empty = Scene::AddObject(scene_, 4, 0, 0, 0, 0xD, position, 2);
  ASSERT_NE(into_empty, 0u);
  EXPECT_EQ(ChainA(), (std::vector<u32>{into_empty})) << "a section into an empty chain is appended";
  Scene::ResetObjects(scene_);

  const u32 a0 = AppendObject(1);
  const u32 a1 = AppendObject(1);
  const u32 a2 = AppendObject(3);
  // Needed because the hand-linked objects are not in the spans yet; the additions below choose
  // their place from them.
  Scene::ResetState(scene_);

  // The sections are now 1, 1, 3 and 0. The appended object ends the run of section 3, and that is
  // what gives this section a recorded last object.
  const u32 appended = Scene::AddObject(scene_, 6, 0, 0, 0, 0x44, position, -1);
  EXPECT_EQ(ChainA(), (std::vector<u32>{a0, a1, a2, appended})) << "section -1 goes to the tail";
  const SceneObject& o = SceneObject::At(appended);
  EXPECT_EQ(f32{o.x}, 30.0f);
  EXPECT_EQ(f32{o.y}, -2.0f);
  EXPECT_EQ(f32{o.z}, 7.5f) << "on the track plane";
  EXPECT_EQ(u32{o.kind}, 6u);
  EXPECT_EQ(u32{o.word444}, 0x44u) << "the user word";
  EXPECT_EQ(o.firstCell, 0) << "section -1 keeps the constructor's section bytes";
  EXPECT_EQ(u32{S().objectSpans[3].last}, a2) << "the spans are rebuilt after each addition";

  // Section 1's run is a0 and a1, so its recorded last is a1 and the new object goes between the
  // two.
  const u32 in_one = Scene::AddObject(scene_, 6, 0, 0, 0, 0, position, 1);
  EXPECT_EQ(ChainA(), (std::vector<u32>{a0, in_one, a1, a2, appended})) << "before section 1's last object";
  EXPECT_EQ(SceneObject::At(in_one).firstCell, 1);
  EXPECT_EQ(SceneObject::At(in_one).lastCell, 1);

  const u32 in_two = Scene::AddObject(scene_, 6, 0, 0, 0, 0, position, 2);
  EXPECT_EQ(ChainA(), (std::vector<u32>{a0, in_one, a1, in_two, a2, appended}))
      << "section 2 records no last object: before section 3's";

  // Section 0's only object is the appended one at the tail, a run with no
  // last object: the new one goes before section 1's last.
  const u32 in_zero = Scene::AddObject(scene_, 6, 0, 0, 0, 0, position, 0);
  EXPECT_EQ(ChainA(), (std::vector<u32>{a0, in_one, in_zero, a1, in_two, a2, appended}));

  Scene::ResetObjects(scene_);
  const u32 b0 = AppendObject(0);
  AppendObject(1);
  Scene::ResetState(scene_);
  // Section 0 holds b0 alone, so b0 is its first and last object. Going in front of it leaves the
  // new object without a predecessor, and the chain's head has to move.
  const u32 head = Scene::AddObject(scene_, 6, 0, 0, 0, 0, position, 0);
  EXPECT_EQ(ChainA().front(), head) << "before the first object: the new head";
  EXPECT_EQ(ChainA()[1], b0);
}

TEST_F(SceneContainerTest, AnObjectThatFindsNoMemoryIsNotLinked) {
  // Made while there is still memory, since the helper allocates too. One linked object is enough
  // to show that the failed additions changed neither end of the chain.
  const u32 a = AppendObject(0);
  const u32 position = image_.Floats({1.0f, 2.0f});
  orv::testing::ScopedLogCapture capture;
  {
    ExhaustedAllocator exhausted;
    // Both ways of placing an object are tried, by section and at the tail; the allocation fails
    // before either is chosen.
    EXPECT_EQ(Scene::AddObject(scene_, 3, 0, 0, 0, 0, position, -1), 0u);
    EXPECT_EQ(Scene::AddObject(scene_, 3, 0, 0, 0, 0, position, 0), 0u);
  }
  EXPECT_EQ(ChainA(), (std::vector<u32>{a}));
}

TEST_F(SceneContainerTest, ASceneWithoutACellLoadsNothing) {
  // The scene's own block and the name are made before the allocator is drained, so that the cell
  // and the chaser are what fails.
  const u32 scene = AllocateMemory(sizeof(Scene));
  const u32 name = image_.Text("track");
  orv::testing::ScopedLogCapture capture;
  {
    ExhaustedAllocator exhausted;
    Scene::Construct(scene, 0);
    EXPECT_EQ(u32{Scene::At(scene).sceneCell}, 0u);
    EXPECT_TRUE(capture.Contains("scene cell")) << "one line says the scene cannot load";
    ScopedCallLog log;
    Scene::OpenFront(scene, name);
    // The log is filtered to two calls that a load would make; an empty result means that
    // OpenFront gave up before both.
    EXPECT_TRUE(log.Only({"Racer::SetUpVariant", "Scene::ResetState"}).empty()) << "the loader never ran";
    EXPECT_EQ(u32{Scene::At(scene).chaser}, 0u) << "no memory for the chaser either";
  }
  // Teardown has to cope with a scene whose cell and chaser are null. It runs after the drained
  // blocks have gone back.
  Scene::Destroy(scene);
  FreeMemory(scene);
}

TEST_F(SceneContainerTest, RemoveHeldObjectsTakesOnlyWhatARacerHolds) {
  RecordingClass racer(image_);
  // Removal asks the holder for its kind and acts on 1. The shape answers 12, so an object that
  // merely follows a path stays in the chain.
  racer.Answer(scene_slot::kGetKind, 1);
  RecordingClass shape(image_);
  shape.Answer(scene_slot::kGetKind, 12);
  RecordingClass model(image_);
  const u32 racer_object = image_.Object(racer.table(), 64);
  const u32 shape_object = image_.Object(shape.table(), 64);

  // Counted before the four objects are allocated, so the last check covers both the two removed
  // here and the two that ResetObjects deletes.
  const HeapStatistics before = Statistics();
  const u32 free_object = AppendObject(0);
  const u32 held = AppendObject(0);
  const u32 linked = AppendObject(1);
  // A held object at the tail and another between two neighbours make the removal repair the tail
  // as well as inner links.
  const u32 held_last = AppendObject(2);
  SceneObject::At(held).movingPath = racer_object;
  SceneObject::At(held).model = image_.Object(model.table(), 16);
  SceneObject::At(linked).movingPath = shape_object;
  SceneObject::At(held_last).movingPath = racer_object;

  Scene::RemoveHeldObjects(scene_);
  EXPECT_EQ(ChainA(), (std::vector<u32>{free_object, linked}));
  ASSERT_EQ(model.CallsTo(0).size(), 1u) << "the held object's model is destroyed";
  EXPECT_EQ(model.CallsTo(0)[0].r[0], 1u) << "with its memory";

  Scene::ResetObjects(scene_);
  EXPECT_EQ(ChainA().size(), 0u);
  EXPECT_EQ(u32{Statistics().usedBlocks}, u32{before.usedBlocks}) << "every object's block is back";
}

TEST_F(SceneContainerTest, UnlinkLeavesAnObjectOutsideTheChainAlone) {
  const u32 a = AppendObject(0);
  const u32 b = AppendObject(0);
  const u32 stray = AllocateMemory(sizeof(SceneObject));
  SceneObject::Construct(stray, scene_);
  // The stray's links are both 0 and it is not the head, so the call must return without touching
  // the chain.
  Scene::UnlinkObject(scene_, stray);
  EXPECT_EQ(ChainA(), (std::vector<u32>{a, b}));
  Scene::UnlinkObject(scene_, b);
  EXPECT_EQ(ChainA(), (std::vector<u32>{a}));
  // Now a is alone and its links are 0 as well, just like the stray's, but it is the head, so this
  // time the chain is emptied.
  Scene::UnlinkObject(scene_, a);
  EXPECT_EQ(ChainA().size(), 0u);
  FreeMemory(stray);
}

TEST_F(SceneContainerTest, ObjectsAreFoundByIdentifierInChainAFirst) {
  const u32 a = AppendObject(0);
  const u32 b = AppendActive(0);
  const u32 b2 = AppendActive(0);
  SceneObject::At(a).identifier = 0x77;
  // The same identifier stands in both chains, so the answer shows which is searched first. 0x78
  // exists in chain B alone and proves that the search goes on there.
  SceneObject::At(b).identifier = 0x77;
  SceneObject::At(b2).identifier = 0x78;
  EXPECT_EQ(Scene::FindObjectById(scene_, 0x77), a);
  EXPECT_EQ(Scene::FindObjectById(scene_, 0x78), b2);
  EXPECT_EQ(Scene::FindObjectById(scene_, 0x79), 0u);
}

TEST_F(SceneContainerTest, ClearChainFlagsReArmsOnlyTrackTriggers) {
  Scene::ClearChainFlags(scene_);  // an empty chain A: nothing to do
  const u32 trigger = AllocateMemory(sizeof(TrackTrigger));
  TrackTrigger::Construct(trigger, scene_, 9, 0);
  TrackTrigger::At(trigger).fired = 1;
  SceneObject::At(trigger).previous = S().objectChain.tail;
  SceneObject::At(S().objectChain.tail == 0u ? trigger : u32{S().objectChain.tail}).next = 0;
  // The trigger becomes the chain's only object, both head and tail, so the addition below is
  // appended behind it.
  S().objectChain.head = trigger;
  S().objectChain.tail = trigger;
  // An added base object with a trigger's kind code is smaller than a
  // trigger: the fired byte would lie past its end.
  const u32 position = image_.Floats({0.0f, 0.0f});
  // AddObject ends in ResetState, which reads the track length, so the length is given a defined
  // value first.
  SetSectionCount(0);
  const u32 added = Scene::AddObject(scene_, 9, 0, 0, 0, 0, position, -1);
  ASSERT_NE(added, 0u);
  // The copy reaches 0x80 bytes past the base object, so a stray write behind its end would show
  // up in the comparison.
  std::vector<u8> before(sizeof(SceneObject) + 0x80);
  std::memcpy(before.data(), Translate<u8>(added), before.size());
  // Set again after the addition, so that a cleared byte at the end can only be the work of
  // ClearChainFlags and not of the rebuild inside AddObject.
  TrackTrigger::At(trigger).fired = 1;

  Scene::ClearChainFlags(scene_);
  EXPECT_EQ(TrackTrigger::At(trigger).fired, 0) << "the trigger is armed again";
  EXPECT_EQ(std::memcmp(before.data(), Translate<u8>(added), before.size()), 0)
      << "the kind-9 base object and what follows it are unchanged";
}

// ---------------------------------------------------------------------------
// Slots and the racer pool

TEST_F(SceneContainerTest, ResetSlotsKeepsHumanRacersOnlyForKeepPlayersOne) {
  // The expected rows keep player numbers 1 to 4 and drop 0 and 5. The numbers are out of order,
  // so a rule based on the slot's index would fail.
  const std::vector<u32> numbers = {1, 0, 2, 4, 5, 3};
  struct Row {
    const char* what;
    u32 keep;
    std::vector<bool> kept;
  };
  for (const Row& r : {Row{"keepPlayers 0", 0, {false, false, false, false, false, false}},
                       Row{"keepPlayers 1", 1, {true, false, true, true, false, true}},
                       Row{"keepPlayers 2", 2, {false, false, false, false, false, false}},
                       Row{"only the low byte counts", 0x101, {true, false, true, true, false, true}}}) {
    std::vector<u32> racers;
    // The slots are refilled for each row because the reset before has emptied some or all of
    // them.
    for (u32 k = 0; k < numbers.size(); ++k) {
      racers.push_back(Racer(k, numbers[k]));
    }
    Scene::ResetSlots(scene_, r.keep);
    // All ten slots are read, though six were filled: those beyond the list have to be empty too.
    for (u32 k = 0; k < kSceneSlotCount; ++k) {
      const u32 expected = k < numbers.size() && r.kept[k] ? racers[k] : 0u;
      EXPECT_EQ(u32{S().slots[k]}, expected) << r.what << ", slot " << k;
    }
  }
}

TEST_F(SceneContainerTest, FreeSlotAndPlayerSearchesReadTheTenSlots) {
  for (u32 k = 0; k < kSceneSlotCount; ++k) {
    // Player numbers run one ahead of the slot index, so player 3 sits in slot 2 and mixing up the
    // two would return another racer.
    Racer(k, k + 1);
  }
  EXPECT_EQ(Scene::FindFreeSlot(scene_), -1) << "all ten taken";
  const u32 third = S().slots[2];
  EXPECT_EQ(Scene::FindRacerByPlayerNumber(scene_, 3), third);
  EXPECT_EQ(Scene::HasSlotObject(scene_, third), 1u);
  // Two slots are emptied to show that the lowest index wins. The answer 0 is a valid slot; a full
  // scene gives -1.
  S().slots[0] = 0;
  S().slots[6] = 0;
  EXPECT_EQ(Scene::FindFreeSlot(scene_), 0) << "slot 0 empty";
  EXPECT_EQ(Scene::FindRacerByPlayerNumber(scene_, 1), 0u);
  EXPECT_EQ(Scene::HasSlotObject(scene_, 0x1234), 0u);
}

TEST_F(SceneContainerTest, UnassignedVariantSkipsThePlayersRowsAndHeldRacers) {
  u32 pool[kSceneSlotCount][kSceneRacerKinds];
  for (u32 row = 0; row < kSceneSlotCount; ++row) {
    for (u32 kind = 0; kind < kSceneRacerKinds; ++kind) {
      // These racers are placed in no slot, so at first the whole pool is unassigned.
      pool[row][kind] = Racer(kSceneSlotCount, 0);
      S().variants[row][kind] = pool[row][kind];
    }
  }
  EXPECT_EQ(Scene::FindUnassignedVariant(scene_, 0), pool[2][0]) << "no slot holds row 2";
  S().slots[0] = pool[2][0];
  EXPECT_EQ(Scene::FindUnassignedVariant(scene_, 0), pool[3][0]) << "kind 0 starts at row 2";
  EXPECT_EQ(Scene::FindUnassignedVariant(scene_, 1), pool[0][1]) << "other kinds start at row 0";

  // A null entry equals an empty slot: held while a slot is empty.
  S().variants[3][0] = 0;
  EXPECT_EQ(Scene::FindUnassignedVariant(scene_, 0), pool[4][0]) << "the null entry is passed over";
  // Fills the ten slots with the ten racers of kind 2. No slot is null any more, so the null entry
  // put into row 0 matches none, counts as unassigned and is returned as 0.
  for (u32 k = 0; k < kSceneSlotCount; ++k) {
    S().slots[k] = pool[k][2];
  }
  S().variants[0][2] = 0;
  EXPECT_EQ(Scene::FindUnassignedVariant(scene_, 2), 0u) << "no empty slot: the null entry ends the search";
  EXPECT_EQ(Scene::FindUnassignedVariant(scene_, 4), 0u) << "no such kind";
}

// ---------------------------------------------------------------------------
// A new attempt and the time limit

TEST_F(SceneContainerTest, RestartResetsTheRaceStateForANewAttempt) {
  RecordingClass racer_class(image_);
  const u32 player = Racer(0, 1, 0.0f, 0, racer_class.table());
  // The rival sits in slot 5 with empty slots before it, so the reset has to step over null slots
  // and not stop at the first.
  const u32 rival = Racer(5, 0, 0.0f, 0, racer_class.table());
  // Kind 1 marks the player as a racer, and for that reason the restart removes the object whose
  // movingPath names it.
  racer_class.Answer(scene_slot::kGetKind, 1);
  const u32 chaser = image_.Reserve(sizeof(Chaser));
  Chaser::At(chaser).x = 9.0f;
  Chaser::At(chaser).running = 1;
  Chaser::At(chaser).sound = 0xFFFFFFFF;
  S().chaser = chaser;
  const u32 camera = image_.Reserve(SceneCamera::kSize);
  SceneCamera::Construct(camera);
  SceneCamera::At(camera).mode = 1;
  SceneCamera::At(camera).focusRacer = player;
  SceneCamera::At(camera).base.viewVectorB[0] = 30.0f;
  S().camera = camera;
  const u32 owner = image_.Reserve(1200);
  const u32 holder = image_.Reserve(368);
  // The holder is reached through a word in the owner, so a restart has to follow two pointers to
  // clear the second set of floats.
  Store<u32>(owner + scene_owner::kHolder, holder);
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(owner + scene_owner::kPulseFloats + 4 * i, 5.0f + static_cast<f32>(i));
  }
  for (u32 i = 0; i < 3; ++i) {
    Store<f32>(holder + scene_owner::kHolderPulseFloats + 4 * i, 9.0f);
  }
  S().owner = owner;
  const u32 kept = AppendObject(0);
  const u32 held = AppendObject(0);
  // One object is out of play and the other is held by the player. After the restart the first
  // must be drawn again and the second gone from the chain.
  SceneObject::At(kept).drawn = 0;
  SceneObject::At(held).movingPath = player;
  S().decidedFrames = 77;
  // 60 frames a second times 2.5 seconds gives the 150 frames expected in both delay words.
  TickRate() = 60;
  SceneResultDelay() = 2.5f;

  ScopedCallLog log;
  Scene::Restart(scene_);
  std::vector<u32> reset;
  for (const auto& call : racer_class.CallsTo(racer_slot::kReset)) {
    reset.push_back(call.object);
  }
  EXPECT_EQ(reset, (std::vector<u32>{player, rival})) << "every racer in a slot is reset";
  EXPECT_EQ(f32{Chaser::At(chaser).x}, 0.0f) << "the chaser is reset";
  EXPECT_EQ(Chaser::At(chaser).running, 0);
  // The two words are combined with OR, so the result is 0 only if both are.
  EXPECT_EQ(u32{SceneCamera::At(camera).mode} | u32{SceneCamera::At(camera).focusRacer}, 0u)
      << "the camera's race state";
  EXPECT_EQ(f32{SceneCamera::At(camera).base.viewVectorB[0]}, 0.0f);
  EXPECT_EQ(s32{S().decidedFrames}, 0);
  EXPECT_EQ(s32{S().resultDelay}, 150);
  EXPECT_EQ(s32{S().resultDelayCopy}, 150);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(Load<f32>(owner + scene_owner::kPulseFloats + 4 * i), 0.0f) << "owner float " << i;
  }
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(Load<f32>(holder + scene_owner::kHolderPulseFloats + 4 * i), 0.0f) << "holder float " << i;
  }
  EXPECT_EQ(SceneObject::At(kept).drawn, 1) << "chain A is put into play again";
  EXPECT_EQ(ChainA(), (std::vector<u32>{kept})) << "the object a racer held is gone";
}

TEST_F(SceneContainerTest, RestartWithoutAHolderLeavesTheOwnerAlone) {
  const u32 owner = image_.Reserve(1200);
  // The owner's holder word is not filled in. Without a holder even the owner's own floats stay,
  // so the 3.0 must survive the restart.
  Store<f32>(owner + scene_owner::kPulseFloats, 3.0f);
  S().owner = owner;
  Scene::Restart(scene_);
  EXPECT_EQ(Load<f32>(owner + scene_owner::kPulseFloats), 3.0f);
}

TEST_F(SceneContainerTest, FrameCountsTruncateThroughSixtyFourBitsAndKeepTheLowWord) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const f32 inf = std::numeric_limits<f32>::infinity();
  struct Row {
    const char* what;
    u32 rate;
    f32 delay;
    u32 frames;
  };
  // 60 times 0.999 is 59.94 and truncates to 59, while -90 wraps into the unsigned column. For
  // 1.0e10 the product 600000000000 leaves the low word 2999545856. Single precision cannot hold
  // that product exactly, so the row also fails if it is rounded to f32 before the conversion.
  for (const Row& r : {Row{"2.5 s at 60", 60, 2.5f, 150}, Row{"toward zero", 60, 0.999f, 59},
                       Row{"a negative delay", 60, -1.5f, static_cast<u32>(-90)},
                       Row{"not a number: the most negative 64-bit value's low word", 60, nan, 0},
                       Row{"infinity saturates", 60, inf, 0xFFFFFFFF},
                       Row{"beyond 32 bits: the low word", 60, 1.0e10f, static_cast<u32>(600000000000ull)},
                       Row{"no frame rate", 0, 3.0f, 0}}) {
    TickRate() = r.rate;
    SceneResultDelay() = r.delay;
    Scene::Restart(scene_);
    EXPECT_EQ(static_cast<u32>(s32{S().resultDelay}), r.frames) << r.what;
    EXPECT_EQ(static_cast<u32>(s32{S().resultDelayCopy}), r.frames) << r.what;
  }
  struct CountdownRow {
    u32 rate;
    u32 seconds;
    u32 frames;
  };
  // 0xFFFFFFFF seconds become 2^32 in single precision, and 60 times that has a low word of 0; an
  // integer product would leave 2^32 - 60. The last row gives 2500000000, which fits an unsigned
  // word but not a signed one.
  for (const CountdownRow& r :
       {CountdownRow{60, 30, 1800}, CountdownRow{60, 0, 0}, CountdownRow{60, 0xFFFFFFFF, static_cast<u32>(60ull << 32)},
        CountdownRow{25, 100000000, 2500000000u}}) {
    TickRate() = r.rate;
    // Given a non-zero value in every row, so that the 0 read afterwards proves that SetCountdown
    // starts the frame count anew.
    S().frameCounter = 99;
    Scene::SetCountdown(scene_, r.seconds);
    EXPECT_EQ(u32{S().countdown}, r.frames) << r.seconds << " s at " << r.rate;
    EXPECT_EQ(u32{S().countdownCopy}, r.frames);
    EXPECT_EQ(u32{S().frameCounter}, 0u);
  }
}

TEST_F(SceneContainerTest, StartOffsetsGiveLaneSevenToHigherLanes) {
  StartOffsetTable& t = SceneStartOffsets();
  t.x = -12.0f;
  for (u32 i = 0; i < 8; ++i) {
    // Each lane gets its own offset, so the result tells which entry was read: lanes 7, 8 and 9
    // must all give 21.
    t.y[i] = static_cast<f32>(i) * 3.0f;
  }
  const u32 out = image_.Reserve(8);
  // The largest value would be -1 as a signed number and slip under an upper bound of 7, so it
  // checks that lanes are compared unsigned.
  for (u32 lane : {0u, 1u, 7u, 8u, 9u, 0xFFFFFFFFu}) {
    GetStartOffset(out, lane);
    EXPECT_EQ(Load<f32>(out), -12.0f) << "lane " << lane;
    EXPECT_EQ(Load<f32>(out + 4), static_cast<f32>(lane > 7 ? 7 : lane) * 3.0f) << "lane " << lane;
  }
}

// ---------------------------------------------------------------------------
// Construction, teardown and the tuning scale

TEST_F(SceneContainerTest, ConstructionSetsTheRecordAsItsStepsSay) {
  // Without a registered entry the lookup could answer 0 and the library comparison would prove
  // nothing, hence the check that it is not 0.
  registration_test::RegisterOneEntry(0x2A54C9EA, 0);
  const u32 expected_library = GlobalIdMap::Find(0x2A54C9EA);
  ASSERT_NE(expected_library, 0u);
  GuestVector4& normal = SceneNormalTimeVector();
  normal.x = 0.5f;
  normal.w = 3.5f;

  const u32 scene = AllocateMemory(sizeof(Scene));
  // Filling the block with 0xCD separates the words Construct writes from those it leaves: a field
  // expected to be 0 must have been cleared, and 0xCDCDCDCD marks one not touched.
  tol::memory::Fill(scene, 0xCD, sizeof(Scene));
  EXPECT_EQ(Scene::Construct(scene, 0x4400), scene);
  const Scene& s = Scene::At(scene);
  EXPECT_EQ(u32{s.modelLibrary}, expected_library);
  EXPECT_EQ(u32{s.owner}, 0x4400u);
  EXPECT_EQ(u32{s.area.scene}, scene);
  ASSERT_NE(u32{s.sceneCell}, 0u);
  EXPECT_EQ(Load<u32>(s.sceneCell), scene) << "the cell holds the scene";
  EXPECT_EQ(f32{s.attachScale}, SceneHalfExtent());
  EXPECT_EQ(f32{s.altModeParams[0]}, 0.5f);
  EXPECT_EQ(f32{s.altModeParams[3]}, 3.5f);
  EXPECT_EQ(static_cast<u32>(s32{s.resultDelayCopy}), 0xCDCDCDCDu) << "set by the restart, not here";
  EXPECT_EQ(u32{s.countdown}, 0xCDCDCDCDu) << "set with the time limit, not here";
  EXPECT_EQ(u32{s.poolObjects[0]} | u32{s.poolObjects[1]} | u32{s.poolObjects[2]}, 0u)
      << "the release in the teardown reads the pool words";
  for (u32 k = 0; k < kSceneSlotCount; ++k) {
    EXPECT_EQ(u32{s.slots[k]}, 0u);
    for (u32 kind = 0; kind < kSceneRacerKinds; ++kind) {
      EXPECT_EQ(u32{s.variants[k][kind]}, 0u);
    }
  }
  // Looks at the first word in one table and the last word in the other, a sample of both tables
  // at every index.
  for (u32 k = 0; k < kSceneSectionSpans; ++k) {
    EXPECT_EQ(u32{s.objectSpans[k].first} | u32{s.activeSpans[k].last}, 0u) << "span " << k;
  }
  EXPECT_EQ(s.bytes71F0[0] | s.bytes71F0[1] | s.bytes71F0[2], 0);
  Scene::Destroy(scene);
  FreeMemory(scene);
}

TEST_F(SceneContainerTest, DestroyingAnUnopenedSceneFreesExactlyTheCell) {
  const u32 scene = AllocateMemory(sizeof(Scene));
  tol::memory::Fill(scene, 0xCD, sizeof(Scene));
  // Taken after the scene's own block is allocated, so the single extra block after construction
  // can only come from the constructor.
  const HeapStatistics before = Statistics();
  Scene::Construct(scene, 0);
  EXPECT_EQ(u32{Statistics().usedBlocks}, u32{before.usedBlocks} + 1) << "the cell";
  Scene::Destroy(scene);
  const HeapStatistics after = Statistics();
  EXPECT_EQ(u32{after.usedBytes}, u32{before.usedBytes});
  EXPECT_EQ(u32{after.usedBlocks}, u32{before.usedBlocks});
  EXPECT_EQ(u32{Scene::At(scene).sceneCell}, 0u) << "a second teardown finds no cell to free";
  // The second teardown has to leave the counts alone, which rests on the first one having set the
  // cell word to 0.
  Scene::Destroy(scene);
  EXPECT_EQ(u32{Statistics().usedBlocks}, u32{before.usedBlocks});
  FreeMemory(scene);
}

TEST_F(SceneContainerTest, DestroyReturnsEveryOwnedObject) {
  RecordingClass owned(image_);
  // A recording class merely logs its calls, so its first slot, the destructor, frees the calling
  // object here; otherwise the final count would report every owned object as lost.
  owned.OnCall(0, [&owned](tol::PPCContext&) { FreeMemory(owned.calls().back().object); });
  const auto object_of = [&owned](u32 size) {
    const u32 o = AllocateMemory(size);
    // Zeroed so that pointers the teardown may read inside the object are null; the class table
    // then goes into the first word.
    tol::memory::Fill(o, 0, size);
    Store<u32>(o, owned.table());
    return o;
  };
  // Counted before the scene is allocated, so the scene's block has to be freed before the final
  // comparison.
  const HeapStatistics before = Statistics();
  const u32 scene = AllocateMemory(sizeof(Scene));
  Scene::Construct(scene, 0);
  Scene& s = Scene::At(scene);
  const u32 a = AllocateMemory(sizeof(SceneObject));
  SceneObject::Construct(a, scene);
  SceneObject::At(a).model = object_of(64);
  s.objectChain.head = a;
  s.objectChain.tail = a;
  // The first and the last entry of the pool are used, so a teardown loop that stops a row or a
  // kind short leaves a block behind.
  s.variants[0][0] = object_of(16);
  s.variants[9][3] = object_of(16);
  const u32 variant = s.variants[0][0];
  s.introLeadModel = object_of(16);
  s.introClosingModel = object_of(16);
  s.modelList.models = object_of(64);
  s.auxModelList.replacement = object_of(64);
  s.chaser = AllocateMemory(sizeof(Chaser));
  std::memset(Translate<Chaser>(s.chaser), 0, sizeof(Chaser));
  Chaser::At(s.chaser).model = object_of(64);
  s.bytes71F0[1] = 1;

  Scene::Destroy(scene);
  EXPECT_EQ(u32{s.chaser}, 0u);
  EXPECT_EQ(s.bytes71F0[1], 0) << "the ready byte";
  EXPECT_EQ(u32{s.variants[0][0]}, variant) << "the pool's pointers are left as they are";
  EXPECT_EQ(u32{s.introLeadModel} | u32{s.introClosingModel}, 0u);
  EXPECT_EQ(u32{s.modelList.models} | u32{s.auxModelList.replacement} | u32{s.auxModelList.models}, 0u);
  EXPECT_EQ(owned.CallsTo(0).size(), 8u) << "model, two racers, two intro models, two listed models, the chaser's";
  // The scene's words are read above, after Destroy but before this call, because afterwards the
  // block is no longer the test's.
  FreeMemory(scene);
  const HeapStatistics after = Statistics();
  EXPECT_EQ(u32{after.usedBytes}, u32{before.usedBytes});
  EXPECT_EQ(u32{after.usedBlocks}, u32{before.usedBlocks});
}

TEST_F(SceneContainerTest, DeleteSubObjectsTwiceDeletesOnceInTheirOrder) {
  RecordingClass intro(image_);
  const u32 m1 = image_.Object(intro.table(), 16);
  const u32 m2 = image_.Object(intro.table(), 16);
  const u32 m2p = image_.Object(intro.table(), 16);
  const u32 lead = image_.Object(intro.table(), 16);
  const u32 closing = image_.Object(intro.table(), 16);
  S().introModel1 = m1;
  S().introModel2 = m2;
  S().introModel2P = m2p;
  S().introLeadModel = lead;
  S().introClosingModel = closing;
  S().introClosingEntry = 0x5150;
  Scene::DeleteSubObjects(scene_);
  // The objects here are not freed by the recording class, so a second deletion would simply be
  // logged and make the list below longer than five.
  Scene::DeleteSubObjects(scene_);
  std::vector<u32> deleted;
  for (const auto& call : intro.CallsTo(0)) {
    deleted.push_back(call.object);
    EXPECT_EQ(call.r[0], 1u) << "with the memory";
  }
  // The list fixes the order as well as the number: the lead model goes before the three numbered
  // ones and the closing model goes last.
  EXPECT_EQ(deleted, (std::vector<u32>{lead, m1, m2, m2p, closing}));
  EXPECT_EQ(u32{S().introClosingEntry}, 0x5150u) << "the closing entry is not touched";
}

TEST_F(SceneContainerTest, BroadcastGivesEachIntroModelAFreshCopyOfTheVector) {
  RecordingClass intro(image_);
  // Each model scribbles over what it is given; the next still sees the vector.
  intro.OnCall(0x1C, [](tol::PPCContext& c) { EXPECT_EQ(Load<f32>(static_cast<u32>(c.r[4].u64)), 2.0f); });
  // Some of the intro pointers stay null and must be skipped: two models are set, and two advances
  // are expected.
  S().introModel2 = image_.Object(intro.table(), 16);
  S().introLeadModel = image_.Object(intro.table(), 16);
  S().introClosingEntry = image_.Object(intro.table(), 16);
  std::vector<f32> seen;
  // A model's advance takes the flag 0, then the vector.
  intro.OnCall(0x04, [&seen](tol::PPCContext& c) {
    seen.push_back(Load<f32>(static_cast<u32>(c.r[5].u64)));
    // Overwrites the vector it was handed. If the models shared one copy, the second would see -1
    // and the list would read 2, -1.
    Store<f32>(static_cast<u32>(c.r[5].u64), -1.0f);
  });
  const u32 vector = image_.Floats({2.0f, 3.0f, 4.0f, 5.0f});
  Scene::BroadcastToSubObjects(scene_, vector);
  EXPECT_EQ(seen, (std::vector<f32>{2.0f, 2.0f}));
  ASSERT_EQ(intro.CallsTo(0x04).size(), 2u);
  EXPECT_EQ(intro.CallsTo(0x04)[0].object, u32{S().introLeadModel}) << "the lead model first";
  for (const auto& call : intro.CallsTo(0x04)) {
    EXPECT_EQ(call.r[0], 0u) << "the advance's flag";
  }
  EXPECT_EQ(intro.CallsTo(0x1C).size(), 1u);
}

TEST_F(SceneContainerTest, ScalingTheTuningTablesTwiceGivesTheSameWorkingFloats) {
  for (u32 kind = 0; kind < kSceneRacerKinds; ++kind) {
    for (u32 i = 0; i < kTuningRecordsPerKind; ++i) {
      const u32 record = RacerTuningRecord(kind, i);
      for (u32 k = 0; k < kTuningRecordSizes[kind] / 4; ++k) {
        // Kind, record and word all go into the value, so a float copied from a wrong place cannot
        // equal the expected one.
        Store<f32>(record + 4 * k, static_cast<f32>(kind * 1000 + i * 100 + k) + 0.1f);
      }
    }
  }
  SceneTuningScale() = 1.5f;
  ScaleTuningTables();
  // The second call would show a scale applied to its own result: 1.5 twice makes 2.25 times the
  // base.
  ScaleTuningTables();
  for (u32 kind = 0; kind < kSceneRacerKinds; ++kind) {
    for (u32 i = 0; i < kTuningRecordsPerKind; ++i) {
      const u32 record = RacerTuningRecord(kind, i);
      for (u32 k = 0; k < kTuningFloats; ++k) {
        // The base values lie kTuningFloats words into the record, right behind the working
        // floats. Scaling reads from there and writes to the front, so repeating it changes
        // nothing.
        const f32 base = static_cast<f32>(kind * 1000 + i * 100 + kTuningFloats + k) + 0.1f;
        EXPECT_EQ(Load<f32>(record + 4 * k), base * 1.5f) << "kind " << kind << " record " << i << " float " << k;
      }
      // Words behind both blocks belong to neither the base nor the working values and keep what
      // the setup stored. How many there are depends on the kind's record size.
      for (u32 k = 2 * kTuningFloats; k < kTuningRecordSizes[kind] / 4; ++k) {
        EXPECT_EQ(Load<f32>(record + 4 * k), static_cast<f32>(kind * 1000 + i * 100 + k) + 0.1f)
            << "the record's tail stays: kind " << kind << " record " << i << " word " << k;
      }
    }
  }
}

TEST_F(SceneContainerTest, AuxModelRateReachesEveryActiveLayerOfAnimatedModels) {
  // Two models with animation players of two and one active layers, one
  // without a component and one whose component is no player.
  RecordingClass other(image_);
  other.Answer(instance_group_slot::kTypeHash, 0x1234);
  std::vector<u32> layers;
  const auto player = [&](u32 layer_count) {
    const u32 group = image_.Reserve(sizeof(InstanceGroup));
    InstanceGroup::Construct(group);
    u32 previous = 0;
    for (u32 i = 0; i < layer_count; ++i) {
      const u32 layer = image_.Reserve(sizeof(AnimationPlayback));
      Translate<AnimationPlayback>(layer)->speed = 1.0f;
      if (previous == 0) {
        // The first layer becomes the head of the group's list, and later ones hang on the layer
        // before, so a player of two layers needs the walk along next.
        InstanceGroup::At(group).activeLayers = layer;
      } else {
        Translate<AnimationPlayback>(previous)->next = layer;
      }
      previous = layer;
      layers.push_back(layer);
    }
    return group;
  };
  const u32 other_component = image_.Object(other.table(), 64);
  const u32 other_layer = image_.Reserve(sizeof(AnimationPlayback));
  Translate<AnimationPlayback>(other_layer)->speed = 1.0f;
  // The foreign component has a layer at the very offset where a player keeps its list. Following
  // that word without asking for the type hash would change the layer's speed.
  Store<u32>(other_component + offsetof(InstanceGroup, activeLayers), other_layer);
  // The model without a component and the one with a foreign component stand between the players,
  // so the walk has to pass both to reach the last.
  const std::vector<u32> components = {player(2), 0, other_component, player(1)};
  u32 previous = 0;
  for (u32 component : components) {
    const u32 model = image_.Reserve(sizeof(ModelObject));
    ModelObject::At(model).component = component;
    if (previous == 0) {
      S().auxModelList.models = model;
    } else {
      ModelObject::At(previous).next = model;
    }
    previous = model;
  }
  // In alternate mode the rate is multiplied by this parameter, 3.0 times 0.25 giving 0.75;
  // otherwise the 3.0 goes through unchanged.
  S().altModeParams[0] = 0.25f;
  for (u8 alt : {0, 1}) {
    S().altMode = alt;
    Scene::SetAuxModelValue(scene_, 3.0f);
    const f32 rate = alt != 0 ? 0.75f : 3.0f;
    for (u32 layer : layers) {
      EXPECT_EQ(f32{Translate<AnimationPlayback>(layer)->speed}, rate) << "alternate mode " << int{alt};
    }
    EXPECT_EQ(f32{Translate<AnimationPlayback>(other_layer)->speed}, 1.0f) << "not an animation player";
  }
}

TEST_F(SceneContainerTest, SmallOperationsOfTheSlotsAndIntro) {
  const u32 camera = image_.Reserve(16);
  Scene::SetCamera(scene_, camera);
  EXPECT_EQ(u32{S().camera}, camera);
  EXPECT_EQ(Load<u32>(scene_ + 0x11C), camera) << "and the area's camera word";
  S().mode = 1;
  EXPECT_EQ(Scene::IsFrozen(scene_), 1u);
  // Mode 2 shows that the test is for the value 1 and not for any mode other than 0.
  S().mode = 2;
  EXPECT_EQ(Scene::IsFrozen(scene_), 0u);
  // Set beforehand so that the cleared value after BeginIntro is a change the call made.
  S().introStarted = 1;
  Scene::BeginIntro(scene_);
  EXPECT_EQ(S().introRunning, 1);
  EXPECT_EQ(S().introStarted, 0);
  S().altModeParams[2] = 6.0f;
  const u32 out = image_.Reserve(16);
  // The output address comes first and the scene second, the reverse of the other calls here.
  // Element 2 of the parameters lands 8 bytes into the output.
  Scene::GetAltModeParams(out, scene_);
  EXPECT_EQ(Load<f32>(out + 8), 6.0f);
}

}  // namespace
