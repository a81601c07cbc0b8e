#include "port/game/sound/objects/framework_operations.h"

#include <gtest/gtest.h>

#include "kit/core/guest_thread.h"
#include "port/game/core/containers/framework_destructors.h"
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
  Store<u32>(target + 8, 0x4242);
  IndexedList& list = registry.record().classNine;
  list = {image_.Reserve(8), 1, 2, -1};
  Store<u32>(list.data, target);
  target_calls.Answer(kTriggerCommandApplySlot, 9);

  const u32 command = image_.Reserve(sizeof(TriggerCommand));
  Translate<TriggerCommand>(command)->target = 0x4242;
  EXPECT_EQ(GuestCall<u32>(orv::addr::kTriggerCommandApplyToTarget, command, registry.registry()), 9u);
  ASSERT_EQ(target_calls.calls().size(), 1u);
  EXPECT_EQ(target_calls.calls()[0].slot, kTriggerCommandApplySlot);
  EXPECT_EQ(target_calls.calls()[0].object, target);
  // An identifier the list does not hold calls nothing.
  Translate<TriggerCommand>(command)->target = 0x4243;
  EXPECT_EQ(TriggerCommand::ApplyToTarget(command, registry.registry()), 0u);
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
  for (const auto& c : cases) {
    Store<u32>(object + FrameworkObject::kRunWord, c.word);
    EXPECT_EQ(GuestCall<u32>(orv::addr::kFrameworkObjectClearRunWordIfDone, object), 0u);
    EXPECT_EQ(Load<u32>(object + FrameworkObject::kRunWord), c.after_if_done) << c.word;
    EXPECT_EQ(FrameworkObject::ClearRunWord(object), 0u);
    EXPECT_EQ(Load<u32>(object + FrameworkObject::kRunWord), 0u) << c.word;
  }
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
  for (const auto& c : cases) {
    EXPECT_EQ(GuestCall<u32>(c.entry, 0x55u), c.answer) << std::hex << c.entry;
  }
}

}  // namespace
