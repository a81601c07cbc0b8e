#pragma once

// The platform's avatar library as the game calls it: its start, the local
// user's avatar manifest and random avatar metadata.

#include <optional>
#include <vector>

#include "kit/core/types.h"

// The manifest answer when the user has no avatar.
inline constexpr tol::u32 kAvatarNoManifest = 1627;
// The size of an avatar's metadata (its manifest).
inline constexpr tol::u32 kAvatarMetadataSize = 1040;

tol::u32 PlatformAvatarInitialize(tol::u32 coordinate_system, tol::u32 flags, tol::u32 joint_set, tol::u32 reserved,
                                  tol::u32 reserved2);
// The user's manifest into the kAvatarMetadataSize bytes at guest `buffer`:
// the avatar of the profile signed into the pad (platform_profiles.h), its
// 1000 bytes and zeros after them; kAvatarNoManifest, the buffer left
// alone, for a pad without a profile or a profile without an avatar.
tol::u32 AvatarGetLocalUserManifest(tol::u32 user_index, tol::u32 buffer);
// Fills the kAvatarMetadataSize bytes at guest `buffer` with the metadata
// of an avatar made up for the body type and flags, within the call (a
// request record, when given, holds status 0). Answers 0.
tol::u32 AvatarGetRandomMetadata(tol::u32 body_type, tol::u32 flags, tol::u32 buffer, tol::u32 overlapped);

// An avatar's asset data as the platform hands it out: the result the game
// reads and the GPU data it points into, with the words that hold
// pointers. Each pointer word is stored as an offset into the buffer it
// names and becomes an address when the set is written into the caller's
// buffers.
struct AvatarAssetSet {
  struct Pointer {
    bool inGpu = false;  // where the pointer word lies
    tol::u32 at = 0;     // its offset there
    bool toGpu = false;  // which buffer it points into
  };
  std::vector<tol::u8> result;
  std::vector<tol::u8> gpu;
  std::vector<Pointer> pointers;
  // The GPU size the kit reports, when not the data's own (a test's way to
  // ask for more than any allocator has).
  tol::u32 reportedGpuSize = 0;
};

// The set the kit hands out from now on; none gives an avatar without
// components.
void PlatformSetAvatarAssets(std::optional<AvatarAssetSet> set);
// For tests: asset requests fail to start (1627) while set.
void PlatformFailAvatarAssetStarts(bool fail);

// The byte sizes of the result and of the GPU data of the components in
// `mask`, into the guest words at `result_size` and `gpu_size`. Answers 0.
tol::u32 AvatarGetAssetsResultSize(tol::u32 mask, tol::u32 result_size, tol::u32 gpu_size);
// Writes the set into the two buffers and starts the request ("avatar.
// assets"): 997 with a request block, 0 without one; 1627 when the start
// fails (the error in the block's status and extended error words); 87
// without buffers. Buffers smaller than the set end the request with 122
// and write nothing.
tol::u32 AvatarGetAssets(tol::u32 metadata, tol::u32 mask, tol::u32 flags, tol::u32 result_size, tol::u32 result,
                         tol::u32 gpu_size, tol::u32 gpu, tol::u32 overlapped);
