#include "port/game/render/resources/model_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/loaded_file_test_support.h"
#include "port/game/render/resources/render_resource.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/model_table_builder.h"
#include "testing/render_resource_builder.h"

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
      {0x0C, main_ + 0x30},
      {0x30, main_ + 0x40},
      {0x34, main_ + 0x80},
      {0x40, main_ + 0x1000},
      {0x40 + 56, physical_ + 0x10},
      {0x80, main_ + 0x2000},
      {0x80 + 56, physical_ + 0x20},
      {0x14, main_ + 0xC0},
      {0xC0, 0x11},
      {0xC4, 0x22},
      {0xC8, main_ + 0x100},
      {0xE0, main_ + 0x102},
      {0x1C, main_ + 0xE8},
      {0xE8, main_ + 0xF0},
      {0xEC, main_ + 0xF8},
      {0xF4, main_ + 0x150},
      {0xFC, 0},
      {0x20, 0},
      {0x24, main_ + 0x120},
      {0x128, main_ + 0x160},
      {0x134, main_ + 0x170},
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

// A stored 0 in a list names no record: followed once the base is added it
// would lead to the head and rewrite it, so it stays 0 and is skipped.
// The fixture's file read into a block whose spare bytes still hold the
// rest of its bytes (as a longer file read into the same block before
// leaves them): the file ends with its last record (0x120 to 0x138), the
// block's bounds end with the file, so a file cut short of it is refused
// with its line and left untouched, whatever the spare bytes hold.
TEST_F(ModelFileTest, AFileCutShortIsRefusedThoughItsBlockStillHoldsTheRest) {
  constexpr u32 kEnd = 0x138;
  struct Cut {
    const char* name;
    u32 bytes;  // taken off the file's end
    bool fixed;
  };
  const Cut cuts[] = {
      {"the whole file", 0, true},
      {"one byte short", 1, false},
      {"one word short", 4, false},
      {"its last record half gone", 12, false},
  };
  std::vector<u8> bytes(0x200);
  tol::memory::Read(bytes.data(), main_, 0x200);
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.name);
    const loaded_file_test::LoadedFile file(bytes, kEnd - c.bytes);
    const loaded_file_test::LoadedFile physical(std::vector<u8>(0x40, 0));
    ASSERT_NE(file.address(), 0u);
    orv::testing::ScopedLogCapture log;
    const u32 answer = ModelFile::FixupAfterLoad(file.address(), file.address(), physical.address());
    std::vector<u8> after(0x200);
    tol::memory::Read(after.data(), file.address(), 0x200);
    if (c.fixed) {
      EXPECT_EQ(answer, file.address());
      EXPECT_EQ(Load<u32>(file.address() + 0x24), file.address() + 0x120) << "the last record relocated";
    } else {
      EXPECT_EQ(answer, 0u);
      EXPECT_TRUE(log.Contains(fmt::format("(offset {:08X})", 0x120))) << "one line naming the last record";
      EXPECT_EQ(after, bytes) << "untouched";
    }
  }
}

