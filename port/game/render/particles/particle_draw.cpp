// The emitter draw: one quad-list draw whose vertex records, one per
// visible particle, go straight into the command buffer.

#include <bit>
#include <unordered_set>

#include "kit/core/state_reset.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/materials/material_constants.h"
#include "port/game/render/materials/material_draw.h"
#include "port/game/render/particles/particle_constants.h"
#include "port/game/render/particles/particle_draw.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/generated/default/port_addresses.h"

namespace {

constexpr u32 kQuadList = 13;
// The shared effect's draw-parameter operation: its second slot.
constexpr u32 kEffectDrawSlot = 4;
// The effect call gets the address of the emitter's nodeMatrix and a second address this many
// bytes after it.
constexpr u32 kDrawBlockVectorOffset = 64;

// Holds the flag sets already warned about; the registrar below empties it on a state reset, after
// which a set can be reported again.
std::unordered_set<u32>& ReportedFlags() {
  static std::unordered_set<u32> reported;
  return reported;
}
const tol::StateResetRegistrar kResetReported("ParticleLayoutReports", [] { ReportedFlags().clear(); });

// Stores the high byte first, the guest's byte order, and moves the cursor on by 4. The cursor is
// a reference, so successive calls pack the record without gaps.
inline void PutHalfPair(u8*& at, f32 x, f32 y) {
  const u16 hx = ToHalfTruncated(x);
  const u16 hy = ToHalfTruncated(y);
  at[0] = static_cast<u8>(hx >> 8);
  at[1] = static_cast<u8>(hx);
  at[2] = static_cast<u8>(hy >> 8);
  at[3] = static_cast<u8>(hy);
  at += 4;
}
// A word copied as stored: its guest bytes as they are.
inline void PutWord(u8*& at, const void* field) {
  std::memcpy(at, field, 4);
  at += 4;
}

// One vertex record per index for the flags; the compiler drops the tests
// of a fixed set, the general form (kRuntime) tests each flag.
constexpr u32 kRuntime = 0xFFFFFFFFu;
// A fixed set replaces the flags argument entirely, so the caller must pick the one that matches
// the flags. The order of the fields is part of the vertex format: 8 bytes of position, then 4 for
// each feature present. Size, colour and rotation together make 8 + 12 = 20 bytes.
template <u32 Fixed>
u8* WriteRecords(u8* at, u32 flags, u32 records, const be<u16>* list, u32 n) {
  const u32 f = Fixed == kRuntime ? flags : Fixed;
  namespace pf = particle_feature;
  for (u32 i = 0; i < n; ++i) {
    // The list holds 16-bit record indices in draw order, not addresses.
    const ParticleRecord& r = *Translate<ParticleRecord>(records + ParticlePool::kRecordSize * u32{list[i]});
    PutHalfPair(at, r.position[0], r.position[1]);
    PutHalfPair(at, r.position[2], r.position[3]);
    if (f & pf::kColour) PutWord(at, &r.colour);
    if (f & pf::kMotionDirection) {
      const f32 scale = particle_constants::kScreenDirectionUnpackScale;
      // The signed 16-bit parts are scaled to about -1 to 1: 16384 becomes roughly 0.5.
      PutHalfPair(at, static_cast<f32>(s16{r.direction[0]}) * scale, static_cast<f32>(s16{r.direction[1]}) * scale);
    }
    if (f & pf::kRotation) PutWord(at, &r.angle);
    if (f & pf::kSize) PutHalfPair(at, r.sizeA, r.sizeB);
    if (f & pf::kTint) PutWord(at, &r.tint);
  }
  return at;
}

}  // namespace

