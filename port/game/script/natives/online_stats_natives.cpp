/*
 * Lets scripts read online statistics and leaderboards, page through them and submit rows. A
 * native takes its arguments from the call record and leaves its answer there, while the reads and
 * requests themselves belong to the services object that Holder looks up anew on each call.
 * Natives that take time call NativeWait and are run again with the same record; those with a
 * start and a poll phase tell them apart by firstCall, which is zero on the later runs. A typical
 * script starts a query or opens a leaderboard, waits for it, and then asks for row counts and
 * copies rows into its own arrays.
 */
#include "port/game/script/natives/online_stats_natives.h"
#include "port/game/core/maths/float_to_int.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/online/platform_users.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/services/game_online_services.h"
#include "port/game/net/services/online_stats.h"
#include "port/game/net/services/online_ui.h"
#include "port/game/script/natives/native_values.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"

namespace {

namespace slot = online_services_slot;

u32 Holder() { return GameOnlineServicesInstance(); }

const GameOnlineServices* HolderRecord() {
  const u32 holder = Holder();
  return holder != 0 ? Translate<GameOnlineServices>(holder) : nullptr;
}
// Null stands both for no services object and for a read that has not been made, so callers need a
// single test.
const StatsRead* Stats() {
  const GameOnlineServices* h = HolderRecord();
  return h != nullptr && h->base.statsRead != 0u ? Translate<StatsRead>(h->base.statsRead) : nullptr;
}
const RankedRead* Ranked() {
  const GameOnlineServices* h = HolderRecord();
  return h != nullptr && h->base.rankedRead != 0u ? Translate<RankedRead>(h->base.rankedRead) : nullptr;
}

s32 IntArgument(const NativeCallRecord* record, u32 i) { return static_cast<s32>(record->ArgumentPayload(i)); }
f32 FloatArgument(const NativeCallRecord* record, u32 i) { return std::bit_cast<f32>(record->ArgumentPayload(i)); }

// The code for arrays is read from the type's descriptor in guest memory, so it is compared at run
// time and cannot be a case label.
s32 ArrayCode() { return Translate<ScriptTypeDescriptor>(ScriptArray::Descriptor())->code; }

// The online user request record; 0 before online start-up made it.
u32 UserRequest() { return OnlineState::GetServiceObject(); }

// A check that returns an error counts as a privilege not held, whatever the flag says.
bool HoldsPrivilege(u32 pad, u32 privilege) {
  be<u32> held = 0;
  return PlatformCheckUserPrivilege(pad, privilege, &held) == 0 && held != 0u;
}

// The integer of a script number as a submission field takes it: floats
// floor and saturate.
struct Field {
  // For the integer columns; real keeps the unrounded number for the rating column.
  u32 word;
  f64 real;
};
// A float of -1.5 gives word 0xFFFFFFFE (-2) and real -1.5. The payload 0xFFFFFFFF keeps its word
// either way, but its real is -1.0 as Int and 4294967295.0 as UInt. Any other type, nil included,
// gives word 0 and the default rating.
Field FieldOf(const ScriptValue& v, f64 default_real) {
  switch (v.type) {
    case ScriptType::Float: {
      const f64 real = std::bit_cast<f32>(u32{v.payload});
      return {static_cast<u32>(TruncateToS32(std::floor(real))), real};
    }
    case ScriptType::Int:
      return {v.payload, static_cast<f64>(static_cast<s32>(u32{v.payload}))};
    case ScriptType::UInt:
      return {v.payload, static_cast<f64>(u32{v.payload})};
    default:
      return {0, default_real};
  }
}

// The column number decides the field, so this order is the layout scripts must use for a row.
// BuildRecords passes 0 to 4.
void StoreField(StatisticsRecord& r, u32 j, const Field& f) {
  switch (j) {
    case 0:
      r.field0 = f.word;
      break;
    case 1:
      r.viewCode = f.word;
      break;
    case 2:
      r.value = static_cast<s32>(f.word);
      break;
    case 3:
      // Only the low byte is kept: 260 is stored as 4.
      r.tag = static_cast<u8>(f.word);
      break;
    default:
      r.rating = f.real;
      break;
  }
}

// Element i of an array value, or the nil value past its count.
const ScriptValue& ElementOrNil(const ScriptValue* array, s32 i) {
  return *Translate<ScriptValue>(ScriptArray::ElementAddress(array, i));
}

// Builds the records of the rows in `rows` (an array of arrays); false
// after the assertion on a value that is not an array.
bool BuildRecords(const ScriptValue* rows, s32 count, StatisticsRecord* records) {
  const f64 default_real = Load<f64>(OnlineStatsNatives::kDefaultRating);
  // All kMaxRows records are written whatever the count is, so the caller's buffer must hold that
  // many, and count must not exceed it.
  for (u32 i = 0; i < OnlineStatsNatives::kMaxRows; ++i) {
    records[i] = StatisticsRecord{};
    // This preset lasts only in records past count. A given row has all five columns stored below,
    // so a row without a fourth element ends with tag 0, and without a fifth with the default
    // rating.
    records[i].tag = 4;
    records[i].rating = default_real;
  }
  const s32 array_code = ArrayCode();
  for (s32 i = 0; i < count; ++i) {
    if (!GuestCheck(rows->type == array_code)) {
      return false;
    }
    const ScriptValue& row = ElementOrNil(rows, i);
    for (u32 j = 0; j < 5; ++j) {
      if (!GuestCheck(row.type == array_code)) {
        return false;
      }
      // A short row is allowed: the columns it lacks read as nil and take FieldOf's defaults.
      StoreField(records[i], j, FieldOf(ElementOrNil(&row, static_cast<s32>(j)), default_real));
    }
  }
  return true;
}

// Element `index` of the array gets `value` when the array has it; false
// after the assertion on a value that is not an array.
bool AssignElement(const ScriptValue* array, s32 index, const ScriptValue* value) {
  if (!GuestCheck(array->type == ArrayCode())) {
    return false;
  }
  const ScriptArray& a = ScriptArray::At(array->payload);
  // An index past the end is skipped and still counts as success, so a script that passes an array
  // of two elements gets just the first two values. The index must not be negative; the caller
  // uses 0 to 4.
  if (index < a.count) {
    Translate<ScriptValue>(a.elements + static_cast<u32>(index) * sizeof(ScriptValue))->Assign(value);
  }
  return true;
}

}  // namespace

