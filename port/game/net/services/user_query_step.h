#pragma once

// The step of a query about the user of one leaderboard row: an
// asynchronous platform request whose data lands in the service set's
// query buffer; the script polls until the step ends.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The platform request about one user (the storage download). Least form:
// one request to the platform's statistics service stand-in, which writes
// no data and finishes after the polls a test scripts.
struct UserQueryRequest {
  static constexpr u8 kOutstanding = 0x80;
  static constexpr u8 kEnded = 0x40;  // refused
  static constexpr u8 kSucceeded = 0x20;
  u8 overlapped[28];  // +0
  u8 flags;           // +28
  u8 padding29[3];
  be<u32> result;     // +32: the byte count of the data written
  be<u32> destination;  // +36

  // Starts the request for the first listed player; refused (ended) when
  // the platform refuses it.
  static void Start(u32 request, u32 user_id, u32 players, u32 parameters, u32 buffer);
  static void Poll(u32 request);
};
static_assert(sizeof(UserQueryRequest) == 40);
using StorageDownload = UserQueryRequest;

struct UserQueryStep {
  static constexpr u32 kIdle = 0;
  static constexpr u32 kPending = 1;
  static constexpr u32 kSucceeded = 2;
  static constexpr u32 kFailed = 3;
  static constexpr u32 kEnded = 4;
  be<u32> state;             // +0
  be<u32> buffer;            // +4
  UserQueryRequest request;  // +8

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
static_assert(sizeof(UserQueryStep) == 48);
static_assert(std::is_trivially_copyable_v<UserQueryStep>);

// The parameters every row user query is started with: a word 0 and the
// first byte of the view's description entry.
struct UserQueryParameters {
  be<u32> word;  // +0
  u8 viewByte;   // +4
  u8 padding[3];
};
