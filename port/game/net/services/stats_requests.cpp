/*
 * Runs one asynchronous read of statistics rows for up to four listed players, with its state in a
 * request structure that callers name by address. Start fills the entries from the row cache and
 * issues the platform read, Poll notices its end, and ProcessResults merges the reply into the
 * entries. Init has to come first, and a failed request refuses further starts until Reset.
 */
#include "port/game/net/services/stats_requests.h"

#include <cstring>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_stats.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/services/triple_key_table.h"

namespace {

bool AnyMarked(u32 players) {
  const u32 count = LocalPlayerList::At(players).count;
  for (u32 j = 0; j < count && j < LocalPlayerList::kCapacity; ++j) {
    if (LocalPlayerList::IsMarkedUser(players, j) != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

void StatsReadRequest::Init(u32 request) {
  StatsReadRequest& r = *Translate<StatsReadRequest>(request);
  std::memset(r.overlapped, 0, sizeof(r.overlapped));
  Reset(request);
}

void StatsReadRequest::Reset(u32 request) {
  StatsReadRequest& r = *Translate<StatsReadRequest>(request);
  r.state = kIdle;
  // The mask is 0x7F, so the other seven bits keep their values.
  r.pendingFlag &= static_cast<u8>(~kOutstanding);
}

void StatsReadRequest::CancelIfPending(u32 request) {
  if ((Translate<StatsReadRequest>(request)->pendingFlag & kOutstanding) != 0) {
    PlatformCancelOverlapped(request + offsetof(StatsReadRequest, overlapped));
  }
}

void StatsReadRequest::CancelAndReset(u32 request) {
  // Cancelling has to come first, because Reset clears the bit that CancelIfPending tests.
  CancelIfPending(request);
  Reset(request);
}

u32 StatsReadRequest::LoadSpec(u32 request) {
  StatsReadRequest& r = *Translate<StatsReadRequest>(request);
  const u32 spec = stats_view_table::Select(stats_view_table::Reader::kPlayers, r.tableIndex, r.specIndex);
  if (spec == 0) {
    return 0;
  }
  // The request keeps its own copy, whose first word later tells which views of the reply belong
  // to it.
  std::memcpy(r.spec, Translate<u8>(spec), sizeof(r.spec));
  return 1;
}

void StatsReadRequest::LoadCachedEntry(u32 request, u32 j, u32 players, u32 cache) {
  StatsReadRequest& r = *Translate<StatsReadRequest>(request);
  const u32 id = LocalPlayerList::GetUserId(players, j);
  r.userIds[j] = Load<u64>(id);
  const u32 entry = request + offsetof(StatsReadRequest, entries) + j * sizeof(StatsRow);
  // Stamp 0 marks an entry without a cached row, which ProcessResults then replaces
  // unconditionally. The entry's other fields are not cleared here.
  if (cache == 0 || TripleKeyTable::Lookup(cache, r.tableIndex, r.specIndex, id, entry) == 0) {
    r.entries[j].stamp = 0;
  }
}

void StatsReadRequest::Start(u32 request, u32 players, u32 cache, u32 table_index, u32 spec_index) {
  StatsReadRequest& r = *Translate<StatsReadRequest>(request);
  // A second start during a read marks the request failed but leaves the outstanding bit set, so
  // CancelIfPending can still reach the running read.
  if (AnyMarked(players) || r.state == kPending) {
    r.state = kFailed;
    return;
  }
  if (r.state == kFailed) {
    return;
  }
  r.tableIndex = table_index;
  r.specIndex = spec_index;
  // A view the request's table does not hold is no read.
  if (LoadSpec(request) == 0) {
    r.state = kFailed;
    return;
  }
  const u32 listed = LocalPlayerList::At(players).count;
  // A list of 6 would give 4, the size of the userIds and entries arrays.
  const u32 count = listed < kMaxPlayers ? listed : kMaxPlayers;
  r.playerCount = count;
  for (u32 j = 0; j < count; ++j) LoadCachedEntry(request, j, players, cache);
  const u32 started = OnlineReadStats(0, count, request + offsetof(StatsReadRequest, userIds), 1,
                                      request + offsetof(StatsReadRequest, spec), kResultBytes,
                                      request + offsetof(StatsReadRequest, resultBuffer),
                                      request + offsetof(StatsReadRequest, overlapped));
  // Any other return value counts as a failure, since only a pending read gives Poll something to
  // wait for.
  if (started == kOnlineRequestPending) {
    r.pendingFlag |= kOutstanding;
    r.state = kPending;
  } else {
    r.state = kFailed;
  }
}

void StatsReadRequest::Poll(u32 request) {
  StatsReadRequest& r = *Translate<StatsReadRequest>(request);
  if (r.state != kPending) {
    return;
  }
  const u32 overlapped = request + offsetof(StatsReadRequest, overlapped);
  if (Load<u32>(overlapped) == kOnlineRequestPending) {
    return;
  }
  // The read has ended whatever its result, so a later CancelIfPending must not try to cancel it.
  r.pendingFlag &= static_cast<u8>(~kOutstanding);
  if (PlatformGetAsyncRequestResult(overlapped, 0, 0) != 0 || ProcessResults(request) == 0) {
    r.state = kFailed;
    return;
  }
  r.state = kDone;
}

u32 StatsReadRequest::CopyRowIfView(u32 request, StatsRow& row, u32 view_id, u32 platform_row) {
  if (view_id != Load<u32>(request + offsetof(StatsReadRequest, spec))) {
    return 0;
  }
  StatsRow::CopyFromPlatformRow(row, platform_row);
  return 1;
}

u32 StatsReadRequest::ProcessResults(u32 request) {
  StatsReadRequest& r = *Translate<StatsReadRequest>(request);
  const StatsReply reply(request + offsetof(StatsReadRequest, resultBuffer), kResultBytes);
  if (!reply.Check("StatsReadRequest")) {
    return 0;
  }
  StatsRow local[kMaxPlayers] = {};
  const u32 count = r.playerCount < kMaxPlayers ? r.playerCount.value() : kMaxPlayers;
  for (u32 v = 0; v < reply.ViewCount(); ++v) {
    // Reply rows are matched to players by position: row j goes to list entry j.
    for (u32 j = 0; j < count; ++j) {
      // A row past those the view returned is absent.
      const u32 row = reply.Row(v, j);
      if (row == 0) {
        // Drops what an earlier view with the same id left for this player, so the last matching
        // view decides.
        if (reply.ViewId(v) == Load<u32>(request + offsetof(StatsReadRequest, spec))) local[j] = StatsRow{};
        continue;
      }
      CopyRowIfView(request, local[j], reply.ViewId(v), row);
    }
  }
  // The entries change only after all views are read. Against a loaded stamp of 5, a new stamp of
  // 5 replaces the entry and 3 does not.
  for (u32 j = 0; j < count; ++j) {
    if (r.entries[j].stamp == 0u || StampAllowsReplace(r.entries[j].stamp, local[j].stamp)) {
      r.entries[j] = local[j];
    }
  }
  return 1;
}
