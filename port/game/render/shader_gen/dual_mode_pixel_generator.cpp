/*
 * Turns six id lists into the text of one pixel shader, appending snippets at guest text cursors
 * from format addresses in the image. Generate hands the lists to GenerateTwoKind together with
 * kGenerator, the table that names this generator's emitters, block sizes and assembly step. List
 * 1 runs through EmitList1, which writes ids in the order given, and Assemble joins the blocks
 * into the caller's text. The registers EmitFeatureEntry declares and the counts
 * GetFeatureRegisterCount answers state the same facts separately, so a change to one needs the
 * same change in the other.
 */
#include "port/game/render/shader_gen/dual_mode_pixel_generator.h"

#include <algorithm>

#include "port/game/render/shader_gen/pixel_list_passes.h"
#include "port/game/render/shader_gen/pixel_shader_text.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shader_gen/shader_text.h"

namespace DualModePixelShaderGenerator {
namespace {

constexpr u32 kAssemblyFormat = 0x8209EC10;
// Byte offset of the count method in the class table, used by EmitList1.
constexpr u32 kCountSlot = 8;

// The list-1 groups: each register counted from the group's own base.
constexpr PixelShaderGenerator::FeatureRangeGroup kGroups[] = {
    {29, 36, 0x820A0610, 2, 34},  {38, 45, 0x820A06B0, 3, 52},  {47, 54, 0x820A0740, 4, 76},
    {56, 63, 0x820A0800, 3, 108}, {74, 81, 0x820A0898, 3, 159}, {83, 102, 0x820A05BC, 1, 0},
};

}  // namespace

// guest 0x823BA6F0
s32 GetFeatureRegisterCount(u32 /*self*/, u32 id) {
  // Id 105 has 7 registers, matching the seven numbered appends EmitFeatureEntry makes for it.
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
      // Four separate formats for registers 155 to 158, which follow directly on the 148 to 154 of
      // id 105.
      static constexpr u32 kFormats[] = {0x820A0254, 0x820A027C, 0x820A02A4, 0x820A02CC};
      for (u32 n = 0; n < 4; ++n) ShaderTextAppend(cursor, kFormats[n], {155 + n});
      return;
    }
    case 15:
      // The twelve formats lie 0x28 bytes apart, so n = 11 uses 0x820A022C with register 147.
      for (u32 n = 0; n < 12; ++n) ShaderTextAppend(cursor, 0x820A0074 + 0x28 * n, {136 + n});
      return;
    case 105:
      // The lead-in takes no value and declares no register; the seven lines after it declare 148
      // to 154.
      ShaderTextAppend(cursor, 0x820A0464);
      for (u32 n = 0; n < 7; ++n) ShaderTextAppend(cursor, 0x820A04DC + 0x20 * n, {148 + n});
      return;
    default:
      break;
  }
  // These eight ids share register 25 and differ only in the index before it: id 27 prints 7 and
  // 25.
  if (id >= 20 && id <= 27) {
    ShaderTextAppend(cursor, 0x820A05E8, {id - 20, 25u});
    return;
  }
  // Id 29 comes out here as the pairs (1, 34) and (1, 35); ids in no group, such as 9 or 200, add
  // no text.
  PixelShaderGenerator::EmitFeatureRangeGroup(kGroups, id, 0, cursor);
}
GUEST_FUNCTION(0x823BA068, EmitFeatureEntry);

// guest 0x823B9C60
void EmitList3Entry(u32 id, s32 limit3, u32 counter, u32 cursor) {
  // entry15Mode is the address of the mode word, not its value, so id 15 follows whatever mode is
  // stored when the entry is written.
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
  // A row holds an id, its format, whether a register is printed and which one: 33 prints 12, 36
  // prints 14 and 37 prints none.
  static constexpr PixelShaderGenerator::List5Extra kExtras[] = {
      {33, 0x820A0970, true, 12}, {36, 0x820A067C, true, 14}, {37, 0x820A093C, false, 0}};
  static constexpr PixelShaderGenerator::List5Formats kFormats{0x820A09AC, 0x820A09D4, 0x820A0A00, kExtras, nullptr};
  PixelShaderGenerator::EmitList5(kFormats, id, second_counter, first_counter, cursor);
}
GUEST_FUNCTION(0x823B9EA0, EmitList5Entry);

namespace {

// List 1 in its order; the count each id takes is asked for and not used.
void EmitList1(u32 self, u32 count1, u32 list1, u32 cursor) {
  for (u32 n = 0; n < count1; ++n) {
    const u32 id = Load<u32>(list1 + 4 * n);
    EmitFeatureEntry(id, cursor);
    CountThroughClassTable(self, kCountSlot, id, GetFeatureRegisterCount);
  }
}

s32 Assemble(u32 text, const PixelShaderGenerator::PixelBlocks& b) {
  // Blocks are numbered from 1, and the constant 15 stands between blocks 2 and 3; the values must
  // keep this order to match the format.
  return ShaderTextAppend(text, kAssemblyFormat, {b[1], b[2], 15u, b[3], b[4], b[5], b[6]});
}

// The emitters go by position: lists 3, 4 and 5, then the width of a list-6 entry and the entry
// itself. The width is what lets an entry whose words pass the end of the list be dropped before
// it writes anything.
constexpr PixelShaderGenerator::TwoKindGenerator kGenerator{
    .blockSize = kBlockSize,
    .smallBlockSize = kSmallBlockSize,
    .smallBlock3 = true,
    .emitters = {EmitList3Entry, EmitList4Entry, EmitList5Entry, BodyEntryWidth, EmitBodyEntry, nullptr},
    .opening = nullptr,
    .list1 = EmitList1,
    .assemble = Assemble};

}  // namespace

// guest 0x823BBFB8
s32 Generate(u32 self, u32 count1, u32 list1, u32 /*count2*/, u32 /*list2*/, u32 count3, u32 list3, u32 count4,
             u32 list4, u32 count5, u32 list5, s32 limit3, u32 count6, u32 list6, u32 description, u32 text) {
  // List 2 is accepted for the slot's signature and goes no further. limit3 arrives after list 5
  // but belongs to list 3.
  return PixelShaderGenerator::GenerateTwoKind(kGenerator, self, count1, list1,
                                               {count3, list3, limit3, count4, list4, count5, list5, count6, list6},
                                               description, text);
}
GUEST_FUNCTION(0x823BBFB8, Generate);

}  // namespace DualModePixelShaderGenerator
