#include "port/game/render/components/debug_report.h"

#include "platform/os/debug_break.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/frame_extras/debug_report_viewer.h"
#include "port/game/render/layers/frame_step.h"

namespace {
const GuestClassTable<4> kWriterTable("ReportWriter class table",
                                      {GUEST_CLASS_ADDRESS(0, "none"), GUEST_CLASS_ENTRY(ReportWriter::PresentFrame),
                                       GUEST_CLASS_ADDRESS(0, "none"), GUEST_CLASS_ADDRESS(0, "none")});
}  // namespace

void ReportWriter::ConstructOnGameObject(u32 writer, u32 game) {
  ReportWriter& w = *Translate<ReportWriter>(writer);
  w.classTable = kWriterTable.address();
  w.owner = game;
  w.words[0] = 0;
  w.words[1] = 0;
}

u32 ReportWriter::ClassTable() { return kWriterTable.address(); }

// The viewer holds the frame loop, so its frame reads the pads itself (the
// viewer's buttons come from them) before the system object draws and
// presents the frame. What the viewer shows goes to the game's debug
// print, which prints nothing: the frame holds no drawing of its own.
void ReportWriter::PresentFrame(ReportWriter*) {
  const u32 system = SystemServicesInstance();
  if (system == 0) {
    return;
  }
  if (InputManager* manager = Translate<SystemServicesBase>(system)->Manager(); manager != nullptr) {
    GuestVirtualCall<void>(tol::memory::HostToGuest(manager), manager_slot::kUpdate, 0u,
                           GetFrameCounters().frameCounter.value());
  }
  GuestVirtualCall<void>(system, system_slot::kUpdateInput);
  for (const u32 slot : {system_slot::kBeginFrameRender, system_slot::kBeginSceneRender, system_slot::kEndSceneRender,
                         system_slot::kBeginOverlayRender, system_slot::kEndOverlayRender, system_slot::kEndFrameRender,
                         system_slot::kEndFrame}) {
    GuestVirtualCall<void>(system, slot);
  }
}

u32 DebugReportDump(u32 frame) {
  DebugReportViewer::Run(frame);
  return 0;
}

void BreakAndDumpReport() {
  PlatformDebugBreak();
  GuestStackFrame frame(16);
  ReportWriter::ConstructOnGameObject(frame.address(), GameAppInstance());
  DebugReportDump(frame.address());
}
