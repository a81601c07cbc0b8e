/*
 * Turns one entry of the list-6 words into shader text by appending format snippets at a block's
 * cursor. Snippets, component texts and callbacks come from the caller's SharedBodyFormats, so one
 * set of rules serves different generators. EmitTwoKindBodyEntry tries the fixed table first, then
 * its own cases, and hands other ids to the own callback. It doesn't check the list's length;
 * BodyEntryWidthOf is the function that does.
 */
#include "port/game/render/shader_gen/shared_body_entries.h"

#include <algorithm>

#include "port/game/render/shader_gen/pixel_shader_generator.h"
#include "port/game/render/shader_gen/pixel_shader_text.h"
#include "port/game/render/shader_gen/shader_text.h"
#include "port/game/render/shaders/shader_cache.h"

void EmitBodyEntry69(const BodyEntry69Formats& fm, u32 description, u32 c6) {
  const auto T3 = [&fm](u32 i) { return Load<u32>(fm.componentTexts + 4 * (i & 3)); };
  const auto FT = [description](u32 x) { return PixelShaderGenerator::ParameterFloat(description, x); };
  const u32 f = PixelShaderGenerator::ParameterBlockWord(description, 64);
  const u32 b = PixelShaderGenerator::ParameterBlockByte(description, 65);
  // Bits 4 to 11 are a float index, four floats to a register. With f = 0xB05B, c is 5 and both
  // kind tests below hold, so the text names register 5 >> 2 = 1 and component 5 & 3 = 1.
  const u32 c = (f >> 4) & 0xFF;
  const bool eleven = (f & 0xF) == 11;
  const bool b000 = (f & 0xF000) == 0xB000;
  if (f & 0x20000000) {
    if (eleven) {
      ShaderTextAppend(c6, fm.shortRegister, {c >> 2, T3(c & 3)});
    } else {
      ShaderTextAppend(c6, fm.shortFloat, {FT(c)});
    }
    if (b000) {
      ShaderTextAppend(c6, fm.shortByteRegister, {b >> 2, T3(b & 3)});
    } else {
      ShaderTextAppend(c6, fm.shortByteFloat, {FT(b)});
    }
    ShaderTextAppend(c6, (f & 0x40000000) ? fm.shortEndBit30 : fm.shortEnd);
    ShaderTextAppend(c6, fm.shortClose);
    return;
  }
  ShaderTextAppend(c6, fm.longOpen);
  if (eleven) {
    // The three values may run into the next register, so each works out its own: c = 6 gives
    // register 1 component 2, register 1 component 3, then register 2 component 0.
    for (u32 j = 0; j < 3; ++j) ShaderTextAppend(c6, fm.longRegister, {T3(j), (c + j) >> 2, T3((c + j) & 3)});
  } else {
    ShaderTextAppend(c6, fm.longFloats, {FT(c), FT(c + 1), FT(c + 2)});
  }
  if (b000) {
    ShaderTextAppend(c6, fm.longByteRegister, {b >> 2, T3(b & 3)});
  } else {
    ShaderTextAppend(c6, fm.longByteFloat, {FT(b)});
  }
  ShaderTextAppend(c6, (f & 0x40000000) ? fm.longEndBit30 : fm.longEnd);
  // The staged tail needs both the stage test and a clear bit 28. The short form has returned by
  // now and takes no tail.
  const bool t = ShaderDescription::HasStageKind1(description) != 0 && (f & 0x10000000) == 0;
  if (f & 0x80000000) {
    ShaderTextAppend(c6, t ? fm.tailBit31Staged : fm.tailBit31);
  } else {
    ShaderTextAppend(c6, t ? fm.tailStaged : fm.tail);
  }
}

