/*
 * Drives one pass of context writes per change through `step`. Init starts at 1, so a first pass
 * runs unasked; Begin starts a write per signed-in pad, Poll waits until no block is pending, and
 * Check starts a new pass once the wanted values differ from the applied ones or usersChanged is
 * set.
 */
#include "port/game/net/services/sign_in_task.h"

#include <cstring>

#include "kit/system/call_log.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_users.h"

void SignInTask::Init(u32 task) {
  SignInTask& t = At(task);
  t.wantedUsers = 0;
  t.appliedUsers = 0;
  t.step = 1;
  t.appliedValue = kOtherUsersValue;
  // Left unset the first check would start a second pass for nothing.
  t.wantedValue = kOtherUsersValue;
  t.usersChanged = 0;
  // Poll looks at all four blocks, so those of pads without a request must not read as pending.
  std::memset(t.requests, 0, sizeof(t.requests));
}

void SignInTask::Update(u32 task) {
  switch (At(task).step) {
    case 0:
      Check(task);
      break;
    case 1:
      Begin(task);
      break;
    case 2:
      Poll(task);
      break;
    default:
      break;
  }
}

void SignInTask::Check(u32 task) {
  SignInTask& t = At(task);
  if (t.wantedUsers != t.appliedUsers || t.wantedValue != t.appliedValue || t.usersChanged != 0) {
    t.appliedUsers = t.wantedUsers;
    t.usersChanged = 0;
    t.step = 1;
    t.appliedValue = t.wantedValue;
  }
}

void SignInTask::Begin(u32 task) {
  tol::system::CallLog::Record("SignInTask::Begin");
  SignInTask& t = At(task);
  for (u32 pad = 0; pad < 4; ++pad) {
    if (PlatformGetUserSigninState(pad) == 0) {
      continue;
    }
    // The byte is widened with its sign: 200 is 0xC8 and goes out as 0xFFFFFFC8.
    const u32 value = (t.wantedUsers & (1u << pad)) != 0
                          ? static_cast<u32>(static_cast<s32>(static_cast<s8>(t.appliedValue)))
                          : kOtherUsersValue;
    if (PlatformStartUserRequest(pad, kPresenceContext, value, tol::memory::HostToGuest(t.requests[pad])) ==
        kOnlineRequestPending) {
      // One pending write is enough; with none the step stays 1 and Begin runs again next frame.
      t.step = 2;
    }
  }
}

// A request that failed also ends the pass: waiting for it to succeed held
// the task in this step for ever.
void SignInTask::Poll(u32 task) {
  tol::system::CallLog::Record("SignInTask::Poll");
  SignInTask& t = At(task);
  for (auto& block : t.requests) {
    if (block[0] == kOnlineRequestPending) {
      return;
    }
  }
  t.step = 0;
}
