#pragma once

#include "port/generated/default/orvendrake_pch.h"

// Copies up to and with the terminator, at most 256 bytes, lowering 'A' to
// 'Z'; answers the address after the last byte written.
u32 CopyLowercaseBounded(u32 destination, u32 source);
