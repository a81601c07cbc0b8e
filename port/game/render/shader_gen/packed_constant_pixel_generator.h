#pragma once

// The packed-constant pixel generator, reached only through the image's
// class tables: a header line of the description's words straight at the
// caller's cursor, then the pixel family's six lists into six blocks.
// List 1 is declared packed: each feature at the next free constant
// register from c0, after a snippet naming its register in the standard
// layout. What it does not handle it writes nothing for and reports
// nothing.

#include "port/generated/default/orvendrake_pch.h"

namespace PackedConstantPixelShaderGenerator {

inline constexpr u32 kBlockSize = 8192;
inline constexpr u32 kSmallBlockSize = 2048;  // block 5
inline constexpr u32 kValueTextSize = 1040;   // id 46's value list

inline constexpr u32 kSetWords = 0x8252696C;          // T2
inline constexpr u32 kOperationFormats = 0x825269A0;  // sixteen format addresses
inline constexpr u32 kComponentTexts = 0x825269E4;    // T3
inline constexpr u32 kStageWords = 0x82534930;        // T4

// guest 0x823BE398 (class table +4): answers the characters the assembly
// appended after the header.
s32 Generate(u32 self, u32 count1, u32 list1, u32 count2, u32 list2, u32 count3, u32 list3, u32 count4, u32 list4,
             u32 count5, u32 list5, s32 limit3, u32 count6, u32 list6, u32 description, u32 text);
// guest 0x823BC728 (class table +8): -1 for an id that takes none.
s32 GetFeatureRegisterCount(u32 self, u32 id);
// guest 0x823BCCB8: the feature at the first register `r`.
void EmitFeatureDeclaration(u32 id, u32 r, u32 cursor);
// guest 0x823BC2D0, 0x823BC1D8, 0x823BC510
void EmitList3Entry(u32 id, s32 limit3, u32 counter, u32 cursor);
void EmitList4Entry(u32 id, u32 counter, u32 cursor);
void EmitList5Entry(u32 id, u32 second_counter, u32 first_counter, u32 cursor);
// guest 0x823BD208
void EmitBodyEntry(u32 list6, u32 index, u32 description, u32 block4_cursor, u32 block6_cursor);
// The words the list-6 entry at `index` takes after its id, or -1 when
// they pass `count`.
s64 BodyEntryWidth(u32 list6, u32 index, u32 count);
// guest 0x823BC898
void EmitOperationList(u32 description, u32 set, u32 block4_cursor);

}  // namespace PackedConstantPixelShaderGenerator
