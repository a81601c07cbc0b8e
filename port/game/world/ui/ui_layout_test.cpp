/*
 * Checks how UI layouts are looked up by identifier, shut down, fitted to the screen and given
 * their buffers. One fixture links layouts into the tree by hand. The other writes the canvas
 * metrics in SetUp, fills a layout's result fields with a marker value, calls FitToGroup and
 * compares the floats it leaves. Both keep their records in guest memory from an ImageBuilder, so
 * links between records are guest addresses and not host pointers.
 */
#include "port/game/world/ui/ui_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/ui_image_constants.h"
#include "port/game/world/ui/ui_canvas.h"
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
    // The lookup takes the key through a pointer to a big-endian word, so the host value is first
    // stored in that form.
    be<u32> key = id;
    return FindUiLayoutById(&key);
  }
  orv::testing::ImageBuilder image_;
};

// The tree is linked by hand, with 0x80000000 on the right of 0x7FFFFFFF. A signed comparison
// would take 0x80000000 as negative, go left to 0x10 and miss it.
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
  // Reading the raw address pins where the root word lives. The accessor alone would only agree
  // with itself.
  EXPECT_EQ(Load<u32>(0x83082BD0), tol::memory::HostToGuest(&root)) << "the registry's first word";
}

TEST_F(UiLayoutTest, DeactivationEmptiesTheEntriesAndFreesTheBlockOnce) {
  UiLayout& l = Layout(5);
  // The entries' key words lie near address 0.
  orv::testing::UnguardedRange null_page(0, 0x1000);
  // entryCount holds the address of a count word, not the count. The entries are word pairs, so
  // the second words, at offsets 4 and 12, are the ones Deactivate clears.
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
  // A fresh nonzero word shows that the second call stops at the active byte. Without that check
  // it would be cleared like the first one.
  Store<u32>(entries + 4, 0xCCCC);
  UiLayout::Deactivate(&l);
  EXPECT_EQ(Load<u32>(entries + 4), 0xCCCCu) << "an inactive layout is left alone";
  UiLayout::Deactivate(nullptr);
}

}  // namespace

