/*
 * Reads leaderboard rows in asynchronous steps, with one reader that pages through a view by rank
 * or around a user and another that lists the player's friends, reads their statistics and ranks
 * them itself. A begin or a page move starts a platform request and sets a running state. Poll
 * then has to be called until that state ends in done or failed: it copies the finished reply into
 * the rows. Each reader has one request block, and its flag bits tell which step the block belongs
 * to. A failed reader refuses further begins until it is reset.
 */
#include "port/game/net/services/online_stats.h"

#include <array>

#include <algorithm>
#include <cstring>

#include "kit/host/logging.h"
#include "platform/content/platform_content.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_friends.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_stats.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/session_stats_exchange.h"

namespace {

// The online state block's session statistics exchange (its word +0x28).
constexpr u32 kSessionStatsExchangeWord = 0x8307E478;

// The service's view numbers of the script's view codes.
constexpr std::array<u8, kViewCodeCount> kViewNumbers = [] {
  // The ranges form a permutation of 0 to 51, so no two codes share a view: 0 to 4 give 3 to 7, 5
  // gives 0, 6 to 19 give 36 to 49, 20 gives 2, 21 to 34 give 8 to 21, 35 gives 1, 36 to 49 give
  // 22 to 35, and 50 and 51 stay. A changed range must keep this.
  std::array<u8, kViewCodeCount> v{};
  for (s32 c = 0; c < kViewCodeCount; ++c) {
    if (c <= 4) {
      v[c] = static_cast<u8>(c + 3);
    } else if (c == 5) {
      v[c] = 0;
    } else if (c <= 19) {
      v[c] = static_cast<u8>(c + 30);
    } else if (c == 20) {
      v[c] = 2;
    } else if (c <= 34) {
      v[c] = static_cast<u8>(c - 13);
    } else if (c == 35) {
      v[c] = 1;
    } else if (c <= 49) {
      v[c] = static_cast<u8>(c - 14);
    } else {
      v[c] = static_cast<u8>(c);
    }
  }
  return v;
}();

}  // namespace

// guest 0x8248E268
s32 MapViewCode(s32 code) {
  // A code outside the table comes back as it is, 60 as 60 and -1 as -1, so the result still needs
  // a range check before it is used as a view.
  if (code < 0 || code >= kViewCodeCount) {
    return code;
  }
  return kViewNumbers[static_cast<size_t>(code)];
}
GUEST_FUNCTION(0x8248E268, MapViewCode);

// The view descriptions are the page reader's specs of view set
// 0: the first byte of the view's.
s32 ViewDescriptionByte(s32 view) {
  // Negative views are stopped before the cast, which would turn them into huge indices. The -1
  // below cannot be mistaken for a description byte, which is 0 to 255.
  const u32 spec =
      view >= 0 ? stats_view_table::Select(stats_view_table::Reader::kPage, 0, static_cast<u32>(view)) : 0u;
  return spec != 0 ? Load<u8>(spec) : -1;
}

// Falls back to 0 when there is no system object or no input manager, which a caller cannot tell
// from pad 0 being the active one.
u32 ActiveUserPad() {
  const u32 system = SystemServicesInstance();
  const InputManager* input = system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
  return input != nullptr ? static_cast<u32>(input->primaryController.value()) : 0u;
}

// guest 0x8248E5D0
s32 OnlineStats::GetTaskState() {
  const u32 exchange = Load<u32>(kSessionStatsExchangeWord);
  if (exchange == 0) {
    return 0;
  }
  if (SessionStatsExchange::IsBusy(exchange) != 0) {
    return 1;
  }
  return SessionStatsExchange::IsFinished(exchange) != 0 ? -1 : 0;
}
GUEST_FUNCTION(0x8248E5D0, OnlineStats::GetTaskState);

