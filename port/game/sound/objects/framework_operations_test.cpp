/*
 * Drives the small framework operations on hand-built guest objects and checks their answers, the
 * calls they make and the memory they leave behind. Targets get the table of a RecordingClass,
 * which logs virtual calls with slot, object and arguments and can be given an answer to return.
 * Tests that need an identifier lookup install a PlayableObjects registry and put the target into
 * its class-nine list. Some calls go by guest address and others straight to the C++ function, so
 * the address bindings are covered too.
 */
#include "port/game/sound/objects/framework_operations.h"

#include <gtest/gtest.h>

#include "kit/core/guest_thread.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/record_chain.h"
#include "port/game/sound/objects/framework_destructors.h"
#include "port/game/sound/service/service_object.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"
#include "testing/scripted_playables.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;

class FrameworkOperationsTest : public orv::testing::GuestTest {
 protected:
  ImageBuilder image_;
};

TEST_F(FrameworkOperationsTest, ACommandReachesItsTargetInTheListOnly) {
  playable_test::PlayableObjects registry(image_);
  registry.Install();
  RecordingClass target_calls(image_);
  const u32 target = image_.Reserve(16);
  Store<u32>(target, target_calls.table());
  // The word at +8 is the identifier that the lookup compares with the command's target field.
  Store<u32>(target + 8, 0x4242);
  IndexedList& list = registry.record().classNine;
  list = {image_.Reserve(8), 1, 2, -1};
  Store<u32>(list.data, target);
  target_calls.Answer(kTriggerCommandApplySlot, 9);

  const u32 command = image_.Reserve(sizeof(TriggerCommand));
  Translate<TriggerCommand>(command)->target = 0x4242;
  // The 9 scripted above has to come back unchanged, which shows that the target's answer is
  // passed through.
  EXPECT_EQ(GuestCall<u32>(orv::addr::kTriggerCommandApplyToTarget, command, registry.registry()), 9u);
  ASSERT_EQ(target_calls.calls().size(), 1u);
  EXPECT_EQ(target_calls.calls()[0].slot, kTriggerCommandApplySlot);
  EXPECT_EQ(target_calls.calls()[0].object, target);
  // An identifier the list does not hold calls nothing.
  Translate<TriggerCommand>(command)->target = 0x4243;
  EXPECT_EQ(TriggerCommand::ApplyToTarget(command, registry.registry()), 0u);
  // Still the one call from before, as the recorder was not cleared in between.
  EXPECT_EQ(target_calls.calls().size(), 1u);
}

TEST_F(FrameworkOperationsTest, RunWordOperations) {
  const u32 object = image_.Reserve(256);
  Store<u32>(object + FrameworkObject::kSettingWord, 0x1234);
  EXPECT_EQ(GuestCall<u32>(orv::addr::kFrameworkObjectGetSettingWord, object), 0x1234u);
  const struct {
    u32 word;
    u32 after_if_done;
  } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 3}};
  // Word 2 is the one value of the four that ClearRunWordIfDone changes; 0, 1 and 3 come through
  // as they were. ClearRunWord then zeroes whatever is left.
  for (const auto& c : cases) {
    Store<u32>(object + FrameworkObject::kRunWord, c.word);
    EXPECT_EQ(GuestCall<u32>(orv::addr::kFrameworkObjectClearRunWordIfDone, object), 0u);
    EXPECT_EQ(Load<u32>(object + FrameworkObject::kRunWord), c.after_if_done) << c.word;
    EXPECT_EQ(FrameworkObject::ClearRunWord(object), 0u);
    EXPECT_EQ(Load<u32>(object + FrameworkObject::kRunWord), 0u) << c.word;
  }
  // The setting word stored at the start must survive all the clearing.
  EXPECT_EQ(Load<u32>(object + FrameworkObject::kSettingWord), 0x1234u);
}

TEST_F(FrameworkOperationsTest, TheConstantEntriesAnswerTheirConstants) {
  const struct {
    u32 entry;
    u32 answer;
  } cases[] = {
      {orv::addr::kSourcedObjectAlwaysTrue, 1},
      {orv::addr::kSourcedObjectAlwaysFalse, 0},
      {orv::addr::kMixDefinitionReaderIgnoredEvent, 0},
      {orv::addr::kFrameworkObjectReturnZero, 0},
  };
  // The argument 0x55 is passed to show that it has no effect on the answers.
  for (const auto& c : cases) {
    EXPECT_EQ(GuestCall<u32>(c.entry, 0x55u), c.answer) << std::hex << c.entry;
  }
}