// guest 0x824CB880
void OnlineStatsNatives::ForwardSlot8(ScriptVm*, NativeCallRecord* record) {
  // The whole record is handed on by guest address, so arguments and result are left to the called
  // method. Without a services object the result stays untouched.
  if (const u32 holder = Holder(); holder != 0) {
    GuestVirtualCall<void>(holder, slot::kWithRecordB, tol::memory::HostToGuest(record));
  }
}
GUEST_FUNCTION(0x824CB880, OnlineStatsNatives::ForwardSlot8);

// guest 0x824CB898
void OnlineStatsNatives::ForwardSlot4(ScriptVm*, NativeCallRecord* record) {
  if (const u32 holder = Holder(); holder != 0) {
    GuestVirtualCall<void>(holder, slot::kWithRecordA, tol::memory::HostToGuest(record));
  }
}
GUEST_FUNCTION(0x824CB898, OnlineStatsNatives::ForwardSlot4);

// guest 0x824CB8B0
void OnlineStatsNatives::ShowRowGamerCard(ScriptVm*, NativeCallRecord* record) {
  const u32 q = UserRequest();
  if (q == 0) {
    return;
  }
  // Arguments 1 to 3 pick the row; argument 0 is not read.
  const u32 row =
      NetSlotTable::GetRecord(Holder(), IntArgument(record, 1), IntArgument(record, 2), IntArgument(record, 3));
  if (row != 0) {
    UserQueryHolder::ShowGamerCard(q, ActiveUserPad(), row);
  }
}
GUEST_FUNCTION(0x824CB8B0, OnlineStatsNatives::ShowRowGamerCard);

// guest 0x824CBA18
void OnlineStatsNatives::GetLastViewCode(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(MapCode52(kViewCodeCount - 1));
}
GUEST_FUNCTION(0x824CBA18, OnlineStatsNatives::GetLastViewCode);

