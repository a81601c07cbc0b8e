/*
 * Runs the life and per-frame update of models held in guest memory, where a model has a chain of
 * render instances, an optional animator and optional per-node override matrices. A model is built
 * around one instance, placed with SetTransform, then carried through UpdateFrame, which blends
 * the previous and current transform into a world matrix and passes it on to the instances. The
 * drawing calls gate that work on the shown flag and follow it with the mesh batch and emitters.
 * The flag word ties the methods together: Hide arms a snap that the next SetTransform consumes,
 * and the world matrix is left alone until a transform has been written. The class table and the
 * registered functions give guest callers the same bodies that host code uses.
 */
#include "port/game/world/objects/model_object.h"

#include <cmath>
#include <cstring>

#include "kit/core/guest_call_inline.h"
#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/guest_matrix_kernels.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/world/objects/object_constants.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

void Record(std::string_view name) { tol::system::CallLog::Record(name); }

// Longest instance chain and part table the walks follow: a chain that
// loops or a table past these is the data's fault.
constexpr u32 kMaxInstances = 4096;
// A count of exactly 4096 still passes; a larger one ends the whole ForEachPart walk, not just the
// instance that holds it.
constexpr u32 kMaxParts = 4096;

// The blend vector a class-table caller passes; callers without one pass
// no address and mean the current transform.
// Inline, and read as one row: the shown models' walk takes it for every
// model, and a factor handed back in two halves and read as a whole waits
// for both stores.
[[gnu::always_inline]] inline BlendFactor BlendAt(u32 vector) {
  if (vector == 0) {
    return kFullBlend;
  }
  BlendFactor t;
  // The unaligned store is used because BlendFactor is not assumed here to sit on a 16-byte
  // boundary.
  _mm_storeu_ps(t.data(), guest_matrix::lanes::LoadRow(Translate<u8>(vector)));
  return t;
}

// A blend factor in guest memory for the calls that take its address.
// The frame update makes one for every shown model's animator, so its
// stack frame is the inline form.
class BlendVector {
 public:
  // The four factors live in a guest stack frame owned by this object, so the address is good only
  // while the object is in scope. Callers keep it as a local around the guest call that reads it.
  explicit BlendVector(const BlendFactor& t) : frame_(16) {
    StoreVector4(frame_.address(), GuestVector4{t[0], t[1], t[2], t[3]});
  }
  u32 address() const { return frame_.address(); }

 private:
  tol::cpu::InlineStackFrame frame_;
};

// The override controller's slot that fills the overrides for a blend.
constexpr u32 kOverrideControllerFillSlot = 16;

void UpdateAndDrawShown(u32 model, u32 options, const BlendFactor& t);

}  // namespace

// UpdateAndDrawNoHook with the blend read only for a shown model: the list
// walks pass every hidden model through here, and a hidden one never uses it.
void ModelObject::UpdateAndDrawNoHookAt(u32 model, u32 options, u32 vector) {
  Record("ModelObject::UpdateAndDrawNoHook");
  if ((ModelObject::At(model).flags & model_flag::kShown) != 0) {
    UpdateAndDrawShown(model, options, BlendAt(vector));
  }
}

PPCFunc* ModelObject::UpdateAndDrawNoHookEntry() { return GuestEntry<&ModelObject::UpdateAndDrawNoHookAt>; }

namespace {
const LayerHookInstaller<PPCFunc*()> g_vector_entry(ModelVectorEntryHook(), &ModelObject::UpdateAndDrawNoHookEntry);
const LayerHookInstaller<void(u32, u32, u32)> g_vector_body(ModelVectorBodyHook(), &ModelObject::UpdateAndDrawNoHookAt);
}  // namespace

