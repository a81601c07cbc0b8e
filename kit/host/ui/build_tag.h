#pragma once

#include <string>

namespace tol::ui {

// The kit's name, version with its development build description and
// build type, joined with hyphens; fixed when the kit is built.
const std::string& KitBuildTag();

}  // namespace tol::ui
