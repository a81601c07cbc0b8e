// The widget kinds on widgets built by their own constructors in the
// test's memory: a definition set with a few key tracks, kind records laid
// out as the kinds read them, and class tables whose play and key-missing
// slots record their calls where a test watches them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "platform/crt/crt_math.h"
#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/core/text/text_layout.h"
#include "port/game/core/text/ui_text.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/ui_global_block.h"
#include "port/game/render/draw/ui_image_constants.h"
#include "port/game/render/draw/ui_particle_set.h"
#include "port/game/render/layers/node_layers.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget_kinds.h"
#include "port/game/world/ui/widget_factory.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// One shared log for the recording operations below. They are plain functions because a class
// table slot holds a bare address and cannot carry a fixture, so the log has to be reachable
// without one. The fixture's SetUp clears it, and a test that compares row by row clears it again
// before each row.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}
// The word at +20 is the widget's registry key, so a line names its widget: a text created under
// 0x104 logs "104 play ...", while one built by a bare constructor call, with no key set, logs "0
// play ...". The last argument is cut to its low byte because the operation takes a byte flag and
// the rest of the register is not part of the contract.
void RecordPlay(u32 w, f32 s, f32 l, f32 e, u32 ease, s32 passes, u32 recursion) {
  Calls().push_back(
      fmt::format("{:X} play {} {} {} {} {} {}", Load<u32>(w + 20), s, l, e, ease, passes, recursion & 0xFF));
}
void RecordKeyMissing(u32, u32 flag) { Calls().push_back(fmt::format("key missing {}", flag & 0xFF)); }
void RecordHide(u32 w, u32 flag) { Calls().push_back(fmt::format("{:X} hide {}", Load<u32>(w + 20), flag & 0xFF)); }
void RecordLeave(u32 w, u32 flag) { Calls().push_back(fmt::format("{:X} leave {}", Load<u32>(w + 20), flag & 0xFF)); }
// Global for the same reason as the call log: the image slot's function has no other way to reach
// the record. A fixture that binds AnswerImage fills this in its SetUp.
u32 g_image = 0;
// A text source whose first operation writes "hi".
void WriteHi(u32, u32 buffer) {
  Store<u8>(buffer, 'h');
  Store<u8>(buffer + 1, 'i');
  Store<u8>(buffer + 2, 0);
}
u32 AnswerImage(u32) { return g_image; }

// A 56-byte key: id, frame, tint, position, scale, shown, angle, depth,
// corners.
struct Key {
  // Tests fill this by position, so the member order is part of how they read: {2, 8, 9.0f, 0, 1,
  // 1, 0xFF, 0} is id 2, frame 8, x 9, y 0, scale 1 by 1, opacity 255 and shown 0. The defaults
  // make {1, 0} a visible, opaque, unscaled key at frame 0.
  u32 id;
  u32 frame;
  f32 x = 0, y = 0, sx = 1, sy = 1;
  u8 opacity = 0xFF;
  u16 shown = 1;
  f32 angle = 0;
  // Four bytes for each of the quad's four corners. They reach guest memory only for tracks with a
  // stride of 56.
  std::array<u8, 16> corners = {};
};

// Base of the fixtures here. It owns one data set with its array of track records and builds
// definitions, class tables and layouts around it, so that a widget can be constructed without the
// loader. Tracks must be added before the widget that uses them is constructed, since the
// constructors look the track up.
class WidgetKindsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    Calls().clear();
    InitUiManagerStatics();
    set_ = image_.Reserve(sizeof(UiDataSet), 16);
    // Room for 16 records of 20 bytes. Track places a record at index count without checking the
    // limit, so a test that needs more than 16 tracks must set the count back or this must grow.
    tracks_ = image_.Reserve(20 * 16, 4);
    Translate<UiDataSet>(set_)->keyTracks.records = tracks_;
  }
  // A track under `key` of keys of `stride` bytes (40, 56 or 100).
  u32 Track(u32 key, const std::vector<Key>& keys, u32 stride = 56) {
    // The four extra bytes give a track without keys an address of its own instead of an empty
    // reservation; three keys of 56 bytes take 172.
    const u32 array = image_.Reserve(stride * static_cast<u32>(keys.size()) + 4, 4);
    for (u32 i = 0; i < keys.size(); ++i) {
      const u32 k = array + i * stride;
      const Key& s = keys[i];
      UiKey40& h = *Translate<UiKey40>(k);
      h.keyId = s.id;
      h.frame = s.frame;
      h.opacity = s.opacity;
      h.x = s.x;
      h.y = s.y;
      h.scaleX = s.sx;
      h.scaleY = s.sy;
      h.shown = s.shown;
      h.angle = s.angle;
      // The corners lie behind the 40 bytes that the key formats share. Copying them at a stride
      // of 40 would overwrite the start of the next key, and for 100-byte keys the bytes past 40
      // stay as reserved.
      if (stride == 56) tol::memory::Copy(k + 40, image_.Bytes(s.corners.data(), 16), 16);
    }
    // Records stay sorted by key: the tests add them in ascending order.
    UiDataSet& d = *Translate<UiDataSet>(set_);
    // The count doubles as the index of the next free record. Setting it to 0 therefore makes the
    // next call reuse the first record, which is how some tests replace a track.
    const u32 record = tracks_ + 20 * static_cast<u32>(d.keyTracks.count);
    Translate<UiKeyTrack>(record)->key = key;
    Translate<UiKeyTrack>(record)->keys = array;
    Translate<UiKeyTrack>(record)->count = static_cast<u16>(keys.size());
    d.keyTracks.count = d.keyTracks.count + 1;
    return record;
  }
  // A definition entry {key, tag, kind record, set} with a zeroed kind
  // record of the kind's size, whose first words are given.
  u32 Entry(u32 key, u32 tag, std::vector<u32> words = {}, u32 size = 0) {
    // Passing a larger size leaves room behind the kind's own record; a smaller one is raised to
    // the kind's size, so a constructor cannot read past the reservation.
    const u32 kind = image_.Reserve(std::max<u32>(size, UiKindRecordSize(tag)), 4);
    for (u32 i = 0; i < words.size(); ++i) Store<u32>(kind + 4 * i, words[i]);
    // The data set is the fourth word, at +12, and the constructor takes its tracks from there. A
    // test that wants a widget without one clears that word.
    return image_.Words({key, tag, kind, set_});
  }
  static u32 Kind(u32 entry) { return Load<u32>(entry + 8); }
  u32 Memory(u32 size) { return image_.Reserve(size, 16); }
  // The widget's class table copied with the given slots replaced.
  u32 Retable(u32 widget, const std::vector<std::pair<u32, u32>>& replaced) {
    // The slots are copied because a class table is shared by the widgets of a kind: writing into
    // the original would change later widgets too. Slot constants are byte offsets, hence the
    // division by 4; offset 76, for example, is entry 19.
    std::vector<u32> slots(ui_slot::kCount);
    const u32 table = Translate<UiWidget>(widget)->classTable;
    for (u32 i = 0; i < ui_slot::kCount; ++i) slots[i] = Load<u32>(table + 4 * i);
    for (auto [slot, address] : replaced) slots[slot / 4] = address;
    const u32 copy = image_.DispatchTable(slots);
    Translate<UiWidget>(widget)->classTable = copy;
    return copy;
  }
  // A layout record with its design size, scale and offset.
  u32 Layout(f32 dw, f32 dh, f32 sx = 1, f32 sy = 1, f32 ox = 0, f32 oy = 0) {
    // With the default scale of 1 and offset of 0 the design factors alone decide the result,
    // which keeps the expected numbers in the tests short.
    const u32 l = image_.Reserve(sizeof(UiLayout), 4);
    UiLayout& layout = *Translate<UiLayout>(l);
    layout.designWidth = dw;
    layout.designHeight = dh;
    layout.scaleX = sx;
    layout.scaleY = sy;
    layout.offsetX = ox;
    layout.offsetY = oy;
    return l;
  }
  static UiWidget& W(u32 w) { return *Translate<UiWidget>(w); }
  static u32 Bind(PPCFunc* f) { return ImageBuilder::Bind(f); }

  ImageBuilder image_;
  u32 set_ = 0;
  u32 tracks_ = 0;
};

// --- The 56-byte-key family, through both kinds' guest addresses.

struct Family {
  const char* kind;
  u32 tag;
  u32 (*construct)(u32, u32);
  u32 playToKey;
  u32 evaluateAtKey;
};
const Family kFamilies[] = {
    {"GNRC", kTagGeneric, &UiGenericWidget::Construct, 0x82424A18, 0x82424BB8},
    {"GORD", kTagGord, &UiGordWidget::Construct, 0x82425498, 0x82425638},
};

// The kind record's first word is the tag, which is also the key of the track, so each family
// finds its own track through an ordinary lookup.
TEST_F(WidgetKindsTest, PlayToKeyStartsFromTheKeyAtTheTruncatedCurrentFrame) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.kind);
    Calls().clear();
    // Drops the previous family's track, so the lookup for this one cannot meet the record left by
    // the last pass.
    Translate<UiDataSet>(set_)->keyTracks.count = 0;
    // Keys 1, 2 and 3 at frames 0, 12 and 20. A current frame of 12.7 truncates to 12 and finds
    // key 2, so playing to key 3 gives start 12, loop 12 and end 20; at 13 no key matches exactly
    // and the key-missing slot is called with 1 instead.
    Track(f.tag, {{1, 0}, {2, 12}, {3, 20}});
    // 480 bytes cover both kinds, 468 for the generic one and 320 for GORD.
    const u32 w = f.construct(Memory(480), Entry(0x10, f.tag, {f.tag}));
    ASSERT_NE(u32{W(w).keyTrack}, 0u);
    Retable(w, {{ui_slot::kPlay, Bind(GuestEntry<&RecordPlay>)},
                {ui_slot::kKeyMissing, Bind(GuestEntry<&RecordKeyMissing>)}});
    W(w).currentFrame = 12.7f;
    EXPECT_EQ(GuestCall<u32>(f.playToKey, w, 3u, 1u), 1u);
    // The pass count is set on the widget by the operation itself, since the replaced play slot
    // writes nothing.
    EXPECT_EQ(W(w).passes, 1);
    W(w).currentFrame = 13.0f;
    EXPECT_EQ(GuestCall<u32>(f.playToKey, w, 3u, 1u), 0u) << "no key at frame 13";
    EXPECT_EQ(Calls(), (std::vector<std::string>{"0 play 12 12 20 1 1 1", "key missing 1"}));
  }
}

// Evaluating into a block other than the widget's own state splits the result: the key's values
// land in that block, but the shown copy is taken from the widget's state. Key 2 has a shown word
// of 0 and the widget's state has 7, so a copy from the wrong source would give 0.
TEST_F(WidgetKindsTest, EvaluateAtKeyCopiesTheWidgetsOwnShownWord) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.kind);
    Translate<UiDataSet>(set_)->keyTracks.count = 0;
    Track(f.tag, {{1, 0, 5.0f}, {2, 8, 9.0f, 0, 1, 1, 0xFF, 0}});
    const u32 w = f.construct(Memory(480), Entry(0x10, f.tag, {f.tag}));
    W(w).state.shown = 7;
    // Cleared first so that the 7 expected below can only come from the evaluation.
    W(w).shownCopy = 0;
    const u32 foreign = image_.Reserve(40, 4);
    EXPECT_EQ(GuestCall<u32>(f.evaluateAtKey, w, foreign, 2u), 1u);
    EXPECT_EQ(Load<f32>(foreign + 12), 9.0f) << "the key's x in the foreign block";
    EXPECT_EQ(Load<u16>(foreign + 30), 0u) << "the key's shown word in the foreign block";
    EXPECT_EQ(W(w).shownCopy, 7) << "the widget's own shown word";
    EXPECT_EQ(GuestCall<u32>(f.evaluateAtKey, w, foreign, 9u), 0u) << "a missing key";
  }
}

// --- The generic kind's bound layer view.

TEST_F(WidgetKindsTest, AGenericWidgetTakesTheLayerViewBoundToItsKindsKey) {
  // Three views in the view tree, as binding layers puts them there.
  std::vector<u32> views;
  // The first key goes in the middle and the next two on either side, so the lookups below have to
  // turn both ways. Of the missing keys, 0x40 lies between two views and 0xFFFFFFF0 past the
  // largest.
  for (const u32 key : {0x30u, 0x10u, 0x50u}) {
    const u32 view = image_.Reserve(sizeof(LayerView), 16);
    Translate<LayerView>(view)->key = key;
    ASSERT_EQ(LinkedTree::Insert(NodeLayers::kViewTreeRoot, view), 1);
    views.push_back(view);
  }
  struct Case {
    u32 key;
    u32 view;
  };
  for (const Case& c :
       {Case{0x50, views[2]}, Case{0x10, views[1]}, Case{0x30, views[0]}, Case{0x40, 0}, Case{0xFFFFFFF0u, 0}}) {
    Track(kTagGeneric, {Key{1, 0}});
    const u32 entry = Entry(0x10, kTagGeneric, {kTagGeneric});
    // Must be written before construction, because the constructor is what looks the view up; a
    // later change of this word would not reach the widget in this test.
    Store<u32>(Kind(entry) + 40, c.key);
    const u32 widget = UiGenericWidget::Construct(Memory(480), entry);
    EXPECT_EQ(Translate<UiGenericWidget>(widget)->frontEndNode, c.view) << fmt::format("key {:X}", c.key);
  }
}

