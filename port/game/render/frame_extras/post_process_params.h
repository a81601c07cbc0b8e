#pragma once

// The three parameter sets of the frame's final full-screen pass, read once
// from a named-record table resource, and the constant block the final
// pass uploads, which Apply fills from one set.

#include <array>
#include <string_view>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kPostProcessParamCount = 25;
inline constexpr u32 kPostProcessSetCount = 3;

// The name identifiers of P0..P24 in the data file.
inline constexpr std::array<u32, kPostProcessParamCount> kPostProcessParamIds = {
    0x41AE7BF1, 0x89DF7665, 0x2D19646B, 0xD453C20D, 0x83226D6A, 0x38F1ED83, 0xF0FD0495, 0xA527AD55, 0x692A3480,
    0xF1088EE8, 0xF7434C4D, 0x21CBBD56, 0x652A7C11, 0xF9FAA445, 0x8EF01E44, 0x08E6E39E, 0x74AE13BE, 0xAD391E01,
    0x8C025E40, 0x189F9B59, 0x6ECC9557, 0x3BCDB110, 0xDB22D454, 0xD3FD7CDD, 0xF59A6C46};

// The game image's texts: the data file's resource name and the names of
// the three sets' sub-records.
inline constexpr std::string_view kPostProcessResourceName = "data/render/postprocessing.tbl";
inline constexpr std::array<std::string_view, kPostProcessSetCount> kPostProcessSetNames = {"DefaultLook", "BrightLook",
                                                                                            "ContrastLook"};
static_assert(kPostProcessResourceName.size() == 30);
static_assert(kPostProcessSetNames[0].size() == 11 && kPostProcessSetNames[1].size() == 10 &&
              kPostProcessSetNames[2].size() == 12);

// The data file is requested as this resource kind.
inline constexpr u32 kPostProcessResourceKind = 1;

struct PostProcessParamSet {
  be<f32> p[kPostProcessParamCount];
};
static_assert(sizeof(PostProcessParamSet) == 100);

// C0..C7, four floats each. The final pass's camera filter reads C0..C6 as
// its vectors V0..V6 and C7.x as its blend t, and writes what it derives
// back into C0, C5 and C6.
struct PostProcessConstants {
  be<f32> c[8][4];
};
static_assert(sizeof(PostProcessConstants) == 128);
// E0..E2, kept apart from the vectors: the camera filter's vector W, whose
// fourth float Apply leaves as it is.
struct PostProcessScalars {
  be<f32> e[3];
  be<f32> w;
};
static_assert(sizeof(PostProcessScalars) == 16);

std::array<PostProcessParamSet, kPostProcessSetCount>& PostProcessParamSets();
PostProcessConstants& PostProcessConstantBlock();
PostProcessScalars& PostProcessScalarBlock();

struct PostProcessParams {
  // Reads the three sets from the data file; a file that is missing, not
  // a table (a record of another kind: the port's kind-1 routine makes
  // scene bundles), or has no main record leaves the sets as they were.
  static void Load();
  // Fills the set from a sub-record of the table (0: 25 zeros).
  static void ReadSet(u32 sub_record, u32 set);
  // Copies set `set` into the constant block; nothing for a set above 2.
  static void Apply(u32 set);
};