namespace {

// Only the low byte of call_hook counts, as for a guest byte argument: 0x100 means no hook, 0x101
// means call it. Unlike UpdateAndDrawNoHookAt, the blend is read here before the shown test.
void UpdateAndDrawEntry(u32 model, u32 options, u32 call_hook, u32 vector) {
  ModelObject::UpdateAndDraw(model, options, call_hook & 0xFF, BlendAt(vector));
}
void EmptyA(u32 /*model*/) {}
void EmptyB(u32 /*model*/) {}
void EmptyC(u32 /*model*/) {}

GUEST_FUNCTION(a::kModelObjectUpdateAndDrawNoHook, ModelObject::UpdateAndDrawNoHookAt);
GUEST_FUNCTION(a::kModelObjectUpdateAndDraw, UpdateAndDrawEntry);
GUEST_FUNCTION(a::kModelObjectEmptyA, EmptyA);
GUEST_FUNCTION(a::kModelObjectEmptyB, EmptyB);
GUEST_FUNCTION(a::kModelObjectEmptyC, EmptyC);

std::array<GuestClassEntry, model_slot::kCount> ModelEntries() {
  namespace s = model_slot;
  std::array<GuestClassEntry, s::kCount> e;
  // Slots are byte offsets into a table of 4-byte addresses, so slot 48 lands in entry 12. Entries
  // are placed by slot, which leaves the order of the calls below free; a slot that is not put
  // keeps its default-initialized entry.
  auto put = [&e](u32 slot, u32 address, const char* name) { e[slot / 4] = GUEST_CLASS_ADDRESS(address, name); };
  put(s::kDestroy, a::kModelObjectDeletingDestructor, "ModelObject::DeletingDestructor");
  put(s::kUpdateAndDrawNoHook, a::kModelObjectUpdateAndDrawNoHook, "ModelObject::UpdateAndDrawNoHook");
  put(s::kForwardAnimatorSlot8, a::kModelObjectForwardAnimatorSlot8, "ModelObject::ForwardAnimatorSlot8");
  put(s::kRunAnimatorUpdate, a::kModelObjectRunAnimatorUpdate, "ModelObject::RunAnimatorUpdate");
  put(s::kHide, a::kModelObjectHide, "ModelObject::Hide");
  put(s::kUpdateAndDraw, a::kModelObjectUpdateAndDraw, "ModelObject::UpdateAndDraw");
  put(s::kUpdateIfShown, a::kModelObjectUpdateIfShown, "ModelObject::UpdateIfShown");
  put(s::kCreateAnimator, a::kModelObjectCreateAnimator, "ModelObject::CreateAnimator");
  put(s::kPlayAnimation, a::kModelObjectPlayAnimation, "ModelObject::PlayAnimation");
  put(s::kForwardAnimatorSlot20, a::kModelObjectForwardAnimatorSlot20, "ModelObject::ForwardAnimatorSlot20");
  put(s::kIsAnimationBusy, a::kModelObjectIsAnimationBusy, "ModelObject::IsAnimationBusy");
  put(s::kQueryAnimator48, a::kModelObjectQueryAnimator48, "ModelObject::QueryAnimator48");
  put(s::kQueryAnimator52, a::kModelObjectQueryAnimator52, "ModelObject::QueryAnimator52");
  put(s::kGetAnimationTime, a::kModelObjectGetAnimationTime, "ModelObject::GetAnimationTime");
  put(s::kGetAnimationLength, a::kModelObjectGetAnimationLength, "ModelObject::GetAnimationLength");
  put(s::kEmptyA, a::kModelObjectEmptyA, "ModelObject::EmptyA");
  put(s::kEmptyB, a::kModelObjectEmptyB, "ModelObject::EmptyB");
  put(s::kEmptyC, a::kModelObjectEmptyC, "ModelObject::EmptyC");
  return e;
}

const GuestClassTable<model_slot::kCount> kModelClass("ModelObject class", ModelEntries());

GuestGlobal<be<u32>> g_part_byte_counter("PartByteCounter");

// A null name address hashes to 0 without being read. A non-null one must point at a
// zero-terminated string, since its length is taken with strlen.
u32 NameHashOf(u32 name) {
  return name != 0 ? HashNameLookup2(name, static_cast<u32>(std::strlen(Translate<char>(name))), kNameSeed) : 0u;
}

// Calls `visit` with each instance of the chain.
template <typename Visit>
void ForEachInstance(u32 model, Visit visit) {
  // The count is raised before the check, so 4096 instances are visited and a 4097th step ends the
  // walk quietly for the caller.
  u32 walked = 0;
  for (u32 instance = ModelObject::At(model).firstInstance; instance != 0;) {
    if (!GuestCheck(++walked <= kMaxInstances)) {
      return;
    }
    const u32 next = RenderInstance::At(instance).next;  // before `visit` may release the instance
    visit(instance);
    instance = next;
  }
}

// Calls `visit` with each part of each instance (only the first when
// `first_only`).
template <typename Visit>
void ForEachPart(u32 model, bool first_only, Visit visit) {
  // Unlike ForEachInstance, the next link is read after the visits, so `visit` must not release
  // the instance that holds the part.
  u32 walked = 0;
  for (u32 instance = ModelObject::At(model).firstInstance; instance != 0;
       instance = RenderInstance::At(instance).next) {
    if (!GuestCheck(++walked <= kMaxInstances)) {
      return;
    }
    const RenderInstance& r = RenderInstance::At(instance);
    const u32 definition = r.definition;
    const u32 table = r.parts;
    // An instance lacking a definition or a part table is passed over and the walk goes on to the
    // next one. With `first_only` the walk still ends after the first instance, even if that one
    // had no parts to visit.
    if (definition != 0 && table != 0) {
      const u32 count = Load<u32>(definition + kDefinitionPartCountOffset);
      if (!GuestCheck(count <= kMaxParts)) {
        return;
      }
      for (u32 i = 0; i < count; ++i) {
        // Table entries may be null; these are skipped, so visitors can write through the address
        // without testing it.
        if (const u32 part = Load<u32>(table + 4 * i); part != 0) {
          visit(part);
        }
      }
    }
    if (first_only) {
      return;
    }
  }
}

// The number of nodes of the first instance's definition, 0 without one.
u32 FirstInstanceNodeCount(u32 instance) {
  if (instance == 0) {
    return 0;
  }
  const u32 definition = RenderInstance::At(instance).definition;
  return definition != 0 ? u32{Translate<RenderResource>(definition)->nodeCount} : 0u;
}

// Takes the word by reference so that freeing and clearing stay one step; a zero word frees
// nothing.
void FreeOwned(be<u32>& word) {
  if (const u32 block = word; block != 0) {
    FreeMemory(block);
  }
  word = 0;
}

// Applies the pending overrides to the first instance's node matrices.
// Only nodes the definition has are written, whatever the count says.
void ApplyOverrides(ModelObject& m) {
  const u32 instance = m.firstInstance;
  const u32 flags = m.overrideFlags;
  const u32 overrides = m.overrideMatrices;
  if (instance == 0 || flags == 0 || overrides == 0) {
    return;
  }
  const u32 nodes = RenderInstance::At(instance).localMatrices;
  // The smaller count wins: 40 override entries on a definition with 32 nodes touch only nodes 0
  // to 31, and an instance without a definition gives 0.
  const u32 count = std::min<u32>(m.overrideCount, FirstInstanceNodeCount(instance));
  if (nodes == 0 || count == 0) {
    return;
  }
  const u32 second = m.secondMatrices;
  // The result is built in scratch memory because the node matrix can be both an operand and the
  // destination of the multiply.
  GuestStackFrame product(64);
  for (u32 i = 0; i < count; ++i) {
    const u32 word = Load<u32>(flags + 4 * i);
    if ((word & node_override_flag::kPending) == 0) {
      continue;
    }
    const u32 node = nodes + 64 * i;
    const u32 override_matrix = overrides + 64 * i;
    namespace f = node_override_flag;
    // The mode bits are tried in this order, so the first one that applies wins if several are
    // set. kOverrideTimesSecond without a second matrix array falls through to the next test, and
    // a word with no usable mode bit makes the override replace the node matrix outright.
    if ((word & f::kNodeTimesOverride) != 0) {
      Matrix4x4Multiply(product.address(), node, override_matrix);
    } else if ((word & f::kOverrideTimesSecond) != 0 && second != 0) {
      Matrix4x4Multiply(product.address(), override_matrix, second + 64 * i);
    } else if ((word & f::kOverrideTimesNode) != 0) {
      Matrix4x4Multiply(product.address(), override_matrix, node);
    } else {
      std::memcpy(Translate<u8>(product.address()), Translate<u8>(override_matrix), 64);
    }
    std::memcpy(Translate<u8>(node), Translate<u8>(product.address()), 64);
    // Clearing just the pending bit makes an override apply once per request while its mode bits
    // stay for the next one. Without this, a node-times-override entry would multiply into its own
    // result on each later call.
    Store<u32>(flags + 4 * i, word & ~f::kPending);
  }
}

}  // namespace

