#include "platform/online/platform_stats.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <optional>

#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/system/call_log.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_online_layers.h"

using tol::u32;
using tol::u64;

namespace {

constexpr u32 kPadCount = tol::kernel::kMaxLocalUsers;

using Row = std::array<tol::u8, kStatsRowBytes>;

// What a row read or write does when it finishes successfully.
struct RowWork {
  u32 view = 0;
  std::vector<u64> readIds;  // a read: the users, in order
  u32 readRows = 0;          // a read: where their rows go
  std::vector<Row> written;  // a write: the rows
};

struct Running {
  u32 pollsLeft;
  u32 status;
  std::optional<RowWork> rows;
};

u64 UserIdOf(const Row& row) {
  u64 id = 0;
  for (u32 i = 0; i < 8; ++i) id = id << 8 | row[kStatsRowUserIdOffset + i];
  return id;
}

struct State {
  std::mutex lock;
  // Set by a test; without it the service is absent.
  std::optional<std::pair<u32, u32>> script;
  std::map<u32, Running> running;
  std::vector<StatisticsWrite> writes;
  std::map<std::pair<u32, u64>, Row> held;
};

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
  return pad < kPadCount &&
         tol::kernel::XamUserGetSigninState(pad) == static_cast<u32>(tol::kernel::SigninState::kSignedInToLive);
}

// Ends a request: its record keeps the status.
void Finish(State& s, u32 request, const Running& r) {
  tol::memory::Store<u32>(request, r.status);
  if (r.rows.has_value() && r.status == 0) {
    const RowWork& w = *r.rows;
    for (const Row& row : w.written) s.held[{w.view, UserIdOf(row)}] = row;
    for (size_t j = 0; j < w.readIds.size(); ++j) {
      Row row{};
      if (auto it = s.held.find({w.view, w.readIds[j]}); it != s.held.end()) {
        row = it->second;
      } else {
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
  if (answer == kOnlineRequestPending || answer == 0) {
    constexpr u32 kRecordSize = 24;
    StatisticsWrite write{pad, std::vector<tol::u8>(static_cast<size_t>(count) * kRecordSize)};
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
  for (u32 j = 0; j < count; ++j) w.readIds.push_back(tol::memory::Load<u64>(user_ids + j * 8));
  return Start(s, request, pad, std::move(w));
}

u32 PlatformWriteStatisticsRows(u32 pad, u32 view, const std::vector<u32>& rows, u32 request) {
  tol::system::CallLog::Record("PlatformWriteStatisticsRows");
  State& s = TheState();
  std::lock_guard guard(s.lock);
  RowWork w;
  w.view = view;
  for (u32 at : rows) {
    if (at != 0) {
      Row row;
      tol::memory::Read(row.data(), at, kStatsRowBytes);
      w.written.push_back(row);
    }
  }
  return Start(s, request, pad, std::move(w));
}

void PlatformSetStatisticsRow(u32 view, const Row& row) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.held[{view, UserIdOf(row)}] = row;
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
