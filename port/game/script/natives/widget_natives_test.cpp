// The widget natives against widgets of a recording class: which class
// operations they call, in which order and with what, and what they write.
#include "port/game/script/natives/widget_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "port/game/render/draw/ui_image_constants.h"
#include "port/game/script/natives/ui_native_test_support.h"

namespace {

using native_test::Float;
using native_test::Id;
using native_test::Int;
using orv::testing::RecordedCall;

// Registered by the tests; kKey + 1 names a second widget where one of another kind is needed.
constexpr u32 kKey = 0x57AB1E;
// Never registered, so each lookup of it fails.
constexpr u32 kMissing = 0xBADBAD;
// Class tables placed in the image for the objects handed to text widgets.
constexpr u32 kTitleObjectsTable = 0x82A00000;
constexpr u32 kDeadTable = 0x82A00100;

class WidgetNativesTest : public native_test::UiNativeTest {
 protected:
  void SetUp() override {
    UiNativeTest::SetUp();
    // The natives read the factor from image memory at each call. With 255, a channel of 1.0
    // becomes 0xFF, and the expected bytes below depend on it.
    Store<f32>(kWidgetChannelFactor, 255.0f);
  }
};

// The element field each transform native writes, and the change mask it
// announces first (0: none).
struct TransformCase {
  const char* name;
  NativeFunction native;
  u32 mask;
  // Byte offset in the element record, not in the widget.
  u32 field;
  // How many words in a row the native writes; with 2, the second argument lands at field + 4.
  u32 words;
};

TEST_F(WidgetNativesTest, TransformNativesAnnounceTheChangeBeforeTheWriteAndMarkTheWidget) {
  const TransformCase cases[] = {
      {"Position", &NativeSetWidgetPosition, 2, 12, 2},
      {"Scale", &NativeSetWidgetScale, 8, 20, 2},
      {"Angle", &NativeSetWidgetAngle, 0, 32, 1},
  };
  const u32 widget = Widget(kKey, kTagTexture);
  // The element record lies 48 bytes into the widget; the last test checks that
  // FindObjectForNative answers this address.
  const u32 element = widget + 48;
  for (const TransformCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls recorded for the previous native are dropped, so the slot list below belongs to this
    // one alone.
    recorder_->Clear();
    Translate<UiWidget>(widget)->changed = 0;
    // A marker that neither argument equals, so the old value can be recognised inside the notice.
    Store<u32>(element + c.field, 0x11111111);
    u32 seen_at_notice = 0;
    // The hook runs during the operation at byte 124 and reads the field at that moment. A native
    // that wrote first would show it 0x7FC00001 instead of the marker. It holds references to
    // locals of this pass, so it has to be set again on each pass.
    recorder_->OnCall(124, [&](tol::PPCContext&) { seen_at_notice = Load<u32>(element + c.field); });
    // A NaN is stored as given.
    const ScriptValue result = Call(c.native, {Id(kKey), Id(0x7FC00001), Float(-3.5f)});
    EXPECT_EQ(result.type, ScriptType::Nil);
    // The 52 comes from the element lookup, which follows the notice. The angle native sends no
    // notice and leaves 52 alone.
    const std::vector<u32> expected = c.mask != 0 ? std::vector<u32>{124, 52} : std::vector<u32>{52};
    ASSERT_EQ(recorder_->Slots(), expected);
    if (c.mask != 0) {
      EXPECT_EQ(recorder_->calls()[0].r[0], c.mask);
      EXPECT_EQ(seen_at_notice, 0x11111111u) << "the notice comes before the write";
    }
    EXPECT_EQ(recorder_->CallsTo(52)[0].r[0], 0u) << "FindObjectForNative's operation at byte 52 with 0";
    EXPECT_EQ(Translate<UiWidget>(widget)->changed, 1) << "FindObjectForNative marks the widget";
    // Compared as bits, because a NaN is never equal to itself as a float.
    EXPECT_EQ(Load<u32>(element + c.field), 0x7FC00001u);
    // The angle native gets the same second argument but has no use for it, so the next word is
    // checked only for the pairs.
    if (c.words == 2) {
      EXPECT_EQ(Load<f32>(element + c.field + 4), -3.5f);
    }
  }
}

TEST_F(WidgetNativesTest, ChannelBytesAreTheLowBitsOfTheTruncatedProductWithoutClamping) {
  struct Channel {
    f32 value;
    u8 byte;
  };
  // The bytes follow from the factor of 255. For example, -255 as a two's complement number ends
  // in 0x01, and 0x8000000000000000, the result for NaN and for large negative values, ends in
  // 0x00.
  const Channel channels[] = {
      {1.0f, 0xFF},                                   // 255
      {1.5f, 0x7E},                                   // 382.5 -> 382
      {-1.0f, 0x01},                                  // -255
      {256.0f / 255.0f, 0x00},                        // 256 wraps
      {std::numeric_limits<f32>::quiet_NaN(), 0x00},  // 0x8000000000000000
      {1e30f, 0xFF},                                  // saturates at 0x7FFFFFFFFFFFFFFF
      {-1e30f, 0x00},                                 // 0x8000000000000000
  };
  const u32 widget = Widget(kKey, kTagTexture);
  const u32 element = widget + 48;
  for (const Channel& c : channels) {
    SCOPED_TRACE(c.value);
    recorder_->Clear();
    // Fills all four colour bytes with a value no row expects, so both a missing alpha write and a
    // stray write to red show up.
    for (u32 i = 8; i < 12; ++i) Store<u8>(element + i, 0x5A);
    Call(&NativeSetWidgetAlpha, {Id(kKey), Float(c.value)});
    EXPECT_EQ(Load<u8>(element + 11), c.byte) << "alpha";
    EXPECT_EQ(Load<u8>(element + 8), 0x5A) << "the alpha native leaves the colour";
    // Alpha follows the same order as the transform natives: notice first, element lookup second.
    ASSERT_EQ(recorder_->Slots(), (std::vector<u32>{124, 52}));
    EXPECT_EQ(recorder_->calls()[0].r[0], 0xF0u);
  }
  // The colour native takes alpha, red, green, blue in that order.
  Call(&NativeSetWidgetColour, {Id(kKey), Float(1.0f), Float(1.5f), Float(-1.0f), Float(0.0f)});
  // The four channels give four different bytes, so two swapped arguments could not go unnoticed.
  EXPECT_EQ(Load<u8>(element + 11), 0xFF);
  EXPECT_EQ(Load<u8>(element + 8), 0x7E);
  EXPECT_EQ(Load<u8>(element + 9), 0x01);
  EXPECT_EQ(Load<u8>(element + 10), 0x00);
}

TEST_F(WidgetNativesTest, PlacingAWidgetPassesTheModeAndPointToItsMoveOperation) {
  Widget(kKey, kTagTexture);
  Call(&NativePlaceWidget, {Id(kKey), Id(7), Float(10.5f), Float(-2.0f)});
  // Only the operation at byte 100 is collected, so other operations called on the way would not
  // fail this test.
  const std::vector<RecordedCall> moves = recorder_->CallsTo(100);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].r[0], 7u);
  // Float arguments are recorded as doubles; 10.5 and -2.0 are exact in both widths, so plain
  // equality works.
  EXPECT_EQ(moves[0].f[0], 10.5);
  EXPECT_EQ(moves[0].f[1], -2.0);
}

