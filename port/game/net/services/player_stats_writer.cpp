/*
 * Runs a polled state machine that sends ratings, writes statistics views and fills the row cache
 * without ever waiting inside a call. Construct comes first, then SetPartner if writers are
 * chained, then Begin, which checks its input and copies ratings and row addresses into the
 * writer; repeated Step calls do the rest until IsBusy returns 0. Chained writers share one task
 * through taskRef, and the one with drivesTask set begins, updates and ends it. Rows are held by
 * address, so they must stay in place until the run is over. A failure leaves the writer in
 * kFailed until ResetState.
 */
#include "port/game/net/services/player_stats_writer.h"

#include <array>
#include <cstring>

#include "kit/host/logging.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/services/online_task_base.h"
#include "port/game/net/services/triple_key_table.h"

namespace {

using W = PlayerStatsWriter;

// Writers a step may pass through; a longer partner chain is a broken one.
constexpr u32 kLongestChain = 64;

W& At(u32 writer) { return *Translate<W>(writer); }

// Looks the spec up from the writer's stored table and spec index, so both must be set before the
// call; 0 means there is no such spec.
u32 Spec(const W& w) { return stats_view_table::Select(stats_view_table::Reader::kPlayers, w.tableIndex, w.specIndex); }

// Relies on the numeric order of the states: 1 to 4 are a run, while idle 0, done 5 and failed 6
// lie outside it.
bool Running(u32 state) { return state >= W::kRanking && state <= W::kEnding; }

// The rows whose results went out: their flag bit 7 is cleared.
void ClearRankedRows(W& w) {
  // Walks the rows in the order Begin used to fill the entries, so the first rankEntryCount
  // present rows are the ones that were sent. With three rows and two entries, the third row keeps
  // its bit.
  u32 cleared = 0;
  for (u32 k = 0; k < w.playerCount && cleared < w.rankEntryCount; ++k) {
    if (w.rows[k] != 0u) {
      Translate<StatsRow>(w.rows[k])->flags &= static_cast<u8>(~StatsRow::kFlagBit);
      ++cleared;
    }
  }
  // With the count at 0, a second call changes no row.
  w.rankEntryCount = 0;
}

// One step of `writer`; `path` holds the writers this step already passed,
// so two writers that are each other's partner hand over only once.
void StepWriter(u32 writer, std::array<u32, kLongestChain>& path, u32 depth) {
  path[depth] = writer;
  W& w = At(writer);
  const auto step_partner = [&](u32 partner) {
    for (u32 i = 0; i <= depth; ++i) {
      if (path[i] == partner) return;  // already on this step's way
    }
    if (depth + 1 < kLongestChain) StepWriter(partner, path, depth + 1);
  };
  // A writer on a shared task leaves the update to the driver, so the task is not advanced twice
  // in one step.
  if (w.drivesTask != 0) {
    OnlineTask::Update(w.taskRef);
  }
  if (OnlineTaskBase::HasFailed(w.taskRef) != 0) {
    w.state = W::kFailed;
  }
  const u32 p = w.partner;
  // Read before the partner is stepped, so the decisions below use the state the partner had when
  // this step reached it.
  const u32 ps = p != 0 ? At(p).state.value() : W::kIdle;
  switch (w.state) {
    case W::kRanking: {
      // A pending partner must be stepped too, since its request is polled in its own step. This
      // writer sends its ratings once the partner has left both states.
      if (p != 0 && (ps == W::kRanking || ps == W::kRankPending)) {
        step_partner(p);
        return;
      }
      if (p != 0 && ps == W::kFailed) {
        w.state = W::kFailed;
        return;
      }
      // Reply and request block both lie inside the writer, so it must not move or be released
      // while the request is pending.
      const u32 started =
          OnlineStubStartRequest(w.rankEntryCount, writer + offsetof(W, rankEntries), sizeof(w.rankReply),
                                 writer + offsetof(W, rankReply), writer + offsetof(W, rankRequest));
      w.state = started == kOnlineRequestPending ? W::kRankPending : W::kFailed;
      return;
    }
    case W::kRankPending: {
      const u32 request = writer + offsetof(W, rankRequest);
      // The first word of the request block serves as the status and is polled once a step.
      if (Load<u32>(request) == kOnlineRequestPending) {
        return;
      }
      if (PlatformGetAsyncRequestResult(request, 0, 0) != 0) {
        w.state = W::kFailed;
        return;
      }
      ClearRankedRows(w);
      w.state = W::kWriting;
      return;
    }
    case W::kWriting: {
      if (p != 0 && ps == W::kFailed) {
        w.state = W::kFailed;
        return;
      }
      if (p != 0 && ps == W::kWriting) {
        step_partner(p);
        return;
      }
      // The view fields are reused from one player to the next, so the next write waits until the
      // task is idle.
      if (OnlineTask::IsBusy(w.taskRef) != 0) {
        return;
      }
      if (w.nextPlayer < w.playerCount) {
        W::WriteNext(writer, w.nextPlayer);
        // Advances even when WriteNext skipped a player without a row; otherwise the run would
        // stay on that player.
        w.nextPlayer = static_cast<u8>(w.nextPlayer + 1);
        return;
      }
      // The partner has left kWriting by now, so its writes precede the end of the shared session.
      // A writer that does not drive moves on without ending it.
      if (w.drivesTask != 0) {
        OnlineTask::End(w.taskRef);
      }
      w.state = W::kEnding;
      return;
    }
    case W::kEnding: {
      if (p != 0 && ps == W::kEnding) {
        step_partner(p);
        return;
      }
      if (p != 0 && ps == W::kFailed) {
        w.state = W::kFailed;
        return;
      }
      if (OnlineTask::IsBusy(w.taskRef) != 0) {
        return;
      }
      w.state = W::kDone;
      // Rows are cached after the task has gone idle again; a cache address of 0 skips this.
      for (u32 k = 0; k < w.playerCount; ++k) {
        if (w.rows[k] != 0u && w.cache != 0u) TripleKeyTable::Store(w.cache, w.tableIndex, w.specIndex, w.rows[k]);
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace

void PlayerStatsWriter::Construct(u32 writer) {
  W& w = At(writer);
  OnlineTask::Init(writer + offsetof(W, task));
  w.taskRef = writer + offsetof(W, task);
  w.partner = 0;
  w.drivesTask = 1;
  std::memset(w.rankRequest, 0, sizeof(w.rankRequest));
  w.rankEntryCount = 0;
  w.state = kIdle;
}

// Destroys the writer's own task, not the one taskRef names, so a shared task is destroyed once,
// by the writer that holds it.
void PlayerStatsWriter::Destroy(u32 writer) {
  PlatformCancelOverlapped(writer + offsetof(W, rankRequest));
  OnlineTask::Destroy(writer + offsetof(W, task));
}

// Must precede Begin, which reads drivesTask. The other writer then uses a task inside this one's
// memory, so this one has to outlive that use.
void PlayerStatsWriter::SetPartner(u32 writer, u32 other) {
  At(writer).partner = other;
  if (other != 0) {
    At(other).taskRef = writer + offsetof(W, task);
    At(other).drivesTask = 0;
  }
}

void PlayerStatsWriter::Begin(u32 writer, u32 players, u32 cache, u32 table_index, u32 spec_index, u32 rows) {
  W& w = At(writer);
  const u32 listed = LocalPlayerList::At(players).count;
  const u32 count = listed < kMaxPlayers ? listed : kMaxPlayers;
  bool any = false;
  for (u32 k = 0; k < count; ++k) any = any || Load<u32>(rows + 4 * k) != 0;
  // A Begin during a run also ends that run, because the state it was in is replaced by kFailed.
  if (Running(w.state) || LocalPlayerList::IsMarkedUser(players, 0) != 0 || !any) {
    w.state = kFailed;
    return;
  }
  if (w.state == kFailed) {
    return;
  }
  w.tableIndex = table_index;
  w.specIndex = spec_index;
  const u32 spec = Spec(w);
  if (spec == 0) {
    w.state = kFailed;
    return;
  }
  w.state = kRanking;
  w.cache = cache;
  w.playerCount = static_cast<u8>(count);
  w.nextPlayer = 0;
  std::memset(w.rankEntries, 0, sizeof(w.rankEntries));
  u32 entries = 0;
  // Goes over all four slots, not just the listed players, so that rows of an earlier, larger run
  // are zeroed.
  for (u32 k = 0; k < kMaxPlayers; ++k) {
    w.rows[k] = k < count ? Load<u32>(rows + 4 * k) : 0u;
    if (w.rows[k] == 0u) {
      continue;  // a player without a row has no rating to send
    }
    if (entries == kRankEntries) {
      TOL_LOG_WARN(GetCoreLogCategory(), "PlayerStatsWriter: results of {} players, room for {}; player {} left out",
                   count, kRankEntries, k);
      continue;
    }
    // Entries are packed at 12 bytes: the second starts at 12 and its rating at 16. The spec's
    // first word is the view id.
    const u32 entry = writer + offsetof(W, rankEntries) + entries * kRankEntryBytes;
    Store<u32>(entry, Load<u32>(spec));
    Store<s64>(entry + 4, Translate<StatsRow>(w.rows[k])->rating);
    ++entries;
  }
  w.rankEntryCount = static_cast<u8>(entries);
  if (w.drivesTask != 0) {
    OnlineTask::Begin(w.taskRef, players);
  }
}

void PlayerStatsWriter::Step(u32 writer) {
  std::array<u32, kLongestChain> path{};
  StepWriter(writer, path, 0);
}

u32 PlayerStatsWriter::HasFailed(u32 writer) { return At(writer).state == kFailed ? 1 : 0; }
u32 PlayerStatsWriter::IsBusy(u32 writer) { return Running(At(writer).state) ? 1 : 0; }
void PlayerStatsWriter::ResetState(u32 writer) { At(writer).state = kIdle; }
void PlayerStatsWriter::CancelRankRequest(u32 writer) { PlatformCancelOverlapped(writer + offsetof(W, rankRequest)); }
void PlayerStatsWriter::ClearEntries(u32 writer) { ClearRankedRows(At(writer)); }

// Selects the spec again, fills the view and hands it to the task. The caller advances nextPlayer;
// this method only reads the index it is given.
void PlayerStatsWriter::WriteNext(u32 writer, u32 player) {
  W& w = At(writer);
  if (player >= kMaxPlayers || w.rows[player] == 0u) {
    return;
  }
  const u32 spec = Spec(w);
  if (spec == 0) {
    return;
  }
  FillView(writer, spec, w.rows[player]);
  // viewId, propertyCount and firstProperty lie side by side and are passed as one view, so their
  // order and spacing must hold.
  OnlineTask::WriteStats(w.taskRef, player, 1, writer + offsetof(W, viewId));
}

void PlayerStatsWriter::FillView(u32 writer, u32 spec, u32 row) {
  W& w = At(writer);
  const StatsReadSpec& s = *Translate<StatsReadSpec>(spec);
  const StatsRow& r = *Translate<StatsRow>(row);
  // The read record comes from game data: its column count is bounded by its own array.
  const u32 columns = s.columnCount < StatsReadSpec::kMaxColumns ? s.columnCount.value() : StatsReadSpec::kMaxColumns;
  w.viewId = s.viewId;
  // The rating follows the columns: three columns give four properties, with the rating at index
  // 3.
  w.propertyCount = columns + 1;
  w.firstProperty = writer + offsetof(W, properties);
  for (u32 j = 0; j < columns; ++j) {
    StatsProperty& p = w.properties[j];
    // An id other than 1 or 2 leaves its slot as it was, though the slot still counts.
    const u16 id = s.columnIds[j];
    if (id == 1) {
      p.id = kPropertyColumn1;
      p.type = 1;
      // Widened to 32 bits in big-endian order, filling the first four value bytes; the last four
      // are left alone.
      const be<u32> v = r.column1;
      std::memcpy(p.value, &v, sizeof(v));
    } else if (id == 2) {
      p.id = kPropertyColumn2;
      p.type = 3;
      std::memcpy(p.value, r.column2, sizeof(p.value));
    }
  }
  StatsProperty& last = w.properties[columns];
  last.id = kPropertyRating;
  last.type = 2;
  std::memcpy(last.value, &r.rating, sizeof(last.value));
}