TEST_F(FrameworkOperationsTest, AnIdentifierComponentSelectsOnItsTargetInTheClassNineList) {
  playable_test::PlayableObjects registry(image_);
  registry.Install();
  RecordingClass target_calls(image_);
  // The target: a record chain holding one object whose cursors the reset moves.
  const u32 target = image_.Reserve(sizeof(RecordChain));
  Store<u32>(target, target_calls.table());
  Store<u32>(target + 8, 0x5151);
  PooledList::Init(target + offsetof(RecordChain, list));
  const u32 member = image_.Reserve(48);
  // Position and limit both start at 9, so a reset to 3 shows as a changed position.
  Store<u32>(member + RecordChain::kFirstPosition, 9);
  Store<u32>(member + RecordChain::kFirstLimit, 9);
  const u32 value_word = image_.Reserve(4);
  Store<u32>(value_word, member);
  // PushBack is given the address of a word that holds the member, not the member itself.
  PooledList::PushBack(target + offsetof(RecordChain, list), value_word);
  IndexedList& list = registry.record().classNine;
  list = {image_.Reserve(8), 1, 2, -1};
  Store<u32>(list.data, target);
  const u32 component = image_.Reserve(sizeof(TriggerCommand));
  TriggerCommand& c = *Translate<TriggerCommand>(component);
  struct Row {
    s32 value;
    u8 mode;
    u32 selectArgument;
    u32 selectionAfter;
    u32 positionAfter;
  };
  // First row: 3 is stored, the reset moves the position from 9 to 3, and mode 2 passes 1. Second
  // row: -1 skips both store and reset, so the marker 0xEE and position 9 stay, while mode 1 still
  // makes the call, with 0.
  const Row rows[] = {
      {3, IdentifierComponent::kSelectAll, 1, 3, 3}, {-1, 1, 0, 0xEE, 9},  // no value: selection and chain untouched
  };
  for (const Row& row : rows) {
    // Call log, marker and position are set anew for each row, because the row before may have
    // changed them.
    target_calls.Clear();
    Store<u32>(target + SelectionObject::kSelectionWord, 0xEE);
    Store<u32>(member + RecordChain::kFirstPosition, 9);
    c.startValue = row.value;
    c.mode = row.mode;
    c.target = 0x5151;
    // 0x1234 stands in the context's place, which Apply does not read.
    EXPECT_EQ(GuestCall<u32>(orv::addr::kIdentifierComponentApply, component, 0x1234u, registry.registry()), 1u);
    ASSERT_EQ(target_calls.calls().size(), 1u);
    EXPECT_EQ(target_calls.calls()[0].slot, SelectionObject::kSelectSlot);
    EXPECT_EQ(target_calls.calls()[0].r[0], row.selectArgument);
    EXPECT_EQ(Load<u32>(target + SelectionObject::kSelectionWord), row.selectionAfter);
    EXPECT_EQ(Load<u32>(member + RecordChain::kFirstPosition), row.positionAfter);
  }
  // A target the list does not hold: nothing, still 1.
  target_calls.Clear();
  c.target = 0x5152;
  EXPECT_EQ(IdentifierComponent::Apply(component, 0, registry.registry()), 1u);
  EXPECT_TRUE(target_calls.calls().empty());
}

TEST_F(FrameworkOperationsTest, ACountedCursorAnswersOnceItReachesItsLimit) {
  const u32 cursor = image_.Reserve(16);
  const struct {
    u32 limit;
    u32 position;
    u32 n;
    u32 answer;
    u32 after;
  } cases[] = {{10, 8, 2, 1, 10}, {10, 8, 1, 0, 9}, {10, 0xFFFFFFFF, 2, 0, 1}, {0, 0, 0, 1, 0}};
  // 8 + 2 meets the limit of 10 exactly and answers 1, while 8 + 1 falls short. 0xFFFFFFFF + 2
  // wraps to 1 and answers 0. A limit of 0 counts as reached even with n = 0.
  for (const auto& c : cases) {
    Store<u32>(cursor + CountedCursor::kLimit, c.limit);
    Store<u32>(cursor + CountedCursor::kPosition, c.position);
    EXPECT_EQ(GuestCall<u32>(orv::addr::kCountedCursorAdvance, cursor, c.n), c.answer) << c.position << "+" << c.n;
    EXPECT_EQ(Load<u32>(cursor + CountedCursor::kPosition), c.after);
  }
}

TEST_F(FrameworkOperationsTest, AForwardingObjectUpdatesOnlyWhatItHolds) {
  RecordingClass inner_calls(image_);
  const u32 inner = image_.Reserve(16);
  Store<u32>(inner, inner_calls.table());
  // This 7 must not come out again: Update answers 0 with or without a target.
  inner_calls.Answer(framework_slot::kUpdate, 7);
  const u32 object = image_.Reserve(16);
  // No target is stored yet, so this call relies on reserved memory reading as zero. It must
  // record nothing, as the single call counted below belongs to the next Update.
  EXPECT_EQ(GuestCall<u32>(orv::addr::kForwardingObjectUpdate, object, 33u), 0u);
  Store<u32>(object + ForwardingObject::kTarget, inner);
  EXPECT_EQ(ForwardingObject::Update(object, 33), 0u);
  ASSERT_EQ(inner_calls.calls().size(), 1u);
  EXPECT_EQ(inner_calls.calls()[0].slot, framework_slot::kUpdate);
  EXPECT_EQ(inner_calls.calls()[0].r[0], 33u);
}

}  // namespace
