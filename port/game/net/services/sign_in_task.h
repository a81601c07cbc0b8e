#pragma once

// The sign-in task keeps the presence context of every signed-in local
// user at the value the game asks for: whenever the wish or the set of
// users changes it writes the context for each signed-in user, one request
// per user, and waits for all four. Stepped once per frame by the online
// state block. The wish is stated by OnlineSettings::SetPlayerMask
// (signin_watch.h), the task's SetContext.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct SignInTask {
  u8 usersChanged;         // +0: write again for everybody
  u8 padding1[3];          // +1
  u8 step;                 // +4: 0 watch, 1 start a pass, 2 wait for it
  u8 wantedValue;          // +5: the value the game asks for
  u8 appliedValue;         // +6: the value of the current or last pass
  u8 padding7;             // +7
  u8 wantedUsers;          // +8: bit i: pad i gets the value, others 6
  u8 appliedUsers;         // +9
  u8 padding10[2];         // +10
  be<u32> requests[4][7];  // +12: one request block per pad

  static constexpr u32 kPresenceContext = 0x8001;
  static constexpr u8 kOtherUsersValue = 6;

  static SignInTask& At(u32 task) { return *Translate<SignInTask>(task); }

  static void Init(u32 task);
  // The per-frame step by `step`.
  static void Update(u32 task);
  static void Check(u32 task);
  static void Begin(u32 task);
  static void Poll(u32 task);
};
static_assert(sizeof(SignInTask) == 0x7C);
static_assert(offsetof(SignInTask, step) == 4 && offsetof(SignInTask, wantedValue) == 5);
static_assert(offsetof(SignInTask, appliedValue) == 6 && offsetof(SignInTask, wantedUsers) == 8);
static_assert(offsetof(SignInTask, appliedUsers) == 9 && offsetof(SignInTask, requests) == 12);
static_assert(std::is_trivially_copyable_v<SignInTask>);
