#pragma once

// The platform's avatar asset result as the build reads it: a header, the
// skeleton and its bones, the components with their meshes and textures.
// Its pointers lead into the two buffers the platform filled.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct AvatarAssetHeader {
  be<u32> skeleton;        // +0
  be<u32> word4;           // +4
  be<s32> componentCount;  // +8
  be<u32> word12;          // +12
  be<u32> components;      // +16: 52-byte AvatarComponent records
};
static_assert(sizeof(AvatarAssetHeader) == 20);

struct AvatarSkeleton {
  be<u32> boneCount;  // +0
  be<u32> bones;      // +4: 96-byte AvatarBone records
};
static_assert(sizeof(AvatarSkeleton) == 8);

struct AvatarBone {
  be<u32> words[4];     // +0
  be<f32> position[4];  // +16: x, y, z used
  be<f32> rotation[4];  // +32: unit quaternion x, y, z, w
  be<f32> vectorA[4];   // +48
  be<f32> vectorB[4];   // +64
  be<f32> vectorC[4];   // +80
};
static_assert(sizeof(AvatarBone) == 96);

struct AvatarComponent {
  be<u32> words[4];      // +0
  be<u32> textureGate;   // +16: textures are made only when not 0
  be<u32> meshCount;     // +20
  be<u32> textureCount;  // +24
  be<u32> words28[4];    // +28
  be<u32> meshes;        // +44: 512-byte AvatarMesh records
  be<u32> textures;      // +48: 44-byte AvatarTexture records
};
static_assert(sizeof(AvatarComponent) == 52);

struct AvatarTexture {
  be<u32> format;      // +0
  be<u32> width;       // +4
  be<u32> height;      // +8
  be<u32> words12[2];  // +12
  be<u32> stride;      // +20: bytes from one image to the next
  be<u32> words24[2];  // +24
  be<u32> imageCount;  // +32
  be<u32> images;      // +36: the first image's data
  be<u32> word40;      // +40
};
static_assert(sizeof(AvatarTexture) == 44);

struct AvatarMeshParameter {
  be<u32> word0;  // +0
  be<u32> id;     // +4
  be<f32> values[4];
};
static_assert(sizeof(AvatarMeshParameter) == 24);

inline constexpr u32 kAvatarMeshParameters = 20;

struct AvatarMesh {
  be<u32> kind;                                           // +0: 0..4
  AvatarMeshParameter parameters[kAvatarMeshParameters];  // +4
  be<u32> triangleCount;                                  // +484
  be<u32> vertexFactorA;                                  // +488
  be<u32> word492;                                        // +492
  be<u32> vertexFactorB;                                  // +496
  be<u32> word500;                                        // +500
  be<u32> vertexData;                                     // +504
  be<u32> indexData;                                      // +508

  // The address of the four values of the first entry with the id, 0
  // when none has it.
  static u32 FindParameter(u32 mesh, u32 id);
};
static_assert(sizeof(AvatarMesh) == 512);
static_assert(offsetof(AvatarMesh, triangleCount) == 484 && offsetof(AvatarMesh, vertexData) == 504);

inline constexpr u32 kAvatarLastMeshKind = 4;

// Whether every record and every block of data the result points to lies
// inside one of the two buffers, and the counts fit the texture-slot table
// and the mesh kinds; a result that does not is logged once and refused.
bool AvatarAssetsFit(u32 result, u32 result_size, u32 gpu, u32 gpu_size);

// The usable size of a block of either global allocator; 0 for a block
// neither owns, which then holds nothing to read.
u32 AvatarBlockBytes(u32 block);
