/*
 * Checks the handle helpers against a scripted registry that logs each class operation called on
 * its objects. The fixture installs one playable single, one group and one object of another type,
 * and gives the single fixed answers for start, level and playing. Tests clear the log, call a
 * helper and compare both its answer and the logged calls, since the answer alone often cannot
 * tell a call from a default.
 */
#include "port/game/sound/service/handle_object.h"

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using playable_test::Call;
using playable_test::kGroupType;
using playable_test::kOtherType;
using playable_test::kSingleType;
using playable_test::PlayableObjects;

constexpr u32 kPlayable = 0x1000;
constexpr u32 kGroup = 0x2000;
constexpr u32 kOtherKind = 0x3000;
constexpr u32 kUnknown = 0x4000;
constexpr u32 kNone = 0xFFFFFFFF;
constexpr u32 kLevel = 0x1234;

class HandleObjectTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
    playable_ = objects_->Add(kPlayable, kSingleType);
    group_ = objects_->Add(kGroup, kGroupType);
    other_ = objects_->Add(kOtherKind, kOtherType);
    objects_->SetStartAnswer(playable_, 0x51);
    objects_->SetLevelAnswer(playable_, 0x28);
    // The single object starts out playing, so SetActive without a restart leaves it alone unless
    // a test changes this.
    objects_->SetPlaying(playable_, 0x01);
  }
  void TearDown() override {
    // The scripted objects live in guest memory, so they go before the base class takes its own
    // state down.
    objects_.reset();
    GuestTest::TearDown();
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<PlayableObjects> objects_;
  u32 playable_ = 0;
  u32 group_ = 0;
  u32 other_ = 0;
};

// Every helper against every way a handle can fail to name a playable
// object: each answers its default and calls no operation.
TEST_F(HandleObjectTest, EveryHelperAnswersItsDefaultForEveryHandleThatNamesNoPlayableObject) {
  struct Helper {
    const char* name;
    std::function<u32(u32)> call;
    u32 fallback;
  };
  // SetActive is given a restart of 1, the path that would stop and start without a playing test
  // if the handle did resolve.
  const Helper helpers[] = {
      {"CallSlot28", [](u32 h) { return HandleObject::CallSlot28(h, kLevel); }, 1},
      {"CallSlot64", [](u32 h) { return HandleObject::CallSlot64(h); }, 1},
      {"CallSlot120", [](u32 h) { return HandleObject::CallSlot120(h); }, 0},
      {"FindTyped", [](u32 h) { return HandleObject::FindTyped(h); }, 0},
      {"SetActive", [](u32 h) { return HandleObject::SetActive(h, 1); }, 1},
  };
  struct Case {
    const char* what;
    u32 handle;
    bool registry;
  };
  const Case cases[] = {
      {"no registry yet", kPlayable, false},
      {"an unknown handle", kUnknown, true},
      {"the handle -1", kNone, true},
      {"an object of another kind", kOtherKind, true},
  };
  for (const Case& c : cases) {
    // Writing 0 to the instance word plays the time before the sound system exists; the next case
    // puts the registry back.
    image_.WordAt(ObjectRegistry::kInstanceWord, c.registry ? objects_->registry() : 0);
    for (const Helper& h : helpers) {
      objects_->calls().clear();
      EXPECT_EQ(h.call(c.handle), h.fallback) << h.name << ", " << c.what;
      // The empty log is the real proof for CallSlot64, which answers 1 whether or not it reached
      // an object.
      EXPECT_TRUE(objects_->calls().empty()) << h.name << ", " << c.what;
    }
    EXPECT_EQ(Load<u32>(other_ + HandleObject::kReferenceOffset), 0u) << c.what;
  }
  // Kept out of the table because this look-up has no type test, so an object of another kind is
  // no reason for it to answer 0.
  image_.WordAt(ObjectRegistry::kInstanceWord, 0);
  EXPECT_EQ(HandleObject::FindAnyById(kPlayable), 0u) << "no registry yet";
}

TEST_F(HandleObjectTest, OnAPlayableObjectEachHelperMakesItsOneCall) {
  struct Row {
    const char* what;
    std::function<u32()> call;
    u32 answer;
    std::vector<Call> calls;
  };
  // The answer 0x28 was chosen in SetUp and has nothing to do with the slot 28, which is a byte
  // offset in the class table. Operations without an argument are logged with 0.
  const Row rows[] = {
      {"the level goes to +28, whose answer comes back",
       [] { return HandleObject::CallSlot28(kPlayable, kLevel); },
       0x28,
       {{playable_, 28, kLevel}}},
      {"the stop answers 1", [] { return HandleObject::CallSlot64(kPlayable); }, 1, {{playable_, 64, 0}}},
      {"the playing test's answer", [] { return HandleObject::CallSlot120(kPlayable); }, 1, {{playable_, 120, 0}}},
      {"a group is playable too", [] { return HandleObject::CallSlot64(kGroup); }, 1, {{group_, 64, 0}}},
      {"FindTyped calls nothing", [] { return HandleObject::FindTyped(kPlayable); }, playable_, {}},
  };
  for (const Row& row : rows) {
    objects_->calls().clear();
    EXPECT_EQ(row.call(), row.answer) << row.what;
    EXPECT_EQ(objects_->calls(), row.calls) << row.what;
  }
}

