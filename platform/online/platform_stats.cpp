/*
 * Game statistics requests are answered here from memory, in two halves with a lock each. The
 * older requests live in State: a start leaves 997 in the caller's record, polls count down the
 * scripted number, and the last one writes the status and any rows. The newer reads and
 * enumerators build big-endian replies from Store, which keeps every view sorted by rank. Rows set
 * for the older half are copied into Store, and the older half's script also times the newer
 * reads. No function holds both locks at once, and that should stay so.
 */
#include "platform/online/platform_stats.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/system/call_log.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_friends.h"
#include "platform/online/platform_online_layers.h"

using tol::u32;
using tol::u64;

namespace {

constexpr u32 kPadCount = tol::kernel::kMaxLocalUsers;

using Row = std::array<tol::u8, kStatsRowBytes>;

// The rows the older requests write land in the statistics store as well.
void MirrorStatsRow(u32 view, const Row& row, bool keep_rank);

// What a row read does when it finishes successfully.
struct RowWork {
  u32 view = 0;
  std::vector<u64> readIds;  // the users, in order
  // A guest address kept until the request finishes, so the caller's buffer must stay valid
  // through the last poll.
  u32 readRows = 0;          // where their rows go
};

struct Running {
  // At least 1 for an entry in the running map, because a request with 0 is finished in Start and
  // never stored; the decrement in the poll therefore cannot wrap.
  u32 pollsLeft;
  u32 status;
  std::optional<RowWork> rows;
};

// The id is stored most significant byte first, whatever the byte order of the machine running
// this.
u64 UserIdOf(const Row& row) {
  u64 id = 0;
  for (u32 i = 0; i < 8; ++i) id = id << 8 | row[kStatsRowUserIdOffset + i];
  return id;
}

struct State {
  std::mutex lock;
  // Set by a test; without it the service is absent.
  std::optional<std::pair<u32, u32>> script;
  // Keyed by the address of the caller's request record, so starting again on the same record
  // replaces the earlier entry.
  std::map<u32, Running> running;
  std::vector<StatisticsWrite> writes;
  // Keyed by view and user id; setting a row for the same pair overwrites the one before.
  std::map<std::pair<u32, u64>, Row> held;
};

// Built on first use, so a caller running during static initialisation of another source file
// still finds it constructed.
State& TheState() {
  static State state;
  return state;
}

void Reset() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.script.reset();
  s.running.clear();
  s.writes.clear();
  s.held.clear();
}
const tol::StateResetRegistrar kReset("online statistics service", &Reset);

bool SignedInOnline(u32 pad) {
  // The range test comes first, so the sign-in query never sees a pad index past the last user.
  return pad < kPadCount &&
         tol::kernel::XamUserGetSigninState(pad) == static_cast<u32>(tol::kernel::SigninState::kSignedInToLive);
}

// Ends a request: its record keeps the status.
void Finish(State& s, u32 request, const Running& r) {
  tol::memory::Store<u32>(request, r.status);
  // A failed request writes its status and leaves the caller's row buffer untouched.
  if (r.rows.has_value() && r.status == 0) {
    const RowWork& w = *r.rows;
    for (size_t j = 0; j < w.readIds.size(); ++j) {
      Row row{};
      // Rows are looked up as the request finishes, so a row set between the start and the last
      // poll is included.
      if (auto it = s.held.find({w.view, w.readIds[j]}); it != s.held.end()) {
        row = it->second;
      } else {
        // A user without a row still gets a slot in request order: zeros except for the id, whose
        // top byte goes first (shift 56, then 48, down to 0). The caller can thus match row j to
        // id j.
        for (u32 i = 0; i < 8; ++i) row[kStatsRowUserIdOffset + i] = static_cast<tol::u8>(w.readIds[j] >> (56 - 8 * i));
      }
      tol::memory::Write(w.readRows + static_cast<u32>(j) * kStatsRowBytes, row.data(), kStatsRowBytes);
    }
  }
}

