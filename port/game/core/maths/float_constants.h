#pragma once

// Float, vector and matrix constants start-up copies out of the image
// before main: the four parameter blocks the scene-object types read, the
// eight-float block of the frame's targets, the replicated vector, the
// default item matrix (the identity), static matrix B, the splat and axis
// vectors. The tick words are in tick_words.h, the two rotations in
// static_vectors.h.

#include <array>

#include "port/generated/default/orvendrake_pch.h"

// The image's zero and one (F0 and F1).
inline constexpr u32 kImageZero = 0x820E3A40;
inline constexpr u32 kImageOne = 0x820BF7A4;
// The value the port gives the image's zero constant where code reads it by
// value: the parameter readers' default and the debug circle's start.
inline constexpr f32 kImageZeroConstant = 0.0f;

// Parameter blocks: four equal records each, two equal 64-byte halves and a
// tail per block.
struct ParameterBlockInfo {
  u32 address;
  u32 recordSize;
  u32 initialiser;
  u32 destructor;
};
inline constexpr std::array<ParameterBlockInfo, 4> kParameterBlocks = {{
    {0x830818B0, 128, 0x824DF228, 0x824E2898},
    {0x83081AB0, 148, 0x824DF498, 0x824E28A0},
    {0x83081D00, 160, 0x824DF798, 0x824E28A8},
    {0x83081F80, 140, 0x824DFAB8, 0x824E28B0},
}};
inline constexpr u32 kParameterRecordCount = 4;
// The source of each word of a half.
inline constexpr std::array<u32, 16> kParameterHalfSources = {
    0x8252C72C, 0x82527130, 0x820E3A90, 0x820E3AB0, 0x820E3AB4, 0x8252BD24, 0x820BF7A4, 0x820E3AB0,
    0x8252C72C, 0x820E3AB8, 0x820E3A80, 0x8252C9C8, 0x820E3ABC, 0x82001970, 0x8252CA08, 0x8252CA08};
// A tail word: a copy of the word at `source`, an immediate, or left alone.
struct ParameterTailWord {
  enum Kind : u8 { kCopy, kImmediate, kUntouched } kind;
  u32 offset;
  u32 value;  // the source address or the immediate
};
inline constexpr std::array<ParameterTailWord, 5> kParameterTailB = {{
    {ParameterTailWord::kCopy, 128, 0x8252C9C4},
    {ParameterTailWord::kCopy, 132, 0x820E3AB8},
    {ParameterTailWord::kImmediate, 136, 30},
    {ParameterTailWord::kCopy, 140, 0x8252CA08},
    {ParameterTailWord::kImmediate, 144, 30},
}};
inline constexpr std::array<ParameterTailWord, 8> kParameterTailC = {{
    {ParameterTailWord::kCopy, 128, 0x820E3A80},
    {ParameterTailWord::kCopy, 132, 0x8252C9C4},
    {ParameterTailWord::kCopy, 136, 0x820E3BD0},
    {ParameterTailWord::kImmediate, 140, 30},
    {ParameterTailWord::kUntouched, 144, 0},
    {ParameterTailWord::kImmediate, 148, 0},
    {ParameterTailWord::kImmediate, 152, 0},
    {ParameterTailWord::kCopy, 156, 0x820E3A80},
}};
inline constexpr std::array<ParameterTailWord, 3> kParameterTailD = {{
    {ParameterTailWord::kImmediate, 128, 5},
    {ParameterTailWord::kImmediate, 132, 30},
    {ParameterTailWord::kCopy, 136, 0x820E3AB8},
}};

inline constexpr u32 kEightFloatBlock = 0x8307DC20;
inline constexpr u32 kReplicatedVectors = 0x8307E130;  // four vectors
inline constexpr u32 kImageReplicatedVector = 0x820009C0;
// The default item matrix (the identity) and its image rows.
inline constexpr u32 kDefaultItemMatrix = 0x8307E170;
inline constexpr std::array<u32, 4> kDefaultItemMatrixRows = {0x820F3940, 0x820F3950, 0x82000920, 0x820F37A0};
inline constexpr u32 kStaticMatrixB = 0x8315D840;
inline constexpr std::array<u32, 4> kStaticMatrixBRows = {0x82000930, 0x82000910, 0x82000920, 0x820F3960};
inline constexpr u32 kSplatVectors = 0x8315DB90;  // three vectors
inline constexpr u32 kAxisVectors = 0x8315DBD0;   // three vectors

// guest 0x824DEB18
void InitDefaultItemMatrix();
