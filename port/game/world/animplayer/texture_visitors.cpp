/*
 * Walks instance lists to rebind textures by name hash, or to set a blend mode on the materials
 * that bind a texture. Each driver builds a visitor in guest stack memory and passes its address
 * to a walk, which calls back through the visitor's class table. The swap visit hashes the name of
 * the texture now bound and, given a restore list, records that texture before overwriting it. The
 * restore list belongs to the caller and outlives the walk, so a later Restore can undo several
 * swaps at once. Skipped objects answer 1 just as changed ones do, so a gap in the scene does not
 * stop the walk.
 */
#include "port/game/world/animplayer/texture_visitors.h"

#include <array>
#include <cstring>

#include "platform/crt/crt_string.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;

tol::LogCategoryId RenderLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("render");
  return id;
}

// The stage sits at +0 and its saved texture at +4. TextureRestoreList::kMaxCapacity depends on
// this size: 0x1FFFFFFF * 8 = 0xFFFFFFF8, and one more pair would pass 32 bits.
constexpr u32 kPairSize = 8;

const GuestClassTable<2> g_base_table("SceneWalkVisitor class table",
                                      {GUEST_CLASS_ADDRESS(a::kSceneWalkVisitorDestruct, "SceneWalkVisitor::Destruct"),
                                       GUEST_CLASS_ADDRESS(a::kSceneWalkVisitorVisit, "SceneWalkVisitor::Visit")});
// Entry order is the calling contract: the second entry is the one reached at byte offset
// kVisitSlot (4), so VisitBinding must stay there.
const GuestClassTable<3> g_swap_table(
    "TextureSwapVisitor class table",
    {GUEST_CLASS_ADDRESS(a::kSceneWalkVisitorDestruct, "SceneWalkVisitor::Destruct"),
     GUEST_CLASS_ADDRESS(a::kTextureSwapVisitorVisitBinding, "TextureSwapVisitor::VisitBinding"),
     GUEST_CLASS_ADDRESS(a::kTextureSwapVisitorEmptyOperation, "TextureSwapVisitor::EmptyOperation")});
const GuestClassTable<2> g_blend_table("BlendModeVisitor class table",
                                       {GUEST_CLASS_ADDRESS(a::kSceneWalkVisitorDestruct, "SceneWalkVisitor::Destruct"),
                                        GUEST_CLASS_ADDRESS(a::kBlendModeVisitorVisitBatch,
                                                            "BlendModeVisitor::VisitBatch")});

// A visitor in the current guest stack frame; when the frame goes the
// visitor is left with the base's table, as its destructor leaves it.
class VisitorFrame {
 public:
  explicit VisitorFrame(u32 size) : frame_(size) {}
  // The body runs before frame_ is destroyed, so the table is written while the stack memory still
  // belongs to this frame.
  ~VisitorFrame() { SceneWalkVisitor::Destruct(frame_.address(), 0); }
  VisitorFrame(const VisitorFrame&) = delete;
  VisitorFrame& operator=(const VisitorFrame&) = delete;
  u32 address() const { return frame_.address(); }

 private:
  GuestStackFrame frame_;
};

TextureRestoreList& List(u32 list) { return *Translate<TextureRestoreList>(list); }
// The index is not checked against count, because RecordIfAbsent also asks for the slot one past
// the last pair. With pairs at 0x1000, index 3 gives 0x1018.
u32 PairAt(const TextureRestoreList& list, u32 index) { return list.pairs + index * kPairSize; }

}  // namespace

u32 SceneWalkVisitor::BaseClassTable() { return g_base_table.address(); }

u32 SceneWalkVisitor::Destruct(u32 visitor, u32 /*flags*/) {
  Store<u32>(visitor, BaseClassTable());
  return visitor;
}
GUEST_FUNCTION(a::kSceneWalkVisitorDestruct, SceneWalkVisitor::Destruct);

