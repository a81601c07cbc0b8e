/*
 * Tests the base system object against a scripted pad source and a prompt UI built by hand in
 * guest memory. The fixture wires scripted pads to an input system, four controllers to an input
 * manager and that manager to the system object, so a change on a pad reaches the prompt only
 * after frames have been run. Calls made through the registered objects' tables are recorded in a
 * global list, which the prompt tests compare in order. Other tests cover the frame clock, the
 * search for lost controllers and the prompt's formatter.
 */
#include "port/game/core/system/system_services_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/system/input_system.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/input/gamepad_controller.h"
#include "port/game/core/input/input_globals.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/system/services/system_operations.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_pad_source.h"

namespace {

using tol::input::PadState;
namespace pad = tol::input::buttons;

// One recorded call through a dispatch table: the object it was made on and the arguments after
// it.
struct Call {
  u32 object;
  std::vector<u32> args;
};
std::vector<Call> g_calls;
u32 g_now = 0;

// In the PowerPC calling convention r3 carries the first argument, here the object, and the
// following ones start at r4.
void RecordSwitch(PPCContext& ctx, u8*) { g_calls.push_back({ctx.r[3].u32, {ctx.r[4].u32}}); }
void RecordTransition(PPCContext& ctx, u8*) {
  std::vector<u32> args;
  // The transition takes six values after the object, which fill r4 to r9.
  for (int r = 4; r <= 9; ++r) {
    args.push_back(ctx.r[r].u32);
  }
  g_calls.push_back({ctx.r[3].u32, args});
}
void Clock(PPCContext& ctx, u8*) { ctx.r[3].u64 = g_now; }

class SystemServicesBaseTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_calls.clear();
    // The input system takes ownership of the source, so the raw pointer kept for scripting is
    // valid just as long as input_ lives.
    auto source = std::make_unique<orv::testing::ScriptedPadSource>();
    pads_ = source.get();
    input_ = std::make_unique<tol::input::InputSystem>(std::move(source));
    tol::input::SetCurrentInputSystem(input_.get());

    system_ = Translate<SystemServicesBase>(AllocateMemory(kSystemServicesBaseSize));
    // The object lies in raw guest memory where no C++ constructor runs, so its fields have no set
    // values before this call.
    system_->ConstructBase();
    manager_ = Translate<InputManager>(AllocateMemory(kInputManagerSize));
    manager_->Construct();
    for (u32 i = 0; i < 4; ++i) {
      u32 block = AllocateMemory(kGamepadControllerSize);
      GamepadController::Construct(Translate<GamepadController>(block), i);
      manager_->controllers[i] = block;
    }
    // The slots were filled directly, so the manager's count has to be set to match them.
    manager_->controllerCount = 4;
    system_->inputManager = manager_->address();
  }
  void TearDown() override {
    // The global pointer is cleared before the input system is destroyed, so it never points to a
    // dead object.
    tol::input::SetCurrentInputSystem(nullptr);
    input_.reset();
    GuestTest::TearDown();
  }

  void Frames(u32 count) {
    for (u32 i = 0; i < count; ++i) {
      // The frame number runs on across calls, so a later batch continues where the last one
      // ended.
      manager_->Update(0, frame_++);
    }
  }
  // Connects pads and runs until every one has been found on its polling phase.
  void ConnectPads(std::initializer_list<u32> list) {
    for (u32 p : list) {
      pads_->Connect(p);
    }
    Frames(64);
  }
  InputController& Pad(s32 slot) { return *manager_->ControllerAt(slot); }

  // The prompt's UI: its layout with the format text, both widgets and the
  // three registered objects, each in the keyed registry.
  void BuildPromptUi(const std::string& format) {
    const u32 text = image_.Text(format);
    const u32 chain_table = image_.Words({0, 0, 1, kPromptFormatKey, text});
    const u32 set = image_.Reserve(kDefinitionSetTextChain + 4, 4);
    Store<u32>(set + kDefinitionSetTextChain, chain_table);
    layout_ = Translate<UiLayout>(image_.Reserve(sizeof(UiLayout), 4));
    layout_->identifier = kPromptLayout;
    layout_->definitionSet = set;
    layout_->entryCount = image_.Words({0});
    // Making the layout the tree's root is enough for the lookup by identifier to find it, as it
    // is the only one.
    UiLayoutTreeRoot() = tol::memory::HostToGuest(layout_);

    text_widget_ = TextWidget(kPromptTextWidget, 0);
    // The table has the same shape as the format text's above, but its value is just the mark
    // 0x5150, which a test later looks for as the icon widget's selected record.
    const u32 icon_table = image_.Words({0, 0, 1, NameId(kPromptIconEntry), 0x5150});
    const u32 icon_set = image_.Reserve(kDefinitionSetTextChain + 4, 4);
    Store<u32>(icon_set + kDefinitionSetTextChain, icon_table);
    icon_widget_ = TextWidget(kPromptIconWidget, icon_set);

    std::vector<u32> slots(64, 0);
    // Slot constants are byte offsets: 0x34 is entry 13 and 0x14 is entry 5.
    slots[kPromptSwitchSlot / 4] = orv::testing::ImageBuilder::Bind(&RecordSwitch, "switch");
    slots[kPromptTransitionSlot / 4] = orv::testing::ImageBuilder::Bind(&RecordTransition, "transition");
    const u32 table = image_.DispatchTable(slots);
    // All three objects share one table, so the recorded object tells their calls apart. objects_
    // keeps the order of this list, which the prompt test relies on.
    for (u32 id : {kPromptSwitchedObjects[0], kPromptSwitchedObjects[1], kPromptTransitionObject}) {
      objects_.push_back(Register(image_.Object(table, 24), id));
    }
  }
  u32 TextWidget(u32 key, u32 set) {
    const u32 w = image_.Reserve(sizeof(UiTextWidget), 4);
    auto& tw = *Translate<UiTextWidget>(w);
    tw.base.definitionEntry = image_.Words({key, kWidgetTagText});
    tw.base.definitionSet = set;
    tw.kindRecord = image_.Reserve(32, 4);
    return Register(w, key);
  }
  // A plain binary-tree insert into the keyed registry.
  static u32 Register(u32 object, u32 key) {
    // The tree links nodes embedded in the objects, not the objects themselves, so the node's
    // address goes into the tree and the object's address is returned.
    const u32 node = object + kKeyedRegistryNodeOffset;
    Translate<KeyedRegistryNode>(node)->key = key;
    be<u32>* slot = &KeyedRegistryRoot();
    while (*slot != 0u) {
      auto& n = *Translate<KeyedRegistryNode>(*slot);
      // Smaller keys go left and others right, without balancing; the shape of the tree depends on
      // the order of registration.
      slot = key < n.key ? &n.left : &n.right;
    }
    *slot = node;
    return object;
  }
  std::string PromptText() {
    const u32 text = system_->promptText;
    return text != 0 ? std::string(Translate<char>(Translate<TextBuffer>(text)->buffer)) : "";
  }

  orv::testing::ScriptedPadSource* pads_ = nullptr;
  std::unique_ptr<tol::input::InputSystem> input_;
  SystemServicesBase* system_ = nullptr;
  InputManager* manager_ = nullptr;
  orv::testing::ImageBuilder image_;
  UiLayout* layout_ = nullptr;
  u32 text_widget_ = 0;
  u32 icon_widget_ = 0;
  std::vector<u32> objects_;
  u32 frame_ = 0;
};

