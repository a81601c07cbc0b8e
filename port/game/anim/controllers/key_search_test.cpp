#include "port/game/anim/controllers/key_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "port/game/anim/controllers/curve_test_support.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

enum class Width { k8, k16 };

std::string WidthName(Width w) { return w == Width::k8 ? "u8" : "u16"; }

class KeySearchTest : public orv::testing::GuestTest, public ::testing::WithParamInterface<Width> {
 protected:
  // The end times in guest memory, in the parameter's width.
  u32 Place(const std::vector<u32>& times) {
    u32 width = GetParam() == Width::k8 ? 1 : 2;
    u32 address = image_.Reserve(static_cast<u32>(times.size()) * width + 4, 4);
    for (size_t i = 0; i < times.size(); ++i) {
      if (width == 1) {
        Store<u8>(address + static_cast<u32>(i), static_cast<u8>(times[i]));
      } else {
        Store<u16>(address + static_cast<u32>(i) * 2, static_cast<u16>(times[i]));
      }
    }
    return address;
  }
  s32 Find(s32 time, const std::vector<u32>& times) {
    u32 address = Place(times);
    s32 count = static_cast<s32>(times.size());
    return GetParam() == Width::k8 ? FindKeyIndexU8(time, count, address) : FindKeyIndexU16(time, count, address);
  }

  ImageBuilder image_;
};

struct SearchCase {
  const char* name;
  std::vector<u32> times;
  s32 time;
  s32 expected;
};

TEST_P(KeySearchTest, AnswersTheFirstKeyEndingAfterTheTime) {
  const SearchCase cases[] = {
      // Short lists walk from the first key.
      {"short list before the first end", {10, 20, 30}, 5, 0},
      {"short list at the first end", {10, 20, 30}, 10, 1},
      {"short list inside the last segment", {10, 20, 30}, 29, 2},
      {"short list at the last end", {10, 20, 30}, 30, 2},
      {"short list far beyond", {10, 20, 30}, 1000, 2},
      // Five keys take the guess: 25 guesses 2 and walks back once.
      {"five keys, guess walks back", {10, 20, 30, 40, 50}, 25, 2},
      {"five keys, last segment", {10, 20, 30, 40, 50}, 49, 4},
      {"five keys, guess 5 clamped", {10, 20, 30, 40, 50}, 50, 4},
      {"five keys at time 0", {10, 20, 30, 40, 50}, 0, 0},
      // Five zero keys end the search at once; four take the walk.
      {"five zero keys", {0, 0, 0, 0, 0}, 0, 0},
      {"five zero keys, later time", {0, 0, 0, 0, 0}, 7, 0},
      {"four zero keys", {0, 0, 0, 0}, 0, 3},
      // A time equal to repeated end times belongs after all of them.
      {"repeated end times", {10, 10, 10, 20, 30}, 10, 3},
      {"negative time", {10, 20, 30, 40, 50}, -3, 0},
  };
  for (const SearchCase& c : cases) {
    EXPECT_EQ(Find(c.time, c.times), c.expected) << c.name << " (" << WidthName(GetParam()) << " keys)";
  }
}

TEST_P(KeySearchTest, EmptyListAnswersMinusOne) { EXPECT_EQ(Find(0, {}), -1); }

// First end time above t, or the last key; all-zero lists of five or more
// keys answer 0 at once and are not drawn here.
s32 UpperBoundIndex(const std::vector<u32>& times, s32 t) {
  auto it =
      std::upper_bound(times.begin(), times.end(), t, [](s32 value, u32 key) { return value < static_cast<s32>(key); });
  if (it == times.end()) {
    return static_cast<s32>(times.size()) - 1;
  }
  return static_cast<s32>(it - times.begin());
}

