#include "platform/online/platform_avatar.h"

#include "kit/system/xam_user.h"

tol::u32 PlatformAvatarInitialize(tol::u32 coordinate_system, tol::u32 flags, tol::u32 joint_set, tol::u32 reserved,
                                  tol::u32 reserved2) {
  return tol::kernel::XamAvatarInitialize(coordinate_system, flags, joint_set, reserved, reserved2);
}
