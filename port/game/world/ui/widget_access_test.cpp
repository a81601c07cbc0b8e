#include "port/game/world/ui/widget_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_test_support.h"

namespace {

using orv::testing::ImageBuilder;
using ui_test::UiTest;

// The calls list grows in call order, while words and floats are overwritten by each function that
// records them. Check those two before the next recording call.
struct Seen {
  std::vector<std::string> calls;
  std::vector<u32> words;
  std::vector<f32> floats;
};
Seen g_seen;

// The float comes second here although InvokeWidgetById takes it last. It is logged apart from the
// integers, so a call with (11, 22, 33, 44, 2.5) shows words {11, 22, 33, 1, 44}.
u32 Invoke(u32 /*w*/, u32 a, f32 f, u32 b, u32 c, u32 one, u32 d) {
  g_seen.calls.push_back("invoke");
  g_seen.words = {a, b, c, one, d};
  g_seen.floats = {f};
  return 0x600;
}
u32 Query(u32 /*w*/) {
  g_seen.calls.push_back("query");
  return 0x700;
}
void Notify(u32 /*w*/) { g_seen.calls.push_back("notify"); }
// Reads the changed byte at the moment of the call, so the log shows whether the caller set it
// before dispatching.
void EditState(u32 w, u32 flag) {
  g_seen.calls.push_back("edit");
  g_seen.words = {Translate<UiWidget>(w)->changed, flag};
}
// Answers offsets (fourth word 2, fifth word 10) for widgets whose
// priority field is non-zero.
u8 FrameOffsets(u32 w, u32 record, u32 /*zero*/) {
  // Both offsets are written even when the answer is 0. A caller that ignored the answer would
  // shift the position by 10 and 2 and fail the pass-through check.
  Store<f32>(record + 12, 2.0f);
  Store<f32>(record + 16, 10.0f);
  return Load<u32>(w + ui_test::kStandInPriority) != 0 ? 1 : 0;
}
u32 MoveTo(u32 /*w*/, u32 mode, f32 x, f32 y) {
  g_seen.calls.push_back("move");
  g_seen.words = {mode};
  g_seen.floats = {x, y};
  return 0x900;
}
// A source object for attachments: writes its text.
void WriteText(u32 /*source*/, u32 destination) {
  const char text[] = "attached";
  // The size counts the closing zero, 9 bytes for the 8 letters, so the text can be read back as a
  // C string.
  tol::memory::Write(destination, text, sizeof(text));
}

class WidgetAccessTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    g_seen = Seen{};
    auto bind = [&](u32 slot, PPCFunc* f, const char* name) {
      // The slot is a byte offset into the table, not an index.
      Store<u32>(stand_in_table_ + slot, ImageBuilder::Bind(f, name));
    };
    bind(ui_slot::kInvoke, ::GuestEntry<&Invoke>, "Invoke");
    bind(ui_slot::kQuery, ::GuestEntry<&Query>, "Query");
    bind(ui_slot::kNotify, ::GuestEntry<&Notify>, "Notify");
    // EditWidgetPropertiesById dispatches to this slot with a flag of 0, which is why the recorder
    // is bound here.
    bind(ui_slot::kAddToCanvas, ::GuestEntry<&EditState>, "EditState");
    bind(ui_slot::kFrameOffsets, ::GuestEntry<&FrameOffsets>, "FrameOffsets");
    bind(ui_slot::kMoveTo, ::GuestEntry<&MoveTo>, "MoveTo");
  }
};

TEST_F(WidgetAccessTest, FindsByKindAndAnswersZeroForMissingOrOtherKinds) {
  const u32 text = StandInWidget(1, 0, 0.0f, kTagText);
  const u32 texture = StandInWidget(2, 0, 0.0f, kTagTexture);
  const u32 pointer = StandInWidget(3, 0, 0.0f, kTagPointer);
  EXPECT_EQ(FindWidgetById(2), texture);
  EXPECT_EQ(FindTextWidgetById(1), text);
  EXPECT_EQ(FindTextWidgetById(2), 0u) << "a TXTR widget is not a text widget";
  EXPECT_EQ(FindTextureWidgetById(2), texture);
  EXPECT_EQ(FindPointerWidgetById(3), pointer);
  EXPECT_EQ(FindPointerWidgetById(1), 0u);
  // Id 9 is never created. The whole list is evaluated before the loop starts, so the empty call
  // log checked below covers each of these calls.
  for (u32 missing : {FindWidgetById(9), FindTextWidgetById(9), FindTextureWidgetById(9), FindPointerWidgetById(9),
                      IsWidgetStateSetById(9), IsWidgetStateClearById(9), StopTextWidgetAttachmentById(9),
                      SetTextWidgetAttachmentById(9, 0), QueryWidgetById(9), InvokeWidgetById(9, 1, 2, 3, 4, 5.0f),
                      EditWidgetPropertiesById(9), UpdatePointerWidgetById(1, 2, 9),
                      MoveWidgetToScreenPositionById(9, 0, 1.0f, 1.0f)}) {
    EXPECT_EQ(missing, 0u);
  }
  NotifyWidgetById(9);
  EXPECT_TRUE(g_seen.calls.empty()) << "nothing is called for a missing widget";
  EXPECT_EQ(StopTextWidgetAttachmentById(2), 0u) << "not a text widget";
}

