/*
 * Each Visit works on a visitor record in guest memory that holds both its parameters and its
 * results, and answers 1 to go on or 0 to end the walk. Only the forwarding adapter and the
 * single-batch drawer can answer 0. ClassTable gives the address that belongs in a record's first
 * word, through which a walk finds Visit. Counts and bounds build up in the record, so its creator
 * sets the starting values, and a second walk adds to the first.
 */
#include "port/game/render/hierarchy/hierarchy_visitors.h"

#include <algorithm>
#include <cstring>

#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/hierarchy/bone_palette.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/system/culling/frustum_planes.h"

namespace {

// The entry order is the slot order: the walks call the second entry, so Visit must stay there.
#define VISITOR_CLASS_TABLE(name, Class)               \
  const GuestClassTable<2> name(#Class " class table", \
                                {GUEST_CLASS_ENTRY(KeepVisitor), GUEST_CLASS_ENTRY(Class::Visit)})

VISITOR_CLASS_TABLE(kCallbackVisitorTable, CallbackVisitor);
VISITOR_CLASS_TABLE(kReplaceVisitorTable, ReplaceVisitor);
VISITOR_CLASS_TABLE(kBatchCounterTable, BatchCounter);
VISITOR_CLASS_TABLE(kFlaggedBatchCounterTable, FlaggedBatchCounter);
VISITOR_CLASS_TABLE(kBoundsVisitorTable, BoundsVisitor);
VISITOR_CLASS_TABLE(kSingleBatchDrawVisitorTable, SingleBatchDrawVisitor);

// Both helpers keep a when the comparison is false, so a NaN in b leaves the accumulated bound as
// it was.
f32 Smaller(f32 a, f32 b) { return b < a ? b : a; }
f32 Larger(f32 a, f32 b) { return b > a ? b : a; }

constexpr u32 kWorldMatrixDirtyBits = 0x51;
constexpr u32 kSingleBatchRenderFlag = 0x2;
constexpr u32 kProductsMask = 13;

}  // namespace

u32 KeepVisitor(u32 visitor, u32 /*flags*/) { return visitor; }

u32 CallbackVisitor::Visit(u32 visitor_address, u32 object) {
  const CallbackVisitor& visitor = *Translate<CallbackVisitor>(visitor_address);
  u32 function = visitor.function;
  if (tol::runtime::LookupFunction(function) == nullptr) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Nothing is registered at guest code {:08X}; the visit is skipped", function);
    return 1;
  }
  return GuestCall<u32>(function, u32{visitor.context}, object);
}

u32 ReplaceVisitor::Visit(u32 visitor_address, u32 object) {
  const ReplaceVisitor& visitor = *Translate<ReplaceVisitor>(visitor_address);
  // The source is read only on a match. With key 0xBEEF and a source of {0, 0, 0x5555}, an object
  // {0, 0x1111, 0xBEEF} becomes {0, 0x5555, 0xBEEF}; its key word stays, so it would match again.
  if (Load<u32>(object + 8) == visitor.key) {
    Store<u32>(object + 4, Load<u32>(visitor.source + 8));
  }
  return 1;
}

u32 BatchCounter::Visit(u32 visitor_address, u32 /*batch*/) {
  BatchCounter& visitor = *Translate<BatchCounter>(visitor_address);
  visitor.count = visitor.count + 1;
  return 1;
}

u32 FlaggedBatchCounter::Visit(u32 visitor_address, u32 batch) {
  FlaggedBatchCounter& visitor = *Translate<FlaggedBatchCounter>(visitor_address);
  visitor.count = visitor.count + 1;
  if ((Translate<MeshBatch>(batch)->flags & MeshBatch::kFlagAlphaTested) != 0) {
    visitor.flaggedCount = visitor.flaggedCount + 1;
  }
  return 1;
}

u32 BoundsVisitor::Visit(u32 visitor_address, u32 batch) {
  BoundsVisitor& visitor = *Translate<BoundsVisitor>(visitor_address);
  const MeshBatch& mesh_batch = *Translate<MeshBatch>(batch);
  f32 radius = mesh_batch.sphere[3];
  for (int lane = 0; lane < 4; ++lane) {
    f32 s = mesh_batch.sphere[lane];
    visitor.minimum[lane] = Smaller(visitor.minimum[lane], s - radius);
    visitor.maximum[lane] = Larger(visitor.maximum[lane], s + radius);
  }
  return 1;
}

u32 SingleBatchDrawVisitor::Visit(u32 visitor_address, u32 batch) {
  SingleBatchDrawVisitor& visitor = *Translate<SingleBatchDrawVisitor>(visitor_address);
  // The target is matched by address, so another batch with equal contents is passed over.
  if (batch != visitor.target) {
    return 1;
  }
  u32 mesh_node = CurrentMeshNode();
  if (mesh_node != 0 && Translate<MeshNode>(mesh_node)->boneCount != 0) {
    SetBonePaletteConstants(mesh_node, visitor.paletteArgument);
  }
  TransformCache& cache = GlobalTransformCache();
  // The order matters from here: Update derives worldViewProjection from the world matrix and its
  // dirty bits, and the frustum planes are then taken from that product. Nothing is put back after
  // the draw.
  cache.world = *Translate<TransformMatrix>(visitor.matrix);
  cache.dirty = cache.dirty | kWorldMatrixDirtyBits;
  RenderStateFlags() = RenderStateFlags() | kSingleBatchRenderFlag;
  TransformCache::Update(kProductsMask);
  FrustumPlanesFromMatrix(tol::memory::HostToGuest(&cache.worldViewProjection));
  MeshBatch::Draw(batch);
  visitor.drawn = 1;
  return 0;
}

u32 CallbackVisitor::ClassTable() { return kCallbackVisitorTable.address(); }
u32 ReplaceVisitor::ClassTable() { return kReplaceVisitorTable.address(); }
u32 BatchCounter::ClassTable() { return kBatchCounterTable.address(); }
u32 FlaggedBatchCounter::ClassTable() { return kFlaggedBatchCounterTable.address(); }
u32 BoundsVisitor::ClassTable() { return kBoundsVisitorTable.address(); }
u32 SingleBatchDrawVisitor::ClassTable() { return kSingleBatchDrawVisitorTable.address(); }
