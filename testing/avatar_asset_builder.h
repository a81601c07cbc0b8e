#pragma once

// Builds an avatar asset set as the platform hands it out: the result with
// its header, skeleton, bones, components, meshes and textures, and the
// GPU data (images, vertices, indices) the result points into. Tests and
// the fuzz target change the bytes afterwards to make malformed results.

#include <array>
#include <vector>

#include "kit/core/types.h"
#include "platform/online/platform_avatar.h"

namespace orv::testing {

class AvatarAssetBuilder {
 public:
  struct Parameter {
    tol::u32 id = 0;
    std::array<float, 4> values{};
  };
  struct Mesh {
    tol::u32 kind = 0;
    std::vector<Parameter> parameters = {};
    tol::u32 triangles = 1;
    tol::u32 vertexStride = 16;
    tol::u32 vertexCount = 3;
  };
  struct Texture {
    tol::u32 format = 0x18280186;
    tol::u32 width = 8;
    tol::u32 height = 8;
    tol::u32 stride = 256;
    tol::u32 images = 1;
  };
  struct Component {
    tol::u32 gate = 1;
    std::vector<Mesh> meshes = {};
    std::vector<Texture> textures = {};
  };
  struct Bone {
    std::array<float, 3> position{};
    std::array<float, 4> rotation{0, 0, 0, 1};  // x, y, z, w
    std::array<float, 4> a{}, b{}, c{};
  };

  AvatarAssetBuilder& Add(const Component& component);
  AvatarAssetBuilder& AddBone(const Bone& bone);
  // No skeleton record at all (the header's pointer 0).
  AvatarAssetBuilder& WithoutSkeleton();

  AvatarAssetSet Build();

  // Offsets in the result, after Build.
  tol::u32 SkeletonOffset() const { return skeleton_at_; }
  tol::u32 ComponentOffset(tol::u32 i) const { return components_at_ + i * 52; }
  tol::u32 MeshOffset(tol::u32 i, tol::u32 j) const { return mesh_at_.at(i) + j * 512; }
  tol::u32 TextureOffset(tol::u32 i, tol::u32 j) const { return texture_at_.at(i) + j * 44; }
  // Offsets in the GPU data.
  tol::u32 ImageOffset(tol::u32 i, tol::u32 j) const { return image_at_.at(i).at(j); }

 private:
  std::vector<Component> components_;
  std::vector<Bone> bones_;
  bool skeleton_ = true;
  tol::u32 skeleton_at_ = 0;
  tol::u32 components_at_ = 0;
  std::vector<tol::u32> mesh_at_;
  std::vector<tol::u32> texture_at_;
  std::vector<std::vector<tol::u32>> image_at_;
};

}  // namespace orv::testing