namespace {

constexpr u32 kTitle = 0;

// The first word of a request block is its live status and reads kOnlineRequestPending until the
// request ends. The result may be asked for only after that.
u32 Status(u32 overlapped) { return Load<u32>(overlapped); }

// The platform's result of a finished request: 0 on success.
u32 Result(u32 overlapped) { return PlatformGetAsyncRequestResult(overlapped, 0, 0); }

// The count is tested first, so user 0 is looked at only when the list has one.
bool FirstPlayerRefused(u32 players) {
  return LocalPlayerList::At(players).count == 0 || LocalPlayerList::IsMarkedUser(players, 0) != 0;
}

// Zeroes the word after closing, so a second call does nothing and no handle is closed twice.
void CloseEnumerator(be<u32>& enumerator) {
  if (enumerator != 0u) {
    PlatformCloseHandle(enumerator);
    enumerator = 0;
  }
}

StatsRead& Page(u32 read) { return *Translate<StatsRead>(read); }
FriendsStatsRead& Friends(u32 read) { return *Translate<FriendsStatsRead>(read); }

// State 3, tested as the release does: not 4, positive, above 2.
bool PageDone(const StatsRead& r) {
  const u32 st = r.state;
  // The signed test also rejects values with the top bit set, which the unsigned comparison alone
  // would let through.
  return st != StatsRead::kFailed && static_cast<s32>(st) > 0 && st > 2u;
}
// Here each positive state other than reading and failed counts as done.
bool FriendsDone(const FriendsStatsRead& r) {
  const u32 st = r.state;
  return st != FriendsStatsRead::kFailed && static_cast<s32>(st) > 0 && st != FriendsStatsRead::kReading;
}

// Whether the batch is outstanding.
bool CreateAndEnumerate(u32 read, u64 pivot) {
  StatsRead& r = Page(read);
  // The handle word is overwritten below, so a previous page's enumerator has to be closed first
  // or its handle would be lost.
  CloseEnumerator(r.enumerator);
  if (r.spec == 0u) {
    return false;
  }
  // The platform writes the size and the handle through guest addresses, so the two cells live on
  // the guest stack and not in host locals.
  GuestStackFrame cells(8);
  const u32 size_cell = cells.address();
  const u32 handle_cell = cells.address() + 4;
  Store<u32>(size_cell, 0);
  Store<u32>(handle_cell, 0);
  // Ranks count from 1 and pageStart from 0: a pageStart of 20 asks for rows from rank 21 on.
  const u32 created =
      pivot != 0
          ? OnlineCreateStatsEnumeratorByUser(kTitle, pivot, r.pageSize, 1, r.spec, size_cell, handle_cell)
          : OnlineCreateStatsEnumeratorByRank(kTitle, r.pageStart + 1, r.pageSize, 1, r.spec, size_cell, handle_cell);
  if (created != 0) {
    return false;
  }
  // Stored before the checks that can still fail, so that Cancel finds the handle and closes it
  // after a refusal.
  r.enumerator = Load<u32>(handle_cell);
  if (Load<u32>(size_cell) > StatsRead::kBufferBytes) {
    return false;
  }
  if (PlatformEnumerate(r.enumerator, read + offsetof(StatsRead, resultBuffer), StatsRead::kBufferBytes, 0,
                        read + offsetof(StatsRead, overlapped)) != kOnlineRequestPending) {
    return false;
  }
  // Set only once the request is really pending, because Cancel takes this bit as the sign that
  // there is something to cancel.
  r.busyFlags |= StatsRead::kBatchOutstanding;
  return true;
}

// A pivot of 0 means reading by rank from pageStart, so a user id of 0 cannot serve as a pivot.
// The spec is selected anew for each page, and a missing one ends in the failed state.
void StartEnumeration(u32 read, u64 pivot) {
  StatsRead& r = Page(read);
  r.spec = stats_view_table::Select(stats_view_table::Reader::kPage, r.tableIndex, r.specIndex);
  if (CreateAndEnumerate(read, pivot)) {
    r.state = pivot != 0 ? StatsRead::kAroundPlayer : StatsRead::kByRank;
  } else {
    r.state = StatsRead::kFailed;
  }
}

// The checks both begins share: false when the begin ends there.
bool BeginAllowed(StatsRead& r, u32 players) {
  // A begin during a running read fails the reader instead of restarting it. The flag bits stay as
  // they are, so a later Cancel still reaches the outstanding request.
  if (r.state == StatsRead::kAroundPlayer || r.state == StatsRead::kByRank) {
    r.state = StatsRead::kFailed;
    return false;
  }
  if (FirstPlayerRefused(players)) {
    r.state = StatsRead::kFailed;
    return false;
  }
  return r.state != StatsRead::kFailed;
}

// Keeps the player, table and spec in the reader, because later page moves start their request
// from these fields alone.
void BeginPage(u32 read, u32 players, u32 table_index, u32 spec_index) {
  StatsRead& r = Page(read);
  r.playerId = Load<u64>(LocalPlayerList::GetUserId(players, 0));
  r.pageSize = StatsRead::kPageSize;
  r.tableIndex = static_cast<u8>(table_index);
  r.specIndex = spec_index;
}

}  // namespace

