// Statistics replies and reader records from the input. With bit 5 of the
// first byte clear, the rest fills a service set reader's record from its
// start (bit 0: the friends reader; state, counts, the page start, rows)
// and every row, flag and selection query of the service set runs over
// it, for indices in and around the page: every answer stays within the
// reader's record or is "no row". With bit 5 set, the rest is a reply laid
// in the buffer of one of the three readers at their fixed addresses
// (bits 0 and 1: the page reader's batch, its refresh, the friends
// reader's statistics read, the players' request), whose request has just
// ended; then the reader's poll: the read ends done or failed, with its
// counts within its arrays.

#include <array>

#include "fuzz/fuzz_support.h"
#include "kit/system/xam_user.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/services/online_service_set.h"
#include "port/game/net/services/online_stats.h"
#include "port/game/net/services/stats_requests.h"
#include "testing/image_builder.h"

namespace {

u32 g_set = 0;

void SetUp() {
  static orv::testing::ImageBuilder image;
  tol::kernel::SetLocalUser(0, tol::kernel::SigninState::kSignedInToLive, 0x0009000000000A11ull, "Ann");
  *UserManagerInstance() = UserManager::Construct(image.Reserve(kUserManagerSize));
  g_set = image.Reserve(sizeof(OnlineServiceSet) + 16, 8);
  OnlineServiceSet::Construct(g_set);
  OnlineServiceSet::CreateBuffers(g_set);
}

void Check(bool ok, const char* what) {
  if (!ok) orv::fuzz::Fail(what);
}

// Where the reply mode keeps its readers (seeds lay their replies for these).
constexpr u32 kPageReader = 0x9F000000;
constexpr u32 kFriendsReader = 0x9F001000;
constexpr u32 kPlayersRequest = 0x9F009000;

void Lay(u32 buffer, u32 size, const uint8_t* data, size_t n) {
  tol::memory::Fill(buffer, 0, size);
  tol::memory::Write(buffer, data, static_cast<u32>(n < size ? n : size));
}

void PollReply(u32 which, const uint8_t* data, size_t n) {
  if (which <= 1) {
    StatsRead::Init(kPageReader);
    StatsRead& r = *Translate<StatsRead>(kPageReader);
    r.state = StatsRead::kByRank;
    r.pageSize = StatsRead::kPageSize;
    r.rowCount = StatsRead::kRowCapacity;  // the refresh re-reads every row held
    r.busyFlags = which == 0 ? StatsRead::kBatchOutstanding : StatsRead::kRefreshOutstanding;
    Lay(kPageReader + offsetof(StatsRead, resultBuffer), StatsRead::kBufferBytes, data, n);
    StatsRead::Poll(kPageReader);
    Check(r.state == StatsRead::kDone || r.state == StatsRead::kFailed, "the page read neither done nor failed");
    Check(r.rowCount <= StatsRead::kRowCapacity, "a page row count past the rows");
  } else if (which == 2) {
    FriendsStatsRead::Init(kFriendsReader);
    FriendsStatsRead& r = *Translate<FriendsStatsRead>(kFriendsReader);
    r.state = FriendsStatsRead::kReading;
    r.pageSize = FriendsStatsRead::kPageSize;
    r.rowCount = FriendsStatsRead::kRowCapacity;
    r.flags = FriendsStatsRead::kStatsOutstanding;
    Lay(kFriendsReader + offsetof(FriendsStatsRead, buffer), FriendsStatsRead::kBufferBytes, data, n);
    FriendsStatsRead::Poll(kFriendsReader);
    Check(r.state == FriendsStatsRead::kDone || r.state == FriendsStatsRead::kFailed,
          "the friends read neither done nor failed");
    Check(r.rowCount <= FriendsStatsRead::kRowCapacity && r.rowsOnPage <= FriendsStatsRead::kPageSize,
          "friends counts past the rows");
  } else {
    StatsReadRequest::Init(kPlayersRequest);
    StatsReadRequest& q = *Translate<StatsReadRequest>(kPlayersRequest);
    q.state = StatsReadRequest::kPending;
    q.playerCount = StatsReadRequest::kMaxPlayers;
    q.pendingFlag = StatsReadRequest::kOutstanding;
    Lay(kPlayersRequest + offsetof(StatsReadRequest, resultBuffer), StatsReadRequest::kResultBytes, data, n);
    StatsReadRequest::Poll(kPlayersRequest);
    Check(q.state == StatsReadRequest::kDone || q.state == StatsReadRequest::kFailed,
          "the players' read neither done nor failed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  if (size == 0) {
    return 0;
  }
  if ((data[0] & 0x20) != 0) {
    PollReply(data[0] & 3, data + 1, size - 1);
    return 0;
  }
  const OnlineServiceSet& set = *Translate<OnlineServiceSet>(g_set);
  const bool ranked = (data[0] & 1) != 0;
  const u32 reader = ranked ? set.rankedRead.value() : set.statsRead.value();
  const u32 reader_bytes = ranked ? OnlineServiceSet::kRankedReadBytes : OnlineServiceSet::kStatsReadBytes;
  if (reader == 0) {
    return 0;
  }
  const size_t n = size - 1 < reader_bytes ? size - 1 : reader_bytes;
  tol::memory::Write(reader, data + 1, static_cast<u32>(n));
  const std::array<s32, 6> codes = {0, 5, 51, 52, 60, -1};
  const s32 code = codes[(data[0] >> 1) % codes.size()];
  const s32 kind = ranked ? 2 : (data[0] >> 4) % 2;

  const u32 count = OnlineServiceSet::GetRowCount(g_set, kind);
  Check(count <= (ranked ? RankedRead::kRowCapacity : StatsRead::kRowCapacity), "a row count past the capacity");
  (void)OnlineServiceSet::GetTotalRows(g_set, kind);
  (void)OnlineServiceSet::GetFirstRowIndex(g_set, kind);
  for (s32 i = -2; i < 110; ++i) {
    const u32 flag = OnlineServiceSet::RowHasFlag(g_set, kind, i);
    Check(flag <= 1, "a flag answer other than 0 or 1");
    const u32 id = OnlineServiceSet::GetRowUserId(g_set, code, kind, i);
    Check(id == 0 || (id >= reader && id + 8 <= reader + reader_bytes), "a user id outside the reader");
    Check(id == 0 || (i >= 0 && static_cast<u32>(i) < count), "a user id for a row the reader does not hold");
    const u32 selection = OnlineServiceSet::SelectRow(g_set, kind, i);
    Check(selection == 0 || selection == g_set + 36, "a selection elsewhere than the set's words");
    Check(code < 0 || (selection != 0) == (id != 0), "a row selected that has no user id, or the reverse");
  }
  const s32 local = OnlineServiceSet::FindLocalPlayerRow(g_set, kind);
  Check(local >= -1 && local < static_cast<s32>(count), "the local player's row past the rows held");
  (void)OnlineServiceSet::PagePrevious(g_set, kind);
  (void)OnlineServiceSet::PageNext(g_set, kind);
  (void)OnlineServiceSet::PollViews(g_set, kind);
  return 0;
}
