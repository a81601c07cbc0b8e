/*
 * Builds small camera lists at the list's fixed guest address, moves one entry of each, and
 * compares the resulting key order. Keys are collected by following the forward links, and each
 * backward link is checked on the way, so a half-finished relinking fails even where the order
 * looks right.
 */
#include "port/game/core/lists/sorted_list.h"

#include <vector>

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using L = SortedCameraList;

class SortedListTest : public orv::testing::GuestTest {
 protected:
  // Entries with these keys, linked in this order.
  std::vector<u32> Link(const std::vector<u32>& keys) {
    std::vector<u32> entries;
    for (u32 key : keys) {
      const u32 e = image_.Reserve(L::kKeyOffset + 4);
      Store<u32>(e + L::kKeyOffset, key);
      entries.push_back(e);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      Store<u32>(entries[i] + L::kNextOffset, i + 1 < entries.size() ? entries[i + 1] : 0u);
      Store<u32>(entries[i] + L::kPreviousOffset, i > 0 ? entries[i - 1] : 0u);
    }
    // Needs at least one key, since front and back of an empty vector are undefined.
    L::Get() = L{entries.front(), entries.back(), static_cast<u32>(entries.size())};
    return entries;
  }
  // Keys from first to last, checked against the links back.
  static std::vector<u32> Keys() {
    std::vector<u32> keys;
    u32 previous = 0;
    // The limit of 16 ends the walk if broken links form a cycle; lists in these tests must stay
    // below it.
    for (u32 e = L::Get().first; e != 0 && keys.size() < 16; e = Load<u32>(e + L::kNextOffset)) {
      EXPECT_EQ(Load<u32>(e + L::kPreviousOffset), previous) << "the link back of key " << Load<u32>(e + L::kKeyOffset);
      keys.push_back(Load<u32>(e + L::kKeyOffset));
      previous = e;
    }
    EXPECT_EQ(L::Get().last, previous);
    return keys;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(SortedListTest, AnEntryMovesToItsPlaceInEitherDirection) {
  struct Row {
    const char* name;
    std::vector<u32> keys;
    u32 moved;  // index of the entry to place
    std::vector<u32> expected;
  };
  // In the last row a signed comparison would take 0x80000000 for a negative number and leave it
  // first.
  const Row rows[] = {
      {"first to last", {30, 10, 20}, 0, {10, 20, 30}},
      {"last to first", {10, 20, 5}, 2, {5, 10, 20}},
      {"already in place", {10, 20, 30}, 1, {10, 20, 30}},
      {"equal keys stay", {20, 20, 30}, 0, {20, 20, 30}},
      {"keys compare unsigned", {0x80000000, 1}, 0, {1, 0x80000000}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<u32> entries = Link(row.keys);
    SortedListInsertByKey(entries[row.moved]);
    EXPECT_EQ(Keys(), row.expected);
  }
}

}  // namespace
