// The pixel generator's body list (list 6) and the operation-set text of
// its entry 46.

#include <algorithm>
#include <array>
#include <atomic>
#include <initializer_list>

#include "kit/core/state_reset.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/shader_gen/pixel_shader_generator.h"
#include "port/game/render/shader_gen/pixel_shader_text.h"
#include "port/game/render/shader_gen/shared_body_entries.h"
#include "port/game/render/shaders/shader_cache.h"

namespace PixelShaderGenerator {
namespace {

// Each flag lets its kind of warning through once: exchange(true) answers the old value, so only
// the first caller logs. The reset clears all four, and a new flag needs its own line there.
std::atomic<bool> g_outside_reported{false};
std::atomic<bool> g_short_reported{false};
std::atomic<bool> g_set_reported{false};
std::atomic<bool> g_float_reported{false};
const tol::StateResetRegistrar kReset("pixel shader generator", [] {
  g_outside_reported = false;
  g_float_reported = false;
  g_short_reported = false;
  g_set_reported = false;
});

// A set number past the table names no word: a shader's list may hold any
// number there, and the table ends with the six sets.
u32 T2(u32 w) { return w < kOperationSetCount ? Load<u32>(kSetWords + 4 * w) : 0; }
u32 T3(u32 i) { return Load<u32>(kComponentTexts + 4 * (i & 3)); }
u32 T4(u32 i) { return Load<u32>(kStageWords + 4 * i); }

constexpr u32 kValueSeparator = 0x820AE990;
constexpr u32 kValue = 0x820AE994;

// Ids whose snippets are fixed.
const FixedBodyEntry kFixed[] = {
    {31, {0x820AE430}},
    {32, {0x820AE528}},
    {33, {0x820AE578}},
    {34, {0x820AE650}},
    {35, {0x820AE6A4}},
    {36, {0x820AE6CC}},
    {38, {0x820AE3F4, 0x820AE858}},
    {51, {0x820AE9F4}},
    {52, {0x820AE9FC}},
    {53, {0x820AEA14}},
    {54, {0x820AEA34}},
    {55, {0x820AEA54}},
    {56, {0x820AEA94}},
    {57, {0x820AEAB4}},
    {58, {0x820AEAEC}},
    {59, {0x820AEB0C}},
    {60, {0x820AEB60}},
    {61, {0x820AECC8}},
    {62, {0x820AEE14}},
    {63, {0x820AEEF0}},
    {64, {0x820AEF58}},
    {70, {0x820AFD58}},
    {73, {0x820B08D8}},
    {74, {0x820B0CB8}},
    {75, {0x820B091C}},
    {76, {0x820B08BC}},
    {80, {0x820B0C0C}},
    {83, {0x820AB898}},
    {84, {0x820AC1E8}},
    {85, {0x820B0CE0}},
    {92, {0x820B1A30}},
    {93, {0x820B1A68}},
    {94, {0x820B1AF4}},
    {95, {0x820B1B1C}},
    {96, {0x820AEB34}},
    {97, {0x820B07AC}},
    {98, {0x820AFFE8}},
    {99, {0x820AE3B4}},
    {100, {0x820AEE34, 0x820AEE70}},
    {101, {0x820AF07C, 0x820B0668, 0x820AF09C, 0x820AFC34, 0x820AF0C4, 0x820B06F8, 0x820AF6DC, 0x820B0738, 0x820AFC5C}},
    {102, {0x820B0050}},
    {104, {0x820B081C}},
    {105, {0x820B0C44}},
    {106, {0x820AF0F8, 0x820AF158, 0x820AF1A0, 0x820AF200, 0x820AF248, 0x820AF2A8, 0x820AEFEC}},
    {107, {0x820AEFD0, 0x820AF028}},
    {108, {0x820AEF9C}},
    {114, {0x820B02F8}},
    {115, {0x820AE4A8}},
    {116, {0x820AFE60}},
    {117, {0x820AE6F8, 0x820AE748, 0x820AE7F8}},
    {120, {0x820AED00, 0x820AEDAC, 0x820AEDE4}},
};

// The parameter words of the ids that take a fixed number of them.
u32 FixedWidth(u32 id) {
  // A width counts the words after the id, not the id itself. EmitBodyEntry moves its index by
  // this number, so a width that disagrees with the p(k) a case reads would make a parameter be
  // taken for an id. Entry 46 varies in length and works out its own move.
  switch (id) {
    case 86:
    case 90:
    case 91:
      return 1;
    case 87:
    case 88:
      return 2;
    default:
      return SharedBodyWidth(id);
  }
}

// Every id let through has either a row in kFixed or a case in EmitBodyEntry's switch. Ids 44, 81
// and 82 pass although they write nothing. An id with neither row nor case would end in the
// switch's default, which reports it and leaves the index where it was.
bool Handled(u32 id) {
  if (id < 31 || id > 120) return false;
  switch (id) {
    case 39:
    case 41:
    case 48:
    case 49:
    case 68:
    case 118:
    case 119:
      return false;
    default:
      return true;
  }
}

constexpr u32 kId91[] = {0x820B17D0, 0x820B1804, 0x820B181C, 0x820B1820, 0x820B1848, 0x820B1864, 0x820B1880,
                         0x820B189C, 0x820B18A0, 0x820B18C4, 0x820B18F4, 0x820B190C, 0x820B1924, 0x820B193C,
                         0x820B1940, 0x820B1960, 0x820B1998, 0x820B19B0, 0x820B19B4, 0x820B19E4};
// Position matters twice: the snippets come out in this order, and EmitBodyEntry gives an argument
// to the one at index 6, 0x820B24B0. A snippet put in ahead of it would shift that argument to the
// wrong format.
constexpr u32 kId110[] = {0x820B20D8, 0x820B2188, 0x820B2200, 0x820B22B0, 0x820B2328, 0x820B23D8,
                          0x820B24B0, 0x820B1FCC, 0x820B24F8, 0x820B2530, 0x820B2004, 0x820B211C,
                          0x820B2578, 0x820B2154, 0x820B21CC, 0x820B25B8, 0x820B2244, 0x820B25F0,
                          0x820B2274, 0x820B22F4, 0x820B236C, 0x820B2434, 0x820B2620};
constexpr u32 kId110Texts[] = {0x820B241C, 0x820B1FBC, 0x820B1EF4, 0x820B1EFC, 0x820B242C, 0x820B1F64};

void Entry69(u32 description, u32 c6) {
  // The word is laid out like an operation word in EmitOperationList: a kind in the low four bits,
  // its value in the next eight and a second kind in bits 12 to 15. Kind 11 splits its value into
  // a number (value >> 2) and a component (value & 3), so 9 gives 2 and component 1.
  const u32 f = ParameterBlockWord(description, 64);
  const u32 b = ParameterBlockByte(description, 65);
  const u32 c = (f >> 4) & 0xFF;
  const bool eleven = (f & 0xF) == 11;
  const bool b000 = (f & 0xF000) == 0xB000;
  if (f & 0x20000000) {
    if (eleven) {
      ShaderTextAppend(c6, 0x820AFF6C, {(f >> 6) & 0x3F, T3((f >> 4) & 3)});
    } else {
      ShaderTextAppend(c6, 0x820B0284);
    }
    if (b000) {
      ShaderTextAppend(c6, 0x820AFF94, {b >> 2, T3(b & 3)});
    } else {
      ShaderTextAppend(c6, 0x820B02AC);
    }
    ShaderTextAppend(c6, (f & 0x40000000) ? 0x820B0958 : 0x820B0A20);
    ShaderTextAppend(c6, 0x820AFFBC);
    return;
  }
  ShaderTextAppend(c6, 0x820B003C);
  if (eleven) {
    // Three components in a row, carrying into the next number: c = 6 gives 1 with component 2, 1
    // with component 3, then 2 with component 0. The form under 0x20000000 uses just the first of
    // them.
    for (u32 j = 0; j < 3; ++j) ShaderTextAppend(c6, 0x820B0A88, {T3(j), (c + j) >> 2, T3((c + j) & 3)});
  } else {
    ShaderTextAppend(c6, 0x820B06AC);
  }
  if (b000) {
    ShaderTextAppend(c6, 0x820B02D4, {b >> 2, T3(b & 3)});
  } else {
    ShaderTextAppend(c6, 0x820B06D4);
  }
  ShaderTextAppend(c6, (f & 0x40000000) ? 0x820B0AB0 : 0x820B0B20);
  const bool t = ShaderDescription::HasStageKind1(description) != 0 && (f & 0x10000000) == 0;
  if (f & 0x80000000) {
    ShaderTextAppend(c6, t ? 0x820B0B88 : 0x820B0BD4);
  } else {
    ShaderTextAppend(c6, t ? 0x820B0C70 : 0x820B077C);
  }
}

}  // namespace

u32 ParameterBlockWord(u32 description, u32 offset) {
  // The description's first word is the block's address, and 0 there makes every field read as 0.
  // Callers can therefore test flags and counts without looking for a block first.
  const u32 block = Load<u32>(description);
  return block != 0 ? Load<u32>(block + offset) : 0;
}

u8 ParameterBlockByte(u32 description, u32 offset) {
  const u32 block = Load<u32>(description);
  return block != 0 ? Load<u8>(block + offset) : u8{0};
}

double ParameterFloat(u32 description, u32 x) {
  const u32 table = ParameterBlockWord(description, 8);
  // Worked out in 64 bits so that a huge index cannot wrap back into the table: in 32 bits, x =
  // 0x40000000 would land on the table's own start. The limit 0xFFFFFFFC leaves room for the
  // float's four bytes before the address is narrowed.
  const u64 address = u64{table} + 4 * u64{x};
  HoldingAllocation block;
  // The allocation is looked up from the table's start, and this call has to stand before Holds
  // because it fills the block.
  if (table == 0 || address > 0xFFFFFFFC || !FindHoldingAllocation(table, &block) ||
      !block.Holds(static_cast<u32>(address), 4)) {
    if (!g_float_reported.exchange(true)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Float {} of a pixel shader's table at {:08X} lies outside it; 0 is used", x,
                   table);
    }
    return 0.0;
  }
  return static_cast<double>(Load<float>(static_cast<u32>(address)));
}

