/*
 * Links guest-memory record tables into doubly linked lists, searches them by key and works out
 * how many bytes a widget's instance needs. The hooks take no list from their caller: they act on
 * the UI data set named by CurrentUiDataSet(), which must be set before they are called, and
 * otherwise they warn once and do nothing. New tables go to the front, so a definition linked
 * later hides an older one with the same identifier. Sizing looks each identifier up through that
 * search and recurses into groups, with limits on chain length, nesting and visits so that broken
 * data cannot loop forever.
 */
#include "port/game/world/ui/ui_tables.h"

#include "kit/core/state_reset.h"
#include "port/game/core/lists/engine_lists.h"

namespace {

UiTableList& ListAt(u32 list) { return *Translate<UiTableList>(list); }
UiTable& TableAt(u32 table) { return *Translate<UiTable>(table); }

// Binary search with signed bounds and unsigned keys over `count` records of
// `stride` bytes; 0 when absent.
u32 SearchRecords(u32 records, s32 count, u32 stride, u32 key) {
  // The records must be sorted ascending by their first word. Signed bounds let high fall to -1,
  // which ends the loop for a count of 0 or a key below the first record; an unsigned high would
  // wrap instead.
  s32 low = 0;
  s32 high = count - 1;
  while (high >= low) {
    const s32 mid = low + (high - low) / 2;
    const u32 record = records + static_cast<u32>(mid) * stride;
    const u32 k = Load<u32>(record);
    if (k < key) {
      low = mid + 1;
    } else if (k > key) {
      high = mid - 1;
    } else {
      return record;
    }
  }
  return 0;
}

// Groups are absent because InstanceSize handles them before calling this. An unknown tag costs 0
// bytes and is not an error.
u32 KindSize(u32 tag) {
  switch (tag) {
    case kTagText:
    case kTagTexture:
    case kTagScissor:
    case kTagMessage:
    case kTagHelp:
      return 272;
    case kTagParticle:
      return 384;
    case kTagGord:
      return 320;
    case kTagGeneric:
      return 480;
    case kTagPointer:
      return 336;
    default:
      return 0;
  }
}

// One sizing of a widget and its group children.
struct Sizing {
  u32 context;
  u32 dataSet;
  // Shared by the whole recursion, so a child named by several groups is counted each time it is
  // reached.
  u32 visits = 0;
};

// False when the groups nest deeper than the limit (a group inside itself)
// or name more widgets than one layout can hold (children named many times
// over); such a widget is refused as a whole.
bool InstanceSize(Sizing& s, u32 identifier, u32 depth, u32* size) {
  *size = 0;
  // Counted before the lookup, so identifiers without a definition use up the limit too. Visit
  // 4096 passes and visit 4097 refuses the widget.
  if (!GuestCheck(++s.visits <= kMaxUiSizedWidgets)) {
    return false;
  }
  const u32 definition = UiWidgetDefinitionTable::Find(s.dataSet + offsetof(UiDataSet, widgetDefinitions), identifier);
  if (definition == 0) {
    return true;
  }
  const UiWidgetDefinition& d = *Translate<UiWidgetDefinition>(definition);
  if (d.tag != kTagGroup) {
    *size = KindSize(d.tag);
    return true;
  }
  // Only groups are held to the depth limit: with a limit of 32, a group at depth 31 is accepted
  // and one at 32 refused, while a plain widget at depth 32 still gets its size.
  if (!GuestCheck(depth < kMaxUiGroupNesting)) {
    return false;
  }
  // The group's own bytes. A group holding a text and a generic widget needs 400 + 272 + 480 =
  // 1152; a group without a kind record stays at 400.
  u32 total = 400;
  const u32 kind = d.kindRecord;
  for (u32 i = 0; kind != 0 && i < Load<u32>(kind + kGroupChildCount); ++i) {
    // The child array holds 4-byte identifiers rather than addresses, so each child is looked up
    // in the same data set.
    const u32 child = Load<u32>(Load<u32>(kind + kGroupChildArray) + i * 4);
    u32 child_size = 0;
    // A refusal anywhere below refuses all the groups above it; *size is still 0 then, so no
    // partial total gets out.
    if (!InstanceSize(s, child, depth + 1, &child_size)) {
      return false;
    }
    total += AlignUp16(child_size);
  }
  *size = total;
  return true;
}

}  // namespace

GuestGlobal<be<u32>>& CurrentUiDataSet() {
  // Bound to a fixed guest address, so guest code and this code see the same current set.
  static GuestGlobal<be<u32>> current(0x8266C3AC);
  return current;
}

void InitTableList(u32 list) {
  ListAt(list).first = 0;
  ListAt(list).last = 0;
}

void PushTableFront(u32 list, u32 table) {
  UiTableList& l = ListAt(list);
  UiTable& t = TableAt(table);
  if (l.first == 0) {
    l.first = table;
    l.last = table;
    t.next = 0;
    t.previous = 0;
    return;
  }
  // The table must not be in a list already: pushing the current first table again would make it
  // its own next.
  t.next = l.first;
  t.previous = 0;
  // The old first table has to get its back link before first is overwritten; afterwards this line
  // would make the new table point back at itself.
  TableAt(l.first).previous = table;
  l.first = table;
}

