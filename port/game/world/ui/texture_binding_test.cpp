/*
 * Checks how a texture binding joins a GPU texture header to a data block. A source pair names the
 * header and an offset; binding relocates the header to the block's base plus that offset and
 * raises the block's count, and unbinding lowers the count again. Some operations are called as
 * C++ functions and some through their guest addresses, so both entry points are exercised on the
 * same records. The order matters: Init resets the bound block, so a block is assigned only after
 * it.
 */
#include "port/game/world/ui/texture_binding.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

class TextureBindingTest : public orv::testing::GuestTest {
 protected:
  u32 Header(u32 width, u32 height) {
    const u32 h = image_.Reserve(sizeof(GpuTextureHeader), 4);
    GpuInitTextureHeader(width, height, 1, 0, 0x86, 0, 0, 0, 0, h, 0, 0);
    return h;
  }
  TextureBinding& B(u32 b) { return *Translate<TextureBinding>(b); }
  TextureDataBlock& D(u32 d) { return *Translate<TextureDataBlock>(d); }
  ImageBuilder image_;
};

TEST_F(TextureBindingTest, TheSourceGivesTheHeaderTheOffsetWordAndTheLevelZeroSize) {
  // The source is two words, the header address and the offset. The binding keeps the address of
  // the second word, not 0x3000 itself, hence source + 4 below.
  const u32 source = image_.Words({Header(64, 32), 0x3000});
  // Each word gets a different non-zero value, so a field that SetSource leaves alone can be
  // recognised: 3 sits at +8 and 0xB10C in the sixth word.
  const u32 binding = image_.Words({1, 2, 3, 4, 5, 0xB10C});
  TextureBinding::SetSource(binding, source);
  EXPECT_EQ(B(binding).header, Load<u32>(source));
  EXPECT_EQ(B(binding).offsetWord, source + 4);
  EXPECT_EQ(B(binding).width, 64u);
  EXPECT_EQ(B(binding).height, 32u);
  EXPECT_EQ(B(binding).word8, 3u) << "SetSource leaves +8";
  EXPECT_EQ(B(binding).block, 0xB10Cu) << "and the bound block";

  const u32 other = image_.Words({Header(16, 128), 0});
  // The same binding is reused while word8 and block are still non-zero, so the zeros below prove
  // that this call clears them.
  GuestCall<void>(0x82424838u, binding, other);
  EXPECT_EQ(B(binding).word8, 0u);
  EXPECT_EQ(B(binding).block, 0u) << "Init leaves no block bound";
  EXPECT_EQ(B(binding).width, 16u);
  EXPECT_EQ(B(binding).height, 128u);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuGetTextureDesc").size(), 2u);
}

TEST_F(TextureBindingTest, BindingPointsTheHeaderAtTheBlockAndCountsIt) {
  const u32 header = Header(64, 64);
  const u32 source = image_.Words({header, 0x3000});
  const u32 binding = image_.Reserve(sizeof(TextureBinding));
  const u32 block = image_.Reserve(sizeof(TextureDataBlock));
  TextureBinding::Init(binding, source);
  TextureDataBlock::Init(block, 0x40100000, image_.Text("textures/front.tex"), 0x77);
  EXPECT_EQ(D(block).base, 0x40100000u);
  EXPECT_EQ(D(block).word4, 0x77u);
  EXPECT_EQ(std::string(D(block).name), "textures/front.tex");
  EXPECT_EQ(D(block).bindings, 0u);

  B(binding).block = block;
  GuestCall<void>(0x82424790u, binding);
  EXPECT_EQ(D(block).bindings, 1u);
  const auto relocations = GpuRecorder::Get().CallsNamed("GpuRelocateResourceHeader");
  ASSERT_EQ(relocations.size(), 1u);
  // 0x40100000 from the block plus 0x3000 from the source gives 0x40103000.
  EXPECT_EQ(relocations[0].args, (std::vector<u64>{header, 0x40103000}));
  // The mask drops the low 12 bits, so just the address part of the fetch word is compared.
  EXPECT_EQ(Translate<GpuTextureHeader>(header)->fetch.words[1] & 0xFFFFF000u, 0x40103000u);

  const u32 second = image_.Reserve(sizeof(TextureBinding));
  TextureBinding::Init(second, source);
  B(second).block = block;
  TextureBinding::Bind(second);
  EXPECT_EQ(D(block).bindings, 2u);
  TextureBinding::Unbind(binding);
  GuestCall<void>(0x824247C0u, second);
  EXPECT_EQ(D(block).bindings, 0u);
  // The binding still names its block, so this call does reach a count that is already 0.
  TextureBinding::Unbind(second);
  EXPECT_EQ(D(block).bindings, 0u) << "the count never goes below 0";

  D(block).bindings = 5;
  TextureDataBlock::SetNameAndBase(block, 0x40200000, image_.Text("other"));
  EXPECT_EQ(D(block).bindings, 5u) << "the count stays";
  EXPECT_EQ(D(block).word4, 0x77u);
  EXPECT_EQ(D(block).base, 0x40200000u);
  EXPECT_EQ(std::string(D(block).name), "other");
}

TEST_F(TextureBindingTest, WithoutABlockNothingIsBoundOrUnbound) {
  const u32 binding = image_.Reserve(sizeof(TextureBinding));
  TextureBinding::Init(binding, image_.Words({Header(8, 8), 0x10}));
  // Taken after Init, so the comparison covers Bind and Unbind alone.
  const size_t before = GpuRecorder::Get().CallsNamed("GpuRelocateResourceHeader").size();
  TextureBinding::Bind(binding);
  TextureBinding::Unbind(binding);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuRelocateResourceHeader").size(), before);
  TextureBinding::Nothing();
}

TEST_F(TextureBindingTest, ALongNameIsCutTo199Characters) {
  // The 16 extra bytes hold a marker word directly behind the record, which an overlong copy would
  // overwrite.
  const u32 block = image_.Reserve(sizeof(TextureDataBlock) + 16);
  Store<u32>(block + sizeof(TextureDataBlock), 0xC0FFEE00);
  const std::string exact(199, 'n');
  TextureDataBlock::Init(block, 0, image_.Text(exact), 0);
  EXPECT_EQ(std::string(D(block).name), exact);
  // Capturing starts after the name of exactly 199 characters is stored, so the message must come
  // from the one of 300.
  ScopedLogCapture log;
  TextureDataBlock::SetNameAndBase(block, 0, image_.Text(std::string(300, 'm')));
  EXPECT_EQ(std::string(D(block).name), std::string(199, 'm'));
  EXPECT_EQ(Load<u32>(block + sizeof(TextureDataBlock)), 0xC0FFEE00u) << "nothing written past the record";
  EXPECT_TRUE(log.Contains("longer than 199 characters"));
}

}  // namespace