// Starts a request in its record; answers 997 or the status it ended with.
u32 Start(State& s, u32 request, u32 pad, std::optional<RowWork> rows = std::nullopt) {
  if (request == 0) {
    return 87;
  }
  Running r{0, kOnlineServiceUnavailable, std::move(rows)};
  if (s.script.has_value() && SignedInOnline(pad)) {
    r.pollsLeft = s.script->first;
    r.status = s.script->second;
  }
  if (r.pollsLeft == 0) {
    Finish(s, request, r);
    return r.status;
  }
  tol::memory::Store<u32>(request, kOnlineRequestPending);
  s.running[request] = r;
  return kOnlineRequestPending;
}

}  // namespace

u32 PlatformWriteStatistics(u32 pad, u32 records, u32 count, u32 request) {
  tol::system::CallLog::Record("PlatformWriteStatistics");
  State& s = TheState();
  std::lock_guard guard(s.lock);
  const u32 answer = Start(s, request, pad);
  // The records are copied at the start, while the caller's buffer is known to be filled, and are
  // kept whatever status later polls give. A start that ended with an error keeps nothing.
  if (answer == kOnlineRequestPending || answer == 0) {
    constexpr u32 kRecordSize = 24;
    StatisticsWrite write{pad, std::vector<tol::u8>(static_cast<size_t>(count) * kRecordSize)};
    // With a count of 0 there is nothing to copy, and `records` is not read at all.
    if (!write.records.empty()) {
      tol::memory::Read(write.records.data(), records, static_cast<u32>(write.records.size()));
    }
    s.writes.push_back(std::move(write));
  }
  return answer;
}

u32 PlatformReadStatisticsRows(u32 pad, u32 view, u32 count, u32 user_ids, u32 rows, u32 request) {
  tol::system::CallLog::Record("PlatformReadStatisticsRows");
  State& s = TheState();
  std::lock_guard guard(s.lock);
  RowWork w;
  w.view = view;
  w.readRows = rows;
  // The ids are copied now, so the caller may reuse that list before the request finishes.
  for (u32 j = 0; j < count; ++j) w.readIds.push_back(tol::memory::Load<u64>(user_ids + j * 8));
  return Start(s, request, pad, std::move(w));
}

void PlatformSetStatisticsRow(u32 view, const Row& row) {
  State& s = TheState();
  {
    // The inner scope releases this lock before the mirror takes the store's, so the two are never
    // nested.
    std::lock_guard guard(s.lock);
    s.held[{view, UserIdOf(row)}] = row;
  }
  MirrorStatsRow(view, row, false);
}

std::optional<Row> PlatformStatisticsRow(u32 view, u64 user_id) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  if (auto it = s.held.find({view, user_id}); it != s.held.end()) return it->second;
  return std::nullopt;
}

u32 PlatformStartUserDownload(u32 pad, u32 request) {
  tol::system::CallLog::Record("PlatformStartUserDownload");
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return Start(s, request, pad);
}

u32 PlatformPollRequest(u32 request) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  auto it = s.running.find(request);
  if (it == s.running.end()) {
    // A finished request is no longer in the map, but its record keeps the status, so polling it
    // again gives the same answer.
    return request != 0 ? tol::memory::Load<u32>(request) : 87u;
  }
  // A request cancelled meanwhile keeps the status the cancel gave it.
  if (tol::memory::Load<u32>(request) != kOnlineRequestPending) {
    s.running.erase(it);
    return tol::memory::Load<u32>(request);
  }
  if (--it->second.pollsLeft != 0) {
    return kOnlineRequestPending;
  }
  // Copied because the erase destroys the entry that Finish still needs.
  const Running r = it->second;
  s.running.erase(it);
  Finish(s, request, r);
  return r.status;
}

void PlatformScriptOnlineService(u32 polls, u32 status) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.script = {polls, status};
}

std::vector<StatisticsWrite> PlatformStatisticsWrites() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.writes;
}

