/*
 * Manages the life and peer table of one network session whose fixed-size record is reached
 * through a u32 address. Construct must run first, Reset returns the record to its starting state
 * between games, and Destroy tears it down. Peers live in a fixed pool, while a separate table of
 * pool addresses names the active ones and is kept in descending peerId order. Lookups by id
 * binary-search that table, so it has to be sorted again after ids change. The slot calculations
 * combine bit fields of the settings word with player counts taken from the same table.
 */
#include "port/game/net/online/net_session.h"

#include <algorithm>
#include <cstring>

#include "kit/system/call_log.h"
#include "platform/online/online_sockets.h"
#include "port/game/net/online/keyed_message_object.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/online/session_negotiation.h"
#include "port/game/net/online/session_stats_exchange.h"

namespace {

using R = NetSessionRecord;

// The session value is an address, and the result refers to the record itself, so assignments
// through it change the live session.
R& S(u32 session) { return R::At(session); }
NetPeer& P(u32 peer) { return NetPeer::At(peer); }
u32 IdOf(u32 peer) { return P(peer).peerId; }
u32 LinkOf(u32 peer) { return P(peer).linkState; }

// Gives the address of pool slot k. Slot numbers are unrelated to table positions: the peer in
// slot 5 can stand first in the table.
u32 PoolSlot(u32 session, u32 k) { return session + NetSession::kPeerSlots + NetSession::kPeerSlotSize * k; }

bool SameBytes(u32 a, u32 b, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    if (Load<u8>(a + i) != Load<u8>(b + i)) return false;
  }
  return true;
}

// Searches linearly by address, not by id, so it works even while the table is unsorted.
bool InTable(u32 session, u32 peer) {
  for (u32 i = 0; i < NetSession::ActivePeerCount(session); ++i) {
    if (NetSession::ActivePeer(session, i) == peer) return true;
  }
  return false;
}

// The default settings word starts with the hex digits 6, 8, 0, 0, which gives PublicBase 6,
// PlayerCap 8 and no reserved or private slots. Each 16-byte record is zeroed first and marked
// afterwards, since the mark sits in its first byte.
void ResetDescription(R& s) {
  s.descWord2 = 0;
  s.settings = R::kDefaultSettings;
  std::memset(s.descRecordA, 0, sizeof(s.descRecordA));
  std::memset(s.descRecordB, 0, sizeof(s.descRecordB));
  s.descRecordA[0] = R::kDescRecordMark;
  s.descRecordB[0] = R::kDescRecordMark;
}

// Offsets within the session record. Entry i pairs with entry i of kPacketChannels, so the two
// arrays have to be reordered together.
constexpr u32 kPacketsInClearOrder[] = {offsetof(R, key32Packet), offsetof(R, key33Packet), offsetof(R, statusPacket),
                                        offsetof(R, playersPacket)};
constexpr u32 kPacketChannels[] = {0, 1, 2, 2};

// The player counts of the live peers other than `excluded` whose
// modeClass passes the test.
template <typename Pass>
u32 CountPlayers(u32 session, u32 excluded, Pass pass) {
  // An excluded peer of 0 leaves nobody out, because empty entries are skipped anyway. For
  // example, a peer of sessionIdKind 1 and one of another counted kind with playerCount 1 add up
  // to 3.
  u32 players = 0;
  for (u32 i = 0; i < NetSession::ActivePeerCount(session); ++i) {
    const u32 peer = NetSession::ActivePeer(session, i);
    if (peer == 0 || peer == excluded) continue;
    const NetPeer& p = P(peer);
    if (p.linkState == NetPeerState::kClosed || p.sessionIdKind == 2 || !pass(p.modeClass.value())) continue;
    players += p.sessionIdKind == 1 ? 2 : p.playerCount.value();
  }
  return players;
}

