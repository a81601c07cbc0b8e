// The base widget's animation player, its completion notifications, its
// draw-group and update-list membership and its small operations, on
// widgets built in the test's memory with the base class table, a few of
// whose slots record their calls.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "port/game/render/draw/ui_image_constants.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// One log serves the whole file and outlives each fixture, so SetUp empties it. Tests that check
// in stages clear it between stages, because the expected lists match the complete log.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

void RecordPlay(u32, f32 s, f32 l, f32 e, u32 ease, s32 passes) {
  Calls().push_back(fmt::format("play {} {} {} {} {}", s, l, e, ease, passes));
}
// The flag arrives in a full register word; masking to the low byte keeps whatever the upper bits
// hold out of the comparison.
void RecordKeyMissing(u32, u32 flag) { Calls().push_back(fmt::format("key missing {}", flag & 0xFF)); }
void RecordRefresh(u32) { Calls().push_back("refresh"); }
void RecordPlayingStep(u32) { Calls().push_back("playing step"); }
void RecordLeave(u32, u32 flag) { Calls().push_back(fmt::format("leave {}", flag & 0xFF)); }
void RecordEnter(u32, u32 flag) { Calls().push_back(fmt::format("enter {}", flag & 0xFF)); }
void RecordLeaveUpdate(u32) { Calls().push_back("leave update list"); }
// The word at +20 is the object's registry key, printed in hexadecimal to tell the receivers
// apart. The fifth word prints as signed, so 0xFFFFFFFF reads -1.
void RecordNotified(u32 self, u32 a, u32 b, u32 c, u32 d, u32 e, u32 one) {
  Calls().push_back(
      fmt::format("notified {:X}: {} {} {} {} {} {}", Load<u32>(self + 20), a, b, c, d, static_cast<s32>(e), one));
}
u32 AnswerOrder(u32 widget) { return Load<u32>(widget + 256); }  // the test keeps the order in +256

class WidgetPlayerTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    Calls().clear();
    InitUiManagerStatics();
  }
  // A class table: the base one with the given slots replaced.
  u32 Table(const std::vector<std::pair<u32, u32>>& replaced) {
    // Copying the base table first keeps the remaining operations working when the tested code
    // calls them. The slot names are byte offsets, hence the division: offset 8 replaces slots[2].
    std::vector<u32> slots(ui_slot::kCount);
    for (u32 i = 0; i < ui_slot::kCount; ++i) slots[i] = Load<u32>(UiWidgetClassTable() + 4 * i);
    for (auto [slot, address] : replaced) slots[slot / 4] = address;
    return image_.DispatchTable(slots);
  }
  // A widget built by the base constructor in the test's memory, with its
  // key track and, when given, its own class table.
  u32 Widget(u32 track = 0, u32 table = 0) {
    const u32 w = image_.Reserve(sizeof(UiWidget), 16);
    UiWidget::Construct(w);
    // This must follow Construct, which writes the base class table into the same word. Construct
    // also binds the canvas from the current canvas key, so a test that needs another key sets it
    // before calling Widget.
    if (table != 0) Translate<UiWidget>(w)->classTable = table;
    Translate<UiWidget>(w)->keyTrack = track;
    return w;
  }
  // A track of 40-byte keys {id, frame}, shown and opaque.
  u32 Track(const std::vector<std::pair<u32, u32>>& keys) {
    // The four spare bytes keep the reservation from being empty when the list has no keys.
    const u32 array = image_.Reserve(sizeof(UiKey40) * static_cast<u32>(keys.size()) + 4, 4);
    for (u32 i = 0; i < keys.size(); ++i) {
      UiKey40& k = *Translate<UiKey40>(array + i * sizeof(UiKey40));
      k.keyId = keys[i].first;
      k.frame = keys[i].second;
      k.opacity = 0xFF;
      k.shown = 1;
      // With x equal to the frame number, an interpolated x tells which frame was evaluated:
      // between keys at 10 and 20, frame 15 gives x 15.
      k.x = static_cast<f32>(keys[i].second);
    }
    const u32 track = image_.Reserve(sizeof(UiKeyTrack), 4);
    Translate<UiKeyTrack>(track)->keys = array;
    Translate<UiKeyTrack>(track)->count = static_cast<u16>(keys.size());
    return track;
  }
  static UiWidget& W(u32 w) { return *Translate<UiWidget>(w); }
  static u32 Bind(PPCFunc* f) { return ImageBuilder::Bind(f); }

  ImageBuilder image_;
};

