// The end of a game: each player's result bits, one results write per
// player, the departed players removed and the platform session ended.

#include "kit/host/logging.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/services/peer_message_service.h"

namespace {

using S = PeerMessageServiceRecord;
namespace ps = peer_message_state;
namespace ms = match_task_state;
namespace rf = peer_record_flag;
namespace pms = PeerMessageService;

// One row of the results table per mode, each 136 bytes of which the pass
// reads the first word.
struct ResultRow {
  u32 identifier;
};
// Indexed by mode and then by row. Each mode has a single row, which is why ResultIdentifier
// accepts row 0 only.
constexpr ResultRow kResultRows[pms::kResultModes][1] = {
    {{0x00010001}}, {{0x00010002}}, {{0x00010003}}, {{0x00010004}}};

S& At(u32 service) { return S::At(service); }
u32 Task(u32 service) { return service + offsetof(S, task); }
RecordGroup& Group(u32 service) { return At(service).players.groups[0]; }
// The stored count is capped at the size of the records array, so loops over it cannot run past
// the end.
u32 RecordCount(u32 service) {
  const u32 count = Group(service).count;
  return count < RecordGroup::kMaxRecords ? count : RecordGroup::kMaxRecords;
}
u64 UserIdOf(const GroupedRecord& r) {
  u64 id = 0;
  // The first byte is the most significant: bytes ending in 01 02 give 0x102.
  for (u8 b : r.userId) id = (id << 8) | b;
  return id;
}

// Every record: those matching `select` keep `keep_in` and gain `set_in`,
// the others keep `keep_out` and gain `set_out`.
void Mark(u32 service, u8 select, u8 keep_in, u8 set_in, u8 keep_out, u8 set_out) {
  for (u32 i = 0; i < RecordCount(service); ++i) {
    u8& f = Group(service).records[i].flags;
    // The keep mask is applied before the set bits, so a bit named in both the cleared and the set
    // part ends up set. An odd requested result, for example, clears B, C and D and then sets B
    // and C again.
    f = (f & select) != 0 ? static_cast<u8>((f & keep_in) | set_in) : static_cast<u8>((f & keep_out) | set_out);
  }
}

// kResultA is not among these, so a mask that clears kResultBits leaves it as it was.
constexpr u8 kResultBits = rf::kResultB | rf::kResultC | rf::kResultD;

}  // namespace

// Stays in the playing state while the session is active, nobody has departed and no result was
// requested. Otherwise it marks the records once, by the first cause that applies, and starts the
// writes at the first record. A departure takes precedence over a requested result.
void PeerMessageService::StepPlaying(u32 service) {
  S& s = At(service);
  const u32 state = NetSessionRecord::At(s.session).state;
  if (state == NetSessionState::kEnded) {
    MarkSessionEnded(service);
  } else if (state == NetSessionState::kActive) {
    // This call also sets the kDeparted flags by which MarkDeparted selects, so it has to come
    // first.
    if (FindDepartedPlayers(service) != 0) {
      MarkDeparted(service);
    } else if (s.resultRequested != 0) {
      MarkRequestedResult(service, s.resultValue & 1u);
    } else {
      return;
    }
  } else {
    MarkSessionLost(service);
  }
  // WriteNextRecord reads the record at the cursor, so the cursor is reset before it. With no
  // records it returns 0 and the state becomes kFailed.
  s.cursorGroup = 0;
  s.cursorRecord = 0;
  s.state = WriteNextRecord(service) != 0 ? ps::kWritingResults : ps::kFailed;
}

void PeerMessageService::MarkSessionEnded(u32 service) {
  // Local players gain C and lose D. The others gain B and D, and lose C because it is missing
  // from their keep mask.
  Mark(service, rf::kLocal, static_cast<u8>(~(rf::kResultC | rf::kResultD)), rf::kResultC,
       rf::kReady | rf::kDeparted | rf::kResultA | 0x01, rf::kResultB | rf::kResultD);
}

