#pragma once

// The game's one object for leaderboards and statistics as the scripts see
// them: two readers of leaderboard rows (the statistics read, kinds 0 and
// 1, and the ranked reader, kind 2), the score submission under way, and
// the buffer and step of a row user query. The game's online services
// (GameOnlineServices) derive from it; its operations take the object.
//
// Kinds pick the reader; the row of (kind, i) is statistics row i, or
// ranked row start + i. Indices, kinds and codes come from scripts and are
// checked: a row outside what the reader holds is no row.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct OnlineServiceSet {
  be<u32> classTable;    // +0
  be<u32> statsRead;     // +4: the statistics read, or 0
  be<u32> rankedRead;    // +8: the ranked reader, or 0
  be<u32> submission;    // +12: the held LeaderboardSubmission, or 0
  be<u32> words16[2];    // +16: cleared by construction
  be<u32> queryStep;     // +24: the row user query step, or 0
  be<u32> queryBuffer;   // +28: 131072 bytes the row user query writes, or 0
  be<u32> queryResult;   // +32: the result word of the last row user query
  be<u32> selection[7];  // +36: SelectedRow

  static constexpr u32 kClassTable = 0x820E6814;
  static constexpr u32 kStatsReadBytes = 3800;
  static constexpr u32 kRankedReadBytes = 28832;
  static constexpr u32 kQueryBufferBytes = 131072;
  // Where the readers keep their handle and their platform request, and the
  // bits of their flag bytes that mark a step outstanding.
  static constexpr u32 kStatsReadFlags = 29;
  static constexpr u8 kStatsReadBusy = 0xC0;
  static constexpr u32 kStatsReadHandle = 1096;
  static constexpr u32 kStatsReadRequest = 1100;
  static constexpr u32 kRankedReadFlags = 20;
  static constexpr u8 kRankedReadBusy = 0x0C;
  static constexpr u32 kRankedReadHandle = 8928;
  static constexpr u32 kRankedReadRequest = 8932;
  // The class table's slot of the row-selected operation.
  static constexpr u32 kRowSelectedSlot = 28;
  static constexpr s32 kRankedKind = 2;

  // The base class table and the eight words after it cleared.
  static u32 Construct(u32 set);
  // The base class table, then Release.
  static void Destroy(u32 set);
  // guest 0x8248F248: frees the query buffer and both readers (cancelling
  // an outstanding step, closing a handle); the submission and the query
  // step stay.
  static void Release(u32 set);
  // guest 0x8248F310: both readers and the query buffer (0 where an
  // allocation fails).
  static void CreateBuffers(u32 set);
  static void AllocateReaders(u32 set) { CreateBuffers(set); }

  // Restarts the readers and starts the read of the mode (0 for the player,
  // 1 by user id, 2 ranked): 0, or -1 when refused.
  static s32 StartViewRead(u32 set, s32 code, s32 mode);
  // Advances both readers; 1 while the kind's reader runs, -1 when it
  // failed, else 0.
  static s32 PollViews(u32 set, s32 kind);
  // guest 0x8248EA98 and 0x8248EB28: 1 after starting a move to the
  // previous or next page, 0 when the reader has none.
  static s32 PagePrevious(u32 set, s32 kind);
  static s32 PageNext(u32 set, s32 kind);
  static u32 GetTotalRows(u32 set, s32 kind);
  static u32 GetRowCount(u32 set, s32 kind);
  static s32 GetFirstRowIndex(u32 set, s32 kind);
  static u32 RowHasFlag(u32 set, s32 kind, s32 i);
  // The readers' flag query reached through the game's tables: bit 7 of the
  // byte 104 bytes into the 80-byte entry `index` of the statistics read
  // (kinds 0 and 1), or of the ranked read's table at +808 counted on from
  // its signed 16-bit start at +16 (kind 2). 0 for a missing reader, a kind
  // above 2 or a byte outside the reader.
  static u32 RecordFlagBit7(u32 set, u32 kind, u32 index);
  // guest 0x8248E530: the address of the row's user id, or 0.
  static u32 GetRowUserId(u32 set, s32 code, s32 kind, s32 i);
  // guest 0x8248E970: the row whose name is the active user's, or -1.
  static s32 FindLocalPlayerRow(u32 set, s32 kind);
  // guest 0x8248E740: fills the selection from the row and calls the
  // row-selected operation; answers the selection's address, or 0 (and
  // nothing changes) when there is no such row.
  static u32 SelectRow(u32 set, s32 kind, s32 i);
  // guest 0x8248F158 (with a 32-bit value and a single rating, widened):
  // starts one submission for the active user; 1, or -1.
  static s32 CreateLeaderboardSubmission(u32 set, s32 code, s64 value, u8 tag, f64 rating);
  // guest 0x8248EFC8: a chain of submissions of `count` SubmissionEntry
  // records; 1, or -1 (and the chain released).
  static s32 CreateLeaderboardSubmissions(u32 set, u32 entries, s32 count);
  // guest 0x8248F468: 2 while the held submission runs, then its result (1
  // or -1), kept after it is freed; a reset flag makes the kept result 1
  // once read.
  static s32 PollSubmission(u32 set, u32 reset);

  // Row user queries (reached through the class table).
  static s32 StartRowUserQuery(u32 set, s32 code, s32 kind, s32 i);
  static s32 PollRowUserQuery(u32 set, s32 code);

  static u32 ClassTable();
};
static_assert(sizeof(OnlineServiceSet) == 64);
static_assert(offsetof(OnlineServiceSet, submission) == 12 && offsetof(OnlineServiceSet, queryStep) == 24);
static_assert(offsetof(OnlineServiceSet, selection) == 36);
static_assert(std::is_trivially_copyable_v<OnlineServiceSet>);

// The operations of the base class table that the derived table shares.
namespace online_service_set_detail {
void Empty(u32 set);
void EmptyWithRecord(u32 set, u32 record);
u32 AnswerOne(u32 set);
u32 AnswerZero(u32 set);
u32 RowSelected(u32 set);
u32 AfterSelection(u32 set);
// Slots +12 and +16: a leading argument they do not read, then theirs.
s32 StartViewReadEntry(u32 set, u32 unread, u32 code, u32 mode);
s32 PollViewsEntry(u32 set, u32 unread, u32 word, u32 kind);
}  // namespace online_service_set_detail

// The view numbers of the script's view codes 0 to 51 (codes of 52 and
// more pass unchanged, negative codes too: callers refuse those).
s32 MapViewCode(s32 code);
inline u32 IsRankedKind(s32 kind) { return kind == OnlineServiceSet::kRankedKind ? 1 : 0; }
// The view description table's first byte for a view number, or -1 for a
// number outside the table.
s32 ViewDescriptionByte(s32 view);