TEST_F(SystemServicesBaseTest, ConstructionSetsTheStartFieldsAndTheInstance) {
  EXPECT_EQ(system_->classTable, SystemServicesBaseClassTable());
  EXPECT_EQ(system_->wideScreen, 1);
  EXPECT_EQ(system_->promptSuppressed, 1);
  EXPECT_EQ(system_->promptPad, -1);
  EXPECT_EQ(system_->promptCooldown, -1);
  EXPECT_EQ(GetSystemServices(), system_->address());
  EXPECT_EQ(Load<u32>(0x8267CD38), system_->address());
  EXPECT_EQ(GuestVirtualCall<u32>(system_->address(), system_slot::kQuitTest), 0u);
  system_->statusByte = 1;
  // The slot's method returns a single byte, so the result is compared in its low 8 bits.
  EXPECT_EQ(GuestVirtualCall<u32>(system_->address(), system_slot::kQuitTest) & 0xFF, 1u);
  system_->DestructBase();
  EXPECT_EQ(GetSystemServices(), 0u);
}

TEST_F(SystemServicesBaseTest, FrameTimeStepMeasuresBetweenSteps) {
  // Copying the base table and replacing the clock alone keeps the real frame step in its slot,
  // which then reads the scripted time.
  std::vector<u32> slots;
  for (u32 i = 0; i < system_slot::kCount; ++i) {
    slots.push_back(Load<u32>(SystemServicesBaseClassTable() + i * 4));
  }
  slots[system_slot::kGetTimeMs / 4] = orv::testing::ImageBuilder::Bind(&Clock, "clock");
  system_->classTable = image_.DispatchTable(slots);
  struct Row {
    u32 now;
    u32 elapsed;
  };
  // The step from 1020 back to 50 gives 0 but still stores 50, and so the next one measures 90 -
  // 50 = 40.
  for (Row r : {Row{1000, 0}, Row{1020, 20}, Row{1020, 0}, Row{50, 0}, Row{90, 40}}) {
    g_now = r.now;
    EXPECT_EQ(GuestVirtualCall<u32>(system_->address(), system_slot::kStepFrameTime), 1u);
    EXPECT_EQ(system_->elapsedMs, r.elapsed) << "at " << r.now << " (a wrap gives 0)";
    EXPECT_EQ(system_->lastMs, r.now);
  }
}

