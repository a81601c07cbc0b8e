#include "port/game/render/mesh/mesh_part.h"

#include <array>
#include <cstring>

#include "kit/system/call_log.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/util/name_hash.h"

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

}  // namespace

u32 MeshPart::CreatedName() { return g_created_name.address(); }

u32 MeshPart::Create() {
  const u32 part = NewZeroed(kMeshPartSize);
  if (part == 0) {
    return 0;
  }
  MeshPart& p = *Translate<MeshPart>(part);
  p.byte108 = 255;
  p.drawFlags = 3;
  p.name = CreatedName();
  return part;
}

void MeshPart::ComputeDrawFlags(u32, u32) { tol::system::CallLog::Record("MeshPart::ComputeDrawFlags"); }

u32 MeshVertexBuffer::Create(u32 data, u32 size, u32 layout) {
  const u32 buffer = NewZeroed(sizeof(MeshVertexBuffer));
  if (buffer == 0) {
    return 0;
  }
  MeshVertexBuffer& b = *Translate<MeshVertexBuffer>(buffer);
  b.data = data;
  b.size = size;
  b.layout = layout;
  b.format = layout;
  return buffer;
}

// Least form: a lookup2 key of the entries and one of the whole list's
// leading words, until the shader caches that read them are here.
void VertexInputList::ComputeKeys(u32 list) {
  u32 entries = 0;
  while (entries < kMaxEntries && Load<u8>(list + kEntriesOffset + entries * 3) != 0xFF) {
    ++entries;
  }
  const u8* bytes = Translate<u8>(list);
  Store<u32>(list + kKeysOffset, HashNameLookup2Bytes(bytes + kEntriesOffset, entries * 3, kNameSeed));
  Store<u32>(list + kKeysOffset + 4, HashNameLookup2Bytes(bytes, kEntriesOffset, kNameSeed));
}

u32 MeshBatch::Create() {
  const u32 batch = NewZeroed(sizeof(MeshBatch));
  if (batch != 0) {
    Translate<MeshBatch>(batch)->instanceIndex = -1;
  }
  return batch;
}

void MeshBatch::CreateIndexBuffer(u32 batch, u32 data, u32 bytes) {
  MeshBatch& b = *Translate<MeshBatch>(batch);
  b.indexData = data;
  b.indexCount = bytes / 2;
  const u32 header = NewZeroed(sizeof(MeshIndexBuffer));
  if (header == 0) {
    return;
  }
  MeshIndexBuffer& h = *Translate<MeshIndexBuffer>(header);
  h.data = data;
  h.size = bytes;
  h.indexCount = bytes / 2;
  h.triangleCount = bytes / 2 / 3;
  b.indexBuffer = header;
}

void MeshBatch::UpdateRenderFlags(u32) { tol::system::CallLog::Record("MeshBatch::UpdateRenderFlags"); }

void MeshBatch::CompleteSetup(u32) { tol::system::CallLog::Record("MeshBatch::CompleteSetup"); }
