/*
 * Drives leaderboard reads, score submissions and row user queries for the active user through one
 * guest object, which holds the guest addresses of its parts. Each kind of work is started by one
 * call and then polled until it ends. The kind argument picks the reader: kRankedKind means the
 * ranked one, the other kinds the statistics one, and the row functions share RowOf for their
 * bounds. CreateBuffers has to run before a read can start. The last submission result and the
 * query parameters are global, so all sets share them.
 */
#include "port/game/net/services/online_service_set.h"

#include <cstring>

#include "platform/files/platform_files.h"
#include "platform/online/platform_online_layers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/services/leaderboard_submission.h"
#include "port/game/net/services/online_stats.h"
#include "port/game/net/services/triple_key_table.h"
#include "port/game/net/services/user_query_step.h"
#include "port/generated/default/port_addresses.h"

namespace {

using Set = OnlineServiceSet;

// The result of the last submission that ended, kept for the poll.
GuestGlobal<be<s32>> g_submission_result("OnlineServiceSet submission result");
// The parameters every row user query is started with.
GuestGlobal<UserQueryParameters> g_query_parameters("OnlineServiceSet query parameters");

// Cancels before freeing, so that a running request does not write into freed memory, and clears
// the field so that later calls see no step. The callers make sure that a step is held.
void FreeQueryStep(u32 set) {
  Set& s = *Translate<Set>(set);
  UserQueryStep::CancelIfBusy(s.queryStep);
  AllocatorA().Free(s.queryStep);
  s.queryStep = 0;
}

// Has no null test of its own; a caller that may be given 0 has to test it first.
Set& At(u32 set) { return *Translate<Set>(set); }

// Answers null both for a zero set and for a set without this reader, so callers need a single
// test.
StatsRead* Stats(u32 set) {
  const u32 read = set != 0 ? At(set).statsRead.value() : 0u;
  return read != 0 ? Translate<StatsRead>(read) : nullptr;
}
RankedRead* Ranked(u32 set) {
  const u32 read = set != 0 ? At(set).rankedRead.value() : 0u;
  return read != 0 ? Translate<RankedRead>(read) : nullptr;
}

// Rows the kind's reader holds, clamped to its capacity.
u32 RowCount(u32 set, s32 kind) {
  if (kind == Set::kRankedKind) {
    const RankedRead* r = Ranked(set);
    const u32 n = r != nullptr ? r->rowsOnPage : 0u;
    return n < RankedRead::kRowCapacity ? n : RankedRead::kRowCapacity;
  }
  const StatsRead* s = Stats(set);
  const u32 n = s != nullptr ? s->rowCount : 0u;
  return n < StatsRead::kRowCapacity ? n : StatsRead::kRowCapacity;
}

// The row of (kind, i): 0 <= i < the reader's row count, and for the ranked
// reader start + i within its window; else null.
StatsRow* RowOf(u32 set, s32 kind, s32 i) {
  // A missing reader counts as zero rows, so this test also rejects it and the code below can use
  // the reader without a null check. The sign of i is tested before the cast, which would turn -1
  // into a huge index.
  if (kind < 0 || kind > Set::kRankedKind || i < 0 || static_cast<u32>(i) >= RowCount(set, kind)) {
    return nullptr;
  }
  if (kind == Set::kRankedKind) {
    RankedRead* r = Ranked(set);
    // Ranked rows are addressed from the page start: with pageStart 20, i = 3 means rows[23]. The
    // sum needs its own range test because the row count bounds i alone.
    const s32 index = r->pageStart + i;
    return index >= 0 && index < static_cast<s32>(RankedRead::kRowCapacity) ? &r->rows[index] : nullptr;
  }
  return &Stats(set)->rows[i];
}

// A one-entry list of the active user in `list`; false when nobody is
// signed in there.
bool ActiveUserList(u32 list) {
  // Callers pass a fresh stack frame, so the list is cleared before Add. The user then takes entry
  // 0, which is the entry the callers read.
  std::memset(Translate<u8>(list), 0, sizeof(LocalPlayerList));
  return LocalPlayerList::Add(list, ActiveUserPad()) != 0;
}

// Serves both reader types: flags, handle and request are byte offsets into the reader, and busy
// is a mask for its flag byte. The request is cancelled and the handle closed before the block
// they belong to is freed.
void ReleaseReader(u32 reader, u32 flags, u8 busy, u32 handle, u32 request) {
  if ((Load<u8>(reader + flags) & busy) != 0) {
    PlatformCancelOverlapped(reader + request);
  }
  if (const u32 h = Load<u32>(reader + handle); h != 0) {
    PlatformCloseHandle(h);
  }
  AllocatorA().Free(reader);
}

// A zero-filled block from allocator A, or 0.
u32 ZeroedBlock(u32 bytes) {
  const u32 block = AllocatorA().Allocate(bytes, 0);
  if (block != 0) {
    tol::memory::Fill(block, 0, bytes);
  }
  return block;
}

void FreeSubmission(u32 submission) {
  LeaderboardSubmission::Release(submission);
  AllocatorA().Free(submission);
}

// The class table's operations: the destructor, the four the natives
// reach (two given a native call record, two given three script
// arguments, the first of them unread), three with fixed answers, the
// row-selected operation and the address after the selection.
u32 DeletingDestroy(u32 set, u32 flags) {
  // Bit 0 of flags asks for the memory as well: 1 or 3 frees the set, 0 or 2 only tears it down.
  // The returned address is just a value once the set is freed.
  Set::Destroy(set);
  if ((flags & 1) != 0) {
    AllocatorA().Free(set);
  }
  return set;
}

}  // namespace

