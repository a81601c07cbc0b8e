// The packed-constant pixel generator's body list (list 6) and the
// operation-set text of its entry 46.

#include <algorithm>
#include <initializer_list>

#include "port/game/render/shader_gen/operation_set_text.h"
#include "port/game/render/shader_gen/packed_constant_pixel_generator.h"
#include "port/game/render/shader_gen/pixel_shader_text.h"
#include "port/game/render/shader_gen/shared_body_entries.h"
#include "port/game/render/shaders/shader_cache.h"

namespace PackedConstantPixelShaderGenerator {
namespace {

// The values are positional, so they must keep the field order of OperationSetFormats. The two
// inner tables are indexed by an operand's kind, and a 0 makes the kind write nothing: kinds 7, 8
// and 9 are empty in both, while kinds 1 and 10 write a first operand but no second. For the word
// 0x00000031 the low digit picks kind 1, so 0x820A9CC8 is printed with the value 3; the second
// kind, in bits 12 to 15, is 0 and prints 0x820A9D70.
constexpr OperationSetFormats kOperationSet{
    0x820A9AD4,
    {0x820A9C60, 0x820A9CC8, 0x820A9D38, 0x820A9CE4, 0x820A9D00, 0x820A9D1C, 0x820A9C84, 0, 0, 0, 0x820A9D54,
     0x820A9CA8},
    {0x820A9D70, 0, 0x820A9DF8, 0x820A9DB0, 0x820A9DC8, 0x820A9DE0, 0x820A9D80, 0, 0, 0, 0, 0x820A9D90},
    0x820A9D10,
    0x820A9D2C,
    0x820A9E48,
    0x820A9E4C,
    0x820A4720,
    kOperationFormats,
    kComponentTexts,
    kSetWords};

// Ids whose snippets are fixed.
const FixedBodyEntry kFixed[] = {
    {31, {0x820A7498}},
    {32, {0x820A7560}},
    {33, {0x820A75E0}},
    {34, {0x820A76B8}},
    {35, {0x820A75B4}},
    {36, {0x820A7710}},
    {38, {0x820A773C, 0x820A78C8}},
    {51, {0x820A7AEC}},
    {52, {0x820A7AF4}},
    {53, {0x820A7B0C}},
    {57, {0x820A7B2C}},
    {58, {0x820A7B64}},
    {59, {0x820A7B84}},
    {60, {0x820A7BD0}},
    {61, {0x820A7D38}},
    {62, {0x820A7BAC}},
    {64, {0x820A7F60}},
    {74, {0x820A99C8}},
    {75, {0x820A99F0}},
    {76, {0x820A9A08}},
    {80, {0x820A9A44}},
    {83, {0x820A51B0}},
    {84, {0x820A5BE8}},
    {85, {0x820A9B00}},
    {92, {0x820A9A9C}},
    {95, {0x820A9C20}},
    {96, {0x820A7E7C}},
    {97, {0x820A97A4}},
    {98, {0x820A8A10}},
    {99, {0x820A7778}},
    {100, {0x820A7EA8, 0x820A7EE0}},
    {101,
     {0x820A90B8, 0x820A9148, 0x820A89CC, 0x820A8B34, 0x820A89F4, 0x820A9194, 0x820A8CEC, 0x820A91B4, 0x820A91DC,
      0x820A8A64, 0x820A9228, 0x820A8B5C}},
    {102, {0x820A8A90}},
    {105, {0x820A9A7C}},
    {106, {0x820A9310, 0x820A9370, 0x820A93B8, 0x820A9418, 0x820A9460, 0x820A94C0, 0x820A926C}},
    {107, {0x820A920C, 0x820A92C0}},
    {108, {0x820A8D14}},
    {114, {0x820A8D48}},
    {115, {0x820A74E0}},
    {117, {0x820A77B8, 0x820A7808, 0x820A7878}},
    {120, {0x820A7D70, 0x820A7E14, 0x820A7E4C}},
};

// Both kShared and BodyEntryWidth take their widths from here, so the step over an entry and the
// check against the list's count cannot drift apart.
u32 FixedWidth(u32 id) { return SharedBodyWidth(id); }

// Positional as well: the order is that of BodyEntry69Formats. The first value is the address of
// the component text table, the others are snippets.
const BodyEntry69Formats kEntry69 = {kComponentTexts, 0x820A95B4, 0x820A95DC, 0x820A95F4, 0x820A961C,
                                     0x820A9648,      0x820A96D8, 0x820A9294, 0x820A9634, 0x820A9740,
                                     0x820A9768,      0x820A96B4, 0x820A9790, 0x820A97D0, 0x820A9840,
                                     0x820A98A8,      0x820A98F4, 0x820A9980, 0x820A992C};

// The generator's own entry.
void OwnEntry(u32 id, u32 list6, u32 i, u32 c6) {
  // Of the two words after id 71 just the first is read, and it fills both values: {71, 3, 1}
  // prints 3 and 3. No count reaches this function, so the caller must have checked that the word
  // is there. Other ids write nothing here.
  if (id == 71) {
    const u32 w = Load<u32>(list6 + 4 * (i + 1));
    ShaderTextAppend(c6, 0x820A9508, {w, w});
  }
}

// Binds this generator's table, because the setWord field of the shared formats takes a function
// of the set number alone.
u32 SetWord(u32 set) { return OperationSetWord(kOperationSet, set); }

// What the shared body code needs to write list 6 in this generator's words: snippets by id, two
// tables and the functions to call back. EmitOperationList is defined further down, but the header
// declares it, so it can be named here. For entry 40 the third word picks the text: 0 inserts
// entry40Clear, 1 inserts entry40Set; a fourth word other than 0, such as 7, adds entry40Tail.
const SharedBodyFormats kShared = {.fixed = kFixed,
                                   .fixedWidth = FixedWidth,
                                   .entry37 = 0x820A7910,
                                   .entry40 = 0x820A79AC,
                                   .entry40Set = 0x820A7804,
                                   .entry40Clear = 0x820A78C4,
                                   .entry40Tail = 0x820A79E8,
                                   .entry42 = 0x820A7A50,
                                   .entry43 = 0x820A7A64,
                                   .entry45 = 0x820A7A7C,
                                   .valueSeparator = 0x820A7A88,
                                   .value = 0x820A7A8C,
                                   .entry46 = 0x820A7A98,
                                   .entry47 = 0x820A48B8,
                                   .entry50 = 0x820A7AB8,
                                   .entry65 = 0x820A7FA8,
                                   .entry65Tail = 0x820A8100,
                                   .entry65Close = 0x820A7FA4,
                                   .entry66 = 0x820A83E0,
                                   .entry66Tail = 0x820A85E8,
                                   .entry66Close = 0x820A80FC,
                                   .entry67 = 0x820A86C0,
                                   .entry67Tail = 0x820A8918,
                                   .entry67Close = 0x820A83DC,
                                   .entry72Set = 0x820A4CD8,
                                   .entry72Clear = 0x820A4BA8,
                                   .entry77Register = 0x820A995C,
                                   .entry77Float = 0x820A9A30,
                                   .entry78 = 0x820A7948,
                                   .entry93 = 0x820A9BB0,
                                   .entry103 = 0x820A8B98,
                                   .entry109 = 0x820A81C0,
                                   .componentTexts = kComponentTexts,
                                   .stageWords = kStageWords,
                                   .setWord = SetWord,
                                   .operationList = EmitOperationList,
                                   .entry69 = &kEntry69,
                                   .own = OwnEntry};

}  // namespace

// To be asked before an entry is emitted, as the emitters get no count. Entry 40 takes four words,
// so {31, 40, 1, 2} ends after the text of 31.
s64 BodyEntryWidth(u32 list6, u32 index, u32 count) { return BodyEntryWidthOf(FixedWidth, list6, index, count); }

// guest 0x823BD208
void EmitBodyEntry(u32 list6, u32 index, u32 description, u32 block4_cursor, u32 block6_cursor) {
  // Entry 47 and the operation set of entry 46 go to the block 4 cursor, the value list of 46 and
  // the other snippets to block 6.
  EmitTwoKindBodyEntry(kShared, list6, index, description, block4_cursor, block6_cursor);
}
GUEST_FUNCTION(0x823BD208, EmitBodyEntry);

// guest 0x823BC898
void EmitOperationList(u32 description, u32 set, u32 block4_cursor) {
  // Reached in two ways, by its guest address and from entry 46 through kShared, and both use the
  // same formats.
  EmitOperationSet(kOperationSet, description, set, block4_cursor);
}
GUEST_FUNCTION(0x823BC898, EmitOperationList);

}  // namespace PackedConstantPixelShaderGenerator
