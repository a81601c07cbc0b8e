/*
 * Prepares vertex data for the GPU. A record is either built over caller data, with its mask,
 * stride and layout derived from the element list, or taken from a loaded block, where stored
 * offsets are checked before the first one is turned into an address. Both paths make a vertex
 * layout and, for a non-zero size, a buffer header that the binding and bounds code then works
 * from. Addresses are 32-bit guest values that go through Translate before the host reads them.
 */
#include "port/game/render/resources/mesh.h"

#include <array>
#include <utility>

#include <algorithm>
#include <cstring>

#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/mesh/gpu_resource_range.h"
#include "port/generated/default/port_addresses.h"

namespace {

constexpr u32 kInstanceRecordBytes = 12;

// (type code, bytes) of the declaration formats the meshes use.
constexpr std::array<std::pair<u32, u8>, 47> kTypeSizes = {{
    {0x1A20A3, 16}, {0x1A21A3, 16}, {0x1A22A3, 16}, {0x1A23A3, 16}, {0x1A23A6, 16}, {0x2A23B9, 12}, {0x1A205A, 8},
    {0x1A215A, 8},  {0x1A225A, 8},  {0x1A235A, 8},  {0x1A2360, 8},  {0x2C20A2, 8},  {0x2C21A2, 8},  {0x2C22A2, 8},
    {0x2C23A2, 8},  {0x2C23A5, 8},  {0x182886, 4},  {0x1A2086, 4},  {0x1A2087, 4},  {0x1A2186, 4},  {0x1A2187, 4},
    {0x1A2286, 4},  {0x1A2287, 4},  {0x1A2386, 4},  {0x1A2387, 4},  {0x2A2087, 4},  {0x2A2090, 4},  {0x2A2091, 4},
    {0x2A2187, 4},  {0x2A2190, 4},  {0x2A2191, 4},  {0x2A2287, 4},  {0x2A2290, 4},  {0x2A2291, 4},  {0x2A2387, 4},
    {0x2A2390, 4},  {0x2A2391, 4},  {0x2C2059, 4},  {0x2C2159, 4},  {0x2C2259, 4},  {0x2C2359, 4},  {0x2C235F, 4},
    {0x2C80A1, 4},  {0x2C81A1, 4},  {0x2C82A1, 4},  {0x2C83A1, 4},  {0x2C83A4, 4},
}};

}  // namespace