TEST_F(ModelFileTest, StoredZeroEntriesStayZeroAndLeaveTheHeadAlone) {
  Set(0x34, 0);  // the second texture
  Set(0xEC, 0);  // the second listed record
  Set(0x00, 1);  // one render resource, its entry 0
  Set(0x04, 0x1F8);
  GpuRecorder::Get().ClearCalls();
  ASSERT_EQ(Fixup(), main_);
  EXPECT_EQ(Word(0x34), 0u);
  EXPECT_EQ(Word(0xEC), 0u);
  EXPECT_EQ(Word(0x1F8), 0u);
  EXPECT_EQ(Word(0x30), main_ + 0x40) << "the other entries as before";
  EXPECT_EQ(Word(0xE8), main_ + 0xF0);
  EXPECT_EQ(Word(0x00), 1u) << "the head keeps its counts";
  EXPECT_EQ(Word(0x08), 2u);
  EXPECT_EQ(Word(0x04), main_ + 0x1F8);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuRelocateResourceHeader").size(), 1u);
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

// A model file as a table file stores it, its render resource from the
// resource builder, with no-access pages right behind its main and its
// physical block: a word read past either faults.
class GuardedModelFileTest : public orv::testing::GuestTest {
 protected:
  static orv::testing::ModelTableBuilder Model() {
    orv::testing::RenderResourceBuilder resource;
    resource.AddNode({.firstChild = 1, .fixupTable = true}).AddNode({}).Cameras(1).Controller(0x10);
    resource.AddUv({0.5f, 0.25f, 1.0f, 2.0f, 3.0f}).Parameters({7}).ResourceFixupTable(true);
    orv::testing::ModelTableBuilder table;
    table.Add(0x81, "model", resource);
    return table;
  }
  static std::vector<u8> Bytes(u32 address, u32 size) {
    return std::vector<u8>(Translate<u8>(address), Translate<u8>(address) + size);
  }
  static u32 Fixup(const orv::testing::GuardedInput& main, const orv::testing::GuardedInput& physical) {
    return ModelFile::FixupWithin(main.address(), main.address(), physical.address(), {main.address(), main.size()},
                                  {physical.address(), physical.size()});
  }
};

TEST_F(GuardedModelFileTest, AWholeFileIsFixedUpInsideItsBlocks) {
  const orv::testing::ModelTableBuilder table = Model();
  orv::testing::GuardedInput physical(std::vector<u8>(64, 0));
  orv::testing::GuardedInput main(table.StoredModel(0));
  ASSERT_EQ(Fixup(main, physical), main.address());
  EXPECT_EQ(Bytes(main.address(), main.size()), table.RelocatedModel(0, main.address()));
  EXPECT_EQ(Bytes(physical.address(), physical.size()), std::vector<u8>(64, 0));
}

// Each damage as a change to the stored bytes (size: the file's); every one
// is refused before a word is written, and none reads past the block.
TEST_F(GuardedModelFileTest, DamagedFilesAreRefusedUntouchedWithoutReadingPastTheirBlock) {
  struct Damage {
    const char* name;
    std::function<void(std::vector<u8>&)> apply;
    u32 at;  // the offset the refusal names
  };
  auto put = [](std::vector<u8>& b, u32 at, u32 v) {
    for (u32 i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (24 - 8 * i));
  };
  auto size = [](const std::vector<u8>& b) { return static_cast<u32>(b.size()); };
  const std::vector<u8> stored = Model().StoredModel(0);
  const u32 end = size(stored);
  const Damage damages[] = {
      {"a resource count past the end", [&](auto& b) { put(b, 0x00, 0x100); }, 0x28},
      {"a resource entry leading past the end", [&](auto& b) { put(b, 0x28, size(b) - 2); }, end - 2},
      {"a texture list at the very end", [&](auto& b) { put(b, 0x08, 1), put(b, 0x0C, size(b)); }, end},
      {"a texture record running past the end",
       [&](auto& b) { put(b, 0x08, 1), put(b, 0x0C, 0x48), put(b, 0x48, size(b) - 8); }, end - 8},
      {"texture data past the physical block",
       [&](auto& b) { put(b, 0x08, 1), put(b, 0x0C, 0x48), put(b, 0x48, 0x50), put(b, 0x50 + 56, 0x40); }, 0x50 + 56},
      {"records past the end", [&](auto& b) { put(b, 0x10, size(b) / 12 + 1); }, 0},
      {"a listed record in the last word",
       [&](auto& b) { put(b, 0x18, 1), put(b, 0x1C, 0x48), put(b, 0x48, size(b) - 4); }, end - 4},
      {"a fix-up table at the end", [&](auto& b) { put(b, 0x20, size(b)); }, end},
      {"the last record running past the end", [&](auto& b) { put(b, 0x24, size(b) - 20); }, end - 20},
      {"the last record off its word", [&](auto& b) { put(b, 0x24, 0x31); }, 0x31},
      // Records laid over what the fix-up relocates first would be
      // relocated twice and lead out of the block.
      {"a texture record laid over the texture list",
       [&](auto& b) { put(b, 0x08, 2), put(b, 0x0C, 0x48), put(b, 0x48, 0x4C); }, 0x4C + 56},
      {"a listed record whose word +4 is the list",
       [&](auto& b) { put(b, 0x18, 1), put(b, 0x1C, 0x48), put(b, 0x48, 0x44); }, 0x48},
      {"the last record's word +8 on the head", [&](auto& b) { put(b, 0x24, 0x1C); }, 0x24},
      {"two texture entries sharing a record",
       [&](auto& b) { put(b, 0x08, 2), put(b, 0x0C, 0x48), put(b, 0x48, 0x50), put(b, 0x4C, 0x50); }, 0x50},
      // Its one entry's target word would be the last record's word: the
      // table is a record of the file like the others.
      {"a fix-up table laid over the head", [&](auto& b) { put(b, 0x18, 1), put(b, 0x1C, 0x48), put(b, 0x20, 0x18); },
       0x18},
      {"a fix-up target off its word", [&](auto& b) { put(b, 0x20, 0x48), put(b, 0x48, 1), put(b, 0x48 + 12, 0x49); },
       0x48},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<u8> bytes = stored;
    d.apply(bytes);
    orv::testing::GuardedInput physical(std::vector<u8>(64, 0));
    orv::testing::GuardedInput main(bytes);
    orv::testing::ScopedLogCapture log;
    EXPECT_EQ(Fixup(main, physical), 0u);
    EXPECT_TRUE(log.Contains("refused"));
    EXPECT_TRUE(log.Contains(fmt::format("(offset {:08X})", d.at))) << "one line naming the file and the offset";
    EXPECT_EQ(Bytes(main.address(), main.size()), bytes);
  }
  // A head that leaves the block: the file starts 16 bytes before its end.
  orv::testing::GuardedInput physical(std::vector<u8>(64, 0));
  orv::testing::GuardedInput main(stored);
  const u32 late = main.address() + main.size() - 16;
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(ModelFile::FixupWithin(late, late, physical.address(), {main.address(), main.size()},
                                   {physical.address(), physical.size()}),
            0u);
  EXPECT_TRUE(log.Contains(fmt::format("its head is outside its block (offset {:08X})", main.size() - 16)));
  EXPECT_EQ(Bytes(main.address(), main.size()), stored);
}

// Every render resource is checked before a word of the file is written:
// one the fix-up would refuse, or one lying over the file's own words or
// records, refuses the whole file, untouched, with one line naming the file
// and the resource's offset.
TEST_F(GuardedModelFileTest, ARenderResourceThatWouldBeRefusedRefusesTheWholeFileUntouched) {
  struct Damage {
    const char* name;
    std::function<void(std::vector<u8>&)> apply;
    const char* said;
  };
  using orv::testing::ModelTableBuilder;
  auto put = [](std::vector<u8>& b, u32 at, u32 v) {
    for (u32 i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (24 - 8 * i));
  };
  const Damage damages[] = {
      {"some sixteen million nodes", [](auto& b) { b[ModelTableBuilder::kResource + 0x08] = 0x40; }, "nodes"},
      // Its entries would be the file's resource count and list word,
      // relocated before the file's loop read them again.
      {"its camera list on the file's head", [&](auto& b) { put(b, ModelTableBuilder::kResource + 0x34, 0); },
       "lies over the model file word"},
      {"its camera definition past the block",
       [&](auto& b) { put(b, ModelTableBuilder::kResource + 0x30, 0x7FFFFFF0 / 4); }, "camera list"},
      {"its header over the file's last record",
       [&](auto& b) { put(b, ModelTableBuilder::kResourceList, ModelTableBuilder::kLastRecord - 8); },
       "lies over the model file word"},
  };
  const orv::testing::ModelTableBuilder table = Model();
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<u8> bytes = table.StoredModel(0);
    d.apply(bytes);
    orv::testing::GuardedInput physical(std::vector<u8>(64, 0));
    orv::testing::GuardedInput main(bytes);
    orv::testing::ScopedLogCapture log;
    EXPECT_EQ(Fixup(main, physical), 0u);
    EXPECT_EQ(Bytes(main.address(), main.size()), bytes);
    const std::vector<std::string> lines = log.Messages();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines.front();
    EXPECT_NE(line.find("Model file"), std::string::npos) << line;
    EXPECT_NE(line.find(d.said), std::string::npos) << line;
  }
}

}  // namespace
