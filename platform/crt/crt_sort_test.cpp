/*
 * Sorts arrays in guest memory through crt::qsort, with a host function registered as the guest
 * comparator, and checks the order, that elements stay whole and that the word after the range
 * survives. The comparator counts its calls in a file-wide counter, so a test can tell that
 * refused ranges reached no comparison. The same fixture lends its image builder to the projection
 * tests, which read a matrix back from guest memory and push points through it. A last test
 * without the fixture covers a few math functions.
 */
#include "platform/crt/crt_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kit/core/function_table.h"
#include "kit/core/guest_abi.h"
#include "platform/crt/crt_math.h"
#include "platform/crt/crt_projection.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using tol::f32;
using tol::s32;
using tol::u32;

// Keeps counting across tests; a test that checks it has to set it to 0 first.
u32 g_compares = 0;

// Elements of 12 bytes: the key in the first word, a tag after it.
s32 CompareKeys(u32 a, u32 b) {
  ++g_compares;
  // The keys stored below are under 7, so the difference stays between -6 and 6 and its sign
  // survives the cast to s32.
  return static_cast<s32>(tol::memory::Load<u32>(a) - tol::memory::Load<u32>(b));
}

class CrtSortTest : public orv::testing::GuestTest {
 protected:
  u32 Comparator() { return tol::runtime::RegisterHostFunction(tol::abi::GuestEntry<&CompareKeys>, 0, "CompareKeys"); }
  orv::testing::ImageBuilder image_;
};

TEST_F(CrtSortTest, SortsElementsInPlaceKeepingEachElementWhole) {
  std::mt19937 random(7);
  // 8 elements are the most that the sorter leaves to insertion alone, and 9 is the smallest count
  // that it partitions. 0 and 1 return before any comparison.
  for (u32 count : {0u, 1u, 2u, 3u, 8u, 9u, 17u, 64u, 200u}) {
    SCOPED_TRACE(count);
    // Room for one element more than is sorted, to hold the guard word behind the range.
    const u32 base = image_.Reserve(count * 12 + 12);
    std::vector<std::pair<u32, u32>> expected;
    for (u32 i = 0; i < count; ++i) {
      const u32 key = random() % 7;  // many equal keys
      tol::memory::Store<u32>(base + i * 12, key);
      // The tag is the element's starting index and the next word its complement, so a swap that
      // moves only part of the 12 bytes breaks the pair.
      tol::memory::Store<u32>(base + i * 12 + 4, i);
      tol::memory::Store<u32>(base + i * 12 + 8, ~i);
      expected.emplace_back(key, i);
    }
    tol::memory::Store<u32>(base + count * 12, 0xFEEDFACE);
    crt::qsort(base, count, 12, Comparator());
    std::vector<u32> keys;
    std::vector<u32> tags;
    for (u32 i = 0; i < count; ++i) {
      keys.push_back(tol::memory::Load<u32>(base + i * 12));
      const u32 tag = tol::memory::Load<u32>(base + i * 12 + 4);
      EXPECT_EQ(tol::memory::Load<u32>(base + i * 12 + 8), ~tag) << "element " << i << " moved whole";
      ASSERT_LT(tag, count);
      EXPECT_EQ(keys.back(), expected[tag].first);
      tags.push_back(tag);
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(std::adjacent_find(tags.begin(), tags.end()), tags.end()) << "no element lost or doubled";
    EXPECT_EQ(tol::memory::Load<u32>(base + count * 12), 0xFEEDFACEu) << "nothing past the range is written";
  }
}

TEST_F(CrtSortTest, RefusedRangesCallNoComparator) {
  g_compares = 0;
  // 4 elements of 8 bytes need 32 bytes, but only 16 are left below 2^32.
  crt::qsort(0xFFFFFFF0u, 4, 8, Comparator());  // past the end of the address space
  crt::qsort(image_.Reserve(16), 4, 0, Comparator());
  crt::qsort(image_.Reserve(16), 1, 16, Comparator());
  EXPECT_EQ(g_compares, 0u);
}

TEST_F(CrtSortTest, OrthographicProjectionsMapTheirBoxOntoClipSpace) {
  const u32 out = image_.Reserve(64);
  struct Case {
    bool left_handed;
    f32 near_plane, far_plane, z_in, z_out;
  };
  // The right-handed view looks along -z: its near plane lies at z = -near.
  for (const Case& c :
       {Case{true, 2, 10, 2, 0}, Case{true, 2, 10, 10, 1}, Case{false, 2, 10, -2, 0}, Case{false, 2, 10, -10, 1}}) {
    if (c.left_handed) {
      crt::MatrixOrthoLH(out, 4, 8, c.near_plane, c.far_plane);
    } else {
      crt::MatrixOrthoRH(out, 4, 8, c.near_plane, c.far_plane);
    }
    auto m = [&](u32 row, u32 column) { return tol::memory::Load<f32>(out + (row * 4 + column) * 4); };
    // x = 2 is half the width of 4 and y = -4 is half the height of 8, so they must land on 1 and
    // -1.
    const f32 p[4] = {2, -4, c.z_in, 1};
    f32 r[4];
    for (u32 column = 0; column < 4; ++column) {
      // A row vector times the matrix: with p[3] = 1, the last row is the translation.
      r[column] = p[0] * m(0, column) + p[1] * m(1, column) + p[2] * m(2, column) + p[3] * m(3, column);
    }
    EXPECT_FLOAT_EQ(r[0], 1.0f);
    EXPECT_FLOAT_EQ(r[1], -1.0f);
    EXPECT_NEAR(r[2], c.z_out, 1e-6f);
    EXPECT_FLOAT_EQ(r[3], 1.0f);
  }
}

TEST_F(CrtSortTest, TheOffCentreProjectionMapsAScreenBoxTopLeftUp) {
  const u32 out = image_.Reserve(64);
  // A 640 x 360 screen with y down: (0, 0) is the top-left corner.
  crt::MatrixOrthoOffCenterLH(out, 0, 640, 360, 0, 1, 11);
  auto m = [&](u32 row, u32 column) { return tol::memory::Load<f32>(out + (row * 4 + column) * 4); };
  struct Case {
    f32 x, y, z, want[3];
  };
  // Two opposite corners and the centre: z = 6 gives (6 - 1) / (11 - 1) = 0.5.
  for (const Case& c : {Case{0, 0, 1, {-1, 1, 0}}, Case{640, 360, 11, {1, -1, 1}}, Case{320, 180, 6, {0, 0, 0.5f}}}) {
    const f32 p[4] = {c.x, c.y, c.z, 1};
    for (u32 column = 0; column < 3; ++column) {
      const f32 r = p[0] * m(0, column) + p[1] * m(1, column) + p[2] * m(2, column) + p[3] * m(3, column);
      EXPECT_NEAR(r, c.want[column], 1e-6f) << c.x << "," << c.y << " column " << column;
    }
  }
}

TEST(CrtMathTest, CeilingAndTangentFollowTheirDefinitions) {
  EXPECT_EQ(crt::ceil(-1.5), -1.0);
  EXPECT_EQ(crt::ceil(2.0), 2.0);
  EXPECT_EQ(crt::ceil(2.25), 3.0);
  EXPECT_NEAR(crt::CrtMathHelperB(0.7853981633974483), 1.0, 1e-15);
  EXPECT_EQ(crt::pow(2.0, -3.0), 0.125);
}

}  // namespace
