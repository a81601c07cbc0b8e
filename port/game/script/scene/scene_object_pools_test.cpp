/*
 * Builds the race scene's three object pools from a hand-made node list and checks their free
 * lists, the update, the draw, the broadcast and the release. Each test registers the list under
 * the pools' identifier, calls the creation, then moves objects to the active list by hand with a
 * state of its choice. The links of every chain it walks are checked in both directions. Call logs
 * count the model calls, since the scene methods return nothing, and the allocator's used bytes
 * show whether a release gave everything back. The creation zeroes its pool words without freeing,
 * so a scene must be released before pools are created in it again.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/memory/loaded_file_test_support.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/resources/registration_test_support.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene_types/animated_model.h"
#include "testing/definition_list_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using tol::system::ScopedCallLog;

// Has to equal the constant of the same name beside the pools, which is local to that source file;
// with another value the creation finds no entry and makes no pools.
constexpr u32 kPoolListIdentifier = 0x2A54C9EA;
constexpr u32 kKindOneHash = 0xBC4664A9;
// By kind index: 65 objects in all, the number the failure and release tests count with.
constexpr u32 kPoolSizes[3] = {40, 10, 15};

class SceneObjectPoolsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The creation searches this map even in the test that registers nothing, so it is constructed
    // first.
    GlobalIdMap::Construct();
    scene_ = AllocateMemory(sizeof(Scene));
    // A filled scene makes the checks for 0 meaningful: a pool or chain word the creation forgot
    // to write would still read 0xCDCDCDCD.
    tol::memory::Fill(scene_, 0xCD, 0x44);
  }
  void TearDown() override { GuestTest::TearDown(); }
  // A node list with an item for each kind's name but `missing`, its array
  // in an allocation as loaded lists are.
  u32 PoolList(u32 missing = 0) {
    // In kind order. The default `missing` of 0 equals none of these, so all three items are made.
    const u32 hashes[3] = {0x7603D737, kKindOneHash, 0x422319CA};
    const u32 array = AllocateMemory(12);
    u32 count = 0;
    for (u32 hash : hashes) {
      if (hash == missing) continue;
      const u32 record = loaded_file_test::Zeroed(64);
      Store<u32>(record + NodeList::kRecordNameOffset, hash);
      const u32 item = loaded_file_test::Zeroed(128);
      orv::testing::BindItem(item, loaded_file_test::Zeroed(orv::testing::kBindBlockSize), record);
      // `count` advances only for items written, which leaves no gap: without kind 1's hash the
      // items sit at bytes 0 and 4 and the count is 2.
      Store<u32>(array + 4 * count++, item);
    }
    return image_.Words({count, array});
  }
  // Registers the pools' entry (with an instance list, or none).
  void RegisterPoolEntry(u32 list) { registration_test::RegisterOneEntry(kPoolListIdentifier, list); }
  // Looked up on each use from the guest address, so checks read what the scene methods last
  // wrote.
  Scene& S() { return Scene::At(scene_); }
  std::vector<u32> Chain(const SceneChain& chain) {
    std::vector<u32> objects;
    u32 previous = 0;
    // The limit of 100 is above the largest chain of 40 objects, so a chain linked into a ring
    // ends in a failed check and not in an endless loop.
    for (u32 o = chain.head; o != 0 && objects.size() < 100; o = AnimatedModel::At(o).reserved0) {
      // `previous` starts at 0, so the head's back link must be 0 as well.
      EXPECT_EQ(AnimatedModel::At(o).reserved1, previous) << "back link of object " << objects.size();
      previous = o;
      objects.push_back(o);
    }
    // For an empty chain this demands a tail of 0.
    EXPECT_EQ(chain.tail, previous) << "the tail is the last object";
    return objects;
  }
  // Valid only while the kind's pool exists. With 28-byte objects, index 5 lies 140 bytes after
  // the first.
  u32 ObjectOf(u32 kind, u32 i) { return S().poolObjects[kind] + i * sizeof(AnimatedModel); }
  // Moves the objects from their free list to the active list, in order.
  void Activate(u32 kind, std::initializer_list<u32> indices, s32 state) {
    SceneChain& free = S().freeObjects[kind];
    for (u32 i : indices) {
      const u32 o = ObjectOf(kind, i);
      // Unlink from the free list the way scene code does.
      AnimatedModel& r = AnimatedModel::At(o);
      // Taking #3 from a full list links #2 and #4 to each other; #0 has no previous object, so
      // the head moves to #1 instead. The object must be on this kind's free list, or the links
      // changed here belong to another chain.
      if (r.reserved1 != 0u) {
        AnimatedModel::At(r.reserved1).reserved0 = r.reserved0;
      } else {
        free.head = r.reserved0;
      }
      if (r.reserved0 != 0u) {
        AnimatedModel::At(r.reserved0).reserved1 = r.reserved1;
      } else {
        free.tail = r.reserved1;
      }
      // The object becomes the last active one, and a next link of 0 is what ends a walk.
      r.reserved0 = 0;
      r.reserved1 = S().activeObjects.tail;
      if (S().activeObjects.tail != 0u) {
        AnimatedModel::At(S().activeObjects.tail).reserved0 = o;
      } else {
        S().activeObjects.head = o;
      }
      S().activeObjects.tail = o;
      // The state decides what the scene does with the object: the update hands back anything
      // below 2, and drawing and broadcasting skip it.
      r.state = state;
    }
  }
  static u32 UsedA() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s.usedBytes;
  }

  ImageBuilder image_;
  u32 scene_ = 0;
};

TEST_F(SceneObjectPoolsTest, WithoutTheRegistrationEntryOrItsListThereAreNoPools) {
  // The two rounds reach the two ways to have no list: no entry found, then an entry whose list
  // word is 0.
  for (bool registered : {false, true}) {
    if (registered) RegisterPoolEntry(0);
    // Filled again so that the zeros left by the first round can't satisfy the second.
    tol::memory::Fill(scene_, 0xCD, 0x44);
    Scene::CreateObjectPools(scene_);
    for (u32 k = 0; k < 3; ++k) {
      EXPECT_EQ(S().poolObjects[k], 0u) << "kind " << k;
      // The OR is 0 only when both head and tail are 0.
      EXPECT_EQ(S().freeObjects[k].head | S().freeObjects[k].tail, 0u) << "kind " << k;
    }
    EXPECT_EQ(S().activeObjects.head | S().activeObjects.tail, 0u);
  }
}

TEST_F(SceneObjectPoolsTest, PoolsHoldTheirKindsOnTheFreeLists) {
  RegisterPoolEntry(PoolList());
  Scene::CreateObjectPools(scene_);
  for (u32 k = 0; k < 3; ++k) {
    ASSERT_NE(S().poolObjects[k], 0u);
    EXPECT_EQ(Load<u32>(S().poolObjects[k] - 4), kPoolSizes[k]) << "the count word before the array";
    const std::vector<u32> free = Chain(S().freeObjects[k]);
    ASSERT_EQ(free.size(), kPoolSizes[k]);
    for (u32 i = 0; i < free.size(); ++i) {
      const AnimatedModel& o = AnimatedModel::At(free[i]);
      // The creation appends at the tail while walking the array upwards, so list order is address
      // order.
      EXPECT_EQ(free[i], ObjectOf(k, i)) << "in array order";
      EXPECT_EQ(o.spare, k);
      // The pool allocation stores state 0, so idle (1) shows that the attach has run on the
      // object.
      EXPECT_EQ(o.state, animated_model_state::kIdle);
      EXPECT_EQ(o.ownTransform, 1u);
      EXPECT_EQ(o.animationId, 0xFFFFFFFFu);
      EXPECT_NE(o.model, 0u);
    }
  }
  EXPECT_EQ(S().activeObjects.head, 0u);
}

TEST_F(SceneObjectPoolsTest, AKindWithoutItsListItemHasNoPool) {
  RegisterPoolEntry(PoolList(kKindOneHash));  // the list has no item for kind 1
  // Taken after the node list is allocated, because the list outlives the release and would
  // otherwise count as a difference.
  const u32 before = UsedA();
  ScopedCallLog log;
  Scene::CreateObjectPools(scene_);
  EXPECT_EQ(S().poolObjects[1], 0u);
  EXPECT_EQ(S().freeObjects[1].head | S().freeObjects[1].tail, 0u);
  EXPECT_EQ(Chain(S().freeObjects[0]).size(), 40u);
  // Kind 2 comes after the failing kind, so a full list here shows the loop went on.
  EXPECT_EQ(Chain(S().freeObjects[2]).size(), 15u);
  size_t destroyed = 0;
  for (const auto& e : log.calls()) destroyed += e == "ModelObject::DeletingDestructor";
  EXPECT_EQ(destroyed, 0u) << "kind 1's first object fails: no model is made, the objects without one are skipped";

  Scene::ReleaseObjectPools(scene_);
  EXPECT_EQ(UsedA(), before) << "every array and model is freed";
}

TEST_F(SceneObjectPoolsTest, AFailureAtObjectFiveOfKindOneDestroysTheKindAndTheOthersStay) {
  RegisterPoolEntry(PoolList());
  // The requests of one object's attach, from a whole build: one array per
  // kind and the same number for each of the 65 objects.
  allocation_failure_testing::CountRequests();
  // This build fails nothing; it only counts. With 2 requests per object the total would be 3 + 65
  // * 2 = 133.
  Scene::CreateObjectPools(scene_);
  allocation_failure_testing::Disarm();
  const u32 total = allocation_failure_testing::RequestsCounted();
  // Needed before the loop below, whose first creation would overwrite the pool addresses and lose
  // these arrays.
  Scene::ReleaseObjectPools(scene_);
  // A remainder would mean that the objects don't all make the same number of requests, and the
  // position worked out below would be wrong.
  ASSERT_EQ((total - 3) % 65, 0u) << total << " requests";
  const u32 per_object = (total - 3) / 65;
  ASSERT_GE(per_object, 2u) << "the model and its instance at least";
  // Kind 0's array and objects, kind 1's array, kind 1's objects 0 to 4.
  const u32 object_five = 1 + 40 * per_object + 1 + 5 * per_object;

  bool kind_destroyed = false;
  bool kind_kept = false;
  for (u32 j = 0; j < per_object; ++j) {
    SCOPED_TRACE(fmt::format("request {} of object 5's attach fails", j));
    const u32 before = UsedA();
    ScopedCallLog log;
    allocation_failure_testing::FailRequest(object_five + j);
    Scene::CreateObjectPools(scene_);
    allocation_failure_testing::Disarm();
    // Shows that the chosen request was reached; without it a round that failed nothing would pass
    // as a kept kind.
    ASSERT_TRUE(allocation_failure_testing::Refused());
    EXPECT_EQ(Chain(S().freeObjects[0]).size(), 40u);
    EXPECT_EQ(Chain(S().freeObjects[2]).size(), 15u);
    size_t destroyed = 0;
    for (const auto& e : log.calls()) destroyed += e == "ModelObject::DeletingDestructor";
    // Which request fails decides the outcome: the creation drops the kind only when the attach
    // answers 0.
    if (S().poolObjects[1] == 0u) {
      // The model could not be made: the attach answered 0.
      kind_destroyed = true;
      EXPECT_EQ(S().freeObjects[1].head | S().freeObjects[1].tail, 0u);
      EXPECT_EQ(destroyed, 5u) << "the five models of kind 1 are deleted; the objects without one are skipped";
    } else {
      // The model stands without its player (or its player's layers).
      kind_kept = true;
      EXPECT_EQ(Chain(S().freeObjects[1]).size(), 10u);
      EXPECT_EQ(destroyed, 0u);
      EXPECT_NE(AnimatedModel::At(ObjectOf(1, 5)).model, 0u);
    }
    Scene::ReleaseObjectPools(scene_);
    EXPECT_EQ(UsedA(), before) << "every array and model is freed";
  }
  // Both outcomes must turn up over the rounds, or one branch above was never checked.
  EXPECT_TRUE(kind_destroyed);
  EXPECT_TRUE(kind_kept);
}

TEST_F(SceneObjectPoolsTest, UpdateReturnsFinishedObjectsInTheOrderTheyFinish) {
  RegisterPoolEntry(PoolList());
  Scene::CreateObjectPools(scene_);
  // Active: kind 2 #0 idle (1), kind 0 #3 playing once (3), kind 0 #1
  // stopping (4), kind 2 #4 looping (2).
  Activate(2, {0}, animated_model_state::kIdle);
  Activate(0, {3}, animated_model_state::kPlayingOnce);
  Activate(0, {1}, animated_model_state::kStopping);
  Activate(2, {4}, animated_model_state::kLooping);
  ScopedCallLog log;
  // The active order is kind 2 #0, kind 0 #3, kind 0 #1, kind 2 #4. The update reads each next
  // link before unlinking, so removing the first and third doesn't cut the walk short.
  Scene::UpdateActiveObjects(scene_);
  // State 1 goes back without an update; state 4 ends its stop (answers 0);
  // state 3 falls back to rest (answers 1) and stays; state 2 goes on.
  EXPECT_EQ(Chain(S().activeObjects), (std::vector<u32>{ObjectOf(0, 3), ObjectOf(2, 4)}));
  size_t updates = 0;
  for (const auto& e : log.calls()) updates += e == "ModelObject::RunAnimatorUpdate";
  EXPECT_EQ(updates, 3u) << "the shown models of the three objects updated";
  const std::vector<u32> free0 = Chain(S().freeObjects[0]);
  EXPECT_EQ(free0.back(), ObjectOf(0, 1)) << "appended at the end of its kind's list";
  EXPECT_EQ(Chain(S().freeObjects[2]).back(), ObjectOf(2, 0));
  // It is idle yet still active: the state is tested before the animation update that changed it,
  // so the return waits for the next call.
  EXPECT_EQ(AnimatedModel::At(ObjectOf(0, 3)).state, animated_model_state::kIdle);

  // The next update returns the object that fell back to rest.
  Scene::UpdateActiveObjects(scene_);
  EXPECT_EQ(Chain(S().activeObjects), (std::vector<u32>{ObjectOf(2, 4)}));
  EXPECT_EQ(Chain(S().freeObjects[0]).back(), ObjectOf(0, 3));
}

TEST_F(SceneObjectPoolsTest, DrawAndBroadcastReachObjectsAboveStateOne) {
  RegisterPoolEntry(PoolList());
  Scene::CreateObjectPools(scene_);
  // The idle object is the one both calls must pass over, leaving two of the three active objects.
  Activate(0, {0}, animated_model_state::kIdle);
  Activate(0, {1}, animated_model_state::kLooping);
  Activate(1, {0}, animated_model_state::kPlayingOnce);
  ScopedCallLog log;
  Scene::DrawActiveObjects(scene_);
  const u32 vector = image_.Floats({1, 2, 3, 4});
  Scene::BroadcastVector(scene_, vector);
  size_t draws = 0, advances = 0;
  for (const auto& e : log.calls()) {
    draws += e == "DrawNodeChildren";
    // The entry logged by the virtual call the broadcast makes on each model.
    advances += e == "ModelObject::UpdateAndDrawNoHook";
  }
  EXPECT_EQ(draws, 2u);
  EXPECT_EQ(advances, 2u);

  S().slots[0] = 0x5107;
  EXPECT_EQ(Scene::GetFirstSlot(scene_), 0x5107u);
}

TEST_F(SceneObjectPoolsTest, ReleaseDeletesEveryModelAndFreesTheArrays) {
  RegisterPoolEntry(PoolList());
  const u32 before = UsedA();
  Scene::CreateObjectPools(scene_);
  // Puts one object on the active list: the release walks the arrays, not the chains, so this
  // model must be deleted too.
  Activate(0, {2}, animated_model_state::kLooping);
  EXPECT_GT(UsedA(), before);
  ScopedCallLog log;
  Scene::ReleaseObjectPools(scene_);
  size_t destroyed = 0;
  for (const auto& e : log.calls()) destroyed += e == "ModelObject::DeletingDestructor";
  // 40 + 10 + 15, the active object included.
  EXPECT_EQ(destroyed, 65u);
  EXPECT_EQ(UsedA(), before);
  for (u32 k = 0; k < 3; ++k) {
    EXPECT_EQ(S().poolObjects[k], 0u);
    EXPECT_EQ(S().freeObjects[k].head, 0u);
  }
  EXPECT_EQ(S().activeObjects.head | S().activeObjects.tail, 0u);
  // The pool addresses are 0 now, so each kind is skipped before its count word would be read.
  Scene::ReleaseObjectPools(scene_);  // nothing left to release
}

}  // namespace
