#include "port/game/render/materials/material_constants.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/render/camera/shadow_pass.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/frame_targets.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/lighting/instance_lighting.h"
#include "port/game/render/materials/material_draw.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/render/resources/material_parameters.h"
#include "port/game/render/resources/node_hierarchy.h"
#include "port/game/render/resources/render_resource.h"
#include "port/game/script/instance/script_instance_pool.h"

namespace {

using namespace vertex_constant;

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
      TOL_LOG_WARN(RenderLog(),
                   "vertex constants: a block of {} at register {} passes the last register; the rest of "
                   "the table is left",
                   n, next_);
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
  if (r.rotationScale == 0u || r.definition == 0u ||
      slot >= Translate<RenderResource>(r.definition)->uvTransformCount) {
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
            scale * Load<f32>(settings + material_extra::kSettingsScaleY),
            Load<f32>(settings + material_extra::kSettingsW), k.extraScalesW}};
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

namespace {
// In guest memory: the batch draws hand its address to the shared effect.
const GuestGlobal<EffectParameterBlock> g_effect_parameters("EffectParameters");
}  // namespace

EffectParameterBlock& EffectParameters() { return g_effect_parameters.get(); }
u32 EffectParametersAddress() { return g_effect_parameters.address(); }

PixelConstantSources& PixelConstantValues() {
  static PixelConstantSources values;
  return values;
}

u64 DirtyGroupRange(u32 first, u32 last) {
  const u32 shift = (last - first) % 128;
  const u64 spread = shift >= 64 ? ~u64{0} : static_cast<u64>(static_cast<s64>(0x8000000000000000ull) >> shift);
  return first >= 64 ? 0 : spread >> first;
}

u64 OrDeviceDirtyMask(u32 index, u64 mask) {
  be<u64>& word = Translate<be<u64>>(DrawDevice())[index];
  word = word | mask;
  return word;
}

namespace {

using namespace pixel_constant;

// One array of a light class and the register it is copied from.
struct ClassRange {
  u32 first;
  const be<f32> (*array)[4];
};

// Writes into the pixel shadow and gathers the groups to mark.
class PixelRegisters {
 public:
  explicit PixelRegisters(GpuDevice& device) : device_(device) {}
  void Put(u32 r, f32 x, f32 y, f32 z, f32 w) {
    device_.pixelConstants[r][0] = x;
    device_.pixelConstants[r][1] = y;
    device_.pixelConstants[r][2] = z;
    device_.pixelConstants[r][3] = w;
  }
  // Guest-order vectors go in as they are.
  void Put(u32 r, const be<f32> (&v)[4]) { std::memcpy(&device_.pixelConstants[r][0], &v[0], 16); }
  void Put(u32 r, const std::array<be<f32>, 4>& v) { std::memcpy(&device_.pixelConstants[r][0], v.data(), 16); }
  void Put(u32 r, const Vec4& v) { Put(r, v.v[0], v.v[1], v.v[2], v.v[3]); }
  // Lanes as guest memory holds them (a table's words copied as they are,
  // with no swap there and back).
  void PutRaw(u32 r, u32 x, u32 y, u32 z, u32 w) {
    const u32 lanes[4] = {x, y, z, w};
    std::memcpy(reinterpret_cast<u8*>(&device_.pixelConstants[r][0]), lanes, sizeof(lanes));
  }
  // Register r's lanes, for a copy of guest-order words.
  u8* Place(u32 r) { return reinterpret_cast<u8*>(&device_.pixelConstants[r][0]); }
  void PutLaneRaw(u32 r, u32 lane, u32 v) {
    std::memcpy(reinterpret_cast<u8*>(&device_.pixelConstants[r][lane]), &v, sizeof(v));
  }
  void Mark(u32 group) { dirty_ |= GpuConstantGroupDirtyBit(group); }
  void MarkRange(u32 first, u32 last) { dirty_ |= DirtyGroupRange(first, last); }
  // Copies entries a..b-1 of an array of vectors from register n and marks
  // their groups (every group from n/4 on when the range is empty).
  [[gnu::always_inline]] void CopyRange(u32 n, const be<f32> (*array)[4], u32 a, u32 b) {
    const u32 count = b > a ? b - a : 0;
    for (u32 i = 0; i < count; ++i) {
      Put(n + i, array[a + i]);
    }
    MarkRange(n / 4, (n + count - 1) / 4);
  }
  // A light class's ranges: entries a..b-1 (at most eight) of each range's
  // array from its first register, a multiple of four. Every range marks
  // its first group, and the next past four entries; with no entries,
  // every group from its first. The ranges share one count, so they are
  // copied in one pass and their masks made from one pattern.
  template <typename... Ranges>
  [[gnu::always_inline]] void CopyClass(u32 a, u32 b, Ranges... ranges) {
    const u32 count = b > a ? b - a : 0;
    for (u32 i = 0; i < count; ++i) {
      (Put(ranges.first + i, ranges.array[a + i]), ...);
    }
    const u64 pattern = count == 0 ? ~u64{0} : count <= 4 ? GpuConstantGroupDirtyBit(0) : DirtyGroupRange(0, 1);
    dirty_ |= ((pattern >> (ranges.first / 4)) | ...);
  }
  void Flush() {
    if (dirty_ != 0) {
      device_.pixelConstantDirty = device_.pixelConstantDirty | dirty_;
    }
  }

