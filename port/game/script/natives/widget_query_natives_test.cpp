// The widget query natives: hit tests of pointer widgets, positions in
// screen units, and the waiting action run from a script by the pool.
#include "port/game/script/natives/widget_query_natives.h"

#include <gtest/gtest.h>

#include <string>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/draw/ui_global_block.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/natives/ui_native_test_support.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/system/services/system_operations.h"
#include "tools/package/package_builder.h"
#include "tools/script_asm/script_asm.h"

namespace {

using native_test::Id;
using native_test::Int;

// Keys the widgets are registered under. No widget here is given the key 0xBAD, so the tests use
// that one for an identifier that finds nothing.
constexpr u32 kPointer = 0x9017, kLabel = 0x1ABE, kOther = 0x07E5;

class WidgetQueryNativesTest : public native_test::UiNativeTest {
 protected:
  // A pointer widget whose corners span (100, 50) to (300, 150), pointer
  // coordinates mapping one to one onto its layout's display. It is not
  // shown, so its corners are tested as they stand.
  u32 PointerWidget(u32 key) {
    const u32 w = Widget(key, kTagPointer);
    // The hit test maps the pointer through this layout, so the widget needs one. Its design size
    // of 1280 by 720 equals the screen size set below, which makes both scale factors 1.
    layout_ = image_.Reserve(sizeof(UiLayout), 16);
    Translate<UiLayout>(layout_)->designWidth = 1280.0f;
    Translate<UiLayout>(layout_)->designHeight = 720.0f;
    Translate<UiWidget>(w)->layout = layout_;
    Translate<UiWidget>(w)->shown = 0;
    // The corners go round the rectangle, so neighbours in the list share an edge: top left, top
    // right, bottom right, bottom left, with y growing downward.
    const f32 corners[4][2] = {{100, 50}, {300, 50}, {300, 150}, {100, 150}};
    for (u32 i = 0; i < 4; ++i) {
      // Corners lie kPointerCornerSize bytes apart, each with x at its start and y four bytes
      // later.
      Store<f32>(w + kPointerCorners + i * kPointerCornerSize, corners[i][0]);
      Store<f32>(w + kPointerCorners + i * kPointerCornerSize + 4, corners[i][1]);
    }
    // The metrics are shared state outside the widget, so they are set here rather than left to
    // whatever ran before.
    UiScreenMetrics& m = GetUiScreenMetrics();
    m.screenWidth = 1280.0f;
    m.screenHeight = 720.0f;
    return w;
  }
  // Guest address of the layout made by PointerWidget, 0 until then; kept so that a test can
  // change the design size after the widget is built.
  u32 layout_ = 0;
};

TEST_F(WidgetQueryNativesTest, APointHitsOnlyStrictlyInsideThePointerWidgetsCorners) {
  const u32 pointer = PointerWidget(kPointer);
  const u32 label = Widget(kLabel, kTagText);
  // NativeHitTestLinkedWidget follows this link one step and tests the widget it finds there, so
  // the label answers with the pointer widget's corners.
  Translate<UiWidget>(label)->kindObject = pointer;
  const u32 unlinked = Widget(kOther, kTagText);
  Translate<UiWidget>(unlinked)->kindObject = label;  // a link to a widget that is no pointer
  struct Point {
    s32 x, y;
    s32 hit;
  };
  const Point points[] = {
      {200, 100, 1},  // inside
      {101, 51, 1},   // just inside
      {100, 100, 0},  // on the left edge
      {300, 100, 0},  // on the right edge
      {200, 150, 0},  // on the bottom edge
      {50, 100, 0},   // outside
      {200, -5, 0},   // outside, above
  };
  // Each point goes through five routes: the pointer widget itself, a link to it, a widget of
  // another kind, a link to another kind, and an unknown key. Just the first two may answer 1.
  for (const Point& p : points) {
    SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
    EXPECT_EQ(Call(&NativeHitTestPointerWidget, {Int(p.x), Int(p.y), Id(kPointer)}).payload.value(),
              static_cast<u32>(p.hit));
    EXPECT_EQ(Call(&NativeHitTestLinkedWidget, {Int(p.x), Int(p.y), Id(kLabel)}).payload.value(),
              static_cast<u32>(p.hit))
        << "through the text widget's link";
    EXPECT_EQ(Call(&NativeHitTestPointerWidget, {Int(p.x), Int(p.y), Id(kLabel)}).payload.value(), 0u)
        << "a text widget is no pointer widget";
    EXPECT_EQ(Call(&NativeHitTestLinkedWidget, {Int(p.x), Int(p.y), Id(kOther)}).payload.value(), 0u)
        << "a link to a widget without corners";
    // The lookup gives 0 here, and HitTestIfPointer must return on that before it translates the
    // address to read a tag.
    EXPECT_EQ(Call(&NativeHitTestPointerWidget, {Int(p.x), Int(p.y), Id(0xBAD)}).payload.value(), 0u);
  }
  // Pointer coordinates are scaled from the screen onto the display.
  Translate<UiLayout>(layout_)->designWidth = 640.0f;
  // With a design width of 640 on a 1280 screen, x is halved: 400 becomes 200, which is inside,
  // while 200 becomes 100, which lies on the left edge and misses.
  EXPECT_EQ(Call(&NativeHitTestPointerWidget, {Int(400), Int(100), Id(kPointer)}).payload.value(), 1u);
  EXPECT_EQ(Call(&NativeHitTestPointerWidget, {Int(200), Int(100), Id(kPointer)}).payload.value(), 0u);
  // A hidden parent group hides the zone.
  const u32 group = Widget(0x6409, kTagGroup);
  // The pointer widget has been unshown all along and still took hits, so the miss below comes
  // from the parent. The point is the one that hit before the group was attached.
  Translate<UiWidget>(pointer)->parent = group;
  Translate<UiWidget>(group)->shown = 0;
  EXPECT_EQ(Call(&NativeHitTestPointerWidget, {Int(400), Int(100), Id(kPointer)}).payload.value(), 0u);
}

// Guest functions for the system object's screen size slots; the unnamed parameter is the object
// they are called on.
u32 ScreenWidth(u32) { return 1280; }
u32 ScreenHeight(u32) { return 720; }

TEST_F(WidgetQueryNativesTest, PositionsAreScaledToScreenUnitsAndAbsentWidgetsAnswerZero) {
  // The first word of the object is the address of its dispatch table. The table starts with 40
  // zero entries, and the two slots the scaling needs are then filled in at their byte offsets.
  const u32 system = image_.Object(image_.DispatchTable(std::vector<u32>(40, 0)), sizeof(SystemServices));
  Store<u32>(Load<u32>(system) + system_slot::kGetScreenWidth,
             orv::testing::ImageBuilder::Bind(GuestEntry<&ScreenWidth>));
  Store<u32>(Load<u32>(system) + system_slot::kGetScreenHeight,
             orv::testing::ImageBuilder::Bind(GuestEntry<&ScreenHeight>));
  SystemServicesInstance() = system;
  // A position becomes its share of the screen times this constant: 1280 / 1280 * 1000 = 1000 for
  // x, and 180 / 720 * 1000 = 250 for y.
  Store<f32>(kScreenScaleConstant, 1000.0f);
  Widget(kLabel, kTagText);
  // Operation 88 is the one PositionOf calls. Register 3 holds the widget, so the buffer address
  // arrives in register 4, with x at its start and y four bytes on.
  recorder_->OnCall(88, [](tol::PPCContext& ctx) {
    Store<f32>(ctx.r[4].u32, 1280.0f);  // x equal to the screen width
    Store<f32>(ctx.r[4].u32 + 4, 180.0f);
  });
  EXPECT_EQ(Call(&NativeGetWidgetScreenX, {Id(kLabel)}).payload.value(), 1000u);
  EXPECT_EQ(Call(&NativeGetWidgetScreenY, {Id(kLabel)}).payload.value(), 250u);
  const ScriptValue y = Call(&NativeGetWidgetPositionY, {Id(kLabel)});
  EXPECT_EQ(y.type, ScriptType::Float);
  EXPECT_EQ(y.AsFloat(), 180.0f);
  EXPECT_EQ(Call(&NativeGetWidgetPositionY2, {Id(kLabel)}).AsFloat(), 180.0f);
  // One integer comparison serves the float native too, because the bits of 0.0f are all zero.
  for (NativeFunction n : {&NativeGetWidgetScreenX, &NativeGetWidgetScreenY, &NativeGetWidgetPositionY,
                           &NativeIsWidgetShown, &NativeGetWidgetWord204, &NativeIsWidgetIdle}) {
    EXPECT_EQ(Call(n, {Id(0xBAD)}).payload.value(), 0u);
  }
  // The idle answer is set with SetResultId, which is why its type is UInt and not that of the
  // other integer answers.
  EXPECT_EQ(Call(&NativeIsWidgetIdle, {Id(kLabel)}).type, ScriptType::UInt);
  EXPECT_EQ(Call(&NativeIsWidgetIdle, {Id(kLabel)}).payload.value(), 1u);
  EXPECT_EQ(Call(&NativeIsWidgetShown, {Id(kLabel)}).payload.value(), 1u);
}

// The waiting action from a script, resumed by the pool: the script counts
// its resumptions in variable 0 and stores the native's answer in 1.
constexpr u32 kWaitNative = 0x0310;

TEST_F(WidgetQueryNativesTest, TheWaitingActionKeepsTheScriptWaitingUntilTheWidgetStops) {
  RunStaticInitialisers();
  const u32 kModule = NameId("waiter");
  const u32 arrays = 0x82600000;
  // The native's number 0x0310 splits into group 3 and index 0x10. The group's entry points to an
  // array of addresses, and the word at 0x10 * 4 = 0x40 bytes into it is the guest address of
  // NativeRunWidgetActionAndWait.
  image_.WordAt(NativeGroupTable::EntryAddress(3), arrays);
  image_.WordAt(arrays + 0x10 * 4, 0x82441D80);
  const std::string source = fmt::format(R"(
.variables 2
    push.uint {:#x}
    push.int 1
    push.int 2
    push.int 3
    native 4, {:#x}
    var.store 1
    end
)",
                                         kLabel, kWaitNative);
  auto assembled = orv::script_asm::Assemble(source);
  ASSERT_TRUE(assembled.ok) << assembled.error;
  const std::vector<u8> bytes = orv::tools::ScriptPackageFile({{kModule, "waiter", assembled.module.bytes}});
  // Registration takes a guest address, so the package built in host memory is copied into guest
  // memory first.
  const u32 package = AllocatorA().Allocate(static_cast<u32>(bytes.size()), 0);
  tol::memory::Write(package, bytes.data(), static_cast<u32>(bytes.size()));
  ASSERT_EQ(ScriptPackage::Register(package), 1u);

  const u32 label = Widget(kLabel, kTagText);
  UiWidget& w = *Translate<UiWidget>(label);
  // Both lines are needed. The answer 1 makes the first call wait; the later calls do not look at
  // it but at the widget's playing field, which the action sets as it starts.
  recorder_->Answer(20, 1);
  recorder_->OnCall(20, [&w](tol::PPCContext&) { w.playing = 1; });
  ScriptInstancePool::Init();
  const u32 machine = ScriptInstancePool::Spawn(kModule, 20, 1);
  ASSERT_NE(machine, 0u);
  ScriptInstanceSlot* slot = ScriptInstancePool::SlotOfMachine(machine);
  // The action has already run here, before the first Update, so spawning carries the script as
  // far as its wait.
  ASSERT_EQ(recorder_->Slots(), std::vector<u32>{20});
  // The script's values 1, 2, 3 arrive as 1, 2, 2, 3, followed by the count 1 and the flag, which
  // is 1 because no fifth argument was pushed.
  const std::array<u32, 6> passed = {1, 2, 2, 3, 1, 1};  // flag 1 with four arguments
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(recorder_->calls()[0].r[i], passed[i]) << "argument " << i;
  // Each update calls the native again with firstCall at 0. It finds the widget playing and waits
  // once more, so the slot keeps its module key and the CallAgain state.
  for (u32 update = 0; update < 3; ++update) {
    ScriptInstancePool::Update();
    EXPECT_EQ(slot->key.value(), kModule) << "still waiting after update " << update;
    EXPECT_EQ(slot->vm.base.runState.value(), ScriptRunState::CallAgain);
  }
  EXPECT_EQ(recorder_->CallsTo(20).size(), 1u) << "the action starts once";
  // The next call sees playing at 0 and answers 1. The script stores that and ends within the same
  // update, which clears the slot's key.
  w.playing = 0;
  ScriptInstancePool::Update();
  EXPECT_EQ(slot->key.value(), 0u) << "the wait ended and the script finished";
}

TEST_F(WidgetQueryNativesTest, TheWaitingActionAnswersAtOnceWhenNothingStarts) {
  Widget(kLabel, kTagText);
  // Operation 20 has been given no answer in this test, so it yields 0 and the first call does not
  // wait.
  EXPECT_EQ(Call(&NativeRunWidgetActionAndWait, {Id(kLabel), Int(1), Int(2), Int(3), Int(0)}).payload.value(), 1u)
      << "the action answered 0";
  EXPECT_EQ(recorder_->calls().back().r[5], 0u) << "a fifth argument 0 gives flag 0";
  // Still Running shows that NativeWait was not called; the answer 1 alone would not prove it.
  EXPECT_EQ(Vm()->runState.value(), ScriptRunState::Running);
  EXPECT_EQ(Call(&NativeRunWidgetActionAndWait, {Id(0xBAD), Int(1), Int(2), Int(3)}).payload.value(), 1u);
  EXPECT_EQ(Vm()->runState.value(), ScriptRunState::Running);
}

}  // namespace