// Uses a key that the test above binds, so it also depends on the view tree starting empty for
// each test.
TEST_F(WidgetKindsTest, AGenericWidgetWithoutBoundViewsHasNone) {
  Track(kTagGeneric, {Key{1, 0}});
  const u32 entry = Entry(0x10, kTagGeneric, {kTagGeneric});
  Store<u32>(Kind(entry) + 40, 0x50);
  EXPECT_EQ(Translate<UiGenericWidget>(UiGenericWidget::Construct(Memory(480), entry))->frontEndNode, 0u);
}

// --- The generic kind's draw.

class GenericDrawTest : public WidgetKindsTest {
 protected:
  // Builds one generic widget with distinct values in every place the draw reads, so that a
  // swapped axis, corner or word changes a result. The class table is replaced after construction
  // because the constructor installs the kind's own.
  void SetUp() override {
    WidgetKindsTest::SetUp();
    // The draw needs an opacity above this value, so with 0 the key's opacity of 255 passes.
    Store<f32>(kUiDrawThresholdConstant, 0.0f);
    Key k{1, 0, 10.0f, 20.0f, 2.0f, 3.0f};
    // The values run from 10 to 160, each different and within a byte, so that any exchange of two
    // channels or corners shows up.
    for (u32 i = 0; i < 16; ++i) k.corners[i] = static_cast<u8>(10 * (i + 1));
    Track(kTagGeneric, {k});
    widget_ = UiGenericWidget::Construct(Memory(480), Entry(0x10, kTagGeneric, {kTagGeneric}));
    // The image: 8 x 4 with its pivot at (2, 1), queue words A and B.
    const u32 size = image_.Floats({0, 0, 0, 8.0f, 4.0f});
    // The size record's address is at +12 and the two queue words at +20 and +24. The pivot at +32
    // and +36 is written separately because this list holds integers and the pivot is read as
    // floats.
    g_image = image_.Words({0, 0, 0, size, 0, 0xBBBB, 0xAAAA, 0, 0, 0});
    Store<f32>(g_image + 32, 2.0f);
    Store<f32>(g_image + 36, 1.0f);
    Retable(widget_, {{ui_slot::kImage, Bind(GuestEntry<&AnswerImage>)}});
    // Design scale (0.5, 0.25), then scale 2 and offset (100, 200).
    W(widget_).layout = Layout(0.5f, 0.25f, 2.0f, 2.0f, 100.0f, 200.0f);
    // Empties the queue, so the count and item 0 checked later belong to this test's own draw.
    DrawQueue::BeginFrame();
  }
  const UiQuadVertex& Vertex(u32 i) { return Translate<UiGenericWidget>(widget_)->vertices[i]; }
  u32 widget_ = 0;
};

TEST_F(GenericDrawTest, CornersFollowPivotKeyScaleAndLayout) {
  ASSERT_EQ(UiGenericWidget::Draw(widget_), 1u);
  // Corners before the transform: x from -px kx sx = -2, to (W sx - px sx) kx
  // = 6; y from -py ky sy = -0.75 to (H sy - py sy) ky = 2.25. The transform
  // moves them by ((10 + 2) 0.5, (20 + 1) 0.25) = (6, 5.25); the layout
  // doubles them and adds (100, 200).
  const f32 expected[4][2] = {{108, 209}, {124, 209}, {124, 215}, {108, 215}};
  // Continuing with the numbers above, x of -2 and 6 becomes 4 and 12, then 108 and 124; y of
  // -0.75 and 2.25 becomes 4.5 and 7.5, then 209 and 215. The vertices go round the quad from the
  // smallest x and y. Exact comparison is possible because all these values are exact in binary.
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(Vertex(i).x.value(), expected[i][0]) << "vertex " << i;
    EXPECT_EQ(Vertex(i).y.value(), expected[i][1]) << "vertex " << i;
    EXPECT_EQ(Vertex(i).z.value(), 1.0f);
  }
  EXPECT_EQ(Vertex(2).u.value(), 1.0f);
  EXPECT_EQ(Vertex(2).v.value(), 1.0f);
  ASSERT_EQ(DrawQueue::Count(), 1u);
  // The two words change places on the way: the image's +24 becomes the blend mode and its +20 the
  // mask.
  EXPECT_EQ(DrawQueue::Item(0).blendMode.value(), 0xAAAAu) << "the image's +24 first";
  EXPECT_EQ(DrawQueue::Item(0).mask.value(), 0xBBBBu);
  EXPECT_EQ(DrawQueue::Item(0).widget.value(), widget_);
}

// Without a parent the corner bytes are stored as floats, unscaled and in order. With one they are
// multiplied by the parent's tint and moved one place: corner 0 has bytes 10, 20, 30 and 40, and
// its channels 0 to 3 then come from 20, 30, 40 and 10.
TEST_F(GenericDrawTest, CornerColoursLandInOrderAloneAndRotatedUnderAParent) {
  ASSERT_EQ(UiGenericWidget::Draw(widget_), 1u);
  for (u32 i = 0; i < 4; ++i) {
    for (u32 k = 0; k < 4; ++k) {
      EXPECT_EQ(Vertex(i).colour[k].value(), static_cast<f32>(10 * (4 * i + k + 1))) << i << " " << k;
    }
  }
  // A parent group with tint (255, 255, 255, 255) and the identity matrix.
  const u32 parent = image_.Reserve(sizeof(UiGroupWidget), 16);
  UiGroupWidget& g = *Translate<UiGroupWidget>(parent);
  // The parent is raw memory, not a constructed group, so both shown values have to be set by
  // hand; left at 0 they would make the draw answer 0.
  g.base.shown = 1;
  g.base.state.shown = 1;
  g.base.state.tint[0] = g.base.state.tint[1] = g.base.state.tint[2] = 255;
  g.base.state.opacity = 255;
  // In a 4 x 4 matrix the indices divisible by 5, namely 0, 5, 10 and 15, are the diagonal.
  for (u32 i = 0; i < 16; ++i) g.matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
  W(widget_).parent = parent;
  ASSERT_EQ(UiGenericWidget::Draw(widget_), 1u);
  const f32 scale = UiColourScaleConstant().get();
  for (u32 i = 0; i < 4; ++i) {
    // The grouping of the product matters: floats round after each step, so multiplying in another
    // order could miss the exact equality below by one unit.
    const auto byte = [&](u32 k) { return (static_cast<f32>(10 * (4 * i + k + 1)) * 255.0f) * scale; };
    EXPECT_EQ(Vertex(i).colour[3].value(), byte(0)) << i;
    EXPECT_EQ(Vertex(i).colour[0].value(), byte(1)) << i;
    EXPECT_EQ(Vertex(i).colour[1].value(), byte(2)) << i;
    EXPECT_EQ(Vertex(i).colour[2].value(), byte(3)) << i;
  }
}

// Table of the conditions under which a draw is refused. Alone, the widget's own opacity is
// compared with the threshold; under a parent the product of the two opacities is compared
// instead, so 50 x 2 = 100 is refused at a threshold of 100 while 1 x 101 = 101 is drawn, although
// the widget's own opacity is just 1.
TEST_F(GenericDrawTest, EveryGateAnswersZeroAtOrBelowItsThreshold) {
  const u32 parent = image_.Reserve(sizeof(UiGroupWidget), 16);
  // The animated kind asks its parent for its render parameters.
  W(parent).classTable = UiWidgetClassTable();
  struct Row {
    const char* name;
    bool withParent;
    u8 opacity, parentOpacity;
    u8 parentShown;
    u16 parentShownWord;
    u8 shown;
    u16 shownCopy;
    u32 answer;
  };
  Store<f32>(kUiDrawThresholdConstant, 100.0f);
  const Row rows[] = {
      {"opacity at the threshold", false, 100, 0, 1, 1, 1, 1, 0},
      {"opacity past it", false, 101, 0, 1, 1, 1, 1, 1},
      {"hidden", false, 255, 0, 1, 1, 0, 1, 0},
      {"shown word copy 0", false, 255, 0, 1, 1, 1, 0, 0},
      {"product at the threshold", true, 50, 2, 1, 1, 1, 1, 0},
      {"product past it, whatever the own opacity", true, 1, 101, 1, 1, 1, 1, 1},
      {"a hidden parent", true, 255, 255, 0, 1, 1, 1, 0},
      {"a parent's shown word 0", true, 255, 255, 1, 0, 1, 1, 0},
  };
  // The same rows and the same object serve both kinds. That works because the two structures
  // agree in their first 320 bytes: the base, the evaluated key and the kind record.
  for (const Row& r : rows) {
    UiWidget& p = W(parent);
    p.shown = r.parentShown;
    p.state.shown = r.parentShownWord;
    p.state.opacity = r.parentOpacity;
    W(widget_).parent = r.withParent ? parent : 0u;
    W(widget_).state.opacity = r.opacity;
    W(widget_).shown = r.shown;
    W(widget_).shownCopy = r.shownCopy;
    EXPECT_EQ(UiGenericWidget::Draw(widget_), r.answer) << "GNRC: " << r.name;
    EXPECT_EQ(UiGordWidget::Draw(widget_), r.answer) << "GORD: " << r.name;
  }
}

// --- The group kind.

class GroupTest : public WidgetKindsTest {
 protected:
  void SetUp() override {
    WidgetKindsTest::SetUp();
    // Track 1 is the one named by each definition that Define makes. Its second key, at frame 10,
    // gives the pause test a frame to evaluate that differs from the initial one.
    Track(1, {{1, 0}, {2, 10}}, 40);
    // Linked definitions carry the current data set.
    CurrentUiDataSet().get() = set_;
  }
  // Definitions linked into the set's widget table: {key, tag, children}.
  struct Def {
    u32 key;
    u32 tag;
    std::vector<u32> children = {};
  };
  // Lays out a definition table as linking expects it: a 12-byte header with the count at +8, then
  // 16-byte entries in ascending key order. The argument is taken by value so that sorting leaves
  // the caller's list alone; the order of a group's children is kept as given.
  void Define(std::vector<Def> defs) {
    std::sort(defs.begin(), defs.end(), [](const Def& a, const Def& b) { return a.key < b.key; });
    const u32 table = image_.Reserve(12 + 16 * static_cast<u32>(defs.size()), 4);
    Store<s32>(table + 8, static_cast<s32>(defs.size()));
    for (u32 i = 0; i < defs.size(); ++i) {
      // The 32 bytes behind the kind's own record are spare room.
      const u32 kind = image_.Reserve(UiKindRecordSize(defs[i].tag) + 4 * 8, 4);
      Store<u32>(kind, 1);  // every kind's track key is the first word but TEXT's
      if (defs[i].tag == kTagText) Store<u32>(kind + 8, 1);
      if (defs[i].tag == kTagGroup) {
        Store<u32>(kind + kGroupChildCount, static_cast<u32>(defs[i].children.size()));
        std::vector<u32> words(defs[i].children.begin(), defs[i].children.end());
        // The extra word means that a group without children still points at a real array; the
        // stored child count does not include it.
        words.push_back(0);
        const u32 array = image_.Reserve(4 * static_cast<u32>(words.size()), 4);
        for (u32 c = 0; c < words.size(); ++c) Store<u32>(array + 4 * c, words[c]);
        Store<u32>(kind + kGroupChildArray, array);
      }
      // Three of the entry's four words are written here. The fourth, the data set, is filled by
      // linking from the current data set, which is why SetUp has to set that one first.
      const u32 e = table + 12 + 16 * i;
      Store<u32>(e, defs[i].key);
      Store<u32>(e + 4, defs[i].tag);
      Store<u32>(e + 8, kind);
    }
    LinkWidgetDefinitionTable(set_ + offsetof(UiDataSet, widgetDefinitions), table);
  }
  // Builds `key` through the factory at the start of a fresh block.
  u32 Create(u32 key) {
    // The factory places widgets one behind the other from a global cursor, so a tree must fit in
    // this block. Each call takes a new block, which keeps trees made in the same test apart.
    block_ = image_.Reserve(0x4000, 16);
    Store<u32>(kUiWidgetPlacementCursor, block_);
    CreateUiWidgetByTag(key, set_, 0);
    // The result is read back from the registry, so a widget that was not registered under its key
    // comes back as 0.
    return KeyedRegistry::Find(key);
  }
  // The group holds the address of an array, and the array holds the children's addresses, so
  // reading one child takes two loads. A 0 in the array is a child that was not created.
  static u32 Child(u32 group, u32 i) { return Load<u32>(Translate<UiGroupWidget>(group)->children + 4 * i); }
  u32 block_ = 0;
};

