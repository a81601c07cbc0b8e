/*
 * Reads an object and its numbers from a script call record and changes where that object stands.
 * ObjectOf turns a handle into a live model, a live instance or nothing, and nothing ends the call
 * without a change. Models go through ModelObject, while bare instances have their parent matrix
 * rewritten in guest memory and their transforms rebuilt by Replaced. A parent matrix is either
 * allocated for the instance or borrowed from another instance's nodes, and ParentMatrixTable must
 * accept it before the instance is pointed at it.
 */
#include "port/game/script/natives/placement_natives.h"
#include "port/game/render/matrix/matrix_math.h"

#include <array>
#include <bit>
#include <cmath>

#include "port/game/core/maths/quaternion.h"
#include "port/game/core/maths/static_vectors.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/parent_matrices.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/script/natives/handle_natives.h"
#include "port/game/world/objects/model_object.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Of the instance's flag byte: set while its parent matrix is one of its
// own, clear while it is a node matrix of another instance. Only the
// parent-matrix table decides what is freed.
constexpr u8 kOwnParentFlag = kRenderInstanceNoParentFlag;

using Rows3 = std::array<std::array<f32, 3>, 3>;

// The function is evaluated in double precision and rounded once to single; the tests build their
// reference from values rounded the same way.
f32 Cos(f32 t) { return static_cast<f32>(std::cos(static_cast<f64>(t))); }
f32 Sin(f32 t) { return static_cast<f32>(std::sin(static_cast<f64>(t))); }

// These rotations are written for row vectors, with the image of each axis in its row: RotationZ
// of a quarter turn has the rows (0, 1, 0) and (-1, 0, 0), so x turns to y.
Rows3 RotationX(f32 t) {
  const f32 c = Cos(t), s = Sin(t);
  return {{{1.0f, 0.0f, 0.0f}, {0.0f, c, s}, {0.0f, -s, c}}};
}
Rows3 RotationY(f32 t) {
  const f32 c = Cos(t), s = Sin(t);
  return {{{c, 0.0f, -s}, {0.0f, 1.0f, 0.0f}, {s, 0.0f, c}}};
}
Rows3 RotationZ(f32 t) {
  const f32 c = Cos(t), s = Sin(t);
  return {{{c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f}}};
}

// With row vectors the left factor acts first, so Multiply(a, b) turns by a and then by b.
// Swapping the arguments gives another rotation.
Rows3 Multiply(const Rows3& a, const Rows3& b) {
  Rows3 out{};
  for (u32 i = 0; i < 3; ++i) {
    for (u32 j = 0; j < 3; ++j) {
      f32 sum = a[i][0] * b[0][j];
      sum += a[i][1] * b[1][j];
      sum += a[i][2] * b[2][j];
      out[i][j] = sum;
    }
  }
  return out;
}

// The payload word carries the float's bits, so it is reinterpreted and not converted; the
// argument's type is not looked at.
f32 FloatArgument(const NativeCallRecord* record, u32 i) { return std::bit_cast<f32>(record->ArgumentPayload(i)); }

// Writes 16 floats by rows: the 3 x 3 part, a zero fourth lane, and the
// fourth row.
void StoreRows(u32 matrix, const Rows3& r, const std::array<f32, 4>& last) {
  for (u32 i = 0; i < 3; ++i) {
    for (u32 j = 0; j < 3; ++j) {
      Store<f32>(matrix + 16 * i + 4 * j, r[i][j]);
    }
    Store<f32>(matrix + 16 * i + 12, 0.0f);
  }
  for (u32 j = 0; j < 4; ++j) {
    Store<f32>(matrix + 48 + 4 * j, last[j]);
  }
}

