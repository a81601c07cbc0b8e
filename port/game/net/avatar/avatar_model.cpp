#include "port/game/net/avatar/avatar_model.h"

#include <cstring>
#include <string>

#include "platform/online/platform_avatar.h"
#include "platform/online/platform_requests.h"
#include "platform/os/debug_break.h"
#include "port/game/core/memory/alloc_attributes.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/net/avatar/avatar_visitors.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/renderer/render_target_set.h"

namespace {

const GuestGlobal<u8> g_random_avatar("RandomAvatarFlag");

// The status a request that could not be given its buffers ends with.
constexpr u32 kNoMemory = 14;

void ClearSlots(AvatarModel& m) { std::memset(m.textureSlots, 0, sizeof(m.textureSlots)); }

void ClearRequest(AvatarModel& m) { std::memset(m.request, 0, sizeof(m.request)); }

void WriteDebugLine(const std::string& text) {
  GuestStackFrame frame(static_cast<u32>(text.size() + 1));
  std::memcpy(Translate<char>(frame.address()), text.c_str(), text.size() + 1);
  PlatformOutputDebugString(frame.address());
}

bool IsCreatedPart(u32 part) {
  const u32 name = Translate<MeshPart>(part)->name;
  if (name == 0) {
    return false;
  }
  // Character by character up to the terminator, as the game compares.
  for (u32 i = 0;; ++i) {
    const char c = Load<char>(name + i);
    if (c != kCreatedMeshPartName[i]) {
      return false;
    }
    if (c == 0) {
      return true;
    }
  }
}

}  // namespace

u8& RandomAvatarFlag() { return g_random_avatar.get(); }

void SetAvatarLibraryReady() { Store<u8>(kAvatarLibraryUp, 1); }

u32 IsGameAllocatorId(u32 id) { return id == 0 || id == 140 || id == 141 || id == 151 ? 1 : 0; }

// guest 0x824BC570
u32 AvatarAssets::Create(u32 model) {
  if (Load<u8>(kAvatarLibraryUp) == 0) {
    return 0;
  }
  AvatarModel& m = *Translate<AvatarModel>(model);
  GuestStackFrame sizes(8);
  Store<u32>(sizes.address(), 0);
  Store<u32>(sizes.address() + 4, 0);
  AvatarGetAssetsResultSize(kAvatarComponentMask, sizes.address(), sizes.address() + 4);
  const u32 result_size = Load<u32>(sizes.address());
  const u32 gpu_size = Load<u32>(sizes.address() + 4);
  ClearSlots(m);
  const u32 result = AllocateWithAttributes(result_size, kAvatarResultAttributes);
  const u32 gpu = AllocateWithAttributes(gpu_size, kAvatarGpuAttributes);
  ClearRequest(m);
  if (result == 0 || gpu == 0) {
    // Half a pair is no use to the platform: nothing starts, and the
    // record reads a finished, failed request.
    FreeWithAttributes(result, kAvatarResultFreeAttributes);
    FreeWithAttributes(gpu, kAvatarGpuFreeAttributes);
    m.assetResult = 0;
    m.gpuBuffer = 0;
    m.request[0] = kNoMemory;
    return 1;
  }
  m.assetResult = result;
  m.gpuBuffer = gpu;
  const u32 started =
      AvatarGetAssets(m.metadata, kAvatarComponentMask, 0, result_size, result, gpu_size, gpu, m.RequestBlock());
  if (started == kAvatarNoManifest) {
    WriteDebugLine("AvatarGetAssets could not start: error " + std::to_string(started) + "\n");
    // The platform leaves the status as it was (0, read as done): the
    // error goes there so that nothing builds from the empty buffers.
    m.request[0] = started;
  }
  return 1;
}
GUEST_FUNCTION(0x824BC570, AvatarAssets::Create);

u32 AvatarModel::IsAssetRequestDone(u32 model) {
  return model != 0 && Translate<AvatarModel>(model)->request[0] != kOnlineRequestPending ? 1 : 0;
}

