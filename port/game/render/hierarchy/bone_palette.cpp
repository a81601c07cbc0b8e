/*
 * Builds the skinning matrices of a mesh node and writes them into the device's vertex constants.
 * SetBonePaletteConstants takes the node being drawn and its instance from the current draw state,
 * so both must be set before the call. Guest matrices are byte-swapped on load, multiplied as host
 * floats and swapped back on store. Only when all registers are written are their groups marked
 * pending, with a mask from BonePaletteDirtyMask.
 */
#include "port/game/render/hierarchy/bone_palette.h"

#include <atomic>

#include <immintrin.h>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/resources/render_resource.h"

namespace {

// Each kind of bad palette input is reported once: the upload runs every
// frame.
void WarnOnce(std::atomic<bool>& said, const char* what, u32 node, u32 value) {
  // exchange answers the previous value, so just one caller sees false and logs. Relaxed order is
  // enough because the flag guards no other data.
  if (!said.exchange(true, std::memory_order_relaxed)) {
    TOL_LOG_WARN(RenderLog(), "Bone palette of mesh node {:08X}: {} ({})", node, what, value);
  }
}
// One flag per kind of problem, so that a report of one does not silence the others.
std::atomic<bool> g_said_count{false};
std::atomic<bool> g_said_bone{false};
std::atomic<bool> g_said_reference{false};

// Four host-order rows in vector registers.
struct Matrix {
  __m128 row[4];
};

// Reverses the bytes of each 32-bit lane in two steps: 0x11223344 becomes 0x33441122 when its
// halves swap, then 0x44332211 when the bytes within each half swap.
__m128i SwapLanes(__m128i v) {
  v = _mm_or_si128(_mm_slli_epi32(v, 16), _mm_srli_epi32(v, 16));
  return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// A guest matrix; 0 reads as the identity.
Matrix LoadMatrix(u32 address) {
  if (address == 0) {
    return {{_mm_setr_ps(1, 0, 0, 0), _mm_setr_ps(0, 1, 0, 0), _mm_setr_ps(0, 0, 1, 0), _mm_setr_ps(0, 0, 0, 1)}};
  }
  const u8* at = Translate<u8>(address);
  Matrix out;
  for (u32 i = 0; i < 4; ++i) {
    out.row[i] = _mm_castsi128_ps(SwapLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i))));
  }
  return out;
}

// Row i of a x b: a's row i weighting b's rows, summed in order, each
// product rounded before it is added (no fused steps).
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix out;
  for (u32 i = 0; i < 4; ++i) {
    const __m128 x = a.row[i];
    __m128 sum = _mm_mul_ps(_mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 0, 0, 0)), b.row[0]);
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1)), b.row[1]));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 2, 2, 2)), b.row[2]));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 3, 3)), b.row[3]));
    out.row[i] = sum;
  }
  return out;
}

// The first three columns of c as three registers.
void StoreColumns(u8* at, Matrix c) {
  // The macro transposes in place, which is why c is taken by value; afterwards its rows are the
  // former columns.
  _MM_TRANSPOSE4_PS(c.row[0], c.row[1], c.row[2], c.row[3]);
  for (u32 i = 0; i < 3; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16 * i), SwapLanes(_mm_castps_si128(c.row[i])));
  }
}

// The node count of the instance's definition, 0 without one.
u32 DefinitionNodeCount(u32 instance) {
  const u32 definition = RenderInstance::At(instance).definition;
  return definition != 0 ? u32{Translate<RenderResource>(definition)->nodeCount} : 0u;
}

}  // namespace

u32 SkinningReferenceMatrix(u32 instance, u32 node_index) {
  const u32 block = RenderInstance::At(instance).meshBatch.itemBlock;
  return block != 0 ? block + node_index * kLightingItemRecordSize : 0u;
}

void SetBonePaletteConstants(u32 mesh_node, u32 node_matrices) {
  tol::system::CallLog::Record("SetBonePaletteConstants");
  const MeshNode& node = *Translate<MeshNode>(mesh_node);
  u32 bones = node.boneCount;
  const u32 device_address = DrawDevice();
  if (bones == 0 || device_address == 0) {
    return;
  }
  // 73 bones take 219 registers, 35 to 253. The cap must come before the loop and the mask, since
  // both use the count.
  if (bones > kMaxPaletteBones) {
    WarnOnce(g_said_count, "more bones than the palette holds", mesh_node, bones);
    bones = kMaxPaletteBones;
  }
  const u32 instance = CurrentRenderInstance();
  const u32 node_count = instance != 0 ? DefinitionNodeCount(instance) : 0u;
  const u32 current = CurrentNodeIndex();
  u32 reference = 0;
  // A definition that is missing counts 0 nodes, so every current index then fails this test as
  // well.
  if (instance == 0 || current >= node_count) {
    WarnOnce(g_said_reference, "no reference matrix for the node being drawn", mesh_node, current);
  } else {
    reference = SkinningReferenceMatrix(instance, current);
  }
  const Matrix m = LoadMatrix(reference);
  GpuDevice& device = *Translate<GpuDevice>(device_address);
  for (u32 k = 0; k < bones; ++k) {
    const u32 index = Load<u32>(node.boneNodeIndices + 4 * k);
    u32 bone = node_matrices + index * 64;
    // Without an instance node_count is 0 and the comparison would turn every bone into the
    // identity, so it applies only when there is an instance.
    if (instance != 0 && index >= node_count) {
      WarnOnce(g_said_bone, "a bone names no node of the instance", mesh_node, index);
      bone = 0;
    }
    // A zero reference stands for the identity, so the product with it is skipped.
    const Matrix r = reference == 0 ? LoadMatrix(bone) : Multiply(LoadMatrix(bone), m);
    // The bone is combined with the reference first and the offset matrix is applied to that
    // result; grouping the products differently would round differently.
    const Matrix c = Multiply(LoadMatrix(node.boneOffsetMatrices + 64 * k), r);
    StoreColumns(reinterpret_cast<u8*>(&device.vertexConstants[kFirstPaletteRegister + 3 * k]), c);
  }
  GpuDevice::MarkPending(device_address, kGpuPendingVertexConstants, BonePaletteDirtyMask(3 * bones));
}

// For n = 9 the inner mask covers the low 54 bits; clearing them from kFrom8 leaves just bits 8
// and 9 counted from the top.
u64 GpuPendingMaskFrom8(u32 n) {
  constexpr u64 kFrom8 = ~u64{0} >> 8;
  // Above 63 the shift count would wrap round, and below 8 the mask would come out empty, so both
  // get the full range.
  if (n < 8 || n > 63) {
    return kFrom8;
  }
  return kFrom8 & ~((u64{1} << (63 - n)) - 1);
}

// The last register is 34 + count and each bit covers four: one bone has count 3, ends at register
// 37 and gives group 9; 73 bones end at 253 and give group 63.
u64 BonePaletteDirtyMask(u32 register_count) { return GpuPendingMaskFrom8((register_count + 34) / 4); }

u32 ReturnZero() { return 0; }