constexpr Rows3 kIdentityRows{{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};

enum class Kind { None, Model, Instance };
struct Object {
  Kind kind = Kind::None;
  u32 address = 0;
};

// Argument i as a live model or instance, the model code tested first.
Object ObjectOf(const NativeCallRecord* record, u32 i, const char* native) {
  // A zero payload ends here, before any type test or lookup. A handle with the model code whose
  // object is not live also gives None and is not tried as an instance.
  const u32 payload = record->ArgumentPayload(i);
  if (payload == 0) {
    return {};
  }
  if (LayerHandleTypes::ArgumentIs(record, i, LayerHandleTypes::kModel)) {
    const u32 model = LayerHandleTypes::LiveObject(payload, sizeof(ModelObject), native);
    return model != 0 ? Object{Kind::Model, model} : Object{};
  }
  if (LayerHandleTypes::ArgumentIs(record, i, LayerHandleTypes::Instance())) {
    const u32 instance = LayerHandleTypes::LiveObject(payload, kRenderInstanceSize, native);
    return instance != 0 ? Object{Kind::Instance, instance} : Object{};
  }
  return {};
}

// The render instance an object stands for: a model's first one.
u32 InstanceOf(const Object& o) {
  switch (o.kind) {
    case Kind::Model:
      return ModelObject::At(o.address).firstInstance;
    case Kind::Instance:
      return o.address;
    case Kind::None:
      break;
  }
  return 0;
}

// The instance's parent matrix marked its own and the transforms rebuilt.
void Replaced(u32 instance) {
  RenderInstance& r = RenderInstance::At(instance);
  r.flags = static_cast<u8>(r.flags | kOwnParentFlag);
  RenderInstance::UpdateTransforms(instance);
}

}  // namespace

void TransformNatives::SetPosition(ScriptVm*, NativeCallRecord* record) {
  const Object o = ObjectOf(record, 1, "SetPosition");
  const f32 x = FloatArgument(record, 2);
  const f32 y = FloatArgument(record, 3);
  const f32 z = FloatArgument(record, 4);
  if (o.kind == Kind::Model) {
    const GuestVector4 position{x, y, z, 0.0f};
    // A position replaces the whole transform: a model falls back to the default rotation just as
    // an instance falls back to identity rows below.
    const GuestVector4 rotation = DefaultRotation();
    ModelObject::SetTransform(&ModelObject::At(o.address), &position, &rotation, 0);
  } else if (o.kind == Kind::Instance) {
    // Without a parent matrix nothing is written and nothing is rebuilt. After AttachToNode this
    // address is a node matrix of the other instance, and the write lands there.
    if (const u32 parent = RenderInstance::At(o.address).parent; parent != 0) {
      StoreRows(parent, kIdentityRows, {x, y, z, 1.0f});
      Replaced(o.address);
    }
  }
}
GUEST_FUNCTION(orv::addr::kTransformNativesSetPosition, TransformNatives::SetPosition);

void TransformNatives::SetRotation(ScriptVm*, NativeCallRecord* record) {
  const Object o = ObjectOf(record, 1, "SetRotation");
  if (o.kind == Kind::None) {
    return;
  }
  const Rows3 r = Multiply(Multiply(RotationX(FloatArgument(record, 2)), RotationY(FloatArgument(record, 3))),
                           RotationY(FloatArgument(record, 4)));
  if (o.kind == Kind::Model) {
    // The quaternion is derived from three rows of four lanes, so the 3 x 3 result is widened with
    // a zero lane.
    GuestVector4 rows[3];
    for (u32 i = 0; i < 3; ++i) {
      rows[i] = GuestVector4{r[i][0], r[i][1], r[i][2], 0.0f};
    }
    GuestVector4 rotation{};
    QuaternionFromMatrix(&rotation, rows);
    ModelObject& m = ModelObject::At(o.address);
    // Copied out first because SetTransform gets the model itself along with a pointer to the
    // position; a pointer into the model could change under the call.
    const GuestVector4 position = m.position;
    ModelObject::SetTransform(&m, &position, &rotation, 1);
  } else if (const u32 parent = RenderInstance::At(o.address).parent; parent != 0) {
    // StoreRows writes all sixteen floats, so the fourth row is read beforehand and handed back;
    // otherwise a rotation would move the instance to another place.
    std::array<f32, 4> translation{};
    for (u32 j = 0; j < 4; ++j) {
      translation[j] = Load<f32>(parent + 48 + 4 * j);
    }
    StoreRows(parent, r, translation);
    Replaced(o.address);
  }
}
GUEST_FUNCTION(orv::addr::kTransformNativesSetRotation, TransformNatives::SetRotation);

