/*
 * Formats the tag on the first call and keeps it; without build definitions it reads
 * "tolruntime-0.0.0+dev-unknown".
 */
#include "kit/host/ui/build_tag.h"

#include <fmt/format.h>

#ifndef TOL_KIT_VERSION
#define TOL_KIT_VERSION "0.0.0"
#endif
#ifndef TOL_BUILD_TYPE
#define TOL_BUILD_TYPE "unknown"
#endif

namespace tol::ui {

const std::string& KitBuildTag() {
  static const std::string tag = fmt::format("tolruntime-{}+dev-{}", TOL_KIT_VERSION, TOL_BUILD_TYPE);
  return tag;
}

}  // namespace tol::ui