u32 VertexTypeSize(u32 type) {
  for (const auto& [code, bytes] : kTypeSizes) {
    if (code == type) {
      return bytes;
    }
  }
  // An unknown code adds nothing to a stride, so a new format has to be entered in the table
  // before a mesh uses it, or that stride comes out short.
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
  // Cleared first because ComputeAttributeMask ORs into what is already there. The element address
  // must be set by then too, since the mask is read from that list.
  m.vertexFlags = 0;
  m.data = data;
  ComputeAttributeMask(mesh);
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
  // The test keeps a zero stride from dividing. 960 bytes at stride 24 give 40 vertices and so 480
  // bytes of instance records; a tail shorter than one stride is dropped.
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

namespace {

void RelocateWord(u32 at, u32 base) { Store<u32>(at, Load<u32>(at) + base); }

// The number of elements before the end marker, or -1 without one within
// the limit.
s32 ElementCount(u32 elements) {
  for (u32 i = 0; i < kGpuMaxVertexElements; ++i) {
    if (Translate<GpuVertexElement>(elements)[i].stream == kGpuVertexElementEndStream) {
      return static_cast<s32>(i);
    }
  }
  return -1;
}

u32 VertexCount(const Mesh& m) { return m.stride != 0u ? m.size / m.stride : 0u; }

}  // namespace

const char* Mesh::StoredFault(u32 mesh, u32 base, u32 data_base, const HoldingAllocation& main_block,
                              const HoldingAllocation& physical_block, LoadedRecords* records, u32 owner) {
  if (!main_block.Holds(mesh, sizeof(Mesh)) || (mesh & 3) != 0) {
    return "the record is outside its block";
  }
  // The fix-up writes the record and its offset table.
  if (records != nullptr && records->Add(mesh, sizeof(Mesh), "mesh", owner) == LoadedRecords::Claim::kOverlap) {
    return "it lies over another record of the load";
  }
  const Mesh& m = *Translate<Mesh>(mesh);
  const u64 elements = u64{m.elements} + base;
  if (elements % alignof(GpuVertexElement) != 0) {
    return "its element list is off its word boundary";
  }
  // The end marker may sit anywhere within 64 elements; every element read
  // must lie in the block.
  const u64 room = main_block.end() > elements ? (main_block.end() - elements) / sizeof(GpuVertexElement) : 0;
  // With room for 10 whole elements the scan stops at 10 although 64 are allowed; if none of those
  // ends the list, ended stays false and the mesh is refused.
  const u32 limit = static_cast<u32>(std::min<u64>(room, kGpuMaxVertexElements));
  bool ended = false;
  u32 listed = 0;
  // The count includes the end marker, because the step runs before the condition sees ended: a
  // marker at index 3 leaves listed at 4, and the claim below covers the marker as well.
  for (; listed < limit && !ended; ++listed) {
    ended = Translate<GpuVertexElement>(static_cast<u32>(elements))[listed].stream == kGpuVertexElementEndStream;
  }
  if (elements > 0xFFFFFFFFu || !main_block.Holds(static_cast<u32>(elements), 0) || !ended) {
    return "its element list is outside its block or has no end within 64 elements";
  }
  // The list is read again when the layout is made and at every draw:
  // nothing the load writes may lie over it (meshes may share it).
  if (records != nullptr && records->Add(static_cast<u32>(elements), listed * u32{sizeof(GpuVertexElement)},
                                         "vertex element list", owner) == LoadedRecords::Claim::kOverlap) {
    return "its element list lies over another record of the load";
  }
  if (m.size != 0u) {
    const u64 data = u64{m.data} + data_base;
    if (data > 0xFFFFFFFFu || !physical_block.Holds(static_cast<u32>(data), m.size)) {
      return "its vertex data is outside the physical block";
    }
  }
  const u64 table = u64{m.word76} + base;
  if (table > 0xFFFFFFFFu || !main_block.Holds(static_cast<u32>(table), 0) ||
      u64{m.entryCount} * 4 > main_block.end() - table || (m.entryCount != 0u && (table & 3) != 0)) {
    return "its offset table is outside its block";
  }
  if (records != nullptr && records->Add(static_cast<u32>(table), m.entryCount * 4u, "mesh offset table", mesh) ==
                                LoadedRecords::Claim::kOverlap) {
    return "its offset table lies over another record of the load";
  }
  return nullptr;
}

namespace {

HoldingAllocation BlockOf(u32 address) {
  HoldingAllocation block;
  if (!FindHoldingAllocation(address, &block)) {
    // The block is reset to empty when the lookup fails, so StoredFault measures the mesh against
    // no room at all instead of against leftover bounds.
    block = {};
  }
  return block;
}

}  // namespace

u32 Mesh::FixupAfterLoad(u32 mesh, u32 base, u32 data_base) {
  return FixupWithin(mesh, base, data_base, BlockOf(base), BlockOf(data_base));
}

u32 Mesh::FixupWithin(u32 mesh, u32 base, u32 data_base, const HoldingAllocation& main_block,
                      const HoldingAllocation& physical_block) {
  // Nothing is written until the whole check has passed, which is what lets a refused mesh stay as
  // it was stored. No records are passed, so overlap with other records is not tested on this
  // path.
  if (const char* why = StoredFault(mesh, base, data_base, main_block, physical_block, nullptr, 0); why != nullptr) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Mesh {:08X} refused: {}", mesh, why);
    return 0;
  }
  Mesh& m = *Translate<Mesh>(mesh);
  // RelocateWord and m touch the same memory, so m.elements is already an address when the layout
  // is made from it, and m.data and m.word76 likewise before their uses below. Nothing marks a
  // record as done: a second pass would add the bases again.
  RelocateWord(mesh + offsetof(Mesh, elements), base);
  m.layout = GpuCreateVertexLayout(m.elements);
  RelocateWord(mesh + offsetof(Mesh, data), data_base);
  RelocateWord(mesh + offsetof(Mesh, word24), base);
  if (m.size != 0u) {
    const u32 header = mesh + offsetof(Mesh, buffer);
    GpuInitBufferHeader(m.size, 0, 0, 0, header);
    GpuRelocateResourceHeader(header, m.data);
  }
  RelocateWord(mesh + offsetof(Mesh, parameterChunks), base);
  RelocateWord(mesh + offsetof(Mesh, word72), base);
  RelocateWord(mesh + offsetof(Mesh, word76), base);
  for (u32 i = 0; i < m.entryCount; ++i) {
    RelocateWord(m.word76 + 4 * i, base);
  }
  return mesh;
}

u32 Mesh::FixupIfPresent(u32 mesh, u32 base, u32 data_base) {
  return mesh != 0 ? FixupAfterLoad(mesh, base, data_base) : 0;
}

void Mesh::ComputeAttributeMask(u32 mesh) {
  Mesh& m = *Translate<Mesh>(mesh);
  u32 mask = m.vertexFlags;
  for (u32 i = 0; i < kGpuMaxVertexElements; ++i) {
    const GpuVertexElement& e = Translate<GpuVertexElement>(m.elements)[i];
    if (e.stream == kGpuVertexElementEndStream) {
      break;
    }
    switch (e.usage) {
      case 0:
        mask |= kMeshAttributePosition;
        break;
      case 1:
      case 2:
        mask |= kMeshAttributeSkinning;
        break;
      case 3:
        mask |= kMeshAttributeNormal;
        break;
      case 5:
        // Index 2 sets 0x010 << 2 = 0x040. Index 4 would land on 0x100, the blend request bit, so
        // higher indices set nothing.
        if (e.usageIndex < 4) {
          mask |= kMeshAttributeTexCoord0 << e.usageIndex;
        }
        break;
      case 6:
        mask |= kMeshAttributeTangent;
        break;
      case 10:
        mask |= kMeshAttributeColour;
        break;
      default:
        break;
    }
  }
  m.vertexFlags = mask;
}