// Converts a float to a 16-bit half by dropping the extra mantissa bits, which rounds toward zero.
// The sign is split off first, so the range tests can compare the remaining bits as plain
// integers.
u16 ToHalfTruncated(f32 value) {
  const u32 bits = std::bit_cast<u32>(value);
  const u16 sign = static_cast<u16>((bits >> 16) & 0x8000u);
  const u32 magnitude = bits & 0x7FFFFFFFu;
  if (magnitude > 0x477FE000u) {  // above 65504, infinities and NaNs
    // Too large a value becomes 0x7FFF plus the sign, not the half infinity 0x7C00.
    return sign | 0x7FFFu;
  }
  if (magnitude >= 0x38800000u) {  // a normal half
    // The subtraction moves the exponent bias from 127 to 15: 1.0 is 0x3F800000, less 0x38000000
    // is 0x07800000, and shifted by 13 gives 0x3C00.
    return sign | static_cast<u16>((magnitude - 0x38000000u) >> 13);
  }
  if (magnitude < 0x33800000u) {  // below the smallest denormal
    return sign;
  }
  const u32 exponent = magnitude >> 23;
  // A denormal half has no implied leading one, so that bit is put back before the shift. For
  // 2^-24 the exponent is 103 and 0x800000 >> 23 gives 1, the smallest denormal.
  const u32 mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
  return sign | static_cast<u16>(mantissa >> (126 - exponent));
}

// Packs the five features into a number from 0 to 31, whatever bits they occupy in the flags:
// colour, rotation and size give 1 + 4 + 8 = 13.
u32 ParticleVertexSelector(u32 flags) {
  namespace pf = particle_feature;
  return ((flags & pf::kColour) ? 1u : 0u) | ((flags & pf::kMotionDirection) ? 2u : 0u) |
         ((flags & pf::kRotation) ? 4u : 0u) | ((flags & pf::kSize) ? 8u : 0u) | ((flags & pf::kTint) ? 16u : 0u);
}

// Answers the guest address just past the last record. The general argument forces selector 0 and
// so the flag-testing loop, which also serves the combinations without a case. Each case number
// must be the selector of the set it names, or the records would not fit the layout.
u32 WriteParticleVertices(u32 at, u32 flags, u32 list, u32 n, bool general) {
  namespace pf = particle_feature;
  u8* w = Translate<u8>(at);
  const auto* l = Translate<be<u16>>(list);
  const u32 records = GlobalParticlePool().base;
  u8* end;
  switch (general ? 0u : ParticleVertexSelector(flags)) {
    case 1:
      end = WriteRecords<pf::kColour>(w, flags, records, l, n);
      break;
    case 3:
      end = WriteRecords<pf::kColour | pf::kMotionDirection>(w, flags, records, l, n);
      break;
    case 8:
      end = WriteRecords<pf::kSize>(w, flags, records, l, n);
      break;
    case 9:
      end = WriteRecords<pf::kSize | pf::kColour>(w, flags, records, l, n);
      break;
    case 12:
      end = WriteRecords<pf::kSize | pf::kRotation>(w, flags, records, l, n);
      break;
    case 13:
      end = WriteRecords<pf::kSize | pf::kColour | pf::kRotation>(w, flags, records, l, n);
      break;
    case 25:
      end = WriteRecords<pf::kSize | pf::kColour | pf::kTint>(w, flags, records, l, n);
      break;
    case 29:
      end = WriteRecords<pf::kSize | pf::kColour | pf::kRotation | pf::kTint>(w, flags, records, l, n);
      break;
    default:
      end = WriteRecords<kRuntime>(w, flags, records, l, n);
      break;
  }
  return at + static_cast<u32>(end - w);
}

// The added constants share no bits with one another, so the four options together add 0x1FC0. A
// bit of theirs already present in flags would carry into the next. The cull answer is 1 only when
// none of the three draw bits is set.
u32 ParticleDrawState(u32 flags, u32 options, u8* cull) {
  namespace po = particle_option;
  u32 state = flags | 0x80000000u;
  if (options & po::kReferenceSpace) state += 0x40;
  if (options & po::kDrawBit8) state += 0x480;
  if (options & po::kDrawBit10) state += 0x1200;
  if (options & po::kDrawBit20) state += 0x900;
  *cull = (options & (po::kDrawBit8 | po::kDrawBit10 | po::kDrawBit20)) != 0 ? 0 : 1;
  return state;
}

