/*
 * Checks the hash, copy and release of key records laid out in guest memory. Key builds a record
 * from plain vectors, and Expected hashes the same vectors with a separately written lookup2, so
 * the two results come from different code. The values of the hashed fields stand in both helpers
 * and have to change together. The last two tests count or refuse requests to allocator A to see
 * what Clone asks for and what it leaves behind when it gets nothing.
 */
#include "port/game/render/shaders/shader_cache_key.h"

#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"

namespace {

using orv::testing::ScopedLogCapture;

// The published lookup2 over host bytes, written out apart from the port's.
u32 Lookup2(const std::vector<u8>& bytes, u32 initial) {
  // The previous result enters through c, which is what lets calls be chained.
  u32 a = 0x9E3779B9, b = 0x9E3779B9, c = initial;
  const u8* k = bytes.data();
  size_t n = bytes.size();
  auto mix = [&] {
    a -= b;
    a -= c;
    a ^= (c >> 13);
    b -= c;
    b -= a;
    b ^= (a << 8);
    c -= a;
    c -= b;
    c ^= (b >> 13);
    a -= b;
    a -= c;
    a ^= (c >> 12);
    b -= c;
    b -= a;
    b ^= (a << 16);
    c -= a;
    c -= b;
    c ^= (b >> 5);
    a -= b;
    a -= c;
    a ^= (c >> 3);
    b -= c;
    b -= a;
    b ^= (a << 10);
    c -= a;
    c -= b;
    c ^= (b >> 15);
  };
  // The chains here pass 4 bytes or 1 byte at a time, so they skip this loop and go through the
  // tail alone.
  while (n >= 12) {
    a += k[0] + (u32{k[1]} << 8) + (u32{k[2]} << 16) + (u32{k[3]} << 24);
    b += k[4] + (u32{k[5]} << 8) + (u32{k[6]} << 16) + (u32{k[7]} << 24);
    c += k[8] + (u32{k[9]} << 8) + (u32{k[10]} << 16) + (u32{k[11]} << 24);
    mix();
    k += 12;
    n -= 12;
  }
  // The length takes the low byte of c, so tail bytes 8 to 10 start one byte higher: byte 8 is
  // shifted by 8, not by 0.
  c += static_cast<u32>(bytes.size());
  // Four bytes 01 02 03 04 all land in a, adding 0x04030201; b and c get no tail bytes.
  for (size_t i = n; i-- > 0;) {
    const u32 v = k[i];
    if (i >= 8)
      c += v << (8 * (i - 7));
    else if (i >= 4)
      b += v << (8 * (i - 4));
    else
      a += v << (8 * i);
  }
  mix();
  return c;
}

// Guest words lie in memory with the high byte first, and the hash reads them there as bytes: 0x7
// is hashed as 00 00 00 07.
std::vector<u8> BigEndian(u32 w) {
  return {static_cast<u8>(w >> 24), static_cast<u8>(w >> 16), static_cast<u8>(w >> 8), static_cast<u8>(w)};
}

class ShaderCacheKeyTest : public orv::testing::GuestTest {
 protected:
  // A key with the given arrays (index 0 to 6; empty means none) and the
  // hashed fields a fixed pattern.
  static u32 Key(const std::vector<std::vector<u32>>& arrays) {
    const u32 key = AllocateMemory(sizeof(ShaderCacheKey));
    ShaderCacheKey& k = *Translate<ShaderCacheKey>(key);
    // Clearing the record first gives every array that is skipped below count 0 and address 0.
    k = {};
    k.hash = 0xDEADBEEF;
    k.words[0] = 0x01020304;
    k.words[1] = 0xA0B0C0D0;
    k.words[2] = 0x7;
    k.bytes[0] = 0x11;
    k.bytes[1] = 0x22;
    k.bytes[2] = 0x33;
    k.bytes[3] = 0x44;
    k.hashedLast = 0xCAFEF00D;
    k.last = 0x99;
    for (u32 i = 0; i < arrays.size(); ++i) {
      if (arrays[i].empty()) continue;
      const u32 a = AllocateMemory(4 * static_cast<u32>(arrays[i].size()));
      for (u32 w = 0; w < arrays[i].size(); ++w) Store<u32>(a + 4 * w, arrays[i][w]);
      (i == 0 ? k.count0 : k.counts[i - 1]) = static_cast<u32>(arrays[i].size());
      (i == 0 ? k.array0 : k.arrays[i - 1]) = a;
    }
    return key;
  }
  // The chain the hash is defined as, over the record's fields as stored.
  static u32 Expected(const std::vector<std::vector<u32>>& arrays) {
    u32 h = 0;
    // Starting at 1 leaves array 0 out. An empty array adds no step, so a gap between arrays does
    // not show in the chain.
    for (u32 i = 1; i < arrays.size(); ++i) {
      for (u32 w : arrays[i]) h = Lookup2(BigEndian(w), h);
    }
    for (u32 w : {0x01020304u, 0xA0B0C0D0u, 0x7u}) h = Lookup2(BigEndian(w), h);
    for (u8 b : {0x11, 0x22, 0x33, 0x44}) h = Lookup2({b}, h);
    return Lookup2(BigEndian(0xCAFEF00D), h);
  }
  static ShaderCacheKey& At(u32 key) { return *Translate<ShaderCacheKey>(key); }
};

TEST_F(ShaderCacheKeyTest, TheHashIsTheLookup2ChainOverArraysOneToSixAndTheFields) {
  struct Row {
    const char* name;
    std::vector<std::vector<u32>> arrays;
  };
  const Row rows[] = {
      {"no arrays: the fields alone", {}},
      {"array 1 only", {{}, {5, 6, 7}}},
      {"every array", {{1}, {2, 3}, {4}, {5, 6, 7, 8}, {9}, {10, 11}, {12}}},
      {"a gap between arrays", {{}, {}, {}, {0xFFFFFFFF}, {}, {}, {0x80000000, 1}}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ShaderCacheKey::ComputeHash(Key(r.arrays)), Expected(r.arrays)) << r.name;
  }
}

TEST_F(ShaderCacheKeyTest, ArrayZeroTheStoredHashAndTheLastWordAreNotHashed) {
  const u32 plain = ShaderCacheKey::ComputeHash(Key({{}, {3, 4}}));
  const u32 other_array0 = Key({{1, 2, 3}, {3, 4}});
  EXPECT_EQ(ShaderCacheKey::ComputeHash(other_array0), plain) << "array 0";
  At(other_array0).last = 0x12345678;
  At(other_array0).hash = 0;
  EXPECT_EQ(ShaderCacheKey::ComputeHash(other_array0), plain) << "+0 and +80";
  // One hashed byte goes from 0x33 to 0x34, which shows that the equal results above do not come
  // from a hash that ignores the record.
  At(other_array0).bytes[2] = 0x34;
  EXPECT_NE(ShaderCacheKey::ComputeHash(other_array0), plain) << "a hashed byte";
}

TEST_F(ShaderCacheKeyTest, ACopyHasArraysOfItsOwn) {
  // Vector index i is array i of the record, found at arrays[i - 1]: {4, 5, 6} is array 3, at
  // arrays[2], and the empty index 2 is arrays[1].
  const std::vector<std::vector<u32>> arrays = {{1, 2}, {3}, {}, {4, 5, 6}, {}, {}, {7}};
  const u32 source = Key(arrays);
  const u32 copy = AllocateMemory(sizeof(ShaderCacheKey));
  ShaderCacheKey::Clone(copy, source);
  const ShaderCacheKey& s = At(source);
  const ShaderCacheKey& c = At(copy);
  EXPECT_EQ(u32{c.hash}, 0xDEADBEEFu);
  EXPECT_EQ(u32{c.last}, 0x99u);
  EXPECT_EQ(u32{c.hashedLast}, 0xCAFEF00Du);
  EXPECT_NE(u32{c.array0}, u32{s.array0});
  EXPECT_EQ(u32{c.array0} % 16, 0u);
  EXPECT_EQ(Load<u32>(c.array0 + 4), 2u);
  for (u32 k = 0; k < ShaderCacheKey::kArrayCount; ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_EQ(u32{c.counts[k]}, u32{s.counts[k]});
    if (s.counts[k] == 0u) {
      EXPECT_EQ(u32{c.arrays[k]}, 0u);
      continue;
    }
    EXPECT_NE(u32{c.arrays[k]}, u32{s.arrays[k]});
    EXPECT_EQ(u32{c.arrays[k]} % 16, 0u);
    for (u32 w = 0; w < c.counts[k]; ++w) EXPECT_EQ(Load<u32>(c.arrays[k] + 4 * w), Load<u32>(s.arrays[k] + 4 * w));
  }
  // The two records hold different array addresses, so equal hashes also show that the words are
  // hashed and not the addresses.
  EXPECT_EQ(ShaderCacheKey::ComputeHash(copy), ShaderCacheKey::ComputeHash(source));

  // Releasing the copy leaves the source's arrays alone; a second release
  // does nothing.
  ShaderCacheKey::Release(copy);
  EXPECT_EQ(u32{c.array0}, 0u);
  for (u32 k = 0; k < ShaderCacheKey::kArrayCount; ++k) EXPECT_EQ(u32{c.arrays[k]}, 0u);
  EXPECT_EQ(u32{c.counts[2]}, 3u) << "counts stay";
  // Taken after the first release, so that a change can only come from the second.
  const u32 releases = AllocatorReleaseCount(0);
  ShaderCacheKey::Release(copy);
  EXPECT_EQ(AllocatorReleaseCount(0), releases) << "nothing freed twice";
  // The third word of the source's array 3, still readable after the copy's was freed.
  EXPECT_EQ(Load<u32>(s.arrays[2] + 8), 6u);
  EXPECT_EQ(ShaderCacheKey::ComputeHash(source), Expected(arrays));
}

TEST_F(ShaderCacheKeyTest, ACopyWithAllCountsZeroHasNoArrays) {
  const u32 source = Key({});
  for (u32 k = 0; k < ShaderCacheKey::kArrayCount; ++k) At(source).arrays[k] = 0x1000 + k;  // stale addresses
  At(source).array0 = 0x2000;
  const u32 copy = AllocateMemory(sizeof(ShaderCacheKey));
  // Counting starts once the copy's record is allocated, so only requests made by Clone can be
  // counted.
  allocation_failure_testing::CountRequests(AllocatorKind::kA);
  ShaderCacheKey::Clone(copy, source);
  EXPECT_EQ(allocation_failure_testing::RequestsCounted(), 0u);
  allocation_failure_testing::Disarm();
  EXPECT_EQ(u32{At(copy).array0}, 0u);
  for (u32 k = 0; k < ShaderCacheKey::kArrayCount; ++k) EXPECT_EQ(u32{At(copy).arrays[k]}, 0u);
  EXPECT_EQ(ShaderCacheKey::ComputeHash(copy), Expected({}));
}

TEST_F(ShaderCacheKeyTest, AnArrayThatCannotBeHadIsLeftEmptyInTheCopy) {
  const u32 source = Key({{1}, {2}, {3, 4}, {5}});
  const u32 copy = AllocateMemory(sizeof(ShaderCacheKey));
  ScopedLogCapture log;
  {
    // Requests: array 0, 1, 2, 3; the third (array 2) fails.
    allocation_failure_testing::ScopedRequestFailure fail(2, AllocatorKind::kA);
    ShaderCacheKey::Clone(copy, source);
    EXPECT_TRUE(allocation_failure_testing::Refused());
  }
  // Only the refused array logs. Arrays 4 to 6 have count 0 and return before an allocation is
  // tried.
  EXPECT_EQ(log.Messages().size(), 1u);
  EXPECT_EQ(u32{At(copy).counts[1]}, 0u);
  EXPECT_EQ(u32{At(copy).arrays[1]}, 0u);
  EXPECT_NE(u32{At(copy).arrays[0]}, 0u);
  // Array 3 comes after the refused one and is still copied: a failure does not end the loop.
  EXPECT_NE(u32{At(copy).arrays[2]}, 0u);
  // The copy hashes as if array 2 were empty, so its hash covers 2 and 5 but not the lost words 3
  // and 4.
  EXPECT_EQ(ShaderCacheKey::ComputeHash(copy), Expected({{1}, {2}, {}, {5}}));
  ShaderCacheKey::Release(copy);
  EXPECT_EQ(u32{At(copy).arrays[2]}, 0u);

  // A count whose byte size passes 32 bits is not allocated at all.
  At(source).counts[3] = 0x40000001;
  // A real address makes the size the only reason for refusal, since a source of 0 would be turned
  // down as well.
  At(source).arrays[3] = At(source).arrays[0];
  // Clone overwrites the whole record, so the copy's earlier arrays had to be released before it
  // is used again.
  ShaderCacheKey::Clone(copy, source);
  EXPECT_EQ(u32{At(copy).counts[3]}, 0u);
  EXPECT_EQ(u32{At(copy).arrays[3]}, 0u);
  ShaderCacheKey::Release(copy);
}

}  // namespace
