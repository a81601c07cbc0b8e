#include "port/game/render/shader_gen/shared_body_entries.h"

#include "port/game/render/shader_gen/pixel_shader_generator.h"
#include "port/game/render/shader_gen/pixel_shader_text.h"
#include "port/game/render/shader_gen/shader_text.h"
#include "port/game/render/shaders/shader_cache.h"

void EmitBodyEntry69(const BodyEntry69Formats& fm, u32 description, u32 c6) {
  const auto T3 = [&fm](u32 i) { return Load<u32>(fm.componentTexts + 4 * (i & 3)); };
  const auto FT = [description](u32 x) { return PixelShaderGenerator::ParameterFloat(description, x); };
  const u32 f = PixelShaderGenerator::ParameterBlockWord(description, 64);
  const u32 b = PixelShaderGenerator::ParameterBlockByte(description, 65);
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
  const bool t = ShaderDescription::HasStageKind1(description) != 0 && (f & 0x10000000) == 0;
  if (f & 0x80000000) {
    ShaderTextAppend(c6, t ? fm.tailBit31Staged : fm.tailBit31);
  } else {
    ShaderTextAppend(c6, t ? fm.tailStaged : fm.tail);
  }
}