// The children are listed as 0x103, 0x101, 0x102, an order that differs from the sorted table, so
// the check can tell the kind record's order from key order. The nested group at 0x102 adds a
// second level and an empty group at 0x105.
TEST_F(GroupTest, ChildrenAreCreatedInKindRecordOrderInsideTheComputedSize) {
  Define({{0x100, kTagGroup, {0x103, 0x101, 0x102}},
          {0x101, kTagText},
          {0x102, kTagGroup, {0x104, 0x105}},
          {0x103, kTagText},
          {0x104, kTagText},
          {0x105, kTagGroup, {}}});
  const u32 group = Create(0x100);
  ASSERT_NE(group, 0u);
  const std::vector<u32> order = {0x103, 0x101, 0x102};
  for (u32 i = 0; i < 3; ++i) {
    const u32 c = Child(group, i);
    ASSERT_EQ(c, KeyedRegistry::Find(order[i])) << i;
    EXPECT_EQ(u32{W(c).parent}, group) << fmt::format("child {:X}", order[i]);
    // The siblings form a chain in the same order as the array, and the last one ends it with 0.
    EXPECT_EQ(u32{W(c).nextSibling}, i < 2 ? Child(group, i + 1) : 0u) << fmt::format("child {:X}", order[i]);
  }
  const u32 inner = Child(group, 2);
  EXPECT_EQ(u32{W(Child(inner, 0)).parent}, inner) << "a nested group makes its own children at once";
  EXPECT_EQ(u32{W(Child(inner, 0)).nextSibling}, Child(inner, 1));
  // The three groups of 400 bytes and three texts of 272 come to 2016. The layout's block is sized
  // by this computation before the widgets are placed, so a factory that used more than this would
  // write past the block.
  EXPECT_EQ(Load<u32>(kUiWidgetPlacementCursor), block_ + ComputeWidgetInstanceSize(0, 0x100, set_))
      << "the subtree lies right behind its group";
}

// Two groups name the same child key, and the registry keeps one widget per key. The second group
// must then hold 0 in that place, and the existing child must not be handed to it, or two groups
// would both destroy the same widget.
TEST_F(GroupTest, ADuplicateChildKeyLeavesZeroAndTheOtherWidgetsParent) {
  Define({{0x100, kTagGroup, {0x101}}, {0x101, kTagText}, {0x200, kTagGroup, {0x101}}});
  const u32 first = Create(0x100);
  const u32 child = Child(first, 0);
  ASSERT_NE(child, 0u);
  // Moves the cursor well behind the first tree, within the same 0x4000-byte block, so that the
  // second group does not overlap it.
  Store<u32>(kUiWidgetPlacementCursor, block_ + 0x2000);
  CreateUiWidgetByTag(0x200, set_, 0);
  const u32 second = KeyedRegistry::Find(0x200);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(Child(second, 0), 0u);
  EXPECT_EQ(u32{W(child).parent}, first);
}

// Hiding acts on the group whatever the flag says and uses the flag for the children. Leaving the
// draw list first checks the group's own byte: when the group is not in the list the operation
// ends there, and a flag of 1 does not reach the child.
TEST_F(GroupTest, HideAndRemoveFromDrawListPassOnOnlyWithTheirFlag) {
  Define({{0x100, kTagGroup, {0x101}}, {0x101, kTagText}});
  const u32 group = Create(0x100);
  const u32 child = Child(group, 0);
  Retable(child, {{ui_slot::kLinksResolvedQuiet, Bind(GuestEntry<&RecordHide>)},
                  {ui_slot::kLeaveCanvas, Bind(GuestEntry<&RecordLeave>)}});
  struct Row {
    const char* name;
    bool hide;  // else remove from the draw list
    u8 flag;
    u8 inDrawList;
    std::vector<std::string> calls;
    u8 shownAfter, inDrawListAfter;
  };
  const Row rows[] = {
      {"hide, flag 0: only the group", true, 0, 0, {}, 0, 0},
      {"hide, flag 1: the child too", true, 1, 0, {"101 hide 1"}, 0, 0},
      {"remove, not in the list: nothing at all", false, 1, 0, {}, 1, 0},
      {"remove, flag 0: only the group's byte", false, 0, 1, {}, 1, 0},
      {"remove, flag 1: the child too", false, 1, 1, {"101 leave 1"}, 1, 0},
  };
  for (const Row& r : rows) {
    Calls().clear();
    // Both bytes are set again for each row because the operation under test changes them and the
    // group is reused.
    W(group).shown = 1;
    W(group).inDrawList = r.inDrawList;
    if (r.hide) {
      UiGroupWidget::Hide(group, r.flag);
    } else {
      UiGroupWidget::RemoveFromDrawList(group, r.flag);
    }
    EXPECT_EQ(Calls(), r.calls) << r.name;
    EXPECT_EQ(W(group).shown, r.shownAfter) << r.name;
    EXPECT_EQ(W(group).inDrawList, r.inDrawListAfter) << r.name;
  }
}

// Each group plays its children from the frames it has just stored, so the leaf two levels down
// has to receive 2, 3 and 9 together with the ease and pass values. The inner group runs its real
// play; just the leaf's slot records.
TEST_F(GroupTest, PlayPassesItsStoredFramesThroughNestedGroups) {
  Define({{0x100, kTagGroup, {0x102}}, {0x102, kTagGroup, {0x104}}, {0x104, kTagText}});
  const u32 outer = Create(0x100);
  const u32 inner = Child(outer, 0);
  const u32 leaf = Child(inner, 0);
  Retable(leaf, {{ui_slot::kPlay, Bind(GuestEntry<&RecordPlay>)}});
  UiGroupWidget::Play(outer, 2.0f, 3.0f, 9.0f, 1, 4, 1);
  EXPECT_EQ(W(inner).endFrame.value(), 9.0f) << "the inner group played";
  EXPECT_EQ(Calls(), (std::vector<std::string>{"104 play 2 3 9 1 4 1"}));
  Calls().clear();
  UiGroupWidget::Play(outer, 5.0f, 5.0f, 6.0f, 0, 1, 0);
  EXPECT_TRUE(Calls().empty()) << "without the recursion flag the children are left alone";
}

TEST_F(GroupTest, DeactivationLeavesAllocatorUsageAsItWas) {
  Define({{0x100, kTagGroup, {0x101, 0x102}}, {0x101, kTagText}, {0x102, kTagGroup, {}}});
  HeapStatistics before{};
  // The widgets themselves live in a block of the test image, so what changes in allocator A is
  // what the groups allocate for their children. Measuring before creation makes any array left
  // behind visible as a difference.
  AllocatorA().GetStatistics(&before);
  const u32 group = Create(0x100);
  ASSERT_NE(Child(group, 1), 0u);
  KeyedRegistry::DestroyByKey(0x100);
  EXPECT_EQ(KeyedRegistry::Find(0x101), 0u) << "the children went with it";
  EXPECT_EQ(KeyedRegistry::Find(0x102), 0u);
  HeapStatistics after{};
  AllocatorA().GetStatistics(&after);
  EXPECT_EQ(after.usedBytes, before.usedBytes) << "both child arrays freed";
}

// --- The group transform and colour.

class GroupTransformTest : public WidgetKindsTest {
 protected:
  // The definition has a zeroed kind record and so no track, which means that no key supplies a
  // scale; it is set to 1 here, as a scale of 0 would collapse the matrix. Layout and parent are
  // also set by hand because the factory is not involved.
  u32 Group(u32 parent = 0) {
    const u32 g = UiGroupWidget::Construct(Memory(400), Entry(0x10, kTagGroup));
    W(g).layout = layout_;
    W(g).parent = parent;
    W(g).state.scaleX = 1.0f;
    W(g).state.scaleY = 1.0f;
    Retable(g, {{ui_slot::kImage, Bind(GuestEntry<&AnswerImage>)}});
    return g;
  }
  static UiGroupWidget& G(u32 g) { return *Translate<UiGroupWidget>(g); }
  void SetUp() override {
    WidgetKindsTest::SetUp();
    layout_ = Layout(2.0f, 4.0f);
    // A zeroed image record, so nothing read from it shifts the group: the translation is simply x
    // times the design factor.
    g_image = image_.Reserve(40, 4);
  }
  u32 layout_ = 0;
};

// Follows one group through its cases for rebuilding. The version goes from 0 to 3 at the first
// build and by 2 at each later one, so it also counts the rebuilds: 3, 5 and 7 here, with the call
// that finds nothing changed leaving it alone.
TEST_F(GroupTransformTest, RebuildsOnlyWhenSomethingChangedAndKeepsItsTrigonometry) {
  const u32 g = Group();
  EXPECT_EQ(G(g).version.value(), 0u);
  W(g).state.x = 3.0f;
  UiGroupWidget::UpdateTransform(g);
  EXPECT_EQ(G(g).version.value(), 3u) << "the first refresh builds at angle 0, scale 1";
  EXPECT_EQ(G(g).matrix[12].value(), 6.0f) << "x times the layout's design scale";
  // A cosine the run time never gives proves the cache is used from here.
  G(g).cosine = 0.5f;
  UiGroupWidget::UpdateTransform(g);
  EXPECT_EQ(G(g).version.value(), 3u) << "nothing changed: no rebuild";
  EXPECT_EQ(G(g).matrix[0].value(), 1.0f);
  // The translation is compared after the layout factor is applied, so a change in the layout
  // alone is enough: 3 x 3 = 9 differs from the cached 6.
  Translate<UiLayout>(layout_)->designWidth = 3.0f;
  UiGroupWidget::UpdateTransform(g);
  EXPECT_EQ(G(g).version.value(), 5u) << "a new layout scale moves the translation";
  EXPECT_EQ(G(g).matrix[12].value(), 9.0f);
  EXPECT_EQ(G(g).matrix[0].value(), 0.5f) << "rebuilt from the cached cosine: no new trigonometry";
  W(g).state.angle = 0.25f;
  UiGroupWidget::UpdateTransform(g);
  EXPECT_EQ(G(g).cosine.value(), static_cast<f32>(std::cos(0.25))) << "a new angle recomputes it";
  EXPECT_EQ(G(g).version.value(), 7u);
}

// Counting stand-ins for the run time's cosine and sine, armed for one test.
u32 g_cos_calls = 0;
// Counted apart from the cosine, so a rebuild that recomputed just one of the two would be
// noticed.
u32 g_sin_calls = 0;
// Still returns the true cosine, so the matrix under test is the same as without counting.
double CountingCos(double x) {
  ++g_cos_calls;
  return std::cos(x);
}
double CountingSin(double x) {
  ++g_sin_calls;
  return std::sin(x);
}
// Ties the replacement to a scope. A failed assertion leaves a test early, and without the
// destructor the counting functions would remain installed for the tests after it.
struct CountedTrigonometry {
  CountedTrigonometry() {
    g_cos_calls = 0;
    g_sin_calls = 0;
    crt_math_testing::ReplaceCos(&CountingCos);
    crt_math_testing::ReplaceSin(&CountingSin);
  }
  ~CountedTrigonometry() {
    crt_math_testing::ReplaceCos(nullptr);
    crt_math_testing::ReplaceSin(nullptr);
  }
};

// Separates rebuilding from recomputing the rotation. A new translation raises the version but not
// the counters; a new scale or angle raises both. The sequence of versions 3, 5, 7 and 9 therefore
// goes with cosine counts of 1, 1, 2 and 3.
TEST_F(GroupTransformTest, TheRunTimesTrigonometryIsCalledOnlyForANewAngleOrScale) {
  const CountedTrigonometry counted;
  const u32 g = Group();
  W(g).state.x = 3.0f;
  UiGroupWidget::UpdateTransform(g);
  EXPECT_EQ(G(g).version.value(), 3u);
  EXPECT_EQ(g_cos_calls, 1u) << "the first build computes the rotation";
  EXPECT_EQ(g_sin_calls, 1u);
  UiGroupWidget::UpdateTransform(g);
  UiGroupWidget::UpdateTransform(g);
  EXPECT_EQ(G(g).version.value(), 3u);
  EXPECT_EQ(g_cos_calls, 1u) << "nothing changed: no rebuild, no trigonometry";
  EXPECT_EQ(g_sin_calls, 1u);
  Translate<UiLayout>(layout_)->designWidth = 3.0f;
  UiGroupWidget::UpdateTransform(g);
  EXPECT_EQ(G(g).version.value(), 5u);
  EXPECT_EQ(g_cos_calls, 1u) << "a new translation rebuilds from the cached rotation";
  EXPECT_EQ(g_sin_calls, 1u);
  W(g).state.scaleY = 2.0f;
  UiGroupWidget::UpdateTransform(g);
  EXPECT_EQ(G(g).version.value(), 7u);
  EXPECT_EQ(g_cos_calls, 2u) << "a new scale recomputes it";
  W(g).state.angle = 0.25f;
  UiGroupWidget::UpdateTransform(g);
  UiGroupWidget::UpdateTransform(g);
  EXPECT_EQ(G(g).version.value(), 9u);
  EXPECT_EQ(g_cos_calls, 3u) << "a new angle recomputes it, once";
  EXPECT_EQ(g_sin_calls, 3u);
}