// Drives StepAnimation by hand on widgets without a key track, so only the frame counter, the
// playing byte and the pass count are under test.
TEST_F(WidgetPlayerTest, StepsFollowTheFrameSequenceOfEachPlay) {
  struct Row {
    const char* name;
    f32 start, loop, end;
    s32 passes;
    std::vector<f32> frames;  // the current frame after each step
    bool playing;             // afterwards
    s32 passesAfter;
  };
  // When start and end differ, a pass that is not the last jumps to the loop frame on the step
  // that would reach the end, so the end frame shows just once. With start 0, loop 1, end 2 and
  // two passes: step one gives 1, step two would give 2 but spends a pass and lands on 1, step
  // three gives 2 and stops. A bounce does show its end frame on every return.
  const Row rows[] = {
      {"a bounce with start equal to end: out to the loop-back frame and back, a pass each return",
       2,
       5,
       2,
       2,
       {3, 4, 5, 4, 3, 2, 3, 4, 5, 4, 3, 2},
       false,
       0},
      {"a bounce below the end frame", 5, 2, 5, 1, {4, 3, 2, 3, 4, 5}, false, 0},
      {"one pass finishes on the step that reaches the end", 0, 0, 3, 1, {1, 2, 3}, false, 0},
      {"-1 passes jump back to the loop-back frame each time", 0, 1, 3, -1, {1, 2, 1, 2, 1, 2}, true, -1},
      {"0 passes become -1 and loop", 0, 0, 2, 0, {1, 0, 1, 0, 1}, true, -1},
      {"backward to the end frame", 3, 3, 0, 1, {2, 1, 0}, false, 0},
      {"two passes go round once more", 0, 1, 2, 2, {1, 1, 2}, false, 0},
      {"frames 2.9 and 2.1 count as equal: nothing moves", 2.9f, 2.2f, 2.1f, 1, {2, 2, 2}, true, 1},
      {"a still frame stays stopped", 4, 4, 4, 1, {4, 4}, false, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const u32 w = Widget();
    // A fresh widget for each row starts from the constructed state, so no pass count or frame
    // carries over from the row before.
    UiWidget::Play(w, r.start, r.loop, r.end, 0, r.passes);
    std::vector<f32> frames;
    // The length of the expected list sets the number of steps. The playing byte and pass count of
    // a row therefore describe the widget after exactly that many steps, which matters for the
    // endless rows.
    for (size_t i = 0; i < r.frames.size(); ++i) {
      UiWidget::StepAnimation(w);
      frames.push_back(W(w).currentFrame);
    }
    // Exact comparison works because the frames are whole numbers, which f32 holds without
    // rounding. The row that starts at 2.9 also lands on 2, since stepping works in whole frames.
    EXPECT_EQ(frames, r.frames);
    EXPECT_EQ(W(w).playing, r.playing ? 1 : 0);
    EXPECT_EQ(W(w).passes.value(), r.passesAfter);
    EXPECT_EQ(W(w).changed, 1) << "every step marks the widget changed";
  }
}

TEST_F(WidgetPlayerTest, PlayJoinsTheUpdateListAndAStillFrameMarksAChangeOnlyWhenTheStartMoves) {
  // Positions run from 0 to 10 over frames 0 to 10, so evaluating at frame 3 must give x = 3.
  const u32 w = Widget(Track({{1, 0}, {2, 10}}));
  UiWidget::Play(w, 3, 3, 3, 0, 1);
  EXPECT_EQ(W(w).playing, 0) << "a still frame";
  EXPECT_EQ(W(w).changed, 1) << "its start moved from 0";
  EXPECT_EQ(W(w).inTickList, 1);
  EXPECT_EQ(W(w).inDrawList, 1) << "the track shows it";
  EXPECT_FLOAT_EQ(W(w).state.x.value(), 3.0f) << "evaluated at the new frame";
  // The flag is cleared by hand so that the next check sees only what the second Play does.
  W(w).changed = 0;
  UiWidget::Play(w, 3, 3, 3, 0, 1);
  EXPECT_EQ(W(w).changed, 0) << "the same start again";
  // The frames are the same as before; the pass count alone decides that this one plays.
  UiWidget::Play(w, 3, 3, 3, 0, -1);
  EXPECT_EQ(W(w).playing, 1) << "endless passes play even a single frame";
  EXPECT_EQ(W(w).changed, 0);
  UiWidget::Play(w, 0, 0, 10, 1, 1);
  EXPECT_EQ(W(w).easeMode.value(), 1u);
  EXPECT_EQ(W(w).phase.value(), 0u);
  // Stepping to the end stops it; the refresh after the last evaluation
  // takes it out of the update list.
  for (u32 i = 0; i < 10; ++i) UiWidget::StepAnimation(w);
  EXPECT_EQ(W(w).playing, 0);
  EXPECT_EQ(W(w).inTickList, 0);
  EXPECT_EQ(W(w).shownCopy.value(), 1);
}

TEST_F(WidgetPlayerTest, KeyAddressedPlaysAskForTheirFramesOrReportAMissingKey) {
  const u32 table = Table(
      {{ui_slot::kPlay, Bind(GuestEntry<&RecordPlay>)}, {ui_slot::kKeyMissing, Bind(GuestEntry<&RecordKeyMissing>)}});
  // The id 0xB appears twice, at frames 20 and 40, to pin down that the lookup takes the first
  // match. A quarter of the way from 0xA is then 10 + 0.25 * 10 = 12.5; the later key would give
  // 17.5.
  const u32 w = Widget(Track({{0xA, 10}, {0xB, 20}, {0xC, 30}, {0xB, 40}}), table);
  W(w).currentFrame = 12.0f;
  // Playing to a key starts and loops at the current frame, 12, and ends at the key's frame, 30.
  EXPECT_EQ(UiWidget::PlayToKey(w, 0xC, 1), 1u);
  EXPECT_EQ(W(w).passes.value(), 1);
  EXPECT_EQ(UiWidget::SeekBetweenKeys(w, 0xA, 0xB, 0.25f), 1u) << "the first key with the id";
  // The same key twice spans no frames, so the fraction has no effect: 30 + 0.5 * 0 = 30.
  EXPECT_EQ(UiWidget::SeekBetweenKeys(w, 0xC, 0xC, 0.5f), 1u);
  EXPECT_EQ(UiWidget::PlayBetweenKeys(w, 0xA, 0xB, 0xC, 2, 3), 1u);
  // The recorder stores nothing in the widget, so the 3 was written by PlayBetweenKeys itself,
  // apart from the request it sends through the kPlay slot.
  EXPECT_EQ(W(w).passes.value(), 3);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"play 12 12 30 1 1", "play 12.5 12.5 12.5 0 1", "play 30 30 30 0 1",
                                               "play 10 20 30 2 3"}));
  Calls().clear();
  EXPECT_EQ(UiWidget::PlayToKey(w, 0xD, 1), 0u);
  EXPECT_EQ(UiWidget::SeekBetweenKeys(w, 0xA, 0xD, 0.5f), 0u);
  // The first two keys exist and only the last is missing, yet no play is requested: all three
  // lookups must succeed first.
  EXPECT_EQ(UiWidget::PlayBetweenKeys(w, 0xA, 0xB, 0xD, 0, 1), 0u);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"key missing 1", "key missing 1", "key missing 1"}));
  Calls().clear();
  EXPECT_EQ(UiWidget::PlayToKey(Widget(0, table), 0xA, 0), 0u) << "no track: every key is missing";
  EXPECT_EQ(Calls(), (std::vector<std::string>{"key missing 1"}));
  // The failed calls asked for one pass, so the 3 left from the earlier play shows that the keys
  // are looked up before the pass count is written.
  EXPECT_EQ(W(w).passes.value(), 3) << "a missing key changes nothing";
}

