/*
 * Shares the leaderboard rows of the local players with the other peers of a session, then hands
 * over to the peer message service. Begin collects the players and starts the read; Step, called
 * repeatedly, moves the exchange from reading to sent to service running, and to done on failure
 * or stop. Rows travel in one packet that InstallHandlers hangs on the peers, and both the sent
 * and the received ones end up in the peers' player records. State, query, packet and service live
 * in one guest record, addressed by `exchange`.
 */
#include "port/game/net/online/session_stats_exchange.h"

#include "platform/online/platform_requests.h"
#include "platform/os/system_time.h"
#include "port/game/net/online/grouped_record_table.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/transport/keyed_entry_table.h"
#include "port/generated/default/port_addresses.h"

namespace {

using X = SessionStatsExchangeRecord;
namespace sse = SessionStatsExchange;

X& At(u32 exchange) { return X::At(exchange); }
u32 PacketOf(u32 exchange) { return exchange + offsetof(X, packet); }
u32 ServiceOf(u32 exchange) { return exchange + offsetof(X, service); }
u32 QueryOf(u32 exchange) { return exchange + offsetof(X, query); }

// Cancels only a request that is still outstanding, and leaves the flag as it was. Reset clears it
// afterwards.
void CancelQuery(u32 exchange) {
  LeaderboardQuery& q = At(exchange).query;
  if ((q.pendingFlag & LeaderboardQuery::kOutstanding) != 0)
    PlatformCancelOverlapped(QueryOf(exchange) + offsetof(LeaderboardQuery, overlapped));
}

// Each 32-bit half through the packet's own bit write.
void WriteU64(u32 packet, u64 v) {
  // The high half goes first: 0x0000000100000002 is written as 1, then 2.
  BitWriter::Write(packet, static_cast<u32>(v >> 32), 32);
  BitWriter::Write(packet, static_cast<u32>(v), 32);
}

}  // namespace

u32 SessionStatsExchange::Construct(u32 exchange) {
  if (exchange == 0) return 0;
  // The fill comes before the two constructors, since it would wipe what they set up. It leaves
  // the state at 0, which Step and IsRunning treat as nothing to do.
  tol::memory::Fill(exchange, 0, sizeof(X));
  NetPacket::Construct(PacketOf(exchange), exchange + offsetof(X, packetBuffer), kPacketChannel);
  PeerMessageService::Construct(ServiceOf(exchange));
  return exchange;
}

void SessionStatsRead::Begin(u32 exchange, u32 session, u32 row_cache) {
  if (exchange == 0 || sse::IsBusy(exchange) != 0) return;
  X& x = At(exchange);
  if (NetSession::IsActive(session) == 0) {
    x.state = sse::kDone;
    return;
  }
  const u32 local = NetSession::GetLocalPlayers(session);
  if (LocalPlayerList::GetCount(local) != 0 && LocalPlayerList::IsMarkedUser(local, 0) != 0) {
    x.state = sse::kDone;
    return;
  }
  // Done is sticky: an exchange that has ended starts again only after Clear or Reset has put it
  // back to idle.
  if (x.state == sse::kDone) return;
  const u32 players = exchange + offsetof(X, players);
  const u32 count = LocalPlayerList::GetCount(local) < LocalPlayerList::kCapacity ? LocalPlayerList::GetCount(local)
                                                                                  : LocalPlayerList::kCapacity;
  for (u32 i = 0; i < count; ++i) {
    // Marked users are left out, so a player's position in this list can be lower than in the
    // session's list. SendPlayerStats looks the session position up again for that reason.
    if (LocalPlayerList::IsMarkedUser(local, i) != 0) continue;
    if (LocalPlayerList::Add(players, LocalPlayerList::GetUserIndex(local, i)) == 0) {
      x.state = sse::kDone;
      return;
    }
  }
  x.session = session;
  x.rowCache = row_cache;
  x.state = sse::kReading;
  x.stopRequest = 0;
  x.unreadWord = 0;
  StatsReadRequest::Start(QueryOf(exchange), players, row_cache, 0, 0);
  // This is the exchange's own flag, not the query's flag of the same name. A value left from an
  // earlier run is dropped here and does not reach the new service run.
  x.pendingFlag = 0;
}

// The service is updated first, even while the exchange is idle or done. Once the service runs,
// its failure ends the exchange; before that, a lost session or a stop request does.
void SessionStatsExchange::Step(u32 exchange) {
  X& x = At(exchange);
  PeerMessageService::Update(ServiceOf(exchange));
  const s32 state = static_cast<s32>(x.state.value());
  if (state == static_cast<s32>(kDone) || state <= 0) return;
  if (state == static_cast<s32>(kServiceRunning)) {
    if (x.service.state == peer_message_state::kFailed) {
      x.state = kDone;
    } else {
      ApplyPendingValue(exchange);
    }
    return;
  }
  if (NetSession::IsActive(x.session) == 0 || x.stopRequest != 0) {
    x.state = kDone;
    return;
  }
  // Repeated on each step before the service runs, so that peers who join after Begin get their
  // entries too.
  InstallHandlers(exchange);
  if (x.state == kReading) {
    SendPlayerStats(exchange);
  } else {
    StartService(exchange);
  }
}

