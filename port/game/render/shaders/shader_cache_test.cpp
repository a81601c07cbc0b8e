/*
 * Drives the shader cache from key building to the destruction of a whole set. Descriptions are
 * laid out in guest memory, and a lookup on one either finds a built entry or answers 0 and may
 * queue a build for a worker thread. The lookup tests therefore ask, call WaitForBuilds and ask
 * again, and they read the build counter, the pool counts or the recorded GPU calls after the
 * wait. The last test needs no worker and puts entries into the pixel tree by hand.
 */
#include "port/game/render/shaders/shader_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "port/game/render/shaders/shader_cache_key.h"
#include "port/game/render/shaders/shader_test_support.h"

namespace {

using shader_test::ShaderCacheFixture;

class ShaderCacheTest : public ShaderCacheFixture {
 protected:
  // Thirty-two bytes hold the pixel key's eight words; the vertex key fills seven, so seven are
  // read back. The half-words at 24 and 26 come back as one word: 0xB and 0x1 read as 0x000B0001.
  std::vector<u32> Key(u32 description, bool pixel) {
    const u32 out = image_.Reserve(32, 4);
    if (pixel) {
      ShaderCache::MakePixelKey(out, description);
    } else {
      ShaderCache::MakeVertexKey(out, description);
    }
    std::vector<u32> words;
    for (u32 i = 0; i < (pixel ? 8u : 7u); ++i) words.push_back(Load<u32>(out + i * 4));
    return words;
  }

  // A geometry block whose first and last words are given, and a ten-word
  // parameter block whose ninth and tenth are.
  u32 Geometry(u32 first, u32 last) {
    const u32 block = image_.Reserve(sizeof(GeometryBlock), 4);
    *Translate<GeometryBlock>(block) = {};
    Translate<GeometryBlock>(block)->hash = first;
    Translate<GeometryBlock>(block)->last = last;
    return block;
  }
  // The vertex key takes the word at index 8 (byte 32) and the pixel key the one at index 9 (byte
  // 36).
  u32 Parameters(u32 ninth, u32 tenth) { return image_.Words({0, 0, 0, 0, 0, 0, 0, 0, ninth, tenth}); }

