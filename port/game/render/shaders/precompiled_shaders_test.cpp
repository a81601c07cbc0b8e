#include "port/game/render/shaders/precompiled_shaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "port/game/render/shaders/shader_cache.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

struct Record {
  std::vector<u32> key;  // 7 words (vertex) or 8 (pixel)
  std::vector<u32> words;
  std::vector<u8> code;
};

void PutWord(std::vector<u8>& bytes, u32 word) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<u8>(word >> shift));
  }
}

std::vector<u8> File(const std::vector<Record>& records) {
  std::vector<u8> bytes;
  for (const Record& r : records) {
    for (u32 w : r.key) PutWord(bytes, w);
    PutWord(bytes, static_cast<u32>(r.words.size()));
    for (u32 w : r.words) PutWord(bytes, w);
    PutWord(bytes, static_cast<u32>(r.code.size()));
    bytes.insert(bytes.end(), r.code.begin(), r.code.end());
  }
  return bytes;
}

std::vector<u32> VertexKey(u32 first) { return {first, 2, 3, 4, 5, 6, 7}; }
// Pixel keys: the halfword at byte 26 (the low half of word 6) takes no part.
std::vector<u32> PixelKey(u32 first, u32 word6 = 0x00AA0000) { return {first, 2, 3, 4, 5, 6, word6, 8}; }

class PrecompiledShadersTest : public orv::testing::GuestTest {
 protected:
  u32 Place(const std::vector<u8>& bytes) { return image_.Bytes(bytes.data(), static_cast<u32>(bytes.size())); }

  u32 VertexEntry(const std::vector<u32>& key) {
    return ShaderCache::FindVertexEntry(ShaderCacheState().VertexRootSlot(),
                                        image_.Words({key[0], key[1], key[2], key[3], key[4], key[5], key[6]}));
  }
  u32 PixelEntry(const std::vector<u32>& key) {
    u32 k = image_.Reserve(32, 4);
    for (u32 i = 0; i < 8; ++i) Store<u32>(k + i * 4, key[i]);
    return ShaderCache::FindPixelEntry(ShaderCacheState().PixelRootSlot(), k);
  }

  std::vector<u32> Bindings(u32 block, u32 count) {
    std::vector<u32> words;
    for (u32 i = 0; i < count; ++i) words.push_back(Load<u32>(block + i * 4));
    return words;
  }

  ImageBuilder image_;
};

TEST_F(PrecompiledShadersTest, AVertexFileEntersEachNewKeyOnceWithItsWordsAndShader) {
  std::vector<u8> file = File({
      {VertexKey(1), {0x11, 0x12}, {0xC1, 0xC2, 0xC3, 0xC4, 0xC5}},
      {VertexKey(2), {}, {0xD1, 0xD2, 0xD3}},  // no binding words
      {VertexKey(1), {0x99}, {0xEE}},          // the first key again
      {VertexKey(3), {0x31}, {0xF1}},          // read after the skipped one
  });
  ShaderCache::AddPrecompiledVertexShader(Place(file), static_cast<u32>(file.size()));

  const auto& a = *Translate<VertexShaderCacheEntry>(VertexEntry(VertexKey(1)));
  ASSERT_NE(VertexEntry(VertexKey(1)), 0u);
  EXPECT_EQ(a.bindingCount, 2u);
  EXPECT_EQ(Bindings(a.bindingBlock, 2), (std::vector<u32>{0x11, 0x12})) << "the skipped record changed nothing";
  EXPECT_EQ(GpuRecorder::Get().shader_code(a.shader), (std::vector<u8>{0xC1, 0xC2, 0xC3, 0xC4, 0xC5}));
  EXPECT_EQ(a.bound, 0);

  ASSERT_NE(VertexEntry(VertexKey(2)), 0u);
  const auto& b = *Translate<VertexShaderCacheEntry>(VertexEntry(VertexKey(2)));
  EXPECT_EQ(b.bindingCount, 0u);
  EXPECT_EQ(b.bindingBlock, 0u) << "zero binding words, no block";
  EXPECT_EQ(GpuRecorder::Get().shader_code(b.shader), (std::vector<u8>{0xD1, 0xD2, 0xD3}));

  ASSERT_NE(VertexEntry(VertexKey(3)), 0u);
  const auto& c = *Translate<VertexShaderCacheEntry>(VertexEntry(VertexKey(3)));
  EXPECT_EQ(Bindings(c.bindingBlock, 1), (std::vector<u32>{0x31}));
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuCreateVertexShader").size(), 3u);
}

TEST_F(PrecompiledShadersTest, PixelRecordsNeedNoAlignmentAndKeysEqualInTheirOrderAreOneEntry) {
  std::vector<u8> file = File({
      {PixelKey(1), {0x11}, {0xA1}},              // leaves the next record unaligned
      {PixelKey(1, 0x00AA5555), {0x22}, {0xB1}},  // differs only in the ignored halfword
      {PixelKey(2), {0x33, 0x34, 0x35}, {0xC1, 0xC2}},
  });
  ShaderCache::AddPrecompiledPixelShader(Place(file), static_cast<u32>(file.size()));
  ASSERT_NE(PixelEntry(PixelKey(1)), 0u);
  const auto& a = *Translate<PixelShaderCacheEntry>(PixelEntry(PixelKey(1)));
  EXPECT_EQ(Bindings(a.bindingBlock, a.bindingCount), (std::vector<u32>{0x11}));
  ASSERT_NE(PixelEntry(PixelKey(2)), 0u);
  const auto& b = *Translate<PixelShaderCacheEntry>(PixelEntry(PixelKey(2)));
  EXPECT_EQ(Bindings(b.bindingBlock, b.bindingCount), (std::vector<u32>{0x33, 0x34, 0x35}));
  EXPECT_EQ(GpuRecorder::Get().shader_code(b.shader), (std::vector<u8>{0xC1, 0xC2}));
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuCreatePixelShader").size(), 2u);
}

