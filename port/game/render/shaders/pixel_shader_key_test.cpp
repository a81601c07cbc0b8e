/*
 * Checks the key order by itself and then through the cache's tree. Key lays out records in guest
 * memory for a table of comparisons, each run both ways round. The tree test links entries one by
 * one, offers a repeated key, and walks the links to read the keys back in order.
 */
#include "port/game/render/shaders/pixel_shader_key.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class PixelShaderKeyTest : public orv::testing::GuestTest {
 protected:
  u32 Key(u32 first, u16 feature = 0, u16 ignored = 0, u32 last = 0, u32 fifth = 0) {
    // Words 1, 2, 3 and 5 are not set here, so the rows rely on them being equal in the memory
    // Reserve gives.
    u32 key = image_.Reserve(sizeof(PixelShaderKey), 4);
    PixelShaderKey& k = *Translate<PixelShaderKey>(key);
    k.words[0] = first;
    k.words[4] = fifth;
    k.feature = feature;
    k.ignored = ignored;
    k.last = last;
    return key;
  }
  ImageBuilder image_;
};

TEST_F(PixelShaderKeyTest, FieldsCompareUnsignedInOrderAndTheIgnoredFieldNever) {
  struct Row {
    const char* name;
    u32 left, right;
    u32 less, greater;  // Less(left, right), Less(right, left)
  };
  // 0x80000000 would be negative as a signed number and sort before 1. In the feature row 0x8000
  // against 0x7FFF decides, although the last words, 0 and 9, point the other way.
  const Row rows[] = {
      {"equal keys", Key(5, 1, 0, 2), Key(5, 1, 0, 2), 0, 0},
      {"only the ignored field differs", Key(5, 1, 3, 2), Key(5, 1, 9, 2), 0, 0},
      {"first word compares unsigned", Key(1), Key(0x80000000), 1, 0},
      {"an earlier word decides before a later one", Key(1, 0, 0, 0, 9), Key(2, 0, 0, 0, 1), 1, 0},
      {"fifth word", Key(1, 9, 0, 9, 1), Key(1, 0, 0, 0, 2), 1, 0},
      {"feature half-word", Key(1, 0x8000, 0, 0), Key(1, 0x7FFF, 0, 9), 0, 1},
      {"last word", Key(1, 2, 0, 3), Key(1, 2, 0, 4), 1, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PixelShaderKey::Less(row.left, row.right), row.less) << row.name;
    EXPECT_EQ(PixelShaderKey::Less(row.right, row.left), row.greater) << row.name;
  }
}

TEST_F(PixelShaderKeyTest, TheCacheTreeKeepsEntriesInKeyOrderAndRefusesEqualKeys) {
  constexpr u32 kEntrySize = 92;
  u32 root = image_.Reserve(4, 4);
  std::vector<u32> entries;
  const u32 firsts[] = {7, 0x80000000, 3, 9, 1, 5};
  for (u32 first : firsts) {
    u32 entry = image_.Reserve(kEntrySize, 4);
    Translate<PixelShaderKey>(entry)->words[0] = first;
    entries.push_back(entry);
    EXPECT_EQ(PixelShaderTree::Insert(root, entry), 1);
  }
  u32 twin = image_.Reserve(kEntrySize, 4);
  Translate<PixelShaderKey>(twin)->words[0] = 3;
  Translate<PixelShaderKey>(twin)->ignored = 0x55;
  EXPECT_EQ(PixelShaderTree::Insert(root, twin), 0) << "the ignored field does not make a key new";

  // In order: left subtree, element, right subtree.
  IntrusiveTree tree(PixelShaderTree::kLayout);
  std::vector<u32> order;
  std::vector<u32> pending;
  // Nodes wait in pending while their left subtree is walked; the loop ends when there is neither
  // a current node nor a waiting one.
  for (u32 at = Load<u32>(root); at != 0 || !pending.empty();) {
    if (at != 0) {
      pending.push_back(at);
      at = tree.Link(at).left;
      continue;
    }
    at = pending.back();
    pending.pop_back();
    order.push_back(Translate<PixelShaderKey>(at)->words[0]);
    at = tree.Link(at).right;
  }
  EXPECT_EQ(order, (std::vector<u32>{1, 3, 5, 7, 9, 0x80000000}));
}

}  // namespace
