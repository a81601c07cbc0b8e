/*
 * Sorts offered parts and records into render-item pools, and draws and empties the main bin's
 * pools when the active camera is selected. An offer either copies the item into a pool or leaves
 * the pools alone, and its answer tells the caller whether it still has to draw. Offers are
 * reached through class tables of guest addresses, which the constructors put into each bin.
 * RefreshViewFrustum is separate from the bins: it renews the planes the culling tests read.
 */
#include "port/game/system/engine/main_render_bin.h"

#include <array>

#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/camera/camera.h"
#include "port/game/render/camera/render_item_pool.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/materials/material_constants.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/system/culling/frustum_planes.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace item = render_bin_item;

// Slot 0 is the class's own business, not the drawing code's, and so is
// the flush the render-context chain's walks call: nothing to do.
void NoOperation(u32) {}
GUEST_FUNCTION(orv::addr::kRenderBinNoOperation, NoOperation);

// Slot constants are byte offsets of 4-byte entries, so the last one, 16, makes 16 / 4 + 1 = 5
// entries.
constexpr size_t kClassSlots = render_bin_slot::kFlush / 4 + 1;

std::array<GuestClassEntry, kClassSlots> Entries(u32 part, const char* part_name, u32 mesh, const char* mesh_name,
                                                 u32 indirect, const char* indirect_name) {
  // The array starts uninitialised; the five assignments below fill slots 0 to 4, so a new slot
  // needs its own line here.
  std::array<GuestClassEntry, kClassSlots> e;
  e[0] = GUEST_CLASS_ADDRESS(orv::addr::kRenderBinNoOperation, "RenderBin::NoOperation");
  e[render_bin_slot::kOfferPart / 4] = GUEST_CLASS_ADDRESS(part, part_name);
  e[render_bin_slot::kOfferMeshRecord / 4] = GUEST_CLASS_ADDRESS(mesh, mesh_name);
  e[render_bin_slot::kOfferIndirectRecord / 4] = GUEST_CLASS_ADDRESS(indirect, indirect_name);
  e[render_bin_slot::kFlush / 4] = GUEST_CLASS_ADDRESS(orv::addr::kRenderBinNoOperation, "RenderBin::NoOperation");
  return e;
}

// Built at the image's addresses when no image brought them.
const GuestClassTable<kClassSlots> kMainTable(MainRenderBin::kClassTable,
                                              Entries(0x824D60F8, "MainRenderBin::OfferPart", 0x824D6140,
                                                      "MainRenderBin::OfferMeshRecord", 0x824D61D8,
                                                      "MainRenderBin::OfferIndirectRecord"));
const GuestClassTable<kClassSlots> kExclusiveTable(ExclusivePassRenderBin::kClassTable,
                                                   Entries(0x824D62C8, "ExclusivePassRenderBin::OfferPart", 0x824D6308,
                                                           "ExclusivePassRenderBin::OfferMeshRecord", 0x824D6358,
                                                           "ExclusivePassRenderBin::OfferIndirectRecord"));
const GuestClassTable<kClassSlots> kSharedTable(SharedPassRenderBin::kClassTable,
                                                Entries(0x824D6420, "SharedPassRenderBin::OfferPart", 0x824D6460,
                                                        "SharedPassRenderBin::OfferMeshRecord", 0x824D6498,
                                                        "SharedPassRenderBin::OfferIndirectRecord"));

// The base's steps, then the class's own table: what every constructor does.
void ConstructBase(u32 memory, u32 capacity, u32 class_table) {
  RenderBin& bin = *Translate<RenderBin>(memory);
  // The base class's table stands only until the last line replaces it with the class's own.
  bin.classTable = RenderBin::kClassTable;
  bin.next = 0;
  // The first pool follows the two header words in all three bins, which is why one helper serves
  // them and the offers use bin + 8.
  RenderItemPool::Init(memory + 8, capacity);
  bin.classTable = class_table;
}

// Mesh parts go to the first pool whatever their layer.
u32 OfferPartTo(u32 pool, u32 part, u32 matrix) {
  if (Load<u32>(part + 4) != 0 && Load<u32>(part) != 0) {
    RenderItemPool::Add(pool, part, matrix);
  }
  // Also the answer for a part dropped because one of its first two words is zero. The shared bin
  // gives it too, although it hands its records back to the caller.
  return kBinKeepsItem;
}

bool ExclusiveMaterial(u32 material) {
  return (Load<u32>(material + item::kMaterialFlags) & item::kMaterialExclusive) != 0;
}