// The statistics service's store and its replies.
namespace {

using tol::u16;
using tol::u8;
using Entry = PlatformStatsEntry;

constexpr u32 kPropertyRating = 0x20000008;
constexpr u32 kPropertyColumn1 = 0x1000000A;
constexpr u32 kPropertyColumn2 = 0x3000000D;
constexpr u32 kViewRecordBytes = 12;
constexpr u32 kPropertyBytes = 24;
// A write names at most this many views or properties; more is a broken record.
constexpr u32 kWriteLimit = 64;

// Every change to a view must leave its entries in ascending rank: new ranks and the last rank of
// the board are read from the back of the list.
struct Store {
  std::mutex lock;
  bool online = false;
  std::map<u32, std::vector<Entry>> views;  // each by rank
};

Store& TheStore() {
  static Store store;
  return store;
}

void ResetStore() {
  Store& s = TheStore();
  std::lock_guard guard(s.lock);
  s.online = false;
  s.views.clear();
}
const tol::StateResetRegistrar kResetStore("online statistics store", &ResetStore);

void SortByRank(std::vector<Entry>& entries) {
  // The sort is stable, so entries of equal rank keep the order in which they were already held.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.rank < b.rank; });
}

// A test's script of the older requests also times the reads: they end
// at the scripted tick with the scripted status, and the store answers.
std::optional<std::pair<u32, u32>> OlderScript() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.script;
}

// A script for the older requests counts as being online, even one with a failing status; that
// status then reaches the caller through the request.
bool StoreOnline() {
  if (OlderScript().has_value()) return true;
  Store& s = TheStore();
  std::lock_guard guard(s.lock);
  return s.online;
}

u64 Big(const Row& row, u32 at, u32 bytes) {
  u64 v = 0;
  for (u32 i = 0; i < bytes; ++i) v = v << 8 | row[at + i];
  return v;
}

// One read spec as the platform takes it.
struct Spec {
  u32 view = 0;
  std::vector<tol::u16> columns;
};

std::vector<Spec> ReadSpecs(u32 count, u32 specs) {
  std::vector<Spec> out;
  for (u32 i = 0; i < count; ++i) {
    const u32 at = specs + i * stats_reply::kSpecBytes;
    Spec spec;
    spec.view = tol::memory::Load<u32>(at);
    // The count comes from guest memory and is clipped to the columns a spec record holds, so the
    // loop stays inside that record.
    const u32 columns = std::min(tol::memory::Load<u32>(at + 4), stats_reply::kSpecColumns);
    for (u32 c = 0; c < columns; ++c) spec.columns.push_back(tol::memory::Load<tol::u16>(at + 8 + 2 * c));
    out.push_back(std::move(spec));
  }
  return out;
}

// Writes the low `bytes` bytes of the value, highest first: 0x0102 in 4 bytes becomes 00 00 01 02.
// The caller must have sized `out` to hold them.
void Put(std::vector<u8>& out, size_t at, u64 value, u32 bytes) {
  for (u32 i = 0; i < bytes; ++i) out[at + i] = static_cast<u8>(value >> (8 * (bytes - 1 - i)));
}

// One view of a reply: its rows (absent users as entries of rank 0).
struct ReplyView {
  u32 view = 0;
  u32 total = 0;
  std::vector<u16> columns;
  std::vector<Entry> rows;
};

// Lays the views out at `buffer`: header, views, rows, columns.
std::vector<u8> LayOut(const std::vector<ReplyView>& views, u32 buffer) {
  // Rows and columns are counted first, because each section starts where the one before it ends
  // and the pointers need those offsets.
  size_t rows = 0, columns = 0;
  for (const ReplyView& v : views) {
    rows += v.rows.size();
    columns += v.rows.size() * v.columns.size();
  }
  const size_t view_at = stats_reply::kHeaderBytes;
  size_t row_at = view_at + views.size() * stats_reply::kViewBytes;
  size_t column_at = row_at + rows * stats_reply::kRowBytes;
  std::vector<u8> out(column_at + columns * stats_reply::kColumnBytes, 0);
  Put(out, 0, views.size(), 4);
  // Pointers in the reply are guest addresses, so the bytes are valid only when placed at the
  // `buffer` passed in.
  Put(out, 4, buffer + view_at, 4);
  for (size_t i = 0; i < views.size(); ++i) {
    const ReplyView& v = views[i];
    const size_t at = view_at + i * stats_reply::kViewBytes;
    Put(out, at, v.view, 4);
    Put(out, at + 4, v.total, 4);
    Put(out, at + 8, v.rows.size(), 4);
    // `row_at` runs on across views: if the first view has 3 rows, the second view's pointer lies
    // 3 row records further. A view without rows gets a null pointer.
    Put(out, at + 12, v.rows.empty() ? 0 : buffer + row_at, 4);
    for (const Entry& e : v.rows) {
      Put(out, row_at, e.userId, 8);
      Put(out, row_at + 8, e.rank, 4);
      Put(out, row_at + 16, static_cast<u64>(e.rating), 8);
      // At most 15 characters are copied into the 16 bytes before offset 40; the buffer starts
      // zeroed, so the name always ends with a zero.
      std::copy_n(e.name.begin(), std::min<size_t>(e.name.size(), 15), out.begin() + row_at + 24);
      Put(out, row_at + 40, v.columns.size(), 4);
      Put(out, row_at + 44, v.columns.empty() ? 0 : buffer + column_at, 4);
      for (u16 id : v.columns) {
        Put(out, column_at, id, 2);
        // Rank 0 marks a user absent from the view. Such a row keeps its column records, each
        // marked as without a value, so rows have the same shape for present and absent users.
        if (e.rank == 0 || (id != 1 && id != 2)) {
          out[column_at + 8] = stats_reply::kNoValue;
        } else if (id == 1) {
          out[column_at + 8] = 1;
          Put(out, column_at + 16, e.column1, 4);
        } else {
          out[column_at + 8] = 3;
          Put(out, column_at + 16, e.column2, 8);
        }
        column_at += stats_reply::kColumnBytes;
      }
      row_at += stats_reply::kRowBytes;
    }
  }
  return out;
}