// Drops the enumerator handle without closing it and clears the outstanding bits, so a reader that
// has been used needs Cancel first. The other bits of busyFlags survive.
void StatsRead::Reset(u32 read) {
  StatsRead& r = Page(read);
  r.state = kIdle;
  r.rowCount = 0;
  r.totalRows = 0;
  r.enumerator = 0;
  r.busyFlags &= static_cast<u8>(~(kBatchOutstanding | kRefreshOutstanding));
}

// Meant for memory whose contents are unknown: nothing in it is cancelled or closed, just
// overwritten.
void StatsRead::Init(u32 read) {
  std::memset(Page(read).overlapped, 0, sizeof(StatsRead::overlapped));
  Reset(read);
}

// The request is cancelled before the enumerator it may be running on is closed. The state and the
// flags are left to Reset.
void StatsRead::Cancel(u32 read) {
  StatsRead& r = Page(read);
  if ((r.busyFlags & (kBatchOutstanding | kRefreshOutstanding)) != 0) {
    PlatformCancelOverlapped(read + offsetof(StatsRead, overlapped));
  }
  CloseEnumerator(r.enumerator);
}

void StatsRead::CancelAndReset(u32 read) {
  Cancel(read);
  Reset(read);
}

void StatsRead::BeginFromTop(u32 read, u32 players, u32 table_index, u32 spec_index) {
  if (!BeginAllowed(Page(read), players)) {
    return;
  }
  Page(read).pageStart = 0;
  BeginPage(read, players, table_index, spec_index);
  StartEnumeration(read, 0);
}

void StatsRead::BeginAroundPlayer(u32 read, u32 players, u32 pivot, u32 table_index, u32 spec_index) {
  if (!BeginAllowed(Page(read), players)) {
    return;
  }
  // The pivot is the guest address of a 64-bit user id. With no pivot, or an id of 0, the read
  // goes by rank from whatever pageStart the reader already holds, as this begin does not set it.
  const u64 around = pivot != 0 ? Load<u64>(pivot) : 0;
  BeginPage(read, players, table_index, spec_index);
  StartEnumeration(read, around);
}

void StatsRead::Poll(u32 read) {
  StatsRead& r = Page(read);
  if (r.state != kAroundPlayer && r.state != kByRank) {
    return;
  }
  // Both running states share this choice: with the batch bit set the request is a page of rows,
  // without it the refresh that BeginRefresh started.
  if ((r.busyFlags & kBatchOutstanding) != 0) {
    PollRows(read);
  } else {
    PollFirstStep(read);
  }
}

void StatsRead::PollRows(u32 read) {
  StatsRead& r = Page(read);
  const u32 overlapped = read + offsetof(StatsRead, overlapped);
  if (Status(overlapped) == kOnlineRequestPending) {
    return;
  }
  // Cleared before the reply is judged, so that a failed read does not leave Cancel a request that
  // has already ended.
  r.busyFlags &= static_cast<u8>(~kBatchOutstanding);
  const StatsReply reply(read + offsetof(StatsRead, resultBuffer), kBufferBytes);
  // The order matters: the reply is examined only after the request succeeded, and its view count
  // is read only after Check accepted the layout.
  if (Result(overlapped) != 0 || !reply.Check("StatsRead") || reply.ViewCount() == 0) {
    r.state = kFailed;
    return;
  }
  std::memset(r.rows, 0, sizeof(r.rows));
  // The enumerator asked for a page; a reply claiming more rows than the
  // reader holds keeps what fits.
  r.rowCount = static_cast<u8>(std::min<u32>(reply.RowsReturned(0) & 0xFF, kRowCapacity));
  r.totalRows = reply.ViewTotal(0);
  const u32 view = reply.ViewId(0);
  for (u32 i = 0; i < r.rowCount; ++i) {
    const u32 row = reply.Row(0, i);
    StatsRow::AssignFromView(r.rows[i], view, row);
    // A reply row begins with the user's id. It is kept beside the row because BeginRefresh asks
    // for the same users again by id.
    r.userIds[i] = Load<u64>(row);
  }
  // The start is taken from the first row received, which gives a read around a player its place:
  // a first rank of 51 sets 50. A rank of 0 gives 0 instead of wrapping, and an empty page leaves
  // the start alone.
  if (r.rowCount != 0) {
    r.pageStart = r.rows[0].rank != 0u ? r.rows[0].rank - 1 : 0u;
  }
  r.state = kDone;
}

