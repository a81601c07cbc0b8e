#pragma once

// The two static shader-source generators: the source text and parameter-
// binding words of a build, and the name part each gives the precompiled
// shader files.

#include <string_view>

#include "port/game/render/shader_gen/shader_text.h"
#include "port/generated/default/orvendrake_pch.h"

// The six generator objects, image data; each holds its class table and
// nothing else. Two families, each with a base class table that the exit
// routines and the deleting destructors put back.
inline constexpr u32 kVertexShaderGeneratorObject = 0x82532BD0;
inline constexpr u32 kPixelShaderGeneratorObject = 0x82532BD4;
inline constexpr u32 kPackedConstantPixelShaderGeneratorObject = 0x82532BD8;
inline constexpr u32 kDualModePixelShaderGeneratorObject = 0x82532BDC;
inline constexpr u32 kRunningRegisterVertexShaderGeneratorObject = 0x82532BE0;
inline constexpr u32 kFixedRegisterVertexShaderGeneratorObject = 0x82532BE4;

// The families' deleting destructors are ObjectClassC::Destroy (vertex)
// and ObjectClassB::Destroy (pixel) of script/engine/engine_routines.h,
// reached only through the class tables.
namespace VertexGeneratorBase {
inline constexpr u32 kClassTable = 0x820F369C;
inline constexpr u32 kDeletingDestructor = 0x82149570;
}  // namespace VertexGeneratorBase
namespace PixelGeneratorBase {
inline constexpr u32 kClassTable = 0x820F36CC;
inline constexpr u32 kDeletingDestructor = 0x82149518;
}  // namespace PixelGeneratorBase

// The words two accessors set, which their generators read.
inline constexpr u32 kDualModePixelShaderMode = 0x825268DC;
inline constexpr u32 kRunningRegisterVertexShaderMode = 0x825268C0;

// The accessors the image's tables reach; each answers its object (or 0).
namespace ShaderGeneratorAccessors {
u32 Vertex();                      // guest 0x823C3010
u32 VertexAgain();                 // guest 0x823C5B98
u32 Pixel();                       // guest 0x823BED70
u32 PackedConstantPixel();         // guest 0x823BC888
u32 DualModePixelMode2();          // guest 0x823BAC70: the mode word to 2
u32 DualModePixelMode3();          // guest 0x823BAC88: the mode word to 3
u32 RunningRegisterVertexMode3();  // guest 0x823B9B50: the mode word to 3
u32 RunningRegisterVertexMode2();  // guest 0x823B9B68: the mode word to 2
u32 FixedRegisterVertex();         // guest 0x823B7F08
u32 NoFixedRegisterVertex();       // guest 0x823B7F00: 0
}  // namespace ShaderGeneratorAccessors

// The routine at byte `slot` of the generator's class table; 0 when the
// generator has no table or the table no routine there that the program
// knows. The port's generators are host code: without a routine they
// answer for themselves.
u32 GeneratorSlotRoutine(u32 generator, u32 slot);

// A feature id's register count through the count slot of the generator's
// class table, or the generator's own count.
s32 CountThroughClassTable(u32 generator, u32 slot, u32 id, s32 (*own)(u32 generator, u32 id));

// The query slots of their class tables that answer the file tag.
inline constexpr u32 kVertexFileTagSlot = 16;
inline constexpr u32 kPixelFileTagSlot = 12;

// The generators' cache names, which the shader cache-file names carry.
inline constexpr char kPixelGeneratorCacheName[] = "xpu";
inline constexpr char kVertexGeneratorCacheName[] = "xvu";

// The file tag (cache name): the address of a text, through the generator's
// class table. The port's generators are host code with no table; a
// generator without one answers its own cache name. A table without the
// slot answers 0 (logged).
namespace VertexShaderGenerator {
u32 GetFileTag();
}  // namespace VertexShaderGenerator

namespace PixelShaderGenerator {
u32 GetFileTag();
}  // namespace PixelShaderGenerator

// The function every generated text defines for the compiler.
inline constexpr char kShaderSourceEntryName[] = "main";

// A for the descriptions whose flags are exactly 0x80000003 or 0x88000003,
// B for the others. guest 0x823C9300 and 0x823C7D98: the pixel feature
// selection (pixel_feature_selection.h) and the pixel generator; the kept
// lists 1 and 2 go to the buffer's result slot.
void GeneratePixelShaderSourceA(u32 description, u32 output);
void GeneratePixelShaderSourceB(u32 description, u32 output);
// guest 0x823C64B0 and 0x823C5DA0: the vertex feature selection
// (vertex_feature_selection.h) and the vertex generator; the kept feature
// list goes to the buffer's result slot.
void GenerateVertexShaderSourceA(u32 description, u32 output);
void GenerateVertexShaderSourceB(u32 description, u32 output);
