#include "port/game/render/materials/material_constants.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/render/camera/shadow_pass.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/materials/material_draw.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/render/resources/material_parameters.h"
#include "port/game/render/resources/render_resource.h"

namespace {

using namespace vertex_constant;

tol::LogCategoryId RenderLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("render");
  return id;
}

struct Vec4 {
  f32 v[4];
};
struct Mat4 {
  f32 m[4][4];
};

Mat4 FromGuest(const TransformMatrix& t) {
  Mat4 r;
  for (u32 i = 0; i < 16; ++i) {
    r.m[i / 4][i % 4] = t.m[i];
  }
  return r;
}
// The rows of a multiplied by b.
Mat4 Multiply(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (u32 i = 0; i < 4; ++i) {
    for (u32 j = 0; j < 4; ++j) {
      f32 s = 0.0f;
      for (u32 k = 0; k < 4; ++k) {
        s += a.m[i][k] * b.m[k][j];
      }
      r.m[i][j] = s;
    }
  }
  return r;
}
Vec4 RowTimes(const Vec4& p, const Mat4& m) {
  Vec4 r{};
  for (u32 j = 0; j < 4; ++j) {
    r.v[j] = p.v[0] * m.m[0][j] + p.v[1] * m.m[1][j] + p.v[2] * m.m[2][j] + p.v[3] * m.m[3][j];
  }
  return r;
}
// The affine inverse: the upper 3x3 through its cofactors and the refined
// reciprocal of its determinant, the translation row from it.
Mat4 AffineInverse(const Mat4& a) {
  const auto& m = a.m;
  f32 c[3][3];
  c[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  c[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
  c[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  c[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  c[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
  c[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
  c[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  c[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
  c[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  const f32 det = m[0][0] * c[0][0] + m[0][1] * c[1][0] + m[0][2] * c[2][0];
  f32 e = 1.0f / det;
  e = e * (2.0f - det * e);
  Mat4 r{};
  for (u32 i = 0; i < 3; ++i) {
    for (u32 j = 0; j < 3; ++j) {
      r.m[i][j] = c[i][j] * e;
    }
  }
  for (u32 j = 0; j < 3; ++j) {
    r.m[3][j] = -(m[3][0] * r.m[0][j] + m[3][1] * r.m[1][j] + m[3][2] * r.m[2][j]);
  }
  r.m[3][3] = 1.0f;
  return r;
}
Vec4 Normalised(const Vec4& a) {
  const f32 d = a.v[0] * a.v[0] + a.v[1] * a.v[1] + a.v[2] * a.v[2];
  f32 e = 1.0f / std::sqrt(d);
  e = e * (1.5f - 0.5f * d * e * e);
  return {{a.v[0] * e, a.v[1] * e, a.v[2] * e, a.v[3] * e}};
}

// Registers from 0 up, stopping before a block that would pass the last.
class Registers {
 public:
  explicit Registers(GpuDevice& device) : device_(device) {}
  u32 next() const { return next_; }
  bool full() const { return full_; }
  // Room for n more registers; a block that does not fit ends the walk.
  bool Take(u32 n) {
    if (next_ + n > kRegisterCount) {
      TOL_LOG_WARN(RenderLog(), "vertex constants: a block of {} at register {} passes the last register; the rest of "
                                "the table is left", n, next_);
      full_ = true;
      return false;
    }
    return true;
  }
  void Put(const Vec4& v) { PutAt(next_++, v); }
  void Put(const Mat4& m) {
    for (u32 i = 0; i < 4; ++i) {
      Put(Vec4{{m.m[i][0], m.m[i][1], m.m[i][2], m.m[i][3]}});
    }
  }
  void Skip(u32 n) { next_ += n; }
  void MarkDirty() {
    const u32 last = next_ - 1;
    const u32 q = (last / 4) % 128;
    const u64 mask = static_cast<u64>(static_cast<s64>(0x8000000000000000ull) >> std::min(q, 63u));
    device_.vertexConstantDirty = device_.vertexConstantDirty | mask;
  }

 private:
  void PutAt(u32 r, const Vec4& v) {
    for (u32 c = 0; c < 4; ++c) {
      device_.vertexConstants[r][c] = v.v[c];
    }
  }
  GpuDevice& device_;
  u32 next_ = 0;
  bool full_ = false;
};

u32 DrawingCamera() {
  const u32 camera = GetDrawingCamera();
  Camera::UpdateMatrices(camera);
  return camera;
}
Vec4 Eye(u32 camera) {
  const CameraBase& c = *Translate<CameraBase>(camera);
  return {{c.eye[0], c.eye[1], c.eye[2], 1.0f}};
}
Vec4 GuestVector(u32 address) {
  return {{Load<f32>(address), Load<f32>(address + 4), Load<f32>(address + 8), Load<f32>(address + 12)}};
}

// The transform entry's two registers: its first two rows.
bool TransformEntry(u8 slot, Vec4 out[2]) {
  const u32 instance = CurrentDrawObject();
  if (slot == kNoTransform || instance == 0) {
    return false;
  }
  const RenderInstance& r = RenderInstance::At(instance);
  if (r.rotationScale == 0u || r.definition == 0u || slot >= Translate<RenderResource>(r.definition)->uvTransformCount) {
    return false;
  }
  const u32 entry = r.rotationScale + 48 * slot;
  out[0] = GuestVector(entry);
  out[1] = GuestVector(entry + 16);
  return true;
}

}  // namespace

MaterialConstantValues& MaterialConstantImageValues() {
  static MaterialConstantValues values;
  return values;
}

void MaterialConstants::SetVertex(u32 material, u32 table, u32 selection, u32 extra, u32 batch) {
  GpuDevice& device = *Translate<GpuDevice>(DrawDevice());
  const TransformCache& cache = GlobalTransformCache();
  const MaterialConstantValues& k = MaterialConstantImageValues();
  const u32 settings = extra != 0 ? Load<u32>(extra + material_extra::kSettings) : 0u;
  Registers regs(device);
  u32 p = 0;
  auto word = [&] { return Load<u32>(table + 4 * p); };
  // Takes the word when it is `code` and its n registers fit.
  auto accept = [&](bool matches, u32 n) {
    if (!matches || regs.full() || !regs.Take(n)) {
      return false;
    }
    ++p;
    return true;
  };

  if (accept(word() == kCombined, 4)) {
    regs.Put(FromGuest(cache.worldViewProjection));
  }
  if (accept(word() == kWorld, 4)) {
    regs.Put(FromGuest(cache.world));
  }
  if (accept(word() == kInverseView, 4)) {
    Mat4 v = FromGuest(cache.view);
    if (settings != 0 && (Load<u32>(settings + material_extra::kSettingsFlags) & 4) != 0) {
      v = FromGuest(cache.worldView);
    }
    regs.Put(AffineInverse(v));
  }
  if (accept(word() == kView, 4)) {
    regs.Put(FromGuest(cache.view));
  }
  if (accept(word() == kProjection, 4)) {
    regs.Put(FromGuest(cache.projection));
  }
  {
    const u32 w = word();
    const u32 n = w >= kShadowSlices1 && w <= kShadowSlices4 ? w - kShadowSlices1 + 1 : 0u;
    if (accept(n != 0, 4 * n)) {
      const Mat4 world = FromGuest(cache.world);
      for (u32 s = 0; s < n; ++s) {
        regs.Put(Multiply(world, FromGuest(GlobalShadowMap().textureMatrices[s])));
      }
    }
  }
  if (accept(word() == kEye, 1)) {
    regs.Put(Eye(DrawingCamera()));
  }
  if (accept(word() == kEyeInObject, 1)) {
    regs.Put(RowTimes(Eye(DrawingCamera()), FromGuest(cache.inverseWorld)));
  }
  if (accept(word() == kInverseWorldTransposed, 4)) {
    regs.Put(FromGuest(cache.inverseWorldTransposed));
  }
  // The extra object's codes: zeros when the draw has none.
  if (accept(word() == kExtraScales, 1)) {
    Vec4 v{};
    if (settings != 0) {
      const f32 scale = Load<f32>(extra + material_extra::kScale);
      v = {{scale * Load<f32>(settings + material_extra::kSettingsScaleX),
            scale * Load<f32>(settings + material_extra::kSettingsScaleY), Load<f32>(settings + material_extra::kSettingsW),
            k.extraScalesW}};
    }
    regs.Put(v);
  }
  if (accept(word() == kExtraColour, 1)) {
    Vec4 v{};
    if (settings != 0) {
      const f32 intensity = Load<f32>(extra + material_extra::kIntensity);
      for (u32 c = 0; c < 4; ++c) {
        v.v[c] = static_cast<f32>(Load<u8>(settings + material_extra::kSettingsColour + c)) * k.colourScale * intensity;
      }
    }
    regs.Put(v);
  }
  if (accept(word() == kExtraVector, 1)) {
    regs.Put(extra != 0 ? GuestVector(extra + material_extra::kVector) : Vec4{});
  }
  if (accept(word() == kFacingQuad, 4)) {
    if (settings == 0) {
      for (u32 i = 0; i < 4; ++i) {
        regs.Put(Vec4{});
      }
    } else {
      const u32 camera = DrawingCamera();
      GuestStackFrame axes(48);
      Camera::GetNegatedColumnZ(axes.address(), camera);
      Camera::GetUpAxis(axes.address() + 16, camera);
      Camera::GetRightAxis(axes.address() + 32, camera);
      const Vec4 f = GuestVector(axes.address());
      const Vec4 u = GuestVector(axes.address() + 16);
      const Vec4 r = GuestVector(axes.address() + 32);
      const f32 size = Load<f32>(settings + material_extra::kSettingsQuadSize) * k.quadSizeFactor;
      // Corners counter-clockwise from the lower left: (-up, -right),
      // (-up, +right), (+up, +right), (+up, -right).
      const f32 corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
      for (const auto& c : corners) {
        Vec4 v{};
        for (u32 i = 0; i < 3; ++i) {
          v.v[i] = f.v[i] + c[0] * size * u.v[i] + c[1] * size * r.v[i];
        }
        regs.Put(Normalised(v));
      }
    }
  }
  if (accept(word() == kIndexScale, 1)) {
    const MeshPart& m = *Translate<MeshPart>(material);
    const f32 n = static_cast<f32>(Translate<MeshBatch>(batch)->indexCount.value());
    const f32 v = Load<f32>(m.block.array0 + 4 * Load<u8>(material + mesh_part::kFloatIndex));
    regs.Put(Vec4{{n * k.indexScale / v, n * k.indexScale, v, k.indexW}});
  }
  for (u32 w = word(); accept(w >= kTransformFirst && w <= kTransformLast, 2); w = word()) {
    const u8 slot = selection != 0 ? Load<u8>(selection + w - kTransformFirst) : kNoTransform;
    Vec4 rows[2];
    if (TransformEntry(slot, rows)) {
      regs.Put(rows[0]);
      regs.Put(rows[1]);
    } else {
      regs.Skip(2);
    }
  }
  for (u32 w = word(); accept(w >= kPassSlotFirst && w <= kPassSlotLast, 3); w = word()) {
    const u32 base = tol::memory::HostToGuest(&GlobalMaterialPassSettings().slots[w - kPassSlotFirst][0]);
    for (u32 i = 0; i < 3; ++i) {
      regs.Put(GuestVector(base + 16 * i));
    }
  }
  regs.MarkDirty();
}

void MaterialConstants::SetPixel(u32, u32, u32, u8 extra_blend, u8 lit) {
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record("MaterialConstants::SetPixel " + std::to_string(extra_blend) + " " +
                                 std::to_string(lit));
  }
}

// guest 0x82408F28: the shared pass's material test.
u32 Material::HasActiveColour(u32 material) {
  if (Load<u32>(material + mesh_part::kColourParameters) == 0) {
    return 0;
  }
  const u32 element = Load<u32>(Load<u32>(material + mesh_part::kTables + 8));
  if ((element & 0xF) != 11) {
    return 1;
  }
  const s32 first = static_cast<s32>((element >> 4) & 0xFF);
  for (s32 i = 0; i < 3; ++i) {
    if (MaterialParams::GetFloat(material + mesh_part::kParameterChunks, first + i, CurrentDrawObject()) >
        MaterialConstantImageValues().colourThreshold) {
      return 1;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x82408F28, Material::HasActiveColour);
