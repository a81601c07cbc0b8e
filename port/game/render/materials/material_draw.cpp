#include "port/game/render/materials/material_draw.h"

#include <array>
#include <atomic>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "kit/core/guest_text_global.h"
#include "kit/host/report_once.h"
#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_setter_state.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/draw_state_fast.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/materials/material_constants.h"
#include "port/game/render/mesh/blend_mode_fast.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/render/resources/material_parameters.h"
#include "port/game/render/resources/mesh.h"
#include "port/game/render/shaders/dynamic_cube_maps.h"
#include "port/game/render/shaders/shader_cache.h"
#include "port/game/render/shaders/shader_key_fields.h"
#include "port/game/script/instance/script_instance_pool.h"

namespace {

// The built-in variants' set names are the image's texts; these are the
// port's.
const auto g_depth_set = tol::GuestTextGlobal("MaterialDepthSetName", "MaterialDepthOnly");
const auto g_fixed_set = tol::GuestTextGlobal("MaterialFixedSetName", "MaterialFixedVariant");

const GuestGlobal<MaterialPassSettings> g_pass("MaterialPassSettings");
const GuestGlobal<MaterialSwitchBytes> g_switches("MaterialSwitchBytes");
constexpr MaterialStateWords kStateReset{be<u32>(3), be<u32>(5), be<u32>(0xFFFFFFFFu)};
const GuestGlobal<MaterialStateWords> g_state("MaterialStateCache", kStateReset);

// Request flags the draw sets.
constexpr u32 kReceiverFlag = 0x2;
constexpr u32 kNoPassFlags = 0x10;
constexpr u32 kPassOptionFlag = 0x80;
constexpr u32 kExtraBlendFlag = 0x100;
constexpr u32 kLitFlag = 0x200;
constexpr u32 kAccentFlag = 0x400;
constexpr u32 kMaterialPassFlag = 0x800;
constexpr u32 kReceiverShadowFlag = 0x1000;
constexpr u32 kInstanceBlockFlag = 0x20000;
constexpr u32 kSceneDepthFlag = 0x200000;
constexpr u32 kSoftFeatureFlag = 0x4000000;
// The caller's draw flag that asks for the shadow receiver's variant.
constexpr u32 kDrawReceiverShadowFlag = 0x2;
// The part's option bits.
constexpr u32 kOptionNoSoftFeature = 0x1;
constexpr u32 kOptionDepthWrite = 0x4;
constexpr u32 kFixedVariantFlags = 0x80000003;
constexpr u32 kFixedVariantKept = 0x8000000;
constexpr u32 kDepthOnlyFlags = 0x80000001;
// Request word 3's bit asking for the drawn instance's parameter block.
constexpr u32 kInstanceBlockWord3 = 0x40;
constexpr u64 kSamplerDirtyMask = 0x20000;
constexpr u32 kBatchSelection = 96;
constexpr u32 kBatchAlphaTested = 0x20;
// The drawn instance's mesh batch part: its parameter-block word and the
// byte that says the block is there.
constexpr u32 kPartBlockWord = 16;
constexpr u32 kPartBlockReady = 24;
constexpr u32 kSceneNodeVariantWord = 24;

GpuDevice& Device() { return *Translate<GpuDevice>(draw_fast::DrawDevice()); }

// The shader-set generation each material's kept pair was found in: after
// a switch the old set's entries are gone, so the pair is asked for again.
// A direct-mapped table by material address; a material pushed out of it
// only looks its pair up once more.
struct KeptGeneration {
  u32 material;
  u32 generation;
};
constexpr u32 kKeptGenerationSlots = 4096;
std::array<KeptGeneration, kKeptGenerationSlots>& KeptGenerations() {
  static std::array<KeptGeneration, kKeptGenerationSlots> table{};
  return table;
}
// Two materials lie at least a record apart, so their addresses over 128
// differ: materials side by side never share a slot.
KeptGeneration& KeptGenerationSlot(u32 material) {
  return KeptGenerations()[(material / kMeshPartSize) % kKeptGenerationSlots];
}

// The host places of the globals every draw reads: each is found through
// its guest address once per address space (tests make new ones, all at
// the one base, so the space's own number tells them apart), per thread
// so that no draw reads another's half-made table.
struct DrawGlobals {
  u64 space = 0;  // memory::SpaceSerial() when found
  const MaterialPassSettings* pass = nullptr;
  const MaterialSwitchBytes* switches = nullptr;
  const be<u32>* targetSet = nullptr;  // the set whose depth sampler 14 samples
  MaterialStateWords* state = nullptr;
  const be<u32>* device = nullptr;
  be<u32>* alphaRef = nullptr;
  draw_state::BoundShaders* bound = nullptr;
  ShaderCacheTables* tables = nullptr;
  blend_mode::Switches blend{};
  // The last selection block a draw passed (bit 32 set for none) and where
  // its words are read.
  u64 selection = u64{1} << 32;
  const u8* selectionBlock = nullptr;
  // A block whose words do not all lie on one side of the high range's
  // start is read word by word into here, on every draw.
  std::array<u8, 4 * shader_key::kParameterWords> selectionCopy{};
};
thread_local DrawGlobals t_globals;

// The words of a selection block at 0 read as zeros, as BlockWord reads
// them.
constexpr u8 kNoSelection[4 * shader_key::kParameterWords] = {};

[[gnu::noinline]] const u8* FindSelectionBlock(DrawGlobals& g, u32 selection) {
  constexpr u64 kSize = 4 * shader_key::kParameterWords;
  if (selection == 0) {
    g.selection = 0;
    g.selectionBlock = kNoSelection;
  } else if (tol::memory::InOneHostRun(selection, kSize)) {
    g.selection = selection;
    g.selectionBlock = Translate<u8>(selection);
  } else {
    for (u32 i = 0; i < shader_key::kParameterWords; ++i) {
      const u32 w = tol::ByteSwap(shader_key::BlockWord(selection, i));
      std::memcpy(g.selectionCopy.data() + 4 * i, &w, sizeof(w));
    }
    g.selection = u64{1} << 32;
    return g.selectionCopy.data();
  }
  return g.selectionBlock;
}

// The host place the selection block's words are read at, remembered while
// draws pass the same block.
const u8* SelectionBlock(DrawGlobals& g, u32 selection) {
  const u8* block = selection == g.selection ? g.selectionBlock : FindSelectionBlock(g, selection);
  if (block == nullptr) {
    __builtin_unreachable();
  }
  return block;
}

[[gnu::noinline]] void FindDrawGlobals(DrawGlobals& g) {
  g.pass = &g_pass.get();
  g.switches = &g_switches.get();
  g.targetSet = &CurrentRenderTargetSet();
  g.state = &g_state.get();
  g.device = &draw_fast::DrawDevice();
  g.alphaRef = &draw_fast::AlphaRefCache();
  g.bound = &draw_state::g_bound_shaders.get();
  g.tables = &shader_key::g_tables.get();
  g.blend = blend_mode::CurrentSwitches();
  g.selection = u64{1} << 32;
  g.space = tol::memory::SpaceSerial();
}

DrawGlobals& Globals() {
  DrawGlobals& g = t_globals;
  if (g.space != tol::memory::SpaceSerial()) [[unlikely]] {
    FindDrawGlobals(g);
  }
  return g;
}

[[gnu::noinline]] void ReportTooManyParameters(u32 material, u32 count) {
  // Draws run on more than one thread; the set of materials told is shared.
  static tol::ReportOnce told;
  if (told.First(material)) {
    TOL_LOG_WARN(RenderLog(), "material {:08X} has {} float parameters, more than {}: not drawn", material, count,
                 kMaterialMaxFloatParameters);
  }
}

// A material with more parameters than the draw's array holds is not
// drawn; said once per material.
bool TooManyParameters(u32 material, u32 count) {
  if (count <= kMaterialMaxFloatParameters) [[likely]] {
    return false;
  }
  ReportTooManyParameters(material, count);
  return true;
}

void EvaluateParameters(u32 material, u32 count, u32 out) {
  if (count == 0) {
    return;
  }
  const u32 instance = CurrentDrawObject();
  for (u32 i = 0; i < count; ++i) {
    Store<f32>(out + 4 * i,
               MaterialParams::GetFloat(material + mesh_part::kParameterChunks, static_cast<s32>(i), instance));
  }
}

void BindStage(u32 stage_record, u32 stage) {
  if (stage < kMaterialTextureStageLimit) {
    BindMaterialTexture(stage_record, stage);
  }
}

[[gnu::always_inline]] inline void BindMaterialTextures(const MeshPart& m) {
  for (u32 i = 0; i < m.textureCount; ++i) {
    BindStage(Load<u32>(m.textures + 4 * i), i);
  }
}

template <typename Run>
[[gnu::always_inline]] inline void SetAlphaRef(Run& gpu, be<u32>& cached, u32 value) {
  if (cached != value) {
    gpu.SetAlphaRef(value);
    cached = value;
  }
}

void SetAlphaRef(u32 value) {
  gpu_fast::Run gpu(draw_fast::DrawDevice());
  SetAlphaRef(gpu, draw_fast::AlphaRefCache(), value);
}

template <typename Run>
[[gnu::always_inline]] inline void SetFaceMode(Run& gpu, MaterialStateWords& state, u32 face_mode) {
  state.faceMode = face_mode;
  gpu.SetCullMode(face_mode == 2 ? 0u : 2u);
}

// A field of the part the record has no member for, read through the
// record's host pointer.
template <typename T>
T PartField(const MeshPart& m, u32 offset) {
  T raw;
  std::memcpy(&raw, reinterpret_cast<const u8*>(&m) + offset, sizeof(T));
  return tol::ByteSwap(raw);
}

// TransformCache::Update without the call when nothing asked for is dirty.
// The mask's bits all lie in the dirty word's last byte.
template <u32 kMask>
void UpdateTransforms() {
  static_assert(kMask <= 0xFF);
  constexpr u32 kLastByte = kTransformCacheAddress + offsetof(TransformCache, dirty) + 3;
  if ((Load<u8>(kLastByte) & kMask) != 0) {
    TransformCache::Update(kMask);
  }
}

// Sampler 14 samples the current set's depth, clamped, unfiltered.
void BindSceneDepth(u32 texture) {
  const u32 device = draw_fast::DrawDevice();
  GpuSetTexture(device, kSceneDepthSampler, texture + 4, kSamplerDirtyMask);
  GpuFetchConstant& fetch = Device().fetchConstants[kSceneDepthSampler];
  u32 w0 = fetch.words[0];
  w0 &= ~((7u << gpu_fetch::kClampXShift) | (7u << gpu_fetch::kClampYShift));
  w0 |= (gpu_fetch::kClampClampToEdge << gpu_fetch::kClampXShift) |
        (gpu_fetch::kClampClampToEdge << gpu_fetch::kClampYShift);
  fetch.words[0] = w0;
  Device().fetchConstantDirty = Device().fetchConstantDirty | GpuFetchSlotDirtyBit(kSceneDepthSampler);
  GpuSetSamplerMinFilter(device, kSceneDepthSampler, 0);
  GpuSetSamplerMagFilter(device, kSceneDepthSampler, 0);
  fetch.words[3] = fetch.words[3] & ~(3u << gpu_fetch::kMipFilterShift);
  Device().fetchConstantDirty = Device().fetchConstantDirty | GpuFetchSlotDirtyBit(kSceneDepthSampler);
}

u32 SceneDepthTexture(u32 set) { return set != 0 ? u32{Translate<RenderTargetSet>(set)->depthTexture} : 0u; }

const Mesh& BatchMesh(u32 batch) { return *Translate<Mesh>(Translate<MeshBatch>(batch)->mesh); }

// A request of one of the built-in variants: zeros but the words given.
void FillVariantRequest(u32 request, u32 geometry, u32 batch, u32 flags, u32 count) {
  ShaderDescription d{};
  d.geometry = geometry;
  d.parameters = batch + kBatchSelection;
  d.flags = flags;
  d.featureBits = BatchMesh(batch).vertexFlags;
  d.floatCount = count;
  *Translate<ShaderDescription>(request) = d;
}

}  // namespace

