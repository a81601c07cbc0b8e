#pragma once

// The block of every long-lived object of online play: created once at
// start-up, stepped every frame (from the file layer's background service,
// also while a load is waited for) and released at exit through the exit
// list. The objects themselves belong to the network and online layers.

#include <cstddef>
#include <type_traits>

#include "port/game/net/services/sign_in_task.h"
#include "port/generated/default/orvendrake_pch.h"

struct OnlineState {
  u8 flags;                   // +0x00: bit 7 once the objects were created
  u8 padding[3];              // +0x01
  be<u32> signinWatcher;      // +0x04
  be<u32> playerLinkSet;      // +0x08
  be<u32> netSession;         // +0x0C
  be<u32> search;             // +0x10: the matchmaking search
  be<u32> sessionStepTask;    // +0x14: stored by the online code
  be<u32> sessionJoinTask;    // +0x18: stored by the online code
  be<u32> sessionRecord;      // +0x1C
  be<u32> words[2];           // +0x20: cleared by the resets
  be<u32> peerMessageHost;    // +0x28
  be<u32> notifications;      // +0x2C
  be<u32> signinTask;         // +0x30
  be<u32> bufferObject;       // +0x34
  be<u32> serviceObject;      // +0x38: the user query holder
  be<u32> profileRecords[4];  // +0x3C: users 0 to 3
  be<u32> word4C;             // +0x4C
  // +0x50: the transport's area follows.

  static constexpr u32 kAddress = 0x8307E450;
  static constexpr u32 kTransportArea = kAddress + 0x50;
  static constexpr u8 kCreatedBit = 0x80;
  static constexpr u32 kProfileCount = 4;

  // guest 0x824A1CA8: forgets the objects (without releasing them): clears
  // bit 7 and every word but the sign-in task's and the profile records'.
  static void Reset();
  // guest 0x824A1D10: the same; answers the block.
  static u32 ResetAndGet();

  // guest 0x824A1C98, 0x824A1C88, 0x824A1C78, 0x824A1C68, 0x824A1C48,
  // 0x824A1C38, 0x824A1C10, 0x824A1C00, 0x824A1BF0
  static u32 GetSignInWatcher();
  static u32 GetPlayerLinkSet();
  static u32 GetNetSession();
  static u32 GetSessionRecord();
  static u32 GetPeerMessageHost();
  static u32 GetNotifications();
  static u32 GetSigninTask();
  static u32 GetBufferObject();
  static u32 GetServiceObject();
  // guest 0x824A1C20: the record of user 0 to 3, 0 for another index.
  static u32 GetProfileRecord(u32 index);
  // guest 0x824A1C58
  static u32 GetTransportArea();

  // guest 0x824A2470: steps every object the block holds, once per frame.
  static void Poll();
  // guest 0x824A21E0: releases the objects at exit.
  static void Shutdown();
  // guest 0x824A2468
  static void ShutdownEntry();
};
static_assert(offsetof(OnlineState, signinWatcher) == 0x04 && offsetof(OnlineState, search) == 0x10);
static_assert(offsetof(OnlineState, sessionStepTask) == 0x14 && offsetof(OnlineState, sessionRecord) == 0x1C);
static_assert(offsetof(OnlineState, peerMessageHost) == 0x28 && offsetof(OnlineState, signinTask) == 0x30);
static_assert(offsetof(OnlineState, serviceObject) == 0x38 && offsetof(OnlineState, profileRecords) == 0x3C);
static_assert(sizeof(OnlineState) == 0x50);
static_assert(std::is_trivially_copyable_v<OnlineState>);

OnlineState& GetOnlineState();

// guest 0x824A1E10: sets bit 7 and creates the objects, in order; a failed
// allocation leaves 0 in the object's word.
void InitOnlineState();
// guest 0x824A1D78
void CreateMatchmakingSearch();

// The sizes and the start-up fields of the objects the block sets up itself.
namespace online_object {
inline constexpr u32 kSignInWatcherSize = 0x30;
inline constexpr u32 kSignInWatcherListener = 4;
inline constexpr u32 kNotificationsSize = 0x68;
inline constexpr u32 kNotificationsListener = 0x50;
inline constexpr u32 kNotificationsFlags = 0x60;
inline constexpr u32 kNotificationAreas = 0x0B;
inline constexpr u32 kSigninTaskSize = 0x7C;
inline constexpr u32 kProfileRecordSize = 0x580;
inline constexpr u32 kProfileNumberByte = 0x131;
inline constexpr u32 kProfileTaskState = 0x134;
// The record numbers' counter.
inline constexpr u32 kProfileCounter = 0x8315DE14;
// The class table the peer message host's bit writer is left with.
inline constexpr u32 kBitWriterBaseTable = 0x820E4644;
}  // namespace online_object