void PeerMessageService::MarkSessionLost(u32 service) {
  // The reverse of an ended session: here the local players gain B and D and lose C, while the
  // others gain C and lose D.
  Mark(service, rf::kLocal, static_cast<u8>(~kResultBits), rf::kResultB | rf::kResultD,
       rf::kReady | rf::kDeparted | rf::kResultA | rf::kResultB | 0x01, rf::kResultC);
}

void PeerMessageService::MarkDeparted(u32 service) {
  // Players who left get B and D. Those who remain get C, lose D and keep B if they had it.
  Mark(service, rf::kDeparted, static_cast<u8>(~kResultBits), rf::kResultB | rf::kResultD,
       static_cast<u8>(~(rf::kDeparted | rf::kResultC | rf::kResultD)), rf::kResultC);
}

void PeerMessageService::MarkRequestedResult(u32 service, u32 odd) {
  if (odd != 0) {
    // Selecting by 0xFF matches a record with at least one flag set. A record whose flags are 0
    // takes the other side, where keep 0xFF and set 0 leave it at 0.
    Mark(service, 0xFF, static_cast<u8>(~kResultBits), rf::kResultB | rf::kResultC, 0xFF, 0);
  } else {
    Mark(service, 0xFF, 0xFF, rf::kResultA | rf::kResultC | rf::kResultD, 0xFF, 0);
  }
}

u32 PeerMessageService::FindDepartedPlayers(u32 service) {
  const u32 session = At(service).session;
  u32 any = 0;
  for (u32 i = 0; i < RecordCount(service); ++i) {
    GroupedRecord& r = Group(service).records[i];
    // The mask drops the two lowest bits of the player id, so 0x0107 looks up peer 0x0104.
    const u32 peer = NetSession::GetPeerById(session, r.playerId & 0xFFFCu);
    if (peer == 0 || NetPeer::At(peer).linkState == NetPeerState::kClosed) {
      r.flags |= rf::kDeparted;
      // The loop goes on after the first hit, because every departed player needs the flag.
      any = 1;
    }
  }
  return any;
}

// Returns 1 once the record's writes are under way and 0 when the cursor is past the records or
// the results request did not start. The stats write is issued for each record reached, while the
// results request is sent only if an entry was built.
u32 PeerMessageService::WriteNextRecord(u32 service) {
  S& s = At(service);
  s.resultEntryCount = 0;
  if (s.cursorGroup != 0 || s.cursorRecord >= RecordCount(service)) return 0;
  const GroupedRecord& r = Group(service).records[s.cursorRecord];
  if ((r.flags & (rf::kResultA | rf::kResultB)) != 0) {
    BuildRecordResult(service, 0);
    // The second row is tried only when no record in the table has a value.
    if (GroupedRecordTable::AnyRecordHasValue(service + offsetof(S, players)) == 0) BuildRecordResult(service, 1);
  }
  MatchSessionTask::WriteStats(Task(service), UserIdOf(r));
  if (s.resultEntryCount == 0) return 1;
  return OnlineStubStartRequest(s.resultEntryCount, service + offsetof(S, resultEntries), sizeof(s.resultReply),
                                service + offsetof(S, resultReply),
                                service + offsetof(S, resultRequest)) == kOnlineRequestPending
             ? 1
             : 0;
}

void PeerMessageService::BuildRecordResult(u32 service, u32 second_row) {
  S& s = At(service);
  if (s.cursorGroup != 0 || s.cursorRecord >= RecordCount(service)) return;
  const GroupedRecord& r = Group(service).records[s.cursorRecord];
  // Computed ahead of the checks below, so it also runs for records that add no entry to the
  // request.
  const u64 value = GroupedRecordTable::ComputeResultValue(
      service + offsetof(S, players), s.cursorGroup, s.cursorRecord, (r.flags & rf::kResultA) != 0 ? 1 : 0, second_row);
  // Only a local player with kResultA is reported; a record with B alone passes the test in
  // WriteNextRecord but adds nothing here.
  if ((r.flags & rf::kLocal) == 0 || (r.flags & rf::kResultA) == 0) return;
  if (s.resultEntryCount >= S::kMaxResultEntries) return;
  const u32 entry = service + offsetof(S, resultEntries) + s.resultEntryCount * S::kResultEntryBytes;
  // An entry holds the identifier in its first 4 bytes and the value in the 8 bytes after it.
  Store<u32>(entry, ResultIdentifier(s.mode, s.resultRow));
  Store<u64>(entry + 4, value);
  s.resultEntryCount = static_cast<u8>(s.resultEntryCount + 1);
}

