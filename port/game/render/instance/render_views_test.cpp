/*
 * Checks the render views against hand-built lights, resources and instances in reserved guest
 * memory. Two routes fill a view: ViewWith writes the entries directly, for the sorting and vector
 * tests, while Drawable and Instance build a resource whose lights go through AddInstance or
 * AddDrawable. The tests then read the view's fields, the current and light-constant words and the
 * change flags. Expected orders follow from the sort classes 0, 2, 3, 4, 5 and 6.
 */
#include "port/game/render/instance/render_views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/render/resources/render_resource.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Reaches past the last named field, at 40, to cover the four floats that Light writes at 48 to
// 63.
constexpr u32 kLightRecordSize = 68;

// Fixture whose helpers return guest addresses. Weights must be called before the first update of
// a view with entries, since the weight vector is built once and kept.
class RenderViewsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // A stand-alone block that serves as the owner of the entries ViewWith writes; no resource is
    // attached to it.
    instance_ = image_.Reserve(128);
  }
  // A light record: its colour is the vector parameter's x, y and z, its
  // intensity the scalar w, none overridden.
  u32 Light(u32 kind, f32 r, f32 g, f32 b, f32 intensity, s32 exponent = 0, u32 variant = 0) {
    const u32 record = image_.Reserve(kLightRecordSize);
    Store<u32>(record + light_record::kKind, kind);
    // Two unlike values, so that the kind-5 result shows which one went to which component.
    Store<f32>(record + light_record::kValueA, 7.5f);
    Store<f32>(record + light_record::kValueB, -2.25f);
    Store<s32>(record + light_record::kExponent, exponent);
    Store<u32>(record + light_record::kKindTwoVariant, variant);
    // The record holds the intensity first and the colour after it, whereas the vector read back
    // has the colour in x, y, z and the intensity in w.
    const f32 values[4] = {intensity, r, g, b};
    for (u32 i = 0; i < 4; ++i) Store<f32>(record + 48 + 4 * i, values[i]);
    return record;
  }
  // A view whose entries hold the records in order, with their sort classes.
  u32 ViewWith(const std::vector<u32>& records) {
    // The identifier is fixed, so a second call within a test refills the same view instead of
    // making another.
    const u32 view = RenderView::FindOrCreate(0x1234);
    RenderView& v = *Translate<RenderView>(view);
    for (u32 i = 0; i < records.size(); ++i) {
      v.entries[i].record = records[i];
      v.entries[i].instance = instance_;
      // AddDrawable is bypassed, so the class has to be filled in here for SortEntries to work on;
      // the node matrix is left unset.
      v.entries[i].sortClass = RenderView::EntrySortClass(records[i]);
    }
    v.entryCount = static_cast<u32>(records.size());
    return view;
  }
  static RenderView& V(u32 view) { return *Translate<RenderView>(view); }
  void Weights(f32 w0, f32 w1, f32 w2) {
    RenderViewData().weightSetting = w0;
    RenderViewData().weightImage[0] = w1;
    RenderViewData().weightImage[1] = w2;
  }
  // A light of `kind` on `node`, pinned when asked.
  u32 Drawable(u32 kind, u32 node = 0, bool pinned = false) {
    // With colour and intensity all 1, the stored colour is 1 whether or not the kind
    // premultiplies.
    const u32 record = Light(kind, 1, 1, 1, 1);
    Store<u32>(record + light_record::kNodeIndex, node);
    Store<u32>(record + light_record::kPinRequest, pinned ? 1u : 0u);
    return record;
  }
  // An instance of a resource of `nodes` nodes holding the lights.
  u32 Instance(const std::vector<u32>& lights, u32 nodes = 4) {
    const u32 resource = image_.Reserve(sizeof(RenderResource));
    RenderResource& d = *Translate<RenderResource>(resource);
    d.nodeCount = nodes;
    d.drawableCount = static_cast<u32>(lights.size());
    // The extra word keeps the size above zero for an instance without lights.
    const u32 table = image_.Reserve(4 * static_cast<u32>(lights.size()) + 4);
    for (u32 i = 0; i < lights.size(); ++i) Store<u32>(table + 4 * i, lights[i]);
    d.drawables = table;
    const u32 instance = image_.Reserve(sizeof(RenderInstance));
    RenderInstance::At(instance).definition = resource;
    // One 64-byte matrix for each node, the stride AddDrawable uses.
    RenderInstance::At(instance).worldMatrices = image_.Reserve(64 * nodes);
    return instance;
  }
  // The lights of the view's entries, in order.
  static std::vector<u32> Records(u32 view) {
    std::vector<u32> out;
    // Goes by the entry count, so records left behind beyond it do not show up.
    for (u32 i = 0; i < V(view).entryCount; ++i) out.push_back(V(view).entries[i].record);
    return out;
  }
  u32 instance_ = 0;
  orv::testing::ImageBuilder image_;
};

