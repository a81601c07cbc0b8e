/*
 * Checks start-up, the stop pass and the SoundApi entry points by calling them on guest memory and
 * reading the words back. The base fixture builds texts, lists and objects in an image, and its
 * tests cover block ownership, name cutting, stopping and the answers without a registry. The
 * derived fixture adds a constructed service as the registry and an action root, so that listener
 * and ramp calls reach the service's fields.
 */
#include "port/game/sound/framework/framework_globals.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "kit/system/call_log.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/actions/action_node.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_control_services.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::ScopedLogCapture;
using G = FrameworkGlobals;

// Name gives the guest address of a text placed in the image, since InitGlobals takes addresses
// and not host strings.
class FrameworkGlobalsTest : public orv::testing::GuestTest {
 protected:
  u32 Name(const std::string& text) { return image_.Text(text.c_str()); }
  orv::testing::ImageBuilder image_;
};

TEST_F(FrameworkGlobalsTest, GivenBlocksAreUsedAsTheyAreAndNothingIsAllocated) {
  // Nonzero values go in first, so the zeros expected below show that InitGlobals wrote them.
  ActionRootInstance() = 0x90000010;
  ObjectRegistryInstance() = 0x90000020;
  Store<u8>(G::kBlockAOwned, 1);
  EXPECT_EQ(ObjectSystem::InitGlobals(Name("sound"), 0x200, 0x1000, 0x90100000, 0x90200000, 3), 0u);
  EXPECT_EQ(ActionRootInstance(), 0u);
  EXPECT_EQ(ObjectRegistryInstance(), 0u);
  EXPECT_EQ(Load<u32>(G::kBlockAPointer), 0x90100000u);
  EXPECT_EQ(Load<u32>(G::kBlockBPointer), 0x90200000u);
  EXPECT_EQ(Load<u32>(G::kBlockASize), 0x200u);
  EXPECT_EQ(Load<u32>(G::kBlockBSize), 0x1000u);
  // Both flags are 0 or 1, so a sum of 0 means that neither block is owned.
  EXPECT_EQ(Load<u8>(G::kBlockAOwned) + Load<u8>(G::kBlockBOwned), 0) << "nothing allocated";
  EXPECT_EQ(ArenaAlignment(), 8u);
  EXPECT_EQ(Load<u8>(G::kConfigurationByte), 3);
  EXPECT_STREQ(Translate<char>(kSoundBasePathAddress), "sound");
}

TEST_F(FrameworkGlobalsTest, AllocatedBlocksAreOwnedAndAFailedOneStaysUnowned) {
  // A size of 0xFFFFFFFF cannot be met, so block A's 64 bytes are allocated and block B's request
  // then fails.
  EXPECT_EQ(ObjectSystem::InitGlobals(Name("n"), 64, 0xFFFFFFFF, 0, 0, 0), 1u) << "block B fails";
  const u32 a = Load<u32>(G::kBlockAPointer);
  EXPECT_TRUE(AllocatorA().Owns(a));
  EXPECT_EQ(Load<u8>(G::kBlockAOwned), 1);
  EXPECT_EQ(Load<u8>(G::kBlockBOwned), 0);

  // A marker in B's pointer word shows whether the second call reaches block B at all.
  Store<u32>(G::kBlockBPointer, 0x12345678);
  EXPECT_EQ(ObjectSystem::InitGlobals(Name("n"), 0xFFFFFFFF, 64, 0, 0, 0), 1u) << "block A fails";
  // The first call left this flag at 1, so 0 here means the flags are cleared even when block A's
  // allocation fails.
  EXPECT_EQ(Load<u8>(G::kBlockAOwned), 0);
  EXPECT_EQ(Load<u32>(G::kBlockBPointer), 0x12345678u) << "block B untouched";
  EXPECT_EQ(Load<u8>(G::kBlockBOwned), 0);
}

