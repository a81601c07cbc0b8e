#pragma once

// The debug report as the engine core's callbacks reach it: a writer bound
// to the game object, whose second operation presents a frame, and the
// dump, which is the debug report viewer's modal loop.

#include "port/generated/default/orvendrake_pch.h"

struct ReportWriter {
  be<u32> classTable;  // +0
  be<u32> owner;       // +4: the game object
  be<u32> words[2];    // +8

  // Builds the writer in 16 bytes at `writer`.
  static void ConstructOnGameObject(u32 writer, u32 game);
  // The writer's class, the constant record the frame's report step pairs
  // with the game object.
  static u32 ClassTable();
  // Its second operation: presents one frame of the viewer, reading the
  // pads first.
  static void PresentFrame(ReportWriter* writer);
};
static_assert(sizeof(ReportWriter) == 16);

// The debug report viewer (DebugReportViewer::Run) over `frame`, an object
// whose second operation presents one frame; answers 0.
u32 DebugReportDump(u32 frame);

// Breaks into the debugger, then dumps the debug report through a writer
// bound to the game object.
void BreakAndDumpReport();
