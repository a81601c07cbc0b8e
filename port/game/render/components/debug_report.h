#pragma once

// The debug report as the engine core's callbacks reach it: a writer bound
// to the game object and the dump that walks the report's objects through
// it. The report's object list and its file routine come with the front-end
// and layer code; until then the dump has nothing to walk.

#include "port/generated/default/orvendrake_pch.h"

struct ReportWriter {
  be<u32> classTable;  // +0
  be<u32> owner;       // +4: the game object
  be<u32> words[2];    // +8

  // Builds the writer in 16 bytes at `writer`.
  static void ConstructOnGameObject(u32 writer, u32 game);
};
static_assert(sizeof(ReportWriter) == 16);

// Walks the debug report's object list and writes the report through the
// writer; answers the number of objects written.
u32 DebugReportDump(u32 writer);