TEST_F(SystemServicesBaseTest, LostControllersAreFoundPrimaryFirst) {
  ConnectPads({0, 1, 2});
  EXPECT_EQ(system_->FindDisconnectedController(), -1) << "suppressed";
  pads_->Disconnect(0);
  // Unplugging shows in the controller's reported state only after the manager has run a frame.
  Frames(1);
  EXPECT_EQ(system_->FindDisconnectedController(), -1) << "still suppressed";
  system_->promptSuppressed = 0;
  EXPECT_EQ(system_->FindDisconnectedController(), -1) << "no primary, no secondary";
  manager_->hasPrimary = 1;
  manager_->primaryController = 1;
  manager_->hasSecondary = 1;
  // Index 6 is inside the slot table, but the fixture fills slots 0 to 3 only, so this is the
  // empty-slot case.
  manager_->secondaryController = 6;
  EXPECT_EQ(system_->FindDisconnectedController(), 6) << "the secondary's slot is empty";
  manager_->secondaryController = 0;
  EXPECT_EQ(system_->FindDisconnectedController(), 0) << "the secondary is unplugged";
  pads_->Disconnect(1);
  Frames(1);
  EXPECT_EQ(system_->FindDisconnectedController(), 1) << "primary first";
  // Index 40 is past the table and is passed over. The secondary is moved to pad 2, which is still
  // connected, so nothing is left to report.
  manager_->primaryController = 40;
  manager_->secondaryController = 2;
  EXPECT_EQ(system_->FindDisconnectedController(), -1) << "an index past the slots names no pad";
  system_->inputManager = 0u;
  EXPECT_EQ(system_->FindDisconnectedController(), -1);
}

// Follows one prompt through its whole life: a pad is lost, the prompt comes up once, other input
// leaves it alone, and A on the prompt's own pad takes it down.
TEST_F(SystemServicesBaseTest, PromptComesUpForAnUnpluggedPadAndGoesWithItsA) {
  BuildPromptUi("Reconnect controller %d");
  ConnectPads({0, 1});
  system_->promptSuppressed = 0;
  manager_->hasPrimary = 1;
  manager_->primaryController = 1;
  ASSERT_EQ(system_->FindDisconnectedController(), -1);

  pads_->Disconnect(1);
  Frames(1);
  const s32 lost = system_->FindDisconnectedController();
  ASSERT_EQ(lost, 1);
  EXPECT_EQ(system_->ShowControllerPrompt(lost), 1u);
  EXPECT_EQ(system_->promptShown, 1);
  EXPECT_EQ(system_->promptPad, 1);
  EXPECT_EQ(layout_->active, 1);
  EXPECT_EQ(ControllerPauseFlag(), 1);
  EXPECT_EQ(PromptText(), "Reconnect controller 2");
  EXPECT_EQ(Translate<UiTextWidget>(text_widget_)->ownedText, system_->promptText);
  EXPECT_EQ(Load<u32>(Translate<UiTextWidget>(icon_widget_)->kindRecord + kTextKindSelectedRecord), 0x5150u);
  // The two switched objects are called first, in the order of their constants, and the transition
  // comes last.
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].object, objects_[0]);
  EXPECT_EQ(g_calls[0].args, std::vector<u32>{1});
  EXPECT_EQ(g_calls[1].object, objects_[1]);
  EXPECT_EQ(g_calls[2].args, (std::vector<u32>{kPromptStateHidden, kPromptStateShown, kPromptStateShown, 0, 1, 1}));

  // A different pad is passed on purpose: the prompt is already up, so the argument must not
  // replace pad 1.
  EXPECT_EQ(system_->ShowControllerPrompt(0), 1u) << "later steps keep the prompt's pad";
  EXPECT_EQ(system_->promptPad, 1);
  EXPECT_EQ(g_calls.size(), 3u) << "the prompt is set up once";

  pads_->Connect(1);
  // The returning pad is found on its polling phase, so one frame may not be enough.
  Frames(64);
  EXPECT_EQ(Pad(1).connectedReported, 1);
  EXPECT_EQ(system_->ShowControllerPrompt(1), 1u) << "reconnecting alone does not dismiss";

  pads_->Set(0, PadState{pad::kA});
  Frames(1);
  EXPECT_EQ(system_->ShowControllerPrompt(1), 1u) << "A on another pad does not dismiss";
  pads_->Set(1, PadState{pad::kA});
  Frames(1);
  EXPECT_EQ(system_->ShowControllerPrompt(1), 0u) << "A on the prompt's pad";
  EXPECT_EQ(system_->promptShown, 0);
  EXPECT_EQ(system_->promptPad, -1);
  EXPECT_EQ(system_->promptRequested, 0);
  EXPECT_EQ(system_->promptCooldown, 10);
  EXPECT_EQ(system_->promptText, 0u);
  EXPECT_EQ(layout_->active, 0);
  EXPECT_EQ(ControllerPauseFlag(), 0);
  EXPECT_EQ(Pad(1).buttonFlags[0][35], 0xCC) << "the dismissing press is consumed";
  ASSERT_EQ(g_calls.size(), 4u);
  // Hiding plays the same transition with the two states exchanged; the switched objects get no
  // call on the way down, which is why one call is added.
  EXPECT_EQ(g_calls[3].args, (std::vector<u32>{kPromptStateShown, kPromptStateHidden, kPromptStateHidden, 0, 1, 1}));

  system_->HideControllerPrompt();
  EXPECT_EQ(g_calls.size(), 4u) << "hiding twice changes nothing";
}

