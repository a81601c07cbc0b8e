/*
 * Writes one operation set of a shader description as a single snippet at the caller's cursor.
 * EmitOperationSet decodes each packed word into text p and notes the slots its operands use, then
 * writes the declarations of those slots into text q. The final append puts q before p. The
 * operations must therefore be decoded first, into buffers of their own, because the slots are
 * known only afterwards.
 */
#include "port/game/render/shader_gen/operation_set_text.h"

#include <array>

#include "port/game/render/shader_gen/pixel_shader_generator.h"
#include "port/game/render/shader_gen/pixel_shader_text.h"
#include "port/game/render/shader_gen/shader_text.h"

u32 OperationSetWord(const OperationSetFormats& f, u32 w) {
  // A set past the last one answers 0 and reads nothing from the table.
  return w < PixelShaderGenerator::kOperationSetCount ? Load<u32>(f.setWords + 4 * w) : 0;
}

void EmitOperationSet(const OperationSetFormats& f, u32 description, u32 set, u32 cursor) {
  constexpr u32 kTextSize = 8192;
  // Holds the two cursors, four bytes each, and then the two texts: 16392 bytes in all.
  GuestStackFrame frame(8 + 2 * kTextSize);
  const u32 p_cursor = frame.address();
  const u32 q_cursor = p_cursor + 4;
  const u32 p_text = p_cursor + 8;
  const u32 q_text = p_text + kTextSize;
  // Both texts begin as empty strings, so a set without words still assembles.
  Store<u8>(p_text, 0);
  Store<u8>(q_text, 0);
  std::array<u8, 8> used;
  // 0xFF means unused; the kinds stored here are at most 10 and cannot be mistaken for it.
  used.fill(0xFF);
  const auto mark = [&](u32 slot, u32 kind) {
    // A slot past the eight is not the table's.
    if (slot < used.size()) used[slot] = static_cast<u8>(kind);
  };
  const auto t3 = [&](u32 i) { return Load<u32>(f.componentTexts + 4 * (i & 3)); };
  const auto ft = [&](u32 x) { return PixelShaderGenerator::ParameterFloat(description, x); };
  const PixelShaderGenerator::ParameterArray words = PixelShaderGenerator::ReadParameterArray(description, set);
  {
    const PixelShaderGenerator::PixelBlock p_area(p_cursor, p_text, kTextSize);
    for (u32 k = 0; k < words.count; ++k) {
      // For 0x00032001 this gives k1 = 1, v1 = 0, k2 = 2, v2 = 3 and op = 0.
      const u32 w = Load<u32>(words.address + 4 * k);
      const u32 k1 = w & 0xF;
      const u32 v1 = (w >> 4) & 0xFF;
      const u32 k2 = (w >> 12) & 0xF;
      const u32 v2 = (w >> 16) & 0xFF;
      const u32 op = (w >> 24) & 0xF;
      // Only the first word can bring the prefix, and only with a nonzero operation.
      if (k == 0 && op != 0) ShaderTextAppend(p_cursor, f.prefix);
      switch (k1) {
        case 0:
          ShaderTextAppend(p_cursor, f.operand1[0], {v1});
          break;
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 10:
          mark(v1, k1);
          ShaderTextAppend(p_cursor, f.operand1[k1], {v1});
          break;
        case 6:
          ShaderTextAppend(p_cursor, f.operand1[6], {ft(v1), ft(v1 + 1), ft(v1 + 2)});
          break;
        case 11:
          // Three consecutive components from v1: for v1 = 1 they are 0 with component 1, 0 with 2
          // and 0 with 3.
          for (u32 j = 0; j < 3; ++j) ShaderTextAppend(p_cursor, f.operand1[11], {t3(j), (v1 + j) >> 2, t3(v1 + j)});
          break;
        default:
          break;
      }
      switch (k2) {
        case 0:
          ShaderTextAppend(p_cursor, f.operand2[0]);
          break;
        case 2:
        case 3:
        case 4:
        case 5:
          mark(v2, k2);
          ShaderTextAppend(p_cursor, f.operand2[k2], {v2});
          break;
        case 6:
          ShaderTextAppend(p_cursor, f.operand2[6], {ft(v2)});
          break;
        case 11:
          ShaderTextAppend(p_cursor, f.operand2[11], {v2 >> 2, t3(v2)});
          break;
        default:
          break;
      }
      // Bit 28 prints v2 whatever k2 is, and does not mark it as a slot.
      if (w & 0x10000000) ShaderTextAppend(p_cursor, set == 2 ? f.extraSet2 : f.extraOther, {v2});
      ShaderTextAppend(p_cursor, Load<u32>(f.operationFormats + 4 * op));
    }
  }
  {
    const PixelShaderGenerator::PixelBlock q_area(q_cursor, q_text, kTextSize);
    bool first = true;
    // Going by slot number gives ascending order and one declaration per slot.
    for (u32 j = 0; j < used.size(); ++j) {
      if (used[j] == 0xFF) continue;
      if (!first) ShaderTextAppend(q_cursor, f.separator);
      ShaderTextAppend(q_cursor, f.slot, {j});
      first = false;
    }
  }
  ShaderTextAppend(cursor, f.assembly, {OperationSetWord(f, set), q_text, p_text});
}