TEST_F(WidgetPlayerTest, NotificationsGoToRegisteredObjectsInOrderOnlyWhenAsked) {
  const u32 notified = Table({{ui_slot::kInvoke, Bind(GuestEntry<&RecordNotified>)}});
  const auto object = [&](u32 key) {
    const u32 o = Widget(0, notified);
    // The key must be in place before Insert, because later lookups find the object by it. Insert
    // takes the address of the embedded node, not of the widget.
    W(o).registryNode.key = key;
    KeyedRegistry::Insert(o + KeyedRegistry::kNodeOffset);
    return o;
  };
  object(0x10);
  object(0x30);
  const auto ask = [&](u32 w, s32 count) {
    UiWidget& x = W(w);
    // The keys descend, so the expected order can only come from the index. The unregistered one
    // sits in the middle to show that a failed lookup skips its entry and the next still goes out.
    const u32 keys[3] = {0x30, 0x20, 0x10};  // 0x20 is not registered
    for (u32 i = 0; i < 3; ++i) {
      x.notifyKey[i] = keys[i];
      x.notifyA[i] = 100 + i;
      x.notifyB[i] = 200 + i;
      x.notifyC[i] = 300 + i;
      x.notifyD[i] = 400 + i;
      // The fifth words are 7, 8 and -1. Entry 0 is delivered as 8 and entry 2 stays -1; entry 1
      // has no receiver.
      x.notifyE[i] = i == 2 ? 0xFFFFFFFFu : 7 + i;
    }
    x.notifyCount = count;
  };

  // The notify byte set, a count above three: three at most, in index order.
  const u32 w = Widget();
  UiWidget::Play(w, 0, 0, 2, 0, 1);
  ask(w, 5);
  // The helper fills the entries and the count but leaves this byte alone, so each case decides
  // for itself whether notifications are wanted.
  W(w).notifyOnFinish = 1;
  // From frame 0 to 2 in one pass: this step reaches frame 1 and must stay silent, the next one
  // ends the pass.
  UiWidget::StepAnimation(w);
  EXPECT_TRUE(Calls().empty()) << "nothing before the last pass ends";
  UiWidget::StepAnimation(w);
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"notified 30: 100 200 300 400 8 1", "notified 10: 102 202 302 402 -1 1"}))
      << "the fifth word is raised by one unless it is -1";
  // Both are cleared once the notifications have gone out, so a request covers one finish and has
  // to be made again for the next play.
  EXPECT_EQ(W(w).notifyCount.value(), 0);
  EXPECT_EQ(W(w).notifyOnFinish, 0);

  // Without the byte nothing goes out.
  Calls().clear();
  const u32 quiet = Widget();
  UiWidget::Play(quiet, 0, 0, 1, 0, 1);
  ask(quiet, 2);
  UiWidget::StepAnimation(quiet);
  EXPECT_EQ(W(quiet).playing, 0);
  EXPECT_TRUE(Calls().empty());

  // No registered object: the counters are cleared all the same.
  const u32 lonely = Widget();
  UiWidget::Play(lonely, 0, 0, 1, 0, 1);
  ask(lonely, 1);
  // The count of 1 limits delivery to entry 0, and that entry now names a key without an object.
  W(lonely).notifyKey[0] = 0x99;
  W(lonely).notifyOnFinish = 1;
  UiWidget::StepAnimation(lonely);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(W(lonely).notifyCount.value(), 0);
  EXPECT_EQ(W(lonely).notifyOnFinish, 0);
}

