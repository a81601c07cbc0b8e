#pragma once

// The two further vertex-family generators, reached only through the
// image's class tables: the running-register one prints each list-1
// constant at the running total of the registers before it, the
// fixed-register one at fixed registers under a header line of the
// description's words. Both take four lists (sections, two declaration
// lists, a body list) into four blocks and join them with one format.

#include "port/generated/default/orvendrake_pch.h"

namespace RunningRegisterVertexShaderGenerator {

inline constexpr u32 kBlockSize = 8192;
// The two body-value tables: T1 a pair of words, T2 a pair of word pairs.
inline constexpr u32 kTable1 = 0x825268C4;
inline constexpr u32 kTable2 = 0x825268CC;

// guest 0x823B99B8 (class table +4): answers the characters the assembly
// appended at the text's cursor.
s32 Generate(u32 self, u32 count1, u32 list1, u32 count2, u32 list2, u32 count3, u32 list3, u32 count4, u32 list4,
             u32 description, u32 text);
// guest 0x823B9518
void EmitSection(u32 id, u32 total, u32 cursor);
// guest 0x823B9848 (class table +12): -1 (reported) for an id it has no
// count for.
s32 GetIdRegisterCount(u32 self, u32 id);
// guest 0x823B9290 and 0x823B9000
void EmitList2Entry(u32 list, u32 index, u32 counter, u32 cursor);
void EmitList3Entry(u32 list, u32 index, u32 counter, u32 cursor);
// guest 0x823B8150: reads the id at the index itself.
void EmitBodyEntry(u32 list, u32 index, u32 cursor);

}  // namespace RunningRegisterVertexShaderGenerator

namespace FixedRegisterVertexShaderGenerator {

inline constexpr u32 kBlockSize = 8192;
inline constexpr u32 kTable1 = 0x825268A4;
inline constexpr u32 kTable2 = 0x825268AC;

// guest 0x823B7F18 (class table +4): the header line goes straight to the
// text's cursor; answers the characters the assembly appended after it.
s32 Generate(u32 self, u32 count1, u32 list1, u32 count2, u32 list2, u32 count3, u32 list3, u32 count4, u32 list4,
             u32 description, u32 text);
// guest 0x823B7B08
void EmitSection(u32 id, u32 cursor);
// guest 0x823B7858
void EmitList2Entry(u32 list, u32 index, u32 counter, u32 cursor);
// guest 0x823B7610: r is the entry's id less the list base, at most 10.
void EmitList3Entry(u32 list, u32 index, u32 counter, u32 cursor, u32 r);
// guest 0x823B6AD8: the caller has read the id (at most 64).
void EmitBodyEntry(u32 list, u32 index, u32 cursor, u32 id);

}  // namespace FixedRegisterVertexShaderGenerator

// The words a body id of either generator takes after it.
u32 RegisterVertexBodyParameterCount(u32 id);
