/*
 * Decides whether a platform avatar result may be read at all, before the build follows any of its
 * pointers. AvatarAssetsFit walks from the header to the skeleton, components, textures and
 * meshes, and tests each record against the two buffers before reading it, so a wrong pointer is
 * never followed. Bounds holds the two ranges and the arithmetic, and Refuse logs the first
 * misfit, which ends the walk. AvatarBlockBytes supplies the buffer sizes a caller passes in.
 */
#include "port/game/net/avatar/avatar_assets.h"

#include "port/game/core/memory/global_allocator.h"
#include "port/game/net/avatar/avatar_model.h"

namespace {

tol::LogCategoryId AvatarLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("avatar");
  return id;
}

class Bounds {
 public:
  Bounds(u32 result, u32 result_size, u32 gpu, u32 gpu_size)
      : result_(result), result_size_(result_size), gpu_(gpu), gpu_size_(gpu_size) {}

  // Whether `count` records of `size` bytes at `address` lie inside one of
  // the buffers, on a word boundary (the records are read by their words);
  // nothing to hold is always fine.
  bool HoldsRecords(u32 address, u64 count, u64 size) const {
    // An empty table passes whatever its address, so a count of 0 may come with a null or stale
    // pointer.
    return count * size == 0 || ((address & 3) == 0 && Holds(address, count, size));
  }
  // The same for data, which is not read here and may lie anywhere.
  bool Holds(u32 address, u64 count, u64 size) const {
    // The product is taken in 64 bits: 0x10000 records of 0x10000 bytes would come out as 0 in 32
    // bits and pass as empty.
    const u64 bytes = count * size;
    if (bytes == 0) {
      return true;
    }
    return Inside(address, bytes, result_, result_size_) || Inside(address, bytes, gpu_, gpu_size_);
  }

 private:
  static bool Inside(u32 address, u64 bytes, u32 start, u32 size) {
    // The end may touch the buffer's end: with start 0x1000 and size 0x100, 0x10 bytes at 0x10F0
    // fit and 0x11 do not. A null start stands for an absent buffer and holds nothing.
    return start != 0 && address >= start && u64{address} - start + bytes <= size;
  }
  u32 result_, result_size_, gpu_, gpu_size_;
};

bool Refuse(const char* what, u32 at) {
  TOL_LOG_ERROR(AvatarLog(), "Avatar assets: {} at {:08X} does not fit; nothing is built", what, at);
  return false;
}

}  // namespace

bool AvatarAssetsFit(u32 result, u32 result_size, u32 gpu, u32 gpu_size) {
  const Bounds bounds(result, result_size, gpu, gpu_size);
  if (!bounds.HoldsRecords(result, 1, sizeof(AvatarAssetHeader))) {
    return Refuse("the result header", result);
  }
  const AvatarAssetHeader& header = *Translate<AvatarAssetHeader>(result);
  const s32 components = header.componentCount;
  if (components > static_cast<s32>(kAvatarComponents)) {
    return Refuse("a component count above 13", result);
  }
  if (components > 0 &&
      !bounds.HoldsRecords(header.components, static_cast<u64>(components), sizeof(AvatarComponent))) {
    return Refuse("the component table", header.components);
  }
  // The skeleton is optional; the build then works with no bones.
  if (header.skeleton != 0) {
    if (!bounds.HoldsRecords(header.skeleton, 1, sizeof(AvatarSkeleton))) {
      return Refuse("the skeleton", header.skeleton);
    }
    const AvatarSkeleton& skeleton = *Translate<AvatarSkeleton>(header.skeleton);
    if (!bounds.HoldsRecords(skeleton.bones, skeleton.boneCount, sizeof(AvatarBone))) {
      return Refuse("the bone table", skeleton.bones);
    }
  }
  // The table was checked above, so each component can be read here; a count of 0 or less skips
  // the loop.
  for (s32 i = 0; i < components; ++i) {
    const u32 at = header.components + static_cast<u32>(i) * sizeof(AvatarComponent);
    const AvatarComponent& c = *Translate<AvatarComponent>(at);
    if (c.textureCount > kAvatarTexturesPerComponent) {
      return Refuse("a component of more than 18 textures", at);
    }
    if (!bounds.HoldsRecords(c.meshes, c.meshCount, sizeof(AvatarMesh))) {
      return Refuse("a mesh table", c.meshes);
    }
    if (!bounds.HoldsRecords(c.textures, c.textureCount, sizeof(AvatarTexture))) {
      return Refuse("a texture table", c.textures);
    }
    for (u32 j = 0; j < c.textureCount; ++j) {
      const u32 t_at = c.textures + j * sizeof(AvatarTexture);
      const AvatarTexture& t = *Translate<AvatarTexture>(t_at);
      if (t.imageCount > kAvatarImagesPerTexture) {
        return Refuse("a texture of more than 16 images", t_at);
      }
      // With a stride of 0 the second test has no bytes to check and passes, so the first one
      // makes sure that the image address itself lies in a buffer.
      if (t.imageCount != 0 && (!bounds.Holds(t.images, 1, 1) || !bounds.Holds(t.images, t.imageCount, t.stride))) {
        return Refuse("a texture's images", t.images);
      }
    }
    for (u32 j = 0; j < c.meshCount; ++j) {
      const u32 m_at = c.meshes + j * sizeof(AvatarMesh);
      const AvatarMesh& m = *Translate<AvatarMesh>(m_at);
      if (m.kind > kAvatarLastMeshKind) {
        return Refuse("a mesh of a kind above 4", m_at);
      }
      if (!bounds.Holds(m.vertexData, m.vertexFactorA, m.vertexFactorB)) {
        return Refuse("a mesh's vertex data", m.vertexData);
      }
      if (!bounds.Holds(m.indexData, m.triangleCount, 6)) {
        return Refuse("a mesh's index data", m.indexData);
      }
    }
  }
  return true;
}

u32 AvatarBlockBytes(u32 block) {
  if (block == 0) {
    return 0;
  }
  be<u32> size = 0;
  // Size stays 0 when neither allocator owns the block, and Bounds then finds no room in it.
  if (AllocatorB().Owns(block) != 0) {
    AllocatorB().GetBlockSize(block, &size);
  } else if (AllocatorA().Owns(block) != 0) {
    AllocatorA().GetBlockSize(block, &size);
  }
  return size;
}
