// The debug report viewer on the system object start-up makes: the
// allocators' report sources are listed before main, and each frame the
// viewer presents reads the pads and presents a frame that draws nothing
// (its text goes to the game's empty debug print), so the pad's exit button
// ends it.
#include "port/game/render/components/debug_report.h"

#include <gtest/gtest.h>

#include "platform/os/debug_break.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/lists/engine_lists.h"
#include "port/game/core/memory/allocator_report.h"
#include "port/game/core/queries/report_list.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/frame_extras/debug_report_viewer.h"
#include "port/game/system/services/system_test_support.h"

namespace {

class DebugReportTest : public system_test::SystemTest {
 protected:
  // The system object and the game as main leaves them, pad 0 the primary.
  SystemServices& Start() {
    SystemServices& system = StartSystem();
    CreateGame(system);
    pads_->Connect(0);
    InputManager& manager = *system.base.Manager();
    manager.hasPrimary = 1;
    manager.primaryController = 0;
    return system;
  }
  void Press(u16 buttons) { pads_->Set(0, tol::input::PadState{buttons}); }
};

TEST_F(DebugReportTest, StartUpListsTheAllocatorsReportSourcesOnce) {
  ASSERT_EQ(ReportList::Count(), 0u);
  RunStaticInitialisers();
  ASSERT_EQ(ReportList::Count(), 2u);
  EXPECT_EQ(ReportList::GetAt(0), AllocatorReportSourceOf(0));
  EXPECT_EQ(ReportList::GetAt(1), AllocatorReportSourceOf(1));
  AppendAllocatorReportSources();
  EXPECT_EQ(ReportList::Count(), 2u) << "a second link adds nothing";
}

TEST_F(DebugReportTest, AFrameReadsThePadsAndPresentsWithoutDrawing) {
  Start();
  GuestStackFrame frame(sizeof(ReportWriter));
  ReportWriter::ConstructOnGameObject(frame.address(), GameAppInstance());
  Press(tol::input::buttons::kX);
  gpu().ClearCalls();
  const size_t presents = gpu().presents().size();
  GuestVirtualCall<void>(frame.address(), 4);
  EXPECT_EQ(gpu().presents().size(), presents + 1) << "one frame presented";
  EXPECT_TRUE(gpu().draws().empty()) << "the viewer's text goes to the empty debug print";
  const InputController* pad = Translate<SystemServicesBase>(SystemServicesInstance())->Manager()->ActiveController();
  ASSERT_NE(pad, nullptr);
  EXPECT_NE(pad->buttonFlags[0][report_viewer_channel::kExit] & 0x10, 0) << "the pad was read: exit newly pressed";
}

TEST_F(DebugReportTest, BreakAndDumpBreaksFirst) {
  const u32 before = PlatformDebugBreakCount();
  BreakAndDumpReport();
  EXPECT_EQ(PlatformDebugBreakCount(), before + 1);
}

TEST_F(DebugReportTest, AfterADebuggerBreakTheViewerRunsUntilThePadsExitButton) {
  SystemServices& system = Start();
  AppendAllocatorReportSources();
  const size_t presents = gpu().presents().size();
  const u32 breaks = PlatformDebugBreakCount();
  // The first frame's input is read before any present: the button counts
  // as newly pressed in the second.
  Press(tol::input::buttons::kX);
  BreakAndDumpReport();
  EXPECT_EQ(PlatformDebugBreakCount(), breaks + 1);
  EXPECT_EQ(gpu().presents().size(), presents + 2);
  EXPECT_EQ(system.currentTarget.value(), 0u) << "two frames: the output targets went round once";
  EXPECT_TRUE(gpu().draws().empty());

  // The frame's report step pairs the same class with the game object; the
  // system object's quit test ends the viewer as well.
  Press(0);
  system.base.statusByte = 1;
  DumpDebugReportStep();
  EXPECT_EQ(gpu().presents().size(), presents + 3);
}

}  // namespace
