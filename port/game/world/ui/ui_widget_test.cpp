/*
 * Checks how a text widget is recognised by its definition's tag and how it gives up or replaces
 * the text it holds. The fixture builds widgets from zeroed memory and gives each text a class
 * table whose destroy entry stores the object's address in g_destroyed. A test can thus tell which
 * text was destroyed, or that none was.
 */
#include "port/game/world/ui/ui_widget.h"

#include <gtest/gtest.h>

#include "port/game/world/ui/ui_layout.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

u32 g_destroyed = 0;

class UiWidgetTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_destroyed = 0;
    auto destroy = [](PPCContext& ctx, u8*) { g_destroyed = ctx.r[3].u32; };
    // Destruction goes through the second entry of the table; the first is left 0.
    text_table_ = image_.DispatchTable({0, orv::testing::ImageBuilder::Bind(destroy, "destroy text")});
  }
  u32 Widget(u32 tag) {
    u32 w = image_.Reserve(sizeof(UiTextWidget), 4);
    // The tag is the second word of the definition entry.
    Translate<UiWidget>(w)->definitionEntry = image_.Words({0x1234, tag});
    return w;
  }
  u32 Text() { return image_.Object(text_table_, 16); }
  orv::testing::ImageBuilder image_;
  u32 text_table_ = 0;
};

TEST_F(UiWidgetTest, OnlyTextTaggedWidgetsAreTextWidgets) {
  EXPECT_NE(AsTextWidget(Widget(kWidgetTagText)), nullptr);
  EXPECT_EQ(AsTextWidget(Widget(0x47524F50)), nullptr) << "GROP";
  u32 bare = image_.Reserve(sizeof(UiTextWidget), 4);
  EXPECT_EQ(AsTextWidget(bare), nullptr) << "no definition";
  EXPECT_EQ(AsTextWidget(0), nullptr);
}

TEST_F(UiWidgetTest, StopAttachmentDestroysOnlyAnOwnedText) {
  UiTextWidget& w = *AsTextWidget(Widget(kWidgetTagText));
  const u32 first = Text();
  const u32 second = Text();
  UiTextWidget::StopAttachment(&w, first);
  EXPECT_EQ(w.ownedText, first);
  EXPECT_EQ(w.ownsText, 0) << "handing a text over does not make it owned";
  UiTextWidget::StopAttachment(&w, second);
  EXPECT_EQ(g_destroyed, 0u) << "not owned: left alive";
  // Ownership is set by hand, because StopAttachment itself leaves the byte at 0 for the text it
  // stores.
  w.ownsText = 1;
  UiTextWidget::StopAttachment(&w, 0);
  EXPECT_EQ(g_destroyed, second);
  EXPECT_EQ(w.ownedText, 0u);
  EXPECT_EQ(w.ownsText, 0);
}

TEST_F(UiWidgetTest, SelectTextByKeyFindsTheRecordInTheDefinitionSet) {
  UiTextWidget& w = *AsTextWidget(Widget(kWidgetTagText));
  // The third word counts the records and a key and value pair follows: one record, key 0xBEEF,
  // value 0x4000.
  const u32 table = image_.Words({0, 0, 1, 0xBEEF, 0x4000});
  const u32 set = image_.Reserve(kDefinitionSetTextChain + 4, 4);
  Store<u32>(set + kDefinitionSetTextChain, table);
  w.base.definitionSet = set;
  w.kindRecord = image_.Reserve(32, 4);
  w.ownedText = Text();
  w.ownsText = 1;
  EXPECT_EQ(UiTextWidget::SelectTextByKey(&w, 0xBEEE), 0u);
  EXPECT_EQ(w.base.changed, 0) << "a missing key changes nothing";
  EXPECT_EQ(g_destroyed, 0u);
  EXPECT_EQ(UiTextWidget::SelectTextByKey(&w, 0xBEEF), 1u);
  EXPECT_EQ(Load<u32>(w.kindRecord + kTextKindSelectedRecord), 0x4000u);
  EXPECT_EQ(w.base.changed, 1);
  EXPECT_NE(g_destroyed, 0u) << "the owned text is dropped";
}

}  // namespace
