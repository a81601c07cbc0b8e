// The body lists of the running-register and fixed-register vertex
// generators: ids 0..64, five of them with parameter words.

#include <array>

#include "port/game/render/shader_gen/register_vertex_generators.h"
#include "port/game/render/shader_gen/shader_text.h"
#include "port/generated/default/guest_assert.h"

namespace {

// The snippets of an id without parameter words, in order; an empty row
// writes nothing.
struct Snippets {
  // Twenty slots is the length of the longest row, the running list of id 59. Slots past count are
  // zero and are not read.
  std::array<u32, 20> formats;
  u32 count;
  // EmitWords looks at this only for the running generator, so it has no effect in the fixed
  // column.
  bool report;  // the running-register emitter reports it instead
};

// N and A both write no text. They differ in the running generator's result: N counts as handled
// and returns true, A is reported and returns false.
constexpr Snippets N() { return {{}, 0, false}; }
constexpr Snippets A() { return {{}, 0, true}; }
template <typename... F>
constexpr Snippets S(F... formats) {
  return {{static_cast<u32>(formats)...}, sizeof...(F), false};
}

// Indexed by id 2..64 (0, 1, 19, 20 and 31 take words and are apart).
struct Row {
  // The key that kRowOf is built from. It must be at most 64 and unique, since a later row with
  // the same id would replace the earlier one in the index.
  u32 id;
  Snippets running;
  Snippets fixed;
};

// A row for 0, 1, 19, 20 or 31 would not be reached, because the switch in EmitWords returns for
// those ids first.
constexpr Row kRows[] = {
    {2, S(0x8209D734, 0x8209D7F4, 0x8209D8C4, 0x8209D914, 0x8209D96C, 0x8209D980, 0x8209D994, 0x8209D9AC),
     S(0x8209BF4C, 0x8209BFF4, 0x8209C0A4, 0x8209C0FC, 0x8209C154, 0x8209C16C)},
    {3, S(0x8209D9C4), S(0x8209C184)},
    {4, S(0x8209D9E8), S(0x8209C1A8)},
    {5, S(0x8209DA0C), S(0x8209C1CC)},
    {6, S(0x8209DA2C), S(0x8209C1EC)},
    {7, S(0x8209DA48), S(0x8209C208)},
    {8, N(), N()},
    {9, S(0x8209DA94), S(0x8209C254)},
    {10, S(0x8209DAAC), S(0x8209C26C)},
    {11, S(0x8209DAC4), S(0x8209C284)},
    {12, S(0x8209DAE0), S(0x8209C2A0)},
    {13, S(0x8209DB00, 0x8209DB58), S(0x8209C2C0)},
    {14, S(0x8209DBB8), S(0x8209C2F8)},
    {15, S(0x8209DC00), S(0x8209C340)},
    {16, S(0x8209DC48), S(0x8209C388)},
    {17, S(0x8209DC90), S(0x8209C404)},
    {18, S(0x8209DB84), S(0x8209C3D0)},
    {21, S(0x8209E124), S(0x8209C774)},
    {22, S(0x8209DE64), S(0x8209C4AC)},
    {23, S(0x8209DEE4), S(0x8209C55C)},
    {24, S(0x8209DF5C), S(0x8209C614)},
    {25, S(0x8209E14C), S(0x8209C79C)},
    {26, S(0x8209E174), S(0x8209C7C4)},
    {27, S(0x8209E188), S(0x8209C7D8)},
    {28, S(0x8209DA68), S(0x8209C228)},
    {29, S(0x8209E1C0), S(0x8209C810)},
    {30, S(0x8209E19C), S(0x8209C7EC)},
    {32, S(0x8209E378), N()},
    {33, S(0x8209E4F0), N()},
    {34, S(0x8209E580), N()},
    {35, S(0x8209E4D4), N()},
    {36, S(0x8209E56C), N()},
    {37, S(0x8209E574), N()},
    {38, S(0x8209E5FC), S(0x8209C9D0)},
    {39, S(0x8209E61C), S(0x8209C9F0)},
    {40, S(0x8209E638), S(0x8209CA0C)},
    {41, S(0x8209E658), S(0x8209CA2C)},
    {42, N(), N()},
    {43, S(0x8209E684), S(0x8209CA58)},
    {44, S(0x8209E79C), S(0x8209CB0C)},
    {45, S(0x8209E7B8), S(0x8209CB8C)},
    {46, A(), N()},
    {47, S(0x8209E818), S(0x8209CBA8)},
    {48, A(), N()},
    {49, S(0x8209E858), S(0x8209CC0C)},
    {50, S(0x8209E880), S(0x8209CC34)},
    {51, S(0x8209E898), S(0x8209CC48)},
    {52, S(0x8209E8D8, 0x8209E918), S(0x8209CC80, 0x8209CCB8, 0x8209CCF4)},
    {53, A(), N()},
    {54, A(), N()},
    {55, A(), N()},
    {56, A(), N()},
    {57, A(), N()},
    {58, A(), N()},
    {59,
     S(0x8209E95C, 0x8209E98C, 0x8209E894, 0x8209E9A4, 0x8209E9CC, 0x8209E9E8, 0x8209EA04, 0x8209EA20, 0x8209EA24,
       0x8209EA48, 0x8209EA78, 0x8209EA90, 0x8209EAA8, 0x8209EAC0, 0x8209EAC4, 0x8209EAE4, 0x8209EB1C, 0x8209EB34,
       0x8209EB38, 0x8209EB58),
     N()},
    {60, A(), N()},
    {61, A(), N()},
    {62, S(0x8209EB70), N()},
    {63, S(0x8209E6A4), S(0x8209CA78)},
    {64, S(0x8209E6CC, 0x8209E6F8, 0x8209E738, 0x8209E784), S(0x8209CAA0, 0x8209CACC, 0x8209CB28, 0x8209CB74)},
};

// Maps an id to its position in kRows, which falls behind the id wherever ids are left out: id 18
// is at 16, but id 21 is at 17. The fill value is -1 because 0 is a real position, that of id 2.
// The 60 rows fit in s8.
constexpr std::array<s8, 65> kRowOf = [] {
  std::array<s8, 65> row{};
  row.fill(-1);
  for (u32 i = 0; i < std::size(kRows); ++i) row[kRows[i].id] = static_cast<s8>(i);
  return row;
}();

constexpr u32 kBodyExpression = 0x8209EBD4;
constexpr u32 kBodyFile = 0x8209EB94;
constexpr u32 kBodyLine = 951;

// The formats of the ids with parameter words, by generator.
struct WordFormats {
  u32 id0[2];  // p1 != 0, p1 == 0
  u32 id1[2];
  u32 id19[5];  // bit 0 set: [0], [1]; clear: [2], [3]; then the tail
  u32 id20[4];  // bit 0: [0] / [1]; bit 2: [2] / [3]
  u32 id31[2];
  // Guest address of two words, 4 bytes apart, chosen by bit 0 of p2.
  u32 table1;
  // Guest address of two pairs of words, 8 bytes apart, chosen the same way.
  u32 table2;
};

// The last id19 entry is 0 because the running branch writes kRunning19Tail in its place.
constexpr WordFormats kRunning{{0x8209D758, 0x8209D828},
                               {0x8209D8D0, 0x8209D928},
                               {0x8209DCA8, 0x8209DD08, 0x8209DCD4, 0x8209DD50, 0},
                               {0x8209DF00, 0x8209DF78, 0x8209DFE0, 0x8209E078},
                               {0x8209E324, 0x8209E350},
                               RunningRegisterVertexShaderGenerator::kTable1,
                               RunningRegisterVertexShaderGenerator::kTable2};
constexpr WordFormats kFixed{{0x8209BF58, 0x8209C008},
                             {0x8209C0B8, 0x8209C110},
                             {0x8209C41C, 0x8209C440, 0x8209C480, 0x8209C4C8, 0x8209C510},
                             {0x8209C578, 0x8209C5C0, 0x8209C630, 0x8209C6C8},
                             {0x8209C97C, 0x8209C9A8},
                             FixedRegisterVertexShaderGenerator::kTable1,
                             FixedRegisterVertexShaderGenerator::kTable2};

constexpr u32 kRunning19Tail[] = {0x8209DD9C, 0x8209DDB8, 0x8209DDD8, 0x8209DDF8, 0x8209DE18, 0x8209DE38};
constexpr u32 kRunning20Head = 0x8209DE80;

// One entry at the index; false when the id is not one the table handles.
bool EmitWords(const WordFormats& f, bool running, u32 list, u32 index, u32 cursor, u32 id) {
  // The argument index is the address of the index word, and i is its value, the position of the
  // id in the list. It is loaded once, so the parameter reads below stay relative to the id.
  const u32 i = Load<u32>(index);
  // Word n after the id; p(1) is the first parameter.
  auto p = [&](u32 n) { return Load<u32>(list + 4 * (i + n)); };
  switch (id) {
    case 0: {
      const u32 b = p(2) & 1;
      // Only bit 0 of p2 counts: a p2 of 3 gives b = 1 and reads the word at table1 + 4.
      const u32 t1 = Load<u32>(f.table1 + 4 * b);
      ShaderTextAppend(cursor, f.id0[p(1) != 0 ? 0 : 1], {p(4), p(3), t1, p(5), p(5), p(4), p(3), t1, p(5), p(5)});
      // Moves the index onto the last parameter word, not onto the next id: with the id at 10, the
      // parameters are 11 to 15 and 15 is stored. Cases 1, 19, 20 and 31 follow the same rule, and
      // ids without parameters leave the index alone.
      Store<u32>(index, i + 5);
      return true;
    }
    case 1: {
      const u32 b = p(2) & 1;
      // With b = 1 the pair is read from table2 + 8 and table2 + 12.
      const u32 first = Load<u32>(f.table2 + 8 * b);
      const u32 second = Load<u32>(f.table2 + 8 * b + 4);
      ShaderTextAppend(cursor, f.id1[p(1) != 0 ? 0 : 1], {p(4), p(3), first, p(3), second});
      Store<u32>(index, i + 4);
      return true;
    }
    case 19: {
      const bool set = (p(1) & 1) != 0;
      ShaderTextAppend(cursor, f.id19[set ? 0 : 2]);
      ShaderTextAppend(cursor, f.id19[set ? 1 : 3]);
      if (running) {
        for (u32 format : kRunning19Tail) ShaderTextAppend(cursor, format);
      } else {
        ShaderTextAppend(cursor, f.id19[4]);
      }
      Store<u32>(index, i + 1);
      return true;
    }
    case 20:
      if (running) ShaderTextAppend(cursor, kRunning20Head);
      // The two bits are tested independently, one snippet for each: a p1 of 5 writes [0] then
      // [2], a p1 of 1 writes [0] then [3].
      ShaderTextAppend(cursor, f.id20[(p(1) & 1) != 0 ? 0 : 1]);
      ShaderTextAppend(cursor, f.id20[(p(1) & 4) != 0 ? 2 : 3]);
      Store<u32>(index, i + 1);
      return true;
    case 31:
      ShaderTextAppend(cursor, f.id31[0], {p(1), p(1)});
      ShaderTextAppend(cursor, f.id31[1], {p(1), p(1)});
      Store<u32>(index, i + 1);
      return true;
    default:
      break;
  }
  // The range test has to come first, since kRowOf ends at 64. The fixed generator returns false
  // here without a report.
  if (id > 64 || kRowOf[id] < 0) {
    if (running) _wassert(kBodyExpression, kBodyFile, kBodyLine);
    return false;
  }
  const Snippets& s = running ? kRows[kRowOf[id]].running : kRows[kRowOf[id]].fixed;
  // Returns before any text is appended.
  if (running && s.report) {
    _wassert(kBodyExpression, kBodyFile, kBodyLine);
    return false;
  }
  for (u32 n = 0; n < s.count; ++n) ShaderTextAppend(cursor, s.formats[n]);
  return true;
}

}  // namespace