// guest 0x824BD908
void AvatarModel::Release(u32 model_word) {
  const u32 model = Load<u32>(model_word);
  if (model == 0) {
    return;
  }
  AvatarModel& m = *Translate<AvatarModel>(model);
  // The platform may still write the buffers: it lets go before anything
  // is freed.
  PlatformCancelOverlapped(m.RequestBlock());
  if (m.targetModel != 0) {
    ReleaseParts(m.targetModel);
  }
  GlobalAllocatorA& a = AllocatorA();
  for (auto& component : m.textureSlots) {
    for (auto& texture : component) {
      for (be<u32>& slot : texture) {
        const u32 ref = slot;
        if (ref == 0) {
          continue;
        }
        const u32 record = Translate<AvatarTextureRef>(ref)->texture;
        if (record != 0) {
          FreeWithAttributes(Translate<TextureRecord>(record)->texels, kAvatarTexelFreeAttributes);
          a.Free(record);
        }
        a.Free(ref);
        slot = 0;
      }
    }
  }
  FreeWithAttributes(m.assetResult, kAvatarResultFreeAttributes);
  FreeWithAttributes(m.gpuBuffer, kAvatarGpuFreeAttributes);
  m.assetResult = 0;
  m.gpuBuffer = 0;
  // While the flag is clear the word holds the size a profile read needs.
  if (m.reservedFlag != 0 && m.profileBuffer != 0) {
    a.Free(m.profileBuffer);
  }
  m.profileBuffer = 0;
  m.reservedFlag = 0;
  a.Free(model);
  Store<u32>(model_word, 0);
}
GUEST_FUNCTION(0x824BD908, AvatarModel::Release);

void AvatarModel::ReleaseParts(u32 definition) {
  GuestStackFrame frame(sizeof(AvatarPartReleaseVisitor));
  AvatarPartReleaseVisitor::Construct(frame.address());
  WalkAvatarDefinition(definition, frame.address());
}

void ReleaseAvatarBatch(u32 batch) {
  GlobalAllocatorA& a = AllocatorA();
  MeshBatch& b = *Translate<MeshBatch>(batch);
  const u32 part = b.materialPart;
  if (part != 0 && IsCreatedPart(part)) {
    MeshPart& p = *Translate<MeshPart>(part);
    if (p.textures != 0) {
      for (u32 j = 0; j < p.textureCount; ++j) {
        Store<u32>(p.textures + j * 4, 0);
      }
      // The array only borrowed the slot table's references; the array
      // itself is the part's.
      a.Free(p.textures);
      p.textures = 0;
    }
    GeometryBlock::Release(part + offsetof(MeshPart, block));
    FreeMemory(part);
    // The build's vertex buffer record and index header go with it.
    if (b.mesh != 0) {
      a.Free(b.mesh);
    }
    if (b.indexBuffer != 0) {
      a.Free(b.indexBuffer);
    }
  }
  a.Free(batch);
}

void ReleaseAvatarBatchTable(u32 node) {
  MeshNode& n = *Translate<MeshNode>(node);
  if (IsAvatarOwnedTable(node, n.batchTable)) {
    for (u32 i = 0; i < n.batchCount; ++i) {
      const u32 batch = Load<u32>(n.batchTable + i * 4);
      if (IsAvatarOwnedTable(node, batch)) {
        ReleaseAvatarBatch(batch);
      }
    }
    AllocatorA().Free(n.batchTable);
  }
  n.batchCount = 0;
  n.batchTable = 0;
}

bool IsAvatarOwnedTable(u32 node, u32 table) {
  if (table == 0 || AllocatorA().Owns(table) == 0) {
    return false;
  }
  HoldingAllocation own;
  if (!FindHoldingAllocation(table, &own) || own.start != table) {
    return false;
  }
  // A loaded node's tables and batches lie in the block that holds the
  // node; that block belongs to the load.
  HoldingAllocation holder;
  return !(FindHoldingAllocation(node, &holder) && holder.Holds(table, 1));
}

u32 AvatarPartReleaseVisitor::Visit(u32, u32 item) {
  if (item == 0) {
    return 1;
  }
  GlobalAllocatorA& a = AllocatorA();
  MeshNode& node = *Translate<MeshNode>(item);
  ReleaseAvatarBatchTable(item);
  for (be<u32>* table : {&node.boneNodeIndices, &node.boneOffsetMatrices}) {
    if (IsAvatarOwnedTable(item, *table)) {
      a.Free(*table);
    }
    *table = 0;
  }
  return 1;
}
