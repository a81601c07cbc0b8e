#pragma once

// Statistics replies as the platform lays them in a reader's buffer,
// written from the reply's record layout rather than from the port's
// service: a header, the views, their rows and the rows' columns, with
// guest pointers into the buffer. Tests and fuzz seeds break them on
// purpose through the overrides.

#include <optional>
#include <string>
#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

struct ReplyColumn {
  tol::u16 id = 0;
  tol::u8 type = 1;    // 1 a 32-bit value, 2 a 64-bit one, 3 a double, 0xFF none
  tol::u64 value = 0;  // a 32-bit value goes in the first four bytes
};

struct ReplyRow {
  tol::u64 userId = 0;
  tol::u32 rank = 0;
  tol::s64 rating = 0;
  std::string name;  // the 16 name bytes as given, zero-filled
  std::vector<ReplyColumn> columns;
  std::optional<tol::u32> columnCount;    // instead of the columns' number
  std::optional<tol::u32> columnPointer;  // instead of where they lie
};

struct ReplyView {
  tol::u32 id = 0;
  tol::u32 total = 0;
  std::vector<ReplyRow> rows;
  std::optional<tol::u32> rowsReturned;
  std::optional<tol::u32> rowPointer;
};

struct StatsReplyLayout {
  std::vector<ReplyView> views;
  std::optional<tol::u32> viewCount;
  std::optional<tol::u32> viewPointer;
};

// The reply's bytes for a buffer at guest address `buffer`.
std::vector<tol::u8> BuildStatsReply(tol::u32 buffer, const StatsReplyLayout& layout);

}  // namespace orv::testing