MaterialPassSettings& GlobalMaterialPassSettings() { return *g_pass; }
MaterialSwitchBytes& GlobalMaterialSwitchBytes() { return *g_switches; }
MaterialStateWords& MaterialStateCache() { return *g_state; }
MaterialDrawValues& MaterialDrawImageValues() {
  static MaterialDrawValues values;
  return values;
}
u32 MaterialDepthSetName() { return g_depth_set.address(); }
u32 MaterialFixedSetName() { return g_fixed_set.address(); }

void SetFaceModeCached(u32 face_mode) {
  gpu_fast::Run gpu(draw_fast::DrawDevice());
  SetFaceMode(gpu, *g_state, face_mode);
}

namespace {

// The request and the evaluated values live in the guest frame of one size,
// whichever of them a draw needs.
constexpr u32 kDrawFrameSize = sizeof(ShaderDescription) + 4 * kMaterialMaxFloatParameters;

// One draw's arguments as MaterialDraw takes them, and the shader flags and
// description word the draw derives from them and the part.
struct MaterialDrawArgs {
  u32 material;
  u32 drawFlags;
  u32 layout;
  u32 strides;  // the two-word stream description
  u32 batch;
  u32 selection;  // the batch's selection record
  u8 lit;
  u8 accent;
  u32 receiver;
  u32 extra;  // an extra object for the vertex constants, or 0
  u32 flags = 0;
  u32 word3 = 0;
};

// The request as the host holds it.
inline shader_key::HostDescription Describe(const DrawGlobals& globals, MeshPart& m, const MaterialDrawArgs& a,
                                            const u8* selection_block) {
  const MaterialPassSettings& pass = *globals.pass;
  shader_key::HostDescription d;
  d.geometry = a.material + mesh_part::kDescription;
  d.parameters = a.selection;
  d.flags = a.flags;
  d.vertexKind = a.word3;
  d.featureBits = a.drawFlags;
  d.stageFields = pass.passWords[0];
  // The halves of the stored word, swapped one by one, so that a compare
  // with a stored key's half-words needs no swap.
  u32 raw_halves;
  std::memcpy(&raw_halves, &pass.passWords[1], sizeof(raw_halves));
  d.stageBitPairs = tol::ByteSwap(static_cast<u16>(raw_halves & 0xFFFF));
  d.keyHalf = tol::ByteSwap(static_cast<u16>(raw_halves >> 16));
  d.modeWord = a.receiver;
  d.floatCount = m.floatParameterCount;
  d.geometryBlock = &m.block;
  d.parameterBlock = selection_block;
  return d;
}

// The pair's shaders, and the material's cube map.
template <typename Run>
[[gnu::always_inline]] inline void BindPair(Run& gpu, const DrawGlobals& globals, const MeshPart& m,
                                            const PixelShaderCacheEntry& pe, const VertexShaderCacheEntry& ve) {
  draw_fast::SetVertexShaderCached(gpu, *globals.bound, ve.shader);
  draw_fast::SetPixelShaderCached(gpu, *globals.bound, pe.shader);
  if (m.classByte >= 0) [[unlikely]] {
    BindDynamicCubeMap(m.classByte);
  }
}

// The draw once its pair is bound. With kValues, `values` is where the
// evaluated values go in the frame; without, the draw evaluates none, its
// pixel shader takes no constants and its blend mode is final (checked by
// the caller), so it makes no frame.
template <bool kValues, typename Run>
[[gnu::always_inline]] inline u32 FinishDraw(Run& gpu, const DrawGlobals& globals, MeshPart& m,
                                             const MaterialDrawArgs& a, const PixelShaderCacheEntry& pe,
                                             const VertexShaderCacheEntry& ve, u32 values) {
  const u32 material = a.material;
  const MaterialPassSettings& pass = *globals.pass;
  if constexpr (kValues) {
    EvaluateParameters(material, m.floatParameterCount, values);
  }
  UpdateTransforms<TransformCache::kEverything>();
  if constexpr (kValues) {
    if (pe.bindingCount != 0) {
      const u8 extra_blend = (a.flags & (kExtraBlendFlag | kInstanceBlockFlag)) != 0 ? 1 : 0;
      MaterialConstants::UploadVertexShaderConstants(material, pe.bindingBlock, pe.bindingCount, values, extra_blend,
                                                     a.lit);
    }
  }
  // Few draws have any of the three: one test before each is asked for.
  if ((ve.bindingCount.raw() | m.textureCount.raw() | pass.extraTextureCount.raw()) != 0) [[unlikely]] {
    if (ve.bindingCount != 0) {
      MaterialConstants::SetVertex(material, ve.bindingBlock, a.selection, a.extra, a.batch);
    }
    if (m.textureCount != 0) {
      BindMaterialTextures(m);
    }
    for (u32 j = 0; j < pass.extraTextureCount; ++j) {
      BindStage(Load<u32>(pass.extraTextures + 4 * j), m.textureCount + j);
    }
  }
  u32 blend = m.blendMode;
  if constexpr (kValues) {
    if (m.blendVariant != 0) {
      blend = MeshPart::GetEffectiveBlendMode(material, a.drawFlags, values);
    }
  }
  SetAlphaRef(gpu, *globals.alphaRef, m.alphaRef);
  MaterialStateWords& state = *globals.state;
  blend_mode::Set(gpu, globals.blend, blend, state.blendMode);
  SetFaceMode(gpu, state, m.faceMode);
  if ((PartField<u32>(m, mesh_part::kOptions) & kOptionDepthWrite) != 0) [[unlikely]] {
    gpu.SetDepthWriteEnable(1);
    state = kStateReset;
  }
  return 1;
}

// A kept pair's draw that evaluates values: the frame is made after the
// binds, as for a draw that needs no request.
template <typename Run>
[[gnu::noinline]] u32 FinishDrawInFrame(Run gpu, const DrawGlobals& globals, MeshPart& m, const MaterialDrawArgs a,
                                        const PixelShaderCacheEntry& pe, const VertexShaderCacheEntry& ve) {
  GuestStackFrame frame(kDrawFrameSize);
  return FinishDraw<true>(gpu, globals, m, a, pe, ve, frame.address() + sizeof(ShaderDescription));
}

// A pair looked up: kept by the material for the draws after, and bound.
template <typename Run>
[[gnu::always_inline]] inline void KeepAndBind(Run& gpu, const DrawGlobals& globals, MeshPart& m, u32 material,
                                               KeptGeneration& kept, u32 generation, u32 p, u32 v) {
  m.pixelEntry = p;
  m.vertexEntry = v;
  kept = {material, generation};
  BindPair(gpu, globals, m, *Translate<PixelShaderCacheEntry>(p), *Translate<VertexShaderCacheEntry>(v));
}

// A draw whose pair is not kept: the request goes to the frame for the
// look-up, and the frame stays for the values.
template <typename Run>
[[gnu::noinline]] u32 LookUpAndDraw(Run gpu, const DrawGlobals& globals, MeshPart& m, const MaterialDrawArgs a,
                                    KeptGeneration& kept, u32 generation) {
  const shader_key::HostDescription d = Describe(globals, m, a, nullptr);
  // Most look-ups find a pair built before: its keys are made on the host,
  // and the request only for a pair that is not.
  u32 p = 0;
  u32 v = 0;
  if (shader_key::FindBuiltPair(d, p, v)) {
    KeepAndBind(gpu, globals, m, a.material, kept, generation, p, v);
    const PixelShaderCacheEntry& pe = *Translate<PixelShaderCacheEntry>(p);
    const VertexShaderCacheEntry& ve = *Translate<VertexShaderCacheEntry>(v);
    if ((m.floatParameterCount.raw() | pe.bindingCount.raw() | m.blendVariant) != 0) {
      return FinishDrawInFrame(gpu, globals, m, a, pe, ve);
    }
    return FinishDraw<false>(gpu, globals, m, a, pe, ve, 0);
  }
  GuestStackFrame frame(kDrawFrameSize);
  const u32 request = frame.address();
  const u32 values = request + sizeof(ShaderDescription);
  *Translate<ShaderDescription>(request) = d.ToGuest();
  auto look_up = [&] {
    p = ShaderCache::GetPixelShader(request, m.name);
    v = p != 0 ? ShaderCache::GetVertexShader(request, a.layout, a.strides, Translate<PixelShaderCacheEntry>(p)->shader,
                                              m.name)
               : 0u;
  };
  look_up();
  if (p == 0 || v == 0) {
    // The reduced variant; the keys keep the full flags, so the next draw
    // asks for the full pair again.
    Translate<ShaderDescription>(request)->flags = d.flags | kShaderFallbackFlags;
    look_up();
    if (p == 0 || v == 0) {
      return 0;
    }
  }
  KeepAndBind(gpu, globals, m, a.material, kept, generation, p, v);
  const PixelShaderCacheEntry& pe = *Translate<PixelShaderCacheEntry>(p);
  const VertexShaderCacheEntry& ve = *Translate<VertexShaderCacheEntry>(v);
  return FinishDraw<true>(gpu, globals, m, a, pe, ve, values);
}

// MaterialDraw's body, made once for a run that records and once for a
// quiet one, so that the quiet draw's setters are plain stores. The
// arguments and the run are taken by value, so that they stay in registers:
// only a draw that goes on out of line (a look-up, values) stores them.
template <typename Run>
[[gnu::always_inline]] inline u32 DrawMaterial(DrawGlobals& globals, MeshPart& m, u32 material, u32 draw_flags,
                                               u32 layout, u32 strides, u32 batch, u32 selection, u8 lit, u8 accent,
                                               u32 receiver, u32 extra) {
  const u32 count = m.floatParameterCount;
  const MaterialPassSettings& pass = *globals.pass;
  const MaterialSwitchBytes& switches = *globals.switches;
  Run gpu(*globals.device);

  u32 flags = m.flags;
  u32 word3 = m.flags0;
  if (receiver != 0) {
    flags |= kReceiverFlag;
  }
  if (accent != 0 && switches.accentSuppress == 0) {
    flags |= kAccentFlag;
  }
  if ((flags & kNoPassFlags) == 0) {
    if (pass.firstOption != 0 || (flags & kMaterialPassFlag) != 0) {
      flags |= kPassOptionFlag;
    }
    if (pass.secondOption != 0 && lit != 0) {
      flags |= kLitFlag;
    }
  }
  if (receiver != 0 && ((word3 & kInstanceBlockWord3) != 0 || (flags & kInstanceBlockFlag) != 0 ||
                        ((flags & kNoPassFlags) == 0 && pass.receiver != 0))) {
    flags |= kReceiverShadowFlag;
  }
  if ((draw_flags & kDrawReceiverShadowFlag) != 0) {
    flags |= kReceiverShadowFlag;
  }
  if ((word3 & kInstanceBlockWord3) != 0 || (flags & kInstanceBlockFlag) != 0) {
    const u32 instance = CurrentDrawObject();
    const u32 part = instance != 0 ? MeshBatchPart(instance) : 0u;
    if (part != 0 && Load<u8>(part + kPartBlockReady) != 0) {
      VectorKernelArgument().get() = Load<u32>(part + kPartBlockWord);
    } else {
      word3 &= ~kInstanceBlockWord3;
      flags &= ~kInstanceBlockFlag;
    }
  }
  const u32 depth_texture = SceneDepthTexture(*globals.targetSet);
  if (PartField<f32>(m, mesh_part::kSceneDepth) > MaterialDrawImageValues().sceneDepthThreshold &&
      switches.sceneDepthSwitch != 0 && depth_texture != 0) {
    flags |= kSceneDepthFlag;
    BindSceneDepth(depth_texture);
  } else {
    // Without a current set there is no depth to sample either.
    gpu.SetTexture(kSceneDepthSampler, 0, kSamplerDirtyMask);
  }
  const u32 options = PartField<u32>(m, mesh_part::kOptions);
  if (!(switches.softFeature != 0 && (options & kOptionNoSoftFeature) == 0 && receiver == 0)) {
    flags &= ~kSoftFeatureFlag;
  }
  // The record of the arguments, made where a callee takes it: a draw that
  // finishes inline keeps them in registers.
  auto args = [&] {
    return MaterialDrawArgs{.material = material,
                            .drawFlags = draw_flags,
                            .layout = layout,
                            .strides = strides,
                            .batch = batch,
                            .selection = selection,
                            .lit = lit,
                            .accent = accent,
                            .receiver = receiver,
                            .extra = extra,
                            .flags = flags,
                            .word3 = word3};
  };

  const shader_key::HostDescription d = Describe(globals, m, args(), SelectionBlock(globals, selection));

  // A kept pair's keys are built and compared on the host, so a draw that
  // needs neither the request nor values makes no frame.
  const u32 p = m.pixelEntry;
  const u32 v = m.vertexEntry;
  const u32 generation = std::atomic_ref<u32>(globals.tables->setGeneration).load(std::memory_order_acquire);
  KeptGeneration& kept = KeptGenerationSlot(material);
  const PixelShaderCacheEntry& pe = *Translate<PixelShaderCacheEntry>(p);
  const VertexShaderCacheEntry& ve = *Translate<VertexShaderCacheEntry>(v);
  const bool cached = p != 0 && v != 0 && kept.material == material && kept.generation == generation &&
                      shader_key::KeysMatch(d, reinterpret_cast<const u8*>(&pe), reinterpret_cast<const u8*>(&ve));
  if (!cached) [[unlikely]] {
    return LookUpAndDraw(gpu, globals, m, args(), kept, generation);
  }
  BindPair(gpu, globals, m, pe, ve);
  if ((count | pe.bindingCount.raw() | m.blendVariant) != 0) [[unlikely]] {
    return FinishDrawInFrame(gpu, globals, m, args(), pe, ve);
  }
  return FinishDraw<false>(gpu, globals, m, args(), pe, ve, 0);
}

// The recorded draw, out of line: only tests record.
[[gnu::noinline]] u32 DrawMaterialRecorded(DrawGlobals& globals, MeshPart& m, u32 material, u32 draw_flags, u32 layout,
                                           u32 strides, u32 batch, u32 selection, u8 lit, u8 accent, u32 receiver,
                                           u32 extra) {
  return DrawMaterial<gpu_fast::RecordedRun>(globals, m, material, draw_flags, layout, strides, batch, selection, lit,
                                             accent, receiver, extra);
}

}  // namespace

