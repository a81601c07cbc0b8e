#include "port/game/render/components/debug_report.h"

#include "kit/system/call_log.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/frame_extras/debug_report_viewer.h"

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

// Least form: the frame the viewer draws is not presented yet.
void ReportWriter::PresentFrame(ReportWriter*) { tol::system::CallLog::Record("ReportWriter::PresentFrame"); }

u32 DebugReportDump(u32 frame) {
  DebugReportViewer::Run(frame);
  return 0;
}