// The child combines its own transform with the parent's finished one. With design factors of 2
// and 4, the parent's x of 1 gives 2 and the child's y of 1 gives 4, so the child's translation is
// (2, 4); the draw-order values add up to 2.5.
TEST_F(GroupTransformTest, AParentsRebuildForcesTheChildsAndColoursMultiply) {
  const u32 parent = Group();
  const u32 child = Group(parent);
  W(parent).state.x = 1.0f;
  W(child).state.y = 1.0f;
  W(parent).state.tint[0] = 255;
  W(parent).state.tint[1] = 0;
  W(parent).state.tint[2] = 51;
  W(parent).state.opacity = 255;
  W(child).state.tint[0] = 255;
  W(child).state.tint[1] = 200;
  W(child).state.tint[2] = 255;
  W(child).state.opacity = 128;
  W(parent).state.depth = 2.0f;
  W(child).state.depth = 0.5f;
  // The parent has to be updated first: the child reads its matrix, colour and version as they
  // stand, and in the other order it would combine last frame's values.
  UiGroupWidget::UpdateTransform(parent);
  UiGroupWidget::UpdateTransform(child);
  EXPECT_EQ(G(child).parentVersion.value(), 3u);
  EXPECT_EQ(G(child).matrix[12].value(), 2.0f) << "the parent's translation combined";
  EXPECT_EQ(G(child).matrix[13].value(), 4.0f);
  EXPECT_EQ(G(child).drawOrder.value(), 2.5f);
  EXPECT_EQ(G(child).colour[1].value(), 0.0f) << "a parent channel of 0 gives 0";
  EXPECT_EQ(G(child).colour[0].value(), ModulateColourChannel(255.0f, 255.0f));
  EXPECT_EQ(G(child).colour[2].value(), ModulateColourChannel(51.0f, 255.0f));
  EXPECT_EQ(G(parent).colour[2].value(), 51.0f) << "a group without a parent has its own bytes";
  const f32 k = UiColourScaleConstant().get();
  // The expected value repeats the grouping of the product, each channel scaled before the two are
  // multiplied, so that the float rounding agrees exactly.
  EXPECT_EQ(ModulateColourChannel(255.0f, 128.0f), ((255.0f * k) * (128.0f * k)) * UiChannelFactorConstant().get());

  // Nothing of the child's own changes from here on. It has stored parent version 3 and now meets
  // 5, and that difference alone must cause its rebuild, or children would stay behind when their
  // group moves.
  W(parent).state.x = 2.0f;
  UiGroupWidget::UpdateTransform(parent);
  EXPECT_EQ(G(parent).version.value(), 5u);
  UiGroupWidget::UpdateTransform(child);
  EXPECT_EQ(G(child).version.value(), 5u) << "the parent's new version rebuilds the child";
  EXPECT_EQ(G(child).parentVersion.value(), 5u);
  EXPECT_EQ(G(child).matrix[12].value(), 4.0f);
}

// --- The text kind.

