/*
 * Tests the viewer actions against hand-built guest objects whose virtual calls land in recording
 * functions. The fixture builds one dispatch table for fake players, and its helpers hang tracks
 * on players, players on models and models on group lists. A test sets up a small world this way,
 * runs an action and compares fields or the call log. The log and the hook counter are globals, so
 * they have to be cleared before a test counts on them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/blend/animation_playback.h"
#include "port/game/world/debug_viewer/viewer_object_groups.h"
#include "port/game/world/debug_viewer/viewer_test_support.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/property_menu/property_page.h"

namespace {

using orv::testing::ImageBuilder;

// Global because the recorders are bound as plain functions and get only the guest object's
// address and the call's arguments, not the fixture.
std::vector<std::string> g_calls;

// A recording animation player: its type hash is in its word +4, its own
// number in +8.
u32 RecTypeHash(u32 c) { return Load<u32>(c + 44); }
// Logs the player's number and the arguments in call order, then gives the answer stored at +52,
// which lets a test make one player refuse a clip.
u32 RecPlay(u32 c, u32 clip, f32 speed, f32 blend, u32 loops, f32 offset) {
  g_calls.push_back(fmt::format("play {} {:X} {} {} {:X} {}", Load<u32>(c + 48), clip, speed, blend, loops, offset));
  return Load<u32>(c + 52);
}
void RecStopAll(u32 c) { g_calls.push_back(fmt::format("stop {}", Load<u32>(c + 48))); }
void RecNothing(u32) {}

class ViewerActionsTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    g_calls.clear();
    // Every slot gets a target that does nothing, then three are replaced. The slot constants are
    // byte offsets, so dividing by 4 gives the index of a 4-byte entry.
    std::vector<u32> slots(instance_group_slot::kCount, ImageBuilder::Bind(GuestEntry<&RecNothing>, "RecNothing"));
    slots[instance_group_slot::kTypeHash / 4] = ImageBuilder::Bind(GuestEntry<&RecTypeHash>, "RecTypeHash");
    slots[instance_group_slot::kPlay / 4] = ImageBuilder::Bind(GuestEntry<&RecPlay>, "RecPlay");
    slots[instance_group_slot::kStopAll / 4] = ImageBuilder::Bind(GuestEntry<&RecStopAll>, "RecStopAll");
    player_table_ = image_.DispatchTable(slots);
    NewViewer();
  }

  // A player numbered n in the InstanceGroup layout (the recorder's words
  // sit past it), answering `type` and `play_answer`.
  u32 NewPlayer(u32 n, u32 type = kInstanceGroupTypeHash, u32 play_answer = 1) {
    // Word 0 is the dispatch table; the type, number and answer go to +44, +48 and +52, where the
    // recorders read them.
    const u32 c = image_.Reserve(64, 16);
    Store<u32>(c, player_table_);
    Store<u32>(c + 44, type);
    Store<u32>(c + 48, n);
    Store<u32>(c + 52, play_answer);
    // Sixteen bytes just cover the float at +12 that ResetTracks clears.
    InstanceGroup::At(c).layerPool = image_.Reserve(16, 4);
    return c;
  }
  // Puts the track at the head of the list, so the last one added is walked first. The nonzero
  // times make a reset visible.
  u32 AddTrack(u32 player, f32 speed) {
    const u32 t = image_.Reserve(sizeof(AnimationPlayback), 16);
    AnimationPlayback& p = AnimationPlayback::At(t);
    p.speed = speed;
    p.time = 3.0f;
    p.previousTime = 2.0f;
    p.next = InstanceGroup::At(player).activeLayers;
    InstanceGroup::At(player).activeLayers = t;
    return t;
  }
  u32 NewModel(u32 controller) {
    const u32 m = image_.Reserve(sizeof(ModelObject), 16);
    ModelObject::At(m).component = controller;
    return m;
  }
  // Appends the model to group i's live list, naming the group when needed.
  void AddToGroup(s32 i, u32 model, std::string_view name = "g") {
    ViewerObjectGroup& g = GroupAt(i);
    if (g.name == 0) {
      g.name = Text(name);
    }
    if (g.lists.models == 0) {
      g.lists.models = model;
      return;
    }
    // New models go to the tail, so the first one added stays the head, which PlayRecordAction
    // compares with the owner.
    u32 last = g.lists.models;
    while (ModelObject::At(last).next != 0) {
      last = ModelObject::At(last).next;
    }
    ModelObject::At(last).next = model;
  }
  ViewerObjectGroup& GroupAt(s32 i) {
    return *Translate<ViewerObjectGroup>(V().groups + static_cast<u32>(i) * sizeof(ViewerObjectGroup));
  }

  u32 player_table_ = 0;
};

TEST_F(ViewerActionsTest, ChannelRepeatFiresOnItsFrames) {
  const struct {
    u32 count;
    u32 fires;
  } rows[] = {{1, 1}, {2, 0}, {15, 0}, {16, 1}, {17, 0}, {32, 1}, {48, 1}, {63, 0}, {64, 1}, {65, 0}, {66, 1}, {68, 1}};
  for (const auto& row : rows) {
    // Seeded one below the row's count, since the call increments before it decides: 63 becomes 64
    // and fires, 64 becomes 65 and does not.
    V().channelRepeat[24] = row.count - 1;
    EXPECT_EQ(DebugViewer::ChannelRepeatFires(24), row.fires) << "count " << row.count;
    EXPECT_EQ(V().channelRepeat[24], row.count);
  }
}

// The channel count itself is the first index out of range, so this catches a bound that is off by
// one.
TEST_F(ViewerActionsTest, ChannelRepeatRefusesChannelsPastTheTable) {
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(DebugViewer::ChannelRepeatFires(kViewerChannelCount), 0u);
  EXPECT_EQ(V().switchD, 0u) << "the word after the counters is untouched";
}

TEST_F(ViewerActionsTest, FindGroupByNameMatchesWholeNamesOnly) {
  GroupAt(0).name = Text("abc");
  // Group 1 is given no name here, so the search has to get past it to reach "ab".
  GroupAt(2).name = Text("ab");
  GroupAt(3).name = Text("");
  const struct {
    const char* name;
    s32 index;
  } rows[] = {{"abc", 0}, {"ab", 2}, {"", 3}, {"a", -1}, {"abcd", -1}};
  for (const auto& row : rows) {
    ViewerObjectGroup* g = DebugViewer::FindGroupByName(Text(row.name));
    EXPECT_EQ(g, row.index < 0 ? nullptr : &GroupAt(row.index)) << "name '" << row.name << "'";
  }
  GroupAt(3).name = 0;
  EXPECT_EQ(DebugViewer::FindGroupByName(Text("")), nullptr) << "free records never match";
  // The record named "abc" is still in place, so only the zero count can cause the miss.
  V().groupCount = 0;
  EXPECT_EQ(DebugViewer::FindGroupByName(Text("abc")), nullptr);
}

TEST_F(ViewerActionsTest, FindViewIndexAnswersTheFirstMatch) {
  V().viewIds[0] = 5;
  V().viewIds[1] = 7;
  V().viewIds[2] = 7;
  V().viewCount = 3;
  EXPECT_EQ(DebugViewer::FindViewIndex(7), 1);
  EXPECT_EQ(DebugViewer::FindViewIndex(5), 0);
  EXPECT_EQ(DebugViewer::FindViewIndex(9), -1);
  V().viewCount = 0;
  EXPECT_EQ(DebugViewer::FindViewIndex(5), -1);
}

TEST_F(ViewerActionsTest, TrackValueAndResetTouchOnlyTrackPlayers) {
  const u32 player = NewPlayer(1);
  // This player has the same layout but another hash, so its track and pool value must come
  // through both actions unchanged.
  const u32 other = NewPlayer(2, 0x12345678);
  const u32 t1 = AddTrack(player, 1.0f);
  const u32 t2 = AddTrack(player, 1.0f);
  const u32 foreign = AddTrack(other, 1.0f);
  AddToGroup(0, NewModel(player));
  AddToGroup(1, NewModel(other));
  AddToGroup(1, NewModel(0));
  Store<f32>(InstanceGroup::At(player).layerPool + 12, 9.0f);
  Store<f32>(InstanceGroup::At(other).layerPool + 12, 9.0f);

  V().appliedTrackValue = 0.25f;
  DebugViewer::ApplyTrackValue();
  EXPECT_EQ(AnimationPlayback::At(t1).speed, 0.25f);
  EXPECT_EQ(AnimationPlayback::At(t2).speed, 0.25f);
  EXPECT_EQ(AnimationPlayback::At(foreign).speed, 1.0f);

  DebugViewer::ResetTracks();
  for (u32 t : {t1, t2}) {
    EXPECT_EQ(AnimationPlayback::At(t).time, 0.0f);
    EXPECT_EQ(AnimationPlayback::At(t).previousTime, 0.0f);
  }
  EXPECT_EQ(Load<f32>(InstanceGroup::At(player).layerPool + 12), 0.0f);
  EXPECT_EQ(AnimationPlayback::At(foreign).time, 3.0f);
  EXPECT_EQ(Load<f32>(InstanceGroup::At(other).layerPool + 12), 9.0f);
}

TEST_F(ViewerActionsTest, PlayRecordActionFollowsTheSwitch) {
  const u32 owner = NewModel(NewPlayer(1));
  // Its play answer is 0, so the action must follow the attempt with a stop.
  const u32 mate = NewModel(NewPlayer(2, kInstanceGroupTypeHash, 0));
  const u32 stranger = NewModel(NewPlayer(3));
  AddToGroup(0, owner);
  AddToGroup(0, mate);
  AddToGroup(1, stranger);
  ScriptValue* on = Int(1);
  V().switchD = tol::memory::HostToGuest(on);

  DebugViewer::PlayRecordAction(owner, 0xC1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"play 1 C1 1 0.5 7FFFFFFF 0", "play 1 C1 1 0.5 7FFFFFFF 0",
                                               "play 2 C1 1 0.5 7FFFFFFF 0", "stop 2", "play 3 C1 1 0.5 7FFFFFFF 0"}))
      << "the owner is asked twice; a refused clip stops that player";

  g_calls.clear();
  // switchD still refers to this value, so changing the payload turns the switch off for the next
  // call.
  on->payload = 0;
  DebugViewer::PlayRecordAction(owner, 0xC1);
  // Player 2 is in the list headed by the owner and is left alone; only player 3 in group 1 is
  // stopped.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"play 1 C1 1 0.5 7FFFFFFF 0", "stop 3"}))
      << "the owner's group is skipped whole";
}

TEST_F(ViewerActionsTest, FlipToggleAndShowObjectMenu) {
  DebugViewer::FlipToggle();
  EXPECT_EQ(V().toggleFlag, 1u);
  DebugViewer::FlipToggle();
  EXPECT_EQ(V().toggleFlag, 0u);

  V().mainMenu = PropertyPage::Construct(image_.Reserve(sizeof(PropertyPage), 4), Text("main"));
  V().objectMenu = PropertyPage::Construct(image_.Reserve(sizeof(PropertyPage), 4), Text("objects"));
  Translate<PropertyPage>(V().objectMenu)->isOpen = 0;
  DebugViewer::ShowObjectMenu();
  EXPECT_EQ(Translate<PropertyPage>(V().mainMenu)->isOpen, 0u);
  EXPECT_EQ(Translate<PropertyPage>(V().objectMenu)->isOpen, 1u);
}

u32 g_hook_calls = 0;
void CountHook(u32) { ++g_hook_calls; }

TEST_F(ViewerActionsTest, RunEmptyFramesAdvancesTheFrameCounterByThree) {
  const u32 hook = ImageBuilder::Bind(GuestEntry<&CountHook>, "CountHook");
  // One counting hook in all slots catches any system call, wanted or not; three frames of seven
  // calls make 21.
  std::vector<u32> slots(system_slot::kSystemServicesSlotCount, hook);
  const u32 system = image_.Reserve(0x100, 16);
  Store<u32>(system, image_.DispatchTable(slots));
  SystemServicesInstance() = system;
  RenderFrameCounter().get() = 40;
  g_hook_calls = 0;
  DebugViewer::RunEmptyFrames();
  EXPECT_EQ(RenderFrameCounter().get(), 43u);
  EXPECT_EQ(g_hook_calls, 3u * 7u) << "seven hooks a frame";
  // Cleared so that later tests do not pick up a system built in this test's image.
  SystemServicesInstance() = 0;
}

}  // namespace
