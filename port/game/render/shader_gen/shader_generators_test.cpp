/*
 * Checks the generator accessors and file tags against guest memory. The tag test reads the texts
 * back through the returned guest addresses, and the accessor test calls each accessor by its
 * guest address through a class table built for the purpose, then inspects both mode words.
 */
#include "port/game/render/shader_gen/shader_generators.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "port/game/render/shaders/shader_cache.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class ShaderSourceAppendTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(ShaderSourceAppendTest, CacheNamesComeFromTheGeneratorsOwnTextsWithoutAClassTable) {
  // This relies on the generator objects' first words being 0 in the test memory, which sends
  // QueryGenerator to its own_name branch.
  EXPECT_EQ(std::string(Translate<const char>(VertexShaderGenerator::GetFileTag())), kVertexGeneratorCacheName);
  EXPECT_EQ(std::string(Translate<const char>(PixelShaderGenerator::GetFileTag())), kPixelGeneratorCacheName);
}

TEST_F(ShaderSourceAppendTest, EachAccessorAnswersItsObjectThroughAPlacedClassTableAndSetsItsModeWord) {
  struct Row {
    const char* what;
    u32 accessor;
    u32 object;
    u32 modeWord;  // 0: none
    u32 mode;
  };
  const Row rows[] = {
      {"vertex", 0x823C3010, kVertexShaderGeneratorObject, 0, 0},
      {"vertex, second", 0x823C5B98, kVertexShaderGeneratorObject, 0, 0},
      {"pixel", 0x823BED70, kPixelShaderGeneratorObject, 0, 0},
      {"packed-constant pixel", 0x823BC888, kPackedConstantPixelShaderGeneratorObject, 0, 0},
      {"dual-mode pixel, mode 2", 0x823BAC70, kDualModePixelShaderGeneratorObject, kDualModePixelShaderMode, 2},
      {"dual-mode pixel, mode 3", 0x823BAC88, kDualModePixelShaderGeneratorObject, kDualModePixelShaderMode, 3},
      {"running-register vertex, mode 3", 0x823B9B50, kRunningRegisterVertexShaderGeneratorObject,
       kRunningRegisterVertexShaderMode, 3},
      {"running-register vertex, mode 2", 0x823B9B68, kRunningRegisterVertexShaderGeneratorObject,
       kRunningRegisterVertexShaderMode, 2},
      {"fixed-register vertex", 0x823B7F08, kFixedRegisterVertexShaderGeneratorObject, 0, 0},
      {"fixed-register vertex, none", 0x823B7F00, 0, 0, 0},
  };
  for (const Row& row : rows) {
    // Both words are reset for each row, so a mode left by the previous row cannot satisfy the
    // check, and a stray store to the other word shows up.
    image_.WordAt(kDualModePixelShaderMode, 0xEEEEEEEE);
    image_.WordAt(kRunningRegisterVertexShaderMode, 0xEEEEEEEE);
    // The accessor in the slot the image's table would hold it in.
    const u32 table = image_.DispatchTable({0, 0, 0, 0, row.accessor});
    const u32 object = image_.Object(table, 4);
    // Slot 16 is a byte offset: four 4-byte entries precede the accessor, which is the fifth.
    EXPECT_EQ(GuestVirtualCall<u32>(object, 16), row.object) << row.what;
    for (u32 word : {kDualModePixelShaderMode, kRunningRegisterVertexShaderMode}) {
      // A modeWord of 0 equals neither address, so such rows demand that both words keep
      // 0xEEEEEEEE.
      EXPECT_EQ(Load<u32>(word), word == row.modeWord ? row.mode : 0xEEEEEEEEu) << row.what;
    }
  }
}

}  // namespace