TEST_P(KeySearchTest, AgreesWithUpperBoundOnRandomLists) {
  const u32 seed = anim_test::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const bool bytes = GetParam() == Width::k8;
  const u32 maxKey = bytes ? 255 : 65535;
  const u32 maxLength = bytes ? 255 : 2000;
  for (int round = 0; round < 300; ++round) {
    u32 length = 1 + rng() % maxLength;
    // Non-decreasing with repeats: steps of 0 to a few, sometimes larger.
    std::vector<u32> times(length);
    u32 t = 0;
    u32 spread = std::max<u32>(1, maxKey / length);
    for (u32& key : times) {
      u32 step = rng() % 4 == 0 ? 0 : rng() % (2 * spread + 1);
      t = std::min(maxKey, t + step);
      key = t;
    }
    if (length >= 5 && times.back() == 0) {
      times.back() = 1;
    }
    u32 address = Place(times);
    s32 count = static_cast<s32>(length);
    std::vector<s32> probes = {-1,
                               -1000,
                               std::numeric_limits<s32>::min(),
                               std::numeric_limits<s32>::max(),
                               static_cast<s32>(times.back()),
                               static_cast<s32>(times.back()) + 1,
                               static_cast<s32>(maxKey) * 3};
    for (int i = 0; i < 20; ++i) {
      probes.push_back(static_cast<s32>(times[rng() % length]));       // equal to an end time
      probes.push_back(static_cast<s32>(rng() % (times.back() + 2)));  // inside the list
      probes.push_back(static_cast<s32>(rng()));                       // wraps time * count
    }
    for (s32 probe : probes) {
      s32 got = bytes ? FindKeyIndexU8(probe, count, address) : FindKeyIndexU16(probe, count, address);
      ASSERT_EQ(got, UpperBoundIndex(times, probe))
          << "time " << probe << " over " << length << " keys, last end time " << times.back();
    }
  }
}

// A run of searches sharing one guess memo answers as each search alone,
// in and out of order: lists with the memo's count and time but another
// last end time, other end times before it, or keys out of order (which
// loading refuses, but the search still answers by its own steps).
TEST_P(KeySearchTest, ASharedGuessMemoAnswersAsEachSearchAlone) {
  const std::vector<u32> lists[] = {
      {40, 80, 120, 160, 200}, {200, 10, 150, 20, 100}, {10, 20, 30, 190, 200},      {40, 80, 120, 160, 240},
      {40, 80, 120, 160, 200}, {200, 10, 150, 20, 200}, {90, 90, 20, 20, 240},       {20, 40, 60, 100, 150, 200},
      {0, 0, 100, 100, 200},   {50, 100, 200},          {250, 5, 250, 5, 250, 5, 9}, {5, 7, 250, 3, 240},
      {0, 0, 0, 0, 0},
  };

  const s32 times[] = {0, 35, 70, 100, 119, 160, 199, 200, 230, -5};
  std::vector<u32> addresses;
  for (const auto& list : lists) {
    addresses.push_back(Place(list));
  }
  for (s32 time : times) {
    // Each time against every list twice, so that each list follows others
    // with the same count and time.
    KeyGuessMemo memo;
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < std::size(lists); ++i) {
        const s32 count = static_cast<s32>(lists[i].size());
        const u8* host = Translate<u8>(addresses[i]);
        const s32 alone =
            GetParam() == Width::k8 ? FindKeyIndexIn<u8>(time, count, host) : FindKeyIndexIn<u16>(time, count, host);
        const s32 shared = GetParam() == Width::k8 ? FindKeyIndexIn<u8>(time, count, host, &memo)
                                                   : FindKeyIndexIn<u16>(time, count, host, &memo);
        EXPECT_EQ(shared, alone) << "time " << time << ", list " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, KeySearchTest, ::testing::Values(Width::k8, Width::k16),
                         [](const auto& info) { return WidthName(info.param); });

class KeySegmentTest : public orv::testing::GuestTest {
 protected:
  // A 16-bit key list with its count and end times.
  u32 List(const std::vector<u16>& times) {
    u32 list = image_.Reserve(4 + 2 * static_cast<u32>(times.size()), 4);
    Store<u16>(list, 0);
    Store<u16>(list + 2, static_cast<u16>(times.size()));
    for (size_t i = 0; i < times.size(); ++i) {
      Store<u16>(list + 4 + 2 * static_cast<u32>(i), times[i]);
    }
    return list;
  }
  ImageBuilder image_;
};

TEST_F(KeySegmentTest, StoresThePreviousEndTimeAsAFullWord) {
  u32 list = List({10, 20, 30});
  u32 out = image_.Reserve(4, 4);

  Store<u32>(out, 0xFFFFFFFF);
  EXPECT_EQ(FindKeySegmentU16(5, list, list + 4, out), 0);
  EXPECT_EQ(Load<u32>(out), 0u) << "the first key starts at 0";

  Store<u32>(out, 0xFFFFFFFF);
  EXPECT_EQ(FindKeySegmentU16(25, list, list + 4, out), 2);
  EXPECT_EQ(Load<u32>(out), 20u) << "all four bytes written, zero-extended";
}

TEST_F(KeySegmentTest, EmptyListReadsNoPreviousEndTime) {
  u32 list = List({});
  u32 out = image_.Reserve(4, 4);
  Store<u32>(out, 0xFFFFFFFF);
  EXPECT_EQ(FindKeySegmentU16(5, list, list + 4, out), -1);
  EXPECT_EQ(Load<u32>(out), 0u);
}

}  // namespace