// Settings bit fields.
u64 SettingsOf(u32 session) { return S(session).settings; }
// These readers take fields from the top of the settings word downwards: 4 bits, 4 bits, 3 bits, 3
// bits. They are signed so that the slot subtractions below can go negative and be clamped instead
// of wrapping round.
s32 PublicBase(u32 session) { return static_cast<s32>((SettingsOf(session) >> 60) & 0xF); }
s32 PlayerCap(u32 session) { return static_cast<s32>((SettingsOf(session) >> 56) & 0xF); }
s32 ReservedSlots(u32 session) { return static_cast<s32>((SettingsOf(session) >> 53) & 0x7); }
s32 PrivateSlots(u32 session) { return static_cast<s32>((SettingsOf(session) >> 50) & 0x7); }
bool CountsSlots(u32 session) {
  const u32 state = S(session).state;
  return state == NetSessionState::kConnecting || state == NetSessionState::kActive;
}

bool MarksPrecede(u32 local_mark, u32 host_mark) {
  return (local_mark == 255 && host_mark == 0) || local_mark < host_mark;
}

}  // namespace

// ---------------------------------------------------------------------------
// The record

u32 NetSession::Construct(u32 session) {
  R& s = S(session);
  PlatformSessionLink::Construct(session + offsetof(R, platform));
  SlotTable::Construct(session + offsetof(R, slots));
  SlotWordArbiter::Construct(session + offsetof(R, arbiter));
  ResetDescription(s);
  s.localPlayers.count = 0;
  for (LocalPlayerEntry& entry : s.localPlayers.entries) entry.slotWord = 0;
  for (u32 i = 0; i < 4; ++i) {
    const u32 packet = session + kPacketsInClearOrder[i];
    // The packet's buffer begins directly after its NetPacket header, matching the layout of
    // SessionPacket.
    NetPacket::Construct(packet, packet + sizeof(NetPacket), kPacketChannels[i]);
  }
  for (u32 k = 0; k < kMaxPeers; ++k) NetPeer::Construct(PoolSlot(session, k));
  // Reset and Destroy compare the handle with kClosed to decide whether there is a socket to
  // close, so it needs this value before either can run.
  s.socket.handle = DatagramSocket::kClosed;
  s.socket.keyRecord = 0;
  for (SessionAddress& entry : s.addressList) entry.flags &= static_cast<u8>(~R::kAddressUsed);
  SessionRosterLog::Construct(session + offsetof(R, rosterLog));
  s.flags &= static_cast<u8>(~R::kFlagHost);
  for (auto& id : s.idListA) id = 0;
  for (auto& id : s.idListB) id = 0;
  for (auto& peer : s.peers) peer = 0;
  std::memset(s.recentUserIds, 0, sizeof(s.recentUserIds));
  std::memset(s.addressList, 0, sizeof(s.addressList));
  // Has to follow the packet construction above, because it restarts all four packets.
  ClearState(session);
  // ClearState keeps this bit, so it is dropped separately here, as the host bit was above.
  s.flags &= static_cast<u8>(~R::kFlagSlotAsked);
  // The ring of recent user ids is emptied only here. ClearState leaves it alone, so the ids
  // remembered in one game are still known after a reset.
  s.recentCount = 0;
  s.recentNext = 0;
  return session;
}

// Returns progress, marks, counts and references to their idle values. It only forgets addresses:
// it closes no socket, ends no negotiation and re-initialises no peer, which is why Reset does
// those things before calling it.
void NetSession::ClearState(u32 session) {
  R& s = S(session);
  // The mask 0x1F drops the three option bits (0x80, 0x40, 0x20) and keeps the host, local-join
  // and slot-asked bits, which therefore outlive a clear.
  s.flags &= R::kFlagsKeptByClear;
  s.state = 0;
  s.stateAux = 0;
  s.negotiation = 0;
  for (u32 packet : kPacketsInClearOrder) NetPacket::Restart(session + packet);
  s.idCountA = s.idCountB = 0;
  s.hostMark = s.localMark = 0;
  s.peerCount = 0;
  s.localPeer = s.hostPeer = s.chosenPeer = s.stateMachine = 0;
  s.addressCount = 0;
  s.idCursorA = R::kNoCursor;
  s.addressAux = 0;
  s.choiceTicks = 0;
  s.hostValue = 0;
}