void TransformNatives::SetNodeRotationZ(ScriptVm*, NativeCallRecord* record) {
  const Object o = ObjectOf(record, 0, "SetNodeRotationZ");
  if (o.kind != Kind::Model) {
    return;
  }
  // SetNodeOverride takes a guest address, so the matrix is built in guest stack memory, which
  // lasts only until this native returns.
  GuestStackFrame frame(kMatrixSize);
  StoreRows(frame.address(), RotationZ(FloatArgument(record, 4)), {0.0f, 0.0f, 0.0f, 1.0f});
  ModelObject::SetNodeOverride(o.address, record->ArgumentPayload(1), frame.address());
}
GUEST_FUNCTION(orv::addr::kTransformNativesSetNodeRotationZ, TransformNatives::SetNodeRotationZ);

void TransformNatives::CreateParentMatrix(ScriptVm*, NativeCallRecord* record) {
  const Object o = ObjectOf(record, 1, "CreateParentMatrix");
  // An instance that already has a parent matrix, its own or a borrowed one, keeps it, so repeated
  // calls allocate nothing.
  if (o.kind != Kind::Instance || RenderInstance::At(o.address).parent != 0u) {
    return;
  }
  const u32 matrix = AllocateMemory(kMatrixSize);
  if (matrix == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "CreateParentMatrix: no memory for instance {:08X}; it stays as it is",
                 o.address);
    return;
  }
  // The table has to take the matrix before the instance points at it. On refusal nothing else
  // knows the block, so it is freed here and the instance is still unchanged.
  if (!ParentMatrixTable::Adopt(o.address, matrix)) {
    FreeMemory(matrix);
    TOL_LOG_WARN(GetCoreLogCategory(),
                 "CreateParentMatrix: the table of parent matrices is full; {:08X} stays as it is", o.address);
    return;
  }
  // The new block is filled before it is linked. No transforms are rebuilt here; the next
  // SetPosition or SetRotation does that.
  StoreRows(matrix, kIdentityRows, {0.0f, 0.0f, 0.0f, 1.0f});
  RenderInstance& r = RenderInstance::At(o.address);
  r.parent = matrix;
  r.flags = static_cast<u8>(r.flags | kOwnParentFlag);
}
GUEST_FUNCTION(orv::addr::kTransformNativesCreateParentMatrix, TransformNatives::CreateParentMatrix);

void TransformNatives::AttachToNode(ScriptVm*, NativeCallRecord* record) {
  // Either argument may be a model or an instance. A handle that yields no instance gives 0 and
  // ends the call before anything changes.
  const u32 child = InstanceOf(ObjectOf(record, 0, "AttachToNode"));
  const u32 parent = InstanceOf(ObjectOf(record, 1, "AttachToNode"));
  if (child == 0 || parent == 0) {
    return;
  }
  const s32 index = RenderInstance::FindNodeById(parent, record->ArgumentPayload(2));
  if (index < 0) {
    return;
  }
  const u32 matrices = RenderInstance::At(parent).worldMatrices;
  if (matrices == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "AttachToNode: instance {:08X} has no node matrices; nothing done", parent);
    return;
  }
  // Everything that can refuse comes before this call or is this call, so a refused child keeps
  // its old matrix. On success a matrix of the child's own is freed, and r.parent must be replaced
  // at once because it still holds that address.
  if (!ParentMatrixTable::Attach(child, parent)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "AttachToNode: the table of parent matrices is full; {:08X} stays as it is",
                 child);
    return;
  }
  RenderInstance& r = RenderInstance::At(child);
  // Points into the parent's array without copying: node index 1 gives matrices + 64. The child
  // therefore sees later changes of that node matrix.
  r.parent = matrices + kMatrixSize * static_cast<u32>(index);
  r.flags = static_cast<u8>(r.flags & ~kOwnParentFlag);
}
GUEST_FUNCTION(orv::addr::kTransformNativesAttachToNode, TransformNatives::AttachToNode);
