/*
 * Creates and tears down particle emitters, and holds the pool, random state and settings they
 * share. A definition's stored offsets become addresses in Fixup; CreateEmitter then allocates an
 * emitter and Init fills it from the definition and a render instance. Init derives the feature
 * flags, from which the vertex format takes its record size. A definition that names something the
 * instance lacks still yields an emitter, but IsUsable answers false for it. Particles live in the
 * common pool, so releasing or destroying an emitter reports its count back there.
 */
#include "port/game/render/particles/particle_emitters.h"

#include <unordered_set>

#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/particles/particle_constants.h"
#include "port/game/render/particles/particle_math.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/render/resources/render_resource.h"
#include "port/generated/default/port_addresses.h"

namespace pc = particle_constants;
namespace pm = particle_math;

namespace {

GuestGlobal<ParticlePool> g_pool("ParticlePool");
GuestGlobal<be<u32>> g_random_state("ParticleRandomState");
GuestGlobal<ParticleGlobals> g_settings("ParticleGlobals", ParticleGlobals{2.0f, 0.5f, 1.0f, 1.0f, u8{1}, {0, 0, 0}});

// The first `count` entries are filled and the rest of the row is zero. ParticlePaletteEntry
// checks against the row and not the count, so entry 2 of palette 2 answers 0; pick entries below
// ParticlePaletteCount.
struct Palette {
  u32 count;
  u32 entries[pc::kPaletteRow];
};
// Palette 0 stands for white particles and is never read.
constexpr Palette kPalettes[pc::kPaletteCount] = {
    {0, {}},
    {3, {0xFFFF4000u, 0xFFFF8000u, 0xFFFFC040u}},
    {2, {0xFF4080FFu, 0xFF80C0FFu}},
    {7, {0xFFFF0000u, 0xFFFF8000u, 0xFFFFFF00u, 0xFF00FF00u, 0xFF00FFFFu, 0xFF0000FFu, 0xFFFF00FFu}},
};

// Definitions already reported as unusable, so that each is logged once.
std::unordered_set<u32>& ReportedDefinitions() {
  // A function-local static exists from its first use, so it does not depend on the order in which
  // globals are constructed.
  static std::unordered_set<u32> reported;
  return reported;
}
const tol::StateResetRegistrar kResetReported("ParticleEmitterReports", [] { ReportedDefinitions().clear(); });

// The instance's world matrix of a node.
u32 NodeMatrix(u32 instance, u32 node) { return RenderInstance::At(instance).worldMatrices + 64 * node; }

// Why the definition cannot run against the instance, or nullptr.
const char* Unusable(const ParticleEmitterDef& d, u32 instance) {
  // The checks run from the outside in: each pointer is tested before the next line reads through
  // it.
  if (instance == 0) return "no render instance";
  const RenderInstance& r = RenderInstance::At(instance);
  if (r.definition == 0u || r.worldMatrices == 0u) return "an instance without nodes";
  const u32 nodes = Translate<RenderResource>(r.definition)->nodeCount;
  if (d.nodeIndex >= nodes) return "a node index past the instance's nodes";
  // -1 means no reference node; other negative values are refused before the cast to unsigned.
  const s32 reference = d.referenceNode;
  if (reference != -1 && (reference < 0 || static_cast<u32>(reference) >= nodes)) {
    return "a reference node past the instance's nodes";
  }
  // With a rate source set, `rate` is an index into the instance's parameters, not a rate, and so
  // needs a bound.
  if (d.rateSource != 0u &&
      (r.parameterValues == 0u || d.rate >= Translate<RenderResource>(r.definition)->parameterCount)) {
    return "a rate parameter past the instance's parameters";
  }
  if (d.palette != 0u && ParticlePaletteCount(d.palette) == 0) return "a palette without entries";
  return nullptr;
}

}  // namespace

ParticlePool& GlobalParticlePool() { return *g_pool; }
be<u32>& ParticleRandomState() { return *g_random_state; }
ParticleGlobals& GlobalParticleSettings() { return *g_settings; }

u32 NextParticleRandom() {
  // Wraps modulo 2^32 by unsigned arithmetic; a state of 0 moves to 1013904223. All draws share
  // this state, so an added or dropped call changes the sequence for everything after it.
  const u32 next = ParticleRandomState() * 1664525u + 1013904223u;
  ParticleRandomState() = next;
  return next;
}

// Multiplies in double because an f32 cannot hold all 32 bits of the random value; the result is
// narrowed once at the end.
f32 ParticleUnitDraw() { return static_cast<f32>(static_cast<f64>(NextParticleRandom()) * pc::kRandomToUnit); }

f32 ParticleCentredDraw() {
  const f32 scaled = ParticleUnitDraw() * GlobalParticleSettings().randomRangeScale;
  return scaled - pc::kParticleUnit;
}

u32 ParticlePaletteCount(u32 palette) { return palette < pc::kPaletteCount ? kPalettes[palette].count : 0u; }
u32 ParticlePaletteEntry(u32 palette, u32 entry) {
  return palette < pc::kPaletteCount && entry < pc::kPaletteRow ? kPalettes[palette].entries[entry] : 0u;
}

