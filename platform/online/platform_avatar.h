#pragma once

// The platform's avatar library as the game calls it: its start, the local
// user's avatar manifest and random avatar metadata.

#include "kit/core/types.h"

// The manifest answer when the user has no avatar.
inline constexpr tol::u32 kAvatarNoManifest = 1627;
// The size of an avatar's metadata (its manifest).
inline constexpr tol::u32 kAvatarMetadataSize = 1040;

tol::u32 PlatformAvatarInitialize(tol::u32 coordinate_system, tol::u32 flags, tol::u32 joint_set, tol::u32 reserved,
                                  tol::u32 reserved2);
// The user's manifest into the kAvatarMetadataSize bytes at guest `buffer`.
// The kit keeps no avatars: every user answers kAvatarNoManifest and the
// buffer is left alone.
tol::u32 AvatarGetLocalUserManifest(tol::u32 user_index, tol::u32 buffer);
// Fills the kAvatarMetadataSize bytes at guest `buffer` with the metadata
// of an avatar made up for the body type and flags, within the call (a
// request record, when given, holds status 0). Answers 0.
tol::u32 AvatarGetRandomMetadata(tol::u32 body_type, tol::u32 flags, tol::u32 buffer, tol::u32 overlapped);
