/*
 * Checks the mapping code by code from 0 to 255 against a table built separately from the same
 * runs, then samples larger values up to the 32-bit maximum, which must give 212.
 */
#include "port/game/render/shader_gen/shader_code_map.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// The generator's table, written out code by code (0 to 255), each run of
// one answer on its own line.
constexpr std::array<u32, 256> ExpectedTable() {
  std::array<u32, 256> t{};
  // The fill has to come first, because the writes below replace it just for the named codes.
  for (u32& v : t) {
    v = 212;  // 9-11, 16-18, 28, 37, 46, 55, 64-73, 82, 103 and above
  }
  const u32 singles[][2] = {{0, 169}, {1, 167}, {2, 21},   {3, 132}, {4, 24},   {5, 20},   {6, 23},
                            {7, 33},  {8, 168}, {12, 210}, {13, 50}, {14, 182}, {15, 170}, {19, 133}};
  for (const auto& [code, answer] : singles) {
    t[code] = answer;
  }
  for (u32 c = 20; c <= 27; ++c) t[c] = c + 5;
  for (u32 c = 29; c <= 36; ++c) t[c] = 34;
  for (u32 c = 38; c <= 45; ++c) t[c] = 52;
  for (u32 c = 47; c <= 54; ++c) t[c] = 76;
  for (u32 c = 56; c <= 63; ++c) t[c] = 108;
  for (u32 c = 74; c <= 81; ++c) t[c] = 186;
  for (u32 c = 83; c <= 102; ++c) t[c] = 0;
  return t;
}

TEST(ShaderCodeMapTest, EveryCodeFromZeroTo255MapsAsTheGeneratorsTable) {
  // Being constexpr, the table is built by the compiler, so an index outside its 256 entries would
  // stop the build.
  constexpr std::array<u32, 256> expected = ExpectedTable();
  for (u32 code = 0; code < 256; ++code) {
    EXPECT_EQ(MapShaderCode(code), expected[code]) << "code " << code;
  }
}

TEST(ShaderCodeMapTest, CodesPastTheTableAreUnmapped) {
  for (u32 code : {256u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(MapShaderCode(code), 212u) << "code " << code;
  }
}

}  // namespace
