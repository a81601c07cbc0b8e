#pragma once

// Render bins: while the scene is drawn, each mesh part, mesh record and
// indirect record is offered to every bin of the current bin chain; a bin
// that wants it copies it into one of its render-item pools, to be sorted
// and drawn later in a pass of its own. The main bin lives from game
// initialisation to the end; the two pass bins belong to the frame
// renderer's resources.

#include <type_traits>

#include "port/game/render/camera/camera.h"
#include "port/generated/default/orvendrake_pch.h"

// An offer's answer: the bin keeps the item, or the caller draws it as usual.
inline constexpr u32 kBinKeepsItem = 0;
inline constexpr u32 kCallerDraws = 1;

// Fields of the offered records the bins read.
namespace render_bin_item {
inline constexpr u32 kRecordMaterial = 136;
inline constexpr u32 kRecordLayer = 156;
inline constexpr u32 kRecordPassFlags = 160;
inline constexpr u32 kMainPass = 0x20;
inline constexpr u32 kSharedPass = 0x40;
inline constexpr u32 kExclusivePass = 0x80;
inline constexpr u32 kIndirectObject = 48;
inline constexpr u32 kObjectLayer = 164;
inline constexpr u32 kObjectMaterial = 228;
inline constexpr u32 kMaterialFlags = 76;
inline constexpr u32 kMaterialExclusive = 0x1;
}  // namespace render_bin_item

// The class-table slots the drawing code calls.
namespace render_bin_slot {
inline constexpr u32 kOfferPart = 4;
inline constexpr u32 kOfferMeshRecord = 8;
inline constexpr u32 kOfferIndirectRecord = 12;
// The flush the render-context chain's walks call with the bin alone; the
// port's bins do nothing there, as no text gives theirs.
inline constexpr u32 kFlush = 16;
}  // namespace render_bin_slot

struct RenderBin {
  static constexpr u32 kClassTable = 0x820F04AC;
  be<u32> classTable;  // +0
  be<u32> next;        // +4: the next bin of the current chain, 0 at the end
};
static_assert(sizeof(RenderBin) == 8);

struct MainRenderBin {
  static constexpr u32 kClassTable = 0x82000B04;
  static constexpr u32 kMainCapacity = 4096;
  static constexpr u32 kLowLayerCapacity = 2048;
  // Layers up to this go to the low-layer pool; from kLayerLimit on, no pool.
  static constexpr u32 kLowLayerLimit = 100;
  static constexpr u32 kLayerLimit = 180;

  be<u32> classTable;     // +0
  be<u32> next;           // +4
  RenderItemPool first;   // +8: the main pool, drawn last
  RenderItemPool second;  // +32: the low-layer pool, drawn first when asked

  static u32 Construct(u32 memory);
  static u32 OfferPart(u32 bin, u32 part, u32 matrix);
  static u32 OfferMeshRecord(u32 bin, u32 record, u32 argument);
  static u32 OfferIndirectRecord(u32 bin, u32 record, u32 argument);
};
static_assert(offsetof(MainRenderBin, first) == 8 && offsetof(MainRenderBin, second) == 32);
static_assert(sizeof(MainRenderBin) == 56);
static_assert(std::is_trivially_copyable_v<MainRenderBin>);

// A frame-renderer bin: one pool of the items marked for its pass.
struct PassRenderBin {
  static constexpr u32 kCapacity = 1000;
  be<u32> classTable;   // +0
  be<u32> next;         // +4
  RenderItemPool pool;  // +8
};
static_assert(sizeof(PassRenderBin) == 32);

// Takes the items of the exclusive pass; the caller does not draw them.
struct ExclusivePassRenderBin : PassRenderBin {
  static constexpr u32 kClassTable = 0x82000A78;
  static u32 Construct(u32 memory);
  static u32 OfferPart(u32 bin, u32 part, u32 matrix);
  static u32 OfferMeshRecord(u32 bin, u32 record, u32 argument);
  static u32 OfferIndirectRecord(u32 bin, u32 record, u32 argument);
};

// Copies the items of the shared pass and lets the caller draw them too.
struct SharedPassRenderBin : PassRenderBin {
  static constexpr u32 kClassTable = 0x82000A8C;
  static u32 Construct(u32 memory);
  static u32 OfferPart(u32 bin, u32 part, u32 matrix);
  static u32 OfferMeshRecord(u32 bin, u32 record, u32 argument);
  static u32 OfferIndirectRecord(u32 bin, u32 record, u32 argument);
};
static_assert(sizeof(ExclusivePassRenderBin) == 32 && sizeof(SharedPassRenderBin) == 32);

// guest 0x824D60C0: the transform cache's derived matrices of mask 13 made
// current, then the view frustum taken again from its view-projection.
void RefreshViewFrustum();