// The order matters: leaving the host, ending the negotiation and re-initialising the peers depend
// on state, hostPeer, negotiation and peerCount, all of which ClearState zeroes. It must stay the
// last step.
void NetSession::Reset(u32 session) {
  R& s = S(session);
  // Only a client in an active session takes leave of its host. A hosting machine, or one still
  // joining, skips this.
  if (s.state == NetSessionState::kActive && (s.flags & R::kFlagHost) == 0 && s.hostPeer != 0) {
    NetPeer::Leave(s.hostPeer);
  }
  if (s.negotiation != 0) SessionNegotiation::RequestEnd(s.negotiation);
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    if (const u32 peer = ActivePeer(session, i); peer != 0) NetPeer::Init(peer);
  }
  SlotTable::Reset(session + offsetof(R, slots));
  SlotWordArbiter::Reset(session + offsetof(R, arbiter));
  ResetDescription(s);
  // The handle is closed before it is overwritten below, as this record's copy is what the close
  // call is given.
  if (s.socket.handle != DatagramSocket::kClosed) OnlineCloseSocket(s.socket.handle);
  s.socket.keyRecord = 0;
  s.socket.handle = DatagramSocket::kClosed;
  // The exchange may not exist: its allocation at start-up can fail.
  if (const u32 exchange = OnlineState::GetPeerMessageHost(); exchange != 0) SessionStatsExchange::Reset(exchange);
  PlatformSessionLink::Reset(session + offsetof(R, platform));
  SessionRosterLog::Reset(session + offsetof(R, rosterLog));
  if (const u32 relay = OnlineState::GetPlayerLinkSet(); relay != 0) PlayerLinkSet::Reset(relay);
  ClearState(session);
}

// Takes the parts down in the reverse of Construct's order: pool slots from 12 to 0, packets from
// 3 to 0, then the platform link.
void NetSession::Destroy(u32 session) {
  R& s = S(session);
  if (const u32 relay = OnlineState::GetPlayerLinkSet(); relay != 0) PlayerLinkSet::Reset(relay);
  if (s.socket.handle != DatagramSocket::kClosed) OnlineCloseSocket(s.socket.handle);
  // The test happens before the decrement, so the unsigned index runs through 0 and stops without
  // wrapping.
  for (u32 k = kMaxPeers; k-- > 0;) NetPeer::Destroy(PoolSlot(session, k));
  for (u32 i = 4; i-- > 0;) NetPacket::Destroy(session + kPacketsInClearOrder[i]);
  PlatformSessionLink::Destruct(session + offsetof(R, platform));
}

// ---------------------------------------------------------------------------
// The peer table

// guest 0x824968B8
u32 NetSession::AllocatePeer(u32 session) {
  R& s = S(session);
  const u32 count = ActivePeerCount(session);
  // The count is read once before the loop. With 13 slots and fewer than 13 table entries, at
  // least one slot is free, so the search succeeds whenever the table has room.
  for (u32 k = 0; k < kMaxPeers && count < kMaxPeers; ++k) {
    const u32 peer = PoolSlot(session, k);
    if (InTable(session, peer)) continue;
    NetPeer::Init(peer);
    s.peers[count] = peer;
    s.peerCount = static_cast<u8>(count + 1);
    KeyedMessageObject::InstallAllOnPeer(peer);
    return peer;
  }
  return 0;
}
GUEST_FUNCTION(0x824968B8, NetSession::AllocatePeer);

