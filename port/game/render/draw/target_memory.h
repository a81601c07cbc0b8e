#pragma once

// Memory and surfaces of the frame's targets made at start-up: one block
// of physical memory holding the resolve textures of the frame's sets at
// fifty placements (many share bytes: textures of different parts of the
// frame overlap), and the 64-texel cube target with its colour and depth
// surfaces.

#include <array>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kTargetMemoryBytes = 0xE00000;
inline constexpr u32 kTargetMemoryAttributes = 0xF0004000;
inline constexpr u32 kTargetPlacementCount = 50;
// Each placement's offset into the block, word by word from guest
// 0x8267CB60.
inline constexpr std::array<u32, kTargetPlacementCount> kTargetPlacementOffsets = {
    0x000000, 0x000000, 0x398000, 0xAC8000, 0xBB8000, 0x730000, 0xCA8000, 0xCE4000, 0x000000, 0x1E0000,
    0x5A0000, 0x618000, 0x3C0000, 0x690000, 0x6AE000, 0x6B8000, 0x898000, 0xC58000, 0xCD0000, 0xA78000,
    0xD48000, 0xD66000, 0x000000, 0x0F0000, 0x2D0000, 0x30C000, 0x1E0000, 0x348000, 0x357000, 0x35D000,
    0x44D000, 0x62D000, 0x669000, 0x53D000, 0x6A5000, 0x6B4000, 0x6BA000, 0x7AA000, 0x98A000, 0x9C6000,
    0x89A000, 0xA02000, 0xA11000, 0xA17000, 0xB07000, 0xCE7000, 0xD23000, 0xBF7000, 0xD5F000, 0xD6E000};
// The first word doubles as the mark that the block is laid out.
GuestGlobal<std::array<be<u32>, kTargetPlacementCount>>& TargetPlacements();

// The cube target: the texture record (guest 0x8267CA94), its 64 x 64
// colour surface (0x82659674) and depth surface (0x82659670).
inline constexpr u32 kCubeTargetEdge = 64;
be<u32>& CubeTargetTexture();
be<u32>& CubeTargetColourSurface();
be<u32>& CubeTargetDepthSurface();

namespace FrameRenderer {
// guest 0x824D28D8: the block and its placements. Without the block the
// game cannot run: start-up ends through the fatal error path.
void LayoutTargetMemory();
// guest 0x824D3FF8: the depth surface lies right after the colour surface
// in EDRAM.
void CreateCubeTarget();
}  // namespace FrameRenderer