// Each id costs 52 bytes per spec and 28 per column. For 10 ids and two specs with 3 columns
// between them, that is 1040 + 840 bytes on top of the header and view records.
u32 BytesFor(u32 ids, const std::vector<Spec>& specs) {
  u64 columns = 0;
  for (const Spec& s : specs) columns += s.columns.size();
  const u64 bytes =
      stats_reply::kHeaderBytes + specs.size() * (stats_reply::kViewBytes + 52ull * ids) + 28ull * ids * columns;
  // Saturates instead of wrapping, so a huge request cannot come out as a small size and pass the
  // buffer check.
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(bytes);
}

// Without a request block there is nowhere to record the failure, so only the code is returned.
u32 RefuseStart(u32 request, u32 code) { return request != 0 ? PlatformFailRequestStart(request, code) : code; }

// The page of `rows` entries from the first entry of rank `first` or more.
ReplyView PageOf(Store& s, const Spec& spec, u32 first, u32 rows) {
  ReplyView v{spec.view, 0, spec.columns, {}};
  auto it = s.views.find(spec.view);
  if (it == s.views.end()) return v;
  const std::vector<Entry>& all = it->second;
  v.total = static_cast<u32>(all.size());
  for (const Entry& e : all) {
    if (e.rank >= first && v.rows.size() < rows) v.rows.push_back(e);
  }
  return v;
}

u32 CreateEnumerator(u32 spec_count, u32 specs, u32 rows, u32 size_cell, u32 handle_cell,
                     std::function<ReplyView(Store&, const Spec&)> page) {
  if (spec_count == 0 || specs == 0 || rows == 0 || rows > 100 || handle_cell == 0) {
    return kOnlineBadArguments;
  }
  if (!StoreOnline()) return kOnlineServiceUnavailable;
  // One spec is read, so an enumerator covers one view.
  const Spec spec = ReadSpecs(1, specs).front();
  if (size_cell != 0) tol::memory::Store<u32>(size_cell, BytesFor(rows, {spec}));
  // The spec and the page function are captured by value because they outlive this call. The page
  // is cut when the reply is asked for, so it shows the store as it is then, and the lock is taken
  // inside the callback for that reason.
  tol::memory::Store<u32>(handle_cell, PlatformOpenReplyEnumerator([spec, page](u32 buffer) {
                            Store& s = TheStore();
                            std::lock_guard guard(s.lock);
                            return LayOut({page(s, spec)}, buffer);
                          }));
  return 0;
}

}  // namespace

void PlatformStatsSetOnline(bool online) {
  Store& s = TheStore();
  std::lock_guard guard(s.lock);
  s.online = online;
}

void PlatformStatsSetView(u32 view, std::vector<PlatformStatsEntry> entries) {
  Store& s = TheStore();
  std::lock_guard guard(s.lock);
  // Callers may pass entries in any order; the whole view is replaced, not merged.
  SortByRank(entries);
  s.views[view] = std::move(entries);
}