  // The argument goes to floatCount, which is in neither key: descriptions made here with
  // different arguments have equal keys. Flag 0x2 stays in the pixel key and is dropped from the
  // vertex key, whose mask 0x0C2F57A1 lacks that bit.
  ShaderDescription Plain(u32 value_e = 0x55) {
    ShaderDescription d{};
    d.flags = 0x2;
    d.vertexKind = 7;
    d.floatCount = value_e;
    return d;
  }
};

TEST_F(ShaderCacheTest, KeysTakeTheirFieldsAsTabled) {
  struct Case {
    const char* name;
    // The case names call stageFields value A, keyHalf value C and modeWord value D.
    u32 flags;
    u32 featureBits;
    u32 stageFields;
    u16 stageBitPairs;
    u16 keyHalf;
    u32 modeWord;
    std::vector<u32> pixel;   // words 2 to 7
    std::vector<u32> vertex;  // words 2 to 6
  };
  // Flag 0x10 is not in the vertex mask, so it is gone before the vertex key tests for plain
  // values, and value A stays 0xA. Flag 0x4000 is in the mask, survives, and turns value A to 0.
  // With 0x4600 and value D at 0 the vertex flags lose 0x600 and end as 0x4000.
  const Case cases[] = {
      {"plain values enter both keys",
       0x20,
       0xF,
       0xA,
       0xB,
       0x1,
       0xD,
       {0x20, 9, 0x8, 0xA, 0x000B0001, 0xD},
       {0x20, 9, 0xF, 0xA, 0xD}},
      {"bit 4 zeroes the pixel values; the vertex mask drops it",
       0x10,
       0xF,
       0xA,
       0xB,
       0x1,
       0xD,
       {0x10, 9, 0x8, 0, 0, 0xD},
       {0x0, 9, 0xF, 0xA, 0xD}},
      {"bit 14 zeroes both", 0x4000, 0xF, 0xA, 0xB, 0x1, 0xD, {0x4000, 9, 0x8, 0, 0, 0xD}, {0x4000, 9, 0xF, 0, 0xD}},
      {"bit 31 clear masks the vertex flags", 0x00000042, 0, 0, 0, 0, 0, {0x42, 9, 0, 0, 0, 0}, {0x0, 9, 0, 0, 0}},
      {"bit 31 set keeps them", 0x80000052, 0, 0xA, 0, 1, 0, {0x80000052, 9, 0, 0, 0, 0}, {0x80000052, 9, 0, 0, 0}},
      {"bits 9 and 10 go under 0x4010 without value D",
       0x4600,
       0,
       0,
       0,
       0,
       0,
       {0x4600, 9, 0, 0, 0, 0},
       {0x4000, 9, 0, 0, 0}},
      {"value D keeps bits 9 and 10", 0x4600, 0, 0, 0, 0, 5, {0x4600, 9, 0, 0, 0, 5}, {0x4600, 9, 0, 0, 5}},
      {"bit 7 folds into bit 0", 0x80, 0, 0, 0, 0, 0, {0x80, 9, 0, 0, 0, 0}, {0x1, 9, 0, 0, 0}},
      {"bits 0 and 7 fold into bit 0", 0x81, 0, 0, 0, 0, 0, {0x81, 9, 0, 0, 0, 0}, {0x1, 9, 0, 0, 0}},
      {"vertex value A needs value C bit 0 or value D",
       0x20,
       0,
       0xA,
       0,
       0x2,
       0,
       {0x20, 9, 0, 0xA, 0x00000002, 0},
       {0x20, 9, 0, 0, 0}},
      {"value C bit 0 alone brings vertex value A",
       0x20,
       0,
       0xA,
       0,
       0x3,
       0,
       {0x20, 9, 0, 0xA, 0x00000003, 0},
       {0x20, 9, 0, 0xA, 0}},
  };
  const u32 geometry = Geometry(0x6E01, 0x6E15);
  const u32 parameters = Parameters(0x9009, 0x100A);
  for (const Case& c : cases) {
    ShaderDescription d{};
    d.geometry = geometry;
    d.parameters = parameters;
    d.flags = c.flags;
    d.vertexKind = 9;
    d.featureBits = c.featureBits;
    d.stageFields = c.stageFields;
    d.stageBitPairs = c.stageBitPairs;
    d.keyHalf = c.keyHalf;
    d.modeWord = c.modeWord;
    d.floatCount = 0xEEEE;
    const u32 address = Description(d);
    std::vector<u32> pixel{0x6E01, 0x100A};
    pixel.insert(pixel.end(), c.pixel.begin(), c.pixel.end());
    std::vector<u32> vertex{0x6E15, 0x9009};
    vertex.insert(vertex.end(), c.vertex.begin(), c.vertex.end());
    EXPECT_EQ(Key(address, true), pixel) << c.name;
    EXPECT_EQ(Key(address, false), vertex) << c.name;
  }
  // Both block addresses are 0, and the key must then hold 0 rather than what lies at guest
  // addresses 0 and 36.
  ShaderDescription empty{};
  const std::vector<u32> pixel = Key(Description(empty), true);
  EXPECT_EQ(pixel[0], 0u) << "no geometry block";
  EXPECT_EQ(pixel[1], 0u) << "no parameter block";
}

// Both comparisons answer 0 for equal keys and 1 for different ones. KeysEqualB takes the eight
// words of a pixel key, KeysEqualA the seven of a vertex key.
TEST_F(ShaderCacheTest, KeyEqualityFollowsTheOrder) {
  const u32 a = image_.Words({1, 2, 3, 4, 5, 6, 0x00070008, 9});
  // Guest words are big-endian, so the low half of the seventh word lies at byte 26, the half the
  // pixel order skips, and the high half at 24, which counts: 0x0006 there makes the keys differ.
  const u32 same_but_ignored = image_.Words({1, 2, 3, 4, 5, 6, 0x0007FFFF, 9});
  const u32 other_feature = image_.Words({1, 2, 3, 4, 5, 6, 0x00060008, 9});
  EXPECT_EQ(ShaderCache::KeysEqualB(a, a), 0u);
  EXPECT_EQ(ShaderCache::KeysEqualB(a, same_but_ignored), 0u) << "the halfword at 26 takes no part";
  EXPECT_EQ(ShaderCache::KeysEqualB(a, other_feature), 1u);
  EXPECT_EQ(ShaderCache::KeysEqualB(a, image_.Words({1, 2, 3, 4, 5, 6, 0x00070008, 10})), 1u) << "the last word";
  EXPECT_EQ(ShaderCache::KeysEqualB(a, image_.Words({0, 2, 3, 4, 5, 6, 0x00070008, 9})), 1u) << "the first word";
  const u32 v = image_.Words({1, 2, 3, 4, 5, 6, 7});
  const u32 w = image_.Words({1, 2, 3, 4, 5, 6, 8});
  EXPECT_EQ(ShaderCache::KeysEqualA(v, v), 0u);
  EXPECT_EQ(ShaderCache::KeysEqualA(v, w), 1u);
  EXPECT_EQ(ShaderCache::KeysEqualA(w, v), 1u);
  EXPECT_EQ(ShaderCache::KeysEqualA(v, image_.Words({0, 2, 3, 4, 5, 6, 7})), 1u);
}

// A miss leaves an entry in the tree while its build is still pending, which is what keeps a
// second lookup from queueing the same build again.
TEST_F(ShaderCacheTest, AMissQueuesEachBuildOnceAndALaterLookupFindsIt) {
  ShaderDescription d = Plain();
  d.geometry = Geometry(0x41, 0x42);
  d.parameters = Parameters(0x43, 0x44);
  const u32 desc = Description(d);
  const u32 name = image_.Text("a material with a name longer than thirty-one letters");
  // The build worker is held, so the second lookups find the entries pending.
  const u32 blocker = Gated(1);
  // Has to be posted before the first lookup; otherwise a quick worker could finish a build early
  // and the repeated lookups would no longer meet a pending entry.
  ASSERT_EQ(ShaderWorker::Post(blocker, kShaderBuildWorkerMask), 0u);
  EXPECT_EQ(ShaderCache::GetPixelShader(desc, name), 0u);
  EXPECT_EQ(ShaderCache::GetVertexShader(desc, 0x500, 0x600, 0, name), 0u);
  EXPECT_EQ(ShaderCache::GetPixelShader(desc, name), 0u) << "pending: no second build";
  EXPECT_EQ(ShaderCache::GetVertexShader(desc, 0x500, 0x600, 0, name), 0u);
  Open(1);
  WaitForBuilds();
  EXPECT_EQ(shader_test::g_builds.load(), 2u);
  EXPECT_EQ(PixelUsed(), 0u) << "finished requests are back in their pools";
  EXPECT_EQ(VertexUsed(), 0u);

  const u32 pixel = ShaderCache::GetPixelShader(desc, name);
  ASSERT_NE(pixel, 0u);
  const auto& entry = *Translate<PixelShaderCacheEntry>(pixel);
  EXPECT_NE(entry.shader, 0u);
  EXPECT_EQ(entry.bindingCount, 1u);
  EXPECT_EQ(Load<u32>(entry.bindingBlock), 0x55u);

  GpuRecorder::Get().ClearCalls();
  // The first vertex lookup to find a built shader, so the one that binds: 0x500 is recorded as
  // argument 2 and `bound` turns 1. The next call passes 0x700, finds the entry bound and records
  // no bind.
  const u32 vertex = ShaderCache::GetVertexShader(desc, 0x500, 0x600, entry.shader, name);
  ASSERT_NE(vertex, 0u);
  EXPECT_EQ(ShaderCache::GetVertexShader(desc, 0x700, 0x800, entry.shader, name), vertex);
  const auto binds = GpuRecorder::Get().CallsNamed("GpuBindVertexShaderToLayout");
  ASSERT_EQ(binds.size(), 1u) << "bound on the first hit only";
  EXPECT_EQ(binds[0].args[2], 0x500u);
  EXPECT_EQ(Translate<VertexShaderCacheEntry>(vertex)->bound, 1);
  EXPECT_EQ(shader_test::g_builds.load(), 2u);
}

TEST_F(ShaderCacheTest, TheNoQueueFlagAFailedBuildAndTheSwitchOffQueueNothing) {
  ShaderDescription never = Plain();
  never.flags = never.flags | kShaderNeverQueue;
  const u32 never_desc = Description(never);
  EXPECT_EQ(ShaderCache::GetPixelShader(never_desc, 0), 0u);
  EXPECT_EQ(ShaderCache::GetVertexShader(never_desc, 0, 0, 0, 0), 0u);

  // The failed entry stays in the tree with shader 0, so the second lookup finds its key and
  // queues nothing. A count of 1 also shows that the two lookups above queued nothing.
  const u32 failing = Description(Plain(shader_test::kFailingBuild));
  EXPECT_EQ(ShaderCache::GetPixelShader(failing, 0), 0u);
  WaitForBuilds();
  EXPECT_EQ(shader_test::g_builds.load(), 1u) << "only the failing description was built";
  EXPECT_EQ(ShaderCache::GetPixelShader(failing, 0), 0u);
  WaitForBuilds();
  EXPECT_EQ(shader_test::g_builds.load(), 1u) << "a failed build keeps its entry at 0 and is not queued again";

  std::atomic_ref<u8>(ShaderCacheState().lookupSwitch).store(0);
  const u32 fresh = Description(Plain(0x77));
  EXPECT_EQ(ShaderCache::GetPixelShader(fresh, 0), 0u);
  EXPECT_EQ(ShaderCache::GetVertexShader(fresh, 0, 0, 0, 0), 0u);
  // The pixel tree holds the failed entry by now, so the table check below reads a vertex root.
  EXPECT_EQ(PixelUsed() + VertexUsed(), 0u);
  EXPECT_EQ(ShaderCacheState().vertexRoots[0], 0u) << "the tables stay empty";
}

// keyHalf is stored in the pixel key at offset 26 but skipped by the order, so the second lookup
// meets the first one's entry, whether pending or built.
TEST_F(ShaderCacheTest, TwoPixelDescriptionsDifferingOnlyInValueCShareOneEntry) {
  ShaderDescription a = Plain();
  a.keyHalf = 1;
  ShaderDescription b = a;
  b.keyHalf = 2;
  ShaderCache::GetPixelShader(Description(a), 0);
  ShaderCache::GetPixelShader(Description(b), 0);
  WaitForBuilds();
  EXPECT_EQ(shader_test::g_builds.load(), 1u);
  EXPECT_EQ(ShaderCache::GetPixelShader(Description(a), 0), ShaderCache::GetPixelShader(Description(b), 0));
}

TEST_F(ShaderCacheTest, ABuildOwnsCopiesOfTheGeometryAndParameters) {
  ShaderDescription d = Plain();
  const u32 geometry = Geometry(0x41, 0x42);
  const u32 array = image_.Words({0xA1, 0xA2, 0xA3});
  Translate<GeometryBlock>(geometry)->counts[1] = 3;
  Translate<GeometryBlock>(geometry)->arrays[1] = array;
  d.geometry = geometry;
  const u32 parameters = Parameters(0x43, 0x44);
  d.parameters = parameters;
  // The builder is a lambda without captures, so it reaches the test's local vector through a
  // static pointer.
  static std::vector<u32>* copies;
  std::vector<u32> captured;
  copies = &captured;
  // Records what the worker sees, then runs the usual test builder so that the entry still gets
  // its shader. Offset 8 is the array's third word, 0xA3, and offset 36 the tenth parameter, 0x44.
  SetShaderBuilders(
      [](u32 description, u32, u32 entry) {
        const auto& desc = *Translate<ShaderDescription>(description);
        copies->push_back(desc.geometry);
        copies->push_back(Translate<GeometryBlock>(desc.geometry)->arrays[1]);
        copies->push_back(Load<u32>(Translate<GeometryBlock>(desc.geometry)->arrays[1] + 8));
        copies->push_back(desc.parameters);
        copies->push_back(Load<u32>(desc.parameters + 36));
        shader_test::BuildPixel(description, 0, entry);
      },
      shader_test::BuildVertex);
  HeapStatistics before{};
  AllocatorA().GetStatistics(&before);
  ShaderCache::GetPixelShader(Description(d), 0);
  WaitForBuilds();
  ASSERT_EQ(captured.size(), 5u);
  EXPECT_NE(captured[0], geometry);
  EXPECT_NE(captured[1], array);
  EXPECT_EQ(captured[1] % 16, 0u) << "array copies are 16-byte aligned";
  EXPECT_EQ(captured[2], 0xA3u);
  EXPECT_NE(captured[3], parameters);
  EXPECT_EQ(captured[4], 0x44u);
  HeapStatistics after{};
  AllocatorA().GetStatistics(&after);
  // What stays: the entry, its binding block and the runtime's shader memory.
  EXPECT_EQ(static_cast<u32>(after.usedBlocks), static_cast<u32>(before.usedBlocks) + 2)
      << "the clones were freed when the build finished";
}

TEST_F(ShaderCacheTest, ASetSwitchEmptiesTheOldSetAndUnbindsThroughTheFilters) {
  const u32 desc = Description(Plain());
  HeapStatistics start{};
  AllocatorA().GetStatistics(&start);
  const u32 live_pixel = GpuRecorder::Get().live_objects(kGpuResourcePixelShader);
  ShaderCache::GetPixelShader(desc, 0);
  ShaderCache::GetVertexShader(desc, 0, 0, 0, 0);
  WaitForBuilds();
  const u32 pixel = ShaderCache::GetPixelShader(desc, 0);
  ASSERT_NE(pixel, 0u);
  SetShaderStateCached(0x10, 0x20, Translate<PixelShaderCacheEntry>(pixel)->shader);
  const u32 old_set = ShaderCacheState().currentSet;

  GpuRecorder::Get().ClearCalls();
  ShaderCache::SwitchSet();
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetPixelShader").size(), 1u) << "unbound before destruction";
  EXPECT_EQ(ShaderCacheState().currentSet, 1u - old_set);
  // This miss queues a build in the new set, and the wait after it lets that build finish, so the
  // second switch has an entry to destroy.
  EXPECT_EQ(ShaderCache::GetPixelShader(desc, 0), 0u) << "the new set misses";
  WaitForBuilds();
  // A second switch waits for the first flush and destroys the new set.
  ShaderCache::SwitchSet();
  // The flush runs on a worker; roots, live shaders and heap blocks are final once its request is
  // finished.
  while (shader_test::LoadState(ShaderCache::FlushRequest()) != kRequestFinished) {
  }
  EXPECT_EQ(ShaderCacheState().pixelRoots[0], 0u);
  EXPECT_EQ(ShaderCacheState().pixelRoots[1], 0u);
  EXPECT_EQ(ShaderCacheState().vertexRoots[0], 0u);
  EXPECT_EQ(ShaderCacheState().vertexRoots[1], 0u);
  EXPECT_EQ(GpuRecorder::Get().live_objects(kGpuResourcePixelShader), live_pixel);
  HeapStatistics end{};
  AllocatorA().GetStatistics(&end);
  EXPECT_EQ(static_cast<u32>(end.usedBlocks), static_cast<u32>(start.usedBlocks));
  EXPECT_EQ(ShaderCacheState().setGeneration, 2u);
}

// A descent reads each entry's links where they are: an entry whose links
// lie past the high range's start (its key below it) is passed through as
// one wholly on either side is.
TEST_F(ShaderCacheTest, ADescentPassesAnEntryWhoseLinksLieAcrossTheHighRangesStart) {
  // Puts the link field exactly on the range's start, with the key just below it.
  const u32 across = tol::layout::kHighRangeStart - offsetof(PixelShaderCacheEntry, link);
  const u32 below = image_.Reserve(2 * sizeof(PixelShaderCacheEntry), 64);
  const u32 entries[] = {across, below, below + u32{sizeof(PixelShaderCacheEntry)}};
  const u32 first_words[] = {0x200, 0x100, 0x300};  // the middle key first: the root
  for (u32 i = 0; i < 3; ++i) {
    // Cleared word by word, so that each address is translated for itself and none is reached from
    // the other side of the boundary.
    for (u32 w = 0; w < sizeof(PixelShaderCacheEntry) / 4; ++w) {
      Store<u32>(entries[i] + 4 * w, 0);
    }
    Store<u32>(entries[i], first_words[i]);
    // Byte 28 is the key's last word. It is the same in all three entries, so the first word
    // decides the order, but a lookup key must carry it too to match.
    Store<u32>(entries[i] + 28, 0x5A);
    ShaderCache::InsertPixelEntry(entries[i]);
  }
  const u32 root_slot = ShaderCacheState().PixelRootSlot();
  ASSERT_EQ(Load<u32>(root_slot), across);
  const u32 key = image_.Reserve(kPixelShaderKeySize, 4);
  for (u32 w = 0; w < 8; ++w) {
    Store<u32>(key + 4 * w, 0);
  }
  Store<u32>(key + 28, 0x5A);
  for (u32 i = 0; i < 3; ++i) {
    Store<u32>(key, first_words[i]);
    EXPECT_EQ(ShaderCache::FindPixelEntry(root_slot, key), entries[i]) << i;
  }
  // 0x250 goes from the root 0x200 through its link to 0x300 and ends there on an empty link, so
  // the answer is 0.
  Store<u32>(key, 0x250);
  EXPECT_EQ(ShaderCache::FindPixelEntry(root_slot, key), 0u) << "a key between two others";
  // The entries are no allocator's: the tree is let go of, not destroyed.
  Store<u32>(root_slot, 0);
}

}  // namespace
