#pragma once

// The additive checksum that guards the game's save records.

#include "port/generated/default/orvendrake_pch.h"

// A save record: {checksum, version, header word, payload bytes, payload}.
// The sum, modulo 2^32, of words 1 to 3 and of the payload's whole words; a
// record is intact when its first word equals it. The holder's fourth word
// is the record's address.
u32 ComputeRecordChecksum(u32 holder);