void SessionStatsExchange::InstallHandlers(u32 exchange) {
  const u32 session = At(exchange).session;
  for (u32 i = 0; i < NetSession::ActivePeerCount(session); ++i) {
    const u32 peer = NetSession::ActivePeer(session, i);
    if (peer == 0) continue;
    const u32 keyed = peer + NetPeer::kKeyedTable;
    // The keyed entry is added last, so finding it means that this peer is complete.
    if (KeyedEntryTable::Find(keyed, kMessageKey, nullptr) != 0) continue;
    const u32 channels = peer + NetPeer::kChannelTable;
    // Both entries or neither: a half-installed peer would be tried again
    // every frame.
    if (KeyedEntryTable::At(keyed).count >= KeyedEntryTable::kMaxEntries ||
        (ChannelTable::Find(channels, kMessageKey, nullptr) == 0 &&
         ChannelTable::At(channels).count >= ChannelTable::kMaxEntries)) {
      TOL_LOG_DEBUG(GetCoreLogCategory(), "Peer {:08X} has no room for the statistics channel", peer);
      continue;
    }
    // A channel entry may be there already; it is then kept, and the room check above asks no free
    // place for it.
    if (ChannelTable::Find(channels, kMessageKey, nullptr) == 0)
      ChannelTable::Add(channels, kMessageKey, PacketOf(exchange));
    KeyedEntryTable::Add(keyed, kMessageKey, orv::addr::kSessionStatsExchangeOnStatsMessage, 0);
  }
}

void SessionStatsExchange::SendPlayerStats(u32 exchange) {
  X& x = At(exchange);
  StatsReadRequest::Poll(QueryOf(exchange));
  if (x.query.state == LeaderboardQuery::kFailed) {
    x.state = kDone;
    return;
  }
  // Returns before the packet is touched; the next step polls again.
  if (x.query.state == LeaderboardQuery::kPending) return;
  NetPacket::BeginRewrite(PacketOf(exchange));
  const u32 local = NetSession::GetLocalPlayers(x.session);
  const u32 count = x.players.count < LocalPlayerList::kCapacity ? x.players.count : LocalPlayerList::kCapacity;
  for (u32 k = 0; k < count; ++k) {
    u32 index = 0;
    // k counts the players that were read, index is the place in the session's list. If the second
    // of three local players is marked, k = 1 belongs to index 2, and index is what the peers must
    // store under.
    if (LocalPlayerList::FindByUserIndex(local, x.players.entries[k].userIndex, &index) == 0) {
      x.state = kDone;
    } else if (AppendPlayerStats(exchange, k, index) == 0) {
      x.state = kDone;
    }
  }
  NetPacket::StampSequence(PacketOf(exchange));
  // A player that failed does not stop the loop, and the packet is still stamped, but the state
  // stays at done instead of moving to sent.
  if (x.state != kDone) x.state = kSent;
}

// Writes one record of 8 + 32 + 64 + 64 = 168 bits, in the order ReceivePlayerStats reads it, and
// stores the same row for the local peer. The user id stays here. A zero result from storing comes
// after the bits are already in the packet.
u32 SessionStatsExchange::AppendPlayerStats(u32 exchange, u32 k, u32 index) {
  X& x = At(exchange);
  const u64 time = PlatformGetSystemTime();
  GuestStackFrame frame(sizeof(StatsRow));
  const u32 record = frame.address();
  // A stamp of 0 means that the read brought no row for this player; a blank row with just the
  // user id takes its place.
  if (x.query.entries[k].stamp != 0) {
    *Translate<StatsRow>(record) = x.query.entries[k];
  } else {
    tol::memory::Fill(record, 0, sizeof(StatsRow));
    tol::memory::Write(record + offsetof(StatsRow, userId), x.players.entries[k].userId, 8);
  }
  const StatsRow& row = *Translate<StatsRow>(record);
  const u32 packet = PacketOf(exchange);
  BitWriter::Write(packet, index, 8);
  BitWriter::Write(packet, row.rank, 32);
  WriteU64(packet, static_cast<u64>(row.rating.value()));
  WriteU64(packet, time);
  return StorePlayerStats(NetSession::GetLocalPeer(x.session), index, record);
}

u32 StorePlayerStats(u32 peer, u32 index, u32 record) {
  if (peer == 0) return 0;
  // The count comes from the wire and only two records exist; an index is
  // never taken as negative.
  if (index >= NetPeer::PlayerRecords(peer)) return 0;
  PeerPlayer::SetRow(NetPeer::PlayerAt(peer, index), record);
  return 1;
}