// guest 0x824CBA70
void OnlineStatsNatives::CanViewRowProfile(ScriptVm* vm, NativeCallRecord* record) {
  // Set first, so that each early return below answers no.
  record->SetResultInt(0);
  const u32 pad = ActiveUserPad();
  GuestStackFrame list(sizeof(LocalPlayerList));
  std::memset(list.as<u8>(), 0, sizeof(LocalPlayerList));
  LocalPlayerList::Add(list.address(), pad);
  const u32 q = UserRequest();
  // The first run settles what it can from privileges alone: the general one answers 1 at once,
  // the friends one needs a query before the row can be judged, and with neither the answer stays
  // 0.
  if (record->firstCall != 0) {
    if (HoldsPrivilege(pad, kPrivilegeProfiles)) {
      record->SetResultInt(1);
      return;
    }
    if (q != 0 && HoldsPrivilege(pad, kPrivilegeFriendsProfiles)) {
      UserQueryHolder::StartQuery(q, list.address());
      NativeWait(vm);
    }
    return;
  }
  if (q == 0) {
    return;
  }
  UserQuery& query = UserQueryHolder::At(q).query;
  // The query advances only by the Step made here, one for each run. The state is tested before
  // the step, so a query that finishes during it is noticed on the next run.
  if (query.state == UserQuery::kRunning) {
    UserQuery::Step(tol::memory::HostToGuest(&query));
    NativeWait(vm);
    return;
  }
  if (query.state == UserQuery::kFailed) {
    return;
  }
  const u32 row =
      NetSlotTable::GetRecord(Holder(), IntArgument(record, 1), IntArgument(record, 2), IntArgument(record, 3));
  if (row != 0) {
    // Reached once the query has neither failed nor is still running; the answer is whether the
    // row's user is among those it found.
    record->SetResultInt(UserQueryHolder::IsUserFound(q, row));
  }
}
GUEST_FUNCTION(0x824CBA70, OnlineStatsNatives::CanViewRowProfile);

// guest 0x824CBC40
void OnlineStatsNatives::PollTaskState(ScriptVm* vm, NativeCallRecord* record) {
  const s32 state = OnlineStats::GetTaskState();
  // State 1 keeps the script waiting. There is no firstCall test, because each run reads the state
  // afresh and overwrites the result.
  if (state == 1) {
    NativeWait(vm);
  }
  record->SetResultInt(state);
}
GUEST_FUNCTION(0x824CBC40, OnlineStatsNatives::PollTaskState);

// guest 0x824CBCC0
void OnlineStatsNatives::GetRowCount(ScriptVm*, NativeCallRecord* record) {
  // Any kind other than kRankedKind means the statistics read. The count is given whatever state
  // the read is in, while HasResult and GetFirstRowIndex require it to be done.
  if (IntArgument(record, 0) == OnlineStats::kRankedKind) {
    const RankedRead* r = Ranked();
    record->SetResultInt(r != nullptr ? r->rowCount.value() : 0);
  } else {
    const StatsRead* s = Stats();
    record->SetResultInt(s != nullptr ? s->rowCount : 0);
  }
}
GUEST_FUNCTION(0x824CBCC0, OnlineStatsNatives::GetRowCount);

// guest 0x824CBD70
void OnlineStatsNatives::HasResult(ScriptVm*, NativeCallRecord* record) {
  if (IntArgument(record, 0) == OnlineStats::kRankedKind) {
    const RankedRead* r = Ranked();
    record->SetResultInt(r != nullptr && r->state == RankedRead::kDone ? 1 : 0);
  } else {
    const StatsRead* s = Stats();
    record->SetResultInt(s != nullptr && s->state == StatsRead::kDone ? 1 : 0);
  }
}
GUEST_FUNCTION(0x824CBD70, OnlineStatsNatives::HasResult);

// guest 0x824CBDF8
void OnlineStatsNatives::GetFirstRowIndex(ScriptVm*, NativeCallRecord* record) {
  if (IntArgument(record, 0) == OnlineStats::kRankedKind) {
    const RankedRead* r = Ranked();
    record->SetResultInt(r != nullptr && r->state == RankedRead::kDone ? r->pageStart.value() : 0);
  } else {
    const StatsRead* s = Stats();
    // Ranks count from 1 and the answer from 0: a page whose first row has rank 101 answers 100.
    // An answer of 0 can mean the top page or no finished read, which HasResult tells apart.
    record->SetResultInt(s != nullptr && s->state == StatsRead::kDone ? static_cast<s32>(s->rows[0].rank.value()) - 1
                                                                      : 0);
  }
}
GUEST_FUNCTION(0x824CBDF8, OnlineStatsNatives::GetFirstRowIndex);

