/*
 * Finds joinable sessions in three stages: collecting candidates, probing their hosts and storing
 * what the ended probes report. Update moves the work on by one step per call, first through the
 * friends query and then through one session search per friend, or through the records of a search
 * the owner started. AddSearchResult copies a record into the next free slot of the probe table
 * and starts its probe; a later pass reads the ended probe, filters it and upserts it into the
 * found sessions. The stages share the results buffer, the probe count and the pending bit, which
 * stays set until a search's answer has been polled. Code that calls platform functions passes
 * guest addresses, so many helpers work out field addresses by offset.
 */
#include "port/game/net/services/matchmaking_search.h"

#include <algorithm>
#include <cstring>

#include "kit/system/call_log.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_qos.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/text/text_layout.h"
#include "port/game/net/transport/bit_stream.h"

namespace {

using MS = MatchmakingSearch;

constexpr u64 kDefaultSettings = 0x6800020019800000ull;
constexpr u32 kPropertyHostName = 0x40008109;
constexpr u32 kRecordPropertyCount = 76;
constexpr u32 kRecordContextCount = 80;
constexpr u32 kRecordProperties = 84;
constexpr u32 kRecordContexts = 88;
constexpr u32 kHostNameBytes = 15;
constexpr u32 kProbeCount = 8;
constexpr u32 kProbeBitsPerSecond = 1024;

// Scratch of the collection: the reader over a probe's data and the found
// session being built; and the bounded copy of a host name's UTF-16 text.
GuestGlobal<BitReader> g_reader("MatchmakingSearch reader");
GuestGlobal<FoundSession> g_found("MatchmakingSearch found session");
GuestGlobal<std::array<be<u16>, 17>> g_name_text("MatchmakingSearch host name text");

u32 ResultsOf(u32 search) { return search + offsetof(MS, results); }
u32 RequestOf(u32 search) { return search + offsetof(MS, request); }
u32 ProbeAt(u32 search, u32 i) { return search + offsetof(MS, probes) + i * sizeof(PendingProbe); }

// Whether [address, address + size) lies inside the search's results.
bool InResults(u32 search, u32 address, u32 size) {
  const u32 begin = ResultsOf(search);
  // The size is compared first, so the subtraction on the right cannot wrap. For a 92-byte record
  // the last accepted offset is 13268 - 92 = 13176.
  return address >= begin && size <= MS::kResultsBytes && address - begin <= MS::kResultsBytes - size;
}

// Both names become the string "?", so a record whose data carries no name still holds a
// terminated one.
void DefaultFound(FoundSession& r) {
  r.hostSettings = kDefaultSettings;
  std::memset(r.headWords, 0, 4);
  std::memset(r.hostName, 0, sizeof(r.hostName));
  std::memset(r.extraName, 0, sizeof(r.extraName));
  r.hostName[0] = '?';
  r.extraName[0] = '?';
}

// Zeroing the handle makes a second call on the same entry do nothing, so ReleaseQos followed by
// Reset releases a probe once.
void ReleaseProbe(PendingProbe& p) {
  if (p.probe != 0u) {
    OnlineQosRelease(p.probe);
    p.probe = 0;
  }
}

// Needs probeCount below kProbeCapacity, which AddSearchResult checks, and the entry's three
// address arrays already filled in.
void StartQosProbe(u32 search) {
  MS& s = MS::At(search);
  const u32 entry = ProbeAt(search, s.probeCount);
  PendingProbe& p = s.probes[s.probeCount];
  // A probe that cannot start leaves the handle 0, and the entry is dropped.
  p.probe = 0;
  OnlineQosLookup(1, entry + offsetof(PendingProbe, addresses), entry + offsetof(PendingProbe, ids),
                  entry + offsetof(PendingProbe, keys), 0, 0, 0, kProbeCount, kProbeBitsPerSecond, 0, 0,
                  entry + offsetof(PendingProbe, probe));
  // The entry is counted even when the lookup failed; the next collection pass sees the zero
  // handle and removes it.
  s.probeCount = static_cast<u8>(s.probeCount + 1);
}

// The host name of a name property: its UTF-16 text, read only inside the
// results, as at most 15 bytes of UTF-8 cut on a character.
void ReadHostName(u32 search, u32 text, PendingProbe& p) {
  std::array<be<u16>, 17>& units = *g_name_text;
  units.fill(0);
  // At most 16 of the 17 units are written, so the last one stays a terminator. Each unit is
  // range-checked before it is loaded, so text running off the end of the results is simply cut
  // there.
  for (u32 i = 0; i < units.size() - 1 && InResults(search, text + 2 * i, 2); ++i) {
    const u16 c = Load<u16>(text + 2 * i);
    if (c == 0) {
      break;
    }
    units[i] = c;
  }
  const u32 at = tol::memory::HostToGuest(&p) + offsetof(PendingProbe, hostName);
  std::memset(p.hostName, 0, sizeof(p.hostName));
  // The limit includes the terminator. Fourteen ASCII letters followed by a two-byte character
  // would need 16 bytes of text, so that character is left out and 14 bytes remain.
  Utf16ToUtf8(at, kHostNameBytes + 1, g_name_text.address());
}

// Resumes just after the given group and position, so -1 starts at a group's first friend. It
// starts at most one search; when no friend is left the pending bit stays clear, which lets Update
// finish.
void SearchNextFriendSession(u32 search, u32 group, s32 position) {
  MS& s = MS::At(search);
  const u32 groups = std::min<u32>(s.groupCount, UserQuery::kGroupCount);
  const u32 query = search + offsetof(MS, friendsQuery);
  u32 g = group;
  s32 p = position;
  for (;;) {
    ++p;
    // A loop, so that empty groups are passed over too. With groups of 3 and 0 friends, going on
    // from group 0, position 2 gives p = 3, then group 1 at 0, then group 2, which ends the walk.
    while (g < groups && static_cast<u32>(p) >= UserQuery::FriendCount(query, g)) {
      ++g;
      p = 0;
    }
    if (g >= groups) {
      return;
    }
    const u32 session = UserQuery::FriendSession(query, g, static_cast<u32>(p));
    // A zero first byte of the session id counts as not being in a session. With a full probe
    // table the remaining friends are skipped as well, since their results could not be taken.
    if (Load<u8>(session) == 0 || s.probeCount >= MS::kProbeCapacity) {
      continue;
    }
    s.resultsSize = MS::kResultsBytes;
    OnlineSessionSearchById(session, s.searchUser, search + offsetof(MS, resultsSize), ResultsOf(search),
                            RequestOf(search));
    s.friendPosition = static_cast<u8>(p);
    // The group is kept in bits 3 and 4, so that Update can resume from it: group 2 is stored as
    // 0x10. The old bits are cleared first, so the addition cannot carry into the other flags.
    s.flags = static_cast<u8>((s.flags & ~MS::kGroupBits) + ((g & 3) << 3)) | MS::kPending;
    // The friend's id and name wait in the slot that AddSearchResult will fill next. Its
    // properties replace them when present, so probeCount must not change while this search runs.
    PendingProbe& e = s.probes[s.probeCount];
    e.hostId = UserQuery::FriendId(query, g, static_cast<u32>(p));
    std::memcpy(e.hostName, Translate<char>(UserQuery::FriendName(query, g, static_cast<u32>(p))), kHostNameBytes);
    e.hostName[kHostNameBytes] = 0;
    return;
  }
}

// The result count of a finished search, at most what the buffer can hold,
// and its first record when that lies inside the buffer.
u32 ResultCount(u32 search) { return std::min<u32>(Load<u32>(ResultsOf(search)), MS::kMaxResults); }

void PollFriendSessionSearch(u32 search) {
  MS& s = MS::At(search);
  if (s.request.internal_low == kOnlineRequestPending) {
    return;
  }
  if (PlatformGetAsyncRequestResult(RequestOf(search), 0, 0) != 0) {
    s.state = MS::kFailed;
  } else if (ResultCount(search) != 0) {
    // A search by id takes the first record only. Its address comes from the buffer, and
    // AddSearchResult checks it before reading.
    MS::AddSearchResult(search, Load<u32>(ResultsOf(search) + 4));
  }
  s.flags &= static_cast<u8>(~MS::kPending);
}

void PollSearchResults(u32 search) {
  MS& s = MS::At(search);
  if (s.request.internal_low == kOnlineRequestPending) {
    return;
  }
  if (PlatformGetAsyncRequestResult(RequestOf(search), 0, 0) != 0) {
    s.state = MS::kFailed;
  } else {
    const u32 first = Load<u32>(ResultsOf(search) + 4);
    const u32 count = ResultCount(search);
    for (u32 i = 0; i < count; ++i) MS::AddSearchResult(search, first + i * kSearchResultBytes);
  }
  s.flags &= static_cast<u8>(~MS::kPending);
}

void CollectQosResults(u32 search) {
  MS& s = MS::At(search);
  // Runs from the last entry down, because removing an entry moves only those behind it, which
  // have already been visited. It also decides which of two records for one session is stored
  // last: the one with the lower index.
  for (s32 i = static_cast<s32>(s.probeCount) - 1; i >= 0; --i) {
    const u32 probe = s.probes[i].probe;
    if (probe != 0u && Load<u32>(probe + kQosResultPending) != 0) {
      continue;
    }
    // The entry is read before its probe is released, since the data read lives behind that
    // handle.
    MS::CollectQosResult(search, ProbeAt(search, static_cast<u32>(i)));
    ReleaseProbe(s.probes[i]);
    // With 3 entries and i = 1, one entry moves down. For the last entry the length is 0.
    std::memmove(&s.probes[i], &s.probes[i + 1], (s.probeCount - 1 - i) * sizeof(PendingProbe));
    s.probeCount = static_cast<u8>(s.probeCount - 1);
  }
}

void Start(u32 search) {
  MS& s = MS::At(search);
  const u32 query = search + offsetof(MS, friendsQuery);
  UserQuery::Step(query);
  const u32 state = UserQuery::At(query).state;
  if (state == UserQuery::kFailed) {
    s.state = MS::kFailed;
  } else if (state != UserQuery::kRunning) {
    // When no friend is in a session nothing becomes pending, and the following Update goes
    // straight to finished.
    SearchNextFriendSession(search, 0, -1);
    s.state = MS::kFriends;
  }
}

}  // namespace

