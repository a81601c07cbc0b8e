/*
 * Runs asynchronous requests out of one map keyed by the address of the caller's block, all behind
 * one lock. A start marks the block pending, settles the outcome from a script or the service, and
 * either finishes at once or leaves the request in the map. A tick or a waiting caller finishes it
 * from there through the same function, while a cancel removes it and writes its own status.
 * Threads that only poll the block rely on the status word being stored last.
 */
#include "platform/online/platform_requests.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "kit/core/byte_order.h"
#include "kit/core/fences.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/host/logging.h"
#include "kit/system/call_log.h"
#include "platform/online/online_log.h"

using tol::u32;
using tol::u8;

namespace {

struct Running {
  RequestStart start;
};

// The lock guards both maps. The key of `running` is the block address, so a block has at most one
// request at a time.
struct State {
  std::mutex lock;
  std::condition_variable finished;
  std::map<u32, Running> running;
  std::map<std::string, RequestOutcome> scripts;
};

State& TheState() {
  static State state;
  return state;
}

// Running requests are dropped without touching their blocks, which keep reading 997; the
// notification wakes a caller waiting for one of them.
void Reset() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.running.clear();
  s.scripts.clear();
  s.finished.notify_all();
}
const tol::StateResetRegistrar kReset("online requests", &Reset);

// The status word last and with release order: a reader on another thread
// that sees it leave 997 then sees every word written before it.
void StoreStatus(u32 block, u32 status) {
  u32* word = tol::memory::Translate<u32>(block + request_block::kStatus);
  const u32 raw = tol::ByteSwap(status);
  // An atomic_ref needs an aligned word, and the block's address comes from the caller; an
  // unaligned one takes the path with a fence and a plain copy.
  if ((reinterpret_cast<uintptr_t>(word) & 3) == 0) {
    std::atomic_ref<u32>(*word).store(raw, std::memory_order_release);
  } else {
    tol::ReleaseFence();
    std::memcpy(word, &raw, sizeof(raw));
  }
}

// The acquire side of StoreStatus: after it returns something other than 997, the words stored
// before that status can be read.
u32 LoadStatus(u32 block) {
  u32* word = tol::memory::Translate<u32>(block + request_block::kStatus);
  u32 raw;
  if ((reinterpret_cast<uintptr_t>(word) & 3) == 0) {
    raw = std::atomic_ref<u32>(*word).load(std::memory_order_acquire);
  } else {
    std::memcpy(&raw, word, sizeof(raw));
    tol::AcquireFence();
  }
  return tol::ByteSwap(raw);
}

// Writes the end of a request into its block and buffers. Called with the
// lock held, so a cancel that takes the lock waits for it.
void Finish(const RequestStart& start) {
  using tol::memory::Store;
  const RequestOutcome& o = start.outcome;
  u32 status = o.kind == RequestOutcome::Kind::kSuccess ? 0 : o.code;
  u32 result = o.kind == RequestOutcome::Kind::kSuccess ? o.code : 0;
  u32 extended = o.kind == RequestOutcome::Kind::kSuccess ? 0 : o.extended;
  if (status == 0 && !o.reply.empty()) {
    const u32 length = static_cast<u32>(o.reply.size());
    // A reply that does not fit turns the success into an error: 8 bytes for a buffer of 4 give
    // status and extended error 122, result 0, and 8 in the size cell.
    if (start.out == 0 || length > start.outSize) {
      status = kOnlineBufferTooSmall;
      result = 0;
      extended = kOnlineBufferTooSmall;
      if (start.sizeCell != 0) {
        Store<u32>(start.sizeCell, length);
      }
    } else {
      tol::memory::Write(start.out, o.reply.data(), length);
    }
  }
  // Called after the size check, so the service hears 122 and not 0 when its reply did not fit.
  if (start.finished) {
    start.finished(status);
  }
  Store<u32>(start.block + request_block::kResult, result);
  Store<u32>(start.block + request_block::kExtendedError, extended);
  StoreStatus(start.block, status);
}

}  // namespace

// The result word travels in `code`, which holds the error for a failure. The outcome keeps the
// default of 1 tick, so it ends at the next tick unless the caller changes that.
RequestOutcome RequestOutcome::Success(u32 result, std::vector<u8> reply) {
  RequestOutcome o;
  o.kind = Kind::kSuccess;
  o.code = result;
  o.reply = std::move(reply);
  return o;
}

RequestOutcome RequestOutcome::Error(u32 code, u32 extended) {
  RequestOutcome o;
  o.kind = Kind::kError;
  o.code = code;
  o.extended = extended;
  return o;
}

RequestOutcome RequestOutcome::Never() {
  RequestOutcome o;
  o.kind = Kind::kNever;
  return o;
}