// One call of an action or operation native: its arguments and the slot
// and integer arguments it must reach the widget with.
struct ActionCase {
  const char* name;
  NativeFunction native;
  std::vector<u32> args;  // after the identifier
  // Byte offset of the class operation, the same number the recorder reports.
  u32 slot;
  // Only as many integer arguments as are listed here are compared; an empty list checks just the
  // slot and the float.
  std::vector<u32> passed;
  // The expected first float argument; rows whose operation takes none expect the recorder to show
  // 0.
  double f1 = 0.0;
};

// GoogleTest finds this function by its name and signature; without it a failing case would be
// printed as raw bytes.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

// The widget fixture runs its SetUp for each row, so no row sees calls or widgets of another.
class ActionNativeTest : public WidgetNativesTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ActionNativeTest, ReachesTheOperationWithTheFormedValues) {
  const ActionCase& c = GetParam();
  // Not 0, so a default that was really passed differs from a float argument that was never set.
  Store<f32>(kUiZeroConstant, 0.25f);
  const u32 widget = Widget(kKey, kTagTexture);
  std::vector<ScriptValue> args = {Id(kKey)};
  for (u32 a : c.args) args.push_back(Id(a));
  // The rows hold only integer words, and the last argument of the slot 28 native is a float, so
  // the 0 in that row is a placeholder replaced by 2.5. The default variant has one argument and
  // is not touched.
  if (c.slot == 28 && c.args.size() == 3) args[3] = Float(2.5f);
  Call(c.native, args);
  // The whole list is compared, so a second operation called along the way would fail the row too.
  ASSERT_EQ(recorder_->Slots(), std::vector<u32>{c.slot});
  const RecordedCall& call = recorder_->calls()[0];
  EXPECT_EQ(call.object, widget);
  for (size_t i = 0; i < c.passed.size(); ++i) {
    EXPECT_EQ(call.r[i], c.passed[i]) << "integer argument " << i;
  }
  EXPECT_EQ(call.f[0], c.f1);
  EXPECT_EQ(Record().result.type, ScriptType::Nil);
}

