#pragma once

// One multiplayer game carried through the platform's session life cycle,
// every machine of the network session kept in step: the host sends the
// platform session's description, nonce and start time (kind 0) under
// message 37 on channel 4; a client creates its platform session only once
// that has arrived; every machine announces its registration (kind 1), and
// nobody starts before every player's machine has. When play ends each
// player's result is written and the platform session ended. The platform
// work is the embedded match session task's; the service decides when each
// step may run.

#include <type_traits>

#include "port/game/net/online/grouped_record_table.h"
#include "port/game/net/services/match_session_task.h"
#include "port/game/net/transport/net_packet.h"
#include "port/generated/default/orvendrake_pch.h"

// The parameter block handed to the task: the host's platform session.
struct PeerSessionParams {
  u8 sessionInfo[OnlineTaskBase::kInfoBytes];  // +0
  be<u64> nonce;                               // +64: 0 until the description is at hand
  be<u64> startTime;                           // +72: 100-ns units since 1601
};
static_assert(offsetof(PeerSessionParams, nonce) == 64 && sizeof(PeerSessionParams) == 80);

struct PeerMessageServiceRecord {
  GroupedRecordTable players;              // +0
  be<s32> state;                           // +1412: peer_message_state
  be<u32> session;                         // +1416: 0 while idle
  be<u32> mode;                            // +1420: the game mode; chooses the results' row table
  be<u32> resultRow;                       // +1424
  NetPacket packet;                        // +1428: channel 4
  u8 packetData[NetPacket::kBufferBytes];  // +1452
  u8 padding1708[4];                       // +1708
  PeerSessionParams sessionParams;         // +1712
  MatchSessionTask task;                   // +1792
  u8 resultRequested;                      // +5648: a result asked for from outside
  u8 padding5649[3];                       // +5649
  be<u32> resultValue;                     // +5652
  u8 cursorGroup;                          // +5656
  u8 cursorRecord;                         // +5657
  u8 resultEntries[24];                    // +5658: two entries of a u32 identifier and a u64 value
  u8 resultEntryCount;                     // +5682: nonzero while the results request runs
  u8 padding5683;                          // +5683
  u8 resultReply[16];                      // +5684
  u8 resultRequest[28];                    // +5700

  static constexpr u32 kPacketChannel = 4;
  static constexpr u32 kMessageKey = 37;
  static constexpr u32 kResultEntryBytes = 12;
  static constexpr u32 kMaxResultEntries = 2;
  static PeerMessageServiceRecord& At(u32 service) { return *Translate<PeerMessageServiceRecord>(service); }
};
static_assert(offsetof(PeerMessageServiceRecord, state) == 1412 && offsetof(PeerMessageServiceRecord, packet) == 1428);
static_assert(offsetof(PeerMessageServiceRecord, sessionParams) == 1712);
static_assert(offsetof(PeerMessageServiceRecord, task) == 1792);
static_assert(offsetof(PeerMessageServiceRecord, resultRequested) == 5648);
static_assert(offsetof(PeerMessageServiceRecord, resultEntries) == 5658);
static_assert(offsetof(PeerMessageServiceRecord, resultRequest) == 5700);
static_assert(sizeof(PeerMessageServiceRecord) == 5728);
static_assert(std::is_trivially_copyable_v<PeerMessageServiceRecord>);

namespace peer_message_state {
inline constexpr s32 kIdle = 0;
inline constexpr s32 kAwaitSessionInfo = 1;
inline constexpr s32 kAwaitCreated = 2;
inline constexpr s32 kAwaitLocalJoin = 3;
inline constexpr s32 kAwaitRemoteJoin = 4;
inline constexpr s32 kHostAwaitReady = 5;
inline constexpr s32 kAwaitRegistered = 6;
inline constexpr s32 kAwaitAllReady = 7;
inline constexpr s32 kAwaitStarted = 8;
inline constexpr s32 kPlaying = 9;
inline constexpr s32 kWritingResults = 10;
inline constexpr s32 kAwaitLeave = 11;
inline constexpr s32 kAwaitEnded = 12;
inline constexpr s32 kFinished = 13;
inline constexpr s32 kFailed = 14;
}  // namespace peer_message_state

// Bits of a player record's flags.
namespace peer_record_flag {
inline constexpr u8 kLocal = 0x80;
inline constexpr u8 kReady = 0x40;
inline constexpr u8 kDeparted = 0x20;
inline constexpr u8 kResultA = 0x10;  // a result value; on a local player, a results entry
inline constexpr u8 kResultB = 0x08;  // a result value
inline constexpr u8 kResultC = 0x04;
inline constexpr u8 kResultD = 0x02;
}  // namespace peer_record_flag

namespace PeerMessageService {
inline constexpr u8 kKindSessionInfo = 0;
inline constexpr u8 kKindReady = 1;

void Construct(u32 service);
// Starts a run on an active network session; refused (14) while one is
// under way, without a local player in the slots or when the players
// cannot be gathered.
void Begin(u32 service, u32 session, u32 mode);
// Once per frame while the game runs.
void Update(u32 service);
// After a failure: the task aborted, the registrations removed, idle.
void Reset(u32 service);
// Message 37 off every peer while the network session is active, then the
// results request cancelled.
void Shutdown(u32 service);
void Destroy(u32 service);
void Clear(u32 service);
// 0 idle, finished or failed; in Playing, whether a result was asked for;
// else 1.
u32 IsBusy(u32 service);
u32 HasFailed(u32 service);
u32 IsFinished(u32 service);
u32 IsActive(u32 service);
void RequestResult(u32 service, u32 value);

// Message 37 on each player's peer, once per peer. A peer that is not
// found is skipped; one whose tables are full fails the run with a log
// line.
void RegisterWithPeers(u32 service);
void BeginRegister(u32 service);
// The handler installed under message 37: (reader, peer, service).
u32 OnPeerMessage(u32 reader, u32 peer, u32 service);
// Kind 0 is taken only from the network session's host peer.
u32 ReadPeerMessage(u32 service, u32 reader, u32 sender_id);
void SendMessage(u32 service, u8 kind);

// The results pass: Playing and WritingResults.
void StepPlaying(u32 service);
void StepWriteResults(u32 service);
void MarkSessionEnded(u32 service);
void MarkSessionLost(u32 service);
u32 FindDepartedPlayers(u32 service);
void MarkDeparted(u32 service);
void MarkRequestedResult(u32 service, u32 odd);
u32 WriteNextRecord(u32 service);
// The result value of the record at the cursor, from column A (0) or B
// (1); a local player with result bit A gets a results entry for it.
void BuildRecordResult(u32 service, u32 second_row);
inline void FillPlayerStatWrite(u32 service, u32 second_row) { BuildRecordResult(service, second_row); }
// The departed players (three at most) leave first; else the end starts.
void FinishResults(u32 service);
inline constexpr u32 kResultModes = 4;
// The first word of the mode's result row, the results entries'
// identifier; 0 for a mode or row without one.
u32 ResultIdentifier(u32 mode, u32 row);
}  // namespace PeerMessageService
