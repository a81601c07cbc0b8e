#pragma once

// Particle emitters: the definition a loaded scene carries for each emitter
// of a model, the emitter record a render instance owns per definition, the
// one ring of particle records all emitters share, and the operations over
// them (set-up, the per-frame update, spawning, the collision plane and
// motion directions, the depth sort and the draw).

#include <bit>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct GuestVector4;

// A definition of the loaded scene, used in place (16-byte aligned). Ranges
// the particle code does not read are left as padding.
struct alignas(16) ParticleEmitterDef {
  be<u32> nodeIndex;            // +0
  be<u32> spawnKind;            // +4: 0 directed, 1 omnidirectional, 2 none, 3 path, 4 volume
  be<f32> speedMin;             // +8
  be<f32> speedMax;             // +12
  be<f32> lifetimeMin;          // +16
  be<f32> lifetimeMax;          // +20
  be<s32> maxCount;             // +24
  be<f32> spread;               // +28
  be<f32> direction[4];         // +32
  be<f32> volumeScale;          // +48
  be<f32> volumePush;           // +52
  be<u32> motionDirectionMode;  // +56
  be<f32> inheritShare;         // +60
  be<f32> velocityFactor;       // +64
  be<f32> velocityScale;        // +68
  u8 pad72[8];
  be<s32> referenceNode;  // +80: -1 for the identity
  u8 pad84[4];
  be<u32> materialSwitch;  // +88
  u8 pad92[4];
  be<u32> volumeKind;  // +96
  u8 pad100[4];
  be<f32> volumeSize[3];  // +104
  u8 pad116[4];
  be<f32> pathTangentSwitch;  // +120
  u8 pad124[8];
  be<f32> rotationSpeed;  // +132
  u8 pad136[4];
  be<u32> palette;       // +140
  be<f32> sizeBaseA;     // +144
  be<f32> sizeBaseB;     // +148
  be<f32> sizeVariance;  // +152
  be<f32> phaseRateA;    // +156
  be<f32> phaseRateB;    // +160
  u8 pad164[4];
  be<u32> collisionMode;      // +168
  be<f32> planeDistance;      // +172
  be<f32> planeNormal[4];     // +176
  be<f32> drawParameters[2];  // +192
  be<u32> options;            // +200
  be<u32> forceCount;         // +204
  be<u32> forces;             // +208: ParticleModifier records
  be<u32> colourTable;        // +212
  be<u32> sizeTableA;         // +216
  be<u32> sizeTableB;         // +220
  be<u32> path;               // +224
  be<u32> material;           // +228
  be<u32> drawFlag20;         // +232
  be<u32> rateSource;         // +236
  be<u32> rate;               // +240: f32 rate, or a parameter index
  u8 pad244[12];

  static ParticleEmitterDef& At(u32 definition) { return *Translate<ParticleEmitterDef>(definition); }
  f32 RateValue() const { return std::bit_cast<f32>(u32{rate}); }
  // Relocates the pointer fields (forces, tables, path, material) by the
  // main base; the resource fix-up has checked where they lead.
  static void Fixup(u32 definition, u32 main_base);
};
static_assert(offsetof(ParticleEmitterDef, direction) == 32 && offsetof(ParticleEmitterDef, volumeScale) == 48);
static_assert(offsetof(ParticleEmitterDef, motionDirectionMode) == 56 &&
              offsetof(ParticleEmitterDef, velocityScale) == 68);
static_assert(offsetof(ParticleEmitterDef, referenceNode) == 80 && offsetof(ParticleEmitterDef, materialSwitch) == 88);
static_assert(offsetof(ParticleEmitterDef, volumeKind) == 96 && offsetof(ParticleEmitterDef, volumeSize) == 104);
static_assert(offsetof(ParticleEmitterDef, pathTangentSwitch) == 120 &&
              offsetof(ParticleEmitterDef, rotationSpeed) == 132);
static_assert(offsetof(ParticleEmitterDef, palette) == 140 && offsetof(ParticleEmitterDef, phaseRateB) == 160);
static_assert(offsetof(ParticleEmitterDef, collisionMode) == 168 && offsetof(ParticleEmitterDef, planeNormal) == 176);
static_assert(offsetof(ParticleEmitterDef, drawParameters) == 192 && offsetof(ParticleEmitterDef, options) == 200);
static_assert(offsetof(ParticleEmitterDef, forces) == 208 && offsetof(ParticleEmitterDef, path) == 224);
static_assert(offsetof(ParticleEmitterDef, material) == 228 && offsetof(ParticleEmitterDef, rate) == 240);
static_assert(std::is_trivially_copyable_v<ParticleEmitterDef>);
// What the loaded data must hold of a definition.
inline constexpr u32 kParticleEmitterDefExtent = 244;