// Hands out a reference to the guest word itself, so an assignment through it is seen by guest
// code as well.
be<u32>& PartByteCounter() { return g_part_byte_counter.get(); }
u32 ModelObjectClassTable() { return kModelClass.address(); }

// Fills a raw block, so it assumes nothing about the old contents. The owned words and the
// instance chain have to start at zero because Destruct frees whatever is non-zero in them.
void ModelObject::Construct(u32 model, u32 name) {
  ModelObject& m = At(model);
  m.classTable = ModelObjectClassTable();
  m.flags = 0;
  m.overrideCount = 0;
  m.frameStamp = 0;
  m.blockCount = 0;
  m.word36 = 0;
  m.next = 0;
  m.firstInstance = 0;
  m.component = 0;
  m.overrideController = 0;
  m.pivot = GuestVector4{0.0f, 0.0f, 0.0f, 0.0f};
  m.previousPosition = m.pivot;
  // Previous and current values start out equal, so a blend between them gives the same transform
  // for any factor.
  m.position = m.pivot;
  m.scale = GuestVector4{1.0f, 1.0f, 1.0f, 1.0f};
  m.previousRotation = *Translate<GuestVector4>(kIdentityRotation);
  m.rotation = m.previousRotation;
  m.ownedBlock = 0;
  m.secondMatrices = 0;
  m.overrideMatrices = 0;
  m.overrideFlags = 0;
  m.countedBlock = 0;
  m.nameHash = NameHashOf(name);
  // The earlier zero is replaced here; this value is the flag state a new model starts with.
  m.flags = model_flag::kAfterConstruction;
}

// guest 0x8246FE10
u32 ModelObject::CreateByName(u32 source, u32 name) {
  if (source == 0) {
    return 0;
  }
  // The instance is created before the model, so a source that yields no instance costs no model
  // allocation. Once it is stored in firstInstance the model owns it, and Destruct releases it.
  const u32 instance = RenderInstance::Create(source, NameHashOf(name), 0);
  if (instance == 0) {
    return 0;
  }
  const u32 model = AllocateMemory(sizeof(ModelObject));
  if (model == 0) {
    // The instance is nobody's yet: release it rather than leak it.
    RenderInstance::ReleaseResources(instance);
    FreeMemory(instance);
    return 0;
  }
  Construct(model, name);
  At(model).firstInstance = instance;
  Record("ModelObject::CreateByName");
  return model;
}
GUEST_FUNCTION(0x8246FE10, ModelObject::CreateByName);

