#include "port/game/render/shader_gen/dual_mode_pixel_generator.h"

#include <algorithm>

#include "port/game/render/shader_gen/pixel_list_passes.h"
#include "port/game/render/shader_gen/pixel_shader_text.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shader_gen/shader_text.h"

namespace DualModePixelShaderGenerator {
namespace {

constexpr u32 kAssemblyFormat = 0x8209EC10;

// Slot +8 of the object's class table, or the port's own query.
s32 CallCountSlot(u32 self, u32 id) {
  const u32 table = self != 0 ? Load<u32>(self) : 0;
  const u32 target = table != 0 ? Load<u32>(table + 8) : 0;
  if (target != 0 && tol::runtime::LookupFunction(target) != nullptr) return GuestCall<s32>(target, self, id);
  return GetFeatureRegisterCount(self, id);
}

// A group of list-1 ids: one format with pairs (k, base + j·k) for j = 0
// up to `ranges` - 1, each pair printed as k then the register.
struct Group {
  u32 first;
  u32 last;
  u32 format;
  u32 base;
  u32 ranges;
};
constexpr Group kGroups[] = {
    {29, 36, 0x820A0610, 34, 2},  {38, 45, 0x820A06B0, 52, 3},  {47, 54, 0x820A0740, 76, 4},
    {56, 63, 0x820A0800, 108, 3}, {74, 81, 0x820A0898, 159, 3},
};

}  // namespace

// guest 0x823BA6F0
s32 GetFeatureRegisterCount(u32 /*self*/, u32 id) {
  return PixelShaderGenerator::TwoKindFeatureRegisterCount(id, 105, 7);
}
GUEST_FUNCTION(0x823BA6F0, GetFeatureRegisterCount);

// guest 0x823BA068
void EmitFeatureEntry(u32 id, u32 cursor) {
  switch (id) {
    case 0:
      ShaderTextAppend(cursor, 0x8209FFF4, {135u});
      return;
    case 1:
      ShaderTextAppend(cursor, 0x820A0018, {133u});
      return;
    case 2:
      ShaderTextAppend(cursor, 0x820A0390, {21u, 22u});
      return;
    case 3:
      ShaderTextAppend(cursor, 0x820A03DC, {132u});
      return;
    case 4:
      ShaderTextAppend(cursor, 0x820A033C, {24u});
      return;
    case 5:
      ShaderTextAppend(cursor, 0x820A0318, {20u});
      return;
    case 6:
      ShaderTextAppend(cursor, 0x820A02F4, {23u});
      return;
    case 7:
      ShaderTextAppend(cursor, 0x820A0364, {33u});
      return;
    case 8:
      ShaderTextAppend(cursor, 0x820A0048, {134u});
      return;
    case 12:
      ShaderTextAppend(cursor, 0x820A0410, {183u, 184u});
      return;
    case 13:
      ShaderTextAppend(cursor, 0x820A0488, {50u, 51u});
      return;
    case 14: {
      static constexpr u32 kFormats[] = {0x820A0254, 0x820A027C, 0x820A02A4, 0x820A02CC};
      for (u32 n = 0; n < 4; ++n) ShaderTextAppend(cursor, kFormats[n], {155 + n});
      return;
    }
    case 15:
      for (u32 n = 0; n < 12; ++n) ShaderTextAppend(cursor, 0x820A0074 + 0x28 * n, {136 + n});
      return;
    case 105:
      ShaderTextAppend(cursor, 0x820A0464);
      for (u32 n = 0; n < 7; ++n) ShaderTextAppend(cursor, 0x820A04DC + 0x20 * n, {148 + n});
      return;
    default:
      break;
  }
  if (id >= 20 && id <= 27) {
    ShaderTextAppend(cursor, 0x820A05E8, {id - 20, 25u});
    return;
  }
  if (id >= 83 && id <= 102) {
    ShaderTextAppend(cursor, 0x820A05BC, {id - 82, 0u});
    return;
  }
  for (const Group& g : kGroups) {
    if (id < g.first || id > g.last) continue;
    const u32 k = id - g.first + 1;
    crt::FormatArg values[8];
    for (u32 j = 0; j < g.ranges; ++j) {
      values[2 * j] = k;
      values[2 * j + 1] = g.base + j * k;
    }
    if (g.ranges == 2) {
      ShaderTextAppend(cursor, g.format, {values[0], values[1], values[2], values[3]});
    } else if (g.ranges == 3) {
      ShaderTextAppend(cursor, g.format, {values[0], values[1], values[2], values[3], values[4], values[5]});
    } else {
      ShaderTextAppend(cursor, g.format,
                       {values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]});
    }
    return;
  }
}
GUEST_FUNCTION(0x823BA068, EmitFeatureEntry);

