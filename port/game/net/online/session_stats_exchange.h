#pragma once

// Once a session has started, every machine reads its local players'
// leaderboard statistics and sends one record per player to every peer
// under key 36 of the sequenced channels; each machine stores what it
// receives, and its own, in its peer records. Then the same object starts
// the session's peer message service and keeps it running until it ends.

#include <type_traits>

#include "port/game/net/online/local_player_list.h"
#include "port/game/net/services/peer_message_service.h"
#include "port/game/net/services/stats_requests.h"
#include "port/game/net/transport/net_packet.h"
#include "port/generated/default/orvendrake_pch.h"

struct SessionStatsExchangeRecord {
  be<u32> state;                             // +0: SessionStatsExchange::k*
  be<u32> session;                           // +4: 0 when idle
  be<u32> rowCache;                          // +8
  be<u32> stopRequest;                       // +12: non-zero ends the run at its next step
  be<u32> unreadWord;                        // +16
  u8 padding20[4];                           // +20
  LocalPlayerList players;                   // +24
  u8 padding192[136];                        // +192
  LeaderboardQuery query;                    // +328
  NetPacket packet;                          // +1960: channel 3
  u8 packetBuffer[NetPacket::kBufferBytes];  // +1984
  PeerMessageServiceRecord service;          // +2240
  u8 pendingFlag;                            // +7968: pendingValue waits for the service
  u8 padding7969[3];                         // +7969
  be<u32> pendingValue;                      // +7972

  static SessionStatsExchangeRecord& At(u32 exchange) { return *Translate<SessionStatsExchangeRecord>(exchange); }
};
static_assert(sizeof(SessionStatsExchangeRecord) == 7976);
static_assert(offsetof(SessionStatsExchangeRecord, players) == 24);
static_assert(offsetof(SessionStatsExchangeRecord, query) == 328);
static_assert(offsetof(SessionStatsExchangeRecord, query) + offsetof(LeaderboardQuery, overlapped) == 0x788);
static_assert(offsetof(SessionStatsExchangeRecord, query) + offsetof(LeaderboardQuery, pendingFlag) == 0x7A4);
static_assert(offsetof(SessionStatsExchangeRecord, packet) == 0x7A8);
static_assert(offsetof(SessionStatsExchangeRecord, service) == 0x8C0);
static_assert(offsetof(SessionStatsExchangeRecord, pendingValue) == 7972);
static_assert(std::is_trivially_copyable_v<SessionStatsExchangeRecord>);

namespace SessionStatsExchange {
inline constexpr u32 kSize = sizeof(SessionStatsExchangeRecord);
inline constexpr u32 kServiceOffset = offsetof(SessionStatsExchangeRecord, service);
inline constexpr u32 kRequestOffset =
    offsetof(SessionStatsExchangeRecord, query) + offsetof(LeaderboardQuery, overlapped);
inline constexpr u32 kRequestFlagsOffset =
    offsetof(SessionStatsExchangeRecord, query) + offsetof(LeaderboardQuery, pendingFlag);
inline constexpr u32 kBitWriterTableOffset = offsetof(SessionStatsExchangeRecord, packet);

inline constexpr u32 kIdle = 0;
inline constexpr u32 kReading = 1;
inline constexpr u32 kSent = 2;
inline constexpr u32 kServiceRunning = 3;
inline constexpr u32 kDone = 4;
inline constexpr u32 kPacketChannel = 3;
inline constexpr u32 kMessageKey = 36;
// Player index, first word, value and the sender's time.
inline constexpr u32 kRecordBits = 168;

// Idle, its packet on channel 3, the service constructed; answers the
// exchange.
u32 Construct(u32 exchange);
void Step(u32 exchange);
u32 IsBusy(u32 exchange);
u32 IsFinished(u32 exchange);
u32 IsRunning(u32 exchange);
void Clear(u32 exchange);
void ApplyPendingValue(u32 exchange);
void Reset(u32 exchange);
void RemoveHandlerFromPeers(u32 exchange);
void Destroy(u32 exchange);
// Key 36 on every peer that lacks it; a peer whose tables are full is left
// without.
void InstallHandlers(u32 exchange);
void SendPlayerStats(u32 exchange);
u32 AppendPlayerStats(u32 exchange, u32 k, u32 index);
void StartService(u32 exchange);
// The key-36 handler: (reader, peer, context) -> 1 when read to its end.
u32 OnStatsMessage(u32 reader, u32 peer, u32 context);
// Whole 168-bit records while they last; a player index beyond the peer's
// players stops with 0, the records before it stored. The time is skipped.
u32 ReceivePlayerStats(u32 reader, u32 peer);
}  // namespace SessionStatsExchange

// The peer message host is the statistics exchange.
namespace PeerMessageHost = SessionStatsExchange;

// 1 and the 80-byte record as the player's row block 0, when the index is
// one of the peer's players; else 0.
u32 StorePlayerStats(u32 peer, u32 index, u32 record);

namespace SessionStatsRead {
// Starts a run for the session's local players unless one is busy; an
// inactive session or a marked first player ends it at once (state 4).
void Begin(u32 exchange, u32 session, u32 row_cache);
}  // namespace SessionStatsRead
