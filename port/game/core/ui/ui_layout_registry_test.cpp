/*
 * Exercises activation by identifier and text lookup on layouts laid out by hand in guest memory.
 */
#include "port/game/core/ui/ui_layout_registry.h"

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class UiLayoutRegistryTest : public orv::testing::GuestTest {
 protected:
  UiLayout& Registered(u32 id) {
    u32 at = image_.Reserve(sizeof(UiLayout), 4);
    auto& l = *Translate<UiLayout>(at);
    l.identifier = id;
    // Writing the root slot skips tree insertion, so this layout is the whole tree and a second
    // call would replace it.
    UiLayoutTreeRoot() = at;
    return l;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(UiLayoutRegistryTest, ActivationAnswersWhetherTheLayoutIsActive) {
  EXPECT_EQ(ActivateUiLayoutById(0xB20714CC, 1, 0), 0u) << "no such layout";
  UiLayout& l = Registered(0xB20714CC);
  EXPECT_EQ(ActivateUiLayoutById(0xB20714CC, 1, 0), 1u);
  EXPECT_EQ(l.active, 1);
  EXPECT_EQ(ActivateUiLayoutById(0xB20714CC, 1, 0), 1u) << "already active";
}

TEST_F(UiLayoutRegistryTest, LayoutTextsComeFromTheDefinitionSetsChain) {
  UiLayout& l = Registered(7);
  EXPECT_EQ(FindUiLayoutText(7, 0x434CEDE4), 0u) << "no definition set";
  const u32 text = image_.Text("Controller %d");
  // Word 0 is the next table, word 2 the count of 1, then one key and its value.
  const u32 table = image_.Words({0, 0, 1, 0x434CEDE4, text});
  const u32 set = image_.Reserve(kDefinitionSetTextChain + 4, 4);
  Store<u32>(set + kDefinitionSetTextChain, table);
  l.definitionSet = set;
  EXPECT_EQ(FindUiLayoutText(7, 0x434CEDE4), text);
  EXPECT_EQ(FindUiLayoutText(7, 0x434CEDE5), 0u);
  // No layout 8 exists, so the lookup answers before it reaches a chain.
  EXPECT_EQ(FindUiLayoutText(8, 0x434CEDE4), 0u);
}

}  // namespace
