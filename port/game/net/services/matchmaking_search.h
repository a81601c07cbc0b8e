#pragma once

// The search for joinable sessions: candidates come from the friends'
// current sessions (searched one friend at a time) or from the results of
// a platform search the owner started; each gets a quality-of-service probe
// of its host, and each probe that ends is read (the host's published data
// and the round-trip time), filtered and stored among the found sessions
// that the session code joins from.

#include <type_traits>

#include "kit/system/xam_user.h"
#include "port/game/net/services/search_result_table.h"
#include "port/game/net/services/user_query.h"
#include "port/generated/default/orvendrake_pch.h"

// A candidate whose probe has been started.
struct PendingProbe {
  u8 result[92];  // +0: the search-result record, counts and pointers cleared
  u8 padding92[4];
  be<u64> hostId;     // +96
  char hostName[16];  // +104
  be<u32> addresses;  // +120: the one-element arrays the probe takes:
  be<u32> ids;        // +124: host address, session id,
  be<u32> keys;       // +128: key-exchange key
  be<u32> probe;      // +132: the platform's probe result, 0 for none
};
static_assert(sizeof(PendingProbe) == 136);
static_assert(offsetof(PendingProbe, hostId) == 96 && offsetof(PendingProbe, probe) == 132);

struct MatchmakingSearch {
  static constexpr u32 kSize = 0xEA48;  // 59,976 bytes, as the game allocates it
  static constexpr u32 kResultsBytes = 13268;
  static constexpr u32 kMaxResults = (kResultsBytes - 8) / 92;
  static constexpr u32 kProbeCapacity = 50;
  static constexpr u32 kFilterFullReserve = 0x1000;
  static constexpr u8 kKeepAllHosts = 0x80;
  static constexpr u8 kKeepQosName = 0x40;
  static constexpr u8 kPending = 0x20;
  static constexpr u8 kGroupBits = 0x18;
  enum State : u32 { kIdle = 0, kStart = 1, kFriends = 2, kResults = 3, kFinished = 4, kFailed = 5 };

  be<u32> filterFlags;  // +0
  u8 padding4[4];
  be<u64> ownSettings;   // +8: the owner's session description
  be<u32> ownWord;       // +16
  char ownNames[2][16];  // +20
  u8 groupCount;         // +52
  u8 searchUser;         // +53
  u8 padding54[2];
  be<u64> ownerBlock[16];  // +56: the owner's
  // +184: the found sessions as Record128Table reads them (the exclusion
  // list pointer, the records, the count).
  be<u32> exclusionList;  // +184
  u8 padding188[4];
  FoundSession foundSessions[50];  // +192
  u8 foundCount;                   // +6592
  u8 padding6593[3];
  be<u32> state;                     // +6596
  tol::kernel::XOVERLAPPED request;  // +6600
  be<u32> resultsSize;               // +6628
  u8 results[kResultsBytes];         // +6632
  u8 flags;                          // +19900
  u8 friendPosition;                 // +19901
  u8 probeCount;                     // +19902
  u8 padding19903;
  PendingProbe probes[kProbeCapacity];  // +19904
  UserQuery friendsQuery;               // +26704
  u8 tail[kSize - 59768];               // the rest of the game's allocation

  static MatchmakingSearch& At(u32 search) { return *Translate<MatchmakingSearch>(search); }

  static u32 Construct(u32 search);
  static void Update(u32 search);
  // Cancels a running platform search and releases the probes, then
  // forgets the search.
  static void Reset(u32 search);
  // Releases the probes (they stay counted) or, while a platform search
  // runs, cancels it; released handles are cleared.
  static void ReleaseQos(u32 search);
  // ReleaseQos, then the friends query's batch and enumerator.
  static void Shutdown(u32 search);
  // Shutdown, then frees the search.
  static void Destroy(u32 search);
  static u32 IsActive(u32 search) { return At(search).state != kIdle ? 1 : 0; }
  static u32 IsFinished(u32 search) { return At(search).state == kFinished ? 1 : 0; }
  static u32 HasFailed(u32 search) { return At(search).state == kFailed ? 1 : 0; }
  // Reads one entry's ended probe into a found session and stores it.
  static void CollectQosResult(u32 search, u32 entry);
  // Takes one search-result record (in `results`) as a candidate.
  static void AddSearchResult(u32 search, u32 record);
};
static_assert(offsetof(MatchmakingSearch, exclusionList) == 184 && offsetof(MatchmakingSearch, foundCount) == 6592);
static_assert(offsetof(MatchmakingSearch, state) == 6596 && offsetof(MatchmakingSearch, results) == 6632);
static_assert(offsetof(MatchmakingSearch, flags) == 19900 && offsetof(MatchmakingSearch, probes) == 19904);
static_assert(offsetof(MatchmakingSearch, friendsQuery) == 26704 &&
              sizeof(MatchmakingSearch) == MatchmakingSearch::kSize);
static_assert(std::is_trivially_copyable_v<MatchmakingSearch>);
