#pragma once

// The material part a mesh batch is shaded with, the vertex buffer record
// over a mesh's vertex data, and the vertex-input list of a batch: the
// creators the avatar build uses. The landed parts of the record are the
// words the material visitors and the loaders read (mesh_batch.h).
//
// Least form: the batch's final set-up (MeshBatch::CompleteSetup) records
// its call.

#include <type_traits>

#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/mesh/mesh_definition.h"
#include "port/game/render/shaders/shader_cache_key.h"
#include "port/generated/default/orvendrake_pch.h"

struct MeshPart {
  be<u32> flags0;               // +0: request word 3 of the material draw
  be<u32> flags;                // +4: the material draw's request flags
  GeometryBlock block;          // +8: the shader description block
  be<u32> floatParameterCount;  // +92
  be<u32> parameterChunks;      // +96: MaterialParamChunk array
  be<u32> blendMode;            // +100: 0..6
  s8 classByte;                 // +104: -1, or the material class 0..4
  u8 blendVariant;              // +105: the draw flag; 3 until computed
  u8 alphaRef;                  // +106
  u8 faceMode;                  // +107: 2 draws both faces
  be<u32> vertexEntry;          // +108: the cached vertex shader cache entry
  be<u32> pixelEntry;           // +112: the cached pixel shader cache entry
  be<u32> textureCount;         // +116
  be<u32> textures;             // +120: textureCount words
  be<u32> name;                 // +124: a zero-terminated text, the shader set name

  // Fills a part in place: every word 0 except the parameter-chunk word,
  // which stays; class byte -1, draw flag 3, the created parts' name.
  static u32 Construct(u32 part);
  // A constructed part from allocator A, 0 without memory.
  static u32 Create();
  // The draw flag (0: the blend mode is final, 1: decided per draw) from
  // the blend mode, the combiner words and the mesh's attribute mask; may
  // turn an opaque part into a blended one and sets the alpha reference.
  static void ComputeDrawFlags(u32 part, u32 attribute_mask);
  // The blend mode a draw of the part uses, given the mesh's attribute mask
  // and the draw's evaluated parameters (one f32 per chunked parameter).
  // A combiner index not below the part's parameter count does not blend.
  static u32 GetEffectiveBlendMode(u32 part, u32 attribute_mask, u32 values);
  // Puts a blend mode's blend, alpha-test and depth-write states on the
  // draw device and remembers the mode in MaterialStateCache.
  static void SetBlendMode(u32 mode);
  // The text every created part is named by, in guest memory.
  static u32 CreatedName();

  // guest 0x8240AFD0
  // Turns a loaded part's stored offsets into addresses (load base added)
  // and sets its class byte from the material class ranges. The part, the
  // lists it counts, its texture stage list, the stages, the first byte of
  // its name and the float its class is read from must lie in the
  // allocation holding the base; a part that does not is left as it was,
  // with a log line.
  static void Relocate(u32 part, u32 base);
  // The same against the block the caller knows, claiming what the
  // relocation writes in `records` (may be null) for `owner`: nullptr when
  // relocated, else what refused it (nothing written).
  static const char* RelocateWithin(u32 part, u32 base, const HoldingAllocation& block, LoadedRecords* records,
                                    u32 owner);
  // What RelocateWithin would refuse, nullptr for nothing; writes nothing
  // but the claims.
  static const char* StoredFault(u32 part, u32 base, const HoldingAllocation& block, LoadedRecords* records, u32 owner);
  // Frees the allocations of the part's description block (parts whose
  // tables were allocated rather than loaded).
  static void ReleaseBlock(u32 part);
};
inline constexpr u32 kMeshPartSize = 128;
static_assert(sizeof(MeshPart) == kMeshPartSize);
static_assert(offsetof(MeshPart, blendMode) == kMeshPartBlendModeOffset);
static_assert(offsetof(MeshPart, textureCount) == kMeshPartStageCountOffset);
static_assert(offsetof(MeshPart, textures) == kMeshPartStageListOffset);
static_assert(offsetof(MeshPart, name) == kMeshPartNameOffset);
static_assert(std::is_trivially_copyable_v<MeshPart>);
inline constexpr char kCreatedMeshPartName[] = "AvatarMeshPart";