ParameterArray ReadParameterArray(u32 description, u32 n) {
  // The block holds six word counts from offset 12 and six addresses from offset 36; set 2 has its
  // count at 20 and its address at 44. Set number 6 would read the first address as a count, hence
  // the test ahead of any read.
  if (n >= kOperationSetCount) {
    if (!g_set_reported.exchange(true)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "A pixel shader names operation set {}; it has no words", n);
    }
    return {};
  }
  const u32 count = ParameterBlockWord(description, 12 + 4 * n);
  const u32 address = ParameterBlockWord(description, 36 + 4 * n);
  // An empty set ends here, before its address is looked at, so a null address with no words gives
  // no warning.
  if (count == 0) return {};
  HoldingAllocation block;
  if (address == 0 || !FindHoldingAllocation(address, &block)) {
    if (!g_outside_reported.exchange(true)) {
      TOL_LOG_WARN(GetCoreLogCategory(),
                   "Parameter array {} of a pixel shader at {:08X} lies in no allocation; it has no words", n, address);
    }
    return {};
  }
  // Whole words only: 10 bytes left in the allocation make room for 2. A longer count is cut to
  // that, so callers can load every word up to the count they get back.
  const u64 room = (block.end() - address) / 4;
  if (count > room) {
    if (!g_short_reported.exchange(true)) {
      TOL_LOG_WARN(GetCoreLogCategory(),
                   "Parameter array {} of a pixel shader holds {} words; only {} lie in its block", n, count, room);
    }
    return {address, static_cast<u32>(room)};
  }
  return {address, count};
}

