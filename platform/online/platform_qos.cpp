/*
 * Answers probes of a session's host from the listeners that PlatformQosListens reports, with a
 * fixed round-trip time in place of a measurement. A lookup allocates a page, starts a request
 * whose completion callback fills it, and enters the page's address, which is the handle, in the
 * set of live results. A release takes the handle out of that set, cancels the probe and then
 * frees the page. The set has its own lock, which is not held across the calls that start or
 * cancel requests.
 */
#include "platform/online/platform_qos.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/system/call_log.h"
#include "kit/system/kernel_memory.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"

using tol::u32;
using tol::u8;

namespace {

// One page per result: the result, then the request block of its probe,
// then the copied data.
constexpr u32 kResultPage = 4096;
// The result takes 32 bytes (8 and one 24-byte record) and the request block 28 from +64, so it
// ends at +92, before the data at +128.
constexpr u32 kProbeRequestOffset = 64;
constexpr u32 kDataOffset = 128;
constexpr u32 kReadWrite = 0x04;
constexpr u32 kPhysicalLimit = 0x1FFFFFFF;

struct State {
  std::mutex lock;
  std::set<u32> live;
};

State& TheState() {
  static State state;
  return state;
}

// Frees the pages that were never released, so they do not outlive a reset.
void Reset() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  for (u32 result : s.live) tol::kernel::MmFreePhysicalMemory(0, result);
  s.live.clear();
}
const tol::StateResetRegistrar kReset("quality-of-service probes", &Reset);

}  // namespace

u32 OnlineQosLookup(u32 count, u32 addresses, u32 ids, u32 keys, u32, u32, u32, u32, u32, u32, u32, u32 handle_cell) {
  tol::system::CallLog::Record("OnlineQosLookup");
  if (count != 1 || addresses == 0 || ids == 0 || keys == 0 || handle_cell == 0) {
    return kOnlineBadArguments;
  }
  // The arguments are arrays of pointers, so the first entry of each is loaded before the address
  // and the id themselves are read.
  const u32 address = tol::memory::Load<u32>(addresses);
  const u32 id = tol::memory::Load<u32>(ids);
  if (address == 0 || id == 0) {
    return kOnlineBadArguments;
  }
  PlatformSessionId session{};
  tol::memory::Read(session.data(), id, kSessionIdBytes);
  std::array<u8, kSessionHostAddressBytes> host{};
  tol::memory::Read(host.data(), address, kSessionHostAddressBytes);
  // The host's listener for the session, when it has one.
  std::vector<u8> data;
  bool listening = false;
  for (const PlatformQosListenView& l : PlatformQosListens()) {
    // Both the session and the host address must match.
    if (l.id == session && l.listener == host) {
      data = l.data;
      listening = true;
    }
  }
  const u32 result = tol::kernel::MmAllocatePhysicalMemoryEx(0, kResultPage, kReadWrite, 0, kPhysicalLimit, 0);
  if (result == 0) {
    return kOnlineCouldNotStart;
  }
  tol::memory::Fill(result, 0, kResultPage);
  tol::memory::Store<u32>(result, 1);
  // Set before the start, because an outcome of 0 ticks finishes inside it and clears this word
  // again.
  tol::memory::Store<u32>(result + kQosResultPending, 1);
  // A host that does not listen is never reached: its probe ends with no
  // data and no round trip, as the service's refusal, not as a measurement.
  RequestOutcome outcome = listening ? RequestOutcome::Success() : RequestOutcome::Error(kOnlineServiceUnavailable);
  RequestStart start{"online.qos", result + kProbeRequestOffset, 0, 0, 0, std::move(outcome)};
  // Runs with the requests' lock held, so it only writes guest memory. The data moves into the
  // callback, which may run long after this function has returned.
  start.finished = [result, data = std::move(data)](u32 status) {
    const u32 size = status == 0 ? static_cast<u32>(std::min<size_t>(data.size(), kQosDataLimit)) : 0;
    if (size != 0) {
      tol::memory::Write(result + kDataOffset, data.data(), size);
      tol::memory::Store<u32>(result + kQosResultData, result + kDataOffset);
    }
    tol::memory::Store<tol::u16>(result + kQosResultDataSize, static_cast<tol::u16>(size));
    tol::memory::Store<tol::u16>(result + kQosResultRoundTrip, status == 0 ? kQosRoundTripMs : 0);
    tol::memory::Store<u32>(result + kQosResultPending, 0);
  };
  const u32 answer = PlatformStartRequest(std::move(start));
  // Reached when the probe ends with an error within the start. The page was not yet entered as
  // live, so it is freed here and the caller gets no handle.
  if (answer != kOnlineRequestPending && answer != 0) {
    tol::kernel::MmFreePhysicalMemory(0, result);
    return answer;
  }
  {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    s.live.insert(result);
  }
  tol::memory::Store<u32>(handle_cell, result);
  return 0;
}

u32 OnlineQosRelease(u32 handle) {
  tol::system::CallLog::Record("OnlineQosRelease");
  {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    // Erasing also settles who frees the page: a second release of the same handle finds nothing
    // and answers 87.
    if (s.live.erase(handle) == 0) {
      return kOnlineBadArguments;
    }
  }
  // Must come before the free: once it returns, the callback can no longer write into the page.
  // Its answer is ignored, as a probe that has already ended is a normal case.
  PlatformCancelOverlapped(handle + kProbeRequestOffset);
  tol::kernel::MmFreePhysicalMemory(0, handle);
  return 0;
}

u32 PlatformQosResultCount() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return static_cast<u32>(s.live.size());
}