// The main bin's pool for a layer value, 0 for none.
u32 MainPoolFor(u32 bin, u32 layer) {
  // Layer 100 goes to the second pool, 101 to 179 to the first, and 180 gets none. The compare is
  // unsigned, so a layer stored as a negative number counts as very large and gets none either.
  if (layer <= MainRenderBin::kLowLayerLimit) {
    return bin + offsetof(MainRenderBin, second);
  }
  if (layer < MainRenderBin::kLayerLimit) {
    return bin + offsetof(MainRenderBin, first);
  }
  return 0;
}

// An indirect record is added only while the pool has room; a full pool
// drops it, and the bin still keeps it from the caller.
void AddIndirect(u32 pool, u32 record) {
  // The room check reads the live count before each add, and nothing is reported to the caller
  // when the record is dropped.
  const RenderItemPool& p = *Translate<RenderItemPool>(pool);
  if (p.used < p.capacity) {
    RenderItemPool::AddVariant3(pool, record);
  }
}

}  // namespace

// guest 0x824D6260
u32 MainRenderBin::Construct(u32 memory) {
  // This sets up only the first pool, with 4096 entries; the second lies beyond the common layout
  // and needs its own Init.
  ConstructBase(memory, kMainCapacity, kMainTable.address());
  RenderItemPool::Init(memory + offsetof(MainRenderBin, second), kLowLayerCapacity);
  return memory;
}
GUEST_FUNCTION(0x824D6260, MainRenderBin::Construct);

// guest 0x824D60F8
u32 MainRenderBin::OfferPart(u32 bin, u32 part, u32 matrix) { return OfferPartTo(bin + 8, part, matrix); }
GUEST_FUNCTION(0x824D60F8, MainRenderBin::OfferPart);

// guest 0x824D6140
u32 MainRenderBin::OfferMeshRecord(u32 bin, u32 record, u32 argument) {
  // Each test below returns before the pool is touched, so a refused record leaves no trace in the
  // bin.
  if ((Load<u32>(record + item::kRecordPassFlags) & item::kMainPass) == 0) {
    return kCallerDraws;
  }
  const u32 material = Load<u32>(record + item::kRecordMaterial);
  // The zero test has to come first, because ExclusiveMaterial reads a word at an offset from the
  // material's address.
  if (material == 0 || ExclusiveMaterial(material)) {
    return kCallerDraws;
  }
  const u32 pool = MainPoolFor(bin, Load<u32>(record + item::kRecordLayer));
  if (pool == 0) {
    return kCallerDraws;
  }
  RenderItemPool::AddVariant2(pool, record, argument);
  return kBinKeepsItem;
}
GUEST_FUNCTION(0x824D6140, MainRenderBin::OfferMeshRecord);

// guest 0x824D61D8
u32 MainRenderBin::OfferIndirectRecord(u32 bin, u32 record, u32 /*argument*/) {
  // Layer and material belong to the object the record points to, while the record itself is what
  // goes into the pool. No pass flags are read on this path; the material alone decides between
  // the main and the exclusive bin.
  const u32 object = Load<u32>(record + item::kIndirectObject);
  const u32 material = Load<u32>(object + item::kObjectMaterial);
  if (material == 0 || ExclusiveMaterial(material)) {
    return kCallerDraws;
  }
  const u32 pool = MainPoolFor(bin, Load<u32>(object + item::kObjectLayer));
  if (pool == 0) {
    return kCallerDraws;
  }
  AddIndirect(pool, record);
  return kBinKeepsItem;
}
GUEST_FUNCTION(0x824D61D8, MainRenderBin::OfferIndirectRecord);

// guest 0x824D63C8
u32 ExclusivePassRenderBin::Construct(u32 memory) {
  ConstructBase(memory, kCapacity, kExclusiveTable.address());
  return memory;
}
GUEST_FUNCTION(0x824D63C8, ExclusivePassRenderBin::Construct);

// guest 0x824D62C8
u32 ExclusivePassRenderBin::OfferPart(u32 bin, u32 part, u32 matrix) { return OfferPartTo(bin + 8, part, matrix); }
GUEST_FUNCTION(0x824D62C8, ExclusivePassRenderBin::OfferPart);

// guest 0x824D6308
u32 ExclusivePassRenderBin::OfferMeshRecord(u32 bin, u32 record, u32 argument) {
  // The flag alone decides here: neither material nor layer is read, so a record without a
  // material is taken as well.
  if ((Load<u32>(record + item::kRecordPassFlags) & item::kExclusivePass) == 0) {
    return kCallerDraws;
  }
  RenderItemPool::AddVariant2(bin + 8, record, argument);
  return kBinKeepsItem;
}
GUEST_FUNCTION(0x824D6308, ExclusivePassRenderBin::OfferMeshRecord);