u32 MatchmakingSearch::Construct(u32 search) {
  tol::system::CallLog::Record("MatchmakingSearch::Construct");
  if (search == 0) {
    return 0;
  }
  MS& s = At(search);
  s.ownSettings = kDefaultSettings;
  s.ownWord = 0;
  std::memset(s.ownNames, 0, sizeof(s.ownNames));
  s.ownNames[0][0] = '?';
  s.ownNames[1][0] = '?';
  s.groupCount = 0;
  // Only these four of the sixteen values are written; the others keep what the memory held.
  for (u32 w : {0u, 5u, 10u, 15u}) s.ownerBlock[w] = 0;
  for (FoundSession& f : s.foundSessions) DefaultFound(f);
  UserQuery::Construct(search + offsetof(MS, friendsQuery));
  std::memset(&s.request, 0, sizeof(s.request));
  s.foundCount = 0;
  s.state = kIdle;
  s.probeCount = 0;
  // The option bits in flags are left as they were, so the owner has to set them itself.
  s.flags &= static_cast<u8>(~kPending);
  return search;
}

void MatchmakingSearch::Update(u32 search) {
  tol::system::CallLog::Record("MatchmakingSearch::Update");
  MS& s = At(search);
  switch (s.state) {
    case kStart:
      Start(search);
      return;
    case kFriends:
      if ((s.flags & kPending) != 0) {
        PollFriendSessionSearch(search);
        if ((s.flags & kPending) == 0) {
          CollectQosResults(search);
          SearchNextFriendSession(search, (s.flags & kGroupBits) >> 3, s.friendPosition);
        }
      }
      // Entries are collected only while no friend search runs. Removing one earlier would lower
      // probeCount and part the waiting friend's id and name from the slot the result goes into.
      if ((s.flags & kPending) == 0) {
        CollectQosResults(search);
      }
      break;
    case kResults:
      // Collecting comes before polling, so ended entries make room for new records, and probes
      // started by this call are first looked at in the next one.
      CollectQosResults(search);
      if ((s.flags & kPending) != 0) {
        PollSearchResults(search);
      }
      break;
    default:
      return;
  }
  // A failed search keeps its state, and later calls return at once, so its remaining probes are
  // held until Reset or ReleaseQos.
  if (s.state != kFailed && (s.flags & kPending) == 0 && s.probeCount == 0) {
    s.state = kFinished;
  }
}

