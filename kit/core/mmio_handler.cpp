/*
 * Answers device register accesses without any device state: all that lasts between calls is a
 * locked set of addresses.
 */
#include "kit/core/mmio_handler.h"

#include <mutex>
#include <set>

#include "kit/core/guest_layout.h"
#include "kit/host/logging.h"

namespace tol::runtime {

namespace {
bool FirstTime(u32 address) {
  static std::mutex lock;
  static std::set<u32> seen;
  std::lock_guard guard(lock);
  // True only for a new address. Reads and writes share the set, so a write after a logged read
  // stays silent.
  return seen.insert(address).second;
}
}  // namespace

bool MMIOHandler::IsDeviceAddress(u32 address) {
  return address >= layout::kDeviceStart && address < layout::kDeviceEnd;
}

u32 MMIOHandler::Read(u32 address) {
  if (FirstTime(address)) {
    TOL_LOG_WARN(GetKitLogCategory(), "Read of unmapped device register 0x{:08X}", address);
  }
  return 0;
}

void MMIOHandler::Write(u32 address, u32 value) {
  if (FirstTime(address)) {
    TOL_LOG_WARN(GetKitLogCategory(), "Write of 0x{:08X} to unmapped device register 0x{:08X}", value, address);
  }
}

}  // namespace tol::runtime
