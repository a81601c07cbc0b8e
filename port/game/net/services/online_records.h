#pragma once

// The small records the online services share: a console's network address
// in a cell, a value that may be set once, a datagram socket holder, a
// handle holder, a request with a local player list, a background copy
// thread; and the start and stop of the online network layers. Records are
// guest records; every operation runs on the game thread except
// CopyWorker::Run, which is a thread's body.

#include <type_traits>

#include "kit/system/xam_user.h"
#include "port/game/net/online/local_player_list.h"
#include "port/generated/default/orvendrake_pch.h"

// Builds the network layers' 13-byte start-up block and starts the secure
// network layer, then the socket layer. Called once by the online start-up.
void StartOnlineNetworking();
// The socket layer's shutdown, then the network layer's.
void StopOnlineNetworking();

inline constexpr u32 kNetworkStartupBlockSize = 13;

// Copies the 60-byte session description at the reader's position into
// `destination` and moves the reader on by 480 bits.
void ReadSessionInfo(u32 reader, u32 destination);

struct NetAddressCell {
  static constexpr u32 kAddressSize = 36;
  static constexpr u8 kValid = 0x80;
  // The give-up point of FetchOwn: a platform that never knows the address
  // must not hang the game.
  static constexpr u32 kFetchAttempts = 1000;

  u8 flags;  // +0: bit 7 valid; no operation changes the other bits
  u8 padding[3];
  u8 address[kAddressSize];  // +4: the platform's address, a record of words

  static NetAddressCell& At(u32 cell) { return *Translate<NetAddressCell>(cell); }
  // Asks the platform for this console's address until it knows it; after
  // kFetchAttempts answers of "not yet" the cell is left invalid.
  static void FetchOwn(u32 cell);
  static void Set(u32 cell, u32 address);
  // The host address inside a 60-byte session description (its byte 8).
  static void SetFromSessionInfo(u32 cell, u32 session_info);
  // The other's valid bit and bytes; this cell's other flag bits stay.
  static void Assign(u32 cell, u32 other);
  // 1 when this cell is valid and its bytes equal the other's.
  static u32 Equals(u32 cell, u32 other);
  static u32 IsValid(u32 cell);
  static u32 Address(u32 cell);
  static void Invalidate(u32 cell);
  // 36 bytes from the reader (which moves on 288 bits); the cell is valid.
  static void Read(u32 cell, u32 reader);
  // The 36 bytes, each as 8 bits through the writer's bit write.
  static void Write(u32 cell, u32 writer);
};
static_assert(sizeof(NetAddressCell) == 40 && offsetof(NetAddressCell, address) == 4);
static_assert(std::is_trivially_copyable_v<NetAddressCell>);

struct SetOnceValue {
  static constexpr u8 kSet = 0x80;
  static constexpr u8 kConflict = 0x40;

  u8 value[8];  // +0
  u8 flags;     // +8
  u8 padding[7];

  static SetOnceValue& At(u32 cell) { return *Translate<SetOnceValue>(cell); }
  // The first value offered stays; a second one only marks the conflict.
  static void Set(u32 cell, u32 value);
  static void Reset(u32 cell);
  static u32 HasConflict(u32 cell);
};
static_assert(sizeof(SetOnceValue) == 16 && offsetof(SetOnceValue, flags) == 8);
static_assert(std::is_trivially_copyable_v<SetOnceValue>);

struct SocketRecord {
  static constexpr u32 kNoSocket = 0xFFFFFFFF;
  static constexpr u16 kPort = 1000;

  be<u16> port;  // +0
  u8 padding[2];
  be<u32> active;  // +4: nonzero: the transport uses (and opens) the socket
  be<u32> socket;  // +8: kNoSocket for none

  static SocketRecord& At(u32 record) { return *Translate<SocketRecord>(record); }
  static void Configure(u32 record, u32 value);
  static void Init(u32 record);
  // Closes an open socket; the field keeps the closed handle.
  static void Close(u32 record);
  static void CloseAndReset(u32 record);
  static u32 IsActive(u32 record);
};
static_assert(sizeof(SocketRecord) == 12 && offsetof(SocketRecord, socket) == 8);
static_assert(std::is_trivially_copyable_v<SocketRecord>);

struct HandleRecord {
  be<u32> unused;  // +0
  be<u32> handle;  // +4: 0 for none
  u8 state;        // +8
  s8 code;         // +9
  u8 padding[2];

  static HandleRecord& At(u32 record) { return *Translate<HandleRecord>(record); }
  static void Init(u32 record);
  static void Close(u32 record);
  static void CloseAndReset(u32 record);
  static s32 GetCode(u32 record);
  static u32 IsState2(u32 record);
  static u32 IsActive(u32 record);
};
static_assert(sizeof(HandleRecord) == 12 && offsetof(HandleRecord, state) == 8);
static_assert(std::is_trivially_copyable_v<HandleRecord>);

struct UserListRequest {
  static constexpr u8 kRunning = 0x80;
  static constexpr u8 kRefused = 0x40;
  static constexpr u8 kResult = 0x20;

  tol::kernel::XOVERLAPPED request;  // +0
  u8 padding[4];
  LocalPlayerList players;  // +32
  u8 flags;                 // +200
  u8 padding2[7];

  static UserListRequest& At(u32 record) { return *Translate<UserListRequest>(record); }
  static void Init(u32 record);
  // Cancels a running request, then clears the request block; the flags stay.
  static void Cancel(u32 record);
  static void ClearFlags(u32 record);
};
static_assert(offsetof(UserListRequest, players) == 32 && offsetof(UserListRequest, flags) == 200);
static_assert(std::is_trivially_copyable_v<UserListRequest>);

struct CopyJob {
  be<u32> source;           // +0
  be<u32> count;            // +4
  be<u32> destination;      // +8
  be<u32> destinationSize;  // +12
};
static_assert(sizeof(CopyJob) == 16);

struct CopyWorker {
  static constexpr u8 kQuit = 0x20;
  static constexpr u8 kDone = 0x80;

  be<u32> job;  // +0: the current CopyJob
  u8 flags;     // +4
  u8 padding[3];
  be<u32> startEvent;  // +8
  be<u32> doneEvent;   // +12

  static CopyWorker& At(u32 worker) { return *Translate<CopyWorker>(worker); }
  // The thread's body: waits for the start event, copies the job (bounded by
  // the destination's size), marks it done and signals; answers 0 when told
  // to quit.
  static u32 Run(u32 worker);
};
static_assert(sizeof(CopyWorker) == 16 && offsetof(CopyWorker, startEvent) == 8);
static_assert(std::is_trivially_copyable_v<CopyWorker>);