// Option bits of a definition.
namespace particle_option {
inline constexpr u32 kEvenBirth = 0x02;
inline constexpr u32 kReferenceSpace = 0x04;
inline constexpr u32 kDrawBit8 = 0x08;
inline constexpr u32 kDrawBit10 = 0x10;
inline constexpr u32 kDrawBit20 = 0x20;
}  // namespace particle_option

// Feature flags of an emitter (= VertexFormatFlags).
namespace particle_feature {
inline constexpr u32 kSize = 0x01;
inline constexpr u32 kColour = 0x02;
inline constexpr u32 kRotation = 0x04;
inline constexpr u32 kMotionDirection = 0x08;
inline constexpr u32 kTint = 0x10;
inline constexpr u32 kDrawFlag20 = 0x20;
}  // namespace particle_feature

// The emitter record, 224 bytes, 16-byte aligned.
struct alignas(16) ParticleEmitter {
  be<u32> leadingWords[2];  // +0
  be<u32> tintColour;       // +8
  be<f32> opacityScale;     // +12
  be<f32> sizeScale;        // +16
  be<f32> rateScale;        // +20
  be<f32> lifetimeScale;    // +24
  be<f32> speedScale;       // +28
  u8 firstUpdateMarker;     // +32
  u8 pad33[3];
  be<s32> updateStamp;        // +36
  be<s32> tintStamp;          // +40
  be<u32> ownerDefinition;    // +44
  be<u32> definition;         // +48
  be<u32> particleCount;      // +52
  be<u32> particleStart;      // +56
  be<f32> accumulator;        // +60
  be<u32> vertexFormat;       // +64
  be<u32> renderInstance;     // +68
  be<u32> featureFlags;       // +72
  be<f32> phaseA;             // +76
  be<f32> phaseB;             // +80
  be<f32> drawParameters[2];  // +84
  u8 emitting;                // +92
  u8 secondByte;              // +93
  u8 pad94[2];
  be<f32> velocity[4];              // +96
  be<f32> previousNodePosition[4];  // +112
  be<u32> path;                     // +128
  be<u32> pathInstance;             // +132
  u8 pad136[8];
  be<f32> nodeMatrix[16];  // +144: with the vector after it, the draw block
  be<f32> initVector[4];   // +208

  static ParticleEmitter& At(u32 emitter) { return *Translate<ParticleEmitter>(emitter); }

  // Fills a fresh record from its definition for the instance.
  static void Init(u32 emitter, u32 owner_definition, u32 emitter_definition, u32 instance);
  // One frame of the emitter; `step` holds the time step in all four lanes.
  static void Update(u32 emitter, const GuestVector4& step);
  static void StopEmitting(u32 emitter);
  static void ReleaseParticles(u32 emitter);
  // Refreshes the grey tint once per render frame.
  static void UpdateTint(u32 emitter);
  // Gives the particles back to the pool and frees the vertex format.
  static void Destroy(u32 emitter);
  // Fills one new particle record.
  static void SpawnParticle(u32 emitter, u32 record, u32 index, u32 count, f32 dt);
  // A random unit direction around the definition's direction.
  static void RandomConeDirection(f32 out[4], u32 emitter);
  static void PickParticleColour(u32 emitter, u32 record);
  static void PackScreenDirections(u32 first, u32 count);
  static void ApplyCollisionPlane(u32 emitter, u32 first, u32 count, const f32 step[4]);
  // SortParticlesByDepth over the emitter's own range.
  static u32 SortVisible(u32 emitter, u32 out, u8 cull);
  // Whether the definition can be run against its instance: the node,
  // reference node, rate parameter and palette it names exist. An emitter
  // whose definition fails stays inert.
  static bool IsUsable(u32 emitter);
};
static_assert(sizeof(ParticleEmitter) == 224);
static_assert(offsetof(ParticleEmitter, updateStamp) == 36 && offsetof(ParticleEmitter, definition) == 48);
static_assert(offsetof(ParticleEmitter, particleCount) == 52 && offsetof(ParticleEmitter, particleStart) == 56);
static_assert(offsetof(ParticleEmitter, vertexFormat) == 64 && offsetof(ParticleEmitter, featureFlags) == 72);
static_assert(offsetof(ParticleEmitter, emitting) == 92 && offsetof(ParticleEmitter, velocity) == 96);
static_assert(offsetof(ParticleEmitter, path) == 128 && offsetof(ParticleEmitter, nodeMatrix) == 144);
static_assert(offsetof(ParticleEmitter, initVector) == 208);
static_assert(std::is_trivially_copyable_v<ParticleEmitter>);