constexpr u32 kEndless = 0xFFFFFFFF;

// The rows leave out the identifier, which the test adds in front: the row named for five
// arguments lists four values. That matters for the flag, whose default depends on the total
// count. In the row for minus two, 0xFFFFFFFE plus 1 gives the endless word.
INSTANTIATE_TEST_SUITE_P(
    Natives, ActionNativeTest,
    ::testing::Values(
        ActionCase{
            "CountedRepeatZeroRunsOnce", &NativeRunWidgetActionCounted, {1, 2, 3, 4, 0, 5}, 20, {1, 2, 3, 4, 1, 1}},
        ActionCase{"CountedRepeatTwoRunsThreeTimes",
                   &NativeRunWidgetActionCounted,
                   {1, 2, 3, 4, 2, 0},
                   20,
                   {1, 2, 3, 4, 3, 0}},
        ActionCase{"CountedMinusOneIsEndless",
                   &NativeRunWidgetActionCounted,
                   {1, 2, 3, 4, kEndless, 1},
                   20,
                   {1, 2, 3, 4, kEndless, 1}},
        ActionCase{"CountedMinusTwoIsEndlessToo",
                   &NativeRunWidgetActionCounted,
                   {1, 2, 3, 4, 0xFFFFFFFE, 1},
                   20,
                   {1, 2, 3, 4, kEndless, 1}},
        // Arguments past the count read 0, not the stale words above them.
        ActionCase{"CountedReadsZeroPastTheCount", &NativeRunWidgetActionCounted, {1, 2}, 20, {1, 2, 0, 0, 1, 0}},
        ActionCase{"EndlessWithFiveArgumentsFlagsOne",
                   &NativeRunWidgetActionEndless,
                   {1, 2, 3, 4},
                   20,
                   {1, 2, 3, 4, kEndless, 1}},
        ActionCase{"EndlessTakesTheSixthArgumentsFlag",
                   &NativeRunWidgetActionEndless,
                   {1, 2, 3, 4, 0},
                   20,
                   {1, 2, 3, 4, kEndless, 0}},
        ActionCase{
            "EndlessNonZeroFlagIsOne", &NativeRunWidgetActionEndless, {1, 2, 3, 4, 9}, 20, {1, 2, 3, 4, kEndless, 1}},
        ActionCase{"OnceWithFourArgumentsFlagsOne", &NativeRunWidgetActionOnce, {1, 2, 3}, 20, {1, 2, 2, 3, 1, 1}},
        ActionCase{"OnceTakesTheFifthArgumentsFlag", &NativeRunWidgetActionOnce, {1, 2, 3, 0}, 20, {1, 2, 2, 3, 1, 0}},
        ActionCase{"Slot24", &NativeCallWidgetSlot24, {7, 8}, 24, {7, 8}},
        ActionCase{"Slot28", &NativeCallWidgetSlot28, {7, 8, 0}, 28, {7, 8, 0, 1}, 2.5},
        ActionCase{"Slot28Default", &NativeCallWidgetSlot28Default, {9}, 28, {9, 9, 0, 1}, 0.25},
        ActionCase{"Slot32", &NativeCallWidgetSlot32, {}, 32, {}},
        ActionCase{"Slot44", &NativeCallWidgetSlot44, {}, 44, {}},
        ActionCase{"Slot48", &NativeCallWidgetSlot48, {}, 48, {}},
        ActionCase{"Slot76", &NativeCallWidgetSlot76, {}, 76, {1}},
        ActionCase{"Slot84", &NativeCallWidgetSlot84, {}, 84, {1}}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

TEST_F(WidgetNativesTest, AnIdentifierThatNamesNoWidgetCallsNothingAndWritesNothing) {
  // A native is covered only if it is listed here, so a new one that takes an identifier has to be
  // added by hand.
  const NativeFunction natives[] = {
      &NativeSetWidgetPosition,
      &NativeSetWidgetScale,
      &NativeSetWidgetAngle,
      &NativeSetWidgetColour,
      &NativeSetWidgetAlpha,
      &NativePlaceWidget,
      &NativeRunWidgetActionCounted,
      &NativeRunWidgetActionEndless,
      &NativeRunWidgetActionOnce,
      &NativeCallWidgetSlot24,
      &NativeCallWidgetSlot28,
      &NativeCallWidgetSlot28Default,
      &NativeCallWidgetSlot32,
      &NativeCallWidgetSlot44,
      &NativeCallWidgetSlot48,
      &NativeCallWidgetSlot76,
      &NativeCallWidgetSlot84,
      &NativeSelectTextWidgetEntry,
      &NativeSelectTextWidgetEntryInLayout,
      &NativeSetTextWidgetResource,
      &NativeReplaceTextWidgetAttachment,
      &NativeSetTextureWidgetResource,
  };
  // A widget is registered under another key, so a native that hit the wrong one would be caught
  // by the comparison below.
  const u32 widget = Widget(kKey, kTagText);
  std::vector<u8> before(native_test::kWidgetSize);
  // The snapshot is taken after registration and covers the widget's full size, so a write to any
  // of its fields shows.
  tol::memory::Read(before.data(), widget, static_cast<u32>(before.size()));
  for (NativeFunction native : natives) {
    // Seven arguments suit every native in the list. With that count the texture native takes the
    // path through the widget's own table, and the attachment native stops at the missing widget
    // before it looks at the object word 1.
    const ScriptValue result = Call(native, {Id(kMissing), Id(1), Id(2), Id(3), Id(4), Id(5), Id(6)});
    EXPECT_EQ(result.type, ScriptType::Nil);
  }
  EXPECT_TRUE(recorder_->calls().empty());
  std::vector<u8> after(before.size());
  tol::memory::Read(after.data(), widget, static_cast<u32>(after.size()));
  EXPECT_EQ(after, before) << "the registered widget is untouched";
}

TEST_F(WidgetNativesTest, TextNativesActOnTextWidgetsOnly) {
  constexpr u32 kEntry = 0xE1, kFont = 0xF0, kLayoutId = 0x1A;
  // The same entry key leads to 0xE100 in the widget's own set and to 0xE200 in the layout's, so
  // the stored value tells which table was used.
  const u32 own = DataSet({{kEntry, 0xE100}});
  const u32 layout_set = DataSet({{kEntry, 0xE200}});
  Layout(kLayoutId, layout_set);
  // The font in the keyed resource tables.
  const u32 fonts = image_.Reserve(kKeyedRecordTableRecords + kKeyedResourceRecordSize, 4);
  // A table built by hand with a single record, whose first word is the key.
  Store<s32>(fonts + kKeyedTableCount, 1);
  Store<u32>(fonts + kKeyedRecordTableRecords, kFont);
  // Puts the table at the head of the chain; without this the font lookup could not reach it.
  Store<u32>(kKeyedTableChainHead, fonts);
  const u32 text = Widget(kKey, kTagText, own);
  // The texture widget shares the text widget's data set, so the entry would be found if the kind
  // check failed, and the untouched record proves the check.
  const u32 texture = Widget(kKey + 1, kTagTexture, own);
  auto* t = Translate<UiTextWidget>(text);

  // A widget of another kind is left untouched.
  Call(&NativeSelectTextWidgetEntry, {Id(kKey + 1), Id(kEntry)});
  Call(&NativeSelectTextWidgetEntryInLayout, {Id(kKey + 1), Id(kEntry), Id(kLayoutId)});
  Call(&NativeSetTextWidgetResource, {Id(kKey + 1), Id(kFont)});
  // The whole kind record is expected to be zero still, not just the fields a text widget uses.
  for (u32 i = 0; i < native_test::kKindRecordSize; i += 4) EXPECT_EQ(Load<u32>(Kind(texture) + i), 0u) << i;
  EXPECT_EQ(Translate<UiWidget>(texture)->changed, 0);

  Call(&NativeSelectTextWidgetEntry, {Id(kKey), Id(kEntry)});
  EXPECT_EQ(Load<u32>(Kind(text) + 24), 0xE100u) << "the widget's own table";
  EXPECT_EQ(t->base.changed, 1);
  Call(&NativeSelectTextWidgetEntryInLayout, {Id(kKey), Id(kEntry), Id(kLayoutId + 1)});
  EXPECT_EQ(Load<u32>(Kind(text) + 24), 0xE100u) << "an unknown layout changes nothing";
  Call(&NativeSelectTextWidgetEntryInLayout, {Id(kKey), Id(kEntry), Id(kLayoutId)});
  EXPECT_EQ(Load<u32>(Kind(text) + 24), 0xE200u) << "the layout's table";
  // A key that is found is stored together with the address of its record, so the two words at +0
  // and +20 must agree.
  Call(&NativeSetTextWidgetResource, {Id(kKey), Id(kFont)});
  EXPECT_EQ(Load<u32>(Kind(text) + 0), kFont) << "the font's key at +0";
  EXPECT_EQ(Load<u32>(Kind(text) + 20), fonts + kKeyedRecordTableRecords) << "the font at +20";
  EXPECT_EQ(Load<u32>(Kind(text) + 16), 0u) << "the second link's key is not touched";
}

TEST_F(WidgetNativesTest, ReplacingAnAttachmentStopsTheOwnedOneAndRefusesWhatIsNoObject) {
  const u32 text = Widget(kKey, kTagText);
  auto* t = Translate<UiTextWidget>(text);
  // An owned text object of a class of the image.
  orv::testing::RecordingClass objects(image_, kTitleObjectsTable);
  const u32 owned = image_.Object(objects.table(), 16);
  // Ownership is set by hand: the address and the flag together make the widget responsible for
  // destroying the object.
  t->ownedText = owned;
  t->ownsText = 1;
  const u32 other = image_.Object(objects.table(), 16);

  // A word that is no object: a table outside the image, or one whose first
  // slot leads nowhere.
  const u32 scratch_table = image_.Object(recorder_->table(), 16);
  image_.WordAt(kDeadTable, 0x8243F000);  // nothing is registered there
  const u32 dead_object = image_.Object(kDeadTable, 16);
  const u32 stray_table = image_.Words({0x1234});  // a table word outside every guest table
  // Each word is refused for a different reason, and each time both the old object and the
  // ownership flag must survive.
  for (u32 bad : {stray_table, scratch_table, dead_object}) {
    Call(&NativeReplaceTextWidgetAttachment, {Id(kKey), Id(bad)});
    EXPECT_EQ(t->ownedText.value(), owned) << std::hex << bad;
    EXPECT_EQ(t->ownsText, 1);
  }
  // Checked after all three refusals: the owned object must not be destroyed before the new word
  // has been accepted.
  EXPECT_TRUE(objects.calls().empty());

  Call(&NativeReplaceTextWidgetAttachment, {Id(kKey), Id(other)});
  ASSERT_EQ(objects.Slots(), std::vector<u32>{4}) << "the owned object is destroyed";
  EXPECT_EQ(objects.calls()[0].object, owned);
  // The operation at byte 4 gets the argument 1 when the widget destroys an object it owns.
  EXPECT_EQ(objects.calls()[0].r[0], 1u);
  EXPECT_EQ(t->ownedText.value(), other);
  EXPECT_EQ(t->ownsText, 0) << "the new object is not owned";
  // The destroy call above is forgotten, so the next check sees only what detaching does.
  objects.Clear();
  // Zero is accepted where other non-objects are refused: it leaves the widget with no attachment.
  Call(&NativeReplaceTextWidgetAttachment, {Id(kKey), Id(0)});
  EXPECT_TRUE(objects.calls().empty()) << "an object not owned is not destroyed";
  EXPECT_EQ(t->ownedText.value(), 0u);
}

TEST_F(WidgetNativesTest, TheTextureNativeUsesTheLayoutsTableWithExactlyThreeArguments) {
  constexpr u32 kSprite = 0x5E, kLayoutId = 0x2B;
  // One sprite key with a different image in each set, so the image word shows which table
  // answered.
  const u32 own = DataSet({}, {{kSprite, 0xAAAA}});
  const u32 layout_set = DataSet({}, {{kSprite, 0xBBBB}});
  Layout(kLayoutId, layout_set);
  const u32 texture = Widget(kKey, kTagTexture, own);
  Widget(kKey + 1, kTagText, own);
  struct Row {
    std::vector<ScriptValue> args;
    u32 image;
  };
  // The third row carries a layout identifier as well, but its fourth argument sends the native
  // back to the widget's own table.
  const Row rows[] = {
      {{Id(kKey), Id(kSprite)}, 0xAAAA},
      {{Id(kKey), Id(kSprite), Id(kLayoutId)}, 0xBBBB},
      {{Id(kKey), Id(kSprite), Id(kLayoutId), Id(0)}, 0xAAAA},
  };
  for (const Row& r : rows) {
    // The image word is cleared before each row, so a row cannot pass on what the one before it
    // stored.
    Store<u32>(Kind(texture) + 20, 0);
    Call(&NativeSetTextureWidgetResource, r.args);
    EXPECT_EQ(Load<u32>(Kind(texture) + 20), r.image) << r.args.size() << " arguments";
    EXPECT_EQ(Load<u32>(Kind(texture) + 0), kSprite);
  }
  // The text widget has the same sprite in its own set, and both the two-argument and the
  // three-argument path are tried on it, since the kind is checked separately on each.
  const u32 text_kind = Kind(KeyedRegistry::Find(kKey + 1));
  Call(&NativeSetTextureWidgetResource, {Id(kKey + 1), Id(kSprite)});
  Call(&NativeSetTextureWidgetResource, {Id(kKey + 1), Id(kSprite), Id(kLayoutId)});
  EXPECT_EQ(Load<u32>(text_kind + 20), 0u) << "a text widget is left untouched";
}

TEST_F(WidgetNativesTest, FindObjectForNativeMarksAndAnswersTheElementRecord) {
  const u32 widget = Widget(kKey, kTagTexture);
  // A failed lookup answers 0 and calls no operation, which is why the natives can test the answer
  // and simply stop.
  EXPECT_EQ(FindObjectForNative(kMissing), 0u);
  EXPECT_TRUE(recorder_->calls().empty());
  EXPECT_EQ(FindObjectForNative(kKey), widget + 48);
  EXPECT_EQ(Translate<UiWidget>(widget)->changed, 1);
  // The lookup itself calls the operation at byte 52, which explains the 52 in the slot lists of
  // the setter tests.
  ASSERT_EQ(recorder_->Slots(), std::vector<u32>{52});
}

}  // namespace
