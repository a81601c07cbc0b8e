#pragma once

// The online services' objects as the online state block creates, steps and
// releases them (the session search, the notifications and the profile
// tasks have their own files): the service request object. Least forms: the services are not built yet, so construction zeroes each
// object's memory, every step leaves its object idle (task states do not
// advance), and each operation records its call.

#include <type_traits>

#include "port/game/net/online/grouped_record_table.h"
#include "port/game/net/transport/net_packet.h"
#include "port/generated/default/orvendrake_pch.h"

#include "port/game/net/services/matchmaking_search.h"

// The session's peer message service, embedded in the statistics exchange.
// Least form: the platform game session is not built, so a started
// service counts its steps and reaches state 14 after a fixed number of
// them; destruction and shutdown record their calls.
struct PeerMessageServiceRecord {
  GroupedRecordTable players;    // +0
  be<s32> state;                 // +1412: 0 idle ... 13 finished, 14 failed
  be<u32> session;               // +1416
  be<u32> mode;                  // +1420: the word given to Start
  be<u32> resultRow;             // +1424
  NetPacket packet;              // +1428: channel 4
  u8 packetData[NetPacket::kBufferBytes];  // +1452
  u8 sessionInfo[60];            // +1708
  be<u64> nonce;                 // +1768: cleared after an end
  be<u64> startTime;             // +1776
  u8 task[640];                  // +1784: the request sub-object; its first word the least form's step count
  u8 resultRequested;            // +2424
  u8 padding2425[3];             // +2425
  be<u32> resultValue;           // +2428
  u8 cursorGroup;                // +2432
  u8 cursorRecord;               // +2433
  u8 resultEntries[24];          // +2434
  u8 resultEntryCount;           // +2458: non-zero while the results request runs
  u8 padding2459;                // +2459
  u8 resultReply[16];            // +2460
  u8 resultRequest[28];          // +2476: overlapped record
  u8 padding2504[8];             // +2504

  static constexpr s32 kIdle = 0;
  static constexpr s32 kStarted = 1;
  static constexpr s32 kPlaying = 9;
  static constexpr s32 kFinished = 13;
  static constexpr s32 kFailed = 14;
  static constexpr u32 kPacketChannel = 4;
  static constexpr u32 kMessageKey = 37;
  // Steps of a started least-form service before it reports its end.
  static constexpr u32 kStepsToEnd = 3;
  static PeerMessageServiceRecord& At(u32 service) { return *Translate<PeerMessageServiceRecord>(service); }
};
static_assert(sizeof(PeerMessageServiceRecord) == 2512);
static_assert(offsetof(PeerMessageServiceRecord, state) == 1412 && offsetof(PeerMessageServiceRecord, packet) == 1428);
static_assert(offsetof(PeerMessageServiceRecord, nonce) == 1768 && offsetof(PeerMessageServiceRecord, task) == 1784);
static_assert(offsetof(PeerMessageServiceRecord, resultRequested) == 2424);
static_assert(offsetof(PeerMessageServiceRecord, resultRequest) == 2476);
static_assert(std::is_trivially_copyable_v<PeerMessageServiceRecord>);

namespace PeerMessageService {
// Idle, its packet on channel 4.
void Construct(u32 service);
// States 1 to 12 count a step; the last one fails the service (14).
void Step(u32 service);
void Start(u32 service, u32 session, u32 word);
// 0 idle, finished or failed; in state 9 the result request; else 1.
u32 IsBusy(u32 service);
// Key 37 off every peer while the session is active, then the results
// request cancelled.
void Shutdown(u32 service);
void Destroy(u32 service);
}  // namespace PeerMessageService

namespace PeerMessageRequest {
void Reset(u32 request);
}  // namespace PeerMessageRequest

#include "port/game/net/services/profile_task.h"

namespace ServiceRequestObject {
inline constexpr u32 kSize = 0x81D8;  // 33,240 bytes
// Its request flag byte (bit 7: a request is outstanding), the request's
// overlapped record and its handle.
inline constexpr u32 kRequestFlagsOffset = 0x3520;
inline constexpr u32 kHandleOffset = 0x3524;
inline constexpr u32 kRequestOffset = 0x81B8;
u32 Construct(u32 memory);
}  // namespace ServiceRequestObject
