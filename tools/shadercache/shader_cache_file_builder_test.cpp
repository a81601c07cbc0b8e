/*
 * Checks the byte layout that ShaderCacheFileBuilder gives its records, and that a key of the
 * wrong length is refused. Records are appended through Add and then read back from bytes() at
 * fixed offsets, which hold because the fields follow each other without padding. The expected
 * microcode comes from calling the shader compiler directly with the same source.
 */
#include "tools/shadercache/shader_cache_file_builder.h"

#include <gtest/gtest.h>

#include "platform/shader/shader_compiler.h"

namespace {

using orv::tools::ShaderCacheFileBuilder;
using orv::tools::ShaderCacheKind;

TEST(ShaderCacheFileBuilderTest, RecordsFollowEachOtherWithTheirCountsAndCompiledCode) {
  ShaderCacheFileBuilder file(ShaderCacheKind::kVertex);
  ASSERT_TRUE(file.Add({1, 2, 3, 4, 5, 6, 7}, {0x0E, 0x68}, "float4 main() : POSITION { return 0; }"));
  ASSERT_TRUE(file.Add({8, 2, 3, 4, 5, 6, 7}, {}, "x"));
  const std::vector<tol::u8> code = ShaderCompilerMicrocode("vs_3_0", "float4 main() : POSITION { return 0; }");
  const std::vector<tol::u8>& b = file.bytes();
  // Seven key words take 28 bytes, then come four for N, four for each extra word, four for M and
  // the code itself. The second record has no extra words, so its M follows N directly.
  ASSERT_EQ(b.size(), (28 + 4 + 8 + 4 + code.size()) + (28 + 4 + 4 + 24 + 1));
  EXPECT_EQ(b[3], 1);
  EXPECT_EQ(b[31], 2) << "N after the key";
  EXPECT_EQ(b[35], 0x0E);
  EXPECT_EQ(b[39], 0x68);
  // Only the last byte of M is compared, so this needs code shorter than 256 bytes.
  EXPECT_EQ(b[43], code.size()) << "M after the words";
  EXPECT_EQ(std::vector<tol::u8>(b.begin() + 44, b.begin() + 44 + static_cast<long>(code.size())), code);
  const size_t second = 44 + code.size();
  EXPECT_EQ(b[second + 3], 8);
  EXPECT_EQ(file.records(), 2u);
}

TEST(ShaderCacheFileBuilderTest, AKeyOfTheWrongLengthAddsNothing) {
  ShaderCacheFileBuilder pixel(ShaderCacheKind::kPixel);
  EXPECT_FALSE(pixel.Add({1, 2, 3, 4, 5, 6, 7}, {}, "x")) << "pixel keys are eight words";
  // A refused Add must leave no partial record behind, since the next one is appended straight
  // after.
  EXPECT_TRUE(pixel.bytes().empty());
  EXPECT_TRUE(pixel.Add({1, 2, 3, 4, 5, 6, 7, 8}, {}, "x"));
  EXPECT_EQ(pixel.bytes().size(), 32u + 8u + 24u + 1u);
}

}  // namespace
