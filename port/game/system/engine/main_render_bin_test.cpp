/*
 * Drives the three render bins through a table of offers and checks each answer and pool count,
 * then checks that refreshing the frustum takes its planes from the transform cache. Bins, records
 * and materials are laid out by hand in one scratch area of guest memory. Each offer starts from
 * new memory and new bins, so the rows do not depend on one another. One case goes through the
 * guest class table; the offer table calls the methods directly.
 */
#include "port/game/system/engine/main_render_bin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/render/renderer/transform_cache.h"
#include "port/game/system/culling/frustum_planes.h"
#include "testing/guest_test.h"

namespace {

namespace item = render_bin_item;

constexpr u32 kScratch = 0x83180000;
// The 56 bytes end below 0x40, where the exclusive bin starts; its 32 bytes end exactly where the
// shared bin starts at 0x60.
constexpr u32 kMain = kScratch;              // 56 bytes
constexpr u32 kExclusive = kScratch + 0x40;  // 32 bytes
constexpr u32 kShared = kScratch + 0x60;     // 32 bytes
constexpr u32 kRecord = kScratch + 0x100;    // a mesh record
constexpr u32 kIndirect = kScratch + 0x200;  // an indirect record
constexpr u32 kObject = kScratch + 0x300;    // its object
constexpr u32 kMaterial = kScratch + 0x400;
constexpr u32 kPart = kScratch + 0x500;

// The values index the columns of the function table in the offer test, so the order must stay
// part, mesh record, indirect record.
enum class Kind { kPart, kMeshRecord, kIndirect };
// Indexes both the bin addresses and the rows of the function table.
enum Bin : u32 { kMainBin, kExclusiveBin, kSharedBin };

struct Offer {
  const char* what;
  Bin bin;
  Kind kind;
  u32 flags;  // pass flags of a mesh record
  u32 layer;
  bool material;      // the record's material is there
  u32 materialFlags;  // its word +76
  u32 materialWord28;
  bool full;  // the pool the item would go to is full
  u32 partWords[2];
  u32 answer;
  // A value of -1 means the count is not checked, as for the main pools when a pass bin gets the
  // offer.
  s32 mainUsed, lowUsed, passUsed;  // pool counts after the offer
};

class RenderBinTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    ConstructBins();
  }
  // Fresh memory and bins, for each row of a table.
  void Fresh() {
    // The old environment goes before SetUp runs again, so records and pool counts of the previous
    // row cannot leak into the next.
    env_.reset();
    GuestTest::SetUp();
    ConstructBins();
  }
  void ConstructBins() {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(MainRenderBin::Construct(kMain), kMain);
    ASSERT_EQ(ExclusivePassRenderBin::Construct(kExclusive), kExclusive);
    ASSERT_EQ(SharedPassRenderBin::Construct(kShared), kShared);
  }
  MainRenderBin& main() { return *Translate<MainRenderBin>(kMain); }
  PassRenderBin& pass(u32 at) { return *Translate<PassRenderBin>(at); }
};

TEST_F(RenderBinTest, ConstructorsSetTheirClassesAndPools) {
  EXPECT_EQ(u32{main().classTable}, MainRenderBin::kClassTable);
  EXPECT_EQ(u32{main().next}, 0u);
  EXPECT_EQ(u32{main().first.capacity}, 4096u);
  EXPECT_EQ(u32{main().second.capacity}, 2048u);
  EXPECT_EQ(u32{pass(kExclusive).classTable}, ExclusivePassRenderBin::kClassTable);
  EXPECT_EQ(u32{pass(kShared).classTable}, SharedPassRenderBin::kClassTable);
  EXPECT_EQ(u32{pass(kExclusive).pool.capacity}, 1000u);
  EXPECT_EQ(u32{pass(kShared).pool.capacity}, 1000u);
  // The class tables lead to the offers, as the drawing code calls them.
  Store<u32>(kPart, 1);
  // Both words must be nonzero, or OfferPart would answer 0 without adding anything and the count
  // below would stay 0.
  Store<u32>(kPart + 4, 1);
  const u32 slot = Load<u32>(MainRenderBin::kClassTable + render_bin_slot::kOfferPart);
  EXPECT_EQ(slot, 0x824D60F8u);
  // Calling through the address read from the table checks the table entry and the registration of
  // the function together.
  EXPECT_EQ(GuestCall<u32>(slot, kMain, kPart, 0u), 0u);
  EXPECT_EQ(u32{main().first.used}, 1u);
}

