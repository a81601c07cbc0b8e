#include "port/game/render/shader_gen/dual_mode_pixel_generator.h"

#include <algorithm>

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
  switch (id) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      return 1;
    case 2:
    case 12:
    case 13:
      return 2;
    case 14:
      return 4;
    case 15:
      return 12;
    case 105:
      return 7;
    default:
      break;
  }
  if (id >= 20 && id <= 27) return 1;
  if (id >= 29 && id <= 36) return static_cast<s32>(2 * (id - 28));
  if (id >= 38 && id <= 45) return static_cast<s32>(3 * (id - 37));
  if (id >= 47 && id <= 54) return static_cast<s32>(4 * (id - 46));
  if (id >= 56 && id <= 63) return static_cast<s32>(3 * (id - 55));
  if (id >= 74 && id <= 81) return static_cast<s32>(3 * (id - 73));
  if (id >= 83 && id <= 102) return static_cast<s32>(id - 82);
  return -1;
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
  const u32 c = Load<u32>(counter);
  u32 taken = 1;
  switch (id) {
    case 0:
      ShaderTextAppend(cursor, 0x820A0A30, {c});
      break;
    case 1:
      ShaderTextAppend(cursor, 0x820A0A94, {c});
      break;
    case 2:
      ShaderTextAppend(cursor, 0x820A0AB4, {c});
      break;
    case 3:
    case 5:
    case 7:
    case 9:
    case 11:
      ShaderTextAppend(cursor, 0x820A0BD4, {id - 2 < static_cast<u32>(limit3) ? 4u : 2u, c, c});
      break;
    case 14:
      ShaderTextAppend(cursor, 0x820A0AD4);
      taken = 0;
      break;
    case 15:
      if (Load<u32>(kDualModePixelShaderMode) >= 3) ShaderTextAppend(cursor, 0x820A0AF0);
      taken = 0;
      break;
    case 16:
      ShaderTextAppend(cursor, 0x820A0B2C, {c});
      break;
    case 17:
      ShaderTextAppend(cursor, 0x820A0B08);
      taken = 0;
      break;
    case 18:
      ShaderTextAppend(cursor, 0x820A0B70, {c, c + 1, c + 2});
      taken = 3;
      break;
    default:
      if (id < 19 || id > 28) return;
      ShaderTextAppend(cursor, 0x820A0B4C, {id - 19, c});
      break;
  }
  Store<u32>(counter, c + taken);
}
GUEST_FUNCTION(0x823B9C60, EmitList3Entry);

// guest 0x823B9B80
void EmitList4Entry(u32 id, u32 counter, u32 cursor) {
  const u32 c = Load<u32>(counter);
  switch (id) {
    case 1000000:
      ShaderTextAppend(cursor, 0x820A0BF4, {c});
      Store<u32>(counter, c + 1);
      break;
    case 1000001:
      ShaderTextAppend(cursor, 0x820A0C14, {c});
      Store<u32>(counter, c + 1);
      break;
    case 1000002:
      ShaderTextAppend(cursor, 0x820A0C38);
      break;
    case 1000003:
      ShaderTextAppend(cursor, 0x820A0C54, {c});
      break;
    default:
      break;
  }
}
GUEST_FUNCTION(0x823B9B80, EmitList4Entry);

// guest 0x823B9EA0
void EmitList5Entry(u32 id, u32 second_counter, u32 first_counter, u32 cursor) {
  const u32 c1 = Load<u32>(first_counter);
  switch (id) {
    case 33:
      ShaderTextAppend(cursor, 0x820A0970, {12u});
      return;
    case 36:
      ShaderTextAppend(cursor, 0x820A067C, {14u});
      return;
    case 37:
      ShaderTextAppend(cursor, 0x820A093C);
      return;
    default:
      break;
  }
  if (id <= 9) {
    ShaderTextAppend(cursor, 0x820A09AC, {id, id});
    Store<u32>(first_counter, std::max(c1, id + 1));
  } else if (id >= 11 && id <= 20) {
    ShaderTextAppend(cursor, 0x820A09D4, {id - 11, id - 11});
    Store<u32>(first_counter, std::max(c1, id - 10));
  } else if (id >= 22 && id <= 31) {
    ShaderTextAppend(cursor, 0x820A0A00, {id - 22, c1});
    Store<u32>(first_counter, c1 + 1);
    Store<u32>(second_counter, Load<u32>(second_counter) + 1);
  }
}
GUEST_FUNCTION(0x823B9EA0, EmitList5Entry);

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
  {
    const PixelShaderGenerator::PixelBlock area(cursor, block3, kSmallBlockSize);
    Store<u32>(counter, 0);
    for (u32 n = 0; n < count3; ++n) EmitList3Entry(Load<u32>(list3 + 4 * n), limit3, counter, cursor);
  }
  {
    const PixelShaderGenerator::PixelBlock area(cursor, block5, kSmallBlockSize);
    Store<u32>(counter, 1);
    for (u32 n = 0; n < count4; ++n) EmitList4Entry(Load<u32>(list4 + 4 * n), counter, cursor);
  }
  {
    const PixelShaderGenerator::PixelBlock area(cursor, block2, kBlockSize);
    Store<u32>(counter, 0);
    Store<u32>(second, 0);
    for (u32 n = 0; n < count5; ++n) EmitList5Entry(Load<u32>(list5 + 4 * n), second, counter, cursor);
  }
  if (count6 > 0) {
    const PixelShaderGenerator::PixelBlock area4(cursor, block4, kBlockSize);
    const PixelShaderGenerator::PixelBlock area6(cursor6, block6, kBlockSize);
    Store<u32>(index, 0);
    // An entry whose words pass the list's count ends it: they are not
    // the list's.
    while (Load<u32>(index) < count6) {
      if (BodyEntryWidth(list6, Load<u32>(index), count6) < 0) break;
      EmitBodyEntry(list6, index, description, cursor, cursor6);
      Store<u32>(index, Load<u32>(index) + 1);
    }
  }
  return ShaderTextAppend(text, kAssemblyFormat, {block1, block2, 15u, block3, block4, block5, block6});
}
GUEST_FUNCTION(0x823BBFB8, Generate);

}  // namespace DualModePixelShaderGenerator