namespace online_service_set_detail {
void Empty(u32) {}
void EmptyWithRecord(u32, u32) {}
u32 AnswerOne(u32) { return 1; }
u32 AnswerZero(u32) { return 0; }
// The base class's row-selected operation: nothing to note, answer 0.
u32 RowSelected(u32) { return 0; }
u32 AfterSelection(u32 set) { return set + sizeof(OnlineServiceSet); }
// Drops the unread first argument and turns the script's unsigned words into signed ones, so
// 0xFFFFFFFF arrives as -1 and is handled as a negative code.
s32 StartViewReadEntry(u32 set, u32, u32 code, u32 mode) {
  return OnlineServiceSet::StartViewRead(set, static_cast<s32>(code), static_cast<s32>(mode));
}
s32 PollViewsEntry(u32 set, u32, u32, u32 kind) { return OnlineServiceSet::PollViews(set, static_cast<s32>(kind)); }
}  // namespace online_service_set_detail

namespace {
namespace d = online_service_set_detail;
// The position in this list is the slot that callers index by. SelectRow calls RowSelected through
// kRowSelectedSlot, so an entry moved without its constant would make that call land in another
// function.
const GuestClassTable<10> kBaseClassTable(OnlineServiceSet::kClassTable,
                                          {GuestClassEntry{::GuestEntry<&DeletingDestroy>, "Destroy"},
                                           GuestClassEntry{::GuestEntry<&d::EmptyWithRecord>, "WithRecordA"},
                                           GuestClassEntry{::GuestEntry<&d::EmptyWithRecord>, "WithRecordB"},
                                           GuestClassEntry{::GuestEntry<&d::StartViewReadEntry>, "StartViewRead"},
                                           GuestClassEntry{::GuestEntry<&d::PollViewsEntry>, "PollViews"},
                                           GuestClassEntry{::GuestEntry<&d::Empty>, "Empty"},
                                           GuestClassEntry{::GuestEntry<&d::AnswerOne>, "AnswerOne"},
                                           GuestClassEntry{::GuestEntry<&d::RowSelected>, "RowSelected"},
                                           GuestClassEntry{::GuestEntry<&d::AnswerZero>, "AnswerZero"},
                                           GuestClassEntry{::GuestEntry<&d::AfterSelection>, "AfterSelection"}});
}  // namespace

u32 OnlineServiceSet::ClassTable() { return kBaseClassTable.address(); }