TEST_F(PrecompiledShadersTest, ARecordThatDoesNotFitEndsTheLoadAndKeepsTheOnesBefore) {
  const std::vector<u8> whole =
      File({{VertexKey(1), {0x11}, {0xA1, 0xA2}}, {VertexKey(2), {0x21, 0x22}, {0xB1, 0xB2, 0xB3}}});
  const u32 first_size = 28 + 4 + 4 + 4 + 2;
  struct Case {
    const char* name;
    u32 cut;  // bytes of the second record kept
  };
  const Case cases[] = {
      {"inside the key", 10},       {"inside the word count", 30}, {"inside the words", 36},
      {"inside the code size", 42}, {"inside the code", 46},
  };
  for (const Case& c : cases) {
    GuestTest::TearDown();
    GuestTest::SetUp();
    std::vector<u8> file(whole.begin(), whole.begin() + first_size + c.cut);
    ScopedLogCapture capture;
    ShaderCache::AddPrecompiledVertexShader(Place(file), static_cast<u32>(file.size()));
    EXPECT_NE(VertexEntry(VertexKey(1)), 0u) << c.name;
    EXPECT_EQ(VertexEntry(VertexKey(2)), 0u) << c.name;
    EXPECT_TRUE(capture.Contains("the rest of the file is not loaded")) << c.name;
    EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuCreateVertexShader").size(), 1u) << c.name;
  }

  // Counts that would wrap a 32-bit sum are still too large.
  std::vector<u8> file = File({{VertexKey(1), {}, {0xA1}}});
  for (u32 word_count : {0x3FFFFFFFu, 0xFFFFFFFFu}) {
    std::vector<u8> bad = file;
    PutWord(bad, 9);  // a key of one word, then the rest of it
    bad.resize(file.size() + 28, 0);
    PutWord(bad, word_count);
    ScopedLogCapture capture;
    ShaderCache::AddPrecompiledVertexShader(Place(bad), static_cast<u32>(bad.size()));
    EXPECT_TRUE(capture.Contains("the rest of the file is not loaded")) << word_count;
  }
}

TEST_F(PrecompiledShadersTest, EntriesGoIntoTheCurrentSet) {
  ShaderCacheState().currentSet = 1;
  std::vector<u8> file = File({{VertexKey(5), {}, {0x01}}});
  ShaderCache::AddPrecompiledVertexShader(Place(file), static_cast<u32>(file.size()));
  EXPECT_EQ(ShaderCacheState().vertexRoots[0], 0u);
  EXPECT_NE(ShaderCacheState().vertexRoots[1], 0u);
}

TEST_F(PrecompiledShadersTest, FilesLoadedElsewhereAreEnteredAndMarked) {
  std::vector<u8> vertex = File({{VertexKey(1), {}, {0x01}}});
  std::vector<u8> pixel = File({{PixelKey(1), {}, {0x02}}});
  u32 vertex_record = image_.Words({0, 0, Place(vertex), static_cast<u32>(vertex.size())});
  u32 pixel_record = image_.Words({0, 0, Place(pixel), static_cast<u32>(pixel.size())});
  ShaderCache::OnVertexFileLoaded(vertex_record);
  EXPECT_EQ(ShaderCacheState().vertexSetLoaded, 1);
  EXPECT_EQ(ShaderCacheState().pixelSetLoaded, 0);
  ShaderCache::OnPixelFileLoaded(pixel_record);
  EXPECT_EQ(ShaderCacheState().pixelSetLoaded, 1);
  EXPECT_NE(VertexEntry(VertexKey(1)), 0u);
  EXPECT_NE(PixelEntry(PixelKey(1)), 0u);

  // An empty file enters nothing but still counts as loaded.
  ShaderCacheState().vertexSetLoaded = 0;
  ShaderCache::OnVertexFileLoaded(image_.Words({0, 0, 0, 0}));
  EXPECT_EQ(ShaderCacheState().vertexSetLoaded, 1);
}

TEST_F(PrecompiledShadersTest, DestroyingTheTablesReleasesEveryShaderAndBlock) {
  std::vector<Record> pixel_records;
  std::vector<Record> vertex_records;
  for (u32 i = 0; i < 6; ++i) {
    pixel_records.push_back({PixelKey(i), {i}, {0x01}});
    vertex_records.push_back({VertexKey(i), {}, {0x02}});
  }
  std::vector<u8> pixel = File(pixel_records);
  std::vector<u8> vertex = File(vertex_records);
  ShaderCache::AddPrecompiledPixelShader(Place(pixel), static_cast<u32>(pixel.size()));
  ShaderCache::AddPrecompiledVertexShader(Place(vertex), static_cast<u32>(vertex.size()));
  u32 shader = Translate<PixelShaderCacheEntry>(PixelEntry(PixelKey(3)))->shader;
  u32 owner = image_.Words({0, 0, ShaderCacheState().pixelRoots[0], ShaderCacheState().vertexRoots[0]});
  GpuRecorder::Get().ClearCalls();
  ShaderCache::DestroyTables(owner);
  EXPECT_EQ(Load<u32>(owner + 8), 0u);
  EXPECT_EQ(Load<u32>(owner + 12), 0u);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuResource::Release").size(), 12u);
  EXPECT_TRUE(GpuRecorder::Get().shader_code(shader).empty());
  ShaderCache::DestroyTables(owner);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuResource::Release").size(), 12u) << "empty words destroy nothing";
}

}  // namespace