// guest 0x8246FEC0
u32 ModelObject::CreateFromList(u32 list, u32 item_hash, u32 name) {
  if (list == 0) {
    return 0;
  }
  // The item is looked up by its own hash, while `name` goes only to the new model and its
  // instance. A missing list, a missing item and a failed creation all come back as 0.
  const u32 item = NodeList::FindByNameHash(list, item_hash);
  return item != 0 ? CreateByName(item, name) : 0u;
}
GUEST_FUNCTION(0x8246FEC0, ModelObject::CreateFromList);

void ModelObject::Destruct(u32 model) {
  ModelObject& m = At(model);
  // The class table is set back to this class first, so a virtual call on the model during
  // teardown finds this class's methods rather than those of a derived class.
  m.classTable = ModelObjectClassTable();
  // The walk saves the next link before each visit, which is what allows the visitor to free the
  // instance it is given.
  ForEachInstance(model, [](u32 instance) {
    RenderInstance::ReleaseResources(instance);
    FreeMemory(instance);
  });
  m.firstInstance = 0;
  // The animator is destroyed through its own class table, after the instances are gone.
  // overrideController is treated differently: it is neither called nor freed here.
  if (const u32 animator = m.component; animator != 0) {
    GuestVirtualCall<u32>(animator, animator_slot::kDestroy, 1u);
  }
  m.component = 0;
  // Every freed word is cleared, so a second destruction frees nothing twice.
  FreeOwned(m.overrideMatrices);
  FreeOwned(m.overrideFlags);
  FreeOwned(m.secondMatrices);
  FreeOwned(m.ownedBlock);
  m.overrideCount = 0;
  FreeOwned(m.countedBlock);
  m.blockCount = 0;
}
GUEST_FUNCTION(a::kModelObjectDestruct, ModelObject::Destruct);

u32 ModelObject::DeletingDestructor(u32 model, u32 flags) {
  Record("ModelObject::DeletingDestructor");
  Destruct(model);
  // Bit 0 asks for the model's own block to be freed too; with it clear, the model is torn down in
  // place and the caller keeps the memory. The returned address is just a value and must not be
  // followed after a freeing call.
  if ((flags & 1) != 0) {
    FreeMemory(model);
  }
  return model;
}
GUEST_FUNCTION(a::kModelObjectDeletingDestructor, ModelObject::DeletingDestructor);

// guest 0x8246F100
void ModelObject::SetTransform(ModelObject* model, const GuestVector4* position, const GuestVector4* rotation,
                               u32 snap) {
  ModelObject& m = *model;
  Record("ModelObject::SetTransform");
  const u32 counter = GetFrameCounters().activeFrameCounter;
  // A snap makes previous and current equal, so nothing is blended across the jump. It happens
  // when the caller asks for it in the low byte of `snap`, or once after the pending flag was set,
  // as Hide does.
  if ((m.flags & model_flag::kSnapPending) != 0 || (snap & 0xFF) != 0) {
    m.flags = m.flags & ~model_flag::kSnapPending;
    m.frameStamp = counter;
    m.position = *position;
    m.previousPosition = *position;
    m.rotation = *rotation;
    m.previousRotation = *rotation;
  } else {
    // The stamp tells the first write of a frame from later ones. Say the position's x is 2 when a
    // frame begins and is written as 5, then 6: previous stays 2 and current ends at 6, so the
    // blend spans the whole frame's motion and not just the last write.
    if (m.frameStamp != counter) {
      // Only the first write of a frame moves the current values back.
      m.frameStamp = counter;
      m.previousPosition = m.position;
      m.previousRotation = m.rotation;
    }
    m.position = *position;
    m.rotation = *rotation;
    // `p` refers to the stored previous rotation itself, so after the move above it sees the new
    // value. The negation below builds a complete temporary before the assignment, so no component
    // is read after being overwritten.
    const GuestVector4& p = m.previousRotation;
    const GuestVector4& c = m.rotation;
    // A quaternion and its negation are the same rotation, so the sign of the dot product shows
    // whether the straight blend would go the long way. With d = -0.5 the previous rotation is
    // negated and d becomes 0.5; d = 0 is left alone.
    const f32 d = p.x * c.x + p.y * c.y + p.z * c.z + p.w * c.w;
    if (!(d > 0.0f) && !(d == 0.0f)) {
      // Negative or not a number: the blend takes the short way round.
      m.previousRotation = GuestVector4{-p.x, -p.y, -p.z, -p.w};
    }
  }
  // This lets RebuildWorldMatrixWith past its first test. The rebuild does not clear it, so once a
  // transform has been written the matrix is rebuilt on each later update.
  m.flags = m.flags | model_flag::kTransformWritten;
}
GUEST_FUNCTION(0x8246F100, ModelObject::SetTransform);