// Waits for two things in turn: the results request, then the session task's stats write. A
// non-zero entry count means that the request is still to be collected. Success resets it to 0, so
// the next call goes on to the task.
void PeerMessageService::StepWriteResults(u32 service) {
  S& s = At(service);
  const u32 request = service + offsetof(S, resultRequest);
  if (s.resultEntryCount != 0) {
    if (Load<u32>(request) == kOnlineRequestPending) return;
    if (PlatformGetAsyncRequestResult(request, 0, 0) != 0) {
      s.state = ps::kFailed;
    } else {
      s.resultEntryCount = 0;
    }
    return;
  }
  // The cursor moves only after the current player's stats write is done, so writes for two
  // players never overlap.
  if (MatchSessionTask::IsBusy(Task(service)) != 0) return;
  s.cursorRecord = static_cast<u8>(s.cursorRecord + 1);
  // With three records the cursor runs 0, 1, 2; at 3 it returns to 0 and the group advances.
  if (s.cursorRecord >= RecordCount(service)) {
    s.cursorGroup = static_cast<u8>(s.cursorGroup + 1);
    s.cursorRecord = 0;
  }
  if (s.cursorGroup >= GroupedRecordTable::kGroups) {
    FinishResults(service);
  } else if (WriteNextRecord(service) == 0) {
    s.state = ps::kFailed;
  }
}

// Departed players are removed first, and the session is not ended in that same call: the state
// goes to kAwaitLeave. With nobody departed the session is ended at once.
void PeerMessageService::FinishResults(u32 service) {
  S& s = At(service);
  // The ids are handed over by guest address, so the array lives on the guest stack, 8 bytes for
  // each id.
  GuestStackFrame frame(8 * MatchSessionTask::kRemotePlayers);
  u32 departed = 0;
  for (u32 i = 0; i < RecordCount(service); ++i) {
    const GroupedRecord& r = Group(service).records[i];
    if ((r.flags & rf::kDeparted) == 0) continue;
    // Tested before the store, since the frame has room for kRemotePlayers ids only.
    if (departed == MatchSessionTask::kRemotePlayers) {
      // The platform takes three ids; the others stay members of a
      // session that is about to end anyway.
      TOL_LOG_DEBUG(GetCoreLogCategory(), "Game session: more than {} players departed", departed);
      break;
    }
    Store<u64>(frame.address() + 8 * departed, UserIdOf(r));
    ++departed;
  }
  const u32 task = Task(service);
  if (departed != 0) {
    MatchSessionTask::LeavePlayers(task, frame.address(), departed);
    s.state = ps::kAwaitLeave;
    return;
  }
  MatchSessionTask& t = MatchSessionTask::At(task);
  if (t.state == ms::kStarted) {
    // A task that has already failed gets no End call, yet the service still moves on to
    // kAwaitEnded.
    if ((t.base.flags & online_task_flag::kFailed) == 0) MatchSessionTask::End(task);
  } else {
    t.state = ms::kFaulted;
  }
  s.state = ps::kAwaitEnded;
}

u32 PeerMessageService::ResultIdentifier(u32 mode, u32 row) {
  // An unknown mode or a row other than 0 gives identifier 0 rather than reading outside the
  // table.
  if (mode >= kResultModes || row != 0) return 0;
  return kResultRows[mode][row].identifier;
}