 private:
  GpuDevice& device_;
  u64 dirty_ = 0;
};

// One host place for `bytes` guest bytes from `address`, null where they
// do not lie in one host run.
const u8* OneHostPlace(u32 address, u64 bytes) {
  return tol::memory::InOneHostRun(address, bytes) ? Translate<const u8>(address) : nullptr;
}

// The binding words as the walk reaches them, each read once: the walk
// asks the word at its position against many codes in turn. A position at
// or past the last word matches nothing. Words lying in one host run are
// read there; the others (a list crossing the high range's start) by Load.
class BindingCursor {
 public:
  BindingCursor(u32 words, u32 count)
      : words_(words),
        count_(count),
        host_(OneHostPlace(words, u64{4} * count)),
        hostCount_(host_ != nullptr ? count : 0) {
    Read();
  }
  u32 code() const { return code_; }
  // Steps past the current word when it is c. Inline: the upload asks
  // this some twenty times, and a call would keep the cursor in memory.
  [[gnu::always_inline]] bool Take(u32 c) {
    if (code_ != c) {
      return false;
    }
    Advance(1);
    return true;
  }
  void Advance(u32 n) {
    position_ += n;
    Read();
  }
  // The word n after the current one, 0 past the last.
  u32 WordAfter(u32 n) const { return position_ + n < count_ ? Load<u32>(words_ + 4 * (position_ + n)) : 0u; }

 private:
  void Read() {
    if (position_ < hostCount_) [[likely]] {
      u32 raw;
      std::memcpy(&raw, host_ + 4 * position_, sizeof(raw));
      code_ = tol::ByteSwap(raw);
    } else if (position_ < count_) {
      code_ = Load<u32>(words_ + 4 * position_);
    } else {
      code_ = ~u32{0};
    }
  }
  u32 words_;
  u32 count_;
  const u8* host_;
  u32 hostCount_;  // the words read at host_: all of them, or none
  u32 position_ = 0;
  u32 code_ = 0;
};

// The part's float table. The codes index it by a byte, plus at most two;
// while all of that reach lies on one side of the high range's start, one
// host place reads every index as Load would.
class FloatTable {
 public:
  static constexpr u32 kReach = 0x100 + 2;
  explicit FloatTable(u32 table) : table_(table), host_(OneHostPlace(table, 4 * kReach)) {}
  // Entry i as guest memory holds it. Inline: the upload's body is large
  // enough that the compiler would otherwise call for every entry.
  [[gnu::always_inline]] u32 operator()(u32 i) const {
    u32 raw;
    if (host_ != nullptr && i < kReach) [[likely]] {
      std::memcpy(&raw, host_ + 4 * i, sizeof(raw));
    } else {
      std::memcpy(&raw, tol::memory::TranslateRaw(table_ + 4 * i), sizeof(raw));
    }
    return raw;
  }
  // Entries i..i+n-1 (n of 3 or 4) into a register's lanes as guest memory
  // holds them, a 0 in the fourth for three: one block copy from the host
  // place, which for three reads the entry after as well and drops it.
  [[gnu::always_inline]] void Lanes(u32 i, u32 n, u8* out) const {
    if (host_ != nullptr && i + 3 < kReach) [[likely]] {
      std::memcpy(out, host_ + 4 * i, 16);
      if (n == 3) {
        std::memset(out + 12, 0, 4);
      }
      return;
    }
    for (u32 k = 0; k < 4; ++k) {
      const u32 raw = k < n ? (*this)(i + k) : 0u;
      std::memcpy(out + 4 * k, &raw, sizeof(raw));
    }
  }

