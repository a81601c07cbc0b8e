#include "platform/crt/crt_stdio.h"

#include <cstdio>

namespace crt {

tol::s32 printf(std::string_view formatted) {
  const size_t written = std::fwrite(formatted.data(), 1, formatted.size(), stdout);
  std::fflush(stdout);
  return static_cast<tol::s32>(written);
}

}  // namespace crt