// The copy sits in a guest frame because the text routines take guest addresses, and it has to
// outlive the append that uses it. The extra byte holds the terminator of a name that fills its
// whole slot and so has no zero of its own.
PixelName::PixelName(u32 index) : frame_(kNameSize + 1) {
  const u32 from = kNameTable + kNameSize * index;
  u32 i = 0;
  for (; i < kNameSize; ++i) {
    const u8 c = Load<u8>(from + i);
    if (c == 0) break;
    Store<u8>(frame_.address() + i, c);
  }
  Store<u8>(frame_.address() + i, 0);
}

s64 BodyEntryWidth(u32 list6, u32 index, u32 count) { return BodyEntryWidthOf(FixedWidth, list6, index, count); }

// guest 0x823BFB88
void EmitBodyEntry(u32 list6, u32 index, u32 description, u32 block4_cursor, u32 block6_cursor) {
  // The argument is the guest address of the list position, not the position itself. After an
  // entry is written it stands on that entry's last word, not past it, so an entry that is an id
  // alone leaves it unchanged. A refused id leaves it unchanged too.
  const u32 i = Load<u32>(index);
  const u32 id = Load<u32>(list6 + 4 * i);
  if (!Handled(id)) {
    kBodyReport();
    return;
  }
  const u32 c6 = block6_cursor;
  const auto p = [&](u32 k) { return Load<u32>(list6 + 4 * (i + k)); };
  const auto consume = [&](u32 words) { Store<u32>(index, i + words); };
  if (const FixedBodyEntry* f = FindFixedBodyEntry(kFixed, id)) {
    for (u32 format : f->formats) ShaderTextAppend(c6, format);
    return;
  }
  switch (id) {
    case 37:
      ShaderTextAppend(c6, 0x820AE474, {p(1), p(1)});
      break;
    case 40:
      ShaderTextAppend(c6, 0x820AE7BC, {p(1), p(1), p(2), p(3) != 0 ? 0x820AE6F4u : 0x820AE744u});
      if (p(4) != 0) ShaderTextAppend(c6, 0x820AE928, {p(1), p(1), p(1), p(1), p(1)});
      break;
    case 42:
      ShaderTextAppend(c6, 0x820AE844, {p(1)});
      break;
    case 43:
      ShaderTextAppend(c6, 0x820AE904, {p(1)});
      break;
    case 44:
      break;
    case 45:
      ShaderTextAppend(c6, 0x820AE91C, {p(1)});
      break;
    case 46: {
      const u32 w = p(1);
      const s32 n = static_cast<s32>(p(2));
      // The frame holds a cursor word followed by the text it runs through. The text starts as an
      // empty string because the closing format takes it even when the entry lists no values.
      GuestStackFrame frame(4 + kValueTextSize);
      const u32 l_cursor = frame.address();
      const u32 l = l_cursor + 4;
      Store<u8>(l, 0);
      {
        const PixelBlock block(l_cursor, l, kValueTextSize);
        for (s32 k = 1; k <= n; ++k) {
          if (k > 1) ShaderTextAppend(l_cursor, kValueSeparator);
          // A negative answer ends the list early, yet the index still moves by the full count, so
          // values left unwritten are not mistaken for ids. Three values move it by 5: the set,
          // the count and the values.
          if (ShaderTextAppend(l_cursor, kValue, {p(2 + static_cast<u32>(k))}) < 0) break;
        }
      }
      // The set's own text goes to block 4, while the body gets a text that names the set by the
      // same T2(w).
      EmitOperationList(description, w, block4_cursor);
      ShaderTextAppend(c6, 0x820AE9A0, {T2(w), T2(w), l});
      Store<u32>(index, i + 2 + static_cast<u32>(std::max(n, 0)));
      return;
    }
    case 47:
      ShaderTextAppend(block4_cursor, 0x820AA0B8);
      break;
    case 50:
      ShaderTextAppend(c6, 0x820AE9C0, {p(1), p(2)});
      break;
    case 65:
      ShaderTextAppend(c6, 0x820AF2F0, {p(1), p(1), T4(p(2)), p(1), p(1), p(2)});
      if (p(3) != 0) ShaderTextAppend(c6, 0x820AF438, {p(1)});
      break;
    case 66:
      ShaderTextAppend(c6, 0x820AF708, {p(1), T4(p(2)), p(1), p(1), p(1), p(1), p(1), p(1)});
      if (p(3) != 0) ShaderTextAppend(c6, 0x820AF910, {p(1)});
      break;
    case 67:
      ShaderTextAppend(c6, 0x820AF9E8, {p(1), T4(p(2)), p(1), p(1), p(1), p(1), p(1), p(4), p(4), p(1), p(4)});
      if (p(3) != 0) ShaderTextAppend(c6, 0x820AFC98, {p(1)});
      break;
    case 69:
      Entry69(description, c6);
      break;
    case 71:
      ShaderTextAppend(c6, 0x820B07D8, {p(1)});
      ShaderTextAppend(c6, 0x820B0840, {p(1)});
      break;
    case 72:
      ShaderTextAppend(c6, p(1) != 0 ? 0x820AB328 : 0x820AB1B8);
      break;
    case 77: {
      const u32 f60 = ParameterBlockWord(description, 60);
      const u32 b = ParameterBlockByte(description, 61);
      if ((f60 & 0xF000) == 0xB000) {
        ShaderTextAppend(c6, 0x820B0934, {b >> 2, T3(b & 3)});
      } else {
        ShaderTextAppend(c6, 0x820B09C4);
      }
      break;
    }
    case 78:
      ShaderTextAppend(c6, 0x820AE8A0, {p(1)});
      break;
    case 79:
      // The text already ends with a zero at its cursor, inside its area.
      Store<u8>(Load<u32>(c6), 0);
      break;
    case 81:
    case 82:
      break;
    case 86:
      ShaderTextAppend(c6, 0x820B0D90, {p(1), 0x820ACF48u, p(1)});
      break;
    case 87:
      ShaderTextAppend(c6, 0x820B0E78, {0x820ACF48u, p(1)});
      break;
    case 88:
      ShaderTextAppend(c6, 0x820B0F48, {0x820ACF48u, p(1)});
      break;
    case 89:
      kBody89Report();
      return;
    case 90:
      ShaderTextAppend(c6, 0x820B1A08, {p(1)});
      break;
    case 91:
      if (p(1) != 0) {
        ShaderTextAppend(c6, 0x820B1058, {16u});
      } else {
        for (u32 format : kId91) ShaderTextAppend(c6, format);
      }
      break;
    case 103:
      ShaderTextAppend(c6, 0x820B0130, {p(1)});
      break;
    case 109:
      ShaderTextAppend(c6, 0x820AF500, {p(1), p(1), p(1), p(1), p(1)});
      break;
    case 110:
      for (u32 k = 0; k < std::size(kId110); ++k) {
        if (k == 6) {
          ShaderTextAppend(c6, kId110[k], {0x820B241Cu});
        } else {
          ShaderTextAppend(c6, kId110[k]);
        }
      }
      for (u32 s : kId110Texts) ShaderTextAppend(c6, 0x820B239C, {s, s});
      break;
    case 111:
      for (u32 format : {0x820B1B5Cu, 0x820B1BD8u, 0x820B1C88u, 0x820B1D00u, 0x820B1D78u, 0x820B1E60u}) {
        ShaderTextAppend(c6, format);
      }
      // Offset 12 is the word count of operation set 0, as ReadParameterArray reads it: the two
      // extra snippets are added only when that set has exactly one word.
      if (ParameterBlockWord(description, 12) == 1) {
        ShaderTextAppend(c6, 0x820B1B9C);
        ShaderTextAppend(c6, 0x820B1C1C);
      }
      ShaderTextAppend(c6, 0x820B1C5C);
      break;
    case 112:
      for (u32 format : {0x820B1DBCu, 0x820B1EB0u, 0x820B1F00u, 0x820B1F70u, 0x820B2040u, 0x820B2088u, 0x820B1DFCu}) {
        ShaderTextAppend(c6, format);
      }
      if (Load<u32>(description + 8) & 0x1000) {
        for (u32 format : {0x820B1F4Cu, 0x820B1CCCu, 0x820B1D44u, 0x820B1E2Cu}) ShaderTextAppend(c6, format);
      }
      break;
    case 113:
      if (Load<u32>(description + 8) & 0x1000) ShaderTextAppend(c6, 0x820B2678);
      break;
    default:
      kBodyReport();
      return;
  }
  consume(FixedWidth(id));
}
GUEST_FUNCTION(0x823BFB88, EmitBodyEntry);

