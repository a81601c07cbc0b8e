// The dual-mode pixel generator's body list (list 6) and the operation-set
// text of its entry 46.

#include <algorithm>
#include <array>
#include <initializer_list>

#include "port/game/render/shader_gen/dual_mode_pixel_generator.h"
#include "port/game/render/shader_gen/operation_set_text.h"
#include "port/game/render/shader_gen/pixel_shader_generator.h"
#include "port/game/render/shader_gen/pixel_shader_text.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shader_gen/shared_body_entries.h"
#include "port/game/render/shaders/shader_cache.h"

namespace DualModePixelShaderGenerator {
namespace {

// Read by both SetWord and EmitOperationList, so the two can't disagree about a set. The values
// are guest addresses of texts and the lists are positional: a zero holds the place of a slot
// without a text, and removing one would shift all later entries onto the wrong slot.
constexpr OperationSetFormats kOperationSet{
    0x820A4248,
    {0x820A4274, 0x820A42D0, 0x820A4340, 0x820A42EC, 0x820A4308, 0x820A4324, 0x820A4290, 0, 0, 0, 0x820A435C,
     0x820A42B0},
    {0x820A4378, 0, 0x820A44B4, 0x820A446C, 0x820A4484, 0x820A449C, 0x820A4384, 0, 0, 0, 0, 0x820A4394},
    0x820A44CC,
    0x820A44E8,
    0x820A4504,
    0x820A4508,
    0x8209F730,
    kOperationFormats,
    kComponentTexts,
    kSetWords};

// Binds this generator's formats, giving kShared a plain function of one argument to point at.
u32 SetWord(u32 set) { return OperationSetWord(kOperationSet, set); }

constexpr u32 kValueSeparator = 0x820A12D0;
constexpr u32 kValue = 0x820A12D4;
// Passed as an argument to the formats of entries 86, 87 and 88, unlike the two above, which
// kShared receives as fields.
constexpr u32 kTextValue = 0x8209F438;

// Ids whose snippets are fixed.
const FixedBodyEntry kFixed[] = {
    {31, {0x820A0CA8}},
    {32, {0x820A0DA0}},
    {33, {0x820A0DF0}},
    {35, {0x820A0F30}},
    {36, {0x820A0C7C}},
    {38, {0x820A1104, 0x820A1148}},
    {51, {0x820A1334}},
    {52, {0x820A133C}},
    {53, {0x820A1354}},
    {54, {0x820A1374}},
    {55, {0x820A139C}},
    {56, {0x820A13DC}},
    {57, {0x820A1414}},
    {58, {0x820A144C}},
    {59, {0x820A146C}},
    {60, {0x820A14D0}},
    {61, {0x820A16A4}},
    {62, {0x820A16E4}},
    {63, {0x820A1840}},
    {64, {0x820A18B0}},
    {73, {0x820A2E18}},
    {74, {0x820A32D8}},
    {75, {0x820A3254}},
    {76, {0x820A31B4}},
    {80, {0x820A3314}},
    {85, {0x820A3370}},
    {92, {0x820A4108}},
    {94, {0x820A41B4}},
    {95, {0x820A41DC}},
    {96, {0x820A1704}},
    {97, {0x820A3054}},
    {99, {0x820A0F58}},
    {100, {0x820A1784, 0x820A17C0}},
    {101, {0x820A2AF0}},
    {102, {0x820A25D8}},
    {104, {0x820A3124}},
    {105, {0x820A334C}},
    {106, {0x820A19B8, 0x820A1A18, 0x820A1A60, 0x820A1AC0, 0x820A1B08, 0x820A1B68, 0x820A192C}},
    {107, {0x820A1968}},
    {108, {0x820A18F4}},
    {114, {0x820A2780}},
    {115, {0x820A0D20}},
    {117, {0x820A0FC8}},
    {118, {0x820A421C}},
    {120, {0x820A1730, 0x820A1494}},
};

// Gives the widths special to this generator and leaves all other ids to the shared table. Entries
// 87 and 88 take two words although OwnEntry prints only the first, so the width can't be worked
// out from the emitting code. BodyEntryWidth and kShared both use this function, and a new id in
// OwnEntry needs its width to be right here or in the shared table.
u32 FixedWidth(u32 id) {
  switch (id) {
    case 86:
    case 91:
      return 1;
    case 87:
    case 88:
      return 2;
    default:
      return SharedBodyWidth(id);
  }
}

// The 20 pieces entry 91 appends when its parameter is 0, in output order. That isn't address
// order: the third piece has a lower address than its neighbours, so sorting the list would
// scramble the shader text.
constexpr u32 kId91[] = {0x820A3ED0, 0x820A3F08, 0x820A336C, 0x820A3F20, 0x820A3F48, 0x820A3F64, 0x820A3F80,
                         0x820A3F9C, 0x820A3FA0, 0x820A3FC4, 0x820A3FF4, 0x820A400C, 0x820A4024, 0x820A403C,
                         0x820A4040, 0x820A4060, 0x820A4098, 0x820A40B0, 0x820A40B4, 0x820A40E4};

// Filled by position and not in ascending order, so every value must stay in its place. kShared
// keeps a pointer to it, which is why it lives at namespace scope.
const BodyEntry69Formats kEntry69 = {kComponentTexts, 0x820A2E5C, 0x820A2E84, 0x820A2E9C, 0x820A2EC4,
                                     0x820A2EF0,      0x820A2F60, 0x820A1CF4, 0x820A2EDC, 0x820A2FCC,
                                     0x820A2FF4,      0x820A301C, 0x820A3040, 0x820A3080, 0x820A3148,
                                     0x820A31D0,      0x820A321C, 0x820A3290, 0x820A30F4};

// The generator's own entries.
void OwnEntry(u32 id, u32 list6, u32 i, u32 c6) {
  // Loads the word k places after index i, scaled to bytes: with i = 5 and k = 1 it reads at list6
  // + 24. There is no bounds check, so the list must really hold the entry's parameters.
  const auto p = [&](u32 k) { return Load<u32>(list6 + 4 * (i + k)); };
  switch (id) {
    case 34:
      // The mode is read from guest memory when the entry is emitted, so it has to be set before
      // the body is generated. Modes 0 to 2 get no text for this entry.
      if (Load<u32>(kDualModePixelShaderMode) >= 3) ShaderTextAppend(c6, 0x820A0ED0);
      break;
    case 71:
      ShaderTextAppend(c6, 0x820A2C78, {p(1)});
      ShaderTextAppend(c6, 0x820A2CC0, {p(1)});
      // The third piece is optional and depends on the second parameter, which acts only as a
      // switch and is never printed. The first parameter is given twice because this format uses
      // it in two places.
      if (p(2) != 0) ShaderTextAppend(c6, 0x820A2D40, {p(1), p(1)});
      break;
    case 86:
      // The arguments must follow the order of the format: here the parameter stands on both sides
      // of the text value, while in entries 87 and 88 the text value comes first.
      ShaderTextAppend(c6, 0x820A3420, {p(1), kTextValue, p(1)});
      break;
    case 87:
      ShaderTextAppend(c6, 0x820A3508, {kTextValue, p(1)});
      break;
    case 88:
      ShaderTextAppend(c6, 0x820A35D8, {kTextValue, p(1)});
      break;
    case 91:
      // A nonzero parameter selects one format with the constant 3, whatever the parameter's
      // value; zero selects the full list of pieces, which take no arguments.
      if (p(1) != 0) {
        ShaderTextAppend(c6, 0x820A36E8, {3u});
      } else {
        for (u32 format : kId91) ShaderTextAppend(c6, format);
      }
      break;
    default:
      break;
  }
}

// Everything in which this generator differs from the others sharing the body code. Designated
// initializers must keep the order in which the fields are declared, and a field left out becomes
// zero without a warning being required. The Close fields are 0 as this generator has no text for
// them. EmitOperationList is defined further down and is known here from its earlier declaration.
const SharedBodyFormats kShared = {.fixed = kFixed,
                                   .fixedWidth = FixedWidth,
                                   .entry37 = 0x820A0CEC,
                                   .entry40 = 0x820A11F4,
                                   .entry40Set = 0x820A0ECC,
                                   .entry40Clear = 0x820A1144,
                                   .entry40Tail = 0x820A1230,
                                   .entry42 = 0x820A1298,
                                   .entry43 = 0x820A12AC,
                                   .entry45 = 0x820A12C4,
                                   .valueSeparator = kValueSeparator,
                                   .value = kValue,
                                   .entry46 = 0x820A12E0,
                                   .entry47 = 0x8209EDF8,
                                   .entry50 = 0x820A1300,
                                   .entry65 = 0x820A1BB0,
                                   .entry65Tail = 0x820A1D20,
                                   .entry65Close = 0,
                                   .entry66 = 0x820A1FD0,
                                   .entry66Tail = 0x820A21E0,
                                   .entry66Close = 0,
                                   .entry67 = 0x820A22C0,
                                   .entry67Tail = 0x820A2510,
                                   .entry67Close = 0,
                                   .entry72Set = 0x8209F9F0,
                                   .entry72Clear = 0x8209F8A0,
                                   .entry77Register = 0x820A326C,
                                   .entry77Float = 0x820A3300,
                                   .entry78 = 0x820A1190,
                                   .entry93 = 0x820A4140,
                                   .entry103 = 0x820A2628,
                                   .entry109 = 0x820A1DF0,
                                   .componentTexts = kComponentTexts,
                                   .stageWords = kStageWords,
                                   .setWord = SetWord,
                                   .operationList = EmitOperationList,
                                   .entry69 = &kEntry69,
                                   .own = OwnEntry};

}  // namespace

// Lets a caller step through list 6 with the same widths that the emitter uses; count is the limit
// handed on for the check against the list's end.
s64 BodyEntryWidth(u32 list6, u32 index, u32 count) { return BodyEntryWidthOf(FixedWidth, list6, index, count); }

// guest 0x823BACA0
void EmitBodyEntry(u32 list6, u32 index, u32 description, u32 block4_cursor, u32 block6_cursor) {
  // The shared code picks the entry by its id and comes back through kShared for whatever is
  // special here: OwnEntry for the generator's own ids and EmitOperationList for operation sets.
  EmitTwoKindBodyEntry(kShared, list6, index, description, block4_cursor, block6_cursor);
}
GUEST_FUNCTION(0x823BACA0, EmitBodyEntry);

// guest 0x823BA850
void EmitOperationList(u32 description, u32 set, u32 block4_cursor) {
  // Writes only at the block 4 cursor. It is entered both from guest code, by its address, and
  // from EmitBodyEntry through kShared.operationList, so a change to its parameters affects both.
  EmitOperationSet(kOperationSet, description, set, block4_cursor);
}
GUEST_FUNCTION(0x823BA850, EmitOperationList);

}  // namespace DualModePixelShaderGenerator