TEST_F(WidgetPlayerTest, DrawOrdersChooseTheListAndWidgetsJoinTheGroupOfTheirCanvasKey) {
  const u32 table = Table({{ui_slot::kPriority, Bind(GuestEntry<&AnswerOrder>)}});
  const u32 track = Track({{1, 0}});
  struct Row {
    u32 order;
    u32 list;
  };
  // The limit lies between 200 and 201, and the order is compared as unsigned: 0x80000000 goes to
  // list 1, where a signed comparison would see a negative number and choose list 0.
  const Row rows[] = {{0, 0}, {200, 0}, {201, 1}, {0x80000000, 1}, {0xFFFFFFFF, 1}};
  // Set before any widget is built, since the constructor reads it to choose the canvas.
  CurrentCanvasKey().get() = 0;
  // There are two ways into the draw group, and both must choose the same list for the same order.
  for (bool sorted : {true, false}) {
    for (const Row& r : rows) {
      const u32 w = Widget(track, table);
      EXPECT_EQ(W(w).canvas.value(), kDefaultCanvas) << "no current canvas: the built-in group";
      Store<u32>(w + 256, r.order);
      // The constructor leaves the state untouched and nothing is evaluated here, so the shown
      // word has to be set by hand.
      W(w).state.shown = 1;
      if (sorted) {
        UiWidget::InsertIntoDrawList(w, 0);
      } else {
        UiWidget::AddToDrawList(w, 0);
      }
      const UiCanvas& c = *Translate<UiCanvas>(kDefaultCanvas);
      // The lists link the nodes embedded in widgets, so the tail is the address of drawNode
      // rather than of the widget.
      EXPECT_EQ(u32{c.lists[r.list].last}, w + offsetof(UiWidget, drawNode)) << "order " << r.order;
      UiWidget::RemoveFromDrawList(w, 0);
      EXPECT_EQ(W(w).inDrawList, 0);
      // The rows share the built-in canvas, so both lists must be empty again before the next
      // widget joins.
      EXPECT_EQ(c.lists[0].count + c.lists[1].count, 0u) << "order " << r.order;
    }
  }

  // A key without a canvas: never drawn, said once; a canvas made later is
  // joined on re-binding.
  CurrentCanvasKey().get() = 0x77;
  // The capture has to be open before the widget is built, because the message comes from its
  // construction.
  orv::testing::ScopedLogCapture log;
  const u32 w = Widget(track, table);
  EXPECT_EQ(W(w).canvas.value(), 0u);
  EXPECT_EQ(W(w).canvasKey.value(), 0x77u);
  EXPECT_EQ(log.Messages().size(), 1u);
  // Three separate attempts to get drawn; none may join a list, and none may add a second message.
  UiWidget::EvaluateAtCurrentFrame(w);
  UiWidget::InsertIntoDrawList(w, 0);
  UiWidget::AddToDrawList(w, 0);
  EXPECT_EQ(W(w).inDrawList, 0);
  UiCanvas::Create(0x77, 1, 1280.0f, 720.0f);
  EXPECT_EQ(log.Messages().size(), 1u);
  // The widget kept its key, 0x77, while it had no canvas, which lets re-binding find the new one.
  UiWidget::RebindDrawGroupShown(w);
  EXPECT_EQ(W(w).canvas.value(), UiCanvas::Find(0x77));
  EXPECT_EQ(W(w).inDrawList, 1);
  EXPECT_EQ(Translate<UiCanvas>(UiCanvas::Find(0x77))->lists[0].count, 1u);
  UiWidget::RemoveFromDrawList(w, 0);
  // Returns the current key to 0, the value that selects the built-in group.
  CurrentCanvasKey().get() = 0;
}