// guest 0x823B9C60
void EmitList3Entry(u32 id, s32 limit3, u32 counter, u32 cursor) {
  static constexpr PixelShaderGenerator::TwoKindList3Formats kFormats{.entry0 = 0x820A0A30,
                                                                      .entry1 = 0x820A0A94,
                                                                      .entry2 = 0x820A0AB4,
                                                                      .entry2TakesPair = false,
                                                                      .stage = 0x820A0BD4,
                                                                      .entry14 = 0x820A0AD4,
                                                                      .entry15 = 0x820A0AF0,
                                                                      .entry15Mode = kDualModePixelShaderMode,
                                                                      .entry16 = 0x820A0B2C,
                                                                      .entry17 = 0x820A0B08,
                                                                      .entry18 = 0x820A0B70,
                                                                      .sampler = 0x820A0B4C};
  PixelShaderGenerator::EmitTwoKindList3(kFormats, id, limit3, counter, cursor);
}
GUEST_FUNCTION(0x823B9C60, EmitList3Entry);

// guest 0x823B9B80
void EmitList4Entry(u32 id, u32 counter, u32 cursor) {
  static constexpr PixelShaderGenerator::List4Formats kFormats{{0x820A0BF4, 0x820A0C14, 0x820A0C38, 0x820A0C54, 0}};
  PixelShaderGenerator::EmitList4(kFormats, id, counter, cursor);
}
GUEST_FUNCTION(0x823B9B80, EmitList4Entry);

// guest 0x823B9EA0
void EmitList5Entry(u32 id, u32 second_counter, u32 first_counter, u32 cursor) {
  static constexpr PixelShaderGenerator::List5Extra kExtras[] = {
      {33, 0x820A0970, true, 12}, {36, 0x820A067C, true, 14}, {37, 0x820A093C, false, 0}};
  static constexpr PixelShaderGenerator::List5Formats kFormats{0x820A09AC, 0x820A09D4, 0x820A0A00, kExtras, nullptr};
  PixelShaderGenerator::EmitList5(kFormats, id, second_counter, first_counter, cursor);
}
GUEST_FUNCTION(0x823B9EA0, EmitList5Entry);

constexpr PixelShaderGenerator::ListEmitters kEmitters{EmitList3Entry, EmitList4Entry, EmitList5Entry, BodyEntryWidth,
                                                      EmitBodyEntry, nullptr};

// guest 0x823BBFB8
s32 Generate(u32 self, u32 count1, u32 list1, u32 /*count2*/, u32 /*list2*/, u32 count3, u32 list3, u32 count4,
             u32 list4, u32 count5, u32 list5, s32 limit3, u32 count6, u32 list6, u32 description, u32 text) {
  GuestStackFrame words(16);
  GuestStackFrame blocks(4 * kBlockSize + 2 * kSmallBlockSize);
  const u32 counter = words.address();
  const u32 second = counter + 4;
  const u32 cursor = counter + 8;
  const u32 cursor6 = counter + 12;
  const u32 index = second;  // the body loop's index, once list 5 is done
  const u32 block1 = blocks.address();
  const u32 block2 = block1 + kBlockSize;
  const u32 block4 = block2 + kBlockSize;
  const u32 block6 = block4 + kBlockSize;
  const u32 block3 = block6 + kBlockSize;
  const u32 block5 = block3 + kSmallBlockSize;
  for (u32 b : {block1, block2, block3, block4, block5, block6}) Store<u8>(b, 0);
  {
    const PixelShaderGenerator::PixelBlock area(cursor, block1, kBlockSize);
    for (u32 n = 0; n < count1; ++n) {
      const u32 id = Load<u32>(list1 + 4 * n);
      EmitFeatureEntry(id, cursor);
      CallCountSlot(self, id);
    }
  }
  const PixelShaderGenerator::ListPassFrame frame{
      .counter = counter, .second = second, .cursor = cursor, .bodyIndex = index, .bodyCursor = cursor6,
      .blockSize = kBlockSize, .block2 = block2, .block3 = block3, .block3Size = kSmallBlockSize, .block4 = block4,
      .block5 = block5, .block5Size = kSmallBlockSize, .block6 = block6};
  PixelShaderGenerator::RunListPasses(
      frame, kEmitters, {count3, list3, limit3, count4, list4, count5, list5, count6, list6}, description);
  return ShaderTextAppend(text, kAssemblyFormat, {block1, block2, 15u, block3, block4, block5, block6});
}
GUEST_FUNCTION(0x823BBFB8, Generate);

}  // namespace DualModePixelShaderGenerator
