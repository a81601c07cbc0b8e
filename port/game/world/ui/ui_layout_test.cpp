#include "port/game/world/ui/ui_layout.h"

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class UiLayoutTest : public orv::testing::GuestTest {
 protected:
  UiLayout& Layout(u32 id) {
    u32 at = image_.Reserve(sizeof(UiLayout), 4);
    auto& l = *Translate<UiLayout>(at);
    l.identifier = id;
    return l;
  }
  static u32 Find(u32 id) {
    be<u32> key = id;
    return FindUiLayoutById(&key);
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(UiLayoutTest, LookupComparesIdentifiersUnsigned) {
  EXPECT_EQ(Find(1), 0u) << "no layouts";
  UiLayout& root = Layout(0x7FFFFFFF);
  UiLayout& low = Layout(0x10);
  UiLayout& high = Layout(0x80000000);
  root.treeLeft = tol::memory::HostToGuest(&low);
  root.treeRight = tol::memory::HostToGuest(&high);
  UiLayoutTreeRoot() = tol::memory::HostToGuest(&root);
  EXPECT_EQ(Find(0x80000000), tol::memory::HostToGuest(&high));
  EXPECT_EQ(Find(0x10), tol::memory::HostToGuest(&low));
  EXPECT_EQ(Find(0x7FFFFFFF), tol::memory::HostToGuest(&root));
  EXPECT_EQ(Find(0x11), 0u);
  EXPECT_EQ(Load<u32>(0x83082BD0), tol::memory::HostToGuest(&root)) << "the registry's first word";
}

TEST_F(UiLayoutTest, DeactivationEmptiesTheEntriesAndFreesTheBlockOnce) {
  UiLayout& l = Layout(5);
  // The entries' key words lie near address 0.
  orv::testing::UnguardedRange null_page(0, 0x1000);
  const u32 count = image_.Words({2});
  const u32 entries = image_.Words({0x100, 0xAAAA, 0x104, 0xBBBB});
  l.entryCount = count;
  l.entries = entries;
  l.instanceBlock = AllocateMemory(64);
  l.active = 1;
  UiLayout::Deactivate(&l);
  EXPECT_EQ(l.active, 0);
  EXPECT_EQ(l.instanceBlock, 0u);
  EXPECT_EQ(Load<u32>(entries + 4), 0u);
  EXPECT_EQ(Load<u32>(entries + 12), 0u);
  EXPECT_EQ(Load<u32>(entries + 8), 0x104u) << "the key words stay";
  Store<u32>(entries + 4, 0xCCCC);
  UiLayout::Deactivate(&l);
  EXPECT_EQ(Load<u32>(entries + 4), 0xCCCCu) << "an inactive layout is left alone";
  UiLayout::Deactivate(nullptr);
}

}  // namespace