TEST_F(WidgetPlayerTest, RefreshingFollowsPlayingOpacityAndTheParentsShownWords) {
  // The replaced slots record the call without acting on it, so a refresh leaves the list flags
  // exactly as the row set them.
  const u32 table = Table({{ui_slot::kPlayingStep, Bind(GuestEntry<&RecordPlayingStep>)},
                           {ui_slot::kLeaveCanvas, Bind(GuestEntry<&RecordLeave>)},
                           {ui_slot::kAddToCanvas, Bind(GuestEntry<&RecordEnter>)},
                           {ui_slot::kLeaveTickList, Bind(GuestEntry<&RecordLeaveUpdate>)}});
  const u32 layout = image_.Reserve(sizeof(UiLayout), 4);
  const u32 parent = Widget();
  const u32 w = Widget(0, table);
  struct Row {
    const char* name;
    u8 playing, opacity, hold, inUpdateList;
    u16 shown, parentShown;
    bool withParent;
    std::vector<std::string> calls;
  };
  // The flag tells why a widget leaves: 0 when it is stopped and transparent, 1 when its own or
  // its parent's shown word is 0. Playing outweighs opacity, so an animation that starts from
  // opacity 0 still joins the group. A holding layout suppresses the playing step but not the
  // joining.
  const Row rows[] = {
      {"stopped and transparent: out of the group", 0, 0, 0, 0, 1, 1, false, {"leave 0"}},
      {"stopped, opaque, no parent: into the group", 0, 9, 0, 0, 1, 1, false, {"enter 1"}},
      {"opaque under a hidden parent", 0, 9, 0, 0, 1, 0, true, {"leave 1"}},
      {"opaque and hidden itself", 0, 9, 0, 0, 0, 1, true, {"leave 1"}},
      {"playing: the playing step, then into the group", 1, 0, 0, 1, 1, 1, true, {"playing step", "enter 1"}},
      {"playing while the layout holds", 1, 0, 1, 1, 1, 1, false, {"enter 1"}},
      {"stopped in the update list leaves it", 0, 9, 0, 1, 1, 1, false, {"enter 1", "leave update list"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Calls().clear();
    // One widget serves all rows, so each row writes every field it varies.
    UiWidget& x = W(w);
    x.playing = r.playing;
    x.state.opacity = r.opacity;
    x.state.shown = r.shown;
    x.inTickList = r.inUpdateList;
    x.layout = layout;
    Translate<UiLayout>(layout)->hold = r.hold;
    x.parent = r.withParent ? parent : 0u;
    W(parent).state.shown = r.parentShown;
    UiWidget::RefreshVisibility(w);
    EXPECT_EQ(Calls(), r.calls);
  }
  // Without its layout a playing widget is not held.
  Calls().clear();
  W(w).layout = 0;
  W(w).playing = 1;
  W(w).inTickList = 0;
  UiWidget::RefreshVisibility(w);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"playing step", "enter 1"}));
  // An unchanged widget takes its linked widget's changed flag.
  W(w).changed = 0;
  W(w).linkedWidget = parent;
  W(parent).changed = 1;
  UiWidget::RefreshVisibility(w);
  EXPECT_EQ(W(w).changed, 1);
}

