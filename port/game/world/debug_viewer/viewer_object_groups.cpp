#include "port/game/world/debug_viewer/viewer_object_groups.h"

#include "kit/system/call_log.h"
#include "port/generated/default/port_addresses.h"

void SelectGroupEntry(u32 /*definition*/, u32 /*context*/) { tol::system::CallLog::Record("SelectGroupEntry"); }
GUEST_FUNCTION(orv::addr::kSelectGroupEntry, SelectGroupEntry);

void GroupEntryCommand(u32 /*command*/, u32 /*definition*/, u32 /*context*/) {
  tol::system::CallLog::Record("GroupEntryCommand");
}
GUEST_FUNCTION(orv::addr::kGroupEntryCommand, GroupEntryCommand);