// guest 0x823BF000
void EmitOperationList(u32 description, u32 set, u32 block4_cursor) {
  // Two cursor words come first, then two text areas: p collects the operations, q the slots they
  // use. Both start as empty strings, so a set without words still gives the closing format two
  // valid texts.
  GuestStackFrame frame(8 + 2 * kOperationTextSize);
  const u32 p_cursor = frame.address();
  const u32 q_cursor = p_cursor + 4;
  const u32 p_text = p_cursor + 8;
  const u32 q_text = p_text + kOperationTextSize;
  Store<u8>(p_text, 0);
  Store<u8>(q_text, 0);
  // Holds the last kind seen for each slot, 0xFF for none. The second block asks only whether a
  // slot was marked, so one that several words name is listed once.
  std::array<u8, 8> used;
  used.fill(0xFF);
  const auto mark = [&](u32 slot, u8 kind) {
    // A slot past the eight is not the table's.
    if (slot < used.size()) used[slot] = kind;
  };
  const ParameterArray words = ReadParameterArray(description, set);
  {
    const PixelBlock p_area(p_cursor, p_text, kOperationTextSize);
    for (u32 k = 0; k < words.count; ++k) {
      // For w = 0x11035012 the first operand is kind 2 with value 1, the second is kind 5 with
      // value 3, the operation is 1 and bit 28 is set.
      const u32 w = Load<u32>(words.address + 4 * k);
      const u32 k1 = w & 0xF;
      const u32 v1 = (w >> 4) & 0xFF;
      const u32 k2 = (w >> 12) & 0xF;
      const u32 v2 = (w >> 16) & 0xFF;
      const u32 op = (w >> 24) & 0xF;
      if (k == 0 && op != 0) ShaderTextAppend(p_cursor, 0x820B26D0);
      switch (k1) {
        case 0:
          ShaderTextAppend(p_cursor, 0x820B26FC, {v1});
          break;
        case 1:
          mark(v1, 1);
          ShaderTextAppend(p_cursor, 0x820B275C, {v1});
          break;
        case 2:
          mark(v1, 2);
          ShaderTextAppend(p_cursor, 0x820B27CC, {v1});
          break;
        case 3:
          mark(v1, 3);
          ShaderTextAppend(p_cursor, 0x820B2778, {v1});
          break;
        case 4:
          mark(v1, 4);
          ShaderTextAppend(p_cursor, 0x820B2794, {v1});
          break;
        case 5:
          mark(v1, 5);
          ShaderTextAppend(p_cursor, 0x820B27B0, {v1});
          break;
        case 6: {
          // Kind 6 passes the set's name and the word's place k, not v1.
          // SelectPixelSamplerFeatures puts the value in list 2 under the same set and k, so both
          // walks must number the words alike.
          const PixelName name(set);
          ShaderTextAppend(p_cursor, 0x820B2718, {name.address(), k});
          break;
        }
        case 10:
          mark(v1, 10);
          ShaderTextAppend(p_cursor, 0x820B27E8, {v1});
          break;
        case 11:
          for (u32 j = 0; j < 3; ++j) ShaderTextAppend(p_cursor, 0x820B273C, {T3(j), (v1 + j) >> 2, T3((v1 + j) & 3)});
          break;
        default:
          break;
      }
      switch (k2) {
        case 0:
          ShaderTextAppend(p_cursor, 0x820B2804);
          break;
        case 2:
          mark(v2, 2);
          ShaderTextAppend(p_cursor, 0x820B296C, {v2});
          break;
        case 3:
          mark(v2, 3);
          ShaderTextAppend(p_cursor, 0x820B2924, {v2});
          break;
        case 4:
          mark(v2, 4);
          ShaderTextAppend(p_cursor, 0x820B293C, {v2});
          break;
        case 5:
          mark(v2, 5);
          ShaderTextAppend(p_cursor, 0x820B2954, {v2});
          break;
        case 6: {
          const PixelName name(set);
          ShaderTextAppend(p_cursor, 0x820B2810, {name.address(), k});
          break;
        }
        case 11:
          ShaderTextAppend(p_cursor, 0x820B2830, {v2 >> 2, T3(v2 & 3)});
          break;
        default:
          break;
      }
      if (w & 0x10000000) ShaderTextAppend(p_cursor, set == 2 ? 0x820B28B4 : 0x820B2984, {v2});
      ShaderTextAppend(p_cursor, Load<u32>(kOperationFormats + 4 * op));
    }
  }
  {
    const PixelBlock q_area(q_cursor, q_text, kOperationTextSize);
    bool first = true;
    // Slots come out in rising order, one argument each. SelectPixelSamplerFeatures marks slots by
    // the same kinds and lists them in the same order in entry 46, so the values given there line
    // up with these. A kind added on one side has to be added on the other.
    for (u32 j = 0; j < used.size(); ++j) {
      if (used[j] == 0xFF) continue;
      if (!first) ShaderTextAppend(q_cursor, 0x820B29A0);
      ShaderTextAppend(q_cursor, 0x820B29A4, {j});
      first = false;
    }
  }
  ShaderTextAppend(block4_cursor, 0x820AB048, {T2(set), q_text, p_text});
}
GUEST_FUNCTION(0x823BF000, EmitOperationList);

}  // namespace PixelShaderGenerator