std::vector<PlatformStatsEntry> PlatformStatsView(u32 view) {
  Store& s = TheStore();
  std::lock_guard guard(s.lock);
  auto it = s.views.find(view);
  return it != s.views.end() ? it->second : std::vector<PlatformStatsEntry>{};
}

namespace {
void MirrorStatsRow(u32 view, const Row& row, bool keep_rank) {
  Store& s = TheStore();
  std::lock_guard guard(s.lock);
  std::vector<Entry>& entries = s.views[view];
  const u64 id = Big(row, kStatsRowUserIdOffset, 8);
  auto e = std::find_if(entries.begin(), entries.end(), [&](const Entry& x) { return x.userId == id; });
  if (e == entries.end()) {
    entries.push_back(Entry{});
    // The iterator is taken again because the push may have moved the entries.
    e = entries.end() - 1;
    e->userId = id;
    e->rank = keep_rank ? (entries.size() == 1 ? 1u : (entries.end() - 2)->rank + 1) : 0u;
  }
  // Unless ranks are kept, the rank comes from the row's first 4 bytes, for an existing entry too,
  // so the view may need reordering at the end.
  if (!keep_rank) e->rank = static_cast<u32>(Big(row, 0, 4));
  e->rating = static_cast<tol::s64>(Big(row, 8, 8));
  const char* name = reinterpret_cast<const char*>(row.data() + 24);
  e->name.assign(name, strnlen(name, 15));
  e->column2 = Big(row, 48, 8);
  // This column is a single byte in the row, so a mirrored value lies between 0 and 255.
  e->column1 = row[56];
  SortByRank(entries);
}
}  // namespace

u32 PlatformStatsReplyBytes(u32 ids, u32 spec_count, u32 specs) { return BytesFor(ids, ReadSpecs(spec_count, specs)); }

u32 OnlineReadStats(u32, u32 id_count, u32 ids, u32 spec_count, u32 specs, u32 buffer_size, u32 buffer, u32 request) {
  tol::system::CallLog::Record("OnlineReadStats");
  // No ids at all is accepted and gives views with totals but no rows; a nonzero id count needs a
  // list.
  if (request == 0 || buffer == 0 || spec_count == 0 || specs == 0 || (id_count != 0 && ids == 0) || id_count > 101 ||
      spec_count > 64) {
    return RefuseStart(request, kOnlineBadArguments);
  }
  if (!StoreOnline()) return RefuseStart(request, kOnlineServiceUnavailable);
  const std::vector<Spec> wanted = ReadSpecs(spec_count, specs);
  // The size is checked before anything starts, so a buffer that is too small is refused at once
  // and no request is left running.
  if (BytesFor(id_count, wanted) > buffer_size) {
    return RefuseStart(request, kOnlineBufferTooSmall);
  }
  std::vector<u64> users;
  for (u32 j = 0; j < id_count; ++j) users.push_back(tol::memory::Load<u64>(ids + 8 * j));
  std::vector<ReplyView> views;
  {
    Store& s = TheStore();
    std::lock_guard guard(s.lock);
    for (const Spec& spec : wanted) {
      ReplyView v{spec.view, 0, spec.columns, {}};
      auto it = s.views.find(spec.view);
      for (u64 id : users) {
        // The row begins with just the id and is replaced if the view has the user. Ids keep their
        // order, and a repeated id gets a row each time.
        Entry row;
        row.userId = id;
        if (it != s.views.end()) {
          auto e = std::find_if(it->second.begin(), it->second.end(), [&](const Entry& x) { return x.userId == id; });
          if (e != it->second.end()) row = *e;
        }
        v.rows.push_back(row);
      }
      v.total = it != s.views.end() ? static_cast<u32>(it->second.size()) : 0u;
      views.push_back(std::move(v));
    }
  }
  // The reply is laid out at the start, so writes made while the request is pending do not show in
  // it.
  RequestOutcome outcome = RequestOutcome::Success(0, LayOut(views, buffer));
  if (const auto script = OlderScript()) {
    // A failing script replaces the outcome, so the rows built above are dropped.
    if (script->second != 0) outcome = RequestOutcome::Error(script->second);
    outcome.ticks = script->first;
  }
  return PlatformStartRequest(RequestStart{"stats.read", request, buffer, buffer_size, 0, std::move(outcome)});
}