// guest 0x824D6358
u32 ExclusivePassRenderBin::OfferIndirectRecord(u32 bin, u32 record, u32 /*argument*/) {
  const u32 object = Load<u32>(record + item::kIndirectObject);
  const u32 material = Load<u32>(object + item::kObjectMaterial);
  // The reverse of the main bin's material test, so an indirect record kept by one of these two
  // bins is refused by the other.
  if (material == 0 || !ExclusiveMaterial(material)) {
    return kCallerDraws;
  }
  AddIndirect(bin + 8, record);
  return kBinKeepsItem;
}
GUEST_FUNCTION(0x824D6358, ExclusivePassRenderBin::OfferIndirectRecord);

// guest 0x824D6518
u32 SharedPassRenderBin::Construct(u32 memory) {
  ConstructBase(memory, kCapacity, kSharedTable.address());
  return memory;
}
GUEST_FUNCTION(0x824D6518, SharedPassRenderBin::Construct);

// guest 0x824D6420
u32 SharedPassRenderBin::OfferPart(u32 bin, u32 part, u32 matrix) { return OfferPartTo(bin + 8, part, matrix); }
GUEST_FUNCTION(0x824D6420, SharedPassRenderBin::OfferPart);

// guest 0x824D6460: a copy for the shared pass; the caller draws it too.
u32 SharedPassRenderBin::OfferMeshRecord(u32 bin, u32 record, u32 argument) {
  // The answer does not depend on this test, so the caller cannot tell whether a copy was made.
  if ((Load<u32>(record + item::kRecordPassFlags) & item::kSharedPass) != 0) {
    RenderItemPool::AddVariant2(bin + 8, record, argument);
  }
  return kCallerDraws;
}
GUEST_FUNCTION(0x824D6460, SharedPassRenderBin::OfferMeshRecord);

// guest 0x824D6498
u32 SharedPassRenderBin::OfferIndirectRecord(u32 bin, u32 record, u32 /*argument*/) {
  const u32 object = Load<u32>(record + item::kIndirectObject);
  const u32 material = Load<u32>(object + item::kObjectMaterial);
  // A zero material is ruled out before it is handed to HasActiveColour.
  if (material != 0 && Material::HasActiveColour(material) != 0) {
    AddIndirect(bin + 8, record);
  }
  return kCallerDraws;
}
GUEST_FUNCTION(0x824D6498, SharedPassRenderBin::OfferIndirectRecord);

// guest 0x824D60C0
void RefreshViewFrustum() {
  constexpr u32 kFrustumMask = 13;
  // The update has to come before the extraction, which reads worldViewProjection straight from
  // the cache and would otherwise build planes from the previous matrices.
  TransformCache::Update(kFrustumMask, 0);
  FrustumPlanesFromMatrix(kTransformCacheAddress + offsetof(TransformCache, worldViewProjection));
}
GUEST_FUNCTION(0x824D60C0, RefreshViewFrustum);

namespace {

void SelectActiveCameraOfBins(u8 draw_second_pool) {
  const u32 camera = GetActiveCamera();
  // Done before the bin pointer is looked at, so the camera's matrices are updated even when there
  // is no main bin; the eye is read afterwards.
  Camera::UpdateMatrices(camera);
  const Camera& c = *Translate<Camera>(camera);
  const f32 eye[4] = {c.base.eye[0], c.base.eye[1], c.base.eye[2], 1.0f};
  const u32 pair_address = MainRenderBinPointer();
  if (pair_address == 0) {
    return;
  }
  auto& pair = *Translate<MainRenderBin>(pair_address);
  const u32 first = pair_address + offsetof(MainRenderBin, first);
  const u32 second = pair_address + offsetof(MainRenderBin, second);
  // The low-layer pool is drawn before the main pool. Each pool is sorted by the eye position just
  // before its own pass, as the pass draws from the pool.
  if (draw_second_pool != 0) {
    RenderItemPool::Sort(second, eye);
    RenderCameraViewPass(second);
  }
  RenderItemPool::Sort(first, eye);
  RenderCameraViewPass(first);
  // Both pools are emptied, including a second pool that was not drawn, so its items are dropped
  // and not carried to the next selection. Capacity stays as Init set it, and the bin can take
  // offers again at once.
  for (RenderItemPool* pool : {&pair.first, &pair.second}) {
    pool->head = 0;
    pool->tail = 0;
    pool->third = 0;
    pool->used = 0;
  }
}

// Constructed with the program's other globals, so the hook is handed over without an explicit
// call.
const LayerHookInstaller<void(u8)> g_select_camera(SelectActiveCameraHook(), &SelectActiveCameraOfBins);

}  // namespace
