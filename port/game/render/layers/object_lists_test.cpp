/*
 * Builds chains of models and render instances as raw records in guest memory, runs the object
 * list walks over them, and checks which calls came back and in what order. Two fixtures do the
 * building: one binds plain recording functions into small class tables and reads the calls from a
 * global vector, the other gives models and cameras a recording class each, so that their calls
 * can be told apart. Chains are put together from the last element to the first, because an
 * element is made with its next link already known. Effects that pass through no class table, such
 * as releasing or preparing an instance, are read from the call log or from the instance's flags.
 */
#include "port/game/render/layers/object_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/frame_state/pause_flags.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/model_record.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/node_layers.h"
#include "port/game/render/layers/object_chain_next.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

// The arguments of one call in the order a model's operation receives them: the object itself,
// then the two that the vector walk hands over.
struct Update {
  u32 object;
  u32 flag;
  u32 vector;
};
// Global because the recording functions are bound as template arguments and have no fixture to
// reach; SetUp empties it so that a test counts its own calls.
std::vector<Update> g_updates;

// Also bound to the per-frame slot in one test. That walk passes the object alone, so flag and
// vector carry no meaning in those entries.
void RecordUpdate(u32 object, u32 flag, u32 vector) { g_updates.push_back({object, flag, vector}); }
// A second class whose slot marks its calls with flag + 1000.
void RecordOtherUpdate(u32 object, u32 flag, u32 vector) { g_updates.push_back({object, flag + 1000, vector}); }

// For the tests that need no more of an element than its class word at 0 and its link at +40.
class ObjectListsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_updates.clear();
    // Byte 0 of the table is the destroy slot, left without a function, and byte 4 is the vector
    // slot. The table ends there, so objects of this class suit the vector walk but neither
    // destruction nor the per-frame update.
    table_ = image_.Words({0, orv::testing::ImageBuilder::Bind(GuestEntry<&RecordUpdate>, "RecordUpdate")});
  }
  // An object of the recording class, linked in front of `next`.
  u32 Object(u32 next) {
    // 64 bytes reach past the link at +40, the furthest word written here. The shown flag is not
    // set.
    const u32 object = image_.Reserve(64);
    Store<u32>(object, table_);
    Store<u32>(object + 40, next);
    return object;
  }
  orv::testing::ImageBuilder image_;
  u32 table_ = 0;
};

// The bound function is not the model class's own entry, so the walk calls it through the table
// without testing the shown flag. That is why objects that were never marked shown still count as
// live here.
TEST_F(ObjectListsTest, TheVectorWalkGivesEveryLiveModelAZeroFlagAndTheVector) {
  const u32 second = Object(0);
  const u32 first = Object(second);
  ObjectLists& lists = *Translate<ObjectLists>(image_.Reserve(sizeof(ObjectLists)));
  lists.models = first;
  lists.instances = Object(0);  // a bare instance gets no model operation
  const u32 vector = image_.Floats({0.5f, 0.5f, 0.5f, 0.5f});
  ObjectLists::BroadcastVector(&lists, vector);
  // Stops the test on a wrong count, since the loop below indexes both entries.
  ASSERT_EQ(g_updates.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(g_updates[i].object, i == 0 ? first : second) << "in link order";
    EXPECT_EQ(g_updates[i].flag, 0u) << "object " << i;
    EXPECT_EQ(g_updates[i].vector, vector) << "object " << i;
  }
}