class TextTest : public WidgetKindsTest {
 public:
  void SetUp() override {
    WidgetKindsTest::SetUp();
    // Key 1 at y 2 with a box of scale (100, 10); the layout's height
    // factor 1.
    Track(1, {{1, 0, 0.0f, 2.0f, 100.0f, 10.0f}}, 40);
    // A font record with no glyphs. The line height is the integer at +20 times the factor at +28,
    // here 3 x 1.
    font_ = image_.Reserve(32, 4);
    Store<s32>(font_ + 20, 3);
    Store<f32>(font_ + 28, 1.0f);  // line height 3
    widget_ = UiTextWidget::Construct(Memory(272), Entry(0x10, kTagText, {0, 0, 1}));
    W(widget_).layout = Layout(1.0f, 1.0f);
    // Written after construction and into the kind record, not the widget, since that is where the
    // measuring operations look for the font.
    Store<u32>(Kind(W(widget_).definitionEntry) + kTextKindFont, font_);
    // The frame widget: the same track, an image of size 1 x 1.
    size_ = image_.Floats({0, 0, 0, 1.0f, 1.0f});
    frame_image_ = image_.Words({0, 0, 0, size_, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The frame is a plain base widget without a definition, so its track and image have to be put
    // in by hand. It shares the text widget's track, which means that a change to key 1 also
    // changes the box.
    frame_ = UiWidget::Construct(Memory(272));
    W(frame_).keyTrack = W(widget_).keyTrack;
    W(frame_).kindObject = frame_image_;
    // Must follow the construction of the text widget, because the constructor resolves the
    // binding itself and overwrites this word.
    Store<u32>(Kind(W(widget_).definitionEntry) + kTextFrameWidget, frame_);
  }
  // The binding's resolved frame widget.
  static constexpr u32 kTextFrameWidget = 36;
  u32 Wide(const std::u16string& text) {
    const u32 t = image_.Reserve(2 * static_cast<u32>(text.size()) + 2, 2);
    // The loop runs one step past the last character to write the terminator, which the
    // reservation's two extra bytes make room for.
    for (u32 i = 0; i <= text.size(); ++i) Store<u16>(t + 2 * i, i < text.size() ? text[i] : 0);
    return t;
  }
  u32 widget_ = 0;
  u32 font_ = 0;
  u32 size_ = 0;
  u32 frame_image_ = 0;
  u32 frame_ = 0;
};

// The height is the key's y plus the line height for each line, so an empty text is still 2 high
// and three lines are 11. A line feed at the very end closes its line without opening another, but
// two in a row enclose an empty line that counts.
TEST_F(TextTest, LinesAreCountedByLineFeeds) {
  struct Row {
    const char* name;
    std::u16string text;
    u32 lines;
  };
  const Row rows[] = {
      {"a", u"a", 1}, {"a and a line feed", u"a\n", 1}, {"empty", u"", 0}, {"a, two line feeds, b", u"a\n\nb", 3}};
  for (const Row& r : rows) {
    EXPECT_EQ(UiTextWidget::MeasureTextHeight(widget_, 1, Wide(r.text), font_, 5.0f), 2.0f + 3.0f * r.lines) << r.name;
  }
  // Without the key there is no y to start from, so the answer is plain 0 and not the 2 of an
  // empty text.
  EXPECT_EQ(UiTextWidget::MeasureTextHeight(widget_, 9, Wide(u"a"), font_, 5.0f), 0.0f) << "a missing key";
}

// A word "aa" is 20 wide and 24 with its space, so at a width of 25 each of the three words takes
// its own line: 2 + 3 x 3 = 11. The whole text is 68 wide and stays on one line at 1000.
TEST_F(TextTest, TheWrapSwitchBreaksLinesToTheWidth) {
  // Glyphs 'a' of advance 10 and the space of advance 4, in the font record.
  const u32 glyphs = image_.Reserve(48, 4);
  // Each glyph record is 24 bytes, with the character code at +4 and a signed advance at +16. The
  // font holds the number of glyphs at +4 and the address of the first at +8.
  Store<u16>(glyphs + 4, ' ');
  Store<u16>(glyphs + kGlyphImageWidth, 4);
  Store<s16>(glyphs + 16, 4);
  Store<u16>(glyphs + 24 + 4, 'a');
  Store<u16>(glyphs + 24 + kGlyphImageWidth, 10);
  Store<s16>(glyphs + 24 + 16, 10);
  Store<u16>(font_ + 4, 2);
  Store<u32>(font_ + 8, glyphs);
  const u32 text = Wide(u"aa aa aa");
  EXPECT_EQ(UiTextWidget::MeasureTextHeight(widget_, 1, text, font_, 25.0f), 5.0f) << "without the switch: one line";
  EXPECT_EQ(UiTextWidget::MeasureTextHeight(widget_, 1, text, font_, 1000.0f), 5.0f) << "whatever the width";
  Store<u8>(Kind(W(widget_).definitionEntry) + kTextKindWrap, 1);
  EXPECT_EQ(UiTextWidget::MeasureTextHeight(widget_, 1, text, font_, 25.0f), 11.0f) << "broken into three lines";
  EXPECT_EQ(UiTextWidget::MeasureTextHeight(widget_, 1, text, font_, 1000.0f), 5.0f);
}

// The overflow is the text's height minus the box's height, stored as an integer. Negative means
// room to spare: two lines give 8 - 12 = -4, and four give 14 - 12 = 2.
TEST_F(TextTest, OverflowIsTruncatedTowardZeroAndSetStringAnswersTheFit) {
  const u32 result = image_.Reserve(4, 4);
  // The box is 12 high (y 2 plus scale 10); two lines reach 2 + 6 = 8, four 14.
  Store<s32>(result, 99);
  UiTextWidget::MeasureOverflow(widget_, image_.Text("a\nb"), 1, result);
  EXPECT_EQ(Load<s32>(result), -4);
  UiTextWidget::MeasureOverflow(widget_, image_.Text("a\nb\nc\nd"), 1, result);
  EXPECT_EQ(Load<s32>(result), 2);
  Store<f32>(font_ + 28, 1.0f / 6.0f * 11.0f);                   // lines of 5.5: two reach 13, three 18.5
  // The word at +4 of the first track record is its key array, and +24 within a key is the
  // vertical scale. The new scale of 11.5 and the y of 2 make the box 13.5 high, so two lines at
  // 13 leave -0.5, which rounding down would store as -1.
  Store<f32>(Load<u32>(tracks_ + 4) + 24, 11.0f - 2.0f + 2.5f);  // a box of 13.5
  UiTextWidget::MeasureOverflow(widget_, image_.Text("a\nb"), 1, result);
  EXPECT_EQ(Load<s32>(result), 0) << "-0.5 is stored as 0";
  // A fresh marker, so that the two failing calls can be seen to leave the result untouched; the
  // caller has to set a starting value itself, as nothing else tells it that no measurement took
  // place.
  Store<s32>(result, 99);
  UiTextWidget::MeasureOverflow(widget_, image_.Text("a"), 9, result);
  EXPECT_EQ(Load<s32>(result), 99) << "no box: nothing written";
  UiTextWidget::MeasureOverflow(widget_, 0, 1, result);
  EXPECT_EQ(Load<s32>(result), 99) << "no text";

  // The call answers whether the text fits, not merely whether it was set: the same widget and key
  // give 1 for two lines and 0 for three.
  EXPECT_EQ(UiTextWidget::SetString(widget_, image_.Text("a\nb"), 1), 1u) << "13 within 13.5";
  EXPECT_EQ(UiTextWidget::SetString(widget_, image_.Text("a\nb\nc"), 1), 0u) << "18.5 past 13.5";
  Store<u32>(Kind(W(widget_).definitionEntry) + kTextKindFont, 0);
  EXPECT_EQ(UiTextWidget::SetString(widget_, image_.Text("a"), 1), 0u) << "no font";
}

// 4095 characters and the terminator fill the buffer. Measuring cuts a longer text down to that
// length and goes on, so 5000 characters give the same single line: 5 - 12 = -7. The fit test
// treats such texts differently and refuses them.
TEST_F(TextTest, ALongestTextIsMeasuredWithinItsBuffers) {
  // Wrapping is on so that the long text passes through the line breaker as well; without glyphs
  // it has no width, and no break is due.
  Store<u8>(Kind(W(widget_).definitionEntry) + kTextKindWrap, 1);
  const std::string text(4095, 'a');
  const u32 result = image_.Reserve(4, 4);
  Store<s32>(result, 99);
  UiTextWidget::MeasureOverflow(widget_, image_.Text(text), 1, result);
  EXPECT_EQ(Load<s32>(result), 2 + 3 - 12) << "one unbroken line (the font has no glyphs)";
  const std::string longer(5000, 'a');
  UiTextWidget::MeasureOverflow(widget_, image_.Text(longer), 1, result);
  EXPECT_EQ(Load<s32>(result), 2 + 3 - 12) << "a longer text is cut to the buffer";
}

// The product of the two opacities can exceed a byte and must not be limited to 255 before the
// comparison: 128 x 2 = 256 passes a threshold of 255, while 127 x 2 = 254 does not.
TEST_F(TextTest, DrawsUnderTheUnclampedOpacityProductAndOwnsOnlyWhatItCopied) {
  Store<f32>(kUiDrawThresholdConstant, 255.0f);
  const u32 parent = image_.Reserve(sizeof(UiGroupWidget), 16);
  W(parent).shown = 1;
  W(parent).state.shown = 1;
  W(parent).state.opacity = 2;
  W(widget_).parent = parent;
  W(widget_).state.opacity = 128;
  W(widget_).shown = 1;
  W(widget_).shownCopy = 1;
  DrawQueue::BeginFrame();
  EXPECT_EQ(UiTextWidget::Draw(widget_), 0u) << "no text selected";
  Store<u32>(Kind(W(widget_).definitionEntry) + kTextKindSelectedRecord, image_.Text("ab"));
  W(widget_).changed = 1;
  // A draw can answer 1 and still queue nothing. The answer says that the widget passed its
  // conditions and laid out its text, and the changed byte is cleared although the font yielded no
  // glyphs.
  EXPECT_EQ(UiTextWidget::Draw(widget_), 1u) << "128 x 2 = 256 passes 255";
  EXPECT_EQ(W(widget_).changed, 0);
  EXPECT_EQ(DrawQueue::Count(), 0u) << "laid out in a font without glyphs: nothing to queue";
  W(widget_).state.opacity = 127;
  EXPECT_EQ(UiTextWidget::Draw(widget_), 0u) << "254";
}

// --- The particle kind and the message box.

class ParticleTest : public WidgetKindsTest {
 protected:
  void SetUp() override {
    WidgetKindsTest::SetUp();
    Track(1, {{1, 0}, {2, 4}}, 100);
  }
  // The second word names track 1 and the ninth, at +32, is the capacity, which the constructor
  // uses to size the particle set.
  u32 Particle(u32 capacity) {
    return UiParticleWidget::Construct(Memory(384), Entry(0x10, kTagParticle, {0, 1, 0, 0, 0, 0, 0, 0, capacity}));
  }
};

// The time step is computed with no check for a zero divisor, so it may be infinite, and the new
// particle receives that value as it is. With 1 and 3 in the two parameters the dividend is 2; a
// count of -4 gives -0.5, where an unsigned reading would give a tiny positive number.
TEST_F(ParticleTest, TheTimeStepIsTheIeeeQuotientAndHiddenWidgetsOnlyStepPlayback) {
  const u32 w = Particle(8);
  UiParticleWidget& p = *Translate<UiParticleWidget>(w);
  ASSERT_NE(p.particles.value(), 0u);
  const UiParticleSet& set = *Translate<UiParticleSet>(p.particles);
  EXPECT_EQ(set.count.value(), 8u);
  W(w).layout = Layout(100.0f, 50.0f);
  // One particle a frame, living long enough to stay.
  p.stateB.counts[0] = 60;
  p.stateB.counts[2] = 100;
  p.stateB.counts[1] = 0;
  p.stateB.parameters[9] = 1.0f;
  p.stateB.parameters[10] = 3.0f;
  W(w).shown = 1;
  W(w).shownCopy = 1;
  UiParticleWidget::Update(w);
  EXPECT_EQ(p.timeStep.value(), std::numeric_limits<f32>::infinity()) << "2 / 0";
  EXPECT_EQ(set.live.value(), 1u);
  EXPECT_EQ(Translate<UiParticleState>(set.states)->growth.value(), std::numeric_limits<f32>::infinity())
      << "the new particle grows by the widget's step";
  p.stateB.counts[1] = -4;
  UiParticleWidget::Update(w);
  EXPECT_EQ(p.timeStep.value(), -0.5f) << "the count is signed";
  EXPECT_EQ(set.live.value(), 2u);

  // Starts playback from frame 0 to 4 before hiding the widget, so the next update has a step to
  // take. A hidden widget thus keeps its place in the animation while its particles stand still.
  UiWidget::Play(w, 0.0f, 0.0f, 4.0f, 0, 1);
  W(w).shown = 0;
  const f32 before = W(w).currentFrame;
  UiParticleWidget::Update(w);
  EXPECT_EQ(W(w).currentFrame.value(), before + 1.0f) << "the playback steps";
  EXPECT_EQ(set.live.value(), 2u) << "but the particles do not";
}

TEST_F(ParticleTest, ACapacityPastThirtyTwoBitsOfStorageGivesNoParticles) {
  // At 16 bytes a particle, 0x10000000 particles need exactly 2 to the 32nd bytes, which wraps to
  // 0 in 32 bits. It is one more than the largest capacity allowed, 0x0FFFFFFF, and construction
  // must still give a widget, just without particles.
  EXPECT_EQ(Translate<UiParticleWidget>(Particle(0x10000000))->particles.value(), 0u);
  EXPECT_NE(Translate<UiParticleWidget>(Particle(4))->particles.value(), 0u);
}

// Unlike the quad kinds, the message box uses no threshold: any opacity other than 0 will do, for
// itself and for its parent. The parent's own shown byte stays 0 in every row and does not matter
// here; its evaluated shown word does.
TEST_F(WidgetKindsTest, MessageBoxIsDrawableByItsAndItsParentsOpacity) {
  const u32 w = UiMessageBoxWidget::Construct(Memory(272), Entry(0x10, kTagMessage));
  const u32 parent = image_.Reserve(sizeof(UiWidget), 16);
  struct Row {
    const char* name;
    bool withParent;
    u8 opacity, parentOpacity;
    u16 parentShownWord;
    u8 shown;
    u16 shownCopy;
    u32 answer;
  };
  const Row rows[] = {
      {"top level, opacity 0", false, 0, 0, 1, 1, 1, 0},
      {"top level, opaque", false, 1, 0, 1, 1, 1, 1},
      {"hidden", false, 255, 0, 1, 0, 1, 0},
      {"shown word copy 0", false, 255, 0, 1, 1, 0, 0},
      {"a parent of opacity 0", true, 255, 0, 1, 1, 1, 0},
      {"both opaque", true, 3, 5, 1, 1, 1, 1},
      {"both opaque, the parent's shown word 0", true, 3, 5, 0, 1, 1, 0},
  };
  for (const Row& r : rows) {
    W(parent).state.opacity = r.parentOpacity;
    W(parent).state.shown = r.parentShownWord;
    W(w).parent = r.withParent ? parent : 0u;
    W(w).state.opacity = r.opacity;
    W(w).shown = r.shown;
    W(w).shownCopy = r.shownCopy;
    EXPECT_EQ(UiMessageBoxWidget::IsDrawable(w), r.answer) << r.name;
  }
}

// --- Re-resolution and the kinds' constructors.

// An object registered under `key` in the keyed registry.
u32 Registered(ImageBuilder& image, u32 key) {
  const u32 object = image.Reserve(32, 16);
  // The key goes into the node before the insertion, since that is what the registry files it
  // under. The node sits inside the object, so the object must stay in place for as long as it is
  // registered.
  Store<u32>(object + KeyedRegistry::kNodeOffset + 16, key);
  KeyedRegistry::Insert(object + KeyedRegistry::kNodeOffset);
  return object;
}

// A key of 0 means that there is nothing to look up, and the field keeps its value. That differs
// from a key with no registered object, for which the help widget below ends up with 0.
TEST_F(WidgetKindsTest, ResolveObjectsUpdatesOnlyWhatHasAKey) {
  const u32 a = Registered(image_, 0xA1);
  const u32 b = Registered(image_, 0xB2);
  struct Row {
    const char* name;
    u32 objectKey, linkKey;
    u32 object, linked;  // +240 and +236 afterwards
  };
  const Row rows[] = {
      {"both keys 0: nothing changes", 0, 0, 0x1111, 0x2222},
      {"only the object key: +240 alone", 0xA1, 0, a, 0x2222},
      {"both", 0xA1, 0xB2, a, b},
  };
  for (const Row& r : rows) {
    const u32 w = UiGordWidget::Construct(Memory(320), Entry(0x10, kTagGord, {0, r.objectKey, r.linkKey}));
    // These markers replace whatever the constructor resolved, so a field that still holds its
    // marker afterwards was not written.
    W(w).kindObject = 0x1111;
    W(w).linkedWidget = 0x2222;
    UiGordWidget::ResolveObjects(w);
    EXPECT_EQ(u32{W(w).kindObject}, r.object) << "GORD: " << r.name;
    EXPECT_EQ(u32{W(w).linkedWidget}, r.linked) << "GORD: " << r.name;
  }
  // The message box: its second object has no widget field.
  const u32 m = UiMessageBoxWidget::Construct(Memory(272), Entry(0x11, kTagMessage, {0, 0xA1}));
  const u32 kind = Kind(W(m).definitionEntry);
  EXPECT_EQ(u32{W(m).kindObject}, a) << "resolved at construction";
  // The second object is stored in the kind record at +100. Putting the key in after construction
  // means that only the explicit call below can have resolved it.
  Store<u32>(kind + 60, 0xB2);
  Store<u32>(kind + 4, 0);
  W(m).kindObject = 0x1111;
  UiMessageBoxWidget::ResolveObjects(m);
  EXPECT_EQ(Load<u32>(kind + 100), b);
  EXPECT_EQ(u32{W(m).kindObject}, 0x1111u) << "a first key of 0 leaves +240";
  // The help widget resolves once, at construction: a missing key gives 0.
  const u32 h = UiHelpWidget::Construct(Memory(272), Entry(0x12, kTagHelp, {0, 0xC3}));
  EXPECT_EQ(u32{W(h).kindObject}, 0u);
  EXPECT_EQ(Load<u32>(Kind(W(h).definitionEntry) + 12), 0u);
}

// Three ways to look for a first key: no track, a track with no keys, and one key with x 3. The
// first two must copy nothing, because the first key's address would point at nothing or at
// foreign bytes.
TEST_F(WidgetKindsTest, FirstKeyCopiesNeedATrackWithKeys) {
  Track(1, {}, 40);
  Track(2, {{7, 0, 3.0f}}, 40);
  struct Row {
    const char* name;
    u32 trackKey;
    f32 x;  // the state's x afterwards; 0 when nothing was copied
  };
  const Row rows[] = {{"no such track", 9, 0.0f}, {"a track without keys", 1, 0.0f}, {"one key", 2, 3.0f}};
  for (const Row& r : rows) {
    const u32 p = UiPointerWidget::Construct(Memory(336), Entry(0x10, kTagPointer, {r.trackKey}));
    EXPECT_EQ(W(p).state.x.value(), r.x) << "PNTR: " << r.name;
    const u32 g = UiGroupWidget::Construct(Memory(400), Entry(0x11, kTagGroup, {r.trackKey}));
    EXPECT_EQ(W(g).state.x.value(), r.x) << "GROP: " << r.name;
    // A reset goes back to the first key, so 5 becomes 3 when there is one and stays otherwise.
    // Playback stops in either case.
    W(g).state.x = 5.0f;
    W(g).playing = 1;
    UiGroupWidget::Reset(g, 0);
    EXPECT_EQ(W(g).state.x.value(), r.trackKey == 2 ? 3.0f : 5.0f) << "GROP reset: " << r.name;
    EXPECT_EQ(W(g).playing, 0);
    // The flags of 0 release what the group owns but not its memory, which belongs to the test
    // image.
    UiGroupWidget::Destroy(g, 0);
  }
}

// Attaching a source makes the widget build a text of its own and note that it owns it. The owned
// byte decides whether the text is destroyed when it is replaced, so the three ways of dropping it
// (source 0, selecting another text, destruction) are each checked against the allocator's usage.
TEST_F(TextTest, OwnedTextsAreDestroyedOnlyWhenOwned) {
  UiTextWidget& t = *Translate<UiTextWidget>(widget_);
  // An object whose first word is its class table, here with a single slot: the operation that
  // writes the characters.
  const u32 source = image_.Object(image_.DispatchTable({Bind(GuestEntry<&WriteHi>)}), 16);
  UiTextWidget::SetAttachment(&t, source);
  ASSERT_NE(t.ownedText.value(), 0u);
  EXPECT_EQ(t.ownsText, 1);
  EXPECT_EQ(std::string(Translate<char>(Load<u32>(t.ownedText + 12))), "hi");
  const HeapStatistics before = [] {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s;
  }();
  UiTextWidget::SetAttachment(&t, 0);
  EXPECT_EQ(t.ownedText.value(), 0u) << "source 0 clears the text";
  EXPECT_EQ(t.ownsText, 0);
  HeapStatistics after{};
  AllocatorA().GetStatistics(&after);
  EXPECT_LT(after.usedBytes, before.usedBytes) << "the owned copy was destroyed";

  UiTextWidget::SetAttachment(&t, source);
  // No text exists under 0x99, yet the owned one must go: the widget lets go of it before the
  // search, whatever the search finds.
  UiTextWidget::SelectTextByKeyInSet(widget_, 0x99, set_);
  EXPECT_EQ(t.ownedText.value(), 0u) << "selecting in a set drops the owned text, found or not";
  UiTextWidget::SetAttachment(&t, source);
  UiTextWidget::Destroy(widget_, 0);
  EXPECT_EQ(t.ownedText.value(), 0u) << "destruction drops it";
  HeapStatistics end{};
  AllocatorA().GetStatistics(&end);
  // Back to the usage measured while no text was owned, which shows that both later copies were
  // destroyed as well.
  EXPECT_EQ(end.usedBytes, after.usedBytes) << "and destroys it";
}

}  // namespace

// --- The text kind's fit test and box.

TEST_F(TextTest, TheFitTestCountsLinesAgainstTheFramedBox) {
  // The box: key 1 of the frame widget's track, y 2 and scale (100, 10),
  // through an image of 1 x 1: 100 wide, 12 high. Lines are 3 high.
  const u32 box = image_.Reserve(8, 4);
  ASSERT_EQ(UiTextWidget::GetTextBoxSize(widget_, 1, box, box + 4), 1u);
  EXPECT_EQ(Load<f32>(box), 100.0f);
  EXPECT_EQ(Load<f32>(box + 4), 12.0f);
  struct Row {
    const char* name;
    const char* text;
    u32 fits;
  };
  // With the top at 2 and lines of 3, the heights are 2 for no line, 5 for one, 11 for three and
  // 14 for four, against a box of 12.
  const Row rows[] = {
      {"empty: no line, 2 high", "", 1},
      {"one line", "a", 1},
      {"a final line feed opens no line", "a\n", 1},
      {"a lone line feed is one line", "\n", 1},
      {"a, two line feeds, b: three lines, 11 high", "a\n\nb", 1},
      {"four lines, 14 high", "a\nb\nc\nd", 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(UiTextWidget::TextFits(widget_, image_.Text(r.text), 1), r.fits) << r.name;
  }
  EXPECT_EQ(UiTextWidget::TextFits(widget_, 0, 1), 0u) << "a null text";
  // Lines of 5: two lines reach exactly the box's 12.
  Store<s32>(font_ + 20, 5);
  EXPECT_EQ(UiTextWidget::TextFits(widget_, image_.Text("a\nb"), 1), 1u) << "exactly as tall as the box fits";
  EXPECT_EQ(UiTextWidget::TextFits(widget_, image_.Text("a\nb\nc"), 1), 0u);
  // The natives' name reaches the same test.
  EXPECT_EQ(GuestCall<u32>(0x824281A0, widget_, image_.Text("a\nb\nc"), 1u), 0u);
  EXPECT_EQ(UiTextWidget::SetString(widget_, image_.Text("a"), 1), 1u);
}

// The image's size is both multiplied in and divided out, so 4 x 2 leaves the box at 100 x 200 =
// 20000 wide and 10 x 50 + 2 x 50 = 600 high. The division is why an image of zero width or height
// has to be refused below.
TEST_F(TextTest, TheBoxIsScaledThroughTheFrameImageInDisplayUnits) {
  // Display 200 x 50; an image of 4 x 2 (numerator and denominator): the box
  // is the key's scale in display units, its height offset by the key's y.
  W(widget_).layout = Layout(200.0f, 50.0f);
  Store<f32>(size_ + 12, 4.0f);
  Store<f32>(size_ + 16, 2.0f);
  const u32 box = image_.Floats({-1.0f, -1.0f});
  ASSERT_EQ(UiTextWidget::GetTextBoxSize(widget_, 1, box, box + 4), 1u);
  EXPECT_EQ(Load<f32>(box), 100.0f * 200.0f);
  EXPECT_EQ(Load<f32>(box + 4), 10.0f * 50.0f + 2.0f * 50.0f);

  // Every unresolved step answers 0 and writes nothing.
  struct Row {
    const char* name;
    // A row names one link in the chain from text widget to frame widget to image to size record
    // and breaks it. The function takes the fixture as an argument because a captureless lambda
    // cannot reach its members.
    void (*damage)(TextTest&);
    u32 key;
  };
  const Row rows[] = {
      {"a key the frame widget's track lacks", [](TextTest&) {}, 9},
      {"no frame widget", [](TextTest& t) { Store<u32>(Kind(W(t.widget_).definitionEntry) + kTextFrameWidget, 0); }, 1},
      {"a frame widget without an image", [](TextTest& t) { W(t.frame_).kindObject = 0; }, 1},
      {"an image without a size record",
       [](TextTest& t) { Store<u32>(t.frame_image_ + offsetof(UiRenderParams, baseSize), 0); }, 1},
      {"an image of zero width", [](TextTest& t) { Store<f32>(t.size_ + 12, 0.0f); }, 1},
      {"an image of zero height", [](TextTest& t) { Store<f32>(t.size_ + 16, 0.0f); }, 1},
      {"a widget without its layout", [](TextTest& t) { W(t.widget_).layout = 0; }, 1},
  };
  // Kept so that the loop can restore it: the last row clears the layout. All the other links are
  // restored at the top of each pass too, so one row's damage does not reach the next.
  const u32 layout = W(widget_).layout;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Store<u32>(Kind(W(widget_).definitionEntry) + kTextFrameWidget, frame_);
    W(frame_).kindObject = frame_image_;
    Store<u32>(frame_image_ + offsetof(UiRenderParams, baseSize), size_);
    Store<f32>(size_ + 12, 4.0f);
    Store<f32>(size_ + 16, 2.0f);
    W(widget_).layout = layout;
    r.damage(*this);
    const u32 out = image_.Floats({-1.0f, -1.0f});
    EXPECT_EQ(UiTextWidget::GetTextBoxSize(widget_, r.key, out, out + 4), 0u);
    EXPECT_EQ(Load<f32>(out), -1.0f);
    EXPECT_EQ(Load<f32>(out + 4), -1.0f);
    // An empty text fits the intact box, so a 0 here can only come from the missing box.
    EXPECT_EQ(UiTextWidget::TextFits(widget_, image_.Text(""), r.key), 0u) << "the fit test answers 0";
  }
}

TEST_F(TextTest, TextsPastTheDecodeBufferAreRefused) {
  // With a box this high, no height can cause a refusal, and the answers below depend on length
  // alone.
  Store<f32>(Load<u32>(tracks_ + 4) + 24, 1.0e6f);  // a box tall enough for anything
  EXPECT_EQ(UiTextWidget::TextFits(widget_, image_.Text(std::string(4095, 'a')), 1), 1u) << "4095 and the terminator";
  EXPECT_EQ(UiTextWidget::TextFits(widget_, image_.Text(std::string(4096, 'a')), 1), 0u);
  // Characters, not bytes, are counted: 4095 two-byte characters fit.
  std::string two;
  // Two bytes for each character, 8190 in all for 4095 characters. One more character of three
  // bytes makes 4096 and leaves no room for the terminator.
  for (u32 i = 0; i < 4095; ++i) two += "\xC3\xA9";
  EXPECT_EQ(UiTextWidget::TextFits(widget_, image_.Text(two), 1), 1u);
  EXPECT_EQ(UiTextWidget::TextFits(widget_, image_.Text(two + "\xE2\x82\xAC"), 1), 0u);
  // A sequence cut short by the terminator ends the text, as the decoder
  // ends it.
  EXPECT_EQ(UiTextWidget::TextFits(widget_, image_.Text(std::string(4095, 'a') + "\xE2"), 1), 1u);
}

// The resolved track, objects and frame are kept in the kind record, which is shared by all
// widgets built from one definition. Each construction looks them up again and overwrites them,
// even with 0, so building a second widget also changes what the first one finds there.
TEST_F(TextTest, ConstructionResolvesTheSharedBindingAfresh) {
  const u32 entry = W(widget_).definitionEntry;
  const u32 kind = Kind(entry);
  // Frame key 0x51 and pointer-zone key 0x52, neither registered yet.
  Store<u32>(kind + 12, 0x52);
  Store<u32>(kind + 16, 0x51);
  const u32 first = UiTextWidget::Construct(Memory(272), entry);
  EXPECT_EQ(Load<u32>(kind + 32), 0u);
  EXPECT_EQ(Load<u32>(kind + 36), 0u) << "the frame widget stored before is overwritten";
  EXPECT_EQ(W(first).kindObject, 0u);
  const u32 zone = Memory(336);
  const u32 frame = Memory(272);
  for (auto [object, key] : {std::pair{zone, 0x52u}, std::pair{frame, 0x51u}}) {
    UiWidget::Construct(object);
    // Set after the base constructor has run and before the insertion, which files the widget
    // under this key.
    W(object).registryNode.key = key;
    ASSERT_EQ(KeyedRegistry::Insert(object + kKeyedRegistryNodeOffset), 1u);
  }
  const u32 second = UiTextWidget::Construct(Memory(272), entry);
  EXPECT_EQ(Load<u32>(kind + 32), zone) << "the second construction finds the pointer zone";
  EXPECT_EQ(Load<u32>(kind + 36), frame);
  EXPECT_EQ(W(second).kindObject, zone) << "and copies it into the widget";
  EXPECT_EQ(Load<u32>(kind + 28), u32{W(second).keyTrack}) << "the track is resolved again too";
  EXPECT_EQ(Translate<UiTextWidget>(second)->kindRecord.value(), kind) << "both widgets share the binding";
}

// An empty text and one that starts with a line feed both give 0, so the count alone cannot tell a
// caller whether more text follows.
TEST_F(TextTest, CountFirstLineCharactersStopsAtTheFirstLineFeedOrTheEnd) {
  EXPECT_EQ(CountFirstLineCharacters(Wide(u"")), 0u);
  EXPECT_EQ(CountFirstLineCharacters(Wide(u"\nab")), 0u);
  EXPECT_EQ(CountFirstLineCharacters(Wide(u"abc")), 3u);
  EXPECT_EQ(CountFirstLineCharacters(Wide(u"ab\ncd")), 2u);
}

// --- The pointer kind's hit test.

class PointerTest : public WidgetKindsTest {
 public:
  void SetUp() override {
    WidgetKindsTest::SetUp();
    // State at (0.25, 0.5), scale 1; an image of 0.5 x 0.5 with its pivot
    // at (0.125, 0.25) on a display of 200 x 100: the quad spans x 50..150
    // and y 50..100 wherever the pivot is.
    Track(1, {{1, 0, 0.25f, 0.5f}}, 40);
    // In display units the state gives a corner at (0.25 x 200, 0.5 x 100) = (50, 50), and the
    // image's half-unit sides give 100 by 50, hence a quad up to (150, 100).
    widget_ = UiPointerWidget::Construct(Memory(336), Entry(0x10, kTagPointer, {1}));
    W(widget_).layout = Layout(200.0f, 100.0f);
    size_ = image_.Floats({0, 0, 0, 0.5f, 0.5f});
    image_object_ = image_.Words({0, 0, 0, size_, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Translate<UiRenderParams>(image_object_)->pivotX = 0.125f;
    Translate<UiRenderParams>(image_object_)->pivotY = 0.25f;
    W(widget_).kindObject = image_object_;
    Range(200.0f, 100.0f);
  }
  static void Range(f32 w, f32 h) {
    // These metrics are global, so SetUp sets them for each test instead of relying on what the
    // last one left. Here the pointer range equals the display, and coordinates pass through
    // unchanged.
    GetUiScreenMetrics().screenWidth = w;
    GetUiScreenMetrics().screenHeight = h;
  }
  // Fills the corner cache with a marker no refresh writes.
  void MarkCorners() {
    // Marks all 16 floats, four corners of four, so that even a partial refresh is noticed.
    for (u32 i = 0; i < 16; ++i) Store<f32>(widget_ + kPointerCorners + 4 * i, -7.0f);
  }
  bool CornersMarked() const {
    for (u32 i = 0; i < 16; ++i) {
      if (Load<f32>(widget_ + kPointerCorners + 4 * i) != -7.0f) return false;
    }
    return true;
  }
  // Links the new parent to the widget as well as returning it. The matrix is the identity with
  // the translation in elements 12 and 13.
  u32 Parent(u8 shown, u16 visible, f32 tx = 0, f32 ty = 0) {
    const u32 p = image_.Reserve(sizeof(UiGroupWidget), 16);
    W(p).shown = shown;
    W(p).state.shown = visible;
    UiGroupWidget& g = *Translate<UiGroupWidget>(p);
    for (u32 i = 0; i < 16; ++i) g.matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    g.matrix[12] = tx;
    g.matrix[13] = ty;
    W(widget_).parent = p;
    return p;
  }
  u32 widget_ = 0;
  u32 size_ = 0;
  u32 image_object_ = 0;
};

TEST_F(PointerTest, PointsStrictlyInsideTheQuadHitAndEdgesDoNot) {
  // Both must hold, as a widget that fails either is tested against its old corners and not the
  // quad worked out in SetUp.
  ASSERT_EQ(W(widget_).shown, 1);
  ASSERT_EQ(W(widget_).shownCopy, 1);
  struct Row {
    s32 x, y;
    u32 hit;
  };
  // The comparison is strict on all four sides: (51, 51) and (149, 99) hit, while points lying
  // exactly on x 50, x 150, y 50 or y 100 miss. Two zones that share an edge can thus not both
  // answer for a point on it.
  const Row rows[] = {{100, 75, 1}, {51, 51, 1},   {149, 99, 1}, {50, 75, 0},  {150, 75, 0},
                      {100, 50, 0}, {100, 100, 0}, {40, 75, 0},  {100, 101, 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(UiPointerWidget::HitTest(widget_, r.x, r.y), r.hit) << "(" << r.x << ", " << r.y << ")";
  }
  // The refreshed corners: top-left, top-right, bottom-right, bottom-left,
  // z and w the one constant.
  const f32 expected[4][2] = {{50, 50}, {150, 50}, {150, 100}, {50, 100}};
  for (u32 i = 0; i < 4; ++i) {
    const u32 c = widget_ + kPointerCorners + 16 * i;
    EXPECT_EQ(Load<f32>(c), expected[i][0]) << "corner " << i;
    EXPECT_EQ(Load<f32>(c + 4), expected[i][1]) << "corner " << i;
    EXPECT_EQ(Load<f32>(c + 8), UiOneConstant().get());
    EXPECT_EQ(Load<f32>(c + 12), UiOneConstant().get());
  }
}

TEST_F(PointerTest, PointerCoordinatesAreScaledToTheDisplay) {
  // A pointer range of 400 x 300: x = 400 is the display's width.
  Range(400.0f, 300.0f);
  EXPECT_EQ(UiPointerWidget::HitTest(widget_, 200, 225), 1u) << "(100, 75) on the display";
  EXPECT_EQ(UiPointerWidget::HitTest(widget_, 300, 225), 0u) << "(150, 75): the right edge";
  EXPECT_EQ(UiPointerWidget::HitTest(widget_, 100, 225), 0u) << "(50, 75): the left edge";
  // Becomes (50.5, 50.33) on the display, just inside the corner at (50, 50). The fraction has to
  // survive the scaling: cut to whole numbers the point would be (50, 50), which lies on the
  // corner and misses.
  EXPECT_EQ(UiPointerWidget::HitTest(widget_, 101, 151), 1u);
}

TEST_F(PointerTest, ParentsGateTheTestAndMoveTheQuad) {
  // A hidden parent answers 0 before anything is refreshed.
  Parent(0, 1);
  MarkCorners();
  EXPECT_EQ(UiPointerWidget::HitTest(widget_, 100, 75), 0u) << "a hidden parent";
  EXPECT_TRUE(CornersMarked()) << "no refresh under a hidden parent";
  // A shown parent whose evaluated state is invisible: 0, no refresh.
  Parent(1, 0);
  EXPECT_EQ(UiPointerWidget::HitTest(widget_, 100, 75), 0u) << "an invisible parent";
  EXPECT_TRUE(CornersMarked()) << "no refresh under an invisible parent";
  // A visible parent moves the quad by its world matrix: x 60..160, y 70..120.
  Parent(1, 1, 10.0f, 20.0f);
  Range(200.0f, 200.0f);
  W(widget_).layout = Layout(200.0f, 100.0f);
  // The pointer range is now twice the display's height, so y is halved: 230 becomes 115, inside
  // 70 to 120. The raw value lies beyond the range of 200 and still hits, so the pointer is not
  // held to the range.
  EXPECT_EQ(UiPointerWidget::HitTest(widget_, 155, 115 * 2), 1u);
  EXPECT_EQ(UiPointerWidget::HitTest(widget_, 55, 75 * 2), 0u) << "left of the moved quad";
  EXPECT_EQ(Load<f32>(widget_ + kPointerCorners), 60.0f);
  EXPECT_EQ(Load<f32>(widget_ + kPointerCorners + 4), 70.0f);
}

// The corners are refreshed only for a widget that is shown and visible; otherwise the test runs
// on what the cache holds. The square put there by hand is far from the image's quad, so a hit at
// (5, 5) proves the cache and one at (100, 75) would prove a refresh.
TEST_F(PointerTest, HiddenOrInvisibleWidgetsTestTheCornersOfTheirLastRefresh) {
  // The cache holds the square (0, 0)..(10, 10); the image's quad lies elsewhere.
  const auto square = [this] {
    const f32 corners[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (u32 i = 0; i < 4; ++i) {
      Store<f32>(widget_ + kPointerCorners + 16 * i, corners[i][0]);
      Store<f32>(widget_ + kPointerCorners + 16 * i + 4, corners[i][1]);
    }
  };
  square();
  W(widget_).shown = 0;
  EXPECT_EQ(UiPointerWidget::HitTest(widget_, 5, 5), 1u) << "a hidden widget keeps its corners";
  EXPECT_EQ(UiPointerWidget::HitTest(widget_, 100, 75), 0u);
  W(widget_).shown = 1;
  W(widget_).shownCopy = 0;
  EXPECT_EQ(UiPointerWidget::HitTest(widget_, 5, 5), 1u) << "so does one whose visible field is 0";
  // Shown and visible but with its own evaluated state invisible: 0.
  W(widget_).shownCopy = 1;
  W(widget_).state.shown = 0;
  EXPECT_EQ(UiPointerWidget::HitTest(widget_, 5, 5), 0u) << "an invisible top-level widget";
  // Without an image (or its size record) there is no quad to refresh.
  W(widget_).state.shown = 1;
  W(widget_).kindObject = 0;
  EXPECT_EQ(UiPointerWidget::HitTest(widget_, 100, 75), 0u) << "no image";
  W(widget_).kindObject = image_object_;
  Store<u32>(image_object_ + offsetof(UiRenderParams, baseSize), 0);
  EXPECT_EQ(UiPointerWidget::HitTest(widget_, 100, 75), 0u) << "no size record";
  Store<u32>(image_object_ + offsetof(UiRenderParams, baseSize), size_);
  W(widget_).layout = 0;
  EXPECT_EQ(UiPointerWidget::HitTest(widget_, 100, 75), 0u) << "no layout";
}

TEST_F(PointerTest, SizeAndDestruction) {
  // The size reported is 328, although the tests reserve 336 bytes for the widget.
  EXPECT_EQ(GuestCall<u32>(orv::addr::kUiPointerWidgetGetInstanceSize, widget_), 328u);
  UiWidget::AddToUpdateList(widget_);
  ASSERT_EQ(W(widget_).inTickList, 1);
  // Flags of 0 leave the memory alone, so the fields can still be read afterwards.
  GuestVirtualCall<void>(widget_, ui_slot::kDestroy, 0u);
  EXPECT_EQ(W(widget_).inTickList, 0) << "the destructor leaves the update list";
  EXPECT_EQ(W(widget_).classTable, kUiWidgetBaseClassTable) << "and puts the base table back";
  // The scissor's answer is a constant that does not depend on the object, so the pointer widget
  // can be passed to it.
  EXPECT_EQ(GuestCall<u32>(orv::addr::kUiScissorWidgetGetInstanceSize, widget_), 264u) << "the scissor's answer";
}

// --- Layout links, the pause broadcast and the update list.

void RecordShow(u32 w, u32 flag) { Calls().push_back(fmt::format("{:X} show {}", Load<u32>(w + 20), flag & 0xFF)); }
void RecordPause(u32 w) { Calls().push_back(fmt::format("{:X} pause", Load<u32>(w + 20))); }

class LinksTest : public WidgetKindsTest {
 public:
  // A registered base widget under `key` whose show, hide and pause
  // operations record their calls.
  u32 Widget(u32 key) {
    // The constructor comes first because it installs the class table that Retable copies. The
    // insertion is checked with EXPECT since an ASSERT cannot be used in a function that returns a
    // value.
    const u32 w = Memory(272);
    UiWidget::Construct(w);
    W(w).registryNode.key = key;
    EXPECT_EQ(KeyedRegistry::Insert(w + kKeyedRegistryNodeOffset), 1u);
    Retable(w, {{ui_slot::kLinksResolved, Bind(GuestEntry<&RecordShow>)},
                {ui_slot::kLinksResolvedQuiet, Bind(GuestEntry<&RecordHide>)},
                {ui_slot::kBroadcast12, Bind(GuestEntry<&RecordPause>)}});
    return w;
  }
  // A layout whose entries name the keys.
  u32 LayoutOf(const std::vector<u32>& keys) {
    // Both the count and the entries are reached through addresses. An entry is 8 bytes: the
    // address of a definition, whose first word is the key, and then the bound widget.
    const u32 l = image_.Reserve(sizeof(UiLayout), 4);
    const u32 count = image_.Words({static_cast<u32>(keys.size())});
    const u32 entries = image_.Reserve(8 * static_cast<u32>(keys.size()) + 8, 4);
    for (u32 i = 0; i < keys.size(); ++i) {
      Store<u32>(entries + 8 * i, image_.Words({keys[i]}));
      Store<u32>(entries + 8 * i + 4, 0xBAD0);  // a stale binding
    }
    Translate<UiLayout>(l)->entryCount = count;
    Translate<UiLayout>(l)->entries = entries;
    return l;
  }
  static u32 Bound(u32 layout, u32 i) { return Translate<UiLayout>(layout)->EntryWidget(i); }
};

// Binding looks up each entry's key and stores the result, 0 included, over the old value. Had the
// stale 0xBAD0 survived for the missing key 0x32, the next broadcast would have called through it.
TEST_F(LinksTest, ResolveWidgetLinksBindsEveryEntryAndShowsOrHides) {
  const u32 a = Widget(0x31);
  const u32 c = Widget(0x33);
  const u32 layout = LayoutOf({0x31, 0x32, 0x33});
  UiLayout::ResolveWidgetLinks(layout, 1);
  EXPECT_EQ(Bound(layout, 0), a);
  EXPECT_EQ(Bound(layout, 1), 0u) << "a definition without an instance is bound to 0";
  EXPECT_EQ(Bound(layout, 2), c);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"31 show 1", "33 show 1"})) << "no call for the missing one";
  Calls().clear();
  // Runs the whole lookup a second time; the flag merely selects which operation the found widgets
  // receive, and it is passed on to them as its argument.
  UiLayout::ResolveWidgetLinks(layout, 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"31 hide 0", "33 hide 0"})) << "show 0 hides every bound widget";
  EXPECT_EQ(Bound(layout, 0), a) << "binding twice keeps the entries";
  EXPECT_EQ(Bound(layout, 1), 0u);
  EXPECT_EQ(Bound(layout, 2), c);
  // Through its guest address, as the layout natives reach it.
  Calls().clear();
  GuestCall<void>(0x824298E8, layout, 1u);
  EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(LinksTest, PauseWidgetsCallsTheBoundWidgetsWithoutBinding) {
  EXPECT_EQ(UiLayout::PauseWidgets(LayoutOf({})), 1u) << "a layout without entries";
  const u32 a = Widget(0x41);
  // Registered but left unbound below. A pause that looked keys up would find this widget and log
  // a second line.
  Widget(0x42);
  const u32 layout = LayoutOf({0x41, 0x42});
  // The words at +4 and +12 are the bound widgets of entries 0 and 1. Both must be replaced, since
  // pausing uses them as they are and LayoutOf fills them with a stale value.
  Store<u32>(Translate<UiLayout>(layout)->entries + 4, a);
  Store<u32>(Translate<UiLayout>(layout)->entries + 12, 0);
  EXPECT_EQ(UiLayout::PauseWidgets(layout), 1u);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"41 pause"})) << "only the bound entry, as it stands";
  EXPECT_EQ(Bound(layout, 1), 0u) << "no binding is done";
}