 private:
  u32 table_;
  const u8* host_;
};

// A word as guest memory holds it.
u32 RawWord(u32 address) {
  u32 raw;
  std::memcpy(&raw, tol::memory::TranslateRaw(address), sizeof(raw));
  return raw;
}

u32 ClassEnd(const EffectParameterBlock& e, u32 i) {
  return std::min<u32>(e.lightClassEnd[i], EffectParameterBlock::kLights);
}

// A row as guest memory holds it, for a copy with no swap there and back.
const be<f32> (&GuestRow(const TransformMatrix& m, u32 row))[4] {
  return *reinterpret_cast<const be<f32>(*)[4]>(&m.m[4 * row]);
}

Vec4 Row(const TransformMatrix& m, u32 row) {
  return {{m.m[4 * row], m.m[4 * row + 1], m.m[4 * row + 2], m.m[4 * row + 3]}};
}

void PutMatrix(PixelRegisters& regs, u32 first, u32 address) {
  for (u32 i = 0; i < 4; ++i) {
    regs.Put(first + i, GuestVector(address + 16 * i));
  }
}

}  // namespace

void MaterialConstants::UploadLightArrayConstants(u8 lead, u8 space) {
  const EffectParameterBlock& e = EffectParameters();
  if (e.lightsEnabled == 0u) {
    return;
  }
  PixelRegisters regs(*Translate<GpuDevice>(DrawDevice()));
  const u32 h = lead != 0 ? 1 : 0;
  const u32 copy = space != 0 ? 0 : 1;
  const u32 e1 = ClassEnd(e, 0), e3 = ClassEnd(e, 2), e4 = ClassEnd(e, 3);
  regs.Put(56, static_cast<f32>(h), static_cast<f32>(e1), static_cast<f32>(e3 - std::min(e1, e3)),
           static_cast<f32>(e4 - std::min(e3, e4)));
  regs.Put(57, e.leadLightVector[copy]);
  if (lead != 0) {
    regs.Put(58, e.leadLightValue);
  } else {
    regs.Put(58, 0.0f, 0.0f, 0.0f, 0.0f);
  }
  regs.CopyRange(59, e.lightVectors1[copy], h, 8);
  regs.CopyRange(67, e.lightValues2, h, 8);
  regs.CopyRange(75, e.lightVectors2[copy], h, 8);
  regs.CopyRange(83, e.lightValues1, h, 8);
}