// guest 0x824CBE90
void OnlineStatsNatives::FindLocalPlayerRow(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(OnlineStats::FindLocalPlayerRow(Holder(), IntArgument(record, 0)));
}
GUEST_FUNCTION(0x824CBE90, OnlineStatsNatives::FindLocalPlayerRow);

// guest 0x824CBEF0
void OnlineStatsNatives::StartQuery(ScriptVm* vm, NativeCallRecord* record) {
  const u32 holder = Holder();
  if (holder == 0) {
    record->SetResultInt(0);
    return;
  }
  // The fourth argument is optional, and leaving it out means to wait.
  const bool wait = record->argumentCount > 3u ? record->ArgumentPayload(3) != 0 : true;
  const s32 answer = GuestVirtualCall<s32>(holder, slot::kThreeArgumentsB, record->ArgumentPayload(0),
                                           record->ArgumentPayload(1), record->ArgumentPayload(2));
  record->SetResultInt(answer);
  // Only answer 1 waits. A run after the wait makes the same call again, so the script goes on
  // once the answer is something else.
  if (wait && answer == 1) {
    NativeWait(vm);
  }
}
GUEST_FUNCTION(0x824CBEF0, OnlineStatsNatives::StartQuery);

// guest 0x824CBFD8
void OnlineStatsNatives::TurnPageBack(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(OnlineStats::TurnPageBack(Holder(), IntArgument(record, 0)));
}
GUEST_FUNCTION(0x824CBFD8, OnlineStatsNatives::TurnPageBack);

// guest 0x824CC038
void OnlineStatsNatives::TurnPageForward(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(OnlineStats::TurnPageForward(Holder(), IntArgument(record, 0)));
}
GUEST_FUNCTION(0x824CC038, OnlineStatsNatives::TurnPageForward);

// guest 0x824CC098
void OnlineStatsNatives::CallSlot12(ScriptVm*, NativeCallRecord* record) {
  // Takes the same three arguments as StartQuery but goes to another slot and never waits.
  const u32 holder = Holder();
  record->SetResultInt(holder != 0 ? GuestVirtualCall<s32>(holder, slot::kThreeArgumentsA, record->ArgumentPayload(0),
                                                           record->ArgumentPayload(1), record->ArgumentPayload(2))
                                   : 0);
}
GUEST_FUNCTION(0x824CC098, OnlineStatsNatives::CallSlot12);

namespace {

// Shared by both leaderboard natives, so they start a reader in the same way. Argument 0 is not
// read, argument 3 is cut to its low byte, and argument 4 must be a script float because its bits
// are taken as they are.
s32 OpenLeaderboardFor(const NativeCallRecord* record, u32 holder) {
  return CreateLeaderboardReader(holder, IntArgument(record, 1), IntArgument(record, 2),
                                 static_cast<u8>(record->ArgumentPayload(3)), FloatArgument(record, 4));
}

}  // namespace

// guest 0x824CC110
void OnlineStatsNatives::OpenLeaderboard(ScriptVm*, NativeCallRecord* record) {
  const u32 holder = Holder();
  record->SetResultInt(holder != 0 ? OpenLeaderboardFor(record, holder) : 0);
}
GUEST_FUNCTION(0x824CC110, OnlineStatsNatives::OpenLeaderboard);

// guest 0x824CC180
void OnlineStatsNatives::CopyRowToTable(ScriptVm*, NativeCallRecord* record) {
  // Fills the script's array with rank, name, value, the first cleared entry and tag, at indices 0
  // to 4. When the row does not exist the array is left as it was.
  const u32 row = OnlineStats::ReadRow(Holder(), IntArgument(record, 0), IntArgument(record, 1));
  if (row == 0) {
    return;
  }
  const SelectedRow& sel = *Translate<SelectedRow>(row);
  // Holds a reference of its own, so the array stays alive until the native returns.
  const NativeArgumentCopy array(record, 2);
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* element = frame.as<ScriptValue>();
  *element = ScriptValue{};
  const auto assign = [&](s32 index) {
    const bool ok = AssignElement(array.value(), index, element);
    // One scratch value serves all five columns. Its reference is dropped after each store, failed
    // ones included, and it is reset to nil, so neither the next column nor an early return leaves
    // the name's string behind.
    element->Release();
    *element = ScriptValue{};
    return ok;
  };
  element->SetInt(static_cast<s32>(sel.rank.value()));
  if (!assign(0)) {
    return;
  }
  ScriptString::Duplicate(element, sel.name);
  if (!assign(1)) {
    return;
  }
  element->SetInt(static_cast<s32>(sel.value.value()));
  if (!assign(2)) {
    return;
  }
  element->SetInt(static_cast<s32>(sel.cleared[0].value()));
  if (!assign(3)) {
    return;
  }
  element->SetInt(sel.tag);
  assign(4);
}
GUEST_FUNCTION(0x824CC180, OnlineStatsNatives::CopyRowToTable);

