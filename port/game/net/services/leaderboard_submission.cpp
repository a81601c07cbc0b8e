/*
 * Sends local players' scores to the leaderboard service, writing only rows that beat what the
 * service holds. Begin copies the players, starts the read and fills the rows; repeated Update
 * calls on the head then carry the submission through reading and writing. Submissions can be
 * chained through next, and the chain changes phase together: the head waits until all members
 * have read, starts their writes, and marks them succeeded once all are written. A failure behind
 * a member fails that member too.
 */
#include "port/game/net/services/leaderboard_submission.h"

#include <array>
#include <cstring>

#include "platform/online/platform_online_layers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/net/services/online_utilities.h"

namespace {

using Sub = LeaderboardSubmission;

// A chain longer than this is a broken link, not a chain.
constexpr u32 kLongestChain = 64;

Sub& At(u32 s) { return *Translate<Sub>(s); }

u32 WriteOf(u32 s) { return s + offsetof(Sub, write); }

// Row i is written when the service holds none for the player or a lower value.
bool Selected(const Sub& s, u32 i) {
  // Row i, player i and read entry i must belong to the same user, since the comparison goes by
  // index alone.
  const StatsRow& held = s.read.entries[i];
  // The comparison is strict: against a held 100, a new 100 is not written and 101 is.
  return held.stamp == 0u || held.rating.value() < s.rows[i].rating.value();
}

// Compares user ids position by position, so the same users in another order count as different
// players.
bool SamePlayers(const Sub& a, const Sub& b) {
  if (a.players.count != b.players.count) return false;
  for (u32 i = 0; i < a.players.count && i < LocalPlayerList::kCapacity; ++i) {
    if (std::memcmp(a.players.entries[i].userId, b.players.entries[i].userId, 8) != 0) return false;
  }
  return true;
}

bool AnySelected(const Sub& s) {
  for (u32 i = 0; i < s.players.count && i < 4; ++i) {
    if (Selected(s, i)) return true;
  }
  return false;
}

}  // namespace

// Build a chain from its tail: next must be constructed already, because its own construction
// would set follower back to 0.
u32 LeaderboardSubmission::Construct(u32 self, u32 next) {
  Sub& s = At(self);
  s.players.count = 0;
  for (LocalPlayerEntry& e : s.players.entries) e.slotWord = 0;
  s.read.state = 0;
  std::memset(s.read.overlapped, 0, sizeof(s.read.overlapped));
  // Release cancels a read when this bit is set, so it must be clear even if no read is ever
  // begun.
  s.read.pendingFlag &= static_cast<u8>(~StatsReadRequest::kOutstanding);
  PlayerStatsWriter::Construct(WriteOf(self));
  s.follower = 0;
  s.next = next;
  if (next != 0) {
    At(next).follower = 1;
    PlayerStatsWriter::SetPartner(WriteOf(self), WriteOf(next));
  }
  s.state = kIdle;
  return self;
}

void LeaderboardSubmission::Begin(u32 self, u32 players, u32 cache, u32 view_set, u32 view, s64 value, u8 tag,
                                  f64 rating) {
  Sub& s = At(self);
  // Refused while this submission is running, when the first player is marked, or when the next
  // member has failed. The refusal itself sets kFailed, so calling Begin during a run ends that
  // run.
  if (IsRunning(self) != 0 || LocalPlayerList::IsMarkedUser(players, 0) != 0 ||
      (s.next != 0u && At(s.next).state == kFailed)) {
    s.state = kFailed;
    return;
  }
  // A failed submission stays failed until ClearState or a new construction.
  if (s.state == kFailed) {
    return;
  }
  const u32 count = LocalPlayerList::At(players).count;
  for (u32 j = 0; j < count && j < LocalPlayerList::kCapacity; ++j) {
    // Marked users are left out, so the copied list may be shorter than the given one; row numbers
    // follow the copy.
    if (LocalPlayerList::IsMarkedUser(players, j) != 0) {
      continue;
    }
    if (LocalPlayerList::Add(self + offsetof(Sub, players), LocalPlayerList::GetUserIndex(players, j)) == 0) {
      s.state = kFailed;
      return;
    }
  }
  s.rowCache = cache;
  s.viewSet = view_set;
  s.viewCode = view;
  s.state = kReading;
  StatsReadRequest::Start(self + offsetof(Sub, read), self + offsetof(Sub, players), cache, view_set, view);
  for (u32 i = 0; i < s.players.count; ++i) FillRow(self, i, value, tag, rating);
}

