/*
 * Keeps a linked list whose entries carry their own link at +4, so appending allocates nothing,
 * and forwards one virtual query.
 */
#include "port/game/core/queries/report_list.h"

namespace {

GuestGlobal<be<u32>> g_report_list_head("ReportList head");

// Longest chain the list's walks follow before they call it broken.
constexpr u32 kMaxReportListLength = 1u << 20;

}  // namespace

be<u32>& ReportList::Head() { return g_report_list_head.get(); }

u32 ReportList::GetAt(s32 index) {
  if (index < 0) {
    return 0;
  }
  u32 entry = Head();
  for (s32 i = 0; entry != 0 && static_cast<u32>(i) < kMaxReportListLength; ++i) {
    if (i == index) {
      return entry;
    }
    entry = Load<u32>(entry + 4);
  }
  return 0;
}

u32 ReportList::Count() {
  u32 count = 0;
  // A chain that loops back on itself ends the count at 1048576.
  for (u32 entry = Head(); entry != 0 && count < kMaxReportListLength; entry = Load<u32>(entry + 4)) {
    ++count;
  }
  return count;
}

void ReportList::Append(u32 entry) {
  // The entry must not be in the list yet: with a then b, appending a again zeroes a's link and
  // drops b.
  be<u32>* link = &Head();
  for (u32 steps = 0; *link != 0u && steps < kMaxReportListLength; ++steps) {
    link = Translate<be<u32>>(*link + 4);
  }
  *link = entry;
  Store<u32>(entry + 4, 0);
}

u32 QueryThroughScratchWord(u32 object) {
  GuestStackFrame scratch(4);
  return GuestVirtualCall<u32>(object, 12, scratch.address());
}