// Allocates nothing. Zero in a field means that the part is absent, which is what Release and the
// start and poll functions test for.
u32 OnlineServiceSet::Construct(u32 set) {
  Set& s = At(set);
  s.classTable = ClassTable();
  s.statsRead = 0;
  s.rankedRead = 0;
  s.submission = 0;
  s.words16[0] = 0;
  s.words16[1] = 0;
  s.queryStep = 0;
  s.queryBuffer = 0;
  s.queryResult = 0;
  return set;
}

void OnlineServiceSet::Destroy(u32 set) {
  // The base table goes back in first, so that a virtual call made during the release reaches the
  // base operations and not those of a derived class already torn down.
  At(set).classTable = ClassTable();
  Release(set);
}

// guest 0x8248F248
void OnlineServiceSet::Release(u32 set) {
  Set& s = At(set);
  // Each field is zeroed once its part is freed, so a second Release, or Destroy after Release,
  // finds nothing left to free here.
  if (s.queryBuffer != 0u) {
    AllocatorA().Free(s.queryBuffer);
    s.queryBuffer = 0;
  }
  if (s.statsRead != 0u) {
    ReleaseReader(s.statsRead, kStatsReadFlags, kStatsReadBusy, kStatsReadHandle, kStatsReadRequest);
    s.statsRead = 0;
  }
  if (s.rankedRead != 0u) {
    ReleaseReader(s.rankedRead, kRankedReadFlags, kRankedReadBusy, kRankedReadHandle, kRankedReadRequest);
    s.rankedRead = 0;
  }
}
GUEST_FUNCTION(0x8248F248, OnlineServiceSet::Release);

// guest 0x8248F310
void OnlineServiceSet::CreateBuffers(u32 set) {
  // Stores over the three fields without looking at them, so they must be empty, as after
  // Construct or Release. The readers get no constructor call here; the zero fill is their
  // starting state. A failed allocation leaves 0, which later calls treat as a missing reader.
  Set& s = At(set);
  s.statsRead = ZeroedBlock(kStatsReadBytes);
  s.rankedRead = ZeroedBlock(kRankedReadBytes);
  s.queryBuffer = ZeroedBlock(kQueryBufferBytes);
}
GUEST_FUNCTION(0x8248F310, OnlineServiceSet::CreateBuffers);

s32 OnlineServiceSet::StartViewRead(u32 set, s32 code, s32 mode) {
  if (set == 0) return -1;
  Set& s = At(set);
  // Both readers are reset before the code is checked, so even a call that is then refused ends
  // the reads in progress.
  if (s.statsRead != 0u) StatsRead::CancelAndReset(s.statsRead);
  if (s.rankedRead != 0u) RankedRead::CancelAndReset(s.rankedRead);
  const s32 view = MapViewCode(code);
  if (view < 0) {
    return -1;
  }
  GuestStackFrame list(sizeof(LocalPlayerList));
  if (!ActiveUserList(list.address())) {
    return -1;
  }
  // Both modes use the statistics reader: mode 0 starts from the player list, mode 1 from the user
  // id of its first entry.
  if (mode == 0 || mode == 1) {
    if (s.statsRead == 0u) {
      return -1;
    }
    if (mode == 0) {
      StatsRead::StartForPlayer(s.statsRead, list.address(), 0, static_cast<u32>(view));
    } else {
      StatsRead::StartForUserId(s.statsRead, list.address(), LocalPlayerList::GetUserId(list.address(), 0), 0,
                                static_cast<u32>(view));
    }
    // A failed start shows in the reader's state. An answer of 0 means started, not finished;
    // PollViews tells when the read has ended.
    return Stats(set)->state == StatsRead::kFailed ? -1 : 0;
  }
  if (mode == kRankedKind) {
    if (s.rankedRead == 0u) {
      return -1;
    }
    RankedRead::Start(s.rankedRead, list.address(), 0, static_cast<u32>(view));
    return Ranked(set)->state == RankedRead::kFailed ? -1 : 0;
  }
  return 0;
}