// Evaluated afresh on each call, so it follows the instance as it is now. The definition is tested
// for zero before it is read.
bool ParticleEmitter::IsUsable(u32 emitter) {
  const ParticleEmitter& e = At(emitter);
  return e.definition != 0u && Unusable(ParticleEmitterDef::At(e.definition), e.renderInstance) == nullptr;
}

void ParticleEmitter::Init(u32 emitter, u32 owner_definition, u32 emitter_definition, u32 instance) {
  ParticleEmitter& e = At(emitter);
  const ParticleEmitterDef& d = ParticleEmitterDef::At(emitter_definition);
  // Drawn before anything else and for unusable definitions too, so each Init moves the random
  // sequence on by one step.
  const u32 random = NextParticleRandom();

  e.leadingWords[0] = 0;
  e.leadingWords[1] = 0;
  e.opacityScale = pc::kParticleUnit;
  e.sizeScale = pc::kParticleUnit;
  e.rateScale = pc::kParticleUnit;
  e.lifetimeScale = pc::kParticleUnit;
  e.speedScale = pc::kParticleUnit;
  e.definition = emitter_definition;
  e.ownerDefinition = owner_definition;
  e.renderInstance = instance;
  e.emitting = 1;
  e.particleCount = 0;
  e.particleStart = static_cast<u32>(s32{GlobalParticlePool().cursor});
  const f32 unit = static_cast<f32>(static_cast<f64>(random) * pc::kRandomToUnit);
  // A random starting phase, so that emitters created together need not emit in step.
  e.accumulator = unit * pc::kInitialPhaseRange;
  e.path = 0;
  e.pathInstance = 0;
  if (d.path != 0u) {
    e.path = d.path;
    e.pathInstance = instance;
  }
  e.phaseA = pc::kFloatZero;
  e.phaseB = pc::kFloatZero;
  e.drawParameters[0] = f32{d.drawParameters[0]};
  e.drawParameters[1] = f32{d.drawParameters[1]};

  namespace f = particle_feature;
  u32 flags = 0;
  if (d.drawFlag20 != 0u) flags |= f::kDrawFlag20;
  if (d.colourTable != 0u || d.palette != 0u) flags |= f::kColour;
  if (d.sizeTableA != 0u || d.sizeTableB != 0u || d.sizeVariance > pc::kParticleEpsilon) flags |= f::kSize;
  // Direction and rotation exclude each other: a motion direction mode wins and the rotation speed
  // is then ignored.
  if (d.motionDirectionMode != 0u) {
    flags |= f::kMotionDirection;
  } else if (!(f32{d.rotationSpeed} == pc::kFloatZero)) {
    flags |= f::kRotation;  // a NaN speed rotates too
  }
  if (d.material != 0u && (Load<u32>(d.material) & 0x40u) != 0) flags |= f::kTint;
  e.featureFlags = flags;

  const u32 identity = IdentityMatrix();
  for (u32 i = 0; i < 16; ++i) e.nodeMatrix[i] = Load<f32>(identity + 4 * i);
  for (u32 i = 0; i < 4; ++i) e.initVector[i] = pc::kEmitterInitVector[i];

  // Has to come after the feature flags are stored, since the format computes its vertex size from
  // them. If the allocation fails the emitter keeps a zero format, which Destroy accepts.
  const u32 format = AllocateMemory(sizeof(ParticleVertexFormat));
  if (format != 0) {
    ParticleVertexFormat::Init(format, emitter);
  }
  e.vertexFormat = format;

  for (u32 i = 0; i < 4; ++i) e.velocity[i] = 0.0f;
  const char* fault = Unusable(d, instance);
  if (fault == nullptr) {
    const u32 node = NodeMatrix(instance, d.nodeIndex);
    // Byte 48 of the 64-byte matrix is its fourth row, the translation. Starting from the node's
    // present position leaves no jump from the origin to be measured later.
    for (u32 i = 0; i < 4; ++i) e.previousNodePosition[i] = Load<f32>(node + 48 + 4 * i);
  } else {
    // Loaded data naming what the instance lacks: the emitter stays inert
    // (IsUsable) rather than read outside its instance.
    for (u32 i = 0; i < 4; ++i) e.previousNodePosition[i] = 0.0f;
    // insert reports true only for a new address, which limits the warning to one per definition
    // until the state reset clears the set.
    if (ReportedDefinitions().insert(emitter_definition).second) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Particle emitter definition {:08X} names {}; its emitters stay inert",
                   emitter_definition, fault);
    }
  }
  e.updateStamp = -1;
  e.tintColour = 0xFFFFFFFFu;
  e.tintStamp = 0;
  e.secondByte = 0;
  e.firstUpdateMarker = 0;
}

// Answers 0 for a refused resource, an index past the list or a failed allocation. An unusable
// definition is not a failure here: the emitter is returned and stays inert.
u32 RenderResource::CreateEmitter(u32 resource, u32 index, u32 instance) {
  // A refused resource's list still holds offsets, and its header may not
  // lie inside its block.
  if (RenderResource::Failed(resource)) {
    return 0;
  }
  const RenderResource& r = *Translate<RenderResource>(resource);
  if (index >= r.emitterCount) {
    return 0;
  }
  const u32 emitter = AllocateAligned(16, sizeof(ParticleEmitter));
  if (emitter == 0) {
    return 0;
  }
  ParticleEmitter::Init(emitter, resource, Load<u32>(r.emitters + 4 * index), instance);
  return emitter;
}