u32 PlatformStartRequest(RequestStart start) {
  if (start.block == 0) {
    return kOnlineBadArguments;
  }
  State& s = TheState();
  std::lock_guard guard(s.lock);
  // A block started again while it runs drops the earlier request, so that
  // nothing of it is written later.
  s.running.erase(start.block);
  StoreStatus(start.block, kOnlineRequestPending);
  // A script for the exact kind wins over the one stored under the empty name.
  auto script = s.scripts.find(start.kind);
  if (script == s.scripts.end()) {
    script = s.scripts.find("");
  }
  if (script != s.scripts.end()) {
    RequestOutcome scripted = script->second;
    // A bare success keeps the reply the service built, and the result
    // word of a service that succeeds itself (an enumeration's count).
    if (scripted.kind == RequestOutcome::Kind::kSuccess && scripted.reply.empty()) {
      // For example, a plain scripted success over a service's success with result 5 and a reply
      // keeps both, while a script with result 2 keeps the 2. The number of ticks is the script's
      // in either case.
      scripted.reply = std::move(start.outcome.reply);
      if (scripted.code == 0 && start.outcome.kind == RequestOutcome::Kind::kSuccess) {
        scripted.code = start.outcome.code;
      }
    }
    start.outcome = std::move(scripted);
  }
  if (start.outcome.kind != RequestOutcome::Kind::kNever && start.outcome.ticks == 0) {
    Finish(start);
    // Read back from the block because Finish may have changed a success into 122.
    return LoadStatus(start.block);
  }
  const u32 block = start.block;
  s.running.insert_or_assign(block, Running{std::move(start)});
  return kOnlineRequestPending;
}

u32 PlatformStartOnlineRequest(std::string kind, u32 block, u32 out, u32 out_size, u32 size_cell) {
  return PlatformStartRequest(
      RequestStart{std::move(kind), block, out, out_size, size_cell, RequestOutcome::Error(kOnlineServiceUnavailable)});
}

// Takes no lock, as the request never entered the map. The extended error is stored first so that
// it is there once the status is seen.
u32 PlatformFailRequestStart(u32 block, u32 error) {
  if (block != 0) {
    tol::memory::Store<u32>(block + request_block::kExtendedError, error);
    StoreStatus(block, error);
  }
  return error;
}

void PlatformAdvanceRequests() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  bool any = false;
  for (auto it = s.running.begin(); it != s.running.end();) {
    RequestOutcome& o = it->second.start.outcome;
    // The count is lowered only while above 1: with 3 ticks the first two calls leave 2 and 1, and
    // the third finishes the request. One that never finishes is passed over without counting.
    if (o.kind == RequestOutcome::Kind::kNever || (o.ticks > 1 && --o.ticks > 0)) {
      ++it;
      continue;
    }
    Finish(it->second.start);
    it = s.running.erase(it);
    any = true;
  }
  if (any) {
    s.finished.notify_all();
  }
}

// With `wait` the caller finishes the request itself instead of waiting for a tick, which could
// not come if the caller is the thread that ticks.
u32 PlatformGetAsyncRequestResult(u32 block, u32 result, u32 wait) {
  if (block == 0) {
    return kOnlineBadArguments;
  }
  State& s = TheState();
  std::unique_lock guard(s.lock);
  if (LoadStatus(block) == kOnlineRequestPending) {
    if (wait == 0) {
      return kOnlineRequestIncomplete;
    }
    auto it = s.running.find(block);
    if (it != s.running.end() && it->second.start.outcome.kind != RequestOutcome::Kind::kNever) {
      Finish(it->second.start);
      s.running.erase(it);
      s.finished.notify_all();
    } else if (it != s.running.end()) {
      TOL_LOG_WARN(OnlineLog(), "Waiting for a request that only a cancel ends");
      // The wait gives up the lock while it sleeps, so a cancel on another thread can get in,
      // remove the block and wake this one.
      s.finished.wait(guard, [&] { return s.running.find(block) == s.running.end(); });
    }
    if (LoadStatus(block) == kOnlineRequestPending) {
      return kOnlineRequestIncomplete;  // a block no service runs
    }
  }
  const u32 status = LoadStatus(block);
  if (status == 0 && result != 0) {
    tol::memory::Store<u32>(result, tol::memory::Load<u32>(block + request_block::kResult));
  }
  return status;
}

// Needs no lock: the extended error is stored before the status, and the status is loaded here
// with acquire order.
u32 PlatformGetAsyncExtendedError(u32 block) {
  if (block == 0 || LoadStatus(block) == kOnlineRequestPending) {
    return kOnlineRequestIncomplete;
  }
  return tol::memory::Load<u32>(block + request_block::kExtendedError);
}

u32 PlatformCancelOverlapped(u32 block) {
  tol::system::CallLog::Record("PlatformCancelOverlapped");
  if (block == 0) {
    return kOnlineNotFound;
  }
  State& s = TheState();
  // Requests finish under this lock, so the request has either ended completely by now or is
  // removed below before it writes anything.
  std::lock_guard guard(s.lock);
  auto it = s.running.find(block);
  const bool ours = it != s.running.end();
  // A service of its own (the statistics service) notices the status.
  if (!ours && LoadStatus(block) != kOnlineRequestPending) {
    return kOnlineNotFound;
  }
  if (ours) {
    // The completion callback goes with the entry and is not called, so a service sees no end for
    // a cancelled request.
    s.running.erase(it);
    s.finished.notify_all();
  }
  tol::memory::Store<u32>(block + request_block::kExtendedError, kOnlineRequestCancelled);
  StoreStatus(block, kOnlineRequestCancelled);
  return 0;
}

// Replaces an earlier script of the same kind. Requests already started keep the outcome settled
// at their start.
void PlatformScriptRequests(const std::string& kind, RequestOutcome outcome) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.scripts.insert_or_assign(kind, std::move(outcome));
}

void PlatformClearRequestScripts() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.scripts.clear();
}

// Counts requests that never finish too, until they are cancelled or reset.
u32 PlatformRunningRequestCount() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return static_cast<u32>(s.running.size());
}