// The walks read each next word on a predicted branch for the low range:
// the word read is Load's in both ranges and across their border.
TEST_F(ObjectListsTest, TheWalksFollowLinksInBothRangesAsLoadReadsThem) {
  struct Row {
    const char* name;
    u32 element;
  };
  // The link lies 40 bytes into the element, so the two can fall on different sides of 0xE0000000.
  // The element at 0xE0000000 - 40 = 0xDFFFFFD8 is itself low while its link is the first high
  // word; the one at 0xDFFFFFC0 has its link at 0xDFFFFFE8, still low, but is too close to the
  // border for the walk's short path.
  const Row rows[] = {
      {"low", image_.Reserve(64)},
      {"next word just below the high range", 0xDFFFFF00u},
      {"next word at the high range's start", 0xE0000000u - 40},
      {"first words in the last 64 bytes below the high range", 0xDFFFFFC0u},
      {"high", 0xE0100000u},
  };
  // Raised before each store, so every row holds a different word and a read that lands on another
  // row's link cannot pass.
  u32 value = 0x12345678;
  for (const Row& r : rows) {
    Store<u32>(r.element + 40, ++value);
    EXPECT_EQ(ObjectChain::NextOf(r.element), value) << r.name;
    EXPECT_EQ(ObjectChain::NextOf(r.element), Load<u32>(r.element + 40)) << r.name;
    // The same strict bound as in the walk: 0xDFFFFF00 passes, while 0xDFFFFFC0 is the bound
    // itself and must go through NextOf. NextOfLow may not be asked about anything from there up.
    if (r.element < 0xE0000000u - 64) {
      EXPECT_EQ(ObjectChain::NextOfLow(r.element), value) << r.name;
    }
  }
  // A chain through those a model can be (models lie on 16-byte
  // boundaries), walked in link order.
  std::vector<Row> chain;
  for (const Row& r : rows) {
    // 0xDFFFFFD8 ends in 8 and drops out, which leaves four of the five rows. The count checked
    // next also confirms that the reserved element is aligned.
    if ((r.element & 15) == 0) chain.push_back(r);
  }
  ASSERT_EQ(chain.size(), 4u);
  // The recording operation in the vector slot and the per-frame slot; each
  // model shown, with no component and no instance.
  const u32 entry = orv::testing::ImageBuilder::Bind(GuestEntry<&RecordUpdate>, "RecordUpdate");
  // Four words for byte offsets 0x00, 0x04, 0x08 and 0x0C: the vector walk calls the second and
  // the update walk the fourth.
  const u32 table = image_.Words({0, entry, 0, entry});
  u32 next = 0;
  for (size_t i = chain.size(); i-- > 0;) {
    const u32 element = chain[i].element;
    // Has to come before the three stores. It wipes the link values left by the loop above and
    // zeroes the words the walks read for a component and a first instance. For the element at
    // 0xDFFFFFC0 the 52 bytes end at 0xDFFFFFF4, short of the border.
    tol::memory::Fill(element, 0, 52);
    Store<u32>(element, table);
    Store<u32>(element + 16, model_flag::kShown);
    Store<u32>(element + 40, next);
    next = element;
  }
  ObjectLists& lists = *Translate<ObjectLists>(image_.Reserve(sizeof(ObjectLists)));
  lists.models = next;
  ObjectLists::BroadcastVector(&lists, image_.Floats({1, 1, 1, 1}));
  ObjectChain::UpdateEnabled(&lists);
  // Four models give eight entries: 0 to 3 from the vector walk and 4 to 7 from the update walk,
  // which is why the second check adds the chain's size to the index.
  ASSERT_EQ(g_updates.size(), 2 * chain.size()) << "the vector walk, then the update walk";
  for (size_t i = 0; i < chain.size(); ++i) {
    EXPECT_EQ(g_updates[i].object, chain[i].element) << "vector walk: " << chain[i].name;
    EXPECT_EQ(g_updates[chain.size() + i].object, chain[i].element) << "update walk: " << chain[i].name;
  }
  // Opened after the other two walks and before DrawAll, which tests for a running recording once,
  // at its start, and then takes the branch that records each model.
  tol::system::ScopedCallLog log;
  ObjectLists::DrawAll(&lists);
  EXPECT_EQ(log.Only({"DrawNodeChildren"}).size(), chain.size()) << "the draw walk visits each";
}

TEST_F(ObjectListsTest, TheVectorWalkReachesEachObjectsOwnClassWhereClassesAlternate) {
  // Runs of one class and single objects of the other: a walk that looked
  // the slot up once per run must still change function at every change
  // of class, in both directions.
  const u32 other = image_.Words({0, orv::testing::ImageBuilder::Bind(GuestEntry<&RecordOtherUpdate>, "RecordOther")});
  // Runs of 2, 1, 1, 2 and 1 objects, so the class changes four times, twice each way. A function
  // kept from index 1 for index 2 would record flag 0 where 1000 is expected.
  const bool is_other[] = {false, false, true, false, true, true, false};
  u32 next = 0;
  std::vector<u32> chain(std::size(is_other));
  for (size_t i = std::size(is_other); i-- > 0;) {
    chain[i] = Object(next);
    if (is_other[i]) {
      Store<u32>(chain[i], other);
    }
    next = chain[i];
  }
  ObjectLists& lists = *Translate<ObjectLists>(image_.Reserve(sizeof(ObjectLists)));
  lists.models = chain[0];
  // The vector's address is just passed on; neither recording function reads through it, so 0 will
  // do.
  ObjectLists::BroadcastVector(&lists, 0);
  ASSERT_EQ(g_updates.size(), chain.size());
  for (size_t i = 0; i < chain.size(); ++i) {
    EXPECT_EQ(g_updates[i].object, chain[i]) << "object " << i;
    EXPECT_EQ(g_updates[i].flag, is_other[i] ? 1000u : 0u) << "object " << i << " reached the wrong class's slot";
  }
}

