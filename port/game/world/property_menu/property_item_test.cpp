/*
 * Checks that the wide base constructor writes exactly six words, using a filled block to show
 * both what it clears and where it stops.
 */
#include "port/game/world/property_menu/property_item.h"

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class PropertyItemTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(PropertyItemTest, TheWideBaseTakesTheSecondTableAndClearsFiveWords) {
  const u32 memory = image_.Reserve(32);
  // Fills all eight words with a nonzero pattern, so that a word left uncleared, or one written
  // past the sixth, shows up.
  for (u32 i = 0; i < 8; ++i) Store<u32>(memory + 4 * i, 0xCDCDCDCD);
  EXPECT_EQ(PropertyItem::ConstructWide(memory), memory);
  EXPECT_EQ(Load<u32>(memory), PropertyItemWideClassTable());
  EXPECT_NE(PropertyItemWideClassTable(), PropertyItemClassTable());
  for (u32 i = 1; i <= 5; ++i) EXPECT_EQ(Load<u32>(memory + 4 * i), 0u) << "word " << i;
  EXPECT_EQ(Load<u32>(memory + 24), 0xCDCDCDCDu) << "nothing past the sixth word";
  // Its operations are the base's empty ones: the item answers it is no page.
  EXPECT_EQ(GuestVirtualCall<u32>(memory, property_slot::kIsPage), 0u);
}

}  // namespace