void LeaderboardSubmission::FillRow(u32 self, u32 i, s64 value, u8 tag, f64 rating) {
  Sub& s = At(self);
  StatsRow& row = s.rows[i];
  row = StatsRow{};
  row.rating = value;
  row.SetColumn2AsDouble(rating);
  row.column1 = tag;
  const LocalPlayerEntry& e = s.players.entries[i];
  // Copies at most one byte less than the field, and the last byte is set to 0, so a long name is
  // cut and still terminated.
  std::strncpy(row.name, e.name, sizeof(row.name) - 1);
  row.name[sizeof(row.name) - 1] = 0;
  std::memcpy(row.userId, e.userId, sizeof(row.userId));
}

void LeaderboardSubmission::StepRead(u32 self) {
  Sub& s = At(self);
  StatsReadRequest::Poll(self + offsetof(Sub, read));
  if (s.read.state == StatsReadRequest::kFailed) {
    s.state = kFailed;
  } else if (s.read.state != StatsReadRequest::kPending) {
    s.state = kRead;
  }
}

void LeaderboardSubmission::StepWrite(u32 self) {
  Sub& s = At(self);
  // A follower counts as written at once; the head steps the writers of the whole chain and
  // answers for their failures.
  if (s.follower == 1) {
    s.state = kWritten;
    return;
  }
  // Each begun writer that drives its session carries its partners'
  // writes (LinkWriters); a member with nothing to write has an idle
  // writer and is passed over.
  u32 m = self;
  // The bound ends the walk even if the links form a loop.
  for (u32 n = 0; m != 0 && n < kLongestChain; ++n, m = At(m).next) {
    const StatsWriteRequest& w = At(m).write;
    if (w.state != PlayerStatsWriter::kIdle && w.drivesTask != 0) {
      PlayerStatsWriter::Step(WriteOf(m));
    }
  }
  bool running = false;
  m = self;
  for (u32 n = 0; m != 0 && n < kLongestChain; ++n, m = At(m).next) {
    // One failed writer fails the head immediately, even while others are still busy.
    if (PlayerStatsWriter::HasFailed(WriteOf(m)) != 0) {
      s.state = kFailed;
      return;
    }
    running = running || PlayerStatsWriter::IsBusy(WriteOf(m)) != 0;
  }
  if (!running) {
    s.state = kWritten;
  }
}

void LeaderboardSubmission::StartWrite(u32 self) {
  Sub& s = At(self);
  const u64 now = GetSystemTimeU64();
  GuestStackFrame frame(16);
  bool any = false;
  // Fills four guest words, one for each row: the row's address if it is to be written, otherwise
  // 0.
  for (u32 i = 0; i < 4; ++i) {
    u32 address = 0;
    if (i < s.players.count && Selected(s, i)) {
      s.rows[i].stamp = now;
      address = self + offsetof(Sub, rows) + i * sizeof(StatsRow);
      any = true;
    }
    Store<u32>(frame.address() + i * 4, address);
  }
  // With no row to write the writer is not begun, and the member passes through kWriting without a
  // session.
  if (any) {
    PlayerStatsWriter::Begin(WriteOf(self), self + offsetof(Sub, players), s.rowCache, s.viewSet, s.viewCode,
                             frame.address());
  }
}