TEST_F(ObjectListsTest, RemovingUnlinksOnlyAMemberOfTheChain) {
  struct Row {
    const char* name;
    int length;  // 1 or 3 elements
    int remove;  // index into the chain, -1 an outsider, -2 none
    std::vector<int> left;
  };
  const Row rows[] = {
      {"head", 3, 0, {1, 2}},         {"middle", 3, 1, {0, 2}},   {"tail", 3, 2, {0, 1}},         {"only", 1, 0, {}},
      {"outsider", 3, -1, {0, 1, 2}}, {"null", 3, -2, {0, 1, 2}}, {"absent from one", 1, -1, {0}}};
  for (const Row& row : rows) {
    // With one element b is 0 and a is the same object as c, so index 0 is the one valid index for
    // those rows.
    const u32 c = Object(0);
    const u32 b = row.length == 3 ? Object(c) : 0u;
    const u32 a = row.length == 3 ? Object(b) : c;
    const u32 chain[3] = {a, b, c};
    const u32 outsider = Object(a);  // links into the chain but is not in it
    const u32 head = image_.Words({a});
    // An outsider (-1) and no element at all (-2) must both be answered with 0, but Remove gets
    // there differently: the outsider after a walk to the end of the chain, the null before any
    // walk.
    const u32 element = row.remove >= 0 ? chain[row.remove] : row.remove == -1 ? outsider : 0u;
    // For the middle row the link that gets rewritten is the word at a + 40, which takes over b's
    // link to c, and the head keeps a. For the head row it is the head word itself.
    const u32 answer = ObjectChain::Remove(head, element);
    EXPECT_EQ(answer, row.remove >= 0 ? element : 0u) << row.name;
    std::vector<u32> expected;
    for (int i : row.left) {
      expected.push_back(chain[i]);
    }
    std::vector<u32> walked;
    // No chain here has more than three elements. The limit of eight makes a chain that was tied
    // into a loop fail the comparison rather than hang the test.
    for (u32 o = Load<u32>(head); o != 0 && walked.size() < 8; o = Load<u32>(o + 40)) {
      walked.push_back(o);
    }
    EXPECT_EQ(walked, expected) << row.name;
    if (row.remove >= 0) {
      EXPECT_EQ(Load<u32>(element + 40), 0u) << row.name << ": the removed element's link is cleared";
    }
    // The outsider's link leads to a, so clearing it without having found the outsider in the
    // chain would show here.
    if (row.remove == -1) {
      EXPECT_EQ(Load<u32>(outsider + 40), a) << row.name << ": an outsider is left as it was";
    }
  }
}

