// The kinds' word tables. Their contents and lengths are the image's data;
// the port keeps one table per kind of one word per step of the kind
// (zeros until the image's values are known) and the fixed table of one
// word per kind row, each in the port's globals block.

#include <array>

#include "port/game/sound/actions/action_node.h"

namespace {

constexpr u32 TotalWords() {
  u32 total = 0;
  for (u32 kind = kFirstActionKind; kind <= kLastActionKind; ++kind) {
    total += kActionLastSubStates[kind] + 1u;
  }
  return total;
}
constexpr u32 kKindWords = TotalWords();

const GuestGlobal<std::array<be<u32>, kKindWords>> g_kind_tables("ActionKindWordTables", {});
const GuestGlobal<std::array<be<u32>, ActionWordTable::kLength>> g_word_table("ActionWordTable", {});

}  // namespace

u32 ActionKindWordTables::Length(u32 kind) {
  return kind >= kFirstActionKind && kind <= kLastActionKind ? kActionLastSubStates[kind] + 1u : 0u;
}

u32 ActionKindWordTables::Table(u32 kind) {
  if (Length(kind) == 0) {
    return 0;
  }
  u32 offset = 0;
  for (u32 k = kFirstActionKind; k < kind; ++k) {
    offset += Length(k);
  }
  return g_kind_tables.address() + offset * 4;
}

u32 ActionKindWordTables::Get(u32 index, u32 /*ignored*/, u32 kind) {
  // Kind 0 has no table; past 20, or past a table's end, there is no word
  // of that kind to read.
  if (index >= Length(kind)) {
    return 0;
  }
  return Load<u32>(Table(kind) + index * 4);
}

u32 ActionWordTable::Table() { return g_word_table.address(); }
u32 ActionWordTable::Get(u32 index) { return index < kLength ? Load<u32>(Table() + index * 4) : 0u; }