TEST_F(WidgetPlayerTest, EvaluationWithoutATrackKeepsTheStateAndStillRefreshes) {
  // With the refresh slot merely recorded, the shown copy checked below must come from the
  // evaluation itself.
  const u32 w = Widget(0, Table({{ui_slot::kRefresh, Bind(GuestEntry<&RecordRefresh>)}}));
  W(w).state.x = 7.0f;
  W(w).state.shown = 0;
  UiWidget::EvaluateAtCurrentFrame(w);
  EXPECT_EQ(W(w).state.x.value(), 7.0f);
  EXPECT_EQ(W(w).shownCopy.value(), 0) << "the shown word is copied as usual";
  EXPECT_EQ(Calls(), (std::vector<std::string>{"refresh"}));

  const u32 t = Widget(Track({{0xA, 10}, {0xB, 20}}), Table({{ui_slot::kRefresh, Bind(GuestEntry<&RecordRefresh>)}}));
  const u32 out = image_.Reserve(sizeof(UiKey40), 4);
  EXPECT_EQ(UiWidget::EvaluateAtFrame(t, out, 15), 1u);
  EXPECT_EQ(Translate<UiKey40>(out)->x.value(), 15.0f);
  EXPECT_EQ(UiWidget::EvaluateAtKey(t, out, 0xB), 1u);
  EXPECT_EQ(Translate<UiKey40>(out)->x.value(), 20.0f);
  EXPECT_EQ(UiWidget::EvaluateAtKey(t, out, 0xC), 0u);
  // This edits the key stored in the track, not the widget's state, so the next evaluation at
  // frame 10 reads the new position.
  EXPECT_EQ(UiWidget::SetKeyValues(t, 0xA, 1.5f, 2.5f), 1u);
  EXPECT_EQ(UiWidget::EvaluateAtFrame(t, out, 10), 1u);
  EXPECT_EQ(Translate<UiKey40>(out)->y.value(), 2.5f) << "the key's position pair was rewritten";
  EXPECT_EQ(UiWidget::SetKeyValues(t, 0xC, 1.5f, 2.5f), 0u);
  // Drops the earlier entries so that the final count of three covers just the LockChannels calls.
  Calls().clear();
  UiWidget::LockChannels(t, UiKeyChannelMask::kPosition);
  UiWidget::LockChannels(t, UiKeyChannelMask::kAngle);
  // Locks accumulate: the second call adds its channel to the first, and a mask of 0 releases them
  // all.
  EXPECT_EQ(W(t).channelMask, UiKeyChannelMask::kPosition | UiKeyChannelMask::kAngle);
  UiWidget::LockChannels(t, 0);
  EXPECT_EQ(W(t).channelMask, 0);
  EXPECT_EQ(Calls().size(), 3u) << "each change evaluates and refreshes";
}