// Elements of a recording class, so the walks' calls can be read back.
class ObjectChainTest : public orv::testing::GuestTest {
 protected:
  // The classes need the image builder, so they are made here, once the base fixture is set up,
  // and not as plain members.
  void SetUp() override {
    GuestTest::SetUp();
    models_ = std::make_unique<orv::testing::RecordingClass>(image_);
    cameras_ = std::make_unique<orv::testing::RecordingClass>(image_);
  }
  // A model in front of `next`, enabled or not.
  u32 Model(u32 next, bool enabled = true) {
    // The memory is the builder's, not the game allocator's. The recording class notes a destroy
    // call without freeing anything, so a destroyed model can still be read afterwards.
    const u32 model = image_.Reserve(sizeof(ModelRecord));
    ModelRecord& m = ModelRecord::At(model);
    m.classTable = models_->table();
    m.flags = enabled ? model_flag::kShown : 0u;
    m.next = next;
    return model;
  }
  // A render instance from the game's allocator with `cameras` attached
  // cameras, in front of `next`.
  u32 Instance(u32 next, u32 cameras = 0) {
    // Taken from the game's allocator because releasing an instance ends in FreeMemory. The fill
    // then gives every word not set below a known value of 0.
    const u32 instance = AllocateMemory(kRenderInstanceSize);
    tol::memory::Fill(instance, 0, kRenderInstanceSize);
    Store<u32>(instance + kRenderInstanceNextOffset, next);
    const u32 definition = image_.Reserve(256);
    Store<u32>(definition + kDefinitionAttachmentCountOffset, cameras);
    Store<u32>(instance + kRenderInstanceDefinitionOffset, definition);
    // One word more than there are cameras, so an instance without cameras still has a table. The
    // camera walk then gets past its table test and ends on the count of 0.
    const u32 table = image_.Reserve(4 * (cameras + 1));
    for (u32 i = 0; i < cameras; ++i) {
      const u32 camera = image_.Reserve(16);
      Store<u32>(camera, cameras_->table());
      Store<u32>(table + 4 * i, camera);
    }
    Store<u32>(instance + kRenderInstanceAttachmentTableOffset, table);
    return instance;
  }
  // Reserved at the first call and the same record after that. A test that loops over rows
  // therefore finds the heads of the row before and has to set those it depends on.
  ObjectLists& Lists() {
    if (lists_ == 0) {
      lists_ = image_.Reserve(sizeof(ObjectLists));
    }
    return *Translate<ObjectLists>(lists_);
  }
  // Keeps the order of the calls, so a comparison with a list of objects checks the walk's order
  // as well as its members.
  std::vector<u32> Objects(const std::vector<orv::testing::RecordedCall>& calls) {
    std::vector<u32> objects;
    for (const auto& c : calls) {
      objects.push_back(c.object);
    }
    return objects;
  }

  // Declared ahead of the two classes made from it: members are destroyed in reverse order, so the
  // builder outlives them.
  orv::testing::ImageBuilder image_;
  std::unique_ptr<orv::testing::RecordingClass> models_;
  std::unique_ptr<orv::testing::RecordingClass> cameras_;
  u32 lists_ = 0;
};

TEST_F(ObjectChainTest, PushingAndDeletingKeepTheChainLinked) {
  const u32 head = image_.Words({0});
  const u32 b = Model(0);
  const u32 a = Model(0);
  EXPECT_EQ(ObjectChain::PushFront(head, b), b);
  EXPECT_EQ(ObjectChain::PushFront(head, a), a);
  EXPECT_EQ(Load<u32>(head), a);
  EXPECT_EQ(ModelRecord::At(a).next, b);
  EXPECT_EQ(ModelRecord::At(b).next, 0u);

  const u32 outsider = Model(0);
  // Remove answers 0 for a model it did not find, and the destroy operation is called just for a
  // non-zero answer.
  ObjectChain::RemoveAndDelete(head, outsider);
  EXPECT_TRUE(models_->CallsTo(model_slot::kDestroy).empty()) << "an outsider is not the chain's to delete";
  ObjectChain::RemoveAndDelete(head, a);
  const auto deleted = models_->CallsTo(model_slot::kDestroy);
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].object, a);
  // The argument 1 asks the destroy operation to free the model as well.
  EXPECT_EQ(deleted[0].r[0], 1u) << "destroyed and freed";
  EXPECT_EQ(Load<u32>(head), b);
}

