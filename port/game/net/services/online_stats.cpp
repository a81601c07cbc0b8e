#include "port/game/net/services/online_stats.h"

#include <array>
#include <cstring>

#include "kit/system/call_log.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_stats.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/services/game_online_services.h"

namespace {

// The online state block's session statistics exchange (its word +0x28).
constexpr u32 kSessionStatsExchangeWord = 0x8307E478;
constexpr u32 kExchangeFinished = 4;

// The result of the last submission that ended, kept for the holder's poll.
GuestGlobal<be<s32>> g_submission_result("OnlineStats submission result");

// The service's view numbers of the script's view codes.
constexpr std::array<u8, kViewCodeCount> kViewNumbers = [] {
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

GameOnlineServices& Holder(u32 holder) { return *Translate<GameOnlineServices>(holder); }

StatsRead* Stats(u32 holder) {
  const u32 read = Holder(holder).statisticsRead;
  return read != 0 ? Translate<StatsRead>(read) : nullptr;
}
RankedRead* Ranked(u32 holder) {
  const u32 read = Holder(holder).leaderboardRead;
  return read != 0 ? Translate<RankedRead>(read) : nullptr;
}

// The row of (kind, i) within its reader's rows, or null.
LeaderboardRow* RowOf(u32 holder, s32 kind, s32 i) {
  if (kind < 0 || kind > OnlineStats::kRankedKind || i < 0) {
    return nullptr;
  }
  if (kind == OnlineStats::kRankedKind) {
    RankedRead* r = Ranked(holder);
    const s32 index = r != nullptr ? r->start + i : -1;
    // The read's window is all the row may be taken from.
    return index >= 0 && index < static_cast<s32>(RankedRead::kRowCapacity) ? &r->rows[index] : nullptr;
  }
  StatsRead* s = Stats(holder);
  return s != nullptr && i < static_cast<s32>(StatsRead::kRowCapacity) ? &s->rows[i] : nullptr;
}

// Rows the kind's reader holds, within its capacity.
s32 RowCount(u32 holder, s32 kind) {
  if (kind == OnlineStats::kRankedKind) {
    const RankedRead* r = Ranked(holder);
    return r != nullptr ? r->rowCount.value() : 0;
  }
  const StatsRead* s = Stats(holder);
  return s != nullptr ? s->rowCount.value() : 0;
}

// A one-entry list of the active user in `list`; false when nobody is
// signed in there.
bool ActiveUserList(u32 list) {
  std::memset(Translate<u8>(list), 0, sizeof(LocalPlayerList));
  return LocalPlayerList::Add(list, ActiveUserPad()) != 0;
}

// Cancels a held submission's request and frees it.
void ReleaseSubmission(u32 submission) {
  HeldStatisticsWrite& s = *Translate<HeldStatisticsWrite>(submission);
  if (s.request.internal_low == kOnlineRequestPending) {
    PlatformCancelOverlapped(tol::memory::HostToGuest(&s.request));
  }
  AllocatorA().Free(submission);
}

// Starts one submission of the records for the active user and holds it.
s32 Submit(u32 holder, u32 records, s32 count) {
  if (count <= 0) {
    return -1;
  }
  for (s32 i = 0; i < count; ++i) {
    if (MapCode52(Translate<StatisticsRecord>(records)[i].viewCode) < 0) {
      return -1;
    }
  }
  GuestStackFrame list(sizeof(LocalPlayerList));
  if (!ActiveUserList(list.address())) {
    return -1;
  }
  const u32 submission = AllocatorA().Allocate(sizeof(HeldStatisticsWrite), 0);
  if (submission == 0) {
    return -1;
  }
  GameOnlineServices& h = Holder(holder);
  // The submission held before is dropped, not kept unreachable.
  if (h.heldRequest != 0) {
    ReleaseSubmission(h.heldRequest);
  }
  HeldStatisticsWrite& s = *Translate<HeldStatisticsWrite>(submission);
  s = HeldStatisticsWrite{};
  s.state = HeldStatisticsWrite::kRunning;
  const u32 pad = LocalPlayerList::At(list.address()).entries[0].userIndex;
  const u32 started =
      PlatformWriteStatistics(pad, records, static_cast<u32>(count), tol::memory::HostToGuest(&s.request));
  if (started != kOnlineRequestPending && started != 0) {
    s.state = HeldStatisticsWrite::kFailed;
  } else if (started == 0) {
    s.state = HeldStatisticsWrite::kDone;
  }
  h.heldRequest = submission;
  return 1;
}

// One step of a running submission.
void Update(HeldStatisticsWrite& s) {
  if (s.state != HeldStatisticsWrite::kRunning) {
    return;
  }
  const u32 status = PlatformPollRequest(tol::memory::HostToGuest(&s.request));
  if (status == kOnlineRequestPending) {
    return;
  }
  s.state = status == 0 ? HeldStatisticsWrite::kDone : HeldStatisticsWrite::kFailed;
}

}  // namespace

// guest 0x8248E268
s32 MapCode52(s32 code) {
  if (code < 0 || code >= kViewCodeCount) {
    return code;
  }
  return kViewNumbers[static_cast<size_t>(code)];
}
GUEST_FUNCTION(0x8248E268, MapCode52);

u32 ActiveUserPad() {
  const u32 system = SystemServicesInstance();
  const InputManager* input = system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
  return input != nullptr ? static_cast<u32>(input->primaryController.value()) : 0u;
}

// guest 0x8248E530
u32 NetSlotTable::GetRecord(u32 holder, s32 code, s32 kind, s32 row) {
  if (holder == 0 || !GuestCheck(code < kViewCodeCount) || MapCode52(code) < 0) {
    return 0;
  }
  LeaderboardRow* r = RowOf(holder, kind, row);
  return r != nullptr ? tol::memory::HostToGuest(r->userId) : 0u;
}
GUEST_FUNCTION(0x8248E530, NetSlotTable::GetRecord);

// guest 0x8248E5D0
s32 OnlineStats::GetTaskState() {
  const u32 exchange = Load<u32>(kSessionStatsExchangeWord);
  if (exchange == 0) {
    return 0;
  }
  const s32 state = Load<s32>(exchange);
  if (state > 0 && state != static_cast<s32>(kExchangeFinished)) {
    return 1;
  }
  return state == static_cast<s32>(kExchangeFinished) ? -1 : 0;
}
GUEST_FUNCTION(0x8248E5D0, OnlineStats::GetTaskState);

// guest 0x8248E740
u32 OnlineStats::ReadRow(u32 holder, s32 kind, s32 row) {
  const LeaderboardRow* r = holder != 0 ? RowOf(holder, kind, row) : nullptr;
  if (r == nullptr) {
    return 0;
  }
  SelectedRow& sel = *reinterpret_cast<SelectedRow*>(Holder(holder).selection);
  sel = SelectedRow{};
  sel.rank = r->rank;
  sel.value = ~static_cast<u32>(static_cast<u64>(r->rating.value()));
  sel.name = tol::memory::HostToGuest(r->name);
  // The row-selected operation of the derived services answers 0.
  sel.selected = 0;
  sel.tag = r->column1;
  return tol::memory::HostToGuest(&sel);
}
GUEST_FUNCTION(0x8248E740, OnlineStats::ReadRow);

// guest 0x8248E970
s32 OnlineStats::FindLocalPlayerRow(u32 holder, s32 kind) {
  if (holder == 0 || kind < 0 || kind > kRankedKind) {
    return -1;
  }
  GuestStackFrame list(sizeof(LocalPlayerList));
  if (!ActiveUserList(list.address())) {
    return -1;
  }
  const char* name = LocalPlayerList::At(list.address()).entries[0].name;
  const s32 count = RowCount(holder, kind);
  for (s32 i = 0; i < count; ++i) {
    const LeaderboardRow* r = RowOf(holder, kind, i);
    if (r == nullptr) {
      break;
    }
    // Up to and including the first terminator, within the row's 16 bytes.
    if (std::strncmp(r->name, name, sizeof(r->name)) == 0) {
      return i;
    }
  }
  return -1;
}
GUEST_FUNCTION(0x8248E970, OnlineStats::FindLocalPlayerRow);

// guest 0x8248EA98
s32 OnlineStats::TurnPageBack(u32 holder, s32 kind) {
  if (holder == 0) {
    return 0;
  }
  if (kind == kRankedKind) {
    const RankedRead* r = Ranked(holder);
    if (r == nullptr || r->start == 0 || r->hasResult == 0) {
      return 0;
    }
    tol::system::CallLog::Record("RankedRead::PagePrevious");
    return 1;
  }
  const StatsRead* s = Stats(holder);
  if (s == nullptr || s->hasResult == 0 || s->rowCount <= 0 || s->rows[0].rank <= 1u) {
    return 0;
  }
  tol::system::CallLog::Record("StatsRead::PagePrevious");
  return 1;
}
GUEST_FUNCTION(0x8248EA98, OnlineStats::TurnPageBack);

// guest 0x8248EB28
s32 OnlineStats::TurnPageForward(u32 holder, s32 kind) {
  if (holder == 0) {
    return 0;
  }
  if (kind == kRankedKind) {
    const RankedRead* r = Ranked(holder);
    if (r == nullptr || r->hasResult == 0 || r->start + r->rowCount >= r->total) {
      return 0;
    }
    tol::system::CallLog::Record("RankedRead::PageNext");
    return 1;
  }
  const StatsRead* s = Stats(holder);
  if (s == nullptr || s->hasResult == 0 || s->rowCount <= 0 ||
      static_cast<s64>(s->rows[0].rank) - 1 + s->rowCount >= static_cast<s64>(s->total)) {
    return 0;
  }
  tol::system::CallLog::Record("StatsRead::PageNext");
  return 1;
}
GUEST_FUNCTION(0x8248EB28, OnlineStats::TurnPageForward);

// guest 0x8248EFC8
s32 OnlineStats::SubmitRecords(u32 holder, u32 records, s32 count) {
  return holder != 0 ? Submit(holder, records, count) : -1;
}
GUEST_FUNCTION(0x8248EFC8, OnlineStats::SubmitRecords);

// guest 0x8248F158
s32 CreateLeaderboardReader(u32 holder, s32 code, s32 value, u8 tag, f32 rating) {
  if (holder == 0) {
    return -1;
  }
  GuestStackFrame frame(sizeof(StatisticsRecord));
  StatisticsRecord& record = *frame.as<StatisticsRecord>();
  record = StatisticsRecord{};
  record.viewCode = static_cast<u32>(code);
  record.value = value;
  record.tag = tag;
  record.rating = static_cast<f64>(rating);
  return Submit(holder, frame.address(), 1);
}
GUEST_FUNCTION(0x8248F158, CreateLeaderboardReader);

// guest 0x8248F468
s32 GameOnlineServices::Poll(u32 services, u32 reset) {
  GameOnlineServices& h = Holder(services);
  if (h.heldRequest != 0) {
    HeldStatisticsWrite& s = *Translate<HeldStatisticsWrite>(h.heldRequest);
    Update(s);
    if (s.state >= 1u && s.state <= 4u) {
      return 2;
    }
    const s32 result = s.state == HeldStatisticsWrite::kFailed ? -1 : 1;
    AllocatorA().Free(h.heldRequest);
    h.heldRequest = 0;
    g_submission_result.get() = result;
    return result;
  }
  const s32 result = g_submission_result.get();
  if ((reset & 0xFF) != 0) {
    g_submission_result.get() = 1;
  }
  return result;
}
GUEST_FUNCTION(0x8248F468, GameOnlineServices::Poll);