// The part's words by offset, for the code that walks loaded parts.
namespace mesh_part {
inline constexpr u32 kFlags0 = 0;             // request word 3; bit 0x40: the instance's parameter block
inline constexpr u32 kFlags = 4;              // request flags; bit 0: class computed at load
inline constexpr u32 kDescription = 8;        // the description block (a GeometryBlock)
inline constexpr u32 kFloatTable = 16;        // f32 table
inline constexpr u32 kFirstListCount = 20;    // words in the list at 44
inline constexpr u32 kColourParameters = 28;  // non-zero: the part has colour parameters
inline constexpr u32 kInputCount = 36;        // words in the list at 60
inline constexpr u32 kTables = 44;            // six lists: 44, 48, 52 (parameter elements), 56, 60 (inputs), 64
inline constexpr u32 kTableCount = 6;
inline constexpr u32 kInputList = 60;
inline constexpr u32 kBlendOptions = 72;
inline constexpr u32 kOptions = 76;     // bit 0: no flag 0x4000000; bit 2: depth writes on
inline constexpr u32 kFloatIndex = 83;  // u8 index into the float table
inline constexpr u32 kSceneDepth = 84;  // f32
inline constexpr u32 kVertexKeyWord = 88;
inline constexpr u32 kFloatParameterCount = 92;
inline constexpr u32 kParameterChunks = 96;  // MaterialParamChunk array
inline constexpr u32 kBlendMode = 100;
inline constexpr u32 kClass = 104;         // s8: -1 or 0..4
inline constexpr u32 kBlendVariant = 105;  // u8: 3 until computed
inline constexpr u32 kAlphaRef = 106;
inline constexpr u32 kFaceMode = 107;     // 2: both faces
inline constexpr u32 kVertexEntry = 108;  // cached vertex shader cache entry
inline constexpr u32 kPixelEntry = 112;   // cached pixel shader cache entry
inline constexpr u32 kTextureCount = 116;
inline constexpr u32 kTextures = 120;
inline constexpr u32 kShaderSetName = 124;
// The input kind that has a class (bits 12..15 of an input word).
inline constexpr u32 kClassKind = 6;
inline constexpr u32 kClassRangeCount = 4;
}  // namespace mesh_part
static_assert(offsetof(MeshPart, flags) == mesh_part::kFlags && offsetof(MeshPart, block) == mesh_part::kDescription);
static_assert(offsetof(MeshPart, block) + offsetof(GeometryBlock, array0) == mesh_part::kFloatTable);
static_assert(offsetof(MeshPart, block) + offsetof(GeometryBlock, arrays) == mesh_part::kTables);
static_assert(offsetof(MeshPart, block) + offsetof(GeometryBlock, last) == mesh_part::kVertexKeyWord);
static_assert(offsetof(MeshPart, floatParameterCount) == mesh_part::kFloatParameterCount);
static_assert(offsetof(MeshPart, parameterChunks) == mesh_part::kParameterChunks);
static_assert(offsetof(MeshPart, blendMode) == mesh_part::kBlendMode);
static_assert(offsetof(MeshPart, classByte) == mesh_part::kClass &&
              offsetof(MeshPart, blendVariant) == mesh_part::kBlendVariant);
static_assert(offsetof(MeshPart, alphaRef) == mesh_part::kAlphaRef &&
              offsetof(MeshPart, faceMode) == mesh_part::kFaceMode);
static_assert(offsetof(MeshPart, vertexEntry) == mesh_part::kVertexEntry &&
              offsetof(MeshPart, pixelEntry) == mesh_part::kPixelEntry);
static_assert(offsetof(MeshPart, textureCount) == mesh_part::kTextureCount);
static_assert(offsetof(MeshPart, textures) == mesh_part::kTextures);
static_assert(offsetof(MeshPart, name) == mesh_part::kShaderSetName);
static_assert(mesh_part::kPixelEntry == mesh_part::kVertexEntry + 4 &&
              mesh_part::kTextureCount == kMeshPartStageCountOffset);

// Combiner words: kind A bits 0-3, index A bits 4-11, kind B bits 12-15,
// index B bits 16-23, bit 29 the single-value flag. Kind B 11 takes the
// value from the draw's evaluated parameters.
namespace combiner {
inline constexpr u32 KindB(u32 word) { return (word >> 12) & 0xF; }
inline constexpr u32 IndexB(u32 word) { return (word >> 16) & 0xFF; }
inline constexpr u32 kPerDrawKind = 11;
inline constexpr u32 kSingleValue = 0x20000000;
}  // namespace combiner

// The draw flag's values.
inline constexpr u8 kDrawFlagFinal = 0;
inline constexpr u8 kDrawFlagPerDraw = 1;
inline constexpr u8 kDrawFlagUncomputed = 3;
// The attribute-mask bit that asks for blending.
inline constexpr u32 kAttributeBlendRequest = 0x100;

// Drawing every part opaque (0: as stored); the depth-write override
// (non-zero: depth writes exactly when the value is 1); the limits below
// which a per-draw value blends (the image's values, BlendThresholdLast
// and BlendThresholdExtra).
u8& ForceOpaqueSwitch();
be<u32>& DepthWriteOverride();
be<u32>& DepthWriteOverrideValue();
be<f32>& BlendThresholdLast();
be<f32>& BlendThresholdExtra();

// The factor the sums of the material classes' four (low, high) ranges are
// scaled by: a value below (low + high) * factor of range i has class i,
// one beyond all four class 4. The ranges are neighbouring pairs of
// `CubeMapSlotParameters`.
be<f32>& MaterialClassRangeFactor();

// A vertex buffer record over the caller's vertex data.
struct MeshVertexBuffer {
  // A zeroed `Mesh` from allocator A over the caller's data (its data, size
  // and layout words), 0 without memory. The layout word is also the
  // vertex-format word at +60, which the draw flags and the batch's render
  // flags read.
  static u32 Create(u32 data, u32 size, u32 layout);
};