TEST_F(ObjectChainTest, DestroyingAllTakesTheReplacementChainAndASecondCallDoesNothing) {
  // Two old models against three replacements, so the number of destroy calls already tells which
  // chain was taken.
  const u32 old_models = Model(Model(0));
  const u32 replacement = Model(Model(Model(0)));
  ObjectLists& lists = Lists();
  lists.models = old_models;
  lists.replacement = replacement;
  const u32 second = Instance(0);
  const u32 first = Instance(second);
  lists.instances = first;
  // View 2 names the second of the two instances, and view 1 holds a value that is neither, which
  // shows that views are cleared by match and not all together.
  NodeLayers::View(2).cameraInstance = second;
  NodeLayers::View(1).cameraInstance = 0x1234;

  tol::system::ScopedCallLog log;
  {
    orv::testing::ScopedLogCapture capture;
    ObjectLists::DestroyAll(&lists);
    EXPECT_TRUE(capture.Contains("dropped for their replacement")) << "the dropped chain is logged";
  }
  std::vector<u32> expected;
  // Walks the models after their destruction. That works because the recording class freed nothing
  // and DestroyAll leaves the next words as they were.
  for (u32 m = replacement; m != 0; m = ModelRecord::At(m).next) {
    expected.push_back(m);
  }
  const auto deleted = models_->CallsTo(model_slot::kDestroy);
  EXPECT_EQ(Objects(deleted), expected) << "only the replacement chain's models, in chain order";
  for (const auto& call : deleted) {
    EXPECT_EQ(call.r[0], 1u);
  }
  EXPECT_EQ(log.Only({"RenderInstance::ReleaseResources"}).size(), 2u);
  EXPECT_EQ(lists.models, 0u);
  EXPECT_EQ(lists.replacement, 0u);
  EXPECT_EQ(lists.instances, 0u);
  EXPECT_EQ(NodeLayers::View(2).cameraInstance, 0u) << "a released instance is no layer's camera instance";
  EXPECT_EQ(NodeLayers::View(1).cameraInstance, 0x1234u);

  models_->Clear();
  ObjectLists::DestroyAll(&lists);
  EXPECT_TRUE(models_->Slots().empty()) << "a second call finds nothing";
  // The log has been open since before the first call, so an unchanged total of 2 means that the
  // second call released nothing.
  EXPECT_EQ(log.Only({"RenderInstance::ReleaseResources"}).size(), 2u);
}

TEST_F(ObjectChainTest, DestroyingOneInstanceReleasesItOnlyWhenItWasInTheRecord) {
  ObjectLists& lists = Lists();
  const u32 kept = Instance(0);
  const u32 gone = Instance(kept);
  lists.instances = gone;
  // Set to the instance about to be destroyed, since a view that kept it would point at freed
  // memory.
  NodeLayers::View(0).cameraInstance = gone;
  tol::system::ScopedCallLog log;
  const u32 outsider = Instance(0);
  ObjectLists::DestroyInstance(&lists, outsider);
  EXPECT_TRUE(log.Only({"RenderInstance::ReleaseResources"}).empty());
  ObjectLists::DestroyInstance(&lists, gone);
  EXPECT_EQ(log.Only({"RenderInstance::ReleaseResources"}).size(), 1u);
  EXPECT_EQ(lists.instances, kept);
  EXPECT_EQ(NodeLayers::View(0).cameraInstance, 0u);
  // Removing alone neither releases nor frees: the instance is unlinked and becomes the caller's.
  EXPECT_EQ(ObjectLists::RemoveInstance(&lists, kept), kept);
  EXPECT_EQ(lists.instances, 0u);
}

TEST_F(ObjectChainTest, TheUpdateSkipsDisabledModelsAndFollowsTheirLinks) {
  // Puts two hidden models in a row and one at the tail, so the walk has to follow the links of
  // models it does not call.
  const bool enabled[] = {true, false, false, true, false};
  u32 next = 0;
  std::vector<u32> chain(std::size(enabled));
  for (size_t i = std::size(enabled); i-- > 0;) {
    // Model receives the old value of next before the assignment replaces it with the new model,
    // so each one links to the one made just before.
    chain[i] = next = Model(next, enabled[i]);
  }
  const u32 head = image_.Words({chain[0]});
  ObjectChain::UpdateEnabled(head);
  EXPECT_EQ(Objects(models_->CallsTo(model_slot::kUpdate)), (std::vector<u32>{chain[0], chain[3]}));
  EXPECT_EQ(models_->Slots(), (std::vector<u32>{model_slot::kUpdate, model_slot::kUpdate})) << "nothing else";
}

TEST_F(ObjectChainTest, TheMainListEntriesUpdateOnlyTheLiveListAndTearTheListsDown) {
  // The game's own record, not the one from Lists(), so all three heads are given a value before
  // it is used.
  ObjectLists& lists = GlobalObjectLists();
  const u32 shown = Model(0);
  const u32 hidden = Model(shown, false);
  lists.models = hidden;
  lists.replacement = Model(0);
  lists.instances = 0;
  // Called by guest address, so the entry's registration is tested along with the function.
  GuestCall<void>(orv::addr::kUpdateMainObjectList);
  EXPECT_EQ(Objects(models_->CallsTo(model_slot::kUpdate)), (std::vector<u32>{shown}));
  EXPECT_EQ(models_->Slots(), (std::vector<u32>{model_slot::kUpdate})) << "the pending list is not updated";
  models_->Clear();
  GuestCall<void>(0x824E2370);  // the teardown, reached through the exit table
  EXPECT_EQ(lists.models, 0u);
  EXPECT_EQ(lists.replacement, 0u);
  // The live list's two models are dropped when the replacement takes their place, which leaves
  // one destroy call and not three.
  EXPECT_EQ(models_->CallsTo(model_slot::kDestroy).size(), 1u) << "the replacement chain's one model";
}