TEST_F(SystemServicesBaseTest, PadIndexThreeShowsFour) {
  BuildPromptUi("Pad %d");
  system_->ShowControllerPrompt(3);
  EXPECT_EQ(PromptText(), "Pad 4");
}

TEST_F(SystemServicesBaseTest, APressAlreadyActivatedShowsAndDismissesInOneStep) {
  BuildPromptUi("Pad %d");
  // Writing the flags directly makes the button active before the prompt exists, without running
  // any frame.
  Pad(2).buttonFlags[0][kPromptDismissChannel] = 0x3D;
  EXPECT_EQ(system_->ShowControllerPrompt(2), 0u);
  EXPECT_EQ(system_->promptShown, 0);
  EXPECT_EQ(system_->promptPad, -1);
  EXPECT_EQ(system_->promptRequested, 0);
  EXPECT_EQ(system_->promptCooldown, 10);
}

// With nothing registered the lookups find no layout, widget or object, yet the prompt must still
// count as shown, since the dismissing button is watched only in that state.
TEST_F(SystemServicesBaseTest, WithoutItsUiThePromptStillCountsAsShown) {
  ControllerPausePermitted() = 0;
  EXPECT_EQ(system_->ShowControllerPrompt(0), 1u);
  EXPECT_EQ(system_->promptShown, 1);
  EXPECT_EQ(ControllerPauseFlag(), 0) << "pausing not permitted";
  EXPECT_EQ(PromptText(), "") << "no format text: no number";
  system_->HideControllerPrompt();
  EXPECT_EQ(system_->promptShown, 0);
}

TEST_F(SystemServicesBaseTest, PromptFormatFromDataIsWrittenBounded) {
  struct Row {
    std::string format;
    s32 number;
    std::string written;
  };
  // Formats with one integer conversion are converted, the rest come out as they stand. "%hhd"
  // keeps the low byte, so 300 gives 300 - 256 = 44, and "%lu" reads -1 as 4294967295. In the last
  // row 300 letters are cut to 255 to leave room for the terminator.
  const Row rows[] = {
      {"Pad %d", 4, "Pad 4"},
      {"%i/%%", 2, "2/%"},
      {"[%05d] [%-3d]", 7, "[%05d] [%-3d]"},  // two conversions: literal
      {"[%05d]", 7, "[00007]"},
      {"[%-3d]", 7, "[7  ]"},
      {"[%+.3d]", 7, "[+007]"},
      {"[% d] [%d]", -7, "[% d] [%d]"},
      {"[% d]", 7, "[ 7]"},
      {"[%d]", -2147483647 - 1, "[-2147483648]"},
      {"[%o]", 8, "[10]"},
      {"[%#x] [%X]", 255, "[%#x] [%X]"},
      {"[%#x]", 255, "[0xff]"},
      {"[%lu]", -1, "[4294967295]"},
      {"[%hhd]", 300, "[44]"},
      {"[%.0d]", 0, "[]"},
      {"%s", 1, "%s"},
      {"%n", 1, "%n"},
      {"%*d", 1, "%*d"},
      {"%lld", 1, "%lld"},
      {"%d %d", 1, "%d %d"},
      {"100%", 1, "100%"},
      {std::string(300, 'a') + "%d", 1, std::string(255, 'a')},
  };
  const u32 out = AllocateMemory(kPromptTextCapacity);
  for (const Row& r : rows) {
    const u32 format = image_.Text(r.format);
    // The buffer is shared by the rows, so it is filled with a non-zero byte each time; a missing
    // terminator or text left from the row before would then show in the comparison.
    tol::memory::Fill(out, 0xEE, kPromptTextCapacity);
    FormatPromptText(out, kPromptTextCapacity, format, r.number);
    EXPECT_EQ(std::string(Translate<char>(out)), r.written) << "format \"" << r.format.substr(0, 40) << "\"";
  }
}

}  // namespace