TEST_F(WidgetPlayerTest, ShowHideEnableDisableAndStop) {
  const u32 track = Track({{1, 0}});
  const u32 parent = Widget(track);
  const u32 w = Widget(track);
  // Copies the key's shown word and opacity into the state, which the constructor leaves unset.
  UiWidget::EvaluateAtCurrentFrame(w);
  W(w).parent = parent;
  UiWidget::Hide(w);
  EXPECT_EQ(W(w).shown, 0);
  EXPECT_EQ(W(w).inDrawList, 0);
  // This is the byte that Show and Hide work on, distinct from the state's shown word that comes
  // from the key track.
  W(parent).shown = 0;
  UiWidget::Show(w, 1);
  EXPECT_EQ(W(w).shown, 0) << "under a hidden parent the flagged show keeps it hidden";
  UiWidget::Show(w, 0);
  EXPECT_EQ(W(w).shown, 1);
  EXPECT_EQ(W(w).inDrawList, 1);
  UiWidget::Disable(w);
  EXPECT_EQ(W(w).disabled, 1);
  EXPECT_EQ(W(w).inDrawList, 0);
  // The request is kept although the widget is disabled: once enabled, it joins both lists and is
  // already playing.
  UiWidget::Play(w, 0, 0, 5, 0, 1);
  EXPECT_EQ(W(w).inDrawList, 0) << "a disabled widget joins no list";
  EXPECT_EQ(W(w).inTickList, 0);
  UiWidget::Enable(w);
  EXPECT_EQ(W(w).inDrawList, 1);
  EXPECT_EQ(W(w).inTickList, 1);
  EXPECT_EQ(UiWidget::IsPlaying(w), 1u);
  UiWidget::Stop(w);
  EXPECT_EQ(UiWidget::IsStopped(w), 1u);
  EXPECT_EQ(W(w).inTickList, 0);
  UiWidget::LeaveLists(w);
  EXPECT_EQ(W(w).inDrawList, 0);
  W(w).changed = 0;
  // Hands out the address of the state for the caller to write through. The changed flag was
  // cleared and the lists were left just before, so both effects checked below belong to this
  // call.
  EXPECT_EQ(UiWidget::BeginStateEdit(w), w + offsetof(UiWidget, state));
  EXPECT_EQ(W(w).changed, 1);
  EXPECT_EQ(W(w).inDrawList, 1);
  UiWidget::RemoveFromDrawList(w, 0);
}

TEST_F(WidgetPlayerTest, ScreenPositionsAreFractionsOfTheLayoutsDesignSize) {
  const u32 layout = image_.Reserve(sizeof(UiLayout), 4);
  Translate<UiLayout>(layout)->designWidth = 640.0f;
  Translate<UiLayout>(layout)->designHeight = 360.0f;
  // Not a whole group, just enough bytes for the two position words read through the parent link.
  const u32 group = image_.Reserve(400, 16);
  Store<f32>(group + kGroupPositionX, 10.0f);
  Store<f32>(group + kGroupPositionY, 20.0f);
  const u32 w = Widget();
  W(w).state.x = 0.5f;
  W(w).state.y = 0.25f;
  const u32 out = image_.Reserve(8, 4);
  const auto at = [&]() { return std::pair<f32, f32>{Load<f32>(out), Load<f32>(out + 4)}; };
  UiWidget::ComputeScreenPosition(w, out);
  EXPECT_EQ(at(), (std::pair<f32, f32>{0.0f, 0.0f})) << "no layout: a design size of 0";
  W(w).layout = layout;
  UiWidget::ComputeScreenPosition(w, out);
  // 0.5 * 640 = 320 and 0.25 * 360 = 90.
  EXPECT_EQ(at(), (std::pair<f32, f32>{320.0f, 90.0f}));
  W(w).parent = group;
  // 0.1 has no exact f32 form, so multiplying and adding with one rounding can differ from
  // rounding twice. The expected value uses std::fma for that reason. The vertical sum, 0.25 * 360
  // + 20 = 110, is exact either way.
  W(w).state.x = 0.1f;
  UiWidget::ComputeScreenPosition(w, out);
  EXPECT_EQ(at(), (std::pair<f32, f32>{std::fma(640.0f, 0.1f, 10.0f), 110.0f})) << "offset by the group, fused";
}

