#pragma once

#include "kit/core/types.h"

namespace tol::runtime {

// Guest accesses to device registers. No device is mapped: a read answers
// 0, a write is dropped, and each is logged once per address.
class MMIOHandler {
 public:
  static bool IsDeviceAddress(u32 address);
  static u32 Read(u32 address);
  static void Write(u32 address, u32 value);
};

}  // namespace tol::runtime
