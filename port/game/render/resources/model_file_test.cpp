#include "port/game/render/resources/model_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// A model file at the start of a 0x200-byte main block, offsets from its
// start: two textures (records at 0x40 and 0x80, data at physical 0x10 and
// 0x20), three 12-byte records at 0xC0, a list of two records at 0xF0 (the
// first with word +4 set, the second with 0), no fix-up table and its last
// record at 0x120.
class ModelFileTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    Fill();
  }
  void Fill() {
    main_ = image_.Reserve(0x200, 16);
    physical_ = image_.Reserve(0x40, 16);
    for (u32 i = 0; i < 0x200; i += 4) Set(i, 0);
    Set(0x08, 2);
    Set(0x0C, 0x30);
    Set(0x30, 0x40);
    Set(0x34, 0x80);
    Set(0x40, 0x1000);
    Set(0x40 + 56, 0x10);
    Set(0x80, 0x2000);
    Set(0x80 + 56, 0x20);
    Set(0x10, 3);
    Set(0x14, 0xC0);
    for (u32 r = 0; r < 3; ++r) {
      Set(0xC0 + 12 * r, 0x11);
      Set(0xC0 + 12 * r + 4, 0x22);
      Set(0xC0 + 12 * r + 8, 0x100 + r);
    }
    Set(0x18, 2);
    Set(0x1C, 0xE8);
    Set(0xE8, 0xF0);
    Set(0xEC, 0xF8);
    Set(0xF4, 0x150);
    Set(0x24, 0x120);
    Set(0x120 + 8, 0x160);
    Set(0x120 + 20, 0x170);
  }
  void Set(u32 offset, u32 value) { Store<u32>(main_ + offset, value); }
  u32 Word(u32 offset) const { return Load<u32>(main_ + offset); }
  u32 Fixup() { return ModelFile::FixupWithin(main_, main_, physical_, {main_, 0x200}, {physical_, 0x40}); }

  orv::testing::ImageBuilder image_;
  u32 main_ = 0;
  u32 physical_ = 0;
};

TEST_F(ModelFileTest, EveryListAndRecordIsRelocatedOnce) {
  GpuRecorder::Get().ClearCalls();
  ASSERT_EQ(Fixup(), main_);
  struct Expect {
    u32 offset;
    u32 value;
  };
  const Expect words[] = {
      {0x0C, main_ + 0x30},     {0x30, main_ + 0x40},        {0x34, main_ + 0x80},
      {0x40, main_ + 0x1000},   {0x40 + 56, physical_ + 0x10}, {0x80, main_ + 0x2000},
      {0x80 + 56, physical_ + 0x20}, {0x14, main_ + 0xC0},  {0xC0, 0x11},
      {0xC4, 0x22},             {0xC8, main_ + 0x100},       {0xE0, main_ + 0x102},
      {0x1C, main_ + 0xE8},     {0xE8, main_ + 0xF0},        {0xEC, main_ + 0xF8},
      {0xF4, main_ + 0x150},    {0xFC, 0},                   {0x20, 0},
      {0x24, main_ + 0x120},    {0x128, main_ + 0x160},      {0x134, main_ + 0x170},
      {0x04, main_},
  };
  for (const Expect& w : words) {
    EXPECT_EQ(Word(w.offset), w.value) << "word " << std::hex << w.offset;
  }
  const auto headers = GpuRecorder::Get().CallsNamed("GpuRelocateResourceHeader");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].args, (std::vector<u64>{main_ + 0x44, physical_ + 0x10}));
  EXPECT_EQ(headers[1].args, (std::vector<u64>{main_ + 0x84, physical_ + 0x20}));
  EXPECT_EQ(ModelFile::FixupIfPresent(0, main_, physical_), 0u);
}

TEST_F(ModelFileTest, MalformedFilesAreRefusedUntouched) {
  struct Case {
    const char* name;
    u32 offset;
    u32 value;
  };
  const Case cases[] = {
      {"texture list past the block", 0x08, 0x80},
      {"a texture record past the block", 0x34, 0x1F0},
      {"texture data past the physical block", 0x80 + 56, 0x40},
      {"resource list count past the block", 0x00, 0x40000000},
      {"a render resource past the block", 0x00, 1},
      {"records past the block", 0x10, 0x20},
      {"a listed record past the block", 0xEC, 0x1FC},
      {"a fix-up table past the block", 0x20, 0x200},
      {"its last record past the block", 0x24, 0x1F0},
      {"an unaligned list", 0x1C, 0xE9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill();
    Set(c.offset, c.value);
    if (c.offset == 0x00 && c.value == 1) {
      Set(0x04, 0x1F8);
      Set(0x1F8, 0x1FE);
    }
    const std::vector<u8> before(Translate<u8>(main_), Translate<u8>(main_) + 0x200);
    orv::testing::ScopedLogCapture capture;
    EXPECT_EQ(Fixup(), 0u);
    EXPECT_TRUE(capture.Contains("refused"));
    EXPECT_EQ(std::vector<u8>(Translate<u8>(main_), Translate<u8>(main_) + 0x200), before);
  }
  // A head outside any allocation.
  orv::testing::ScopedLogCapture capture;
  EXPECT_EQ(ModelFile::FixupIfPresent(main_, main_, physical_), 0u);
  EXPECT_TRUE(capture.Contains("refused"));
}

}  // namespace