u32 SessionStatsExchange::OnStatsMessage(u32 reader, u32 peer, u32) { return ReceivePlayerStats(reader, peer); }
GUEST_FUNCTION(orv::addr::kSessionStatsExchangeOnStatsMessage, SessionStatsExchange::OnStatsMessage);

u32 SessionStatsExchange::ReceivePlayerStats(u32 reader, u32 peer) {
  GuestStackFrame frame(sizeof(StatsRow));
  const u32 record = frame.address();
  // Compared as signed numbers, so a negative remainder ends the loop. Trailing bits too few for a
  // whole record are ignored.
  while (BitReader::RemainingBits(reader) >= static_cast<s32>(kRecordBits)) {
    const u32 index = BitReader::ReadBits(reader, 8);
    // Cleared for each record, so nothing from the row before remains in the fields the message
    // does not carry, such as the user id.
    tol::memory::Fill(record, 0, sizeof(StatsRow));
    StatsRow& row = *Translate<StatsRow>(record);
    row.rank = BitReader::ReadBits(reader, 32);
    row.rating = static_cast<s64>(BitReader::ReadU64(reader));
    BitReader::ReadU64(reader);  // the sender's time, not kept
    // The first refused row ends the message; rows stored before it stay.
    if (StorePlayerStats(peer, index, record) == 0) return 0;
  }
  return 1;
}

void SessionStatsExchange::StartService(u32 exchange) {
  X& x = At(exchange);
  const u32 service = ServiceOf(exchange);
  if (x.service.state == peer_message_state::kFailed) {
    PeerMessageService::Reset(service);
  }
  // Until a local slot player exists the state stays at sent, and the next Step tries again.
  if (NetSession::HasLocalSlotPlayer(x.session) == 1) {
    PeerMessageService::Begin(service, x.session, x.stopRequest);
    x.state = kServiceRunning;
  }
}

// Reading counts as busy; later states do so only with a value pending or the service busy. Begin
// relies on this and may restart an exchange that IsRunning still reports as running.
u32 SessionStatsExchange::IsBusy(u32 exchange) {
  const X& x = At(exchange);
  const s32 state = static_cast<s32>(x.state.value());
  if (state == static_cast<s32>(kDone) || state <= 0) return 0;
  if (state == static_cast<s32>(kReading)) return 1;
  if (x.pendingFlag != 0) return 1;
  return PeerMessageService::IsBusy(ServiceOf(exchange));
}

u32 SessionStatsExchange::IsFinished(u32 exchange) { return At(exchange).state == kDone ? 1 : 0; }

u32 SessionStatsExchange::IsRunning(u32 exchange) {
  const s32 state = static_cast<s32>(At(exchange).state.value());
  return state > 0 && state != static_cast<s32>(kDone) ? 1 : 0;
}

// Lighter than Reset: the query, the packet, the player list and the handlers on the peers stay as
// they are.
void SessionStatsExchange::Clear(u32 exchange) {
  At(exchange).state = kIdle;
  At(exchange).session = 0;
}

void SessionStatsExchange::ApplyPendingValue(u32 exchange) {
  X& x = At(exchange);
  if (x.pendingFlag == 0) return;
  x.service.resultValue = x.pendingValue;
  x.service.resultRequested = 1;
  // Cleared after the hand-over, so one pending value is given to the service once.
  x.pendingFlag = 0;
}

void SessionStatsExchange::Reset(u32 exchange) {
  X& x = At(exchange);
  x.players.count = 0;
  // Has to precede the next line, because CancelQuery looks at the outstanding flag cleared there.
  CancelQuery(exchange);
  x.query.pendingFlag = static_cast<u8>(x.query.pendingFlag & ~LeaderboardQuery::kOutstanding);
  x.query.state = LeaderboardQuery::kIdle;
  NetPacket::Restart(PacketOf(exchange));
  // Needs the session, so it runs before the session is set to 0.
  RemoveHandlerFromPeers(exchange);
  x.session = 0;
  x.state = kIdle;
}

void SessionStatsExchange::RemoveHandlerFromPeers(u32 exchange) {
  const u32 session = At(exchange).session;
  if (session == 0 || NetSession::IsActive(session) == 0) return;
  for (u32 i = 0; i < NetSession::ActivePeerCount(session); ++i) {
    const u32 peer = NetSession::ActivePeer(session, i);
    if (peer == 0) continue;
    ChannelTable::Remove(peer + NetPeer::kChannelTable, kMessageKey);
    KeyedEntryTable::Remove(peer + NetPeer::kKeyedTable, kMessageKey);
  }
}

void SessionStatsExchange::Destroy(u32 exchange) {
  // The channel tables hold the packet's address, so the entries go before the packet is
  // destroyed.
  RemoveHandlerFromPeers(exchange);
  PeerMessageService::Destroy(ServiceOf(exchange));
  NetPacket::Destroy(PacketOf(exchange));
  CancelQuery(exchange);
}