// On a cache line of its own: the draw runs once per material per frame.
[[gnu::aligned(64)]] u32 MaterialDraw(u32 material, u32 draw_flags, u32 layout, u32 strides, u32 batch, u32 selection,
                                      u8 lit, u8 accent, u32 receiver, u32 extra) {
  MeshPart& m = *Translate<MeshPart>(material);
  if (TooManyParameters(material, m.floatParameterCount)) {
    return 0;
  }
  DrawGlobals& globals = Globals();
  if (gpu_state::Quiet()) [[likely]] {
    return DrawMaterial<gpu_fast::QuietRun>(globals, m, material, draw_flags, layout, strides, batch, selection, lit,
                                            accent, receiver, extra);
  }
  return DrawMaterialRecorded(globals, m, material, draw_flags, layout, strides, batch, selection, lit, accent,
                              receiver, extra);
}

u32 MaterialDrawFixedVariant(u32 material, u32 batch) {
  const MeshPart& m = *Translate<MeshPart>(material);
  const u32 count = m.floatParameterCount;
  if (TooManyParameters(material, count)) {
    return 0;
  }
  GuestStackFrame frame(sizeof(ShaderDescription) + 8 + 4 * kMaterialMaxFloatParameters);
  const u32 request = frame.address();
  const u32 strides = request + sizeof(ShaderDescription);
  const u32 values = strides + 8;
  FillVariantRequest(request, material + mesh_part::kDescription, batch,
                     kFixedVariantFlags | (m.flags & kFixedVariantKept), count);
  const Mesh& mesh = BatchMesh(batch);
  Store<u32>(strides, mesh.stride);
  Store<u32>(strides + 4, 12);
  const u32 p = ShaderCache::GetPixelShader(request, MaterialFixedSetName());
  if (p == 0) {
    return 0;
  }
  const PixelShaderCacheEntry& pe = *Translate<PixelShaderCacheEntry>(p);
  const u32 v = ShaderCache::GetVertexShader(request, mesh.layout, strides, pe.shader, MaterialFixedSetName());
  if (v == 0) {
    return 0;
  }
  const VertexShaderCacheEntry& ve = *Translate<VertexShaderCacheEntry>(v);
  draw_fast::SetVertexShaderCached(ve.shader);
  draw_fast::SetPixelShaderCached(pe.shader);
  EvaluateParameters(material, count, values);
  TransformCache::Update(TransformCache::kEverything);
  if (pe.bindingCount != 0) {
    MaterialConstants::UploadVertexShaderConstants(material, pe.bindingBlock, pe.bindingCount, values, 0, 0);
  }
  if (ve.bindingCount != 0) {
    MaterialConstants::SetVertex(material, ve.bindingBlock, batch + kBatchSelection, 0, batch);
  }
  BindMaterialTextures(m);
  SetFaceModeCached(m.faceMode);
  SetAlphaRef(m.alphaRef);
  return 1;
}