// The slot returns to the pool simply by leaving the table, since AllocatePeer treats any unlisted
// slot as free. A peer that is not listed is still re-initialised, but the count stays as it was.
void NetSession::ReleasePeer(u32 session, u32 peer) {
  R& s = S(session);
  NetPeer::Init(peer);
  if (s.localPeer == peer) s.localPeer = 0;
  if (s.hostPeer == peer) s.hostPeer = 0;
  const u32 count = ActivePeerCount(session);
  for (u32 i = 0; i < count; ++i) {
    if (s.peers[i] != peer) continue;
    // Moving the later entries down by one keeps the descending order, so no new sort is needed.
    // Releasing B from A, B, C moves C to index 1 and sets the count to 2.
    for (u32 j = i + 1; j < count; ++j) s.peers[j - 1] = s.peers[j];
    s.peerCount = static_cast<u8>(count - 1);
    return;
  }
}

// Sorts the addresses by the ids found behind them; the pool records stay in place, so peer
// addresses held elsewhere remain valid.
void NetSession::SortPeers(u32 session) {
  R& s = S(session);
  std::stable_sort(s.peers, s.peers + ActivePeerCount(session),
                   [](const be<u32>& a, const be<u32>& b) { return IdOf(a) > IdOf(b); });
}

// ---------------------------------------------------------------------------
// State tests and accessors

u32 NetSession::IsActive(u32 session) { return session != 0 && S(session).state == NetSessionState::kActive ? 1 : 0; }
u32 NetSession::IsEnded(u32 session) { return S(session).state == NetSessionState::kEnded ? 1 : 0; }
u32 NetSession::IsBusy(u32 session) { return S(session).state != NetSessionState::kIdle ? 1 : 0; }
u32 NetSession::IsHostFlagSet(u32 session) { return (S(session).flags & R::kFlagHost) != 0 ? 1 : 0; }
u32 NetSession::IsOptionFlag4Set(u32 session) { return (S(session).flags & R::kFlagOption4) != 0 ? 1 : 0; }
u32 NetSession::IsOptionFlag2Set(u32 session) { return (S(session).flags & R::kFlagOption2) != 0 ? 1 : 0; }
u32 NetSession::IsOptionFlag1Set(u32 session) { return (S(session).flags & R::kFlagOption1) != 0 ? 1 : 0; }
u32 NetSession::GetSettingsAddress(u32 session) { return session + offsetof(R, settings); }
u32 NetSession::GetSlotTable(u32 session) { return session + offsetof(R, slots); }
u32 NetSession::GetSessionInfo(u32 session) {
  return PlatformSessionLink::GetDescription(session + offsetof(R, platform));
}
u32 NetSession::GetHostMark(u32 session) { return S(session).hostMark; }
u32 NetSession::GetLocalPeer(u32 session) { return S(session).localPeer; }
u32 NetSession::GetHostPeer(u32 session) { return S(session).hostPeer; }
u32 NetSession::GetChosenPeer(u32 session) { return S(session).chosenPeer; }
u32 NetSession::GetNegotiation(u32 session) { return S(session).negotiation; }
u32 NetSession::GetLocalPlayers(u32 session) { return session + offsetof(R, localPlayers); }
u32 NetSession::GetSocket(u32 session) { return session + offsetof(R, socket); }

u32 NetSession::ActivePeerCount(u32 session) { return std::min<u32>(S(session).peerCount, kMaxPeers); }
// The index is not checked here; it must be below ActivePeerCount.
u32 NetSession::ActivePeer(u32 session, u32 index) { return S(session).peers[index]; }
// Returns the raw field, without the 2 that the open-slot calculations add: 6 with the default
// settings, not 8.
u32 NetSession::MaxPlayers(u32 session) { return static_cast<u32>(PublicBase(session)); }

// ---------------------------------------------------------------------------
// Peer-table queries