// Two identifiers are enough to show both outcomes: the repeated one returns the existing address,
// and the new one goes in front of it.
TEST_F(RenderViewsTest, AnIdentifierFoundTwiceGivesOneViewInitialisedAtTheHead) {
  const u32 first = RenderView::FindOrCreate(0x51);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(first % 16, 0u);
  const u32 second = RenderView::FindOrCreate(0x52);
  EXPECT_EQ(RenderView::FindOrCreate(0x51), first) << "found, not made again";
  EXPECT_EQ(Load<u32>(kRenderViewListHead), second) << "new views go to the head";
  EXPECT_EQ(V(second).next.value(), first);
  EXPECT_EQ(V(first).next.value(), 0u);
  EXPECT_EQ(RenderView::Find(0x53), 0u);
  const RenderView& v = V(first);
  EXPECT_EQ(v.identifier.value(), 0x51u);
  EXPECT_EQ(v.entryCount.value(), 0u);
  EXPECT_EQ(v.kind4Record.value(), 0u);
  EXPECT_EQ(v.reserved.value(), 0u);
  for (u8 slot : v.constantSlots) EXPECT_EQ(slot, RenderView::kNoSlot);
  EXPECT_EQ(v.pinnedFirst, 0);
  EXPECT_EQ(CurrentRenderView(), 0u) << "a new view is not made current";
}

TEST_F(RenderViewsTest, InitLeavesTheComputedVectorsAndClassesAlone) {
  const u32 view = image_.Reserve(kRenderViewSize);
  // A known fill pattern shows what Init writes: a word that still reads 0xA5A5A5A5 was not
  // touched.
  tol::memory::Fill(view, 0xA5, kRenderViewSize);
  RenderView::Init(view, 9);
  const RenderView& v = V(view);
  // Entry 63 is the last one, so the clearing loop has covered the whole array although the count
  // is 0.
  EXPECT_EQ(v.entries[63].record.value(), 0u);
  EXPECT_EQ(v.entries[63].nodeMatrix.value(), 0u);
  EXPECT_EQ(v.entries[63].instance.value(), 0u);
  EXPECT_EQ(v.entries[5].sortClass.value(), 0xA5A5A5A5u);
  // Byte 80 of the view: the entries start at 64, and the colour vector is 16 bytes into entry 0.
  EXPECT_EQ(Load<u32>(view + offsetof(RenderView, entries) + 16), 0xA5A5A5A5u) << "colour vector kept";
  EXPECT_EQ(v.words[0].value(), 0xA5A5A5A5u) << "the further words are not the view's";
  EXPECT_EQ(v.next.value(), 0u);
  EXPECT_EQ(v.pinnedFirst, 0);
}