TEST_F(WidgetAccessTest, StateBytesAndForwardedOperations) {
  const u32 w = StandInWidget(5, 0, 0.0f);
  EXPECT_EQ(IsWidgetStateSetById(5), 0u);
  EXPECT_EQ(IsWidgetStateClearById(5), 1u);
  // Both questions read this one byte. They are opposites only for a widget that exists: for a
  // missing id both answer 0.
  Translate<UiWidget>(w)->playing = 1;
  EXPECT_EQ(IsWidgetStateSetById(5), 1u);
  EXPECT_EQ(IsWidgetStateClearById(5), 0u);
  EXPECT_EQ(QueryWidgetById(5), 0x700u);
  NotifyWidgetById(5);
  EXPECT_EQ(InvokeWidgetById(5, 11, 22, 33, 44, 2.5f), 0x600u);
  EXPECT_EQ(g_seen.words, (std::vector<u32>{11, 22, 33, 1, 44})) << "(a, f, b, c, 1, d)";
  EXPECT_EQ(g_seen.floats, (std::vector<f32>{2.5f}));
  // Cleared by hand so that the 1 in the log can only come from EditWidgetPropertiesById.
  Translate<UiWidget>(w)->changed = 0;
  EXPECT_EQ(EditWidgetPropertiesById(5), w + 48) << "the property block";
  EXPECT_EQ(g_seen.words, (std::vector<u32>{1, 0})) << "marked changed before the 14th operation runs, with 0";
  EXPECT_EQ(g_seen.calls, (std::vector<std::string>{"query", "notify", "invoke", "edit"}));
  EXPECT_EQ(UpdatePointerWidgetById(1, 2, 5), 0u) << "a pointer-state word of 0";
}

TEST_F(WidgetAccessTest, ScreenPositionsCancelTheOffsetsOfEveryAncestor) {
  const u32 top = StandInWidget(1, 0, 0.0f);
  EXPECT_EQ(MoveWidgetToScreenPositionById(1, 3, 5.0f, 6.0f), 0x900u);
  EXPECT_EQ(g_seen.floats, (std::vector<f32>{5.0f, 6.0f})) << "no offsets: passed through";
  EXPECT_EQ(g_seen.words, (std::vector<u32>{3}));
  const u32 parent = StandInWidget(2, 1, 0.0f);
  const u32 grandparent = StandInWidget(3, 1, 0.0f);
  const u32 child = StandInWidget(4, 1, 0.0f);
  // The chain is 4, 2, 1, 3. Widget 1 answers no offsets, so the walk has to go on past it to
  // reach 3. The x becomes 100 + 10 - 10 - 10 = 90 and the y 50 + 2 - 2 - 2 = 48.
  Translate<UiWidget>(child)->parent = parent;
  Translate<UiWidget>(parent)->parent = top;  // answers no offsets
  Translate<UiWidget>(top)->parent = grandparent;
  MoveWidgetToScreenPositionById(4, 0, 100.0f, 50.0f);
  // The child's own offsets are added (fifth word to x, fourth to y), each
  // answering ancestor's taken away.
  EXPECT_EQ(g_seen.floats, (std::vector<f32>{100.0f + 10 - 10 - 10, 50.0f + 2 - 2 - 2}));
}

TEST_F(WidgetAccessTest, TextAttachmentsOwnACopyOfTheSourcesText) {
  const u32 w = StandInWidget(7, 0, 0.0f, kTagText);
  UiTextWidget& t = *Translate<UiTextWidget>(w);
  // Starts the widget without a text, so a non-zero pointer afterwards must come from the
  // attachment.
  t.ownedText = 0;
  t.ownsText = 0;
  const u32 source =
      image_.Object(image_.DispatchTable({ImageBuilder::Bind(::GuestEntry<&WriteText>, "WriteText")}), 8);
  EXPECT_EQ(SetTextWidgetAttachmentById(7, source), 1u);
  ASSERT_NE(u32{t.ownedText}, 0u);
  EXPECT_EQ(t.ownsText, 1);
  // The owned text is a record whose word at +12 holds the address of the characters.
  EXPECT_EQ(std::string(Translate<char>(Load<u32>(t.ownedText + 12))), "attached");
  EXPECT_EQ(StopTextWidgetAttachmentById(7), 1u);
  EXPECT_EQ(u32{t.ownedText}, 0u);
  EXPECT_EQ(t.ownsText, 0);
  // A source of 0 still answers 1, since the widget was found. The 0 answer is kept for a missing
  // widget or one of another kind.
  EXPECT_EQ(SetTextWidgetAttachmentById(7, 0), 1u);
  EXPECT_EQ(t.ownsText, 0) << "no source: no text";
}

}  // namespace
