#include "port/game/render/mesh/mesh_part.h"

#include <array>
#include <cstring>
#include <string>
#include <unordered_set>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_setter_state.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/materials/material_draw.h"
#include "port/game/render/mesh/blend_mode_fast.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/resources/mesh.h"
#include "port/game/render/shaders/dynamic_cube_maps.h"

namespace {

constexpr auto MakeName() {
  std::array<char, sizeof(kCreatedMeshPartName)> text{};
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = kCreatedMeshPartName[i];
  }
  return text;
}
constexpr std::array<char, sizeof(kCreatedMeshPartName)> kNameText = MakeName();
const GuestGlobal<std::array<char, sizeof(kCreatedMeshPartName)>> g_created_name("CreatedMeshPartName", kNameText);

u32 NewZeroed(u32 size) {
  const u32 block = AllocatorA().Allocate(size, 0);
  if (block != 0) {
    std::memset(Translate<u8>(block), 0, size);
  }
  return block;
}

// The midpoints of the ranges; the game image holds the factor.
const GuestGlobal<be<f32>> g_class_factor("MaterialClassRangeFactor", be<f32>(0.5f));

void Relocate(u32 at, u32 base) { Store<u32>(at, Load<u32>(at) + base); }
void RelocateIfSet(u32 at, u32 base) {
  if (Load<u32>(at) != 0) {
    Relocate(at, base);
  }
}

static_assert(mesh_part::kClassRangeCount + 1 == kCubeMapSlotCount);

// Range i is (t[i], t[i + 1]) of the cube maps' slot table, so a material's
// class is the slot its lighting cube map is chosen for.
s8 ClassOf(f32 value) {
  const auto& t = CubeMapSlotParameters();
  const f32 factor = MaterialClassRangeFactor();
  for (u32 i = 0; i < mesh_part::kClassRangeCount; ++i) {
    const f32 sum = t[i] + t[i + 1];
    if (value < sum * factor) {
      return static_cast<s8>(i);
    }
  }
  return static_cast<s8>(mesh_part::kClassRangeCount);
}

}  // namespace

be<f32>& MaterialClassRangeFactor() { return *g_class_factor; }

namespace {

// The part's word lists: array 0 (the float table) with its count at +12,
// then the six lists of +44..+64 with their counts at +20..+40.
constexpr u32 kListCount = 1 + mesh_part::kTableCount;
constexpr u32 ListWord(u32 k) { return k == 0 ? mesh_part::kFloatTable : mesh_part::kTables + 4 * (k - 1); }
constexpr u32 ListCount(u32 k) {
  return k == 0 ? mesh_part::kFloatTable - 4 : mesh_part::kFirstListCount + 4 * (k - 1);
}
static_assert(ListCount(1 + 4) == mesh_part::kInputCount && ListWord(1 + 4) == mesh_part::kInputList);

u64 Rebased(u32 stored, u32 base) { return u64{stored} + base; }

bool Holds(const HoldingAllocation& block, u64 address, u64 length) {
  return address <= 0xFFFFFFFFu && length <= block.size &&
         block.Holds(static_cast<u32>(address), static_cast<u32>(length));
}

// A stage entry's address once rebased; 0 for an entry stored as -base,
// which is no texture.
u32 StageAt(u32 list, u32 i, u32 base) { return Load<u32>(list + 4 * i) + base; }

bool Overlaps(LoadedRecords* records, u32 address, u32 length, const char* kind, u32 owner) {
  return records != nullptr && records->Add(address, length, kind, owner) == LoadedRecords::Claim::kOverlap;
}

}  // namespace

const char* MeshPart::StoredFault(u32 part, u32 base, const HoldingAllocation& block, LoadedRecords* records,
                                  u32 owner) {
  using namespace mesh_part;
  if (!block.Holds(part, kMeshPartSize) || (part & 3) != 0) {
    return "the part lies outside the loaded block";
  }
  if (Overlaps(records, part, kMeshPartSize, "mesh part", owner)) {
    return "it lies over another record of the load";
  }
  // Every list the part counts is read by the material code once rebased.
  for (u32 k = 0; k < kListCount; ++k) {
    const u32 count = Load<u32>(part + ListCount(k));
    const u32 stored = Load<u32>(part + ListWord(k));
    if (count == 0) {
      continue;
    }
    const u64 list = Rebased(stored, base);
    if (stored == 0 || !Holds(block, list, u64{count} * 4) || (list & 3) != 0) {
      return "a word list it counts lies outside the loaded block";
    }
  }
  const u32 count = Load<u32>(part + kTextureCount);
  const u64 list = Rebased(Load<u32>(part + kTextures), base);
  if (!Holds(block, list, u64{count} * 4) || (list & 3) != 0) {
    return "its texture stage list lies outside the loaded block";
  }
  for (u32 i = 0; i < count; ++i) {
    const u32 stage = StageAt(static_cast<u32>(list), i, base);
    if (stage != 0 && (!block.Holds(stage, sizeof(MaterialTextureStage)) || (stage & 3) != 0)) {
      return "a texture stage lies outside the loaded block";
    }
  }
  if (!Holds(block, Rebased(Load<u32>(part + kShaderSetName), base), 1)) {
    return "its name lies outside the loaded block";
  }
  // The class is read from the float the last input names.
  const u32 inputs = Load<u32>(part + kInputCount);
  if ((Load<u32>(part + kFlags) & 1) != 0 && inputs != 0) {
    const u32 input = Load<u32>(Load<u32>(part + kInputList) + base + 4 * (inputs - 1));
    const u32 floats = Load<u32>(part + kFloatTable);
    if (((input >> 12) & 0xF) == kClassKind &&
        (floats == 0 || !Holds(block, Rebased(floats, base) + 4 * ((input >> 16) & 0xFF), 4) ||
         ((floats + base) & 3) != 0)) {
      return "the float its class is read from lies outside the loaded block";
    }
  }
  // The relocation writes the part (claimed above), its stage list and each
  // stage's texture word. Parts may share stages, but each has a list of its
  // own: a list is rebased by the part that holds it.
  if (Overlaps(records, static_cast<u32>(list), 4 * count, "texture stage list", part)) {
    return "it lies over another record of the load";
  }
  for (u32 i = 0; i < count; ++i) {
    const u32 stage = StageAt(static_cast<u32>(list), i, base);
    if (stage != 0 && Overlaps(records, stage, sizeof(MaterialTextureStage), "texture stage", owner)) {
      return "a texture stage lies over another record of the load";
    }
  }
  return nullptr;
}

