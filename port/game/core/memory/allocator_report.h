#pragma once

// The two global allocators as report sources: list entries that the debug
// report viewer pages through and writes into its report files. The
// summary is the allocator's statistics (used and free bytes first), the
// details are its walk over pools and heap, given the viewer's context as
// the visitor.

#include "port/game/core/memory/heap_statistics.h"
#include "port/generated/default/orvendrake_pch.h"

struct AllocatorReportSource {
  be<u32> classTable;  // +0
  be<u32> next;        // +4: the report list's link
  be<u32> name;        // +8: text
  be<u32> kind;        // +12: text
  be<u32> which;       // +16: 0 allocator A, 1 allocator B

  // The source's operations, at slots 3, 4 and 5 of its table.
  static void Summarise(AllocatorReportSource* source, HeapStatistics* summary);
  static void WriteDetails(AllocatorReportSource* source, u32 context);
  static void Refresh(AllocatorReportSource* source);
};
static_assert(sizeof(AllocatorReportSource) == 20);

// The source of allocator A (0) or B (1), built on first use in each
// address space; not yet linked into any list.
u32 AllocatorReportSourceOf(u32 which);
