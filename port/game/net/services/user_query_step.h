#pragma once

// The step of a query about the user of one leaderboard row: an
// asynchronous platform request whose data lands in the service set's
// query buffer; the script polls until the step ends.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// One item of the platform's online storage fetched into a caller buffer:
// a file stored for a user of this title under a name, or a game clip by
// its number. Refused (bit 6) when begun while running or for a refused
// user, until reset.
struct StorageItem {
  be<u32> name;  // +0: wide-character name, 0 for a game clip
  u8 clip;       // +4
  u8 padding5[3];
};

struct StorageDownload {
  static constexpr u8 kRunning = 0x80;
  static constexpr u8 kRefused = 0x40;
  static constexpr u8 kSucceeded = 0x20;
  static constexpr u8 kStateBits = kRunning | kRefused | kSucceeded;
  static constexpr u32 kBufferBytes = 0x20000;
  static constexpr u32 kPathBytes = 1024;
  u8 overlapped[28];  // +0
  u8 downloadFlags;   // +28
  u8 padding29[3];
  be<u32> destination;  // +32: the buffer of the last begun download
  u8 result[20];        // +36: its first word the bytes downloaded

  static StorageDownload& At(u32 d) { return *Translate<StorageDownload>(d); }

  // `owner` and `item` are addresses of the owner's 64-bit id and a
  // StorageItem; the requesting player is the list's first entry. A
  // missing owner, item or destination refuses.
  static void Begin(u32 d, u32 owner, u32 players, u32 item, u32 destination);
  static void Poll(u32 d);
  static u32 IsBusy(u32 d);
  static u32 Succeeded(u32 d) { return (At(d).downloadFlags & kSucceeded) != 0 ? 1 : 0; }
  static u32 WasRefused(u32 d) { return (At(d).downloadFlags & kRefused) != 0 ? 1 : 0; }
  // The destination; the bytes downloaded into the word at `count`.
  static u32 GetResult(u32 d, u32 count);
  static void CancelIfRunning(u32 d);
  // Both cancel a running download first, so nothing is written later.
  static void Reset(u32 d);
  static void ClearFlags(u32 d);
};
static_assert(offsetof(StorageDownload, destination) == 32 && offsetof(StorageDownload, result) == 36);
static_assert(sizeof(StorageDownload) == 56);

struct UserQueryStep {
  static constexpr u32 kIdle = 0;
  static constexpr u32 kPending = 1;
  static constexpr u32 kSucceeded = 2;
  static constexpr u32 kFailed = 3;
  static constexpr u32 kEnded = 4;
  be<u32> state;            // +0
  be<u32> buffer;           // +4
  StorageDownload request;  // +8

  static void Reset(u32 step);
  static void ClearState(u32 step);
  static void Start(u32 step, u32 user_id, u32 players, u32 parameters, u32 buffer);
  static void Poll(u32 step);
  static void CancelIfBusy(u32 step);
  static u32 IsPending(u32 step);
  static u32 IsSucceeded(u32 step);
  static u32 IsEnded(u32 step);
  static u32 SucceededFlag(u32 step);
  static u32 GetResult(u32 step);
};
static_assert(sizeof(UserQueryStep) == 64);
static_assert(std::is_trivially_copyable_v<UserQueryStep>);

// The item every row user query is started with: no name, the game clip
// of the first byte of the view's description entry.
using UserQueryParameters = StorageItem;
