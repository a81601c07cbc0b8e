#pragma once

// An avatar record: the platform's description of one avatar, the asset
// data the platform fills for it (meshes, textures, skeleton) and the model
// definition the avatar's parts are built into. The creators fill the
// description, start the asset request, wait for it, build the parts and
// finally release the record through the word that holds it.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kAvatarComponents = 13;
inline constexpr u32 kAvatarTexturesPerComponent = 18;
inline constexpr u32 kAvatarImagesPerTexture = 16;
inline constexpr u32 kAvatarSlotCount = kAvatarComponents * kAvatarTexturesPerComponent * kAvatarImagesPerTexture;
// Every request asks for all thirteen components.
inline constexpr u32 kAvatarComponentMask = 0x1FFF;
// The description the game keeps and copies: the platform's buffers are
// larger (kAvatarMetadataSize), the game's copies stop here.
inline constexpr u32 kAvatarDescriptionSize = 1000;

inline constexpr u32 kAvatarResultAttributes = 0xA1000000;
inline constexpr u32 kAvatarGpuAttributes = 0xBC000000;
inline constexpr u32 kAvatarResultFreeAttributes = 0xA1006000;
inline constexpr u32 kAvatarGpuFreeAttributes = 0xBC006000;
inline constexpr u32 kAvatarTexelFreeAttributes = 0xB0004000;

struct AvatarModel {
  be<u32> assetResult;    // +0: filled by the platform
  be<u32> gpuBuffer;      // +4: vertex, index and texel data the result points into
  be<u32> targetModel;    // +8: the model definition (a RenderResource)
  be<u32> metadata;       // +12: the avatar description, the creator's
  be<u32> playerId[2];    // +16: the online id the profile read is for
  be<u32> profileBuffer;  // +24: the profile read's size, then its buffer
  be<u32> playerIndex;    // +28
  be<u32> word32;         // +32
  be<u32> request[7];     // +36: the asset request's block; status first
  u8 reservedFlag;        // +64: 1 once profileBuffer holds a buffer
  u8 padding65[3];        // +65
  be<u32> metadataState;  // +68
  be<u32> textureSlots[kAvatarComponents][kAvatarTexturesPerComponent][kAvatarImagesPerTexture];  // +72

  u32 address() const { return tol::memory::HostToGuest(this); }
  u32 RequestBlock() const { return address() + 36; }

  // 1 for a record whose request is no longer pending.
  static u32 IsAssetRequestDone(u32 model);

  // guest 0x824BDAE0
  // Builds the parts into the target definition once the request ended
  // well; a result whose records do not fit its buffers builds nothing.
  static void BuildParts(u32 model);
  // 1 when the parts can be built (the texture slots then filled).
  static u32 PrepareParts(u32 model);
  static u32 BuildPart(u32 model, u32 definition, u32 component, u32 mesh, u32 component_index, u32 part_index);
  static u32 BuildPartMesh(u32 batch, u32 part, u32 mesh);
  // The definition's node named by the bone, -1 when none.
  static s32 FindBoneNode(u32 definition, u32 bone);
  static u32 SetupPartMaterial(u32 model, u32 part, u32 component_index, u32 component, u32 mesh);

  // guest 0x824BD908: (address of the word holding the record)
  // Cancels the request, frees what the record and the build own, clears
  // the word. A word holding 0 does nothing.
  static void Release(u32 model_word);
  // Frees what a build put into a definition.
  static void ReleaseParts(u32 definition);

  // The per-frame description steps' helpers (avatar_update_list.h).
  static void RequestRandomMetadata(u32 model);
  static void UseBuiltInMetadata(u32 model, u32 index);
};
inline constexpr u32 kAvatarModelSize = 15048;
static_assert(sizeof(AvatarModel) == kAvatarModelSize);
static_assert(offsetof(AvatarModel, metadata) == 12 && offsetof(AvatarModel, profileBuffer) == 24);
static_assert(offsetof(AvatarModel, request) == 36 && offsetof(AvatarModel, reservedFlag) == 64);
static_assert(offsetof(AvatarModel, metadataState) == 68 && offsetof(AvatarModel, textureSlots) == 72);
static_assert(std::is_trivially_copyable_v<AvatarModel>);

// Metadata states the per-frame update steps.
namespace avatar_state {
inline constexpr u32 kNew = 0;
inline constexpr u32 kPresent = 1;
inline constexpr u32 kRandom = 2;
inline constexpr u32 kRandomAgain = 3;
inline constexpr u32 kBuiltIn = 4;
inline constexpr u32 kRemoteRead = 5;
inline constexpr u32 kRemoteSize = 6;
inline constexpr u32 kCopyRead = 7;
inline constexpr u32 kReady = 8;
inline constexpr u32 kLeave = 9;
}  // namespace avatar_state

// A texture image's reference in the slot table, from allocator A.
struct AvatarTextureRef {
  be<u32> kind;     // +0: top four bits the kind
  be<u32> texture;  // +4: a TextureRecord
};
static_assert(sizeof(AvatarTextureRef) == 8);
inline constexpr u32 kAvatarTextureRefCreated = 0x50000000;

namespace AvatarAssets {
// guest 0x824BC570
// Starts the asset request for the record's description: 1 when the
// avatar library is ready (started or not), 0 when it is not (nothing
// touched). A failed start leaves 1627 in the status word, and a missing
// buffer starts nothing (the other one is freed), so the build never reads
// a result the platform did not write.
u32 Create(u32 model);
}  // namespace AvatarAssets

// 1 for the game's own allocators: 0, 140, 141 and 151.
u32 IsGameAllocatorId(u32 id);

// guest 0x8267CA54: while 0, AvatarAssets::Create does nothing.
inline constexpr u32 kAvatarLibraryUp = 0x8267CA54;
// The avatar display component asks for random descriptions while set.
u8& RandomAvatarFlag();
void SetAvatarLibraryReady();