void MatchmakingSearch::Reset(u32 search) {
  MS& s = At(search);
  // A running search would write into the results, and held probes would
  // stay with the kit, after the search is forgotten.
  if (s.request.internal_low == kOnlineRequestPending) {
    PlatformCancelOverlapped(RequestOf(search));
  }
  // The found records themselves are not wiped, only their count, and the option bits in flags
  // survive.
  for (u32 i = 0; i < std::min<u32>(s.probeCount, kProbeCapacity); ++i) ReleaseProbe(s.probes[i]);
  s.foundCount = 0;
  s.state = kIdle;
  s.probeCount = 0;
  s.flags &= static_cast<u8>(~kPending);
}

void MatchmakingSearch::ReleaseQos(u32 search) {
  MS& s = At(search);
  if ((s.flags & kPending) == 0) {
    for (u32 i = 0; i < std::min<u32>(s.probeCount, kProbeCapacity); ++i) ReleaseProbe(s.probes[i]);
  } else {
    PlatformCancelOverlapped(RequestOf(search));
  }
}

void MatchmakingSearch::Shutdown(u32 search) {
  ReleaseQos(search);
  UserQuery& q = At(search).friendsQuery;
  if ((q.flags & UserQuery::kBatchRunning) != 0) {
    PlatformCancelOverlapped(search + offsetof(MS, friendsQuery) + offsetof(UserQuery, overlapped));
  }
  if (q.enumerator != 0u) {
    PlatformCloseHandle(q.enumerator);
  }
}