const char* MeshPart::RelocateWithin(u32 part, u32 base, const HoldingAllocation& block, LoadedRecords* records,
                                     u32 owner) {
  using namespace mesh_part;
  if (const char* why = StoredFault(part, base, block, records, owner); why != nullptr) {
    return why;
  }
  ::Relocate(part + kParameterChunks, base);
  RelocateIfSet(part + kFloatTable, base);
  for (u32 t = 0; t < kTableCount; ++t) {
    RelocateIfSet(part + kTables + 4 * t, base);
  }
  ::Relocate(part + kTextures, base);
  const u32 textures = Load<u32>(part + kTextures);
  const u32 count = Load<u32>(part + kTextureCount);
  // A stage named twice, here or by another part of the load, has its
  // texture word rebased once.
  std::unordered_set<u32> stages;
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = textures + 4 * i;
    ::Relocate(entry, base);
    // An entry stored as -base is no texture.
    if (const u32 texture = Load<u32>(entry); texture != 0 && stages.insert(texture).second &&
                                              MeshBatchSetupScope::First(SetupKind::kTextureStage, texture)) {
      RelocateIfSet(texture + 4, base);
    }
  }
  ::Relocate(part + kShaderSetName, base);
  Store<u8>(part + kBlendVariant, 3);
  Store<s8>(part + kClass, -1);

  const u32 flags = Load<u32>(part + kFlags);
  if ((flags & 1) == 0) {
    return nullptr;
  }
  Store<u32>(part + kFlags, flags | 0x100);
  // The class comes from the last input; without inputs there is none to
  // read and the class stays -1.
  const u32 inputs = Load<u32>(part + kInputCount);
  if (inputs == 0) {
    return nullptr;
  }
  const u32 input = Load<u32>(Load<u32>(part + kInputList) + 4 * (inputs - 1));
  if (((input >> 12) & 0xF) == kClassKind) {
    const u32 index = (input >> 16) & 0xFF;
    Store<s8>(part + kClass, ClassOf(Load<f32>(Load<u32>(part + kFloatTable) + 4 * index)));
  }
  return nullptr;
}

// guest 0x8240AFD0
// Checked against the allocation that holds the base: a part that does not
// fit it is left as it was, with a log line.
void MeshPart::Relocate(u32 part, u32 base) {
  HoldingAllocation block;
  if (!FindHoldingAllocation(base, &block)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Mesh part {:08X} refused: no allocation holds its base {:08X}", part, base);
    return;
  }
  if (const char* why = RelocateWithin(part, base, block, nullptr, 0); why != nullptr) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Mesh part {:08X} refused: {}", part, why);
  }
}
GUEST_FUNCTION(0x8240AFD0, MeshPart::Relocate);

void MeshPart::ReleaseBlock(u32 part) { GeometryBlock::Release(part + mesh_part::kDescription); }

u32 MeshPart::CreatedName() { return g_created_name.address(); }

u32 MeshPart::Construct(u32 part) {
  MeshPart& p = *Translate<MeshPart>(part);
  const be<u32> chunks = p.parameterChunks;
  std::memset(&p, 0, sizeof(MeshPart));
  p.parameterChunks = chunks;
  p.classByte = -1;
  p.blendVariant = kDrawFlagUncomputed;
  p.name = CreatedName();
  return part;
}

u32 MeshPart::Create() {
  const u32 part = NewZeroed(kMeshPartSize);
  return part != 0 ? Construct(part) : 0;
}

