#include "kit/core/process_memory.h"

#include <cstddef>
#include <cstdio>

#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_HEAP_OF_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_HEAP_OF_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(ORV_HEAP_OF_ADDRESS_SANITIZER)
// The sanitizer's run time answers it; GCC's installs no header naming it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tol {

u64 ResidentKilobytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) {
    return 0;
  }
  unsigned long long size = 0;
  unsigned long long resident = 0;
  const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
  std::fclose(statm);
  return read == 2 ? resident * (static_cast<u64>(sysconf(_SC_PAGESIZE)) / 1024) : 0;
}

u64 HostHeapBytesInUse() {
#if defined(ORV_HEAP_OF_ADDRESS_SANITIZER)
  // The sanitizer serves every allocation from its own heap, which the C
  // library's count does not see.
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace tol
