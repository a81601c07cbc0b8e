#include "port/game/render/components/debug_report.h"

#include <array>

namespace {
// The writer's operations come with the report's file routine.
const GuestGlobal<std::array<be<u32>, 4>> g_writer_table("ReportWriter class table");
}  // namespace

void ReportWriter::ConstructOnGameObject(u32 writer, u32 game) {
  ReportWriter& w = *Translate<ReportWriter>(writer);
  w.classTable = g_writer_table.address();
  w.owner = game;
  w.words[0] = 0;
  w.words[1] = 0;
}

u32 DebugReportDump(u32 /*writer*/) { return 0; }