TEST_F(HandleObjectTest, TheTypedHelpersRecordTheirHitButFindTypedDoesNot) {
  // Cleared so that a hit left from before cannot pass for one recorded by FindTyped.
  Store<u32>(ObjectRegistry::kLastHitObject, 0);
  HandleObject::FindTyped(kGroup);
  EXPECT_EQ(Load<u32>(ObjectRegistry::kLastHitObject), 0u);
  HandleObject::CallSlot120(kGroup);
  EXPECT_EQ(Load<u32>(ObjectRegistry::kLastHitObject), group_);
  EXPECT_EQ(Load<u32>(ObjectRegistry::kLastHitIdentifier), kGroup);
  // FindTyped looks -1 up like any identifier; the calling helpers do not.
  const u32 minus_one = objects_->Add(kNone, kSingleType);
  EXPECT_EQ(HandleObject::FindTyped(kNone), minus_one);
  objects_->calls().clear();
  // An object with the identifier -1 now exists, so these defaults come from the handle value
  // itself and not from an empty search.
  EXPECT_EQ(HandleObject::CallSlot120(kNone), 0u);
  EXPECT_EQ(HandleObject::CallSlot64(kNone), 1u);
  EXPECT_TRUE(objects_->calls().empty());
}

TEST_F(HandleObjectTest, SetActiveStartsByItsRestartByteAndTheObjectsPlayingTest) {
  struct Row {
    const char* what;
    u32 restart;
    u32 playing;
    u32 answer;
    std::vector<u32> slots;
  };
  // Slot 60 starts, 64 stops and 120 asks whether the object plays. The first row has no 120, as a
  // restart does not ask. In the last row 0x100 & 0xFF is 0, so the object counts as idle and is
  // started.
  const Row rows[] = {
      {"a restart stops, then starts", 1, 1, 0x51, {64, 60}},
      {"without one a playing object is left alone", 0, 1, 0, {120}},
      {"without one an idle object starts", 0, 0, 0x51, {120, 60}},
      {"0x100 has a low byte of 0: no restart", 0x100, 1, 0, {120}},
      {"the playing test's low byte counts", 0, 0x100, 0x51, {120, 60}},
  };
  for (const Row& row : rows) {
    objects_->calls().clear();
    objects_->SetPlaying(playable_, row.playing);
    EXPECT_EQ(HandleObject::SetActive(kPlayable, row.restart), row.answer) << row.what;
    // Just the slots are kept, in call order, because stopping after the start would leave the
    // object silent.
    std::vector<u32> slots;
    for (const Call& c : objects_->calls()) slots.push_back(c.slot);
    EXPECT_EQ(slots, row.slots) << row.what;
  }
}

TEST_F(HandleObjectTest, SetActiveRewritesTheReferenceWordOnlyWhenAnUnnamedEntryExists) {
  // A marker value, so that a missing rewrite can be told from a rewrite with 0.
  Store<u32>(playable_ + HandleObject::kReferenceOffset, 0xCAFE);
  HandleObject::SetActive(kPlayable, 0);
  EXPECT_EQ(Load<u32>(playable_ + HandleObject::kReferenceOffset), 0xCAFEu) << "no unnamed entry";
  // AddSlotEntry puts the entry where the locked look-up searches; objects placed with Add are not
  // found there.
  const u32 unnamed = objects_->AddSlotEntry(0);
  EXPECT_EQ(HandleObject::FindAnyById(0), unnamed);
  // The object is playing and no restart is asked, so nothing is started, yet the reference word
  // must change.
  HandleObject::SetActive(kPlayable, 0);
  EXPECT_EQ(Load<u32>(playable_ + HandleObject::kReferenceOffset), unnamed) << "before the playing test said no";
  Store<u32>(other_ + HandleObject::kReferenceOffset, 0xCAFE);
  // The unnamed entry exists by now, so only the failed type test keeps this object's word as it
  // was.
  EXPECT_EQ(HandleObject::SetActive(kOtherKind, 1), 1u);
  EXPECT_EQ(Load<u32>(other_ + HandleObject::kReferenceOffset), 0xCAFEu) << "an entry of another kind";
}

TEST_F(HandleObjectTest, TheHelpersAreReachedAtTheirGuestAddresses) {
  objects_->calls().clear();
  EXPECT_EQ(GuestCall<u32>(0x824CEFE8, kPlayable, kLevel), 0x28u);
  EXPECT_EQ(GuestCall<u32>(0x824CF058, kPlayable), 1u);
  EXPECT_EQ(GuestCall<u32>(0x824CEF88, kPlayable), 1u);
  EXPECT_EQ(GuestCall<u32>(0x824CF0A8, kGroup), group_);
  // The low byte of 0x100 is 0 and the object plays, so this asks slot 120 once and answers 0.
  EXPECT_EQ(GuestCall<u32>(0x824CF110, kPlayable, 0x100u), 0u);
  EXPECT_EQ(GuestCall<u32>(0x824CEF60, kPlayable), 0u) << "the registry list is not a slot list";
  // One call each for level, stop and playing, and one playing test from SetActive; the two
  // look-ups add none.
  EXPECT_EQ(objects_->calls().size(), 4u);
}

}  // namespace