MaterialDrawStandInAnswers& MaterialDrawStandIns() {
  static MaterialDrawStandInAnswers answers;
  return answers;
}

// The post-scene set-up is not known beyond its call: the batch draw goes
// on with the state already bound.
u8 MaterialDrawPostScene(u32 material, u32 batch) {
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record(fmt::format("MaterialDrawPostScene {:08X} {:08X}", material, batch));
  }
  return MaterialDrawStandIns().postScene;
}

u32 MaterialDrawDepthOnly(u32 material, u32 batch) {
  const MeshPart& m = *Translate<MeshPart>(material);
  const u32 device = draw_fast::DrawDevice();
  GuestStackFrame frame(sizeof(ShaderDescription) + 8);
  const u32 request = frame.address();
  const u32 strides = request + sizeof(ShaderDescription);
  FillVariantRequest(request, 0, batch, kDepthOnlyFlags, 0);
  const Mesh& mesh = BatchMesh(batch);
  Store<u32>(strides, mesh.stride);
  Store<u32>(strides + 4, 12);

  const bool alpha_tested =
      ((Translate<MeshBatch>(batch)->flags & kBatchAlphaTested) != 0 || m.blendMode == 1) && m.textureCount != 0;
  const u32 node = CurrentSceneNode();
  const bool node_variant = node != 0 && Load<u32>(node + kSceneNodeVariantWord) != 0;
  u32 pixel_shader = 0;
  if (alpha_tested) {
    GpuSetAlphaTestEnable(device, 1);
    SetAlphaRef(128);
    GpuSetAlphaFunc(device, gpu_compare::kGreaterEqual);
    const u32 p = ShaderCache::GetPixelShader(request, MaterialDepthSetName());
    if (p == 0) {
      return 0;
    }
    pixel_shader = Translate<PixelShaderCacheEntry>(p)->shader;
    Translate<ShaderDescription>(request)->vertexKind = node_variant ? 0x80000004u : 0x80000003u;
  } else {
    GpuSetAlphaTestEnable(device, 0);
    Translate<ShaderDescription>(request)->vertexKind = node_variant ? 0x80000002u : 0x80000001u;
  }
  const u32 v = ShaderCache::GetVertexShader(request, mesh.layout, strides, pixel_shader, MaterialDepthSetName());
  if (v == 0) {
    return 0;
  }
  draw_fast::SetVertexShaderCached(Translate<VertexShaderCacheEntry>(v)->shader);
  draw_fast::SetPixelShaderCached(pixel_shader);
  TransformCache::Update(TransformCache::kProducts);
  GpuSetShaderConstantsF(device, 0, tol::memory::HostToGuest(&GlobalTransformCache().worldViewProjection), 4,
                         0x8000000000000000ull);
  if (m.blendMode != 0 && m.textureCount != 0) {
    BindMaterialTexture(Load<u32>(m.textures), 0);
  }
  SetFaceModeCached(m.faceMode);
  // The simple and shadow-caster draws draw on this answer: 1 once the
  // shaders are bound, so that only a missing shader keeps a batch undrawn.
  return 1;
}

void Material::SetTexture(u32 material, u32 slot, u32 texture) {
  const MeshPart& m = *Translate<MeshPart>(material);
  // The slot must lie in the array the material has.
  if (slot < m.textureCount) {
    Store<u32>(m.textures + 4 * slot, texture);
  }
}

u32 Material::VisitTextures(u32 material, u32 visitor) {
  const MeshPart& m = *Translate<MeshPart>(material);
  for (u32 i = 0; i < m.textureCount; ++i) {
    if ((GuestVirtualCall<u32>(visitor, 4, Load<u32>(m.textures + 4 * i)) & 0xFF) == 0) {
      break;
    }
  }
  return 0;
}
