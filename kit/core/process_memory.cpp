#include "kit/core/process_memory.h"

#include <cstdio>

#include <unistd.h>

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

}  // namespace tol