// Nothing empties the table, so the test depends on finding row 0 current and without entries.
TEST_F(ObjectChainTest, ADeferredRowStoresSixtyFourModelsAndNothingPastThem) {
  DeferredModels& table = DeferredModelTable();
  const u32 head = image_.Words({0});
  std::vector<u32> models;
  // 66 models for a row of 64: the last two are unlinked from the chain but not stored.
  for (u32 i = 0; i < DeferredModels::kRowSize + 2; ++i) {
    models.push_back(Model(0));
    ObjectChain::PushFront(head, models.back());
  }
  orv::testing::ScopedLogCapture capture;
  for (const u32 m : models) {
    ObjectChain::RemoveDeferred(head, m);
  }
  EXPECT_EQ(Load<u32>(head), 0u) << "every model left the chain";
  EXPECT_EQ(table.counts[0], DeferredModels::kRowSize);
  for (u32 i = 0; i < DeferredModels::kRowSize; ++i) {
    // Entries follow the order of removal. The chain itself runs the other way, since every push
    // went to its front, so models[0] is taken from the tail.
    EXPECT_EQ(table.rows[0][i], models[i]) << "entry " << i;
  }
  // Rows lie one after the other, so this is the word a 65th entry of row 0 would overwrite.
  EXPECT_EQ(table.rows[1][0], 0u) << "the word after the row is never written";
  EXPECT_EQ(table.row, 0u);
  // Two models were refused but one message came. The flag behind it is a function static, so the
  // warning appears once in a process, however many rows fill up.
  EXPECT_EQ(capture.Messages().size(), 1u) << "a full row is logged once";
  EXPECT_TRUE(models_->Slots().empty()) << "deferred models stay alive";
}

TEST_F(ObjectChainTest, TheBroadcastReachesModelsTheirFirstInstancesCamerasAndTheBareInstances) {
  struct Row {
    const char* name;
    bool paused;
  };
  for (const Row row : {Row{"running", false}, Row{"paused", true}}) {
    models_->Clear();
    cameras_->Clear();
    // One of the three pause words is enough, as the frame counts as paused when any of them is
    // set.
    FramePauseFlags().c = row.paused ? 1 : 0;
    ObjectLists& lists = Lists();
    const u32 model = Model(0);
    // The inner instance, with one camera, comes second in the model's chain; the outer one, with
    // two, is the first instance.
    const u32 first = Instance(Instance(0, 1), 2);  // the model's second instance is not visited
    ModelRecord::At(model).firstInstance = first;
    lists.models = model;
    const u32 bare = Instance(0, 1);
    lists.instances = bare;
    const u32 vector = image_.Floats({1.0f, 2.0f, 3.0f, 4.0f});

    tol::system::ScopedCallLog log;
    ObjectLists::BroadcastVector(&lists, vector);
    const auto to_models = models_->CallsTo(model_slot::kUpdateAndDrawNoHook);
    ASSERT_EQ(to_models.size(), 1u) << row.name;
    EXPECT_EQ(to_models[0].r[0], 0u) << row.name;
    EXPECT_EQ(to_models[0].r[1], vector) << row.name;
    const u32 table = Load<u32>(first + kRenderInstanceAttachmentTableOffset);
    const u32 bare_table = Load<u32>(bare + kRenderInstanceAttachmentTableOffset);
    const auto to_cameras = cameras_->CallsTo(kAttachmentVectorSlot);
    // Three calls: two cameras of the first instance and then the bare instance's one. A fourth
    // would mean that the model's second instance was visited. The paused row expects the same
    // three, since a pause holds back just the emitters.
    EXPECT_EQ(Objects(to_cameras), (std::vector<u32>{Load<u32>(table), Load<u32>(table + 4), Load<u32>(bare_table)}))
        << row.name;
    for (const auto& c : to_cameras) {
      EXPECT_EQ(c.r[0], vector) << row.name;
    }
    // The bare instance accounts for the one step; the broadcast does not step the emitters of a
    // model's instance.
    EXPECT_EQ(log.Only({"RenderInstance::UpdateEmitters"}).size(), row.paused ? 0u : 1u) << row.name;
  }
  // The pause words live outside the fixture, so the one changed here is put back by hand.
  FramePauseFlags().c = 0;
}