namespace {

// The world-matrix rebuild itself, which the frame update runs for every
// model every frame. Its six vectors are read as whole rows (one load and
// one swap each, not four of each); the arithmetic is on single lanes.
template <typename S>
[[gnu::always_inline]] inline void RebuildWorldMatrixWith(u32 model, const BlendFactor& t) {
  ModelObject& m = ModelObject::At(model);
  if ((m.flags & model_flag::kTransformWritten) == 0) {
    return;
  }
  namespace lanes = guest_matrix::lanes;
  const u8* const in = reinterpret_cast<const u8*>(&m);
  alignas(16) f32 p0[4], p1[4], q0[4], q1[4], k[4], v[4];
  _mm_store_ps(p0, lanes::LoadRow<S>(in + offsetof(ModelObject, previousPosition)));
  _mm_store_ps(p1, lanes::LoadRow<S>(in + offsetof(ModelObject, position)));
  _mm_store_ps(q0, lanes::LoadRow<S>(in + offsetof(ModelObject, previousRotation)));
  _mm_store_ps(q1, lanes::LoadRow<S>(in + offsetof(ModelObject, rotation)));
  _mm_store_ps(k, lanes::LoadRow<S>(in + offsetof(ModelObject, scale)));
  _mm_store_ps(v, lanes::LoadRow<S>(in + offsetof(ModelObject, pivot)));
  // A factor of 0 gives the previous value and 1 the current one: from 2 to 6 with 0.25 the result
  // is 3. Each component uses its own lane of `t`.
  const f32 px = p0[0] + (p1[0] - p0[0]) * t[0];
  const f32 py = p0[1] + (p1[1] - p0[1]) * t[1];
  const f32 pz = p0[2] + (p1[2] - p0[2]) * t[2];
  // The rotation is blended component by component and normalised afterwards. For unit rotations
  // and equal lanes between 0 and 1, SetTransform's sign flip keeps the squared length at 0.5 or
  // more, so the normalisation stays well away from dividing by zero.
  const f32 x = q0[0] + (q1[0] - q0[0]) * t[0];
  const f32 y = q0[1] + (q1[1] - q0[1]) * t[1];
  const f32 z = q0[2] + (q1[2] - q0[2]) * t[2];
  const f32 w = q0[3] + (q1[3] - q0[3]) * t[3];
  // The normalisation and the rows are evaluated in double and rounded
  // once: the vector unit's estimate and refinement are not reproducible
  // bit for bit, and this keeps every row entry within two single ulps.
  const f64 n = f64{x} * x + f64{y} * y + f64{z} * z + f64{w} * w;
  const f64 s = 1.0 / std::sqrt(n);
  const f64 qx = x * s, qy = y * s, qz = z * s, qw = w * s;
  // Each scale factor multiplies a whole row. Vectors multiply from the left here, so the scaling
  // acts along the model's own axes, before the rotation.
  const f64 sx = k[0], sy = k[1], sz = k[2];
  const f32 r0[3] = {static_cast<f32>((1.0 - 2.0 * (qy * qy + qz * qz)) * sx),
                     static_cast<f32>(2.0 * (qx * qy + qw * qz) * sx),
                     static_cast<f32>(2.0 * (qx * qz - qw * qy) * sx)};
  const f32 r1[3] = {static_cast<f32>(2.0 * (qx * qy - qw * qz) * sy),
                     static_cast<f32>((1.0 - 2.0 * (qx * qx + qz * qz)) * sy),
                     static_cast<f32>(2.0 * (qy * qz + qw * qx) * sy)};
  const f32 r2[3] = {static_cast<f32>(2.0 * (qx * qz + qw * qy) * sz), static_cast<f32>(2.0 * (qy * qz - qw * qx) * sz),
                     static_cast<f32>((1.0 - 2.0 * (qx * qx + qy * qy)) * sz)};
  // The pivot is carried through scale and rotation and then added to the blended position. With
  // no rotation, a scale of 2, pivot (1, 0, 0) and position x of 5, the translation's x is 1 * 2 +
  // 5 = 7.
  const f32 t0 = v[0] * r0[0] + v[1] * r1[0] + v[2] * r2[0] + px;
  const f32 t1 = v[0] * r0[1] + v[1] * r1[1] + v[2] * r2[1] + py;
  const f32 t2 = v[0] * r0[2] + v[1] * r1[2] + v[2] * r2[2] + pz;
  // Whole rows: the instances' rebuild reads this matrix right away a row
  // at a time, and a row read of four separate word stores waits for them
  // to leave the store queue.
  u8* out = reinterpret_cast<u8*>(m.world);
  lanes::StoreRow<S>(out, _mm_setr_ps(r0[0], r0[1], r0[2], 0.0f));
  lanes::StoreRow<S>(out + 16, _mm_setr_ps(r1[0], r1[1], r1[2], 0.0f));
  lanes::StoreRow<S>(out + 32, _mm_setr_ps(r2[0], r2[1], r2[2], 0.0f));
  // The last column is 0, 0, 0, 1, which keeps the matrix affine.
  lanes::StoreRow<S>(out + 48, _mm_setr_ps(t0, t1, t2, 1.0f));
  if (const u32 instance = m.firstInstance; instance != 0) {
    RenderInstance& r = RenderInstance::At(instance);
    // The parent is an address inside the model, not a copy, so later rebuilds reach the instance
    // without relinking. The model therefore has to stay at this address for as long as the
    // instance uses it. Only the head of the chain is linked here.
    r.parent = model + offsetof(ModelObject, world);
    r.flags = static_cast<u8>(r.flags & ~kRenderInstanceNoParentFlag);
  }
}

// AVX2 machines take the one-instruction byte shuffle (no fused
// multiply-add is enabled, so the lanes round as before).
const bool kHaveAvx2 = __builtin_cpu_supports("avx2");

[[gnu::target("avx2")]] void RebuildWorldMatrixShuffled(u32 model, const BlendFactor& t) {
  RebuildWorldMatrixWith<guest_matrix::lanes::ShuffleSwap>(model, t);
}
void RebuildWorldMatrixShifted(u32 model, const BlendFactor& t) {
  RebuildWorldMatrixWith<guest_matrix::lanes::ShiftSwap>(model, t);
}
// The processor test was made once into kHaveAvx2, so a call costs one branch. Both paths share
// the same arithmetic and differ only in how the bytes are swapped.
void RebuildWorldMatrix(u32 model, const BlendFactor& t) {
  if (kHaveAvx2) {
    RebuildWorldMatrixShuffled(model, t);
  } else {
    RebuildWorldMatrixShifted(model, t);
  }
}

}  // namespace

