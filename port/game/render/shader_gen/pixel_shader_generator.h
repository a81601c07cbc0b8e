#pragma once

// The pixel shader generator: the text of one pixel shader from the six
// lists of a pixel feature record. List 1 (feature ids) is normalised into
// a fixed order and declares the constants, list 2 the binding constants,
// lists 3 to 5 the declarations, list 6 the body; each fills its own block
// of Generate's frame, and one assembly format joins the six into the
// caller's text. Every snippet is a format of the image.

#include "port/game/render/shader_gen/shader_generators.h"
#include "port/generated/default/orvendrake_pch.h"

namespace PixelShaderGenerator {

inline constexpr u32 kBlockSize = 8192;
inline constexpr u32 kSmallBlockSize = 2048;  // block 5, list 4
inline constexpr u32 kWorkingCapacity = 500;
inline constexpr u32 kValueTextSize = 1040;  // id 46's value list
inline constexpr u32 kOperationTextSize = 8192;
// List 2's constants start here, after the stage constants at 176 + k.
inline constexpr u32 kBindingRegisterBase = 204;

// The image tables the emitters read.
inline constexpr u32 kNameTable = 0x82526A88;  // 32-byte names
inline constexpr u32 kNameSize = 32;
inline constexpr u32 kOperationFormats = 0x82526A2C;  // sixteen format addresses
inline constexpr u32 kComponentTexts = 0x82526A74;    // T3: four text addresses
inline constexpr u32 kSetWords = 0x825269FC;          // T2: a word per operation set
inline constexpr u32 kStageWords = 0x82534920;        // T4: a word per stage value
inline constexpr u32 kOperationSetCount = 6;

// The normalised list 1 (at most 500 words) into `out`; answers its length
// n', which is at most count1: flags in their fixed order, the group
// selections, flags 20..27, then each 104 with its two words and each 105.
u32 Normalise(u32 list1, u32 count1, u32 out);
// n' without writing anything.
u32 NormalisedCount(u32 list1, u32 count1);

// guest 0x823C1818 (class table +4): appends the whole text at `text` and
// answers the characters its assembly appended. List 1 comes back
// normalised in its first n' words; the words after them stay.
s32 Generate(u32 self, u32 count1, u32 list1, u32 count2, u32 list2, u32 count3, u32 list3, u32 count4, u32 list4,
             u32 count5, u32 list5, s32 limit3, u32 count6, u32 list6, u32 description, u32 text);

// guest 0x823BF3E0
void EmitFeatureEntry(u32 id, u32 counter, u32 cursor);
// guest 0x823BFB80 (class table +8)
s32 GetFeatureRegisterCount(u32 self, u32 id);

// guest 0x823BE740, 0x823BE648, 0x823BEAA0
void EmitList3Entry(u32 id, s32 limit3, u32 counter, u32 cursor);
void EmitList4Entry(u32 id, u32 counter, u32 cursor);
void EmitList5Entry(u32 id, u32 second_counter, u32 first_counter, u32 cursor);
// guest 0x823BED08
void EmitBindingDeclaration(u32 name_index, u32 a, u32 b, u32 cursor);

// guest 0x823BFB88: the list-6 entry at the index word; an entry with
// parameter words leaves the index on its last one.
void EmitBodyEntry(u32 list6, u32 index, u32 description, u32 block4_cursor, u32 block6_cursor);
// The words the list-6 entry at `index` takes after its id, or -1 when
// they pass `count` (the entry is then not the list's).
s64 BodyEntryWidth(u32 list6, u32 index, u32 count);

// guest 0x823BF000: operation set w of the description's parameter block
// as one snippet at block 4's cursor.
void EmitOperationList(u32 description, u32 set, u32 block4_cursor);

// Calls the generator object's slot +4: through its class table when the
// image gives it one, else the port's own operation.
s32 CallGenerate(u32 count1, u32 list1, u32 count2, u32 list2, u32 count3, u32 list3, u32 count4, u32 list4, u32 count5,
                 u32 list5, s32 limit3, u32 count6, u32 list6, u32 description, u32 text);

}  // namespace PixelShaderGenerator

// guest 0x823BED80: the constant registers a feature id takes; -1
// (reported) for one that takes none.
s32 GetPixelFeatureRegisterCount(u32 id);
// guest 0x823BED70: the singleton, registered as the accessor it is.
inline u32 GetPixelShaderGenerator() { return ShaderGeneratorAccessors::Pixel(); }