TEST_F(ObjectChainTest, TheBroadcastReadsTheCameraCountAgainAfterEveryCamera) {
  ObjectLists& lists = Lists();
  const u32 bare = Instance(0, 3);
  lists.instances = bare;
  // Looked up before the walk so that the handler can change the count while the walk is running.
  // Camera 0 is called with the count at 3 and lowers it to 1, and index 1 then fails the test
  // against the new count. A count read once would give three calls.
  const u32 definition = Load<u32>(bare + kRenderInstanceDefinitionOffset);
  // The first camera takes the count down to one.
  cameras_->OnCall(kAttachmentVectorSlot,
                   [definition](tol::PPCContext&) { Store<u32>(definition + kDefinitionAttachmentCountOffset, 1); });
  ObjectLists::BroadcastVector(&lists, image_.Floats({0, 0, 0, 0}));
  EXPECT_EQ(cameras_->CallsTo(kAttachmentVectorSlot).size(), 1u);
}

// The walk tests the camera table before it reads the definition's count:
// any missing piece ends it with no call, and a camera that takes the table
// away ends it after that camera, as when the count is read first.
TEST_F(ObjectChainTest, AnInstanceWithoutTableDefinitionOrCountGivesNoCameraTheVector) {
  struct Row {
    const char* name;
    bool table, definition;
    u32 count;
    bool firstTakesTable;
    size_t calls;
  };
  // In the last row the count stays 2, but the first camera clears the table word. The walk reads
  // that word again at index 1, finds 0 and ends after one call.
  const Row rows[] = {
      {"all there", true, true, 2, false, 2},      {"no table", false, true, 2, false, 0},
      {"no definition", true, false, 2, false, 0}, {"no count", true, true, 0, false, 0},
      {"neither", false, false, 0, false, 0},      {"table taken by the first", true, true, 2, true, 1},
  };
  for (const Row& row : rows) {
    cameras_->Clear();
    ObjectLists& lists = Lists();
    const u32 bare = Instance(0, 2);
    // Reaches the count through the instance's definition word, so it must run before that word is
    // cleared for the rows without a definition.
    Store<u32>(Load<u32>(bare + kRenderInstanceDefinitionOffset) + kDefinitionAttachmentCountOffset, row.count);
    if (!row.table) Store<u32>(bare + kRenderInstanceAttachmentTableOffset, 0);
    if (!row.definition) Store<u32>(bare + kRenderInstanceDefinitionOffset, 0);
    // Installed again for every row, because the handler works on that row's instance.
    cameras_->OnCall(kAttachmentVectorSlot, [bare, &row](tol::PPCContext&) {
      if (row.firstTakesTable) Store<u32>(bare + kRenderInstanceAttachmentTableOffset, 0);
    });
    // The record is shared by all rows, so the models head is cleared to leave the bare instance
    // as the one source of camera calls.
    lists.models = 0;
    lists.instances = bare;
    ObjectLists::BroadcastVector(&lists, image_.Floats({0, 0, 0, 0}));
    EXPECT_EQ(cameras_->CallsTo(kAttachmentVectorSlot).size(), row.calls) << row.name;
  }
}