TEST_F(LinksTest, TheUpdateListAppendsOnceAndNeverAPausedWidget) {
  // The list is global, so it is emptied first to make the first and last links predictable. The
  // links point at the node inside each widget and not at the widget's start, hence the offsets
  // below.
  Store<u32>(kUiTickListFirst, 0);
  Store<u32>(kUiTickListLast, 0);
  const u32 a = Widget(0x51);
  const u32 b = Widget(0x52);
  const u32 paused = Widget(0x53);
  const u32 link_a = a + offsetof(UiWidget, tickNode);
  const u32 link_b = b + offsetof(UiWidget, tickNode);
  UiWidget::AddToUpdateList(a);
  EXPECT_EQ(Load<u32>(kUiTickListFirst), link_a) << "the first widget is first";
  EXPECT_EQ(Load<u32>(kUiTickListLast), link_a) << "and last";
  EXPECT_EQ(W(a).inTickList, 1);
  UiWidget::AddToUpdateList(b);
  // Appending again is refused by the widget's own byte. Without that check the second append of a
  // would link it behind b and close the list into a loop.
  UiWidget::AddToUpdateList(a);
  UiWidget::AddToUpdateList(b);
  EXPECT_EQ(Load<u32>(kUiTickListFirst), link_a);
  EXPECT_EQ(Load<u32>(kUiTickListLast), link_b);
  EXPECT_EQ(W(a).tickNode.next, link_b);
  EXPECT_EQ(W(b).tickNode.previous, link_a);
  EXPECT_EQ(W(b).tickNode.next, 0u) << "appending again changes nothing";
  W(paused).disabled = 1;
  UiWidget::AddToUpdateList(paused);
  EXPECT_EQ(W(paused).inTickList, 0) << "a paused widget is not appended";
  EXPECT_EQ(Load<u32>(kUiTickListLast), link_b);
  // Taking out the first node makes its successor the new first.
  UiWidget::UnlinkFromLayout(a);
  EXPECT_EQ(Load<u32>(kUiTickListFirst), link_b) << "removal is the unlink";
}

