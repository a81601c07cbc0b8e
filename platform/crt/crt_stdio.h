#pragma once

// The run time's standard output: what the game's printf prints goes to
// the process's standard output stream, flushed at once. Callers format
// the text first.

#include <string_view>

#include "kit/core/types.h"

namespace crt {

// Writes the formatted text; answers the characters written.
tol::s32 printf(std::string_view formatted);

}  // namespace crt