// Requests new values for the users already on the page; 1 when the request is under way. It
// leaves the state as it is, and Poll looks at the request only in a running state.
u32 StatsRead::BeginRefresh(u32 read) {
  StatsRead& r = Page(read);
  if (r.spec == 0u) {
    return 0;
  }
  if (OnlineReadStats(kTitle, r.rowCount, read + offsetof(StatsRead, userIds), 1, r.spec, kBufferBytes,
                      read + offsetof(StatsRead, resultBuffer),
                      read + offsetof(StatsRead, overlapped)) != kOnlineRequestPending) {
    return 0;
  }
  r.busyFlags |= kRefreshOutstanding;
  return 1;
}

// Ends a refresh. Reply row i belongs to userIds[i], so rows are replaced in place, while the row
// count, the total and the page start stay those of the last page read.
void StatsRead::PollFirstStep(u32 read) {
  StatsRead& r = Page(read);
  const u32 overlapped = read + offsetof(StatsRead, overlapped);
  if (Status(overlapped) == kOnlineRequestPending) {
    return;
  }
  r.busyFlags &= static_cast<u8>(~kRefreshOutstanding);
  const StatsReply reply(read + offsetof(StatsRead, resultBuffer), kBufferBytes);
  if (Result(overlapped) != 0 || !reply.Check("StatsRead") || reply.ViewCount() == 0) {
    r.state = kFailed;
    return;
  }
  const u32 view = reply.ViewId(0);
  const u32 count = std::min<u32>(r.rowCount, kRowCapacity);
  for (u32 i = 0; i < count; ++i) {
    const u32 row = reply.Row(0, i);
    if (row == 0) {
      r.rows[i] = StatsRow{};  // the reply holds no row for this player
    } else {
      StatsRow::AssignFromView(r.rows[i], view, row);
    }
  }
  r.state = kDone;
}

// For example, a start of 30 and a page size of 10 with 40 rows in total gives 40 < 40, so there
// is no later page.
u32 StatsRead::HasLaterRows(u32 read) {
  const StatsRead& r = Page(read);
  return PageDone(r) && r.rowCount != 0 && r.pageStart + r.pageSize < r.totalRows ? 1 : 0;
}

// Asks for rows before the page, not on it: a page that starts at 0 answers 0 even when it is
// full.
u32 StatsRead::HasRows(u32 read) {
  const StatsRead& r = Page(read);
  return PageDone(r) && r.rowCount != 0 && r.pageStart != 0u ? 1 : 0;
}

// A move with nowhere to go puts the reader into the failed state, so callers have to ask
// HasLaterRows first. The same holds for PreviousPage and HasRows.
void StatsRead::NextPage(u32 read) {
  StatsRead& r = Page(read);
  if (r.state == kAroundPlayer || r.state == kByRank || HasLaterRows(read) == 0) {
    r.state = kFailed;
    return;
  }
  r.pageStart = r.pageStart + r.pageSize;
  StartEnumeration(read, 0);
}

void StatsRead::PreviousPage(u32 read) {
  StatsRead& r = Page(read);
  if (r.state == kAroundPlayer || r.state == kByRank || HasRows(read) == 0) {
    r.state = kFailed;
    return;
  }
  // Subtracted and then read as signed: a start of 5 with a page size of 10 gives -5, which
  // becomes 0 instead of a huge rank.
  const s32 start = static_cast<s32>(r.pageStart.value() - r.pageSize);
  r.pageStart = start < 0 ? 0u : static_cast<u32>(start);
  StartEnumeration(read, 0);
}

u32 StatsRead::IsBusy(u32 read) { return Page(read).state == kAroundPlayer || Page(read).state == kByRank ? 1 : 0; }
u32 StatsRead::HasFailed(u32 read) { return Page(read).state == kFailed ? 1 : 0; }
// Running or done: neither idle nor failed.
u32 StatsRead::IsActive(u32 read) {
  const u32 st = Page(read).state;
  return static_cast<s32>(st) > 0 && st != kFailed ? 1 : 0;
}