namespace {

// The binary search of the descending table for the id.
bool FindIndex(u32 session, u32 wanted, u32* out_index) {
  s32 low = 0;
  // Signed on purpose: an empty table gives high = -1 and the loop is skipped, and a search that
  // passes the first entry ends the same way.
  s32 high = static_cast<s32>(NetSession::ActivePeerCount(session)) - 1;
  while (low <= high) {
    const s32 middle = (low + high) / 2;
    const u32 peer = NetSession::ActivePeer(session, static_cast<u32>(middle));
    // An empty entry ranks as id 0, the lowest possible. Looking for id 0 must not report it as a
    // match, hence the check below.
    const u32 at = peer != 0 ? IdOf(peer) : 0;
    if (wanted > at) {
      high = middle - 1;
    } else if (wanted == at) {
      if (peer == 0) return false;
      if (out_index != nullptr) *out_index = static_cast<u32>(middle);
      return true;
    } else {
      low = middle + 1;
    }
  }
  return false;
}

}  // namespace

// Here id is the address of a 16-bit id, whereas GetPeerById takes the id itself.
u32 NetSession::FindPeerIndexById(u32 session, u32 id, u32* out_index) {
  return FindIndex(session, Load<u16>(id), out_index) ? 1 : 0;
}

// guest 0x82494BC8
u32 NetSession::CountPeerPlayers(u32 session, u32 peer) {
  return CountPlayers(session, peer, [](u32 mode_class) { return mode_class != 2; });
}
GUEST_FUNCTION(0x82494BC8, NetSession::CountPeerPlayers);
u32 NetSession::CountKindTwoPlayers(u32 session, u32 peer) {
  return CountPlayers(session, peer, [](u32 mode_class) { return mode_class == 2; });
}
u32 NetSession::CountKindZeroPlayers(u32 session, u32 peer) {
  return CountPlayers(session, peer, [](u32 mode_class) { return mode_class == 0; });
}

u32 NetSession::FindTopRankedPeer(u32 session) {
  u32 best = 0;
  u32 best_rank = 2;
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    const u32 peer = ActivePeer(session, i);
    if (peer != 0 && P(peer).tickCount8A > best_rank) {
      best = peer;
      best_rank = P(peer).tickCount8A;
    }
  }
  return best;
}

// Compares the marks in any state; LocalPrecedesHost adds the requirement that the session is
// active.
u32 NetSession::IsLocalAheadOfHost(u32 session) {
  return MarksPrecede(S(session).localMark, S(session).hostMark) ? 1 : 0;
}

u32 NetPeer::GetIfLinkState7(u32 peer) { return LinkOf(peer) == NetPeerState::kLinkedFirst ? peer : 0; }

// ---------------------------------------------------------------------------
// Session queries

// guest 0x824950B8
u32 NetSession::GetPeerById(u32 session, u32 identifier) {
  u32 index = 0;
  return FindIndex(session, identifier & 0xFFFF, &index) ? ActivePeer(session, index) : 0;
}
GUEST_FUNCTION(0x824950B8, NetSession::GetPeerById);

// A player handle holds the peer id with the player index in its low two bits. Handle 0x0105 means
// peer 0x0104, player 1, so a peer can only be found this way if its id is a multiple of 4.
u32 NetSession::GetPeerByPlayerHandle(u32 session, u32 handle) { return GetPeerById(session, handle & 0xFFFC); }

u32 NetSession::GetLinkedPeerByPlayerHandle(u32 session, u32 handle) {
  const u32 peer = GetPeerByPlayerHandle(session, handle);
  if (peer == 0) return 0;
  const u32 link = LinkOf(peer);
  return link == NetPeerState::kLinked || link == NetPeerState::kLinkedFirst ? peer : 0;
}

u32 NetSession::GetPlayerByHandle(u32 session, u32 handle) {
  const u32 peer = GetPeerById(session, handle & 0xFFFC);
  if (peer == 0) return 0;
  const s32 index = static_cast<s32>(handle & 3);
  // The player count comes from the peer; past the two records there is none.
  const s32 count = std::min<s32>(static_cast<s32>(P(peer).playerCount.value()), NetPeer::kMaxPlayers);
  // An index at or past the peer's player count gives 0: handle 0x0105 finds nobody if peer 0x0104
  // has one player.
  return index < count ? NetPeer::PlayerAt(peer, static_cast<u32>(index)) : 0;
}