TEST_F(LinksTest, VisibilityDepthAndNames) {
  const u32 child = Widget(0x61);
  const u32 group = image_.Reserve(sizeof(UiGroupWidget), 16);
  const u32 top = image_.Reserve(sizeof(UiGroupWidget), 16);
  W(child).state.shown = 1;
  W(child).state.depth = 2.5f;
  EXPECT_EQ(UiWidget::IsVisibleInHierarchy(child), 1u) << "no parent: its own visible value";
  EXPECT_EQ(UiWidget::GetEffectiveDepth(child), 2.5f) << "no parent: its own depth";
  W(child).parent = group;
  W(group).parent = top;
  // Any value other than 0 counts as visible, and the answer is still 1.
  W(group).state.shown = 3;
  W(top).state.shown = 1;
  Translate<UiGroupWidget>(group)->drawOrder = 0.25f;
  EXPECT_EQ(UiWidget::IsVisibleInHierarchy(child), 1u);
  // The child's 2.5 plus the parent's 0.25. The parent's value already includes the groups above
  // it, so one addition is enough, provided the groups were updated first.
  EXPECT_EQ(UiWidget::GetEffectiveDepth(child), 2.75f) << "plus the group's accumulated depth";
  W(top).state.shown = 0;
  EXPECT_EQ(UiWidget::IsVisibleInHierarchy(child), 0u) << "an invisible group above";
  W(top).state.shown = 1;
  W(child).state.shown = 0;
  EXPECT_EQ(UiWidget::IsVisibleInHierarchy(child), 0u) << "the widget itself";
  W(child).state.shown = 1;
  // All three widgets are visible, so it is the walk's own limit that ends the loop, and the
  // answer is then 0.
  W(top).parent = group;  // a loop
  EXPECT_EQ(UiWidget::IsVisibleInHierarchy(child), 0u) << "a parent loop ends the walk";

  const auto record = [this](const char* name) {
    const u32 r = image_.Reserve(8 + 32, 4);
    // The name starts 8 bytes into the record, and its terminator is copied with it. The rows
    // below need it: a name that is merely the beginning of the other must not match in either
    // direction.
    tol::memory::Copy(r + 8, image_.Text(name), static_cast<u32>(std::strlen(name)) + 1);
    return r;
  };
  struct Row {
    const char* record;
    const char* name;
    u32 match;
  };
  const Row rows[] = {
      {"title", "title", 1}, {"", "", 1}, {"title", "tit", 0}, {"tit", "title", 0}, {"title", "titla", 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(MatchRecordName(record(r.record), image_.Text(r.name)), r.match) << r.record << " / " << r.name;
  }
}

// --- Group forwarding.

TEST_F(GroupTest, SizesCountEveryMemberDownTheNesting) {
  // The outer group counts 400 + 272 for the text + 400 for the inner group + 328 for the pointer,
  // 1400 in all. The inner group asked by itself gives 728.
  Define({{0x100, kTagGroup, {0x101, 0x102}},
          {0x101, kTagText},
          {0x102, kTagGroup, {0x103}},
          {0x103, kTagPointer},
          {0x110, kTagGroup, {}}});
  const u32 g = Create(0x100);
  ASSERT_NE(g, 0u);
  EXPECT_EQ(UiGroupWidget::GetInstanceSize(g), 400u + 272u + 400u + 328u);
  EXPECT_EQ(GuestCall<u32>(orv::addr::kUiGroupWidgetGetInstanceSize, Child(g, 1)), 400u + 328u);
  EXPECT_EQ(UiGroupWidget::GetInstanceSize(Create(0x110)), 400u) << "a group without members";
}

TEST_F(GroupTest, SetShownMarksTheGroupAndShowsMembersOnlyWhenAsked) {
  Define({{0x100, kTagGroup, {0x101, 0x102}}, {0x101, kTagText}, {0x102, kTagText}});
  const u32 g = Create(0x100);
  for (u32 i = 0; i < 2; ++i) {
    // The real show operation is replaced, so the log reveals whether the group called its members
    // and with what flag.
    Retable(Child(g, i), {{ui_slot::kLinksResolved, Bind(GuestEntry<&RecordShow>)}});
  }
  W(g).shown = 0;
  GuestVirtualCall<void>(g, ui_slot::kLinksResolved, 0u);
  EXPECT_EQ(W(g).shown, 1) << "the group is shown";
  EXPECT_TRUE(Calls().empty()) << "its members are left alone";
  W(g).shown = 0;
  GuestVirtualCall<void>(g, ui_slot::kLinksResolved, 1u);
  EXPECT_EQ(W(g).shown, 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"101 show 1", "102 show 1"}));
  // A group without members shows itself only.
  Define({{0x110, kTagGroup, {}}});
  // This call gets a block of its own, so the earlier group stays intact while the empty one is
  // built.
  const u32 empty = Create(0x110);
  W(empty).shown = 0;
  UiGroupWidget::SetShown(empty, 1);
  EXPECT_EQ(W(empty).shown, 1);
}

