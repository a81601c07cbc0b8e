#include "platform/online/platform_avatar.h"

#include "kit/core/guest_memory.h"
#include "kit/system/xam_user.h"

namespace {

// A small generator of its own, so that the made-up avatar does not draw
// on the game's random numbers.
tol::u32 g_metadata_seed = 0x2545F491;

}  // namespace

tol::u32 PlatformAvatarInitialize(tol::u32 coordinate_system, tol::u32 flags, tol::u32 joint_set, tol::u32 reserved,
                                  tol::u32 reserved2) {
  return tol::kernel::XamAvatarInitialize(coordinate_system, flags, joint_set, reserved, reserved2);
}

tol::u32 AvatarGetLocalUserManifest(tol::u32, tol::u32) { return kAvatarNoManifest; }

tol::u32 AvatarGetRandomMetadata(tol::u32 body_type, tol::u32 flags, tol::u32 buffer, tol::u32 overlapped) {
  tol::u32 x = g_metadata_seed ^ (body_type << 8) ^ flags;
  for (tol::u32 i = 0; i < kAvatarMetadataSize; i += 4) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    tol::memory::Store<tol::u32>(buffer + i, x);
  }
  g_metadata_seed = x;
  if (overlapped != 0) {
    auto* request = tol::memory::Translate<tol::kernel::XOVERLAPPED>(overlapped);
    request->internal_low = 0;
    request->extended_error = 0;
  }
  return 0;
}
