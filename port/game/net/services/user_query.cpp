/*
 * Gathers the friends of up to four local players, one player after another, and answers lookups
 * in the result. Begin takes the player list, and repeated calls of Step start a batch, poll it
 * and move to the next group until none is left. The groups share one enumerator, one buffer and
 * one overlapped block, so a batch must end before another starts. The readers work on the stored
 * groups and start nothing.
 */
#include "port/game/net/services/user_query.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/content/platform_content.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_friends.h"
#include "platform/online/platform_requests.h"
#include "port/game/net/online/user_manager.h"

namespace {

// Entry g begins at 8 + g * 40 with the user index, and the user id follows from its byte 2. For g
// = 1 these are byte 48 and bytes 50 to 57.
constexpr u32 kEntriesOffset = 8;
constexpr u32 kEntryBytes = 40;
constexpr u32 kEntryUserIdOffset = 2;
constexpr u32 kStateHidden = 0xC0000000;  // bits 31 and 30 of a friend's state word

// The record the readers answer for a group or index outside the query.
GuestGlobal<std::array<u8, 16>> g_zero_record("UserQuery zero record");
// The record count of a finished batch.
GuestGlobal<be<u32>> g_record_count("UserQuery record count");

// The list's first byte is its count; the limit keeps loops over it inside the groups.
u32 RequestCount(const UserQuery& q) { return std::min<u32>(q.request[0], UserQuery::kGroupCount); }
u32 EntryUserIndex(const UserQuery& q, u32 g) { return q.request[kEntriesOffset + g * kEntryBytes]; }
// Joins the bytes highest first, so the id need not be aligned and the host's byte order does not
// matter.
u64 EntryUserId(const UserQuery& q, u32 g) {
  u64 id = 0;
  for (u32 i = 0; i < 8; ++i) id = id << 8 | q.request[kEntriesOffset + g * kEntryBytes + kEntryUserIdOffset + i];
  return id;
}

u32 OverlappedOf(u32 query) { return query + offsetof(UserQuery, overlapped); }

// Checks against the capacity, not the group's friendCount: an index past the count but inside the
// capacity reads whatever the slot holds, so callers take their limit from FriendCount.
bool Inside(u32 group, u32 i) { return group < UserQuery::kGroupCount && i < FriendsGroup::kCapacity; }

void StartGroup(u32 query, u32 g) {
  UserQuery& q = UserQuery::At(query);
  // A held enumerator (of a group that failed) is closed before another.
  if (q.enumerator != 0u) {
    PlatformCloseHandle(q.enumerator);
    q.enumerator = 0;
  }
  if (OnlineCreateFriendsEnumerator(EntryUserIndex(q, g), 0, FriendsGroup::kCapacity, 0,
                                    query + offsetof(UserQuery, enumerator)) != 0) {
    q.state = UserQuery::kFailed;
    return;
  }
  // Only a pending answer counts as started; anything else fails the query, and the enumerator
  // stays held for Cancel or the next start to close.
  if (PlatformEnumerate(q.enumerator, query + offsetof(UserQuery, buffer), UserQuery::kBufferBytes, 0,
                        OverlappedOf(query)) == kOnlineRequestPending) {
    q.flags |= UserQuery::kBatchRunning;
    // PollGroup learns from this which group the shared buffer belongs to.
    q.currentGroup = static_cast<u8>(g);
    return;
  }
  q.state = UserQuery::kFailed;
}

void PollGroup(u32 query) {
  UserQuery& q = UserQuery::At(query);
  if (q.overlapped.internal_low == kOnlineRequestPending) {
    return;
  }
  // Cleared before the result is examined, so a failed batch does not go on counting as running.
  q.flags &= static_cast<u8>(~UserQuery::kBatchRunning);
  *g_record_count = 0;
  // The count was zeroed just before, so a call that leaves it alone gives an empty group. Running
  // out of records is accepted like success.
  const u32 result = PlatformGetAsyncRequestResult(OverlappedOf(query), g_record_count.address(), 0);
  if (result != 0 && result != kEnumerationNoMoreRecords) {
    q.state = UserQuery::kFailed;
    return;
  }
  // Only the first batch is read; the buffer holds at most 100 records,
  // whatever count the platform reports.
  const u32 count = std::min<u32>(*g_record_count, FriendsGroup::kCapacity);
  // The remainder keeps the index inside the array whatever the byte holds.
  FriendsGroup& group = q.groups[q.currentGroup % UserQuery::kGroupCount];
  group.friendCount = 0;
  for (u32 r = 0; r < count; ++r) {
    const u8* record = q.buffer + r * kFriendRecordBytes;
    const u32 state = Load<u32>(query + offsetof(UserQuery, buffer) + r * kFriendRecordBytes + 24);
    // Either bit alone hides the friend, so a state of 0x40000001 is skipped.
    if ((state & kStateHidden) != 0) {
      continue;
    }
    // Kept friends are packed: if record 1 of three is hidden, record 2 goes to slot 1.
    const u32 n = group.friendCount;
    group.friendIds[n] = Load<u64>(query + offsetof(UserQuery, buffer) + r * kFriendRecordBytes);
    std::memcpy(group.friendNames[n], record + 8, 16);
    std::memcpy(group.friendSessions[n], record + 28, 8);
    group.sameTitle[n] =
        Load<u32>(query + offsetof(UserQuery, buffer) + r * kFriendRecordBytes + 36) == kGameTitleId ? 1 : 0;
    group.friendCount = static_cast<u8>(n + 1);
  }
  PlatformCloseHandle(q.enumerator);
  q.enumerator = 0;
}

}  // namespace

