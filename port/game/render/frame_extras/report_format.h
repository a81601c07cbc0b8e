#pragma once

// Bounded formatting into guest buffers and numbers with thousands
// separators, as the debug report prints them.

#include "port/generated/default/orvendrake_pch.h"

// The game's integer format.
inline constexpr const char* kReportIntegerFormat = "%d";
inline constexpr u32 kNumberTextSlots = 4;
inline constexpr u32 kNumberTextSize = 30;

// Formats into the `size` bytes at `buffer`, truncated to size - 1
// characters and always terminated; answers the length, or size - 1 when
// the text was truncated or could not be formatted. Nothing for size 0.
u32 FormatBounded(u32 buffer, u32 size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// When `length` equals `size` the last byte becomes 0 and the answer is
// size - 1; otherwise the answer is `length`.
u32 TerminateTruncated(u32 buffer, u32 size, u32 length);
// The number's text with a comma between groups of three digits, in one of
// four slots used in turn: valid until four further calls.
u32 FormatWithThousands(u32 value);
