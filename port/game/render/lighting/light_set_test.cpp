#include "port/game/render/lighting/light_set.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <vector>

#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/renderer/transform_cache.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using Vec = std::array<f32, 4>;
using DVec = std::array<f64, 4>;

// One light of the view: its type, its test key, its colour, its
// direction and position, and the first vector's y and z.
struct Light {
  u32 type;
  f32 key;
  Vec colour;
  Vec direction;
  Vec position;
  f32 y = 0.25f, z = 0.75f;
  f32 cone_a = 0.5f, cone_b = 0.25f;
  u32 mode = 2;
  u32 parameter = 0;
};

class LightSetTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    Store<f32>(kLightTestThreshold + 8, 0.5f);
    Store<f32>(kConeEqualStep, 0.125f);
    Store<f32>(kConeFloor, 0.0625f);
    Store<f32>(kConeAngleScale, 0.75f);
    StoreV(kDefaultMainLightA, {1, 2, 3, 4});
    StoreV(kDefaultMainLightB, {0, 0, 2, 9});
    view_ = image_.Reserve(sizeof(RenderView), 16);
    std::memset(Translate<u8>(view_), 0, sizeof(RenderView));
    Store<u32>(kCurrentRenderView, view_);
    space_ = image_.Reserve(sizeof(LightSpace), 16);
    std::memset(Translate<u8>(space_), 0, sizeof(LightSpace));
    // A space turned a quarter about z, scaled by 2 and moved.
    const f32 rows[16] = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, -3, 5, 1};
    for (u32 i = 0; i < 16; ++i) Translate<LightSpace>(space_)->toSpace[i] = rows[i];
    StoreV(space_ + offsetof(LightSpace, scale), {7, 8, 9, 10});
    set_ = image_.Reserve(sizeof(LightSet), 16);
    Fill(set_, sizeof(LightSet), 0xA5A5A5A5);
    MatrixChangeFlags() = 0;
  }
  static void StoreV(u32 at, const Vec& v) {
    for (u32 i = 0; i < 4; ++i) Store<f32>(at + 4 * i, v[i]);
  }
  static Vec LoadV(u32 at) { return {Load<f32>(at), Load<f32>(at + 4), Load<f32>(at + 8), Load<f32>(at + 12)}; }
  static void Fill(u32 at, u32 bytes, u32 word) {
    for (u32 i = 0; i < bytes; i += 4) Store<u32>(at + i, word);
  }
  void SetLights(const std::vector<Light>& lights, bool main_light = false) {
    RenderView& v = *Translate<RenderView>(view_);
    v.entryCount = static_cast<u32>(lights.size());
    v.pinnedFirst = main_light ? 1 : 0;
    for (u32 k = 0; k < lights.size(); ++k) {
      const Light& l = lights[k];
      RenderViewEntry& e = v.entries[k];
      e.derived[0] = l.key;
      e.derived[1] = l.y;
      e.derived[2] = l.z;
      for (u32 i = 0; i < 4; ++i) e.colour[i] = l.colour[i];
      e.sortClass = l.type;
      // The light's parameters: a constant test (its key is the first
      // vector's x), the cone, the type-5 mode and the type-4 word.
      const u32 p = image_.Reserve(48, 16);
      Fill(p, 48, 0);
      Store<u32>(p, 3);
      Store<f32>(p + 4, l.cone_a);
      Store<f32>(p + 8, l.cone_b);
      Store<u32>(p + 12, l.mode);
      Store<u32>(p + 40, l.parameter);
      e.record = p;
      const u32 data = image_.Reserve(64, 16);
      Fill(data, 64, 0);
      StoreV(data + 32, l.direction);
      StoreV(data + 48, l.position);
      e.nodeMatrix = data;
    }
  }
  LightSet& Set() { return *Translate<LightSet>(set_); }
  u32 Entry(u32 k) const { return view_ + offsetof(RenderView, entries) + k * sizeof(RenderViewEntry); }
  Vec SlotV(u32 array, u32 i) const { return LoadV(set_ + array + 16 * i); }

  orv::testing::ImageBuilder image_;
  u32 view_ = 0, space_ = 0, set_ = 0;
};

