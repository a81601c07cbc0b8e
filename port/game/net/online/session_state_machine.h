#pragma once

// Keeps the players of an active session moving through the same phases:
// a member list from the host, a run of turns counted down together, a
// finish step and a list refresh. The host decides and sends control
// messages on reliable channel 0; every machine reports its phase and turn
// count to the members every few ticks. A derived class turns the phases
// into game actions through hook slots 3 to 10.

#include <type_traits>

#include "port/game/net/transport/channel_table.h"
#include "port/game/net/transport/net_packet.h"
#include "port/generated/default/orvendrake_pch.h"

struct SessionStateEntry {
  be<u16> handle;         // +0: PlayerHandle
  u8 padding2[2];         // +2
  be<u32> reportedState;  // +4: the phase last recorded for the member
  Channel sequence;       // +8: the member's status reports
};
static_assert(sizeof(SessionStateEntry) == 28 && offsetof(SessionStateEntry, sequence) == 8);

// The machine's phase, in the record's state word.
enum class SessionPhase : u32 {
  kWaitingForList = 1,   // constructed: the host's first member list is taken as it comes
  kWaitingForStart = 2,  // restarted: turns begin with the start flag
  kTurnsBegun = 3,       // the cycle's turns counted, none taken yet
  kTakingTurns = 4,
  kFinishing = 5,
  kRefreshingList = 6,  // status reports are taken and ignored
};

struct SessionStateMachineRecord {
  be<u32> classTable;                        // +0
  be<u32> session;                           // +4: 0 detached
  be<SessionPhase> state;                    // +8
  NetPacket packet;                          // +12: the machine's status reports
  u8 packetBuffer[NetPacket::kBufferBytes];  // +36
  be<u16> sharedValue;                       // +292
  u8 flags;                                  // +294: kFlag*
  u8 tick;                                   // +295: counter bits 0-1, period 2-3, cursor 4-7
  u8 memberCount;                            // +296
  u8 padding297[3];                          // +297
  SessionStateEntry members[12];             // +300
  u8 flags2;                                 // +636
  u8 turnsLeft;                              // +637
  u8 turnsPerCycle;                          // +638
  u8 pendingCount;                           // +639
  be<u16> pendingValue;                      // +640
  be<u16> pendingHandles[12];                // +642
  u8 padding666[2];                          // +666

  static constexpr u32 kMaxMembers = 12;
  static constexpr u8 kFlagParity = 0x80;
  static constexpr u8 kFlagStart = 0x40;
  static constexpr u8 kFlagListEstablished = 0x10;
  static constexpr u8 kFlagOneMemberPerReport = 0x08;
  static constexpr u8 kFlags2Restart = 0x80;
  static constexpr u8 kTickCounter = 0x03;
  static constexpr u8 kTickPeriod = 0x0C;
  static constexpr u8 kTickCursor = 0xF0;

  static SessionStateMachineRecord& At(u32 machine) { return *Translate<SessionStateMachineRecord>(machine); }
  // The entries in use, never more than the array holds.
  u32 Members() const { return memberCount < kMaxMembers ? memberCount : kMaxMembers; }
};
static_assert(sizeof(SessionStateMachineRecord) == 668);
static_assert(offsetof(SessionStateMachineRecord, packetBuffer) == 36);
static_assert(offsetof(SessionStateMachineRecord, members) == 300);
static_assert(offsetof(SessionStateMachineRecord, flags2) == 636);
static_assert(offsetof(SessionStateMachineRecord, pendingHandles) == 642);
static_assert(std::is_trivially_copyable_v<SessionStateMachineRecord>);

namespace SessionStateMachine {

inline constexpr u32 kSize = sizeof(SessionStateMachineRecord);
// The sequence counter the machine's status reports are numbered on.
inline constexpr u32 kPacketChannel = 4;
// Turns per millisecond of a member's latency: the session steps once per
// frame, sixty a second.
inline constexpr f32 kLatencyTurnsPerMs = 0.06f;
inline constexpr u32 kControlChannel = 0;
inline constexpr u32 kStatusMessage = 27;
inline constexpr u32 kWriterBytes = 256;
// Control message kinds.
inline constexpr u32 kMemberList = 1;
inline constexpr u32 kTurn = 2;
inline constexpr u32 kFinish = 3;
// Member states.
inline constexpr u32 kListed = 0;
inline constexpr u32 kHostListed = 2;
inline constexpr u32 kReportedReady = 3;
inline constexpr u32 kReportedInTurn = 4;
inline constexpr u32 kReportedFinish = 5;
inline constexpr u32 kFinished = 6;

// Class table slots, as byte offsets.
inline constexpr u32 kDestroySlot = 0;
inline constexpr u32 kCloseSlot = 4;
inline constexpr u32 kStepSlot = 8;
inline constexpr u32 kOnMemberListChangedSlot = 12;
inline constexpr u32 kOnTurnSlot = 16;
inline constexpr u32 kOnFinishSlot = 20;
inline constexpr u32 kWriteStatusPayloadSlot = 24;
inline constexpr u32 kReadStatusPayloadSlot = 28;
inline constexpr u32 kMayFinishSlot = 32;
inline constexpr u32 kWriteFinishPayloadSlot = 36;
inline constexpr u32 kReadFinishPayloadSlot = 40;
inline constexpr u32 kSendStatusSlot = 44;
inline constexpr u32 kClassSlots = 12;

// The base class: every hook empty, MayFinish answering 0.
u32 ClassTable();
// Detached, waiting for a member list, its packet on the packet channel, no
// members.
void Construct(u32 machine);
// Both ways: the machine serves the session, the session steps it.
void Attach(u32 machine, u32 session);
// (machine, free flag): releases the peers' channels, the packet back to
// the plain writer; bit 0 of the flag frees the object too.
void Destroy(u32 machine, u32 free);

void Step(u32 machine);
void InstallReceiveHandlers(u32 machine);
void RefreshMemberList(u32 machine);
void ReleasePeerChannels(u32 machine);
void Close(u32 machine);

void Restart(u32 machine);
void BeginTurns(u32 machine);
void EnterFinish(u32 machine);
void EnterRefresh(u32 machine);
void Detach(u32 machine);
u32 IsPhaseComplete(u32 machine);
u32 IsTurnState(SessionPhase state);
// The finish message's delivery callback: (channel, writer, owning peer,
// member entry).
void MarkMemberFinished(u32 channel, u32 writer, u32 peer, u32 entry);

// Control messages, from the host peer only: (reader, owning peer, machine).
void ReceiveControlMessage(u32 reader, u32 peer, u32 machine);
void ReceiveMemberList(u32 machine, u32 reader);
void ReceiveTurn(u32 machine);
void ReceiveFinish(u32 machine, u32 reader);
// The caller guarantees that the member's peer exists.
void SendMemberList(u32 machine, u32 handle_address);
void RunTurns(u32 machine);
void RunFinish(u32 machine);

// Status reports (message type 27).
void SendTurnStatus(u32 machine);
void SendFinishStatus(u32 machine);
void SendStatus(u32 machine);
void DistributeStatus(u32 machine);
void ReceiveStatus(u32 machine, u32 reader, u32 peer);
void ApplyTurnsReport(u32 machine, u32 reader, u32 entry);

u32 FindMember(u32 machine, u32 handle_address, u32* out_index);
u32 AllMembersInTurns(u32 machine);
u32 AllMembersFinished(u32 machine);

}  // namespace SessionStateMachine

namespace NetSession {
inline void ResetPeerChannelsOnClose(u32 machine) { SessionStateMachine::ReleasePeerChannels(machine); }
}  // namespace NetSession