// These counts must agree with what EmitWords adds to the index for the same id, for both
// generators.
u32 RegisterVertexBodyParameterCount(u32 id) {
  switch (id) {
    case 0:
      return 5;
    case 1:
      return 4;
    case 19:
    case 20:
    case 31:
      return 1;
    default:
      return 0;
  }
}

// guest 0x823B8150
void RunningRegisterVertexShaderGenerator::EmitBodyEntry(u32 list, u32 index, u32 cursor) {
  // The id is read from the list at the current index. The result is dropped, so a caller learns
  // of an unhandled id only through the assertion.
  EmitWords(kRunning, true, list, index, cursor, Load<u32>(list + 4 * Load<u32>(index)));
}
GUEST_FUNCTION(0x823B8150, RunningRegisterVertexShaderGenerator::EmitBodyEntry);

// guest 0x823B6AD8
void FixedRegisterVertexShaderGenerator::EmitBodyEntry(u32 list, u32 index, u32 cursor, u32 id) {
  // Here the caller supplies the id, but the parameters are still read from the words after the
  // index, so the index must stand on that id's entry.
  EmitWords(kFixed, false, list, index, cursor, id);
}
GUEST_FUNCTION(0x823B6AD8, FixedRegisterVertexShaderGenerator::EmitBodyEntry);
