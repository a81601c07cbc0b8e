/*
 * Writes the text of a pixel shader whose constants are packed from register 0 upwards. Generate
 * passes its lists and the callbacks in kGenerator to the routine shared by the two-kind
 * generators: Opening writes the header at the caller's cursor, the emitters fill the blocks list
 * by list, and Assemble joins six blocks behind the header. The emitters for lists 3 to 5 are
 * thin: each one binds a table of snippet addresses to shared code. The register counter of list 1
 * lives in EmitList1, so the order of that list decides which register a feature gets.
 */
#include "port/game/render/shader_gen/packed_constant_pixel_generator.h"

#include <algorithm>

#include "port/game/render/shader_gen/pixel_list_passes.h"
#include "port/game/render/shader_gen/pixel_shader_text.h"
#include "port/game/render/shader_gen/shader_code_map.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shader_gen/shader_text.h"

namespace PackedConstantPixelShaderGenerator {
namespace {

constexpr u32 kHeaderFormat = 0x820A66C8;
constexpr u32 kAssemblyFormat = 0x820A4538;
constexpr u32 kStandardRegisterFormat = 0x820A67A8;
// Byte offset into the class table, where GetFeatureRegisterCount sits; Generate is at 4.
constexpr u32 kCountSlot = 8;

// The list-1 groups: each register counted from the declaration's first.
constexpr PixelShaderGenerator::FeatureRangeGroup kGroups[] = {
    {29, 36, 0x820A6E30, 2, 0}, {38, 45, 0x820A6E98, 3, 0}, {47, 54, 0x820A6F28, 4, 0},
    {56, 63, 0x820A6FE8, 3, 0}, {74, 81, 0x820A7080, 3, 0}, {83, 102, 0x820A6C24, 1, 0},
};

}  // namespace

// guest 0x823BC728
s32 GetFeatureRegisterCount(u32 /*self*/, u32 id) {
  // Id 19 takes 34 registers here: two single ones and four ranges of eight. The object is not
  // needed for the answer; the parameter keeps the guest signature.
  return PixelShaderGenerator::TwoKindFeatureRegisterCount(id, 19, 34);
}
GUEST_FUNCTION(0x823BC728, GetFeatureRegisterCount);

// guest 0x823BCCB8
void EmitFeatureDeclaration(u32 id, u32 r, u32 cursor) {
  // Written before the id is looked at, so an id that declares nothing still leaves this snippet,
  // with 212 as its register.
  ShaderTextAppend(cursor, kStandardRegisterFormat, {GetFeatureStandardRegister(id)});
  switch (id) {
    case 0:
      ShaderTextAppend(cursor, 0x820A67B4, {r});
      return;
    case 1:
      ShaderTextAppend(cursor, 0x820A67D8, {r});
      return;
    case 2:
      ShaderTextAppend(cursor, 0x820A6B50, {r, r + 1});
      return;
    case 3:
      ShaderTextAppend(cursor, 0x820A6B9C, {r});
      return;
    case 4:
      ShaderTextAppend(cursor, 0x820A6AFC, {r});
      return;
    case 5:
      ShaderTextAppend(cursor, 0x820A6AD8, {r});
      return;
    case 6:
      ShaderTextAppend(cursor, 0x820A6AB4, {r});
      return;
    case 7:
      ShaderTextAppend(cursor, 0x820A6B24, {r});
      return;
    case 8:
      ShaderTextAppend(cursor, 0x820A6808, {r});
      return;
    case 12:
      ShaderTextAppend(cursor, 0x820A6C50, {r, r + 1});
      return;
    case 13:
      ShaderTextAppend(cursor, 0x820A6BD0, {r, r + 1});
      return;
    case 14:
      // The four formats lie 0x28 bytes apart, so n = 1 uses 0x820A6A3C. The step is part of the
      // image's layout.
      for (u32 n = 0; n < 4; ++n) ShaderTextAppend(cursor, 0x820A6A14 + 0x28 * n, {r + n});
      return;
    case 15:
      // Same spacing, twelve formats: the last is 0x820A69EC, with register r + 11.
      for (u32 n = 0; n < 12; ++n) ShaderTextAppend(cursor, 0x820A6834 + 0x28 * n, {r + n});
      return;
    case 19:
      // The first two ranges hold one register and the other four hold eight, hence the steps of 8
      // from r + 2. The last ends at r + 33, which matches the count of 34.
      ShaderTextAppend(cursor, 0x820A6CD8, {r, r + 1, r + 2, r + 10, r + 18, r + 26});
      return;
    default:
      break;
  }
  // One register each; the first value is the index within the run, so id 22 at register 5 prints
  // 2 and 5.
  if (id >= 20 && id <= 27) {
    ShaderTextAppend(cursor, 0x820A6DD4, {id - 20, r});
    return;
  }
  // In a group the id gives the size of its ranges: 29 at register 6 declares two ranges of one
  // register, at 6 and 7. An id outside the groups adds nothing.
  PixelShaderGenerator::EmitFeatureRangeGroup(kGroups, id, r, cursor);
}
GUEST_FUNCTION(0x823BCCB8, EmitFeatureDeclaration);

// guest 0x823BC2D0
void EmitList3Entry(u32 id, s32 limit3, u32 counter, u32 cursor) {
  // Entry 2 takes two counter values here, so an entry 3 after it starts at register 2 and not 1.
  static constexpr PixelShaderGenerator::TwoKindList3Formats kFormats{.entry0 = 0x820A723C,
                                                                      .entry1 = 0x820A725C,
                                                                      .entry2 = 0x820A7280,
                                                                      .entry2TakesPair = true,
                                                                      .stage = 0x820A73C4,
                                                                      .entry14 = 0x820A72C4,
                                                                      .entry15 = 0x820A72E0,
                                                                      .entry15Mode = 0,
                                                                      .entry16 = 0x820A731C,
                                                                      .entry17 = 0x820A72F8,
                                                                      .entry18 = 0x820A7360,
                                                                      .sampler = 0x820A733C};
  PixelShaderGenerator::EmitTwoKindList3(kFormats, id, limit3, counter, cursor);
}
GUEST_FUNCTION(0x823BC2D0, EmitList3Entry);

// guest 0x823BC1D8
void EmitList4Entry(u32 id, u32 counter, u32 cursor) {
  // Indexed by id from 1000000. Starting at 1, the five ids in order print 1, 2, no number, 3 and
  // 3: the last two show the counter without moving it.
  static constexpr PixelShaderGenerator::List4Formats kFormats{
      {0x820A73E4, 0x820A7404, 0x820A7428, 0x820A7444, 0x820A746C}};
  PixelShaderGenerator::EmitList4(kFormats, id, counter, cursor);
}
GUEST_FUNCTION(0x823BC1D8, EmitList4Entry);

// guest 0x823BC510
void EmitList5Entry(u32 id, u32 second_counter, u32 first_counter, u32 cursor) {
  // Ids that stand outside the three numbered runs. Just 36 carries a value, the 14 in its last
  // column; the others print their snippet as it is.
  static constexpr PixelShaderGenerator::List5Extra kExtras[] = {{33, 0x820A715C, false, 0},
                                                                 {34, 0x820A718C, false, 0},
                                                                 {35, 0x820A7120, false, 0},
                                                                 {36, 0x820A6DFC, true, 14},
                                                                 {37, 0x820A6CA4, false, 0}};
  // The runs start at ids 0, 11 and 22. The first two name their own register and the counter
  // moves past the highest one: after 5 and 2 it is 6, so 22 takes register 6 with index 0.
  static constexpr PixelShaderGenerator::List5Formats kFormats{0x820A71B8, 0x820A71E0, 0x820A720C, kExtras, nullptr};
  PixelShaderGenerator::EmitList5(kFormats, id, second_counter, first_counter, cursor);
}
GUEST_FUNCTION(0x823BC510, EmitList5Entry);

namespace {

// The description's values the text opens with.
void Opening(u32 description, u32 text) {
  // Either address may be 0; its value is then printed as 0 and nothing is read through it.
  const u32 parameters = Load<u32>(description);
  const u32 format = Load<u32>(description + 4);
  // The order is that of the format's nine values, not of the offsets. The word at 24 is 16 bits
  // wide.
  ShaderTextAppend(text, kHeaderFormat,
                   {parameters != 0 ? Load<u32>(parameters) : 0u, format != 0 ? Load<u32>(format + 36) : 0u,
                    Load<u32>(description + 32), u32{Load<u16>(description + 24)}, Load<u32>(description + 20),
                    Load<u32>(description + 28), Load<u32>(description + 8), Load<u32>(description + 16),
                    Load<u32>(description + 12)});
}

// List 1 in its order, each id's registers after the ones before it. An
// id without a count lowers the counter by one, as in the game.
void EmitList1(u32 self, u32 count1, u32 list1, u32 cursor) {
  u32 r = 0;
  for (u32 n = 0; n < count1; ++n) {
    const u32 id = Load<u32>(list1 + 4 * n);
    EmitFeatureDeclaration(id, r, cursor);
    // Added after the declaration, because r is the feature's first register. A count of -1
    // becomes 0xFFFFFFFF and the unsigned sum wraps, which takes one away.
    r += static_cast<u32>(CountThroughClassTable(self, kCountSlot, id, GetFeatureRegisterCount));
  }
}

s32 Assemble(u32 text, const PixelShaderGenerator::PixelBlocks& b) {
  // The indices match the list numbers, so b[0] is not used. The result becomes Generate's answer,
  // which is why the header is not part of it.
  return ShaderTextAppend(text, kAssemblyFormat, {b[1], b[2], b[3], b[4], b[5], b[6]});
}

constexpr PixelShaderGenerator::TwoKindGenerator kGenerator{
    .blockSize = kBlockSize,
    .smallBlockSize = kSmallBlockSize,
    .smallBlock3 = false,
    .emitters = {EmitList3Entry, EmitList4Entry, EmitList5Entry, BodyEntryWidth, EmitBodyEntry, nullptr},
    .opening = Opening,
    .list1 = EmitList1,
    .assemble = Assemble};

}  // namespace

// guest 0x823BE398
s32 Generate(u32 self, u32 count1, u32 list1, u32 /*count2*/, u32 /*list2*/, u32 count3, u32 list3, u32 count4,
             u32 list4, u32 count5, u32 list5, s32 limit3, u32 count6, u32 list6, u32 description, u32 text) {
  // List 2 is accepted for the guest signature and dropped. The braces are positional, with limit3
  // right after list 3.
  return PixelShaderGenerator::GenerateTwoKind(kGenerator, self, count1, list1,
                                               {count3, list3, limit3, count4, list4, count5, list5, count6, list6},
                                               description, text);
}
// The class table holds this guest address at +4, so a virtual call on the object arrives here.
GUEST_FUNCTION(0x823BE398, Generate);

}  // namespace PackedConstantPixelShaderGenerator
