/*
 * Builds the avatar code's constant table during static initialisation and places it in guest
 * memory, where guest code and host code read the same bytes. The compile-time names are copied
 * into fixed-size fields first, then the layouts, default value, setting id and generated
 * descriptions are added. The address functions at the end are plain offsets into that one table.
 */
#include "port/game/net/avatar/avatar_data.h"

#include <string_view>

namespace {

// By the platform's bone id.
constexpr std::string_view kBoneNames[kAvatarBoneCount] = {
    "Root",     "Pelvis",   "BackA",     "HipL",      "HipR",    "BackB",     "KneeL",     "KneeR",    "Neck",
    "CollarL",  "CollarR",  "AnkleL",    "AnkleR",    "Head",    "ShoulderL", "ShoulderR", "ToeL",     "ToeR",
    "Jaw",      "EyeL",     "EyeR",      "BrowL",     "BrowR",   "ElbowL",    "ElbowR",    "LidL",     "LidR",
    "ForearmL", "ForearmR", "WristL",    "WristR",    "IndexL0", "MiddleL0",  "PinkyL0",   "RingL0",   "ThumbL0",
    "IndexR0",  "MiddleR0", "PinkyR0",   "RingR0",    "ThumbR0", "IndexL1",   "MiddleL1",  "PinkyL1",  "RingL1",
    "ThumbL1",  "IndexR1",  "MiddleR1",  "PinkyR1",   "RingR1",  "ThumbR1",   "IndexL2",   "MiddleL2", "PinkyL2",
    "RingL2",   "ThumbL2",  "IndexR2",   "MiddleR2",  "PinkyR2", "RingR2",    "ThumbR2",   "PropL",    "PropR",
    "SpecialL", "SpecialR", "UnderarmL", "UnderarmR", "TwistL",  "TwistR",    "Chin",      "Tongue"};

// The vertex declarations of the five mesh kinds: body, body with a second
// colour, hair, hair with a second colour, head.
constexpr u32 kVertexLayouts[kAvatarMeshKinds] = {0x2A2187A0, 0x2A2187A1, 0x2A21A6A0, 0x2A21A6A1, 0x2A2FC6A4};

// The table starts zeroed, so a name shorter than its 24-byte field ends in zeros; a name of 24
// characters would lose its terminator.
constexpr AvatarDataTable MakeTable() {
  AvatarDataTable t{};
  for (u32 b = 0; b < kAvatarBoneCount; ++b) {
    for (u32 c = 0; c < kBoneNames[b].size(); ++c) {
      t.boneNames[b][c] = kBoneNames[b][c];
    }
  }
  return t;
}

AvatarDataTable BuildTable() {
  AvatarDataTable t = MakeTable();
  for (u32 k = 0; k < kAvatarMeshKinds; ++k) {
    t.vertexLayouts[k] = kVertexLayouts[k];
  }
  t.defaultValue = kAvatarDefaultValue;
  t.profileSettingIds[0] = kAvatarProfileSettingId;
  // The built-in avatars: each description opens with its number and a
  // body type, the rest a fixed pattern of its own.
  for (u32 k = 0; k < kAvatarBuiltInCount; ++k) {
    // The shift steps below would stay at zero from a zero seed. The multiplier is odd and k + 1
    // is at most 17, so the product is non-zero for each k.
    u32 x = 0x9E3779B9u * (k + 1);
    auto& d = t.builtIn[k];
    for (u32 i = 0; i < kAvatarDescriptionSize; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      d[i] = static_cast<u8>(x);
    }
    d[0] = static_cast<u8>(k);
    // Even numbers get 1 and odd ones 2. Both bytes are set after the loop, which would otherwise
    // overwrite them.
    d[1] = static_cast<u8>(1 + k % 2);
  }
  return t;
}

// Has to stay above g_table: objects in one source file are initialised in order, and g_table is
// made from this one.
const AvatarDataTable kTable = BuildTable();
const GuestGlobal<AvatarDataTable> g_table("AvatarData", kTable);

}  // namespace

const AvatarDataTable& AvatarData() { return g_table.get(); }
u32 AvatarDataAddress() { return g_table.address(); }
u32 AvatarProfileSettingList() { return g_table.address() + offsetof(AvatarDataTable, profileSettingIds); }
// The index is not checked and must be below kAvatarBuiltInCount.
u32 AvatarBuiltInDescription(u32 index) {
  return g_table.address() + offsetof(AvatarDataTable, builtIn) + index * kAvatarDescriptionSize;
}