// Looks at every player record of every listed peer, whatever its link state.
// FindSessionPeerByUserId is narrower: it checks only the first player and skips peers whose
// sessionIdKind is 0.
u32 NetSession::FindPlayerByUserId(u32 session, u32 id) {
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    const u32 peer = ActivePeer(session, i);
    if (peer == 0) continue;
    for (u32 p = 0; p < NetPeer::PlayerRecords(peer); ++p) {
      const u32 player = NetPeer::PlayerAt(peer, p);
      if (SameBytes(player + offsetof(PeerPlayer, userId), id, UserId::kBytes)) return player;
    }
  }
  return 0;
}

u32 FindSessionPeerByUserId(u32 id) {
  const u32 session = OnlineState::GetNetSession();
  if (session == 0) return 0;
  for (u32 i = 0; i < NetSession::ActivePeerCount(session); ++i) {
    const u32 peer = NetSession::ActivePeer(session, i);
    if (peer != 0 && P(peer).sessionIdKind != 0 &&
        SameBytes(NetPeer::PlayerAt(peer, 0) + offsetof(PeerPlayer, userId), id, UserId::kBytes)) {
      return peer;
    }
  }
  return 0;
}

u32 NetSession::FindPeerByAddress(u32 session, u32 record) {
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    const u32 peer = ActivePeer(session, i);
    // The valid bit is tested first so that address bytes not marked valid cannot match.
    if (peer != 0 && (P(peer).addressFlags & NetPeer::kAddressValid) != 0 &&
        SameBytes(peer + NetPeer::kAddress, record + 1, NetPeer::kAddressBytes)) {
      return peer;
    }
  }
  return 0;
}