// Pausing evaluates the track before the byte is set, so the group freezes in the state that
// belongs to its current frame. The members are called on each pause, even when the group is
// paused already, so a member resumed on its own in between is paused again.
TEST_F(GroupTest, PauseEvaluatesOnceMoreAndPausesEveryMemberEachTime) {
  Define({{0x100, kTagGroup, {0x101, 0x102}}, {0x101, kTagText}, {0x102, kTagText}});
  const u32 g = Create(0x100);
  for (u32 i = 0; i < 2; ++i) {
    Retable(Child(g, i), {{ui_slot::kBroadcast12, Bind(GuestEntry<&RecordPause>)}});
  }
  // The group's track at frame 10 holds key 2; a last evaluation brings it in.
  W(g).currentFrame = 10.0f;
  W(g).state.frame = 0;
  GuestVirtualCall<void>(g, ui_slot::kBroadcast12);
  EXPECT_EQ(W(g).disabled, 1) << "the paused byte";
  EXPECT_EQ(W(g).state.frame, 10u) << "the track evaluated at the animation time";
  GuestVirtualCall<void>(g, ui_slot::kBroadcast12);
  EXPECT_EQ(W(g).disabled, 1) << "pausing twice keeps it paused";
  EXPECT_EQ(Calls(), (std::vector<std::string>{"101 pause", "102 pause", "101 pause", "102 pause"}));
  // Taken off the list first, so that the byte checked below shows whether the append was refused
  // and not whether the group was on the list before.
  UiWidget::UnlinkFromLayout(g);
  UiWidget::AddToUpdateList(g);
  EXPECT_EQ(W(g).inTickList, 0) << "a paused group stays off the update list";
  GuestVirtualCall<void>(g, ui_slot::kBroadcast11);
  EXPECT_EQ(W(g).disabled, 0) << "the resume clears the byte";
}

TEST_F(GroupTest, TheFloatPairAndActivation) {
  Define({{0x100, kTagGroup, {}}});
  const u32 g = Create(0x100);
  UiGroupWidget& group = *Translate<UiGroupWidget>(g);
  group.colour[0] = 1.5f;
  group.colour[1] = -2.0f;
  // The third float is a guard behind the pair: the 9 must still be there after the call.
  const u32 out = image_.Floats({0, 0, 9});
  UiGroupWidget::GetFloatPair(g, out);
  EXPECT_EQ(Load<f32>(out), 1.5f);
  EXPECT_EQ(Load<f32>(out + 4), -2.0f);
  EXPECT_EQ(Load<f32>(out + 8), 9.0f) << "two floats only";
  // The recorder prints "show", but the slot it sits in here is the activation operation; the log
  // line proves the call and its argument of 1.
  Retable(g, {{ui_slot::kForwarded76, Bind(GuestEntry<&RecordShow>)}});
  UiGroupWidget::Activate(g);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"100 show 1"})) << "its own activation with 1";
}

// --- The particle kind's construction and play to key.

TEST_F(ParticleTest, ConstructionWithoutAHolderOrAnAllocationStillJoinsTheUpdateList) {
  Store<u32>(kUiTickListFirst, 0);
  Store<u32>(kUiTickListLast, 0);
  const u32 entry = Entry(0x10, kTagParticle, {0, 1, 0, 0, 0, 0, 0, 0, 4});
  // Removes the data set from the finished entry. The constructor must then do without a track and
  // a particle set, yet still finish and join the update list.
  Store<u32>(entry + 12, 0);  // no resource holder
  const u32 w = UiParticleWidget::Construct(Memory(384), entry);
  EXPECT_EQ(Translate<UiParticleWidget>(w)->particles.value(), 0u) << "no holder: no effect object";
  EXPECT_EQ(W(w).inTickList, 1) << "still on the update list";
  EXPECT_EQ(W(w).keyTrack, 0u);

  // Every block of allocator A taken: the effect allocation fails.
  std::vector<u32> taken;
  // Uses the allocator up from 16 MB downwards, halving the size whenever a request fails, until
  // not even 16 bytes can be had. Large blocks first keeps the number of requests small.
  for (u32 size = 1u << 24; size >= 16; size /= 2) {
    for (u32 b; (b = AllocateMemory(size)) != 0;) taken.push_back(b);
  }
  const u32 starved = Particle(4);
  // Everything is given back before the checks, so the allocator is usable again whatever they
  // find.
  for (u32 b : taken) FreeMemory(b);
  EXPECT_EQ(Translate<UiParticleWidget>(starved)->particles.value(), 0u) << "a failed allocation leaves it 0";
  EXPECT_EQ(W(starved).inTickList, 1);
  // The track lookup needs no memory, so the widget still has its track and can play.
  EXPECT_NE(W(starved).keyTrack, 0u);
}

// Differs from the 56-byte kinds when no key lies at the current frame: the search keeps the key
// it ended on and plays from there instead of resetting. At time 6 that is the key at frame 9, and
// past the end the last one, at 12. A target id that is missing still resets.
TEST_F(ParticleTest, PlayToKeyPlaysFromTheKeyAtTheTimeOrResets) {
  Translate<UiDataSet>(set_)->keyTracks.count = 0;
  // Id 2 occurs twice, at frames 4 and 12, to show that the first match is taken as the target.
  // From time 9 that means playing backwards, from 9 to 4.
  Track(1, {{1, 0}, {2, 4}, {3, 9}, {2, 12}}, 100);
  const u32 w = Particle(4);
  Retable(w, {{ui_slot::kPlay, Bind(GuestEntry<&RecordPlay>)},
              {ui_slot::kKeyMissing, Bind(GuestEntry<&RecordKeyMissing>)}});
  struct Row {
    f32 time;
    u32 key;
    const char* call;
  };
  const Row rows[] = {
      {4.5f, 3, "0 play 4 4 9 7 1 1"},      // the key at frame 4
      {9.0f, 2, "0 play 9 9 4 7 1 1"},      // the first key with id 2
      {6.0f, 1, "0 play 9 9 0 7 1 1"},      // between keys: the key examined last
      {100.0f, 1, "0 play 12 12 0 7 1 1"},  // every key before the time: the last
      {4.0f, 8, "key missing 1"},           // no key has the id: reset
  };
  for (const Row& r : rows) {
    Calls().clear();
    W(w).currentFrame = r.time;
    // An unlikely starting value, so that a reset can be seen to leave the pass count alone while
    // a successful call sets it to 1.
    W(w).passes = 5;
    const u32 played = UiParticleWidget::PlayToKey(w, r.key, 7);
    ASSERT_EQ(Calls().size(), 1u) << r.call;
    EXPECT_EQ(Calls()[0], r.call);
    // The expected line begins with 0 for a play, the widget's key, and with k for a reset, so its
    // first character serves as the expected answer.
    EXPECT_EQ(played, r.call[0] == '0' ? 1u : 0u) << r.call;
    EXPECT_EQ(W(w).passes, r.call[0] == '0' ? 1 : 5) << "the play word, " << r.call;
  }
  // A track without keys resets.
  Translate<UiDataSet>(set_)->keyTracks.count = 0;
  Track(1, {}, 100);
  const u32 empty = Particle(4);
  Retable(empty, {{ui_slot::kKeyMissing, Bind(GuestEntry<&RecordKeyMissing>)}});
  Calls().clear();
  EXPECT_EQ(GuestCall<u32>(orv::addr::kUiParticleWidgetPlayToKey, empty, 1u, 0u), 0u);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"key missing 1"}));
}

TEST_F(ParticleTest, ALoadedTrackWhoseKeysRunPastItsBlockCountsAsMissing) {
  // A loaded block of 20 + 3 x 40 bytes: one track record and three keys,
  // enough at 40 bytes a key but not at the particle kind's 100.
  const u32 block = AllocateMemory(20 + 3 * 40);
  ASSERT_NE(block, 0u);
  UiKeyTrack& t = *Translate<UiKeyTrack>(block);
  t.key = 1;
  // The keys follow the record in the same block, which leaves them 120 bytes: exactly three at 40
  // bytes, but just one at 100.
  t.keys = block + 20;
  t.count = 3;
  UiDataSet& d = *Translate<UiDataSet>(set_);
  d.keyTracks.records = block;
  d.keyTracks.count = 1;
  // Capturing has to start before the lookups, since the message is checked as well as the result.
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(FindHeldTrack(set_, 1, sizeof(UiKey40)), block) << "three 40-byte keys fit";
  EXPECT_EQ(FindHeldTrack(set_, 1, sizeof(UiKey100)), 0u) << "three 100-byte keys do not";
  EXPECT_TRUE(log.Contains("run past its block"));
  const u32 w = Particle(4);
  EXPECT_EQ(W(w).keyTrack, 0u) << "the particle widget takes no track";
  EXPECT_EQ(Load<u32>(Kind(W(w).definitionEntry) + 20), 0u) << "and binds none";
  t.keys = block + 200000;
  EXPECT_EQ(FindHeldTrack(set_, 1, sizeof(UiKey40)), 0u) << "keys outside the block";
  // With no keys there is nothing to read, so the address is not examined and the track is
  // accepted although its keys still point outside the block.
  t.count = 0;
  EXPECT_EQ(FindHeldTrack(set_, 1, sizeof(UiKey40)), block) << "a track without keys reads none";
  FreeMemory(block);
}

// Replaces the group's evaluation, which pausing calls first and which would follow the loop set
// up below.
void NoEvaluation(u32) {}

// A damaged tree can contain a group that is its own member, and a forwarding operation that
// simply followed the members would not return. Each of the three is bounded by nesting depth: it
// still handles the group itself, then logs which children it left out.
TEST_F(GroupTest, AGroupNamedInsideItselfIsPausedShownAndSizedWithinTheNestingBound) {
  Define({{0x100, kTagGroup, {0x101}}, {0x101, kTagText}});
  const u32 g = Create(0x100);
  ASSERT_NE(g, 0u);
  // Damaged data the factory would refuse: the group as its own member.
  Store<u32>(Translate<UiGroupWidget>(g)->children, g);
  // Its own evaluation would walk the members without end; only the
  // forwarding is under test.
  Retable(g, {{ui_slot::kEvaluate, Bind(GuestEntry<&NoEvaluation>)}});
  // One capture covers all three operations, which is possible because each logs a different
  // message.
  orv::testing::ScopedLogCapture log;
  GuestVirtualCall<void>(g, ui_slot::kBroadcast12);
  EXPECT_EQ(W(g).disabled, 1);
  EXPECT_TRUE(log.Contains("children are not paused"));
  W(g).shown = 0;
  UiGroupWidget::SetShown(g, 1);
  EXPECT_EQ(W(g).shown, 1);
  EXPECT_TRUE(log.Contains("children are not shown"));
  EXPECT_EQ(UiGroupWidget::GetInstanceSize(g), 400u * (kMaxUiGroupNesting + 1)) << "one group per level";
  EXPECT_TRUE(log.Contains("children are not counted"));
}
