// The vertex generator's body program: the snippets of each list-4 opcode.

#include <array>
#include <atomic>
#include <initializer_list>

#include "kit/core/state_reset.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/shader_gen/shader_text.h"
#include "port/game/render/shader_gen/vertex_shader_generator.h"
#include "port/game/render/shaders/shader_cache.h"
#include "port/generated/default/guest_assert.h"

namespace VertexShaderGenerator {
namespace {

// Image tables the snippets take values from.
constexpr u32 kTable1 = 0x82526B4C;  // opcode 0, by p2 & 1
constexpr u32 kTable2 = 0x82526B64;  // opcode 1, two words by p2 & 1
constexpr u32 kTable3 = 0x82534910;  // opcodes 54 and 55, by p2

// Larger opcodes are refused before the tables or any parameter word are read, and they leave the
// index unmoved.
constexpr u32 kHighestOpcode = 64;

// The opcodes whose snippets take no values, in the order appended.
struct FixedSnippets {
  u32 opcode;
  std::initializer_list<u32> formats;
};
// These rows are searched before the parameter switch and return without moving the index, since
// the opcodes own no further words. A row's formats are appended one after the other, so their
// order is the order of the shader text.
const FixedSnippets kFixed[] = {
    {2, {0x820B3AD4, 0x820B3B94, 0x820B3DCC, 0x820B3E74, 0x820B3E1C, 0x820B3E84, 0x820B3E98, 0x820B3EAC, 0x820B3EC4}},
    {3, {0x820B3EDC}},
    {4, {0x820B3F08}},
    {5, {0x820B3F30}},
    {6, {0x820B3F58}},
    {7, {0x820B3F7C}},
    {8, {0x820B41AC, 0x820B41B4, 0x820B41C4}},
    {9, {0x820B41D4}},
    {10, {0x820B41EC}},
    {11, {0x820B4204}},
    {12, {0x820B4220}},
    {13, {0x820B4240, 0x820B4298}},
    {14, {0x820B42C8}},
    {15, {0x820B4310}},
    {16, {0x820B4358}},
    {17, {0x820B43D4}},
    {18, {0x820B43A0}},
    {21, {0x820B4868}},
    {22, {0x820B460C}},
    {23, {0x820B4684}},
    {24, {0x820B484C}},
    {25, {0x820B4890}},
    {26, {0x820B48B4}},
    {27, {0x820B48C8}},
    {29, {0x820B4900}},
    {30, {0x820B48DC}},
    {33, {0x820B4DA8}},
    {34, {0x820B4E60}},
    {35, {0x820B4BC4}},
    {36, {0x820B4C44}},
    {37, {0x820B4C4C}},
    {41, {0x820B4EFC}},
    {42, {0x820B5BC4}},
    {43, {0x820B59AC}},
    {45, {0x820B5CAC}},
    {46, {0x820B5E1C, 0x820B5E4C}},
    {47, {0x820B5E98}},
    {49, {0x820B5F04}},
    {50, {0x820B5E84}},
    {51, {0x820B5F60}},
    {52, {0x820B5FC8, 0x820B6070, 0x820B60B8}},
    {53, {0x820B6100, 0x820B5FA4, 0x820B6128}},
    {57, {0x820B600C}},
    {58, {0x820B5F2C}},
    {59, {0x820B6044, 0x820B66B0, 0x820B60B4, 0x820B6194, 0x820B61BC, 0x820B66C8, 0x820B66E4,
          0x820B6700, 0x820B6704, 0x820B6728, 0x820B6758, 0x820B6770, 0x820B6788, 0x820B67A0,
          0x820B67A4, 0x820B67C4, 0x820B67FC, 0x820B6814, 0x820B6818, 0x820B6838}},
    {61, {0x820B57C8}},
    {63, {0x820B59CC}},
    {64, {0x820B59F4, 0x820B5BEC, 0x820B5C48, 0x820B5C94}},
};

// The opcodes that choose their snippet by the parameter flag, with the
// snippet that follows either.
struct FlagSnippet {
  u32 opcode;
  u32 set;
  u32 clear;
  // 0 when nothing follows.
  u32 then;
};
constexpr FlagSnippet kByFlag[] = {
    {28, 0x820B3FA0, 0x820B40A8, 0}, {32, 0x820B4AA0, 0x820B4BE0, 0x820B4C60}, {38, 0x820B5898, 0x820B4E24, 0},
    {39, 0x820B5A20, 0x820B4E44, 0}, {40, 0x820B5B00, 0x820B4EDC, 0},          {44, 0x820B5CC8, 0x820B5C2C, 0},
};

// Both places that call this return straight afterwards, so an unhandled opcode adds no text.
void Unhandled() { _wassert(0x820B6890, 0x820B6850, 1492); }

// The parameter block's flag word; a description without a block has
// none of its flags.
bool ParameterFlag(u32 description) {
  const u32 block = Translate<ShaderDescription>(description)->geometry;
  return block != 0 && (Load<u32>(block + 68) & 4) != 0;
}

// The exchange lets just the first failed lookup log; the reset hook below arms the warning again.
std::atomic<bool> g_float_reported{false};
const tol::StateResetRegistrar kReset("vertex body program", [] { g_float_reported = false; });

// The float opcode 60 prints: the parameter block's float table entry,
// read only inside the allocation that holds the table.
double SelectedFloat(u32 description) {
  const u32 block = Translate<ShaderDescription>(description)->geometry;
  if (block != 0) {
    const u32 table = Load<u32>(block + 8);
    // The byte at +74 counts floats, not bytes: 5 selects table + 20.
    const u32 at = table + 4 * u32{Load<u8>(block + 74)};
    HoldingAllocation holding;
    // The comparison with table rejects an address that wrapped around 32 bits, and Holds asks for
    // all four bytes of the float in the table's own allocation.
    if (table != 0 && at >= table && FindHoldingAllocation(table, &holding) && holding.Holds(at, 4)) {
      return Load<float>(at);
    }
  }
  if (!g_float_reported.exchange(true)) {
    TOL_LOG_WARN(GetCoreLogCategory(),
                 "A vertex shader's float value lies outside its parameter block's float table; 0.0 is used");
  }
  // Opcode 60 still gets a value to print, so its snippet is appended either way.
  return 0.0;
}

}  // namespace

// guest 0x823C3020
void EmitList4Entry(u32 list, u32 index, u32 description, u32 cursor) {
  // The index argument is the address of a word that holds the entry's position, not the position
  // itself.
  const u32 i = Load<u32>(index);
  const u32 opcode = Load<u32>(list + 4 * i);
  if (opcode > kHighestOpcode) {
    Unhandled();
    return;
  }
  // Works from i, not from the index word, so p keeps reading this entry after the index has been
  // moved below.
  auto p = [&](u32 n) { return Load<u32>(list + 4 * (i + n)); };
  for (const FixedSnippets& row : kFixed) {
    if (row.opcode == opcode) {
      for (u32 format : row.formats) ShaderTextAppend(cursor, format);
      return;
    }
  }
  for (const FlagSnippet& row : kByFlag) {
    if (row.opcode == opcode) {
      // The flag alone decides here and no parameter word is read, so the index stays where it is.
      ShaderTextAppend(cursor, ParameterFlag(description) ? row.set : row.clear);
      if (row.then != 0) ShaderTextAppend(cursor, row.then);
      return;
    }
  }
  const u32 width = List4ParameterCount(opcode);
  // Moved before the switch, so opcodes 48 and 62 also step by their width although they add no
  // text.
  Store<u32>(index, i + width);
  switch (opcode) {
    case 0: {
      // SelectVertexFormatFeatures writes these words. Kind 4, usage index 3 and extra 2 arrive as
      // 0, 1, 4, 2, 1, 2: p(2) = 4 is even and takes the table's first word, and p(3) = 2, p(4) =
      // 1 and p(5) = 2 are printed.
      const u32 t1 = Load<u32>(kTable1 + 4 * (p(2) & 1));
      ShaderTextAppend(cursor, p(1) != 0 ? 0x820B3A38 : 0x820B3AF8,
                       {p(4), p(3), t1, p(5), p(5), p(4), p(3), t1, p(5), p(5)});
      return;
    }
    case 1: {
      const bool flag = ParameterFlag(description);
      const bool bit7 = (Load<u32>(description + 12) & 0x80) != 0;
      const bool p1 = p(1) != 0;
      // The flag, bit 7 of the word at +12 and p(1) choose independently among eight formats, and
      // all eight are given the same five values.
      u32 format;
      if (flag) {
        ShaderTextAppend(cursor, 0x820B3BC8, {p(4), p(4), p(3), 1});
        format = bit7 ? (p1 ? 0x820B3C9C : 0x820B3CC4) : (p1 ? 0x820B3CEC : 0x820B3D1C);
      } else {
        format = bit7 ? (p1 ? 0x820B3D4C : 0x820B3D8C) : (p1 ? 0x820B3DD8 : 0x820B3E30);
      }
      // A row is two words: p(2) = 5 has its low bit set and reads the words at +8 and +12.
      const u32 t2 = kTable2 + 8 * (p(2) & 1);
      ShaderTextAppend(cursor, format, {p(4), p(3), Load<u32>(t2), p(3), Load<u32>(t2 + 4)});
      return;
    }
    case 19:
      if ((p(1) & 1) == 0) {
        ShaderTextAppend(cursor, 0x820B4460);
        ShaderTextAppend(cursor, 0x820B44B0);
      } else {
        ShaderTextAppend(cursor, 0x820B43EC);
        ShaderTextAppend(cursor, 0x820B4418);
      }
      // Common to both forms, so it comes after whichever pair was chosen.
      for (u32 format : {0x820B4494u, 0x820B44FCu, 0x820B451Cu, 0x820B453Cu, 0x820B455Cu, 0x820B457Cu}) {
        ShaderTextAppend(cursor, format);
      }
      return;
    case 20:
      ShaderTextAppend(cursor, 0x820B45A8);
      // Bits 0 and 2 choose separately: p(1) = 5 sets both and gives 0x820B4628, then 0x820B4708.
      ShaderTextAppend(cursor, (p(1) & 1) == 0 ? 0x820B46A0 : 0x820B4628);
      ShaderTextAppend(cursor, (p(1) & 4) == 0 ? 0x820B47A0 : 0x820B4708);
      return;
    case 31:
      ShaderTextAppend(cursor, 0x820B4A4C, {p(1), p(1)});
      ShaderTextAppend(cursor, 0x820B4A78, {p(1), p(1)});
      return;
    case 54:
      // p(2) indexes the table without a mask; SelectVertexStageFeatures writes a two-bit value
      // there, 0 to 3.
      ShaderTextAppend(cursor, 0x820B61D8, {p(1), p(1), Load<u32>(kTable3 + 4 * p(2)), p(1), p(1)});
      return;
    case 55:
      ShaderTextAppend(cursor, 0x820B6358, {p(1), Load<u32>(kTable3 + 4 * p(2)), p(1), p(1), p(1), p(1), p(1), p(1)});
      return;
    case 56:
      ShaderTextAppend(cursor, 0x820B6550, {p(1), p(1), p(1), p(1)});
      return;
    case 60:
      ShaderTextAppend(cursor, 0x820B4F28, {SelectedFloat(description)});
      return;
    default:  // 48 and 62
      Unhandled();
      return;
  }
}
GUEST_FUNCTION(0x823C3020, EmitList4Entry);

}  // namespace VertexShaderGenerator
