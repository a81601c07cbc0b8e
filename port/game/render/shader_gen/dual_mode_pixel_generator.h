#pragma once

// The dual-mode pixel generator, reached only through the image's class
// tables: the pixel family's six lists into six blocks, list 1 neither
// normalised nor reordered, its mode word (2 or 3) deciding list-3 id 15
// and body id 34. What it does not handle it writes nothing for and
// reports nothing.

#include "port/generated/default/orvendrake_pch.h"

namespace DualModePixelShaderGenerator {

inline constexpr u32 kBlockSize = 8192;
inline constexpr u32 kSmallBlockSize = 2048;  // blocks 3 and 5
inline constexpr u32 kValueTextSize = 1040;   // id 46's value list
inline constexpr u32 kOperationTextSize = 8192;

// The image tables its emitters read.
inline constexpr u32 kSetWords = 0x825268EC;          // T2: a word per operation set
inline constexpr u32 kOperationFormats = 0x8252691C;  // sixteen format addresses
inline constexpr u32 kComponentTexts = 0x82526958;    // T3: four text addresses
inline constexpr u32 kStageWords = 0x82534940;        // T4: a word per stage value

// guest 0x823BBFB8 (class table +4): answers the characters the assembly
// appended at the text's cursor.
s32 Generate(u32 self, u32 count1, u32 list1, u32 count2, u32 list2, u32 count3, u32 list3, u32 count4, u32 list4,
             u32 count5, u32 list5, s32 limit3, u32 count6, u32 list6, u32 description, u32 text);
// guest 0x823BA6F0 (class table +8): -1 for an id that takes none.
s32 GetFeatureRegisterCount(u32 self, u32 id);
// guest 0x823BA068, 0x823B9C60, 0x823B9B80, 0x823B9EA0
void EmitFeatureEntry(u32 id, u32 cursor);
void EmitList3Entry(u32 id, s32 limit3, u32 counter, u32 cursor);
void EmitList4Entry(u32 id, u32 counter, u32 cursor);
void EmitList5Entry(u32 id, u32 second_counter, u32 first_counter, u32 cursor);
// guest 0x823BACA0: the list-6 entry at the index word; an entry with
// parameter words leaves the index on its last one.
void EmitBodyEntry(u32 list6, u32 index, u32 description, u32 block4_cursor, u32 block6_cursor);
// The words the list-6 entry at `index` takes after its id, or -1 when
// they pass `count`.
s64 BodyEntryWidth(u32 list6, u32 index, u32 count);
// guest 0x823BA850: operation set w as one snippet at block 4's cursor.
void EmitOperationList(u32 description, u32 set, u32 block4_cursor);

}  // namespace DualModePixelShaderGenerator