// Position takes 8 bytes and colour brings it to 12; each of the other four components adds 4, so
// a record with all of them is 28 bytes.
u32 ParticleVertexFormat::SizeOf(u32 flags) {
  namespace f = particle_feature;
  u32 size = (flags & f::kColour) != 0 ? 12 : 8;
  for (const u32 bit : {f::kRotation, f::kSize, f::kMotionDirection, f::kTint}) {
    if ((flags & bit) != 0) size += 4;
  }
  return size;
}

void ParticleVertexFormat::Init(u32 format, u32 emitter) {
  ParticleVertexFormat& v = *Translate<ParticleVertexFormat>(format);
  v.emitter = emitter;
  // A copy taken at this moment: if the emitter's flags change later, Init has to run again.
  v.vertexSize = SizeOf(ParticleEmitter::At(emitter).featureFlags);
}

// Leaves the particle run alone, so particles already emitted still belong to the emitter.
void ParticleEmitter::StopEmitting(u32 emitter) {
  At(emitter).emitting = 0;
  At(emitter).secondByte = 0;
}
GUEST_FUNCTION(orv::addr::kParticleEmitterStopEmitting, ParticleEmitter::StopEmitting);

void ParticleEmitter::ReleaseParticles(u32 emitter) {
  ParticleEmitter& e = At(emitter);
  ParticlePool& pool = GlobalParticlePool();
  // The sum is formed in unsigned arithmetic, where overflow wraps instead of being undefined.
  // Clearing the count afterwards keeps a later release or Destroy from returning the same
  // particles twice.
  pool.returnedCount = static_cast<s32>(static_cast<u32>(s32{pool.returnedCount}) + e.particleCount);
  e.particleCount = 0;
  e.particleStart = 0;
}
GUEST_FUNCTION(orv::addr::kParticleEmitterReleaseParticles, ParticleEmitter::ReleaseParticles);

// Returns the particles and frees the vertex format, but not the emitter's own block. The count is
// not cleared, so this is to run once per emitter.
void ParticleEmitter::Destroy(u32 emitter) {
  ParticleEmitter& e = At(emitter);
  ParticlePool& pool = GlobalParticlePool();
  pool.returnedCount = static_cast<s32>(static_cast<u32>(s32{pool.returnedCount}) + e.particleCount);
  if (e.vertexFormat != 0u) {
    FreeMemory(e.vertexFormat);
    e.vertexFormat = 0;
  }
}
GUEST_FUNCTION(orv::addr::kParticleEmitterDestroy, ParticleEmitter::Destroy);

void ParticleEmitter::UpdateTint(u32 emitter) {
  ParticleEmitter& e = At(emitter);
  if (GlobalParticleSettings().tintEnable == 0) {
    return;
  }
  const s32 frame = static_cast<s32>(u32{RenderFrameCounter().get()});
  // The work is done at most once per frame, and a stamp of -1 keeps the present colour for good.
  if (e.tintStamp == frame || e.tintStamp == -1) {
    return;
  }
  e.tintStamp = frame;
  const f32 level = pc::kAlphaScale * GlobalParticleSettings().globalTintLevel;
  // Keeps the low eight bits of the truncated level, so a value above 255 wraps instead of
  // clamping. The same byte fills the three colour channels under full alpha: 0x80 gives
  // 0xFF808080.
  const u32 g = static_cast<u32>(pm::TruncateToS64(level)) & 0xFFu;
  e.tintColour = 0xFF000000u + g * 0x10000u + g * 0x100u + g;
}

// `largest_step` is the guest address of four floats. Answers 1, or 0 if the block cannot be
// allocated, in which case the pool's base is zero and its other fields keep their values.
u32 ParticlePool::Create(u32 largest_step) {
  InitGlobalAllocators();
  ParticlePool& pool = GlobalParticlePool();
  const u32 base = AllocateAligned(16, kBytes);
  pool.base = base;
  if (base == 0) {
    return 0;
  }
  pool.capacity = static_cast<s32>(kCapacity);
  for (u32 i = 0; i < 4; ++i) pool.largestStep[i] = Load<f32>(largest_step + 4 * i);
  pool.cursor = 0;
  pool.freeCount = static_cast<s32>(kCapacity);
  pool.end = base + kBytes;
  return 1;
}

// Turns offsets from `main_base` into addresses, leaving zero as the mark for an absent part. Run
// it once per definition and before Init, which reads through the material address; a second run
// would add the base again.
void ParticleEmitterDef::Fixup(u32 definition, u32 main_base) {
  ParticleEmitterDef& d = At(definition);
  for (be<u32>* field : {&d.forces, &d.colourTable, &d.sizeTableA, &d.sizeTableB, &d.path, &d.material}) {
    if (*field != 0u) {
      *field = *field + main_base;
    }
  }
}