// guest 0x82495140
u32 NetSession::HasPlayerIdentity(u32 session, u32 identity) {
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    const u32 peer = ActivePeer(session, i);
    if (peer == 0 || LinkOf(peer) != NetPeerState::kAnnounced) continue;
    for (u32 p = 0; p < NetPeer::PlayerRecords(peer); ++p) {
      if (SameBytes(NetPeer::PlayerAt(peer, p) + NetPeer::kPlayerIdentity, identity, NetPeer::kIdentityBytes)) return 1;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x82495140, NetSession::HasPlayerIdentity);

// guest 0x82494F00
u32 NetSession::IsAddressRefused(u32 session, u32 record) {
  const R& s = S(session);
  // The stored count is limited to the ten entries of the array, so a larger value cannot carry
  // the loop past its end.
  const u32 count = std::min<u32>(s.addressCount, R::kAddresses);
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = session + kRefusedAddresses + kRefusedAddressSize * i;
    if ((s.addressList[i].flags & R::kAddressUsed) != 0 && SameBytes(entry + 1, record + 1, NetPeer::kAddressBytes))
      return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x82494F00, NetSession::IsAddressRefused);

u32 NetSession::LocalPrecedesHost(u32 session) {
  if (S(session).state != NetSessionState::kActive) return 0;
  return IsLocalAheadOfHost(session);
}

// Works in two passes. When the local mark precedes the host's in an active session, the lowest id
// among non-host peers with kFlagVoiceLinkWanted wins. Otherwise, or if there is no such peer, the
// lowest id of all non-host peers does. With host 4, peer 8 without the flag and peer 12 with it,
// the first pass picks 12 and the second would pick 8.
u32 NetSession::PickLowestIdPeer(u32 session) {
  const R& s = S(session);
  // The highest 16-bit id whose low two bits are clear. If no candidate lowers it, the closing
  // lookup searches for 0xFFFC itself and gives 0 unless a listed peer has that id.
  u32 best = 0xFFFC;
  bool found = false;
  if (LocalPrecedesHost(session) != 0) {
    for (u32 i = 0; i < ActivePeerCount(session); ++i) {
      const u32 peer = ActivePeer(session, i);
      if (peer == 0 || peer == s.hostPeer || (P(peer).peerFlags & NetPeer::kFlagVoiceLinkWanted) == 0) continue;
      if (IdOf(peer) < best) {
        best = IdOf(peer);
        found = true;
      }
    }
  }
  if (!found) {
    for (u32 i = 0; i < ActivePeerCount(session); ++i) {
      const u32 peer = ActivePeer(session, i);
      if (peer != 0 && peer != s.hostPeer && IdOf(peer) < best) best = IdOf(peer);
    }
  }
  u32 index = 0;
  return FindIndex(session, best & 0xFFFC, &index) ? ActivePeer(session, index) : 0;
}

// Takes the smaller of two limits: places open to modeClass 0, which may not use the reserved
// ones, and places left once everyone outside modeClass 2 is counted. With base 6, 2 reserved,
// three players of class 0 and one of class 1, a is 6 - 3 = 3 and h is 8 - 4 = 4, so 3 are open.
s32 NetSession::GetOpenSlots(u32 session, u32 peer) {
  if (!CountsSlots(session)) return 0;
  const s32 a =
      PublicBase(session) - ReservedSlots(session) + 2 - static_cast<s32>(CountKindZeroPlayers(session, peer));
  if (a < 0) return 0;
  const s32 h = PublicBase(session) + 2 - static_cast<s32>(CountPeerPlayers(session, peer));
  return a < h ? a : std::max(h, 0);
}
GUEST_FUNCTION(0x82495300, NetSession::GetOpenSlots);

// As GetOpenSlots, but PlayerCap bounds both limits. With base 6, 2 reserved, cap 5, three players
// of class 0 and one of class 1, a is 5 - 3 = 2 and h is 5 - 4 = 1, so 1 is open.
s32 NetSession::GetOpenSlotsCapped(u32 session, u32 peer) {
  if (!CountsSlots(session)) return 0;
  const s32 a = std::min(PublicBase(session) - ReservedSlots(session) + 2, PlayerCap(session)) -
                static_cast<s32>(CountKindZeroPlayers(session, peer));
  if (a < 0) return 0;
  const s32 h = PlayerCap(session) - static_cast<s32>(CountPeerPlayers(session, peer));
  return a < h ? a : std::max(h, 0);
}
GUEST_FUNCTION(0x82495240, NetSession::GetOpenSlotsCapped);

// Private places are used up by modeClass 2 alone, the class the other slot calculations leave
// out, so the two pools do not affect each other.
s32 NetSession::GetOpenPrivateSlots(u32 session, u32 peer) {
  if (!CountsSlots(session)) return 0;
  return std::max(PrivateSlots(session) - static_cast<s32>(CountKindTwoPlayers(session, peer)), 0);
}
GUEST_FUNCTION(0x824951D0, NetSession::GetOpenPrivateSlots);

// Unlike its neighbours it has no state test and excludes no peer; reserved slots and the cap play
// no part either.
s32 NetSession::GetOpenRemoteSlots(u32 session) {
  return std::max(PublicBase(session) + 2 - static_cast<s32>(CountPeerPlayers(session, 0)), 0);
}

void NetSession::RememberUserId(u32 session, u32 id) {
  R& s = S(session);
  const u32 count = std::min<u32>(s.recentCount, R::kRecentIds);
  for (u32 i = 0; i < count; ++i) {
    // An id already in the ring returns early and keeps its old place, so seeing it again does not
    // delay its replacement.
    if (SameBytes(session + offsetof(R, recentUserIds) + UserId::kBytes * i, id, UserId::kBytes)) return;
  }
  // The remainder keeps the index within the array whatever the stored byte holds. Once 100 ids
  // are present the count stays there and each new id replaces the oldest: after a write to index
  // 99 the next goes to 0.
  const u32 next = s.recentNext % R::kRecentIds;
  std::memcpy(s.recentUserIds[next], Translate<u8>(id), UserId::kBytes);
  if (count < R::kRecentIds) s.recentCount = static_cast<u8>(count + 1);
  s.recentNext = static_cast<u8>((next + 1) % R::kRecentIds);
}
