/*
 * Presents the two global allocators as a pair of records in guest memory that share one class
 * table. AllocatorReportSourceOf fills a record on first request and returns its guest address;
 * the table's operations then choose the allocator by the record's own selector.
 */
#include "port/game/core/memory/allocator_report.h"

#include <array>
#include <cstring>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/guest_class_table.h"

namespace {

u32 NoOperation() { return 0; }

// Position decides the slot: the three fillers hold 0 to 2, so reordering entries changes which
// function a guest call reaches.
const GuestClassTable<6> kSourceTable("AllocatorReportSource class table",
                                      {GUEST_CLASS_ENTRY(NoOperation), GUEST_CLASS_ENTRY(NoOperation),
                                       GUEST_CLASS_ENTRY(NoOperation),
                                       GUEST_CLASS_ENTRY(AllocatorReportSource::Summarise),
                                       GUEST_CLASS_ENTRY(AllocatorReportSource::WriteDetails),
                                       GUEST_CLASS_ENTRY(AllocatorReportSource::Refresh)});

// Each text must fit 16 bytes with its terminator, since the copies below are bounded by the
// literal's size, not the field's.
struct SourceTexts {
  char nameA[16];
  char kindA[16];
  char nameB[16];
  char kindB[16];
};
SourceTexts Texts() {
  SourceTexts t{};
  std::memcpy(t.nameA, "Allocator A", sizeof("Allocator A"));
  std::memcpy(t.kindA, "inline heap", sizeof("inline heap"));
  std::memcpy(t.nameB, "Allocator B", sizeof("Allocator B"));
  std::memcpy(t.kindB, "block heap", sizeof("block heap"));
  return t;
}
const GuestGlobal<SourceTexts> g_texts("AllocatorReportSource texts", Texts());
const GuestGlobal<std::array<AllocatorReportSource, 2>> g_sources("AllocatorReportSources");

}  // namespace

// Clearing the summary first makes any field the allocator leaves unwritten read as zero.
void AllocatorReportSource::Summarise(AllocatorReportSource* source, HeapStatistics* summary) {
  *summary = HeapStatistics{};
  if (source->which == 0u) {
    AllocatorA().GetStatistics(summary);
  } else {
    AllocatorB().GetStatistics(summary);
  }
}

// The viewer's contexts take a stretch and a pool as the block visitors do.
void AllocatorReportSource::WriteDetails(AllocatorReportSource* source, u32 context) {
  if (source->which == 0u) {
    AllocatorA().WalkBlocks(context);
  } else {
    AllocatorB().WalkBlocks(context);
  }
}

// The statistics are gathered when asked for; nothing is kept to refresh.
void AllocatorReportSource::Refresh(AllocatorReportSource*) {}

u32 AllocatorReportSourceOf(u32 which) {
  AllocatorReportSource& s = g_sources.get()[which != 0 ? 1 : 0];
  // A zero class table marks an unbuilt record. Later calls skip the block and so keep whatever
  // link has since been stored in next.
  if (s.classTable == 0u) {
    const u32 texts = g_texts.address();
    s.classTable = kSourceTable.address();
    s.next = 0;
    s.which = which != 0 ? 1 : 0;
    // For allocator B the name is at texts + 32 and the kind at texts + 48.
    s.name = texts + (which != 0 ? offsetof(SourceTexts, nameB) : offsetof(SourceTexts, nameA));
    s.kind = texts + (which != 0 ? offsetof(SourceTexts, kindB) : offsetof(SourceTexts, kindA));
  }
  return tol::memory::HostToGuest(&s);
}