void EmitTwoKindBodyEntry(const SharedBodyFormats& f, u32 list6, u32 index, u32 description, u32 block4_cursor,
                          u32 block6_cursor) {
  const u32 i = Load<u32>(index);
  const u32 id = Load<u32>(list6 + 4 * i);
  // The unsigned subtraction covers both ends: 30 wraps to a huge number and 121 gives 90, so both
  // return with the index unmoved, while 120 gives 89 and goes on.
  if (id - 31 >= 90) return;
  const u32 c6 = block6_cursor;
  // A table match wins over the cases below and takes no parameter words, so the index already
  // stands on the entry's last word.
  if (const FixedBodyEntry* fixed = FindFixedBodyEntry(f.fixed, id)) {
    for (u32 format : fixed->formats) ShaderTextAppend(c6, format);
    return;
  }
  const auto p = [&](u32 k) { return Load<u32>(list6 + 4 * (i + k)); };
  const auto T3 = [&f](u32 k) { return Load<u32>(f.componentTexts + 4 * (k & 3)); };
  const auto T4 = [&f](u32 k) { return Load<u32>(f.stageWords + 4 * k); };
  const auto FT = [description](u32 x) { return PixelShaderGenerator::ParameterFloat(description, x); };
  // Entries 65 to 67: the snippet, its tail when word 3 is set, and the
  // generator's closer if it has one.
  const auto tailed = [&](u32 tail, u32 close) {
    if (p(3) != 0) ShaderTextAppend(c6, tail, {p(1)});
    if (close != 0) ShaderTextAppend(c6, close);
  };
  switch (id) {
    case 37:
      ShaderTextAppend(c6, f.entry37, {p(1), p(1)});
      break;
    case 40:
      ShaderTextAppend(c6, f.entry40, {p(1), p(1), p(2), p(3) != 0 ? f.entry40Set : f.entry40Clear});
      if (p(4) != 0) ShaderTextAppend(c6, f.entry40Tail, {p(1), p(1), p(1), p(1), p(1)});
      break;
    case 42:
      ShaderTextAppend(c6, f.entry42, {p(1)});
      break;
    case 43:
      ShaderTextAppend(c6, f.entry43, {p(1)});
      break;
    case 45:
      ShaderTextAppend(c6, f.entry45, {p(1)});
      break;
    // Entry 46 is its id, a set, a value count n and n values. The values are printed into a stack
    // buffer first, because the snippet takes the finished list as one text argument.
    case 46: {
      const u32 w = p(1);
      const s32 n = static_cast<s32>(p(2));
      constexpr u32 kValueTextSize = 1040;
      GuestStackFrame frame(4 + kValueTextSize);
      const u32 l_cursor = frame.address();
      const u32 l = l_cursor + 4;
      // With n zero or negative the loop doesn't run, and this terminator makes the list an empty
      // text.
      Store<u8>(l, 0);
      {
        const PixelShaderGenerator::PixelBlock block(l_cursor, l, kValueTextSize);
        for (s32 k = 1; k <= n; ++k) {
          if (k > 1) ShaderTextAppend(l_cursor, f.valueSeparator);
          // A negative result ends the list early; the index below still passes all n values.
          if (ShaderTextAppend(l_cursor, f.value, {p(2 + static_cast<u32>(k))}) < 0) break;
        }
      }
      f.operationList(description, w, block4_cursor);
      const u32 t2 = f.setWord(w);
      ShaderTextAppend(c6, f.entry46, {t2, t2, l});
      // With i = 10 and n = 3 the values are words 13 to 15, so the index ends at 15. The width
      // callback isn't asked, as this length depends on the list.
      Store<u32>(index, i + 2 + static_cast<u32>(std::max(n, 0)));
      return;
    }
    case 47:
      ShaderTextAppend(block4_cursor, f.entry47);
      break;
    case 50:
      ShaderTextAppend(c6, f.entry50, {p(1), p(2)});
      break;
    case 65:
      ShaderTextAppend(c6, f.entry65, {p(1), p(1), T4(p(2)), p(1), p(1), p(2)});
      tailed(f.entry65Tail, f.entry65Close);
      break;
    case 66:
      ShaderTextAppend(c6, f.entry66, {p(1), T4(p(2)), p(1), p(1), p(1), p(1), p(1), p(1)});
      tailed(f.entry66Tail, f.entry66Close);
      break;
    case 67:
      ShaderTextAppend(c6, f.entry67, {p(1), T4(p(2)), p(1), p(1), p(1), p(1), p(1), p(4), p(4), p(1), p(4)});
      tailed(f.entry67Tail, f.entry67Close);
      break;
    case 69:
      EmitBodyEntry69(*f.entry69, description, c6);
      break;
    case 72:
      ShaderTextAppend(c6, p(1) != 0 ? f.entry72Set : f.entry72Clear);
      break;
    case 77: {
      const u32 f60 = PixelShaderGenerator::ParameterBlockWord(description, 60);
      const u32 b = PixelShaderGenerator::ParameterBlockByte(description, 61);
      if ((f60 & 0xF000) == 0xB000) {
        ShaderTextAppend(c6, f.entry77Register, {b >> 2, T3(b & 3)});
      } else {
        ShaderTextAppend(c6, f.entry77Float, {FT(b)});
      }
      break;
    }
    case 78:
      ShaderTextAppend(c6, f.entry78, {p(1)});
      break;
    case 93:
      ShaderTextAppend(c6, f.entry93,
                       {FT(PixelShaderGenerator::ParameterBlockByte(description, 73)),
                        FT(PixelShaderGenerator::ParameterBlockByte(description, 72))});
      break;
    case 103:
      ShaderTextAppend(c6, f.entry103, {p(1)});
      break;
    case 109:
      ShaderTextAppend(c6, f.entry109, {p(1), p(1), p(1), p(1), p(1)});
      break;
    default:
      // 44 steps over its word; the ignored ids write nothing.
      f.own(id, list6, i, c6);
      break;
  }
  // The width must match the parameter words that belong to the id, as SharedBodyWidth has it for
  // 40: p(1) to p(4), width 4. Otherwise the index ends off the entry's last word.
  Store<u32>(index, i + f.fixedWidth(id));
}

// The index must already be below count, since the id is read before any check. The sums are
// 64-bit so that large values can't wrap past the test: index 10 with width 5 fits a count of 16,
// but gives -1 for 15.
s64 BodyEntryWidthOf(u32 (*fixed_width)(u32 id), u32 list6, u32 index, u32 count) {
  const u32 id = Load<u32>(list6 + 4 * index);
  u64 width = fixed_width(id);
  if (id == 46) {
    if (u64{index} + 2 >= count) return -1;
    const s32 n = static_cast<s32>(Load<u32>(list6 + 4 * (index + 2)));
    width = 2 + static_cast<u64>(std::max(n, 0));
  }
  return u64{index} + width >= count ? -1 : static_cast<s64>(width);
}

const FixedBodyEntry* FindFixedBodyEntry(std::span<const FixedBodyEntry> table, u32 id) {
  for (const FixedBodyEntry& f : table) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

// 0 is also the answer for 46, whose length the functions above work out from its value count.
u32 SharedBodyWidth(u32 id) {
  switch (id) {
    case 37:
    case 42:
    case 43:
    case 44:
    case 45:
    case 72:
    case 78:
    case 103:
    case 109:
      return 1;
    case 50:
    case 71:
      return 2;
    case 65:
    case 66:
      return 3;
    case 40:
    case 67:
      return 4;
    default:
      return 0;
  }
}