namespace {

// Whether the friends batch is outstanding.
bool StartFriendsEnumeration(u32 read) {
  FriendsStatsRead& r = Friends(read);
  // The player takes place 0 and the friends follow from place 1, so the player is ranked among
  // them and is read even when the friends list is empty.
  r.rowCount = 1;
  r.userIds[0] = r.playerId;
  GuestStackFrame cells(8);
  Store<u32>(cells.address(), 0);
  Store<u32>(cells.address() + 4, 0);
  if (OnlineCreateFriendsEnumerator(r.userIndex, 0, FriendsStatsRead::kMostFriends, cells.address(),
                                    cells.address() + 4) != 0) {
    return false;
  }
  r.enumerator = Load<u32>(cells.address() + 4);
  // The batch goes into the reader's buffer, whatever size the creation asks for.
  const u32 size = std::min(Load<u32>(cells.address()), FriendsStatsRead::kBufferBytes);
  if (PlatformEnumerate(r.enumerator, read + offsetof(FriendsStatsRead, buffer), size, 0,
                        read + offsetof(FriendsStatsRead, overlapped)) != kOnlineRequestPending) {
    return false;
  }
  r.flags |= FriendsStatsRead::kFriendsOutstanding;
  return true;
}

void Restart(u32 read) {
  FriendsStatsRead& r = Friends(read);
  if (StartFriendsEnumeration(read)) {
    // PollStats depends on this clearing: a row that no view fills keeps rank 0 and is dropped
    // there. When the request cannot be started, the old rows stay.
    std::memset(r.rows, 0, sizeof(r.rows));
    r.state = FriendsStatsRead::kReading;
  } else {
    r.state = FriendsStatsRead::kFailed;
  }
}

void PollFriends(u32 read) {
  FriendsStatsRead& r = Friends(read);
  const u32 overlapped = read + offsetof(FriendsStatsRead, overlapped);
  if (Status(overlapped) == kOnlineRequestPending) {
    return;
  }
  r.flags &= static_cast<u8>(~FriendsStatsRead::kFriendsOutstanding);
  u32 friends = 0;
  // Running out of items is not a failure but an empty list: friends stays 0 and the player's own
  // statistics are still read.
  if (PlatformGetAsyncExtendedError(overlapped) != kEnumerationNoMoreItems) {
    GuestStackFrame count(4);
    Store<u32>(count.address(), 0);
    if (PlatformGetAsyncRequestResult(overlapped, count.address(), 0) != 0) {
      r.state = FriendsStatsRead::kFailed;
      return;
    }
    friends = Load<u32>(count.address());
  }
  // The batch must lie in the buffer: at most 100 records.
  if (friends > FriendsStatsRead::kMostFriends) {
    TOL_LOG_WARN(GetCoreLogCategory(), "FriendsStatsRead: friends batch of {} records refused", friends);
    r.state = FriendsStatsRead::kFailed;
    return;
  }
  constexpr u32 kStateWord = 24;
  for (u32 i = 0; i < friends && r.rowCount < FriendsStatsRead::kRowCapacity; ++i) {
    const u32 record = read + offsetof(FriendsStatsRead, buffer) + i * FriendsStatsRead::kFriendBytes;
    // Records with either of the top two bits set are passed over without using up a place, so
    // userIds has no gaps and rowCount is exactly the number of ids to ask for.
    if ((Load<u32>(record + kStateWord) & 0xC0000000u) != 0) {
      continue;
    }
    r.userIds[r.rowCount] = Load<u64>(record);
    r.rowCount = r.rowCount + 1;
  }
  // One batch is all that is read of the list. The ids had to be copied out before the next call,
  // which reuses the same buffer and request block for the statistics.
  CloseEnumerator(r.enumerator);
  if (FriendsStatsRead::StartStatsRead(read) == 0) {
    r.state = FriendsStatsRead::kFailed;
  }
}

void PollStats(u32 read) {
  FriendsStatsRead& r = Friends(read);
  const u32 overlapped = read + offsetof(FriendsStatsRead, overlapped);
  if (Status(overlapped) == kOnlineRequestPending) {
    return;
  }
  r.flags &= static_cast<u8>(~FriendsStatsRead::kStatsOutstanding);
  const StatsReply reply(read + offsetof(FriendsStatsRead, buffer), FriendsStatsRead::kBufferBytes);
  if (Result(overlapped) != 0 || !reply.Check("FriendsStatsRead")) {
    r.state = FriendsStatsRead::kFailed;
    return;
  }
  const u32 count = std::min<u32>(r.rowCount, FriendsStatsRead::kRowCapacity);
  // Each view adds its columns to the same rows: row j of a view belongs to userIds[j], so the
  // rows must not be moved before the last view is in.
  for (u32 v = 0; v < reply.ViewCount(); ++v) {
    const u32 view = reply.ViewId(v);
    for (u32 j = 0; j < count; ++j) {
      // A row past those returned is absent: the cleared row stays.
      if (const u32 row = reply.Row(v, j); row != 0) StatsRow::AssignFromView(r.rows[j], view, row);
    }
  }
  // Closes the gaps left by rows without a rank. The ids are not moved along, here or in the sort,
  // so from now on rows[j] and userIds[j] can belong to different players.
  u32 kept = 0;
  for (u32 j = 0; j < count; ++j) {
    if (r.rows[j].rank != 0u) r.rows[kept++] = r.rows[j];
  }
  r.rowCount = static_cast<u16>(kept);
  // Ranks compared as numbers: a difference of two large ranks would not order them.
  std::sort(r.rows, r.rows + kept, [](const StatsRow& a, const StatsRow& b) { return a.rank < b.rank; });
  const s32 start = r.pageStart;
  // With 23 rows kept and a page size of 10, a start of 20 shows 3 rows, and a start of 30 shows
  // none.
  r.rowsOnPage = start >= 0 && start < static_cast<s32>(kept)
                     ? static_cast<u8>(std::min<s32>(static_cast<s32>(kept) - start, r.pageSize))
                     : 0;
  r.state = FriendsStatsRead::kDone;
}

}  // namespace