u32 SceneWalkVisitor::Visit(u32 /*visitor*/, u32 /*object*/) { return 1; }
GUEST_FUNCTION(a::kSceneWalkVisitorVisit, SceneWalkVisitor::Visit);

// ---------------------------------------------------------------------------

void TextureRestoreList::Construct(u32 list) {
  TextureRestoreList& l = List(list);
  l.pairs = 0;
  l.capacity = 0;
  l.count = 0;
}

void TextureRestoreList::Clear(u32 list) { List(list).count = 0; }

void TextureRestoreList::Restore(u32 list) {
  TextureRestoreList& l = List(list);
  for (u32 i = 0; i < l.count; ++i) {
    const u32 pair = PairAt(l, i);
    // Writes straight through the recorded stage address, so every recorded stage must still exist
    // when Restore runs.
    Translate<MaterialTextureStage>(Load<u32>(pair))->texture = Load<u32>(pair + 4);
  }
  // Emptying the list makes a second Restore a no-op and lets the next swap record the stages
  // afresh.
  l.count = 0;
}

u32 TextureRestoreList::RecordIfAbsent(u32 list, u32 stage, u32 texture) {
  TextureRestoreList& l = List(list);
  for (u32 i = 0; i < l.count; ++i) {
    // Only the stage is compared, not the texture. If a stage goes from A to B and then to C, the
    // second call finds it here and keeps A, so Restore skips the intermediate B.
    if (Load<u32>(PairAt(l, i)) == stage) {
      return 1;
    }
  }
  if (l.count >= l.capacity) {
    // Widened to 64 bits so that neither the sum nor the byte size can wrap before the limit is
    // tested. A full list of 4 asks for 6 pairs, 48 bytes.
    const u64 capacity = u64{l.capacity} + kGrowth;
    // Beyond 32-bit sizes the request is one no allocator serves.
    const u32 pairs = capacity > kMaxCapacity ? 0 : AllocateMemory(static_cast<u32>(capacity * kPairSize));
    if (pairs == 0) {
      return 0;
    }
    // The old array is freed only after its pairs are copied, and the list's fields change only
    // once the new array exists, so a failed growth leaves the list usable as it was.
    if (l.pairs != 0u) {
      std::memcpy(Translate<u8>(pairs), Translate<u8>(l.pairs), size_t{l.count} * kPairSize);
      FreeMemoryArray(l.pairs);
    }
    l.pairs = pairs;
    l.capacity = static_cast<u32>(capacity);
  }
  const u32 pair = PairAt(l, l.count);
  Store<u32>(pair, stage);
  Store<u32>(pair + 4, texture);
  l.count = l.count + 1;
  return 1;
}

// The list is left empty, so a second destruction frees nothing.
void TextureRestoreList::Destruct(u32 list) {
  TextureRestoreList& l = List(list);
  if (l.pairs != 0u) {
    FreeMemoryArray(l.pairs);
  }
  Construct(list);
}

// ---------------------------------------------------------------------------

u32 TextureSwapVisitor::ClassTable() { return g_swap_table.address(); }

u32 TextureSwapVisitor::Construct(u32 visitor, u32 wanted_name, u32 replacement, u32 restore_list) {
  TextureSwapVisitor& v = *Translate<TextureSwapVisitor>(visitor);
  v.classTable = ClassTable();
  v.wantedName = wanted_name;
  v.replacement = replacement;
  v.restoreList = restore_list;
  return visitor;
}