// guest 0x824CC328
void OnlineStatsNatives::PollRequest(ScriptVm*, NativeCallRecord* record) {
  const u32 holder = Holder();
  if (holder == 0) {
    // Without a services object the answer is 1 and not 0, since 0 is what a script reads as still
    // running.
    record->SetResultInt(1);
    return;
  }
  const s32 r = GameOnlineServices::Poll(holder, record->ArgumentPayload(0) != 0 ? 1u : 0u);
  // Poll gives 2 while the request runs, which scripts see as 0; other answers pass unchanged.
  record->SetResultInt(r == 2 ? 0 : r);
}
GUEST_FUNCTION(0x824CC328, OnlineStatsNatives::PollRequest);

// guest 0x824CC3A8
void OnlineStatsNatives::SubmitRows(ScriptVm* vm, NativeCallRecord* record) {
  const u32 holder = Holder();
  const bool wait = record->ArgumentPayload(1) != 0;
  if (holder == 0) {
    record->SetResultInt(0);
    return;
  }
  // Later runs only poll and do not send the rows again. While the request runs the result is 0;
  // at the end it becomes 1 for a positive answer and -1 for zero or less.
  if (record->firstCall == 0) {
    const s32 r = GameOnlineServices::Poll(holder, 1);
    if (r == 2) {
      record->SetResultInt(0);
      if (wait) {
        NativeWait(vm);
      }
      return;
    }
    record->SetResultInt(r > 0 ? 1 : -1);
    return;
  }
  const NativeArgumentCopy rows(record, 0);
  // A failed check here or in BuildRecords returns without setting a result.
  if (!GuestCheck(rows.value()->type == ArrayCode())) {
    return;
  }
  const s32 count = ScriptArray::Length(rows.value());
  // The record array holds four rows; a fifth has nowhere to go.
  if (count > static_cast<s32>(kMaxRows)) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "SubmitRows: {} rows given, at most {} are submitted; nothing is submitted",
                  count, kMaxRows);
    record->SetResultInt(-1);
    return;
  }
  // The records are built in guest memory because SubmitRecords takes a guest address.
  GuestStackFrame frame(kMaxRows * sizeof(StatisticsRecord));
  StatisticsRecord* records = frame.as<StatisticsRecord>();
  if (!BuildRecords(rows.value(), count, records)) {
    return;
  }
  if (OnlineStats::SubmitRecords(holder, frame.address(), count) < 0) {
    record->SetResultInt(-1);
    return;
  }
  if (!wait) {
    // Without waiting, 1 means only that the submission was accepted; PollRequest can follow its
    // progress.
    record->SetResultInt(1);
    return;
  }
  // Provisional: the polling runs replace it.
  record->SetResultInt(0);
  NativeWait(vm);
}
GUEST_FUNCTION(0x824CC3A8, OnlineStatsNatives::SubmitRows);

// guest 0x824CC728
void OnlineStatsNatives::OpenLeaderboardAndWait(ScriptVm* vm, NativeCallRecord* record) {
  const u32 holder = Holder();
  if (holder == 0) {
    record->SetResultInt(0);
    return;
  }
  if (record->firstCall != 0) {
    const s32 answer = OpenLeaderboardFor(record, holder);
    record->SetResultInt(answer);
    // Any other answer from opening is final and goes back to the script at once.
    if (answer == 1) {
      NativeWait(vm);
    }
    return;
  }
  const s32 r = GameOnlineServices::Poll(holder, 1);
  // The poll's answer is stored as it is, so the result reads 2 during the wait, where PollRequest
  // would show 0. The run that ends the wait overwrites it.
  record->SetResultInt(r);
  if (r == 2) {
    NativeWait(vm);
  }
}
GUEST_FUNCTION(0x824CC728, OnlineStatsNatives::OpenLeaderboardAndWait);
