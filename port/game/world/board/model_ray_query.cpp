/*
 * Builds a ray as a segment with a preset distance, then runs it past render instances and keeps
 * the nearest hit in the query record itself. BoardField::TestRayModels walks the field's models,
 * then its bare instances, and both walks end in TestModel. Nothing resets the record between
 * tests, so BuildRay has to run before each new search.
 */
#include "port/game/world/board/model_ray_query.h"

#include "port/game/render/instance/render_instance.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"

namespace {

// A chain longer than this is taken as broken.
constexpr u32 kMaxChain = 1u << 16;

}  // namespace

void BuildRay(ModelRayQuery* query, const GuestVector4* origin, const GuestVector4* direction, f32 length) {
  const f32 one = PoolOne();
  const f32 zero = PoolZero();
  const GuestVector4 o{origin->x, origin->y, origin->z, one};
  const GuestVector4 d{direction->x, direction->y, direction->z, zero};
  query->origin = o;
  query->hit = 0;
  query->byte49 = 0;
  query->closest.distance = {length, length, length, length};
  query->direction = d;
  // Origin (1, 2, 3), direction (0.5, 0, -2) and length 4 end at (3, 2, -5); w comes out as one.
  query->end = {std::fmaf(length, d.x, o.x), std::fmaf(length, d.y, o.y), std::fmaf(length, d.z, o.z),
                std::fmaf(length, d.w, o.w)};
}

GuestVector4 ProjectOnto(const GuestVector4& a, const GuestVector4& b) {
  const f32 ax = a.x, ay = a.y, az = a.z, aw = a.w;
  // Only x, y and z enter the sums, though w is scaled along. For a = (2, 0, 0) and b = (3, -4,
  // 12), s is 4 and the x result is 6 * 2 / 4 = 3.
  const f32 s = (ax * ax + ay * ay) + az * az;
  const f32 r0 = 1.0f / s;
  const f32 r = r0 - r0 * (s * r0 - 1.0f);
  const f32 ba = (static_cast<f32>(b.x) * ax + static_cast<f32>(b.y) * ay) + static_cast<f32>(b.z) * az;
  return {ba * (ax * r), ba * (ay * r), ba * (az * r), ba * (aw * r)};
}

void ModelRayQuery::TestModel(ModelRayQuery* query, u32 instance) {
  if (instance == 0) {
    return;
  }
  GuestStackFrame frame(sizeof(GeometryHit) + sizeof(GeometryQueryResult) + 16);
  // Rounds up to a multiple of 16, for instance 0x1004 to 0x1010; the 16 spare bytes in the frame
  // leave room for that.
  const u32 hit_address = (frame.address() + 15) & ~15u;
  GeometryQueryResult result{};
  result.hits = hit_address;
  result.written = 0;
  result.details = 1;
  result.word12 = 0;
  const RenderInstance& ri = RenderInstance::At(instance);
  if (MeshGeometryQuery(ri.definition, ri.worldMatrices, &query->origin, &query->end, &result) == 0 ||
      result.written == 0u) {
    return;
  }
  const GeometryHit& hit = *Translate<GeometryHit>(hit_address);
  if (query->hit != 0) {
    const GuestVector4& kept = query->closest.distance;
    const GuestVector4& now = hit.distance;
    // All four components must be smaller, so an equal distance keeps the earlier hit.
    const bool nearer =
        f32{now.x} < f32{kept.x} && f32{now.y} < f32{kept.y} && f32{now.z} < f32{kept.z} && f32{now.w} < f32{kept.w};
    if (!nearer) {
      return;
    }
  }
  query->hit = 1;
  query->closest = hit;
}

void ModelRayQuery::TestModelChain(ModelRayQuery* query, u32 model) {
  if (model == 0) {
    return;
  }
  u32 walked = 0;
  for (u32 i = ModelObject::At(model).firstInstance; i != 0 && walked < kMaxChain; ++walked) {
    TestModel(query, i);
    i = RenderInstance::At(i).next;
  }
}

void BoardField::TestRayModels(ModelRayQuery* query, const BoardField* field) {
  if (field == nullptr) {
    return;
  }
  u32 walked = 0;
  for (u32 m = field->lists.models; m != 0 && walked < kMaxChain; ++walked) {
    ModelRayQuery::TestModelChain(query, m);
    m = ModelObject::At(m).next;
  }
  // The count restarts, giving the second list its own full limit.
  walked = 0;
  for (u32 i = field->lists.instances; i != 0 && walked < kMaxChain; ++walked) {
    ModelRayQuery::TestModel(query, i);
    i = RenderInstance::At(i).next;
  }
}