// Moves both readers on whatever the kind; the kind selects whose state is reported. Answers 1
// while running, -1 after a failure and 0 otherwise, including when there is no reader.
s32 OnlineServiceSet::PollViews(u32 set, s32 kind) {
  StatsRead* s = Stats(set);
  RankedRead* r = Ranked(set);
  // The statistics reader has two running states, 1 and 2, while the ranked reader has one. The
  // states are read again after the polls, so a read that ends here is reported by this same call.
  if (s != nullptr && (s->state == 1u || s->state == 2u)) {
    StatsRead::Poll(tol::memory::HostToGuest(s));
  }
  if (r != nullptr && r->state == 1u) {
    RankedRead::Poll(tol::memory::HostToGuest(r));
  }
  if (kind == kRankedKind) {
    if (r == nullptr) return 0;
    return r->state == 1u ? 1 : (r->state == RankedRead::kFailed ? -1 : 0);
  }
  if (s == nullptr) return 0;
  return s->state == 1u || s->state == 2u ? 1 : (s->state == StatsRead::kFailed ? -1 : 0);
}

// guest 0x8248EA98
s32 OnlineServiceSet::PagePrevious(u32 set, s32 kind) {
  if (set == 0) return 0;
  // The answer is 1 when a page move was asked for and 0 when the reader is missing or cannot
  // move.
  if (kind == kRankedKind) {
    const u32 r = At(set).rankedRead;
    if (r == 0 || RankedRead::CanPagePrevious(r) == 0) return 0;
    RankedRead::PreviousPage(r);
    return 1;
  }
  const u32 s = At(set).statsRead;
  // Going back, the statistics reader is asked just whether it has rows; a limit at the first row
  // is up to its PreviousPage.
  if (s == 0 || StatsRead::HasRows(s) == 0) return 0;
  StatsRead::PreviousPage(s);
  return 1;
}
GUEST_FUNCTION(0x8248EA98, OnlineServiceSet::PagePrevious);

// guest 0x8248EB28
s32 OnlineServiceSet::PageNext(u32 set, s32 kind) {
  if (set == 0) return 0;
  if (kind == kRankedKind) {
    const u32 r = At(set).rankedRead;
    if (r == 0 || RankedRead::HasMoreRows(r) == 0) return 0;
    RankedRead::NextPage(r);
    return 1;
  }
  const u32 s = At(set).statsRead;
  if (s == 0 || StatsRead::CanPageNext(s) == 0) return 0;
  StatsRead::NextPage(s);
  return 1;
}
GUEST_FUNCTION(0x8248EB28, OnlineServiceSet::PageNext);

// For the ranked reader the total is rowCount, while RowCount above uses rowsOnPage; the two must
// not be swapped, since RowCount bounds the row access.
u32 OnlineServiceSet::GetTotalRows(u32 set, s32 kind) {
  if (kind == kRankedKind) {
    const RankedRead* r = Ranked(set);
    return r != nullptr ? r->rowCount.value() : 0u;
  }
  const StatsRead* s = Stats(set);
  return s != nullptr ? s->totalRows.value() : 0u;
}

u32 OnlineServiceSet::GetRowCount(u32 set, s32 kind) { return RowCount(set, kind); }

s32 OnlineServiceSet::GetFirstRowIndex(u32 set, s32 kind) {
  // With no rows there is no first row to read, and the reader itself may be missing, so this test
  // also guards the accesses below.
  if (RowCount(set, kind) == 0) {
    return 0;
  }
  if (kind == kRankedKind) {
    return Ranked(set)->pageStart;
  }
  // Ranks count from 1 and indexes from 0, so a first row of rank 41 gives 40. The ranked branch
  // needs no such step because pageStart is already an index.
  return static_cast<s32>(Stats(set)->rows[0].rank.value() - 1);
}

// A row out of range answers 0, the same as a row whose flag is clear.
u32 OnlineServiceSet::RowHasFlag(u32 set, s32 kind, s32 i) {
  const StatsRow* r = RowOf(set, kind, i);
  return r != nullptr && (r->flags & StatsRow::kFlagBit) != 0 ? 1 : 0;
}