TEST_F(RenderViewsTest, TheDefaultViewBecomesCurrentAndLightConstantWithItsFlags) {
  // A bit outside the value 3, so the check below shows that the word is replaced and not merged.
  MatrixChangeFlags() = 0x10;
  RenderViewData().drawSettingValue = 0.75f;
  RenderView::CreateDefault();
  const u32 view = RenderView::Find(RenderView::kDefaultIdentifier);
  ASSERT_NE(view, 0u);
  EXPECT_EQ(CurrentRenderView(), view);
  EXPECT_EQ(CameraDataView().value(), view);
  EXPECT_EQ(MatrixChangeFlags().value(), 3u) << "set to 3, then bit 0";
  EXPECT_EQ(SharedEffect().value(), DefaultRenderContext());
  EXPECT_EQ(f32{RenderViewDrawSetting()}, 0.75f);
  // The inner load gets the class table from the object's first word; offset 8 is its third entry,
  // the sort value operation.
  const u32 sort_value_slot = Load<u32>(Load<u32>(DefaultRenderContext()) + 8);
  EXPECT_EQ(GuestCall<u32>(sort_value_slot, DefaultRenderContext(), 0x1000u), 0u) << "a stateless context";
}

TEST_F(RenderViewsTest, SortClassesFollowTheKindTable) {
  struct Case {
    // Kind 4 has class 0 here although AddDrawable never gives it an entry. The last case sets the
    // variant on an unlisted kind, where it must make no difference.
    u32 kind, variant, expected;
  } cases[] = {{3, 0, 2}, {1, 0, 5}, {5, 0, 6}, {2, 0, 3}, {2, 1, 4}, {4, 0, 0}, {0, 0, 0}, {9, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(RenderView::EntrySortClass(Light(c.kind, 0, 0, 0, 0, 0, c.variant)), c.expected)
        << "kind " << c.kind << " variant " << c.variant;
  }
}

TEST_F(RenderViewsTest, EntriesSortByClassWithAPinnedFirstEntryLeftInPlace) {
  const u32 kind1 = Light(1, 0, 0, 0, 0), kind5 = Light(5, 0, 0, 0, 0), kind3 = Light(3, 0, 0, 0, 0);
  const u32 plain2 = Light(2, 0, 0, 0, 0), variant2 = Light(2, 0, 0, 0, 0, 0, 1);
  const auto records = [&](u32 view) {
    std::vector<u32> r;
    for (u32 i = 0; i < V(view).entryCount; ++i) r.push_back(V(view).entries[i].record);
    return r;
  };
  // The classes go in as 5, 4, 6, 3, 2 and have to come out as 2, 3, 4, 5, 6.
  u32 view = ViewWith({kind1, variant2, kind5, plain2, kind3});
  RenderView::SortEntries(view);
  EXPECT_EQ(records(view), (std::vector<u32>{kind3, plain2, variant2, kind1, kind5}));

  // The last and first lights trade places, which gives classes 6, 3, 4, 5, 2. With entry 0
  // pinned, only the last four are sorted, to 2, 3, 4, 5, and the 6 stays in front.
  V(view).pinnedFirst = 1;
  V(view).entries[0].record = kind5;
  V(view).entries[0].sortClass = 6;
  V(view).entries[4].record = kind3;
  V(view).entries[4].sortClass = 2;
  RenderView::SortEntries(view);
  EXPECT_EQ(records(view), (std::vector<u32>{kind5, kind3, plain2, variant2, kind1})) << "entry 0 stays";

  // Two entries less the pinned one leave a single entry, which takes the early return in
  // SortEntries.
  V(view).entryCount = 2;
  V(view).entries[1].sortClass = 0xFFFFFFFF;  // would move anywhere if sorted
  RenderView::SortEntries(view);
  EXPECT_EQ(records(view), (std::vector<u32>{kind5, kind3})) << "one entry to sort is no sort";
}

TEST_F(RenderViewsTest, CompareEntriesIsTheSignedDifferenceOfTheClasses) {
  // 48 bytes is the size of an entry, and offset 32 is its sort class.
  const u32 a = image_.Reserve(48), b = image_.Reserve(48);
  Store<u32>(a + 32, 5);
  Store<u32>(b + 32, 2);
  EXPECT_EQ(RenderView::CompareEntries(a, b), 3);
  EXPECT_EQ(RenderView::CompareEntries(b, a), -3);
  // 0x80000001 - 2 is 0x7FFFFFFF, a positive result.
  Store<u32>(a + 32, 0x80000001u);
  EXPECT_EQ(RenderView::CompareEntries(a, b), static_cast<s32>(0x7FFFFFFFu)) << "wraps as a 32-bit difference";
}

TEST_F(RenderViewsTest, EachKindComputesItsVectorsFromColourIntensityAndWeights) {
  Weights(0.5f, 0.25f, 2.0f);
  RenderViewData().exponentScale = 3.0f;
  RenderViewData().exponentBase = 2.0;
  // Colour (2, 4, 1), intensity 3: P.W = 1 + 1 + 2 = 4.
  const u32 kind1 = Light(1, 2, 4, 1, 3, 3);
  // Exponent -1 makes the power 0.5, so the factor is 3 / 0.5 = 6 and the first result 3 * 6 = 18.
  const u32 kind2e = Light(2, 2, 4, 1, 3, -1);
  // Exponent 0 sends this kind-2 light to the square-root branch: 3 * sqrt(4) = 6.
  const u32 kind2 = Light(2, 2, 4, 1, 3, 0);
  const u32 kind5 = Light(5, 2, 4, 1, 3);
  const u32 kind3 = Light(3, 2, 4, 1, 3);
  const u32 view = ViewWith({kind1, kind2e, kind2, kind5, kind3});
  for (u32 i = 0; i < 5; ++i) {
    // A marker that none of the formulas yields for these inputs, so a component that still holds
    // it was not written.
    for (u32 k = 0; k < 4; ++k) V(view).entries[i].derived[k] = -99.0f;
  }
  RenderView::UpdateCameraData(view);
  const f32 kept = -99.0f;
  // Expected derived vector and colour by entry. The last two kinds premultiply, so (2, 4, 1) at
  // intensity 3 becomes (6, 12, 3), while the fourth component stays 3.
  struct Want {
    f32 e[4];
    f32 c[4];
  } want[5] = {
      {{kept, 3.0f * (3.0f / 8.0f), 3.0f, 4.0f}, {2, 4, 1, 3}},  // q = K1 / 2^3
      {{kept, 3.0f * (3.0f / 0.5f), -1.0f, 4.0f}, {2, 4, 1, 3}},
      {{kept, kept, kept, 3.0f * 2.0f}, {2, 4, 1, 3}},  // intensity x sqrt(P.W)
      {{kept, 7.5f, -2.25f, 12.0f}, {6, 12, 3, 3}},
      {{12.0f, kept, kept, kept}, {6, 12, 3, 3}},
  };
  for (u32 i = 0; i < 5; ++i) {
    for (u32 k = 0; k < 4; ++k) {
      // Exact comparison works because the inputs were picked so that each result is a short
      // binary fraction, such as 3 * 0.375 = 1.125.
      EXPECT_EQ(f32{V(view).entries[i].derived[k]}, want[i].e[k]) << "entry " << i << " E" << k;
      EXPECT_EQ(f32{V(view).entries[i].colour[k]}, want[i].c[k]) << "entry " << i << " C" << k;
    }
  }
  EXPECT_EQ(RenderViewWeightGuard().value() & 1u, 1u);
}

TEST_F(RenderViewsTest, TheWeightVectorIsBuiltOnceAndNotForAnEmptyView) {
  Weights(1, 1, 1);
  // Both calls return before BuildWeights, the first for a count of 0 and the second for view 0,
  // so the guard is still clear.
  RenderView::UpdateCameraData(ViewWith({}));
  RenderView::UpdateCameraData(0);
  EXPECT_EQ(RenderViewWeightGuard().value(), 0u) << "nothing to compute, nothing built";
  const u32 view = ViewWith({Light(3, 1, 1, 1, 1)});
  RenderView::UpdateCameraData(view);
  // Weights of 1 and colour (1, 1, 1) sum to 3, and intensity 1 keeps it. Had the later weights of
  // 2 been taken up, the second check would read 6.
  EXPECT_EQ(f32{V(view).entries[0].derived[0]}, 3.0f);
  Weights(2, 2, 2);  // a later change of the setting is not seen
  RenderView::UpdateCameraData(view);
  EXPECT_EQ(f32{V(view).entries[0].derived[0]}, 3.0f);
}

// The default view is the only one in the list, so after the unlink the head is 0 and both words
// end at 0.
TEST_F(RenderViewsTest, RemovingTheCurrentViewClearsBothViewWords) {
  RenderView::CreateDefault();
  const u32 view = CurrentRenderView();
  RenderViewList::RemoveById(RenderView::kDefaultIdentifier);
  EXPECT_EQ(CurrentRenderView(), 0u);
  EXPECT_EQ(CameraDataView().value(), 0u);
  EXPECT_EQ(RenderView::Find(RenderView::kDefaultIdentifier), 0u);
  // The view existed before the removal, so the zeros above are a change and not the starting
  // state.
  EXPECT_NE(view, 0u);
}

TEST_F(RenderViewsTest, AnInstanceJoinsInClassOrderWithItsNodeMatricesAndFreshVectors) {
  const u32 view = RenderView::FindOrCreate(0x77);
  // The lights name nodes 2, 1, 0 and 3, all below the default count of 4, so none is refused.
  const u32 a = Drawable(1, 2), b = Drawable(3, 1), c = Drawable(5, 0), d = Drawable(0, 3);
  const u32 instance = Instance({a, b, c, d});
  RenderView::AddInstance(view, instance);
  EXPECT_EQ(Records(view), (std::vector<u32>{d, b, a, c})) << "classes 0, 2, 5, 6";
  // Light a, of class 5, has moved from first place to index 2. Its matrix has to follow its own
  // node, not its place in the view.
  const RenderViewEntry& e = V(view).entries[2];
  EXPECT_EQ(u32{e.instance}, instance);
  EXPECT_EQ(u32{e.nodeMatrix}, RenderInstance::At(instance).worldMatrices + 2 * 64) << "light a's node 2";
  EXPECT_EQ(u32{e.sortClass}, 5u);
  EXPECT_EQ(f32{V(view).entries[0].colour[0]}, 1.0f) << "the entries were recomputed";
  RenderView::AddInstance(0, instance);
  EXPECT_EQ(V(view).entryCount, 4u) << "view 0 takes nothing";
}

TEST_F(RenderViewsTest, PinnedLightsGoFirstAndLeaveThePinWithTheirInstance) {
  const u32 view = RenderView::FindOrCreate(0x77);
  const u32 a = Drawable(5), b = Drawable(3), c = Drawable(1);
  const u32 first = Instance({a, b, c});
  RenderView::AddInstance(view, first);
  // The classes are 6 for a, 2 for b and 5 for c.
  ASSERT_EQ(Records(view), (std::vector<u32>{b, c, a}));
  const u32 pin = Drawable(5, 0, true);
  const u32 pinned = Instance({pin});
  // Called directly, without the sort in AddInstance, so the order checked next comes from the
  // shift alone.
  RenderView::AddDrawable(view, pinned, pin);
  EXPECT_EQ(Records(view), (std::vector<u32>{pin, b, c, a})) << "the others moved up one place";
  EXPECT_EQ(V(view).pinnedFirst, 1u);

  // A second pin takes entry 0; the first is then sorted with the others.
  const u32 pin2 = Drawable(1, 0, true);
  const u32 second = Instance({pin2});
  RenderView::AddInstance(view, second);
  // After the shift the order is pin2, pin, b, c, a, and the last four are sorted. The old pin and
  // a share class 6, so this also fixes the order in which that tie comes out.
  EXPECT_EQ(Records(view), (std::vector<u32>{pin2, b, c, pin, a}));

  // Gives the slot a value other than 255 so that the reset can be seen.
  V(view).constantSlots[2] = 1;
  RenderView::RemoveInstance(view, second);
  EXPECT_EQ(V(view).pinnedFirst, 0u) << "entry 0 went";
  EXPECT_EQ(V(view).constantSlots[2], RenderView::kNoSlot);
  EXPECT_EQ(Records(view).size(), 4u);
  EXPECT_EQ(Records(view)[0], b) << "with nothing pinned every entry is sorted";

  V(view).constantSlots[2] = 1;
  // A new instance that owns no entry, so the call finds nothing to take out.
  RenderView::RemoveInstance(view, Instance({}));
  EXPECT_EQ(V(view).constantSlots[2], 1u) << "nothing removed, the slots stay";
  EXPECT_EQ(Records(view).size(), 4u);
}

TEST_F(RenderViewsTest, AFullViewDropsLightsButKeepsAKindFourLight) {
  const u32 view = RenderView::FindOrCreate(0x77);
  std::vector<u32> lights;
  // One light more than fits. Even indexes are kind 3 and odd ones kind 1, so sorting mixes them
  // up; the dropped light is still the last of the table, because the capacity check comes before
  // the sort.
  for (u32 i = 0; i < RenderView::kMaxEntries + 1; ++i) lights.push_back(Drawable(i % 2 != 0 ? 1 : 3));
  const u32 instance = Instance(lights);
  RenderView::AddInstance(view, instance);
  EXPECT_EQ(V(view).entryCount, RenderView::kMaxEntries);
  for (u32 i = 0; i < V(view).entryCount; ++i) {
    EXPECT_NE(u32{V(view).entries[i].record}, lights.back()) << "the 65th light is dropped";
  }
  const u32 special = Drawable(4);
  const u32 owner = Instance({special});
  // The view is full at this point; a kind-4 light is still taken, since it needs no entry.
  RenderView::AddDrawable(view, owner, special);
  EXPECT_EQ(u32{V(view).kind4Record}, special);
  EXPECT_EQ(u32{V(view).kind4Instance}, owner);
  EXPECT_EQ(V(view).entryCount, RenderView::kMaxEntries);
  RenderView::RemoveInstance(view, owner);
  EXPECT_EQ(u32{V(view).kind4Record}, 0u);
  EXPECT_EQ(u32{V(view).kind4Instance}, 0u);
  // Takes out all 64 entries in one call, which exercises the loop that keeps its index after a
  // removal.
  RenderViewList::RemoveInstanceFromAll(instance);
  EXPECT_EQ(V(view).entryCount, 0u);
}

TEST_F(RenderViewsTest, ALightPastTheNodeCountIsRefusedWithALogLine) {
  const u32 view = RenderView::FindOrCreate(0x77);
  // With two nodes, 1 is the highest valid index and 2 the first that is refused.
  const u32 good = Drawable(1, 1), bad = Drawable(1, 2);
  // Must exist before AddInstance runs, or the warning would not be captured.
  orv::testing::ScopedLogCapture logs;
  RenderView::AddInstance(view, Instance({good, bad}, 2));
  EXPECT_EQ(Records(view), (std::vector<u32>{good}));
  // One message in all, so the accepted light logged nothing.
  ASSERT_EQ(logs.Messages().size(), 1u);
  EXPECT_NE(logs.Messages()[0].find("names node 2 of 2"), std::string::npos) << logs.Messages()[0];
}

TEST_F(RenderViewsTest, InstancesLeaveEveryViewOfTheList) {
  const u32 a = RenderView::FindOrCreate(0x71), b = RenderView::FindOrCreate(0x72);
  const u32 light = Drawable(3);
  const u32 instance = Instance({light});
  const u32 other = Instance({Drawable(1)});
  // Both instances join both views, so the removal has to reach past the first view and leave the
  // other instance's entry in each.
  for (u32 view : {a, b}) {
    RenderView::AddInstance(view, instance);
    RenderView::AddInstance(view, other);
  }
  RenderViewList::RemoveInstanceFromAll(instance);
  for (u32 view : {a, b}) {
    ASSERT_EQ(V(view).entryCount, 1u);
    EXPECT_EQ(u32{V(view).entries[0].instance}, other);
  }
}

TEST_F(RenderViewsTest, MakingAViewCurrentMakesItLightConstantAndMarksTheViewData) {
  const u32 view = RenderView::FindOrCreate(0x71);
  RenderView::AddInstance(view, Instance({Drawable(0)}));
  // Spoils the computed colour, so the 1.0 checked below can only come from a new update.
  V(view).entries[0].colour[0] = 9.0f;
  MatrixChangeFlags() = 0x10;
  RenderView::MakeCurrent(view);
  EXPECT_EQ(CurrentRenderView(), view);
  EXPECT_EQ(u32{CameraDataView()}, view);
  // Bit 0 is added to the 0x10 already there.
  EXPECT_EQ(u32{MatrixChangeFlags()}, 0x11u);
  EXPECT_EQ(f32{V(view).entries[0].colour[0]}, 1.0f) << "recomputed";
  EXPECT_EQ(RenderViewList::FindById(0x71), view);
  EXPECT_EQ(RenderViewList::FindById(0x99), 0u);
}

// Removed views are unlinked at once but freed only at the end of the
// frame: items queued during it still name them.
TEST_F(RenderViewsTest, RemovingByIdentifierTakesEveryViewAndFreesThemLater) {
  // Allocated by hand because FindOrCreate would return the existing view for a repeated
  // identifier, and this test needs two views of 0x20.
  const u32 keep = AllocateAligned(16, kRenderViewSize);
  const u32 first = AllocateAligned(16, kRenderViewSize);
  const u32 second = AllocateAligned(16, kRenderViewSize);
  RenderView::Init(keep, 0x10);
  RenderView::Init(first, 0x20);
  RenderView::Init(second, 0x20);
  // The list: second, keep, first.
  Store<u32>(kRenderViewListHead, second);
  V(second).next = keep;
  V(keep).next = first;
  // The current view is removed, and the light-constant view with it.
  Store<u32>(kCurrentRenderView, second);
  CameraDataView() = second;
  // Second goes first, which makes keep the head and the target of both view words. Keep is then
  // passed over, and first is unlinked through keep's next word, which becomes 0.
  RenderViewList::RemoveById(0x20);
  EXPECT_EQ(Load<u32>(kRenderViewListHead), keep);
  EXPECT_EQ(u32{V(keep).next}, 0u) << "both views of the identifier went";
  EXPECT_EQ(CurrentRenderView(), keep) << "the head after unlinking";
  EXPECT_EQ(u32{CameraDataView()}, keep);
  // The memory is still readable, since unlinking changes only the next word.
  EXPECT_EQ(V(second).identifier, 0x20u) << "not freed yet";
  EXPECT_NE(RenderViewList::RemovedViews(), 0u);
  RenderViewList::FreeRemoved();
  EXPECT_EQ(RenderViewList::RemovedViews(), 0u);

  // The current view stays when another is removed; a light-constant view
  // that goes takes the current one.
  const u32 third = AllocateAligned(16, kRenderViewSize);
  RenderView::Init(third, 0x30);
  // Puts the third view behind keep, which stays both head and current view while the
  // light-constant word names the third.
  V(keep).next = third;
  CameraDataView() = third;
  RenderViewList::RemoveById(0x30);
  EXPECT_EQ(CurrentRenderView(), keep);
  EXPECT_EQ(u32{CameraDataView()}, keep);
  RenderViewList::FreeRemoved();
  FreeMemory(keep);
}

}  // namespace
