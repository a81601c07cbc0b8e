// The per-vertex pass of an instance's mesh batch part: each item's vector
// and its mesh's parameters as vertex constants, the built-in shader pair,
// the item's command block and its buffer drawn as points.

#include <cstring>

#include "kit/core/guest_text_global.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/resources/mesh.h"
#include "port/game/render/resources/render_resource.h"
#include "port/game/render/shaders/shader_cache.h"

namespace {

// A batch item: 48 bytes.
struct MeshBatchItem {
  be<u32> batch;         // +0: the mesh batch record; its Mesh at +152
  be<u32> commandBlock;  // +4
  be<u32> buffer;        // +8: bound as stream 0
  be<u32> vertexWord;    // +12: k; the shader's stride is 8k + 8
  be<u32> words16[3];    // +16
  be<u32> layout;        // +28
  be<f32> vector[4];     // +32: vertex register 0
};
static_assert(sizeof(MeshBatchItem) == 48);

constexpr u32 kMeshBatchMeshOffset = 152;
constexpr u32 kParamChunkSize = 132;
constexpr u32 kFixedPixelFlags = 0x80000002;
constexpr u32 kPointVertexKind = 0x80000005;

// The shader set names the pass looks its pair up under.
constexpr char kPixelSetText[] = "MeshBatchPoints";
constexpr char kVertexSetText[] = "MeshBatchPoints";
const auto g_pixel_set = tol::GuestTextGlobal("MeshBatchPixelSetName", kPixelSetText);
const auto g_vertex_set = tol::GuestTextGlobal("MeshBatchVertexSetName", kVertexSetText);

// Parameter i of the chunks: the chunk's value, or with its override bit
// set the instance's value at the stored index (0.0 for an index the
// instance has no value for).
f32 ParameterValue(u32 chunks, u32 i, u32 instance) {
  const u32 chunk = chunks + kParamChunkSize * (i / 32);
  const u32 bit = i % 32;
  const u32 word = Load<u32>(chunk + 4 + 4 * bit);
  if ((Load<u32>(chunk) & (1u << bit)) == 0) {
    return std::bit_cast<f32>(word);
  }
  if (instance == 0) {
    return 0.0f;
  }
  const RenderInstance& r = RenderInstance::At(instance);
  if (r.parameterValues == 0u || r.definition == 0u ||
      word >= Translate<RenderResource>(r.definition)->parameterCount) {
    return 0.0f;
  }
  return Load<f32>(r.parameterValues + 4 * word);
}

void SetRegister(GpuDevice& device, u32 reg, const f32 (&v)[4]) {
  for (u32 c = 0; c < 4; ++c) {
    device.vertexConstants[reg][c] = v[c];
  }
  device.vertexConstantDirty = device.vertexConstantDirty | (u64{1} << (63 - reg / 4));
}

}  // namespace

// guest 0x823F3AE8
void DrawMeshBatch(u32 target, u32 instance) {
  const u32 items = Load<u32>(target);
  const s32 count = Load<s32>(target + 4);
  if (count <= 0) {
    return;
  }
  const u32 device_address = DrawDevice();
  GpuDevice& device = *Translate<GpuDevice>(device_address);
  GuestStackFrame frame(2 * sizeof(ShaderDescription) + 8);
  const u32 pixel_request = frame.address();
  const u32 vertex_request = pixel_request + sizeof(ShaderDescription);
  const u32 strides = vertex_request + sizeof(ShaderDescription);

  for (s32 n = 0; n < count; ++n) {
    const MeshBatchItem& item = Translate<MeshBatchItem>(items)[n];
    const Mesh& mesh = *Translate<Mesh>(Load<u32>(item.batch + kMeshBatchMeshOffset));

    SetRegister(device, 0, {item.vector[0], item.vector[1], item.vector[2], item.vector[3]});
    const u32 parameters = mesh.parameterCount;
    for (u32 i = 0; i < parameters && i + 1 < kGpuFloatConstantCount; ++i) {
      const f32 v = ParameterValue(mesh.parameterChunks, i, instance);
      SetRegister(device, i + 1, {v, v, v, v});
    }

    ShaderDescription pixel{};
    pixel.flags = kFixedPixelFlags;
    *Translate<ShaderDescription>(pixel_request) = pixel;
    const u32 p = ShaderCache::GetPixelShader(pixel_request, g_pixel_set.address());
    if (p == 0) {
      continue;
    }
    const u32 k = item.vertexWord;
    ShaderDescription vertex{};
    vertex.vertexKind = kPointVertexKind;
    vertex.featureBits = k;
    *Translate<ShaderDescription>(vertex_request) = vertex;
    Store<u32>(strides, 8 * k + 8);
    Store<u32>(strides + 4, 0);
    const u32 pixel_shader = Translate<PixelShaderCacheEntry>(p)->shader;
    const u32 v =
        ShaderCache::GetVertexShader(vertex_request, item.layout, strides, pixel_shader, g_vertex_set.address());
    if (v == 0) {
      continue;
    }

    UnbindCachedVertexLayout();
    SetVertexShaderCached(Translate<VertexShaderCacheEntry>(v)->shader);
    SetPixelShaderCached(pixel_shader);
    GpuWriteCommandBlock(device_address, 0, item.commandBlock, 0);
    // The shader reads 8k + 8 bytes a vertex, the stream steps 8 bytes a
    // parameter: the files keep k = n - 1, so the two agree.
    if (8 * parameters != 8 * k + 8) {
      TOL_LOG_DEBUG(RenderLog(), "mesh batch item {}: stream stride {} differs from the shader's {}", n, 8 * parameters,
                    8 * k + 8);
    }
    GpuSetStreamSource(device_address, 0, item.buffer, 0, 8 * parameters, 1);
    GpuSetIndexBuffer(device_address, 0);
    const u32 vertices = mesh.stride != 0u ? mesh.size / mesh.stride : 0;
    GpuDrawPrimitive(device_address, 1, 0, vertices);
    GpuSetRegisterArrayEntry(device_address, 0, item.commandBlock, 0);
  }
}
GUEST_FUNCTION(0x823F3AE8, DrawMeshBatch);

void RenderInstance::DrawBatch(u32 instance) {
  ComputeMatrixCofactorsBatch(MeshBatchPart(instance), instance);
  DrawMeshBatch(MeshBatchPart(instance), instance);
}

void FloatVectorKernel(u32 destination, u32 source) {
  for (u32 i = 0; i < kVectorKernelFloats; ++i) {
    Store<f32>(destination + 4 * i, Load<f32>(source + 4 * i));
  }
}