void FriendsStatsRead::Reset(u32 read) {
  FriendsStatsRead& r = Friends(read);
  r.state = kIdle;
  r.rowsOnPage = 0;
  r.rowCount = 0;
  r.enumerator = 0;
  r.flags &= static_cast<u8>(~(kFriendsOutstanding | kStatsOutstanding));
}

void FriendsStatsRead::Init(u32 read) {
  std::memset(Friends(read).overlapped, 0, sizeof(FriendsStatsRead::overlapped));
  Reset(read);
}

void FriendsStatsRead::Cancel(u32 read) {
  FriendsStatsRead& r = Friends(read);
  if ((r.flags & (kFriendsOutstanding | kStatsOutstanding)) != 0) {
    PlatformCancelOverlapped(read + offsetof(FriendsStatsRead, overlapped));
  }
  CloseEnumerator(r.enumerator);
}

void FriendsStatsRead::CancelAndReset(u32 read) {
  Cancel(read);
  Reset(read);
}

// A begin while a read runs, or with a refused first player, fails the reader. The spec is looked
// up before any field changes, so an unknown view leaves the earlier page settings untouched.
void FriendsStatsRead::Begin(u32 read, u32 players, u32 table_index, u32 spec_index) {
  FriendsStatsRead& r = Friends(read);
  if (r.state == kReading || FirstPlayerRefused(players)) {
    r.state = kFailed;
    return;
  }
  if (r.state == kFailed) {
    return;
  }
  const u32 spec = stats_view_table::Select(stats_view_table::Reader::kFriends, table_index, spec_index);
  if (spec == 0) {
    r.state = kFailed;
    return;
  }
  r.playerId = Load<u64>(LocalPlayerList::GetUserId(players, 0));
  r.pageStart = 0;
  r.pageSize = kPageSize;
  r.userIndex = static_cast<u8>(LocalPlayerList::GetUserIndex(players, 0));
  std::memcpy(&r.specs[0], Translate<StatsReadSpec>(spec), sizeof(StatsReadSpec));
  // The high four bits hold the number of read specs, here 1, which StartStatsRead takes out
  // again. The low four, with the outstanding bits among them, are kept.
  r.flags = static_cast<u8>((r.flags & 0x0F) | 0x10);
  Restart(read);
  r.specIndex = spec_index;
}