TEST_F(RenderBinTest, OffersGoToThePoolTheirTestsChoose) {
  // Flags of 0xC0 hold the shared and exclusive bits but not 0x20, so the main bin refuses; 0x60
  // lacks 0x80, so the exclusive bin does. Layers 100, 101, 179 and 180 stand on both sides of the
  // two limits. Layer 500 on a part shows that parts ignore the layer.
  const std::vector<Offer> offers = {
      // what, bin, kind, flags, layer, material, materialFlags, word28, full, part, answer, main, low, pass
      {"layer 100 to the low pool", kMainBin, Kind::kMeshRecord, 0x20, 100, true, 0, 1, false, {}, 0, 0, 1, -1},
      {"layer 101 to the main pool", kMainBin, Kind::kMeshRecord, 0x20, 101, true, 0, 1, false, {}, 0, 1, 0, -1},
      {"layer 179 taken", kMainBin, Kind::kMeshRecord, 0x20, 179, true, 0, 1, false, {}, 0, 1, 0, -1},
      {"layer 180 refused", kMainBin, Kind::kMeshRecord, 0x20, 180, true, 0, 1, false, {}, 1, 0, 0, -1},
      {"no main-pass flag", kMainBin, Kind::kMeshRecord, 0xC0, 50, true, 0, 1, false, {}, 1, 0, 0, -1},
      {"no material", kMainBin, Kind::kMeshRecord, 0x20, 50, false, 0, 1, false, {}, 1, 0, 0, -1},
      {"an exclusive material", kMainBin, Kind::kMeshRecord, 0x20, 50, true, 1, 1, false, {}, 1, 0, 0, -1},
      {"indirect, layer 100", kMainBin, Kind::kIndirect, 0, 100, true, 0, 1, false, {}, 0, 0, 1, -1},
      {"indirect, layer 180", kMainBin, Kind::kIndirect, 0, 180, true, 0, 1, false, {}, 1, 0, 0, -1},
      {"indirect into a full pool is dropped", kMainBin, Kind::kIndirect, 0, 150, true, 0, 1, true, {}, 0, 0, 0, -1},
      {"a part with both words", kMainBin, Kind::kPart, 0, 500, true, 0, 1, false, {1, 2}, 0, 1, 0, -1},
      {"a part with word 0 zero", kMainBin, Kind::kPart, 0, 0, true, 0, 1, false, {0, 2}, 0, 0, 0, -1},
      {"a part with word 4 zero", kSharedBin, Kind::kPart, 0, 0, true, 0, 1, false, {1, 0}, 0, -1, -1, 0},
      {"exclusive flag taken", kExclusiveBin, Kind::kMeshRecord, 0x80, 500, false, 0, 1, false, {}, 0, -1, -1, 1},
      {"exclusive without its flag", kExclusiveBin, Kind::kMeshRecord, 0x60, 5, true, 0, 1, false, {}, 1, -1, -1, 0},
      {"exclusive indirect", kExclusiveBin, Kind::kIndirect, 0, 0, true, 1, 1, false, {}, 0, -1, -1, 1},
      {"exclusive indirect, full", kExclusiveBin, Kind::kIndirect, 0, 0, true, 1, 1, true, {}, 0, -1, -1, 0},
      {"exclusive indirect, plain material", kExclusiveBin, Kind::kIndirect, 0, 0, true, 0, 1, false, {}, 1, -1, -1, 0},
      {"shared copies and lets draw", kSharedBin, Kind::kMeshRecord, 0x40, 0, false, 0, 1, false, {}, 1, -1, -1, 1},
      {"shared without its flag", kSharedBin, Kind::kMeshRecord, 0x20, 0, true, 0, 1, false, {}, 1, -1, -1, 0},
      {"shared indirect, material passes", kSharedBin, Kind::kIndirect, 0, 0, true, 0, 1, false, {}, 1, -1, -1, 1},
      {"shared indirect, material fails", kSharedBin, Kind::kIndirect, 0, 0, true, 0, 0, false, {}, 1, -1, -1, 0},
  };
  for (const Offer& o : offers) {
    Fresh();
    Store<u32>(kMaterial + item::kMaterialFlags, o.materialFlags);
    Store<u32>(kMaterial + 28, o.materialWord28);
    // Its first parameter element is of kind 0: a material with colour
    // parameters passes the shared pass's test.
    Store<u32>(kMaterial + 52, kScratch + 0x600);
    Store<u32>(kScratch + 0x600, 0);
    const u32 material = o.material ? kMaterial : 0;
    // Layer and material are written to both the mesh record and the indirect record's object, so
    // one row format serves either kind.
    Store<u32>(kRecord + item::kRecordPassFlags, o.flags);
    Store<u32>(kRecord + item::kRecordLayer, o.layer);
    Store<u32>(kRecord + item::kRecordMaterial, material);
    Store<u32>(kIndirect + item::kIndirectObject, kObject);
    Store<u32>(kObject + item::kObjectLayer, o.layer);
    Store<u32>(kObject + item::kObjectMaterial, material);
    Store<u32>(kPart, o.partWords[0]);
    Store<u32>(kPart + 4, o.partWords[1]);
    if (o.full) {
      // Only the counts are raised, with no items behind them, which is enough for the room check
      // of an indirect offer.
      for (RenderItemPool* p : {&main().first, &main().second, &pass(kExclusive).pool, &pass(kShared).pool}) {
        p->used = p->capacity;
      }
    }
    const u32 bins[] = {kMain, kExclusive, kShared};
    using OfferFn = u32 (*)(u32, u32, u32);
    const OfferFn table[3][3] = {
        {MainRenderBin::OfferPart, MainRenderBin::OfferMeshRecord, MainRenderBin::OfferIndirectRecord},
        {ExclusivePassRenderBin::OfferPart, ExclusivePassRenderBin::OfferMeshRecord,
         ExclusivePassRenderBin::OfferIndirectRecord},
        {SharedPassRenderBin::OfferPart, SharedPassRenderBin::OfferMeshRecord,
         SharedPassRenderBin::OfferIndirectRecord},
    };
    const u32 argument = o.kind == Kind::kPart ? kPart : o.kind == Kind::kMeshRecord ? kRecord : kIndirect;
    // The third argument, a matrix or a plain argument depending on the kind, is 0 throughout.
    EXPECT_EQ(table[o.bin][static_cast<int>(o.kind)](bins[o.bin], argument, 0), o.answer) << o.what;
    // Counts read against the state before: empty, or full.
    auto used = [&](const RenderItemPool& p, s32 want) {
      if (want < 0) return;
      // Measuring from the starting count lets a full pool expect 0 as well: a dropped record
      // leaves 4096 - 4096 = 0 in the main pool.
      const u32 before = o.full ? u32{p.capacity} : 0u;
      EXPECT_EQ(u32{p.used} - before, static_cast<u32>(want)) << o.what;
    };
    used(main().first, o.mainUsed);
    used(main().second, o.lowUsed);
    // Rows for the main bin also land on the exclusive pool here, but their -1 skips the check.
    used(pass(o.bin == kSharedBin ? kShared : kExclusive).pool, o.passUsed);
  }
}