s32 Mesh::FindPositionElement(u32 mesh) {
  const u32 elements = Translate<Mesh>(mesh)->elements;
  // A list without an end marker counts as -1 and so has no position, unlike the stride and the
  // mask, which use the elements read up to the limit.
  const s32 count = ElementCount(elements);
  for (s32 k = 0; k < count; ++k) {
    if (Translate<GpuVertexElement>(elements)[k].usage == 0) {
      return k;
    }
  }
  return -1;
}
GUEST_FUNCTION(orv::addr::kMeshFindPositionElement, Mesh::FindPositionElement);

void Mesh::ComputeBounds(u32 mesh, u32 min, u32 max) {
  const Mesh& m = *Translate<Mesh>(mesh);
  const u32 count = VertexCount(m);
  const s32 position = FindPositionElement(mesh);
  if (position < 0) {
    return;
  }
  const u32 offset = Translate<GpuVertexElement>(m.elements)[position].offset;
  const u32 header = mesh + offsetof(Mesh, buffer);
  const u32 data = GpuResourceApplyRange(header, 0, 0, 0);
  // The box starts from what the caller stored, so several meshes can be gathered into one; min
  // and max must be filled before the first call.
  f32 lo[3] = {Load<f32>(min), Load<f32>(min + 4), Load<f32>(min + 8)};
  f32 hi[3] = {Load<f32>(max), Load<f32>(max + 4), Load<f32>(max + 8)};
  for (u32 i = 0; i < count; ++i) {
    // A position that would end past the data is not read.
    const u64 at = u64{i} * m.stride + offset;
    // With stride 24, size 48 and a position at offset 16, vertex 1 has its position at 40 and
    // would end at 52, so the loop stops after vertex 0. Later positions lie further on and could
    // not fit either.
    if (at + 12 > m.size) {
      break;
    }
    for (u32 c = 0; c < 3; ++c) {
      const f32 v = Load<f32>(data + static_cast<u32>(at) + 4 * c);
      if (v < lo[c]) lo[c] = v;
      if (v > hi[c]) hi[c] = v;
    }
  }
  for (u32 c = 0; c < 3; ++c) {
    Store<f32>(min + 4 * c, lo[c]);
    Store<f32>(max + 4 * c, hi[c]);
  }
  GpuResourceReleaseData(header);
}

void UnbindVertexStreams(u32 mesh) {
  UnbindCachedVertexLayout();
  const u32 device = DrawDevice();
  for (u32 s = 0; s < 15; ++s) {
    // Three neighbouring streams share one bit: streams 0 to 2 give a shift of 63 and the value 1,
    // streams 3 to 5 give 2, and streams 12 to 14 give 16. BindStreams passes 1 for streams 0 and
    // 1, which agrees.
    GpuSetStreamSource(device, s, 0, 0, 0, 0x8000000000000000ull >> (32 + (95 - s) / 3));
  }
  Mesh& m = *Translate<Mesh>(mesh);
  // The layout is released only after the unbinding above, and the field is zeroed so that a
  // second call does not release it again.
  if (m.layout != 0u) {
    GpuResource::Release(m.layout);
    m.layout = 0;
  }
}

u32 Mesh::CreateExtraAttributeBuffer(u32 mesh) {
  const Mesh& m = *Translate<Mesh>(mesh);
  // 100 vertices with a parameterCount of 2 come to 100 * 3 * 8 = 2400 bytes.
  const u64 bytes = u64{VertexCount(m)} * (u64{m.parameterCount} + 1) * 8;
  if (bytes > 0xFFFFFFFFu || u64{m.word24} + bytes > 0x100000000ull) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Mesh {:08X}: {} bytes of extra attributes do not fit", mesh, bytes);
    return 0;
  }
  const u32 buffer = GpuCreateBuffer(static_cast<u32>(bytes), 0, 0);
  if (buffer == 0) {
    return 0;
  }
  const u32 data = GpuResourceApplyRange(buffer, 0, 0, 0);
  std::memcpy(Translate<u8>(data), Translate<u8>(m.word24), static_cast<size_t>(bytes));
  GpuResourceReleaseData(buffer);
  return buffer;
}

s32 HighHalfSigned(s32 value) { return value >> 16; }

u64 ByteRangeToWordMask(u32 offset, u32 length) {
  if ((offset & 0x100) != 0) {
    return 0;
  }
  const u32 first = offset / 4;
  const u32 last = (offset + length - 1) / 4;
  const u32 shift = last - first > 63 ? 63 : last - first;
  // The signed shift copies the top bit downwards to make a run of ones. Offset 16 and length 32
  // cover units 4 to 11: a shift of 7 gives eight ones at the top, and moving them down by 4 gives
  // 0x0FF0000000000000.
  const u64 run = static_cast<u64>(static_cast<s64>(0x8000000000000000ull) >> shift);
  // An offset of 512 passes the 0x100 test with first at 128; shifting a 64-bit value by 64 or
  // more is undefined, so such ranges answer 0.
  return first > 63 ? 0 : run >> first;
}
