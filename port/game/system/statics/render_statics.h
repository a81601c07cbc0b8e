#pragma once

// The renderer's and the script natives' statics built before main: the
// debug-draw primitive word, the render-list object, the sprite parameter
// table, the ten texture request slots, the shader caches' table words,
// the shader code's synchronisation objects, the render static and the
// six shader generators' exit-time table stores. The global cameras are in
// camera_statics.h; the shader-build workers are created by the shader
// code (render/shaders/shader_worker.h).

#include <array>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kDebugPrimitiveWord = 0x82532C38;
inline constexpr u32 kRenderListObject = 0x8307D870;

// The 2-D sprite parameter table, 20 words.
inline constexpr u32 kSpriteParameterTable = 0x82532C5C;
inline constexpr std::array<u32, 20> kSpriteParameterValues = {
    0, 0,          0x8252D56C, 0x820E4B90, 0x820E51E4, 0x820E51D8, 0, 0, 0, 0,
    0, 0x8252D5A0, 0x820E46D8, 0x820E51CC, 0x820E51C0, 0,          0, 0, 0, 0};

// The texture request slots (GamerPicture): ten of 132 bytes.
inline constexpr u32 kTextureRequestSlots = 0x830821B0;
inline constexpr u32 kTextureRequestSlotCount = 10;
inline constexpr u32 kTextureRequestSlotSize = 132;
// The float the slots' eight floats start as (the image's zero).
inline constexpr u32 kTextureRequestSlotFloat = 0x820E3A40;

inline constexpr std::array<u32, 2> kPixelShaderTableWords = {0x8315B154, 0x8315B158};
inline constexpr std::array<u32, 2> kVertexShaderTableWords = {0x8315B15C, 0x8315B160};

inline constexpr std::array<u32, 4> kShaderSyncObjects = {0x82532914, 0x82532924, 0x8253292C, 0x8253293C};
inline constexpr u32 kShaderSyncBaseTable = 0x820EF8C4;

inline constexpr u32 kRenderStatic = 0x82532980;
inline constexpr u32 kRenderStaticBaseTable = 0x820F044C;

inline constexpr std::array<u32, 6> kShaderGenerators = {0x82532BD0, 0x82532BD4, 0x82532BD8,
                                                         0x82532BDC, 0x82532BE0, 0x82532BE4};
// The table each generator ends with.
inline constexpr std::array<u32, 6> kShaderGeneratorBaseTables = {0x820F369C, 0x820F36CC, 0x820F36CC,
                                                                  0x820F36CC, 0x820F369C, 0x820F369C};

// guest 0x824E28B8: slots 9 to 0; a slot whose read is outstanding has it
// cancelled and the texture's data released; a slot with a texture has it
// released. The words are left as they are.
void DestroyTextureRequestSlots();