TEST_F(RenderBinTest, RefreshingTheFrustumRereadsTheTransformCache) {
  constexpr u32 kIdentity = kScratch + 0x600;
  constexpr u32 kProjection = kScratch + 0x640;
  for (u32 i = 0; i < 16; ++i) {
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix.
    Store<f32>(kIdentity + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    Store<f32>(kProjection + 4 * i, i == 0 ? 2.0f : i % 5 == 0 ? 1.0f : 0.0f);
  }
  // All three matrices are set before the refresh, since the planes come from their product.
  TransformCache::SetWorld(kIdentity);
  TransformCache::SetView(kIdentity);
  TransformCache::SetProjection(kProjection);
  RefreshViewFrustum();
  // The left plane of x scaled by 2: (2, 0, 0, 1) normalised.
  const FrustumPlane& left = GlobalFrustumPlanes().planes[kLeftPlane];
  // The raw normal has length 2, so d is halved along with it; 0.5 would read 1 if only the normal
  // were scaled.
  EXPECT_EQ(f32{left.a}, 1.0f);
  EXPECT_EQ(f32{left.d}, 0.5f);
  // Far is column 3 minus column 2, (0, 0, -1, 1), already of unit length, so the x scale leaves
  // its d at 1.
  EXPECT_EQ(f32{GlobalFrustumPlanes().planes[kFarPlane].d}, 1.0f);
}

}  // namespace
