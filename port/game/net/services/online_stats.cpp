#include "port/game/net/services/online_stats.h"

#include <array>

#include "kit/system/call_log.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"

namespace {

// The online state block's session statistics exchange (its word +0x28).
constexpr u32 kSessionStatsExchangeWord = 0x8307E478;
constexpr u32 kExchangeFinished = 4;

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

void Record(const char* call) { tol::system::CallLog::Record(call); }

}  // namespace

// guest 0x8248E268
s32 MapViewCode(s32 code) {
  if (code < 0 || code >= kViewCodeCount) {
    return code;
  }
  return kViewNumbers[static_cast<size_t>(code)];
}
GUEST_FUNCTION(0x8248E268, MapViewCode);

// The view description table is image data this port does not hold: every
// view of the table reads a first byte of 0.
s32 ViewDescriptionByte(s32 view) { return view >= 0 && view < kViewCodeCount ? 0 : -1; }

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
  const s32 state = Load<s32>(exchange);
  if (state > 0 && state != static_cast<s32>(kExchangeFinished)) {
    return 1;
  }
  return state == static_cast<s32>(kExchangeFinished) ? -1 : 0;
}
GUEST_FUNCTION(0x8248E5D0, OnlineStats::GetTaskState);

void StatsRead::Reset(u32 read) {
  StatsRead& r = *Translate<StatsRead>(read);
  r.state = 0;
  r.rowCount = 0;
  r.total = 0;
}
void StatsRead::StartForPlayer(u32 read, u32, u32, u32) {
  Record("StatsRead::StartForPlayer");
  StatsRead& r = *Translate<StatsRead>(read);
  if (r.state != 1u && r.state != 2u) r.state = 1;
}
void StatsRead::StartForUserId(u32 read, u32, u32, u32, u32) {
  Record("StatsRead::StartForUserId");
  StatsRead& r = *Translate<StatsRead>(read);
  if (r.state != 1u && r.state != 2u) r.state = 1;
}
void StatsRead::Poll(u32) { Record("StatsRead::Poll"); }
u32 StatsRead::HasRows(u32 read) {
  const StatsRead& s = *Translate<StatsRead>(read);
  return s.hasResult != 0 && s.rowCount > 0 && s.rows[0].rank > 1u ? 1 : 0;
}
u32 StatsRead::CanPageNext(u32 read) {
  const StatsRead& s = *Translate<StatsRead>(read);
  return s.hasResult != 0 && s.rowCount > 0 &&
                 static_cast<s64>(s.rows[0].rank) - 1 + s.rowCount < static_cast<s64>(s.total)
             ? 1
             : 0;
}
void StatsRead::PreviousPage(u32) { Record("StatsRead::PagePrevious"); }
void StatsRead::NextPage(u32) { Record("StatsRead::PageNext"); }

void RankedRead::Reset(u32 read) {
  RankedRead& r = *Translate<RankedRead>(read);
  r.state = 0;
  r.rowCount = 0;
  r.total = 0;
}
void RankedRead::Start(u32 read, u32, u32, u32) {
  Record("RankedRead::Start");
  RankedRead& r = *Translate<RankedRead>(read);
  if (r.state != 1u) r.state = 1;
}
void RankedRead::Poll(u32) { Record("RankedRead::Poll"); }
u32 RankedRead::CanPagePrevious(u32 read) {
  const RankedRead& r = *Translate<RankedRead>(read);
  return r.start != 0 && r.hasResult != 0 ? 1 : 0;
}
u32 RankedRead::HasMoreRows(u32 read) {
  const RankedRead& r = *Translate<RankedRead>(read);
  return r.hasResult != 0 && r.start + r.rowCount < r.total ? 1 : 0;
}
void RankedRead::PreviousPage(u32) { Record("RankedRead::PagePrevious"); }
void RankedRead::NextPage(u32) { Record("RankedRead::PageNext"); }