void UserQuery::Construct(u32 query) {
  UserQuery& q = At(query);
  q.request[0] = 0;
  for (u32 g = 0; g < kGroupCount; ++g) {
    std::memset(q.request + kEntriesOffset + g * kEntryBytes + 32, 0, 8);
  }
  std::memset(&q.overlapped, 0, sizeof(q.overlapped));
  q.state = kIdle;
  q.enumerator = 0;
  q.flags &= static_cast<u8>(~kBatchRunning);
}

void UserQuery::Begin(u32 query, u32 list) {
  UserQuery& q = At(query);
  // A second Begin does not wait its turn: it fails the query that is running.
  if (q.state == kRunning) {
    q.state = kFailed;
    return;
  }
  // More than four players would read past the groups.
  const u8 count = Load<u8>(list);
  if (count == 0 || count > kGroupCount) {
    q.state = kFailed;
    return;
  }
  q.state = kRunning;
  std::memcpy(q.request, Translate<u8>(list), sizeof(q.request));
  // The old friend counts stay until Step reaches each group and zeroes its count.
  for (u32 g = 0; g < count; ++g) q.groups[g].handled = 0;
}

// guest 0x824BB400
void UserQuery::Step(u32 query) {
  // A call does one piece of work. Two players whose batches are complete at the first poll take
  // five calls: start, poll, start, poll, finish.
  UserQuery& q = At(query);
  if (q.state != kRunning) {
    return;
  }
  if ((q.flags & kBatchRunning) != 0) {
    PollGroup(query);
    return;
  }
  for (u32 g = 0; g < RequestCount(q); ++g) {
    if (q.groups[g].handled != 0) {
      continue;
    }
    // Marked before the start, so the group is not picked again whatever comes of it.
    q.groups[g].handled = 1;
    q.groups[g].friendCount = 0;
    // A refused id leaves its group empty, and the search goes on within the same call.
    if (IsRefusedUserId(EntryUserId(q, g))) {
      continue;
    }
    StartGroup(query, g);
    // Returning here also keeps a failure set by StartGroup from being overwritten with kFinished.
    return;
  }
  q.state = kFinished;
}
GUEST_FUNCTION(0x824BB400, UserQuery::Step);

u32 UserQuery::Contains(u32 query, u32 user_index, u64 id) {
  const UserQuery& q = At(query);
  for (u32 g = 0; g < RequestCount(q); ++g) {
    // Just the low byte of the index is compared, so 0x101 finds user 1. The first group of that
    // user decides the answer; later ones are not searched.
    if (EntryUserIndex(q, g) != (user_index & 0xFF)) {
      continue;
    }
    const FriendsGroup& group = q.groups[g];
    for (u32 i = 0; i < group.friendCount && i < FriendsGroup::kCapacity; ++i) {
      if (group.friendIds[i] == id) {
        return 1;
      }
    }
    return 0;
  }
  return 0;
}

void UserQuery::Reset(u32 query) {
  UserQuery& q = At(query);
  q.state = kIdle;
  q.enumerator = 0;
  q.flags &= static_cast<u8>(~kBatchRunning);
}

// Works from the running flag and the enumerator handle, both of which Reset wipes, so it has to
// be called before Reset.
void UserQuery::Cancel(u32 query) {
  UserQuery& q = At(query);
  if ((q.flags & kBatchRunning) != 0) {
    PlatformCancelOverlapped(OverlappedOf(query));
  }
  if (q.enumerator != 0u) {
    PlatformCloseHandle(q.enumerator);
  }
}

u32 UserQuery::FriendCount(u32 query, u32 group) {
  return group < kGroupCount ? At(query).groups[group].friendCount : 0;
}

u64 UserQuery::FriendId(u32 query, u32 group, u32 i) {
  return Inside(group, i) ? u64{At(query).groups[group].friendIds[i]} : 0;
}

// Answers a guest address inside the query, so the text changes when a later batch fills the
// group. Indices out of range get the shared zero record, which reads as an empty name.
u32 UserQuery::FriendName(u32 query, u32 group, u32 i) {
  return Inside(group, i) ? query + offsetof(UserQuery, groups) + group * sizeof(FriendsGroup) +
                                offsetof(FriendsGroup, friendNames) + i * 16
                          : g_zero_record.address();
}

// The 16 zero bytes of the shared record also cover a session's 8.
u32 UserQuery::FriendSession(u32 query, u32 group, u32 i) {
  return Inside(group, i) ? query + offsetof(UserQuery, groups) + group * sizeof(FriendsGroup) +
                                offsetof(FriendsGroup, friendSessions) + i * 8
                          : g_zero_record.address();
}

u32 UserQuery::FriendHasSession(u32 query, u32 group, u32 i) {
  if (!Inside(group, i)) {
    return 0;
  }
  // A session of eight zero bytes means the friend has none; one nonzero byte is enough for 1.
  const u8* session = At(query).groups[group].friendSessions[i];
  for (u32 b = 0; b < 8; ++b) {
    if (session[b] != 0) {
      return 1;
    }
  }
  return 0;
}