TEST_F(FrameworkGlobalsTest, ANameThatFillsTheBufferIsCutAndReported) {
  // 63 characters and the terminator just fill the 64 bytes; 64 is the first length that is cut
  // and logged.
  const struct {
    u32 length;
    u32 kept;
    bool reported;
  } cases[] = {{63, 63, false}, {64, 63, true}, {80, 63, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    ScopedLogCapture capture;
    // A nonzero last byte makes sure the terminator comes from this call and is not left over from
    // the case before.
    Store<u8>(kSoundBasePathAddress + 63, 0x55);
    ASSERT_EQ(ObjectSystem::InitGlobals(Name(std::string(c.length, 'x')), 4, 4, 0x90100000, 0x90200000, 0), 0u);
    EXPECT_EQ(std::string(Translate<char>(kSoundBasePathAddress)), std::string(c.kept, 'x'));
    EXPECT_EQ(capture.Contains("Sound framework name has"), c.reported);
  }
}

TEST_F(FrameworkGlobalsTest, TheStopPassEmptiesTheListsWithoutARegistry) {
  orv::testing::RecordingClass queued(image_);
  // A running list of three queued objects of the recording class.
  auto make_list = [&] {
    const u32 entries = image_.Reserve(3 * 4, 4);
    for (u32 i = 0; i < 3; ++i) {
      const u32 entry = image_.Reserve(sizeof(PlayEntry), 4);
      const u32 object = image_.Reserve(12, 4);
      // The first word of an object is its class table, so the recording class logs each operation
      // called on it.
      Store<u32>(object, queued.table());
      Translate<PlayEntry>(entry)->object = object;
      Store<u32>(entries + i * 4, entry);
    }
    ObjectListRecord list{};
    list.entries = entries;
    list.capacity = 3;
    list.count = 3;
    // Any nonzero value would do; it makes the reset of the current entry to 0 visible.
    list.current = 0x90000040;
    list.runState = ObjectList::kRunning;
    return image_.Bytes(&list, sizeof(list));
  };
  const u32 a = make_list();
  const u32 b = make_list();
  const u32 sequencer_list = make_list();
  Sequencer s{};
  // The sequencer is paused while its list is running, so the two idle checks below each need a
  // real change of state.
  s.runState = ObjectList::kPaused;
  s.list = sequencer_list;
  const u32 sequencer = image_.Bytes(&s, sizeof(s));
  ObjectSystem::SetLists(a, b, sequencer);
  // The answer is 1 for want of a registry, yet the lists must have been stopped all the same.
  EXPECT_EQ(ObjectSystem::StopAllObjects(), 1u);
  // Three lists of three objects give nine stops, one for each object.
  EXPECT_EQ(queued.CallsTo(framework_slot::kStop).size(), 9u) << "every queued object of the three lists stops";
  for (const u32 l : {a, b}) {
    EXPECT_EQ(Translate<ObjectListRecord>(l)->count, 0u);
    EXPECT_EQ(Translate<ObjectListRecord>(l)->current, 0u);
  }
  EXPECT_EQ(Translate<Sequencer>(sequencer)->runState, ObjectList::kIdle) << "the sequencer is idle again";
  EXPECT_EQ(Translate<ObjectListRecord>(sequencer_list)->runState, ObjectList::kIdle);
  EXPECT_EQ(Translate<ObjectListRecord>(sequencer_list)->count, 3u) << "a reset keeps the queue";
  EXPECT_EQ(Load<u32>(G::kFirstList), a) << "the lists live in the framework's words";
  EXPECT_EQ(Load<u32>(G::kThirdList), sequencer);
}

TEST_F(FrameworkGlobalsTest, EveryEntryPointAnswersOneBeforeStartUp) {
  ObjectRegistryInstance() = 0;
  // One vector serves as all four pose arguments; its contents do not matter, as SetListener
  // returns before using them.
  const u32 v = image_.Reserve(12, 4);
  const std::array<std::pair<const char*, std::function<u32()>>, 6> entries{{
      {"CallService", [] { return SoundApi::CallService(); }},
      {"ResumeAll", [] { return SoundApi::ResumeAll(); }},
      {"PauseAll", [] { return SoundApi::PauseAll(); }},
      {"ResetStates", [] { return SoundApi::ResetStates(); }},
      {"SetRampDefault", [] { return SoundApi::SetRampDefault(); }},
      {"SetListener", [v] { return SoundApi::SetListener(v, v, v, v); }},
  }};
  // The name labels a failure, as the loop would not otherwise tell which entry point answered
  // wrongly.
  for (const auto& [name, call] : entries) {
    EXPECT_EQ(call(), 1u) << name;
  }
}

// Provides a service and a root for the listener calls. The root's kind is left as reserved, and
// the first test relies on it reading as 0.
class ListenerEntryTest : public FrameworkGlobalsTest {
 protected:
  void SetUp() override {
    FrameworkGlobalsTest::SetUp();
    // SetListener loads its 0 and 1 from these guest words, so the default pose is right only once
    // they are filled.
    Store<f32>(kFrameworkZero, 0.0f);
    Store<f32>(kFrameworkUnit, 1.0f);
    service_ = image_.Reserve(sizeof(ServiceObject), 4);
    ServiceObject::Construct(service_);
    ObjectRegistryInstance() = service_;
    root_ = image_.Reserve(ActionNode::kSize, 4);
    ActionRootInstance() = root_;
    // Position, velocity, up and front, chosen to differ from the default pose in each vector so
    // that the two cannot be confused.
    const f32 pose[12] = {5, 6, 7, 0.5f, 0.25f, 0.125f, 0, 0, -1, 1, 0, 0};
    vectors_ = image_.Reserve(sizeof(pose), 4);
    for (u32 i = 0; i < 12; ++i) {
      Store<f32>(vectors_ + i * 4, pose[i]);
    }
  }
  // Flattens the service's listener fields into the order of the pose array, so one comparison
  // covers all twelve floats.
  std::array<f32, 12> Stored() {
    const ServiceObject& s = *Translate<ServiceObject>(service_);
    return {s.listenerPosition[0], s.listenerPosition[1], s.listenerPosition[2], s.listenerVelocity[0],
            s.listenerVelocity[1], s.listenerVelocity[2], s.listenerUp[0],       s.listenerUp[1],
            s.listenerUp[2],       s.listenerFront[0],    s.listenerFront[1],    s.listenerFront[2]};
  }
  // Each vector is three floats, so the addresses lie 12 bytes apart.
  u32 Call() { return SoundApi::SetListener(vectors_, vectors_ + 12, vectors_ + 24, vectors_ + 36); }
  u32 service_ = 0, root_ = 0, vectors_ = 0;
};

TEST_F(ListenerEntryTest, TheCallersPosePassesWhileNoKindRuns) {
  EXPECT_EQ(Call(), 0u);
  EXPECT_EQ(Stored(), (std::array<f32, 12>{5, 6, 7, 0.5f, 0.25f, 0.125f, 0, 0, -1, 1, 0, 0}));
  ActionRootInstance() = 0;
  // The changed x shows that the second call, made without a root, stored the pose anew.
  Store<f32>(vectors_, 9.0f);
  EXPECT_EQ(Call(), 0u);
  EXPECT_EQ(Stored()[0], 9.0f) << "no root";
}

TEST_F(ListenerEntryTest, ARunningKindKeepsTheDefaultPose) {
  // SetListener tests only for a nonzero kind, so 4 stands for any of them.
  Translate<ActionNode>(root_)->kind = 4;
  EXPECT_EQ(Call(), 0u);
  EXPECT_EQ(Stored(), (std::array<f32, 12>{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST_F(ListenerEntryTest, TheRampDefaultGoesToTheService) {
  EXPECT_EQ(SoundApi::SetRampDefault(), 0u);
  EXPECT_EQ(Translate<ServiceObject>(service_)->rampValue, G::kRampDefault);
}

}  // namespace