// guest 0x8246F610
void ModelObject::UpdateTransform(u32 model, const BlendFactor& t) {
  Record("ModelObject::UpdateTransform");
  RebuildWorldMatrix(model, t);
}

// The blend factor arrives in vector register 1.
void UpdateTransformEntry(PPCContext& ctx, u8* /*base*/) {
  // A raw entry is needed because the factor comes in a vector register instead of by address; the
  // model address is in r3.
  const BlendFactor t{ctx.v[1].f32[0], ctx.v[1].f32[1], ctx.v[1].f32[2], ctx.v[1].f32[3]};
  ModelObject::UpdateTransform(ctx.r[3].u32, t);
}
GUEST_RAW_FUNCTION(0x8246F610, UpdateTransformEntry);

// guest 0x8246FA48
void ModelObject::UpdateInstances(u32 model) {
  Record("ModelObject::UpdateInstances");
  const ModelObject& m = At(model);
  const bool unscaled = (m.flags & model_flag::kAlternateTransforms) != 0;
  // The choice of transform routine is read once and holds for the whole chain.
  ForEachInstance(model, [unscaled](u32 instance) {
    if (unscaled) {
      RenderInstance::UpdateTransformsUnscaled(instance);
    } else {
      RenderInstance::UpdateTransforms(instance);
    }
  });
  // Only the first instance has its mesh batch handled. This runs after the walk so that it
  // follows the matrix updates, with the cofactors computed before the draw.
  if (const u32 instance = m.firstInstance; instance != 0 && (m.flags & model_flag::kNoMeshBatch) == 0) {
    ComputeMatrixCofactorsBatch(MeshBatchPart(instance), instance);
    DrawMeshBatch(MeshBatchPart(instance), instance);
  }
}
GUEST_FUNCTION(0x8246FA48, ModelObject::UpdateInstances);

// guest 0x8246FAB8
void ModelObject::UpdateAndShow(u32 model) {
  // Full blend takes the current transform as it stands, with no trace of the previous one. The
  // world matrix has to be ready before UpdateInstances, because the first instance uses it as its
  // parent.
  UpdateTransform(model, kFullBlend);
  At(model).flags = At(model).flags | model_flag::kShown;
  if (const u32 instance = At(model).firstInstance; instance != 0) {
    RenderInstance::Show(instance);
  }
  UpdateInstances(model);
}
GUEST_FUNCTION(0x8246FAB8, ModelObject::UpdateAndShow);

void ModelObject::Hide(u32 model) {
  ModelObject& m = At(model);
  // Arming the snap means a model that is hidden, moved and shown again appears at its new place.
  // Otherwise the next SetTransform would keep the old position as previous, and the blend would
  // slide the model across the gap.
  m.flags = (m.flags & ~model_flag::kShown) | model_flag::kSnapPending;
  if (const u32 instance = m.firstInstance; instance != 0) {
    RenderInstance::Hide(instance);
  }
}
GUEST_FUNCTION(a::kModelObjectHide, ModelObject::Hide);