namespace {
bool g_push_without_set_reported = false;
// Clears the flag on a state reset, so the warning can appear once again afterwards.
const tol::StateResetRegistrar g_push_report_reset("list holder report", [] { g_push_without_set_reported = false; });
}  // namespace

namespace {
// The current set, or 0 after saying once that there is none.
u32 CurrentSetFor(const char* hook, u32 entry) {
  const u32 set = CurrentUiDataSet().get();
  if (set == 0 && !g_push_without_set_reported) {
    g_push_without_set_reported = true;
    TOL_LOG_WARN(GetCoreLogCategory(), "{}: no current UI data set; entry {:08X} left alone", hook, entry);
  }
  return set;
}
}  // namespace

void ListHolder::PushFront(u32 /*object*/, u32 entry) {
  if (const u32 set = CurrentSetFor("List holder", entry); set != 0) {
    PushTableFront(set + static_cast<u32>(offsetof(UiDataSet, valueTables)), entry);
  }
}
GUEST_FUNCTION(0x824C9588, ListHolder::PushFront);

void SceneRecordHooks::UnlinkFirst(u32 /*object*/, u32 record) {
  if (const u32 set = CurrentSetFor("Scene record hooks", record); set != 0) {
    UnlinkTable(set + static_cast<u32>(offsetof(UiDataSet, valueTables)), record);
  }
}

void SceneRecordHooks::LinkSecond(u32 /*object*/, u32 record) {
  if (const u32 set = CurrentSetFor("Scene record hooks", record); set != 0) {
    LinkWidgetDefinitionTable(set + static_cast<u32>(offsetof(UiDataSet, widgetDefinitions)), record);
  }
}

void SceneRecordHooks::UnlinkSecond(u32 /*object*/, u32 record) {
  if (const u32 set = CurrentSetFor("Scene record hooks", record); set != 0) {
    UnlinkTable(set + static_cast<u32>(offsetof(UiDataSet, widgetDefinitions)), record);
  }
}

void SceneRecordHooks::SetTable(u32 /*object*/, u32 table) {
  if (const u32 set = CurrentSetFor("Scene record hooks", table); set != 0) {
    // Replaces the previous table instead of linking to it. The count is copied, but records
    // points into the given table, which must therefore outlive its use here.
    UiRecordTable& current = Translate<UiDataSet>(set)->keyTracks;
    current.count = Load<s32>(table);
    current.records = table + 4;
  }
}

void SceneRecordHooks::EmptyOperationB(u32) {}

void ListHolder::EmptyOperation(u32) {}
GUEST_FUNCTION(0x824C95F0, ListHolder::EmptyOperation);

void LinkWidgetDefinitionTable(u32 list, u32 table) {
  PushTableFront(list, table);
  const u32 set = CurrentUiDataSet().get();
  // The stamp comes from the current set, not from the list argument, so the two must belong
  // together, as they do in LinkSecond. A count of 0 or less stamps nothing.
  for (s32 i = 0; i < TableAt(table).count; ++i) {
    Translate<UiWidgetDefinition>(table + kUiTableRecords + static_cast<u32>(i) * 16)->dataSet = set;
  }
}

void UnlinkTable(u32 list, u32 table) { LinkedList::Unlink(list, table); }

void UnlinkResourceTable(u32 table) { UnlinkTable(kUiResourceTableList, table); }

// guest 0x8242BBD0
u32 UiWidgetDefinitionTable::Find(u32 list, u32 identifier) {
  u32 table = ListAt(list).first;
  for (u32 visited = 0; table != 0; ++visited) {
    // A table linked twice can close the chain into a ring; after 1024 tables the search gives up
    // and answers as if the identifier were absent.
    if (!GuestCheck(visited < kMaxUiTableChain)) {
      return 0;
    }
    const s32 count = TableAt(table).count;
    if (count > 0) {
      if (u32 found = SearchRecords(table + kUiTableRecords, count, 16, identifier); found != 0) {
        return found;
      }
    }
    table = TableAt(table).next;
  }
  return 0;
}
GUEST_FUNCTION(0x8242BBD0, UiWidgetDefinitionTable::Find);

// guest 0x8242BB18
u32 BinarySearchRecords20(u32 table, u32 key) {
  const UiRecordTable& t = *Translate<UiRecordTable>(table);
  // A table whose handler never ran has no records to search.
  if (t.count <= 0 || t.records == 0) {
    return 0;
  }
  // The key is the first word of each 20-byte record, as SearchRecords expects.
  return SearchRecords(t.records, t.count, 20, key);
}
GUEST_FUNCTION(0x8242BB18, BinarySearchRecords20);

// guest 0x8242C308
u32 ComputeWidgetInstanceSize(u32 context, u32 identifier, u32 data_set) {
  Sizing sizing{context, data_set};
  u32 size = 0;
  // The game recursed without end into a group that holds itself.
  if (!InstanceSize(sizing, identifier, 0, &size)) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "Widget {:08X}: its groups nest deeper than {} or name more than {} "
                  "widgets; it is left out",
                  identifier, kMaxUiGroupNesting, kMaxUiSizedWidgets);
    return 0;
  }
  return size;
}
GUEST_FUNCTION(0x8242C308, ComputeWidgetInstanceSize);
