#include "port/game/render/resources/mesh.h"

#include <array>
#include <utility>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/draw_state.h"

namespace {

constexpr u32 kInstanceRecordBytes = 12;

// (type code, bytes) of the declaration formats the meshes use.
constexpr std::array<std::pair<u32, u8>, 47> kTypeSizes = {{
    {0x1A20A3, 16}, {0x1A21A3, 16}, {0x1A22A3, 16}, {0x1A23A3, 16}, {0x1A23A6, 16},
    {0x2A23B9, 12},
    {0x1A205A, 8},  {0x1A215A, 8},  {0x1A225A, 8},  {0x1A235A, 8},  {0x1A2360, 8},
    {0x2C20A2, 8},  {0x2C21A2, 8},  {0x2C22A2, 8},  {0x2C23A2, 8},  {0x2C23A5, 8},
    {0x182886, 4},  {0x1A2086, 4},  {0x1A2087, 4},  {0x1A2186, 4},  {0x1A2187, 4},
    {0x1A2286, 4},  {0x1A2287, 4},  {0x1A2386, 4},  {0x1A2387, 4},  {0x2A2087, 4},
    {0x2A2090, 4},  {0x2A2091, 4},  {0x2A2187, 4},  {0x2A2190, 4},  {0x2A2191, 4},
    {0x2A2287, 4},  {0x2A2290, 4},  {0x2A2291, 4},  {0x2A2387, 4},  {0x2A2390, 4},
    {0x2A2391, 4},  {0x2C2059, 4},  {0x2C2159, 4},  {0x2C2259, 4},  {0x2C2359, 4},
    {0x2C235F, 4},  {0x2C80A1, 4},  {0x2C81A1, 4},  {0x2C82A1, 4},  {0x2C83A1, 4},
    {0x2C83A4, 4},
}};

}  // namespace

u32 VertexTypeSize(u32 type) {
  for (const auto& [code, bytes] : kTypeSizes) {
    if (code == type) {
      return bytes;
    }
  }
  return 0;
}

u32 ComputeVertexStride(u32 elements) {
  u32 stride = 0;
  for (u32 i = 0; i < kGpuMaxVertexElements; ++i) {
    const GpuVertexElement& e = Translate<GpuVertexElement>(elements)[i];
    if (e.stream == kGpuVertexElementEndStream) {
      break;
    }
    stride += VertexTypeSize(e.type);
  }
  return stride;
}

u32 Mesh::Create(u32 data, u32 size, u32 elements) {
  const u32 mesh = AllocatorA().Allocate(sizeof(Mesh), 0);
  if (mesh == 0) {
    return 0;
  }
  Init(mesh, data, size, elements);
  return mesh;
}

void Mesh::Init(u32 mesh, u32 data, u32 size, u32 elements) {
  Mesh& m = *Translate<Mesh>(mesh);
  m.elements = elements;
  m.size = size;
  m.vertexFlags = 0;
  m.data = data;
  ComputeVertexFlags(mesh);
  m.stride = ComputeVertexStride(elements);
  m.layout = GpuCreateVertexLayout(elements);
  if (size != 0) {
    const u32 header = mesh + offsetof(Mesh, buffer);
    GpuInitBufferHeader(size, 0, 0, 0, header);
    GpuRelocateResourceHeader(header, data);
  }
  m.entryCount = 0;
  m.word72 = 0;
  m.word76 = 0;
  m.parameterCount = 0;
}

u32 Mesh::CreateInstanceBuffer(u32 mesh) {
  const Mesh& m = *Translate<Mesh>(mesh);
  const u32 count = m.stride != 0 ? m.size / m.stride : 0;
  const u64 bytes = u64{count} * kInstanceRecordBytes;
  if (bytes > 0xFFFFFFFFu) {
    return 0;
  }
  return GpuCreateBuffer(static_cast<u32>(bytes), 0, 0);
}

void Mesh::BindStreams(u32 mesh, u32 instance_buffer) {
  const Mesh& m = *Translate<Mesh>(mesh);
  GpuSetStreamSource(DrawDevice(), 0, mesh + offsetof(Mesh, buffer), 0, m.stride, 1);
  if (instance_buffer != 0) {
    GpuSetStreamSource(DrawDevice(), 1, instance_buffer, 0, kInstanceRecordBytes, 1);
  }
}

u32 Mesh::FixupAfterLoad(u32 /*mesh*/, u32 /*base*/, u32 /*data_base*/) {
  tol::system::CallLog::Record("Mesh::FixupAfterLoad");
  return 0;
}

u32 Mesh::FixupIfPresent(u32 mesh, u32 base, u32 data_base) {
  return mesh != 0 ? FixupAfterLoad(mesh, base, data_base) : 0;
}

void Mesh::ComputeVertexFlags(u32 /*mesh*/) { tol::system::CallLog::Record("Mesh::ComputeVertexFlags"); }

s32 HighHalfSigned(s32 value) { return value >> 16; }

u64 ByteRangeToWordMask(u32 offset, u32 length) {
  if ((offset & 0x100) != 0) {
    return 0;
  }
  const u32 first = offset / 4;
  const u32 last = (offset + length - 1) / 4;
  const u32 shift = last - first > 63 ? 63 : last - first;
  const u64 run = static_cast<u64>(static_cast<s64>(0x8000000000000000ull) >> shift);
  return first > 63 ? 0 : run >> first;
}
