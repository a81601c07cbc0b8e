/*
 * Lays out an avatar asset set in two growing byte buffers, one for the result records and one for
 * the GPU data. Build appends the header, skeleton, components, meshes and textures in turn, and
 * writes words in big-endian order. Fields that refer to other data hold offsets, and each is also
 * listed in set.pointers with the buffer it refers to. The offsets of the last Build are kept for
 * the accessors, so those are meaningful only after it.
 */
#include "testing/avatar_asset_builder.h"

#include <bit>
#include <cstring>

namespace orv::testing {

namespace {

using tol::u32;

// Grows the buffer when the word lies past its end. The highest byte goes first: 0x11223344 is
// stored as 11 22 33 44.
void Put(std::vector<tol::u8>& bytes, u32 at, u32 value) {
  if (bytes.size() < at + 4) {
    bytes.resize(at + 4);
  }
  bytes[at] = static_cast<tol::u8>(value >> 24);
  bytes[at + 1] = static_cast<tol::u8>(value >> 16);
  bytes[at + 2] = static_cast<tol::u8>(value >> 8);
  bytes[at + 3] = static_cast<tol::u8>(value);
}

void PutFloat(std::vector<tol::u8>& bytes, u32 at, float value) { Put(bytes, at, std::bit_cast<u32>(value)); }

// Starts a zero-filled block at the next multiple of 16 and returns its offset: after the 20-byte
// header the first block is at 32. Callers keep offsets, not pointers, because a resize can move
// the bytes. A size of 0 still returns an offset, which the next block may share.
u32 Grow(std::vector<tol::u8>& bytes, u32 size) {
  const u32 at = static_cast<u32>((bytes.size() + 15) & ~size_t{15});
  bytes.resize(at + size);
  return at;
}

}  // namespace

AvatarAssetBuilder& AvatarAssetBuilder::Add(const Component& component) {
  components_.push_back(component);
  return *this;
}

AvatarAssetBuilder& AvatarAssetBuilder::AddBone(const Bone& bone) {
  bones_.push_back(bone);
  return *this;
}

AvatarAssetBuilder& AvatarAssetBuilder::WithoutSkeleton() {
  skeleton_ = false;
  return *this;
}

AvatarAssetSet AvatarAssetBuilder::Build() {
  AvatarAssetSet set;
  auto& r = set.result;
  auto& g = set.gpu;
  auto pointer = [&](u32 at, u32 offset, bool to_gpu) {
    Put(r, at, offset);
    set.pointers.push_back({false, at, to_gpu});
  };
  // The header comes first, so no later block of the result can have offset 0, and a zero skeleton
  // word can mean none.
  r.resize(20);
  Put(r, 8, static_cast<u32>(components_.size()));
  if (skeleton_) {
    const u32 skeleton = Grow(r, 8);
    skeleton_at_ = skeleton;
    pointer(0, skeleton, false);
    Put(r, skeleton, static_cast<u32>(bones_.size()));
    // A bone takes 96 bytes: the first 16 stay zero, the position with a fourth value of 1 is at
    // 16, and four vectors follow from 32 to the end.
    const u32 bones = Grow(r, static_cast<u32>(bones_.size() * 96));
    pointer(skeleton + 4, bones, false);
    for (size_t b = 0; b < bones_.size(); ++b) {
      const u32 at = bones + static_cast<u32>(b) * 96;
      const Bone& bone = bones_[b];
      for (u32 e = 0; e < 3; ++e) PutFloat(r, at + 16 + e * 4, bone.position[e]);
      PutFloat(r, at + 28, 1.0f);
      for (u32 e = 0; e < 4; ++e) {
        PutFloat(r, at + 32 + e * 4, bone.rotation[e]);
        PutFloat(r, at + 48 + e * 4, bone.a[e]);
        PutFloat(r, at + 64 + e * 4, bone.b[e]);
        PutFloat(r, at + 80 + e * 4, bone.c[e]);
      }
    }
  }
  components_at_ = Grow(r, static_cast<u32>(components_.size() * 52));
  pointer(16, components_at_, false);
  // Cleared so that a second Build does not append to the offsets of the first.
  mesh_at_.clear();
  texture_at_.clear();
  image_at_.clear();
  for (size_t i = 0; i < components_.size(); ++i) {
    const Component& c = components_[i];
    const u32 at = components_at_ + static_cast<u32>(i) * 52;
    Put(r, at + 16, c.gate);
    Put(r, at + 20, static_cast<u32>(c.meshes.size()));
    Put(r, at + 24, static_cast<u32>(c.textures.size()));
    // The whole mesh array is reserved at once, because MeshOffset steps through it in strides of
    // 512.
    const u32 meshes = Grow(r, static_cast<u32>(c.meshes.size() * 512));
    const u32 textures = Grow(r, static_cast<u32>(c.textures.size() * 44));
    mesh_at_.push_back(meshes);
    texture_at_.push_back(textures);
    pointer(at + 44, meshes, false);
    pointer(at + 48, textures, false);
    for (size_t j = 0; j < c.meshes.size(); ++j) {
      const Mesh& m = c.meshes[j];
      const u32 mat = meshes + static_cast<u32>(j) * 512;
      Put(r, mat, m.kind);
      // Twenty parameters of 24 bytes after the first word end at 4 + 480 = 484, where the
      // triangle count sits; further ones are dropped.
      for (size_t p = 0; p < m.parameters.size() && p < 20; ++p) {
        const u32 pat = mat + 4 + static_cast<u32>(p) * 24;
        Put(r, pat + 4, m.parameters[p].id);
        for (u32 e = 0; e < 4; ++e) PutFloat(r, pat + 8 + e * 4, m.parameters[p].values[e]);
      }
      Put(r, mat + 484, m.triangles);
      Put(r, mat + 488, m.vertexStride);
      Put(r, mat + 496, m.vertexCount);
      const u32 vertices = Grow(g, m.vertexStride * m.vertexCount);
      // Six bytes per triangle, room for three 16-bit indices; the contents stay zero.
      const u32 indices = Grow(g, m.triangles * 6);
      pointer(mat + 504, vertices, true);
      pointer(mat + 508, indices, true);
    }
    // Added even for a component without textures, so that image_at_ keeps the same indices as
    // components_.
    image_at_.emplace_back();
    for (size_t j = 0; j < c.textures.size(); ++j) {
      const Texture& t = c.textures[j];
      const u32 tat = textures + static_cast<u32>(j) * 44;
      Put(r, tat, t.format);
      Put(r, tat + 4, t.width);
      Put(r, tat + 8, t.height);
      Put(r, tat + 20, t.stride);
      Put(r, tat + 32, t.images);
      const u32 images = Grow(g, t.stride * t.images);
      image_at_.back().push_back(images);
      pointer(tat + 36, images, true);
    }
  }
  // With no vertices, indices or images the GPU buffer would be empty, so it gets 16 zero bytes.
  if (g.empty()) {
    g.resize(16);
  }
  return set;
}

}  // namespace orv::testing