// The draw walk decides each model alike with a recording running and
// without one: the veto asked of the same components, the same instances
// prepared.
TEST_F(ObjectChainTest, TheDrawWalkDecidesEachModelAlikeWithAndWithoutARecording) {
  orv::testing::RecordingClass vetoing(image_);
  vetoing.Answer(animator_slot::kDrawVeto, 1);
  orv::testing::RecordingClass allowing(image_);
  struct Row {
    const char* name;
    bool shown;
    orv::testing::RecordingClass* component;
    u32 flags;
    bool asked;
    bool prepared;
  };
  // The flag that forbids the veto question and the hidden state must both win over a component
  // that would answer 1: in those rows the component is not asked at all.
  const Row rows[] = {
      {"shown, no component", true, nullptr, 0, false, true},
      {"hidden", false, nullptr, 0, false, false},
      {"its component draws it", true, &vetoing, 0, true, false},
      {"its component leaves it", true, &allowing, 0, true, true},
      {"its component not asked", true, &vetoing, model_flag::kNoDrawVeto, false, true},
      {"hidden with a component", false, &vetoing, 0, false, false},
  };
  ObjectLists& lists = Lists();
  std::vector<u32> models;
  std::vector<u32> instances;
  std::vector<u32> components;
  u32 next = 0;
  for (size_t i = std::size(rows); i-- > 0;) {
    const Row& r = rows[i];
    next = Model(next, r.shown);
    ModelRecord& m = ModelRecord::At(next);
    m.flags = m.flags | r.flags;
    const u32 instance = Instance(0);
    m.firstInstance = instance;
    u32 component = 0;
    if (r.component != nullptr) {
      component = image_.Reserve(16);
      Store<u32>(component, r.component->table());
    }
    m.component = component;
    // Inserted at the front because the loop runs backwards; index i then means the same row in
    // all three lists.
    models.insert(models.begin(), next);
    instances.insert(instances.begin(), instance);
    components.insert(components.begin(), component);
  }
  lists.models = next;
  for (const bool recording : {false, true}) {
    // The classes keep their calls across both passes, so the number seen so far marks where this
    // pass begins.
    const size_t vetoed_before = vetoing.CallsTo(animator_slot::kDrawVeto).size();
    const size_t allowed_before = allowing.CallsTo(animator_slot::kDrawVeto).size();
    for (const u32 instance : instances) {
      // The rebuilt flag is the sign that an instance was prepared. Left over from the first pass,
      // it would make the second look right whatever it did.
      RenderInstance::At(instance).flags = 0;
    }
    std::unique_ptr<tol::system::ScopedCallLog> log;
    if (recording) {
      // Having a log open is the one difference between the passes, and it decides which of
      // DrawAll's two branches runs.
      log = std::make_unique<tol::system::ScopedCallLog>();
    }
    ObjectLists::DrawAll(&lists);
    std::vector<u32> asked;
    for (const auto* c : {&vetoing, &allowing}) {
      const auto calls = c->CallsTo(animator_slot::kDrawVeto);
      for (size_t k = c == &vetoing ? vetoed_before : allowed_before; k < calls.size(); ++k) {
        asked.push_back(calls[k].object);
      }
    }
    for (size_t i = 0; i < std::size(rows); ++i) {
      const Row& r = rows[i];
      const std::string what = std::string(r.name) + (recording ? ", recorded" : ", not recorded");
      // Rows without a component look for 0 in the list, so they also check that no call was made
      // on a null component.
      EXPECT_EQ(std::count(asked.begin(), asked.end(), components[i]), (r.asked ? 1 : 0)) << what;
      EXPECT_EQ((RenderInstance::At(instances[i]).flags & kRenderInstanceRebuiltFlag) != 0, r.prepared) << what;
    }
    if (recording) {
      // Hidden models are recorded too, which makes six records although fewer instances are
      // prepared.
      EXPECT_EQ(log->Only({"DrawNodeChildren"}).size(), std::size(rows)) << "one record for each model";
    }
  }
}

TEST_F(ObjectChainTest, TheDrawWalksDrawModelsThenInstances) {
  ObjectLists& lists = Lists();
  lists.models = Model(Model(0));
  // One instance for each model, so every prepare in the log can be matched to the model drawn
  // just before it.
  for (u32 model = lists.models; model != 0; model = ModelRecord::At(model).next) {
    ModelRecord::At(model).firstInstance = Instance(0);
  }
  const u32 bare = Instance(0);
  lists.instances = bare;
  tol::system::ScopedCallLog log;
  ObjectLists::DrawAll(&lists);
  // Each model draw prepares its own instance; the bare instance comes last.
  EXPECT_EQ(log.Only({"DrawNodeChildren", "RenderInstance::PrepareFrame"}),
            (std::vector<std::string>{"DrawNodeChildren", "RenderInstance::PrepareFrame", "DrawNodeChildren",
                                      "RenderInstance::PrepareFrame", "RenderInstance::PrepareFrame"}));
  ObjectLists::DrawAllSimple(&lists);
  // The log is still the one DrawAll ran under, but the filter picks out a name that just the
  // simple walk is expected to add: two for the models and one for the bare instance.
  EXPECT_EQ(log.Only({"SceneNode::DrawSimple"}).size(), 3u) << "each model's instance, then the bare one";
  EXPECT_EQ(CurrentDrawObject(), 0u) << "no instance is left current";
}

}  // namespace