u32 OnlineCreateStatsEnumeratorByRank(u32, u32 first_rank, u32 rows, u32 spec_count, u32 specs, u32 size_cell,
                                      u32 handle_cell) {
  tol::system::CallLog::Record("OnlineCreateStatsEnumeratorByRank");
  // Ranks start at 1, so 0 is refused before the common checks.
  if (first_rank == 0) return kOnlineBadArguments;
  return CreateEnumerator(spec_count, specs, rows, size_cell, handle_cell,
                          [=](Store& s, const Spec& spec) { return PageOf(s, spec, first_rank, rows); });
}

u32 OnlineCreateStatsEnumeratorByUser(u32, u64 user_id, u32 rows, u32 spec_count, u32 specs, u32 size_cell,
                                      u32 handle_cell) {
  tol::system::CallLog::Record("OnlineCreateStatsEnumeratorByUser");
  return CreateEnumerator(spec_count, specs, rows, size_cell, handle_cell, [=](Store& s, const Spec& spec) {
    auto it = s.views.find(spec.view);
    if (it == s.views.end()) return ReplyView{spec.view, 0, spec.columns, {}};
    auto e = std::find_if(it->second.begin(), it->second.end(), [&](const Entry& x) { return x.userId == user_id; });
    if (e == it->second.end()) return ReplyView{spec.view, static_cast<u32>(it->second.size()), spec.columns, {}};
    // The page that holds the user, as near its middle as the board allows.
    const u32 half = rows / 2;
    const u32 last = it->second.back().rank;
    // For 5 rows, half is 2, so a user of rank 10 gets ranks 8 to 12. A rank no greater than half
    // starts the page at 1, which also avoids an unsigned wrap.
    u32 first = e->rank > half ? e->rank - half : 1;
    // Near the bottom the page slides up to stay full: with 5 rows, last rank 11 and user rank 10,
    // first moves from 8 to 7. Testing `last >= rows` first keeps the subtraction from wrapping on
    // a short board.
    if (last >= rows && first + rows - 1 > last) first = last - rows + 1;
    return PageOf(s, spec, first, rows);
  });
}

void PlatformStatsApplyWrite(u64 user_id, u32 view_count, u32 views) {
  // A view count over the limit drops the whole write, while a property count over it is clipped
  // to 64 below.
  if (views == 0 || view_count > kWriteLimit) return;
  Store& s = TheStore();
  std::lock_guard guard(s.lock);
  for (u32 v = 0; v < view_count; ++v) {
    const u32 at = views + v * kViewRecordBytes;
    const u32 view = tol::memory::Load<u32>(at);
    const u32 count = std::min(tol::memory::Load<u32>(at + 4), kWriteLimit);
    const u32 properties = tol::memory::Load<u32>(at + 8);
    // Only this view is skipped; the others still apply. With a count of 0 the user is still
    // entered in the view.
    if (properties == 0 && count != 0) continue;
    std::vector<Entry>& entries = s.views[view];
    auto e = std::find_if(entries.begin(), entries.end(), [&](const Entry& x) { return x.userId == user_id; });
    if (e == entries.end()) {
      Entry fresh;
      fresh.userId = user_id;
      // A new user goes below everyone: last rank 7 gives 8, and an empty view gives 1. Appending
      // therefore keeps the view sorted, and since a rating change does not alter ranks, no sort
      // follows.
      fresh.rank = entries.empty() ? 1 : entries.back().rank + 1;
      entries.push_back(fresh);
      e = entries.end() - 1;
    }
    for (u32 p = 0; p < count; ++p) {
      const u32 prop = properties + p * kPropertyBytes;
      const u32 id = tol::memory::Load<u32>(prop);
      if (id == kPropertyRating) {
        // The value sits 16 bytes into the 24-byte property. Properties not named in the write
        // leave the user's earlier values as they were, and unknown ids are passed over.
        e->rating = tol::memory::Load<tol::s64>(prop + 16);
      } else if (id == kPropertyColumn1) {
        e->column1 = tol::memory::Load<u32>(prop + 16);
      } else if (id == kPropertyColumn2) {
        e->column2 = tol::memory::Load<u64>(prop + 16);
      }
    }
  }
}