namespace {
// The flag of the entry `entry` bytes into a reader of `reader_bytes`, or 0
// when the byte lies outside it.
u32 ReaderFlag(u32 reader, u32 reader_bytes, s64 entry) {
  // Offset of the flag byte within one row entry.
  constexpr u32 kFlagByte = 104;
  // The sum is made in 64 bits, so a huge index ends up past reader_bytes and is refused instead
  // of wrapping round to a valid offset.
  const s64 at = entry + kFlagByte;
  if (reader == 0 || entry < 0 || at >= static_cast<s64>(reader_bytes)) {
    return 0;
  }
  return (Load<u8>(reader + static_cast<u32>(at)) & StatsRow::kFlagBit) != 0 ? 1 : 0;
}
}  // namespace

// Bounds the access by the reader's size in bytes, not by its row count as RowHasFlag does, so an
// index beyond the loaded rows still reads a byte of the reader. The kind is unsigned here, so a
// -1 arrives as a large value and is refused.
u32 OnlineServiceSet::RecordFlagBit7(u32 set, u32 kind, u32 index) {
  constexpr u32 kEntryBytes = sizeof(StatsRow);
  constexpr u32 kRankedTable = 808;
  if (set == 0 || kind > static_cast<u32>(kRankedKind)) {
    return 0;
  }
  if (kind != static_cast<u32>(kRankedKind)) {
    // The statistics rows start at offset 0 of the reader, so the entry offset is simply the index
    // times the row size.
    return ReaderFlag(At(set).statsRead, kStatsReadBytes, s64{kEntryBytes} * index);
  }
  const u32 ranked = At(set).rankedRead;
  if (ranked == 0) {
    return 0;
  }
  // The ranked rows start 808 bytes in and are counted from the page start: pageStart 20 and index
  // 3 give 808 + 23 * sizeof(StatsRow).
  const s64 entry = s64{Translate<RankedRead>(ranked)->pageStart.value()} + index;
  return ReaderFlag(ranked, kRankedReadBytes, kRankedTable + s64{kEntryBytes} * entry);
}
GUEST_FUNCTION(orv::addr::kRecordFlagBit7, OnlineServiceSet::RecordFlagBit7);

// guest 0x8248E530
u32 OnlineServiceSet::GetRowUserId(u32 set, s32 code, s32 kind, s32 i) {
  // The code takes no other part in the choice of the row.
  if (set == 0 || MapViewCode(code) < 0) {
    return 0;
  }
  StatsRow* r = RowOf(set, kind, i);
  // Gives the guest address of the id inside the reader's row, not the id itself, so it is of use
  // only as long as the reader keeps that row.
  return r != nullptr ? tol::memory::HostToGuest(r->userId) : 0u;
}
GUEST_FUNCTION(0x8248E530, OnlineServiceSet::GetRowUserId);

// guest 0x8248E970
s32 OnlineServiceSet::FindLocalPlayerRow(u32 set, s32 kind) {
  if (set == 0 || kind < 0 || kind > kRankedKind) {
    return -1;
  }
  GuestStackFrame list(sizeof(LocalPlayerList));
  if (!ActiveUserList(list.address())) {
    return -1;
  }
  const char* name = LocalPlayerList::At(list.address()).entries[0].name;
  // Searches the rows now held by the reader and compares names, not user ids; the first match
  // wins. A player on another page is not found.
  const u32 count = RowCount(set, kind);
  for (u32 i = 0; i < count; ++i) {
    const StatsRow* r = RowOf(set, kind, static_cast<s32>(i));
    // Even below the count a ranked row can be null, when pageStart + i leaves the row array; the
    // search then ends with -1.
    if (r == nullptr) {
      break;
    }
    // Up to and including the first terminator, within the row's 16 bytes.
    if (std::strncmp(r->name, name, sizeof(r->name)) == 0) {
      return static_cast<s32>(i);
    }
  }
  return -1;
}
GUEST_FUNCTION(0x8248E970, OnlineServiceSet::FindLocalPlayerRow);