void ModelObject::UpdateFrame(u32 model, const BlendFactor& t) {
  RebuildWorldMatrix(model, t);
  ModelObject& m = At(model);
  // This copy is taken before the animator runs, and the override test below uses it; a change the
  // animator makes to kApplyOverrides counts from the next update. kAlternateTransforms is read
  // afresh later, so a change to that one counts at once.
  const u32 flags = m.flags;
  if (const u32 animator = m.component;
      animator != 0 && HasModelFlags(m, model_flag::kAnimatorInFrame | model_flag::kAnimatorRuns)) {
    BlendVector blend(t);
    tol::abi::GuestVirtualCallInline<void>(animator, animator_slot::kUpdate, blend.address());
  }
  if (m.overrideCount != 0 && (flags & model_flag::kApplyOverrides) != 0) {
    // The controller gets its turn to fill the overrides before they are applied. Without a
    // controller, entries written by SetNodeOverride are still picked up by ApplyOverrides.
    if (const u32 controller = m.overrideController; controller != 0) {
      BlendVector blend(t);
      GuestVirtualCall<void>(controller, kOverrideControllerFillSlot, blend.address());
    }
    ApplyOverrides(m);
  }
  const bool unscaled = (m.flags & model_flag::kAlternateTransforms) != 0;
  // The node matrices must be final by now, so the animator and the overrides come before this
  // walk.
  ForEachInstance(model, [unscaled](u32 instance) {
    if (unscaled) {
      RenderInstance::UpdateTransformsUnscaled(instance);
    } else {
      RenderInstance::UpdateTransforms(instance);
    }
  });
  // The animator is read from the model again instead of reusing the earlier value, because the
  // guest calls above may have changed it.
  if (const u32 animator = m.component; animator != 0) {
    // Every shown model with an animator passes here each frame: the
    // call's look-up and register record are inline.
    tol::abi::GuestVirtualCallInline<void>(animator, animator_slot::kAfterTransform);
  }
}

void UpdateFrameEntry(u32 model, u32 vector) { ModelObject::UpdateFrame(model, BlendAt(vector)); }
GUEST_FUNCTION(a::kModelObjectUpdateFrame, UpdateFrameEntry);

namespace {

// The frame update and drawing of a shown model, after its hook.
void UpdateAndDrawShown(u32 model, u32 options, const BlendFactor& t) {
  // Bit 0 of the options skips the frame update and bit 1 skips the mesh batch. With options 3
  // only the emitters are updated, which happens for any model that has an instance.
  if ((options & 1) == 0) {
    ModelObject::UpdateFrame(model, t);
  }
  // The model is read after UpdateFrame, so flags and instance reflect whatever its guest calls
  // changed.
  const ModelObject& m = ModelObject::At(model);
  const u32 instance = m.firstInstance;
  if (instance != 0 && (m.flags & model_flag::kNoMeshBatch) == 0 && (options & 2) == 0) {
    ComputeMatrixCofactorsBatch(MeshBatchPart(instance), instance);
    DrawMeshBatch(MeshBatchPart(instance), instance);
  }
  if (instance != 0) {
    RenderInstance::UpdateEmitters(instance);
  }
}

}  // namespace

void ModelObject::UpdateAndDraw(u32 model, u32 options, u32 call_hook, const BlendFactor& t) {
  Record("ModelObject::UpdateAndDraw");
  if ((At(model).flags & model_flag::kShown) == 0) {
    return;
  }
  // The hook goes through the model's class table, so a derived class's version is the one that
  // runs, and it runs ahead of the frame update. The shown test is made once, before the hook, and
  // is not repeated after it.
  if (call_hook != 0) {
    BlendVector blend(t);
    tol::abi::GuestVirtualCallInline<void>(model, model_slot::kRunAnimatorUpdate, blend.address());
  }
  UpdateAndDrawShown(model, options, t);
}

// For host callers that already hold a blend factor; the list walks use the At form, which takes
// an address and puts off reading it.
void ModelObject::UpdateAndDrawNoHook(u32 model, u32 options, const BlendFactor& t) {
  Record("ModelObject::UpdateAndDrawNoHook");
  if ((At(model).flags & model_flag::kShown) != 0) {
    UpdateAndDrawShown(model, options, t);
  }
}

// The argument goes on unread to the slot that UpdateAndDraw calls with the address of a blend
// vector.
void ModelObject::UpdateIfShown(u32 model, u32 argument) {
  if ((At(model).flags & model_flag::kShown) != 0) {
    tol::abi::GuestVirtualCallInline<void>(model, model_slot::kRunAnimatorUpdate, argument);
  }
}
GUEST_FUNCTION(a::kModelObjectUpdateIfShown, ModelObject::UpdateIfShown);

// guest 0x8246F088
void ModelObject::WalkInstanceNodes(u32 model, s32 value, u32 node_hash, u32 whole_subtree) {
  // Only the first instance is searched. A negative value means there is nothing to do and returns
  // before the node look-up, and an unknown node hash ends the call as well.
  const u32 instance = At(model).firstInstance;
  if (instance == 0 || value < 0) {
    return;
  }
  const s32 index = RenderInstance::FindNodeById(instance, node_hash);
  if (index < 0) {
    return;
  }
  // Only the low byte decides between walking from the node and applying the operation to that
  // node alone.
  if ((whole_subtree & 0xFF) != 0) {
    RenderInstance::WalkNodes(instance, static_cast<u32>(index), static_cast<u32>(value));
  } else {
    RenderInstance::ApplyNodeOperation(instance, static_cast<u32>(index), static_cast<u32>(value));
  }
}
GUEST_FUNCTION(0x8246F088, ModelObject::WalkInstanceNodes);