void DrawParticleEmitter(u32 format) {
  const ParticleVertexFormat& f = *Translate<ParticleVertexFormat>(format);
  const u32 emitter = f.emitter;
  const ParticleEmitter& e = ParticleEmitter::At(emitter);
  const u32 count = e.particleCount;
  if (count == 0 || !ParticleEmitter::IsUsable(emitter)) {
    return;
  }
  const ParticleEmitterDef& d = ParticleEmitterDef::At(e.definition);
  const u32 flags = e.featureFlags;
  u8 cull = 1;
  const u32 state = ParticleDrawState(flags, d.options, &cull);

  // Two bytes per index, rounded up to 16: 9 particles need 18 bytes and get 32.
  GuestStackFrame list((2 * count + 15) & ~15u);
  // From here on n, the number of entries listed, sets the size of the draw, not count.
  const u32 n = SortParticlesByDepth(emitter, e.particleStart, count, list.address(), cull);
  if (n == 0 || d.material == 0u) {
    return;
  }
  const u32 index = StandardVertexLayoutIndex(flags);
  if (index == kNoVertexLayout) {
    // No layout was made for these components: nothing can be drawn.
    if (ReportedFlags().insert(flags).second) {
      TOL_LOG_WARN(GetCoreLogCategory(),
                   "Particle emitter {:08X}: no vertex layout for feature flags {:02X}; not drawn", emitter, flags);
    }
    return;
  }
  const u32 layout = StandardVertexLayouts().get()[index];
  SetVertexLayoutCached(layout);
  const u32 draw_block = emitter + static_cast<u32>(offsetof(ParticleEmitter, nodeMatrix));
  GuestVirtualCall<void>(SharedEffect(), kEffectDrawSlot, tol::memory::HostToGuest(&EffectParameters()), draw_block,
                         draw_block + kDrawBlockVectorOffset);
  if ((d.options & particle_option::kReferenceSpace) != 0u && d.referenceNode != -1) {
    // World matrices are 64 bytes apart, so reference node 3 selects the one at +192; -1 means no
    // reference node.
    TransformCache::SetWorld(RenderInstance::At(e.renderInstance).worldMatrices +
                             64 * static_cast<u32>(s32{d.referenceNode}));
  }
  const u32 answer =
      MaterialDraw(d.material, 0, layout, format + offsetof(ParticleVertexFormat, vertexSize), 0,
                   tol::memory::HostToGuest(&ParticleDrawParams()), 0, d.materialSwitch != 0u ? 1 : 0, state, emitter);
  // Only the low byte of the answer counts; 0 ends the draw before the device is touched here.
  if ((answer & 0xFFu) == 0) {
    return;
  }
  const u32 device = DeviceInstance().get();
  GpuSetCullMode(device, 0);
  // The count is in vertices, four to a quad: 10 listed particles ask for 40.
  const u32 at = GpuBeginDrawFromMemory(device, kQuadList, 4 * n, f.vertexSize);
  // Without space in the command buffer no records are written, but the saved word below is still
  // restored.
  if (at != 0) {
    WriteParticleVertices(at, flags, list.address(), n);
  }
  GpuDevice::RestoreSavedWord(device);
}

// Publishes the draw object around the emitter draw. DrawParticleEmitter has several early
// returns, so clearing it here covers each of them.
void ParticleRenderNode::Draw(u32 node) {
  CurrentDrawObject() = Load<u32>(node + kDrawObjectOffset);
  DrawParticleEmitter(Load<u32>(node + kFormatOffset));
  CurrentDrawObject() = 0;
}
GUEST_FUNCTION(orv::addr::kParticleRenderNodeDraw, ParticleRenderNode::Draw);
