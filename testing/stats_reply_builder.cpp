/*
 * Lays a statistics reply out as one zero-filled byte vector: the header, then all views, all rows
 * and all columns, each kind in one run. Pointers are the buffer's guest address plus the offset
 * in the vector, so the bytes only fit a buffer at that address. Overrides change the stored count
 * or pointer but not the layout.
 */
#include "testing/stats_reply_builder.h"

#include <algorithm>

namespace orv::testing {

namespace {

void Put(std::vector<tol::u8>& out, size_t at, tol::u64 value, tol::u32 bytes) {
  for (tol::u32 i = 0; i < bytes; ++i) out[at + i] = static_cast<tol::u8>(value >> (8 * (bytes - 1 - i)));
}

}  // namespace

std::vector<tol::u8> BuildStatsReply(tol::u32 buffer, const StatsReplyLayout& layout) {
  // Counting comes first because the rows start after the last view and the columns after the last
  // row. One view with two rows and three columns puts rows at 24, columns at 120 and the end at
  // 192.
  size_t rows = 0, columns = 0;
  for (const ReplyView& v : layout.views) {
    rows += v.rows.size();
    for (const ReplyRow& r : v.rows) columns += r.columns.size();
  }
  constexpr size_t kHeader = 8, kView = 16, kRow = 48, kColumn = 24;
  std::vector<tol::u8> out(kHeader + layout.views.size() * kView + rows * kRow + columns * kColumn, 0);
  Put(out, 0, layout.viewCount.value_or(static_cast<tol::u32>(layout.views.size())), 4);
  Put(out, 4, layout.viewPointer.value_or(buffer + kHeader), 4);
  size_t row_at = kHeader + layout.views.size() * kView;
  size_t column_at = row_at + rows * kRow;
  for (size_t i = 0; i < layout.views.size(); ++i) {
    const ReplyView& v = layout.views[i];
    const size_t at = kHeader + i * kView;
    Put(out, at, v.id, 4);
    Put(out, at + 4, v.total, 4);
    Put(out, at + 8, v.rowsReturned.value_or(static_cast<tol::u32>(v.rows.size())), 4);
    Put(out, at + 12, v.rowPointer.value_or(buffer + static_cast<tol::u32>(row_at)), 4);
    for (const ReplyRow& r : v.rows) {
      Put(out, row_at, r.userId, 8);
      Put(out, row_at + 8, r.rank, 4);
      Put(out, row_at + 16, static_cast<tol::u64>(r.rating), 8);
      // A name of 16 bytes or more fills the field and leaves no closing zero.
      std::copy_n(r.name.begin(), std::min<size_t>(r.name.size(), 16), out.begin() + static_cast<long>(row_at) + 24);
      Put(out, row_at + 40, r.columnCount.value_or(static_cast<tol::u32>(r.columns.size())), 4);
      Put(out, row_at + 44, r.columnPointer.value_or(buffer + static_cast<tol::u32>(column_at)), 4);
      for (const ReplyColumn& c : r.columns) {
        Put(out, column_at, c.id, 2);
        out[column_at + 8] = c.type;
        // The low 32 bits go in the first half of the eight-byte field; the other half stays zero.
        if (c.type == 1) {
          Put(out, column_at + 16, c.value, 4);
        } else {
          Put(out, column_at + 16, c.value, 8);
        }
        column_at += kColumn;
      }
      row_at += kRow;
    }
  }
  return out;
}

}  // namespace orv::testing