// guest 0x8248E740
u32 OnlineServiceSet::SelectRow(u32 set, s32 kind, s32 i) {
  const StatsRow* r = set != 0 ? RowOf(set, kind, i) : nullptr;
  if (r == nullptr) {
    return 0;
  }
  SelectedRow& sel = *reinterpret_cast<SelectedRow*>(At(set).selection);
  // Clears the whole record first, so nothing from an earlier selection remains in it. Its name
  // field later points into the reader's row instead of holding a copy, so it depends on that row
  // staying in place.
  sel = SelectedRow{};
  sel.rank = r->rank;
  // Keeps the low 32 bits of the rating and inverts them, so a higher rating gives a smaller
  // value: 5 becomes 0xFFFFFFFA.
  sel.value = ~static_cast<u32>(static_cast<u64>(r->rating.value()));
  sel.name = tol::memory::HostToGuest(r->name);
  // Goes through the class table so that a derived class can supply its own operation. Just the
  // low byte of the answer counts; 0x100 would be taken as 0.
  sel.selected = GuestVirtualCall<u32>(set, kRowSelectedSlot) & 0xFF;
  sel.tag = r->column1;
  return tol::memory::HostToGuest(&sel);
}
GUEST_FUNCTION(0x8248E740, OnlineServiceSet::SelectRow);

s32 OnlineServiceSet::CreateLeaderboardSubmission(u32 set, s32 code, s64 value, u8 tag, f64 rating) {
  const s32 view = MapViewCode(code);
  if (set == 0 || view < 0) {
    return -1;
  }
  GuestStackFrame list(sizeof(LocalPlayerList));
  if (!ActiveUserList(list.address())) {
    return -1;
  }
  // The new block is obtained before the old submission is released, so a failed allocation leaves
  // the one in progress untouched.
  const u32 submission = AllocatorA().Allocate(sizeof(LeaderboardSubmission), 0);
  if (submission == 0) {
    return -1;
  }
  Set& s = At(set);
  // A submission held before is released, not left unreachable.
  if (s.submission != 0u) {
    FreeSubmission(s.submission);
  }
  // The 0 says that there is no earlier submission to link to; CreateLeaderboardSubmissions passes
  // the one it holds instead.
  LeaderboardSubmission::Construct(submission, 0);
  s.submission = submission;
  LeaderboardSubmission::Begin(submission, list.address(), TripleKeyTable::Global(), 0, static_cast<u32>(view), value,
                               tag, rating);
  return 1;
}

// guest 0x8248F158
s32 CreateLeaderboardReader(u32 holder, s32 code, s32 value, u8 tag, f32 rating) {
  // The holder is the set. Both widenings keep the value: the score is sign-extended to 64 bits
  // and the rating goes from f32 to f64 exactly.
  return OnlineServiceSet::CreateLeaderboardSubmission(holder, code, value, tag, static_cast<f64>(rating));
}
GUEST_FUNCTION(0x8248F158, CreateLeaderboardReader);

// guest 0x8248EFC8
s32 OnlineServiceSet::CreateLeaderboardSubmissions(u32 set, u32 entries, s32 count) {
  if (set == 0) {
    return -1;
  }
  Set& s = At(set);
  bool failed = false;
  for (s32 i = 0; i < count && !failed; ++i) {
    const SubmissionEntry& e = Translate<SubmissionEntry>(entries)[i];
    const s32 view = MapViewCode(static_cast<s32>(e.viewCode.value()));
    GuestStackFrame list(sizeof(LocalPlayerList));
    u32 submission = 0;
    // The order of the tests matters: the allocation comes last, so a bad view code or a missing
    // user leaves no block to free.
    if (view < 0 || !ActiveUserList(list.address()) ||
        (submission = AllocatorA().Allocate(sizeof(LeaderboardSubmission), 0)) == 0) {
      failed = true;
      break;
    }
    // Each submission is constructed with the one held so far and then takes its place. After
    // entries 0, 1 and 2 the set holds that of entry 2, which was given that of entry 1. One held
    // before the call is linked in the same way.
    LeaderboardSubmission::Construct(submission, s.submission);
    s.submission = submission;
    LeaderboardSubmission::Begin(submission, list.address(), TripleKeyTable::Global(), 0, static_cast<u32>(view),
                                 e.value.value(), e.tag, e.rating);
  }
  // With a count of zero or less nothing is started, and the answer is 1 only if a submission was
  // already held.
  if (!failed && s.submission != 0u) {
    return 1;
  }
  // One refused entry gives up the batch: later entries are not started, and the held submission
  // goes even if earlier entries had begun.
  if (s.submission != 0u) {
    FreeSubmission(s.submission);
    s.submission = 0;
  }
  return -1;
}
GUEST_FUNCTION(0x8248EFC8, OnlineServiceSet::CreateLeaderboardSubmissions);

