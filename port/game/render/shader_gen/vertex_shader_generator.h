#pragma once

// The vertex shader generator: the text of one vertex shader from the four
// lists of a vertex feature record. List 1 (feature ids) is put into a
// fixed canonical order and declares the constants, lists 2 and 3 the
// input and output declarations, list 4 the body program; each fills its
// own block, and one assembly format joins the four into the caller's
// text. Every snippet is a format of the image.

#include "port/generated/default/orvendrake_pch.h"

namespace VertexShaderGenerator {

inline constexpr u32 kBlockSize = 8192;
inline constexpr u32 kCanonicalCapacity = 500;
inline constexpr u32 kIndexedPartSize = 1024;
inline constexpr u32 kKeptIdCount = 34;
// Ids at or above this are never kept (it is also the kept list's end).
inline constexpr u32 kIdLimit = 74;

// The kept ids in the order Generate writes them back.
inline constexpr u32 kCanonicalOrder[kKeptIdCount] = {0, 1, 2, 3, 4, 14, 15, 16, 17, 18, 19, 21, 31, 32, 33, 34, 73,
                                                      5, 6, 7, 8, 9, 10, 11, 12, 22, 23, 24, 25, 26, 27, 28, 29, 35};

// The number of words the list-4 opcode takes after it.
u32 List4ParameterCount(u32 opcode);

// guest 0x823C4410 (class table +4): appends the whole text at `cursor`
// and answers the characters its assembly appended. List 1 comes back in
// canonical order: its first CanonicalCount entries are the kept ids.
s32 Generate(u32 self, u32 count1, u32 list1, u32 count2, u32 list2, u32 count3, u32 list3, u32 count4, u32 list4,
             u32 description, u32 cursor);
// The ids of the list Generate keeps (each once).
u32 CanonicalCount(u32 list1, u32 count1);

// guest 0x823C2840
void EmitFeatureEntry(u32 id, u32 total, u32 cursor);
// guest 0x823C2D08 (class table +12): the constant registers an id takes;
// -1 (reported) for an id that is not kept.
s32 GetIdRegisterCount(u32 self, u32 id);
// guest 0x823C25A8 and 0x823C2298: the entry at the index word; an entry
// with parameter words leaves the index on its last one.
void EmitList2Entry(u32 list, u32 index, u32 number, u32 cursor);
void EmitList3Entry(u32 list, u32 index, u32 number, u32 cursor);
// guest 0x823C3020: one opcode of the body program.
void EmitList4Entry(u32 list, u32 index, u32 description, u32 cursor);

// guest 0x823C2F50 (class table +8): one snippet triple per index, joined
// by one format; answers the characters that format appended.
s32 GenerateIndexedSource(u32 self, u32 count, u32 cursor);

// Calls the generator object's slot: through its class table when the
// image gives it one, else the port's own operation.
s32 CallGenerate(u32 count1, u32 list1, u32 count2, u32 list2, u32 count3, u32 list3, u32 count4, u32 list4,
                 u32 description, u32 cursor);

}  // namespace VertexShaderGenerator

// guest 0x823C5BA8: slot +8 of the vertex generator with (a, b).
s32 ForwardVertexGeneratorSlot8(u32 a, u32 b);
// guest 0x823C5D70: slot +20 with the arguments as they come.
u32 ForwardVertexGeneratorSlot20(u32 a, u32 b, u32 c, u32 d);