void LeaderboardSubmission::LinkWriters(u32 self) {
  // Construction chains every writer behind the head's, but a member with
  // nothing to write never begins its writer, and an idle writer steps no
  // partner: the writes behind it would never be made. Only the members
  // that write are chained, behind the first of them with the same
  // players, whose session carries their writes (a session writes its own
  // players' rows).
  struct Group {
    u32 driver, last;
  };
  std::array<Group, kLongestChain> groups{};
  u32 group_count = 0;
  u32 m = self;
  for (u32 n = 0; m != 0 && n < kLongestChain; ++n, m = At(m).next) {
    StatsWriteRequest& w = At(m).write;
    // Undoes the links made at construction, for idle members too. Partners are set only between
    // members already visited, so this reset cannot wipe a new link.
    w.partner = 0;
    w.taskRef = WriteOf(m) + offsetof(StatsWriteRequest, task);
    w.drivesTask = 1;
    if (!AnySelected(At(m))) {
      continue;
    }
    Group* group = nullptr;
    for (u32 g = 0; g < group_count && group == nullptr; ++g) {
      if (SamePlayers(At(groups[g].driver), At(m))) group = &groups[g];
    }
    if (group == nullptr) {
      groups[group_count++] = {m, m};
      continue;
    }
    PlayerStatsWriter::SetPartner(WriteOf(group->last), WriteOf(m));
    // Points at the driver's task and not the previous member's. If A, C and E share players, A
    // links to C and C to E, but both C and E use A's task.
    w.taskRef = WriteOf(group->driver) + offsetof(StatsWriteRequest, task);
    group->last = m;
  }
}

void LeaderboardSubmission::Update(u32 self) {
  Sub& s = At(self);
  if (s.state == kFailed) {
    return;
  }
  bool failed_behind = false;
  if (s.next != 0u) {
    // The members behind go first, so their states are current when this one checks them.
    Update(s.next);
    if (At(s.next).state == kFailed) {
      s.state = kFailed;
      failed_behind = true;
    }
  }
  if (!failed_behind) {
    if (s.state == kReading) {
      StepRead(self);
    }
    if (s.state == kWriting) {
      StepWrite(self);
    }
  }
  // Only the head goes on, and only at the end of a phase.
  if (s.follower == 1 || (s.state != kRead && s.state != kWritten)) {
    return;
  }
  const u32 phase = s.state;
  u32 m = s.next;
  for (u32 n = 0; m != 0 && n < kLongestChain; ++n, m = At(m).next) {
    if (At(m).state == kFailed) {
      s.state = kFailed;
      return;
    }
    // One member still behind holds the whole chain back until a later Update.
    if (At(m).state != phase) {
      return;
    }
  }
  if (phase == kRead) {
    // Must run before any StartWrite, because it resets the links and task references that begun
    // writers rely on.
    LinkWriters(self);
  }
  m = self;
  for (u32 n = 0; m != 0 && n < kLongestChain; ++n, m = At(m).next) {
    if (phase == kRead) {
      At(m).state = kWriting;
      StartWrite(m);
    } else {
      At(m).state = kSucceeded;
    }
  }
}

// Frees the members behind, each after its own release, but not self, which stays with the caller.
void LeaderboardSubmission::Release(u32 self) {
  Sub& s = At(self);
  if (s.next != 0u) {
    Release(s.next);
    AllocatorA().Free(s.next);
    s.next = 0;
  }
  PlayerStatsWriter::Destroy(WriteOf(self));
  // A read still outstanding is cancelled here because its request block lies inside this object,
  // whose memory may be freed next.
  if ((s.read.pendingFlag & StatsReadRequest::kOutstanding) != 0) {
    PlatformCancelOverlapped(self + offsetof(Sub, read) + offsetof(StatsReadRequest, overlapped));
  }
}

// Resets this member only; a failed next still makes Begin refuse.
void LeaderboardSubmission::ClearState(u32 self) { At(self).state = kIdle; }
u32 LeaderboardSubmission::HasFailed(u32 self) { return At(self).state == kFailed ? 1 : 0; }
// Relies on the numbering of the states: the running ones must stay within 1 to 4.
u32 LeaderboardSubmission::IsRunning(u32 self) { return At(self).state >= 1u && At(self).state <= 4u ? 1 : 0; }
