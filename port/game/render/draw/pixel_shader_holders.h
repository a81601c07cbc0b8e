#pragma once

// Owners of the precompiled pixel shaders the full-screen passes draw
// through: each creates its shader from microcode of the image when it is
// constructed and releases it when it is destroyed. Neither destructor
// frees the object's own memory.

#include <array>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kPixelShaderHolderTable = 0x820E469C;
inline constexpr u32 kQuadShaderSetTable = 0x820E4698;
// What a destroyed holder or set is left with.
inline constexpr u32 kShaderHolderBaseTable = 0x820F0A04;

struct PixelShaderHolder {
  be<u32> classTable;  // +0
  be<u32> shader;      // +4: 0 when none

  // Shader 0 when the runtime cannot make it; nothing is reported.
  static u32 Construct(u32 holder, u32 microcode);
  // guest 0x824D0D38 and 0x824D0DE0: two of the image's holder types.
  static u32 ConstructVariant1(u32 holder);
  static u32 ConstructVariant2(u32 holder);
  // guest 0x824D0E30 and 0x824D0E88: one behaviour, two entry points.
  static void DestroyVariant1(u32 holder);
  static void DestroyVariant2(u32 holder);
};
static_assert(sizeof(PixelShaderHolder) == 8);
static_assert(std::is_trivially_copyable_v<PixelShaderHolder>);
inline constexpr u32 kHolderVariant1Microcode = 0x820D0D80;
inline constexpr u32 kHolderVariant2Microcode = 0x820D0600;

// Three shaders for the tinted texture draw and what chooses among them.
struct QuadShaderSet {
  be<u32> classTable;  // +0
  u8 mode;             // +4: 1 after construction
  u8 variant;          // +5: 0 after construction
  u8 pad[2];
  be<f32> vector[4];   // +8: float constant register 1 of the variant shader
  be<u32> shaders[3];  // +24

  // guest 0x824D1180: mode 1, variant 0, the three shaders from their
  // microcode in order (0 for one the runtime cannot make); the vector is
  // left as it was.
  static u32 Construct(u32 set);
  // guest 0x824D1128
  static void Destroy(u32 set);
};
static_assert(sizeof(QuadShaderSet) == 36);
static_assert(offsetof(QuadShaderSet, vector) == 8 && offsetof(QuadShaderSet, shaders) == 24);
static_assert(std::is_trivially_copyable_v<QuadShaderSet>);
inline constexpr std::array<u32, 3> kQuadShaderMicrocode = {0x820CF2C0, 0x820CF3D8, 0x820CF508};

// The frame renderer's quad shader set (guest 0x8267CC38) and its seven
// holders (guest 0x8267CC3C on), in the order their microcode is listed.
inline constexpr u32 kFrameHolderCount = 7;
inline constexpr std::array<u32, kFrameHolderCount> kFrameHolderMicrocode = {
    0x820CF5D8, 0x820CF7F0, 0x820CFBD0, 0x820CFFD0, 0x820D0600, 0x820D0D80, 0x820D0E50};
// Indices from 0: the final pass's composite (holder 2), the composite
// ComposeFinalImage draws through (holder 3) and the 5 x 5 filter's
// (holder 4).
inline constexpr u32 kFinalCompositeHolderIndex = 1;
inline constexpr u32 kCompositeHolderIndex = 2;
inline constexpr u32 kFilterHolderIndex = 3;
be<u32>& FrameQuadShaderSet();
be<u32>& FrameShaderHolder(u32 index);