TEST_F(WidgetPlayerTest, BuildTransformWritesTheRotationAndTheScaledOffsetPosition) {
  const u32 element = image_.Reserve(sizeof(UiKey56), 4);
  Translate<UiKey40>(element)->x = 10.0f;
  Translate<UiKey40>(element)->y = 20.0f;
  Translate<UiKey40>(element)->angle = 0.5f;
  const u32 scale = image_.Reserve(64, 4);
  Store<f32>(scale + 52, 2.0f);
  Store<f32>(scale + 56, 3.0f);
  const u32 m = image_.Reserve(64, 16);
  // The offset is added before scaling: (10 + 1.5) * 2 = 23 and (20 - 2) * 3 = 54. These land in
  // elements 12 and 13, after the three rotation rows.
  UiWidget::BuildTransform(m, element, 1.5f, -2.0f, scale);
  // The functions run in double and are rounded to f32 once, since the matrix is compared for
  // exact equality.
  const f32 c = static_cast<f32>(std::cos(0.5));
  const f32 s = static_cast<f32>(std::sin(0.5));
  const f32 expected[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 23.0f, 54.0f, 0, 1};
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(Load<f32>(m + 4 * i), expected[i]) << "element " << i;
  // The zero and one entries are the image's constants.
  Store<f32>(kUiOneConstant, 2.0f);
  UiWidget::BuildTransform(m, element, 0.0f, 0.0f, scale);
  EXPECT_EQ(Load<f32>(m + 40), 2.0f);
  EXPECT_EQ(Load<f32>(m + 60), 2.0f);
}

TEST_F(WidgetPlayerTest, ConstructionStartsFromTheImagesFrameAndTheBaseTable) {
  // A value other than zero tells a constructor that loads this constant from one that writes a
  // literal 0.
  Store<f32>(kUiZeroConstant, 0.5f);
  const u32 w = image_.Reserve(sizeof(UiWidget), 16);
  // The fill pattern makes fields the constructor skips recognisable afterwards, as with the state
  // byte and key word checked below.
  for (u32 b = 0; b < sizeof(UiWidget); ++b) Store<u8>(w + b, 0xCC);
  EXPECT_EQ(UiWidget::Construct(w), w);
  const UiWidget& x = W(w);
  EXPECT_EQ(x.classTable.value(), kUiWidgetBaseClassTable);
  for (f32 frame : {x.startFrame.value(), x.endFrame.value(), x.loopFrame.value(), x.currentFrame.value()}) {
    EXPECT_EQ(frame, 0.5f);
  }
  EXPECT_EQ(x.drawNode.owner.value(), w);
  EXPECT_EQ(x.tickNode.owner.value(), w);
  EXPECT_EQ(x.shown, 1);
  EXPECT_EQ(x.shownCopy.value(), 1);
  EXPECT_EQ(x.notifyKey[2].value(), 0u);
  EXPECT_EQ(x.canvas.value(), kDefaultCanvas);
  EXPECT_EQ(Load<u8>(w + 59), 0xCC) << "the state is left as it was";
  EXPECT_EQ(Load<u32>(w + 20), 0xCCCCCCCCu) << "the key is the factory's";
  // Through the guest addresses.
  EXPECT_EQ(GuestCall<u32>(0x82428DD0, w), 1u);
  GuestCall<void>(0x82428940, w, 1.0f, 1.0f, 4.0f, 0u, 1u);
  EXPECT_EQ(GuestCall<u32>(0x82428DC0, w), 1u);
}

}  // namespace