// The rows of the fixture's space, in double.
DVec Take(const Vec& v, bool position, f64 w) {
  const f64 r[4][4] = {{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {1, -3, 5, 1}};
  DVec out{};
  for (u32 j = 0; j < 4; ++j) {
    out[j] = v[0] * r[0][j] + v[1] * r[1][j] + v[2] * r[2][j] + (position ? w * r[3][j] : 0.0);
  }
  return out;
}
DVec Normalised(DVec v) {
  const f64 length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
  for (f64& x : v) x /= length;
  return v;
}
DVec D(const Vec& v) { return {v[0], v[1], v[2], v[3]}; }

// Within one unit in the last place of the larger of the value and 1/8
// (so a lane that should be zero is held to the scale of its neighbours).
void ExpectNear(const Vec& got, const DVec& want, const char* what) {
  for (u32 j = 0; j < 4; ++j) {
    const f64 scale = std::max(std::fabs(want[j]), 0.125);
    const f64 ulp = std::ldexp(1.0, std::ilogb(scale) - 23);
    EXPECT_LE(std::fabs(got[j] - want[j]), ulp) << what << " lane " << j << ": " << got[j] << " against " << want[j];
  }
}

TEST_F(LightSetTest, AViewWithoutLightsLeavesNoSelectionAndTouchesNoSlot) {
  SetLights({});
  LightSet::Update(space_, set_, 0);
  EXPECT_EQ(Set().count, 0u);
  EXPECT_EQ(Set().codes, 0u);
  EXPECT_EQ(Set().modes, 0u);
  EXPECT_EQ(Set().kindFourFlags, 0u);
  EXPECT_EQ(Set().typeFourCount, 0u);
  EXPECT_EQ(Set().otherKind, 0u);
  for (u32 t = 0; t < 5; ++t) EXPECT_EQ(Set().runEnd[t], 0xA5A5A5A5u) << "run " << t;
  for (u32 at = 512; at < 1328; at += 4) ASSERT_EQ(Load<u32>(set_ + at), 0xA5A5A5A5u) << "+" << at;
}

TEST_F(LightSetTest, TheMainLightIsTakenUntestedOnlyWhileItsFlagIsSet) {
  const Light failing{2, 0.0f, {1, 1, 1, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const Light passing{2, 1.0f, {1, 1, 1, 1}, {0, 1, 0, 0}, {0, 0, 0, 1}};
  for (const bool flag : {false, true}) {
    SCOPED_TRACE(flag);
    SetLights({failing, passing, failing}, flag);
    MatrixChangeFlags() = 1;  // the flag is read into the set with the main light
    LightSet::Update(space_, set_, 0);
    EXPECT_EQ(Set().mainLightFlag, flag ? 1u : 0u);
    ASSERT_EQ(Set().count, flag ? 2u : 1u);
    EXPECT_EQ(Set().runEnd[0], Set().count);
    EXPECT_EQ(SlotV(offsetof(LightSet, direction), 0), flag ? (Vec{0, 0, 1, 0}) : (Vec{0, 1, 0, 0}));
  }
}

TEST_F(LightSetTest, NoMatrixChangeKeepsTheMainLightVectors) {
  SetLights({{2, 1.0f, {1, 1, 1, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, true);
  LightSet::Update(space_, set_, 0);
  for (u32 at = 1280; at < 1328; at += 4) EXPECT_EQ(Load<u32>(set_ + at), 0xA5A5A5A5u) << "+" << at;
  EXPECT_EQ(Set().mainLightFlag, 0xA5u);

  // With a change: the space is refreshed from the world matrix, the flag
  // goes, and the vectors come from the view's first light.
  const u32 world = image_.Reserve(64, 16);
  const f32 rows[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  for (u32 i = 0; i < 16; ++i) Store<f32>(world + 4 * i, rows[i]);
  TransformCache::SetWorld(world);
  MatrixChangeFlags() = 3;
  const RenderViewEntry& e = Translate<RenderView>(view_)->entries[0];
  StoreV(e.record + 16, {5, 6, 7, 8});
  LightSet::Update(space_, set_, 0);
  EXPECT_EQ(MatrixChangeFlags(), 0u);
  EXPECT_EQ(Set().mainLightFlag, 1u);
  EXPECT_EQ(LoadV(set_ + 1312), (Vec{5, 6, 7, 8}));
  EXPECT_EQ(LoadV(set_ + 1280), (Vec{0, 0, 1, 0}));
  EXPECT_EQ(f32{Translate<LightSpace>(space_)->toSpace[0]}, 0.5f) << "the world's inverse";
  EXPECT_EQ(f32{Translate<LightSpace>(space_)->toSpace[12]}, -0.5f);
  ExpectNear(LoadV(set_ + 1296), {0, 0, 1, 0}, "B in the space");
}

TEST_F(LightSetTest, MoreThanEightLightsKeepEightAndTheMainLightsSlot) {
  std::vector<Light> lights;
  for (u32 k = 0; k < 11; ++k) {
    lights.push_back({2,
                      k == 0 ? 0.0f : 1.0f + static_cast<f32>(k),
                      {1, 1, 1, 1},
                      {static_cast<f32>(k) + 1, 0, 0, 0},
                      {0, 0, 0, 1}});
  }
  for (const bool flag : {false, true}) {
    SCOPED_TRACE(flag);
    SetLights(lights, flag);
    Set().mainLightFlag = flag ? 1 : 0;
    LightSet::Update(space_, set_, 0);
    EXPECT_EQ(Set().count, 8u);
    EXPECT_EQ(Set().runEnd[0], 8u);
    // Slot 0 holds the main light (direction along x, normalised).
    if (flag) {
      EXPECT_EQ(SlotV(offsetof(LightSet, direction), 0), (Vec{1, 0, 0, 0}));
    }
  }
  // The view's count is capped at the records it holds.
  lights.resize(RenderView::kMaxEntries, lights.back());
  SetLights(lights, true);
  Translate<RenderView>(view_)->entryCount = 100000;
  LightSet::Update(space_, set_, 0);
  EXPECT_EQ(Set().count, 8u);
}

TEST_F(LightSetTest, EachTypesSlotVectorsMatchADoubleReference) {
  const Light lights[] = {
      {2, 1.0f, {0.5f, 0.25f, 1.0f, 9.0f}, {1, 2, 2, 0}, {0, 0, 0, 1}},
      {3, 1.0f, {1.0f, 0.5f, 0.25f, 9.0f}, {0, 3, 4, 0}, {1, 2, 3, 1}, 0.375f, 0.625f, 0.5f, 0.25f},
      {5, 1.0f, {0.75f, 0.5f, 0.5f, 9.0f}, {0, 0, 1, 0}, {4, 5, 6, 2}, 0.125f, 0.875f, 0.5f, 0.5f, 3},
      {6, 1.0f, {0.25f, 0.75f, 0.5f, 9.0f}, {0, 0, 1, 0}, {-1, -2, -3, 7}, 0.5f, 1.5f},
  };
  SetLights({lights[0], lights[1], lights[2], lights[3]});
  Set().mainLightFlag = 0;
  LightSet::Update(space_, set_, 0);
  ASSERT_EQ(Set().count, 4u);
  EXPECT_EQ(Set().runEnd[0], 1u);
  EXPECT_EQ(Set().runEnd[1], 2u);
  EXPECT_EQ(Set().runEnd[2], 2u);
  EXPECT_EQ(Set().runEnd[3], 3u);
  EXPECT_EQ(Set().runEnd[4], 4u);
  EXPECT_EQ(Set().otherKind, 1u);
  EXPECT_EQ(Set().modes, 2u << 2 | 3u << 4) << "slot 1's and slot 2's modes";
  EXPECT_EQ(Set().codes, 0x6532u);
  const u32 dir = offsetof(LightSet, direction), sdir = offsetof(LightSet, spaceDirection);
  const u32 pos = offsetof(LightSet, position), spos = offsetof(LightSet, spacePosition);
  const u32 cone = offsetof(LightSet, cone), colour = offsetof(LightSet, colour);

  // Type 2: the direction normalised over four lanes, taken into the space.
  ExpectNear(SlotV(dir, 0), Normalised(D(lights[0].direction)), "type 2 direction");
  ExpectNear(SlotV(sdir, 0), Normalised(Take(lights[0].direction, false, 0)), "type 2 space direction");
  EXPECT_EQ(SlotV(colour, 0), (Vec{0.5f, 0.25f, 1.0f, 0.0f}));
  EXPECT_EQ(SlotV(pos, 0)[3], 0.0f);
  EXPECT_EQ(SlotV(spos, 0)[3], 0.0f);

  // Type 3: position and direction, the cone cosines, w marks.
  EXPECT_EQ(SlotV(pos, 1), lights[1].position);
  ExpectNear(SlotV(dir, 1), Normalised(D(lights[1].direction)), "type 3 direction");
  DVec p = Take(lights[1].position, true, lights[1].position[3]);
  p[3] = lights[1].z;
  ExpectNear(SlotV(spos, 1), p, "type 3 space position");
  ExpectNear(SlotV(cone, 1), {std::cos(0.75 * 0.25), std::cos(0.75 * 0.5), lights[1].y, 0}, "type 3 cone");
  EXPECT_EQ(SlotV(colour, 1), (Vec{1.0f, 0.5f, 0.25f, 1.0f}));

  // Type 5: the space's scale in the cone slot, w from the record.
  EXPECT_EQ(SlotV(pos, 2), (Vec{4, 5, 6, lights[2].z}));
  p = Take(lights[2].position, true, lights[2].position[3]);
  p[3] = lights[2].z;
  ExpectNear(SlotV(spos, 2), p, "type 5 space position");
  EXPECT_EQ(SlotV(cone, 2), (Vec{7, 8, 9, lights[2].y}));
  EXPECT_EQ(SlotV(colour, 2), (Vec{0.75f, 0.5f, 0.5f, 2.0f}));

  // Type 6: the position's w is the record's z and the space position
  // takes the translation once.
  EXPECT_EQ(SlotV(pos, 3), (Vec{-1, -2, -3, lights[3].z}));
  p = Take(lights[3].position, true, 1.0);
  p[3] = lights[3].z;
  ExpectNear(SlotV(spos, 3), p, "type 6 space position");
  EXPECT_EQ(SlotV(cone, 3), (Vec{7, 8, 9, lights[3].y}));
  EXPECT_EQ(SlotV(colour, 3), (Vec{0.25f, 0.75f, 0.5f, 3.0f}));
}

TEST_F(LightSetTest, TypeFourLightsListTheirParametersAndAreCompleted) {
  Light a{4, 1.0f, {1, 1, 1, 1}, {0, 0, 2, 0}, {1, 1, 1, 1}, 0.5f, 0.5f, 0.5f, 0.5f};
  a.parameter = 0x1111;
  Light b = a;
  b.parameter = 0x2222;
  b.cone_a = 0.0625f;  // equal below the step: the floor
  b.cone_b = 0.0625f;
  SetLights({a, b});
  Set().mainLightFlag = 0;
  LightSet::Update(space_, set_, 0);
  ASSERT_EQ(Set().count, 2u);
  EXPECT_EQ(Set().runEnd[2], 2u);
  EXPECT_EQ(Set().typeFourCount, 2u);
  EXPECT_EQ(Set().typeFourParameters[0], 0x1111u);
  EXPECT_EQ(Set().typeFourParameters[1], 0x2222u);
  EXPECT_EQ(SlotV(offsetof(LightSet, colour), 0)[3], -1.0f);
  // Equal cone values: the lower one steps down by K1 while that stays above K0.
  const Vec cone0 = SlotV(offsetof(LightSet, cone), 0);
  EXPECT_EQ(cone0[0], static_cast<f32>(std::cos(static_cast<f64>(0.75f * 0.375f))));
  EXPECT_EQ(cone0[1], static_cast<f32>(std::cos(static_cast<f64>(0.75f * 0.5f))));
  const Vec cone1 = SlotV(offsetof(LightSet, cone), 1);
  EXPECT_EQ(cone1[0], static_cast<f32>(std::cos(static_cast<f64>(0.75f * 0.0625f))));
}

// The cone cosines kept between updates follow every change of angle:
// angles that come back, change or share a kept place all read their own
// cosine.
TEST_F(LightSetTest, EachTypeFourLightGetsItsProjectedViewFromItsNodeInItsListEntry) {
  // A field of view of a right angle, aspect 1, near 0.5 and far 1, and an
  // identity world: the projection is that of the camera's own test.
  Store<f32>(kProjectedViewAspect, 1.0f);
  Store<f32>(kProjectedViewNear, 0.5f);
  for (u32 i = 0; i < 16; ++i) Store<f32>(kProjectedViewWorldMatrix + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  const f32 right = std::numbers::pi_v<f32> / 2;
  // Both look down -z from (0, 0, 2) and (0, 0, 3), the larger cone value
  // the field of view whichever float holds it.
  Light a{4, 1.0f, {1, 1, 1, 1}, {0, 0, -1, 0}, {0, 0, 2, 1}, 0.25f, 0.75f, 0.5f, right};
  Light b{4, 1.0f, {1, 1, 1, 1}, {0, 0, -4, 0}, {0, 0, 3, 1}, 0.25f, 0.75f, right, 0.25f};
  SetLights({a, b});
  for (u32 k = 0; k < 2; ++k) StoreV(Translate<RenderView>(view_)->entries[k].nodeMatrix + 16, {0, 1, 0, 0});
  Set().mainLightFlag = 0;
  Fill(set_, offsetof(LightSet, direction), 0);
  LightSet::Update(space_, set_, 0);
  ASSERT_EQ(Set().typeFourCount, 2u);
  // The view translates by -2 (or -3) along z; with the projection's rows
  // (1,0,0,0), (0,1,0,0), (0,0,-2,-1), (0,0,-1,0) the last row becomes
  // (0, 0, 2 t - 1, t).
  const f32 expected[2][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, 3, 2},
                               {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, 5, 3}};
  for (u32 k = 0; k < 2; ++k) {
    for (u32 i = 0; i < 16; ++i) {
      EXPECT_NEAR(f32{Set().projection[k][i]}, expected[k][i], 1e-6f) << "entry " << k << " element " << i;
    }
  }
  for (u32 k = 2; k < kLightSlots; ++k) {
    for (u32 i = 0; i < 16; ++i) ASSERT_EQ(f32{Set().projection[k][i]}, 0.0f) << "entry " << k << " untouched";
  }
  // The slot vectors the update takes on from are the filler's.
  EXPECT_EQ(SlotV(offsetof(LightSet, position), 1), (Vec{0, 0, 3, 1}));
  EXPECT_EQ(SlotV(offsetof(LightSet, direction), 1), (Vec{0, 0, -1, 0}));

  // Without an entry in the list there is nothing to complete.
  Fill(set_, offsetof(LightSet, direction), 0);
  Set().typeFourCount = 0;
  LightSet::FillTypeFourExtra(Entry(0), set_, 0, 784);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(f32{Set().projection[0][i]}, 0.0f);
}

TEST_F(LightSetTest, ALightOutsideTheTypeRunsIsLeftAndReportedOnce) {
  SetLights({{3, 1.0f, {1, 1, 1, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}}, {2, 1.0f, {1, 1, 1, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
  Set().mainLightFlag = 0;
  orv::testing::ScopedLogCapture capture;
  LightSet::Update(space_, set_, 0);
  LightSet::Update(space_, set_, 0);
  EXPECT_EQ(Set().count, 2u);
  EXPECT_EQ(Set().runEnd[1], 1u);
  EXPECT_EQ(Set().runEnd[4], 1u);
  EXPECT_EQ(Load<u32>(set_ + offsetof(LightSet, direction) + 16), 0xA5A5A5A5u) << "slot 1 unfilled";
  u32 reports = 0;
  for (const std::string& m : capture.Messages()) reports += m.find("outside the type runs") != std::string::npos;
  EXPECT_EQ(reports, 1u);
}

// The selection over arrays of the caller's: strengths with all four lanes
// equal (and, for one case, a key that wins in three lanes only).
class InsertSelectedLightTest : public LightSetTest {
 protected:
  void SetUp() override {
    LightSetTest::SetUp();
    count_ = image_.Reserve(4, 4);
    keys_ = image_.Reserve(16 * kLightSlots, 16);
    lights_ = image_.Reserve(4 * kLightSlots, 4);
    key_ = image_.Reserve(16, 16);
    Store<u32>(count_, 0);
  }
  // Offers light `id` with strength `strength` in every lane.
  void Offer(u32 id, f32 strength, u32 first, Vec key = {}) {
    if (key == Vec{}) key = {strength, strength, strength, strength};
    StoreV(key_, key);
    InsertSelectedLight(id, count_, keys_, lights_, first, key_);
  }
  std::vector<u32> Held() const {
    std::vector<u32> ids;
    for (u32 i = 0; i < Load<u32>(count_); ++i) {
      ids.push_back(Load<u32>(lights_ + 4 * i));
      EXPECT_EQ(LoadV(keys_ + 16 * i)[0], strengths_.at(ids.back())) << "the key moves with its light";
    }
    return ids;
  }
  u32 count_ = 0, keys_ = 0, lights_ = 0, key_ = 0;
  std::map<u32, f32> strengths_;
};

TEST_F(InsertSelectedLightTest, AFullSelectionDropsItsWeakestForAStrongerLight) {
  struct Case {
    const char* what;
    std::vector<f32> strengths;  // light i + 1 has strengths[i]
    u32 first;
    std::vector<u32> held;
  };
  const Case cases[] = {
      {"nine rising, any slot replaceable", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, {2, 3, 4, 5, 6, 7, 8, 9}},
      {"nine rising, the first kept", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, {1, 3, 4, 5, 6, 7, 8, 9}},
      {"a ninth equal to the weakest", {4, 1, 5, 6, 7, 8, 9, 3, 1}, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"two equal weakest: the earlier goes", {3, 1, 5, 1, 6, 7, 8, 9, 10}, 0, {1, 3, 4, 5, 6, 7, 8, 9}},
      {"the weakest from the first replaceable on", {1, 4, 2, 5, 6, 7, 8, 9, 3}, 1, {1, 2, 4, 5, 6, 7, 8, 9}},
      {"eight or fewer are all kept", {5, 1, 3}, 0, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store<u32>(count_, 0);
    strengths_.clear();
    for (u32 i = 0; i < c.strengths.size(); ++i) {
      strengths_[i + 1] = c.strengths[i];
      Offer(i + 1, c.strengths[i], c.first);
    }
    EXPECT_EQ(Held(), c.held);
  }
}

TEST_F(InsertSelectedLightTest, StrongerMeansStrongerInEveryLane) {
  for (u32 i = 1; i <= 8; ++i) {
    strengths_[i] = static_cast<f32>(i);
    Offer(i, static_cast<f32>(i), 0);
  }
  // Beats the weakest (1) in three lanes only: not taken.
  strengths_[9] = 9;
  Offer(9, 9, 0, {9, 9, 9, 1});
  EXPECT_EQ(Held(), (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 8}));
  // A key weaker in one lane is never the weakest: light 1 still goes.
  StoreV(keys_ + 16 * 3, {0.5f, 0.5f, 0.5f, 4.0f});
  strengths_[4] = 0.5f;
  strengths_[10] = 10;
  Offer(10, 10, 0);
  EXPECT_EQ(Held(), (std::vector<u32>{2, 3, 4, 5, 6, 7, 8, 10}));
}

TEST_F(LightSetTest, LightCodesModesAndRunsFollowTheKinds) {
  struct Case {
    const char* what;
    std::vector<std::pair<u32, u32>> lights;  // kind, the definition's mode
    bool reserved;
    u32 codes;
    u16 modes;
    u16 kind_four;
    std::array<u32, 5> runs;
    u8 other;
  };
  const Case cases[] = {
      {"2, 2, 3, 5", {{2, 0}, {2, 0}, {3, 1}, {5, 2}}, false, 0x5322, 1u << 4 | 2u << 6, 0, {2, 3, 3, 4, 4}, 1},
      {"the same, slot 0 reserved",
       {{2, 0}, {2, 0}, {3, 1}, {5, 2}},
       true,
       0x5321,
       1u << 4 | 2u << 6,
       0,
       {2, 3, 3, 4, 4},
       1},
      {"kind 4 sets its flag and mode; 6 has none",
       {{4, 1}, {4, 3}, {6, 3}},
       true,
       0x644,
       1 | 3u << 2,
       1,
       {0, 0, 2, 2, 3},
       1},
      {"modes keep two bits", {{3, 7}, {5, 0xFFFFFFFE}}, false, 0x53, 3 | 2u << 2, 0, {0, 1, 1, 2, 2}, 1},
      {"kind 2 alone sets no other-kind flag", {{2, 3}}, false, 0x2, 0, 0, {1, 1, 1, 1, 1}, 0},
      {"out of order: the runs stop at the 2",
       {{2, 0}, {3, 1}, {2, 0}, {5, 1}},
       false,
       0x32,
       1u << 2,
       0,
       {1, 2, 2, 2, 2},
       1},
      {"a kind past 6 ends the codes", {{3, 1}, {7, 1}, {6, 0}}, false, 0x3, 1, 0, {0, 1, 1, 1, 1}, 1},
  };
  const u32 lights = image_.Reserve(4 * kLightSlots, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Light> view;
    for (const auto& [kind, mode] : c.lights) {
      Light l{kind, 1.0f, {1, 1, 1, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}};
      l.mode = mode;
      view.push_back(l);
    }
    SetLights(view);
    for (u32 i = 0; i < view.size(); ++i) Store<u32>(lights + 4 * i, Entry(i));
    Set().codes = 0;
    Set().modes = 0;
    Set().kindFourFlags = 0;
    Set().otherKind = 0;
    Set().count = static_cast<u32>(view.size());
    Set().mainLightFlag = c.reserved ? 1 : 0;
    LightingBlock::BuildLightCodes(set_, lights);
    EXPECT_EQ(Set().codes, c.codes);
    EXPECT_EQ(Set().modes, c.modes);
    EXPECT_EQ(Set().kindFourFlags, c.kind_four);
    EXPECT_EQ(Set().otherKind, c.other);
    for (u32 t = 0; t < 5; ++t) EXPECT_EQ(Set().runEnd[t], c.runs[t]) << "run " << t;
  }
}

TEST_F(LightSetTest, TheSnapshotTakesTheWorldItsRowLengthsAndTheInverse) {
  const u32 world = image_.Reserve(64, 16);
  const f32 rows[16] = {0, 0, 0, 0, 0, 3, 4, 0, 1, 2, 2, 0, 5, 6, 7, 1};
  for (u32 i = 0; i < 16; ++i) Store<f32>(world + 4 * i, rows[i]);
  TransformCache::SetWorld(world);
  StoreV(space_ + offsetof(LightSpace, scale), {7, 8, 9, 10});
  MatrixChangeFlags() = 6;
  LightingBlock::SnapshotTransforms(space_);
  EXPECT_EQ(MatrixChangeFlags(), 0u);
  EXPECT_EQ(LoadV(space_ + offsetof(LightSpace, scale)), (Vec{0, 5, 3, 10})) << "a zero row gives 0; w stays";
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(f32{Translate<LightSpace>(space_)->world[i]}, rows[i]) << i;
  EXPECT_EQ(GetTransformCache().dirty & TransformCache::kInverseWorld, 0u)
      << "the cache's inverse is brought up to date";
  EXPECT_EQ(std::memcmp(Translate<u8>(space_ + offsetof(LightSpace, toSpace)), &GetTransformCache().inverseWorld, 64),
            0);
}

}  // namespace
