// The online services' replies laid in the buffers the platform fills, then
// read: the first input byte picks the reply (0 search results, 1 a friends
// batch, 2 a probe result with its host data, 3 a custom action's
// payload), the rest is the reply. Every read stays inside its buffer: the
// search's candidates and found sessions stay within their tables, the
// friends within their group, the host names within 16 bytes.

#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_invites.h"
#include "platform/online/platform_requests.h"
#include "port/game/net/services/matchmaking_search.h"
#include "port/game/net/services/online_notifications.h"
#include "port/game/net/services/user_query.h"
#include "testing/image_builder.h"

namespace {

// Holds four fixed records in guest memory, one per kind of reply, whose addresses stay in globals
// that SetUp fills. The entry point takes the first input byte modulo 4 and hands the remaining
// bytes to one of four routines. Each routine puts its record straight into the state that waits
// for an answer, plants the reply where the reader will look, makes the one call under test and
// then checks the counts and names left in the record. SearchResults and ProbeResult share
// g_search.
u32 g_search = 0;
u32 g_query = 0;
u32 g_notifications = 0;
u32 g_probe = 0;

// The builder is static so that it outlives this call, since the addresses it hands out are used
// by later code.
void SetUp() {
  static orv::testing::ImageBuilder image;
  g_search = image.Reserve(sizeof(MatchmakingSearch), 8);
  MatchmakingSearch::Construct(g_search);
  g_query = image.Reserve(sizeof(UserQuery), 8);
  UserQuery::Construct(g_query);
  g_notifications = image.Reserve(sizeof(OnlineNotifications::Fields), 8);
  g_probe = image.Reserve(512, 8);
}

void Check(bool ok, const char* what) {
  if (!ok) orv::fuzz::Fail(what);
}

// Looks at no more than size bytes, so an unterminated name is reported without reading past its
// field.
void Terminated(const char* text, size_t size, const char* what) { Check(std::memchr(text, 0, size) != nullptr, what); }

// Setting the state to kResults lets a single Update read the buffer with no search having run.
// Bytes of the reply beyond the results buffer are dropped.
void SearchResults(std::span<const u8> reply) {
  MatchmakingSearch& s = MatchmakingSearch::At(g_search);
  const u32 results = g_search + offsetof(MatchmakingSearch, results);
  tol::memory::Write(results, reply.data(), static_cast<u32>(std::min<size_t>(reply.size(), sizeof(s.results))));
  // The pointers of a reply are offsets into the buffer, as the platform
  // would have made them.
  Store<u32>(results + 4, results + Load<u32>(results + 4) % sizeof(s.results));
  // The first reply byte serves twice: it is also the first byte of the results, and its top two
  // bits join the flags, so 0xC5 adds 0xC0.
  s.flags = MatchmakingSearch::kPending | (reply.empty() ? 0 : reply[0] & 0xC0);
  Store<u32>(g_search + offsetof(MatchmakingSearch, request), 0);
  s.state = MatchmakingSearch::kResults;
  // Scripted before Update, which may start such requests; the entry point clears the script at
  // the end.
  PlatformScriptRequests("online.qos", RequestOutcome::Never());
  MatchmakingSearch::Update(g_search);
  // The count is checked before it bounds the loop over the table.
  Check(s.probeCount <= MatchmakingSearch::kProbeCapacity, "more probes than the table holds");
  for (u32 i = 0; i < s.probeCount; ++i) Terminated(s.probes[i].hostName, 16, "a host name of 16 bytes or more");
  MatchmakingSearch::Reset(g_search);
}

// Byte 0 is the group, byte 1 the count the request reports, and the rest fills the buffer. The
// count is not tied to the bytes present: the two-byte reply 2, 255 reports 255 results for group
// 2 with nothing copied.
void FriendsBatch(std::span<const u8> reply) {
  UserQuery& q = UserQuery::At(g_query);
  UserQuery::Construct(g_query);
  q.state = UserQuery::kRunning;
  q.request[0] = 1;
  q.flags |= UserQuery::kBatchRunning;
  q.currentGroup = reply.empty() ? 0 : reply[0];
  const u32 count = reply.size() > 1 ? reply[1] : 0;
  const size_t n = std::min<size_t>(reply.size() > 2 ? reply.size() - 2 : 0, sizeof(q.buffer));
  if (n != 0) std::memcpy(q.buffer, reply.data() + 2, n);
  RequestOutcome outcome = RequestOutcome::Success(count);
  // Step runs just once below, so the request is given no ticks to wait.
  outcome.ticks = 0;
  PlatformStartRequest(
      RequestStart{"fuzz.batch", static_cast<u32>(g_query + offsetof(UserQuery, overlapped)), 0, 0, 0, outcome});
  UserQuery::Step(g_query);
  for (u32 g = 0; g < UserQuery::kGroupCount; ++g) {
    Check(q.groups[g].friendCount <= FriendsGroup::kCapacity, "a group past its capacity");
  }
  Check(UserQuery::FriendCount(g_query, q.currentGroup) <= FriendsGroup::kCapacity, "a count past the capacity");
}

// Builds the probe result in the 512 bytes at g_probe: a 32-byte header, then at most 480 bytes of
// host data. A 600-byte reply is cut to 480, and that cut length goes into the header with the
// data's address.
void ProbeResult(std::span<const u8> reply) {
  MatchmakingSearch& s = MatchmakingSearch::At(g_search);
  tol::memory::Fill(g_probe, 0, 512);
  const size_t n = std::min<size_t>(reply.size(), 512 - 32);
  if (n != 0) tol::memory::Write(g_probe + 32, reply.data(), static_cast<u32>(n));
  Store<u32>(g_probe + 4, 0);
  Store<u16>(g_probe + 14, static_cast<u16>(n));
  Store<u32>(g_probe + 16, g_probe + 32);
  std::memset(&s.probes[0], 0, sizeof(PendingProbe));
  s.probes[0].probe = g_probe;
  // The first host data byte also picks the filter flags, moved up eight bits: 0x03 becomes 0x300.
  s.filterFlags = reply.empty() ? 0 : reply[0] << 8;
  MatchmakingSearch::CollectQosResult(g_search, g_search + offsetof(MatchmakingSearch, probes));
  Check(s.foundCount <= 50, "more found sessions than the table holds");
  for (u32 i = 0; i < s.foundCount; ++i) Terminated(s.foundSessions[i].hostName, 16, "a found host name unterminated");
  // Leaves the found table empty in the record that SearchResults uses too.
  s.foundCount = 0;
}

void CustomPayload(std::span<const u8> reply) {
  OnlineNotifications::Fields& o = *Translate<OnlineNotifications::Fields>(g_notifications);
  // Zeroed first, so the join checked below can come only from this key press.
  std::memset(&o, 0, sizeof(o));
  PlatformPressCustomAction(1, 3, 0x0009000000000A11ull, std::vector<u8>(reply.begin(), reply.end()));
  OnlineNotifications::OnCustomActionPressed(g_notifications);
  Check(o.pendingJoin == 2u, "a payload that was read made no join");
  // Only the first 60 bytes are compared. A 10-byte payload must match in bytes 0 to 9 and leave
  // 10 to 59 zero; an empty one must still make a join.
  const size_t n = std::min<size_t>(reply.size(), 60);
  Check(std::memcmp(o.joinTarget.session, reply.data(), n) == 0, "the session description is not the payload's");
  for (size_t i = n; i < 60; ++i) Check(o.joinTarget.session[i] == 0, "bytes past a short payload not 0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  if (size == 0) {
    return 0;
  }
  const std::span<const u8> reply(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      SearchResults(reply);
      break;
    case 1:
      FriendsBatch(reply);
      break;
    case 2:
      ProbeResult(reply);
      break;
    default:
      CustomPayload(reply);
      break;
  }
  PlatformClearRequestScripts();
  return 0;
}
