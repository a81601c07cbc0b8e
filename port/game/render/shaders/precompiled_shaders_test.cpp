/*
 * Drives the cache-file loader with files built in memory or written to a test game folder, then
 * looks at the trees, the recorded GPU calls, the log and the heap. File packs Records into the
 * file's byte layout, Place puts the bytes into guest memory, and VertexEntry and PixelEntry look
 * keys up again. A second fixture adds file roots for the tests that read files by name. Loops
 * that need empty trees either restart the fixture or clear the roots by hand.
 */
#include "port/game/render/shaders/precompiled_shaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/shader/shader_compiler.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shaders/file_to_memory.h"
#include "port/game/render/shaders/shader_cache.h"
#include "port/game/render/shaders/shader_texts.h"
#include "testing/file_roots.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

// A record before packing. code holds shader text, which File compiles, so the code in the file is
// longer than the bytes given here.
struct Record {
  std::vector<u32> key;  // 7 words (vertex) or 8 (pixel)
  std::vector<u32> words;
  std::vector<u8> code;
};

// Appends the most significant byte first, the byte order of guest words: 0x11223344 becomes 11 22
// 33 44.
void PutWord(std::vector<u8>& bytes, u32 word) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<u8>(word >> shift));
  }
}

// The compiler's code of a text of these bytes, as the cache-file tool
// writes it.
std::vector<u8> Code(bool pixel, const std::vector<u8>& text) {
  // The length goes along with the bytes, so a zero byte in a text, as in the first of the many
  // close keys, does not end it.
  return ShaderCompilerMicrocode(pixel ? "ps_3_0" : "vs_3_0",
                                 std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}
std::vector<u8> VertexCode(const std::vector<u8>& text) { return Code(false, text); }
std::vector<u8> PixelCode(const std::vector<u8>& text) { return Code(true, text); }

// Records' code bytes are the texts compiled for the file's kind (a pixel
// key has 8 words); no bytes stay no code.
std::vector<u8> File(const std::vector<Record>& records) {
  std::vector<u8> bytes;
  // A record is its key words, the count N, N binding words, the code size M and M bytes of code.
  // Nothing pads the end, so the next record starts at whatever byte the code stops.
  for (const Record& r : records) {
    for (u32 w : r.key) PutWord(bytes, w);
    PutWord(bytes, static_cast<u32>(r.words.size()));
    for (u32 w : r.words) PutWord(bytes, w);
    const std::vector<u8> code = r.code.empty() ? r.code : Code(r.key.size() == 8, r.code);
    PutWord(bytes, static_cast<u32>(code.size()));
    bytes.insert(bytes.end(), code.begin(), code.end());
  }
  return bytes;
}

// Only the first word varies, so keys made with different arguments part at the first comparison.
std::vector<u32> VertexKey(u32 first) { return {first, 2, 3, 4, 5, 6, 7}; }
// Pixel keys: the halfword at byte 26 (the low half of word 6) takes no part.
std::vector<u32> PixelKey(u32 first, u32 word6 = 0x00AA0000) { return {first, 2, 3, 4, 5, 6, word6, 8}; }

class PrecompiledShadersTest : public orv::testing::GuestTest {
 protected:
  u32 Place(const std::vector<u8>& bytes) { return image_.Bytes(bytes.data(), static_cast<u32>(bytes.size())); }

  // Builds the key in guest memory and searches the tree at the cache's current root slot; 0 means
  // that there is no such entry.
  u32 VertexEntry(const std::vector<u32>& key) {
    return ShaderCache::FindVertexEntry(ShaderCacheState().VertexRootSlot(),
                                        image_.Words({key[0], key[1], key[2], key[3], key[4], key[5], key[6]}));
  }
  u32 PixelEntry(const std::vector<u32>& key) {
    u32 k = image_.Reserve(32, 4);
    // The eight words overlay the key record: word 6 holds feature in its high half and ignored in
    // its low half.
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
  // The first and third records share a key but carry different words and code, so an overwritten
  // entry would show in the checks below.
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
  EXPECT_EQ(GpuRecorder::Get().shader_code(a.shader), VertexCode({0xC1, 0xC2, 0xC3, 0xC4, 0xC5}));
  EXPECT_EQ(a.bound, 0);

  ASSERT_NE(VertexEntry(VertexKey(2)), 0u);
  const auto& b = *Translate<VertexShaderCacheEntry>(VertexEntry(VertexKey(2)));
  EXPECT_EQ(b.bindingCount, 0u);
  EXPECT_EQ(b.bindingBlock, 0u) << "zero binding words, no block";
  EXPECT_EQ(GpuRecorder::Get().shader_code(b.shader), VertexCode({0xD1, 0xD2, 0xD3}));

  ASSERT_NE(VertexEntry(VertexKey(3)), 0u);
  const auto& c = *Translate<VertexShaderCacheEntry>(VertexEntry(VertexKey(3)));
  EXPECT_EQ(Bindings(c.bindingBlock, 1), (std::vector<u32>{0x31}));
  // Four records but three shaders: the repeated key is turned away before a shader is made for
  // it.
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuCreateVertexShader").size(), 3u);
}

TEST_F(PrecompiledShadersTest, PixelRecordsNeedNoAlignmentAndKeysEqualInTheirOrderAreOneEntry) {
  // A one-byte text compiles to 24 + 1 bytes, so the first record takes 32 + 4 + 4 + 4 + 25 = 69
  // bytes and the second begins at byte 69.
  std::vector<u8> file = File({
      {PixelKey(1), {0x11}, {0xA1}},              // leaves the next record unaligned
      {PixelKey(1, 0x00AA5555), {0x22}, {0xB1}},  // differs only in the ignored halfword
      {PixelKey(2), {0x33, 0x34, 0x35}, {0xC1, 0xC2}},
  });
  ShaderCache::AddPrecompiledPixelShader(Place(file), static_cast<u32>(file.size()));
  ASSERT_NE(PixelEntry(PixelKey(1)), 0u);
  const auto& a = *Translate<PixelShaderCacheEntry>(PixelEntry(PixelKey(1)));
  // The word is 0x11 and not 0x22: the first record stays, and the second, equal to it in the
  // order, is dropped.
  EXPECT_EQ(Bindings(a.bindingBlock, a.bindingCount), (std::vector<u32>{0x11}));
  ASSERT_NE(PixelEntry(PixelKey(2)), 0u);
  const auto& b = *Translate<PixelShaderCacheEntry>(PixelEntry(PixelKey(2)));
  EXPECT_EQ(Bindings(b.bindingBlock, b.bindingCount), (std::vector<u32>{0x33, 0x34, 0x35}));
  EXPECT_EQ(GpuRecorder::Get().shader_code(b.shader), PixelCode({0xC1, 0xC2}));
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuCreatePixelShader").size(), 2u);
}

TEST_F(PrecompiledShadersTest, EveryComparedFieldTellsKeysApartDownToTheLast) {
  // Each key after the first differs from it in one field only; the last
  // two records repeat keys already entered.
  std::vector<u32> vertex_last = VertexKey(1);
  // VertexKey ends in 7, so this key differs by one in the field compared last.
  vertex_last[6] = 8;
  std::vector<u32> vertex_middle = VertexKey(1);
  vertex_middle[3] = 0xFFFFFFFF;
  const std::vector<std::vector<u32>> vertex_keys = {VertexKey(1), vertex_last, vertex_middle, VertexKey(0)};
  std::vector<u32> pixel_last = PixelKey(1);
  pixel_last[7] = 9;
  // Word 6 has 0x00AA in its high half in the first key; 0x00AB and 0x00A9 lie on either side of
  // it.
  const std::vector<std::vector<u32>> pixel_keys = {PixelKey(1), pixel_last, PixelKey(1, 0x00AB0000),
                                                    PixelKey(1, 0x00A90000), PixelKey(0x80000000)};
  std::vector<Record> vertex_records, pixel_records;
  for (const auto& key : vertex_keys) vertex_records.push_back({key, {}, {0xC1}});
  for (const auto& key : pixel_keys) pixel_records.push_back({key, {}, {0xD1}});
  // The repeats carry other code, 0xEE, so the checks for 0xC1 and 0xD1 would fail if a repeat
  // replaced its entry.
  vertex_records.push_back({vertex_last, {}, {0xEE}});
  pixel_records.push_back({pixel_last, {}, {0xEE}});
  pixel_records.push_back({PixelKey(1, 0x00AB1234), {}, {0xEE}});  // the ignored halfword only
  const std::vector<u8> vertex = File(vertex_records);
  const std::vector<u8> pixel = File(pixel_records);
  ShaderCache::AddPrecompiledVertexShader(Place(vertex), static_cast<u32>(vertex.size()));
  ShaderCache::AddPrecompiledPixelShader(Place(pixel), static_cast<u32>(pixel.size()));
  // One creation for each distinct key; the repeats make none.
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuCreateVertexShader").size(), vertex_keys.size());
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuCreatePixelShader").size(), pixel_keys.size());
  for (const auto& key : vertex_keys) {
    ASSERT_NE(VertexEntry(key), 0u) << key[3] << " " << key[6];
    EXPECT_EQ(GpuRecorder::Get().shader_code(Translate<VertexShaderCacheEntry>(VertexEntry(key))->shader),
              VertexCode({0xC1}));
  }
  for (const auto& key : pixel_keys) {
    ASSERT_NE(PixelEntry(key), 0u) << key[6] << " " << key[7];
    EXPECT_EQ(GpuRecorder::Get().shader_code(Translate<PixelShaderCacheEntry>(PixelEntry(key))->shader),
              PixelCode({0xD1}));
  }
}

// Many keys that agree in their leading fields, so that the order is
// decided in every field (the pixel key's ignored halfword included): each
// distinct key is entered once and the table is a sound balanced tree, its
// heights, parents and in-order keys all checked.
TEST_F(PrecompiledShadersTest, ManyCloseKeysMakeABalancedTreeInKeyOrder) {
  // Checks links, heights and balance in one recursive pass and collects the keys in tree order on
  // the way.
  struct Walk {
    u32 key_words;
    bool pixel;
    std::vector<std::vector<u32>> in_order;
    // The subtree's height, or -2 where a link or height is wrong.
    s32 Check(u32 node, u32 parent) {
      // Height -1 for an empty subtree gives a leaf max(-1, -1) + 1 = 0.
      if (node == 0) {
        return -1;
      }
      // The link record lies 48 bytes into an entry, for vertex and pixel entries alike.
      const TreeLink& link = *Translate<TreeLink>(node + 48);
      if (link.parent != parent) {
        return -2;
      }
      // The node's key is added between the two descents, which yields left subtree, node, right
      // subtree.
      const s32 left = Check(link.left, node);
      std::vector<u32> key;
      for (u32 i = 0; i < key_words; ++i) key.push_back(Load<u32>(node + 4 * i));
      if (pixel) key[6] &= 0xFFFF0000u;
      in_order.push_back(key);
      const s32 right = Check(link.right, node);
      // A wrong subtree's -2 is passed on up to the root. Subtrees of heights 1 and -1 differ by
      // 2, so such a node fails as well.
      if (left == -2 || right == -2 || std::abs(left - right) > 1 || link.height != std::max(left, right) + 1) {
        return -2;
      }
      return link.height;
    }
  };
  for (const bool pixel : {false, true}) {
    SCOPED_TRACE(pixel ? "pixel" : "vertex");
    const u32 key_words = pixel ? 8 : 7;
    // Fixed seeds give the same keys on each run, so a failure can be repeated.
    std::mt19937 rng(pixel ? 5 : 6);
    std::vector<Record> records;
    std::set<std::vector<u32>> distinct;
    for (u32 i = 0; i < 600; ++i) {
      std::vector<u32> key;
      // Each word is 0, 1 or 0xFFFFFFFF, so many keys agree in several leading words. Seven such
      // words allow 3^7 = 2187 vertex keys, so the 600 records can also contain repeats.
      for (u32 w = 0; w < key_words; ++w) key.push_back(rng() % 3 == 0 ? 0xFFFFFFFFu : rng() % 2);
      // The random low half of word 6 must make no difference; ordered, with that half cleared, is
      // the key as the tree compares it.
      if (pixel) key[6] = (key[6] & 0xFFFF0000u) | (rng() & 0xFFFF);
      std::vector<u32> ordered = key;
      if (pixel) ordered[6] &= 0xFFFF0000u;
      // The set drops repeats and compares vectors word by word as unsigned numbers, which is the
      // order expected of the tree.
      distinct.insert(ordered);
      records.push_back({key, {i}, {static_cast<u8>(i)}});
    }
    const std::vector<u8> file = File(records);
    if (pixel) {
      ShaderCache::AddPrecompiledPixelShader(Place(file), static_cast<u32>(file.size()));
    } else {
      ShaderCache::AddPrecompiledVertexShader(Place(file), static_cast<u32>(file.size()));
    }
    Walk walk{key_words, pixel, {}};
    const u32 root = Load<u32>(pixel ? ShaderCacheState().PixelRootSlot() : ShaderCacheState().VertexRootSlot());
    EXPECT_GE(walk.Check(root, 0), 0) << "a height, balance or parent link is wrong";
    EXPECT_EQ(walk.in_order, std::vector<std::vector<u32>>(distinct.begin(), distinct.end()));
    // Repeats are looked up too, each with its own low half in word 6.
    for (const Record& r : records) {
      ASSERT_NE(pixel ? PixelEntry(r.key) : VertexEntry(r.key), 0u);
    }
  }
}

TEST_F(PrecompiledShadersTest, ARecordThatDoesNotFitEndsTheLoadAndKeepsTheOnesBefore) {
  const std::vector<u8> whole =
      File({{VertexKey(1), {0x11}, {0xA1, 0xA2}}, {VertexKey(2), {0x21, 0x22}, {0xB1, 0xB2, 0xB3}}});
  // Key, word count, one word and code size take 40 bytes, and a two-byte text compiles to 24 + 2
  // more, so the second record starts at byte 66.
  const u32 first_size = 28 + 4 + 4 + 4 + 24 + 2;
  struct Case {
    const char* name;
    u32 cut;  // bytes of the second record kept
  };
  // In the second record the key is bytes 0 to 27, the word count 28 to 31, the two words 32 to 39
  // and the code size 40 to 43, with the code from 44 on. Each cut falls inside the part it names.
  const Case cases[] = {
      {"inside the key", 10},       {"inside the word count", 30}, {"inside the words", 36},
      {"inside the code size", 42}, {"inside the code", 46},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh start: with key 1 left over from the case before, its record would
    // be a repeat, no shader would be made and the count of one would fail.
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
  // 0x3FFFFFFF words are 0xFFFFFFFC bytes, and 0xFFFFFFFF words have the same low 32 bits, so
  // adding a position of 4 or more would wrap to a small number.
  for (u32 word_count : {0x3FFFFFFFu, 0xFFFFFFFFu}) {
    std::vector<u8> bad = file;
    PutWord(bad, 9);  // a key of one word, then the rest of it
    // Fills the key up to its 28 bytes: the 9 and six zero words.
    bad.resize(file.size() + 28, 0);
    PutWord(bad, word_count);
    ScopedLogCapture capture;
    ShaderCache::AddPrecompiledVertexShader(Place(bad), static_cast<u32>(bad.size()));
    EXPECT_TRUE(capture.Contains("the rest of the file is not loaded")) << word_count;
  }
}

TEST_F(PrecompiledShadersTest, EntriesGoIntoTheCurrentSet) {
  // The set is chosen by hand, without a switch, to show that the add goes by currentSet.
  ShaderCacheState().currentSet = 1;
  std::vector<u8> file = File({{VertexKey(5), {}, {0x01}}});
  ShaderCache::AddPrecompiledVertexShader(Place(file), static_cast<u32>(file.size()));
  EXPECT_EQ(ShaderCacheState().vertexRoots[0], 0u);
  EXPECT_NE(ShaderCacheState().vertexRoots[1], 0u);
}

TEST_F(PrecompiledShadersTest, FilesLoadedElsewhereAreEnteredAndMarked) {
  std::vector<u8> vertex = File({{VertexKey(1), {}, {0x01}}});
  std::vector<u8> pixel = File({{PixelKey(1), {}, {0x02}}});
  // Only the third word (data) and the fourth (size) of a load record are read by the handlers, so
  // the first two stay 0.
  u32 vertex_record = image_.Words({0, 0, Place(vertex), static_cast<u32>(vertex.size())});
  u32 pixel_record = image_.Words({0, 0, Place(pixel), static_cast<u32>(pixel.size())});
  ShaderCache::OnVertexFileLoaded(vertex_record);
  // Nothing waits before these checks, so the add has to be finished when the handler returns.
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
  // Only the pixel records have a binding word, so the destroy meets entries with a block and
  // entries without one.
  for (u32 i = 0; i < 6; ++i) {
    pixel_records.push_back({PixelKey(i), {i}, {0x01}});
    vertex_records.push_back({VertexKey(i), {}, {0x02}});
  }
  std::vector<u8> pixel = File(pixel_records);
  std::vector<u8> vertex = File(vertex_records);
  ShaderCache::AddPrecompiledPixelShader(Place(pixel), static_cast<u32>(pixel.size()));
  ShaderCache::AddPrecompiledVertexShader(Place(vertex), static_cast<u32>(vertex.size()));
  // Read before the destroy, because the entry that holds it is gone afterwards.
  u32 shader = Translate<PixelShaderCacheEntry>(PixelEntry(PixelKey(3)))->shader;
  // The pixel root goes into the third word and the vertex root into the fourth, where
  // DestroyTables looks for them.
  u32 owner = image_.Words({0, 0, ShaderCacheState().pixelRoots[0], ShaderCacheState().vertexRoots[0]});
  // Drops the calls made while the entries were added, so that the count below covers the destroy
  // alone.
  GpuRecorder::Get().ClearCalls();
  ShaderCache::DestroyTables(owner);
  EXPECT_EQ(Load<u32>(owner + 8), 0u);
  EXPECT_EQ(Load<u32>(owner + 12), 0u);
  // Six pixel and six vertex shaders, one release each.
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuResource::Release").size(), 12u);
  EXPECT_TRUE(GpuRecorder::Get().shader_code(shader).empty());
  ShaderCache::DestroyTables(owner);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuResource::Release").size(), 12u) << "empty words destroy nothing";
}

TEST_F(PrecompiledShadersTest, ARecordThatCannotBeEnteredIsSkippedAndTheNextAdded) {
  // Code of size 0 makes no shader; the second record has no entry when the
  // first allocation of the add is refused.
  struct Case {
    const char* name;
    std::vector<u8> first_code;
    bool fail_entry;
    const char* log;
    u32 spoil = 0;  // a byte of the first record's code changed (0: none)
  };
  const Case cases[] = {
      {"no shader", {}, false, "has no shader; it is skipped"},
      {"no entry", {0x01}, true, "has no entry; it is skipped"},
      {"code the runtime refuses: a wrong tag", {0x01}, false, "has no shader; it is skipped", 1},
      {"code the runtime refuses: a changed text", {0x01}, false, "has no shader; it is skipped", 24}};
  for (const Case& c : cases) {
    GuestTest::TearDown();
    GuestTest::SetUp();
    std::vector<u8> file = File({{VertexKey(1), {0x11}, c.first_code}, {VertexKey(2), {0x22}, {0x02}}});
    // The first record's code starts at byte 28 + 4 + 4 + 4 = 40, so a spoil of 1 changes byte 41,
    // and one of 24 changes byte 64, the first byte of the text behind the 24 leading ones.
    if (c.spoil != 0) file[28 + 4 + 4 + 4 + c.spoil] ^= 0x40;
    // The file is placed before the refusal is set up, so that the refusal falls on the add.
    const u32 data = Place(file);
    ScopedLogCapture capture;
    {
      // The refusal ends with this block, so the lookups below run with allocation working again.
      // In the other cases the pointer stays null.
      std::unique_ptr<allocation_failure_testing::ScopedRequestFailure> fail;
      if (c.fail_entry) {
        fail = std::make_unique<allocation_failure_testing::ScopedRequestFailure>(0, AllocatorKind::kA);
      }
      ShaderCache::AddPrecompiledVertexShader(data, static_cast<u32>(file.size()));
    }
    EXPECT_EQ(VertexEntry(VertexKey(1)), 0u) << c.name << ": no entry with shader 0 blocks its key";
    // Finding the second key shows that the load went past the whole of the skipped record.
    const u32 second = VertexEntry(VertexKey(2));
    ASSERT_NE(second, 0u) << c.name;
    EXPECT_NE(Translate<VertexShaderCacheEntry>(second)->shader, 0u);
    EXPECT_TRUE(capture.Contains(c.log)) << c.name;
    EXPECT_TRUE(capture.Contains("record 0 at byte 0")) << c.name << ": the line names the record";
  }
}

TEST_F(PrecompiledShadersTest, CountsThatWrapThirtyTwoBitsAreTooLarge) {
  // 0x40000001 words are 4 bytes in 32-bit arithmetic.
  for (u32 count : {0x40000001u, 0x3FFFFFFFu, 0xFFFFFFFFu}) {
    std::vector<u8> bad = File({{VertexKey(1), {}, {0xA1}}});
    for (u32 w : VertexKey(2)) PutWord(bad, w);
    PutWord(bad, count);
    // If the size wrapped to 4, these words would pass for the rest of a record: one binding word,
    // a code size of 1 and enough bytes for the code. Only a check without the wrap turns the
    // record away.
    for (int i = 0; i < 4; ++i) PutWord(bad, 1);
    ScopedLogCapture capture;
    ShaderCache::AddPrecompiledVertexShader(Place(bad), static_cast<u32>(bad.size()));
    EXPECT_TRUE(capture.Contains("the rest of the file is not loaded")) << count;
    EXPECT_EQ(VertexEntry(VertexKey(2)), 0u) << count;
  }
}

TEST_F(PrecompiledShadersTest, MalformedFilesBetweenGuardPagesAreReadOnlyInsideThemAndGiveEverythingBack) {
  // Each file opens with a whole record without binding words (N = 0), then
  // a record broken as named; it lies right before a no-access page, so a
  // read past its end faults.
  struct Case {
    const char* name;
    bool pixel;
    std::vector<u8> file;
  };
  std::vector<Case> cases;
  for (const bool pixel : {false, true}) {
    const u32 key_size = pixel ? 32u : 28u;
    const std::vector<u32> first = pixel ? PixelKey(1) : VertexKey(1);
    const std::vector<u32> second = pixel ? PixelKey(2) : VertexKey(2);
    const std::vector<u8> whole = File({{first, {}, {0xA1, 0xA2}}});
    const std::vector<u8> two = File({{first, {}, {0xA1, 0xA2}}, {second, {0x21}, {0xB1}}});
    // Keeps the whole first record and the given number of bytes of the second.
    auto cut = [&](u32 keep) { return std::vector<u8>(two.begin(), two.begin() + whole.size() + keep); };
    // Appends a record that holds one binding word and one code byte whatever its counts say, so
    // only the counts 1 and 1 would match its length.
    auto with_counts = [&](u32 words, u32 code) {
      std::vector<u8> f = whole;
      for (u32 w : second) PutWord(f, w);
      PutWord(f, words);
      PutWord(f, 0x21);
      PutWord(f, code);
      f.push_back(0xB1);
      return f;
    };
    // Leaves 25 of 28 bytes for a vertex key and 29 of 32 for a pixel key.
    cases.push_back({"a truncated key", pixel, cut(key_size - 3)});
    // After N only 4 + 4 + 1 = 9 bytes follow, while three words need 12.
    cases.push_back({"N past the end", pixel, with_counts(3, 1)});
    cases.push_back({"M past the end", pixel, with_counts(1, 2)});
    cases.push_back({"N = 0x40000001", pixel, with_counts(0x40000001u, 1)});
    // Found by fuzzing: a pixel shader of no size is read by its address,
    // here the file's end.
    std::vector<u8> no_code = with_counts(1, 0);
    // Without its code byte the file ends right after M, so the address of the code is the end of
    // the file.
    no_code.pop_back();
    cases.push_back({"M = 0 at the end", pixel, no_code});
  }
  // Taken once, before the first case: each case has to bring the heap back to this count, and a
  // block lost in one would show in the later ones too.
  const u32 blocks_before = [] {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s.usedBlocks.value();
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.pixel ? " (pixel)" : " (vertex)"));
    orv::testing::GuardedInput input(c.file, 1);
    ScopedLogCapture capture;
    // Creations from earlier cases must not count towards the single one expected below.
    GpuRecorder::Get().ClearCalls();
    if (c.pixel) {
      ShaderCache::AddPrecompiledPixelShader(input.address(), input.size());
      EXPECT_NE(PixelEntry(PixelKey(1)), 0u) << "the whole record before is kept";
      EXPECT_EQ(PixelEntry(PixelKey(2)), 0u);
    } else {
      ShaderCache::AddPrecompiledVertexShader(input.address(), input.size());
      EXPECT_NE(VertexEntry(VertexKey(1)), 0u) << "the whole record before is kept";
      EXPECT_EQ(VertexEntry(VertexKey(2)), 0u);
    }
    EXPECT_TRUE(capture.Contains("record 1 at byte")) << "the line names the broken record";
    // Only the whole record makes a shader; in the case with M = 0 the broken one causes no
    // creation call either.
    EXPECT_EQ(GpuRecorder::Get().CallsNamed(c.pixel ? "GpuCreatePixelShader" : "GpuCreateVertexShader").size(), 1u);
    const u32 owner = image_.Words(
        {0, 0, Load<u32>(ShaderCacheState().PixelRootSlot()), Load<u32>(ShaderCacheState().VertexRootSlot())});
    ShaderCache::DestroyTables(owner);
    // DestroyTables cleared the copies in owner, not the cache's own root slots. Left as they
    // were, these would lead the next case into freed entries.
    Store<u32>(ShaderCacheState().PixelRootSlot(), 0);
    Store<u32>(ShaderCacheState().VertexRootSlot(), 0);
    HeapStatistics after{};
    AllocatorA().GetStatistics(&after);
    EXPECT_EQ(after.usedBlocks.value(), blocks_before) << "every entry and block given back";
  }
}

TEST_F(PrecompiledShadersTest, CacheFileNamesTakeTheirSixPartsInOrder) {
  const u32 buffer = image_.Reserve(kPrecompiledShaderNameSize, 4);
  struct Case {
    u32 startup;
    bool pixel;
    const char* name;
  };
  // The start-up choice changes the prefix only; the kind changes the cache name and the suffix.
  const Case cases[] = {{0, true, "shaders\\common_xpu_0.psc"},
                        {1, true, "game:\\shaders\\common_xpu_0.psc"},
                        {0, false, "shaders\\common_xvu_0.vsc"},
                        {1, false, "game:\\shaders\\common_xvu_0.vsc"}};
  for (const Case& c : cases) {
    const u32 suffix = c.pixel ? ShaderTexts::PixelSuffix() : ShaderTexts::VertexSuffix();
    const u32 tag = c.pixel ? PixelShaderGenerator::GetFileTag() : VertexShaderGenerator::GetFileTag();
    EXPECT_EQ(FormatShaderCacheFileName(suffix, tag, buffer, c.startup), 1u);
    EXPECT_EQ(std::string(Translate<const char>(buffer)), c.name);
  }
  // A cache name too long for the buffer leaves an empty name.
  const std::string long_tag(kPrecompiledShaderNameSize, 'v');
  EXPECT_EQ(FormatShaderCacheFileName(ShaderTexts::PixelSuffix(), image_.Text(long_tag), buffer, 0), 0u);
  EXPECT_EQ(Load<u8>(buffer), 0);
}

class StartupLoadTest : public PrecompiledShadersTest {
 protected:
  void SetUp() override {
    // The file roots are made after the base set-up and removed before its tear-down, so they
    // exist only while the guest state does.
    PrecompiledShadersTest::SetUp();
    roots_ = std::make_unique<orv::testing::ScopedFileRoots>();
  }
  void TearDown() override {
    roots_.reset();
    PrecompiledShadersTest::TearDown();
  }
  // Puts a file into the shaders folder of the game root, where both the start-up names and a
  // plain relative path lead.
  void Write(const char* name, const std::vector<u8>& bytes) {
    orv::testing::ScopedFileRoots::Write(roots_->game() / "shaders" / name, bytes);
  }
  std::unique_ptr<orv::testing::ScopedFileRoots> roots_;
};

TEST_F(StartupLoadTest, TheDefaultSetsFilesAreReadAddedAndFreed) {
  Write("common_xvu_0.vsc", File({{VertexKey(1), {0x11}, {0x01}}, {VertexKey(2), {}, {0x02}}}));
  Write("common_xpu_0.psc", File({{PixelKey(7), {}, {0x03}}}));
  // Taken after the files are written and right before the load, so the difference is the load's
  // own.
  HeapStatistics before{};
  AllocatorA().GetStatistics(&before);
  ShaderCache::LoadPrecompiledFiles();
  EXPECT_NE(VertexEntry(VertexKey(1)), 0u);
  EXPECT_NE(VertexEntry(VertexKey(2)), 0u);
  EXPECT_NE(PixelEntry(PixelKey(7)), 0u);
  EXPECT_EQ(ShaderCacheState().lookupSwitch, 1);
  HeapStatistics after{};
  AllocatorA().GetStatistics(&after);
  // Three entries and one binding block stay; the file buffers went back.
  EXPECT_EQ(after.usedBlocks, before.usedBlocks + 4);
}

TEST_F(StartupLoadTest, TheStartUpLoadReadsTheDefaultSetEvenAfterASwitch) {
  Write("common_xpu_0.psc", File({{PixelKey(7), {}, {0x03}}}));
  // The two files hold different keys, so the key that is found tells which file was read.
  Write("sky_xpu_0.psc", File({{PixelKey(8), {}, {0x03}}}));
  const char sky[] = "sky";
  // Writes the name directly, because LoadShaderFromNamedSource would also switch the set and
  // request files. sizeof takes the terminator along.
  std::memcpy(Translate<char>(ShaderSetNameAddress()), sky, sizeof(sky));
  ShaderCache::LoadPrecompiledFiles();
  EXPECT_NE(PixelEntry(PixelKey(7)), 0u);
  EXPECT_EQ(PixelEntry(PixelKey(8)), 0u) << "the switched-to set's files come through the resource manager";
}

TEST_F(StartupLoadTest, MissingOrEmptyFilesAddNothingAndTheSwitchIsSetAnyway) {
  // The vertex file is there but empty and the pixel file is missing, so one load covers both.
  Write("common_xvu_0.vsc", {});
  orv::testing::ScopedLogCapture capture;
  ShaderCache::LoadPrecompiledFiles();
  EXPECT_EQ(ShaderCacheState().vertexRoots[0], 0u);
  EXPECT_EQ(ShaderCacheState().pixelRoots[0], 0u);
  EXPECT_EQ(ShaderCacheState().lookupSwitch, 1);
  EXPECT_TRUE(capture.Messages().empty()) << "a set without files is not an error";
}

TEST_F(StartupLoadTest, ANamedFileIsLoadedByEitherKind) {
  // The name follows no set pattern, which shows that the path is used as given.
  Write("extra.psc", File({{PixelKey(3), {}, {0x03}}}));
  EXPECT_EQ(ShaderCache::LoadPixelCacheFile(image_.Text("shaders\\extra.psc")), 1u);
  EXPECT_NE(PixelEntry(PixelKey(3)), 0u);
  EXPECT_EQ(ShaderCache::LoadVertexCacheFile(image_.Text("shaders\\none.vsc")), 1u) << "1 even without a file";
}

}  // namespace
