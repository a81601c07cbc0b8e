/*
 * Records the construct call and zero-fills the given block of kSize bytes; a null block is left
 * alone and returned as 0.
 */
#include "port/game/net/services/online_service_objects.h"

#include <cstring>

#include "kit/system/call_log.h"

namespace {

u32 Zeroed(const char* name, u32 memory, u32 size) {
  tol::system::CallLog::Record(name);
  if (memory != 0) {
    std::memset(Translate<u8>(memory), 0, size);
  }
  return memory;
}

}  // namespace

u32 ServiceRequestObject::Construct(u32 memory) { return Zeroed("ServiceRequestObject::Construct", memory, kSize); }
