#pragma once

// The run time's assertion report (guest 0x823B5EE0): the expression and
// the file are wide texts of the image, big-endian UTF-16. The report is
// formatted into a 540-character buffer, converted to multibyte text and
// handed to the debugger through the service trap (type 26, the text's
// address and length in r3 and r4); a type-22 trap follows and the call
// returns, so the caller goes on after its assertion.

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kAssertionReportSize = 540;

void _wassert(u32 expression, u32 file, u32 line);  // NOLINT: the run time's name