namespace {

// The draw group's metrics every fitting row uses: a 1280 x 720 screen over
// a 640 x 360 reference with 40 units of extra height.
class UiLayoutFitTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    UiCanvas& g = *Translate<UiCanvas>(kDefaultCanvas);
    // In this canvas scaleX and scaleY carry the screen size, and currentScaleX and currentScaleY
    // the reference size, so both axes have a ratio of 2.
    g.scaleX = 1280.0f;
    g.scaleY = 720.0f;
    g.currentScaleX = 640.0f;
    g.currentScaleY = 360.0f;
    g.extra = 40.0f;
  }
  // A layout whose placement record has the mode and design size, every
  // fitted field filled with a value no fitting gives.
  u32 Layout(u32 mode, f32 dw, f32 dh) {
    const u32 record = image_.Reserve(sizeof(UiLayoutRecord), 4);
    UiLayoutRecord& r = *Translate<UiLayoutRecord>(record);
    r.fitMode = mode;
    r.designWidth = dw;
    r.designHeight = dh;
    const u32 layout = image_.Reserve(sizeof(UiLayout), 4);
    // The marker covers the fields from designWidth to the end of the struct, so a field the fit
    // forgets shows up as -12345. The placement is stored after the fill, which therefore cannot
    // overwrite it.
    for (u32 at = offsetof(UiLayout, designWidth); at < sizeof(UiLayout); at += 4) {
      Store<f32>(layout + at, -12345.0f);
    }
    Translate<UiLayout>(layout)->placement = record;
    return layout;
  }
  static std::vector<f32> Fitted(u32 layout) {
    std::vector<f32> v;
    // This reads from scaleX to the end of the struct. The rows expect exactly eight floats, so a
    // field added behind clipBottom makes each comparison fail on length.
    for (u32 at = offsetof(UiLayout, scaleX); at < sizeof(UiLayout); at += 4) v.push_back(Load<f32>(layout + at));
    return v;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(UiLayoutFitTest, EveryModeMatchesTheHandComputedFit) {
  struct Row {
    const char* name;
    u32 mode;
    f32 dw, dh;
    // scale x, scale y, offset x, offset y, clip left, top, right, bottom
    std::vector<f32> expected;
  };
  // Mode 0 scales by width: 1280 / 320 = 4, then 200 * 4 = 800 and (720 - 800) / 2 = -40. Mode 1
  // scales by height with the extra added: (360 + 40) / 200 * 2 = 4, then (1280 - 800) / 2 = 240,
  // and the vertical offset is 40 / 2 = 20. Mode 3 gives 400 / 200 * 720 / (360 - 40) = 4.5.
  const Row rows[] = {
      {"0: a negative vertical offset keeps the clip top and bottom", 0, 320, 200, {4, 4, 0, -40, 0, 0, 1280, 720}},
      {"0: a positive one clips both", 0, 320, 100, {4, 4, 0, 160, 0, 160, 1280, 560}},
      {"1: a positive horizontal offset clips both sides", 1, 200, 200, {4, 4, 240, 20, 240, 0, 1040, 720}},
      {"1: a negative one keeps the sides", 1, 320, 100, {8, 8, -640, 20, 0, 0, 1280, 720}},
      {"2", 2, 320, 100, {4, 8, 0, 20, 0, 0, 1280, 720}},
      {"3: the extra height comes off the reference", 3, 320, 200, {4, 4.5f, 0, -90, 0, 0, 1280, 720}},
      {"4 is 2", 4, 320, 100, {4, 8, 0, 20, 0, 0, 1280, 720}},
      {"5: offsets without clipping", 5, 200, 200, {4, 4, 240, 20, 0, 0, 1280, 720}},
      {"2 with zero sizes: infinities", 2, 0, 0, {INFINITY, INFINITY, 0, 20, 0, 0, 1280, 720}},
      {"0 with a zero width", 0, 0, 100, {INFINITY, INFINITY, 0, -INFINITY, 0, 0, 1280, 720}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const u32 layout = Layout(r.mode, r.dw, r.dh);
    UiLayout::FitToGroup(layout);
    EXPECT_EQ(Fitted(layout), r.expected);
    EXPECT_EQ(Translate<UiLayout>(layout)->designWidth.value(), r.dw);
    EXPECT_EQ(Translate<UiLayout>(layout)->designHeight.value(), r.dh);
  }
  // An unordered clip comparison keeps the first value: the offset.
  const u32 nan = Layout(0, 0, 0);
  // The scale is 1280 / 0, infinity, and a height of 0 times infinity is NaN. NaN never equals
  // itself, so this case cannot be a row of the table.
  UiLayout::FitToGroup(nan);
  EXPECT_TRUE(std::isnan(Translate<UiLayout>(nan)->offsetY.value()));
  EXPECT_TRUE(std::isnan(Translate<UiLayout>(nan)->clipTop.value()));
  EXPECT_TRUE(std::isnan(Translate<UiLayout>(nan)->clipBottom.value()));
}

TEST_F(UiLayoutFitTest, OffsetsReadTheImagesConstants) {
  // With 0.25 in place of a half, the horizontal offset is 480 * 0.25 = 120 and the right clip
  // 1280 - 120 = 1160. With a share of 1 the vertical offset is the full 40.
  Store<f32>(kUiHalfConstant, 0.25f);
  Store<f32>(kUiFitExtraShareConstant, 1.0f);
  const u32 layout = Layout(1, 200, 200);
  UiLayout::FitToGroup(layout);
  EXPECT_EQ(Fitted(layout), (std::vector<f32>{4, 4, 120, 40, 120, 0, 1160, 720}));
}

TEST_F(UiLayoutFitTest, ModeSixAndAMissingDrawGroupLeaveTheLayoutUntouched) {
  const u32 six = Layout(6, 320, 200);
  // The whole struct is compared byte by byte, so a write to a field that Fitted does not read is
  // noticed too.
  const std::vector<u8> before(Translate<u8>(six), Translate<u8>(six) + sizeof(UiLayout));
  UiLayout::FitToGroup(six);
  EXPECT_EQ(std::vector<u8>(Translate<u8>(six), Translate<u8>(six) + sizeof(UiLayout)), before)
      << "the design size too";
  const u32 lost = Layout(0, 320, 200);
  CurrentCanvasKey().get() = 0x404;
  const std::vector<u8> lost_before(Translate<u8>(lost), Translate<u8>(lost) + sizeof(UiLayout));
  UiLayout::FitToGroup(lost);
  EXPECT_EQ(std::vector<u8>(Translate<u8>(lost), Translate<u8>(lost) + sizeof(UiLayout)), lost_before)
      << "no canvas has the current key";
  CurrentCanvasKey().get() = 0;
}

TEST_F(UiLayoutFitTest, TheInstanceBlockAndTheRecordLookup) {
  const u32 layout = Layout(0, 1, 1);
  UiLayout& l = *Translate<UiLayout>(layout);
  l.instanceSize = 100;
  UiLayout::AllocateInstanceBlock(layout);
  ASSERT_NE(l.instanceBlock.value(), 0u);
  be<u32> size = 0;
  ASSERT_TRUE(AllocatorA().GetBlockSize(l.instanceBlock, &size));
  EXPECT_GE(size.value(), 116u);
  FreeMemory(l.instanceBlock);
  // 0xFFFFFFF8 plus the 16 extra bytes wraps to 8, which would give a block far smaller than the
  // layout asks for.
  l.instanceSize = 0xFFFFFFF8;
  UiLayout::AllocateInstanceBlock(layout);
  EXPECT_EQ(l.instanceBlock.value(), 0u) << "a size that wraps is not allocated";

  EXPECT_EQ(UiLayout::FindRecordByKey(layout, 0x51), 0u) << "no definition set";
  // Two link words, the count 2, then {key, value} pairs in ascending key order. The lookup
  // answers the value word, 0x5100, and not the address of the pair.
  const u32 table = image_.Words({0, 0, 2, 0x50, 0x5000, 0x51, 0x5100});
  const u32 set = image_.Reserve(kDefinitionSetTextChain + 4, 4);
  Store<u32>(set + kDefinitionSetTextChain, table);
  l.definitionSet = set;
  EXPECT_EQ(UiLayout::FindRecordByKey(layout, 0x51), 0x5100u);
  EXPECT_EQ(UiLayout::FindRecordByKey(layout, 0x52), 0u);
}

}  // namespace
