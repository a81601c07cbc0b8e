#pragma once

// The platform's asynchronous requests of its user, content and online
// services. A request lives in the caller's 28-byte request block: a start
// writes 997 into its status word before anything else; the request is then
// finished on the game thread by a later tick (each presented frame, or
// PlatformAdvanceRequests in tests), which writes the result, the extended
// error and the out-data first and the status word last, with release
// order, so a reader that sees the status leave 997 sees the rest.
//
// Each service says what it would answer; a test (or a scenario file) may
// script the outcome of a kind of request instead: success, an error code,
// never finishing, or a raw reply.

#include <functional>
#include <string>
#include <vector>

#include "kit/core/types.h"

// Offsets of the words of the request block.
namespace request_block {
inline constexpr tol::u32 kSize = 28;
inline constexpr tol::u32 kStatus = 0;
inline constexpr tol::u32 kResult = 4;
inline constexpr tol::u32 kContext = 8;
inline constexpr tol::u32 kEvent = 12;
inline constexpr tol::u32 kCompletionRoutine = 16;
inline constexpr tol::u32 kCompletionContext = 20;
inline constexpr tol::u32 kExtendedError = 24;
}  // namespace request_block

// An online request reads this status while it is pending.
inline constexpr tol::u32 kOnlineRequestPending = 997;
// The answer about a request that still runs.
inline constexpr tol::u32 kOnlineRequestIncomplete = 996;
// The status a cancelled request ends with.
inline constexpr tol::u32 kOnlineRequestCancelled = 1223;
// The status of a request the absent online service refuses.
inline constexpr tol::u32 kOnlineServiceUnavailable = 1245;
inline constexpr tol::u32 kOnlineBadArguments = 87;
inline constexpr tol::u32 kOnlineBufferTooSmall = 122;
inline constexpr tol::u32 kOnlineNotFound = 1168;
inline constexpr tol::u32 kOnlineCouldNotStart = 1627;

// How a request ends.
struct RequestOutcome {
  enum class Kind {
    kSuccess,  // status 0, the result word and the reply bytes as given
    kError,    // status `code`, extended error `extended`
    kNever,    // stays pending until cancelled
  };
  Kind kind = Kind::kSuccess;
  tol::u32 code = 0;  // the result word on success, else the error
  tol::u32 extended = 0;
  std::vector<tol::u8> reply;  // out-data of a success
  // Ticks from the start to the end; 0 finishes within the start.
  tol::u32 ticks = 1;

  static RequestOutcome Success(tol::u32 result = 0, std::vector<tol::u8> reply = {});
  static RequestOutcome Error(tol::u32 code, tol::u32 extended = 0);
  static RequestOutcome Never();
};

// A start as a service makes it.
struct RequestStart {
  // The service's name of the request, which scripts are keyed on
  // ("stats.write", "profile.read", ...).
  std::string kind;
  tol::u32 block = 0;
  // Where a reply goes: at most `outSize` bytes at `out`; a longer reply
  // ends the request with 122 and its length in the size word at `sizeCell`
  // (when given), writing none of it.
  tol::u32 out = 0;
  tol::u32 outSize = 0;
  tol::u32 sizeCell = 0;
  // What the service answers when no script says otherwise.
  RequestOutcome outcome;
  // Told the final status as the request ends (not when it is cancelled),
  // before the status word is written: a service's out-data and effects of
  // a success go here. Called with the requests' lock held, so it must not
  // start, poll or cancel requests.
  std::function<void(tol::u32 status)> finished = {};
};

// Starts a request: 997 while it runs, or the status it finished with
// within the start. A missing block answers 87 and writes nothing.
tol::u32 PlatformStartRequest(RequestStart start);
// A start of the online service, which this machine does not reach: unless
// a script says otherwise it ends refused (1245) at the next tick.
tol::u32 PlatformStartOnlineRequest(std::string kind, tol::u32 block, tol::u32 out = 0, tol::u32 out_size = 0,
                                    tol::u32 size_cell = 0);
// A start that failed before it ran: the error goes into the status word
// too, so a waiter sees a finished, failed request. Answers the error.
tol::u32 PlatformFailRequestStart(tol::u32 block, tol::u32 error);

// One tick: finishes the requests whose time has come. The game thread
// calls it once per presented frame.
void PlatformAdvanceRequests();

// 0 (and the result word to `result` when given) for a request that
// succeeded; 996 while it runs and `wait` is 0; else its error. With `wait`
// a running request is finished now; one that never finishes is waited for
// until it is cancelled.
tol::u32 PlatformGetAsyncRequestResult(tol::u32 block, tol::u32 result, tol::u32 wait);
// The finished request's extended error word; 996 while it runs.
tol::u32 PlatformGetAsyncExtendedError(tol::u32 block);

// Cancels a running request: it ends with status 1223 and the answer is 0;
// when this returns nothing writes the block or its buffers again. A block
// that is not running is left as it is and answers 1168.
tol::u32 PlatformCancelOverlapped(tol::u32 block);

// For tests and scenarios: requests of `kind` started from now end as the
// outcome says ("" scripts every kind without a script of its own).
void PlatformScriptRequests(const std::string& kind, RequestOutcome outcome);
void PlatformClearRequestScripts();
// Requests started and not yet finished.
tol::u32 PlatformRunningRequestCount();