void MatchmakingSearch::Destroy(u32 search) {
  tol::system::CallLog::Record("MatchmakingSearch::Destroy");
  if (search != 0) {
    Shutdown(search);
  }
  FreeMemory(search);
}

void MatchmakingSearch::AddSearchResult(u32 search, u32 record) {
  MS& s = At(search);
  if (s.probeCount >= kProbeCapacity || !InResults(search, record, kSearchResultBytes)) {
    return;
  }
  const u32 entry = ProbeAt(search, s.probeCount);
  PendingProbe& e = s.probes[s.probeCount];
  // The record is copied because the next friend search reuses the results buffer. The counts and
  // pointers in the copy are cleared, as they refer to that buffer.
  std::memcpy(e.result, Translate<u8>(record), kSearchResultBytes);
  for (u32 at : {kRecordPropertyCount, kRecordContextCount, kRecordProperties, kRecordContexts}) {
    Store<u32>(entry + at, 0);
  }
  const u32 count = Load<u32>(record + kRecordPropertyCount);
  const u32 properties = Load<u32>(record + kRecordProperties);
  for (u32 i = 0; i < count; ++i) {
    const u32 property = properties + i * kSearchPropertyBytes;
    // The cap on i keeps the product above from wrapping for a huge count, and the range check
    // ends the list at the buffer's edge.
    if (i >= MS::kResultsBytes / kSearchPropertyBytes || !InResults(search, property, kSearchPropertyBytes)) {
      break;
    }
    const u32 id = Load<u32>(property);
    // Without this property the slot keeps its earlier id, which for a friend search is the
    // friend's own.
    if (id == kSearchPropertyHostId) {
      e.hostId = Load<u64>(property + 16);
    } else if (id == kPropertyHostName) {
      const u32 text = Load<u32>(property + 20);
      if (InResults(search, text, 2)) {
        ReadHostName(search, text, e);
      }
    }
  }
  e.addresses = entry + kSessionHostAddressOffset;
  e.ids = entry;
  e.keys = entry + kSessionKeyOffset;
  StartQosProbe(search);
}

void MatchmakingSearch::CollectQosResult(u32 search, u32 entry) {
  MS& s = At(search);
  // Works on a copy of the entry. Whichever return is taken, the caller still releases the probe
  // and removes the entry.
  PendingProbe e;
  std::memcpy(&e, Translate<u8>(entry), sizeof(e));
  const u32 probe = e.probe;
  if (probe == 0u) {
    return;
  }
  const u32 size = Load<u16>(probe + kQosResultDataSize);
  if (size == 0) {
    return;
  }
  BitReader::Init(g_reader.address(), Load<u32>(probe + kQosResultData), size, true);
  // The first byte tells the kind of data; anything but 0 is dropped unread.
  if (BitReader::ReadBits(g_reader.address(), 8) != 0) {
    return;
  }
  FoundSession& r = *g_found;
  std::memset(&r, 0, sizeof(r));
  DefaultFound(r);
  HostInfo::Read(g_reader.address(), g_found.address());
  // A host at the reserve maximum is dropped only if the filter bit is set and kKeepAllHosts is
  // not.
  if ((s.flags & kKeepAllHosts) == 0 && (s.filterFlags & kFilterFullReserve) != 0 &&
      HostInfo::HasMaxReservedSlots(g_found.address()) != 0) {
    return;
  }
  std::memcpy(r.sessionInfo, e.result, FoundSession::kKeyBytes);
  r.hostId = e.hostId;
  // The candidate's name replaces the published one by default; kKeepQosName leaves the name that
  // was read from the probe.
  if ((s.flags & kKeepQosName) == 0) {
    std::memcpy(r.hostName, e.hostName, kHostNameBytes);
    r.hostName[kHostNameBytes] = 0;
  }
  r.roundTripMs = Load<u16>(probe + kQosResultRoundTrip);
  Record128Table::Upsert(search + offsetof(MS, exclusionList), g_found.address());
}