// Rebinds one stage if the name of its current texture matches. Because the current binding is
// tested, a stage swapped earlier is found under the replacement's name, not its first one.
u32 TextureSwapVisitor::VisitBinding(u32 visitor, u32 stage) {
  if (stage == 0) {
    return 1;
  }
  const TextureSwapVisitor& v = *Translate<TextureSwapVisitor>(visitor);
  MaterialTextureStage& s = *Translate<MaterialTextureStage>(stage);
  const u32 texture = s.texture;
  if (texture == 0) {
    return 1;
  }
  const u32 name = Load<u32>(texture + kTextureRecordNameOffset);
  // The null test must come before strlen. Only hashes are compared, so the wanted name has to be
  // hashed with the same function and seed.
  if (name == 0 || HashNameLookup2(name, crt::strlen(name), kNameSeed) != v.wantedName) {
    return 1;
  }
  // A stage whose old texture is lost would keep the replacement after its
  // owner frees it, so without room to record it the stage is left alone.
  if (v.restoreList != 0u && TextureRestoreList::RecordIfAbsent(v.restoreList, stage, texture) == 0) {
    TOL_LOG_WARN(RenderLog(), "texture stage {:08X} not swapped: no memory to record its texture", stage);
    return 1;
  }
  // Reached with no restore list, with a freshly recorded pair, or with a stage that was recorded
  // by an earlier swap.
  s.texture = v.replacement;
  return 1;
}
GUEST_FUNCTION(a::kTextureSwapVisitorVisitBinding, TextureSwapVisitor::VisitBinding);

void TextureSwapVisitor::EmptyOperation(u32 /*visitor*/) {}
GUEST_FUNCTION(a::kTextureSwapVisitorEmptyOperation, TextureSwapVisitor::EmptyOperation);

// ---------------------------------------------------------------------------

u32 BlendModeVisitor::ClassTable() { return g_blend_table.address(); }

u32 BlendModeVisitor::Construct(u32 visitor, u32 texture, u32 blend_mode) {
  BlendModeVisitor& v = *Translate<BlendModeVisitor>(visitor);
  v.classTable = ClassTable();
  v.texture = texture;
  v.blendMode = blend_mode;
  return visitor;
}

// The blend mode is stored in the material part, not in the batch or the stage, so other batches
// that point at the same part change with it.
u32 BlendModeVisitor::VisitBatch(u32 visitor, u32 batch) {
  if (batch == 0) {
    return 1;
  }
  const BlendModeVisitor& v = *Translate<BlendModeVisitor>(visitor);
  const u32 part = Translate<MeshBatch>(batch)->materialPart;
  if (part == 0) {
    return 1;
  }
  const u32 count = Load<u32>(part + kMeshPartStageCountOffset);
  const u32 stages = Load<u32>(part + kMeshPartStageListOffset);
  if (count == 0 || stages == 0) {
    return 1;
  }
  for (u32 i = 0; i < count; ++i) {
    const u32 stage = Load<u32>(stages + 4 * i);
    // Empty entries are passed over rather than ending the search, so a texture bound after a gap
    // is still found.
    if (stage != 0 && Translate<MaterialTextureStage>(stage)->texture == v.texture) {
      Store<u32>(part + kMeshPartBlendModeOffset, v.blendMode);
      break;
    }
  }
  return 1;
}
GUEST_FUNCTION(a::kBlendModeVisitorVisitBatch, BlendModeVisitor::VisitBatch);

// ---------------------------------------------------------------------------

void SwapTexturesByName(u32 instance_list, u32 wanted_name, u32 source, u32 restore_list) {
  // The source must be tested before its third word is read for the replacement.
  if (instance_list == 0 || source == 0) {
    return;
  }
  // Declared in the driver's own scope so that the visitor stays valid for the whole walk and is
  // torn down after it.
  VisitorFrame visitor(TextureSwapVisitor::kSize);
  TextureSwapVisitor::Construct(visitor.address(), wanted_name, Load<u32>(source + 8), restore_list);
  InstanceList::ApplyWalkA(instance_list, visitor.address());
}

void SetBlendModeForTexture(u32 instance_list, u32 texture) {
  if (instance_list == 0 || texture == 0) {
    return;
  }
  VisitorFrame visitor(BlendModeVisitor::kSize);
  BlendModeVisitor::Construct(visitor.address(), texture, BlendModeVisitor::kDriverBlendMode);
  InstanceList::ApplyWalkB(instance_list, visitor.address());
}