// The fields other subsystems reach by offset.
namespace ParticleEmitterFields {
inline constexpr u32 kParticleCount = offsetof(ParticleEmitter, particleCount);
inline constexpr u32 kVertexFormat = offsetof(ParticleEmitter, vertexFormat);
inline constexpr u32 kEmitting = offsetof(ParticleEmitter, emitting);
}  // namespace ParticleEmitterFields

// The object the draw receives: the emitter and its vertex size.
struct ParticleVertexFormat {
  be<u32> emitter;
  be<u32> vertexSize;
  static void Init(u32 format, u32 emitter);
  static u32 SizeOf(u32 flags);
};
static_assert(sizeof(ParticleVertexFormat) == 8);

// One particle, 80 bytes in the shared ring.
struct alignas(16) ParticleRecord {
  be<f32> position[4];    // +0
  be<f32> velocity[4];    // +16
  be<f32> remainingLife;  // +32
  be<f32> lifetime;       // +36
  be<f32> sizeA;          // +40
  be<f32> sizeB;          // +44
  be<f32> angle;          // +48
  be<f32> sizeFactor;     // +52
  be<f32> opacity;        // +56
  be<u32> tint;           // +60
  be<u32> colour;         // +64
  be<s16> direction[2];   // +68
  be<u16> age;            // +72
  u8 pad74[6];
};
static_assert(sizeof(ParticleRecord) == 80);
static_assert(offsetof(ParticleRecord, remainingLife) == 32 && offsetof(ParticleRecord, angle) == 48);
static_assert(offsetof(ParticleRecord, tint) == 60 && offsetof(ParticleRecord, colour) == 64);
static_assert(offsetof(ParticleRecord, direction) == 68 && offsetof(ParticleRecord, age) == 72);
static_assert(std::is_trivially_copyable_v<ParticleRecord>);

// The ring of particle records of all emitters.
struct alignas(16) ParticlePool {
  be<u32> base;           // +0
  be<u32> end;            // +4
  be<s32> capacity;       // +8
  be<s32> cursor;         // +12
  be<s32> freeCount;      // +16
  be<s32> returnedCount;  // +20
  u8 pad24[8];
  be<f32> largestStep[4];  // +32

  static constexpr u32 kCapacity = 9000;
  static constexpr u32 kRecordSize = 80;
  static constexpr u32 kBytes = kCapacity * kRecordSize;

  // Once, at start-up: 1 when the records could be had, else 0 with the
  // other fields as they were.
  static u32 Create(u32 largest_step);
  u32 Record(u32 index) const { return base + index * kRecordSize; }
};
static_assert(offsetof(ParticlePool, returnedCount) == 20 && offsetof(ParticlePool, largestStep) == 32);
ParticlePool& GlobalParticlePool();

// The particles' random generator (a linear congruential one over one
// global word).
be<u32>& ParticleRandomState();
u32 NextParticleRandom();
// The next draw mapped to the unit interval, and centred around 0.
f32 ParticleUnitDraw();
f32 ParticleCentredDraw();

// The visible particles of the emitter's run [first, first + count) of the
// ring in drawing order (ascending depth bits) as u16 pool indices into
// `out`; with `cull` set those behind the camera are dropped. Answers how
// many were written.
u16 SortParticlesByDepth(u32 emitter, u32 first, u32 count, u32 out, u8 cull);

// Draws the emitter's visible particles in one quad-list draw.
void DrawParticleEmitter(u32 format);

// A render node that draws one emitter: the port's reading of its words,
// the vertex format at +48 and the draw object at +68.
namespace ParticleRenderNode {
inline constexpr u32 kFormatOffset = 48;
inline constexpr u32 kDrawObjectOffset = 68;
void Draw(u32 node);
}  // namespace ParticleRenderNode