void ModelObject::SetNodeOverride(u32 model, u32 node_hash, u32 matrix) {
  const ModelObject& m = At(model);
  // The override arrays are not allocated here, so on a model without them the request is dropped
  // silently.
  if (m.overrideMatrices == 0u || m.overrideFlags == 0u || m.firstInstance == 0u) {
    return;
  }
  const u32 index = static_cast<u32>(RenderInstance::FindNodeById(m.firstInstance, node_hash));
  if (index >= m.overrideCount) {
    return;  // also the -1 of a node the definition lacks
  }
  namespace f = node_override_flag;
  const u32 word = m.overrideFlags + 4 * index;
  // The old mode bits are cleared first because ApplyOverrides takes the first mode that matches;
  // a leftover kNodeTimesOverride would win over the mode set here. Other bits of the word are
  // kept. If the model has no second matrices, the override simply replaces the node matrix.
  Store<u32>(word, (Load<u32>(word) & ~(f::kNodeTimesOverride | f::kOverrideTimesSecond | f::kOverrideTimesNode)) |
                       f::kPending | f::kOverrideTimesSecond);
  std::memcpy(Translate<u8>(m.overrideMatrices + 64 * index), Translate<u8>(matrix), 64);
}
GUEST_FUNCTION(a::kModelObjectSetNodeOverride, ModelObject::SetNodeOverride);

// Reaches the parts of the whole chain, whereas ShowParts and HideParts stop after the first
// instance.
void ModelObject::SetPartsFlag(u32 model, u8 value) {
  ForEachPart(model, false, [value](u32 part) { Store<u8>(part + kPartFlagOffset, value); });
}

void ModelObject::ShowParts(u32 model) {
  ForEachPart(model, true, [](u32 part) { Store<u8>(part + kPartShownOffset, 1); });
}

void ModelObject::HideParts(u32 model) {
  ForEachPart(model, true, [](u32 part) {
    // Both bytes are cleared here, but ShowParts sets only the shown one, so the two calls are not
    // exact opposites: the visible byte stays 0 until other code sets it.
    Store<u8>(part + kPartShownOffset, 0);
    Store<u8>(part + kPartVisibleOffset, 0);
  });
}

// Null table entries add nothing, and the 32-bit total wraps if it overflows.
u32 ModelObject::SumPartSizes(u32 model) {
  u32 total = 0;
  ForEachPart(model, false, [&total](u32 part) { total += Load<u32>(part + kPartBlockSizeOffset); });
  return total;
}

void ModelObject::SetPartsLength(u32 model, f32 length) {
  const f32 ceiling = PartLengthCeiling();
  const f32 zero = PoolZero();
  // The upper bound is applied first, and that order decides the result for a value that is not a
  // number; testing against zero first would turn it into zero. A negative length ends as zero.
  f32 v = length < ceiling ? length : ceiling;  // not a number: the ceiling
  v = v > zero ? v : zero;
  ForEachPart(model, false, [v](u32 part) { Store<f32>(part + kPartLengthOffset, v); });
}

void ModelObject::ReleasePartSizes(u32 model) {
  ForEachPart(model, false, [](u32 part) {
    // The size is added to the counter before it is cleared. Parts of 100 and 28 bytes raise the
    // counter by 128, and a second call adds 0 because the sizes are already zero.
    PartByteCounter() = PartByteCounter() + Load<u32>(part + kPartBlockSizeOffset);
    Store<u32>(part + kPartBlockSizeOffset, 0);
    Store<u32>(part + kPartBlockOffset, 0);
  });
}

u32 ModelObject::FindInstanceById(u32 model, u32 id) {
  u32 found = 0;
  ForEachInstance(model, [&found, id](u32 instance) {
    // The walk cannot be stopped by its visitor, so it runs to the end of the chain; the test on
    // `found` keeps the first match when several instances share an id.
    if (found == 0 && RenderInstance::At(instance).id == id) {
      found = instance;
    }
  });
  return found;
}

// Looks only in the first instance's definition. A result of 0 can mean no instance, no definition
// or no such id, and HasResource reports all three as 0.
u32 ModelObject::FindResource(u32 model, u32 id) {
  const u32 instance = At(model).firstInstance;
  if (instance == 0) {
    return 0;
  }
  const u32 definition = RenderInstance::At(instance).definition;
  return definition != 0 ? ResourceTable::FindById(definition, id) : 0u;
}

u32 ModelObject::HasResource(u32 model, u32 id) { return FindResource(model, id) != 0 ? 1u : 0u; }