// guest 0x8248F468
s32 OnlineServiceSet::PollSubmission(u32 set, u32 reset) {
  // Answers 2 while the submission runs, then 1 for success or -1 for failure. A null set or one
  // without a submission skips to the stored result.
  if (set != 0 && At(set).submission != 0u) {
    Set& s = At(set);
    const u32 submission = s.submission;
    LeaderboardSubmission::Update(submission);
    if (LeaderboardSubmission::IsRunning(submission) != 0) {
      return 2;
    }
    // The outcome is read before the submission is freed, and stored globally so that later polls
    // can still report it.
    const s32 result = LeaderboardSubmission::HasFailed(submission) != 0 ? -1 : 1;
    FreeSubmission(submission);
    s.submission = 0;
    g_submission_result.get() = result;
    return result;
  }
  const s32 result = g_submission_result.get();
  // Only the low byte of reset counts. The old result is still returned by this call and the
  // stored one becomes 1, so a failure polled with reset gives -1 once and then 1.
  if ((reset & 0xFF) != 0) {
    g_submission_result.get() = 1;
  }
  return result;
}
GUEST_FUNCTION(0x8248F468, OnlineServiceSet::PollSubmission);

s32 OnlineServiceSet::StartRowUserQuery(u32 set, s32 code, s32 kind, s32 i) {
  const s32 view = MapViewCode(code);
  if (set == 0 || view < 0) {
    return -1;
  }
  GuestStackFrame list(sizeof(LocalPlayerList));
  if (!ActiveUserList(list.address())) {
    return -1;
  }
  Set& s = At(set);
  // A step held before is cancelled and freed: its request would write
  // into the query buffer.
  if (s.queryStep != 0u) {
    FreeQueryStep(set);
  }
  const u32 step = AllocatorA().Allocate(sizeof(UserQueryStep), 0);
  if (step != 0) {
    tol::memory::Fill(step, 0, sizeof(UserQueryStep));
    UserQueryStep::Reset(step);
  }
  // Stored before the row and the description are checked, so a -1 below can leave an unstarted
  // step in the set; the next start frees it.
  s.queryStep = step;
  const s32 description = ViewDescriptionByte(view);
  UserQueryParameters& p = g_query_parameters.get();
  p.name = 0;
  // A view without a description byte reports a negative number, which is stored as 0 here and
  // refused below. The parameters are shared, so a start on another set overwrites them.
  p.clip = description < 0 ? 0 : static_cast<u8>(description);
  // Clears the result of an earlier query, so that it is not taken for the answer to this one.
  s.queryResult = 0;
  StatsRow* row = RowOf(set, kind, i);
  if (description < 0 || row == nullptr || step == 0) {
    return -1;
  }
  UserQueryStep::Start(step, tol::memory::HostToGuest(row->userId), list.address(), g_query_parameters.address(),
                       s.queryBuffer);
  return 1;
}

// Answers 2 while the query is pending, 1 when it succeeded and -1 otherwise. The code is checked
// for validity but does not select anything.
s32 OnlineServiceSet::PollRowUserQuery(u32 set, s32 code) {
  if (set == 0 || MapViewCode(code) < 0 || At(set).queryStep == 0u) {
    return -1;
  }
  Set& s = At(set);
  const u32 step = s.queryStep;
  UserQueryStep::Poll(step);
  // Copied to a local because the step is freed before the final answer is formed from it.
  const u32 state = Translate<UserQueryStep>(step)->state;
  if (state == UserQueryStep::kPending) {
    return 2;
  }
  if (state == UserQueryStep::kSucceeded) {
    // Fetched while the step still exists. Both endings free the step, so one more poll without a
    // new start answers -1, while queryResult stays until the next start.
    s.queryResult = UserQueryStep::GetResult(step);
  }
  FreeQueryStep(set);
  return state == UserQueryStep::kSucceeded ? 1 : -1;
}