void FriendsStatsRead::Poll(u32 read) {
  const FriendsStatsRead& r = Friends(read);
  if (r.state != kReading) {
    return;
  }
  // One read is two requests in a row, friends and then statistics, under the same reading state.
  // Only this bit tells them apart.
  if ((r.flags & kFriendsOutstanding) != 0) {
    PollFriends(read);
  } else {
    PollStats(read);
  }
}

u32 FriendsStatsRead::StartStatsRead(u32 read) {
  FriendsStatsRead& r = Friends(read);
  // Only the first copy of the read record is filled.
  const u32 specs = std::min<u32>(r.flags >> 4, 1);
  if (OnlineReadStats(kTitle, std::min<u32>(r.rowCount, kRowCapacity), read + offsetof(FriendsStatsRead, userIds),
                      specs, read + offsetof(FriendsStatsRead, specs), kBufferBytes,
                      read + offsetof(FriendsStatsRead, buffer),
                      read + offsetof(FriendsStatsRead, overlapped)) != kOnlineRequestPending) {
    return 0;
  }
  r.flags |= kStatsOutstanding;
  return 1;
}

u32 FriendsStatsRead::HasMoreRows(u32 read) {
  const FriendsStatsRead& r = Friends(read);
  // rowCount is by now the number of ranked rows, as PollStats dropped those without a rank.
  return FriendsDone(r) && r.rowsOnPage != 0 && r.pageStart + r.pageSize < r.rowCount ? 1 : 0;
}

u32 FriendsStatsRead::HasEarlierRows(u32 read) {
  const FriendsStatsRead& r = Friends(read);
  return FriendsDone(r) && r.rowsOnPage != 0 && r.pageStart != 0 ? 1 : 0;
}

void FriendsStatsRead::NextPage(u32 read) {
  FriendsStatsRead& r = Friends(read);
  if (r.state == kReading || HasMoreRows(read) == 0) {
    r.state = kFailed;
    return;
  }
  // A page move reads the friends and their statistics all over again, so the ranking can change
  // between pages and the new start can even lie past its end. PollStats then shows no rows.
  r.pageStart = static_cast<s16>(r.pageStart + r.pageSize);
  Restart(read);
}

void FriendsStatsRead::PreviousPage(u32 read) {
  FriendsStatsRead& r = Friends(read);
  if (r.state == kReading || HasEarlierRows(read) == 0) {
    r.state = kFailed;
    return;
  }
  // Computed in signed 16 bits like the field, so going back past the first row gives a negative
  // number that can be set to 0.
  const s16 start = static_cast<s16>(r.pageStart - r.pageSize);
  r.pageStart = start < 0 ? s16{0} : start;
  Restart(read);
}

// Counts i from the page start and checks the sum against the array, not against rowsOnPage, so a
// row inside the array but beyond the page still gets an address.
u32 FriendsStatsRead::Row(u32 read, u32 i) {
  const s32 at = Friends(read).pageStart + static_cast<s32>(i);
  return at >= 0 && at < static_cast<s32>(kRowCapacity)
             ? read + offsetof(FriendsStatsRead, rows) + at * sizeof(StatsRow)
             : 0u;
}
u32 FriendsStatsRead::IsBusy(u32 read) { return Friends(read).state == kReading ? 1 : 0; }
u32 FriendsStatsRead::HasFailed(u32 read) { return Friends(read).state == kFailed ? 1 : 0; }
u32 FriendsStatsRead::IsActive(u32 read) {
  const u32 st = Friends(read).state;
  return static_cast<s32>(st) > 0 && st != kFailed ? 1 : 0;
}

// There is no enumerator to drop here, but the outstanding bit is cleared all the same, so a
// pending request has to be cancelled before this.
void SpareStatsList::Reset(u32 list) {
  SpareStatsList& l = *Translate<SpareStatsList>(list);
  l.state = 0;
  l.rowsOnPage = 0;
  l.rowCount = 0;
  l.flags &= static_cast<u8>(~kOutstanding);
}
void SpareStatsList::Init(u32 list) {
  std::memset(Translate<SpareStatsList>(list)->overlapped, 0, sizeof(SpareStatsList::overlapped));
  Reset(list);
}
// Leaves the bit set after cancelling; Reset is what clears it.
void SpareStatsList::CancelIfPending(u32 list) {
  if ((Translate<SpareStatsList>(list)->flags & kOutstanding) != 0) {
    PlatformCancelOverlapped(list + offsetof(SpareStatsList, overlapped));
  }
}