void MeshPart::ComputeDrawFlags(u32 part, u32 attribute_mask) {
  MeshPart& p = *Translate<MeshPart>(part);
  const u32 mode = p.blendMode;
  p.blendVariant = kDrawFlagFinal;
  const u32 listed = Load<u32>(part + mesh_part::kFirstListCount);
  if ((mode == 0 || mode == 2) && listed != 0) {
    const u32 last = Load<u32>(Load<u32>(part + mesh_part::kTables) + 4 * (listed - 1));
    if (combiner::KindB(last) == combiner::kPerDrawKind) {
      p.blendVariant = kDrawFlagPerDraw;
    }
  }
  const u32 extra = Load<u32>(part + mesh_part::kBlendOptions);
  if (mode == 0 && (extra & combiner::kSingleValue) != 0) {
    p.alphaRef = 1;
    if (combiner::KindB(extra) == combiner::kPerDrawKind) {
      p.blendVariant = kDrawFlagPerDraw;
    } else {
      p.blendMode = 2;
    }
    return;
  }
  if (mode == 1) {
    p.alphaRef = 128;
    return;
  }
  if (mode != 0) {
    return;
  }
  if ((attribute_mask & kAttributeBlendRequest) != 0) {
    p.blendMode = 2;
  } else {
    p.alphaRef = 1;
  }
}

namespace {

// The draw's value of a per-draw combiner is below the limit; an index
// past the evaluated parameters does not blend.
bool BelowLimit(const MeshPart& p, u32 values, u32 word, f32 limit) {
  const u32 index = combiner::IndexB(word);
  return index < p.floatParameterCount && Load<f32>(values + 4 * index) < limit;
}

}  // namespace

u32 MeshPart::GetEffectiveBlendMode(u32 part, u32 attribute_mask, u32 values) {
  MeshPart& p = *Translate<MeshPart>(part);
  if (p.blendVariant == kDrawFlagUncomputed) {
    ComputeDrawFlags(part, attribute_mask);
    if (p.blendVariant == kDrawFlagFinal) {
      return p.blendMode;
    }
  }
  u32 mode = p.blendMode;
  if (mode != 0 && mode != 2) {
    return mode;
  }
  if (const u32 listed = Load<u32>(part + mesh_part::kFirstListCount); listed != 0) {
    const u32 last = Load<u32>(Load<u32>(part + mesh_part::kTables) + 4 * (listed - 1));
    if (combiner::KindB(last) == combiner::kPerDrawKind) {
      if (BelowLimit(p, values, last, BlendThresholdLast())) {
        return 2;
      }
      mode = 0;
    } else if (mode == 2) {
      return 2;
    }
  }
  const u32 extra = Load<u32>(part + mesh_part::kBlendOptions);
  if ((extra & combiner::kSingleValue) != 0) {
    if (combiner::KindB(extra) != combiner::kPerDrawKind || BelowLimit(p, values, extra, BlendThresholdExtra())) {
      return 2;
    }
  }
  if ((attribute_mask & kAttributeBlendRequest) != 0) {
    return 2;
  }
  return mode;
}

namespace blend_mode {

const GuestGlobal<u8> g_force_opaque("ForceOpaqueSwitch");
const GuestGlobal<be<u32>> g_depth_override("DepthWriteOverride");
const GuestGlobal<be<u32>> g_depth_override_value("DepthWriteOverrideValue");

}  // namespace blend_mode

namespace {

// The image holds both limits; a per-draw value under full strength
// blends until they are read from it.
GuestGlobal<be<f32>> g_threshold_last("BlendThresholdLast", be<f32>(1.0f));
GuestGlobal<be<f32>> g_threshold_extra("BlendThresholdExtra", be<f32>(1.0f));

}  // namespace

u8& ForceOpaqueSwitch() { return *blend_mode::g_force_opaque; }
be<u32>& DepthWriteOverride() { return *blend_mode::g_depth_override; }
be<u32>& DepthWriteOverrideValue() { return *blend_mode::g_depth_override_value; }
be<f32>& BlendThresholdLast() { return *g_threshold_last; }
be<f32>& BlendThresholdExtra() { return *g_threshold_extra; }

void MeshPart::SetBlendMode(u32 mode) {
  gpu_fast::Run gpu(DrawDevice());
  blend_mode::Set(gpu, blend_mode::CurrentSwitches(), mode, MaterialStateCache().blendMode);
}

u32 MeshVertexBuffer::Create(u32 data, u32 size, u32 layout) {
  const u32 buffer = NewZeroed(sizeof(Mesh));
  if (buffer == 0) {
    return 0;
  }
  Mesh& m = *Translate<Mesh>(buffer);
  m.data = data;
  m.size = size;
  m.layout = layout;
  // The format word sits where every reader of a batch's vertex format
  // looks for it.
  m.vertexFlags = layout;
  return buffer;
}

u32 MeshBatch::Create() {
  const u32 batch = NewZeroed(sizeof(MeshBatch));
  if (batch != 0) {
    Translate<MeshBatch>(batch)->instanceIndex = -1;
  }
  return batch;
}

void MeshBatch::CompleteSetup(u32) { tol::system::CallLog::Record("MeshBatch::CompleteSetup"); }
