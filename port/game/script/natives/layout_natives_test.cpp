// The layout natives: hold flags taking effect in the widgets' update, the
// layouts' texts, and the registered records from creation to destruction.
#include "port/game/script/natives/layout_natives.h"

#include <gtest/gtest.h>

#include <string>

#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/natives/ui_native_test_support.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_layout_registry.h"

namespace {

using native_test::Float;
using native_test::Id;

constexpr u32 kLayoutId = 0x1A7E, kOtherLayout = 0x1A7F;
constexpr u32 kWidget = 0x31D6;

class LayoutNativesTest : public native_test::UiNativeTest {};

// Counts how often a refresh reaches the playing step, since the hold flag matters only through
// that effect. The flag alone is checked on the second layout, which has no widget.
TEST_F(LayoutNativesTest, AHeldLayoutsPlayingWidgetsSkipTheirStepUntilResumed) {
  const u32 layout = Layout(kLayoutId, 0);
  const u32 other = Layout(kOtherLayout, 0);
  const u32 widget = Widget(kWidget, kTagTexture);
  UiWidget& w = *Translate<UiWidget>(widget);
  // The hold belongs to the layout, so the widget must point at it for a suspend to stop its step.
  w.layout = layout;
  w.playing = 1;
  // Clearing the recorder first makes each count cover exactly one refresh, so the expected value
  // is 1 or 0 and never a running total.
  const auto steps = [&] {
    recorder_->Clear();
    UiWidget::RefreshVisibility(widget);
    return recorder_->CallsTo(ui_slot::kPlayingStep).size();
  };
  EXPECT_EQ(steps(), 1u);
  Call(&NativeSuspendLayout, {Id(kLayoutId)});
  EXPECT_EQ(Translate<UiLayout>(layout)->hold, 1);
  EXPECT_EQ(steps(), 0u) << "held";
  Call(&NativeResumeLayout, {Id(kLayoutId)});
  EXPECT_EQ(steps(), 1u);
  Call(&NativeSuspendAllLayouts, {});
  EXPECT_EQ(steps(), 0u);
  EXPECT_EQ(Translate<UiLayout>(other)->hold, 1) << "inactive layouts too";
  Call(&NativeResumeAllLayouts, {});
  EXPECT_EQ(Translate<UiLayout>(other)->hold, 0);
  EXPECT_EQ(steps(), 1u);
  Call(&NativeSuspendLayout, {Id(0xBAD)});
  EXPECT_EQ(steps(), 1u) << "an unknown layout holds nothing";
}

TEST_F(LayoutNativesTest, BroadcastsAndLinksReachEveryBoundWidget) {
  const u32 layout = Layout(kLayoutId, 0);
  const u32 a = Widget(kWidget, kTagTexture);
  // Three entries of eight bytes, at offsets 0, 8 and 16. The first word of each holds the address
  // of a word with the key, not the key itself.
  const u32 entries = image_.Reserve(3 * 8, 4);
  // The same widget is named twice, so every operation should reach it twice; 0x404 belongs to no
  // widget and tests the skipped entry.
  const u32 keys[3] = {kWidget, 0x404, kWidget};
  for (u32 i = 0; i < 3; ++i) Store<u32>(entries + i * 8, image_.Words({keys[i]}));
  UiLayout& l = *Translate<UiLayout>(layout);
  // The count is also held by address: the field points at a word containing 3.
  l.entryCount = image_.Words({3});
  l.entries = entries;
  Call(&NativeResolveLayoutLinks, {Id(kLayoutId), Id(2)});
  EXPECT_EQ(recorder_->Slots(), (std::vector<u32>{72, 72})) << "2 counts as 1; the missing key calls nothing";
  EXPECT_EQ(l.EntryWidget(0), a);
  EXPECT_EQ(l.EntryWidget(1), 0u);
  recorder_->Clear();
  Call(&NativeResolveLayoutLinks, {Id(kLayoutId), Id(0)});
  // Argument 0 selects the operation at offset 80 where a non-zero argument selected 72, again
  // once for each of the two bound entries.
  EXPECT_EQ(recorder_->Slots(), (std::vector<u32>{80, 80}));
  recorder_->Clear();
  Call(&NativeBroadcastLayoutSlot44, {Id(kLayoutId)});
  Call(&NativeBroadcastLayoutSlot48, {Id(kLayoutId)});
  Call(&NativeBroadcastLayoutSlot44, {Id(0xBAD)});
  // Two calls per broadcast, in the order the natives ran. The broadcast to the unknown layout
  // would have shown up as further 44s.
  EXPECT_EQ(recorder_->Slots(), (std::vector<u32>{44, 44, 48, 48}));
}

TEST_F(LayoutNativesTest, LayoutTextsAreCopiedOrLentAndAbsentOnesAreNil) {
  RunStaticInitialisers();
  const u32 hello = image_.Text("hello");
  const u32 early = image_.Text("from the first table");
  const u32 set = DataSet({{0x10, hello}, {0x20, early}});
  // An older table that also holds 0x20, and an empty one between.
  const u32 older = PairTable({{0x20, image_.Text("from the second")}, {0x30, hello}});
  const u32 empty = PairTable({});
  Store<s32>(empty + 8, -1);
  // The first word of a table links to the next one. These two stores chain the set's own table to
  // the empty one and that to the older one, which is the order the search follows.
  Store<u32>(empty, older);
  Store<u32>(Load<u32>(set + offsetof(UiDataSet, valueTables)), empty);
  Layout(kLayoutId, set);

  const ScriptValue lent = Call(&NativeGetLayoutText, {Id(kLayoutId), Id(0x10)});
  EXPECT_EQ(lent.type, ScriptType::StaticString);
  EXPECT_EQ(lent.payload.value(), hello);
  EXPECT_EQ(Call(&NativeGetLayoutTextAlt, {Id(kLayoutId), Id(0x20)}).payload.value(), early)
      << "the earlier table wins";
  EXPECT_EQ(Call(&NativeGetLayoutText, {Id(kLayoutId), Id(0x30)}).payload.value(), hello)
      << "past a table without records";
  ScriptValue copies[2];
  for (ScriptValue& copy : copies) {
    copy = Call(&NativeGetLayoutTextCopy, {Id(kLayoutId), Id(0x10)});
    EXPECT_EQ(copy.type, ScriptType::String);
    EXPECT_EQ(GuestTextAt(copy.payload), "hello");
    Record().result = ScriptValue{};  // the test holds the copy
  }
  // Both copies are still alive here, so different addresses prove two separate strings. Had the
  // first been released already, its address could have been handed out again for the second.
  EXPECT_NE(copies[0].payload.value(), copies[1].payload.value()) << "a new string each call";
  EXPECT_NE(copies[0].payload.value(), hello);
  // Gives back the references the test took over when it blanked the record's result without a
  // release.
  for (ScriptValue& copy : copies) copy.Release();
  // Two ways to miss, one answer: a known layout without the key, and a layout that does not
  // exist.
  for (NativeFunction n : {&NativeGetLayoutText, &NativeGetLayoutTextAlt, &NativeGetLayoutTextCopy}) {
    EXPECT_EQ(Call(n, {Id(kLayoutId), Id(0x99)}).type, ScriptType::Nil);
    EXPECT_EQ(Call(n, {Id(0xBAD), Id(0x10)}).type, ScriptType::Nil);
  }
}

TEST_F(LayoutNativesTest, ARegisteredRecordIsCreatedFoundDrawnByLayerAndDestroyed) {
  // Taken before anything is created, so that the comparison at the end shows whether the canvas
  // and its bookkeeping were fully given back.
  const ui_test::Usage before = ui_test::AllocatorUsage();
  constexpr u32 kId = 0xC0A5;
  Store<f32>(0x820E3A40, 0.0f);
  EXPECT_EQ(Call(&NativeCreateRegisteredObject, {Id(kId), Float(1.5f), Float(2.5f)}).type, ScriptType::Nil);
  const u32 record = UiCanvas::Find(kId);
  ASSERT_NE(record, 0u);
  const UiCanvas& c = *Translate<UiCanvas>(record);
  EXPECT_EQ(c.scaleX.value(), 2.5f);
  EXPECT_EQ(c.scaleY.value(), 1.5f);
  EXPECT_EQ(c.currentScaleX.value(), 2.5f);
  EXPECT_EQ(c.currentScaleY.value(), 1.5f);
  EXPECT_EQ(c.flag, 1);
  // Widgets made while the record's key is current draw on it, by layer.
  CurrentCanvasKey().get() = kId;
  const u32 lower = Widget(0x100, kTagTexture);
  const u32 upper = Widget(0x200, kTagTexture);
  CurrentCanvasKey().get() = 0;
  // Stands in for the widgets' priority operation. The newest recorded call tells which widget is
  // being asked, and the answer goes into r3, the register for return values: 250 for upper, 0 for
  // lower.
  recorder_->OnCall(ui_slot::kPriority, [this, upper](tol::PPCContext& ctx) {
    ctx.r[3].u64 = recorder_->calls().back().object == upper ? 250 : 0;
  });
  UiCanvas::AppendWidget(record, lower);
  UiCanvas::AppendWidget(record, upper);
  recorder_->Clear();
  DrawCanvasByKey(kId, 1, 1);
  std::vector<u32> drawn;
  for (const auto& call : recorder_->CallsTo(ui_slot::kDraw)) drawn.push_back(call.object);
  // The lower widget was appended first yet is drawn last, so the order comes from the priorities
  // and not from the order of appending.
  EXPECT_EQ(drawn, (std::vector<u32>{upper, lower})) << "layer 1 first, then layer 0";
  Call(&NativeDestroyRegisteredObject, {Id(kId)});
  EXPECT_EQ(UiCanvas::Find(kId), 0u);
  EXPECT_EQ(Translate<UiWidget>(lower)->canvas.value(), 0u) << "its widgets lose it";
  // A second destroy finds no canvas under the id and must leave the allocators' balance alone.
  Call(&NativeDestroyRegisteredObject, {Id(kId)});
  EXPECT_EQ(ui_test::AllocatorUsage(), before) << ui_test::Describe(ui_test::AllocatorUsage());
}

}  // namespace
