#pragma once

#include <string>
#include <string_view>

#include "kit/core/types.h"

// Reads a flag's text as a 32-bit integer: decimal, "0x" hexadecimal or
// hexadecimal with an "h" suffix, with an optional leading minus. Text that
// holds no digit, or a value that does not fit, reads as 0.
tol::s32 ParseFlagInteger(std::string_view text);

// Whether the text of the "fullscreen" setting turns full screen on: only
// "1", "yes" and "true".
bool FullscreenFromText(std::string_view text);

// The value of the host flag gpu_plugin.
std::string GpuPluginFlagValue();
