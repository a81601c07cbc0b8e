/*
 * Turns changes in a session's peers into a short list of timed events. Each Update compares the
 * live peers with the roster saved by the previous one, logs who left, who joined and whose status
 * flag appeared, then saves the new roster. Events sit in a fixed array with the newest last. All
 * names pass through 16-byte buffers that are cut to 15 characters and terminated.
 */
#include "port/game/net/online/session_roster_log.h"

#include <cstring>

#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"

namespace {

using L = SessionRosterLog;

// The name of the peer's first player, within its 16 bytes.
const char* FirstName(u32 peer) { return NetPeer::At(peer).players[0].name; }
bool IsEmpty(const char* name) { return name[0] == '\0'; }

void CopyName(char (&to)[16], const char* from) {
  std::size_t n = 0;
  while (n < sizeof(to) - 1 && from[n] != '\0') ++n;
  // At most 15 characters were counted, so the fill below writes at least one zero and also clears
  // old text behind a shorter name.
  std::memcpy(to, from, n);
  std::memset(to + n, 0, sizeof(to) - n);
}

void AddEventNamed(L& log, u32 kind, const char* name) {
  // The entries overlap as they move down one place, hence memmove. The oldest event drops out of
  // the front and the last place becomes free.
  std::memmove(&log.events[0], &log.events[1], sizeof(RosterEvent) * (L::kEvents - 1));
  log.lastSequence = log.lastSequence + 1;
  RosterEvent& event = log.events[L::kEvents - 1];
  // Reset leaves the sequence at -1, so the first event gets number 0.
  event.sequence = static_cast<u32>(log.lastSequence.value());
  event.kind = kind;
  event.timer = L::kShowTicks;
  CopyName(event.name, name);
}

// Limits a stored count to the array's size, so the loops over the roster cannot run past its end.
u32 RosterCount(const L& log) { return log.rosterCount < L::kRoster ? log.rosterCount.value() : L::kRoster; }

u8 FlagsOf(u32 session, u32 peer) {
  const NetPeer& p = NetPeer::At(peer);
  u8 flags = 0;
  if ((p.peerFlags & NetPeer::kFlagLinkBit4) != 0) flags |= RosterEntry::kFlagStatus;
  if (p.connectionKind == 3) flags |= RosterEntry::kFlagConnection;
  if (SlotTable::ContainsPeer(NetSession::GetSlotTable(session), peer) != 0) flags |= RosterEntry::kFlagSlot;
  return flags;
}

}  // namespace

void SessionRosterLog::Construct(u32 log) {
  L& l = At(log);
  for (RosterEntry& entry : l.roster) entry.peerId = 0;
  Reset(log);
}

void SessionRosterLog::Reset(u32 log) {
  L& l = At(log);
  // -1 stands for no event yet, because 0 is already the number of the first one.
  l.lastSequence = -1;
  l.readMark = 0;
  l.rosterCount = 0;
  std::memset(l.events, 0, sizeof(l.events));
  std::memset(l.roster, 0, sizeof(l.roster));
}

void SessionRosterLog::AddEvent(u32 log, u32 kind, u32 name) {
  char copy[16];
  // Within 16 bytes of the given name, whatever follows it.
  for (u32 i = 0; i < sizeof(copy); ++i) copy[i] = static_cast<char>(Load<u8>(name + i));
  copy[sizeof(copy) - 1] = '\0';
  AddEventNamed(At(log), kind, copy);
}

void SessionRosterLog::Update(u32 log) {
  L& l = At(log);
  // Timers run down even without a session, and before new events are added, so an event logged in
  // this call keeps its full time until the next one.
  for (RosterEvent& event : l.events) {
    if (event.timer != 0) event.timer = event.timer - 1;
  }
  const u32 session = OnlineState::GetNetSession();
  // Leaving here keeps the saved roster, and the next update with an active session compares
  // against it.
  if (session == 0 || NetSession::IsActive(session) == 0) return;
  // Both logging steps need the roster of the previous update. Rebuilding it first would make
  // every peer look already known and hide every departure.
  LogLeaves(log, session);
  LogJoins(log, session);
  RebuildRoster(log, session);
}

void SessionRosterLog::LogLeaves(u32 log, u32 session) {
  L& l = At(log);
  const u32 local = NetSession::GetLocalPeer(session);
  for (u32 i = 0; i < RosterCount(l); ++i) {
    const RosterEntry& entry = l.roster[i];
    if (NetSession::GetPeerById(session, entry.peerId) != 0) continue;
    // This machine's own peer is not reported as leaving, even when the lookup by identifier
    // fails.
    if (local != 0 && NetPeer::At(local).peerId == entry.peerId) continue;
    const u8 held = RosterEntry::kFlagSlot | RosterEntry::kFlagConnection;
    // The mask includes the status bit but the expected value does not: slot and connection set
    // with status clear gives kLeftHeld, while all three set gives kLeft.
    const u32 kind = (entry.rosterFlags & (held | RosterEntry::kFlagStatus)) == held ? RosterEventKind::kLeftHeld
                                                                                     : RosterEventKind::kLeft;
    char name[16];
    CopyName(name, entry.name);
    AddEventNamed(l, kind, name);
  }
}

void SessionRosterLog::LogJoins(u32 log, u32 session) {
  L& l = At(log);
  const u32 local = NetSession::GetLocalPeer(session);
  for (u32 i = 0; i < NetSession::ActivePeerCount(session); ++i) {
    const u32 peer = NetSession::ActivePeer(session, i);
    if (peer == 0 || peer == local) continue;
    char name[16];
    CopyName(name, FirstName(peer));
    // RebuildRoster skips nameless peers as well, so such a peer is still unknown when its name
    // arrives and can be logged as joined then.
    if (IsEmpty(name)) continue;
    const RosterEntry* found = nullptr;
    for (u32 r = 0; r < RosterCount(l) && found == nullptr; ++r) {
      if (l.roster[r].peerId == NetPeer::At(peer).peerId) found = &l.roster[r];
    }
    if (found != nullptr) {
      // Compares the flag saved at the last rebuild with the peer's present one, so the event
      // marks the change and is not repeated once the roster holds the flag.
      if ((found->rosterFlags & RosterEntry::kFlagStatus) == 0 && NetPeer::HasPeerFlag4(peer) != 0) {
        AddEventNamed(l, RosterEventKind::kStatus, name);
      }
    } else if (SlotTable::ContainsPeer(NetSession::GetSlotTable(session), peer) == 0) {
      // A peer already in the slot table gets no join event, though RebuildRoster still records
      // it.
      AddEventNamed(l, RosterEventKind::kJoined, name);
    }
  }
}

void SessionRosterLog::RebuildRoster(u32 log, u32 session) {
  L& l = At(log);
  u32 count = 0;
  for (u32 i = 0; i < NetSession::ActivePeerCount(session) && count < kRoster; ++i) {
    const u32 peer = NetSession::ActivePeer(session, i);
    if (peer == 0 || IsEmpty(FirstName(peer))) continue;
    // The count advances only for peers that are kept, so the entries stay packed from the front.
    RosterEntry& entry = l.roster[count++];
    CopyName(entry.name, FirstName(peer));
    entry.peerId = NetPeer::At(peer).peerId;
    // These flags are what the next update uses to tell the kinds of departure apart, when the
    // peer itself can no longer be asked.
    entry.rosterFlags = FlagsOf(session, peer);
  }
  // Old entries beyond the new count are not erased; RosterCount keeps them out of the loops.
  l.rosterCount = count;
}