void MaterialConstants::UploadVertexShaderConstants(u32 part, u32 words, u32 count, u32 values, u8 space, u8 lead) {
  PixelRegisters regs(*Translate<GpuDevice>(DrawDevice()));
  const TransformCache& cache = GlobalTransformCache();
  const PixelConstantSources& k = PixelConstantValues();
  const FloatTable t(Load<u32>(part + mesh_part::kFloatTable));
  BindingCursor list(words, count);
  auto code = [&] { return list.code(); };
  auto take = [&](u32 c) { return list.Take(c); };

  bool any = false;
  if (take(kSceneParameters)) {
    regs.Put(0, SceneParameterVector().get());
    any = true;
  }
  if (take(kPreScene)) {
    regs.Put(1, ViewShadingVector().get());
    any = true;
  }
  if (take(kFixedVectors)) {
    regs.Put(2, k.fixedVectorA[0], k.fixedVectorA[1], k.fixedVectorA[2], k.fixedVectorA[3]);
    regs.Put(3, k.fixedVectorB[0], k.fixedVectorB[1], k.fixedVectorB[2], k.fixedVectorB[3]);
    any = true;
  }
  if (any) {
    regs.Mark(0);
  }

  any = false;
  if (take(kSceneRange)) {
    regs.Put(4, k.sceneRangeFactor, k.sceneRangeFactor, k.sceneRangeStart, k.sceneRangeEnd - k.sceneRangeStart);
    regs.Put(5, kHalfFactor, kHalfFactor, kHalfFactor, 1.0f);
    any = true;
  }
  if (take(kTarget)) {
    const CameraBase& camera = *Translate<CameraBase>(GetDrawingCamera());
    const u32 set = CurrentRenderTargetSet();
    if (set == 0) {
      regs.Put(6, k.defaultTargetWidth, k.defaultTargetHeight, camera.nearPlane, camera.farPlane);
    } else {
      const RenderTargetSet& s = *Translate<RenderTargetSet>(set);
      regs.Put(6, static_cast<f32>(s.width.value()), static_cast<f32>(s.height.value()), camera.nearPlane,
               camera.farPlane);
    }
    any = true;
  }
  if (any) {
    regs.Mark(1);
  }

  any = false;
  if (take(kViewDirection)) {
    const Vec4 r = Row(cache.inverseView, 2);
    const f32 f = -1.0f / std::sqrt(r.v[0] * r.v[0] + r.v[1] * r.v[1] + r.v[2] * r.v[2]);
    regs.Put(8, r.v[0] * f, r.v[1] * f, r.v[2] * f, r.v[3] * f);
    any = true;
  }
  if (take(kEyeInSpace)) {
    if (space != 0) {
      regs.Put(9, GuestRow(cache.inverseView, 3));
    } else {
      regs.Put(9, RowTimes(Row(cache.inverseView, 3), FromGuest(cache.inverseWorld)));
    }
    any = true;
  }
  if (take(kEyePosition)) {
    regs.Put(10, GuestRow(cache.inverseView, 3));
    any = true;
  }
  if (any) {
    regs.Mark(2);
  }

  if (take(kShadowBlock)) {
    const u32 shadow = RenderSettingsValues().shadowBlock;
    if (shadow != 0) {
      PutMatrix(regs, 12, shadow + offsetof(ShadowMap, receiverParameters));
    }
    regs.Mark(3);
  }
  if (take(kWorldRows)) {
    for (u32 i = 0; i < 4; ++i) {
      regs.Put(16 + i, GuestRow(cache.world, i));
    }
    regs.Mark(4);
  }

  any = false;
  if (take(kViewColour)) {
    const u32 view = CurrentRenderView();
    const u32 d = view != 0 ? Translate<RenderView>(view)->kind4Record.value() : 0u;
    if (d == 0) {
      regs.Put(20, 0.0f, 0.0f, 0.0f, 1.0f);
    } else {
      const u32 instance = Translate<RenderView>(view)->kind4Instance;
      const f32 s = MaterialParams::GetScaledFloat(d, instance);
      if (Translate<MaterialParamDef>(d)->fillMode != 0u) {
        regs.Put(20, s, s, s, s);
      } else {
        GuestStackFrame out(16);
        MaterialParams::GetVector4(out.address(), d, instance);
        const Vec4 v = GuestVector(out.address());
        regs.Put(20, v.v[0] * s, v.v[1] * s, v.v[2] * s, 0.0f);
      }
    }
    any = true;
  }
  if (take(kPartValue)) {
    regs.PutRaw(21, RawWord(part + kPartValueCode8), 0, 0, 0);
    any = true;
  }
  if (take(kPartParameter)) {
    regs.PutRaw(22, t(Load<u8>(part + kPartIndexCode9)), 0, 0, 0);
    any = true;
  }
  if (take(kPartParameterPair)) {
    regs.PutRaw(23, t(Load<u8>(part + kPartIndexCode10)), t(Load<u8>(part + kPartIndexCode10 + 1)), 0, 0);
    any = true;
  }
  if (any) {
    regs.Mark(5);
  }

  if (take(kCombiner)) {
    const u32 w = Load<u32>(part + kPartCombiner);
    const u32 i = (w >> 4) & 0xFF;
    if ((w & 0xF) != combiner::kPerDrawKind) {
      regs.PutLaneRaw(24, 0, t(i));
      if ((w & combiner::kSingleValue) == 0) {
        regs.PutLaneRaw(24, 1, t(i + 1));
        regs.PutLaneRaw(24, 2, t(i + 2));
      }
    }
    if ((w & 0xF000) != 0xB000) {
      regs.PutLaneRaw(24, 3, t(combiner::IndexB(w)));
    }
    regs.Mark(6);
  }
  if (take(kIrradiance)) {
    const u32 block = VectorKernelArgument().get();
    if (block != 0) {
      GuestStackFrame m(64);
      for (u32 c = 0; c < 3; ++c) {
        LightingCoefficients::BuildIrradianceMatrix(block, c, m.address());
        PutMatrix(regs, 28 + 4 * c, m.address());
      }
    }
    regs.MarkRange(7, 9);
  }
  for (const u32 ten : {kTenValues, kTenValuesAgain}) {
    if (take(ten)) {
      t.Lanes(0, 3, regs.Place(40));
      t.Lanes(3, 3, regs.Place(41));
      t.Lanes(6, 4, regs.Place(42));
      regs.Mark(10);
    }
  }
  if (take(kSixteenTriples)) {
    for (u32 j = 0; j < 16; ++j) {
      t.Lanes(3 * j, 3, regs.Place(40 + j));
    }
    regs.MarkRange(10, 13);
  }
  if (take(kLightArrays)) {
    UploadLightArrayConstants(lead, space);
    regs.MarkRange(14, 22);
  }

  const EffectParameterBlock& e = EffectParameters();
  const u32 copy = space != 0 ? 0 : 1;
  const auto& v1 = e.lightVectors1[copy];
  const auto& v2 = e.lightVectors2[copy];
  const u32 e1 = ClassEnd(e, 0), e2 = ClassEnd(e, 1), e3 = ClassEnd(e, 2), e4 = ClassEnd(e, 3), e5 = ClassEnd(e, 4);
  auto in = [&](u32 first, u32 last) {
    const u32 c = code();
    if (c < first || c > last) {
      return false;
    }
    list.Advance(1);
    return true;
  };
  if (in(29, 36)) {
    regs.CopyClass(0, e1, ClassRange{56, v1}, ClassRange{64, e.lightValues2});
  }
  if (in(38, 45)) {
    regs.CopyClass(e3, e4, ClassRange{72, v2}, ClassRange{80, e.lightValues2}, ClassRange{88, e.lightValues1});
  }
  if (in(47, 54)) {
    regs.CopyClass(e1, e2, ClassRange{96, v2}, ClassRange{104, v1}, ClassRange{112, e.lightValues2},
                   ClassRange{120, e.lightValues1});
  }
  if (in(56, 63)) {
    regs.CopyClass(e2, e3, ClassRange{128, v2}, ClassRange{136, v1}, ClassRange{144, e.lightValues1});
  }
  if (in(74, 81)) {
    regs.CopyClass(e4, e5, ClassRange{152, v2}, ClassRange{160, e.lightValues2}, ClassRange{168, e.lightValues1});
  }
  {
    const u32 c = code();
    if (in(kValuesFirst, kValuesLast)) {
      const u32 n = c - (kValuesFirst - 1);
      for (u32 r = 0; r < n; ++r) {
        regs.Put(kValuesRegister + r, *Translate<be<f32>[4]>(values + 16 * r));
      }
      regs.MarkRange(46, (kValuesRegister - 1 + n) / 4);
    }
  }
  const u32 stages = Load<u32>(part + kMeshPartStageCountOffset);
  const u32 stage_list = Load<u32>(part + kMeshPartStageListOffset);
  const u32 instance = CurrentDrawObject();
  const u8* const stage_host = OneHostPlace(stage_list, u64{4} * std::min<u32>(stages, kStageLast - kStageFirst + 1));
  for (u32 c = code(); in(kStageFirst, kStageLast); c = code()) {
    const u32 s = c - kStageFirst;
    const u32 r = kStageRegister + s;
    if (s < stages) {
      u32 stage;
      if (stage_host != nullptr) [[likely]] {
        std::memcpy(&stage, stage_host + 4 * s, sizeof(stage));
        stage = tol::ByteSwap(stage);
      } else {
        stage = Load<u32>(stage_list + 4 * s);
      }
      const bool from_instance = (Load<u32>(stage + kStageSourceFlags) & 1) != 0;
      u32 v = RawWord(stage + kStageValue);
      if (from_instance && instance != 0) {
        const RenderInstance& ri = RenderInstance::At(instance);
        if (ri.parameterValues != 0u) {
          v = RawWord(ri.parameterValues + 4 * Load<u32>(stage + kStageValue));
        }
      }
      // 1.0f has one bit pattern: the float test on the raw word.
      if (from_instance || v != tol::ByteSwap(std::bit_cast<u32>(1.0f))) {
        regs.PutRaw(r, v, v, v, v);
      }
    }
    regs.Mark(r / 4);
  }
  u32 entries = 0;
  while (code() == kParameterQuad) {
    if (kQuadRegister + entries >= kGpuFloatConstantCount) {
      TOL_LOG_WARN(RenderLog(), "pixel constants: parameter entry {} passes the last register; the rest is left",
                   entries);
      break;
    }
    const u32 b = list.WordAfter(2);
    regs.PutRaw(kQuadRegister + entries, t(b >> 24), t((b >> 16) & 0xFF), t((b >> 8) & 0xFF), t(b & 0xFF));
    ++entries;
    list.Advance(3);
  }
  if (entries != 0) {
    regs.MarkRange(51, (kQuadRegister - 1 + entries) / 4);
  }
  regs.Flush();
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
